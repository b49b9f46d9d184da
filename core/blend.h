/* The blend of one value with its carrier, its rounding and the wrap-around
 * add: the one formula the scalar passes and the benchmarks' libm baseline
 * share. */
#ifndef RINGMOD_BLEND_H
#define RINGMOD_BLEND_H

#include <cmath>
#include <cstdint>

#include "modulate.h"

/* Adds one blended value into the build buffer. y is rounded in the calling
 * thread's rounding mode and its low 32 bits are added with wrap-around; a NaN
 * blend adds nothing. Must be compiled without floating-point contraction, so
 * that the two products and the add are each rounded to double; static, so
 * that each file keeps its own copy, built with its own options. */
static inline void add_blend(int32_t *dest, int32_t value, double carrier, const modulation &m)
{
    const double v = static_cast<double>(value);
    const double y = m.wet * (v * carrier) + m.dry * v;
    if (y != y)
        return;
    const int64_t k = std::llrint(y);
    *dest = static_cast<int32_t>(static_cast<uint32_t>(*dest) + static_cast<uint32_t>(k));
}

#endif

/* The block conversions' one body: plain loops over the per-value functions
 * of sample_convert.h, which the compiler turns into vectors of the width
 * the including file is built for. Each including file instantiates it in a
 * namespace of its own. */
#ifndef RINGMOD_SAMPLE_BLOCKS_BODY_H
#define RINGMOD_SAMPLE_BLOCKS_BODY_H

#include "sample_blocks.h"
#include "sample_convert.h"

namespace RINGMOD_BLOCKS_NAMESPACE {

inline void to_build(const float *in, int32_t *out, size_t n)
{
    if (below_one(in, n))
        for (size_t i = 0; i < n; ++i)
            out[i] = build_from_unit_float(in[i]);
    else
        for (size_t i = 0; i < n; ++i)
            out[i] = build_from_float(in[i]);
}

inline void pair_to_build(const float *left, const float *right, int32_t *out, size_t n)
{
    if (below_one(left, n) && below_one(right, n))
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = build_from_unit_float(left[i]);
            out[2 * i + 1] = build_from_unit_float(right[i]);
        }
    else
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = build_from_float(left[i]);
            out[2 * i + 1] = build_from_float(right[i]);
        }
}

inline void to_float(int32_t *build, float *out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out[i] = float_from_build(build[i]);
        build[i] = 0;
    }
}

inline void pair_to_float(int32_t *build, float *left, float *right, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        left[i] = float_from_build(build[2 * i]);
        right[i] = float_from_build(build[2 * i + 1]);
        build[2 * i] = 0;
        build[2 * i + 1] = 0;
    }
}

const convert_blocks BLOCKS = {to_build, pair_to_build, to_float, pair_to_float};

}  // namespace RINGMOD_BLOCKS_NAMESPACE

#endif

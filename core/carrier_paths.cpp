/* Chooses the block's carrier path once, when the module is loaded, from the
 * CPU's features, and checks per block that the vector path's bound holds.
 * Compiled once per module variant: RINGMOD_CARRIER_VARIANT 0 chooses by CPU
 * (the shipped module), 1 always takes the scalar passes, 2 the floor and 3
 * the libm formula (the last three for tests and benchmarks only). */
#include <cmath>

#include "carrier.h"
#include "carrier_paths.h"

#if defined(RINGMOD_VECTOR_CARRIER)
#include <xmmintrin.h>
#endif

#ifndef RINGMOD_CARRIER_VARIANT
#define RINGMOD_CARRIER_VARIANT 0
#endif

namespace {

enum carrier_path { PATH_SCALAR, PATH_FLOOR, PATH_LIBM, PATH_AVX2 };

carrier_path choose_path()
{
    if (RINGMOD_CARRIER_VARIANT == 1)
        return PATH_SCALAR;
    if (RINGMOD_CARRIER_VARIANT == 2)
        return PATH_FLOOR;
    if (RINGMOD_CARRIER_VARIANT == 3)
        return PATH_LIBM;
#if defined(RINGMOD_VECTOR_CARRIER)
    /* The library's check includes the operating system's support for the
     * 256-bit registers. */
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return PATH_AVX2;
#endif
    return PATH_SCALAR;
}

const carrier_path chosen_path = choose_path();

#if defined(RINGMOD_VECTOR_CARRIER)
/* MXCSR: rounding control (bits 13-14, 0 for to-nearest), flush-to-zero (bit
 * 15) and denormals-are-zero (bit 6). The blend and its rounding run on the
 * SSE unit, so this register, not the x87 control word that fegetround reads
 * on x86-64, is the rounding mode that counts. */
constexpr unsigned int MXCSR_ROUNDING_AND_FLUSH = 0x6000u | 0x8000u | 0x0040u;

/* The vector carrier's bound holds in round-to-nearest only (the rounding
 * trick needs it too), the tie margin assumes shares in [0, 1] (a NaN share
 * fails these tests), every frame index must convert exactly to double and
 * every angle lie within the reduction's range: the product step * t grows
 * with the frame index, so the block's last frame decides, and the phase is
 * held to its own limit (a NaN phase fails the test). */
bool vector_fits(const modulation &m, uint64_t frame_count, uint32_t n, bool stereo)
{
    if ((_mm_getcsr() & MXCSR_ROUNDING_AND_FLUSH) != 0)
        return false;
    if (!std::isfinite(m.step) || !(m.wet >= 0.0 && m.wet <= 1.0) || !(m.dry >= 0.0 && m.dry <= 1.0))
        return false;
    if (!(std::fabs(m.phase) <= VECTOR_PHASE_LIMIT))
        return false;
    const uint32_t frames = stereo ? n / 2 + 1 : n;
    if (frame_count >= (uint64_t{1} << 53) - frames)
        return false;
    const double last_product = std::fabs(static_cast<double>(m.step)) * frame_as_double(frame_count + frames);
    return last_product <= VECTOR_PRODUCT_LIMIT;
}
#endif

}  // namespace

#if !defined(RINGMOD_VECTOR_CARRIER)
uint64_t carrier_recomputed_values()
{
    return 0;
}
#endif

const char *carrier_path_name()
{
    switch (chosen_path) {
    case PATH_AVX2:
        return "avx2";
    case PATH_FLOOR:
        return "floor";
    case PATH_LIBM:
        return "libm";
    default:
        return "scalar";
    }
}

uint64_t modulate_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                        uint64_t frame_count, bool stereo)
{
    switch (chosen_path) {
#if RINGMOD_CARRIER_VARIANT == 2
    case PATH_FLOOR:
        return stereo ? modulate_stereo_floor(m, scratch, dest, n, frame_count)
                      : modulate_mono_floor(m, scratch, dest, n, frame_count);
#endif
#if RINGMOD_CARRIER_VARIANT == 3
    case PATH_LIBM:
        return stereo ? modulate_stereo_libm(m, scratch, dest, n, frame_count)
                      : modulate_mono_libm(m, scratch, dest, n, frame_count);
#endif
#if defined(RINGMOD_VECTOR_CARRIER)
    case PATH_AVX2:
        if (vector_fits(m, frame_count, n, stereo))
            return stereo ? modulate_stereo_avx2(m, scratch, dest, n, frame_count)
                          : modulate_mono_avx2(m, scratch, dest, n, frame_count);
        break;
#endif
    default:
        break;
    }
    return stereo ? modulate_stereo(m, scratch, dest, n, frame_count)
                  : modulate_mono(m, scratch, dest, n, frame_count);
}

/* Chooses the block's carrier path once, when the module is loaded, from the
 * CPU's features, and checks per block that the vector path's bound holds.
 * Compiled once per module variant: RINGMOD_CARRIER_VARIANT 0 chooses by CPU
 * (the shipped module), 1 always takes the scalar passes, 2 the floor, 3 the
 * SSE passes wherever the CPU has SSE4.1 (the last three for tests and
 * benchmarks only). */
#include <cmath>

#include "carrier_paths.h"

#if defined(RINGMOD_VECTOR_CARRIER)
#include <xmmintrin.h>
#endif

#ifndef RINGMOD_CARRIER_VARIANT
#define RINGMOD_CARRIER_VARIANT 0
#endif

namespace {

enum carrier_path { PATH_SCALAR, PATH_FLOOR, PATH_SSE, PATH_AVX2 };

carrier_path choose_path()
{
    if (RINGMOD_CARRIER_VARIANT == 1)
        return PATH_SCALAR;
    if (RINGMOD_CARRIER_VARIANT == 2)
        return PATH_FLOOR;
#if defined(RINGMOD_VECTOR_CARRIER)
    __builtin_cpu_init();
    if (RINGMOD_CARRIER_VARIANT == 0 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return PATH_AVX2;
    if (__builtin_cpu_supports("sse4.1"))
        return PATH_SSE;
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

/* The vector functions' error bound is documented for round-to-nearest only
 * (in the directed modes their results are far off), the tie margin assumes
 * shares in [0, 1] (a NaN share fails these tests), and the frame index must
 * convert exactly to double. */
bool vector_fits(const modulation &m, uint64_t frame_count, uint32_t n)
{
    if ((_mm_getcsr() & MXCSR_ROUNDING_AND_FLUSH) != 0)
        return false;
    if (!std::isfinite(m.step) || !(m.wet >= 0.0 && m.wet <= 1.0) || !(m.dry >= 0.0 && m.dry <= 1.0))
        return false;
    return frame_count < (uint64_t{1} << 53) - n;
}
#endif

}  // namespace

uint64_t modulate_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                        uint64_t frame_count, bool stereo)
{
    switch (chosen_path) {
#if RINGMOD_CARRIER_VARIANT == 2
    case PATH_FLOOR:
        return stereo ? modulate_stereo_floor(m, scratch, dest, n, frame_count)
                      : modulate_mono_floor(m, scratch, dest, n, frame_count);
#endif
#if defined(RINGMOD_VECTOR_CARRIER)
    case PATH_AVX2:
        if (vector_fits(m, frame_count, n))
            return stereo ? modulate_stereo_avx2(m, scratch, dest, n, frame_count)
                          : modulate_mono_avx2(m, scratch, dest, n, frame_count);
        break;
    case PATH_SSE:
        if (vector_fits(m, frame_count, n))
            return stereo ? modulate_stereo_sse(m, scratch, dest, n, frame_count)
                          : modulate_mono_sse(m, scratch, dest, n, frame_count);
        break;
#endif
    default:
        break;
    }
    return stereo ? modulate_stereo(m, scratch, dest, n, frame_count)
                  : modulate_mono(m, scratch, dest, n, frame_count);
}

/* Chooses the block's carrier path once, when the module is loaded, from the
 * CPU's features, and checks per block that the vector path's bound holds.
 * Compiled once per variant: RINGMOD_CARRIER_VARIANT 0 chooses by the CPU
 * alone (the shipped module, which reads no configuration), 1 always takes
 * the scalar passes (the tests' and benchmarks' reference), 2 chooses by the
 * CPU narrowed by RINGMOD_CARRIER (the plug-ins, and the module variant the
 * tests and benchmarks run on each path). */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "carrier.h"
#include "carrier_paths.h"
#include "carrier_vector.h"

#if defined(RINGMOD_VECTOR_CARRIER)
#include <xmmintrin.h>
#endif

#ifndef RINGMOD_CARRIER_VARIANT
#define RINGMOD_CARRIER_VARIANT 0
#endif

namespace {

/* Only the narrowing variant of a build with vector paths reads the
 * environment; a build without them has no choice to narrow (and the
 * WebAssembly build no environment to read). */
carrier_path choose_path()
{
    if (RINGMOD_CARRIER_VARIANT == 1)
        return CARRIER_SCALAR;
#if defined(RINGMOD_VECTOR_CARRIER)
    if (RINGMOD_CARRIER_VARIANT == 2)
        return narrowed_carrier_path(widest_carrier_path(), std::getenv("RINGMOD_CARRIER"));
    return widest_carrier_path();
#else
    return CARRIER_SCALAR;
#endif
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

carrier_path chosen_carrier_path()
{
    return chosen_path;
}

const char *carrier_path_name()
{
    return carrier_path_label(chosen_path);
}

uint64_t modulate_block_on(carrier_path path, const modulation &m, const int32_t *scratch, int32_t *dest,
                           uint32_t n, uint64_t frame_count, bool stereo, int32_t *cleared)
{
#if defined(RINGMOD_VECTOR_CARRIER)
    if (path != CARRIER_SCALAR && vector_fits(m, frame_count, n, stereo)) {
        if (path == CARRIER_AVX512)
            return stereo ? modulate_stereo_avx512(m, scratch, dest, n, frame_count, cleared)
                          : modulate_mono_avx512(m, scratch, dest, n, frame_count, cleared);
        return stereo ? modulate_stereo_avx2(m, scratch, dest, n, frame_count, cleared)
                      : modulate_mono_avx2(m, scratch, dest, n, frame_count, cleared);
    }
#else
    (void)path;
#endif
    const uint64_t after = stereo ? modulate_stereo(m, scratch, dest, n, frame_count)
                                  : modulate_mono(m, scratch, dest, n, frame_count);
    if (cleared != nullptr)
        std::memset(cleared, 0, n * sizeof(int32_t));
    return after;
}

uint64_t modulate_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                        uint64_t frame_count, bool stereo)
{
    return modulate_block_on(chosen_path, m, scratch, dest, n, frame_count, stereo);
}

uint64_t modulate_block_clearing(const modulation &m, int32_t *scratch, int32_t *dest, uint32_t n,
                                 uint64_t frame_count, bool stereo)
{
    return modulate_block_on(chosen_path, m, scratch, dest, n, frame_count, stereo, scratch);
}

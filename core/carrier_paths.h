/* The carrier paths of one block: the scalar passes, and vector passes that
 * take sine and cosine four (AVX2) or two (SSE) frames at a time from glibc's
 * vector math library and give the same integers as the scalar passes. */
#ifndef RINGMOD_CARRIER_PATHS_H
#define RINGMOD_CARRIER_PATHS_H

#include <cstdint>

#include "modulate.h"

/* Called by the processing entry once per block: modulates the n rendered
 * values into dest on the path chosen when the module was loaded, or on the
 * scalar passes where a vector path cannot promise the scalar result. Returns
 * the frame counter after the block. Allocates nothing, takes no lock. */
uint64_t modulate_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                        uint64_t frame_count, bool stereo);

/* Error bounds of the carriers in ulps (ulp <= 2^-52 on [-1, 1]): glibc's
 * documented bound for its vector sine and cosine (libmvec, valid in
 * round-to-nearest), and the bound of the module's own scalar sine and
 * cosine that the scalar passes use (carrier.h). */
constexpr double VECTOR_CARRIER_ULPS = 4.0;
constexpr double SCALAR_CARRIER_ULPS = 1.0;

/* Bit-exactness of the vector passes, which run in round-to-nearest only.
 * The two carriers differ by at most (4 + 1) * 2^-52. Through the blend
 * (v * c, times wet, plus dry * v, each rounded once, with wet and dry in
 * [0, 1] and |v| <= 2^31) the two y differ by at most
 * |v| * (5 * 2^-52 + 6 * 2^-53) = |v| * 2^-49 <= 2^-18. A vector y farther
 * than TIE_MARGIN from every half-integer therefore rounds to the integer the
 * scalar y rounds to; any other value is recomputed on the scalar pass. */
constexpr double TIE_MARGIN = 1.0 / 131072.0; /* 2^-17 */
static_assert((VECTOR_CARRIER_ULPS + SCALAR_CARRIER_ULPS) / 4503599627370496.0 +
                      6.0 / 9007199254740992.0 <= TIE_MARGIN / 2147483648.0 / 2.0,
              "the tie margin covers the carriers' error through the blend, with a factor 2 to spare");

/* In round-to-nearest (the only mode the vector passes run in), adding
 * 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer exactly as
 * llrint does, and leaves that integer in the low mantissa bits: its low 32
 * bits are the wrap-around addend. (Toward zero it would not: -0.5 gives -1.) */
constexpr double ROUND_SHIFTER = 6755399441055744.0;

/* Above 2^23 radians the vector functions fall back to scalar calls of their
 * own and are slower than the scalar pass, so such frames take the scalar
 * pass directly. */
constexpr double VECTOR_ANGLE_LIMIT = 8388608.0;

/* Vector passes. Same contract as modulate_mono / modulate_stereo, for a block
 * that modulate_block has found fit: the SSE rounding mode is to-nearest with
 * no flush-to-zero, wet and dry lie in [0, 1], the step is finite, and every
 * frame index of the block is below 2^53. The AVX2 passes need a CPU with AVX2 and FMA,
 * the SSE passes one with SSE4.1 (what the library's fast variants use). */
uint64_t modulate_mono_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count);
uint64_t modulate_stereo_avx2(const modulation &m, const int32_t *scratch, int32_t *dest,
                              uint32_t n, uint64_t frame_count);
uint64_t modulate_mono_sse(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                           uint64_t frame_count);
uint64_t modulate_stereo_sse(const modulation &m, const int32_t *scratch, int32_t *dest,
                             uint32_t n, uint64_t frame_count);

/* The benchmarks' floor: the scalar passes with the carrier left out (every
 * carrier 1.0), to show what a block costs apart from sine and cosine. Built
 * only into the benchmark's floor module. */
uint64_t modulate_mono_floor(const modulation &m, const int32_t *scratch, int32_t *dest,
                             uint32_t n, uint64_t frame_count);
uint64_t modulate_stereo_floor(const modulation &m, const int32_t *scratch, int32_t *dest,
                               uint32_t n, uint64_t frame_count);

#endif

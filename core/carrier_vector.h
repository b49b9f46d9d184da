/* What the vector passes rest on: the reduction's range, the error budget
 * that makes their integers the scalar passes', the rounding constant whose
 * low bits flag a value next to a tie, and the passes of each width. For the
 * block entry, the vector code and the tests of its margins. */
#ifndef RINGMOD_CARRIER_VECTOR_H
#define RINGMOD_CARRIER_VECTOR_H

#include <cstdint>

#include "carrier_polynomials.h"
#include "modulate.h"

/* The vector passes take blocks whose products step * frame stay within
 * +-2^36 radians and whose phase lies within +-8 (a carried phase is kept
 * within one turn): there the reduction below is exact enough. Other blocks
 * take the scalar passes. Rounding is monotonic, so every angle
 * a = fl(fl(step * t) + phase) of such a block has
 * |a| <= fl(2^36 + 8) = VECTOR_ANGLE_LIMIT, the bound the reduction needs. */
constexpr double VECTOR_PRODUCT_LIMIT = 68719476736.0; /* 2^36 */
constexpr double VECTOR_PHASE_LIMIT = 8.0;
constexpr double VECTOR_ANGLE_LIMIT = VECTOR_PRODUCT_LIMIT + VECTOR_PHASE_LIMIT;
static_assert(VECTOR_ANGLE_LIMIT - VECTOR_PRODUCT_LIMIT == VECTOR_PHASE_LIMIT,
              "the bound on the angle is the two limits' exact sum");

/* The vector carrier, per frame: a = fl(fl(step * t) + phase) exactly as the
 * scalar passes round it (a multiplication, then a separate addition); any
 * double a with |a| >= 1 is a multiple of 2^-52, and |a| < 1 gives n = 0 and
 * r = a. n = a * fl(1/pi) rounded to an integer (|n| < 2^35), and
 * r = a - n * pi with pi as PI_HI + PI_LO, by two fused multiply-adds: the
 * first, a - n * PI_HI, is exact (both are multiples of 2^-52 and the
 * difference is below 2), the second rounds once, so
 * |r - (a - n * pi)| <= 2^-53 + 2^35 * |pi - PI_HI - PI_LO| < 2^-53 + 2^-70.
 * Then sin a = (-1)^n sin r and cos a = (-1)^n cos r, and the polynomials of
 * carrier_polynomials.h give g = dry + wet * carrier directly: their
 * coefficients are scaled by +-wet once per block. */
constexpr double INV_PI = 0x1.45f306dc9c883p-2;
constexpr double PI_HI = 0x1.921fb54442d18p+1;
constexpr double PI_LO = 0x1.1a62633145c07p-53;
constexpr double REDUCTION_ERROR = 0x1p-53 + 0x1p-70;

/* Every reduced angle lies where the polynomials were fitted and bounded:
 * n is the integer nearest a * fl(1/pi) (the fused multiply-add rounds only
 * the sum), and |a / pi - a * fl(1/pi)| <= |a| * 2^-55 < |a| / pi * 2^-52, so
 * |r| <= pi * (1/2 + VECTOR_ANGLE_LIMIT / pi * 2^-52) + REDUCTION_ERROR. */
static_assert(PI_HI * (0.5 + VECTOR_ANGLE_LIMIT * INV_PI * 0x1p-52) + 2.0 * REDUCTION_ERROR <= carrier_polynomials::R,
              "the reduced angle stays inside the polynomials' interval");
static_assert(VECTOR_ANGLE_LIMIT * INV_PI < 0x1p35, "the quotient n stays below 2^35");

/* The scalar carrier's bound in ulps (carrier.h), ulp <= 2^-52 on [-1, 1]. */
constexpr double SCALAR_CARRIER_ULPS = 1.0;

/* Bit-exactness of the vector passes, which run in round-to-nearest only,
 * with wet and dry in [0, 1] (wet + dry <= 1 + 2^-24, dry being a float) and
 * |v| <= 2^31. Let T = v * (dry + wet * sin a), a the scalar passes' angle
 * (phase included: both paths form the same double a).
 *
 * Vector: |g - (dry + wet * sin a)| <= EVALUATION_ERROR (Gappa) +
 * APPROXIMATION_ERROR (Sollya) + REDUCTION_ERROR (|d sin / dr| <= 1), the
 * cosine alike. The product v * g is exact inside the final fused
 * multiply-add q = fma(v, g, 1.5 * 2^33 + 0.5 + TIE_MARGIN), which rounds it
 * once, to a multiple of 2^-19: at most 2^-20 off. So the vector's
 * y' = q - 1.5 * 2^33 - 0.5 - TIE_MARGIN has
 * |y' - T| <= 2^31 * VECTOR_CARRIER_ERROR + 2^-20.
 *
 * Scalar: y = wet * (v * c) + dry * v, three products and an add, each
 * rounded once (relative 2^-53), and the carrier c within
 * SCALAR_CARRIER_ULPS ulps of sin a (ulp <= 2^-52 on [-1, 1]):
 * |y - T| <= |v| * (wet * 2^-52 + (2 wet + dry + wet + dry) * 2^-53 + tiny)
 * < 2^31 * SCALAR_BLEND_ERROR, which counts 6 * 2^-53 for the roundings.
 *
 * So |y' - y| <= TIE_BOUND. Where y' lies TIE_MARGIN or farther from every
 * half-integer, y lies on the same side of it and rounds to the same
 * integer; any other value is recomputed on the scalar pass. The margin holds
 * the bound twice over. The margin also sets how many values are recomputed:
 * about 2 * TIE_MARGIN of them, 3e-5, where y's fraction is spread evenly. */
constexpr double TIE_MARGIN = 0x1p-16;
constexpr double VECTOR_CARRIER_ERROR =
    carrier_polynomials::EVALUATION_ERROR + carrier_polynomials::APPROXIMATION_ERROR + REDUCTION_ERROR;
constexpr double SCALAR_BLEND_ERROR = SCALAR_CARRIER_ULPS * 0x1p-52 + 6.0 * 0x1p-53;
constexpr double TIE_BOUND = 0x1p31 * (VECTOR_CARRIER_ERROR + SCALAR_BLEND_ERROR) + 0x1p-20;
static_assert(2.0 * TIE_BOUND <= TIE_MARGIN,
              "the tie margin covers both paths' errors through the blend, with a factor 2 to spare");

/* The rounding constant of the final fused multiply-add. Its exponent puts
 * the units of v * g at bit 19 of the mantissa: bits 19 to 50 of q are the
 * 32-bit wrapped value of floor(y + 0.5 + TIE_MARGIN), and the low 19 bits
 * its fraction, below TIE_UNITS exactly where y lies within TIE_MARGIN of a
 * half-integer. |y| <= 2^31 * (1 + 2^-23) keeps q in [2^33, 2^34). */
constexpr double ROUND_SHIFTER = 0x1.8p33 + 0.5 + TIE_MARGIN;
constexpr int FRACTION_BITS = 19;
constexpr int TIE_UNITS = static_cast<int>(2.0 * TIE_MARGIN * 0x1p19);
static_assert(TIE_UNITS * 0x1p-19 == 2.0 * TIE_MARGIN, "the margin is a whole number of q's units");

/* The and-mask whose zero result says fraction < TIE_UNITS: the fraction's
 * bits above TIE_UNITS, which is a power of 2. */
static_assert((TIE_UNITS & (TIE_UNITS - 1)) == 0, "the tie test is one and-mask");
constexpr int TIE_TEST_BITS = ((1 << FRACTION_BITS) - 1) & ~(TIE_UNITS - 1);

/* Vector passes, one pair per width. Same contract as modulate_mono /
 * modulate_stereo, for a block that modulate_block has found fit: the SSE
 * rounding mode is to-nearest with no flush-to-zero, wet and dry lie in
 * [0, 1], the step is finite, every frame index of the block is below 2^53
 * and every product within VECTOR_PRODUCT_LIMIT, and the phase within
 * VECTOR_PHASE_LIMIT. A non-null `cleared` is the scratch area itself,
 * writable: each pass then leaves the n scratch values zero. The AVX2 pair
 * needs a CPU with AVX2 and FMA, the AVX-512 pair one with AVX-512F. */
uint64_t modulate_mono_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count, int32_t *cleared);
uint64_t modulate_stereo_avx2(const modulation &m, const int32_t *scratch, int32_t *dest,
                              uint32_t n, uint64_t frame_count, int32_t *cleared);
uint64_t modulate_mono_avx512(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                              uint64_t frame_count, int32_t *cleared);
uint64_t modulate_stereo_avx512(const modulation &m, const int32_t *scratch, int32_t *dest,
                                uint32_t n, uint64_t frame_count, int32_t *cleared);

/* The vector passes' rare path: of the count values from scratch and dest
 * on, those whose q (the final fused multiply-add's bits, q_bits[j] for
 * value j) lies next to a tie have their vector addend taken back and the
 * scalar pass's value added instead; frame is the first value's frame.
 * Counted for carrier_recomputed_values. Allocates nothing. */
void recompute_near_ties(const modulation &m, const int32_t *scratch, int32_t *dest, const uint64_t *q_bits,
                         uint32_t count, uint64_t frame, bool stereo);

#endif

/* The vector passes' one body, for any width: the carriers of W frames per
 * vector from one reduction by whole multiples of pi (for sine and cosine
 * alike) and minimax polynomials whose coefficients carry the wet share,
 * rounded and checked against rounding ties in one fused multiply-add; values
 * next to a tie go to the scalar pass. Included by one file per width, whose
 * lane type L supplies the operations (carrier_avx2.cpp, carrier_avx512.cpp);
 * every fused operation is written out, nothing is contracted. */
#ifndef RINGMOD_CARRIER_VECTOR_BODY_H
#define RINGMOD_CARRIER_VECTOR_BODY_H

#include <cstdint>
#include <cstring>

#include "carrier.h"
#include "carrier_vector.h"

namespace carrier_vector_body {

using namespace carrier_polynomials;

#define RINGMOD_INLINE inline __attribute__((always_inline))

/* Which carrier each value takes: mono, the sine; stereo, the sine on both
 * values of a frame, or the sine and then the cosine. Mono vectors hold W
 * frames; stereo carriers are taken W frames a vector, then laid out two
 * vectors of values (a unit) as the lane type wants them. */
enum lane_layout { MONO, STEREO_SINE, STEREO_COSINE };

/* What one block fixes for every vector, broadcast into lanes once per block
 * (read from memory in the loop: a 32-bit build has only eight vector
 * registers). The coefficients are already multiplied by wet; a lane with an
 * odd n flips the sign of r (sine) or of r^2 and wet (cosine). */
template <typename L>
struct block_lanes {
    typename L::vd coefficient[8]; /* the sine's */
    typename L::vd cosine[8];      /* the cosine's (used by STEREO_COSINE only) */
    typename L::vd dry;
    typename L::vd wet;
    typename L::vd step;
    typename L::vd phase;
    typename L::vd frame_step; /* frames a round advances, per lane */
    typename L::vd angle_step; /* step * frame_step, exact (frame_step is a power of 2) */
};

/* Frames a round advances: four vectors of mono frames, two of stereo. */
template <typename L, lane_layout layout>
constexpr int round_frames()
{
    return (layout == MONO ? 4 : 2) * L::W;
}

template <typename L, lane_layout layout>
block_lanes<L> lanes_of(const modulation &m)
{
    block_lanes<L> l;
    for (int k = 0; k < 8; ++k) {
        l.coefficient[k] = L::set1(m.wet * S[k]);
        l.cosine[k] = L::set1(m.wet * C[k]);
    }
    l.dry = L::set1(m.dry);
    l.wet = L::set1(m.wet);
    l.step = L::set1(static_cast<double>(m.step));
    l.phase = L::set1(m.phase);
    l.frame_step = L::set1(static_cast<double>(round_frames<L, layout>()));
    l.angle_step = L::mul(l.step, l.frame_step);
    return l;
}

/* n_shifted = n + 1.5 * 2^52 with n = round(a / pi), r = a - n * pi, and
 * odd = (-1)^n as a sign bit (n's parity is the low bit of n_shifted). */
template <typename L>
RINGMOD_INLINE void reduce(typename L::vd a, typename L::vd &r, typename L::vd &odd)
{
    const typename L::vd shifter = L::set1(0x1.8p52);
    const typename L::vd n_shifted = L::fmadd(a, L::set1(INV_PI), shifter);
    const typename L::vd n = L::sub(n_shifted, shifter);
    r = L::fnmadd(n, L::set1(PI_HI), a);
    r = L::fnmadd(n, L::set1(PI_LO), r);
    odd = L::low_bit_as_sign(n_shifted);
}

/* The polynomial in z of the eight coefficients c, by Horner's rule. */
template <typename L>
RINGMOD_INLINE typename L::vd horner(const typename L::vd *c, typename L::vd z)
{
    typename L::vd p = L::fmadd(c[7], z, c[6]);
    for (int j = 5; j >= 0; --j)
        p = L::fmadd(p, z, c[j]);
    return p;
}

/* g = dry + wet * sin a = dry + (-1)^n r * (wet S(r^2)), the sign on r
 * before the last fused multiply-add (exact: only the sign of a product
 * changes). */
template <typename L>
RINGMOD_INLINE typename L::vd sine_factor(const block_lanes<L> &l, typename L::vd a)
{
    typename L::vd r, odd;
    reduce<L>(a, r, odd);
    const typename L::vd p = horner<L>(l.coefficient, L::mul(r, r));
    return L::fmadd(L::xor_(r, odd), p, l.dry);
}

/* sine_factor for the four vectors of angles a[0..3] of a mono round, the
 * four chains taken step by step side by side: on four lanes (AVX2) that
 * measured 4% to 8% faster than one chain after another, on eight (AVX-512)
 * no faster, so the lane type says which (L::MONO_SIDE_BY_SIDE). */
template <typename L>
RINGMOD_INLINE void sine_factors(const block_lanes<L> &l, const typename L::vd a[4], typename L::vd g[4])
{
    if (!L::MONO_SIDE_BY_SIDE) {
        for (int k = 0; k < 4; ++k)
            g[k] = sine_factor<L>(l, a[k]);
        return;
    }
    typename L::vd r[4], odd[4], z[4], p[4];
    for (int k = 0; k < 4; ++k)
        reduce<L>(a[k], r[k], odd[k]);
    for (int k = 0; k < 4; ++k)
        z[k] = L::mul(r[k], r[k]);
    for (int k = 0; k < 4; ++k)
        p[k] = L::fmadd(l.coefficient[7], z[k], l.coefficient[6]);
    for (int j = 5; j >= 0; --j)
        for (int k = 0; k < 4; ++k)
            p[k] = L::fmadd(p[k], z[k], l.coefficient[j]);
    for (int k = 0; k < 4; ++k)
        g[k] = L::fmadd(L::xor_(r[k], odd[k]), p[k], l.dry);
}

/* The two vectors of one unit of stereo values (W frames, 2W values) from
 * the frames' angles a. With cosines, one reduction per frame serves both:
 * sin a = (-1)^n r S(r^2) and cos a = (-1)^n (1 + r^2 C(r^2)), so
 * g_cos = (-1)^n r^2 * (wet C) + (dry + (-1)^n wet); without, the frame's
 * sine serves both values. */
template <typename L, bool cosines>
RINGMOD_INLINE void frame_factors(const block_lanes<L> &l, typename L::vd a, typename L::vd g[2])
{
    typename L::vd r, odd;
    reduce<L>(a, r, odd);
    const typename L::vd z = L::mul(r, r);
    const typename L::vd sine = L::fmadd(L::xor_(r, odd), horner<L>(l.coefficient, z), l.dry);
    typename L::vd cosine = sine;
    if (cosines) {
        const typename L::vd constant = L::add(l.dry, L::xor_(l.wet, odd));
        cosine = L::fmadd(L::xor_(z, odd), horner<L>(l.cosine, z), constant);
    }
    L::stereo_unit(sine, cosine, g);
}

/* q = v * g rounded once onto the grid of ROUND_SHIFTER (carrier_vector.h):
 * bits 19 and up of each lane are the addend, the low 19 its fraction. */
template <typename L>
RINGMOD_INLINE typename L::vd rounded(typename L::vd v, typename L::vd g)
{
    return L::fmadd(v, g, L::set1(ROUND_SHIFTER));
}

/* The rare path of one unit: the q lanes stored, in value order, for the
 * scalar check that takes back each addend next to a tie. */
template <typename L, lane_layout layout>
__attribute__((noinline)) void recompute_unit(const modulation &m, const int32_t *scratch, int32_t *dest,
                                              const typename L::vd q[2], uint64_t frame)
{
    uint64_t lanes[2 * L::W], in_order[2 * L::W];
    std::memcpy(lanes, q, sizeof lanes);
    for (int j = 0; j < 2 * L::W; ++j)
        in_order[j] = lanes[L::lane_of_value(j, layout != MONO)];
    recompute_near_ties(m, scratch, dest, in_order, 2 * L::W, frame, layout != MONO);
}

/* The vector rounds of one block: 4W values a round, whose carriers are taken
 * vector after vector and then added as two units of 2W values. Returns the
 * values done, a multiple of 4W; frame_count is the block's first frame.
 *
 * With exact_angles (every frame of the block below 2^29) the products
 * step * t advance by additions: step * t is then exact (24 bits of the
 * float step times at most 29 of t), so p + step * d = step * (t + d) exactly
 * for the d frames a round advances, the product the scalar passes form,
 * and each round saves a multiplication per vector. Otherwise each product
 * is the rounded product of step and the frame index. The angle is the
 * product plus the phase, rounded, as in the scalar passes.
 * With clearing, the round's scratch values are zeroed through `cleared`
 * (the same area) once the round has read them, the rare path included. */
template <typename L, lane_layout layout, bool exact_angles, bool clearing>
uint32_t vector_rounds(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                       uint64_t frame_count, int32_t *cleared)
{
    using vd = typename L::vd;
    constexpr bool stereo = layout != MONO;
    constexpr int W = L::W;
    constexpr uint32_t per_round = 4 * W;
    const block_lanes<L> l = lanes_of<L, layout>(m);
    /* Lane frame offsets of the vectors of a round: four vectors of W frames
     * (mono), or two (stereo, t[0] and t[1] only). */
    vd t[4];
    t[0] = L::add(L::set1(frame_as_double(frame_count)), L::iota());
    for (int k = 1; k < 4; ++k)
        t[k] = L::add(t[0], L::set1(static_cast<double>(k * W)));
    const vd advance = exact_angles ? l.angle_step : l.frame_step;
    if (exact_angles)
        for (vd &x : t)
            x = L::mul(l.step, x);
    const auto angle = [&l](vd x) { return L::add(exact_angles ? x : L::mul(l.step, x), l.phase); };

    uint32_t i = 0;
    for (; n - i >= per_round; i += per_round) {
        vd g[4];
        if (stereo) {
            frame_factors<L, layout == STEREO_COSINE>(l, angle(t[0]), g);
            frame_factors<L, layout == STEREO_COSINE>(l, angle(t[1]), g + 2);
        } else {
            const vd a[4] = {angle(t[0]), angle(t[1]), angle(t[2]), angle(t[3])};
            sine_factors<L>(l, a, g);
        }
        vd q[4], v[4];
        L::load_unit(scratch + i, v, stereo);
        L::load_unit(scratch + i + 2 * W, v + 2, stereo);
        for (int k = 0; k < 4; ++k)
            q[k] = rounded<L>(v[k], g[k]);
        const bool tie_first = L::add_unit(dest + i, q, stereo);
        const bool tie_second = L::add_unit(dest + i + 2 * W, q + 2, stereo);
        if (tie_first || tie_second) {
            const uint64_t frame = frame_count + (stereo ? i / 2 : i);
            if (tie_first)
                recompute_unit<L, layout>(m, scratch + i, dest + i, q, frame);
            if (tie_second)
                recompute_unit<L, layout>(m, scratch + i + 2 * W, dest + i + 2 * W, q + 2,
                                          frame + (stereo ? W : 2 * W));
        }
        if (clearing) {
            L::clear_unit(cleared + i);
            L::clear_unit(cleared + i + 2 * W);
        }
        for (vd &x : t)
            x = L::add(x, advance);
    }
    return i;
}

/* Frames below this have exact products step * t (see vector_rounds). */
constexpr uint64_t EXACT_ANGLE_FRAMES = uint64_t{1} << 29;

template <typename L, lane_layout layout>
uint32_t vector_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n, uint64_t frame_count,
                      int32_t *cleared)
{
    const uint64_t frames = layout == MONO ? n : n / 2 + 1;
    if (frame_count + frames < EXACT_ANGLE_FRAMES)
        return cleared != nullptr ? vector_rounds<L, layout, true, true>(m, scratch, dest, n, frame_count, cleared)
                                  : vector_rounds<L, layout, true, false>(m, scratch, dest, n, frame_count, cleared);
    return cleared != nullptr ? vector_rounds<L, layout, false, true>(m, scratch, dest, n, frame_count, cleared)
                              : vector_rounds<L, layout, false, false>(m, scratch, dest, n, frame_count, cleared);
}

/* The passes of carrier_vector.h on lane type L: the vector rounds, then the
 * scalar passes for the values left over, which are cleared after them. */
template <typename L>
uint64_t mono_pass(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n, uint64_t frame_count,
                   int32_t *cleared)
{
    const uint32_t done = vector_block<L, MONO>(m, scratch, dest, n, frame_count, cleared);
    const uint64_t after = modulate_mono(m, scratch + done, dest + done, n - done, frame_count + done);
    if (cleared != nullptr)
        std::memset(cleared + done, 0, (n - done) * sizeof(int32_t));
    return after;
}

template <typename L>
uint64_t stereo_pass(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n, uint64_t frame_count,
                     int32_t *cleared)
{
    const uint32_t done = m.second_cosine
                              ? vector_block<L, STEREO_COSINE>(m, scratch, dest, n, frame_count, cleared)
                              : vector_block<L, STEREO_SINE>(m, scratch, dest, n, frame_count, cleared);
    const uint64_t after = modulate_stereo(m, scratch + done, dest + done, n - done, frame_count + done / 2);
    if (cleared != nullptr)
        std::memset(cleared + done, 0, (n - done) * sizeof(int32_t));
    return after;
}

#undef RINGMOD_INLINE

}  // namespace carrier_vector_body

#endif

/* The AVX2 vector passes: the carriers of four frames per vector from one
 * reduction by whole multiples of pi (for sine and cosine alike) and minimax
 * polynomials whose coefficients carry the wet share, rounded and checked
 * against rounding ties in one fused multiply-add; values next to a tie go to
 * the scalar pass. Compiled with -mavx2 -mfma; every fused operation is
 * written out, nothing is contracted. */
#include <immintrin.h>

#include <atomic>

#include "carrier.h"
#include "carrier_paths.h"

namespace {

using namespace carrier_polynomials;

#define RINGMOD_INLINE inline __attribute__((always_inline))

/* Which carrier each value takes: mono, the sine; stereo, the sine on both
 * values of a frame, or the sine and then the cosine. Mono vectors hold four
 * frames; stereo carriers are taken four frames a vector and interleaved as
 * the values lie. */
enum lane_layout { MONO, STEREO_SINE, STEREO_COSINE };

/* What one block fixes for every vector, broadcast into lanes once per block
 * (read from memory in the loop: a 32-bit build has only eight vector
 * registers). The coefficients are already multiplied by wet; a lane with an
 * odd n flips the polynomial's sign. */
struct alignas(32) block_lanes {
    __m256d coefficient[8];   /* the sine's */
    __m256d cosine[8];        /* the cosine's (used by STEREO_COSINE only) */
    __m256d dry;
    __m256d dry_plus_wet;     /* fl(dry + wet), the cosine's constant for even n */
    __m256d dry_minus_wet;    /* fl(dry - wet), for odd n */
    __m256d step;
    __m256d phase;            /* added to each product step * t, apart */
    __m256d frame_step;       /* frames a round advances, per lane */
    __m256d angle_step;       /* step * frame_step, exact (frame_step is a power of 2) */
};

block_lanes lanes_of(const modulation &m, lane_layout layout)
{
    block_lanes l;
    for (int k = 0; k < 8; ++k) {
        l.coefficient[k] = _mm256_set1_pd(m.wet * S[k]);
        l.cosine[k] = _mm256_set1_pd(m.wet * C[k]);
    }
    l.dry = _mm256_set1_pd(m.dry);
    l.dry_plus_wet = _mm256_set1_pd(m.dry + m.wet);
    l.dry_minus_wet = _mm256_set1_pd(m.dry - m.wet);
    l.step = _mm256_set1_pd(static_cast<double>(m.step));
    l.phase = _mm256_set1_pd(m.phase);
    l.frame_step = _mm256_set1_pd(layout == MONO ? 16.0 : 8.0);
    l.angle_step = _mm256_mul_pd(l.step, l.frame_step);
    return l;
}

/* n_shifted = n + 1.5 * 2^52 with n = round(a / pi), and r = a - n * pi,
 * for the vectors a[0..count) side by side. */
template <int count>
RINGMOD_INLINE void reduce(const __m256d *a, __m256d *n_shifted, __m256d *r)
{
    const __m256d shifter = _mm256_set1_pd(0x1.8p52);
    for (int k = 0; k < count; ++k)
        n_shifted[k] = _mm256_fmadd_pd(a[k], _mm256_set1_pd(INV_PI), shifter);
    for (int k = 0; k < count; ++k) {
        const __m256d n = _mm256_sub_pd(n_shifted[k], shifter);
        r[k] = _mm256_fnmadd_pd(n, _mm256_set1_pd(PI_HI), a[k]);
        r[k] = _mm256_fnmadd_pd(n, _mm256_set1_pd(PI_LO), r[k]);
    }
}

/* The polynomial in z of the eight coefficients c, by Horner's rule, for
 * `count` vectors side by side. */
template <int count>
RINGMOD_INLINE void horner(const __m256d *c, const __m256d *z, __m256d *p)
{
    for (int k = 0; k < count; ++k)
        p[k] = _mm256_fmadd_pd(c[7], z[k], c[6]);
    for (int j = 5; j >= 0; --j)
        for (int k = 0; k < count; ++k)
            p[k] = _mm256_fmadd_pd(p[k], z[k], c[j]);
}

/* n's parity is the low bit of the shifted quotient: (-1)^n as a sign bit. */
RINGMOD_INLINE __m256d sign_of(__m256d n_shifted)
{
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(n_shifted), 63));
}

/* g = dry + wet * sin a for the four vectors of angles a[0..3] of a round, in
 * place; each angle is the scalar passes' own fl(fl(step * t) + phase). The four are
 * taken step by step side by side: their chains are independent, and so the
 * processor has the work of all four before it early. */
RINGMOD_INLINE void sine_factors(const block_lanes &l, __m256d a[4])
{
    __m256d n_shifted[4], r[4], z[4], p[4];
    reduce<4>(a, n_shifted, r);
    for (int k = 0; k < 4; ++k)
        z[k] = _mm256_mul_pd(r[k], r[k]);
    horner<4>(l.coefficient, z, p);
    for (int k = 0; k < 4; ++k)
        a[k] = _mm256_fmadd_pd(r[k], _mm256_xor_pd(p[k], sign_of(n_shifted[k])), l.dry);
}

/* g for the eight stereo frames of angles a[0..1] (four frames each): g[0..3]
 * are the values in memory order, the two values of a frame side by side.
 * With cosines, one reduction per frame serves both: sin a = (-1)^n r S(r^2)
 * and cos a = (-1)^n (1 + r^2 C(r^2)), so g_cos = r^2 * (+-wet C) +
 * (dry +- wet); without, the frame's sine serves both values. */
template <bool cosines>
RINGMOD_INLINE void frame_factors(const block_lanes &l, const __m256d a[2], __m256d g[4])
{
    __m256d n_shifted[2], r[2], z[2], ps[2], pc[2];
    reduce<2>(a, n_shifted, r);
    for (int k = 0; k < 2; ++k)
        z[k] = _mm256_mul_pd(r[k], r[k]);
    horner<2>(l.coefficient, z, ps);
    if (cosines)
        horner<2>(l.cosine, z, pc);
    for (int k = 0; k < 2; ++k) {
        const __m256d odd = sign_of(n_shifted[k]);
        const __m256d sine = _mm256_fmadd_pd(r[k], _mm256_xor_pd(ps[k], odd), l.dry);
        const __m256d constant = _mm256_blendv_pd(l.dry_plus_wet, l.dry_minus_wet, odd);
        const __m256d cosine = cosines ? _mm256_fmadd_pd(z[k], _mm256_xor_pd(pc[k], odd), constant) : sine;
        /* s0 c0 s2 c2 and s1 c1 s3 c3, then the frames in order. */
        const __m256d low = _mm256_unpacklo_pd(sine, cosine);
        const __m256d high = _mm256_unpackhi_pd(sine, cosine);
        g[2 * k] = _mm256_permute2f128_pd(low, high, 0x20);
        g[2 * k + 1] = _mm256_permute2f128_pd(low, high, 0x31);
    }
}

/* q = v * g rounded once onto the grid of ROUND_SHIFTER (see carrier_paths.h). */
RINGMOD_INLINE __m256i rounded(const int32_t *values, __m256d g)
{
    const __m256d v = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values)));
    return _mm256_castpd_si256(_mm256_fmadd_pd(v, g, _mm256_set1_pd(ROUND_SHIFTER)));
}

/* Adds the eight addends of q_low (values 0-3) and q_high (values 4-7) into
 * dest with wrap-around. Returns the addends; *near_tie gets a bit set for
 * each value whose y lies within TIE_MARGIN of a half-integer, in the order
 * of the shuffled words (see tie_values). */
RINGMOD_INLINE __m256i add_eight(int32_t *dest, __m256i q_low, __m256i q_high, int *near_tie)
{
    /* The low words of all eight lanes (their fractions in the low 19 bits),
     * as L0 L1 H0 H1 | L2 L3 H2 H3: one compare for the eight values. */
    const __m256 low_words = _mm256_shuffle_ps(_mm256_castsi256_ps(q_low), _mm256_castsi256_ps(q_high), 0x88);
    const __m256i fraction =
        _mm256_and_si256(_mm256_castps_si256(low_words), _mm256_set1_epi32((1 << FRACTION_BITS) - 1));
    *near_tie = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(TIE_UNITS), fraction)));

    /* The addend of each lane in its low 32 bits; the even words of both are
     * L0 L1 H0 H1 | L2 L3 H2 H3, which the permutation puts in order. */
    const __m256i low = _mm256_srli_epi64(q_low, FRACTION_BITS);
    const __m256i high = _mm256_srli_epi64(q_high, FRACTION_BITS);
    const __m256 words = _mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), 0x88);
    const __m256i addend =
        _mm256_permutevar8x32_epi32(_mm256_castps_si256(words), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    __m256i *const out = reinterpret_cast<__m256i *>(dest);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), addend));
    return addend;
}

/* add_eight's tie bits (word order L0 L1 H0 H1 L2 L3 H2 H3) as bit j for
 * value j. */
int tie_values(int words)
{
    return (words & 0x03) | (words & 0x0C) << 2 | (words & 0x30) >> 2 | (words & 0xC0);
}

/* Values handed to the scalar pass since the module was loaded, for
 * carrier_recomputed_values. Counted in the rare path only. */
std::atomic<uint64_t> recomputed_values{0};

/* Takes back the vector addend of each value in `left` (bit j for value j of
 * eight) and adds the scalar pass's value instead. Rare: kept out of line. */
__attribute__((noinline)) void recompute(const modulation &m, const int32_t *scratch, int32_t *dest,
                                         const int32_t *added, int left, uint64_t frame, bool stereo)
{
    left = tie_values(left);
    recomputed_values.fetch_add(static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(left))),
                                std::memory_order_relaxed);
    for (uint32_t j = 0; j < 8; ++j) {
        if ((left & (1 << j)) == 0)
            continue;
        dest[j] = static_cast<int32_t>(static_cast<uint32_t>(dest[j]) - static_cast<uint32_t>(added[j]));
        if (stereo)
            modulate_value(m, scratch[j], &dest[j], frame + j / 2, (j & 1) != 0 && m.second_cosine);
        else
            modulate_value(m, scratch[j], &dest[j], frame + j, false);
    }
}

/* The vector rounds of one block: sixteen values a round, whose carriers are
 * taken side by side and then added as two units of eight. Returns the
 * values done, a multiple of 16; frame_count is the block's first frame.
 *
 * With exact_angles (every frame of the block below 2^29) the products
 * advance by additions: step * t is then exact (24 bits of the float step
 * times at most 29 of t), so p + step * d = step * (t + d) exactly for the d
 * frames a round advances, the product the scalar passes form, and each round
 * saves a multiplication per vector.
 * Otherwise each product is the rounded product of step and the frame index.
 * Either way the phase is added to the product afterwards, rounded once. */
template <lane_layout layout, bool exact_angles>
uint32_t vector_rounds(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                       uint64_t frame_count)
{
    constexpr bool stereo = layout != MONO;
    const block_lanes l = lanes_of(m, layout);
    /* Lane frame offsets of the vectors of a round: four vectors of four
     * frames (mono), or two (stereo, t0 and t1 only). */
    const __m256d offsets = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const double per_vector = 4.0;
    /* Frame indices, or with exact_angles the products step * t themselves. */
    __m256d t0 = _mm256_add_pd(_mm256_set1_pd(frame_as_double(frame_count)), offsets);
    __m256d t1 = _mm256_add_pd(t0, _mm256_set1_pd(per_vector));
    __m256d t2 = _mm256_add_pd(t0, _mm256_set1_pd(2.0 * per_vector));
    __m256d t3 = _mm256_add_pd(t0, _mm256_set1_pd(3.0 * per_vector));
    const __m256d advance = exact_angles ? l.angle_step : l.frame_step;
    if (exact_angles) {
        t0 = _mm256_mul_pd(l.step, t0);
        t1 = _mm256_mul_pd(l.step, t1);
        t2 = _mm256_mul_pd(l.step, t2);
        t3 = _mm256_mul_pd(l.step, t3);
    }
    /* The product, then the phase added in a separate rounding, as the
     * scalar passes form the angle. */
    const auto angle = [&l](__m256d t) {
        return _mm256_add_pd(exact_angles ? t : _mm256_mul_pd(l.step, t), l.phase);
    };

    uint32_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m256d g[4];
        if (stereo) {
            const __m256d a[2] = {angle(t0), angle(t1)};
            frame_factors<layout == STEREO_COSINE>(l, a, g);
        } else {
            g[0] = angle(t0);
            g[1] = angle(t1);
            g[2] = angle(t2);
            g[3] = angle(t3);
            sine_factors(l, g);
        }
        const __m256i q0 = rounded(scratch + i, g[0]);
        const __m256i q1 = rounded(scratch + i + 4, g[1]);
        const __m256i q2 = rounded(scratch + i + 8, g[2]);
        const __m256i q3 = rounded(scratch + i + 12, g[3]);
        int tie_first, tie_second;
        const __m256i first = add_eight(dest + i, q0, q1, &tie_first);
        const __m256i second = add_eight(dest + i + 8, q2, q3, &tie_second);
        if ((tie_first | tie_second) != 0) {
            const uint64_t frame = frame_count + (stereo ? i / 2 : i);
            alignas(32) int32_t added[16];
            _mm256_store_si256(reinterpret_cast<__m256i *>(added), first);
            _mm256_store_si256(reinterpret_cast<__m256i *>(added + 8), second);
            if (tie_first != 0)
                recompute(m, scratch + i, dest + i, added, tie_first, frame, stereo);
            if (tie_second != 0)
                recompute(m, scratch + i + 8, dest + i + 8, added + 8, tie_second, frame + (stereo ? 4 : 8),
                          stereo);
        }
        t0 = _mm256_add_pd(t0, advance);
        t1 = _mm256_add_pd(t1, advance);
        t2 = _mm256_add_pd(t2, advance);
        t3 = _mm256_add_pd(t3, advance);
    }
    return i;
}

/* Frames below this have exact products step * t (see vector_rounds). */
constexpr uint64_t EXACT_ANGLE_FRAMES = uint64_t{1} << 29;

template <lane_layout layout>
uint32_t vector_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n, uint64_t frame_count)
{
    const uint64_t frames = layout == MONO ? n : n / 2 + 1;
    return frame_count + frames < EXACT_ANGLE_FRAMES
               ? vector_rounds<layout, true>(m, scratch, dest, n, frame_count)
               : vector_rounds<layout, false>(m, scratch, dest, n, frame_count);
}

}  // namespace

uint64_t carrier_recomputed_values()
{
    return recomputed_values.load(std::memory_order_relaxed);
}

uint64_t modulate_mono_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count)
{
    const uint32_t done = vector_block<MONO>(m, scratch, dest, n, frame_count);
    return modulate_mono(m, scratch + done, dest + done, n - done, frame_count + done);
}

uint64_t modulate_stereo_avx2(const modulation &m, const int32_t *scratch, int32_t *dest,
                              uint32_t n, uint64_t frame_count)
{
    const uint32_t done = m.second_cosine ? vector_block<STEREO_COSINE>(m, scratch, dest, n, frame_count)
                                          : vector_block<STEREO_SINE>(m, scratch, dest, n, frame_count);
    return modulate_stereo(m, scratch + done, dest + done, n - done, frame_count + done / 2);
}

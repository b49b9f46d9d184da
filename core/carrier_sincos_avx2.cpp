/* carrier_sin_cos four lanes at a time: each branch of the scalar code is
 * taken on every lane (where any lane needs it) and the lane's side
 * blended in. Compiled with -mavx2 (not -mfma) and without contraction, so each operation rounds as the
 * scalar one does, with the scalar code's constants. */
#include "carrier_sincos_avx2.h"

#include <immintrin.h>

#include "carrier_constants.h"

namespace {

using namespace carrier_constants;

inline __m256d splat(double x)
{
    return _mm256_set1_pd(x);
}

inline __m256d add(__m256d a, __m256d b)
{
    return _mm256_add_pd(a, b);
}

inline __m256d sub(__m256d a, __m256d b)
{
    return _mm256_sub_pd(a, b);
}

inline __m256d mul(__m256d a, __m256d b)
{
    return _mm256_mul_pd(a, b);
}

/* where ? a : b, lane by lane (where is all ones or all zeros per lane). */
inline __m256d select(__m256d where, __m256d a, __m256d b)
{
    return _mm256_blendv_pd(b, a, where);
}

/* The biased exponent field of each lane, as a 64-bit integer. */
inline __m256i exponent_of(__m256d x)
{
    return _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7FF));
}

/* Lanes where exponent_of(x) - exponent_of(y) > limit. */
inline __m256d exponent_drop_above(__m256i ex, __m256d y, long long limit)
{
    const __m256i drop = _mm256_sub_epi64(ex, exponent_of(y));
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(drop, _mm256_set1_epi64x(limit)));
}

struct reduced_lanes {
    __m256i quarter_turns; /* 64-bit lanes, modulo 4 */
    __m256d hi;
    __m256d lo;
};

/* reduce_medium of carrier.cpp; the second and third stages, where any lane
 * needs them, are computed on every lane and kept where the lane's
 * cancellation asks for them. */
inline reduced_lanes reduce_medium(__m256d x)
{
    const __m128i n = _mm256_cvttpd_epi32(add(mul(x, splat(INV_PIO2)), splat(0.5)));
    const __m256d fn = _mm256_cvtepi32_pd(n);
    __m256d r = sub(x, mul(fn, splat(PIO2_1)));
    __m256d w = mul(fn, splat(PIO2_1T));
    __m256d y = sub(r, w);
    const __m256i ex = exponent_of(x);

    const __m256d second = exponent_drop_above(ex, y, 16);
    if (_mm256_movemask_pd(second) == 0)
        return {_mm256_and_si256(_mm256_cvtepi32_epi64(n), _mm256_set1_epi64x(3)), y, sub(sub(r, y), w)};
    const __m256d t2 = r;
    __m256d w2 = mul(fn, splat(PIO2_2));
    const __m256d r2 = sub(t2, w2);
    w2 = sub(mul(fn, splat(PIO2_2T)), sub(sub(t2, r2), w2));
    const __m256d y2 = sub(r2, w2);

    r = select(second, r2, r);
    w = select(second, w2, w);
    y = select(second, y2, y);

    const __m256d third = _mm256_and_pd(second, exponent_drop_above(ex, y2, 49));
    if (_mm256_movemask_pd(third) != 0) {
        const __m256d t3 = r2;
        __m256d w3 = mul(fn, splat(PIO2_3));
        const __m256d r3 = sub(t3, w3);
        w3 = sub(mul(fn, splat(PIO2_3T)), sub(sub(t3, r3), w3));
        const __m256d y3 = sub(r3, w3);
        r = select(third, r3, r);
        w = select(third, w3, w);
        y = select(third, y3, y);
    }
    const __m256i turns = _mm256_and_si256(_mm256_cvtepi32_epi64(n), _mm256_set1_epi64x(3));
    return {turns, y, sub(sub(r, y), w)};
}

/* kernel_sin of carrier.cpp, both sides of its y == 0 test blended where
 * the lanes differ. */
inline __m256d kernel_sin(__m256d x, __m256d y)
{
    const __m256d z = mul(x, x);
    const __m256d w = mul(z, z);
    const __m256d r = add(add(splat(S2), mul(z, add(splat(S3), mul(z, splat(S4))))),
                          mul(mul(z, w), add(splat(S5), mul(z, splat(S6)))));
    const __m256d v = mul(z, x);
    const __m256d no_tail = _mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_EQ_OQ);
    const int no_tail_lanes = _mm256_movemask_pd(no_tail);
    const __m256d exact_x = no_tail_lanes != 0 ? add(x, mul(v, add(splat(S1), mul(z, r)))) : x;
    if (no_tail_lanes == 0xF)
        return exact_x;
    const __m256d with_tail =
        sub(x, sub(sub(mul(z, sub(mul(splat(0.5), y), mul(v, r))), y), mul(v, splat(S1))));
    return select(no_tail, exact_x, with_tail);
}

/* kernel_cos of carrier.cpp. */
inline __m256d kernel_cos(__m256d x, __m256d y)
{
    const __m256d z = mul(x, x);
    const __m256d w = mul(z, z);
    const __m256d r =
        add(mul(z, add(splat(C1), mul(z, add(splat(C2), mul(z, splat(C3)))))),
            mul(mul(w, w), add(splat(C4), mul(z, add(splat(C5), mul(z, splat(C6)))))));
    const __m256d hz = mul(splat(0.5), z);
    const __m256d one_less = sub(splat(1.0), hz);
    return add(one_less, add(sub(sub(splat(1.0), one_less), hz), sub(mul(z, r), mul(x, y))));
}

/* carrier_sin_cos of four angles. */
inline __attribute__((always_inline)) void sin_cos_four(__m256d angle, __m256d &sine, __m256d &cosine)
{
    const __m256d sign_bit = splat(-0.0);
    /* |angle| by clearing the sign, as the scalar -angle does for every
     * negative angle; -0 differs but falls in the tiny case, which ignores it. */
    const __m256d magnitude = _mm256_andnot_pd(sign_bit, angle);

    /* Up to pi/4 the angle is its own reduction, with no tail and no turn. */
    const __m256d small = _mm256_cmp_pd(magnitude, splat(PIO4), _CMP_LE_OQ);
    const reduced_lanes medium = reduce_medium(magnitude);
    const __m256d hi = select(small, magnitude, medium.hi);
    const __m256d lo = select(small, _mm256_setzero_pd(), medium.lo);
    const __m256i turns = _mm256_andnot_si256(_mm256_castpd_si256(small), medium.quarter_turns);

    const __m256d ks = kernel_sin(hi, lo);
    const __m256d kc = kernel_cos(hi, lo);

    /* Turns 0..3 give (ks, kc), (kc, -ks), (-ks, -kc), (-kc, ks): odd turns
     * swap the two, bit 1 negates the sine, bit 0 xor bit 1 the cosine;
     * negation flips the sign bit, as the scalar negation does. */
    const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(turns, 63));
    const __m256d sin_flip = _mm256_and_pd(_mm256_castsi256_pd(_mm256_slli_epi64(turns, 62)), sign_bit);
    const __m256d cos_flip =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_xor_si256(turns, _mm256_srli_epi64(turns, 1)), 63));
    __m256d s = _mm256_xor_pd(_mm256_blendv_pd(ks, kc, odd), sin_flip);
    __m256d c = _mm256_xor_pd(_mm256_blendv_pd(kc, ks, odd), cos_flip);

    /* A negative angle negates the sine. */
    s = _mm256_xor_pd(s, _mm256_and_pd(angle, sign_bit));

    /* Below 2^-27, sin is the angle itself and cos is 1. */
    const __m256d tiny = _mm256_cmp_pd(magnitude, splat(TINY), _CMP_LT_OQ);
    sine = select(tiny, angle, s);
    cosine = select(tiny, splat(1.0), c);
}

}  // namespace

void carrier_sin_cos_avx2(const double *angles, double *sines, double *cosines, uint32_t count)
{
    for (uint32_t i = 0; i < count; i += 4) {
        __m256d s0, c0;
        sin_cos_four(_mm256_loadu_pd(angles + i), s0, c0);
        _mm256_storeu_pd(sines + i, s0);
        _mm256_storeu_pd(cosines + i, c0);
    }
}

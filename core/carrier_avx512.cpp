/* The AVX-512F vector passes: the shared vector body on eight lanes of
 * doubles. Compiled with -mavx512f; every fused operation is written out,
 * nothing is contracted. */
#include <immintrin.h>

#include "carrier_vector_body.h"

namespace {

/* The operations the body needs, on 512-bit vectors of eight doubles. The
 * stereo carriers are interleaved into the values' order, so a unit is two
 * plain loads and two plain stores. */
struct avx512_lanes {
    using vd = __m512d;
    static constexpr int W = 8;
    static constexpr bool MONO_SIDE_BY_SIDE = false; /* see sine_factors */

    static vd set1(double x) { return _mm512_set1_pd(x); }
    static vd iota() { return _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0); }
    static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
    static vd sub(vd a, vd b) { return _mm512_sub_pd(a, b); }
    static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
    static vd fmadd(vd a, vd b, vd c) { return _mm512_fmadd_pd(a, b, c); }
    static vd fnmadd(vd a, vd b, vd c) { return _mm512_fnmadd_pd(a, b, c); }
    static vd xor_(vd a, vd b)
    {
        return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    static vd low_bit_as_sign(vd x) { return _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_castpd_si512(x), 63)); }

    /* s0 c0 s1 c1 ... s3 c3 and s4 c4 ... s7 c7. */
    static void stereo_unit(vd sine, vd cosine, vd g[2])
    {
        g[0] = _mm512_permutex2var_pd(sine, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), cosine);
        g[1] = _mm512_permutex2var_pd(sine, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), cosine);
    }

    static void load_unit(const int32_t *values, vd v[2], bool)
    {
        v[0] = _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(values)));
        v[1] = _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 8)));
    }

    /* Adds the sixteen addends (bits 19 to 50 of each q) into dest with
     * wrap-around; true when a value's fraction lies below TIE_UNITS, which
     * the and with TIE_TEST_BITS finds as a zero. */
    static bool add_unit(int32_t *dest, const vd q[2], bool)
    {
        const __m512i q0 = _mm512_castpd_si512(q[0]), q1 = _mm512_castpd_si512(q[1]);
        const __m512i tie_bits = _mm512_set1_epi64(TIE_TEST_BITS);
        const __mmask8 near_tie = _mm512_testn_epi64_mask(q0, tie_bits) | _mm512_testn_epi64_mask(q1, tie_bits);
        const __m256i low = _mm512_cvtepi64_epi32(_mm512_srli_epi64(q0, FRACTION_BITS));
        const __m256i high = _mm512_cvtepi64_epi32(_mm512_srli_epi64(q1, FRACTION_BITS));
        const __m512i addend = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        _mm512_storeu_si512(dest, _mm512_add_epi32(_mm512_loadu_si512(dest), addend));
        return near_tie != 0;
    }

    /* Zeroes the unit's sixteen scratch values. */
    static void clear_unit(int32_t *values) { _mm512_storeu_si512(values, _mm512_setzero_si512()); }

    static constexpr int lane_of_value(int j, bool) { return j; }
};

}  // namespace

uint64_t modulate_mono_avx512(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                              uint64_t frame_count, int32_t *cleared)
{
    return carrier_vector_body::mono_pass<avx512_lanes>(m, scratch, dest, n, frame_count, cleared);
}

uint64_t modulate_stereo_avx512(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                                uint64_t frame_count, int32_t *cleared)
{
    return carrier_vector_body::stereo_pass<avx512_lanes>(m, scratch, dest, n, frame_count, cleared);
}

/* The AVX2 vector passes: the shared vector body on four lanes of doubles.
 * Compiled with -mavx2 -mfma; every fused operation is written out, nothing
 * is contracted. */
#include <immintrin.h>

#include "carrier_vector_body.h"

namespace {

/* The operations the body needs, on 256-bit vectors of four doubles. A unit
 * is eight values; stereo units are loaded in the carriers' lane order
 * (values 0 1 4 5 and 2 3 6 7), so that no carrier crosses the 128-bit
 * halves and the addends come out in the values' order. */
struct avx2_lanes {
    using vd = __m256d;
    static constexpr int W = 4;
    static constexpr bool MONO_SIDE_BY_SIDE = true; /* see sine_factors */

    static vd set1(double x) { return _mm256_set1_pd(x); }
    static vd iota() { return _mm256_setr_pd(0.0, 1.0, 2.0, 3.0); }
    static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
    static vd sub(vd a, vd b) { return _mm256_sub_pd(a, b); }
    static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
    static vd fmadd(vd a, vd b, vd c) { return _mm256_fmadd_pd(a, b, c); }
    static vd fnmadd(vd a, vd b, vd c) { return _mm256_fnmadd_pd(a, b, c); }
    static vd xor_(vd a, vd b) { return _mm256_xor_pd(a, b); }
    static vd low_bit_as_sign(vd x) { return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(x), 63)); }

    /* s0 c0 s2 c2 (values 0 1 4 5) and s1 c1 s3 c3 (values 2 3 6 7). */
    static void stereo_unit(vd sine, vd cosine, vd g[2])
    {
        g[0] = _mm256_unpacklo_pd(sine, cosine);
        g[1] = _mm256_unpackhi_pd(sine, cosine);
    }

    static void load_unit(const int32_t *values, vd v[2], bool stereo)
    {
        if (stereo) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values));
            const __m256i lanes = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
            v[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(lanes));
            v[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(lanes, 1));
        } else {
            v[0] = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values)));
            v[1] = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values + 4)));
        }
    }

    /* Adds the eight addends (bits 19 to 50 of each q) into dest with
     * wrap-around; true when a value's fraction lies below TIE_UNITS, which
     * the and with TIE_TEST_BITS finds as a zero. The low words of both q,
     * q0.0 q0.1 q1.0 q1.1 | q0.2 q0.3 q1.2 q1.3, are the values in order for
     * a stereo unit; a mono unit's need one permutation. */
    static bool add_unit(int32_t *dest, const vd q[2], bool stereo)
    {
        const __m256i words = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(q[0]), _mm256_castpd_ps(q[1]), 0x88));
        const __m256i fraction = _mm256_and_si256(words, _mm256_set1_epi32(TIE_TEST_BITS));
        const int near_tie = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(fraction, _mm256_setzero_si256())));

        const __m256d low = _mm256_castsi256_pd(_mm256_srli_epi64(_mm256_castpd_si256(q[0]), FRACTION_BITS));
        const __m256d high = _mm256_castsi256_pd(_mm256_srli_epi64(_mm256_castpd_si256(q[1]), FRACTION_BITS));
        __m256i addend = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), 0x88));
        if (!stereo)
            addend = _mm256_permutevar8x32_epi32(addend, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
        __m256i *const out = reinterpret_cast<__m256i *>(dest);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), addend));
        return near_tie != 0;
    }

    /* Zeroes the unit's eight scratch values. */
    static void clear_unit(int32_t *values) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(values), _mm256_setzero_si256()); }

    /* Where value j of a unit lies among the eight lanes of q[0] and q[1]. */
    static constexpr int lane_of_value(int j, bool stereo)
    {
        return !stereo ? j : (j & 2) == (j & 4) >> 1 ? j : j ^ 6;
    }
};

}  // namespace

uint64_t modulate_mono_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count, int32_t *cleared)
{
    return carrier_vector_body::mono_pass<avx2_lanes>(m, scratch, dest, n, frame_count, cleared);
}

uint64_t modulate_stereo_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                              uint64_t frame_count, int32_t *cleared)
{
    return carrier_vector_body::stereo_pass<avx2_lanes>(m, scratch, dest, n, frame_count, cleared);
}

/* The AVX2 vector passes: sine and cosine of four frames per call of glibc's
 * 4-lane vector functions, the blend at both ends of each carrier's error
 * interval, and the scalar pass for values the two ends do not agree on.
 * Compiled with -mavx2 (not -mfma) and without contraction. */
#include <immintrin.h>

#include "carrier.h"

/* glibc's vector math library, reached through its vector-ABI names. */
extern "C" __m256d _ZGVdN4v_sin(__m256d);
extern "C" __m256d _ZGVdN4v_cos(__m256d);

namespace {

struct lanes {
    __m256d step;
    __m256d wet;
    __m256d dry;
    __m256d half_width;
    __m256d shifter;
    __m256d limit;
};

lanes lanes_of(const modulation &m)
{
    return {_mm256_set1_pd(static_cast<double>(m.step)), _mm256_set1_pd(m.wet),
            _mm256_set1_pd(m.dry),                       _mm256_set1_pd(CARRIER_HALF_WIDTH),
            _mm256_set1_pd(ROUND_SHIFTER),               _mm256_set1_pd(VECTOR_ANGLE_LIMIT)};
}

/* Whether any of the four angles is beyond the vector functions' fast range. */
inline bool beyond_limit(const lanes &l, __m256d angle)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), angle);
    return _mm256_movemask_pd(_mm256_cmp_pd(magnitude, l.limit, _CMP_NLE_UQ)) != 0;
}

/* The blend of y = wet * (v * c) + dry * v, rounded by the shifter. */
inline __m256d rounded_blend(const lanes &l, __m256d v, __m256d dry_v, __m256d carrier)
{
    const __m256d wet_part = _mm256_mul_pd(l.wet, _mm256_mul_pd(v, carrier));
    return _mm256_add_pd(_mm256_add_pd(wet_part, dry_v), l.shifter);
}

/* Adds four values with their carriers into dest, where both ends of the
 * carrier interval round alike. Returns the lanes (bit k for value k) that
 * are left for the scalar pass; their dest values are unchanged. */
inline int add_four(const lanes &l, const int32_t *scratch, int32_t *dest, __m256d carrier)
{
    const __m256d v = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(scratch)));
    const __m256d dry_v = _mm256_mul_pd(l.dry, v);
    const __m256d low = rounded_blend(l, v, dry_v, _mm256_sub_pd(carrier, l.half_width));
    const __m256d high = rounded_blend(l, v, dry_v, _mm256_add_pd(carrier, l.half_width));
    const __m256d agreed = _mm256_cmp_pd(low, high, _CMP_EQ_OQ);

    const __m256i bits = _mm256_castpd_si256(_mm256_and_pd(low, agreed));
    const __m256i low_words = _mm256_permutevar8x32_epi32(bits, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    __m128i *const out = reinterpret_cast<__m128i *>(dest);
    _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm256_castsi256_si128(low_words)));
    return ~_mm256_movemask_pd(agreed) & 0xF;
}

}  // namespace

uint64_t modulate_mono_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count)
{
    const lanes l = lanes_of(m);
    __m256d frames = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(frame_count)),
                                   _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d four = _mm256_set1_pd(4.0);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, frame_count += 4) {
        const __m256d angle = _mm256_mul_pd(l.step, frames);
        frames = _mm256_add_pd(frames, four);
        if (beyond_limit(l, angle)) {
            modulate_mono(m, scratch + i, dest + i, 4, frame_count);
            continue;
        }
        const int left = add_four(l, scratch + i, dest + i, _ZGVdN4v_sin(angle));
        for (uint32_t k = 0; left != 0 && k < 4; ++k)
            if (left & (1 << k))
                modulate_value(m, scratch[i + k], &dest[i + k], frame_count + k, false);
    }
    return modulate_mono(m, scratch + i, dest + i, n - i, frame_count);
}

uint64_t modulate_stereo_avx2(const modulation &m, const int32_t *scratch, int32_t *dest,
                              uint32_t n, uint64_t frame_count)
{
    const lanes l = lanes_of(m);
    __m256d frames = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(frame_count)),
                                   _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d four = _mm256_set1_pd(4.0);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8, frame_count += 4) {
        const __m256d angle = _mm256_mul_pd(l.step, frames);
        frames = _mm256_add_pd(frames, four);
        if (beyond_limit(l, angle)) {
            modulate_stereo(m, scratch + i, dest + i, 8, frame_count);
            continue;
        }
        const __m256d sine = _ZGVdN4v_sin(angle);
        const __m256d second = m.second_cosine ? _ZGVdN4v_cos(angle) : sine;
        /* Interleave to the frames' order: s0 c0 s1 c1 and s2 c2 s3 c3. */
        const __m256d even = _mm256_unpacklo_pd(sine, second);
        const __m256d odd = _mm256_unpackhi_pd(sine, second);
        const int left = add_four(l, scratch + i, dest + i, _mm256_permute2f128_pd(even, odd, 0x20)) |
                         add_four(l, scratch + i + 4, dest + i + 4, _mm256_permute2f128_pd(even, odd, 0x31)) << 4;
        for (uint32_t k = 0; left != 0 && k < 8; ++k)
            if (left & (1 << k))
                modulate_value(m, scratch[i + k], &dest[i + k], frame_count + k / 2,
                               (k & 1) != 0 && m.second_cosine);
    }
    return modulate_stereo(m, scratch + i, dest + i, n - i, frame_count);
}

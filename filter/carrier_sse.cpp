/* The SSE vector passes: as the AVX2 passes, two frames per call of glibc's
 * 2-lane vector functions. The code itself needs only the x86-64 baseline;
 * the library's fast variants need SSE4.1, which the caller checks. */
#include <emmintrin.h>

#include "carrier.h"

/* glibc's vector math library, reached through its vector-ABI names. */
extern "C" __m128d _ZGVbN2v_sin(__m128d);
extern "C" __m128d _ZGVbN2v_cos(__m128d);

namespace {

struct lanes {
    __m128d step;
    __m128d wet;
    __m128d dry;
    __m128d half_width;
    __m128d shifter;
    __m128d limit;
};

// Each constant fills both lanes once per call, so the loops do no scalar-to-vector conversion per
// pass.
lanes lanes_of(const modulation &m)
{
    return {_mm_set1_pd(static_cast<double>(m.step)), _mm_set1_pd(m.wet),
            _mm_set1_pd(m.dry),                       _mm_set1_pd(CARRIER_HALF_WIDTH),
            _mm_set1_pd(ROUND_SHIFTER),               _mm_set1_pd(VECTOR_ANGLE_LIMIT)};
}

inline bool beyond_limit(const lanes &l, __m128d angle)
{
    // Only the sign bit of -0.0 is set, so the and-not yields the absolute value.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), angle);
    // Not-less-or-equal is also true for NaN, so a NaN angle takes the scalar path too.
    return _mm_movemask_pd(_mm_cmpnle_pd(magnitude, l.limit)) != 0;
}

inline __m128d rounded_blend(const lanes &l, __m128d v, __m128d dry_v, __m128d carrier)
{
    // Keep this grouping: floating-point products and sums can round differently when regrouped.
    const __m128d wet_part = _mm_mul_pd(l.wet, _mm_mul_pd(v, carrier));
    return _mm_add_pd(_mm_add_pd(wet_part, dry_v), l.shifter);
}

/* Adds two values with their carriers into dest where both ends of the
 * carrier interval round alike; returns the lanes left for the scalar pass. */
inline int add_two(const lanes &l, const int32_t *scratch, int32_t *dest, __m128d carrier)
{
    const __m128d v = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(scratch)));
    const __m128d dry_v = _mm_mul_pd(l.dry, v);
    // For a negative value low is the larger of the two; only their equality is tested, so the
    // order does not matter.
    const __m128d low = rounded_blend(l, v, dry_v, _mm_sub_pd(carrier, l.half_width));
    const __m128d high = rounded_blend(l, v, dry_v, _mm_add_pd(carrier, l.half_width));
    const __m128d agreed = _mm_cmpeq_pd(low, high);

    // A lane that disagrees becomes zero, so the add below leaves its dest value as it was and the
    // scalar pass can add it once.
    const __m128i bits = _mm_castpd_si128(_mm_and_pd(low, agreed));
    // After the shifter the integer sits in the low word of each double; words 0 and 2 move side
    // by side.
    const __m128i low_words = _mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 1, 2, 0));
    __m128i *const out = reinterpret_cast<__m128i *>(dest);
    _mm_storel_epi64(out, _mm_add_epi32(_mm_loadl_epi64(out), low_words));
    // If only lane 0 agrees, the mask is 1 and the result 2: value 1 is left.
    return ~_mm_movemask_pd(agreed) & 0x3;
}

}  // namespace

uint64_t modulate_mono_sse(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                           uint64_t frame_count)
{
    const lanes l = lanes_of(m);
    __m128d frames = _mm_add_pd(_mm_set1_pd(static_cast<double>(frame_count)), _mm_setr_pd(0.0, 1.0));
    const __m128d two = _mm_set1_pd(2.0);
    uint32_t i = 0;
    for (; i + 2 <= n; i += 2, frame_count += 2) {
        const __m128d angle = _mm_mul_pd(l.step, frames);
        // Advanced before the limit test, so that the continue below cannot leave the angles
        // behind frame_count.
        frames = _mm_add_pd(frames, two);
        if (beyond_limit(l, angle)) {
            // The returned count is dropped because the loop header advances frame_count after a
            // continue as well.
            modulate_mono(m, scratch + i, dest + i, 2, frame_count);
            continue;
        }
        const int left = add_two(l, scratch + i, dest + i, _ZGVbN2v_sin(angle));
        for (uint32_t k = 0; left != 0 && k < 2; ++k)
            if (left & (1 << k))
                modulate_value(m, scratch[i + k], &dest[i + k], frame_count + k, false);
    }
    // At most one value remains: n = 5 takes two passes and leaves value 4.
    return modulate_mono(m, scratch + i, dest + i, n - i, frame_count);
}

uint64_t modulate_stereo_sse(const modulation &m, const int32_t *scratch, int32_t *dest,
                             uint32_t n, uint64_t frame_count)
{
    const lanes l = lanes_of(m);
    __m128d frames = _mm_add_pd(_mm_set1_pd(static_cast<double>(frame_count)), _mm_setr_pd(0.0, 1.0));
    const __m128d two = _mm_set1_pd(2.0);
    uint32_t i = 0;
    // Here n counts values, not frames: four interleaved values are two frames.
    for (; i + 4 <= n; i += 4, frame_count += 2) {
        const __m128d angle = _mm_mul_pd(l.step, frames);
        frames = _mm_add_pd(frames, two);
        if (beyond_limit(l, angle)) {
            modulate_stereo(m, scratch + i, dest + i, 4, frame_count);
            continue;
        }
        const __m128d sine = _ZGVbN2v_sin(angle);
        const __m128d second = m.second_cosine ? _ZGVbN2v_cos(angle) : sine;
        // The second call's lanes move up to bits 2 and 3. Its result 2 becomes bit 3: value i +
        // 3, frame frame_count + 1, second channel.
        const int left = add_two(l, scratch + i, dest + i, _mm_unpacklo_pd(sine, second)) |
                         add_two(l, scratch + i + 2, dest + i + 2, _mm_unpackhi_pd(sine, second)) << 2;
        for (uint32_t k = 0; left != 0 && k < 4; ++k)
            if (left & (1 << k))
                modulate_value(m, scratch[i + k], &dest[i + k], frame_count + k / 2,
                               (k & 1) != 0 && m.second_cosine);
    }
    // Up to three values remain, starting at the advanced frame count.
    return modulate_stereo(m, scratch + i, dest + i, n - i, frame_count);
}

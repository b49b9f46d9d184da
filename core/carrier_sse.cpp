/* The SSE vector passes: as the AVX2 passes, two frames per call of glibc's
 * 2-lane vector functions. The code itself needs only the x86-64 baseline;
 * the library's fast variants need SSE4.1, which the caller checks. */
#include <emmintrin.h>

#include <cmath>

#include "carrier_paths.h"

/* glibc's vector math library, reached through its vector-ABI names. */
extern "C" __m128d _ZGVbN2v_sin(__m128d);
extern "C" __m128d _ZGVbN2v_cos(__m128d);

namespace {

/* Frames whose carriers are taken before they are blended. */
constexpr uint32_t CHUNK_FRAMES = 128;

inline __m128d angles(const modulation &m, uint64_t frame)
{
    const __m128d index = _mm_add_pd(_mm_set1_pd(static_cast<double>(frame)), _mm_setr_pd(0.0, 1.0));
    return _mm_mul_pd(_mm_set1_pd(static_cast<double>(m.step)), index);
}

/* Frames beyond the vector functions' fast range get NaN carriers, which
 * send them to the scalar pass. */
inline bool beyond_limit(__m128d angle)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), angle);
    return _mm_movemask_pd(_mm_cmpnle_pd(magnitude, _mm_set1_pd(VECTOR_ANGLE_LIMIT))) != 0;
}

/* Adds count values (a multiple of 2) with their carriers into dest where the
 * blend lies farther than TIE_MARGIN from every half-integer, and hands the
 * others to the scalar pass (frames as in the AVX2 passes). */
void blend_span(const modulation &m, const int32_t *scratch, int32_t *dest, const double *carriers,
                uint32_t count, uint64_t frame, bool stereo)
{
    const __m128d wet = _mm_set1_pd(m.wet);
    const __m128d dry = _mm_set1_pd(m.dry);
    const __m128d shifter = _mm_set1_pd(ROUND_SHIFTER);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d safe_distance = _mm_set1_pd(0.5 - TIE_MARGIN);
    for (uint32_t k = 0; k < count; k += 2) {
        const __m128d v = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(scratch + k)));
        const __m128d c = _mm_load_pd(carriers + k);
        const __m128d y = _mm_add_pd(_mm_mul_pd(wet, _mm_mul_pd(v, c)), _mm_mul_pd(dry, v));
        const __m128d shifted = _mm_add_pd(y, shifter);
        const __m128d fraction = _mm_sub_pd(y, _mm_sub_pd(shifted, shifter));
        const int safe = _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, fraction), safe_distance));

        const __m128i addend = _mm_shuffle_epi32(_mm_castpd_si128(shifted), _MM_SHUFFLE(3, 1, 2, 0));
        __m128i *const out = reinterpret_cast<__m128i *>(dest + k);
        if (safe == 0x3) {
            _mm_storel_epi64(out, _mm_add_epi32(_mm_loadl_epi64(out), addend));
            continue;
        }
        alignas(16) int32_t added[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(added), addend);
        for (uint32_t j = 0; j < 2; ++j) {
            const uint32_t at = k + j;
            if (safe & (1 << j))
                dest[at] = static_cast<int32_t>(static_cast<uint32_t>(dest[at]) + static_cast<uint32_t>(added[j]));
            else if (stereo)
                modulate_value(m, scratch[at], &dest[at], frame + at / 2, (at & 1) != 0 && m.second_cosine);
            else
                modulate_value(m, scratch[at], &dest[at], frame + at, false);
        }
    }
}

}  // namespace

uint64_t modulate_mono_sse(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                           uint64_t frame_count)
{
    alignas(16) double carriers[CHUNK_FRAMES];
    uint32_t i = 0;
    while (n - i >= 2) {
        const uint32_t chunk = n - i >= CHUNK_FRAMES ? CHUNK_FRAMES : (n - i) & ~1u;
        for (uint32_t k = 0; k < chunk; k += 2) {
            const __m128d angle = angles(m, frame_count + k);
            _mm_store_pd(carriers + k, beyond_limit(angle) ? _mm_set1_pd(NAN) : _ZGVbN2v_sin(angle));
        }
        blend_span(m, scratch + i, dest + i, carriers, chunk, frame_count, false);
        i += chunk;
        frame_count += chunk;
    }
    return modulate_mono(m, scratch + i, dest + i, n - i, frame_count);
}

uint64_t modulate_stereo_sse(const modulation &m, const int32_t *scratch, int32_t *dest,
                             uint32_t n, uint64_t frame_count)
{
    alignas(16) double carriers[2 * CHUNK_FRAMES];
    uint32_t i = 0;
    while (n - i >= 4) {
        const uint32_t chunk = n - i >= 2 * CHUNK_FRAMES ? 2 * CHUNK_FRAMES : (n - i) & ~3u;
        for (uint32_t k = 0; k < chunk; k += 4) {
            const __m128d angle = angles(m, frame_count + k / 2);
            if (beyond_limit(angle)) {
                _mm_store_pd(carriers + k, _mm_set1_pd(NAN));
                _mm_store_pd(carriers + k + 2, _mm_set1_pd(NAN));
                continue;
            }
            const __m128d sine = _ZGVbN2v_sin(angle);
            const __m128d second = m.second_cosine ? _ZGVbN2v_cos(angle) : sine;
            _mm_store_pd(carriers + k, _mm_unpacklo_pd(sine, second));
            _mm_store_pd(carriers + k + 2, _mm_unpackhi_pd(sine, second));
        }
        blend_span(m, scratch + i, dest + i, carriers, chunk, frame_count, true);
        i += chunk;
        frame_count += chunk / 2;
    }
    return modulate_stereo(m, scratch + i, dest + i, n - i, frame_count);
}

/* The AVX2 vector passes: sine and cosine of four frames per call of glibc's
 * 4-lane vector functions, the blend of eight values at a time, and the
 * scalar pass for the values whose blend lies next to a rounding tie.
 * Compiled with -mavx2 (not -mfma) and without contraction. */
#include <immintrin.h>

#include <cmath>

#include "carrier_paths.h"

/* glibc's vector math library, reached through its vector-ABI names. */
extern "C" __m256d _ZGVdN4v_sin(__m256d);
extern "C" __m256d _ZGVdN4v_cos(__m256d);

namespace {

/* Frames whose carriers are taken before they are blended: the library
 * calls run back to back, and the blend loop runs without calls. */
constexpr uint32_t CHUNK_FRAMES = 256;

/* The angles of frames frame .. frame + 3, in the scalar passes' arithmetic:
 * one product of the step (a float) and the frame index, both factors exact
 * in double (the index is below 2^53). */
inline __m256d angles(const modulation &m, uint64_t frame)
{
    const __m256d index = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(frame)),
                                        _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    return _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(m.step)), index);
}

/* Whether any of the four angles is beyond the vector functions' fast range;
 * such frames get NaN carriers, which send them to the scalar pass. */
inline bool beyond_limit(__m256d angle)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), angle);
    return _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(VECTOR_ANGLE_LIMIT), _CMP_NLE_UQ)) != 0;
}

/* The shares and constants of one block's blend. */
struct blend_lanes {
    __m256d wet;
    __m256d dry;
    __m256d shifter;
    __m256d sign;
    __m256d safe_distance;
};

/* Four values blended with their carriers: y = wet * (v * c) + dry * v.
 * Returns y + shifter (its low 32 bits are each value's addend) and sets
 * *safe to the lanes whose y lies farther than TIE_MARGIN from every
 * half-integer. */
inline __m256d blend_four(const blend_lanes &l, __m128i values, const double *carriers, int *safe)
{
    const __m256d v = _mm256_cvtepi32_pd(values);
    const __m256d c = _mm256_load_pd(carriers);
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(l.wet, _mm256_mul_pd(v, c)), _mm256_mul_pd(l.dry, v));
    const __m256d shifted = _mm256_add_pd(y, l.shifter);
    const __m256d fraction = _mm256_sub_pd(y, _mm256_sub_pd(shifted, l.shifter));
    const __m256d off_tie = _mm256_cmp_pd(_mm256_andnot_pd(l.sign, fraction), l.safe_distance, _CMP_LT_OQ);
    *safe = _mm256_movemask_pd(off_tie);
    return shifted;
}

/* The blend parameters of one block. */
blend_lanes lanes_of(const modulation &m)
{
    return {_mm256_set1_pd(m.wet), _mm256_set1_pd(m.dry), _mm256_set1_pd(ROUND_SHIFTER),
            _mm256_set1_pd(-0.0), _mm256_set1_pd(0.5 - TIE_MARGIN)};
}

/* Adds eight addends (the low 32 bits of the lanes of low, then high) into
 * dest with wrap-around; returns them for the recomputation of any value. */
inline __m256i add_eight(int32_t *dest, __m256d low, __m256d high, __m256i order)
{
    const __m256 words = _mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), 0x88);
    const __m256i addend = _mm256_permutevar8x32_epi32(_mm256_castps_si256(words), order);
    __m256i *const out = reinterpret_cast<__m256i *>(dest);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), addend));
    return addend;
}

/* Takes back the vector addend of each value in `left` (bit j for value j of
 * eight) and adds the scalar pass's value instead. */
void recompute(const modulation &m, const int32_t *scratch, int32_t *dest, __m256i addend, int left,
               uint64_t frame, bool stereo)
{
    alignas(32) int32_t added[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(added), addend);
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

/* Adds count values (a multiple of 8), value k with carrier k, into dest, and
 * hands the values next to a tie to the scalar pass. In mono value k belongs
 * to frame frame + k; in stereo to frame frame + k / 2, and the carriers are
 * interleaved like the values. */
void blend_values(const modulation &m, const int32_t *scratch, int32_t *dest, const double *carriers,
                  uint32_t count, uint64_t frame, bool stereo)
{
    const blend_lanes l = lanes_of(m);
    /* The shuffled words are L0 L1 H0 H1 L2 L3 H2 H3; this puts them in order. */
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    for (uint32_t k = 0; k < count; k += 8) {
        int safe_low, safe_high;
        const __m256d low = blend_four(l, _mm_loadu_si128(reinterpret_cast<const __m128i *>(scratch + k)),
                                       carriers + k, &safe_low);
        const __m256d high = blend_four(l, _mm_loadu_si128(reinterpret_cast<const __m128i *>(scratch + k + 4)),
                                        carriers + k + 4, &safe_high);
        const __m256i addend = add_eight(dest + k, low, high, order);
        const int left = ~(safe_low | safe_high << 4) & 0xFF;
        if (left != 0)
            recompute(m, scratch + k, dest + k, addend, left, stereo ? frame + k / 2 : frame + k, stereo);
    }
}

}  // namespace

uint64_t modulate_mono_avx2(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count)
{
    alignas(32) double carriers[CHUNK_FRAMES];
    uint32_t i = 0;
    while (n - i >= 8) {
        const uint32_t chunk = n - i >= CHUNK_FRAMES ? CHUNK_FRAMES : (n - i) & ~7u;
        for (uint32_t k = 0; k < chunk; k += 4) {
            const __m256d angle = angles(m, frame_count + k);
            _mm256_store_pd(carriers + k, beyond_limit(angle) ? _mm256_set1_pd(NAN) : _ZGVdN4v_sin(angle));
        }
        blend_values(m, scratch + i, dest + i, carriers, chunk, frame_count, false);
        i += chunk;
        frame_count += chunk;
    }
    return modulate_mono(m, scratch + i, dest + i, n - i, frame_count);
}

uint64_t modulate_stereo_avx2(const modulation &m, const int32_t *scratch, int32_t *dest,
                              uint32_t n, uint64_t frame_count)
{
    /* Each frame's two carriers side by side, as its two values lie. */
    alignas(32) double carriers[2 * CHUNK_FRAMES];
    uint32_t i = 0;
    while (n - i >= 8) {
        const uint32_t chunk = n - i >= 2 * CHUNK_FRAMES ? 2 * CHUNK_FRAMES : (n - i) & ~7u;
        for (uint32_t k = 0; k < chunk / 2; k += 4) {
            const __m256d angle = angles(m, frame_count + k);
            if (beyond_limit(angle)) {
                _mm256_store_pd(carriers + 2 * k, _mm256_set1_pd(NAN));
                _mm256_store_pd(carriers + 2 * k + 4, _mm256_set1_pd(NAN));
                continue;
            }
            const __m256d sine = _ZGVdN4v_sin(angle);
            const __m256d second = m.second_cosine ? _ZGVdN4v_cos(angle) : sine;
            /* s0 c0 s2 c2 | s1 c1 s3 c3 -> s0 c0 s1 c1 | s2 c2 s3 c3 */
            const __m256d low = _mm256_unpacklo_pd(sine, second);
            const __m256d high = _mm256_unpackhi_pd(sine, second);
            _mm256_store_pd(carriers + 2 * k, _mm256_permute2f128_pd(low, high, 0x20));
            _mm256_store_pd(carriers + 2 * k + 4, _mm256_permute2f128_pd(low, high, 0x31));
        }
        blend_values(m, scratch + i, dest + i, carriers, chunk, frame_count, true);
        i += chunk;
        frame_count += chunk / 2;
    }
    return modulate_stereo(m, scratch + i, dest + i, n - i, frame_count);
}

/* A reference of the ring modulation written from its definition, not from the
 * module: float carrier step, exact double angle, std::sin/std::cos, blend in
 * double, round to nearest, add with 32-bit wrap-around. */
#ifndef RINGMOD_TEST_RING_REFERENCE_H
#define RINGMOD_TEST_RING_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/* Radians per frame: 2*pi as a float over the rate, times the frequency, both
 * in double, rounded once to float. */
inline float reference_step(float rate, float freq)
{
    return static_cast<float>(static_cast<double>(6.2831855f) / static_cast<double>(rate) *
                              static_cast<double>(freq));
}

/* A voice as the reference sees it; frame is exact for the voice's whole life. */
struct reference_voice {
    float rate = 44100.0f;
    float freq = 2.0f;
    float mode = 1.0f;
    float mix = 0.5f;
    uint64_t frame = 0;
    /* When set, used in place of reference_step(rate, freq). */
    bool fixed_step = false;
    double step = 0.0;
};

/* What value v adds under carrier c: wet * (v * c) + dry * v in double,
 * rounded to nearest in the current rounding mode; a NaN adds nothing. */
inline int32_t reference_add(int32_t v, double c, float mix)
{
    const double wet = static_cast<double>(mix);
    const double dry = static_cast<double>(static_cast<float>(1.0 - static_cast<double>(mix)));
    const double dv = static_cast<double>(v);
    const double modulated = dv * c;
    const double wet_part = wet * modulated;
    const double dry_part = dry * dv;
    const double y = wet_part + dry_part;
    if (std::isnan(y))
        return 0;
    const auto k = static_cast<int64_t>(std::nearbyint(y));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(k)));
}

inline void reference_accumulate(int32_t *dest, int32_t amount)
{
    *dest = static_cast<int32_t>(static_cast<uint32_t>(*dest) + static_cast<uint32_t>(amount));
}

/* Adds the block `values` (one per channel per frame) into dest[0 .. n) and
 * advances the voice's frame counter. In stereo a lone last value is the
 * first of a frame of its own. */
inline void reference_block(reference_voice &voice, const int32_t *values, size_t n, int32_t *dest,
                            bool stereo)
{
    const double step =
        voice.fixed_step ? voice.step : static_cast<double>(reference_step(voice.rate, voice.freq));
    if (!stereo) {
        for (size_t i = 0; i < n; ++i, ++voice.frame)
            reference_accumulate(&dest[i], reference_add(values[i], std::sin(step * static_cast<double>(voice.frame)), voice.mix));
        return;
    }
    for (size_t i = 0; i < n; i += 2, ++voice.frame) {
        const double a = step * static_cast<double>(voice.frame);
        reference_accumulate(&dest[i], reference_add(values[i], std::sin(a), voice.mix));
        if (i + 1 < n) {
            const double second = voice.mode != 0.0f ? std::cos(a) : std::sin(a);
            reference_accumulate(&dest[i + 1], reference_add(values[i + 1], second, voice.mix));
        }
    }
}

inline void reference_block(reference_voice &voice, const std::vector<int32_t> &values,
                            std::vector<int32_t> &dest, bool stereo)
{
    reference_block(voice, values.data(), values.size(), dest.data(), stereo);
}

#endif

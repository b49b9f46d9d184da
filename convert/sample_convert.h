/* Float samples to build-scale integers (full scale 1.0 is 2^23) and back,
 * the one conversion every front uses: the host's mixer and output, the
 * plug-ins and the web page. Every function is static, so that a file built
 * for wider vectors (sample_blocks_avx2.cpp) never lends its copy to the
 * rest. */
#ifndef RINGMOD_SAMPLE_CONVERT_H
#define RINGMOD_SAMPLE_CONVERT_H

#include <cmath>
#include <cstddef>
#include <cstdint>

/* Build-scale value of a float sample: the nearest integer to x * 2^23 (ties
 * to even in the default rounding mode, the calling thread's mode otherwise,
 * as lrint rounds), held to the int32 range; NaN gives 0, infinities the
 * range's ends. Written without branches so that a loop of it vectorises:
 * x * 2^23 is exact in float; below 2^23 in magnitude, adding and taking away
 * 2^23 with the value's sign rounds it to an integer in the current mode,
 * exactly as lrint does, and from 2^23 up every float is an integer already.
 * The largest float below 2^31 is 2^31 - 128. Called per value on the
 * per-block path: allocates nothing, takes no lock. */
static inline int32_t build_from_float(float x)
{
    const float scaled = x * 8388608.0f;
    const float shift = std::copysign(8388608.0f, scaled);
    const float whole = std::fabs(scaled) < 8388608.0f ? (scaled + shift) - shift : scaled;
    float held = whole < 2147483520.0f ? whole : 2147483520.0f;
    held = held > -2147483648.0f ? held : -2147483648.0f;
    held = scaled == scaled ? held : 0.0f;
    const int32_t value = static_cast<int32_t>(held);
    return scaled >= 2147483648.0f ? INT32_MAX : value;
}

/* build_from_float of a sample below 1.0 in magnitude, in fewer steps: its
 * x * 2^23 lies below 2^23, so no holding is needed. Called by a front that
 * has checked the whole block with below_one. */
static inline int32_t build_from_unit_float(float x)
{
    const float scaled = x * 8388608.0f;
    const float shift = std::copysign(8388608.0f, scaled);
    return static_cast<int32_t>((scaled + shift) - shift);
}

/* Whether every one of the n samples is below 1.0 in magnitude (a NaN is
 * not). Called once per block before build_from_unit_float. */
static inline bool below_one(const float *samples, size_t n)
{
    int outside = 0;
    for (size_t i = 0; i < n; ++i)
        outside |= !(std::fabs(samples[i]) < 1.0f);
    return outside == 0;
}

/* Float sample of a build-scale value: value * 2^-23, rounded once to float.
 * Rounding the value to float first and then scaling by the power of two
 * gives the same float in every rounding mode (the scaling is exact). Called
 * per value on the per-block path. */
static inline float float_from_build(int32_t value)
{
    return static_cast<float>(value) * 0x1p-23f;
}

/* 16-bit sample of a build-scale value: (value + 128) >> 8, held to 16 bits.
 * The value is held first, to the range whose results fit, so that the sum
 * cannot overflow and a loop of it vectorises. Called per value by the host's
 * 16-bit output and the web page's 16-bit file. */
static inline int16_t pcm16_from_build(int32_t value)
{
    const int32_t held = value > 8388479 ? 8388479 : value < -8388736 ? -8388736 : value;
    return static_cast<int16_t>((held + 128) >> 8);
}

/* 24-bit sample of a build-scale value in the top of 32 bits: the value held
 * to 24 bits, shifted up by 8. Called per value by the host's 24-bit output. */
static inline int32_t pcm24_in_32_from_build(int32_t value)
{
    const int32_t held = value > 8388607 ? 8388607 : value < -8388608 ? -8388608 : value;
    return static_cast<int32_t>(static_cast<uint32_t>(held) << 8);
}

#endif

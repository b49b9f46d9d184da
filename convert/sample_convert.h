/* Float samples to build-scale integers (full scale 1.0 is 2^23) and back,
 * the one conversion every front uses: the host's mixer and output and the
 * plug-ins. */
#ifndef RINGMOD_SAMPLE_CONVERT_H
#define RINGMOD_SAMPLE_CONVERT_H

#include <cmath>
#include <cstdint>

/* Build-scale value of a float sample: the nearest integer to x * 2^23 (ties
 * to even in the default rounding mode, the calling thread's mode otherwise),
 * held to the int32 range; NaN gives 0, infinities the range's ends. x * 2^23
 * is exact in double. Called per value on the per-block path: allocates
 * nothing, takes no lock. */
inline int32_t build_from_float(float x)
{
    const double scaled = static_cast<double>(x) * 8388608.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::lrint(scaled));
}

/* Float sample of a build-scale value: value * 2^-23 (exact in double),
 * rounded once to float. Called per value on the per-block path. */
inline float float_from_build(int32_t value)
{
    return static_cast<float>(static_cast<double>(value) / 8388608.0);
}

#endif

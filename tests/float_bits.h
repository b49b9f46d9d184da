/* A float's 32-bit pattern and back, as the filter's preferences cross the
 * interface: for the tests, the golden vector and the fuzz targets. */
#ifndef RINGMOD_TEST_FLOAT_BITS_H
#define RINGMOD_TEST_FLOAT_BITS_H

#include <cstdint>
#include <cstring>

inline uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float float_of(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#endif

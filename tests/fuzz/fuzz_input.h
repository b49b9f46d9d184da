/* What both fuzz targets share: reading an input's bytes as numbers, float
 * bit patterns, a seeded generator, and the failure report. */
#ifndef RINGMOD_FUZZ_INPUT_H
#define RINGMOD_FUZZ_INPUT_H

#include <errno.h> /* program_invocation_short_name */

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "float_bits.h"

namespace fuzz {

/* The input being decoded; reads past its end give zeros. */
struct byte_reader {
    const uint8_t *data;
    size_t size;
    size_t at;
};

/* The operation under way, for the failure report. */
inline std::string current_op = "start";

/* Reports what went wrong, in which operation, and aborts so that the
 * fuzzer keeps the input. */
[[noreturn]] inline void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: %s: ", program_invocation_short_name, current_op.c_str());
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

inline uint8_t u8(byte_reader &in)
{
    return in.at < in.size ? in.data[in.at++] : 0;
}

inline uint16_t u16(byte_reader &in)
{
    const uint16_t low = u8(in);
    return static_cast<uint16_t>(low | (u8(in) << 8));
}

inline uint32_t u32(byte_reader &in)
{
    const uint32_t low = u16(in);
    return low | (static_cast<uint32_t>(u16(in)) << 16);
}

using ::bits_of;
using ::float_of;

/* splitmix64: cheap, seeded from the input, so a crash replays. */
inline uint64_t next_random(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace fuzz

#endif

/* Growing a float WAV's fmt chunk into the padding libsndfile leaves. */
#include "wav_fmt_size.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

/* libsndfile's header, fmt to data, fits in this. */
constexpr size_t HEADER_BYTES = 512;
constexpr size_t FMT_AT = 12; /* the fmt chunk follows "RIFF", the size and "WAVE" */

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(unsigned char *p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool extend_float_fmt(unsigned char *h, size_t size)
{
    if (size < FMT_AT + 24 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
        std::memcmp(h + FMT_AT, "fmt ", 4) != 0 || le32(h + FMT_AT + 4) != 16 || h[FMT_AT + 8] != 3 ||
        h[FMT_AT + 9] != 0)
        return false;
    const size_t after_fmt = FMT_AT + 8 + 16;
    for (size_t at = after_fmt; at + 8 <= size;) {
        const uint32_t chunk = le32(h + at + 4);
        if (std::memcmp(h + at, "data", 4) == 0)
            return false;
        if (std::memcmp(h + at, "PAD ", 4) == 0 && chunk >= 2) {
            /* Everything from the end of fmt to the padding's header moves on
             * by 2; the padding's body loses its first 2 bytes. */
            std::memmove(h + after_fmt + 2, h + after_fmt, at + 8 - after_fmt);
            h[after_fmt] = h[after_fmt + 1] = 0;
            put_le32(h + FMT_AT + 4, 18);
            put_le32(h + at + 2 + 4, chunk - 2);
            return true;
        }
        at += 8 + chunk + (chunk & 1);
    }
    return false;
}

bool extend_float_fmt_in_file(int fd)
{
    unsigned char header[HEADER_BYTES];
    const ssize_t got = pread(fd, header, sizeof header, 0);
    if (got <= 0 || !extend_float_fmt(header, static_cast<size_t>(got)))
        return false;
    return pwrite(fd, header, static_cast<size_t>(got), 0) == got;
}

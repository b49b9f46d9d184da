/* A write-only virtual file on a pipe. Before the stream starts every write
 * lands in memory, where libsndfile may rewrite its header as often as it
 * likes; afterwards writes go to the pipe in order, and a write to a place
 * already sent (the header rewrite at sf_close) is dropped. */
#include "output_stream.h"

#include "wav_fmt_size.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

/* Data lengths streaming writers put where the true one is not known yet:
 * below 2^31 for WAV, so that readers taking it as signed still read on;
 * all bits set for AU and CAF, whose formats define that as "unknown". */
constexpr uint32_t WAV_UNKNOWN_DATA = 0x7ffff000;
constexpr uint64_t W64_UNKNOWN_DATA = 0x7ffffffff000;

bool tag_at(const std::vector<unsigned char> &bytes, size_t at, const char *tag)
{
    return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

uint64_t read_le(const std::vector<unsigned char> &bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

uint64_t read_be(const std::vector<unsigned char> &bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

void write_le(std::vector<unsigned char> &bytes, size_t at, int width, uint64_t value)
{
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

void write_be(std::vector<unsigned char> &bytes, size_t at, int width, uint64_t value)
{
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

/* RIFF: the file's size after its first 8 bytes, and the data chunk's size. */
void mark_wav(std::vector<unsigned char> &h)
{
    if (!tag_at(h, 0, "RIFF") || !tag_at(h, 8, "WAVE"))
        return;
    for (size_t at = 12; at + 8 <= h.size();) {
        if (tag_at(h, at, "data")) {
            write_le(h, at + 4, 4, WAV_UNKNOWN_DATA);
            write_le(h, 4, 4, at + 8 - 8 + WAV_UNKNOWN_DATA);
            return;
        }
        const uint64_t size = read_le(h, at + 4, 4);
        at += 8 + static_cast<size_t>(size + (size & 1));
    }
}

/* Wave64: 16-byte chunk ids, 64-bit sizes that count the 24-byte chunk header. */
void mark_w64(std::vector<unsigned char> &h)
{
    if (!tag_at(h, 0, "riff") || h.size() < 40)
        return;
    for (size_t at = 40; at + 24 <= h.size();) {
        const uint64_t size = read_le(h, at + 16, 8);
        if (tag_at(h, at, "data")) {
            write_le(h, at + 16, 8, 24 + W64_UNKNOWN_DATA);
            write_le(h, 16, 8, at + 24 + W64_UNKNOWN_DATA);
            return;
        }
        if (size < 24)
            return;
        at += static_cast<size_t>((size + 7) & ~uint64_t{7});
    }
}

/* AU: the data size, big-endian at byte 8. */
void mark_au(std::vector<unsigned char> &h)
{
    if (tag_at(h, 0, ".snd") && h.size() >= 12)
        write_be(h, 8, 4, 0xffffffffu);
}

/* CAF: chunks of a 4-byte type and a 64-bit size; a data chunk of size -1
 * runs to the end of the file. The padding ('free') that libsndfile leaves
 * for a later header is dropped: a stream gets no later header, and some
 * readers cannot skip it on a pipe. */
void mark_caf(std::vector<unsigned char> &h)
{
    if (!tag_at(h, 0, "caff"))
        return;
    for (size_t at = 8; at + 12 <= h.size();) {
        if (tag_at(h, at, "data")) {
            write_be(h, at + 4, 8, ~uint64_t{0});
            return;
        }
        const size_t next = at + 12 + static_cast<size_t>(read_be(h, at + 4, 8));
        if (next > h.size())
            return;
        if (tag_at(h, at, "free"))
            h.erase(h.begin() + static_cast<std::ptrdiff_t>(at), h.begin() + static_cast<std::ptrdiff_t>(next));
        else
            at = next;
    }
}

/* Writes all of `data`, through interruptions; false with `error` set. */
bool send(output_stream &stream, const unsigned char *data, size_t count)
{
    while (count > 0) {
        const ssize_t done = write(stream.fd, data, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            stream.error = done < 0 ? errno : EIO;
            return false;
        }
        data += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

sf_count_t stream_length(void *user)
{
    return static_cast<output_stream *>(user)->length;
}

sf_count_t stream_seek(sf_count_t offset, int whence, void *user)
{
    auto *s = static_cast<output_stream *>(user);
    const sf_count_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->length : 0;
    if (base + offset < 0)
        return -1;
    s->position = base + offset;
    return s->position;
}

sf_count_t stream_read(void *, sf_count_t, void *)
{
    return 0; /* write-only */
}

sf_count_t stream_write(const void *data, sf_count_t count, void *user)
{
    auto *s = static_cast<output_stream *>(user);
    if (s->error != 0)
        return 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!s->started) {
        const size_t end = static_cast<size_t>(s->position + count);
        if (s->pending.size() < end)
            s->pending.resize(end);
        std::memcpy(s->pending.data() + s->position, bytes, static_cast<size_t>(count));
    } else {
        /* What lands before the sent end is a header rewrite: dropped. A gap
         * (never made by libsndfile) is filled with zeros. */
        const sf_count_t end = s->position + count;
        if (end > s->sent) {
            const std::vector<unsigned char> gap(static_cast<size_t>(s->position > s->sent ? s->position - s->sent : 0));
            const sf_count_t skip = s->position < s->sent ? s->sent - s->position : 0;
            if (!send(*s, gap.data(), gap.size()) ||
                !send(*s, bytes + skip, static_cast<size_t>(count - skip)))
                return 0;
            s->sent = end;
        }
    }
    s->position += count;
    if (s->position > s->length)
        s->length = s->position;
    return count;
}

sf_count_t stream_tell(void *user)
{
    return static_cast<output_stream *>(user)->position;
}

}  // namespace

SF_VIRTUAL_IO stream_callbacks()
{
    return SF_VIRTUAL_IO{stream_length, stream_seek, stream_read, stream_write, stream_tell};
}

bool start_stream(output_stream &stream)
{
    if (stream.started)
        return true;
    switch (stream.major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: mark_wav(stream.pending); break;
    case SF_FORMAT_W64: mark_w64(stream.pending); break;
    case SF_FORMAT_AU: mark_au(stream.pending); break;
    case SF_FORMAT_CAF: mark_caf(stream.pending); break;
    default: break; /* FLAC: a stream header with no sample count is a valid one */
    }
    return end_stream(stream);
}

bool end_stream(output_stream &stream)
{
    if (stream.started)
        return stream.error == 0;
    stream.started = true;
    /* Later writes count from where libsndfile put the end of these bytes,
     * however the header changed length. */
    stream.sent = stream.length;
    extend_float_fmt(stream.pending.data(), stream.pending.size());
    const bool ok = send(stream, stream.pending.data(), stream.pending.size());
    stream.pending.clear();
    stream.pending.shrink_to_fit();
    return ok;
}

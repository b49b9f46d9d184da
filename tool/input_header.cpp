/* Header fields of WAV (RIFF), Wave64, AIFF and AU files, read with pread. */
#include "input_header.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

/* Wave64's chunk names are GUIDs; their first four bytes spell the name. */
const unsigned char W64_DATA[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                    0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char W64_FMT[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                                   0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

/* More chunks than this before the data are taken for a broken file. */
constexpr int MAX_CHUNKS = 1000;

bool read_at(int fd, int64_t offset, void *buffer, size_t size)
{
    return pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

uint64_t little(const unsigned char *p, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

uint64_t big(const unsigned char *p, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

int64_t file_size(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

/* A chunk found by walking a file's chunks. */
struct chunk_place {
    bool found = false;
    int64_t offset = 0; /* of its header */
    uint64_t size = 0;  /* as its header gives it */
    bool cut = false;   /* not found: the file ends inside the header of the chunk the walk reached */
};

/* Where the walk stopped without the chunk: cut when the file ends inside
 * the next header. A walk that ran past the end (a chunk size that does not
 * fit, or a writer that did not pad) says nothing. */
chunk_place stopped_at(int fd, int64_t at)
{
    chunk_place place;
    struct stat status {};
    place.cut = fstat(fd, &status) == 0 && at < static_cast<int64_t>(status.st_size);
    return place;
}

/* How a container lays its chunks out: each starts with a name and a size
 * field, and the next starts where its body ends, rounded up to `align`. */
struct chunk_layout {
    int64_t first;        /* where the first chunk starts */
    int name_bytes;       /* 4 for a name, 16 for a GUID */
    int header_bytes;     /* the name and the size field */
    bool big_endian;      /* the size field's byte order */
    bool size_has_header; /* the size counts the header, not only the body */
    uint64_t align;       /* a power of two */
};

/* RIFF: 4-byte name, 4-byte little-endian size, padded to even, from byte 12. */
constexpr chunk_layout RIFF_CHUNKS = {12, 4, 8, false, false, 2};
/* Wave64: 16-byte GUID, 8-byte little-endian size that counts the 24-byte
 * header, padded to 8, from byte 40. */
constexpr chunk_layout W64_CHUNKS = {40, 16, 24, false, true, 8};
/* AIFF: 4-byte name, 4-byte big-endian size, padded to even, from byte 12. */
constexpr chunk_layout AIFF_CHUNKS = {12, 4, 8, true, false, 2};

/* The chunk named by the first `name_bytes` of `name` among the chunks of a
 * file laid out as `layout` says. */
chunk_place find_chunk(int fd, const chunk_layout &layout, const void *name)
{
    const int size_bytes = layout.header_bytes - layout.name_bytes;
    int64_t at = layout.first;
    for (int i = 0; i < MAX_CHUNKS; ++i) {
        unsigned char head[24];
        if (!read_at(fd, at, head, static_cast<size_t>(layout.header_bytes)))
            return stopped_at(fd, at);
        const unsigned char *field = head + layout.name_bytes;
        const uint64_t size = layout.big_endian ? big(field, size_bytes) : little(field, size_bytes);
        if (std::memcmp(head, name, static_cast<size_t>(layout.name_bytes)) == 0)
            return {true, at, size};
        const uint64_t header = static_cast<uint64_t>(layout.header_bytes);
        if (layout.size_has_header && size < header)
            return chunk_place();
        const uint64_t whole = layout.size_has_header ? size : header + size;
        at += static_cast<int64_t>((whole + layout.align - 1) & ~(layout.align - 1));
    }
    return chunk_place();
}

/* A claim of `bytes` of data in frames of `frame_bytes`. */
int64_t frames_of(uint64_t bytes, int64_t frame_bytes)
{
    return frame_bytes > 0 ? static_cast<int64_t>(bytes / static_cast<uint64_t>(frame_bytes)) : -1;
}

/* The fields of a WAV or Wave64 fmt chunk's start: the format tag, channels,
 * rate and bits. */
std::string impossible_fmt(const unsigned char *fmt, const char *container)
{
    const uint64_t tag = little(fmt, 2), channels = little(fmt + 2, 2), rate = little(fmt + 4, 4),
                   bits = little(fmt + 14, 2);
    if (channels == 0)
        return "declares 0 channels in its header";
    if (rate == 0)
        return "declares a sample rate of 0 Hz in its header";
    const bool pcm = tag == 1, floating = tag == 3;
    if ((pcm && (bits == 0 || bits > 32)) || (floating && bits != 32 && bits != 64))
        return "declares " + std::to_string(bits) + "-bit " + (floating ? "float" : "integer") +
               " samples in its header, which a " + container + " file cannot hold";
    return std::string();
}

}  // namespace

header_claim read_header_claim(int fd, int64_t frame_bytes)
{
    header_claim claim;
    const int64_t size = file_size(fd);
    unsigned char magic[12];
    if (!read_at(fd, 0, magic, sizeof magic))
        return claim;
    if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0) {
        const chunk_place data = find_chunk(fd, RIFF_CHUNKS, "data");
        claim.complete = data.found ? size >= data.offset + 8 : !data.cut;
        if (claim.complete)
            claim.frames = frames_of(data.size, frame_bytes);
    } else if (std::memcmp(magic, "riff", 4) == 0) {
        const chunk_place data = find_chunk(fd, W64_CHUNKS, W64_DATA);
        claim.complete = data.found ? size >= data.offset + 24 : !data.cut;
        if (claim.complete && data.size >= 24)
            claim.frames = frames_of(data.size - 24, frame_bytes);
    } else if (std::memcmp(magic, "FORM", 4) == 0) {
        /* The samples start after the SSND chunk's offset and block size fields. */
        const chunk_place comm = find_chunk(fd, AIFF_CHUNKS, "COMM"), ssnd = find_chunk(fd, AIFF_CHUNKS, "SSND");
        unsigned char fields[6];
        claim.complete = ssnd.found ? size >= ssnd.offset + 16 : !ssnd.cut;
        if (claim.complete && comm.found && comm.size >= 6 && read_at(fd, comm.offset + 8, fields, sizeof fields))
            claim.frames = static_cast<int64_t>(big(fields + 2, 4));
    } else if (std::memcmp(magic, ".snd", 4) == 0) {
        const uint64_t data_offset = big(magic + 4, 4), data_size = big(magic + 8, 4);
        claim.complete = size >= 24 && size >= static_cast<int64_t>(data_offset);
        if (claim.complete && data_size != 0xffffffffu)
            claim.frames = frames_of(data_size, frame_bytes);
    }
    return claim;
}

std::string impossible_field(int fd)
{
    unsigned char magic[12];
    if (!read_at(fd, 0, magic, sizeof magic))
        return std::string();
    if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0) {
        const chunk_place fmt = find_chunk(fd, RIFF_CHUNKS, "fmt ");
        unsigned char fields[16];
        if (fmt.found && fmt.size >= 16 && read_at(fd, fmt.offset + 8, fields, sizeof fields))
            return impossible_fmt(fields, "WAV");
    } else if (std::memcmp(magic, "riff", 4) == 0) {
        const chunk_place fmt = find_chunk(fd, W64_CHUNKS, W64_FMT);
        unsigned char fields[16];
        if (fmt.found && fmt.size >= 40 && read_at(fd, fmt.offset + 24, fields, sizeof fields))
            return impossible_fmt(fields, "Wave64");
    } else if (std::memcmp(magic, "FORM", 4) == 0) {
        const chunk_place comm = find_chunk(fd, AIFF_CHUNKS, "COMM");
        unsigned char fields[18];
        if (!comm.found || comm.size < 18 || !read_at(fd, comm.offset + 8, fields, sizeof fields))
            return std::string();
        const uint64_t channels = big(fields, 2), bits = big(fields + 6, 2);
        /* The rate is an 80-bit float: zero when its exponent and mantissa are. */
        const bool rate_zero = (big(fields + 8, 2) & 0x7fff) == 0 && big(fields + 10, 8) == 0;
        if (channels == 0)
            return "declares 0 channels in its header";
        if (rate_zero)
            return "declares a sample rate of 0 Hz in its header";
        if (bits == 0 || bits > 32)
            return "declares " + std::to_string(bits) + "-bit samples in its header, which an AIFF file cannot hold";
    } else if (std::memcmp(magic, ".snd", 4) == 0) {
        unsigned char fields[12];
        if (!read_at(fd, 12, fields, sizeof fields))
            return std::string();
        if (big(fields + 8, 4) == 0)
            return "declares 0 channels in its header";
        if (big(fields + 4, 4) == 0)
            return "declares a sample rate of 0 Hz in its header";
    }
    return std::string();
}

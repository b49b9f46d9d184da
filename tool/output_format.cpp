/* The output's container and sample format, checked against what libsndfile
 * can write. */
#include "output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zot_application_api.h"

namespace {

// Settles in two steps what is written. output_container turns a type or a file name into a
// libsndfile major format by looking it up in CONTAINERS. plan_output takes that major format,
// picks a subtype, tries the combination on a real encode and decode in memory, and fills in the
// plan. The lookups and probes report "no match" as nullptr, 0 or false, and the two public
// functions turn that into a worded failure. Neither touches its result, major or plan, before its
// checks have passed.
struct container {
    const char *extension;
    int major;
    const char *name;
    bool streams; /* can go to a pipe: its header needs no length to be read */
};

// Keys must be lower case, since container_named lowers only the name it is asked for. Rows
// sharing a major format must share a name too, because container_name returns the first match.
const container CONTAINERS[] = {
    {"wav", SF_FORMAT_WAV, "WAV", true},          {"wave", SF_FORMAT_WAV, "WAV", true},
    {"flac", SF_FORMAT_FLAC, "FLAC", true},       {"ogg", SF_FORMAT_OGG, "Ogg Vorbis", false},
    {"oga", SF_FORMAT_OGG, "Ogg Vorbis", false},  {"aiff", SF_FORMAT_AIFF, "AIFF", false},
    {"aif", SF_FORMAT_AIFF, "AIFF", false},       {"aifc", SF_FORMAT_AIFF, "AIFF", false},
    {"au", SF_FORMAT_AU, "AU", true},             {"snd", SF_FORMAT_AU, "AU", true},
    {"caf", SF_FORMAT_CAF, "CAF", true},          {"w64", SF_FORMAT_W64, "Wave64", true},
};

// These three lists are kept by hand beside CONTAINERS, so a new row, or a changed streams flag,
// has to be repeated here. The aliases wave, oga, aifc and snd are accepted without being listed.
const char *const KNOWN = ".wav, .flac, .ogg, .aiff, .aif, .au, .caf or .w64";
const char *const KNOWN_TYPES = "wav, flac, ogg, aiff, au, caf or w64";
const char *const STREAM_TYPES = "wav, au, flac, caf or w64";

// Lowers its own copy of the name, then wants a whole match: "WAV" finds the wav row, an empty
// name gives nullptr. The pointer returned is into the static table, so it stays valid.
const container *container_named(std::string name)
{
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const container &c : CONTAINERS)
        if (name == c.extension)
            return &c;
    return nullptr;
}

const char *container_name(int major)
{
    for (const container &c : CONTAINERS)
        if (c.major == major)
            return c.name;
    return "audio";
}

/* "A" or "An" before a container's name. */
std::string article_for(const char *name)
{
    return std::strchr("AEIOU", name[0]) != nullptr ? "An " : "A ";
}

const char *sample_name(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: return "compressed";
    }
}

// Cheap test that opens nothing: only the combination of format, channels and rate is judged.
// round_trips runs it before the costly trial.
bool writable(int format, int32_t channels, int32_t rate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    return sf_format_check(&info) != 0;
}

/* A file in memory, for libsndfile's virtual I/O. */
struct memory_file {
    std::vector<unsigned char> bytes;
    // Shared by reads and writes, and may stand past the end of bytes after a seek.
    sf_count_t position = 0;
};

sf_count_t memory_length(void *user)
{
    return static_cast<sf_count_t>(static_cast<memory_file *>(user)->bytes.size());
}

// Any whence other than SEEK_CUR and SEEK_END counts from the start. In a 100-byte file, -20 from
// SEEK_END lands on 80. A target below zero returns -1 and leaves the position alone, while one
// past the end is allowed.
sf_count_t memory_seek(sf_count_t offset, int whence, void *user)
{
    auto *m = static_cast<memory_file *>(user);
    const sf_count_t base = whence == SEEK_CUR ? m->position
                            : whence == SEEK_END ? static_cast<sf_count_t>(m->bytes.size())
                                                 : 0;
    if (base + offset < 0)
        return -1;
    m->position = base + offset;
    return m->position;
}

sf_count_t memory_read(void *data, sf_count_t count, void *user)
{
    auto *m = static_cast<memory_file *>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    // Short reads mark the end of the file: with 100 bytes and position 90, a request for 20 gets
    // 10, and the next gets 0.
    const sf_count_t got = m->position >= size ? 0 : std::min(count, size - m->position);
    std::memcpy(data, m->bytes.data() + m->position, static_cast<size_t>(got));
    m->position += got;
    return got;
}

sf_count_t memory_write(const void *data, sf_count_t count, void *user)
{
    auto *m = static_cast<memory_file *>(user);
    const size_t end = static_cast<size_t>(m->position + count);
    // The vector grows but never shrinks, so a header rewritten at position 0 leaves the data
    // after it in place. A gap left by a seek past the end is filled with zeros by resize.
    if (m->bytes.size() < end)
        m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->position, data, static_cast<size_t>(count));
    m->position += count;
    return count;
}

sf_count_t memory_tell(void *user)
{
    return static_cast<memory_file *>(user)->position;
}

/* Whether a file of this format, rate and channel count comes back as
 * written: libsndfile accepts some it cannot encode (FLAC and Vorbis above
 * their rate limits) or writes wrongly (AIFF at 2^30 Hz and more, whose
 * 80-bit rate field it fills wrongly), which sf_format_check does not see.
 * A few frames of silence go out to memory and are read back. */
bool round_trips(int format, int32_t channels, int32_t rate)
{
    if (!writable(format, channels, rate))
        return false;
    // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    memory_file memory;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE *out = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (out == nullptr)
        return false;
    // The buffer holds samples but libsndfile is told frames: stereo needs 128 floats for 64
    // frames.
    std::vector<float> silence(static_cast<size_t>(channels) * 64, 0.0f);
    const bool wrote = sf_writef_float(out, silence.data(), 64) == 64;
    // sf_close stands first so that the handle is closed even after a short write. It also
    // completes the file, so the bytes can be read back only after it.
    if (sf_close(out) != 0 || !wrote)
        return false;
    // Writing leaves the position wherever libsndfile last was, and reading has to begin at the
    // header.
    memory.position = 0;
    SF_INFO back{};
    SNDFILE *in = sf_open_virtual(&io, SFM_READ, &back, &memory);
    if (in == nullptr)
        return false;
    sf_close(in);
    // Only the header's rate and channel count are compared, not the samples.
    return back.samplerate == rate && back.channels == channels;
}

/* The first of `subtypes` (0-terminated) that the container can hold. */
int first_writable(int major, const int *subtypes, int32_t channels, int32_t rate)
{
    for (; *subtypes != 0; ++subtypes)
        if (writable(major | *subtypes, channels, rate))
            return *subtypes;
    // 0 is the list terminator and so never a real choice; plan_output takes it as "nothing fits".
    return 0;
}

/* The input's sample format, or the nearest the container holds. Compressed
 * inputs are decoded and written as 16-bit, as a decoder would. */
int subtype_like_input(int major, int input_subtype, int32_t channels, int32_t rate)
{
    // Each list runs from best match to last resort. WAV has no signed 8-bit form, so 8-bit input
    // goes on to PCM_U8 there; float input to FLAC ends at 24-bit.
    static const int EIGHT[] = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, 0};
    static const int SIXTEEN[] = {SF_FORMAT_PCM_16, 0};
    static const int TWENTY_FOUR[] = {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, 0};
    static const int THIRTY_TWO[] = {SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, 0};
    static const int FLOAT[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, 0};
    static const int DOUBLE[] = {SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, 0};
    switch (input_subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return first_writable(major, EIGHT, channels, rate);
    case SF_FORMAT_PCM_24: return first_writable(major, TWENTY_FOUR, channels, rate);
    case SF_FORMAT_PCM_32: return first_writable(major, THIRTY_TWO, channels, rate);
    case SF_FORMAT_FLOAT: return first_writable(major, FLOAT, channels, rate);
    case SF_FORMAT_DOUBLE: return first_writable(major, DOUBLE, channels, rate);
    default: return first_writable(major, SIXTEEN, channels, rate);
    }
}

// Called only for an explicit choice, as SAMPLE_AS_INPUT would come out as "float".
const char *choice_name(sample_choice choice)
{
    return choice == SAMPLE_PCM16 ? "pcm16" : choice == SAMPLE_PCM24 ? "pcm24" : "float";
}

}  // namespace

std::string output_target(const std::string &path)
{
    return path == "-" ? "standard output" : "output file " + named(path);
}

bool output_container(const std::string &path, const std::string &type, int &major, failure &why)
{
    const bool to_stdout = path == "-";
    // A given type wins over the extension: type "wav" with the name x.flac gives WAV.
    if (!type.empty()) {
        const container *c = container_named(type);
        if (c == nullptr)
            return fail(why, EXIT_USAGE,
                        "--type " + type + " is not a container ringmod writes; use " +
                            (to_stdout ? STREAM_TYPES : KNOWN_TYPES) + ".");
        if (to_stdout && !c->streams)
            return fail(why, EXIT_USAGE,
                        std::string(article_for(c->name)) + c->name +
                            " file cannot be written to standard output, since its header needs the length; "
                            "use --type " + STREAM_TYPES + ".");
        major = c->major;
        return true;
    }
    if (to_stdout)
        return fail(why, EXIT_USAGE,
                    std::string("Standard output has no extension to choose its container by; put --type ") +
                        STREAM_TYPES + " before '-'.");
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "a.b/out" the dot is at 1 and the
    // slash at 3, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fail(why, EXIT_USAGE,
                    "Output file " + named(path) + " has no extension to choose its container by; use " +
                        KNOWN + ".");
    std::string extension = path.substr(dot + 1);
    if (const container *c = container_named(extension)) {
        major = c->major;
        return true;
    }
    // container_named lowered only its own copy, so the message needs this one lowered as well:
    // x.MP3 is reported as '.mp3'.
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return fail(why, EXIT_USAGE,
                "Output file " + named(path) + " has the extension '." + extension +
                    "', which is not a container ringmod writes; use " + KNOWN + ".");
}

bool plan_output(const std::string &path, int major, int input_format, sample_choice choice, int32_t channels,
                 int32_t rate, const std::vector<int> &channel_map, output_plan &plan, failure &why)
{
    int subtype = 0;
    if (major == SF_FORMAT_OGG) {
        if (choice != SAMPLE_AS_INPUT)
            return fail(why, EXIT_USAGE,
                        "Output file " + named(path) +
                            " is Ogg Vorbis, which is always compressed, so --format " + choice_name(choice) +
                            " cannot apply; use a .wav, .flac or .aiff name.");
        subtype = SF_FORMAT_VORBIS;
    } else if (choice == SAMPLE_AS_INPUT) {
        // The mask strips the input's container and byte order, leaving the bare subtype that the
        // switch compares.
        subtype = subtype_like_input(major, input_format & SF_FORMAT_SUBMASK, channels, rate);
    } else {
        subtype = choice == SAMPLE_PCM16   ? SF_FORMAT_PCM_16
                  : choice == SAMPLE_PCM24 ? SF_FORMAT_PCM_24
                                           : SF_FORMAT_FLOAT;
        // An explicit choice gets no fallback: float asked for in FLAC is refused, where float
        // input without a choice would become 24-bit.
        if (!writable(major | subtype, channels, rate))
            return fail(why, EXIT_USAGE,
                        article_for(container_name(major)) + container_name(major) + " file cannot hold " +
                            sample_name(subtype) + " samples, so --format " + choice_name(choice) +
                            " does not fit " + output_target(path) + ".");
    }
    if (subtype == 0 || !round_trips(major | subtype, channels, rate)) {
        /* Which of the two it is: the same channels at a common rate? */
        const int probe = subtype != 0 ? subtype : SF_FORMAT_PCM_16;
        // Changing only the rate tells the causes apart. Stereo FLAC at 1000000 Hz fails but
        // passes at 44100, so the rate is blamed; 12-channel FLAC fails at both, so the channel
        // message follows.
        if (round_trips(major | probe, channels, 44100))
            return fail(why, EXIT_OUTPUT,
                        article_for(container_name(major)) + container_name(major) + " file cannot hold a sample rate of " +
                            std::to_string(rate) + " Hz, so " + output_target(path) +
                            " cannot be written; choose another container.");
        return fail(why, EXIT_OUTPUT,
                    article_for(container_name(major)) + container_name(major) + " file cannot hold " + std::to_string(channels) +
                        " channels at " + std::to_string(rate) + " Hz, so " + output_target(path) +
                        " cannot be written; choose another container.");
    }

    plan.channel_map = channel_map;
    // Mono and stereo WAV keep the plain header even when there is a map.
    const bool extensible = major == SF_FORMAT_WAV && channels > 2 && !channel_map.empty();
    plan.sf_format = (extensible ? SF_FORMAT_WAVEX : major) | subtype;
    // render_format and kind must be set as a pair, since kind selects the libsndfile call that
    // reads the rendered frames.
    switch (subtype) {
    case SF_FORMAT_PCM_16:
        plan.render_format = ZOT_OUT_PCM16;
        plan.kind = WRITE_SHORT;
        break;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        plan.render_format = ZOT_OUT_PCM24_IN_32;
        plan.kind = WRITE_INT_AS_8BIT;
        break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        plan.render_format = ZOT_OUT_PCM24_IN_32;
        plan.kind = WRITE_INT;
        break;
    // Takes float, double and Vorbis, all fed with 32-bit float frames.
    default:
        plan.render_format = ZOT_OUT_FLOAT32;
        plan.kind = WRITE_FLOAT;
        break;
    }
    plan.description = major == SF_FORMAT_OGG
                           ? std::string("Ogg Vorbis")
                           : std::string(sample_name(subtype)) + " " + container_name(major);
    return true;
}

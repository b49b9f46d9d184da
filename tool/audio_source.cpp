/* Input through libsndfile: 16-bit files are read as 16-bit integers, every
 * other format as float (exact for 8-, 16- and 24-bit integer samples). */
#include "audio_source.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "demo_signal.h"
#include "input_header.h"
#include "zot_application_api.h"

namespace {

/* Writers that stream a WAV or AU put a placeholder length in the header
 * (0x7ffff000 bytes, 0xffffffff, or -1); such a length declares nothing. */
constexpr int64_t PLACEHOLDER_BYTES = 0x7ffff000;

int64_t bytes_per_sample(int sf_format)
{
    switch (sf_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

/* The frame count a WAV's data chunk or an AIFF's COMM chunk declares, or -1.
 * libsndfile fits its own count to what a file holds, so a cut-short file
 * shows only here. */
int64_t chunk_frames(SNDFILE *file, const SF_INFO &info)
{
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const char *id = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? "data"
                     : major == SF_FORMAT_AIFF                          ? "COMM"
                                                                        : nullptr;
    if (id == nullptr)
        return -1;
    SF_CHUNK_INFO chunk{};
    std::strcpy(chunk.id, id);
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR *it = sf_get_chunk_iterator(file, &chunk);
    if (it == nullptr || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR)
        return -1;
    if (major != SF_FORMAT_AIFF) {
        const int64_t frame_bytes = bytes_per_sample(info.format) * info.channels;
        return frame_bytes > 0 ? static_cast<int64_t>(chunk.datalen) / frame_bytes : -1;
    }
    unsigned char comm[64] = {};
    if (chunk.datalen < 6 || chunk.datalen > sizeof comm)
        return -1;
    chunk.data = comm;
    if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR)
        return -1;
    /* channels (2 bytes), then the frame count, big-endian */
    return static_cast<int64_t>(comm[2]) << 24 | comm[3] << 16 | comm[4] << 8 | comm[5];
}

/* The frame count the input's header declares, or -1 for none or a
 * placeholder. `header_frames` is what the file itself says, when read. */
int64_t declared_frames(SNDFILE *file, const SF_INFO &info, int64_t header_frames)
{
    int64_t frames = header_frames >= 0 ? header_frames : chunk_frames(file, info);
    if (frames < 0)
        frames = info.frames;
    const int64_t sample_bytes = bytes_per_sample(info.format) > 0 ? bytes_per_sample(info.format) : 2;
    if (frames <= 0 || frames >= PLACEHOLDER_BYTES / (sample_bytes * info.channels))
        return -1;
    return frames;
}

/* libsndfile's sample format for a raw encoding. */
int raw_subtype(raw_encoding encoding)
{
    switch (encoding) {
    case RAW_S8: return SF_FORMAT_PCM_S8;
    case RAW_U8: return SF_FORMAT_PCM_U8;
    case RAW_S16: return SF_FORMAT_PCM_16;
    case RAW_S24: return SF_FORMAT_PCM_24;
    case RAW_S32: return SF_FORMAT_PCM_32;
    case RAW_FLOAT: return SF_FORMAT_FLOAT;
    case RAW_DOUBLE: return SF_FORMAT_DOUBLE;
    case RAW_NONE: break;
    }
    return 0;
}

/* The first letter made a capital, for a sentence that starts with a target. */
std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

bool refuse(audio_source &source, failure &why, const std::string &message)
{
    close_source(source);
    return fail(why, EXIT_INPUT, message);
}

/* Copies a character device into the pipe behind `out` until either ends.
 * Signals go to the main thread; a reader gone is a write error here. */
void pump(int device, int out)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(device, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        ssize_t at = 0;
        while (at < got) {
            const ssize_t put = write(out, buffer + at, static_cast<size_t>(got - at));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            at += put;
        }
        if (at < got)
            break;
    }
    close(device);
    close(out);
}

/* libsndfile takes a character device for an empty file; through a pipe
 * it reads it as the stream it is. Returns the pipe's read end in place of
 * `device` (which the copying thread then owns), or -1. */
int stream_through_pipe(int device)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    try {
        std::thread(pump, device, fds[1]).detach();
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    return fds[0];
}

}  // namespace

std::string input_target(const std::string &path)
{
    return path == "-" ? "standard input" : "input file " + named(path);
}

bool open_file_source(const std::string &path, const raw_layout &raw, audio_source &source, failure &why)
{
    source = audio_source{};
    source.name = path;
    const std::string what = capitalised(input_target(path));
    /* Standard input is read through a copy of its descriptor, so closing
     * the source leaves descriptor 0 as it was. */
    source.fd = path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0 && path == "-")
        return fail(why, EXIT_INPUT, std::string("Cannot read standard input: ") + std::strerror(errno) + ".");
    if (source.fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return fail(why, EXIT_INPUT, "Input file " + named(path) + " does not exist.");
        return fail(why, EXIT_INPUT,
                    "Cannot open input file " + named(path) + ": " + std::strerror(error) + ".");
    }
    struct stat status {};
    if (fstat(source.fd, &status) == 0 && S_ISDIR(status.st_mode))
        return refuse(source, why,
                      (path == "-" ? std::string("Standard input") : "Input " + named(path)) +
                          " is a directory, not an audio file.");
    const bool regular = S_ISREG(status.st_mode);
    if (S_ISCHR(status.st_mode)) {
        const int piped = stream_through_pipe(source.fd);
        if (piped < 0) {
            const int error = errno;
            return refuse(source, why, "Cannot read " + input_target(path) + ": " + std::strerror(error) + ".");
        }
        source.fd = piped;
    }

    SF_INFO info{};
    if (raw.given) {
        info.samplerate = raw.rate;
        info.channels = raw.channels;
        info.format = SF_FORMAT_RAW | raw_subtype(raw.encoding) | SF_ENDIAN_LITTLE;
    }
    const bool pipe = lseek(source.fd, 0, SEEK_CUR) < 0;
    const std::string pipe_formats = "; through a pipe only WAV, AU, Wave64 and raw audio can come, other "
                                     "formats need a redirected file ('< " +
                                     (path == "-" ? std::string("in.flac") : path) + "')";
    /* libsndfile closes the descriptor it is given when it refuses the file,
     * so it gets a copy of its own; ours stays for the header and the
     * same-file checks. */
    const int copy = fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
    source.file = copy < 0 ? nullptr : sf_open_fd(copy, SFM_READ, &info, SF_TRUE);
    if (source.file == nullptr) {
        const std::string reason = without_period(sf_strerror(nullptr));
        if (regular && !raw.given && !read_header_claim(source.fd, 0).complete)
            return refuse(source, why, what + " ends inside its header, before its first sample.");
        const std::string field = regular && !raw.given ? impossible_field(source.fd) : std::string();
        if (!field.empty())
            return refuse(source, why, what + " " + field + ".");
        return refuse(source, why,
                      raw.given ? "Cannot read " + input_target(path) + " as raw audio (" + reason + ")."
                                : what + " is not in an audio format libsndfile can read (" + reason + ")" +
                                      (pipe ? pipe_formats : std::string()) + ".");
    }
    /* libsndfile opens a CAF on a pipe, then reads nothing from it. */
    if (pipe && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF)
        return refuse(source, why, what + " is CAF, which libsndfile cannot read from a pipe" + pipe_formats + ".");
    if (info.channels < 1)
        return refuse(source, why, what + " has no channels.");
    if (info.samplerate < 1)
        return refuse(source, why, what + " gives no usable sample rate.");

    header_claim claim;
    if (regular && !raw.given)
        claim = read_header_claim(source.fd, bytes_per_sample(info.format) * info.channels);
    if (!claim.complete)
        return refuse(source, why, what + " ends inside its header, before its first sample.");

    source.rate = info.samplerate;
    source.channels = info.channels;
    /* A raw input declares nothing; from a pipe only its header says how long it is. */
    source.declared_frames = raw.given ? -1 : declared_frames(source.file, info, claim.frames);
    if (info.seekable)
        source.frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    else
        source.frames = source.declared_frames;
    source.sf_format = info.format;
    source.channel_map.assign(static_cast<size_t>(info.channels), 0);
    if (sf_command(source.file, SFC_GET_CHANNEL_MAP_INFO, source.channel_map.data(),
                   static_cast<int>(sizeof(int) * source.channel_map.size())) != SF_TRUE)
        source.channel_map.clear();
    source.voice_format = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? ZOT_PCM16 : ZOT_FLOAT32;
    return true;
}

void open_demo_source(audio_source &source)
{
    source = audio_source{};
    source.name = "the demo signal";
    source.rate = DEMO_RATE;
    source.channels = DEMO_CHANNELS;
    source.frames = demo_frames();
    /* Written as 16-bit unless --format says otherwise, like a 16-bit WAV input. */
    source.sf_format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    source.voice_format = ZOT_FLOAT32;
}

int64_t read_source(audio_source &source, void *buffer, int32_t frames, failure &why)
{
    if (source.stopped)
        return 0;
    if (source.file == nullptr) {
        const int64_t count = demo_fill(source.position, frames, static_cast<float *>(buffer));
        source.position += count;
        return count;
    }
    const sf_count_t count = source.voice_format == ZOT_PCM16
                                 ? sf_readf_short(source.file, static_cast<short *>(buffer), frames)
                                 : sf_readf_float(source.file, static_cast<float *>(buffer), frames);
    if (count < frames && sf_error(source.file) != SF_ERR_NO_ERROR) {
        /* A file cut short within what its header declares ends where its
         * samples stop decoding; the caller warns with both counts. */
        if (source.declared_frames > source.position + count) {
            source.position += count;
            source.stopped = true;
            return count;
        }
        fail(why, EXIT_INPUT,
             "Reading " + input_target(source.name) + " failed after " +
                 std::to_string(source.position + count) +
                 " frames: " + without_period(sf_strerror(source.file)) + ".");
        return -1;
    }
    source.position += count;
    return count;
}

void close_source(audio_source &source)
{
    if (source.file != nullptr)
        sf_close(source.file);
    if (source.fd >= 0)
        close(source.fd);
    source.file = nullptr;
    source.fd = -1;
}

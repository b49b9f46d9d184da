/* Input through libsndfile: 16-bit files are read as 16-bit integers, every
 * other format as float (exact for 8-, 16- and 24-bit integer samples). */
#include "audio_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "demo_signal.h"
#include "zot_host.h"

namespace {

bool refuse(audio_source &source, failure &why, const std::string &message)
{
    close_source(source);
    return fail(why, EXIT_INPUT, message);
}

}  // namespace

bool open_file_source(const std::string &path, audio_source &source, failure &why)
{
    source = audio_source{};
    source.name = path;
    source.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return fail(why, EXIT_INPUT, "Input file " + named(path) + " does not exist.");
        return fail(why, EXIT_INPUT,
                    "Cannot open input file " + named(path) + ": " + std::strerror(error) + ".");
    }
    struct stat status {};
    if (fstat(source.fd, &status) == 0 && S_ISDIR(status.st_mode))
        return refuse(source, why, "Input " + named(path) + " is a directory, not an audio file.");

    SF_INFO info{};
    source.file = sf_open_fd(source.fd, SFM_READ, &info, SF_FALSE);
    if (source.file == nullptr) {
        const std::string reason = without_period(sf_strerror(nullptr));
        return refuse(source, why,
                      "Input file " + named(path) + " is not in an audio format libsndfile can read (" +
                          reason + ").");
    }
    if (info.channels < 1 || info.channels > 2)
        return refuse(source, why,
                      "Input file " + named(path) + " has " + std::to_string(info.channels) +
                          " channels; ringmod handles mono and stereo files only.");
    if (info.samplerate < 1)
        return refuse(source, why, "Input file " + named(path) + " gives no usable sample rate.");

    source.rate = info.samplerate;
    source.channels = info.channels;
    source.frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    source.sf_format = info.format;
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
    if (source.file == nullptr) {
        const int64_t count = demo_fill(source.position, frames, static_cast<float *>(buffer));
        source.position += count;
        return count;
    }
    const sf_count_t count = source.voice_format == ZOT_PCM16
                                 ? sf_readf_short(source.file, static_cast<short *>(buffer), frames)
                                 : sf_readf_float(source.file, static_cast<float *>(buffer), frames);
    if (count < frames && sf_error(source.file) != SF_ERR_NO_ERROR) {
        fail(why, EXIT_INPUT,
             "Reading input file " + named(source.name) + " failed after " +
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

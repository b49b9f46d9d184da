/* Shell commands and WAV files for the host program tests. */
#include "host_programs.h"

#include <sndfile.h>

#include <cstdio>

// Runs shell commands with their output captured, and moves float samples to and from WAV files
// through libsndfile. Callers build a command line from quoted and number, pass it to run_command
// and load the resulting file with read_wav. Failures come back as values: status -1, false or an
// empty sample vector.
command_result run_command(const std::string &command)
{
    command_result result{-1, ""};
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, got);
    // This is a wait status, so exit code 1 shows as 256, while 0 still means success.
    result.status = pclose(pipe);
    return result;
}

std::string quoted(const std::string &text)
{
    std::string word = "'";
    // A quote ends the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string number(float value)
{
    char text[32];
    // Nine significant digits bring any finite float back exactly: 0.7f prints as 0.699999988.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

bool write_float_wav(const std::string &path, int rate, int channels, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // Closing comes first in the expression, so a short write still closes the file.
    return sf_close(file) == 0 && written;
}

wav_samples read_wav(const std::string &path)
{
    wav_samples wav;
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return wav;
    /* Float files as they are, without libsndfile's normalisation. */
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    wav.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, wav.samples.data(), info.frames);
    // Trims the size taken from the header to the frames really read.
    wav.samples.resize(static_cast<size_t>(got) * info.channels);
    sf_close(file);
    return wav;
}

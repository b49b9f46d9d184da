/* Writing and reading the tests' audio files with libsndfile. */
#include "audio_files.h"

// Makes test samples and moves them to and from audio files through libsndfile. The generated
// values are left-justified, which lets the writer pass them on unchanged for integer formats and
// scale them for float ones. Reading returns both views of a file, so a test can compare whichever
// is exact for its format. The WAV header is built in memory, without libsndfile.
std::vector<int32_t> grid_samples(int64_t frames, int channels, int bits, uint32_t seed)
{
    const int32_t top = (1 << (bits - 1)) - 1;
    const int32_t bottom = -(1 << (bits - 1));
    const int32_t firsts[] = {top, bottom, 0, -1, 1, top / 2, bottom / 3};
    const int shift = 32 - bits;
    std::vector<int32_t> out(static_cast<size_t>(frames * channels));
    uint32_t state = seed;
    for (size_t i = 0; i < out.size(); ++i) {
        int32_t value;
        if (i < sizeof firsts / sizeof firsts[0]) {
            value = firsts[i];
        } else {
            // Unsigned arithmetic wraps, so a seed gives the same samples on each run. At 16 bits
            // the state's top half, 0 to 65535, is moved down by 32768 to cover -32768 to 32767.
            state = state * 1664525u + 1013904223u;
            value = static_cast<int32_t>(state >> shift) + bottom;
        }
        // Shifted as unsigned because the value may be negative: -1 at 16 bits becomes 0xFFFF0000,
        // which is -65536.
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
    }
    return out;
}

bool write_audio(const std::string &path, int format, int rate, int channels,
                 const std::vector<int32_t> &ints)
{
    SF_INFO info{};
    info.format = format;
    info.samplerate = rate;
    info.channels = channels;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(ints.size() / static_cast<size_t>(channels));
    sf_count_t written = 0;
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_VORBIS) {
        std::vector<float> floats(ints.size());
        // A left-justified value of up to 24 bits fits a float's significand, so nothing is
        // rounded; the lowest one becomes exactly -1.0.
        for (size_t i = 0; i < ints.size(); ++i)
            floats[i] = static_cast<float>(ints[i] / 2147483648.0);
        written = sf_writef_float(file, floats.data(), frames);
    } else {
        written = sf_writef_int(file, ints.data(), frames);
    }
    // sf_close stands first so that the file is closed even after a short write.
    return sf_close(file) == 0 && written == frames;
}

std::string wav_header(uint32_t frames)
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // A frame is two 16-bit samples. The 36 counts the header bytes after the RIFF size field, so
    // 1000 frames give sizes of 4000 and 4036.
    const uint32_t data = frames * 4;
    return "RIFF" + u32(36 + data) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
           u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(data);
}

bool read_audio(const std::string &path, audio_data &out)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return false;
    out = audio_data{};
    out.format = info.format;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.frames = info.frames;
    out.ints.resize(static_cast<size_t>(info.frames * info.channels));
    out.floats.resize(out.ints.size());
    const sf_count_t got_ints = sf_readf_int(file, out.ints.data(), info.frames);
    // The first read left the position at the end; without the seek the float read would get no
    // frames.
    sf_seek(file, 0, SEEK_SET);
    const sf_count_t got_floats = sf_readf_float(file, out.floats.data(), info.frames);
    sf_close(file);
    return got_ints == info.frames && got_floats == info.frames;
}

/* Test audio: sample values on a chosen bit grid, written and read back with
 * libsndfile. Integer samples are held left-justified in 32 bits, as
 * libsndfile's int functions use them. */
#ifndef RINGMOD_TOOL_TEST_AUDIO_FILES_H
#define RINGMOD_TOOL_TEST_AUDIO_FILES_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

struct audio_data {
    int format = 0; /* libsndfile container | sample format */
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::vector<int32_t> ints; /* left-justified, frames x channels */
    std::vector<float> floats; /* the same samples as floats, 1.0 full scale */
};

/* `frames` x `channels` values that use all of `bits` (8 to 24) bits: the
 * extremes, zero and small values first, then a pseudo-random spread.
 * Returned left-justified in 32 bits. */
std::vector<int32_t> grid_samples(int64_t frames, int channels, int bits, uint32_t seed = 1);

/* Writes a file with the samples given left-justified; float formats get
 * value / 2^31. False when libsndfile refuses. */
bool write_audio(const std::string &path, int format, int rate, int channels,
                 const std::vector<int32_t> &ints);

/* A 16-bit stereo WAV header at 44100 Hz announcing `frames` frames, for
 * tests that feed the tool through a pipe. */
std::string wav_header(uint32_t frames);

/* Reads a whole file, both as ints and as floats. False when it cannot. */
bool read_audio(const std::string &path, audio_data &out);

#endif

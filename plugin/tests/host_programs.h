/* Running another program through the shell, and reading and writing the
 * float WAV files the host programs exchange with the tests. */
#ifndef RINGMOD_PLUGIN_TEST_HOST_PROGRAMS_H
#define RINGMOD_PLUGIN_TEST_HOST_PROGRAMS_H

#include <string>
#include <vector>

struct command_result {
    int status;          /* the shell's exit status */
    std::string output;  /* stdout and stderr together */
};

/* Runs command with sh -c, stderr joined to stdout. */
command_result run_command(const std::string &command);

/* A shell word quoting text. */
std::string quoted(const std::string &text);

/* The number as the command lines give it ("%.9g"). */
std::string number(float value);

struct wav_samples {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  /* interleaved; empty when the file is unreadable */
};

/* Writes a 32-bit float WAV file; false when it cannot. */
bool write_float_wav(const std::string &path, int rate, int channels, const std::vector<float> &samples);

/* Reads any file libsndfile reads, as floats (exact for 32-bit float files). */
wav_samples read_wav(const std::string &path);

#endif

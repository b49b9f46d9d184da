/* Where the samples come from: an audio file read through libsndfile, or the
 * built-in demo signal, handed out one block at a time. */
#ifndef RINGMOD_TOOL_AUDIO_SOURCE_H
#define RINGMOD_TOOL_AUDIO_SOURCE_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "options.h"

struct audio_source {
    SNDFILE *file = nullptr; /* null for the demo signal */
    int fd = -1;
    std::string name; /* the file name as given ("-" for standard input) */
    int32_t rate = 0;
    int32_t channels = 0;
    int64_t frames = -1;      /* -1 when not known ahead (a pipe without a usable length) */
    int64_t declared_frames = -1; /* what the header declares, -1 when it does not say */
    int sf_format = 0;        /* libsndfile's container | sample format of the input */
    int32_t voice_format = 0; /* ZOT_PCM16 or ZOT_FLOAT32: what read_source delivers */
    int64_t position = 0;     /* frames handed out so far */
    std::vector<int> channel_map; /* SF_CHANNEL_MAP_ per channel; empty when the input names no speakers */
    bool stopped = false;     /* decoding failed inside the declared length: the input ends there */
};

/* How messages name the input: "standard input" for "-", else "input file 'NAME'". */
std::string input_target(const std::string &path);

/* Opens an input file ("-": standard input) for reading, checking that it is
 * audio with at least one channel and that its header is whole. A FIFO or a
 * character device is read as a stream, as standard input is. With
 * `raw.given` the file is headerless audio of that layout. Called once by
 * main; on failure nothing stays open (standard input itself is never
 * closed). */
bool open_file_source(const std::string &path, const raw_layout &raw, audio_source &source, failure &why);

/* Sets up the demo signal (see demo_signal.h) as the source. */
void open_demo_source(audio_source &source);

/* Reads up to `frames` frames into `buffer` (int16_t or float, interleaved, as
 * voice_format says) and returns how many it read: 0 at the end, -1 on a read
 * error (with `why` filled). A decoding error before the length the header
 * declares ends the input instead (a file cut short). Called once per block;
 * allocates nothing. */
int64_t read_source(audio_source &source, void *buffer, int32_t frames, failure &why);

/* Closes the file; safe on a source that never opened. */
void close_source(audio_source &source);

#endif

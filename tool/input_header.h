/* What an input file's header says, read from the file itself: libsndfile
 * fits its frame count to what a file holds and names no field it refuses,
 * so the frames a header declares, whether the header is whole, and which
 * field makes a header impossible are looked up here. */
#ifndef RINGMOD_TOOL_INPUT_HEADER_H
#define RINGMOD_TOOL_INPUT_HEADER_H

#include <cstdint>
#include <string>

struct header_claim {
    bool complete = true; /* false only when the file ends inside a chunk header before the samples */
    int64_t frames = -1;  /* the frames the header declares; -1 when it does not say, or for other formats */
};

/* For a regular file open on `fd`, known by its first bytes as WAV (RIFF),
 * Wave64, AIFF or AU, with frames of `frame_bytes` bytes (0 when not known):
 * the data chunk's declared length and whether its header is whole. Other
 * files get the default claim. Reads with pread, so the file position
 * stays. */
header_claim read_header_claim(int fd, int64_t frame_bytes);

/* For a file libsndfile refused: the header field that no file can have,
 * as words for a sentence ("declares a sample rate of 0 Hz"), or empty
 * when no such field is found. Knows WAV, Wave64, AIFF and AU. */
std::string impossible_field(int fd);

#endif

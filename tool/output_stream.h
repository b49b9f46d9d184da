/* Audio written to a pipe: libsndfile believes it writes a file it can seek
 * in, the header is held back until the first samples are out, its lengths
 * are then marked unknown, and the header rewrite at the end is dropped. */
#ifndef RINGMOD_TOOL_OUTPUT_STREAM_H
#define RINGMOD_TOOL_OUTPUT_STREAM_H

#include <sndfile.h>

#include <cstdint>
#include <vector>

struct output_stream {
    int fd = -1;
    int major = 0;                      /* libsndfile's container, for the header's length fields */
    std::vector<unsigned char> pending; /* what libsndfile wrote before the stream started */
    bool started = false;               /* the pending bytes went out; later writes go straight on */
    int64_t position = 0;               /* where libsndfile's next write lands */
    int64_t length = 0;                 /* the end of what libsndfile wrote */
    int64_t sent = 0;                   /* where, in libsndfile's count, what went to `fd` ends */
    int error = 0;                      /* errno of the write that failed, 0 if none */
};

/* The callbacks for sf_open_virtual, with an output_stream as user data. */
SF_VIRTUAL_IO stream_callbacks();

/* Marks the lengths in the held-back header unknown, as streaming writers
 * do, and writes out everything held back. Called once, after the first
 * samples were handed to libsndfile. False with `error` set when the write
 * fails. */
bool start_stream(output_stream &stream);

/* After sf_close: writes what is still held back unchanged (a stream that
 * never started holds the whole file, with its true lengths). */
bool end_stream(output_stream &stream);

#endif

/* The render loop: source block in, through the host's driver and the
 * filtered voice, rendered block out to the output file. */
#ifndef RINGMOD_TOOL_RENDER_LOOP_H
#define RINGMOD_TOOL_RENDER_LOOP_H

#include <cstdint>

#include "audio_source.h"
#include "failure.h"
#include "host_session.h"
#include "output_file.h"
#include "progress.h"

/* Where rendered frames go. `write` gets whole chunks of frames in
 * `render_format` (a ZOT_OUT_ value); it may change them in place and must
 * allocate nothing. */
struct render_sink {
    int32_t render_format = 0;
    bool (*write)(void *target, void *frames, int64_t count, failure &why) = nullptr;
    void *target = nullptr;
};

/* Renders the whole source in blocks of at most `block_frames` into `sink`
 * and returns the frames rendered, or -1 when a step failed (`why` filled). */
int64_t render_into(audio_source &source, host_session &host, const render_sink &sink, int32_t block_frames,
                    progress_line &progress, failure &why);

/* Renders the whole source in blocks of at most `block_frames` and returns
 * the frames written. The file is read and written in chunks of whole blocks;
 * memory is fixed by the chunk size, not the file's length: the two buffers
 * are sized once and nothing is allocated per block.
 * Returns -1 on failure (`why` filled; the output is not finished). */
int64_t render_all(audio_source &source, host_session &host, output_file &out, int32_t block_frames,
                   progress_line &progress, failure &why);

#endif

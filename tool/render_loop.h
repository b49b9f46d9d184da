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

/* Renders the whole source in blocks of at most `block_frames` and returns
 * the frames written. The file is read and written in chunks of whole blocks;
 * memory is fixed by the chunk size, not the file's length: the two buffers
 * are sized once and nothing is allocated per block.
 * Returns -1 on failure (`why` filled; the output is not finished). */
int64_t render_all(audio_source &source, host_session &host, output_file &out, int32_t block_frames,
                   progress_line &progress, failure &why);

#endif

/* How many frames one render block may hold: the filter renders each block
 * into its 512,000-byte scratch area of 32-bit values. */
#ifndef RINGMOD_TOOL_RENDER_LIMITS_H
#define RINGMOD_TOOL_RENDER_LIMITS_H

#include <cstdint>

#include "zot_module_api.h"

constexpr int32_t FILTER_SCRATCH_BYTES = ZOT_FILTER_SCRATCH_BYTES;
constexpr int32_t MAX_BLOCK_FRAMES_MONO = FILTER_SCRATCH_BYTES / 4;

/* The largest block for an input of `channels` channels: every voice is mono
 * or a stereo pair, and renders into the scratch area on its own. */
constexpr int32_t max_block_frames(int32_t channels)
{
    return MAX_BLOCK_FRAMES_MONO / (channels >= 2 ? 2 : 1);
}

#endif

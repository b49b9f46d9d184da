/* Which of an input's channels become one voice: with a channel map (a
 * speaker per channel), each left/right pair a stereo voice and every other
 * channel (centre, LFE, ...) a mono voice; without one, channels 1-2, 3-4,
 * ... in turn, and an odd last channel mono. */
#ifndef RINGMOD_TOOL_CHANNEL_LAYOUT_H
#define RINGMOD_TOOL_CHANNEL_LAYOUT_H

#include <cstdint>
#include <vector>

/* The input channels (counted from 0) of one voice: `count` is 1 or 2, and
 * the second is the one that gets the cosine carrier. */
struct channel_group {
    int32_t channel[2] = {0, 0};
    int32_t count = 0;
};

/* The voices for `channels` channels with libsndfile's channel map `map`
 * (SF_CHANNEL_MAP_ values, one per channel; empty when the input has none),
 * in the order of their first channel. */
std::vector<channel_group> group_channels(int32_t channels, const std::vector<int> &map);

#endif

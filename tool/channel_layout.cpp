/* Pairing an input's channels by the speakers its channel map names. */
#include "channel_layout.h"

#include <sndfile.h>

namespace {

/* The right-hand speaker that pairs with a left-hand one, or 0. */
int right_of(int left)
{
    switch (left) {
    case SF_CHANNEL_MAP_LEFT: return SF_CHANNEL_MAP_RIGHT;
    case SF_CHANNEL_MAP_FRONT_LEFT: return SF_CHANNEL_MAP_FRONT_RIGHT;
    case SF_CHANNEL_MAP_REAR_LEFT: return SF_CHANNEL_MAP_REAR_RIGHT;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER;
    case SF_CHANNEL_MAP_SIDE_LEFT: return SF_CHANNEL_MAP_SIDE_RIGHT;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return SF_CHANNEL_MAP_TOP_FRONT_RIGHT;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return SF_CHANNEL_MAP_TOP_REAR_RIGHT;
    default: return 0;
    }
}

}  // namespace

std::vector<channel_group> group_channels(int32_t channels, const std::vector<int> &map)
{
    std::vector<channel_group> groups;
    // A map of the wrong length cannot name every channel, so an empty one also ends here and
    // channels pair by position. Five channels give 0-1, 2-3 and a mono 4.
    if (map.size() != static_cast<size_t>(channels)) {
        for (int32_t first = 0; first < channels; first += 2) {
            channel_group group;
            group.count = channels - first >= 2 ? 2 : 1;
            group.channel[0] = first;
            // Equals `first` for a mono group, so both entries always hold a valid channel index.
            group.channel[1] = first + group.count - 1;
            groups.push_back(group);
        }
        return groups;
    }
    // Marks right-hand channels already claimed by an earlier left, so the outer loop does not
    // give them a second voice. A map of left, right, centre, LFE, rear left, rear right yields
    // 0-1, 2, 3 and 4-5.
    std::vector<bool> taken(map.size(), false);
    for (int32_t i = 0; i < channels; ++i) {
        if (taken[static_cast<size_t>(i)])
            continue;
        channel_group group;
        group.channel[0] = group.channel[1] = i;
        group.count = 1;
        const int right = right_of(map[static_cast<size_t>(i)]);
        // The test for 0 keeps an unpaired speaker such as the centre from matching a map entry
        // that is itself 0, libsndfile's invalid value.
        for (int32_t j = i + 1; right != 0 && j < channels; ++j)
            if (!taken[static_cast<size_t>(j)] && map[static_cast<size_t>(j)] == right) {
                group.channel[1] = j;
                group.count = 2;
                taken[static_cast<size_t>(j)] = true;
                break;
            }
        groups.push_back(group);
    }
    return groups;
}

/* The built-in test signal of --demo: two seconds of an A major chord, then
 * two seconds of a rising sine sweep, the same on both channels. */
#ifndef RINGMOD_TOOL_DEMO_SIGNAL_H
#define RINGMOD_TOOL_DEMO_SIGNAL_H

#include <cstdint>

constexpr int32_t DEMO_RATE = 44100;
constexpr int32_t DEMO_CHANNELS = 2;

/* The signal's length in frames. */
int64_t demo_frames();

/* Writes the frames from `first` on (at most `frames`, fewer at the end) as
 * interleaved stereo floats and returns how many. Each sample depends only on
 * its frame index, so any block size gives the same signal. */
int64_t demo_fill(int64_t first, int32_t frames, float *out);

#endif

/* What a file render and a playback share: the source (INPUT or the demo)
 * opened and checked against the block size, the filter started for its
 * channels, and the words of the closing line. */
#ifndef RINGMOD_TOOL_RUN_INPUT_H
#define RINGMOD_TOOL_RUN_INPUT_H

#include <cstdint>
#include <string>

#include "audio_source.h"
#include "failure.h"
#include "host_session.h"
#include "options.h"

/* Opens the demo signal or options.input. Called once per run. */
bool open_input(const tool_options &options, audio_source &source, failure &why);

/* A usage failure when --block is larger than the filter's scratch area
 * holds for the source's channels. */
bool check_block_size(const tool_options &options, const audio_source &source, failure &why);

/* start_filter for the source's rate, channel groups and sample format. */
bool start_source_filter(const tool_options &options, const audio_source &source, host_session &host,
                         filter_settings &settings, failure &why);

/* "mono", "stereo" or "6-channel". */
std::string channels_text(int32_t channels);

/* "44100 Hz stereo, 4.00 s" for `frames` frames of the source. */
std::string shape_text(const audio_source &source, int64_t frames);

/* "at freq 440 Hz, mode 1, mix 0.5". */
std::string settings_text(const filter_settings &settings);

#endif

/* The source and filter steps a render and a playback both take. */
#include "run_input.h"

#include <cstdio>

#include "channel_layout.h"
#include "render_limits.h"

// Prepares a run and words what is said about it. A source is opened first, from the demo signal
// or the named input, because the later steps read its channels, rate, channel map and sample
// format to check --block and to start the filter. A step that fails fills `why`. The text helpers
// change nothing and return new strings.
bool open_input(const tool_options &options, audio_source &source, failure &why)
{
    if (!options.demo)
        return open_file_source(options.input, options.raw, source, why);
    open_demo_source(source);
    return true;
}

bool check_block_size(const tool_options &options, const audio_source &source, failure &why)
{
    // Two channels halve the limit: the 512,000-byte area holds 128,000 mono frames but 64,000 for
    // stereo. Six channels also get 64,000, as their voices render one at a time. A block equal to
    // the limit passes.
    const int32_t limit = max_block_frames(source.channels);
    if (options.block_frames <= limit)
        return true;
    const std::string what = options.demo ? std::string("the stereo demo signal")
                                          : channels_text(source.channels) + " " +
                                                (source.name == "-" ? "standard input" : "input " + named(source.name));
    return fail(why, EXIT_USAGE,
                "--block " + std::to_string(options.block_frames) + " is too large for " + what +
                    ": the filter's scratch area holds at most " + std::to_string(limit) + " frames.");
}

bool start_source_filter(const tool_options &options, const audio_source &source, host_session &host,
                         filter_settings &settings, failure &why)
{
    return start_filter(options, source.rate, group_channels(source.channels, source.channel_map),
                        source.voice_format, host, settings, why);
}

std::string channels_text(int32_t channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + "-channel";
}

std::string shape_text(const audio_source &source, int64_t frames)
{
    char seconds[32];
    // The cast makes this a floating-point division: 66,150 frames at 44,100 Hz give "1.50 s",
    // where integers would give 1.
    std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(frames) / source.rate);
    return std::to_string(source.rate) + " Hz " + channels_text(source.channels) + ", " + seconds;
}

std::string settings_text(const filter_settings &settings)
{
    char text[128];
    std::snprintf(text, sizeof text, "at freq %g Hz, mode %g, mix %g", static_cast<double>(settings.freq),
                  static_cast<double>(settings.mode), static_cast<double>(settings.mix));
    return text;
}

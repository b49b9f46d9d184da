/* Plays the filtered signal: the source and the host as for a file render,
 * rendered as float frames into the audio device. */
#include "play.h"

#include <cstdio>
#include <string>

#include "audio_device.h"
#include "audio_source.h"
#include "failure.h"
#include "host_session.h"
#include "progress.h"
#include "render_limits.h"
#include "render_loop.h"
#include "zot_application_api.h"

namespace {

/* Everything a playback opens, so one place closes it whatever step failed. */
struct play_state {
    audio_source source;
    host_session host;
    audio_device device;
    progress_line progress;
};

std::string source_text(const tool_options &options, const audio_source &source)
{
    return options.demo ? std::string("the demo signal") : named(source.name);
}

bool play(const tool_options &options, play_state &state, failure &why)
{
    if (options.demo)
        open_demo_source(state.source);
    else if (!open_file_source(options.input, options.raw, state.source, why))
        return false;
    audio_source &source = state.source;
    const int32_t limit = max_block_frames(source.channels);
    if (options.block_frames > limit)
        return fail(why, EXIT_USAGE,
                    "--block " + std::to_string(options.block_frames) + " is too large for " +
                        source_text(options, source) + ": the filter's scratch area holds at most " +
                        std::to_string(limit) + " frames.");

    filter_settings settings;
    if (!start_filter(options, source.rate, group_channels(source.channels, source.channel_map), source.voice_format,
                      state.host, settings, why))
        return false;

    /* While the device is open a signal is deferred and stops the playback
     * at the next piece; a render stuck on its input needs a second one. */
    if (!open_device(state.device, source.rate, source.channels, source.frames, why))
        return false;
    /* Playback takes real time: any known length gets a progress line. */
    start_progress(state.progress, options.quiet, source.frames, source.rate, 0.0);
    state.device.progress = &state.progress;
    const render_sink sink{ZOT_OUT_FLOAT32, write_device, &state.device};
    const int64_t frames = render_into(source, state.host, sink, options.block_frames, state.progress, why);
    if (frames < 0 || !finish_device(state.device, why))
        return false;
    end_progress(state.progress);

    if (!options.quiet) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(frames) / source.rate);
        std::fprintf(stderr, "ringmod: played %s (%d Hz %s, %s) on %s at freq %g Hz, mode %g, mix %g.\n",
                     source_text(options, source).c_str(), source.rate,
                     source.channels == 1 ? "mono" : "stereo", seconds, named(state.device.name).c_str(),
                     static_cast<double>(settings.freq), static_cast<double>(settings.mode),
                     static_cast<double>(settings.mix));
    }
    return true;
}

}  // namespace

int play_input(const tool_options &options)
{
    play_state state;
    failure why;
    const bool ok = play(options, state, why);
    end_progress(state.progress);
    close_device(state.device);
    close_host(state.host);
    close_source(state.source);
    if (!ok) {
        std::fprintf(stderr, "ringmod: %s\n", why.message.c_str());
        return why.code;
    }
    return EXIT_OK;
}

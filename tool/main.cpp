/* ringmod: runs an audio file (or the demo signal) through the filter module
 * as the zot32 host would, and writes the result. */
#include <cstdio>
#include <string>

#include "audio_source.h"
#include "batch.h"
#include "failure.h"
#include "host_session.h"
#include "interrupt.h"
#include "options.h"
#include "output_file.h"
#include "output_format.h"
#include "play.h"
#include "progress.h"
#include "render_limits.h"
#include "render_loop.h"

namespace {

/* Everything a run opens, so one place closes it whatever step failed. */
struct run_state {
    audio_source source;
    host_session host;
    output_file out;
    progress_line progress;
};

/* "mono", "stereo" or "6-channel". */
std::string channels_text(int32_t channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + "-channel";
}

std::string seconds_text(int64_t frames, int32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

bool run(const tool_options &options, run_state &state, failure &why)
{
    if (!check_output_path(options.output, options.output_dir_fd, state.out, why))
        return false;
    int major = 0;
    if (!output_container(options.output, options.output_type, major, why))
        return false;

    if (options.demo)
        open_demo_source(state.source);
    else if (!open_file_source(options.input, options.raw, state.source, why))
        return false;
    audio_source &source = state.source;
    if (!check_not_input(state.out, source.fd, source.name, why))
        return false;
    const int32_t limit = max_block_frames(source.channels);
    if (options.block_frames > limit)
        return fail(why, EXIT_USAGE,
                    "--block " + std::to_string(options.block_frames) + " is too large for " +
                        (options.demo ? std::string("the stereo demo signal")
                                      : channels_text(source.channels) + " " +
                                            (source.name == "-" ? "standard input" : "input " + named(source.name))) +
                        ": the filter's scratch area holds at most " + std::to_string(limit) + " frames.");
    output_plan plan;
    if (!plan_output(options.output, major, source.sf_format, options.format, source.channels, source.rate,
                     source.channel_map, plan, why))
        return false;

    filter_settings settings;
    if (!start_filter(options, source.rate, group_channels(source.channels, source.channel_map), source.voice_format,
                      state.host, settings, why))
        return false;

    if (!create_output(state.out, plan, source.rate, source.channels, why))
        return false;
    start_progress(state.progress, options.quiet, source.frames, source.rate);
    const int64_t frames =
        render_all(source, state.host, state.out, options.block_frames, state.progress, why);
    end_progress(state.progress);
    if (frames < 0 || !finish_output(state.out, why))
        return false;

    /* A cut-short input is rendered as far as it goes, with a warning even
     * under --quiet: the output is shorter than the header promised. */
    if (source.declared_frames > frames)
        std::fprintf(stderr,
                     "ringmod: warning: %s ends after %lld frames, but its header declares %lld "
                     "frames; the output holds the %lld frames that were there.\n",
                     input_target(source.name).c_str(), static_cast<long long>(frames),
                     static_cast<long long>(source.declared_frames), static_cast<long long>(frames));

    else if (frames == 0 && !options.demo)
        std::fprintf(stderr, "ringmod: warning: %s holds no audio frames; the output is empty.\n",
                     input_target(source.name).c_str());

    if (!options.quiet)
        std::fprintf(stderr, "ringmod: wrote %s (%s, %d Hz %s, %s) at freq %g Hz, mode %g, mix %g.\n",
                     options.output == "-" ? "standard output" : named(options.output).c_str(), plan.description.c_str(), source.rate,
                     channels_text(source.channels).c_str(), seconds_text(frames, source.rate).c_str(),
                     static_cast<double>(settings.freq), static_cast<double>(settings.mode),
                     static_cast<double>(settings.mix));
    return true;
}

/* One INPUT (or the demo) to one OUTPUT; returns the exit code. The
 * many-files form runs this in each worker process. */
int render_file(const tool_options &options)
{
    failure why;
    run_state state;
    const bool ok = run(options, state, why);
    end_progress(state.progress);
    discard_output(state.out);
    close_host(state.host);
    close_source(state.source);
    if (!ok) {
        std::fprintf(stderr, "ringmod: %s\n", why.message.c_str());
        return why.code;
    }
    return EXIT_OK;
}

}  // namespace

int main(int argc, char **argv)
{
    install_interrupt_handlers();
    tool_options options;
    failure why;
    switch (parse_options(argc, argv, options, why)) {
    case PARSE_DONE: return EXIT_OK;
    case PARSE_FAILED: std::fprintf(stderr, "ringmod: %s\n", why.message.c_str()); return why.code;
    case PARSE_RUN: break;
    }
    if (options.play)
        return play_input(options);
    if (!options.output_dir.empty())
        return run_batch(options, render_file);
    return render_file(options);
}

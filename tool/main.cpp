/* ringmod: runs an audio file (or the demo signal) through the filter module
 * as the zot32 host would, and writes the result. */
#include <cstdio>

#include "audio_source.h"
#include "batch.h"
#include "failure.h"
#include "host_session.h"
#include "interrupt.h"
#include "options.h"
#include "output_file.h"
#include "output_format.h"
#include "play.h"
#include "owned.h"
#include "progress.h"
#include "render_loop.h"
#include "run_input.h"

namespace {

/* One INPUT (or the demo) to one OUTPUT; everything it opens is closed by
 * its owner when it returns. */
bool run(const tool_options &options, failure &why)
{
    owned<audio_source, close_source> source;
    owned<host_session, close_host> host;
    owned<output_file, discard_output> out;
    owned<progress_line, end_progress> progress;

    if (!check_output_path(options.output, options.output_dir_fd, out, why))
        return false;
    int major = 0;
    if (!output_container(options.output, options.output_type, major, why))
        return false;
    if (!open_input(options, source, why) || !check_not_input(out, source.fd, source.name, why) ||
        !check_block_size(options, source, why))
        return false;
    output_plan plan;
    if (!plan_output(options.output, major, source.sf_format, options.format, source.channels, source.rate,
                     source.channel_map, plan, why))
        return false;

    filter_settings settings;
    if (!start_source_filter(options, source, host, settings, why))
        return false;

    if (!create_output(out, plan, source.rate, source.channels, why))
        return false;
    start_progress(progress, options.quiet, source.frames, source.rate);
    const int64_t frames = render_all(source, host, out, options.block_frames, progress, why);
    end_progress(progress);
    if (frames < 0 || !finish_output(out, why))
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
        std::fprintf(stderr, "ringmod: wrote %s (%s, %s) %s.\n",
                     options.output == "-" ? "standard output" : named(options.output).c_str(),
                     plan.description.c_str(), shape_text(source, frames).c_str(), settings_text(settings).c_str());
    return true;
}

/* One INPUT (or the demo) to one OUTPUT; returns the exit code. The
 * many-files form runs this in each worker process. */
int render_file(const tool_options &options)
{
    failure why;
    return run(options, why) ? EXIT_OK : report_failure(why);
}

}  // namespace

int main(int argc, char **argv)
{
    install_interrupt_handlers();
    tool_options options;
    failure why;
    switch (parse_options(argc, argv, options, why)) {
    case PARSE_DONE: return EXIT_OK;
    case PARSE_FAILED: return report_failure(why);
    case PARSE_RUN: break;
    }
    if (options.play)
        return play_input(options);
    if (!options.output_dir.empty())
        return run_batch(options, render_file);
    return render_file(options);
}

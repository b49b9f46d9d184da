/* Plays the filtered signal: the source and the host as for a file render,
 * rendered as float frames into the audio device. */
#include "play.h"

#include <cstdio>
#include <string>

#include "audio_device.h"
#include "audio_source.h"
#include "failure.h"
#include "host_session.h"
#include "owned.h"
#include "progress.h"
#include "render_loop.h"
#include "run_input.h"
#include "zot_application_api.h"

namespace {

/* Plays the source; everything it opens is closed by its owner when it returns. */
bool play(const tool_options &options, failure &why)
{
    owned<audio_source, close_source> source;
    owned<host_session, close_host> host;
    owned<audio_device, close_device> device;
    owned<progress_line, end_progress> progress;

    if (!open_input(options, source, why) || !check_block_size(options, source, why))
        return false;
    filter_settings settings;
    if (!start_source_filter(options, source, host, settings, why))
        return false;

    /* While the device is open a signal is deferred and stops the playback
     * at the next piece; a render stuck on its input needs a second one. */
    if (!open_device(device, source.rate, source.channels, source.frames, why))
        return false;
    /* Playback takes real time: any known length gets a progress line. */
    start_progress(progress, options.quiet, source.frames, source.rate, 0.0);
    device.progress = &progress;
    const render_sink sink{ZOT_OUT_FLOAT32, write_device, &device};
    const int64_t frames = render_into(source, host, sink, options.block_frames, progress, why);
    if (frames < 0 || !finish_device(device, why))
        return false;
    end_progress(progress);

    if (!options.quiet)
        std::fprintf(stderr, "ringmod: played %s (%s) on %s %s.\n",
                     options.demo ? "the demo signal" : named(source.name).c_str(), shape_text(source, frames).c_str(),
                     named(device.name).c_str(), settings_text(settings).c_str());
    return true;
}

}  // namespace

int play_input(const tool_options &options)
{
    failure why;
    return play(options, why) ? EXIT_OK : report_failure(why);
}

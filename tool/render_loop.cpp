/* Streams the source through the host block by block. The filter's carrier
 * phase lives in the voice, so the output does not depend on the block size. */
#include "render_loop.h"

#include <vector>

#include "zot_host.h"

namespace {

size_t sample_bytes(int32_t format)
{
    return format == ZOT_PCM16 || format == ZOT_OUT_PCM16 ? 2 : 4;
}

}  // namespace

int64_t render_all(audio_source &source, host_session &host, output_file &out, int32_t block_frames,
                   progress_line &progress, failure &why)
{
    const size_t values = static_cast<size_t>(block_frames) * static_cast<size_t>(source.channels);
    /* int32_t elements keep both buffers aligned for any of the sample types. */
    std::vector<int32_t> in((values * sample_bytes(source.voice_format) + 3) / 4);
    std::vector<int32_t> rendered((values * sample_bytes(out.plan.render_format) + 3) / 4);

    int64_t done = 0;
    for (;;) {
        const int64_t frames = read_source(source, in.data(), block_frames, why);
        if (frames < 0)
            return -1;
        if (frames == 0)
            break;
        ZOT_voice_set_source(host.voice, in.data(), frames);
        const int32_t played =
            ZOT_render(host.driver, rendered.data(), out.plan.render_format, static_cast<int32_t>(frames));
        if (played != frames) {
            fail(why, EXIT_MODULE,
                 "The host rendered " + std::to_string(played) + " of " + std::to_string(frames) +
                     " frames at frame " + std::to_string(done) + " (" + ZOT_error() + ").");
            return -1;
        }
        if (!write_output(out, rendered.data(), frames, why))
            return -1;
        done += frames;
        update_progress(progress, done);
    }
    return done;
}

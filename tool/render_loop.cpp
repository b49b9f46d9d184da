/* Streams the source through the host block by block. The filter's carrier
 * phase lives in the voice, so the output does not depend on the block size. */
#include "render_loop.h"

#include <vector>

#include "zot_host.h"

namespace {

/* Files are read and written in chunks of at least this many frames, however
 * small the render block: small reads and writes cost more than the filter. */
constexpr int64_t IO_CHUNK_FRAMES = 65536;

size_t sample_bytes(int32_t format)
{
    return format == ZOT_PCM16 || format == ZOT_OUT_PCM16 ? 2 : 4;
}

bool write_to_file(void *target, void *frames, int64_t count, failure &why)
{
    return write_output(*static_cast<output_file *>(target), frames, count, why);
}

}  // namespace

int64_t render_into(audio_source &source, host_session &host, const render_sink &sink, int32_t block_frames,
                    progress_line &progress, failure &why)
{
    const int64_t blocks_per_chunk = (IO_CHUNK_FRAMES + block_frames - 1) / block_frames;
    const int64_t chunk_frames = blocks_per_chunk * block_frames;
    const size_t in_frame_bytes = static_cast<size_t>(source.channels) * sample_bytes(source.voice_format);
    const size_t out_frame_bytes = static_cast<size_t>(source.channels) * sample_bytes(sink.render_format);
    /* int32_t elements keep both buffers aligned for any of the sample types. */
    std::vector<int32_t> in((static_cast<size_t>(chunk_frames) * in_frame_bytes + 3) / 4);
    std::vector<int32_t> rendered((static_cast<size_t>(chunk_frames) * out_frame_bytes + 3) / 4);
    auto *const in_bytes = reinterpret_cast<const char *>(in.data());
    auto *const out_bytes = reinterpret_cast<char *>(rendered.data());

    int64_t done = 0;
    for (;;) {
        const int64_t frames = read_source(source, in.data(), static_cast<int32_t>(chunk_frames), why);
        if (frames < 0)
            return -1;
        if (frames == 0)
            break;
        for (int64_t at = 0; at < frames; at += block_frames) {
            const int64_t block = frames - at < block_frames ? frames - at : block_frames;
            ZOT_voice_set_source(host.voice, in_bytes + at * static_cast<int64_t>(in_frame_bytes), block);
            const int32_t played = ZOT_render(host.driver, out_bytes + at * static_cast<int64_t>(out_frame_bytes),
                                              sink.render_format, static_cast<int32_t>(block));
            if (played != block) {
                fail(why, EXIT_MODULE,
                     "The host rendered " + std::to_string(played) + " of " + std::to_string(block) +
                         " frames at frame " + std::to_string(done + at) + " (" + ZOT_error() + ").");
                return -1;
            }
        }
        if (!sink.write(sink.target, rendered.data(), frames, why))
            return -1;
        done += frames;
        update_progress(progress, done);
    }
    return done;
}

int64_t render_all(audio_source &source, host_session &host, output_file &out, int32_t block_frames,
                   progress_line &progress, failure &why)
{
    const render_sink sink{out.plan.render_format, write_to_file, &out};
    return render_into(source, host, sink, block_frames, progress, why);
}

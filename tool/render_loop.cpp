/* Streams the source through the host block by block. The filter's carrier
 * phase lives in the voice, so the output does not depend on the block size.
 * An input of more than two channels is split into its lanes (see
 * host_session.h), every lane's driver renders each block in turn (the host
 * is single-threaded), and their outputs are interleaved again. */
#include "render_loop.h"

#include <cstring>
#include <vector>

#include "zot_application_api.h"

namespace {

/* Files are read and written in chunks of at least this many frames, however
 * small the render block: small reads and writes cost more than the filter. */
constexpr int64_t IO_CHUNK_FRAMES = 65536;

/* Bytes per sample of the voice's data: ZOT_PCM16 or ZOT_FLOAT32. */
size_t voice_sample_bytes(int32_t voice_format)
{
    return voice_format == ZOT_PCM16 ? 2 : 4;
}

/* Bytes per sample the host renders: ZOT_OUT_PCM16, ZOT_OUT_PCM24_IN_32 or ZOT_OUT_FLOAT32. */
size_t render_sample_bytes(int32_t render_format)
{
    return render_format == ZOT_OUT_PCM16 ? 2 : 4;
}

bool write_to_file(void *target, void *frames, int64_t count, failure &why)
{
    return write_output(*static_cast<output_file *>(target), frames, count, why);
}

/* A lane's share of one chunk: its channels of the input, and its rendered frames. */
struct lane_buffers {
    std::vector<int32_t> in, out;
};

/* Copies `frames` frames of the lane's channels between an interleaved
 * buffer of `channels` channels and the lane's own; `to_lane` says which way. */
void copy_lane(char *all, char *lane, int64_t frames, int32_t channels, const host_lane &carried, size_t sample,
               bool to_lane)
{
    const size_t all_frame = static_cast<size_t>(channels) * sample;
    for (int64_t f = 0; f < frames; ++f, all += all_frame)
        for (int32_t k = 0; k < carried.channels; ++k, lane += sample) {
            char *a = all + static_cast<size_t>(carried.channel[k]) * sample;
            std::memcpy(to_lane ? lane : a, to_lane ? a : lane, sample);
        }
}

}  // namespace

int64_t render_into(audio_source &source, host_session &host, const render_sink &sink, int32_t block_frames,
                    progress_line &progress, failure &why)
{
    /* As many bytes per chunk as a stereo input's, for any channel count. */
    const int64_t chunk_target = IO_CHUNK_FRAMES * 2 / (source.channels > 2 ? source.channels : 2);
    const int64_t blocks_per_chunk =
        chunk_target > block_frames ? (chunk_target + block_frames - 1) / block_frames : 1;
    const int64_t chunk_frames = blocks_per_chunk * block_frames;
    const size_t in_sample = voice_sample_bytes(source.voice_format);
    const size_t out_sample = render_sample_bytes(sink.render_format);
    const size_t in_frame_bytes = static_cast<size_t>(source.channels) * in_sample;
    const size_t out_frame_bytes = static_cast<size_t>(source.channels) * out_sample;
    /* int32_t elements keep both buffers aligned for any of the sample types. */
    std::vector<int32_t> in((static_cast<size_t>(chunk_frames) * in_frame_bytes + 3) / 4);
    std::vector<int32_t> rendered((static_cast<size_t>(chunk_frames) * out_frame_bytes + 3) / 4);
    /* One lane renders straight from and into the chunk buffers; more get
     * their own, filled and emptied once per chunk. */
    const bool split = host.lanes.size() > 1;
    std::vector<lane_buffers> lanes(split ? host.lanes.size() : 0);
    for (size_t i = 0; i < lanes.size(); ++i) {
        const size_t channels = static_cast<size_t>(host.lanes[i].channels);
        lanes[i].in.resize((static_cast<size_t>(chunk_frames) * channels * in_sample + 3) / 4);
        lanes[i].out.resize((static_cast<size_t>(chunk_frames) * channels * out_sample + 3) / 4);
    }

    int64_t done = 0;
    for (;;) {
        const int64_t frames = read_source(source, in.data(), static_cast<int32_t>(chunk_frames), why);
        if (frames < 0)
            return -1;
        if (frames == 0)
            break;
        for (size_t i = 0; i < lanes.size(); ++i)
            copy_lane(reinterpret_cast<char *>(in.data()), reinterpret_cast<char *>(lanes[i].in.data()), frames,
                      source.channels, host.lanes[i], in_sample, true);
        for (int64_t at = 0; at < frames; at += block_frames) {
            const int64_t block = frames - at < block_frames ? frames - at : block_frames;
            for (size_t i = 0; i < host.lanes.size(); ++i) {
                const host_lane &lane = host.lanes[i];
                const char *const lane_in = reinterpret_cast<const char *>(split ? lanes[i].in.data() : in.data());
                char *const lane_out = reinterpret_cast<char *>(split ? lanes[i].out.data() : rendered.data());
                const int64_t in_frame = lane.channels * static_cast<int64_t>(in_sample);
                const int64_t out_frame = lane.channels * static_cast<int64_t>(out_sample);
                ZOT_voice_set_source(lane.voice, lane_in + at * in_frame, block);
                const int32_t played =
                    ZOT_render(lane.driver, lane_out + at * out_frame, sink.render_format, static_cast<int32_t>(block));
                if (played != block) {
                    fail(why, EXIT_MODULE,
                         "The host rendered " + std::to_string(played) + " of " + std::to_string(block) +
                             " frames at frame " + std::to_string(done + at) + " (" + ZOT_error() + ").");
                    return -1;
                }
            }
        }
        for (size_t i = 0; i < lanes.size(); ++i)
            copy_lane(reinterpret_cast<char *>(rendered.data()), reinterpret_cast<char *>(lanes[i].out.data()),
                      frames, source.channels, host.lanes[i], out_sample, false);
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

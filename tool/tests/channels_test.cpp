/* Inputs of more than two channels: each pair of channels comes out as the
 * tool's stereo run on that pair alone, an odd last channel as its mono run,
 * interleaved again in the input's order. */
#include <fstream>

#include "tool_fixture.h"

namespace {

using ChannelsTest = ToolTest;

/* Channels [first, first + count) of interleaved `channels`-channel samples. */
template <typename T>
std::vector<T> columns(const std::vector<T> &all, int channels, int first, int count)
{
    std::vector<T> out;
    for (size_t frame = 0; frame * static_cast<size_t>(channels) < all.size(); ++frame)
        for (int c = first; c < first + count; ++c)
            out.push_back(all[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)]);
    return out;
}

TEST_F(ChannelsTest, EachPairEqualsTheStereoRunOnThatPairAlone)
{
    struct {
        const char *name;
        int channels;
        const char *extension;
        int format;
        int bits;
        std::vector<std::string> options;
    } cases[] = {
        {"3 channels: a pair, then a mono channel", 3, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16,
         {"--freq", "700", "--mix", "0.8"}},
        {"5 channels of float", 5, "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 24, {"--freq", "90", "--mix", "0.3"}},
        {"6 channels, sine on every channel", 6, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24,
         {"--freq", "1234", "--mode", "0", "--mix", "1"}},
        {"8 channels of 24-bit FLAC in blocks of 333 frames", 8, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24,
         {"--freq", "50", "--block", "333"}},
    };
    const int rate = 32000;
    const int64_t frames = 7000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string("in.") + c.extension, out = std::string("out.") + c.extension;
        const std::vector<int32_t> samples = make_input(in, c.format, rate, c.channels, frames, c.bits, 11);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {in, out});
        const run_result r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::to_string(rate) + " Hz " + std::to_string(c.channels) + "-channel"),
                  std::string::npos)
            << r.err;
        audio_data all;
        ASSERT_TRUE(read_audio(path(out), all));
        ASSERT_EQ(all.channels, c.channels);
        ASSERT_EQ(all.frames, frames);

        for (int first = 0; first < c.channels; first += 2) {
            const int count = c.channels - first >= 2 ? 2 : 1;
            SCOPED_TRACE("channels " + std::to_string(first + 1) + " to " + std::to_string(first + count));
            const std::string alone = std::string("alone.") + c.extension;
            const std::string alone_out = std::string("alone-out.") + c.extension;
            ASSERT_TRUE(write_audio(path(alone), c.format, rate, count, columns(samples, c.channels, first, count)));
            std::vector<std::string> alone_args = c.options;
            alone_args.insert(alone_args.end(), {"-q", alone, alone_out});
            const run_result single = run(alone_args);
            ASSERT_EQ(single.exit_code, 0) << single.err;
            audio_data expected;
            ASSERT_TRUE(read_audio(path(alone_out), expected));
            ASSERT_EQ(expected.channels, count);
            EXPECT_EQ(columns(all.ints, c.channels, first, count), expected.ints);
            EXPECT_EQ(columns(all.floats, c.channels, first, count), expected.floats);
        }
    }
}

TEST_F(ChannelsTest, AContainerThatHoldsFewerChannelsIsRefused)
{
    make_input("nine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 9, 100, 16);
    const run_result r = run({"nine.wav", "out.flac"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "ringmod: A FLAC file cannot hold 9 channels at 44100 Hz, so output file 'out.flac' cannot be "
                     "written; choose another container.\n");
    EXPECT_FALSE(std::ifstream(path("out.flac")).good());
}

}  // namespace

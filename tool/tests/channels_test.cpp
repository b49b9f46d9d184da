/* Inputs of more than two channels: each pair of channels comes out as the
 * tool's stereo run on that pair alone, an odd last channel as its mono run,
 * interleaved again in the input's order; with a channel layout, the pairs
 * are the left/right speakers. */
#include <cstdio>
#include <fstream>

#include "tool_fixture.h"

namespace {

using ChannelsTest = ToolTest;

/* Channels [first, first + count) of interleaved `channels`-channel samples. */
template <typename T>
std::vector<T> columns(const std::vector<T> &all, int channels, int first, int count)
{
    // Keeps the order of frames and of channels within them: with 3 channels, first 0 and count 2,
    // the samples 0 1 2 3 4 5 give 0 1 3 4. The data must be whole frames and first + count must
    // not pass `channels`, or the index leaves its frame.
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
    // The length is no multiple of the 333-frame block: 21 blocks cover 6993 frames and leave a
    // last one of 7, so a short final block is tested too.
    const int64_t frames = 7000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string("in.") + c.extension, out = std::string("out.") + c.extension;
        // The samples are kept so that the files for the single runs are cut from the same values
        // as the whole input.
        const std::vector<int32_t> samples = make_input(in, c.format, rate, c.channels, frames, c.bits, 11);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {in, out});
        const run_result r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Expects the wording of shape_text, such as "32000 Hz 3-channel", which is why this run
        // goes without the -q that the runs below pass.
        EXPECT_NE(r.err.find(std::to_string(rate) + " Hz " + std::to_string(c.channels) + "-channel"),
                  std::string::npos)
            << r.err;
        audio_data all;
        ASSERT_TRUE(read_audio(path(out), all));
        ASSERT_EQ(all.channels, c.channels);
        ASSERT_EQ(all.frames, frames);

        // Five channels give 0 and 1, then 2 and 3, then channel 4 alone with a count of 1.
        for (int first = 0; first < c.channels; first += 2) {
            const int count = c.channels - first >= 2 ? 2 : 1;
            SCOPED_TRACE("channels " + std::to_string(first + 1) + " to " + std::to_string(first + count));
            const std::string alone = std::string("alone.") + c.extension;
            const std::string alone_out = std::string("alone-out.") + c.extension;
            // The cut file has the container and sample format of the whole one, so both runs
            // convert samples alike and can be compared exactly. Each round reuses the two names,
            // so the tool has to replace the output of the round before.
            ASSERT_TRUE(write_audio(path(alone), c.format, rate, count, columns(samples, c.channels, first, count)));
            std::vector<std::string> alone_args = c.options;
            alone_args.insert(alone_args.end(), {"-q", alone, alone_out});
            const run_result single = run(alone_args);
            ASSERT_EQ(single.exit_code, 0) << single.err;
            audio_data expected;
            ASSERT_TRUE(read_audio(path(alone_out), expected));
            ASSERT_EQ(expected.channels, count);
            EXPECT_EQ(columns(all.ints, c.channels, first, count), expected.ints);
            // Compared without a tolerance. For the float case this is the view that counts, as
            // reading fractions as integers can round them away.
            EXPECT_EQ(columns(all.floats, c.channels, first, count), expected.floats);
        }
    }
}

/* The layout ffprobe reads from a file, as "5.1", or what it said instead. */
std::string layout_of(const std::string &file)
{
    // Asks for the first audio stream's layout as a bare value, without section or key names, so
    // that once the newlines are cut it can be compared with "5.1" directly. The file name stands
    // in single quotes and must contain none itself.
    std::string text = command_output(std::string(FFPROBE_PATH) +
                                      " -v error -select_streams a:0 -show_entries stream=channel_layout "
                                      "-of default=noprint_wrappers=1:nokey=1 '" + file + "'");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

/* With a channel layout, voices follow the speakers: each left/right pair is
 * a stereo voice (its right channel gets the cosine), centre and LFE are
 * mono voices each, and the output keeps the layout. */
TEST_F(ChannelsTest, VoicesFollowTheLayoutAndTheOutputKeepsIt)
{
    const std::string sox = SOX_PATH, ffmpeg = FFMPEG_PATH;
    struct group {
        int first, count;
    };
    // Voices are given as a first channel, counted from 0, and a count. Cutting by twos as in the
    // test above would join FC and LFE as {2, 2}; here they are {2, 1} and {3, 1}, and the back
    // pair starts at 4. Each channel has its own frequency or its own level, so a channel that
    // lands in the wrong place changes the samples compared.
    struct {
        const char *name;
        std::string make; /* a shell command that writes in.wav */
        const char *layout;
        int channels;
        std::vector<group> voices;
    } cases[] = {
        {"5.1 from sox: FL FR FC LFE BL BR",
         sox + " -n -r 32000 -c 6 -b 16 in.wav synth 0.25 sine 300 sine 410 sine 520 sine 60 sine 730 sine 840",
         "5.1", 6, {{0, 2}, {2, 1}, {3, 1}, {4, 2}}},
        {"7.1 from ffmpeg: FL FR FC LFE BL BR SL SR",
         ffmpeg + " -v error -f lavfi -i sine=frequency=300:duration=0.25:sample_rate=32000 -af "
                  "'pan=7.1|FL=c0|FR=0.9*c0|FC=0.8*c0|LFE=0.7*c0|BL=0.6*c0|BR=0.5*c0|SL=0.4*c0|SR=0.3*c0' "
                  "-c:a pcm_s16le in.wav",
         "7.1", 8, {{0, 2}, {2, 1}, {3, 1}, {4, 2}, {6, 2}}},
    };
    const std::vector<std::string> options = {"--freq", "700", "--mix", "1"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // ffmpeg runs here without -y and would not simply overwrite the in.wav of the case
        // before, so that file has to go first.
        std::remove(path("in.wav").c_str());
        // The command runs inside the test's directory because it names in.wav without a path.
        // With stderr joined to the output, an empty string means that it reported nothing.
        EXPECT_EQ(command_output("cd '" + dir + "' && " + c.make + " 2>&1"), "");
        // Checked before the run: if the input had lost its layout, the voices below would be the
        // wrong expectation and the output check would prove nothing.
        ASSERT_EQ(layout_of(path("in.wav")), c.layout) << "the input's layout";
        audio_data in;
        ASSERT_TRUE(read_audio(path("in.wav"), in));
        ASSERT_EQ(in.channels, c.channels);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-q", "in.wav", "out.wav"});
        const run_result r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(layout_of(path("out.wav")), c.layout) << "the output's layout";
        audio_data all;
        ASSERT_TRUE(read_audio(path("out.wav"), all));
        ASSERT_EQ(all.channels, c.channels);
        ASSERT_EQ(all.frames, in.frames);
        for (const group &voice : c.voices) {
            SCOPED_TRACE("channels " + std::to_string(voice.first + 1) + " to " +
                         std::to_string(voice.first + voice.count));
            // Cut from the samples as read back, since an outside command made them. Both commands
            // write 16-bit files, so PCM_16 holds these values without loss.
            ASSERT_TRUE(write_audio(path("alone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, in.rate, voice.count,
                                    columns(in.ints, c.channels, voice.first, voice.count)));
            std::vector<std::string> alone = options;
            alone.insert(alone.end(), {"-q", "alone.wav", "alone-out.wav"});
            ASSERT_EQ(run(alone).exit_code, 0);
            audio_data expected;
            ASSERT_TRUE(read_audio(path("alone-out.wav"), expected));
            // The mono voices are compared with a one-channel run and the pairs with a stereo run,
            // so a centre channel rendered as half of a pair would show up here if its samples
            // differed.
            EXPECT_EQ(columns(all.ints, c.channels, voice.first, voice.count), expected.ints);
        }
    }
}

// FLAC holds at most 8 channels, so nine is the smallest count that must be refused. The input is
// a valid WAV file, which leaves the output container as the reason.
TEST_F(ChannelsTest, AContainerThatHoldsFewerChannelsIsRefused)
{
    make_input("nine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 9, 100, 16);
    const run_result r = run({"nine.wav", "out.flac"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "ringmod: A FLAC file cannot hold 9 channels at 44100 Hz, so output file 'out.flac' cannot be "
                     "written; choose another container.\n");
    // The stream is good only if the file could be opened, so this shows that the refusal left
    // nothing under the output name.
    EXPECT_FALSE(std::ifstream(path("out.flac")).good());
}

}  // namespace

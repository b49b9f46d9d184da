/* The VST3 plug-ins in a headless Ardour 7 session (plugin/tests'
 * ardour-render, which runs Ardour's VST3 scanner for them): the stereo
 * plug-in on a stereo track and the mono one on a mono track, a region at
 * session frame 0, 1000 Hz (which reaches the plug-in through a normalised
 * value Ardour holds as a float). The carrier follows Ardour's transport,
 * so each export is the tool's output for the region's audio, carrier
 * offset 0, from frame 8,192 on (Ardour's own first ~4,350 frames differ
 * even without a plug-in). */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compare.h"
#include "host_programs.h"
#include "loaded_plugin.h"

namespace {

constexpr int RATE = 48000;
constexpr size_t SETTLED = 8192;

struct track_case {
    const char *name;
    int channels;
    const char *plugin;  /* the VST3 class name */
    const char *params;  /* ardour-render's --param options, in parameter order */
    control_settings settings;
};

const track_case TRACKS[] = {
    {"stereo track", 2, "Ring modulator (stereo)", "--param 0=1000 --param 1=1 --param 2=0.7", {1000.0f, 1.0f, 0.7f}},
    {"mono track", 1, "Ring modulator (mono)", "--param 0=1000 --param 1=0.7", {1000.0f, 1.0f, 0.7f}},
};

TEST(ArdourVst3, ExportsAreTheToolsSamplesAtCarrierOffsetZero)
{
    for (const track_case &c : TRACKS) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(RINGMOD_HOST_FILES) + "/ardour-vst3-" + std::to_string(c.channels);
        const std::string in = base + "-in.wav", out = base + "-export.wav";
        const std::vector<float> input = test_signal(RATE, static_cast<uint32_t>(c.channels), 37);
        ASSERT_TRUE(write_float_wav(in, RATE, c.channels, input)) << in;
        std::remove(out.c_str());
        const std::string command = std::string("VST3_PATH=") + quoted(RINGMOD_VST3_DIR) + " bash " +
                                    quoted(RINGMOD_ARDOUR_RENDER) + " --work " + quoted(base + "-work") +
                                    " --channels " + std::to_string(c.channels) + " --type VST3 --uri " +
                                    quoted(c.plugin) + " " + c.params + " " + quoted(in) + " " + quoted(out);
        const command_result run = run_command(command);
        const wav_samples exported = read_wav(out);
        ASSERT_FALSE(exported.samples.empty()) << command << "\n" << run.output;
        ASSERT_EQ(exported.channels, c.channels);
        ASSERT_EQ(exported.rate, RATE);
        ASSERT_GE(exported.samples.size(), input.size()) << "the export is shorter than the region's audio";

        std::vector<float> region = input;
        region.resize(exported.samples.size(), 0.0f);
        const std::string padded = base + "-region.wav", tool_out = base + "-tool.wav";
        ASSERT_TRUE(write_float_wav(padded, RATE, c.channels, region));
        const command_result tool =
            run_command(std::string(RINGMOD_TOOL_PATH) + " -q --format float --freq " + number(c.settings.freq) +
                        " --mode " + number(c.settings.mode) + " --mix " + number(c.settings.mix) + " " +
                        quoted(padded) + " " + quoted(tool_out));
        ASSERT_EQ(tool.status, 0) << tool.output;
        EXPECT_TRUE(same_samples(exported.samples, read_wav(tool_out).samples, c.channels * SETTLED)) << command;
    }
}

}  // namespace

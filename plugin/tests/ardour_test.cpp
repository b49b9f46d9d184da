/* The LV2 stereo plug-in in a headless Ardour 7 session (ardour-render):
 * a region at session frame 0, the plug-in at 1000 Hz, exported with
 * Ardour's default preferences and again without export pre-roll and with
 * plug-ins stopped with the transport. Ardour runs the plug-in before session
 * frame 0 in one and not the other, yet the carrier follows the transport,
 * so both exports are the tool's output for the region's audio, carrier
 * offset 0, from frame 8,192 on (Ardour's own first ~4,350 frames differ
 * even without a plug-in: 256 silent frames and a fade-in). */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare.h"
#include "host_programs.h"
#include "loaded_plugin.h"

namespace {

constexpr int RATE = 48000;
constexpr size_t SETTLED = 8192;
const control_settings SETTINGS{1000.0f, 1.0f, 0.7f};

struct export_case {
    const char *name;
    const char *configs;  /* ardour-render's --config options */
};

const export_case EXPORTS[] = {
    {"default preferences", ""},
    {"no export pre-roll, plug-ins stopped with the transport",
     "--config export-preroll=0 --config plugins-stop-with-transport=1"},
};

TEST(Ardour, ExportsAreTheToolsSamplesAtCarrierOffsetZero)
{
    const std::string base = std::string(RINGMOD_HOST_FILES) + "/ardour";
    const std::string in = base + "-in.wav";
    const std::vector<float> input = test_signal(RATE, 2, 31);
    ASSERT_TRUE(write_float_wav(in, RATE, 2, input)) << in;
    for (const export_case &c : EXPORTS) {
        SCOPED_TRACE(c.name);
        const std::string out = base + "-export.wav";
        std::remove(out.c_str());
        const std::string command = std::string("LV2_PATH=") + quoted(RINGMOD_LV2_DIR) + " bash " +
                                    quoted(RINGMOD_HOST_SCRIPT) + " --work " + quoted(base + "-work") + " " +
                                    c.configs + " --param 0=" + number(SETTINGS.freq) + " --param 1=" +
                                    number(SETTINGS.mode) + " --param 2=" + number(SETTINGS.mix) + " " + quoted(in) +
                                    " " + quoted(out);
        const command_result run = run_command(command);
        const wav_samples exported = read_wav(out);
        ASSERT_FALSE(exported.samples.empty()) << command << "\n" << run.output;
        ASSERT_EQ(exported.channels, 2);
        ASSERT_EQ(exported.rate, RATE);
        ASSERT_GE(exported.samples.size(), input.size()) << "the export is shorter than the region's audio";

        /* The region holds the input padded to the recorded length, which
         * the export spans. */
        std::vector<float> region = input;
        region.resize(exported.samples.size(), 0.0f);
        const std::string padded = base + "-region.wav", tool_out = base + "-tool.wav";
        ASSERT_TRUE(write_float_wav(padded, RATE, 2, region));
        const command_result tool = run_command(std::string(RINGMOD_TOOL_PATH) + " -q --format float --freq " +
                                                number(SETTINGS.freq) + " --mode " + number(SETTINGS.mode) +
                                                " --mix " + number(SETTINGS.mix) + " " + quoted(padded) + " " +
                                                quoted(tool_out));
        ASSERT_EQ(tool.status, 0) << tool.output;
        const std::vector<float> want = read_wav(tool_out).samples;
        EXPECT_TRUE(same_samples(exported.samples, want, 2 * SETTLED)) << command;
    }
}

}  // namespace

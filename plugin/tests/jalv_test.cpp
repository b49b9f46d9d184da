/* The LV2 plug-ins in jalv on a private JACK dummy server (jalv-render):
 * jalv runs the plug-in before the audio arrives, then the JACK transport
 * starts at frame 0 with the file, and jalv tells the plug-in its position.
 * The recording is the tool's float output for the same input and controls,
 * carrier offset 0, sample for sample. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compare.h"
#include "host_programs.h"
#include "loaded_plugin.h"

namespace {

// For a stereo and a mono case, one test signal is written twice, as raw floats for the host
// script and as WAV for the command line tool. Both programs run with the same control values, and
// their outputs must match bit for bit. The raw helpers carry no header, so rate and channel count
// travel separately, through the constant and the script's arguments.
constexpr int RATE = 48000;

struct jalv_case {
    const char *name;
    const char *uri;
    int channels;
    control_settings controls;
};

const jalv_case CASES[] = {
    {"stereo", "urn:ringmod:stereo", 2, {30.0f, 1.0f, 0.7f}},
    {"mono", "urn:ringmod:mono", 1, {440.0f, 1.0f, 1.0f}},
};

// Samples go out in the machine's own byte order and float layout; a failing fclose, where
// buffered data may first reach the disk, also counts as failure.
bool write_raw(const std::string &path, const std::vector<float> &samples)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && written;
}

// An unopenable file gives an empty vector, which the caller's size check turns into a test
// failure.
std::vector<float> read_raw(const std::string &path)
{
    std::vector<float> samples;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return samples;
    float chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, sizeof(float), 4096, file)) > 0)
        samples.insert(samples.end(), chunk, chunk + got);
    std::fclose(file);
    return samples;
}

TEST(Jalv, OutputIsTheToolsFromTransportFrameZero)
{
    for (const jalv_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(RINGMOD_HOST_FILES) + "/jalv-" + c.name;
        const std::vector<float> input = test_signal(RATE, c.channels, 41);
        ASSERT_TRUE(write_raw(base + "-in.raw", input));
        ASSERT_TRUE(write_float_wav(base + "-in.wav", RATE, c.channels, input));
        // A recording left by an earlier run would otherwise be compared if the script wrote
        // nothing.
        std::remove((base + "-out.raw").c_str());

        std::string controls = " freq=" + number(c.controls.freq) + " mix=" + number(c.controls.mix);
        // The mono plug-in has no mode control, so only the stereo command names it.
        if (c.channels == 2)
            controls += " mode=" + number(c.controls.mode);
        const std::string command = std::string("LV2_PATH=") + quoted(RINGMOD_LV2_DIR) + " " + quoted(RINGMOD_HOST_SCRIPT) +
                                    " " + c.uri + " " + std::to_string(c.channels) + " " + quoted(base + "-in.raw") +
                                    " " + quoted(base + "-out.raw") + controls;
        const command_result run = run_command(command);
        const std::vector<float> got = read_raw(base + "-out.raw");
        // The script's exit status is not tested; the sample count decides, 96000 for stereo and
        // 48000 for mono.
        ASSERT_EQ(got.size(), input.size()) << command << "\n" << run.output;

        const command_result tool = run_command(std::string(RINGMOD_TOOL_PATH) + " -q --format float --freq " +
                                                number(c.controls.freq) + " --mode " + number(c.controls.mode) +
                                                " --mix " + number(c.controls.mix) + " " + quoted(base + "-in.wav") +
                                                " " + quoted(base + "-tool.wav"));
        ASSERT_EQ(tool.status, 0) << tool.output;
        const std::vector<float> want = read_wav(base + "-tool.wav").samples;
        // Without this, a host passing audio through untouched could match a tool that did the
        // same.
        ASSERT_FALSE(same_samples(want, input)) << "the tool's output equals its input";
        EXPECT_TRUE(same_samples(got, want)) << command;
    }
}

}  // namespace

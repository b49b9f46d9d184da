/* The built plug-ins in host programs nobody here wrote: ffmpeg's lv2 and
 * ladspa filters, lv2file, lv2apply and sox's ladspa effect. Each output is
 * compared sample by sample with the tool's float output for the same float
 * input (24-bit values) and settings; the hosts may exit 0 on failure, so the
 * output's content decides. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "compare.h"
#include "host_programs.h"
#include "loaded_plugin.h"

namespace {

const std::string LV2_ENV = std::string("LV2_PATH=") + RINGMOD_LV2_DIR + " ";
const std::string LADSPA_ENV = std::string("LADSPA_PATH=") + RINGMOD_LADSPA_DIR + " ";

struct host_case {
    const char *name;
    int channels;
    int rate;
    control_settings controls;
    bool defaults;  /* the host sets no control: the plug-in's defaults apply */
    std::string (*command)(const host_case &, const std::string &in, const std::string &out);
};

const char *plugin_word(const host_case &c)
{
    return c.channels == 2 ? "stereo" : "mono";
}

std::string ffmpeg_lv2(const host_case &c, const std::string &in, const std::string &out)
{
    std::string filter = std::string("lv2=p=urn\\\\\\:ringmod\\\\\\:") + plugin_word(c);
    if (!c.defaults)
        filter += ":c=freq=" + number(c.controls.freq) + "|mode=" + number(c.controls.mode) +
                  "|mix=" + number(c.controls.mix);
    return LV2_ENV + RINGMOD_FFMPEG + " -nostdin -loglevel error -y -i " + quoted(in) + " -af '" + filter +
           "' -c:a pcm_f32le " + quoted(out);
}

std::string ffmpeg_ladspa(const host_case &c, const std::string &in, const std::string &out)
{
    const std::string filter = std::string("ladspa=f=ringmod-ladspa:p=ringmod_") + plugin_word(c) +
                               ":c=c0=" + number(c.controls.freq) + "|c1=" + number(c.controls.mode) +
                               "|c2=" + number(c.controls.mix);
    return LADSPA_ENV + RINGMOD_FFMPEG + " -nostdin -loglevel error -y -i " + quoted(in) + " -af '" + filter +
           "' -c:a pcm_f32le " + quoted(out);
}

std::string lv2file(const host_case &c, const std::string &in, const std::string &out)
{
    std::string controls;
    if (!c.defaults)
        controls = " -p freq:" + number(c.controls.freq) + " -p mode:" + number(c.controls.mode) +
                   " -p mix:" + number(c.controls.mix);
    return LV2_ENV + RINGMOD_LV2FILE + " -i " + quoted(in) + " -o " + quoted(out) + controls + " urn:ringmod:" +
           plugin_word(c);
}

std::string lv2apply(const host_case &c, const std::string &in, const std::string &out)
{
    std::string controls;
    if (!c.defaults)
        controls = " -c freq " + number(c.controls.freq) + " -c mode " + number(c.controls.mode) + " -c mix " +
                   number(c.controls.mix);
    return LV2_ENV + RINGMOD_LV2APPLY + " -i " + quoted(in) + " -o " + quoted(out) + controls + " urn:ringmod:" +
           plugin_word(c);
}

std::string sox_ladspa(const host_case &c, const std::string &in, const std::string &out)
{
    return LADSPA_ENV + RINGMOD_SOX + " -D " + quoted(in) + " -e floating-point -b 32 " + quoted(out) +
           " ladspa ringmod-ladspa ringmod_" + plugin_word(c) + " " + number(c.controls.freq) + " " +
           number(c.controls.mode) + " " + number(c.controls.mix);
}

const host_case CASES[] = {
    {"ffmpeg_lv2_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, ffmpeg_lv2},
    {"ffmpeg_lv2_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, ffmpeg_lv2},
    {"ffmpeg_lv2_stereo_defaults", 2, 48000, {}, true, ffmpeg_lv2},
    {"ffmpeg_ladspa_stereo", 2, 48000, {30.0f, 0.0f, 0.7f}, false, ffmpeg_ladspa},
    {"ffmpeg_ladspa_mono", 1, 96000, {1234.5f, 1.0f, 0.25f}, false, ffmpeg_ladspa},
    {"lv2file_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, lv2file},
    {"lv2file_mono", 1, 48000, {5000.0f, 1.0f, 0.9f}, false, lv2file},
    {"lv2apply_stereo", 2, 48000, {30.0f, 0.0f, 0.7f}, false, lv2apply},
    {"lv2apply_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, lv2apply},
    {"lv2apply_stereo_defaults", 2, 48000, {}, true, lv2apply},
    {"sox_ladspa_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, sox_ladspa},
    {"sox_ladspa_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, sox_ladspa},
};

void PrintTo(const host_case &c, std::ostream *os)
{
    *os << c.name;
}

class HostProgram : public ::testing::TestWithParam<host_case> {};

TEST_P(HostProgram, OutputIsTheToolsSampleBySample)
{
    const host_case &c = GetParam();
    const std::string base = std::string(RINGMOD_HOST_FILES) + "/" + c.name;
    const std::string in = base + "-in.wav", want_path = base + "-tool.wav", got_path = base + "-host.wav";
    std::remove(want_path.c_str());
    std::remove(got_path.c_str());

    /* About a second of audio (lv2apply runs the plug-in one frame at a time). */
    const std::vector<float> input = test_signal(static_cast<uint32_t>(c.rate), c.channels, 11);
    ASSERT_TRUE(write_float_wav(in, c.rate, c.channels, input)) << in;

    std::string tool = std::string(RINGMOD_TOOL_PATH) + " -q --format float";
    if (!c.defaults)
        tool += " --freq " + number(c.controls.freq) + " --mode " + number(c.controls.mode) + " --mix " +
                number(c.controls.mix);
    const command_result tool_run = run_command(tool + " " + quoted(in) + " " + quoted(want_path));
    ASSERT_EQ(tool_run.status, 0) << tool_run.output;
    const wav_samples want = read_wav(want_path);
    ASSERT_EQ(want.samples.size(), input.size()) << "the tool's output " << want_path;
    /* The settings modulate: a host that passed the input through would fail. */
    ASSERT_FALSE(same_samples(want.samples, input)) << "the tool's output equals its input";

    const std::string command = c.command(c, in, got_path);
    const command_result host_run = run_command(command);
    const wav_samples got = read_wav(got_path);
    ASSERT_FALSE(got.samples.empty()) << "no output from: " << command << "\n" << host_run.output;
    EXPECT_EQ(got.channels, c.channels) << command;
    EXPECT_EQ(got.rate, c.rate) << command;
    EXPECT_TRUE(same_samples(got.samples, want.samples)) << command << "\n" << host_run.output;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostProgram, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<host_case> &info) { return std::string(info.param.name); });

}  // namespace

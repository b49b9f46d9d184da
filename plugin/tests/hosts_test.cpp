/* The built plug-ins in host programs nobody here wrote: ffmpeg's lv2 and
 * ladspa filters, lv2file, lv2apply and sox's ladspa effect. Each output is
 * compared sample by sample with the tool's float output for the same float
 * input (24-bit values) and settings; the hosts may exit 0 on failure, so the
 * output's content decides. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "compare.h"
#include "host_programs.h"
#include "loaded_plugin.h"

namespace {

/* The folders the hosts are pointed at: the build tree's, or an install's. */
struct plugin_dirs {
    std::string lv2;
    std::string ladspa;
};

const plugin_dirs BUILD_DIRS = {RINGMOD_LV2_DIR, RINGMOD_LADSPA_DIR};

struct host_case {
    const char *name;
    int channels;
    int rate;
    control_settings controls;  /* the tool's settings, and the host's unless `defaults` */
    bool defaults;  /* the host sets no control: the defaults it reads from the plug-in apply */
    std::string (*command)(const host_case &, const plugin_dirs &, const std::string &in, const std::string &out);
};

std::string lv2_env(const plugin_dirs &dirs)
{
    return "LV2_PATH=" + quoted(dirs.lv2) + " ";
}

std::string ladspa_env(const plugin_dirs &dirs)
{
    return "LADSPA_PATH=" + quoted(dirs.ladspa) + " ";
}

const char *plugin_word(const host_case &c)
{
    return c.channels == 2 ? "stereo" : "mono";
}

/* The mode is the stereo plug-ins' only: the mono ones have freq and mix. */
std::string stereo_only(const host_case &c, const std::string &words)
{
    return c.channels == 2 ? words : std::string();
}

std::string ffmpeg_lv2(const host_case &c, const plugin_dirs &dirs, const std::string &in, const std::string &out)
{
    std::string filter = std::string("lv2=p=urn\\\\\\:ringmod\\\\\\:") + plugin_word(c);
    if (!c.defaults)
        filter += ":c=freq=" + number(c.controls.freq) + stereo_only(c, "|mode=" + number(c.controls.mode)) +
                  "|mix=" + number(c.controls.mix);
    return lv2_env(dirs) + RINGMOD_FFMPEG + " -nostdin -loglevel error -y -i " + quoted(in) + " -af '" + filter +
           "' -c:a pcm_f32le " + quoted(out);
}

std::string ffmpeg_ladspa(const host_case &c, const plugin_dirs &dirs, const std::string &in, const std::string &out)
{
    std::string filter = std::string("ladspa=f=ringmod-ladspa:p=ringmod_") + plugin_word(c);
    if (!c.defaults)
        filter += ":c=c0=" + number(c.controls.freq) +
                  (c.channels == 2 ? "|c1=" + number(c.controls.mode) + "|c2=" : "|c1=") + number(c.controls.mix);
    return ladspa_env(dirs) + RINGMOD_FFMPEG + " -nostdin -loglevel error -y -i " + quoted(in) + " -af '" + filter +
           "' -c:a pcm_f32le " + quoted(out);
}

std::string lv2file(const host_case &c, const plugin_dirs &dirs, const std::string &in, const std::string &out)
{
    std::string controls;
    if (!c.defaults)
        controls = " -p freq:" + number(c.controls.freq) + stereo_only(c, " -p mode:" + number(c.controls.mode)) +
                   " -p mix:" + number(c.controls.mix);
    return lv2_env(dirs) + RINGMOD_LV2FILE + " -i " + quoted(in) + " -o " + quoted(out) + controls + " urn:ringmod:" +
           plugin_word(c);
}

std::string lv2apply(const host_case &c, const plugin_dirs &dirs, const std::string &in, const std::string &out)
{
    std::string controls;
    if (!c.defaults)
        controls = " -c freq " + number(c.controls.freq) + stereo_only(c, " -c mode " + number(c.controls.mode)) +
                   " -c mix " + number(c.controls.mix);
    return lv2_env(dirs) + RINGMOD_LV2APPLY + " -i " + quoted(in) + " -o " + quoted(out) + controls + " urn:ringmod:" +
           plugin_word(c);
}

std::string sox_ladspa(const host_case &c, const plugin_dirs &dirs, const std::string &in, const std::string &out)
{
    std::string controls;
    if (!c.defaults)
        controls = " " + number(c.controls.freq) + stereo_only(c, " " + number(c.controls.mode)) + " " +
                   number(c.controls.mix);
    return ladspa_env(dirs) + RINGMOD_SOX + " -D " + quoted(in) + " -e floating-point -b 32 " + quoted(out) +
           " ladspa ringmod-ladspa ringmod_" + plugin_word(c) + controls;
}

/* What a LADSPA host takes when no control is given: LADSPA's fixed default
 * nearest to 2 Hz is the range's minimum, 1 Hz; mode 1 and mix 0.5 as in LV2. */
const control_settings LADSPA_DEFAULTS = {1.0f, 1.0f, 0.5f};

const host_case CASES[] = {
    {"ffmpeg_lv2_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, ffmpeg_lv2},
    {"ffmpeg_lv2_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, ffmpeg_lv2},
    {"ffmpeg_lv2_stereo_defaults", 2, 48000, {}, true, ffmpeg_lv2},
    {"ffmpeg_ladspa_stereo", 2, 48000, {30.0f, 0.0f, 0.7f}, false, ffmpeg_ladspa},
    {"ffmpeg_ladspa_mono", 1, 96000, {1234.5f, 1.0f, 0.25f}, false, ffmpeg_ladspa},
    {"ffmpeg_ladspa_stereo_defaults", 2, 48000, LADSPA_DEFAULTS, true, ffmpeg_ladspa},
    {"lv2file_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, lv2file},
    {"lv2file_mono", 1, 48000, {5000.0f, 1.0f, 0.9f}, false, lv2file},
    {"lv2apply_stereo", 2, 48000, {30.0f, 0.0f, 0.7f}, false, lv2apply},
    {"lv2apply_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, lv2apply},
    {"lv2apply_stereo_defaults", 2, 48000, {}, true, lv2apply},
    {"sox_ladspa_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, sox_ladspa},
    {"sox_ladspa_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, sox_ladspa},
    {"sox_ladspa_stereo_defaults", 2, 48000, LADSPA_DEFAULTS, true, sox_ladspa},
};

void PrintTo(const host_case &c, std::ostream *os)
{
    *os << c.name;
}

/* Runs the case's host on about a second of audio (lv2apply runs the plug-in
 * one frame at a time) and compares its output with the tool's. */
void expect_tools_output(const host_case &c, const plugin_dirs &dirs, const std::string &base)
{
    const std::string in = base + "-in.wav", want_path = base + "-tool.wav", got_path = base + "-host.wav";
    std::remove(want_path.c_str());
    std::remove(got_path.c_str());

    const std::vector<float> input = test_signal(static_cast<uint32_t>(c.rate), c.channels, 11);
    ASSERT_TRUE(write_float_wav(in, c.rate, c.channels, input)) << in;

    const std::string tool = std::string(RINGMOD_TOOL_PATH) + " -q --format float --freq " + number(c.controls.freq) +
                             " --mode " + number(c.controls.mode) + " --mix " + number(c.controls.mix);
    const command_result tool_run = run_command(tool + " " + quoted(in) + " " + quoted(want_path));
    ASSERT_EQ(tool_run.status, 0) << tool_run.output;
    const wav_samples want = read_wav(want_path);
    ASSERT_EQ(want.samples.size(), input.size()) << "the tool's output " << want_path;
    /* The settings modulate: a host that passed the input through would fail. */
    ASSERT_FALSE(same_samples(want.samples, input)) << "the tool's output equals its input";

    const std::string command = c.command(c, dirs, in, got_path);
    const command_result host_run = run_command(command);
    const wav_samples got = read_wav(got_path);
    ASSERT_FALSE(got.samples.empty()) << "no output from: " << command << "\n" << host_run.output;
    EXPECT_EQ(got.channels, c.channels) << command;
    EXPECT_EQ(got.rate, c.rate) << command;
    EXPECT_TRUE(same_samples(got.samples, want.samples)) << command << "\n" << host_run.output;
}

class HostProgram : public ::testing::TestWithParam<host_case> {};

TEST_P(HostProgram, OutputIsTheToolsSampleBySample)
{
    const host_case &c = GetParam();
    expect_tools_output(c, BUILD_DIRS, std::string(RINGMOD_HOST_FILES) + "/" + c.name);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostProgram, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<host_case> &info) { return std::string(info.param.name); });

/* cmake --install into a fresh prefix: lib/lv2 holds the bundle alone, with
 * its manifest, description and binary, lib/ladspa the LADSPA library, and
 * hosts pointed at those folders give the tool's samples. */
TEST(InstalledPlugins, HostsFindThemUnderThePrefix)
{
    const std::string prefix = std::string(RINGMOD_HOST_FILES) + "/prefix";
    ASSERT_EQ(run_command("rm -rf " + quoted(prefix)).status, 0);
    const command_result install = run_command(std::string(RINGMOD_CMAKE) + " --install " +
                                               quoted(RINGMOD_BUILD_DIR) + " --prefix " + quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.output;
    const plugin_dirs installed = {prefix + "/lib/lv2", prefix + "/lib/ladspa"};
    EXPECT_EQ(run_command("ls " + quoted(installed.lv2)).output, "ringmod.lv2\n");
    EXPECT_EQ(run_command("cd " + quoted(installed.lv2) + "/ringmod.lv2 && ls").output,
              "manifest.ttl\nringmod.so\nringmod.ttl\n");
    EXPECT_EQ(run_command("ls " + quoted(installed.ladspa)).output, "ringmod-ladspa.so\n");

    const host_case cases[] = {
        {"installed_lv2file_stereo", 2, 48000, {30.0f, 1.0f, 0.7f}, false, lv2file},
        {"installed_sox_ladspa_mono", 1, 44100, {440.0f, 1.0f, 1.0f}, false, sox_ladspa},
    };
    for (const host_case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_tools_output(c, installed, std::string(RINGMOD_HOST_FILES) + "/" + c.name);
    }
}

/* README's two export lines, run with a home whose ~/.local holds an
 * install: lv2ls and listplugins then show ours beside the system's own
 * plug-ins (the hosts' default folders stay on the paths). */
TEST(InstalledPlugins, TheReadmePathsKeepTheSystemPlugins)
{
    const std::string home = std::string(RINGMOD_HOST_FILES) + "/home";
    ASSERT_EQ(run_command("rm -rf " + quoted(home)).status, 0);
    const command_result install = run_command(std::string(RINGMOD_CMAKE) + " --install " +
                                               quoted(RINGMOD_BUILD_DIR) + " --prefix " + quoted(home + "/.local"));
    ASSERT_EQ(install.status, 0) << install.output;
    const command_result lines = run_command("grep -E '^    export (LV2|LADSPA)_PATH=' " + quoted(RINGMOD_README));
    ASSERT_EQ(std::count(lines.output.begin(), lines.output.end(), '\n'), 2) << "README: " << lines.output;
    const command_result listed =
        run_command("env -u LV2_PATH -u LADSPA_PATH HOME=" + quoted(home) + " bash -c " +
                    quoted(lines.output + "lv2ls; echo ---; listplugins"));
    const std::string lv2 = listed.output.substr(0, listed.output.find("---"));
    const std::string ladspa = listed.output.substr(listed.output.find("---"));
    EXPECT_NE(lv2.find("urn:ringmod:mono\n"), std::string::npos) << listed.output;
    EXPECT_NE(lv2.find("urn:ringmod:stereo\n"), std::string::npos) << listed.output;
    size_t others = 0;
    for (size_t at = 0; at < lv2.size();) {
        const size_t end = lv2.find('\n', at);
        if (end == std::string::npos)
            break;
        others += lv2.compare(at, 12, "urn:ringmod:") != 0 && end > at;
        at = end + 1;
    }
    EXPECT_GT(others, 0u) << "no system LV2 plug-in beside ours:\n" << lv2;
    EXPECT_NE(ladspa.find(home + "/.local/lib/ladspa/ringmod-ladspa.so:"), std::string::npos) << ladspa;
    EXPECT_NE(ladspa.find("/usr/lib/ladspa/ringmod_1188.so:"), std::string::npos)
        << "swh's ring modulator is not listed beside ours:\n" << ladspa;
}

}  // namespace

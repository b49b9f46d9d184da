/* The LV2 stereo plug-in live in PipeWire: pipewire/robot-voice.conf, the
 * configuration README shows, run by pipewire/through-pipewire in a private,
 * headless PipeWire and WirePlumber, with a padded 48 kHz file playing as the
 * microphone and the chain's source recorded by pw-record. Once aligned, the
 * recording is the tool's output for the same input and settings, sample for
 * sample, with silence before and after it. Without the plug-in, PipeWire
 * keeps running with that configuration, and the script names LV2_PATH
 * before it starts anything. */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "host_programs.h"
#include "loaded_plugin.h"
#include "ring_reference.h"

namespace {

constexpr int RATE = 48000;
constexpr long LEAD = RATE / 4;  /* silence before the marker */
constexpr long SIGNAL = RATE;    /* the test signal after the marker */
constexpr long TAIL = RATE / 2;  /* pw-cat drops the last partial block */
constexpr long FILE_FRAMES = LEAD + 1 + SIGNAL + TAIL;
constexpr long SCREEN = 4800;    /* frames after the marker that screen a carrier offset */

/* The settings robot-voice.conf gives the plug-in. */
const control_settings ROBOT_VOICE{30.0f, 1.0f, 1.0f};
const char ROBOT_VOICE_CONTROLS[] = "control = { freq = 30 mode = 1 mix = 1 }";
const float MARKER_LEFT = 0.5f, MARKER_RIGHT = -0.5f;

std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/* Silence, a marker frame, the test signal, silence. Under a sine carrier on
 * the left and a cosine on the right the marker never comes out silent, so
 * the recording's first sound is the marker. */
std::vector<float> padded_input()
{
    std::vector<float> file(static_cast<size_t>(FILE_FRAMES) * 2, 0.0f);
    file[LEAD * 2] = MARKER_LEFT;
    file[LEAD * 2 + 1] = MARKER_RIGHT;
    const std::vector<float> signal = test_signal(SIGNAL, 2, 8);
    std::copy(signal.begin(), signal.end(), file.begin() + (LEAD + 1) * 2);
    return file;
}

/* The file as a carrier sees it whose frame at the file's first frame is m:
 * behind m frames of silence, or without its first -m frames. */
std::vector<float> shifted(const std::vector<float> &file, long m)
{
    if (m >= 0) {
        std::vector<float> out(static_cast<size_t>(m) * 2, 0.0f);
        out.insert(out.end(), file.begin(), file.end());
        return out;
    }
    return std::vector<float>(file.begin() + (-m) * 2, file.end());
}

long first_sound(const std::vector<float> &samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<long>(i / 2);
    return -1;
}

/* Whether, with the file at recording frame d and the carrier's frame m at
 * the file's first frame, the recording matches the reference from the file's
 * start to SCREEN frames past the marker. */
bool fits(const std::vector<float> &file, const std::vector<float> &recording, long d, long m)
{
    const long end = LEAD + 1 + SCREEN;
    std::vector<float> head = shifted(std::vector<float>(file.begin(), file.begin() + end * 2), m);
    const std::vector<float> want = host_reference(RATE, 2, ROBOT_VOICE, head);
    for (long f = std::max(0L, -m); f < end; ++f)
        for (long c = 0; c < 2; ++c)
            if (recording[(d + f) * 2 + c] != want[(f + m) * 2 + c])
                return false;
    return true;
}

/* The carrier offsets to try, most likely first: the carrier starting with
 * the recording (with PipeWire 0.3.65 the chain, and with it the plug-in,
 * starts when the recorder links to it), then each m in [low, high] whose
 * carrier angle at the marker is the one the recorded marker shows (the sine
 * on the left, the cosine on the right). */
std::vector<long> candidate_offsets(const std::vector<float> &recording, long d, long low, long high)
{
    std::vector<long> offsets{d};
    const double wet = ROBOT_VOICE.mix, dry = 1.0 - ROBOT_VOICE.mix;
    const double sine = (recording[(d + LEAD) * 2] / MARKER_LEFT - dry) / wet;
    const double cosine = (recording[(d + LEAD) * 2 + 1] / MARKER_RIGHT - dry) / wet;
    const double angle = std::atan2(sine, cosine);
    const double step = reference_step(static_cast<float>(RATE), ROBOT_VOICE.freq);
    const double turn = 6.283185307179586 / step;  /* frames per carrier turn */
    for (long k = -1; (angle / step) + k * turn - 2 - LEAD <= high; ++k) {
        const long n = std::lround(angle / step + k * turn);
        for (long m = n - LEAD - 2; m <= n - LEAD + 2; ++m)
            if (m >= low && m <= high && m != d)
                offsets.push_back(m);
    }
    return offsets;
}

/* The processes still running with the given PipeWire runtime folder in
 * their environment. */
std::vector<std::string> processes_with_runtime(const std::string &runtime)
{
    std::vector<std::string> found;
    const std::string wanted = "PIPEWIRE_RUNTIME_DIR=" + runtime;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return {"/proc unreadable"};
    while (const dirent *entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string environment = read_text("/proc/" + pid + "/environ");
        for (size_t at = 0; at < environment.size();) {
            const size_t end = environment.find('\0', at);
            if (environment.compare(at, end - at, wanted) == 0) {
                std::string name = read_text("/proc/" + pid + "/comm");
                name.erase(name.find_last_not_of('\n') + 1);
                found.push_back(pid + " " + name);
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    closedir(proc);
    return found;
}

TEST(PipeWire, RobotVoiceChainRingModulatesTheMicrophone)
{
    if (std::string(RINGMOD_PIPEWIRE_MISSING) != "")
        GTEST_SKIP() << "not installed: " << RINGMOD_PIPEWIRE_MISSING
                     << " (Debian packages pipewire, pipewire-bin, wireplumber)";
    const std::string config = read_text(RINGMOD_PIPEWIRE_DIR "/robot-voice.conf");
    ASSERT_NE(config.find(ROBOT_VOICE_CONTROLS), std::string::npos)
        << "robot-voice.conf no longer sets " << ROBOT_VOICE_CONTROLS;

    const std::string base = std::string(RINGMOD_HOST_FILES) + "/pipewire";
    const std::string in = base + "-in.wav", out = base + "-recorded.wav";
    std::remove(out.c_str());
    const std::vector<float> file = padded_input();
    ASSERT_TRUE(write_float_wav(in, RATE, 2, file)) << in;

    const std::string command = std::string("LV2_PATH=") + RINGMOD_LV2_DIR + " bash " + RINGMOD_PIPEWIRE_DIR +
                                "/through-pipewire --timeout 30 --work " + quoted(base + "-work") + " " +
                                quoted(in) + " " + quoted(out);
    const auto start = std::chrono::steady_clock::now();
    const command_result run = run_command(command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> left = processes_with_runtime(base + "-work/runtime");
    EXPECT_TRUE(left.empty()) << "still running after the script: " << ::testing::PrintToString(left);
    const wav_samples recorded = read_wav(out);
    ASSERT_FALSE(recorded.samples.empty()) << "no recording from: " << command << "\n" << run.output;
    ASSERT_EQ(recorded.rate, RATE);
    ASSERT_EQ(recorded.channels, 2);
    const std::vector<float> &recording = recorded.samples;
    const long frames = static_cast<long>(recording.size() / 2);

    /* Where the file starts in the recording. */
    const long d = first_sound(recording) - LEAD;
    ASSERT_GE(d, 0) << "the recording (" << frames << " frames) holds no sound, or sound before the file";
    ASSERT_GE(frames, d + LEAD + 1 + SIGNAL) << "the recording ends before the file's last sound";

    /* Where the carrier is at the file's start: the plug-in was activated
     * after PipeWire started and before the marker. */
    const long high = static_cast<long>(seconds * RATE) + RATE;
    long m = 0;
    bool found = false;
    for (long offset : candidate_offsets(recording, d, -LEAD, high))
        if ((found = fits(file, recording, d, offset))) {
            m = offset;
            break;
        }
    ASSERT_TRUE(found) << "no carrier offset up to " << high << " frames fits the recording near the marker (file at frame "
                       << d << ")";

    /* The tool on the file as that carrier sees it. */
    const std::string aligned = base + "-aligned.wav", tool_out = base + "-tool.wav";
    ASSERT_TRUE(write_float_wav(aligned, RATE, 2, shifted(file, m))) << aligned;
    const command_result tool_run =
        run_command(std::string(RINGMOD_TOOL_PATH) + " -q --format float --freq " + number(ROBOT_VOICE.freq) +
                    " --mode " + number(ROBOT_VOICE.mode) + " --mix " + number(ROBOT_VOICE.mix) + " " +
                    quoted(aligned) + " " + quoted(tool_out));
    ASSERT_EQ(tool_run.status, 0) << tool_run.output;
    const wav_samples tool = read_wav(tool_out);
    ASSERT_EQ(tool.samples.size(), shifted(file, m).size()) << tool_out;

    std::vector<float> want(recording.size(), 0.0f);
    for (long r = 0; r < frames; ++r) {
        const long f = r - d;
        if (f >= 0 && f < FILE_FRAMES && f + m >= 0)
            for (long c = 0; c < 2; ++c)
                want[r * 2 + c] = tool.samples[(f + m) * 2 + c];
    }
    EXPECT_TRUE(same_samples(recording, want)) << "file at recording frame " << d << ", carrier frame " << m
                                               << " at the file's start";
}

/* PipeWire alone, in private folders, with robot-voice.conf (or a copy
 * without its nofail flag) and no bundle where it looks: the shipped file
 * must leave it running 3 s later, its log naming the plug-in; the copy shows
 * that the check can fail. */
struct daemon_case {
    const char *name;
    bool nofail;
    bool stays_up;
};

const daemon_case DAEMON_CASES[] = {
    {"robot-voice.conf as shipped", true, true},
    {"the same without nofail", false, false},
};

TEST(PipeWire, AMissingBundleLeavesPipeWireRunning)
{
    if (std::string(RINGMOD_PIPEWIRE_MISSING) != "")
        GTEST_SKIP() << "not installed: " << RINGMOD_PIPEWIRE_MISSING;
    const std::string config = read_text(RINGMOD_PIPEWIRE_DIR "/robot-voice.conf");
    const std::string flag = "flags = [ nofail ]";
    ASSERT_NE(config.find(flag), std::string::npos) << "robot-voice.conf has no " << flag;
    for (const daemon_case &c : DAEMON_CASES) {
        const std::string work = std::string(RINGMOD_HOST_FILES) + "/pipewire-nofail";
        std::string chain = config;
        if (!c.nofail)
            chain.erase(chain.find(flag), flag.size());
        ASSERT_EQ(run_command("rm -rf " + quoted(work) + " && mkdir -p " + quoted(work) + "/runtime " + quoted(work) +
                              "/pipewire/pipewire.conf.d " + quoted(work) + "/home " + quoted(work) + "/lv2 && chmod 700 " +
                              quoted(work) + "/runtime && cp " + RINGMOD_PIPEWIRE_DIR "/private/pipewire.conf " +
                              quoted(work) + "/pipewire/")
                      .status,
                  0);
        std::ofstream(work + "/pipewire/pipewire.conf.d/chain.conf") << chain;
        const std::string w = quoted(work);
        const command_result run = run_command(
            "cd " + w + " && env -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE HOME=" + w + "/home LV2_PATH=" + w +
            "/lv2 XDG_RUNTIME_DIR=" + w + "/runtime PIPEWIRE_RUNTIME_DIR=" + w + "/runtime XDG_CONFIG_HOME=" + w +
            "/home/.config XDG_STATE_HOME=" + w + "/home/.state PIPEWIRE_CONFIG_DIR=" + w +
            "/pipewire pipewire > pipewire.log 2>&1 & pid=$!; sleep 3; "
            "if kill -0 $pid 2>/dev/null; then echo RUNNING; kill $pid; wait $pid; else wait $pid; echo EXITED $?; fi; "
            "cat " + w + "/pipewire.log");
        EXPECT_EQ(run.output.find("RUNNING") == 0, c.stays_up) << c.name << ":\n" << run.output;
        EXPECT_NE(run.output.find("urn:ringmod:stereo"), std::string::npos)
            << c.name << ": the log does not name the plug-in:\n" << run.output;
        EXPECT_TRUE(processes_with_runtime(work + "/runtime").empty()) << c.name;
    }
}

/* The script looks for the chain's plug-in before it starts anything and
 * says in one sentence that LV2_PATH must lead to it. */
TEST(PipeWire, ThroughPipewireNamesLv2PathWhenThePluginIsMissing)
{
    if (std::string(RINGMOD_PIPEWIRE_MISSING) != "")
        GTEST_SKIP() << "not installed: " << RINGMOD_PIPEWIRE_MISSING;
    const std::string base = std::string(RINGMOD_HOST_FILES) + "/pipewire-missing";
    ASSERT_EQ(run_command("rm -rf " + quoted(base) + "-lv2 && mkdir -p " + quoted(base) + "-lv2").status, 0);
    ASSERT_TRUE(write_float_wav(base + "-in.wav", RATE, 2, std::vector<float>(2 * 4800, 0.25f)));
    const auto start = std::chrono::steady_clock::now();
    const command_result run =
        run_command("LV2_PATH=" + quoted(base + "-lv2") + " bash " + RINGMOD_PIPEWIRE_DIR + "/through-pipewire --work " +
                    quoted(base + "-work") + " " + quoted(base + "-in.wav") + " " + quoted(base + "-out.wav"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("urn:ringmod:stereo is not installed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("LV2_PATH"), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_LT(seconds, 5.0) << "the script waited for something: " << run.output;
    EXPECT_FALSE(std::ifstream(base + "-work/pipewire.log").good()) << "the script started PipeWire";
}

}  // namespace

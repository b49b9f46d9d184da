/* --play: the samples that reach the default audio device are the rendered
 * ones. The device is ALSA's `file` plug-in over a `null` one, set up by an
 * ALSA configuration in the test's folder, so no sound card is needed. */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tool_fixture.h"

namespace {

class PlayTest : public ToolTest {
public:
    void TearDown() override
    {
        unsetenv("ALSA_CONFIG_PATH");
        ToolTest::TearDown();
    }

    /* Makes `definition` ALSA's whole configuration for the tools run next. */
    void use_alsa_config(const std::string &definition)
    {
        std::ofstream(path("asound.conf")) << definition << "\n";
        setenv("ALSA_CONFIG_PATH", path("asound.conf").c_str(), 1);
    }

    /* A default device that records what it plays into `file` in the test's
     * folder, as raw samples. ALSA puts the rate, the channel count and the
     * sample format in place of %r, %c and %f. */
    void use_recording_device(const std::string &file)
    {
        use_alsa_config("pcm.!default { type file slave.pcm { type null } file \"" + path(file) +
                        "\" format \"raw\" }");
    }

    /* The float samples of a file the tool wrote, as raw little-endian bytes. */
    std::string float_bytes(const std::string &name) const
    {
        audio_data data;
        EXPECT_TRUE(read_audio(path(name), data)) << name;
        return std::string(reinterpret_cast<const char *>(data.floats.data()), data.floats.size() * sizeof(float));
    }

    /* The names in the folder that start with `prefix`. */
    std::vector<std::string> files_starting(const std::string &prefix) const
    {
        std::vector<std::string> names;
        for (const std::string &name : list_dir(dir))
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        return names;
    }
};

TEST_F(PlayTest, TheDeviceReceivesTheRenderedSamples)
{
    struct {
        const char *name;
        const char *input; /* written by the test; null for the demo */
        int format, rate, channels, bits;
        std::vector<std::string> options;
        const char *device_file; /* what ALSA names the recording */
        const char *summary;     /* the closing line on stderr */
    } cases[] = {
        {"the demo signal", nullptr, 0, 0, 0, 0, {}, "played-44100-2-FLOAT_LE.raw",
         "ringmod: played the demo signal (44100 Hz stereo, 4.00 s) on 'default' at freq 2 Hz, mode 1, mix 0.5.\n"},
        {"16-bit mono WAV at 48 kHz", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 16,
         {"--freq", "440", "--mix", "1"}, "played-48000-1-FLOAT_LE.raw",
         "ringmod: played 'in.wav' (48000 Hz mono, 0.50 s) on 'default' at freq 440 Hz, mode 1, mix 1.\n"},
        {"24-bit stereo FLAC in odd blocks", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 22050, 2, 24,
         {"--mode", "0", "--freq", "300", "--block", "100"}, "played-22050-2-FLOAT_LE.raw",
         "ringmod: played 'in.flac' (22050 Hz stereo, 4.54 s) on 'default' at freq 300 Hz, mode 0, mix 0.5.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> source = {"--demo"};
        if (c.input != nullptr) {
            make_input(c.input, c.format, c.rate, c.channels, c.rate == 48000 ? 24000 : 100000, c.bits);
            source = {c.input};
        }
        std::vector<std::string> render = c.options, play = c.options;
        render.insert(render.end(), {"--format", "float"});
        render.insert(render.end(), source.begin(), source.end());
        render.push_back("rendered.wav");
        play.push_back("--play");
        play.insert(play.end(), source.begin(), source.end());

        ASSERT_EQ(run(render).exit_code, 0);
        use_recording_device("played-%r-%c-%f.raw");
        const run_result played = run(play);
        EXPECT_EQ(played.exit_code, 0) << played.err;
        EXPECT_EQ(played.err, c.summary);
        ASSERT_EQ(files_starting("played-"), std::vector<std::string>{c.device_file});
        const std::string expected = float_bytes("rendered.wav");
        const std::string arrived = read_bytes(path(c.device_file));
        EXPECT_EQ(arrived.size(), expected.size());
        EXPECT_TRUE(arrived == expected) << "the played samples differ from the rendered ones";
        unlink(path(c.device_file).c_str());
    }
}

TEST_F(PlayTest, PlaybackShowsProgressOnATerminal)
{
    use_recording_device("played.raw");
    run_setup terminal;
    terminal.stderr_on_terminal = true;
    const run_result played = run({"--demo", "--play"}, terminal);
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_NE(played.err.find("\rringmod: 100.0%  0:04.0 of 0:04.0"), std::string::npos) << played.err;
    EXPECT_NE(played.err.find("ringmod: played the demo signal"), std::string::npos) << played.err;
}

TEST_F(PlayTest, NoUsableDeviceIsAnOutputError)
{
    struct {
        const char *name;
        const char *config; /* DIR stands for the test's folder */
        const char *message;
    } cases[] = {
        {"no sound card", "pcm.!default { type hw card 0 }",
         "ringmod: No audio output device was found to play on.\n"},
        {"default names a device that does not exist", "pcm.!default { type plug slave.pcm \"nothing\" }",
         "ringmod: No audio output device was found to play on.\n"},
        /* PortAudio's ALSA part aborts on this one while it lists the devices. */
        {"an empty configuration", "",
         "ringmod: No audio output device was found to play on (the audio system failed while it listed "
         "the devices).\n"},
        {"the device fails while playing",
         "pcm.!default { type file slave.pcm { type null } file \"DIR/missing/played.raw\" format \"raw\" }",
         "ringmod: Playing on the audio device 'default' failed at 0.00 s of 4.00 s (Input/output error).\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string config = c.config;
        const size_t at = config.find("DIR");
        if (at != std::string::npos)
            config.replace(at, 3, dir);
        use_alsa_config(config);
        const run_result played = run({"--demo", "--play"});
        EXPECT_EQ(played.exit_code, 4);
        EXPECT_EQ(played.err, c.message);
    }
}

TEST_F(PlayTest, UsageErrors)
{
    struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"an OUTPUT file as well", {"--play", "in.wav", "out.wav"},
         "ringmod: --play takes only an INPUT file, but 2 files were given (see 'ringmod --help').\n"},
        {"no INPUT", {"--play"},
         "ringmod: --play needs an INPUT file, e.g. 'ringmod --play in.wav' (see 'ringmod --help').\n"},
        {"a file with the demo", {"--demo", "--play", "out.wav"},
         "ringmod: --demo --play takes no file, but 1 were given (see 'ringmod --help').\n"},
        {"an output sample format", {"--play", "--format", "pcm16", "in.wav"},
         "ringmod: --format sets an output file's samples; --play writes no file (see 'ringmod --help').\n"},
        {"an output folder", {"--play", "--output-dir", "out", "in.wav"},
         "ringmod: --output-dir names where files go; --play writes no file (see 'ringmod --help').\n"},
    };
    use_recording_device("played.raw");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run_result result = run(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, c.message);
    }
    EXPECT_TRUE(files_starting("played").empty());
}

TEST_F(PlayTest, CtrlCStopsThePlaybackWhereItIs)
{
    /* The device writes into a pipe that the test reads: while the test
     * holds back, the tool waits on the device, mid-signal for sure. */
    ASSERT_EQ(mkfifo(path("played.raw").c_str(), 0600), 0);
    use_recording_device("played.raw");
    ASSERT_EQ(run({"--demo", "--format", "float", "rendered.wav"}).exit_code, 0);
    const std::string expected = float_bytes("rendered.wav");

    const pid_t child = start_tool(dir, {"--demo", "--play"}, path("err.txt"));
    const int device = open(path("played.raw").c_str(), O_RDONLY);
    ASSERT_GE(device, 0);
    std::string arrived(200000, '\0');
    size_t have = 0;
    while (have < arrived.size()) {
        const ssize_t got = read(device, &arrived[have], arrived.size() - have);
        ASSERT_GT(got, 0) << "the device stream ended after " << have << " bytes";
        have += static_cast<size_t>(got);
    }
    kill(child, SIGINT);
    char buffer[65536];
    for (ssize_t got; (got = read(device, buffer, sizeof buffer)) != 0;)
        if (got > 0)
            arrived.append(buffer, static_cast<size_t>(got));
    close(device);
    const int code = wait_tool(child);

    EXPECT_EQ(code, 130);
    const std::string err = read_bytes(path("err.txt"));
    EXPECT_EQ(err.rfind("ringmod: Interrupted: playback stopped at ", 0), 0u) << err;
    EXPECT_NE(err.find(" s of 4.00 s.\n"), std::string::npos) << err;
    EXPECT_LT(arrived.size(), expected.size() / 2) << "the playback went on after Ctrl-C";
    EXPECT_TRUE(expected.compare(0, arrived.size(), arrived) == 0) << "what was played is not the render's start";
}

/* Whether a thread of `pid` waits in write() on its file named `name`, as
 * /proc/PID/task/TID/syscall shows it: the call's number (write is 1 on
 * x86-64, 4 on 32-bit x86), then its arguments, the descriptor first. */
bool writing_into(pid_t pid, const std::string &name)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ignored;
    for (const auto &task : std::filesystem::directory_iterator(proc + "/task", ignored)) {
        long call = -1;
        unsigned long fd = 0;
        if (std::sscanf(read_bytes(task.path().string() + "/syscall").c_str(), "%ld %lx", &call, &fd) != 2 ||
            (call != 1 && call != 4))
            continue;
        char target[4096];
        const ssize_t length = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)).find("/" + name) != std::string::npos)
            return true;
    }
    return false;
}

/* A device that stops taking samples (a pipe nobody reads) does not hold up
 * Ctrl-C: the first one ends the playback. */
TEST_F(PlayTest, CtrlCStopsAStalledDevice)
{
    ASSERT_EQ(mkfifo(path("played.raw").c_str(), 0600), 0);
    use_recording_device("played.raw");
    const pid_t child = start_tool(dir, {"--demo", "--play"}, path("err.txt"));
    const int device = open(path("played.raw").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    /* Nothing is read: once the pipe is full, the device's write waits for good. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!writing_into(child, "played.raw") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(writing_into(child, "played.raw")) << "the device never waited on the full pipe";

    kill(child, SIGINT);
    const bool ended = wait_for_exit(child, 20);
    if (!ended)
        kill(child, SIGKILL);
    const int code = wait_tool(child);
    close(device);
    EXPECT_TRUE(ended) << "one Ctrl-C did not stop the playback";
    EXPECT_EQ(code, 130);
    const std::string err = read_bytes(path("err.txt"));
    EXPECT_NE(err.find("ringmod: Interrupted: playback stopped"), std::string::npos) << err;
}

}  // namespace

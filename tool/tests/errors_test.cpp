/* Every way a run can fail: one sentence on stderr naming the file or value,
 * the documented exit code, and no output or temporary file left behind. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "tool_fixture.h"

namespace {

constexpr int USAGE = 2;
constexpr int INPUT = 3;
constexpr int OUTPUT = 4;
constexpr int MODULE = 5;

void write_text(const std::string &file, const char *text)
{
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr) << file;
    std::fputs(text, f);
    std::fclose(f);
}

class ErrorsTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000, 16);
        make_input("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 3000, 16);
    }

public:
    /* Writes `to`: `from` with `bytes` put at `offset`. */
    void patch(const std::string &from, const std::string &to, size_t offset, const std::vector<unsigned char> &bytes)
    {
        std::string data = read_bytes(path(from));
        ASSERT_LE(offset + bytes.size(), data.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            data[offset + i] = static_cast<char>(bytes[i]);
        std::FILE *f = std::fopen(path(to).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

protected:
    /* Runs, then checks the code, that stderr is one line holding `message`,
     * and that the directory holds what it held before. */
    void expect_failure(const std::vector<std::string> &args, int code, const std::string &message,
                        const run_setup &setup = run_setup{})
    {
        const std::set<std::string> before = list_dir(dir);
        const std::string input_bytes = read_bytes(path("in.wav"));
        const run_result r = run(args, setup);
        EXPECT_EQ(r.exit_code, code) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err;
        EXPECT_EQ(r.err.rfind("ringmod: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_EQ(list_dir(dir), before) << "files were left behind";
        EXPECT_TRUE(read_bytes(path("in.wav")) == input_bytes) << "the input changed";
    }
};

struct error_case {
    const char *name;
    std::function<void(ErrorsTest &)> prepare; /* may be empty */
    std::vector<std::string> args;
    int code;
    const char *message;
};

TEST_F(ErrorsTest, InputErrors)
{
    const error_case cases[] = {
        {"missing input", {}, {"absent.wav", "out.wav"}, INPUT, "Input file 'absent.wav' does not exist."},
        {"input is a directory",
         [](ErrorsTest &t) { mkdir(t.path("folder").c_str(), 0755); },
         {"folder", "out.wav"},
         INPUT,
         "Input 'folder' is a directory"},
        {"input is not audio",
         [](ErrorsTest &t) { write_text(t.path("notes.wav"), "shopping list\n"); },
         {"notes.wav", "out.wav"},
         INPUT,
         "Input file 'notes.wav' is not in an audio format libsndfile can read"},
        /* libvorbis leaks on this one; the asan build's suppressions keep
         * that from hiding the tool's message (and leaks of its own). */
        {"a malformed Ogg Vorbis file",
         [](ErrorsTest &t) {
             t.make_input("in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 3000, 16);
             std::string bytes = read_bytes(t.path("in.ogg"));
             for (size_t i = 200; i < bytes.size(); i += 97)
                 bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
             std::FILE *f = std::fopen(t.path("bad.ogg").c_str(), "wb");
             std::fwrite(bytes.data(), 1, bytes.size(), f);
             std::fclose(f);
         },
         {"bad.ogg", "out.wav"},
         INPUT,
         "Input file 'bad.ogg' is not in an audio format libsndfile can read (Supported file format but file is "
         "malformed)."},
        /* A canonical WAV header: channels at byte 22, rate at 24, bits at 34. */
        {"a WAV of rate 0",
         [](ErrorsTest &t) { t.patch("in.wav", "bad.wav", 24, {0, 0, 0, 0}); },
         {"bad.wav", "out.wav"},
         INPUT,
         "Input file 'bad.wav' declares a sample rate of 0 Hz in its header."},
        {"a WAV of 0 channels",
         [](ErrorsTest &t) { t.patch("in.wav", "bad.wav", 22, {0, 0}); },
         {"bad.wav", "out.wav"},
         INPUT,
         "Input file 'bad.wav' declares 0 channels in its header."},
        {"a WAV of 40-bit integers",
         [](ErrorsTest &t) { t.patch("in.wav", "bad.wav", 34, {40, 0}); },
         {"bad.wav", "out.wav"},
         INPUT,
         "Input file 'bad.wav' declares 40-bit integer samples in its header, which a WAV file cannot hold."},
        {"an AU of rate 0",
         [](ErrorsTest &t) {
             t.make_input("in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, 2, 100, 16);
             t.patch("in.au", "bad.au", 16, {0, 0, 0, 0});
         },
         {"bad.au", "out.wav"},
         INPUT,
         "Input file 'bad.au' declares a sample rate of 0 Hz in its header."},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare(*this);
        expect_failure(c.args, c.code, c.message);
    }
}

/* Permission checks mean nothing to root, so as root these run the tool as
 * the user nobody, on a scratch directory handed over to it. */
class PermissionsTest : public ErrorsTest {
public:
    void SetUp() override
    {
        ErrorsTest::SetUp();
        setup.unprivileged = true;
        if (geteuid() == 0) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
                ASSERT_EQ(lchown(entry.path().c_str(), NOBODY_ID, NOBODY_ID), 0);
            ASSERT_EQ(chown(dir.c_str(), NOBODY_ID, NOBODY_ID), 0);
        }
        const run_result probe = run({"--version"}, setup);
        if (probe.exit_code == CHILD_CANNOT_CHDIR || probe.exit_code == CHILD_CANNOT_EXEC)
            GTEST_SKIP() << "the user nobody cannot run the tool here";
    }

    /* Files the test makes as root go to nobody too. */
    void hand_over(const std::string &name)
    {
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(path(name).c_str(), NOBODY_ID, NOBODY_ID), 0);
        }
    }

    run_setup setup;
};

TEST_F(PermissionsTest, UnreadableInput)
{
    make_input("locked.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100, 16);
    hand_over("locked.wav");
    chmod(path("locked.wav").c_str(), 0);
    expect_failure({"locked.wav", "out.wav"}, INPUT,
                   "Cannot open input file 'locked.wav': Permission denied.", setup);
}

TEST_F(PermissionsTest, DirectoryWithoutWritePermission)
{
    mkdir(path("locked").c_str(), 0555);
    hand_over("locked");
    expect_failure({"in.wav", "locked/out.wav"}, OUTPUT,
                   "Cannot write output file 'locked/out.wav': no permission to create files in 'locked'.",
                   setup);
}

TEST_F(PermissionsTest, WriteProtectedOutput)
{
    write_text(path("protected.wav"), "keep me");
    hand_over("protected.wav");
    chmod(path("protected.wav").c_str(), 0444);
    expect_failure({"in.wav", "protected.wav"}, OUTPUT, "Output file 'protected.wav' is write-protected.",
                   setup);
    EXPECT_EQ(read_bytes(path("protected.wav")), "keep me");
}

TEST_F(PermissionsTest, ReplacedOutputKeepsItsMode)
{
    write_text(path("shared.wav"), "old");
    hand_over("shared.wav");
    chmod(path("shared.wav").c_str(), 0640);
    const run_result r = run({"in.wav", "shared.wav"}, setup);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat status {};
    ASSERT_EQ(stat(path("shared.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_NE(read_bytes(path("shared.wav")), "old");
}

TEST_F(ErrorsTest, OutputNamingTheInput)
{
    const error_case cases[] = {
        {"the same name", {}, {"in.wav", "in.wav"}, USAGE, "Output file 'in.wav' is the input file 'in.wav'"},
        {"another spelling",
         {},
         {"in.wav", "./../" + std::filesystem::path(dir).filename().string() + "/in.wav"},
         USAGE,
         "is the input file 'in.wav'"},
        {"a hard link",
         [](ErrorsTest &t) { ASSERT_EQ(link(t.path("in.wav").c_str(), t.path("hard.wav").c_str()), 0); },
         {"in.wav", "hard.wav"},
         USAGE,
         "Output file 'hard.wav' is the input file 'in.wav'"},
        {"a symbolic link",
         [](ErrorsTest &t) { ASSERT_EQ(symlink("in.wav", t.path("soft.wav").c_str()), 0); },
         {"in.wav", "soft.wav"},
         USAGE,
         "Output file 'soft.wav' is the input file 'in.wav'"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare(*this);
        expect_failure(c.args, c.code, c.message);
    }
    SCOPED_TRACE("standard output opened to read and write on the input");
    run_setup setup;
    setup.stdout_path = path("in.wav");
    setup.stdout_read_write = true;
    expect_failure({"--format", "float", "in.wav", "-t", "wav", "-"}, USAGE,
                   "Standard output is the input file 'in.wav'; give the output another name.", setup);
}

TEST_F(ErrorsTest, BadOptionValues)
{
    const error_case cases[] = {
        {"block zero", {}, {"--block", "0", "in.wav", "out.wav"}, USAGE, "--block 0 is out of range"},
        {"block negative", {}, {"--block", "-5", "in.wav", "out.wav"}, USAGE, "--block -5 is out of range"},
        {"block not a number",
         {},
         {"--block", "many", "in.wav", "out.wav"},
         USAGE,
         "--block needs a whole number of frames, not 'many'."},
        {"block a fraction",
         {},
         {"--block", "2.5", "in.wav", "out.wav"},
         USAGE,
         "--block needs a whole number of frames, not '2.5'."},
        {"block beyond the scratch area for stereo",
         {},
         {"--block", "64001", "in.wav", "out.wav"},
         USAGE,
         "--block 64001 is too large for stereo input 'in.wav': the filter's scratch area holds at most "
         "64000"},
        {"block beyond the scratch area for six channels, rendered a pair at a time",
         [](ErrorsTest &t) { t.make_input("six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6, 100, 16); },
         {"--block", "64001", "six.wav", "out.wav"},
         USAGE,
         "--block 64001 is too large for 6-channel input 'six.wav': the filter's scratch area holds at most "
         "64000"},
        {"block beyond the scratch area for mono",
         {},
         {"--block", "128001", "mono.wav", "out.wav"},
         USAGE,
         "--block 128001 is out of range"},
        {"freq not a number",
         {},
         {"--freq", "loud", "in.wav", "out.wav"},
         USAGE,
         "--freq needs a number, not 'loud'."},
        {"freq with trailing text",
         {},
         {"--freq", "440Hz", "in.wav", "out.wav"},
         USAGE,
         "--freq needs a number, not '440Hz'."},
        {"freq not finite",
         {},
         {"--freq", "inf", "in.wav", "out.wav"},
         USAGE,
         "--freq needs a finite number, not 'inf'."},
        {"mix beyond the float range",
         {},
         {"--mix", "3.5e38", "in.wav", "out.wav"},
         USAGE,
         "--mix 3.5e38 is beyond the range of a 32-bit float (at most 3.4028234e+38 either way)."},
        {"freq beyond the double range",
         {},
         {"--freq", "-1e400", "in.wav", "out.wav"},
         USAGE,
         "--freq -1e400 is beyond the range of a 32-bit float"},
        {"mix not a number",
         {},
         {"--mix", "half", "in.wav", "out.wav"},
         USAGE,
         "--mix needs a number, not 'half'."},
        {"mode empty", {}, {"--mode", "", "in.wav", "out.wav"}, USAGE, "--mode needs a number, not ''."},
        {"mode NaN",
         {},
         {"--mode", "nan", "in.wav", "out.wav"},
         USAGE,
         "--mode needs a finite number, not 'nan'."},
        {"value missing",
         {},
         {"in.wav", "out.wav", "--freq"},
         USAGE,
         "--freq needs a value (see 'ringmod --help')."},
        {"unknown format",
         {},
         {"--format", "mp3", "in.wav", "out.wav"},
         USAGE,
         "--format must be pcm16, pcm24 or float, not 'mp3'."},
        {"float in FLAC",
         {},
         {"--format", "float", "in.wav", "out.flac"},
         USAGE,
         "A FLAC file cannot hold 32-bit float samples, so --format float does not fit output file "
         "'out.flac'."},
        {"PCM in Ogg",
         {},
         {"--format", "pcm16", "in.wav", "out.ogg"},
         USAGE,
         "Output file 'out.ogg' is Ogg Vorbis, which is always compressed"},
        {"unknown extension",
         {},
         {"in.wav", "out.mp3"},
         USAGE,
         "Output file 'out.mp3' has the extension '.mp3', which is not a container ringmod writes"},
        {"no extension", {}, {"in.wav", "out"}, USAGE, "Output file 'out' has no extension"},
        {"unknown option", {}, {"--loud", "in.wav", "out.wav"}, USAGE, "--loud"},
        {"output missing",
         {},
         {"in.wav"},
         USAGE,
         "An OUTPUT file is missing after INPUT 'in.wav' (see 'ringmod --help')."},
        {"too many files", {}, {"in.wav", "a.wav", "b.wav"}, USAGE, "Expected INPUT and OUTPUT, but 3 files"},
        {"demo with an input",
         {},
         {"--demo", "in.wav", "out.wav"},
         USAGE,
         "--demo takes only an OUTPUT file"},
        {"demo without output", {}, {"--demo"}, USAGE, "--demo needs an OUTPUT file name"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare(*this);
        expect_failure(c.args, c.code, c.message);
    }
}

TEST_F(ErrorsTest, ModuleErrors)
{
    const error_case cases[] = {
        {"module missing",
         {},
         {"--module", "absent.so", "in.wav", "out.wav"},
         MODULE,
         "Module file 'absent.so' cannot be opened: No such file or directory."},
        {"module not a library",
         [](ErrorsTest &t) { write_text(t.path("empty.so"), ""); },
         {"--module", "empty.so", "in.wav", "out.wav"},
         MODULE,
         "Cannot load the filter module 'empty.so'"},
        {"module without the filter's interfaces",
         {},
         {"--module", NO_FILTER_MODULE_PATH, "in.wav", "out.wav"},
         MODULE,
         "is not a ring modulator filter: it does not provide the interfaces 'ZOT pipeline filter' and "
         "'Pipeline filter sample services'."},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare(*this);
        expect_failure(c.args, c.code, c.message);
    }
}

TEST_F(ErrorsTest, SampleRateTheContainerCannotHold)
{
    struct {
        const char *name;
        int rate;
        const char *output;
        const char *message; /* null: the rate fits and the file must hold it */
    } cases[] = {
        {"Ogg Vorbis at 768 kHz", 768000, "out.ogg", "An Ogg Vorbis file cannot hold a sample rate of 768000 Hz"},
        {"FLAC at 768 kHz", 768000, "out.flac", "A FLAC file cannot hold a sample rate of 768000 Hz"},
        {"AIFF at 2^31 - 1 Hz", 2147483647, "out.aiff", "An AIFF file cannot hold a sample rate of 2147483647 Hz"},
        {"AIFF at 2^30 Hz", 1073741824, "out.aiff", "An AIFF file cannot hold a sample rate of 1073741824 Hz"},
        {"AIFF just below 2^30 Hz", 1073741823, "out.aiff", nullptr},
        {"Ogg Vorbis at 192 kHz", 192000, "out.ogg", nullptr},
        {"WAV at 2^31 - 1 Hz", 2147483647, "out.wav", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_input("rate.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 1, 500, 16);
        if (c.message != nullptr) {
            expect_failure({"rate.wav", c.output}, OUTPUT,
                           c.message + std::string(", so output file '") + c.output + "' cannot be written");
            continue;
        }
        const run_result r = run({"-q", "rate.wav", c.output});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        audio_data out;
        ASSERT_TRUE(read_audio(path(c.output), out));
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.frames, 500);
        std::remove(path(c.output).c_str());
    }
}

TEST_F(ErrorsTest, WriteFailingMidRenderLeavesNothing)
{
    /* A file-size limit lets the header and the first blocks through, then
     * makes a write fail part way. An OUTPUT that existed stays as it was. */
    make_input("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 50000, 16);
    write_text(path("out.wav"), "the previous output");
    run_setup setup;
    setup.file_size_limit = 60000;
    expect_failure({"long.wav", "out.wav"}, OUTPUT, "Writing output file 'out.wav' failed (File too large)",
                   setup);
    EXPECT_EQ(read_bytes(path("out.wav")), "the previous output");
}

}  // namespace

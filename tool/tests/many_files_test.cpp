/* Many files at once with --output-dir: each FILE comes out as its own
 * one-file run writes it, a failing file leaves the others alone, the exit
 * code is the worst file's, and a stop signal leaves no unfinished file. */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tool_fixture.h"

namespace {

// The codes also rank failures: in a batch the largest one wins, so a run with both a usage error
// (2) and a missing input (3) exits with 3, and an output error (4) beats both. The cases below
// depend on that order.
constexpr int USAGE = 2;
constexpr int INPUT = 3;
constexpr int OUTPUT = 4;
constexpr int MODULE = 5;

// Takes `a` by value and returns the extended copy, so calls can be nested to put an argument list
// together without changing the table row it came from.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Splits text at newlines and keeps empty lines in the middle: "x\n\ny" gives "x", "" and "y".
// Empty text gives an empty vector, so callers check for that before they use back().
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Keeps a last line that has no newline. When the text ends in one, start equals the size here
    // and no empty line is added, which lets the tests treat the last element as the summary and
    // count lines exactly.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Fixture with three good inputs that differ in container or sample format, rate and length, so an
// output made from the wrong input or with another file's settings would not match its reference.
// Their names matter too: takes/a.wav shows that the input's directory is dropped from the output
// name, and c.1.wav that only the last dot starts the extension.
class ManyFilesTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(mkdir(path("takes").c_str(), 0755), 0);
        make_input("takes/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 5000, 16, 1);
        make_input("b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, 7000, 24, 2);
        make_input("c.1.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 2, 3000, 24, 3);
        // A readable file whose extension names no container. It gives the failure cases a usage
        // error that belongs to one file and not to the command line.
        std::FILE *notes = std::fopen(path("notes.txt").c_str(), "w");
        ASSERT_NE(notes, nullptr);
        std::fputs("not audio\n", notes);
        std::fclose(notes);
    }

    /* The bytes a one-file run with `options` writes for `input`. */
    std::string one_file_output(const std::vector<std::string> &options, const std::string &input)
    {
        // Keeps the dot, so "c.1.wav" gives ".wav". The reference needs the same extension because
        // the output's name decides its container. `input` must have a dot: without one substr()
        // would throw.
        const std::string ext = input.substr(input.find_last_of('.'));
        const run_result r = run(joined(options, {input, "reference" + ext}));
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(r.exit_code, 0) << input << ": " << r.err;
        const std::string bytes = read_bytes(path("reference" + ext));
        // Removed so that a later call whose run writes nothing cannot pick up these bytes as its
        // reference, and so that list_dir() on the test directory does not see it.
        std::remove(path("reference" + ext).c_str());
        return bytes;
    }
};

// Renders the three inputs in one batch, then each again alone with the same render options, and
// compares the bytes. The rows change the number of workers, which must not affect what is
// written.
TEST_F(ManyFilesTest, EachFileComesOutAsItsOwnRunWritesIt)
{
    const std::vector<std::string> inputs = {"takes/a.wav", "b.flac", "c.1.wav"};
    const struct {
        const char *name;
        // Kept apart from render_options because the reference run gets only the latter: the
        // one-file form refuses -j and --suffix with a usage error.
        std::vector<std::string> batch_options; /* those only the many-files form takes */
        std::vector<std::string> render_options;
        const char *out_dir;
        std::vector<std::string> names; /* the outputs, in the order of `inputs` */
    } cases[] = {
        {"one worker", {"-j", "1"}, {}, "out", {"a.wav", "b.flac", "c.1.wav"}},
        {"a worker per file", {"-j", "3"}, {"--freq", "440"}, "out", {"a.wav", "b.flac", "c.1.wav"}},
        {"one worker per core", {}, {"--mix", "1", "--freq", "30"}, "out", {"a.wav", "b.flac", "c.1.wav"}},
        {"more workers than files",
         {"--jobs", "16"},
         {"--mode", "0"},
         "out/",
         {"a.wav", "b.flac", "c.1.wav"}},
        {"suffix before the last extension",
         {"--suffix", "-rm", "-j", "2"},
         {},
         "out",
         {"a-rm.wav", "b-rm.flac", "c.1-rm.wav"}},
        {"sample format for every file",
         {"-j", "2"},
         {"--format", "pcm16"},
         "out",
         {"a.wav", "b.flac", "c.1.wav"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without out/, so the tool has to make it, and files of the row before,
        // such as a.wav ahead of the suffix row's a-rm.wav, cannot upset the listing below.
        remove_tree(path("out"));
        const run_result r = run(
            joined(joined(joined({"--output-dir", c.out_dir}, c.batch_options), c.render_options), inputs));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        // The summary repeats the directory as it was typed, 'out/' in the row that has the slash,
        // while the lines for single files join it with just one slash: 'out/a.wav'.
        EXPECT_EQ(lines.back(), "ringmod: rendered 3 files into '" + std::string(c.out_dir) + "'.");
        /* Each worker's own line, passed on whole. */
        for (const std::string &name : c.names)
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &l) {
                                        // rfind() with position 0 tests for a prefix, as what
                                        // follows the parenthesis is not fixed here. Exactly one
                                        // match is wanted, so a line that is lost, repeated or
                                        // broken up by another worker's output fails the test.
                                        return l.rfind("ringmod: wrote 'out/" + name + "' (", 0) == 0;
                                    }),
                      1)
                << name << " in " << r.err;
        // The whole set is compared, so a temporary file left behind fails as surely as a missing
        // output.
        EXPECT_EQ(list_dir(path("out")), std::set<std::string>(c.names.begin(), c.names.end()));
        // names[i] belongs to inputs[i], so both lists must keep the same order. EXPECT_TRUE on
        // the comparison keeps a mismatch from printing whole audio files into the log.
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(read_bytes(path("out/" + c.names[i])) == one_file_output(c.render_options, inputs[i]))
                << c.names[i] << " differs from the one-file run of " << inputs[i];
    }
}

// Mixes good and bad files in one batch and checks what is left, the exit code and the summary.
// The summary lists the failed files in command-line order, although two workers may finish in
// another order.
TEST_F(ManyFilesTest, AFailingFileLeavesTheOthersAndTheWorstCodeWins)
{
    const struct {
        const char *name;
        // A directory with an output's name makes that one output impossible to write, while the
        // rest of out/ stays usable.
        const char *make_dir; /* a directory to make in out/ first, or null */
        std::vector<std::string> args;
        int code;
        // Includes the directory made beforehand: in the output-error row b.flac is listed because
        // it is still that directory, not because it was rendered.
        std::set<std::string> left; /* what out/ holds afterwards */
        const char *message;        /* one of the failures' lines */
        // Counts lines, not occurrences. A module that loads but lacks the filter is reported by
        // each file's worker, hence 2 for two files. In the float row 'out/b.flac' counts once,
        // because the summary names the input 'b.flac' without the directory.
        long times;                 /* how many lines hold it */
        const char *summary;
    } cases[] = {
        {"a missing input among good ones",
         nullptr,
         {"takes/a.wav", "absent.wav", "b.flac"},
         INPUT,
         {"a.wav", "b.flac"},
         "ringmod: Input file 'absent.wav' does not exist.",
         1,
         "ringmod: rendered 2 of 3 files into 'out'; 1 failed: 'absent.wav'."},
        {"an input error outranks a usage error",
         nullptr,
         {"notes.txt", "absent.wav", "takes/a.wav"},
         INPUT,
         {"a.wav"},
         "ringmod: Output file 'out/notes.txt' has the extension '.txt', which is not a container",
         1,
         "ringmod: rendered 1 of 3 files into 'out'; 2 failed: 'notes.txt', 'absent.wav'."},
        {"an output error outranks an input error",
         "b.flac",
         {"absent.wav", "b.flac", "takes/a.wav"},
         OUTPUT,
         {"a.wav", "b.flac"},
         "ringmod: Output 'out/b.flac' is a directory; give a file name.",
         1,
         "ringmod: rendered 1 of 3 files into 'out'; 2 failed: 'absent.wav', 'b.flac'."},
        {"a format one container cannot hold",
         nullptr,
         {"--format", "float", "takes/a.wav", "b.flac", "c.1.wav"},
         USAGE,
         {"a.wav", "c.1.wav"},
         "'out/b.flac'",
         1,
         "ringmod: rendered 2 of 3 files into 'out'; 1 failed: 'b.flac'."},
        {"a module without the filter fails in every file",
         nullptr,
         {"--module", NO_FILTER_MODULE_PATH, "takes/a.wav", "b.flac"},
         MODULE,
         {},
         NO_FILTER_MODULE_PATH,
         2,
         "ringmod: rendered 0 of 2 files into 'out'; 2 failed: 'takes/a.wav', 'b.flac'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(path("out"));
        // out/ is made here only for a row that needs something inside it. In the other rows the
        // tool makes it.
        if (c.make_dir != nullptr) {
            ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(path(std::string("out/") + c.make_dir).c_str(), 0755), 0);
        }
        // With -q the lines about written files are gone, so what remains is the failures and the
        // summary.
        const run_result r = run(joined({"--output-dir", "out", "-j", "2", "-q"}, c.args));
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.summary);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string &l) { return l.find(c.message) != std::string::npos; }),
                  c.times)
            << r.err;
        EXPECT_EQ(list_dir(path("out")), c.left);
    }
}

/* What cannot be one of the FILEs, or whose output would replace one of the
 * FILEs, stops the whole batch before any file starts. */
TEST_F(ManyFilesTest, FilesABatchCannotTakeStopItBeforeAnyWorker)
{
    // The output directory exists before the batch and holds files that are, or lead to, inputs.
    // That is what makes the clashes below possible.
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    // The name takes/a.wav gets with --suffix -rm. Rendering it would replace this file, which is
    // itself an input in that row.
    make_input("d/a-rm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, 16, 4);
    // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang. The .wav
    // name means that the refusal comes from the kind of file and not from its extension.
    ASSERT_EQ(mkfifo(path("f.wav").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("folder.wav").c_str(), 0755), 0);
    // The target is relative to d/, so the link leads to b.flac in the test directory. The output
    // of c.flac would be d/c.flac, and writing through that name would overwrite b.flac although
    // the two names differ.
    ASSERT_EQ(symlink("../b.flac", path("d/c.flac").c_str()), 0);
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"a FIFO",
         {"f.wav", "takes/a.wav"},
         "File 'f.wav' is a FIFO, and --output-dir takes only regular files; give it alone as INPUT to read it "
         "as a stream."},
        {"a directory", {"takes/a.wav", "folder.wav"}, "File 'folder.wav' is a directory, and --output-dir"},
        {"a character device", {"takes/a.wav", "/dev/null"}, "File '/dev/null' is a character device, and"},
        {"an input named like another input's output",
         {"--suffix", "-rm", "-j", "1", "takes/a.wav", "d/a-rm.wav"},
         "The output of 'takes/a.wav', 'd/a-rm.wav', is the input file 'd/a-rm.wav'; choose another "
         "--output-dir or --suffix."},
        {"an output name that links to another input",
         {"takes/a.wav", "c.flac", "b.flac"},
         "The output of 'c.flac', 'd/c.flac', is the input file 'b.flac'"},
        {"the same input twice",
         {"takes/a.wav", "takes/a.wav"},
         "Files 'takes/a.wav' and 'takes/a.wav' would both be written to 'd/a.wav'; rename one of them."},
    };
    make_input("c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 100, 16, 5);
    // Compared after each row to show that the input in danger was not rewritten. A listing alone
    // would miss a file replaced under the same name.
    const std::string kept = read_bytes(path("d/a-rm.wav"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = list_dir(path("d"));
        const run_result r = run(joined({"--output-dir", "d"}, c.args));
        EXPECT_EQ(r.exit_code, USAGE) << r.err;
        EXPECT_EQ(r.err.rfind("ringmod: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line in all: no summary and no message from a worker, so the batch ended before
        // rendering began.
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(list_dir(path("d")), before);
        EXPECT_EQ(read_bytes(path("d/a-rm.wav")), kept);
    }
}

/* An unreadable FILE fails alone; the others are rendered. */
TEST_F(ManyFilesTest, AnUnreadableFileFailsAlone)
{
    make_input("locked.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, 16);
    ASSERT_EQ(chmod(path("locked.wav").c_str(), 0), 0);
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    // mkdir() takes the umask's bits away from the mode, so chmod() is needed to let the other
    // user write here.
    ASSERT_EQ(chmod(path("out").c_str(), 0777), 0);
    // The other user must be able to pass through the test directory to reach the inputs and out/.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    run_setup setup;
    setup.unprivileged = true; /* root reads anything */
    const run_result r = run({"--output-dir", "out", "-q", "takes/a.wav", "locked.wav"}, setup);
    // These codes mean that the child could not start the tool or enter the directory as that
    // user, which says nothing about the batch, so the test is skipped and not failed.
    if (r.exit_code == CHILD_CANNOT_EXEC || r.exit_code == CHILD_CANNOT_CHDIR)
        GTEST_SKIP() << "the user nobody cannot run the tool here";
    EXPECT_EQ(r.exit_code, INPUT) << r.err;
    EXPECT_EQ(r.err, "ringmod: Cannot open input file 'locked.wav': Permission denied.\n"
                     "ringmod: rendered 1 of 2 files into 'out'; 1 failed: 'locked.wav'.\n");
    EXPECT_EQ(list_dir(path("out")), std::set<std::string>{"a.wav"});
}

// Covers a good batch, which prints nothing at all, and one with a failure. The second run finds
// out/a.wav from the first and still counts it as rendered, so an existing output is replaced and
// is no error.
TEST_F(ManyFilesTest, QuietPrintsOnlyFailuresAndTheirSummary)
{
    run_result r = run({"--output-dir", "out", "-q", "takes/a.wav", "b.flac"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    r = run({"--output-dir", "out", "-q", "takes/a.wav", "absent.wav"});
    EXPECT_EQ(r.exit_code, INPUT);
    EXPECT_EQ(r.err,
              "ringmod: Input file 'absent.wav' does not exist.\n"
              "ringmod: rendered 1 of 2 files into 'out'; 1 failed: 'absent.wav'.\n");
}

// Errors that concern the command line, the module file or the output directory as a whole. Each
// gives one line and leaves the test directory as it was. The worker counts 0 and 1025 lie just
// outside the range 1 to 1024, and the clashing 'a.wav' does not exist, so the clash is reported
// ahead of the missing file.
TEST_F(ManyFilesTest, CommandLineErrorsStartNoWorker)
{
    const struct {
        const char *name;
        // Puts an ordinary empty file where the output directory should be, to tell "not a
        // directory" from "cannot be made".
        bool out_is_file;
        std::vector<std::string> args;
        int code;
        const char *message;
    } cases[] = {
        {"no workers",
         false,
         {"--output-dir", "out", "-j", "0", "b.flac"},
         USAGE,
         "-j needs a whole number of worker processes from 1 to 1024, not '0'."},
        {"workers not a number",
         false,
         {"--output-dir", "out", "--jobs", "two", "b.flac"},
         USAGE,
         "-j needs a whole number of worker processes from 1 to 1024, not 'two'."},
        {"too many workers",
         false,
         {"--output-dir", "out", "-j", "1025", "b.flac"},
         USAGE,
         "-j needs a whole number of worker processes from 1 to 1024, not '1025'."},
        {"-j with one file",
         false,
         {"-j", "2", "b.flac", "x.flac"},
         USAGE,
         "-j applies only with --output-dir DIR"},
        {"--suffix with one file",
         false,
         {"--suffix", "-x", "b.flac", "x.flac"},
         USAGE,
         "--suffix applies only with --output-dir DIR"},
        {"--demo",
         false,
         {"--demo", "--output-dir", "out", "b.flac"},
         USAGE,
         "--demo and --output-dir cannot be used together"},
        {"no FILE", false, {"--output-dir", "out"}, USAGE, "--output-dir needs at least one FILE to render"},
        {"empty directory name",
         false,
         {"--output-dir", "", "b.flac"},
         USAGE,
         "--output-dir needs a directory name, not an empty one."},
        {"two FILEs with one output name",
         false,
         {"--output-dir", "out", "takes/a.wav", "b.flac", "a.wav"},
         USAGE,
         "Files 'takes/a.wav' and 'a.wav' would both be written to 'out/a.wav'; rename one of them."},
        {"standard input",
         false,
         {"--output-dir", "out", "b.flac", "-"},
         USAGE,
         "Standard input ('-') cannot be one of the FILEs of --output-dir"},
        {"the directory is a file",
         true,
         {"--output-dir", "out", "b.flac"},
         OUTPUT,
         "Output directory 'out' is not a directory."},
        {"a missing module, said once",
         false,
         {"--output-dir", "out", "--module", "absent.so", "b.flac", "c.1.wav"},
         MODULE,
         "Module file 'absent.so' cannot be opened: No such file or directory."},
        {"the directory's parent is missing",
         false,
         {"--output-dir", "no/such", "b.flac"},
         OUTPUT,
         "Cannot make output directory 'no/such': No such file or directory."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(path("out"));
        if (c.out_is_file)
            std::fclose(std::fopen(path("out").c_str(), "w"));
        // Taken after the optional file is made and compared after the run, so a row also fails if
        // the tool had already created out/ before it reported the error.
        const std::set<std::string> before = list_dir(dir);
        const run_result r = run(c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_EQ(r.err.rfind("ringmod: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(list_dir(dir), before);
    }
}

/* The exit code of `child`, -1 when a signal ended it, or -2 when it is still
 * running at `deadline`. */
int wait_until(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid() return 0 at once while the child runs, so the loop can watch the
        // clock as well.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An interrupted call is tried again. Any other error, such as no such child, also gives
        // -1, so that value does not by itself prove that a signal ended the child.
        if (done < 0 && errno != EINTR)
            return -1;
        // Tested after waitpid(), so a child that has already ended is reported even when the
        // deadline has passed. After -2 the child is still not reaped and the caller has to see to
        // it.
        if (std::chrono::steady_clock::now() > deadline)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/* Kills and reaps a started tool's process group unless the test did,
 * whichever assertion ended the case. */
struct started_tool {
    // -1 means that nothing was started. The destructor's test for a positive pid also covers a
    // failed start and keeps killpg() away from 0, which would be the test's own process group.
    pid_t pid = -1;
    bool reaped = false;
    ~started_tool()
    {
        if (pid > 0) {
            // Sent even when the tool is already reaped, because its workers may still be alive in
            // the group. This relies on the tool leading a group whose id is its own pid.
            killpg(pid, SIGKILL);
            if (!reaped)
                wait_tool(pid);
        }
    }
};

/* Each worker is held at its first write (the render pause), so the signal
 * always finds three outputs begun and one file finished. */
TEST_F(ManyFilesTest, AStopSignalEndsEveryWorkerAndLeavesNoUnfinishedFile)
{
    const struct {
        const char *name;
        // A signal the tool handles gives 128 plus its number, so SIGINT (2) gives 130 and SIGTERM
        // (15) gives 143. SIGKILL cannot be caught, so there wait_until() returns -1.
        int signal_number;
        bool whole_group; /* as Ctrl-C on a terminal reaches the tool and its workers */
        int code;         /* the tool's exit code; -1: ended by the signal */
    } cases[] = {
        {"SIGTERM to the tool alone, passed on to the workers", SIGTERM, false, 128 + SIGTERM},
        {"Ctrl-C to the whole process group", SIGINT, true, 128 + SIGINT},
        {"SIGQUIT to the tool alone, handled as SIGTERM", SIGQUIT, false, 128 + SIGQUIT},
        {"SIGKILL to the tool alone: the workers die with it", SIGKILL, false, -1},
    };
    // One file more than the three workers of -j 3, so that a worker has to finish before the last
    // file can start.
    const std::vector<std::string> files = {"f1.wav", "f2.wav", "f3.wav", "f4.wav"};
    for (const std::string &file : files)
        make_input(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, 16);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(path("out"));
        remove_tree(path("pause"));
        ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("pause").c_str(), 0755), 0);
        render_pause pause;
        ASSERT_TRUE(open_render_pause(pause, path("pause")));
        run_setup setup;
        setup.pause_dir = path("pause");
        // Declared before the start, and given the pid in the same statement that starts the tool,
        // so that any failed ASSERT from there on still kills the group on the way out.
        started_tool started;
        std::vector<std::string> args = {"--output-dir", "out", "-j", "3"};
        args.insert(args.end(), files.begin(), files.end());
        const pid_t tool = started.pid = start_tool(dir, args, path("err.txt"), true, setup);
        ASSERT_GT(tool, 0);

        /* Three workers held; one let go finishes its file, and the fourth
         * starts in its place and is held too. */
        std::vector<pid_t> held = wait_for_paused(pause, 3);
        ASSERT_EQ(held.size(), 3u) << "the workers never began their outputs";
        release_paused(pause, 1);
        const std::vector<pid_t> fourth = wait_for_paused(pause, 1);
        ASSERT_EQ(fourth.size(), 1u) << "the fourth file never started";
        // held now has four pids: the worker that was let go and finished, and three stopped in
        // the middle of their outputs.
        held.push_back(fourth[0]);

        ASSERT_EQ(c.whole_group ? killpg(tool, c.signal_number) : kill(tool, c.signal_number), 0);
        // A limit of 30 seconds turns a tool that hangs on the signal into a failure and not a
        // stuck test run.
        const int code = wait_until(tool, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        ASSERT_NE(code, -2) << "the tool did not stop";
        // Set only after the check for -2: at a timeout the tool is not reaped yet, and the
        // destructor must still wait for it. From here on a second wait would find no such child.
        started.reaped = true;
        EXPECT_EQ(code, c.code);
        // The workers must be gone while the pause still holds them. Waiting after the release
        // would not tell a worker that was stopped from one that just ran to its end.
        for (pid_t worker : held)
            EXPECT_TRUE(wait_for_exit(worker, 30)) << "worker " << worker << " still runs";
        /* A worker still alive would go on now and write its file. */
        release_paused(pause, held.size());
        close_render_pause(pause);
        const std::set<std::string> written = list_dir(path("out"));
        // Which file was finished is not fixed, as any of the three held workers may have been let
        // go, so the code below takes the one name found. The SIGKILL row must meet this too.
        ASSERT_EQ(written.size(), 1u) << "only the finished file stays";
        audio_data finished;
        // 1000 frames is the length the inputs were made with, so this shows a complete file and
        // not just one with a valid header.
        EXPECT_TRUE(read_audio(path("out/" + *written.begin()), finished) && finished.frames == 1000)
            << *written.begin();
        if (c.signal_number == SIGKILL)
            continue; /* the tool could say nothing */
        const std::string err = read_bytes(path("err.txt"));
        EXPECT_NE(err.find("ringmod: interrupted; 1 of 4 files rendered into 'out', the unfinished outputs "
                           "removed.\n"),
                  std::string::npos)
            << err;
        // Counts the word through the whole text, moving one character past each match. The tool's
        // own line gives 1, and a note from any worker would raise it.
        size_t mentions = 0;
        for (size_t at = err.find("interrupted"); at != std::string::npos;
             at = err.find("interrupted", at + 1))
            ++mentions;
        EXPECT_EQ(mentions, 1u) << "the workers' own notes are not passed on: " << err;
    }
}

}  // namespace

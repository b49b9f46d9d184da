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

constexpr int USAGE = 2;
constexpr int INPUT = 3;
constexpr int OUTPUT = 4;
constexpr int MODULE = 5;

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

class ManyFilesTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(mkdir(path("takes").c_str(), 0755), 0);
        make_input("takes/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 5000, 16, 1);
        make_input("b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, 7000, 24, 2);
        make_input("c.1.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 2, 3000, 24, 3);
        std::FILE *notes = std::fopen(path("notes.txt").c_str(), "w");
        ASSERT_NE(notes, nullptr);
        std::fputs("not audio\n", notes);
        std::fclose(notes);
    }

    /* The bytes a one-file run with `options` writes for `input`. */
    std::string one_file_output(const std::vector<std::string> &options, const std::string &input)
    {
        const std::string ext = input.substr(input.find_last_of('.'));
        const run_result r = run(joined(options, {input, "reference" + ext}));
        EXPECT_EQ(r.exit_code, 0) << input << ": " << r.err;
        const std::string bytes = read_bytes(path("reference" + ext));
        std::remove(path("reference" + ext).c_str());
        return bytes;
    }
};

TEST_F(ManyFilesTest, EachFileComesOutAsItsOwnRunWritesIt)
{
    const std::vector<std::string> inputs = {"takes/a.wav", "b.flac", "c.1.wav"};
    const struct {
        const char *name;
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
        remove_tree(path("out"));
        const run_result r = run(
            joined(joined(joined({"--output-dir", c.out_dir}, c.batch_options), c.render_options), inputs));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ringmod: rendered 3 files into '" + std::string(c.out_dir) + "'.");
        /* Each worker's own line, passed on whole. */
        for (const std::string &name : c.names)
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &l) {
                                        return l.rfind("ringmod: wrote 'out/" + name + "' (", 0) == 0;
                                    }),
                      1)
                << name << " in " << r.err;
        EXPECT_EQ(list_dir(path("out")), std::set<std::string>(c.names.begin(), c.names.end()));
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(read_bytes(path("out/" + c.names[i])) == one_file_output(c.render_options, inputs[i]))
                << c.names[i] << " differs from the one-file run of " << inputs[i];
    }
}

TEST_F(ManyFilesTest, AFailingFileLeavesTheOthersAndTheWorstCodeWins)
{
    const struct {
        const char *name;
        const char *make_dir; /* a directory to make in out/ first, or null */
        std::vector<std::string> args;
        int code;
        std::set<std::string> left; /* what out/ holds afterwards */
        const char *message;        /* one of the failures' lines */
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
        if (c.make_dir != nullptr) {
            ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(path(std::string("out/") + c.make_dir).c_str(), 0755), 0);
        }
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

TEST_F(ManyFilesTest, CommandLineErrorsStartNoWorker)
{
    const struct {
        const char *name;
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
        const std::set<std::string> before = list_dir(dir);
        const run_result r = run(c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_EQ(r.err.rfind("ringmod: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(list_dir(dir), before);
    }
}

/* The processes whose parent is `parent`. */
std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string stat = read_bytes(entry.path().string() + "/stat");
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
    }
    return found;
}

/* How many of `pids` hold a file in `dir` open: the workers that have begun
 * their output, whether it has a name there yet or not. */
size_t writing_into(const std::vector<pid_t> &pids, const std::string &dir)
{
    const std::string prefix = std::filesystem::canonical(dir).string() + "/";
    size_t count = 0;
    for (pid_t pid : pids) {
        std::error_code ignored;
        for (const auto &fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
            char target[4096];
            const ssize_t length = readlink(fd.path().c_str(), target, sizeof target - 1);
            if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(prefix, 0) == 0) {
                ++count;
                break;
            }
        }
    }
    return count;
}

/* Opens a pipe's writing end once the tool has opened its reading end. */
int open_feed(const std::string &fifo, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/* The exit code of `child`, or -2 when it is still running at `deadline`. */
int wait_until(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/* Kills and reaps a started tool's process group unless the test did, and
 * closes the pipes fed to it, whichever assertion ended the case. */
struct started_tool {
    pid_t pid = -1;
    bool reaped = false;
    std::vector<int> feeds;
    ~started_tool()
    {
        for (int fd : feeds)
            close(fd);
        if (pid > 0 && !reaped) {
            killpg(pid, SIGKILL);
            wait_tool(pid);
        }
    }
};

TEST_F(ManyFilesTest, AStopSignalEndsEveryWorkerAndLeavesNoUnfinishedFile)
{
    const struct {
        const char *name;
        int signal_number;
        bool whole_group; /* as Ctrl-C on a terminal reaches the tool and its workers */
    } cases[] = {
        {"SIGTERM to the tool alone, passed on to the workers", SIGTERM, false},
        {"Ctrl-C to the whole process group", SIGINT, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(path("out"));
        ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
        const std::vector<std::string> feeds = {"feed1.wav", "feed2.wav", "feed3.wav"};
        for (const std::string &feed : feeds) {
            std::remove(path(feed).c_str());
            ASSERT_EQ(mkfifo(path(feed).c_str(), 0600), 0);
        }
        /* Three workers: feed1, the short done.wav, feed2; feed3 starts once
         * done.wav is written, and last.wav waits for a free worker. */
        make_input("done.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, 16);
        make_input("last.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, 16);
        started_tool started;
        const pid_t tool = started.pid = start_tool(
            dir,
            {"--output-dir", "out", "-j", "3", "feed1.wav", "done.wav", "feed2.wav", "feed3.wav", "last.wav"},
            path("err.txt"), true);
        ASSERT_GT(tool, 0);

        /* A tenth of a second of the ten announced: each worker begins its
         * output and then waits for more. */
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::string bytes = wav_header(441000) + std::string(4410 * 4, '\x11');
        for (const std::string &feed : feeds) {
            const int fd = open_feed(path(feed), deadline);
            ASSERT_GE(fd, 0) << feed << " was never opened";
            started.feeds.push_back(fd);
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        std::vector<pid_t> workers;
        while (std::chrono::steady_clock::now() < deadline) {
            workers = children_of(tool);
            if (workers.size() == 3 && writing_into(workers, path("out")) == 3
                && list_dir(path("out")).count("done.wav") == 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(workers.size(), 3u);
        ASSERT_EQ(writing_into(workers, path("out")), 3u) << "the workers never began their outputs";

        ASSERT_EQ(c.whole_group ? killpg(tool, c.signal_number) : kill(tool, c.signal_number), 0);
        const int code = wait_until(tool, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        ASSERT_NE(code, -2) << "the tool did not stop";
        started.reaped = true;
        EXPECT_EQ(code, 128 + c.signal_number);
        for (pid_t worker : workers)
            EXPECT_TRUE(kill(worker, 0) != 0 && errno == ESRCH) << "worker " << worker << " still runs";
        EXPECT_EQ(list_dir(path("out")), std::set<std::string>{"done.wav"});
        const std::string err = read_bytes(path("err.txt"));
        EXPECT_NE(err.find("ringmod: interrupted; 1 of 5 files rendered into 'out', the unfinished outputs "
                           "removed.\n"),
                  std::string::npos)
            << err;
        size_t mentions = 0;
        for (size_t at = err.find("interrupted"); at != std::string::npos;
             at = err.find("interrupted", at + 1))
            ++mentions;
        EXPECT_EQ(mentions, 1u) << "the workers' own notes are not passed on: " << err;
    }
}

}  // namespace

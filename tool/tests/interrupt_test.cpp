/* A run stopped by a signal part way leaves nothing beside OUTPUT: with an
 * unnamed output file whatever the signal, SIGKILL included, and with the
 * named temporary file (where unnamed files are refused) for every signal
 * that can be caught. The input is a pipe that the test feeds, so the tool
 * is caught mid-render for sure. */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "tool_fixture.h"

namespace {

using InterruptTest = ToolTest;

/* Whether the process holds a file in `dir` open other than its input and
 * stderr: the output, named or not ("/dir/#123 (deleted)" for an unnamed one). */
bool has_output_open(pid_t pid, const std::string &dir)
{
    char real_dir[PATH_MAX] = {};
    if (realpath(dir.c_str(), real_dir) == nullptr)
        return false;
    const std::string inside = std::string(real_dir) + "/";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *listing = opendir(fds.c_str());
    if (listing == nullptr)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(listing)) {
        char target[PATH_MAX] = {};
        const std::string link = fds + "/" + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const std::string name(target, static_cast<size_t>(length));
        if (name.rfind(inside, 0) == 0 && name != inside + "feed.wav" && name != inside + "err.txt")
            found = true;
    }
    closedir(listing);
    return found;
}

bool unnamed_files_work(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

struct signal_case {
    const char *name;
    int signal_number;
    bool exits_with_code;   /* 128 + N; otherwise the tool ends by the signal itself */
    bool named_file_too;    /* also tried with the named temporary file */
};

TEST_F(InterruptTest, NoSignalLeavesAFileBehind)
{
    const signal_case cases[] = {
        {"SIGINT", SIGINT, true, true},        {"SIGTERM", SIGTERM, true, true},
        {"SIGHUP", SIGHUP, true, true},        {"SIGQUIT", SIGQUIT, true, true},
        {"SIGUSR1", SIGUSR1, false, true},     {"SIGXCPU", SIGXCPU, false, true},
        {"SIGALRM", SIGALRM, false, true},     {"SIGUSR2", SIGUSR2, false, true},
        {"SIGPIPE", SIGPIPE, false, true},     {"SIGVTALRM", SIGVTALRM, false, true},
        {"a real-time signal", SIGRTMIN + 3, false, true},
        {"SIGKILL", SIGKILL, false, false},
    };
    const bool unnamed = unnamed_files_work(dir);
    for (const bool named_file : {false, true}) {
        for (const signal_case &c : cases) {
            if (!named_file && !unnamed)
                continue; /* this file system has no unnamed files: the named one is all there is */
            if (named_file && !c.named_file_too)
                continue; /* SIGKILL cannot be caught, so a named file would stay */
            SCOPED_TRACE(std::string(c.name) + (named_file ? ", named temporary file" : ", unnamed file"));
            const std::string feed_path = path("feed.wav");
            ASSERT_EQ(mkfifo(feed_path.c_str(), 0600), 0);
            run_setup setup;
            setup.no_unnamed_files = named_file;
            const pid_t child = start_tool(dir, {"feed.wav", "out.wav"}, path("err.txt"), false, setup);
            const int feed = open(feed_path.c_str(), O_WRONLY);
            ASSERT_GE(feed, 0);
            /* Half a second of audio out of the ten announced: the tool renders
             * it and then waits for more. */
            const std::string bytes = wav_header(441000) + std::string(22050 * 4, '\x11');
            ASSERT_EQ(write(feed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!has_output_open(child, dir) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const bool started = has_output_open(child, dir);
            if (named_file) {
                bool hidden = false;
                for (const std::string &name : list_dir(dir))
                    hidden = hidden || name.rfind(".out.wav.", 0) == 0;
                EXPECT_TRUE(hidden) << "the named temporary file is not there";
            }

            kill(child, c.signal_number);
            int code = -1;
            const int killed_by = wait_tool_signal(child, code);
            close(feed);
            ASSERT_TRUE(started) << "the tool never started its output";
            if (c.exits_with_code) {
                EXPECT_EQ(killed_by, 0);
                EXPECT_EQ(code, 128 + c.signal_number);
                EXPECT_NE(read_bytes(path("err.txt")).find("interrupted; the unfinished output file was removed."),
                          std::string::npos)
                    << read_bytes(path("err.txt"));
            } else {
                EXPECT_EQ(killed_by, c.signal_number) << "exit code " << code;
            }
            EXPECT_EQ(list_dir(dir), (std::set<std::string>{"err.txt", "feed.wav"}));
            unlink(feed_path.c_str());
            unlink(path("err.txt").c_str());
        }
    }
}

}  // namespace

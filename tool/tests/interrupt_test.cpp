/* A run stopped by a signal part way removes its unfinished output. The input
 * is a pipe that the test feeds, so the tool is caught mid-render for sure. */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tool_fixture.h"

namespace {

using InterruptTest = ToolTest;

bool has_temporary(const std::string &dir)
{
    for (const std::string &name : list_dir(dir))
        if (name.rfind(".out.wav.", 0) == 0)
            return true;
    return false;
}

TEST_F(InterruptTest, SignalMidRenderRemovesTheUnfinishedOutput)
{
    ASSERT_EQ(mkfifo(path("feed.wav").c_str(), 0600), 0);
    const pid_t child = start_tool(dir, {"feed.wav", "out.wav"}, path("err.txt"));
    const int feed = open(path("feed.wav").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    /* Half a second of audio out of the ten announced: the tool renders it
     * and then waits for more. */
    std::string bytes = wav_header(441000) + std::string(22050 * 4, '\x11');
    ASSERT_EQ(write(feed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_temporary(dir) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(has_temporary(dir)) << "the tool never started its output";

    kill(child, SIGTERM);
    const int code = wait_tool(child);
    close(feed);
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_NE(read_bytes(path("err.txt")).find("interrupted; the unfinished output file was removed."),
              std::string::npos);
    EXPECT_EQ(list_dir(dir), (std::set<std::string>{"err.txt", "feed.wav"}));
}

}  // namespace

/* The tool's whole render path with each allocation of the host and the
 * module refused in turn (through the host's chosen failure, set in the
 * tool's environment): every run must end in one sentence on the lack of
 * memory and exit code 5, leave no file behind and, as the host's exit
 * report shows, no module block or host record. */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "tool_fixture.h"

namespace {

constexpr int MODULE = 5;

/* The host's exit report (see ZOT_ALLOCATION_REPORT in zot_application_api.h). */
struct allocation_report {
    bool read = false;
    int allocations = -1, refused = -1, live_blocks = -1, live_host_records = -1;
};

allocation_report read_report(const std::string &file)
{
    allocation_report r;
    const std::string text = read_bytes(file);
    r.read = std::sscanf(text.c_str(), "allocations %d refused %d live_blocks %d live_host_records %d", &r.allocations,
                         &r.refused, &r.live_blocks, &r.live_host_records) == 4 &&
             std::count(text.begin(), text.end(), '\n') == 1;
    return r;
}

bool mentions_memory(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("memory") != std::string::npos;
}

class AllocationRefusalTest : public ToolTest {
protected:
    void TearDown() override
    {
        unsetenv("ZOT_REFUSE_ALLOCATION");
        unsetenv("ZOT_ALLOCATION_REPORT");
        ToolTest::TearDown();
    }

    /* One run with allocation `refused` refused (-1: none); the report read back. */
    run_result run_refusing(const std::vector<std::string> &args, int refused, allocation_report &report)
    {
        /* Read and removed before the test lists the directory. */
        const std::string file = path("host.report");
        std::remove(file.c_str());
        setenv("ZOT_ALLOCATION_REPORT", file.c_str(), 1);
        if (refused >= 0)
            setenv("ZOT_REFUSE_ALLOCATION", std::to_string(refused).c_str(), 1);
        else
            unsetenv("ZOT_REFUSE_ALLOCATION");
        const run_result r = run(args);
        report = read_report(file);
        std::remove(file.c_str());
        return r;
    }
};

TEST_F(AllocationRefusalTest, EveryAllocationOfTheRenderPathRefusedInTurn)
{
    make_input("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 3000, 16);
    make_input("stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 3000, 24);
    const struct {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"mono WAV", {"mono.wav", "out.wav"}},
        {"stereo FLAC with every preference set", {"--freq", "440", "--mode", "0", "--mix", "0.3", "stereo.flac", "out.wav"}},
        {"the demo signal", {"--demo", "--block", "4000", "out.wav"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        allocation_report clean;
        const run_result whole = run_refusing(c.args, -1, clean);
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        ASSERT_TRUE(clean.read) << "no report from the host";
        EXPECT_EQ(clean.refused, -1);
        EXPECT_EQ(clean.live_blocks, 0);
        EXPECT_EQ(clean.live_host_records, 0);
        ASSERT_GT(clean.allocations, 0);
        std::remove(path("out.wav").c_str());
        const std::set<std::string> files = list_dir(dir);

        for (int refused = 0; refused < clean.allocations; ++refused) {
            SCOPED_TRACE("allocation " + std::to_string(refused) + " of " + std::to_string(clean.allocations) +
                         " refused");
            allocation_report report;
            const run_result r = run_refusing(c.args, refused, report);
            EXPECT_EQ(r.exit_code, MODULE) << r.err;
            EXPECT_EQ(r.err.rfind("ringmod: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
            EXPECT_TRUE(mentions_memory(r.err)) << r.err;
            EXPECT_EQ(list_dir(dir), files) << "files were left behind";
            ASSERT_TRUE(report.read) << "no report from the host";
            EXPECT_EQ(report.refused, refused);
            EXPECT_EQ(report.live_blocks, 0) << "module blocks left";
            EXPECT_EQ(report.live_host_records, 0) << "host records left";
        }
    }
}

/* The many-files form: each worker renders its file as the one-file form
 * does, so the same allocation of each worker's render is refused. The
 * workers end with _exit, which writes no report, so only their messages,
 * the exit code and the output directory are checked. */
TEST_F(AllocationRefusalTest, EveryAllocationOfEachWorkerRefusedInTurn)
{
    make_input("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 2000, 16, 1);
    make_input("b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 2000, 16, 2);
    allocation_report clean;
    ASSERT_EQ(run_refusing({"a.wav", "one.wav"}, -1, clean).exit_code, 0);
    ASSERT_TRUE(clean.read);
    std::remove(path("one.wav").c_str());
    const std::vector<std::string> args = {"-j", "2", "--output-dir", "out", "a.wav", "b.wav"};
    for (int refused = 0; refused <= clean.allocations; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused) + " of " + std::to_string(clean.allocations) +
                     " refused");
        allocation_report report;
        const run_result r = run_refusing(args, refused, report);
        const std::set<std::string> written = list_dir(path("out"));
        std::filesystem::remove_all(path("out"));
        if (refused == clean.allocations) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(written, (std::set<std::string>{"a.wav", "b.wav"}));
            continue;
        }
        EXPECT_EQ(r.exit_code, MODULE) << r.err;
        EXPECT_TRUE(written.empty()) << "files were left behind";
        /* A line per worker on the lack of memory, then the summary naming both files. */
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.err.substr(start, end - start));
        ASSERT_EQ(lines.size(), 3u) << r.err;
        EXPECT_TRUE(mentions_memory(lines[0])) << lines[0];
        EXPECT_TRUE(mentions_memory(lines[1])) << lines[1];
        EXPECT_NE(lines[2].find("2 failed: 'a.wav', 'b.wav'"), std::string::npos) << lines[2];
    }
}

}  // namespace

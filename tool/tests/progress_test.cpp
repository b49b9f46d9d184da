/* The progress line: on a terminal, for inputs longer than a few seconds,
 * never with --quiet or when stderr is not a terminal. */
#include "tool_fixture.h"

namespace {

using ProgressTest = ToolTest;

TEST_F(ProgressTest, ShownOnlyOnATerminalForLongInputs)
{
    struct {
        const char *name;
        int seconds;
        bool terminal;
        bool quiet;
        bool shown;
    } cases[] = {
        {"long input on a terminal", 8, true, false, true},
        {"short input on a terminal", 3, true, false, false},
        {"long input, --quiet", 8, true, true, false},
        {"long input, stderr not a terminal", 8, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One mono channel at 8000 Hz keeps the files small while the length still counts: 8
        // seconds is 64000 frames and 3 seconds is 24000.
        make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000 * c.seconds, 16);
        run_setup setup;
        setup.stderr_on_terminal = c.terminal;
        std::vector<std::string> args = {"in.wav", "out.wav"};
        if (c.quiet)
            args.insert(args.begin(), "--quiet");
        const run_result r = run(args, setup);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The closing 100.0% stands for the whole line, since a finished render leaves that figure
        // in what stderr collected.
        const bool line = r.err.find("100.0%") != std::string::npos;
        EXPECT_EQ(line, c.shown) << r.err;
        if (c.shown) {
            // The length comes back from the frame count: 64000 frames / 8000 Hz = 8.0 seconds,
            // for both the position reached and the total.
            EXPECT_NE(r.err.find("0:08.0 of 0:08.0"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("x real time"), std::string::npos) << r.err;
        } else {
            // Any percent sign counts here, so a line that stopped short of 100.0% fails too.
            EXPECT_EQ(r.err.find('%'), std::string::npos) << r.err;
        }
        if (c.quiet) {
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace

/* The CLAP files as Qtractor's plug-in scanner lists them: it reads
 * "CLAP:<file>" lines on stdin and answers, per plug-in, a line of name,
 * audio ins:outs, MIDI ins:outs, parameter ins:outs. (Debian's Qtractor
 * has no VST3 support, so only the CLAP files can be checked this way.) */
#include <gtest/gtest.h>

#include <string>

#include "host_programs.h"

namespace {

TEST(QtractorScanner, ListsTheClapPlugins)
{
    struct expected {
        const char *file;
        const char *line;
    };
    const expected files[] = {
        {RINGMOD_CLAP_MONO, "CLAP|Ring modulator (mono)|1:1|0:0|2:0|RT|"},
        {RINGMOD_CLAP_STEREO, "CLAP|Ring modulator (stereo)|2:2|0:0|3:0|RT|"},
    };
    for (const expected &e : files) {
        const command_result r = run_command("printf 'CLAP:%s\\n' " + quoted(e.file) + " | QT_QPA_PLATFORM=offscreen " +
                                             quoted(RINGMOD_QTRACTOR_SCAN));
        EXPECT_EQ(r.output.rfind(std::string(e.line) + e.file + "|", 0), 0u)
            << "the scanner answered: " << r.output;
    }
}

}  // namespace

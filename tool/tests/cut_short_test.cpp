/* Input that ends early, one rule for every format: a file cut inside its
 * samples is rendered as far as it decodes, with a warning that gives the
 * frames found and the frames the header declares, and exit code 0; a file
 * cut inside its header is refused. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tool_fixture.h"

namespace {

constexpr int64_t FRAMES = 20000; /* several of FLAC's blocks */
constexpr int64_t FRAME_BYTES = 4; /* 16-bit stereo */

class CutShortTest : public ToolTest {};

/* Writes the first `bytes` bytes of `from` to `to`. */
void cut(const std::string &from, const std::string &to, int64_t bytes)
{
    const std::string all = read_bytes(from);
    ASSERT_LE(bytes, static_cast<int64_t>(all.size()));
    std::FILE *f = std::fopen(to.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(all.data(), 1, static_cast<size_t>(bytes), f);
    std::fclose(f);
}

/* The frame count in "ends after N frames", or -1. */
int64_t frames_found(const std::string &err)
{
    const size_t at = err.find("ends after ");
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + 11);
}

TEST_F(CutShortTest, FormatsCutInsideTheHeaderOrTheSamples)
{
    struct {
        const char *name;
        int format;
        bool pcm; /* the samples are the file's last FRAMES x FRAME_BYTES bytes */
    } formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},   {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
        {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},     {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
    };
    enum where { IN_HEADER, IN_A_FRAME, AT_A_FRAME };
    const struct {
        const char *name;
        where at;
    } cuts[] = {{"inside the header", IN_HEADER}, {"inside a frame", IN_A_FRAME}, {"at a frame boundary", AT_A_FRAME}};
    for (const auto &f : formats) {
        const std::string whole = std::string("whole.") + f.name, part = std::string("part.") + f.name;
        make_input(whole, f.format, 44100, 2, FRAMES, 16);
        ASSERT_EQ(run({whole, "reference.wav"}).exit_code, 0);
        audio_data reference;
        ASSERT_TRUE(read_audio(path("reference.wav"), reference));
        const int64_t size = static_cast<int64_t>(read_bytes(path(whole)).size());
        const int64_t data_start = f.pcm ? size - FRAMES * FRAME_BYTES : -1;
        for (const auto &c : cuts) {
            SCOPED_TRACE(std::string(f.name) + ", cut " + c.name);
            /* FLAC's samples are compressed: its cuts fall in STREAMINFO or at half the file. */
            const int64_t bytes = c.at == IN_HEADER ? (f.pcm ? data_start - 2 : 20)
                                  : f.pcm           ? data_start + 500 * FRAME_BYTES + (c.at == IN_A_FRAME ? 1 : 0)
                                                    : size / 2 + (c.at == IN_A_FRAME ? 1 : 0);
            cut(path(whole), path(part), bytes);
            std::remove(path("out.wav").c_str());
            const run_result r = run({"-q", part, "out.wav"});
            if (c.at == IN_HEADER) {
                EXPECT_EQ(r.exit_code, 3) << r.err;
                /* libsndfile itself refuses a FLAC file without its STREAMINFO. */
                EXPECT_EQ(r.err.rfind("ringmod: Input file '" + part + "' " +
                                          (f.pcm ? "ends inside its header, before its first sample." : ""),
                                      0),
                          0u)
                    << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_EQ(list_dir(dir).count("out.wav"), 0u);
                continue;
            }
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const int64_t found = frames_found(r.err);
            if (f.pcm) {
                EXPECT_EQ(found, 500);
            } else {
                EXPECT_GT(found, 0);
                EXPECT_LT(found, FRAMES);
            }
            EXPECT_EQ(r.err, "ringmod: warning: input file '" + part + "' ends after " + std::to_string(found) +
                                 " frames, but its header declares " + std::to_string(FRAMES) + " frames; the output holds the " +
                                 std::to_string(found) + " frames that were there.\n");
            audio_data out;
            ASSERT_TRUE(read_audio(path("out.wav"), out));
            ASSERT_EQ(out.frames, found);
            EXPECT_TRUE(std::equal(out.ints.begin(), out.ints.end(), reference.ints.begin()))
                << "the frames found are not rendered as in the whole file";
        }
    }
}

TEST_F(CutShortTest, AWavCutBeforeItsFirstSampleIsRefused)
{
    make_input("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, 16);
    const std::string whole = read_bytes(path("whole.wav"));
    const int64_t data_start = static_cast<int64_t>(whole.size()) - 100 * FRAME_BYTES;
    for (int64_t missing = 1; missing < 8; ++missing) {
        SCOPED_TRACE(std::to_string(missing) + " bytes of the data chunk's header missing");
        cut(path("whole.wav"), path("h.wav"), data_start - missing);
        const run_result r = run({"h.wav", "o.wav"});
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(r.err, "ringmod: Input file 'h.wav' ends inside its header, before its first sample.\n");
        EXPECT_EQ(list_dir(dir).count("o.wav"), 0u);
    }
    SCOPED_TRACE("a whole header with no samples");
    cut(path("whole.wav"), path("h.wav"), data_start);
    const run_result r = run({"-q", "h.wav", "o.wav"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "ringmod: warning: input file 'h.wav' ends after 0 frames, but its header declares 100 "
                     "frames; the output holds the 0 frames that were there.\n");
}

}  // namespace

/* An independent reader, sox's soxi, agrees on what the tool wrote: rate,
 * channels, length in frames, bits and sample encoding. */
#include <cstdio>
#include <cstring>

#include "tool_fixture.h"

namespace {

using SoxiTest = ToolTest;

/* One soxi answer (-r, -c, -s, -b or -e) for a file, without the newline. */
std::string soxi(const std::string &file, const char *what)
{
    // The quotes let the path hold spaces, but not a single quote. Errors are thrown away, so a
    // file soxi cannot read yields an empty answer, which matches none of the expected texts.
    std::string text = command_output(std::string(SOXI_PATH) + " " + what + " '" + file + "' 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TEST_F(SoxiTest, ReportsWhatTheToolWrote)
{
    // The expected answers are text because soxi's output is compared as it stands, without
    // parsing. The in_format, rate and channels columns describe the input only; for the demo they
    // are unused.
    struct {
        const char *name;
        const char *input; /* written by the test; null for the demo */
        int in_format;
        int rate;
        int channels;
        std::vector<std::string> options;
        const char *output;
        const char *rate_text, *channels_text, *frames_text, *bits_text, *encoding;
    } cases[] = {
        {"16-bit stereo WAV",
         "in.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         44100,
         2,
         {},
         "out.wav",
         "44100",
         "2",
         "12345",
         "16",
         "Signed Integer PCM"},
        {"8-bit mono WAV",
         "in.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
         8000,
         1,
         {},
         "out.wav",
         "8000",
         "1",
         "12345",
         "8",
         "Unsigned Integer PCM"},
        {"24-bit mono FLAC",
         "in.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         48000,
         1,
         {},
         "out.flac",
         "48000",
         "1",
         "12345",
         "24",
         "FLAC"},
        {"16-bit WAV to float AIFF",
         "in.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         32000,
         2,
         {"--format", "float"},
         "out.aiff",
         "32000",
         "2",
         "12345",
         "32",
         "Floating Point PCM"},
        {"float WAV to FLAC: 24-bit",
         "in.wav",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         44100,
         2,
         {},
         "out.flac",
         "44100",
         "2",
         "12345",
         "24",
         "FLAC"},
        {"24-bit AIFF to 16-bit WAV",
         "in.aiff",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
         96000,
         2,
         {"--format", "pcm16"},
         "out.wav",
         "96000",
         "2",
         "12345",
         "16",
         "Signed Integer PCM"},
        {"16-bit WAV to Ogg Vorbis",
         "in.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         44100,
         2,
         {},
         "out.ogg",
         "44100",
         "2",
         "12345",
         "0",
         "Vorbis"},
        {"Ogg Vorbis to WAV: 16-bit",
         "in.ogg",
         SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         22050,
         1,
         {},
         "out.wav",
         "22050",
         "1",
         "12345",
         "16",
         "Signed Integer PCM"},
        {"the demo",
         nullptr,
         0,
         0,
         0,
         {"--demo", "--freq", "440"},
         "out.flac",
         "44100",
         "2",
         "176400",
         "16",
         "FLAC"},
    };
    // The length of 12345 frames is odd on purpose of the 8-bit mono case: its data chunk has
    // 12345 bytes and takes a pad byte, which would show as frame 12346 if it were counted as
    // audio.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        if (c.input != nullptr) {
            // The samples lie on a 16-bit grid whatever the file's format, which is enough here
            // since only the properties of the output are compared, not its samples.
            make_input(c.input, c.in_format, c.rate, c.channels, 12345, 16);
            args.push_back(c.input);
        }
        // The output comes last, after the options and the input. For the demo it is the only file
        // named, and the expected 176400 frames are 4 seconds at 44100 Hz.
        args.push_back(c.output);
        const run_result r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string file = path(c.output);
        EXPECT_EQ(soxi(file, "-r"), c.rate_text);
        EXPECT_EQ(soxi(file, "-c"), c.channels_text);
        EXPECT_EQ(soxi(file, "-s"), c.frames_text);
        // Vorbis stores no fixed number of bits per sample, hence the 0 expected for it.
        EXPECT_EQ(soxi(file, "-b"), c.bits_text);
        EXPECT_EQ(soxi(file, "-e"), c.encoding);
        // remove_tree takes a single file as well. Several cases write the same name, so a file
        // left here could answer for a later run that wrote nothing.
        remove_tree(file);
    }
}

/* A float WAV's header as readers expect it, whether written to a file, to
 * standard output redirected to a file, or to a pipe: sox reads it without a
 * warning, and sox and ffprobe read back what libsndfile does. */
TEST_F(SoxiTest, FloatWavReadsWithoutAWarning)
{
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 3000, 24);
    /* On a cross build the tool runs in the emulator. */
    const std::string tool =
        std::string(RINGMOD_TOOL_LAUNCHER) + " '" + std::string(RINGMOD_TOOL_PATH) + "' -q --format float in.wav";
    // The commands use bare file names, so each shell has to enter the scratch directory first.
    const std::string in_dir = "cd '" + dir + "' && ";
    const struct {
        const char *name;
        std::string command; /* writes out.wav */
    } cases[] = {
        {"a file", tool + " out.wav"},
        {"standard output redirected to a file", tool + " -t wav - > out.wav"},
        {"a pipe", tool + " -t wav - | cat > out.wav"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file of the case before could be read in place of one that was never
        // written.
        std::remove(path("out.wav").c_str());
        // The braces make 2>&1 cover the whole command. Appended directly to "> out.wav" it would
        // send the tool's warnings into the WAV file, and after the pipe it would catch only those
        // of cat.
        ASSERT_EQ(command_output(in_dir + "{ " + c.command + "; } 2>&1"), "");
        audio_data out;
        ASSERT_TRUE(read_audio(path("out.wav"), out));
        ASSERT_EQ(out.frames, 3000);
        /* sox decodes it to raw floats with nothing to say. */
        EXPECT_EQ(command_output(in_dir + SOX_PATH + " out.wav -t f32 -e floating-point out.f32 2>&1"), "");
        const std::string decoded = read_bytes(path("out.f32"));
        // The sizes must agree before memcmp reads decoded.size() bytes from both buffers: 3000
        // stereo frames are 6000 samples, or 24000 bytes.
        ASSERT_EQ(decoded.size(), out.floats.size() * sizeof(float));
        EXPECT_EQ(std::memcmp(decoded.data(), out.floats.data(), decoded.size()), 0) << "sox reads other samples";
        // ffprobe prints the fields in its own order, not the order asked for, so sample_rate
        // precedes channels in the expected text. An error message would be caught by the same
        // comparison.
        EXPECT_EQ(command_output(std::string(FFPROBE_PATH) +
                                 " -v error -show_entries stream=codec_name,channels,sample_rate -of "
                                 "default=noprint_wrappers=1 '" + path("out.wav") + "' 2>&1"),
                  "codec_name=pcm_f32le\nsample_rate=44100\nchannels=2\n");
        // The -y lets ffmpeg replace the out.ff32 of the case before, and -f names the raw format,
        // which the file's extension does not tell it.
        EXPECT_EQ(command_output(in_dir + FFMPEG_PATH + " -v error -y -i out.wav -f f32le -c:a pcm_f32le out.ff32 2>&1"),
                  "");
        // sox's bytes were compared with libsndfile's above, so agreeing with them ties all three
        // readers together. Comparing inside EXPECT_TRUE keeps the raw bytes out of a failure
        // report.
        EXPECT_TRUE(read_bytes(path("out.ff32")) == decoded) << "ffmpeg reads other samples";
    }
}

}  // namespace

/* The tool in a pipe: '-' as INPUT reads standard input (WAV, AU, headerless
 * audio with --type raw), '-' as OUTPUT writes standard output in the
 * container --type names, with nothing but audio there. What sox and ffmpeg
 * make of the stream is compared with the tool's file-to-file run. */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tool_fixture.h"

namespace {

// Runs the tool with a pipe, FIFO, device or redirected file at one end and checks that this
// changes neither the audio nor the error reporting. The sample-comparing tests write a source
// with make_input(), render it file to file as ref.wav, render it again as a stream, and compare
// the decoded samples. Pipelines go through shell(), whose exit code is that of the last command,
// so a tool in the middle saves its own status in a file for saved_code(). The tests with several
// cases reuse file names in one scratch directory, so stale results are removed, or their absence
// checked, between cases.
class PipesTest : public ToolTest {
public:
    /* Runs `command` with /bin/sh in the scratch directory; $RINGMOD is the
     * tool, on a cross build a shell function that starts it in the emulator. */
    run_result shell(const std::string &command) const
    {
        run_setup setup;
        setup.program = "/bin/sh";
        // The single quotes keep a path with spaces one shell word, both in the plain assignment
        // and inside the function body.
        const std::string tool = "'" + std::string(RINGMOD_TOOL_PATH) + "'";
        // Commands write "$RINGMOD" in double quotes, which expands to a single word. A launcher
        // followed by the tool would be several words, so the variable then holds the name of a
        // function instead, and "$@" hands the arguments on unchanged. The launcher macro must be
        // a string literal, since it is joined to its neighbours at compile time.
        const std::string naming =
            *RINGMOD_TOOL_LAUNCHER == '\0'
                ? "RINGMOD=" + tool + "; "
                : "ringmod_in_emulator() { " RINGMOD_TOOL_LAUNCHER " " + tool + " \"$@\"; }; RINGMOD=ringmod_in_emulator; ";
        return run({"-c", naming + command}, setup);
    }

    /* The exit code a shell command saved in `name` with 'echo $? > name'. */
    int saved_code(const std::string &name) const
    {
        // An empty text gives -1, which no exit status equals, so the caller's expectation fails
        // instead of std::stoi throwing. The newline that echo adds is ignored by std::stoi.
        const std::string text = read_bytes(path(name));
        return text.empty() ? -1 : std::stoi(text);
    }

    audio_data read(const std::string &name) const
    {
        audio_data data;
        // This has to be EXPECT and not ASSERT, because ASSERT returns without a value and this
        // method returns one. After a failure the caller goes on with whatever read_audio() left
        // in data.
        EXPECT_TRUE(read_audio(path(name), data)) << name << " cannot be read";
        return data;
    }
};

// Both paths are pasted unquoted into shell commands, so they must hold no spaces or characters
// special to the shell.
const char *const SOX = SOX_PATH;
const char *const FFMPEG = FFMPEG_PATH;

TEST_F(PipesTest, SoxToolSoxPipelineMatchesTheFileToFileRun)
{
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 30000, 16);
    // The same settings as in the pipeline below; a change to one command line must be made in the
    // other too.
    const run_result file_run = run({"-q", "--freq", "440", "--mix", "0.7", "in.wav", "ref.wav"});
    ASSERT_EQ(file_run.exit_code, 0) << file_run.err;

    // The braces make $? the tool's status, where the pipeline itself reports that of the second
    // sox. The echo goes to a file, so its text does not get into the audio stream. There is no -q
    // here because the closing line on standard error is checked.
    const run_result r = shell(std::string(SOX) + " in.wav -t wav - | { \"$RINGMOD\" --freq 440 --mix 0.7 - -t wav -;" +
                               " echo $? > ringmod.code; } | " + SOX + " -t wav - out.flac");
    EXPECT_EQ(saved_code("ringmod.code"), 0) << r.err;
    // 30000 frames at 44100 Hz last 0.6803 s, which is printed as 0.68.
    EXPECT_NE(r.err.find("ringmod: wrote standard output (16-bit WAV, 44100 Hz stereo, 0.68 s)"), std::string::npos)
        << r.err;
    // FLAC is lossless, so the 16-bit samples must equal those of ref.wav exactly. The frame count
    // shows that the reader neither dropped the end nor took extra data for audio.
    const audio_data out = read("out.flac");
    const audio_data ref = read("ref.wav");
    EXPECT_EQ(out.frames, 30000);
    EXPECT_EQ(out.ints, ref.ints);
}

TEST_F(PipesTest, EachStreamContainerReadsBackAsTheFileRun)
{
    struct {
        const char *name;
        std::vector<std::string> options;
        const char *type;
        // The first word, SOX or FFMPEG, is a placeholder that the loop replaces with the
        // program's path.
        const char *reader; /* shell words that read the stream on stdin and write reader.wav */
        int input_format;
    } cases[] = {
        {"WAV read by sox", {}, "wav", "SOX -t wav - reader.wav", SF_FORMAT_PCM_16},
        {"float WAV read by ffmpeg", {"--format", "float"}, "wav",
         "FFMPEG -nostdin -v error -f wav -i - -c:a pcm_f32le reader.wav", SF_FORMAT_PCM_16},
        {"AU read by sox", {}, "au", "SOX -t au - reader.wav", SF_FORMAT_PCM_16},
        {"24-bit FLAC read by sox", {}, "flac", "SOX -t flac - reader.wav", SF_FORMAT_PCM_24},
        {"CAF read by ffmpeg", {}, "caf", "FFMPEG -nostdin -v error -f caf -i - reader.wav", SF_FORMAT_PCM_16},
        {"Wave64 read by ffmpeg", {}, "w64", "FFMPEG -nostdin -v error -f w64 -i - reader.wav",
         SF_FORMAT_PCM_16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the bit depth given to make_input() in step with the sample format: 24 for the
        // FLAC case, 16 for the others.
        const int bits = c.input_format == SF_FORMAT_PCM_24 ? 24 : 16;
        make_input("in.wav", SF_FORMAT_WAV | c.input_format, 48000, 2, 20000, bits);
        std::vector<std::string> args = c.options;
        // The case's options come first, so the float case runs as --format float -q --freq 1000
        // in.wav ref.wav. The shell command below must use the same frequency and options.
        args.insert(args.end(), {"-q", "--freq", "1000", "in.wav", "ref.wav"});
        const run_result file_run = run(args);
        ASSERT_EQ(file_run.exit_code, 0) << file_run.err;

        std::string options;
        for (const std::string &o : c.options)
            options += " " + o;
        std::string reader = c.reader;
        // Replaces everything before the first space. For "SOX -t wav - reader.wav" that is three
        // characters, and the leading S selects sox; the other readers start with F and get
        // ffmpeg.
        reader.replace(0, reader.find(' '), reader[0] == 'S' ? SOX : FFMPEG);
        // Without this a reader that fails would leave the previous case's file to be compared.
        // ffmpeg, run with -nostdin, also refuses to overwrite an existing file.
        std::remove(path("reader.wav").c_str());
        const run_result r = shell("{ \"$RINGMOD\" -q --freq 1000" + options + " in.wav -t " + c.type +
                                   " -; echo $? > ringmod.code; } | " + reader);
        EXPECT_EQ(saved_code("ringmod.code"), 0) << r.err;
        const audio_data out = read("reader.wav");
        const audio_data ref = read("ref.wav");
        EXPECT_EQ(out.frames, 20000);
        // The one case with options is the float one, whose samples are compared as floats; the
        // integer formats are compared as integers.
        if (c.options.empty())
            EXPECT_EQ(out.ints, ref.ints);
        else
            EXPECT_EQ(out.floats, ref.floats);
    }
}

TEST_F(PipesTest, NotesGoToStandardErrorAndOnlyAudioToStandardOutput)
{
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 5000, 16);
    // 30000 Hz lies above half the sample rate, 44100 / 2 = 22050 Hz, so the tool lowers it and
    // prints a note. That gives the test a message that must stay out of the audio; -q is left out
    // for the same reason.
    const run_result file_run = run({"--freq", "30000", "in.wav", "ref.wav"});
    ASSERT_EQ(file_run.exit_code, 0) << file_run.err;
    struct {
        const char *name;
        bool append; /* '>>' onto an empty file: written as a stream */
    } cases[] = {{"standard output a file", false}, {"standard output a file opened to append", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The append case needs to start from nothing: otherwise its output would land behind the
        // first case's 10044 bytes and the size check would fail.
        std::remove(path("stdout.wav").c_str());
        run_setup setup;
        setup.stdout_path = path("stdout.wav");
        setup.stdout_append = c.append;
        const run_result r = run({"--freq", "30000", "in.wav", "-t", "wav", "-"}, setup);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("ringmod: note: --freq 30000 became 22050 Hz"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ringmod: wrote standard output"), std::string::npos) << r.err;
        const std::string bytes = read_bytes(path("stdout.wav"));
        /* A 16-bit mono WAV: a 44-byte header, then the samples and nothing else. */
        ASSERT_EQ(bytes.size(), 44u + 5000 * 2);
        // The headers are left out of the comparison because the length field may differ, as the
        // last check of the loop shows.
        EXPECT_EQ(bytes.substr(44), read_bytes(path("ref.wav")).substr(44));
        // The data length sits in bytes 40 to 43, lowest byte first, so the loop starts from the
        // highest. For 10000 bytes they are 10 27 00 00 in hexadecimal, and the value builds up as
        // 0, 0, 0x27, 0x2710.
        uint32_t data_length = 0;
        for (int i = 3; i >= 0; --i)
            data_length = data_length << 8 | static_cast<unsigned char>(bytes[40 + static_cast<size_t>(i)]);
        /* A file the tool can seek in gets the true length; a stream an unknown one. */
        EXPECT_EQ(data_length, c.append ? 0x7ffff000u : 5000u * 2);
    }
}

TEST_F(PipesTest, StandardInputMatchesTheFileRun)
{
    struct {
        const char *name;
        const char *file;     /* what goes to standard input */
        int file_format;      /* how the test writes it */
        int bits;
        std::vector<std::string> type; /* before '-' */
        // A redirected file can be seeked in, a pipe cannot. FLAC therefore comes from a file
        // here; its refusal from a pipe is tested separately.
        const char *through;  /* "pipe": cat FILE | ringmod; "file": ringmod < FILE */
    } cases[] = {
        {"WAV from a pipe", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, {}, "pipe"},
        {"WAV from a file", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, {}, "file"},
        {"AU from a pipe", "in.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 24, {}, "pipe"},
        {"Wave64 from a pipe", "in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 16, {}, "pipe"},
        {"FLAC from a file", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, {}, "file"},
        {"raw 16-bit from a pipe",
         "in.raw",
         SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE,
         16,
         {"--type", "raw", "--rate", "22050", "--channels", "2", "--encoding", "s16"},
         "pipe"},
        {"raw unsigned 8-bit from a pipe",
         "in.raw",
         SF_FORMAT_RAW | SF_FORMAT_PCM_U8,
         8,
         {"--type", "raw", "--rate", "22050", "--channels", "2", "--encoding", "u8"},
         "pipe"},
        {"raw 24-bit from a file",
         "in.raw",
         SF_FORMAT_RAW | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE,
         24,
         {"-t", "raw", "--rate", "22050", "--channels", "2", "--encoding", "s24"},
         "file"},
        {"raw float from a pipe",
         "in.raw",
         SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE,
         24,
         {"--type", "raw", "--rate", "22050", "--channels", "2", "--encoding", "float"},
         "pipe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> samples = make_input(c.file, c.file_format, 22050, 2, 12000, c.bits);
        /* The same samples as a WAV of the same sample format, run file to file. */
        const int subtype = c.file_format & SF_FORMAT_SUBMASK;
        // The mask drops the container and byte-order bits, so raw little-endian 16-bit becomes
        // plain 16-bit WAV. Both runs then start from the same samples in the same sample format,
        // and a difference can come only from how the input arrived.
        ASSERT_TRUE(write_audio(path("same.wav"), SF_FORMAT_WAV | subtype, 22050, 2, samples));
        const run_result file_run = run({"-q", "--freq", "300", "same.wav", "ref.wav"});
        ASSERT_EQ(file_run.exit_code, 0) << file_run.err;

        std::string words;
        for (const std::string &w : c.type)
            words += " " + w;
        std::remove(path("out.wav").c_str());
        const std::string tool = "\"$RINGMOD\" -q --freq 300" + words + " - out.wav";
        // The tool is the last command in both forms, so the shell's exit code is the tool's own
        // and no status file is needed.
        const run_result r = shell(std::string(c.through) == "pipe" ? "cat " + std::string(c.file) + " | " + tool
                                                                     : tool + " < " + c.file);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const audio_data out = read("out.wav");
        const audio_data ref = read("ref.wav");
        // The output's format must match too: the tool has to pick the same sample format for a
        // stream, including headerless audio described by options, as for the equivalent WAV file.
        EXPECT_EQ(out.format, ref.format);
        EXPECT_EQ(out.frames, 12000);
        EXPECT_EQ(out.ints, ref.ints);
    }
}

/* A FIFO or a character device named as INPUT is read as a stream, as
 * standard input is. */
TEST_F(PipesTest, InputsThatAreNoFilesAreReadAsStreams)
{
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 12000, 16);
    ASSERT_EQ(run({"-q", "--freq", "300", "in.wav", "ref.wav"}).exit_code, 0);

    SCOPED_TRACE("a FIFO fed a WAV");
    // Opening a FIFO for writing blocks until a reader opens it, so cat runs in the background
    // while the tool starts. The status is saved before wait, which would replace $?, and wait
    // keeps the shell from ending before cat does.
    const run_result fifo =
        shell("mkfifo feed.wav && { cat in.wav > feed.wav & \"$RINGMOD\" -q --freq 300 feed.wav out.wav; "
              "echo $? > code; wait; }");
    EXPECT_EQ(saved_code("code"), 0) << fifo.err;
    EXPECT_EQ(fifo.err, "");
    EXPECT_EQ(read("out.wav").ints, read("ref.wav").ints);

    const std::vector<std::string> raw = {"--type", "raw", "--rate", "44100", "--channels", "2", "--encoding", "s16"};
    SCOPED_TRACE("an empty character device");
    // /dev/null reports its end at once, so the run succeeds with zero frames. The expected text
    // shows that -q does not silence this warning.
    std::vector<std::string> args = raw;
    args.insert(args.end(), {"-q", "/dev/null", "empty.wav"});
    const run_result empty = run(args);
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.err, "ringmod: warning: input file '/dev/null' holds no audio frames; the output is empty.\n");
    EXPECT_EQ(read("empty.wav").frames, 0);

    /* An endless device renders until the output may grow no further. */
    SCOPED_TRACE("an endless character device");
    // Starts again from the layout options, since args still holds the files of the run before.
    args = raw;
    args.insert(args.end(), {"-q", "/dev/zero", "zero.wav"});
    run_setup limited;
    // 1 MiB. /dev/zero has no end, so this limit is what stops the run.
    limited.file_size_limit = 1 << 20;
    const run_result endless = run(args, limited);
    EXPECT_EQ(endless.exit_code, 4) << endless.err;
    EXPECT_EQ(endless.err, "ringmod: Writing output file 'zero.wav' failed (File too large); the unfinished file "
                           "was removed.\n");
}

TEST_F(PipesTest, FormatsThatNeedSeekingAreRefusedFromAPipe)
{
    struct {
        const char *name;
        const char *file;
        int format;
        // A prefix of the message: the FLAC one stops at the parenthesis, behind which the reason
        // follows.
        const char *message;
    } cases[] = {
        {"FLAC", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "ringmod: Standard input is not in an audio format libsndfile can read ("},
        {"CAF", "in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16,
         "ringmod: Standard input is CAF, which libsndfile cannot read from a pipe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_input(c.file, c.format, 44100, 2, 1000, 16);
        const run_result r =
            shell("cat " + std::string(c.file) + " | \"$RINGMOD\" - out.wav; echo $? > ringmod.code");
        EXPECT_EQ(saved_code("ringmod.code"), 3);
        // A search that may match only at position 0 returns 0 exactly when the text starts with
        // the message.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // The hint names in.flac in both cases; it is a fixed example and not the name of the
        // input.
        EXPECT_NE(r.err.find("; through a pipe only WAV, AU, Wave64 and raw audio can come, other formats need a "
                             "redirected file ('< in.flac')."),
                  std::string::npos)
            << r.err;
        // Checked in each case, so a file left by the first would also fail the second.
        EXPECT_FALSE(std::ifstream(path("out.wav")).good()) << "an output was written";
    }
}

TEST_F(PipesTest, AFailedStreamLeavesWhatWasWritten)
{
    /* Two seconds of stereo 16-bit, and room for about one: the stream
     * stops short, the tool says so, and what arrived reads as a shorter
     * file with the same beginning. */
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 88200, 16);
    ASSERT_EQ(run({"-q", "in.wav", "ref.wav"}).exit_code, 0);
    run_setup setup;
    setup.stdout_path = path("stdout.wav");
    setup.stdout_append = true;
    // The whole output would take 88200 frames of 4 bytes, 352800 bytes. This limit leaves room
    // for roughly 50000 frames, a little over one second.
    setup.file_size_limit = 200000;
    const run_result r = run({"-q", "in.wav", "-t", "wav", "-"}, setup);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.err, "ringmod: Writing standard output failed (File too large); what reached standard output "
                     "before stays there.\n");
    const audio_data left = read("stdout.wav");
    const audio_data ref = read("ref.wav");
    // Both bounds protect the comparison below: with no frames std::equal would succeed trivially,
    // and with more frames than ref.wav it would read past the end of the reference.
    ASSERT_GT(left.frames, 0);
    ASSERT_LT(left.frames, 88200);
    EXPECT_TRUE(std::equal(left.ints.begin(), left.ints.end(), ref.ints.begin()));
}

TEST_F(PipesTest, MistakesAreRefusedWithASentence)
{
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, 16);
    struct {
        const char *name;
        std::vector<std::string> args;
        run_setup setup;
        int code;
        // The start of the expected text without the "ringmod: " prefix, which the loop adds.
        // Messages may go on after it, as the one for input that is not audio does.
        const char *message;
    } cases[] = {
        {"standard output without --type", {"in.wav", "-"}, {}, 2,
         "Standard output has no extension to choose its container by; put --type wav, au, flac, caf or w64 "
         "before '-'."},
        {"a container that needs its length", {"in.wav", "-t", "aiff", "-"}, {}, 2,
         "An AIFF file cannot be written to standard output, since its header needs the length; use --type wav, "
         "au, flac, caf or w64."},
        {"an unknown container", {"in.wav", "--type", "mp3", "out.mp3"}, {}, 2,
         "--type mp3 is not a container ringmod writes; use wav, flac, ogg, aiff, au, caf or w64."},
        {"a container type before INPUT", {"--type", "wav", "-", "out.wav"}, {}, 2,
         "--type wav cannot apply to INPUT: only raw can, since libsndfile tells other formats by their header."},
        {"--type after the last file", {"in.wav", "-", "--type", "wav"}, {}, 2,
         "--type wav must come before the file it applies to, e.g. 'ringmod in.wav --type wav -' (see 'ringmod "
         "--help')."},
        {"two types in a row", {"in.wav", "-t", "wav", "-t", "au", "-"}, {}, 2,
         "--type wav is followed by another --type, not by the file it applies to (see 'ringmod --help')."},
        {"raw without its layout", {"-t", "raw", "--rate", "8000", "-", "out.wav"}, {}, 2,
         "A --type raw INPUT needs --rate, --channels and --encoding; missing: --channels, --encoding (see "
         "'ringmod --help')."},
        {"a raw layout without --type raw", {"--channels", "2", "in.wav", "out.wav"}, {}, 2,
         "--channels applies only to an INPUT given as --type raw (see 'ringmod --help')."},
        {"an unknown encoding",
         {"-t", "raw", "--rate", "8000", "--channels", "1", "--encoding", "s12", "-", "out.wav"}, {}, 2,
         "--encoding must be s8, u8, s16, s24, s32, float or double, not 's12'."},
        {"a rate of zero", {"-t", "raw", "--rate", "0", "--channels", "1", "--encoding", "s16", "-", "out.wav"},
         {}, 2, "--rate needs a whole number of Hz from 1 to 2147483647, not '0'."},
        {"--type in the many-files form", {"--output-dir", "o", "-t", "wav", "in.wav"}, {}, 2,
         "--type applies only to the one-file form (see 'ringmod --help')."},
        {"standard input that is not audio", {"-", "out.wav"}, {}, 3,
         "Standard input is not in an audio format libsndfile can read"},
        {"standard output a terminal", {"in.wav", "-t", "wav", "-"}, [] {
             // The lambda is called on the spot, which lets one field of the setup be set inside
             // the table; the other cases use a default setup.
             run_setup s;
             s.stdout_on_terminal = true;
             return s;
         }(), 4,
         "Standard output is a terminal; send the audio to a file or a pipe ('> out.wav' or '| sox -t wav - "
         "out.flac')."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(c.args, c.setup);
        // The table expects 2 for a faulty command line, 3 for input that cannot be read as audio
        // and 4 for an output that cannot be written to.
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_EQ(r.err.rfind("ringmod: " + std::string(c.message), 0), 0u) << r.err;
        // No case may create out.wav, not even those that name it as OUTPUT, so the refusal has to
        // come before the output is opened or leave nothing behind.
        EXPECT_FALSE(std::ifstream(path("out.wav")).good()) << "an output was written";
    }
}

}  // namespace

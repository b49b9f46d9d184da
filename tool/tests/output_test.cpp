/* What the tool writes: integer input unchanged at mix 0, the input times the
 * carrier at mix 1, the same bytes for every block size, clamped values
 * reported, and the demo signal. */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>

#include "tool_fixture.h"

namespace {

using OutputTest = ToolTest;

// At mix 0 the factor mix x carrier + 1 - mix is 1 whatever the frequency, so the samples must
// come back exactly. The rows keep to at most 24 significant bits, even in 32-bit and float files,
// because the host works at a 24-bit scale and finer detail would be rounded away.
TEST_F(OutputTest, MixZeroGivesTheInputBackInItsOwnFormat)
{
    struct {
        const char *name;
        const char *file;
        int format;
        int rate;
        int channels;
        int bits; /* the grid of the samples written */
    } cases[] = {
        {"16-bit WAV stereo", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 16},
        {"16-bit WAV mono", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, 16},
        {"8-bit WAV mono", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 8},
        {"24-bit WAV stereo", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 24},
        {"32-bit WAV holding 24 significant bits", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 2, 24},
        {"float WAV on the 24-bit grid", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 24},
        {"16-bit FLAC mono", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 16},
        {"24-bit FLAC stereo", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2, 24},
        {"8-bit FLAC mono", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 22050, 1, 8},
        {"16-bit AIFF stereo", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 16},
        {"24-bit AIFF mono", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 32000, 1, 24},
        {"8-bit AIFF stereo", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8000, 2, 8},
        {"float AIFF mono", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 1, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The output takes the input's extension, so in.flac gives out.flac, and the container can
        // be compared along with the sample type.
        const std::string out_name = std::string("out") + std::strrchr(c.file, '.');
        const std::vector<int32_t> in = make_input(c.file, c.format, c.rate, c.channels, 3000, c.bits);
        const run_result r = run({"--mix", "0", "--freq", "440", c.file, out_name});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        audio_data out;
        ASSERT_TRUE(read_audio(path(out_name), out));
        EXPECT_EQ(out.format, c.format);
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.frames, 3000);
        // The format word combines container and sample type; the mask leaves the sample type,
        // which decides whether floats or integers are compared.
        const int subtype = c.format & SF_FORMAT_SUBMASK;
        if (subtype == SF_FORMAT_FLOAT) {
            // The integers are left-justified in 32 bits, so dividing by 2 to the 31st gives full
            // scale 1.0: 0x40000000 becomes 0.5. Values on the 24-bit grid fit a float exactly,
            // which is why no tolerance is needed.
            std::vector<float> expected(in.size());
            for (size_t i = 0; i < in.size(); ++i)
                expected[i] = static_cast<float>(in[i] / 2147483648.0);
            EXPECT_EQ(out.floats, expected);
        } else {
            EXPECT_EQ(out.ints, in);
        }
    }
}

/* The filter's output by the independent formula: the input times
 * (mix x carrier + 1 - mix), the carrier sin(w t) on the first channel and
 * cos(w t) on the second unless mode is 0, held to the output's range. */
struct modulation_case {
    const char *name;
    int channels;
    std::vector<std::string> options;
    double mix;
    // Whether the second channel is expected to carry the cosine; it has no effect on the mono
    // cases, as the check applies it to channel 1 alone.
    bool second_cosine;
    int in_bits;
    int in_subtype;
    double unit; /* full scale 1.0 in output steps: 32768 for 16-bit, 8388608 for 24-bit */
};

TEST_F(OutputTest, ModulatedOutputIsTheInputTimesTheCarrier)
{
    const modulation_case cases[] = {
        {"mono, mix 1", 1, {"--mix", "1"}, 1.0, false, 16, SF_FORMAT_PCM_16, 32768.0},
        {"stereo, mix 1, mode 1: cosine on the second channel",
         2,
         {"--mix", "1", "--mode", "1"},
         1.0,
         true,
         16,
         SF_FORMAT_PCM_16,
         32768.0},
        {"stereo, mix 1, default mode is 1", 2, {"--mix", "1"}, 1.0, true, 16, SF_FORMAT_PCM_16, 32768.0},
        {"stereo, mix 1, mode 0: sine on both channels",
         2,
         {"--mix", "1", "--mode", "0"},
         1.0,
         false,
         16,
         SF_FORMAT_PCM_16,
         32768.0},
        {"stereo, default mix 0.5", 2, {}, 0.5, true, 16, SF_FORMAT_PCM_16, 32768.0},
        {"mono 24-bit, mix 0.25", 1, {"--mix", "0.25"}, 0.25, false, 24, SF_FORMAT_PCM_24, 8388608.0},
        {"stereo 8-bit, mix 1", 2, {"--mix", "1"}, 1.0, true, 8, SF_FORMAT_PCM_U8, 128.0},
    };
    const int rate = 44100;
    // Has to agree with the --freq text added to the arguments below. At 44100 Hz one carrier
    // period is 44.1 frames, so 6000 frames cover about 136 periods.
    const double freq = 1000.0;
    const int64_t frames = 6000;
    for (const modulation_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> in =
            make_input("in.wav", SF_FORMAT_WAV | c.in_subtype, rate, c.channels, frames, c.in_bits, 7);
        std::vector<std::string> args = c.options;
        for (const char *a : {"--freq", "1000", "in.wav", "out.wav"})
            args.push_back(a);
        const run_result r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        audio_data out;
        ASSERT_TRUE(read_audio(path("out.wav"), out));
        // The loop indexes the output by positions in the input, so the sizes must agree before it
        // starts.
        ASSERT_EQ(out.ints.size(), in.size());

        const double w = carrier_step(rate, freq);
        // For 16-bit output this is 65536 and for 24-bit it is 256. Dividing by it turns a
        // left-justified integer into a count of output steps, the unit in which the tolerance is
        // given.
        const double shift = 2147483648.0 / c.unit; /* left-justified ints per output step */
        double worst = 0.0;
        for (int64_t f = 0; f < frames; ++f) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const size_t i = static_cast<size_t>(f * c.channels + ch);
                // The angle is w times the frame number, starting from 0 at the first frame, and
                // is computed afresh for each frame so that no error builds up in the reference.
                const double carrier = ch == 1 && c.second_cosine ? std::cos(w * f) : std::sin(w * f);
                const double x = in[i] / shift;
                // With mix 0.25 and the carrier at -1 the factor is 0.5; with mix 1 it is the
                // carrier itself.
                const double exact = x * (c.mix * carrier + 1.0 - c.mix);
                // The range is not symmetric: 16-bit output goes from -32768 to 32767, so a
                // product of +32768 is expected as 32767.
                const double expected = std::min(std::max(exact, -c.unit), c.unit - 1.0);
                worst = std::max(worst, std::fabs(out.ints[i] / shift - expected));
            }
        }
        /* Rounded once at the host's 24-bit scale and once to the output's
         * step: half a step, and a 256th for the first rounding. */
        EXPECT_LE(worst, 0.5 + 1.0 / 256) << "largest difference from the formula, in output steps";
    }
}

// The carrier has to run on from one block to the next, so a phase that restarts or drifts at
// block edges would change the bytes. The sizes cover single frames, sizes that leave a short last
// block (4096 leaves 808 of the 9000 frames) and sizes larger than the whole input.
TEST_F(OutputTest, BlockSizeDoesNotChangeASingleByte)
{
    struct {
        const char *name;
        int format;
        int channels;
        int bits;
        std::vector<std::string> options;
        std::vector<const char *> blocks;
    } cases[] = {
        {"16-bit stereo",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         2,
         16,
         {"--freq", "440", "--mix", "0.7"},
         {"1", "7", "777", "4096", "64000"}},
        {"24-bit mono to float",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         1,
         24,
         {"--freq", "3", "--format", "float"},
         {"1", "1000", "128000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make_input("in.wav", c.format, 44100, c.channels, 9000, c.bits, 3);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"in.wav", "default.wav"});
        ASSERT_EQ(run(args).exit_code, 0);
        const std::string reference = read_bytes(path("default.wav"));
        // Makes sure the reference holds real data, so that two empty or truncated files cannot
        // pass as equal.
        ASSERT_GT(reference.size(), 9000u);
        for (const char *block : c.blocks) {
            SCOPED_TRACE(std::string("--block ") + block);
            std::vector<std::string> with_block = c.options;
            with_block.insert(with_block.end(), {"--block", block, "in.wav", "blocked.wav"});
            const run_result r = run(with_block);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(read_bytes(path("blocked.wav")) == reference);
        }
    }
}

// The demo's 176400 frames do not divide by 333: the last block holds 243, so a short final block
// is covered for generated input too.
TEST_F(OutputTest, DemoIsTheSameForEveryBlockSize)
{
    ASSERT_EQ(run({"--demo", "a.wav", "--freq", "440"}).exit_code, 0);
    ASSERT_EQ(run({"--demo", "b.wav", "--freq", "440", "--block", "333"}).exit_code, 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files.
    EXPECT_TRUE(read_bytes(path("a.wav")) == read_bytes(path("b.wav")));
}

// Each row checks two separate things: what the tool says about a value, and that the audio
// matches a run given the limit itself. In the row at 1 Hz the two limits conflict, since half the
// rate is 0.5 Hz, and the upper one wins.
TEST_F(OutputTest, ClampedPreferencesAreReportedAndTakeEffect)
{
    struct {
        const char *name;
        int rate;
        std::vector<std::string> asked;
        // Searched for as a part of stderr, so it may be cut short, as in the row with the largest
        // float, which does not pin down how that number is printed.
        const char *note;                 /* expected on stderr, or null for none */
        // Left empty where there is nothing to compare with, in which case the second run is
        // skipped.
        std::vector<std::string> same_as; /* options that must give identical output */
    } cases[] = {
        {"frequency above half the rate",
         44100,
         {"--freq", "30000"},
         "--freq 30000 became 22050 Hz: the module keeps it at or below half the sample rate (22050 Hz).",
         {"--freq", "22050"}},
        {"frequency below 1 Hz",
         44100,
         {"--freq", "0.25"},
         "--freq 0.25 became 1 Hz: the module keeps it at or above 1 Hz.",
         {"--freq", "1"}},
        {"frequency at a 1 Hz rate, where half the rate lies below 1 Hz",
         1,
         {"--freq", "1"},
         "--freq 1 became 0.5 Hz: the module keeps it at or below half the sample rate (0.5 Hz).",
         {}},
        {"mix above 1", 44100, {"--mix", "1.5"}, "--mix 1.5 became 1: the module keeps it at or below 1.", {"--mix", "1"}},
        {"mix at the largest float", 44100, {"--mix", "3.4028234e38"}, "became 1:", {"--mix", "1"}},
        {"mode below 0",
         44100,
         {"--mode", "-0.25"},
         "--mode -0.25 became 0: the module keeps it at or above 0.",
         {"--mode", "0"}},
        {"values in range", 44100, {"--freq", "22050", "--mix", "0.3", "--mode", "0.5"}, nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The input is made for each case because the upper frequency limit follows from its
        // sample rate.
        make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 2, 2000, 16);
        std::vector<std::string> args = c.asked;
        args.insert(args.end(), {"in.wav", "asked.wav"});
        const run_result r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (c.note != nullptr)
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("became"), std::string::npos) << r.err;
        if (!c.same_as.empty()) {
            std::vector<std::string> other = c.same_as;
            other.insert(other.end(), {"in.wav", "limit.wav"});
            const run_result limit = run(other);
            ASSERT_EQ(limit.exit_code, 0) << limit.err;
            // Asking for the limit itself must bring no note, so the limits count as within range.
            EXPECT_EQ(limit.err.find("became"), std::string::npos) << limit.err;
            EXPECT_TRUE(read_bytes(path("asked.wav")) == read_bytes(path("limit.wav")));
        }
    }
}

// The frequency is out of range on purpose: the loud run then has a clamping note to print besides
// its closing line, and --quiet has to silence both without changing the output.
TEST_F(OutputTest, QuietPrintsNothingOnSuccess)
{
    make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 2000, 16);
    const run_result loud = run({"--freq", "30000", "in.wav", "loud.wav"});
    const run_result quiet = run({"--quiet", "--freq", "30000", "in.wav", "quiet.wav"});
    ASSERT_EQ(loud.exit_code, 0);
    ASSERT_EQ(quiet.exit_code, 0);
    EXPECT_NE(loud.err.find("wrote 'loud.wav'"), std::string::npos) << loud.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(read_bytes(path("loud.wav")) == read_bytes(path("quiet.wav")));
}

TEST_F(OutputTest, DemoRendersTheBuiltInSignal)
{
    // At mix 0 the output is the demo signal itself, which serves below as the reference for the
    // modulated run.
    const run_result dry = run({"--demo", "dry.wav", "--mix", "0"});
    const run_result wet = run({"--demo", "wet.wav", "--freq", "440", "--mix", "1"});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    ASSERT_EQ(wet.exit_code, 0) << wet.err;
    audio_data a, b;
    ASSERT_TRUE(read_audio(path("dry.wav"), a));
    ASSERT_TRUE(read_audio(path("wet.wav"), b));
    EXPECT_EQ(a.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(a.rate, 44100);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.frames, 4 * 44100);
    // Both arrays are read with the same index below, so their sizes must match first.
    ASSERT_EQ(a.ints.size(), b.ints.size());
    /* The dry demo is loud and both channels are the same signal; at mix 1
     * and mode 1 each output value is the dry one times sin or cos of w t. */
    const double w = carrier_step(44100, 440);
    double peak = 0.0, worst = 0.0;
    for (int64_t f = 0; f < a.frames; ++f) {
        // A 16-bit sample sits in the upper half of the 32-bit integer, so dividing by 65536 gives
        // it back in 16-bit steps.
        const double left = a.ints[2 * f] / 65536.0;
        EXPECT_EQ(a.ints[2 * f], a.ints[2 * f + 1]);
        peak = std::max(peak, std::fabs(left));
        worst = std::max(worst, std::fabs(b.ints[2 * f] / 65536.0 - left * std::sin(w * f)));
        worst = std::max(worst, std::fabs(b.ints[2 * f + 1] / 65536.0 - left * std::cos(w * f)));
    }
    // Silence would pass the comparison with the carrier, as zero times anything is zero; a peak
    // of about a quarter of full scale rules that out.
    EXPECT_GT(peak, 8000.0);
    // The dry value was itself rounded to 16 bits, up to half a step off, and the wet one is
    // rounded again, so the two can differ by about one step; the rest is margin.
    EXPECT_LE(worst, 1.5);
}

TEST_F(OutputTest, OggVorbisInAndOut)
{
    make_input("in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 20000, 12);
    audio_data decoded;
    // Vorbis is lossy, so the samples given to make_input are no reference. The decoded file is,
    // since that is what the tool gets to read.
    ASSERT_TRUE(read_audio(path("in.ogg"), decoded));

    const run_result to_wav = run({"--mix", "0", "in.ogg", "out.wav"});
    ASSERT_EQ(to_wav.exit_code, 0) << to_wav.err;
    audio_data wav;
    ASSERT_TRUE(read_audio(path("out.wav"), wav));
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(wav.frames, decoded.frames);
    double worst = 0.0;
    for (size_t i = 0; i < wav.ints.size(); ++i) {
        // Decoded samples can overshoot full scale, so the expected value is rounded and then held
        // to the 16-bit range: 1.0 becomes 32768 and is held at 32767.
        const double expected =
            std::min(std::max(std::nearbyint(decoded.floats[i] * 32768.0), -32768.0), 32767.0);
        worst = std::max(worst, std::fabs(wav.ints[i] / 65536.0 - expected));
    }
    EXPECT_LE(worst, 1.0) << "the decoded Vorbis samples, as 16-bit";

    // Encoding again changes the samples, so this direction checks only the format, the length and
    // the channel count.
    const run_result to_ogg = run({"in.ogg", "out.ogg"});
    ASSERT_EQ(to_ogg.exit_code, 0) << to_ogg.err;
    audio_data ogg;
    ASSERT_TRUE(read_audio(path("out.ogg"), ogg));
    EXPECT_EQ(ogg.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(ogg.frames, decoded.frames);
    EXPECT_EQ(ogg.channels, 2);
}

/* A 16-bit stereo WAV at 44100 Hz whose header declares `declared` frames
 * and which holds `held`. */
std::string wav_bytes(uint32_t declared, uint32_t held)
{
    // WAV numbers are little-endian, so the lowest byte comes first whatever the machine's own
    // byte order.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // A frame is two channels of two bytes. 441000 declared frames give 1764000 bytes in the
    // header, however few of them follow.
    const uint32_t data = declared * 4;
    // The RIFF size counts what comes after it: 4 bytes for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. The filler byte makes each held sample 0x2121, which is
    // not silence.
    return "RIFF" + u32(36 + data) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
           u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(data) + std::string(held * 4, '\x21');
}

// A header that promises more frames than the file holds must still give a successful run with the
// frames that are there. Whether a warning follows depends on the declared length: a plain
// overstatement gets one, a streaming placeholder does not.
TEST_F(OutputTest, InputCutShortIsRenderedWithAWarning)
{
    struct {
        const char *name;
        std::function<void(OutputTest &)> prepare; /* writes in.wav or in.aiff */
        const char *input;
        int64_t declared; /* in the warning, or -1 for none */
    } cases[] = {
        {"WAV declaring 441000 frames, holding 1000",
         [](OutputTest &t) {
             std::FILE *f = std::fopen(t.path("in.wav").c_str(), "wb");
             const std::string bytes = wav_bytes(441000, 1000);
             std::fwrite(bytes.data(), 1, bytes.size(), f);
             std::fclose(f);
         },
         "in.wav",
         441000},
        {"AIFF cut after its header",
         [](OutputTest &t) {
             t.make_input("in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 5000, 16);
             struct stat status {};
             ASSERT_EQ(stat(t.path("in.aiff").c_str(), &status), 0);
             // Cuts 12000 bytes, the size of 3000 frames of 4 bytes, off the end, while the header
             // goes on declaring 5000.
             ASSERT_EQ(truncate(t.path("in.aiff").c_str(), status.st_size - 3000 * 4), 0);
         },
         "in.aiff",
         5000},
        {"WAV with a streaming writer's placeholder length",
         [](OutputTest &t) {
             std::FILE *f = std::fopen(t.path("in.wav").c_str(), "wb");
             // Dividing by 4 turns the length in bytes into frames, and wav_bytes multiplies it
             // back, so the header holds exactly 0x7ffff000.
             const std::string bytes = wav_bytes(0x7ffff000 / 4, 1000);
             std::fwrite(bytes.data(), 1, bytes.size(), f);
             std::fclose(f);
         },
         "in.wav",
         -1},
        {"complete WAV",
         [](OutputTest &t) { t.make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, 16); },
         "in.wav",
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*this);
        audio_data in;
        // Reading the damaged input directly tells how many frames can be had from it, so the test
        // need not work that number out for each container.
        ASSERT_TRUE(read_audio(path(c.input), in));
        // Under --quiet nothing else is printed, so stderr can be compared whole; it also shows
        // that the warning is not silenced. Mix 0 lets the samples be compared exactly.
        const run_result r = run({"--quiet", "--mix", "0", c.input, "out.wav"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        audio_data out;
        ASSERT_TRUE(read_audio(path("out.wav"), out));
        EXPECT_EQ(out.frames, in.frames);
        EXPECT_EQ(out.ints, in.ints);
        if (c.declared < 0) {
            EXPECT_EQ(r.err, "");
        } else {
            const std::string held = std::to_string(in.frames);
            EXPECT_EQ(r.err, "ringmod: warning: input file '" + std::string(c.input) + "' ends after " + held +
                                 " frames, but its header declares " + std::to_string(c.declared) +
                                 " frames; the output holds the " + held + " frames that were there.\n");
        }
    }
}

}  // namespace

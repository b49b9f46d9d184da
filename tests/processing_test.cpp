/* Ring modulation of rendered blocks: carrier, blend, rounding, counters,
 * the scratch window and what the processing entry hands the mix operation. */
#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "module_fixture.h"
#include "ring_reference.h"
#include "scripted_mix.h"

namespace {

class ProcessingTest : public VoiceTest {
protected:
    /* One block rendering `rendered` into the whole of `dest`. */
    ptrdiff_t process(const std::vector<int32_t> &rendered, std::vector<int32_t> &dest, uint32_t flags)
    {
        mix_script s;
        s.values = rendered;
        return process(s, dest, flags);
    }
    ptrdiff_t process(mix_script &s, std::vector<int32_t> &dest, uint32_t flags)
    {
        return run_block(fn.process, sample, s, dest, flags);
    }

    /* What the next single mono value of 1,000,000 adds: shows where the
     * frame counter stands, against the reference at `frame`. */
    void expect_frame_counter(uint64_t frame)
    {
        const float freq = float_of(static_cast<uint32_t>(fn.attribute(sample, 0)));
        const float mix = float_of(static_cast<uint32_t>(fn.attribute(sample, 2)));
        std::vector<int32_t> dest = {0};
        process({1000000}, dest, MONO);
        reference_voice ref;
        ref.freq = freq;
        ref.mix = mix;
        ref.frame = frame;
        std::vector<int32_t> expected = {0};
        reference_block(ref, {1000000}, expected, false);
        EXPECT_EQ(dest, expected) << "the frame counter should stand at " << frame;
    }
};

/* Deterministic pseudo-random block values over the whole 32-bit range. */
std::vector<int32_t> noise(size_t n, uint32_t seed)
{
    std::vector<int32_t> values(n);
    for (auto &v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int32_t>(seed);
    }
    return values;
}

TEST(ReferenceStep, MatchesTheKnownBitPatterns)
{
    EXPECT_EQ(bits_of(reference_step(44100.0f, 2.0f)), 0x39956593u);
    EXPECT_EQ(static_cast<double>(reference_step(44100.0f, 2.0f)), 0.00028495173319242895);
    EXPECT_EQ(bits_of(reference_step(44100.0f, 22050.0f)), 0x40490FDBu);
    EXPECT_EQ(static_cast<double>(reference_step(44100.0f, 22050.0f)), 3.1415927410125732);
}

TEST_F(ProcessingTest, CarrierStepIsTheRoundedFloat)
{
    /* Blocks that tell the float step from its neighbours and from the exact
     * quotient. Over one full mono block of large values at 2 Hz the phase
     * error grows to thousands of units per ulp of the step; at 22,050 Hz the
     * float nearest pi makes sin(k * w) tiny but not 0, which values of 10^9
     * show in the first channel. */
    const float step_2 = reference_step(44100.0f, 2.0f);
    const struct {
        const char *name;
        float freq;
        uint32_t flags;
        std::vector<int32_t> values;
        std::vector<double> other_steps;
        size_t told_at;               /* a value that every other step makes another integer */
        std::vector<int32_t> figure;  /* what the float step adds there, where known */
    } cases[] = {
        {"2 Hz over a whole mono block", 2.0f, MONO, std::vector<int32_t>(SCRATCH_AREA_VALUES, 2000000000),
         {std::nextafter(step_2, 0.0f), std::nextafter(step_2, 1.0f), 6.283185307179586 / 44100.0 * 2.0},
         SCRATCH_AREA_VALUES - 1, {}},
        {"22,050 Hz, stereo", 22050.0f, STEREO, std::vector<int32_t>(12, 1000000000), {3.141592653589793}, 2,
         {-87} /* sin(3.1415927410125732) * 10^9 */},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reopen_sample();
        set(0, c.freq);
        set(2, 1.0f);
        std::vector<int32_t> dest(c.values.size(), 0);
        process(c.values, dest, c.flags);

        reference_voice ref;
        ref.freq = c.freq;
        ref.mix = 1.0f;
        std::vector<int32_t> expected(dest.size(), 0);
        reference_block(ref, c.values, expected, c.flags == STEREO);
        EXPECT_EQ(dest, expected);
        if (!c.figure.empty()) {
            EXPECT_EQ(dest[c.told_at], c.figure[0]);
        }

        for (double other : c.other_steps) {
            reference_voice off = ref;
            off.frame = 0;
            off.fixed_step = true;
            off.step = other;
            std::vector<int32_t> wrong(dest.size(), 0);
            reference_block(off, c.values, wrong, c.flags == STEREO);
            EXPECT_NE(wrong[c.told_at], dest[c.told_at]) << "step " << other << " must be told apart";
        }
    }
}

/* Blocks whose added values are known figures, each also held to the
 * reference; the frame counter must end one frame per mono value or stereo
 * pair further on. Unless a case says otherwise: "Ring Mod Freq" 2.0 at
 * 44,100 Hz, "Ring Mod Mode" 1.0, "Ring Mod Mix" 0.5, from frame 0, onto
 * zeros. */
TEST_F(ProcessingTest, BlocksAddTheKnownFigures)
{
    const struct {
        const char *name;
        float freq, mode, mix;
        uint64_t start_frame;
        uint32_t flags;
        std::vector<int32_t> values, before, after;
    } cases[] = {
        /* t = 0: sin 0 = 0 halves the first value, cos 0 = 1 keeps the second */
        {"first frame: 1,000 halves exactly", 2.0f, 1.0f, 0.5f, 0, STEREO, {1000, 0}, {}, {500, 0}},
        {"first frame: 1,001 is a tie down to even 500", 2.0f, 1.0f, 0.5f, 0, STEREO, {1001, 0}, {}, {500, 0}},
        {"first frame: 1,003 is a tie up to even 502", 2.0f, 1.0f, 0.5f, 0, STEREO, {1003, 0}, {}, {502, 0}},
        {"first frame: 999 is a tie up to even 500", 2.0f, 1.0f, 0.5f, 0, STEREO, {999, 0}, {}, {500, 0}},
        {"first frame: -3 is a tie to even -2", 2.0f, 1.0f, 0.5f, 0, STEREO, {-3, 0}, {}, {-2, 0}},
        {"first frame: -1,001 is a tie to even -500", 2.0f, 1.0f, 0.5f, 0, STEREO, {-1001, 0}, {}, {-500, 0}},
        {"first frame: second value 1,001 adds itself", 2.0f, 1.0f, 0.5f, 0, STEREO, {0, 1001}, {}, {0, 1001}},
        {"two stereo frames, mode 1.0: second channel cosine", 2.0f, 1.0f, 0.5f, 0, STEREO,
         {1000, 1001, 1000000, -1000000}, {10, 20, 30, 40}, {510, 1021, 500172, -999960}},
        {"two stereo frames, mode 0.0: both channels sine", 2.0f, 0.0f, 0.5f, 0, STEREO,
         {1000, 1001, 1000000, -1000000}, {10, 20, 30, 40}, {510, 520, 500172, -500102}},
        {"two stereo frames, mode NaN: second channel cosine", 2.0f, std::nanf(""), 0.5f, 0, STEREO,
         {1000, 1001, 1000000, -1000000}, {10, 20, 30, 40}, {510, 1021, 500172, -999960}},
        {"two stereo frames, mode -0.0: both channels sine", 2.0f, -0.0f, 0.5f, 0, STEREO,
         {1000, 1001, 1000000, -1000000}, {10, 20, 30, 40}, {510, 520, 500172, -500102}},
        {"two stereo frames, mode 0.5: second channel cosine", 2.0f, 0.5f, 0.5f, 0, STEREO,
         {1000, 1001, 1000000, -1000000}, {10, 20, 30, 40}, {510, 1021, 500172, -999960}},
        {"mono block of three, mode 1.0", 2.0f, 1.0f, 0.5f, 0, MONO, {1000000, 1000000, 1000000}, {},
         {500000, 500142, 500285}},
        {"mono block of three, mode 0.0 changes nothing", 2.0f, 0.0f, 0.5f, 0, MONO, {1000000, 1000000, 1000000},
         {}, {500000, 500142, 500285}},
        {"half the rate alternates the second channel", 22050.0f, 1.0f, 1.0f, 0, STEREO,
         std::vector<int32_t>(12, 1000), {}, {0, 1000, 0, -1000, 0, 1000, 0, -1000, 0, 1000, 0, -1000}},
        {"mix 0 adds every value itself, stereo", 2.0f, 1.0f, 0.0f, 1000, STEREO,
         {INT32_MAX, INT32_MIN, -1, 1, 123456789, -987654321}, {},
         {INT32_MAX, INT32_MIN, -1, 1, 123456789, -987654321}},
        {"mix 0 adds every value itself, mono", 2.0f, 1.0f, 0.0f, 7, MONO, {INT32_MAX, INT32_MIN, 3, -3, 1000000},
         {}, {INT32_MAX, INT32_MIN, 3, -3, 1000000}},
        {"mix 1 at t = 1 is pure ring modulation", 2.0f, 1.0f, 1.0f, 1, STEREO, {1000000, 1000000}, {},
         {285, 1000000}},
        {"mix 0.1 keeps a dry share of 0.899999976", 2.0f, 1.0f, 0.1f, 0, STEREO, {1000000000, 1000000000}, {},
         {899999976, 999999978}},
        /* the second value of the first frame: carrier cos 0 = 1 */
        {"2,147,483,000 plus 1,000 wraps around", 2.0f, 1.0f, 0.0f, 0, STEREO, {0, 1000}, {0, 2147483000},
         {0, -2147483296}},
        {"-2,147,483,000 plus -1,000 wraps around", 2.0f, 1.0f, 0.0f, 0, STEREO, {0, -1000}, {0, -2147483000},
         {0, 2147483296}},
        /* dry share 1.0f plus a wet 1e-9 lifts the blend of INT32_MAX to
         * 2,147,483,649, whose low 32 bits are -2,147,483,647 */
        {"a blend above 2^31 adds its low 32 bits", 2.0f, 1.0f, 1e-9f, 0, STEREO, {0, INT32_MAX}, {},
         {0, -2147483647}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reopen_sample();
        std::vector<int32_t> skip(c.start_frame, 0);
        process(skip, skip, MONO);
        set(0, c.freq);
        set(1, c.mode);
        set(2, c.mix);
        EXPECT_EQ(static_cast<uint32_t>(fn.attribute(sample, 2)), bits_of(c.mix));
        const std::vector<int32_t> before = c.before.empty() ? std::vector<int32_t>(c.values.size(), 0) : c.before;
        std::vector<int32_t> dest = before;
        EXPECT_EQ(process(c.values, dest, c.flags), static_cast<ptrdiff_t>(4 * c.values.size()));
        EXPECT_EQ(dest, c.after);

        reference_voice ref;
        ref.freq = c.freq;
        ref.mode = c.mode;
        ref.mix = c.mix;
        ref.frame = c.start_frame;
        std::vector<int32_t> expected = before;
        reference_block(ref, c.values, expected, c.flags == STEREO);
        EXPECT_EQ(dest, expected) << "against the reference";
        expect_frame_counter(ref.frame);
    }
}

TEST_F(ProcessingTest, RoundsInTheCallersRoundingModeAndLeavesIt)
{
    struct {
        const char *name;
        int mode;
        int32_t adds_1001, adds_minus_3;
    } cases[] = {
        {"upward", FE_UPWARD, 501, -1},
        {"downward", FE_DOWNWARD, 500, -2},
        {"toward zero", FE_TOWARDZERO, 500, -1},
        {"to nearest", FE_TONEAREST, 500, -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reopen_sample();
        std::vector<int32_t> dest = {0, 0};
        ASSERT_EQ(std::fesetround(c.mode), 0);
        /* One frame each: both first values at t = 0 on fresh voices. */
        process({1001, 0}, dest, STEREO);
        reopen_sample();
        std::vector<int32_t> dest2 = {0, 0};
        process({-3, 0}, dest2, STEREO);
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, c.mode);
        EXPECT_EQ(dest[0], c.adds_1001);
        EXPECT_EQ(dest2[0], c.adds_minus_3);
    }
}

TEST_F(ProcessingTest, TwoStereoFramesDirtyOnlyTheirSixteenBytes)
{
    mix_script s;
    s.values = {1000, 1001, 1000000, -1000000};
    s.left_behind = {{4, 77}};
    std::vector<int32_t> dest = {10, 20, 30, 40, 50, 60};
    EXPECT_EQ(process(s, dest, STEREO), 16);
    EXPECT_EQ(dest, (std::vector<int32_t>{510, 1021, 500172, -999960, 50, 60}));

    /* 16 bytes dirty: the next block finds values 0 to 3 cleared and the
     * value left behind at 4 untouched. */
    mix_script next;
    std::vector<int32_t> none(2, 0);
    process(next, none, STEREO);
    EXPECT_EQ(next.nonzero_values(), std::vector<size_t>{4});
    expect_frame_counter(2);
}

/* A denormal mode is not 0.0: set and processed with denormals read as zero
 * (DAZ) and flushed (FTZ) or not, the second channel gets the cosine. */
TEST_F(ProcessingTest, DenormalModeGivesTheCosineInEveryFloatingPointMode)
{
#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
    constexpr unsigned FLUSH = 0x8040u; /* FTZ and DAZ */
    const struct {
        const char *name;
        unsigned when_set, when_processed;
    } cases[] = {
        {"set with DAZ, processed without", FLUSH, 0},
        {"set without DAZ, processed with", 0, FLUSH},
        {"set and processed with DAZ", FLUSH, FLUSH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reopen_sample();
        const unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~FLUSH) | c.when_set);
        const float smallest_denormal = float_of(0x00000001u);
        fn.set_preference(sample, 1, &smallest_denormal);
        _mm_setcsr((saved & ~FLUSH) | c.when_processed);
        std::vector<int32_t> dest = {10, 20, 30, 40};
        process({1000, 1001, 1000000, -1000000}, dest, STEREO);
        _mm_setcsr(saved);
        EXPECT_EQ(static_cast<uint32_t>(fn.attribute(sample, 1)), 0x00000001u);
        EXPECT_EQ(dest, (std::vector<int32_t>{510, 1021, 500172, -999960}));
    }
#else
    GTEST_SKIP() << "no SSE control register on this processor";
#endif
}

TEST_F(ProcessingTest, NaNFrequencyOrMixAddsNothingButTheCounterRuns)
{
    struct {
        const char *name;
        int32_t token;
        float restore;
    } cases[] = {{"freq NaN", 0, 2.0f}, {"mix NaN", 2, 0.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reopen_sample();
        set(c.token, std::nanf(""));
        std::vector<int32_t> dest = {1, 2, 3, 4, 5};
        EXPECT_EQ(process({1000, -1000, 1000000, INT32_MAX, 7}, dest, MONO), 20);
        EXPECT_EQ(dest, (std::vector<int32_t>{1, 2, 3, 4, 5}));
        std::vector<int32_t> stereo = {1, 2, 3, 4};
        process({1000, 1000, 1000, 1000}, stereo, STEREO);
        EXPECT_EQ(stereo, (std::vector<int32_t>{1, 2, 3, 4}));
        set(c.token, c.restore);
        expect_frame_counter(7);
    }
}

TEST_F(ProcessingTest, FrequencyChangeTakesEffectNextBlockWithoutResettingTheCounter)
{
    std::vector<int32_t> dest(5, 0);
    process({1, 2, 3, 4, 5}, dest, MONO);
    set(0, 440.0f);
    std::vector<int32_t> values = {1000000, -1000000, 1000000};
    std::vector<int32_t> next(3, 0);
    process(values, next, MONO);
    reference_voice ref;
    ref.freq = 440.0f;
    ref.frame = 5;
    std::vector<int32_t> expected(3, 0);
    reference_block(ref, values, expected, false);
    EXPECT_EQ(next, expected);
}

TEST_F(ProcessingTest, BlocksFollowTheReference)
{
    /* Several blocks per voice, so the carrier must run on across calls. */
    struct {
        const char *name;
        int32_t rate;
        float freq, mode, mix;
        uint32_t flags;
    } cases[] = {
        {"44,100 Hz, defaults, mono", 44100, 2.0f, 1.0f, 0.5f, MONO},
        /* here a step computed in float arithmetic would round one ulp apart */
        {"44,100 Hz, 2.19 Hz, mono", 44100, 2.19f, 1.0f, 1.0f, MONO},
        {"44,100 Hz, 440 Hz, stereo cosine", 44100, 440.0f, 1.0f, 0.75f, STEREO},
        {"48,000 Hz, 1,000 Hz, stereo sine", 48000, 1000.0f, 0.0f, 0.3f, STEREO},
        {"8,000 Hz at half the rate, mono", 8000, 4000.0f, 1.0f, 1.0f, MONO},
        {"96,000 Hz, 1 Hz, stereo, mode 0.25", 96000, 1.0f, 0.25f, 0.9f, STEREO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open_voice(c.rate);
        set(0, c.freq);
        set(1, c.mode);
        set(2, c.mix);
        reference_voice ref;
        ref.rate = static_cast<float>(c.rate);
        ref.freq = c.freq;
        ref.mode = c.mode;
        ref.mix = c.mix;
        uint32_t seed = 1;
        for (size_t size : {size_t{2}, size_t{1000}, size_t{64}, size_t{30000}}) {
            const std::vector<int32_t> values = noise(size, seed++);
            std::vector<int32_t> dest = noise(size, seed++);
            std::vector<int32_t> expected = dest;
            process(values, dest, c.flags);
            reference_block(ref, values, expected, c.flags == STEREO);
            EXPECT_EQ(dest, expected) << "block of " << size;
        }
    }
}

TEST_F(ProcessingTest, FrameCounterStaysExactPast2To24)
{
    /* 16,777,215 frames of silence in mono blocks, then stereo frames of
     * 1,000,000 on both channels. The first two frames are those of a float
     * counter; the third is t = 16,777,217, where a float counter would
     * freeze at 16,777,216 and repeat the second. */
    const uint64_t start = 16777215;
    mix_script silence;
    silence.inspect_area = false;
    silence.values.assign(SCRATCH_AREA_VALUES, 0);
    std::vector<int32_t> sink(SCRATCH_AREA_VALUES, 0);
    for (uint64_t done = 0; done < start;) {
        const uint64_t n = std::min<uint64_t>(SCRATCH_AREA_VALUES, start - done);
        done += static_cast<uint64_t>(run_block(fn.process, sample, silence, sink.data(),
                                                static_cast<ptrdiff_t>(n * 4), MONO) / 4);
    }
    EXPECT_EQ(sink, std::vector<int32_t>(SCRATCH_AREA_VALUES, 0));

    std::vector<int32_t> dest(6, 0);
    process(std::vector<int32_t>(6, 1000000), dest, STEREO);
    EXPECT_EQ(dest[0], 138710);
    EXPECT_EQ(dest[1], 845644);
    EXPECT_EQ(dest[2], 138809);
    EXPECT_EQ(dest[3], 845747);
    EXPECT_NE(dest[4], dest[2]) << "the carrier froze at 2^24";
    EXPECT_NE(dest[5], dest[3]) << "the carrier froze at 2^24";

    reference_voice ref;
    ref.frame = start;
    std::vector<int32_t> expected(6, 0);
    reference_block(ref, std::vector<int32_t>(6, 1000000), expected, true);
    EXPECT_EQ(dest, expected);

    /* One frame per call from here: the counter must also stay exact
     * between calls. */
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(ref.frame));
        std::vector<int32_t> one(2, 0);
        process({1000000, 1000000}, one, STEREO);
        std::vector<int32_t> one_expected(2, 0);
        reference_block(ref, {1000000, 1000000}, one_expected, true);
        EXPECT_EQ(one, one_expected);
    }

    /* The four figures above also pin the carrier step: the exact quotient
     * 2*pi / 44,100 * 2 would have drifted by then. */
    reference_voice exact;
    exact.frame = start;
    exact.fixed_step = true;
    exact.step = 6.283185307179586 / 44100.0 * 2.0;
    std::vector<int32_t> drifted(2, 0);
    reference_block(exact, {1000000, 1000000}, drifted, true);
    EXPECT_NE(drifted[0], 138710);
}

TEST_F(ProcessingTest, ShortRendersProcessOnlyWhatWasRendered)
{
    struct {
        const char *name;
        uint32_t flags;
        std::vector<int32_t> values;
        ptrdiff_t cursor_bytes;
        ptrdiff_t advanced;
        size_t processed;
    } cases[] = {
        {"30 bytes in mono: 7 values", MONO, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 0x7F7F7F7F},
         30, 28, 7},
        {"3 values of a span of 8, mono", MONO, {1000000, 1000000, 1000000}, -1, 12, 3},
        {"2 frames of a span of 4 frames, stereo", STEREO, {1000, 1001, 1000000, -1000000}, -1, 16, 4},
        {"nothing rendered", STEREO, {}, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open_voice(44100);  /* a fresh area: what one case leaves behind stays there */
        const bool stereo = c.flags == STEREO;
        mix_script s;
        s.values = c.values;
        s.cursor_bytes = c.cursor_bytes;
        s.left_behind = {{20, 55}};
        std::vector<int32_t> dest = {10, 20, 30, 40, 50, 60, 70, 80};
        EXPECT_EQ(process(s, dest, c.flags), c.advanced);

        reference_voice ref;
        std::vector<int32_t> expected = {10, 20, 30, 40, 50, 60, 70, 80};
        reference_block(ref, c.values.data(), c.processed, expected.data(), stereo);
        EXPECT_EQ(dest, expected);

        /* The next block finds only the rendered bytes cleared: for the
         * 30-byte render, bytes 30 and 31 of value 7 are still set. */
        mix_script next;
        std::vector<int32_t> none;
        process(next, none, MONO);
        if (c.cursor_bytes == 30) {
            EXPECT_EQ(next.area_value(7), 0x7F7F0000);
            EXPECT_EQ(next.nonzero_values(), (std::vector<size_t>{7, 20}));
        } else {
            EXPECT_EQ(next.nonzero_values(), std::vector<size_t>{20});
        }
        expect_frame_counter(stereo ? c.processed / 2 : c.processed);
    }
}

TEST_F(ProcessingTest, OddStereoCountEndsWithALoneSineValue)
{
    /* The destination holds exactly three values, so a read or write of a
     * fourth would leave the heap block (the sanitizer build catches it). */
    std::vector<int32_t> dest = {1, 2, 3};
    EXPECT_EQ(process({1000000, 1000000, 1000000}, dest, STEREO), 12);
    /* frame 0: sine 0 and cosine 1; frame 1: the lone value takes the sine */
    EXPECT_EQ(dest, (std::vector<int32_t>{500001, 1000002, 500145}));
    expect_frame_counter(2);

    /* Value 3 of the scratch area is set behind the cursor and the host's
     * buffer goes on past the span: neither is touched. */
    reopen_sample();
    mix_script s;
    s.values = {1000000, 1000000, 1000000};
    s.left_behind = {{3, 1000000}};
    std::vector<int32_t> wide = {1, 2, 3, 4};
    EXPECT_EQ(run_block(fn.process, sample, s, wide.data(), 12, STEREO), 12);
    EXPECT_EQ(wide, (std::vector<int32_t>{500001, 1000002, 500145, 4}));
}

TEST_F(ProcessingTest, ScratchWindowFollowsTheHostSpan)
{
    struct {
        const char *name;
        ptrdiff_t span_bytes;
        ptrdiff_t window_bytes;
    } cases[] = {
        {"16 bytes", 16, 16},
        {"30 bytes", 30, 30},
        {"empty", 0, 0},
        {"exactly the area", 512000, 512000},
        {"above the area is held to it", 512004, 512000},
        {"far above the area", 4 * 200000, 512000},
        {"negative is empty", -4, 0},
        {"very negative is empty", -400000, 0},
    };
    /* The host's cursor points 100,001 values in, so even the negative spans
     * end inside the vector. */
    const ptrdiff_t lead = 100001;
    std::vector<int32_t> dest(static_cast<size_t>(lead) + 200001, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(dest.begin(), dest.end(), 9);
        mix_script s;
        s.values.assign(200000, 1);
        int32_t *base = dest.data() + lead;
        const ptrdiff_t advanced = run_block(fn.process, sample, s, base, c.span_bytes, MONO);
        EXPECT_EQ(s.window_bytes, c.window_bytes);
        EXPECT_TRUE(s.area_zero());
        const ptrdiff_t written = c.window_bytes / 4;
        EXPECT_EQ(advanced, written * 4);
        const auto first_changed = [&](ptrdiff_t from, ptrdiff_t to) {
            for (ptrdiff_t i = from; i < to; ++i)
                if (dest[static_cast<size_t>(i)] != 9)
                    return i;
            return to;
        };
        EXPECT_EQ(first_changed(0, lead), lead) << "written before the host's cursor";
        EXPECT_EQ(first_changed(lead + written, static_cast<ptrdiff_t>(dest.size())),
                  static_cast<ptrdiff_t>(dest.size()))
            << "written past the window";
    }
}

TEST_F(ProcessingTest, CursorClaimsPastTheWindowAreNotTaken)
{
    /* A mix that leaves its cursor past the end it was given: only the
     * window's values are added, and nothing beyond the host's span moves. */
    mix_script s;
    s.values = {1000, 1000};
    s.cursor_bytes = 64;
    std::vector<int32_t> dest = {0, 0, 0, 0, 0, 0};
    const ptrdiff_t advanced = run_block(fn.process, sample, s, dest.data(), 8, MONO);
    EXPECT_EQ(advanced, 8);
    EXPECT_EQ(dest[2], 0);
    EXPECT_EQ(dest[5], 0);
    EXPECT_EQ(dest[0], 500);
}

TEST_F(ProcessingTest, ScratchIsZeroAtEveryMixAndOnlyRenderedBytesAreCleared)
{
    /* The first block meets a fresh area (the host fills new blocks with a
     * pattern); each later block meets only what the previous mix left past
     * its cursor, never what it rendered: the values the pass read (on the
     * vector rounds and on the scalar tail after them, mono and stereo) and
     * the first bytes of a value cut short by the cursor. */
    std::vector<int32_t> tones(1013);
    for (size_t i = 0; i < tones.size(); ++i)
        tones[i] = static_cast<int32_t>(i * 2654435761u);
    struct {
        const char *name;
        std::vector<int32_t> values;
        ptrdiff_t cursor_bytes;
        uint32_t flags;
        std::vector<std::pair<size_t, int32_t>> left_behind;
        std::vector<size_t> nonzero_at_entry;
    } blocks[] = {
        {"first block on a fresh area", std::vector<int32_t>(1000, -1), -1, MONO, {}, {}},
        {"after 1,000 rendered values", {5, 6, 7}, -1, MONO, {{3, 11}, {127999, 12}}, {}},
        {"after 3 rendered and two left behind", std::vector<int32_t>(10, 8), -1, MONO, {{50000, 13}}, {3, 127999}},
        {"after 10 rendered over the value left at 3", {}, -1, MONO, {}, {50000, 127999}},
        {"after nothing rendered", std::vector<int32_t>(128000, 2), -1, MONO, {}, {50000, 127999}},
        {"after the whole area was rendered", tones, -1, MONO, {}, {}},
        {"after 1,013 mono values, a scalar tail among them", tones, -1, STEREO, {}, {}},
        {"after 1,013 stereo values, an odd count", {0x01010101, 0x02020202, 0x00000303}, 10, MONO, {}, {}},
        {"after 10 bytes, the third value's low 2 bytes rendered", {}, -1, MONO, {}, {}},
    };
    for (const auto &b : blocks) {
        SCOPED_TRACE(b.name);
        mix_script s;
        s.values = b.values;
        s.cursor_bytes = b.cursor_bytes;
        s.left_behind = b.left_behind;
        std::vector<int32_t> dest(SCRATCH_AREA_VALUES, 0);
        process(s, dest, b.flags);
        EXPECT_EQ(s.nonzero_values(), b.nonzero_at_entry);
    }
}

TEST_F(ProcessingTest, HandsTheMixItsArgumentsUnchanged)
{
    struct {
        const char *name;
        uint32_t flags;
        intptr_t host_value;
        int32_t mmx;
    } cases[] = {
        {"mono, other flag bits set", 0xFFFFFFFEu, 0, 0},
        {"stereo, top bit set", 0x80000001u, -1, 1},
        {"stereo only", 1u, INTPTR_MAX, 0x5A5A5A5A},
        {"mono, no bits", 0u, INTPTR_MIN, -1},
    };
    std::vector<int32_t> first_result;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reopen_sample();
        ZOT_set_mmx_answer(c.mmx);
        mix_script s;
        s.values = {1000, 1001, 1003, -3};
        std::vector<int32_t> dest = {0, 0, 0, 0};
        int32_t *cursor = dest.data();
        const int32_t queries = ZOT_mmx_query_count();
        const int32_t result =
            fn.process(sample, reinterpret_cast<intptr_t>(&s), -2, INTPTR_MIN, &cursor, dest.data() + 4,
                       7, -8, INTPTR_MAX, 0x10, 11, c.host_value, &scripted_ops, c.flags);
        ZOT_set_mmx_answer(0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s.calls, 1);
        EXPECT_EQ(s.source_1, reinterpret_cast<intptr_t>(&s));
        EXPECT_EQ(s.source_2, -2);
        EXPECT_EQ(s.source_3, INTPTR_MIN);
        EXPECT_EQ(s.mixing_1, 7);
        EXPECT_EQ(s.mixing_2, -8);
        EXPECT_EQ(s.mixing_3, INTPTR_MAX);
        EXPECT_EQ(s.mixing_4, 0x10);
        EXPECT_EQ(s.mixing_5, 11);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.mmx, c.mmx);
        EXPECT_EQ(s.mmx_queries_at_entry, queries + 1) << "asked once, before the mix";
        EXPECT_EQ(ZOT_mmx_query_count(), queries + 1);
        /* The mix gets a cursor of the filter's own into its scratch area. */
        EXPECT_NE(s.cursor, &cursor);
        EXPECT_TRUE(s.start < dest.data() || s.start >= dest.data() + dest.size());
        EXPECT_EQ(s.window_bytes, 16);
        EXPECT_EQ(cursor, dest.data() + 4);
        /* Only bit 0 of the flags selects the pass; the 12th argument and the
         * MMX answer change nothing. */
        const bool stereo = (c.flags & 1u) != 0;
        reference_voice ref;
        std::vector<int32_t> expected = {0, 0, 0, 0};
        reference_block(ref, s.values, expected, stereo);
        EXPECT_EQ(dest, expected);
    }
}

TEST_F(ProcessingTest, NullSampleStateChangesNothing)
{
    mix_script before;
    before.values = {1, 2};
    before.left_behind = {{9, 4}};
    std::vector<int32_t> two(2, 0);
    process(before, two, MONO);

    mix_script s;
    s.values = {1000};
    std::vector<int32_t> dest = {5, 6};
    int32_t *cursor = dest.data();
    const int32_t queries = ZOT_mmx_query_count();
    const int32_t allocations = ZOT_mem_allocation_count();
    EXPECT_EQ(fn.process(nullptr, reinterpret_cast<intptr_t>(&s), 0, 0, &cursor, dest.data() + 2, 0,
                         0, 0, 0, 0, 0, &scripted_ops, MONO),
              0);
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(ZOT_mmx_query_count(), queries);
    EXPECT_EQ(ZOT_mem_allocation_count(), allocations);
    EXPECT_EQ(cursor, dest.data());
    EXPECT_EQ(dest, (std::vector<int32_t>{5, 6}));

    /* The scratch bookkeeping and the voice's counter are as they were. */
    mix_script after;
    std::vector<int32_t> none;
    process(after, none, MONO);
    EXPECT_EQ(after.nonzero_values(), std::vector<size_t>{9});
    expect_frame_counter(2);
}

TEST_F(ProcessingTest, NoScratchAreaChangesNothing)
{
    std::vector<int32_t> warm(3, 0);
    process({1, 2, 3}, warm, MONO);
    /* Closing the only driver releases the area while the voice lives on. */
    EXPECT_EQ(fn.close_driver(driver), 0);
    driver = nullptr;
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 1) << "only the voice's record is left";

    mix_script s;
    s.values = {1000};
    std::vector<int32_t> dest = {5, 6};
    int32_t *cursor = dest.data();
    const int32_t queries = ZOT_mmx_query_count();
    const int32_t allocations = ZOT_mem_allocation_count();
    const int32_t configurations = ZOT_configuration_query_count();
    EXPECT_EQ(fn.process(sample, reinterpret_cast<intptr_t>(&s), 0, 0, &cursor, dest.data() + 2, 0, 0,
                         0, 0, 0, 0, &scripted_ops, MONO),
              0);
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(ZOT_mmx_query_count(), queries);
    EXPECT_EQ(ZOT_mem_allocation_count(), allocations);
    EXPECT_EQ(ZOT_configuration_query_count(), configurations);
    EXPECT_EQ(cursor, dest.data());
    EXPECT_EQ(dest, (std::vector<int32_t>{5, 6}));

    /* With a new area the voice carries on from frame 3. */
    driver = fn.open_driver(ZOT_driver_handle(host_driver), 0, 0);
    ASSERT_NE(driver, nullptr);
    expect_frame_counter(3);
}

}  // namespace

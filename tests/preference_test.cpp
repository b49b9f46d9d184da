/* The per-voice preferences: defaults, limits, infinities, NaNs, denormals
 * and -0.0 as bit patterns in every floating-point mode, unknown tokens and
 * null value addresses. */
#include <climits>
#include <cmath>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define RINGMOD_FP_CONTROL_SSE
#elif defined(__aarch64__)
#define RINGMOD_FP_CONTROL_AARCH64
#endif

#include "module_fixture.h"

namespace {

// The tokens double as indices into DEFAULTS and into the array of untouched values read in the
// mode test, so they must stay 0, 1 and 2 in this order.
constexpr int32_t FREQ = 0, MODE = 1, MIX = 2;
// 2.0, 1.0 and 0.5 as bit patterns. Expectations are held as bits because a float comparison
// cannot tell -0.0 from 0.0 and never finds a NaN equal to itself.
constexpr uint32_t DEFAULTS[] = {0x40000000u, 0x3F800000u, 0x3F000000u};

/* What a set of each bit pattern stores: the clamped value, a NaN in its
 * quiet form, a denormal within the limits as it is. */
const struct stored_case {
    const char *name;
    int32_t token;
    // The quiet form of a NaN is the same pattern with bit 22 set: 0x7F800001 is stored as
    // 0x7FC00001, keeping its sign and the rest of its payload.
    uint32_t set, stored;
} STORED_CASES[] = {
    {"freq 0.5 rises to 1.0", FREQ, 0x3F000000, 0x3F800000},
    {"freq 1.0 stays", FREQ, 0x3F800000, 0x3F800000},
    {"freq just below 1.0 rises", FREQ, 0x3F7FFFFF, 0x3F800000},
    {"freq 440 stays", FREQ, 0x43DC0000, 0x43DC0000},
    {"freq 30,000 falls to 22,050", FREQ, 0x46EA6000, 0x46AC4400},
    {"freq 22,050 stays", FREQ, 0x46AC4400, 0x46AC4400},
    {"freq just above 22,050 falls", FREQ, 0x46AC4401, 0x46AC4400},
    {"freq +inf falls to 22,050", FREQ, 0x7F800000, 0x46AC4400},
    {"freq -inf rises to 1.0", FREQ, 0xFF800000, 0x3F800000},
    {"freq 0.0 rises to 1.0", FREQ, 0x00000000, 0x3F800000},
    {"freq -0.0 rises to 1.0", FREQ, 0x80000000, 0x3F800000},
    {"freq -3.0 rises to 1.0", FREQ, 0xC0400000, 0x3F800000},
    {"freq smallest denormal rises to 1.0", FREQ, 0x00000001, 0x3F800000},
    {"freq negative denormal rises to 1.0", FREQ, 0x807FFFFF, 0x3F800000},
    {"freq quiet NaN stays", FREQ, 0x7FC00000, 0x7FC00000},
    {"freq quiet NaN keeps its payload", FREQ, 0x7FC12345, 0x7FC12345},
    {"freq negative quiet NaN stays", FREQ, 0xFFC00001, 0xFFC00001},
    {"freq signalling NaN is stored quiet", FREQ, 0x7F800001, 0x7FC00001},
    {"freq signalling NaN, full payload", FREQ, 0x7FBFFFFF, 0x7FFFFFFF},
    {"freq negative signalling NaN", FREQ, 0xFF800001, 0xFFC00001},
    {"freq all-ones NaN stays", FREQ, 0xFFFFFFFF, 0xFFFFFFFF},
    {"mode 0.5 stays", MODE, 0x3F000000, 0x3F000000},
    {"mode 0.0 stays", MODE, 0x00000000, 0x00000000},
    {"mode -0.0 stays negative zero", MODE, 0x80000000, 0x80000000},
    {"mode -0.25 rises to 0.0", MODE, 0xBE800000, 0x00000000},
    {"mode 1.5 falls to 1.0", MODE, 0x3FC00000, 0x3F800000},
    {"mode just above 1.0 falls", MODE, 0x3F800001, 0x3F800000},
    {"mode +inf falls to 1.0", MODE, 0x7F800000, 0x3F800000},
    {"mode -inf rises to 0.0", MODE, 0xFF800000, 0x00000000},
    {"mode smallest denormal stays", MODE, 0x00000001, 0x00000001},
    {"mode negative denormal rises to 0.0", MODE, 0x80000001, 0x00000000},
    {"mode largest denormal stays", MODE, 0x007FFFFF, 0x007FFFFF},
    {"mode largest negative denormal rises to 0.0", MODE, 0x807FFFFF, 0x00000000},
    {"mode quiet NaN stays", MODE, 0x7FC00000, 0x7FC00000},
    {"mode signalling NaN is stored quiet", MODE, 0x7FA00000, 0x7FE00000},
    {"mix 1.5 falls to 1.0", MIX, 0x3FC00000, 0x3F800000},
    {"mix 0.1 stays", MIX, 0x3DCCCCCD, 0x3DCCCCCD},
    {"mix smallest denormal stays", MIX, 0x00000001, 0x00000001},
    {"mix denormal stays", MIX, 0x00400000, 0x00400000},
    {"mix negative denormal rises to 0.0", MIX, 0x80000001, 0x00000000},
    {"mix smallest normal stays", MIX, 0x00800000, 0x00800000},
    {"mix -0.25 rises to 0.0", MIX, 0xBE800000, 0x00000000},
    {"mix -0.0 stays negative zero", MIX, 0x80000000, 0x80000000},
    {"mix +inf falls to 1.0", MIX, 0x7F800000, 0x3F800000},
    {"mix -inf rises to 0.0", MIX, 0xFF800000, 0x00000000},
    {"mix negative signalling NaN is stored quiet", MIX, 0xFF800001, 0xFFC00001},
    {"mix all-ones NaN stays", MIX, 0xFFFFFFFF, 0xFFFFFFFF},
};

// One driver and one voice per test, opened at a rate the host is told to answer rather than on a
// real host driver, so a test can choose rates such as 0 or 1. The table above counts on the
// 44,100 Hz opened here, which puts the upper frequency limit at 22,050.
class PreferenceTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // A failed assertion in the base set-up only returns from that function, so without this
        // check the entries would be called although they were never found.
        if (HasFatalFailure())
            return;
        open_at(44100);
    }
    void TearDown() override
    {
        // The voice and driver go first: their close entries are code of the module that the base
        // class unloads next.
        close();
        ModuleTest::TearDown();
    }

    // Replaces the driver and voice with a pair whose driver was opened at this rate. The override
    // covers only the open call, so the limit a later set applies comes from the rate read then.
    void open_at(int32_t rate)
    {
        close();
        /* The host answers this rate for any handle, 0 included, which no
         * driver of the stand-in host has. */
        ZOT_override_configuration_rate(rate);
        const int32_t queries = ZOT_configuration_query_count();
        driver = fn.open_driver(0x5000, 0, 0);
        // Put back before the assertions, because a failing one returns at once and would leave
        // the override in force for later tests.
        ZOT_override_configuration_rate(-1);
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(ZOT_configuration_query_count(), queries + 1) << "the module asked the configuration query";
        sample = fn.open_sample(driver, 9);
        ASSERT_NE(sample, nullptr);
    }
    // Closes the voice before the driver it was opened on. The null checks and resets let it run
    // before anything is open, after a half-finished open_at, and twice in a row.
    void close()
    {
        if (sample != nullptr)
            fn.close_sample(sample);
        if (driver != nullptr)
            fn.close_driver(driver);
        sample = nullptr;
        driver = nullptr;
    }
    // Gives a voice at its defaults while keeping the driver, and with it the rate and the
    // frequency limit.
    void reopen_sample()
    {
        fn.close_sample(sample);
        sample = fn.open_sample(driver, 9);
        ASSERT_NE(sample, nullptr);
    }

    /* Sets the value with this bit pattern; returns the entry's result. */
    uint32_t set_bits(int32_t token, uint32_t bits)
    {
        const float value = float_of(bits);
        // The entry returns the previous value's bits as a signed integer. The cast lets them be
        // compared with hex patterns, and a refusal of -1 shows as 0xFFFFFFFF.
        return static_cast<uint32_t>(fn.set_preference(sample, token, &value));
    }
    uint32_t read(int32_t token) { return static_cast<uint32_t>(fn.attribute(sample, token)); }
    void expect_defaults()
    {
        EXPECT_EQ(read(FREQ), DEFAULTS[FREQ]);
        EXPECT_EQ(read(MODE), DEFAULTS[MODE]);
        EXPECT_EQ(read(MIX), DEFAULTS[MIX]);
    }

    driver_state *driver = nullptr;
    sample_state *sample = nullptr;
};

// The tokens sit just outside 0 to 2 and at the ends of the integer range. Checking the defaults
// again afterwards shows that reading an unknown token stores nothing.
TEST_F(PreferenceTest, DefaultsAndUnknownTokens)
{
    expect_defaults();
    for (int32_t token : {3, -1, 4, 100, -100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(fn.attribute(sample, token), -1);
    }
    expect_defaults();
}

/* The floating-point modes the preferences are set in: the default, and
 * denormals flushed to zero on input and output (SSE: DAZ and FTZ; aarch64:
 * FZ), with and without a directed rounding. The stored bits are the same in
 * each. */
#if defined(RINGMOD_FP_CONTROL_SSE)
constexpr unsigned FP_FLUSH = 0x0040 | 0x8000, FP_ROUND_DOWN = 0x2000, FP_MODE_BITS = FP_FLUSH | 0x6000;
// The whole register is read, not just the mode bits, so that the caller can put back exactly what
// it found.
unsigned fp_control() { return _mm_getcsr(); }
void set_fp_control(unsigned bits) { _mm_setcsr(bits); }
#elif defined(RINGMOD_FP_CONTROL_AARCH64)
/* FPCR: FZ is bit 24, the rounding mode bits 22-23 (2: toward minus infinity). */
constexpr unsigned FP_FLUSH = 1u << 24, FP_ROUND_DOWN = 2u << 22, FP_MODE_BITS = FP_FLUSH | (3u << 22);
unsigned fp_control()
{
    // The system register moves through a 64-bit general register, hence the wide variable here
    // and in the setter. The modes used here all lie in the low 32 bits.
    uint64_t bits;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(bits));
    return static_cast<unsigned>(bits);
}
void set_fp_control(unsigned bits)
{
    const uint64_t wide = bits;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(wide));
}
#endif
#if defined(RINGMOD_FP_CONTROL_SSE) || defined(RINGMOD_FP_CONTROL_AARCH64)
const struct {
    const char *name;
    unsigned bits;
} FP_MODES[] = {
    {"default mode", 0},
    {"denormals flushed", FP_FLUSH},
    {"denormals flushed, rounding down", FP_FLUSH | FP_ROUND_DOWN},
};
#endif

// Runs each stored case in each mode on a fresh voice, so that the previous value is known to be
// the default. Results are gathered in locals and checked only after the saved mode is back, which
// keeps the test framework's own code out of the altered mode.
TEST_F(PreferenceTest, StoredBitPatternsInEveryFloatingPointMode)
{
#if defined(RINGMOD_FP_CONTROL_SSE) || defined(RINGMOD_FP_CONTROL_AARCH64)
    for (const auto &mode : FP_MODES) {
        SCOPED_TRACE(mode.name);
        for (const stored_case &c : STORED_CASES) {
            SCOPED_TRACE(c.name);
            reopen_sample();
            const unsigned saved = fp_control();
            // The mode bits are cleared before the new ones go in, so the entry with 0 really
            // means rounding to nearest with denormals kept, whatever mode the test program was
            // in.
            set_fp_control((saved & ~FP_MODE_BITS) | mode.bits);
            // Set and read both run in the altered mode. With denormals read as zero, 0x00000001
            // compares equal to 0.0, yet it must come back as 0x00000001.
            const uint32_t previous = set_bits(c.token, c.set);
            const uint32_t stored = read(c.token);
            uint32_t others[3];
            for (int32_t other = 0; other < 3; ++other)
                others[other] = read(other);
            set_fp_control(saved);
            EXPECT_EQ(previous, DEFAULTS[c.token]) << "the set returns the previous value";
            EXPECT_EQ(stored, c.stored);
            for (int32_t other = 0; other < 3; ++other) {
                if (other != c.token) {
                    EXPECT_EQ(others[other], DEFAULTS[other]) << "token " << other << " untouched";
                }
            }
        }
    }
#else
    GTEST_SKIP() << "no floating-point control register known on this processor";
#endif
}

// The all-ones NaN is -1 as a signed integer, the same answer an unknown token gets, so a caller
// cannot tell the two apart by the result alone.
TEST_F(PreferenceTest, AllOnesNaNReadsBackLikeAnUnknownToken)
{
    set_bits(MIX, 0xFFFFFFFF);
    EXPECT_EQ(fn.attribute(sample, MIX), -1);
    EXPECT_EQ(fn.attribute(sample, 3), -1);
}

// Each set checks what the one before it stored, so the order of the lines matters: 1.5 is stored
// as 1.0, which the set of 0.25 then returns.
TEST_F(PreferenceTest, SetReturnsThePreviousStoredValue)
{
    EXPECT_EQ(set_bits(MIX, bits_of(1.5f)), 0x3F000000u);
    EXPECT_EQ(set_bits(MIX, bits_of(0.25f)), 0x3F800000u) << "the clamped 1.0, not the 1.5 passed";
    EXPECT_EQ(read(MIX), bits_of(0.25f));
    EXPECT_EQ(set_bits(FREQ, 0x7F800001), 0x40000000u);
    EXPECT_EQ(set_bits(FREQ, bits_of(3.0f)), 0x7FC00001u) << "the stored quiet NaN";
    EXPECT_EQ(set_bits(MODE, 0x80000000), 0x3F800000u);
    EXPECT_EQ(set_bits(MODE, bits_of(1.0f)), 0x80000000u);
}

// The upper limit is half the rate and is tested first; the rise to 1.0 applies only to values not
// above it. At rate 1 the limit is 0.5: 5.0 falls to 0.5 and stays there although that is below
// 1.0, while 0.5 itself is not above the limit and so rises to 1.0. At 16,777,217 the rate becomes
// the float 16,777,216, half of which is 8,388,608.
TEST_F(PreferenceTest, FrequencyLimitFollowsTheOutputRate)
{
    struct {
        const char *name;
        int32_t rate;
        float set, stored;
    } cases[] = {
        {"rate 0: 5.0 falls to the upper limit 0.0", 0, 5.0f, 0.0f},
        {"rate 0: -3.0 rises to 1.0", 0, -3.0f, 1.0f},
        {"rate 0: 0.5 falls to 0.0", 0, 0.5f, 0.0f},
        {"rate 0: 0.0 is not above the limit, so rises to 1.0", 0, 0.0f, 1.0f},
        {"rate 0: +inf falls to 0.0", 0, INFINITY, 0.0f},
        {"rate 0: -inf rises to 1.0", 0, -INFINITY, 1.0f},
        {"rate 1: 5.0 falls to 0.5", 1, 5.0f, 0.5f},
        {"rate 1: 1.0 falls to 0.5", 1, 1.0f, 0.5f},
        {"rate 1: 0.5 equals the upper limit, so rises to 1.0", 1, 0.5f, 1.0f},
        {"rate 3: 1.2 stays", 3, 1.2f, 1.2f},
        {"rate 3: 2.0 falls to 1.5", 3, 2.0f, 1.5f},
        {"rate 44,100: 30,000 falls to 22,050", 44100, 30000.0f, 22050.0f},
        {"rate 48,000: 30,000 falls to 24,000", 48000, 30000.0f, 24000.0f},
        {"rate 48,000: 24,000 stays", 48000, 24000.0f, 24000.0f},
        {"rate 96,001: the limit is the float of 48,000.5", 96001, 1e6f, 48000.5f},
        {"rate 2^24 + 1: the rate is rounded to a float first", 16777217, 1e9f, 8388608.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open_at(c.rate);
        const uint32_t previous = static_cast<uint32_t>(fn.set_preference(sample, FREQ, &c.set));
        // Holds at rates 0, 1 and 3 too, where the default 2.0 lies above the limit: a default is
        // not clamped when the voice opens.
        EXPECT_EQ(previous, DEFAULTS[FREQ]);
        EXPECT_EQ(read(FREQ), bits_of(c.stored));
    }
    open_at(0);
    const float nan = std::nanf("");
    fn.set_preference(sample, FREQ, &nan);
    EXPECT_EQ(read(FREQ), bits_of(nan)) << "a NaN passes both limits, whatever they are";
}

// The three values differ from the defaults, so a refused set that reset a preference would show
// as surely as one that overwrote it.
TEST_F(PreferenceTest, NullValueAddressIsRefused)
{
    set_bits(FREQ, bits_of(100.0f));
    set_bits(MODE, bits_of(0.0f));
    set_bits(MIX, bits_of(0.75f));
    for (int32_t token : {FREQ, MODE, MIX, 3, -1}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(fn.set_preference(sample, token, nullptr), -1);
    }
    EXPECT_EQ(read(FREQ), bits_of(100.0f));
    EXPECT_EQ(read(MODE), bits_of(0.0f));
    EXPECT_EQ(read(MIX), bits_of(0.75f));
}

TEST_F(PreferenceTest, UnknownTokenSetChangesNothing)
{
    // A stray write of 0.0 would be noticed in any slot, since no default is 0.0 or the 1.0 that a
    // frequency of 0.0 rises to.
    const float value = 0.0f;
    for (int32_t token : {3, 4, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(fn.set_preference(sample, token, &value), -1);
        EXPECT_EQ(fn.set_preference(sample, token, nullptr), -1);
    }
    expect_defaults();
}

// Checks both directions between two voices on one driver, then that closing one leaves the
// other's values alone.
TEST_F(PreferenceTest, VoicesKeepTheirOwnPreferences)
{
    sample_state *other = fn.open_sample(driver, 10);
    ASSERT_NE(other, nullptr);
    set_bits(FREQ, bits_of(300.0f));
    set_bits(MIX, bits_of(1.0f));
    EXPECT_EQ(static_cast<uint32_t>(fn.attribute(other, FREQ)), DEFAULTS[FREQ]);
    EXPECT_EQ(static_cast<uint32_t>(fn.attribute(other, MIX)), DEFAULTS[MIX]);
    const float mode = 0.0f;
    fn.set_preference(other, MODE, &mode);
    EXPECT_EQ(read(MODE), DEFAULTS[MODE]);
    // Closed by hand because the fixture closes only its own voice before the driver.
    fn.close_sample(other);
    EXPECT_EQ(read(FREQ), bits_of(300.0f));
}

}  // namespace

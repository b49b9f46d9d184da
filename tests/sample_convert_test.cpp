/* The float conversion the host and the plug-ins share: named values from the
 * conversion's definition (nearest integer to x * 2^23, ties to even, held to
 * the int32 range, NaN 0; back as value * 2^-23 rounded once to float), and
 * random values in all four rounding modes against lrint and a division in
 * double, which round in the current mode by definition; and the block
 * conversions at every vector width the CPU has against the same. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sample_blocks.h"
#include "sample_convert.h"

namespace {

struct to_build_case {
    const char *name;
    float x;
    int32_t want;
};

// NaN has no equal, itself included, so in the tests below it is recognised by std::isnan or by a
// failed comparison, not by ==.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// The wanted values follow from x * 2^23. The largest float below 1 gives 8388607.5, halfway
// between two integers, and goes to the even 8388608. Floats just below 256 lie 2^-16 apart, which
// is 128 steps, so the largest of them gives 2^31 - 128 = 2147483520, and the next float up is
// already past INT32_MAX. The ties hold in round-to-nearest, the mode this table is checked in.
const to_build_case TO_BUILD[] = {
    {"zero", 0.0f, 0},
    {"negative zero", -0.0f, 0},
    {"one step", 0x1p-23f, 1},
    {"half a step, a tie to even 0", 0x1p-24f, 0},
    {"minus half a step, a tie to even 0", -0x1p-24f, 0},
    {"one and a half steps, a tie to even 2", 0x1.8p-23f, 2},
    {"two and a half steps, a tie to even 2", 0x1.4p-22f, 2},
    {"minus one and a half steps, a tie to even -2", -0x1.8p-23f, -2},
    {"largest float below 1, a tie to even 2^23", 0x1.fffffep-1f, 8388608},
    {"full scale", 1.0f, 8388608},
    {"minus full scale", -1.0f, -8388608},
    {"just above full scale, an integer already", 0x1.000002p0f, 8388609},
    {"largest float below 256", 0x1.fffffep7f, 2147483520},
    {"256, one past the range", 256.0f, INT32_MAX},
    {"-256, the range's end", -256.0f, INT32_MIN},
    {"just below -256", -0x1.000002p8f, INT32_MIN},
    {"largest float", std::numeric_limits<float>::max(), INT32_MAX},
    {"positive infinity", INF, INT32_MAX},
    {"negative infinity", -INF, INT32_MIN},
    {"quiet NaN", NaN, 0},
    {"negative NaN", -NaN, 0},
    {"smallest denormal", std::numeric_limits<float>::denorm_min(), 0},
    {"largest denormal, negative", -std::numeric_limits<float>::min() * (1.0f - 0x1p-23f), 0},
};

TEST(SampleConvert, NamedValuesToBuildScale)
{
    for (const to_build_case &c : TO_BUILD) {
        EXPECT_EQ(build_from_float(c.x), c.want) << c.name;
        const float samples[1] = {c.x};
        // The unit form is called just where below_one holds, its precondition here. Rows at or
        // beyond full scale, the infinities and the NaNs therefore go through the held form alone.
        if (below_one(samples, 1)) {
            EXPECT_EQ(build_from_unit_float(c.x), c.want) << c.name;
        }
    }
}

struct below_one_case {
    const char *name;
    std::vector<float> samples;
    bool want;
};

TEST(SampleConvert, BelowOneChecksEverySample)
{
    const below_one_case cases[] = {
        {"no samples", {}, true},
        {"largest floats below 1", {0x1.fffffep-1f, -0x1.fffffep-1f}, true},
        {"1 at the end", {0.5f, 0.25f, 1.0f}, false},
        {"-1 at the start", {-1.0f, 0.5f}, false},
        {"a NaN", {0.0f, NaN, 0.0f}, false},
        {"an infinity", {-INF}, false},
    };
    // The row without samples may pass a null pointer along with its count of 0, so below_one has
    // to answer true there without reading.
    for (const below_one_case &c : cases)
        EXPECT_EQ(below_one(c.samples.data(), c.samples.size()), c.want) << c.name;
}

struct to_float_case {
    const char *name;
    int32_t value;
    float want;
};

// 16777217 / 2^23 is 2 + 2^-23, while floats from 2 to 4 lie 2^-22 apart: a tie, settled to the
// even 2.0.
TEST(SampleConvert, NamedValuesBackToFloat)
{
    const to_float_case cases[] = {
        {"zero", 0, 0.0f},
        {"one step", 1, 0x1p-23f},
        {"minus one step", -1, -0x1p-23f},
        {"full scale", 8388608, 1.0f},
        {"2^24 + 1, a tie to even 2.0", 16777217, 2.0f},
        {"2^24 + 3, a tie to even 2^24 + 4", 16777219, 0x1.000004p1f},
        {"int32 maximum, rounded up to 256", INT32_MAX, 256.0f},
        {"int32 minimum", INT32_MIN, -256.0f},
    };
    for (const to_float_case &c : cases) {
        const float got = float_from_build(c.value);
        // Compares the bits, since == would accept -0.0 where 0.0 is wanted.
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0) << c.name << ": " << got;
    }
}

struct rounding_mode {
    const char *name;
    int mode;
};

const rounding_mode MODES[] = {
    {"to nearest", FE_TONEAREST},
    {"upward", FE_UPWARD},
    {"downward", FE_DOWNWARD},
    {"toward zero", FE_TOWARDZERO},
};

/* lrint of x * 2^23 in double, held to the range, NaN 0. */
int32_t lrint_reference(float x)
{
    // Exact: a float's 24 significant bits times a power of two fit a double, denormals included.
    // The one rounding left is lrint's.
    const double scaled = static_cast<double>(x) * 8388608.0;
    // NaN has to be caught first: both range comparisons are false for it, and it would reach
    // lrint, whose result is then unspecified.
    if (std::isnan(scaled))
        return 0;
    // Both bounds are exact in double. Holding the value here also keeps lrint within range where
    // long has 32 bits.
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::lrint(scaled));
}

/* Samples of every magnitude: off-grid fractions of a step around zero,
 * ordinary audio, values past 2^23 steps where floats are integers, and
 * any bit pattern. */
std::vector<float> random_samples()
{
    // The fixed seed repeats the same samples on each run, so a reported failure can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<float> samples;
    for (int i = 0; i < 200000; ++i) {
        // Whole numbers from -2000 to 2000 times 2^-25, that is, quarters of a step up to 500
        // steps either way. A 2 becomes half a step, so exact ties are frequent.
        const float fraction = static_cast<float>(static_cast<int32_t>(random() % 4001) - 2000) * 0x1p-25f;
        samples.push_back(fraction);
        // An int32 times 2^-31 lies within -1 to 1, and the shift by i % 8 makes it up to 128
        // times smaller.
        samples.push_back(std::ldexp(static_cast<float>(static_cast<int32_t>(random())), -31 - (i % 8)));
        // Here the scale grows with i % 9 up to 2^8, so the largest magnitudes come close to 256,
        // where the result starts to be held to the range.
        samples.push_back(std::ldexp(static_cast<float>(static_cast<int32_t>(random())), -31 + (i % 9)));
        const uint32_t bits = static_cast<uint32_t>(random());
        float any;
        // Copying the bits also yields NaNs, infinities and denormals, which no conversion from an
        // integer above would produce.
        std::memcpy(&any, &bits, sizeof any);
        samples.push_back(any);
    }
    return samples;
}

TEST(SampleConvert, EveryRoundingModeAsLrintAndOneFloatRounding)
{
    // Drawn before the rounding mode changes: the int-to-float casts inside round in the current
    // mode, so the four modes would otherwise see different samples.
    const std::vector<float> samples = random_samples();
    std::mt19937 random(8);
    std::vector<int32_t> values(100000);
    for (int32_t &v : values)
        v = static_cast<int32_t>(random());
    for (const rounding_mode &m : MODES) {
        // Without the mode set, the loops would check some other mode under this name, so the test
        // ends here.
        ASSERT_EQ(std::fesetround(m.mode), 0);
        int wrong = 0;
        for (float x : samples) {
            const int32_t want = lrint_reference(x);
            const float one[1] = {x};
            if (build_from_float(x) != want || (below_one(one, 1) && build_from_unit_float(x) != want)) {
                // Each mismatch is counted, but just the first three are printed, which keeps a
                // broad failure readable.
                if (++wrong <= 3)
                    ADD_FAILURE() << m.name << ": " << std::hexfloat << x << " gives " << build_from_float(x)
                                  << ", lrint " << want;
            }
        }
        for (int32_t v : values) {
            // An int32 over 2^23 is exact in double, so the cast to float is the single rounding,
            // done in the mode under test.
            const float want = static_cast<float>(static_cast<double>(v) / 8388608.0);
            const float got = float_from_build(v);
            if (std::memcmp(&got, &want, sizeof got) != 0 && ++wrong <= 3)
                ADD_FAILURE() << m.name << ": " << v << " gives " << std::hexfloat << got << ", expected " << want;
        }
        // The mode belongs to the whole thread: it is put back before the summary check, and later
        // tests rely on round-to-nearest.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(wrong, 0) << m.name;
    }
}

// Indexed by the convert_width number, so the order must follow that enum.
const char *const WIDTH_NAMES[CONVERT_WIDTH_COUNT] = {"the build's own vectors", "AVX2", "AVX-512F"};

/* Pieces of every length from 1 to 67, then whole blocks of 1,024: the
 * vector loops and their leftovers both. Samples below 1.0 come in pieces of
 * their own, so that the shorter form runs as well as the held one; the
 * right channel gets the samples in the reverse order. */
template <typename Convert>
void in_pieces(size_t count, Convert convert)
{
    // The step adds the old len to at before len changes: pieces start at 0, 1, 3, 6 and so on.
    // Lengths 1 to 67 cover 2,278 items, and from there len stays at 1024, with std::min cutting
    // the last piece. The odd starts also hand the conversions pointers that are not aligned to a
    // vector.
    for (size_t at = 0, len = 1; at < count; at += len, len = len < 67 ? len + 1 : 1024)
        convert(at, std::min(len, count - at));
}

TEST(SampleConvert, BlocksAtEveryWidthAsTheFormulaInEveryRoundingMode)
{
    std::vector<float> samples = random_samples(), unit;
    for (float x : samples)
        if (std::fabs(x) < 1.0f)
            unit.push_back(x);
    std::mt19937 random(9);
    std::vector<int32_t> values(200000);
    for (int32_t &v : values)
        v = static_cast<int32_t>(random());
    // Widths above what this CPU can run are left out, as calling them would stop the program on
    // an illegal instruction.
    for (int w = CONVERT_BASE; w <= widest_convert_width(); ++w) {
        const convert_blocks &b = convert_blocks_of(static_cast<convert_width>(w));
        for (const rounding_mode &m : MODES) {
            SCOPED_TRACE(std::string(WIDTH_NAMES[w]) + ", " + m.name);
            ASSERT_EQ(std::fesetround(m.mode), 0);
            int wrong = 0;
            for (const std::vector<float> *set : {&samples, &unit}) {
                const std::vector<float> &in = *set;
                // The right channel differs from the left so that swapped or doubled channels show
                // up.
                const std::vector<float> reversed(in.rbegin(), in.rend());
                std::vector<int32_t> out(in.size()), pair(2 * in.size());
                in_pieces(in.size(), [&](size_t at, size_t n) {
                    b.to_build(in.data() + at, out.data() + at, n);
                    b.pair_to_build(in.data() + at, reversed.data() + at, pair.data() + 2 * at, n);
                });
                // The pair's left value is compared with out[i], itself checked against lrint in
                // the same condition. ++wrong sits behind the &&, so it counts mismatches alone.
                for (size_t i = 0; i < in.size(); ++i)
                    if ((out[i] != lrint_reference(in[i]) || pair[2 * i] != out[i] ||
                         pair[2 * i + 1] != lrint_reference(reversed[i])) &&
                        ++wrong <= 3)
                        ADD_FAILURE() << std::hexfloat << in[i] << " gives " << std::dec << out[i] << " and "
                                      << pair[2 * i] << " (right " << pair[2 * i + 1] << " from " << std::hexfloat
                                      << reversed[i] << "), lrint " << std::dec << lrint_reference(in[i]);
            }
            // The conversions to float are expected to leave zeros in their input. Each form
            // therefore gets a copy of its own, and values stays intact for the expected results.
            std::vector<int32_t> build = values, build_pairs = values;
            std::vector<float> out(values.size()), left(values.size() / 2), right(values.size() / 2);
            in_pieces(values.size(), [&](size_t at, size_t n) { b.to_float(build.data() + at, out.data() + at, n); });
            // Counts and offsets are in frames here, hence 2 * at into the interleaved buffer. The
            // number of values is even, so the halves cover them all.
            in_pieces(values.size() / 2, [&](size_t at, size_t n) {
                b.pair_to_float(build_pairs.data() + 2 * at, left.data() + at, right.data() + at, n);
            });
            for (size_t i = 0; i < values.size(); ++i) {
                const float want = static_cast<float>(static_cast<double>(values[i]) / 8388608.0);
                // Undoes the interleaving: value 4 is left[2], value 5 is right[2].
                const float split = i % 2 == 0 ? left[i / 2] : right[i / 2];
                if ((std::memcmp(&out[i], &want, sizeof want) != 0 || std::memcmp(&split, &want, sizeof want) != 0 ||
                     build[i] != 0 || build_pairs[i] != 0) &&
                    ++wrong <= 3)
                    ADD_FAILURE() << values[i] << " gives " << std::hexfloat << out[i] << " and " << split
                                  << ", expected " << want << "; left in the buffers: " << std::dec << build[i]
                                  << " and " << build_pairs[i];
            }
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace

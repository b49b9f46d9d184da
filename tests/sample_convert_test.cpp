/* The float conversion the host and the plug-ins share: named values from the
 * conversion's definition (nearest integer to x * 2^23, ties to even, held to
 * the int32 range, NaN 0; back as value * 2^-23 rounded once to float), and
 * random values in all four rounding modes against lrint and a division in
 * double, which round in the current mode by definition. */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sample_convert.h"

namespace {

struct to_build_case {
    const char *name;
    float x;
    int32_t want;
};

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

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
    for (const below_one_case &c : cases)
        EXPECT_EQ(below_one(c.samples.data(), c.samples.size()), c.want) << c.name;
}

struct to_float_case {
    const char *name;
    int32_t value;
    float want;
};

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
    const double scaled = static_cast<double>(x) * 8388608.0;
    if (std::isnan(scaled))
        return 0;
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
    std::mt19937 random(7);
    std::vector<float> samples;
    for (int i = 0; i < 200000; ++i) {
        const float fraction = static_cast<float>(static_cast<int32_t>(random() % 4001) - 2000) * 0x1p-25f;
        samples.push_back(fraction);
        samples.push_back(std::ldexp(static_cast<float>(static_cast<int32_t>(random())), -31 - (i % 8)));
        samples.push_back(std::ldexp(static_cast<float>(static_cast<int32_t>(random())), -31 + (i % 9)));
        const uint32_t bits = static_cast<uint32_t>(random());
        float any;
        std::memcpy(&any, &bits, sizeof any);
        samples.push_back(any);
    }
    return samples;
}

TEST(SampleConvert, EveryRoundingModeAsLrintAndOneFloatRounding)
{
    const std::vector<float> samples = random_samples();
    std::mt19937 random(8);
    std::vector<int32_t> values(100000);
    for (int32_t &v : values)
        v = static_cast<int32_t>(random());
    for (const rounding_mode &m : MODES) {
        ASSERT_EQ(std::fesetround(m.mode), 0);
        int wrong = 0;
        for (float x : samples) {
            const int32_t want = lrint_reference(x);
            const float one[1] = {x};
            if (build_from_float(x) != want || (below_one(one, 1) && build_from_unit_float(x) != want)) {
                if (++wrong <= 3)
                    ADD_FAILURE() << m.name << ": " << std::hexfloat << x << " gives " << build_from_float(x)
                                  << ", lrint " << want;
            }
        }
        for (int32_t v : values) {
            const float want = static_cast<float>(static_cast<double>(v) / 8388608.0);
            const float got = float_from_build(v);
            if (std::memcmp(&got, &want, sizeof got) != 0 && ++wrong <= 3)
                ADD_FAILURE() << m.name << ": " << v << " gives " << std::hexfloat << got << ", expected " << want;
        }
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(wrong, 0) << m.name;
    }
}

}  // namespace

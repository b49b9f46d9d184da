/* The four-lane AVX2 sine and cosine against the scalar carrier_sin_cos, bit
 * for bit, in all four rounding modes: random angles up to the limit, and
 * angles built to take each branch of the scalar code (tiny, up to pi/4, the
 * second and third reduction stages near multiples of pi/2, every quarter
 * turn, both signs). */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "carrier.h"
#include "carrier_sincos_avx2.h"

namespace {

uint64_t bits_of(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

/* The nearest double to k * pi/2, from pi/2 to 128 bits in two long doubles
 * (x87, 64-bit mantissa): exact enough for k below 2^21. */
double nearest_quarter_turns(long long k)
{
    const long double pio2_hi = 0x1.921fb54442d1846ap+0L;
    const long double pio2_lo = -0x1.d9cceba3f91f1976p-66L;
    return static_cast<double>(static_cast<long double>(k) * pio2_hi + static_cast<long double>(k) * pio2_lo);
}

/* How many bits x - k * pi/2 loses against x, with k the nearest integer to
 * x / (pi/2), in long double arithmetic: above 16 the scalar reduction takes
 * its second stage, above 49 (roughly) its third. */
int cancelled_bits(double x)
{
    const long double pio2 = 0x1.921fb54442d1846ap+0L;
    const long double k = std::nearbyint(static_cast<long double>(x) / pio2);
    const long double rest = static_cast<long double>(x) - k * pio2 - k * -0x1.d9cceba3f91f1976p-66L;
    if (rest == 0.0L)
        return 64;
    return std::ilogb(x) - static_cast<int>(std::ilogbl(rest));
}

struct angle_set {
    const char *name;
    std::vector<double> angles;
};

/* Every angle also with its sign flipped and its neighbours a few ulps away. */
void add_around(std::vector<double> &out, double x, int ulps)
{
    double below = x;
    double above = x;
    out.push_back(x);
    out.push_back(-x);
    for (int i = 0; i < ulps; ++i) {
        below = std::nextafter(below, 0.0);
        above = std::nextafter(above, INFINITY);
        for (double y : {below, above}) {
            if (std::fabs(y) < REPLICA_ANGLE_LIMIT) {
                out.push_back(y);
                out.push_back(-y);
            }
        }
    }
}

std::vector<angle_set> angle_sets()
{
    std::mt19937_64 random(20261222);
    std::vector<angle_set> sets;

    angle_set uniform{"uniform up to the limit", {}};
    std::uniform_real_distribution<double> up_to_limit(-REPLICA_ANGLE_LIMIT, REPLICA_ANGLE_LIMIT);
    for (int i = 0; i < 400000; ++i)
        uniform.angles.push_back(up_to_limit(random));
    sets.push_back(uniform);

    angle_set scales{"log-uniform from 2^-60 to the limit", {}};
    std::uniform_real_distribution<double> exponent(-60.0, std::log2(REPLICA_ANGLE_LIMIT));
    for (int i = 0; i < 400000; ++i) {
        const double x = std::exp2(exponent(random));
        scales.angles.push_back(random() & 1 ? x : -x);
    }
    sets.push_back(scales);

    angle_set edges{"edges: zero, subnormal, tiny, pi/4, the limit", {}};
    for (double x : {0.0, 0x1p-1074, 0x1p-1022, 0x1p-28, 0x1p-27, 0x1.921fb54442d18p-1, 1.0,
                     0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.921fb54442d18p+19}) {
        add_around(edges.angles, x, 40);
    }
    add_around(edges.angles, std::nextafter(REPLICA_ANGLE_LIMIT, 0.0), 40);
    sets.push_back(edges);

    /* The nearest doubles to multiples of pi/2 cancel more than 49 bits in
     * the first reduction stage, and so take the third; moved off by about
     * 2^-20 to 2^-45 of themselves they take the second only. Multiples of
     * pi/4 lie halfway between two quarter-turn counts, where the rounding of
     * the count is decided. */
    angle_set quarter{"near multiples of pi/2 and pi/4", {}};
    std::uniform_int_distribution<long long> count(1, (1LL << 20) - 1);
    std::uniform_int_distribution<int> shift(20, 45);
    for (long long k = 1; k <= 2000; ++k) {
        add_around(quarter.angles, nearest_quarter_turns(k), 3);
        add_around(quarter.angles, nearest_quarter_turns(2 * k + 1) / 2.0, 3);
    }
    for (int i = 0; i < 30000; ++i) {
        const double x = nearest_quarter_turns(count(random));
        add_around(quarter.angles, x, 2);
        quarter.angles.push_back(x * (1.0 + std::ldexp(1.0, -shift(random))));
        quarter.angles.push_back(-x * (1.0 - std::ldexp(1.0, -shift(random))));
        quarter.angles.push_back(nearest_quarter_turns(2 * count(random) + 1) / 2.0);
    }
    sets.push_back(quarter);
    return sets;
}

struct rounding_mode {
    const char *name;
    int mode;
};

const rounding_mode rounding_modes[] = {
    {"to nearest", FE_TONEAREST},
    {"upward", FE_UPWARD},
    {"downward", FE_DOWNWARD},
    {"toward zero", FE_TOWARDZERO},
};

/* Angles compared, mismatches, and the first mismatch. */
struct comparison {
    size_t compared = 0;
    size_t mismatches = 0;
    double first_angle = 0.0;
    sin_cos first_scalar{};
    sin_cos first_vector{};
};

/* All angles in one call (its eight-angle rounds and a four-angle tail). */
comparison compare(const std::vector<double> &angles)
{
    comparison c;
    const size_t count = angles.size() / 4 * 4;
    std::vector<double> sines(count);
    std::vector<double> cosines(count);
    carrier_sin_cos_avx2(angles.data(), sines.data(), cosines.data(), static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const sin_cos scalar = carrier_sin_cos(angles[i]);
        ++c.compared;
        if (bits_of(scalar.sin) == bits_of(sines[i]) && bits_of(scalar.cos) == bits_of(cosines[i]))
            continue;
        if (c.mismatches++ == 0) {
            c.first_angle = angles[i];
            c.first_scalar = scalar;
            c.first_vector = {sines[i], cosines[i]};
        }
    }
    return c;
}

class CarrierSinCosAvx2 : public testing::Test {
protected:
    void SetUp() override
    {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2"))
            GTEST_SKIP() << "the CPU has no AVX2";
    }
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(CarrierSinCosAvx2, SameBitsAsTheScalarSineAndCosine)
{
    for (const angle_set &set : angle_sets()) {
        for (const rounding_mode &mode : rounding_modes) {
            SCOPED_TRACE(std::string(set.name) + ", rounding " + mode.name);
            ASSERT_EQ(std::fesetround(mode.mode), 0);
            const comparison c = compare(set.angles);
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(c.compared, set.angles.size() / 4 * 4);
            char first[200] = "";
            if (c.mismatches != 0) {
                std::snprintf(first, sizeof first, "first at %a: scalar (%a, %a), vector (%a, %a)",
                              c.first_angle, c.first_scalar.sin, c.first_scalar.cos, c.first_vector.sin,
                              c.first_vector.cos);
            }
            EXPECT_EQ(c.mismatches, 0u) << first;
        }
    }
}

/* The structured angles must reach the branches they were built for, or the
 * comparison above would not cover them. */
TEST_F(CarrierSinCosAvx2, StructuredAnglesReachEveryBranch)
{
    size_t tiny = 0, small = 0, second_stage = 0, third_stage = 0, negative = 0;
    size_t turns[4] = {};
    for (const angle_set &set : angle_sets()) {
        for (double x : set.angles) {
            const double magnitude = std::fabs(x);
            negative += x < 0.0;
            if (magnitude < 0x1p-27) {
                ++tiny;
                continue;
            }
            if (magnitude <= 0x1.921fb54442d18p-1) {
                ++small;
                continue;
            }
            const int lost = cancelled_bits(magnitude);
            second_stage += lost > 17;
            third_stage += lost > 51;
            ++turns[static_cast<long long>(std::nearbyint(magnitude / 0x1.921fb54442d18p+0)) & 3];
        }
    }
    EXPECT_GT(tiny, 1000u);
    EXPECT_GT(small, 1000u);
    EXPECT_GT(second_stage, 10000u);
    EXPECT_GT(third_stage, 10000u);
    EXPECT_GT(negative, 100000u);
    for (size_t t : turns)
        EXPECT_GT(t, 10000u);
}

}  // namespace

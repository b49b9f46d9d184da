/* The module's own sine and cosine of the carrier angle, against values
 * correctly rounded from a 2000-bit evaluation (mpmath), at the edges of each
 * way of reducing the angle; the reduction by pieces of pi/2 against the
 * exact one; and the frame counter's conversion to double. */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "carrier.h"
#include "ring_reference.h"

namespace {

int64_t ordered_bits(double x)
{
    int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
}

/* Distance in units in the last place between two finite doubles. */
int64_t ulps_between(double a, double b)
{
    const int64_t d = ordered_bits(a) - ordered_bits(b);
    return d < 0 ? -d : d;
}

struct reference {
    const char *name;
    double angle;
    double sin;  /* correctly rounded */
    double cos;  /* correctly rounded */
};

const reference references[] = {
    {"tiny", 0x1.0000000000000p-30, 0x1.0000000000000p-30, 0x1.0000000000000p+0},
    {"small", 0x1.0000000000000p-1, 0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
    {"just below pi/4", 0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
    {"just above pi/4", 0x1.921fb54442d19p-1, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},
    {"one", 0x1.0000000000000p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {"near pi/2", 0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
    {"near pi", 0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},
    {"negative", -0x1.4000000000000p+1, -0x1.326af0dcfcab1p-1, -0x1.9a2f7ef858b7dp-1},
    {"carrier step times 2^24-1", 0x1.2acb24d534da0p+12, -0x1.71f5ed40af5e8p-1, 0x1.61f07e23d2d4ap-1},
    {"medium, a hard one", -0x1.42e7efd111799p+16, -0x1.6bf4e76e15a2fp-1, -0x1.681c47eaac1a0p-1},
    {"negative, medium", -0x1.e240c9fbe76c9p+16, 0x1.ff50e60ab53f9p-1, 0x1.a74d27c41b22ap-5},
    {"closest to a quarter-turn multiple below 2^20 of them", 0x1.39c6fd67805a7p+19,
     0x1.988efe18ff83fp-54, -0x1.0000000000000p+0},
    {"near 1000 quarter turns", 0x1.88b2f704a9409p+10, -0x1.69e20a6f0f0efp-43, 0x1.0000000000000p+0},
    {"just below 2^20 quarter turns", 0x1.921fb54442d17p+20, -0x1.469898cc51702p-32, 0x1.0000000000000p+0},
    {"at 2^20 quarter turns", 0x1.921fb54442d18p+20, -0x1.1a62633145c07p-34, 0x1.0000000000000p+0},
    {"half-rate step times 2^24", 0x1.921fb60000000p+25, 0x1.fd3aa34ee6701p-1, 0x1.a9908e6807c7cp-4},
    {"carrier step times 2^32", 0x1.2acb260000000p+20, 0x1.466cb8beaa30fp-1, 0x1.8a733ce42360bp-1},
    {"near 2^40 quarter turns", 0x1.921fb54442d18p+40, -0x1.1a62632db1824p-14, 0x1.ffffffec88318p-1},
    {"1e22", 0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {"2^1023", 0x1.0000000000000p+1023, 0x1.205248cbdb760p-1, -0x1.a719f26c232bfp-1},
    {"largest double", 0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    {"closest double to a quarter-turn multiple", 0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0,
     -0x1.14ae72e6ba22fp-61},
    {"negative, far out", -0x1.7e43c8800759cp+996, 0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
};

TEST(Carrier, SineAndCosineWithinOneUnitInTheLastPlace)
{
    for (const reference &r : references) {
        SCOPED_TRACE(r.name);
        const sin_cos both = carrier_sin_cos(r.angle);
        EXPECT_LE(ulps_between(both.sin, r.sin), 1) << "sin = " << both.sin << ", want " << r.sin;
        EXPECT_LE(ulps_between(both.cos, r.cos), 1) << "cos = " << both.cos << ", want " << r.cos;
        const double alone = carrier_sin(r.angle);
        EXPECT_EQ(std::memcmp(&alone, &both.sin, sizeof alone), 0) << "carrier_sin differs from carrier_sin_cos";
    }
}

/* The bits of the carrier over a sweep of angles w * t, as the 64-bit Linux
 * build computed them, folded into one FNV-1a hash: every build must give
 * the same bits, which is what keeps the filter's output identical across
 * builds (a platform's libm sine differs from build to build in the last
 * places). If the carrier is changed on purpose, the test prints the new
 * hash of this build. */
/* The carrier's bits over many angles, as a hash recorded on the 64-bit x86
 * Linux build, in each rounding mode a host may call in. The angles are
 * formed in round-to-nearest, before the mode is set. */
TEST(Carrier, SameBitsOnEveryBuild)
{
    const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f};
    const float freqs[] = {1.0f, 2.0f, 3.7f, 440.0f, 1234.5f, 11025.0f, 22050.0f};
    const uint64_t starts[] = {0u, 16777000u, 4294967000u, 1099511627000u};
    std::vector<double> angles;
    for (float rate : rates) {
        for (float freq : freqs) {
            const float w = reference_step(rate, freq);
            for (uint64_t start : starts) {
                for (uint64_t t = start; t < start + 1000; ++t)
                    angles.push_back(static_cast<double>(w) * frame_as_double(t));
            }
        }
    }
    const struct {
        const char *name;
        int mode;
        uint64_t recorded_hash;
    } cases[] = {
        {"to nearest", FE_TONEAREST, 0xA2B08F2BE3B066CCull},
        {"upward", FE_UPWARD, 0x262C621A2BBFBC10ull},
        {"downward", FE_DOWNWARD, 0x1FC87C411C73CDE4ull},
        {"toward zero", FE_TOWARDZERO, 0xCFD2BD59C6B886B4ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sin_cos> carriers(angles.size());
        ASSERT_EQ(std::fesetround(c.mode), 0);
        for (size_t i = 0; i < angles.size(); ++i)
            carriers[i] = carrier_sin_cos(angles[i]);
        std::fesetround(FE_TONEAREST);
        uint64_t hash = 0xCBF29CE484222325ull;
        auto fold = [&hash](double x) {
            uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            for (int i = 0; i < 8; ++i) {
                hash ^= (bits >> (8 * i)) & 0xFFu;
                hash *= 0x100000001B3ull;
            }
        };
        for (const sin_cos &both : carriers) {
            fold(both.sin);
            fold(both.cos);
        }
        EXPECT_EQ(hash, c.recorded_hash) << std::hex << "this build's hash: 0x" << hash;
    }
}

TEST(Carrier, NotANumberForNaNAndInfinity)
{
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (double angle : cases) {
        SCOPED_TRACE(angle);
        EXPECT_TRUE(std::isnan(carrier_sin(angle)));
        EXPECT_TRUE(std::isnan(carrier_sin_cos(angle).sin));
        EXPECT_TRUE(std::isnan(carrier_sin_cos(angle).cos));
    }
}

/* Angles from 2^20 * pi/2 to 2^36, where the pieces of pi/2 reduce the angle:
 * drawn by family. */
struct angle_family {
    const char *name;
    double (*draw)(std::mt19937_64 &rng);
};

double bits_to_double(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

/* Within 4 ulps of k * PIO2_HI (k + 1/2 when half), k a quarter-turn count of the range. */
double near_quarter_turns(std::mt19937_64 &rng, bool half)
{
    const double k = static_cast<double>(667544 + rng() % 43000000000ull) + (half ? 0.5 : 0.0);
    const double x = k * 0x1.921fb54442d18p0;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits_to_double(bits + rng() % 9 - 4);
}

const angle_family CODY_WAITE_FAMILIES[] = {
    {"spread over every binade", [](std::mt19937_64 &rng) {
         return std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53, 20 + static_cast<int>(rng() % 16));
     }},
    {"carrier angles of a day at 192 kHz", [](std::mt19937_64 &rng) {
         const double freq = 1.0 + static_cast<double>(rng() % 960000) / 10.0;
         const float step = static_cast<float>(static_cast<double>(6.2831855f) / 192000.0 * freq);
         return static_cast<double>(step) * static_cast<double>(rng() % 16588800000ull);
     }},
    {"next to a multiple of pi/2 (small remainders)", [](std::mt19937_64 &rng) { return near_quarter_turns(rng, false); }},
    {"next to an odd multiple of pi/4 (quarter turn undecided)",
     [](std::mt19937_64 &rng) { return near_quarter_turns(rng, true); }},
    {"the range's ends", [](std::mt19937_64 &rng) {
         const uint64_t step = rng() % 64;
         return rng() % 2 == 0 ? bits_to_double(0x413921fb54442d18ull + step) /* 2^20 * pi/2 on */
                               : bits_to_double(0x4230000000000000ull - 1 - step); /* below 2^36 */
     }},
};

/* The reduction by pieces of pi/2 must give the exact reduction's bits in
 * every rounding mode, for both signs. */
TEST(Carrier, PiecesOfPiOverTwoGiveTheExactReductionsBits)
{
    const int roundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::mt19937_64 rng(0xc0d1);
    for (const angle_family &family : CODY_WAITE_FAMILIES)
        for (int rounding : roundings) {
            int mismatches = 0;
            for (int i = 0; i < 40000 && mismatches < 3; ++i) {
                const double magnitude = family.draw(rng);
                if (!(magnitude >= 0x1.921fb54442d18p+20 && magnitude < 0x1p36))
                    continue;
                const double angle = rng() % 2 == 0 ? magnitude : -magnitude;
                std::fesetround(rounding);
                const sin_cos pieces = carrier_sin_cos(angle);
                const sin_cos exact = carrier_sin_cos_by_table(angle);
                const double alone = carrier_sin(angle);
                std::fesetround(FE_TONEAREST);
                if (std::memcmp(&pieces, &exact, sizeof pieces) != 0 || std::memcmp(&alone, &exact.sin, sizeof alone) != 0) {
                    ADD_FAILURE() << family.name << ", rounding " << rounding << ", angle " << std::hexfloat << angle
                                  << ": sin " << pieces.sin << " (alone " << alone << "), cos " << pieces.cos
                                  << "; exact reduction: sin " << exact.sin << ", cos " << exact.cos;
                    mismatches += 1;
                }
            }
        }
}

TEST(Carrier, FrameCounterConvertsToTheNearestDouble)
{
    const struct {
        const char *name;
        uint64_t frame;
        double expected;
    } cases[] = {
        {"zero", 0, 0.0},
        {"2^24 - 1", 16777215u, 16777215.0},
        {"2^24 + 1, beyond a float", 16777217u, 16777217.0},
        {"2^32 - 1", 4294967295u, 4294967295.0},
        {"2^32 + 1", 4294967297u, 4294967297.0},
        {"2^53 - 1", 9007199254740991u, 9007199254740991.0},
        {"2^53 + 1 ties to even", 9007199254740993u, 9007199254740992.0},
        {"2^53 + 3 ties to even", 9007199254740995u, 9007199254740996.0},
        {"2^64 - 1 rounds up", UINT64_MAX, 18446744073709551616.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_as_double(c.frame), c.expected);
    }
}

}  // namespace

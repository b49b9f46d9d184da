/* The carrier's phase: a block with a phase follows the angle
 * step * t + phase on every path this CPU has, and a phase continued across a
 * change of step keeps the angle the carrier had reached. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "carrier_paths.h"
#include "ring_reference.h"

namespace {

constexpr long double TWO_PI_L = 6.283185307179586476925286766559L;

float step_at_48k(float freq)
{
    return reference_step(48000.0f, freq);
}

/* The angle as written: the product rounded to double, then the phase added. */
double written_angle(float step, uint64_t frame, double phase)
{
    const double product = static_cast<double>(step) * static_cast<double>(frame);
    return product + phase;
}

/* The difference of two angles folded into [-pi, pi]. */
long double turn_difference(long double a, long double b)
{
    long double d = std::fmod(a - b, TWO_PI_L);
    if (d > TWO_PI_L / 2)
        d -= TWO_PI_L;
    if (d < -TWO_PI_L / 2)
        d += TWO_PI_L;
    return d;
}

struct phase_case {
    const char *name;
    float freq;
    uint64_t frame;
    double phase;
};

const phase_case BLOCKS[] = {
    {"phase 0 from frame 0", 440.0f, 0, 0.0},
    {"a quarter turn from frame 0", 440.0f, 0, 1.5707963267948966},
    {"a negative phase past 2^24 frames", 1000.0f, (uint64_t{1} << 24) - 5, -2.75},
    {"almost a turn at 10^9 frames", 5352.6f, 1000000000, 6.2831853},
    {"the vector limit's phase", 30.0f, 123457, -8.0},
    {"a phase beyond the vector limit", 30.0f, 123457, 100.0},
};

/* Mix 1 and values of 10^9: each output is 10^9 times the carrier, so a
 * phase left out or taken for the wrong frame moves it far from the formula.
 * 400 values: the vector rounds and the scalar tail both. */
TEST(CarrierPhase, BlocksFollowTheAngleWithItsPhase)
{
    const int32_t v = 1000000000;
    for (int path = CARRIER_SCALAR; path <= widest_carrier_path(); ++path) {
        for (const phase_case &c : BLOCKS)
            for (bool stereo : {false, true}) {
                modulation m = block_modulation(48000.0f, c.freq, 1.0f, 1.0f);
                m.phase = c.phase;
                const uint32_t n = 400;
                const std::vector<int32_t> values(n, v);
                std::vector<int32_t> dest(n, 0);
                const uint64_t after = modulate_block_on(static_cast<carrier_path>(path), m, values.data(), dest.data(),
                                                         n, c.frame, stereo);
                const char *const path_name = carrier_path_label(static_cast<carrier_path>(path));
                EXPECT_EQ(after, c.frame + (stereo ? n / 2 : n)) << c.name << ", " << path_name;
                for (uint32_t i = 0; i < n; ++i) {
                    const uint64_t frame = c.frame + (stereo ? i / 2 : i);
                    const long double a = written_angle(m.step, frame, c.phase);
                    const long double carrier = stereo && i % 2 == 1 ? std::cos(a) : std::sin(a);
                    const long double expected = static_cast<long double>(v) * carrier;
                    if (std::fabs(static_cast<long double>(dest[i]) - expected) > 1.0L) {
                        ADD_FAILURE() << c.name << ", " << path_name << (stereo ? ", stereo" : ", mono")
                                      << ", value " << i << ": expected " << static_cast<double>(expected)
                                      << ", got " << dest[i];
                        break;
                    }
                }
            }
    }
}

struct change_case {
    const char *name;
    float from_freq;
    double from_phase;
    float to_freq;
    uint64_t frame;
};

const change_case CHANGES[] = {
    {"100 to 700 Hz at frame 24000", 100.0f, 0.0, 700.0f, 24000},
    {"700 to 300 Hz from a carried phase", 700.0f, -1.234, 300.0f, 48000},
    {"300 to 50 Hz at 10^7 frames", 300.0f, 5.0, 50.0f, 10000000},
    {"1 Hz to half the rate at 2^29 frames", 1.0f, 0.0, 24000.0f, uint64_t{1} << 29},
    {"half the rate down to 1 Hz at 2^31 frames", 24000.0f, 2.0, 1.0f, uint64_t{1} << 31},
    {"a change at frame 0", 440.0f, 0.5, 880.0f, 0},
};

/* At the change's frame the new carrier stands where the old one was, to
 * within the roundings of the products (10^-6 radians is 10^-4 of a sample
 * step at the slowest case's rates), and the new phase lies within a turn. */
TEST(CarrierPhase, AContinuedPhaseKeepsTheAngleReached)
{
    for (const change_case &c : CHANGES) {
        modulation from = block_modulation(48000.0f, c.from_freq, 1.0f, 1.0f);
        from.phase = c.from_phase;
        const float to_step = step_at_48k(c.to_freq);
        const double phase = continued_phase(from, to_step, c.frame);
        EXPECT_LT(std::fabs(phase), 6.2831853071795865) << c.name;
        const long double reached = written_angle(from.step, c.frame, c.from_phase);
        const long double continued = written_angle(to_step, c.frame, phase);
        EXPECT_LE(std::fabs(turn_difference(continued, reached)), 1e-6L)
            << c.name << ": the angle reached " << static_cast<double>(reached) << ", continued "
            << static_cast<double>(continued);
    }
}

/* A step that has not changed gives the phase 0 back exactly, so the carrier
 * stays the plain step * t; an angle that is not a number gives 0 too. */
TEST(CarrierPhase, AnUnchangedStepOrAnAngleThatIsNotANumberGivesPhaseZero)
{
    const struct {
        const char *name;
        float step;
        float new_step;
        uint64_t frame;
    } cases[] = {
        {"the same step at 10^9 frames", step_at_48k(440.0f), step_at_48k(440.0f), 1000000000},
        {"a NaN step before", std::numeric_limits<float>::quiet_NaN(), step_at_48k(440.0f), 1000},
        {"an infinite step before", std::numeric_limits<float>::infinity(), step_at_48k(440.0f), 1000},
        {"a NaN step after", step_at_48k(440.0f), std::numeric_limits<float>::quiet_NaN(), 1000},
    };
    for (const auto &c : cases) {
        modulation from = block_modulation(48000.0f, 1.0f, 1.0f, 1.0f);
        from.step = c.step;
        EXPECT_EQ(continued_phase(from, c.new_step, c.frame), 0.0) << c.name;
    }
}

}  // namespace

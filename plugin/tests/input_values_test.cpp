/* Input samples that are not ordinary numbers: NaN, infinities, denormals and
 * values beyond the build scale give defined, finite output. The expected
 * values come from the conversion's definition (nearest integer to x * 2^23,
 * held to the int32 range, NaN 0) and the blend written from its formula. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "loaded_plugin.h"
#include "ring_reference.h"

namespace {

struct input_case {
    const char *name;
    float input;
    int64_t build_value;  /* what the input becomes at build scale */
};

const input_case INPUTS[] = {
    {"quiet NaN", std::numeric_limits<float>::quiet_NaN(), 0},
    {"negative NaN", -std::numeric_limits<float>::quiet_NaN(), 0},
    {"positive infinity", std::numeric_limits<float>::infinity(), 2147483647},
    {"negative infinity", -std::numeric_limits<float>::infinity(), -2147483648LL},
    {"smallest denormal", std::numeric_limits<float>::denorm_min(), 0},
    {"largest denormal, negative", -std::numeric_limits<float>::min() * (1.0f - 0x1p-23f), 0},
    {"largest float", std::numeric_limits<float>::max(), 2147483647},
    {"256, just past the range", 256.0f, 2147483647},
    {"-256, the range's end", -256.0f, -2147483648LL},
    {"half a build step, a tie to even 0", 0x1p-24f, 0},
    {"one and a half build steps, a tie to even 2", 0x1.8p-23f, 2},
};

/* Every frame of a stereo and a mono run carries the case's value; the
 * output must be the blend of its build value, within one build step of the
 * formula (whose sine is the platform's, not the module's), and finite. */
TEST(PluginInputValues, GiveDefinedFiniteOutput)
{
    constexpr uint32_t FRAMES = 300;
    const control_settings controls{997.0f, 1.0f, 0.6f};
    const double step = reference_step(48000.0f, controls.freq);
    for (const loaded_plugin &plugin : all_plugins()) {
        for (const input_case &value : INPUTS) {
            const std::vector<float> input(FRAMES * plugin.channels, value.input);
            const std::vector<float> got = run_whole(plugin, 48000.0, controls, input, {FRAMES});
            for (uint32_t f = 0; f < FRAMES; ++f) {
                for (uint32_t c = 0; c < plugin.channels; ++c) {
                    const double a = step * f;
                    const double carrier = c == 1 ? std::cos(a) : std::sin(a);
                    const int32_t want =
                        reference_add(static_cast<int32_t>(value.build_value), carrier, controls.mix);
                    const float sample = got[f * plugin.channels + c];
                    ASSERT_TRUE(std::isfinite(sample)) << plugin.name << ", " << value.name << ", frame " << f;
                    /* Within one build step, then rounded to float as any output is. */
                    const float lowest = static_cast<float>((static_cast<double>(want) - 1.0) / 8388608.0);
                    const float highest = static_cast<float>((static_cast<double>(want) + 1.0) / 8388608.0);
                    ASSERT_TRUE(sample >= lowest && sample <= highest)
                        << sample << " outside [" << lowest << ", " << highest << "]: " << plugin.name << ", " << value.name << ", frame " << f << ", channel " << c;
                    if (value.build_value == 0) {
                        ASSERT_EQ(sample, 0.0f) << plugin.name << ", " << value.name << ", frame " << f;
                    }
                }
            }
        }
    }
}

}  // namespace

/* Controls changed between runs, in every plug-in: a new frequency goes on
 * from the angle the carrier has reached (angle(t) = a1 + w2 * (t - t1)), a
 * new mix ramps linearly over about 10 ms in sub-blocks of 16 frames, and
 * once a ramp is over, or while nothing changes, the output is the tool's
 * bit for bit. Expected values come from the formula written here: the
 * carrier's angle in long double, the blend of reference_add. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compare.h"
#include "loaded_plugin.h"
#include "ring_reference.h"

namespace {

constexpr uint32_t FRAMES = 8000;

/* One stretch of a session: from frame `at` on, these controls. */
struct stretch {
    uint32_t at;
    control_settings controls;
};

/* The controls of each frame's run, given by stretches in order. */
std::vector<float> run_stretches(const loaded_plugin &plugin, double rate, const std::vector<stretch> &stretches,
                                 const std::vector<float> &input)
{
    plugin_session session;
    std::vector<float> output(input.size(), -7.0f);
    start_session(session, plugin, rate, stretches[0].controls);
    const uint32_t frames = static_cast<uint32_t>(input.size() / plugin.channels);
    for (size_t s = 0; s < stretches.size(); ++s) {
        const uint32_t end = s + 1 < stretches.size() ? stretches[s + 1].at : frames;
        session.controls = stretches[s].controls;
        /* Runs of 700 frames inside a stretch: the change is read once. */
        for (uint32_t at = stretches[s].at; at < end; at += 700) {
            const uint32_t n = end - at < 700 ? end - at : 700;
            run_session(session, input.data() + at * plugin.channels, output.data() + at * plugin.channels, n);
        }
    }
    end_session(session);
    return output;
}

/* The carrier's angle and share of each frame, as the formula gives them. */
struct frame_model {
    long double angle;
    float mix;
};

/* A sample within one build step (2^-23) of the formula's value. */
::testing::AssertionResult near_formula(const std::vector<float> &got, const std::vector<float> &input,
                                        const std::vector<frame_model> &model, uint32_t channels, uint32_t from,
                                        uint32_t to)
{
    for (uint32_t f = from; f < to; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            const size_t i = static_cast<size_t>(f) * channels + c;
            const double carrier = static_cast<double>(c == 1 ? std::cos(model[f].angle) : std::sin(model[f].angle));
            const int32_t v = static_cast<int32_t>(std::lrint(static_cast<double>(input[i]) * 8388608.0));
            const double want = reference_add(v, carrier, model[f].mix);
            const double sample = static_cast<double>(got[i]) * 8388608.0;
            if (!(std::fabs(sample - want) <= 1.0))
                return ::testing::AssertionFailure() << "frame " << f << " channel " << c << ": " << sample
                                                     << " build steps, the formula gives " << want << " (mix "
                                                     << model[f].mix << ")";
        }
    return ::testing::AssertionSuccess();
}

struct glide_case {
    const char *name;
    std::vector<stretch> stretches;
};

const glide_case FREQUENCY_CHANGES[] = {
    {"100 to 700 Hz, mix 1", {{0, {100.0f, 1.0f, 1.0f}}, {2500, {700.0f, 1.0f, 1.0f}}}},
    {"100 to 700 to 300 to 50 Hz, mix 0.6",
     {{0, {100.0f, 1.0f, 0.6f}}, {1700, {700.0f, 1.0f, 0.6f}}, {3333, {300.0f, 1.0f, 0.6f}}, {6001, {50.0f, 1.0f, 0.6f}}}},
    {"down to 1 Hz and up to half the rate",
     {{0, {5000.0f, 1.0f, 1.0f}}, {1000, {1.0f, 1.0f, 1.0f}}, {2000, {24000.0f, 1.0f, 1.0f}}}},
};

/* Every frame after a change lies on the continued carrier; before the first
 * change the output is the tool's exactly. */
TEST(PluginChanges, AFrequencyChangeGoesOnFromTheAngleReached)
{
    for (const loaded_plugin &plugin : all_plugins())
        for (const glide_case &c : FREQUENCY_CHANGES) {
            const std::vector<float> input = test_signal(FRAMES, plugin.channels, 12);
            const std::vector<float> got = run_stretches(plugin, 48000.0, c.stretches, input);
            std::vector<frame_model> model(FRAMES);
            long double angle = 0.0L;
            size_t s = 0;
            for (uint32_t f = 0; f < FRAMES; ++f) {
                while (s + 1 < c.stretches.size() && c.stretches[s + 1].at <= f)
                    ++s;
                model[f] = {angle, c.stretches[s].controls.mix};
                const float freq = std::fmin(c.stretches[s].controls.freq, 24000.0f);
                angle += reference_step(48000.0f, freq);
            }
            EXPECT_TRUE(near_formula(got, input, model, plugin.channels, 0, FRAMES)) << plugin.name << ", " << c.name;
            const std::vector<float> first = host_reference(48000, plugin.channels, c.stretches[0].controls, input);
            const size_t exact = static_cast<size_t>(c.stretches[1].at) * plugin.channels;
            EXPECT_TRUE(same_samples(std::vector<float>(got.begin(), got.begin() + exact),
                                     std::vector<float>(first.begin(), first.begin() + exact)))
                << plugin.name << ", " << c.name << ", before the change";
        }
}

struct ramp_case {
    const char *name;
    double rate;
    uint32_t sub_blocks;  /* 10 ms in sub-blocks of 16 frames, to the nearest */
    std::vector<stretch> stretches;
};

const ramp_case MIX_CHANGES[] = {
    {"0 to 1 at 48 kHz", 48000.0, 30, {{0, {1000.0f, 1.0f, 0.0f}}, {2000, {1000.0f, 1.0f, 1.0f}}}},
    {"1 to 0.2 at 44.1 kHz", 44100.0, 28, {{0, {1000.0f, 1.0f, 1.0f}}, {2000, {1000.0f, 1.0f, 0.2f}}}},
    {"0.5 to 0 at 96 kHz", 96000.0, 60, {{0, {440.0f, 1.0f, 0.5f}}, {3001, {440.0f, 1.0f, 0.0f}}}},
    {"0 to 1, then to 0.2 halfway", 48000.0, 30,
     {{0, {1000.0f, 1.0f, 0.0f}}, {2000, {1000.0f, 1.0f, 1.0f}}, {2200, {1000.0f, 1.0f, 0.2f}}}},
};

/* Sub-block k of K after a change from a to b has a + (b - a) * (k + 1) / K;
 * a change inside a ramp starts from the share in force. From the ramp's
 * last sub-block on, the output is the tool's at the new mix exactly. */
TEST(PluginChanges, AMixChangeRampsInSubBlocks)
{
    for (const loaded_plugin &plugin : all_plugins())
        for (const ramp_case &c : MIX_CHANGES) {
            const std::vector<float> input = test_signal(FRAMES, plugin.channels, 13);
            const std::vector<float> got = run_stretches(plugin, c.rate, c.stretches, input);
            std::vector<frame_model> model(FRAMES);
            const float step = reference_step(static_cast<float>(c.rate), c.stretches[0].controls.freq);
            float in_force = c.stretches[0].controls.mix;
            float from = in_force;
            size_t s = 0;
            for (uint32_t f = 0; f < FRAMES; ++f) {
                if (s + 1 < c.stretches.size() && c.stretches[s + 1].at == f) {
                    ++s;
                    from = in_force;
                }
                const float to = c.stretches[s].controls.mix;
                const uint32_t k = (f - c.stretches[s].at) / 16;
                in_force = s == 0 || k + 1 >= c.sub_blocks
                               ? to
                               : static_cast<float>(from + (static_cast<long double>(to) - from) * (k + 1) / c.sub_blocks);
                model[f] = {static_cast<long double>(step) * f, in_force};
            }
            EXPECT_TRUE(near_formula(got, input, model, plugin.channels, 0, FRAMES)) << plugin.name << ", " << c.name;
            const uint32_t settled = c.stretches.back().at + 16 * (c.sub_blocks - 1);
            const std::vector<float> last = host_reference(static_cast<int32_t>(c.rate), plugin.channels,
                                                           c.stretches.back().controls, input);
            const size_t exact = static_cast<size_t>(settled) * plugin.channels;
            EXPECT_TRUE(same_samples(std::vector<float>(got.begin() + exact, got.end()),
                                     std::vector<float>(last.begin() + exact, last.end())))
                << plugin.name << ", " << c.name << ", after the ramp";
        }
}

}  // namespace

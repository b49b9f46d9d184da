/* What every plug-in does across runs: the carrier's frame counter runs from
 * activate across runs of any size and restarts at the next activate; input
 * and output may share a buffer; a mode changed between runs takes effect at
 * the next run; 44.1, 48 and 96 kHz. Each plug-in's output is compared
 * with the stand-in host rendering the module on the same signal. */
#include <gtest/gtest.h>

#include <limits>

#include "compare.h"
#include "instance.h"
#include "loaded_plugin.h"

namespace {

constexpr uint32_t FRAMES = 6000;

struct run_pattern {
    const char *name;
    std::vector<uint32_t> sizes;
};

const run_pattern PATTERNS[] = {
    {"one run", {FRAMES}},
    {"one frame per run", {1}},
    {"empty and odd runs", {0, 7, 0, 333, 1}},
    {"runs longer than the instance's buffer", {2 * INSTANCE_BLOCK_FRAMES + 513}},
    {"mixed sizes", {1, INSTANCE_BLOCK_FRAMES, INSTANCE_BLOCK_FRAMES + 1, 3, 4 * INSTANCE_BLOCK_FRAMES}},
};

TEST(PluginRuns, FrameCounterRunsOnAcrossRunsOfAnySize)
{
    const control_settings controls{440.0f, 1.0f, 0.7f};
    for (const loaded_plugin &plugin : all_plugins()) {
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 1);
        const std::vector<float> want = host_reference(48000, plugin.channels, controls, input);
        for (const run_pattern &pattern : PATTERNS)
            EXPECT_TRUE(same_samples(run_whole(plugin, 48000.0, controls, input, pattern.sizes), want))
                << plugin.name << ", " << pattern.name;
    }
}

TEST(PluginRuns, ActivateRestartsTheFrameCounter)
{
    const control_settings controls{30.0f, 1.0f, 1.0f};
    for (const loaded_plugin &plugin : all_plugins()) {
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 2);
        const std::vector<float> want = host_reference(48000, plugin.channels, controls, input);
        plugin_session session;
        start_session(session, plugin, 48000.0, controls);
        std::vector<float> first(input.size()), second(input.size());
        run_session(session, input.data(), first.data(), FRAMES);
        activate_plugin(session.handle);
        run_session(session, input.data(), second.data(), 1000);
        run_session(session, input.data() + 1000 * plugin.channels, second.data() + 1000 * plugin.channels,
                    FRAMES - 1000);
        end_session(session);
        EXPECT_TRUE(same_samples(first, want)) << plugin.name << ", first activation";
        EXPECT_TRUE(same_samples(second, want)) << plugin.name << ", second activation";
    }
}

TEST(PluginRuns, InPlaceGivesTheSameOutput)
{
    const control_settings controls{1000.0f, 1.0f, 0.5f};
    for (const loaded_plugin &plugin : all_plugins()) {
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 3);
        const std::vector<float> want = host_reference(48000, plugin.channels, controls, input);
        plugin_session session;
        start_session(session, plugin, 48000.0, controls);
        std::vector<float> got(input.size());
        /* One run longer than the instance's buffer, then a short one. */
        run_session(session, input.data(), got.data(), FRAMES - 100, true);
        run_session(session, input.data() + (FRAMES - 100) * plugin.channels,
                    got.data() + (FRAMES - 100) * plugin.channels, 100, true);
        end_session(session);
        EXPECT_TRUE(same_samples(got, want)) << plugin.name;
    }
}

/* Stereo with each output on the other channel's input buffer: left's
 * result lands in the right input's buffer and the other way round. */
TEST(PluginRuns, StereoOutputsOnTheOtherChannelsInput)
{
    constexpr uint32_t N = 3000;
    const control_settings controls{1000.0f, 1.0f, 0.5f};
    for (const loaded_plugin &plugin : all_plugins()) {
        if (plugin.channels != 2)
            continue;
        const std::vector<float> input = test_signal(N, 2, 9);
        const std::vector<float> want = host_reference(48000, 2, controls, input);
        plugin_session session;
        start_session(session, plugin, 48000.0, controls);
        std::vector<float> left(N), right(N);
        for (uint32_t i = 0; i < N; ++i) {
            left[i] = input[2 * i];
            right[i] = input[2 * i + 1];
        }
        connect_plugin(session.handle, first_audio_port(plugin), left.data());
        connect_plugin(session.handle, first_audio_port(plugin) + 1, right.data());
        connect_plugin(session.handle, first_audio_port(plugin) + 2, right.data());
        connect_plugin(session.handle, first_audio_port(plugin) + 3, left.data());
        run_plugin(session.handle, N);
        end_session(session);
        std::vector<float> got(2 * N);
        for (uint32_t i = 0; i < N; ++i) {
            got[2 * i] = right[i];
            got[2 * i + 1] = left[i];
        }
        EXPECT_TRUE(same_samples(got, want)) << plugin.name;
    }
}

/* Pieces whose samples all lie below full scale take a shorter conversion
 * than pieces holding a louder sample, a NaN or an infinity: both must give
 * the host's values. */
TEST(PluginRuns, PiecesBeyondFullScaleMatchTheHost)
{
    const control_settings controls{440.0f, 1.0f, 0.7f};
    for (const loaded_plugin &plugin : all_plugins()) {
        std::vector<float> input = test_signal(FRAMES, plugin.channels, 7);
        for (size_t i = 2000 * plugin.channels; i < 2600 * plugin.channels; ++i)
            input[i] *= 1.6f;
        input[4000 * plugin.channels] = std::numeric_limits<float>::quiet_NaN();
        input[4001 * plugin.channels] = std::numeric_limits<float>::infinity();
        input[4002 * plugin.channels] = -300.0f;
        input[5000 * plugin.channels] = 1.0f;
        const std::vector<float> want = host_reference(48000, plugin.channels, controls, input);
        for (const run_pattern &pattern : PATTERNS)
            EXPECT_TRUE(same_samples(run_whole(plugin, 48000.0, controls, input, pattern.sizes), want))
                << plugin.name << ", " << pattern.name;
    }
}

/* A mode changed between runs switches at the next run: the frames after
 * the change are those of a run made with the new mode from the start (the
 * frequency and mix changes, which glide, are in changes_test.cpp). */
TEST(PluginRuns, ModeChangedBetweenRunsTakesEffectAtTheNextRun)
{
    constexpr uint32_t SPLIT = 2500;
    const control_settings before{300.0f, 1.0f, 0.5f}, after{300.0f, 0.0f, 0.5f};
    for (const loaded_plugin &plugin : all_plugins()) {
        if (plugin.channels != 2)
            continue;
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 4);
        const std::vector<float> want_before = host_reference(48000, plugin.channels, before, input);
        const std::vector<float> want_after = host_reference(48000, plugin.channels, after, input);
        plugin_session session;
        start_session(session, plugin, 48000.0, before);
        std::vector<float> got(input.size());
        run_session(session, input.data(), got.data(), SPLIT);
        session.controls = after;
        run_session(session, input.data() + SPLIT * plugin.channels, got.data() + SPLIT * plugin.channels,
                    FRAMES - SPLIT);
        end_session(session);
        std::vector<float> want(want_before.begin(), want_before.begin() + SPLIT * plugin.channels);
        want.insert(want.end(), want_after.begin() + SPLIT * plugin.channels, want_after.end());
        EXPECT_TRUE(same_samples(got, want)) << plugin.name;
    }
}

struct rate_case {
    const char *name;
    int32_t rate;
    control_settings controls;
};

/* 24 kHz lies above half of 44.1 kHz: held to 22,050 Hz, as the module holds it. */
const rate_case RATES[] = {
    {"44.1 kHz", 44100, {440.0f, 1.0f, 0.5f}},
    {"48 kHz", 48000, {440.0f, 1.0f, 0.5f}},
    {"96 kHz", 96000, {440.0f, 1.0f, 0.5f}},
    {"44.1 kHz, frequency above half the rate", 44100, {24000.0f, 1.0f, 0.8f}},
    {"96 kHz, highest frequency", 96000, {24000.0f, 0.0f, 0.8f}},
};

TEST(PluginRuns, SampleRates)
{
    for (const loaded_plugin &plugin : all_plugins()) {
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 5);
        for (const rate_case &rate : RATES) {
            const std::vector<float> want = host_reference(rate.rate, plugin.channels, rate.controls, input);
            EXPECT_TRUE(same_samples(run_whole(plugin, rate.rate, rate.controls, input, {512}), want))
                << plugin.name << ", " << rate.name;
        }
    }
}

/* Control values a host may send outside the ports' ranges: held or kept as
 * the module holds or keeps its preferences, so the output is the host's. */
const rate_case ODD_CONTROLS[] = {
    {"frequency NaN", 48000, {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f}},
    {"frequency infinite", 48000, {std::numeric_limits<float>::infinity(), 1.0f, 0.5f}},
    {"frequency 0", 48000, {0.0f, 1.0f, 0.5f}},
    {"frequency negative", 48000, {-440.0f, 1.0f, 0.5f}},
    {"mode 0.5", 48000, {440.0f, 0.5f, 0.5f}},
    {"mode NaN", 48000, {440.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f}},
    {"mix NaN", 48000, {440.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()}},
    {"mix above 1", 48000, {440.0f, 1.0f, 3.0f}},
    {"mix below 0", 48000, {440.0f, 1.0f, -1.0f}},
};

TEST(PluginRuns, ControlsOutsideTheirRangesMatchTheHost)
{
    for (const loaded_plugin &plugin : all_plugins()) {
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 8);
        for (const rate_case &c : ODD_CONTROLS) {
            const std::vector<float> want = host_reference(c.rate, plugin.channels, c.controls, input);
            EXPECT_TRUE(same_samples(run_whole(plugin, c.rate, c.controls, input, {700}), want))
                << plugin.name << ", " << c.name;
        }
    }
}

TEST(PluginRuns, HeldFrequencyMatchesHalfTheRate)
{
    for (const loaded_plugin &plugin : all_plugins()) {
        const std::vector<float> input = test_signal(FRAMES, plugin.channels, 6);
        const std::vector<float> held = run_whole(plugin, 44100.0, {24000.0f, 1.0f, 1.0f}, input, {FRAMES});
        const std::vector<float> half = run_whole(plugin, 44100.0, {22050.0f, 1.0f, 1.0f}, input, {FRAMES});
        EXPECT_TRUE(same_samples(held, half)) << plugin.name;
    }
}

}  // namespace

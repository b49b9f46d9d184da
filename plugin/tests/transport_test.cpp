/* The LV2 plug-ins' carrier on the host's timeline, driven by time:Position
 * objects on the atom input as a host sends them: while the transport rolls
 * the carrier's frame is the timeline's; a relocate or a start moves it
 * there, inside a run at the event's frame; a stopped transport counts on.
 * Each stretch of output must be the tool's output for the same input placed
 * at the carrier frame the case names. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare.h"
#include "loaded_plugin.h"
#include "lv2_atoms.h"

namespace {

constexpr uint32_t TIMELINE = 50000;

struct run_spec {
    uint32_t frames;
    std::vector<position_event> events;
};

/* Output frames [at, at + frames) are the tool's from carrier frame `carrier`. */
struct expected_span {
    uint32_t frames;
    uint32_t carrier;
};

struct transport_case {
    const char *name;
    control_settings controls;
    std::vector<run_spec> runs;
    std::vector<expected_span> spans;
};

const control_settings TONE{997.0f, 1.0f, 0.8f};

const transport_case CASES[] = {
    {"no position: frames count from activation", TONE, {{700, {}}, {700, {}}}, {{1400, 0}}},
    {"rolling from 0, a position every run", TONE,
     {{512, {{0, 0, 1.0f, true}}}, {512, {{0, 512, 1.0f, true}}}, {512, {{0, 1024, 1.0f, true}}}},
     {{1536, 0}}},
    {"run before the audio, then the transport starts at 0", TONE,
     {{4000, {}}, {4000, {}}, {1000, {{0, 0, 1.0f, true}}}, {1000, {}}},
     {{8000, 0}, {2000, 0}}},
    {"relocate inside a run", TONE,
     {{1000, {{0, 0, 1.0f, true}}}, {1000, {{300, 30000, 1.0f, true}}}, {500, {{0, 30700, 1.0f, true}}}},
     {{1300, 0}, {1200, 30000}}},
    {"stopped: counts on whatever the position says", TONE,
     {{800, {{0, 5000, 1.0f, true}}}, {600, {{0, 5800, 0.0f, true}}}, {600, {{0, 100, 0.0f, true}}}},
     {{2000, 5000}}},
    {"started again: takes the new frame", TONE,
     {{800, {{0, 5000, 1.0f, true}}}, {600, {{0, 5800, 0.0f, true}}}, {600, {{200, 20000, 1.0f, true}}}},
     {{1600, 5000}, {400, 20000}}},
    {"a start at the same frame it stopped at", TONE,
     {{800, {{0, 5000, 1.0f, true}}}, {600, {{0, 5800, 0.0f, true}}}, {600, {{0, 5800, 1.0f, true}}}},
     {{1400, 5000}, {600, 5800}}},
    {"two events in one run, the later one wins", TONE,
     {{1000, {{100, 7000, 1.0f, true}, {100, 9000, 1.0f, true}, {600, 40000, 1.0f, true}}}},
     {{100, 0}, {500, 9000}, {400, 40000}}},
    {"a position without a speed rolls", TONE, {{600, {{0, 11111, 0.0f, false}}}}, {{600, 11111}}},
    {"rolling up from a negative frame starts afresh at 0", TONE,
     {{1000, {{0, -300, 1.0f, true}}}, {1000, {}}},
     {{300, 0}, {1700, 0}}},
};

/* Runs the case through one instance; the input of each output frame is
 * the signal at the carrier frame the case expects there. */
void expect_case(const loaded_plugin &plugin, const transport_case &c, const std::vector<float> &signal,
                 const std::vector<float> &reference)
{
    const uint32_t ch = plugin.channels;
    std::vector<float> input, want;
    for (const expected_span &span : c.spans) {
        input.insert(input.end(), signal.begin() + span.carrier * ch, signal.begin() + (span.carrier + span.frames) * ch);
        want.insert(want.end(), reference.begin() + span.carrier * ch,
                    reference.begin() + (span.carrier + span.frames) * ch);
    }
    plugin_session session;
    start_session(session, plugin, 48000.0, c.controls);
    std::vector<float> got(input.size(), -7.0f);
    uint32_t at = 0;
    for (const run_spec &run : c.runs) {
        atom_sequence events = position_sequence(run.events);
        connect_plugin(session.handle, events_port(plugin), static_cast<float *>(events.data()));
        run_session(session, input.data() + at * ch, got.data() + at * ch, run.frames);
        at += run.frames;
    }
    end_session(session);
    ASSERT_EQ(at * ch, input.size()) << c.name << ": the runs and the spans differ in length";
    EXPECT_TRUE(same_samples(got, want)) << plugin.name << ", " << c.name;
}

TEST(PluginTransport, TheCarrierFollowsTheTimeline)
{
    for (const loaded_plugin &plugin : all_plugins()) {
        if (plugin.format != plugin_format::lv2)
            continue;
        const std::vector<float> signal = test_signal(TIMELINE, plugin.channels, 21);
        const std::vector<float> reference = host_reference(48000, plugin.channels, TONE, signal);
        for (const transport_case &c : CASES)
            expect_case(plugin, c, signal, reference);
    }
}

/* A frequency change glides from the angle reached; a relocate afterwards
 * puts the carrier back on the plain frequency times the timeline frame, so
 * the output from there is the tool's at the new frequency. */
TEST(PluginTransport, ARelocateAfterAFrequencyChangeStartsTheAngleAfresh)
{
    const control_settings before{300.0f, 1.0f, 1.0f}, after{700.0f, 1.0f, 1.0f};
    for (const loaded_plugin &plugin : all_plugins()) {
        if (plugin.format != plugin_format::lv2)
            continue;
        const uint32_t ch = plugin.channels;
        const std::vector<float> signal = test_signal(TIMELINE, ch, 22);
        const std::vector<float> reference = host_reference(48000, ch, after, signal);
        plugin_session session;
        start_session(session, plugin, 48000.0, before);
        std::vector<float> got(3000 * ch);
        atom_sequence start = position_sequence({{0, 0, 1.0f, true}});
        connect_plugin(session.handle, events_port(plugin), static_cast<float *>(start.data()));
        run_session(session, signal.data(), got.data(), 1000);
        session.controls = after;
        atom_sequence none = position_sequence({});
        connect_plugin(session.handle, events_port(plugin), static_cast<float *>(none.data()));
        run_session(session, signal.data() + 1000 * ch, got.data() + 1000 * ch, 1000);
        /* Without a relocate the glide keeps the 300 Hz carrier's phase:
         * not the tool's 700 Hz samples. */
        EXPECT_FALSE(same_samples(std::vector<float>(got.begin() + 1000 * ch, got.begin() + 2000 * ch),
                                  std::vector<float>(reference.begin() + 1000 * ch, reference.begin() + 2000 * ch)))
            << plugin.name;
        atom_sequence relocate = position_sequence({{0, 20000, 1.0f, true}});
        connect_plugin(session.handle, events_port(plugin), static_cast<float *>(relocate.data()));
        run_session(session, signal.data() + 20000 * ch, got.data() + 2000 * ch, 1000);
        end_session(session);
        EXPECT_TRUE(same_samples(std::vector<float>(got.begin() + 2000 * ch, got.end()),
                                 std::vector<float>(reference.begin() + 20000 * ch, reference.begin() + 21000 * ch)))
            << plugin.name;
    }
}

}  // namespace

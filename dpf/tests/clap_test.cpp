/* The CLAP plug-ins through the tests' own CLAP host: what the host is told
 * (descriptor, ports, parameters), and the samples, checked against the LV2
 * plug-in driven the same way: parameter events inside blocks land on their
 * sample, at every block size and rate; values flushed without processing
 * apply; processing allocates nothing and takes no lock. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "clap_host.h"
#include "compare.h"
#include "controls.h"
#ifndef _WIN32
#include "counted_calls.h"
#include "loaded_plugin.h"
#endif

namespace {

// Compares each CLAP file with the control table and its audio with several references: stored
// digests, the LV2 plug-in and a reference render. A test loads the file into a loaded_clap,
// activates it and sends a generated signal through the CLAP host, while the same signal and
// changes go to the reference. The change lists use one numbering for both files, which
// changes_for turns into the file's own parameter ids before either side sees them. Comparisons
// are of exact samples, so both sides must get the same seed, rate and changes.
struct clap_file {
    const char *path;
    uint32_t channels;
    const char *id;
    const char *name;
    std::vector<uint32_t> controls; /* parameter order */
};

const clap_file FILES[] = {
    {RINGMOD_CLAP_MONO, 1, "org.ringmod.mono", "Ring modulator (mono)", {CONTROL_FREQ, CONTROL_MIX}},
    {RINGMOD_CLAP_STEREO, 2, "org.ringmod.stereo", "Ring modulator (stereo)", {CONTROL_FREQ, CONTROL_MODE, CONTROL_MIX}},
};

/* A loaded file and one created instance, released at the end of a test. */
struct loaded_clap {
    clap_library library;
    clap_instance instance;
    bool active = false;

    // The plug-in's code is in the library, so the instance goes first. Both calls accept a partly
    // filled structure, which lets a test return early after a failed load.
    ~loaded_clap()
    {
        clap_destroy(instance, active);
        clap_library_close(library);
    }
};

::testing::AssertionResult load(loaded_clap &loaded, const clap_file &file)
{
    std::string error;
    if (!clap_library_open(loaded.library, file.path, error))
        return ::testing::AssertionFailure() << error;
    loaded.instance = clap_create(loaded.library, error);
    if (loaded.instance.plugin == nullptr)
        return ::testing::AssertionFailure() << file.path << ": " << error;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult activate(loaded_clap &loaded, double rate)
{
    if (!loaded.instance.plugin->activate(loaded.instance.plugin, rate, 1, 4096))
        return ::testing::AssertionFailure() << "activate at " << rate << " Hz failed";
    // Set only after activation succeeded, so that the destructor deactivates exactly when that is
    // due.
    loaded.active = true;
    return ::testing::AssertionSuccess();
}

/* Two tones and noise at 24-bit resolution, as the LV2 tests use. */
std::vector<float> signal(uint32_t frames, uint32_t channels, uint32_t seed)
{
    // The result depends on the arguments alone, so two calls with the same ones give identical
    // input for both sides of a comparison. The peak stays below 0.4 + 0.3 + 0.1 = 0.8, inside
    // full scale.
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    uint32_t state = seed * 2654435761u + 1u;
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            // The unsigned arithmetic wraps at 2^32 by definition. The state advances once per
            // sample, so the channels of a frame get different noise and swapped channels would
            // show up.
            state = state * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.2;
            const double tone = 0.4 * std::sin(0.031 * f * (c + 1)) + 0.3 * std::sin(0.0071 * f + c);
            // Multiples of 2^-23 with a magnitude below 1 fit a float's 24-bit significand, so the
            // conversion to float adds no second rounding.
            out[static_cast<size_t>(f) * channels + c] =
                static_cast<float>(std::nearbyint((tone + noise) * 8388608.0) / 8388608.0);
        }
    return out;
}

// Nothing is activated here: the host must be able to read ports, parameters and defaults from a
// plug-in that is merely initialised.
TEST(ClapPlugins, DescriptorPortsAndParametersAsTheControlTable)
{
    for (const clap_file &file : FILES) {
        loaded_clap loaded;
        ASSERT_TRUE(load(loaded, file));
        const clap_plugin_t *plugin = loaded.instance.plugin;
        EXPECT_STREQ(plugin->desc->id, file.id);
        EXPECT_STREQ(plugin->desc->name, file.name);
        ASSERT_NE(loaded.instance.audio_ports, nullptr) << file.id;
        EXPECT_EQ(loaded.instance.audio_ports->count(plugin, true), 1u) << file.id;
        EXPECT_EQ(loaded.instance.audio_ports->count(plugin, false), 1u) << file.id;
        clap_audio_port_info_t out{};
        ASSERT_TRUE(loaded.instance.audio_ports->get(plugin, 0, false, &out));
        EXPECT_EQ(loaded.instance.channels, file.channels) << file.id << " input channels";
        EXPECT_EQ(out.channel_count, file.channels) << file.id << " output channels";

        const clap_plugin_params_t *params = loaded.instance.params;
        ASSERT_NE(params, nullptr) << file.id;
        // The count is asserted first because the loop below uses each index both for the
        // plug-in's parameters and for file.controls.
        ASSERT_EQ(params->count(plugin), file.controls.size()) << file.id;
        for (uint32_t i = 0; i < file.controls.size(); ++i) {
            const control_port &port = CONTROL_PORTS[file.controls[i]];
            clap_param_info_t info{};
            ASSERT_TRUE(params->get_info(plugin, i, &info));
            // The ids equal the positions in file.controls; the other tests rely on this when they
            // address a parameter by its index.
            EXPECT_EQ(info.id, i);
            EXPECT_STREQ(info.name, port.name) << file.id;
            EXPECT_STREQ(info.module, port.symbol) << file.id;
            EXPECT_EQ(info.min_value, port.minimum) << file.id << " " << port.symbol;
            EXPECT_EQ(info.max_value, port.maximum) << file.id << " " << port.symbol;
            EXPECT_EQ(info.default_value, port.fallback) << file.id << " " << port.symbol;
            EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << file.id << " " << port.symbol;
            double value = -1.0;
            ASSERT_TRUE(params->get_value(plugin, i, &value));
            EXPECT_EQ(value, port.fallback) << file.id << " " << port.symbol << " before any change";
        }
    }
}

/* A run of each plug-in: blocks of one size at one rate, with parameter
 * changes of freq (0), mode (1, stereo only) and mix (2) at frames inside
 * blocks of every size, two at one frame, and one at frame 0. */
struct sample_case {
    const char *name;
    double rate;
    uint32_t block;
    std::vector<param_change> changes;
};

// The frames sit on block edges: 255 is the last frame of a 256 block and 257 the second of the
// next, 999 and 1000 lie on either side of a 1000 block's end, and 4097 is just inside the second
// 4096 block. The list must stay sorted by frame, since both players walk it once, forwards.
const std::vector<param_change> INSIDE_BLOCKS = {
    {0, 0, 440.0}, {0, 2, 0.9}, {1, 0, 1000.0}, {255, 2, 0.3}, {257, 1, 0.0}, {999, 0, 30.5},
    {1000, 0, 6000.0}, {1000, 2, 1.0}, {4097, 1, 1.0}, {5003, 0, 24000.0}, {6001, 2, 0.0},
};
/* 24000 Hz is held to half of 44.1 kHz and 48 kHz. */
const std::vector<param_change> HELD = {{0, 0, 24000.0}, {0, 2, 0.6}, {3000, 0, 1000.0}};

// The first four cases differ only in block size, so they should give the same samples. In the
// last three, 24000 Hz is above half the rate at 44100, equal to it at 48000 and well below it at
// 96000. The names must not contain spaces, as the digest file is read word by word.
const sample_case SAMPLE_CASES[] = {
    {"blocks_of_1", 48000.0, 1, INSIDE_BLOCKS},
    {"blocks_of_256", 48000.0, 256, INSIDE_BLOCKS},
    {"blocks_of_1000", 48000.0, 1000, INSIDE_BLOCKS},
    {"blocks_of_4096", 48000.0, 4096, INSIDE_BLOCKS},
    {"rate_44100", 44100.0, 512, HELD},
    {"rate_48000", 48000.0, 512, HELD},
    {"rate_96000", 96000.0, 512, HELD},
};
// Long enough to run past the last change, at 6001, and to end in a partial block for some sizes:
// 9000 is 2 x 4096 + 808.
constexpr uint32_t CASE_FRAMES = 9000;

/* Parameter ids of a file: freq 0; mode 1 on the stereo plug-in; mix last. */
std::vector<param_change> changes_for(const clap_file &file, const std::vector<param_change> &changes)
{
    const clap_id mix = static_cast<clap_id>(file.controls.size() - 1);
    std::vector<param_change> kept;
    for (param_change c : changes) {
        if (c.id == 2)
            c.id = mix;
        else if (c.id == 1 && file.channels == 1)
            continue;
        kept.push_back(c);
    }
    return kept;
}

// Each call loads the file afresh, so no carrier phase or setting carries over from the case
// before. A failed load or activation gives an empty result.
std::vector<float> clap_output(const clap_file &file, const sample_case &c)
{
    loaded_clap loaded;
    EXPECT_TRUE(load(loaded, file));
    if (loaded.instance.plugin == nullptr || !activate(loaded, c.rate))
        return {};
    return clap_process_whole(loaded.instance, signal(CASE_FRAMES, file.channels, 3), c.block,
                              changes_for(file, c.changes));
}

/* FNV-1a over the samples' bits. */
uint64_t digest(const std::vector<float> &samples)
{
    uint64_t hash = 14695981039346656037u;
    for (float sample : samples) {
        // Hashing the bits instead of the values tells 0.0 from -0.0. Taking the bytes by shifts,
        // lowest first, makes the digest independent of the machine's byte order.
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 1099511628211u;
        }
    }
    return hash;
}

std::string case_key(const clap_file &file, const sample_case &c)
{
    return std::string(file.channels == 2 ? "stereo " : "mono ") + c.name;
}

/* The digests the 64-bit Linux x86 build computed (after it matched them
 * against the LV2 plug-in), one line per case: key, then the digest in hex.
 * With RINGMOD_WRITE_CLAP_DIGESTS=FILE set, the test writes them to FILE
 * instead of checking them. */
TEST(ClapPlugins, SamplesAsOnLinuxX86_64)
{
    std::map<std::string, std::string> expected;
    std::ifstream in(RINGMOD_CLAP_DIGESTS);
    // Each line holds three words, such as "stereo blocks_of_256" and the digest; the first two
    // are joined again into the key that case_key builds.
    for (std::string key, kind, hex; in >> kind >> key >> hex;)
        expected[kind + " " + key] = hex;
    const char *write_to = std::getenv("RINGMOD_WRITE_CLAP_DIGESTS");
    std::ofstream out;
    if (write_to != nullptr)
        out.open(write_to);
    for (const clap_file &file : FILES)
        for (const sample_case &c : SAMPLE_CASES) {
            // Sixteen digits and the terminator. The zero padding keeps the width fixed, so the
            // text comparison below is exact.
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest(clap_output(file, c))));
            if (write_to != nullptr)
                out << case_key(file, c) << ' ' << hex << '\n';
            else
                EXPECT_EQ(expected[case_key(file, c)], hex) << case_key(file, c) << " in " << RINGMOD_CLAP_DIGESTS;
        }
}

#ifndef _WIN32

// A control other than the frequency or the mode is taken to be the mix. The pointer leads into
// controls, so it is valid only as long as that object.
float *control_field(control_settings &controls, uint32_t control)
{
    return control == CONTROL_FREQ ? &controls.freq : control == CONTROL_MODE ? &controls.mode : &controls.mix;
}

const loaded_plugin &lv2_plugin(uint32_t channels)
{
    for (const loaded_plugin &plugin : all_plugins())
        if (plugin.format == plugin_format::lv2 && plugin.channels == channels)
            return plugin;
    // There is no plug-in to return a reference to, so the function throws, which GoogleTest
    // reports as a failure of the running test.
    throw std::runtime_error("no LV2 plug-in");
}

/* The LV2 plug-in run in pieces that end at each change, the change applied
 * between the pieces: what a sample-accurate host does. */
std::vector<float> lv2_with_changes(const clap_file &file, double rate, const std::vector<float> &input,
                                    const std::vector<param_change> &changes)
{
    const loaded_plugin &plugin = lv2_plugin(file.channels);
    plugin_session session;
    // The fill lies far outside the signal's range, so samples that were not written stand out; a
    // session that did not start returns nothing but this fill.
    std::vector<float> output(input.size(), -7.0f);
    start_session(session, plugin, rate, control_settings{});
    if (session.handle.instance == nullptr)
        return output;
    const uint64_t frames = input.size() / file.channels;
    uint64_t at = 0;
    size_t next = 0;
    while (at < frames) {
        // Every change due by now is applied before the next piece, so of two for the same control
        // at one frame the later wins. What remains lies beyond at, hence each piece has at least
        // one frame. INSIDE_BLOCKS gives the pieces 0 to 1, 1 to 255, 255 to 257 and so on on the
        // stereo file.
        for (; next < changes.size() && changes[next].frame <= at; ++next)
            *control_field(session.controls, file.controls[changes[next].id]) = static_cast<float>(changes[next].value);
        const uint64_t end = next < changes.size() ? std::min<uint64_t>(changes[next].frame, frames) : frames;
        run_session(session, input.data() + at * file.channels, output.data() + at * file.channels,
                    static_cast<uint32_t>(end - at));
        at = end;
    }
    end_session(session);
    return output;
}

// The input here must be made with the same length and seed, 3, as in clap_output, or the two
// sides would process different audio.
TEST(ClapPlugins, EventsLandOnTheirSampleAsInLv2)
{
    for (const clap_file &file : FILES)
        for (const sample_case &c : SAMPLE_CASES)
            EXPECT_TRUE(same_samples(clap_output(file, c),
                                     lv2_with_changes(file, c.rate, signal(CASE_FRAMES, file.channels, 3),
                                                      changes_for(file, c.changes))))
                << case_key(file, c);
}

/* A host rolling from a frame of its timeline: the carrier is the
 * timeline's, so the output is the tool's for the same audio placed at that
 * frame of a file (the stand-in host and module render silence before it). */
TEST(ClapPlugins, RollingTransportPutsTheCarrierOnTheTimeline)
{
    struct start_case {
        const char *name;
        int64_t frame;
    };
    // 96017 is 2 x 48000 + 17: a start away from zero and from a whole second, so a carrier that
    // restarts at 0 cannot pass for one on the timeline.
    const start_case starts[] = {{"from 0", 0}, {"from 2 s and 17 frames", 96017}};
    for (const clap_file &file : FILES)
        for (const start_case &start : starts) {
            const control_settings controls{1000.0f, 1.0f, 0.7f};
            const std::vector<param_change> changes =
                changes_for(file, {{0, 0, controls.freq}, {0, 1, controls.mode}, {0, 2, controls.mix}});
            const std::vector<float> input = signal(5000, file.channels, 11);
            std::vector<float> placed(static_cast<size_t>(start.frame) * file.channels, 0.0f);
            placed.insert(placed.end(), input.begin(), input.end());
            const std::vector<float> whole = host_reference(48000, file.channels, controls, placed);
            // Cutting off the leading silence leaves the reference for the input alone, with the
            // carrier already advanced by start.frame frames.
            const std::vector<float> want(whole.begin() + static_cast<long>(start.frame * file.channels), whole.end());
            loaded_clap loaded;
            ASSERT_TRUE(load(loaded, file));
            ASSERT_TRUE(activate(loaded, 48000.0));
            host_transport rolling;
            rolling.present = true;
            rolling.start_frame = start.frame;
            /* Processing ran, with the settings made, before the transport
             * rolled, as in a DAW. */
            clap_process_whole(loaded.instance, signal(3000, file.channels, 12), 512, changes);
            // No changes are sent this time: the settings of the first run must survive its stop.
            // That run also moved the carrier on by 3000 frames, so the plug-in has to take its
            // position from the transport instead of counting on.
            EXPECT_TRUE(same_samples(clap_process_whole(loaded.instance, input, 512, {}, rolling), want))
                << file.id << " rolling " << start.name;
        }
}

// The flush comes before activation, so the values must be readable at once and also survive the
// activation that follows.
TEST(ClapPlugins, FlushWithoutProcessingAppliesValues)
{
    for (const clap_file &file : FILES) {
        loaded_clap loaded;
        ASSERT_TRUE(load(loaded, file));
        const clap_plugin_t *plugin = loaded.instance.plugin;
        const std::vector<param_change> mine = changes_for(file, {{0, 0, 1000.0}, {0, 1, 0.0}, {0, 2, 0.7}});
        block_events events;
        for (const param_change &c : mine) {
            clap_event_param_value_t event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = c.id;
            event.value = c.value;
            events.events.push_back(event);
        }
        // Lambdas without captures convert to the plain function pointers CLAP wants; the events
        // are found through ctx, so they must outlive the flush call.
        const clap_input_events_t in{&events, [](const clap_input_events_t *l) {
                                          return static_cast<uint32_t>(
                                              static_cast<const block_events *>(l->ctx)->events.size());
                                      },
                                      [](const clap_input_events_t *l, uint32_t i) {
                                          return &static_cast<const block_events *>(l->ctx)->events[i].header;
                                      }};
        const clap_output_events_t out{nullptr, [](const clap_output_events_t *, const clap_event_header_t *) {
                                           return true;
                                       }};
        loaded.instance.params->flush(plugin, &in, &out);
        for (const param_change &c : mine) {
            double value = -1.0;
            ASSERT_TRUE(loaded.instance.params->get_value(plugin, c.id, &value));
            // The plug-in keeps its values as floats, so 0.7 reads back as the float nearest to
            // it; comparing with the double 0.7 would fail.
            EXPECT_EQ(value, static_cast<float>(c.value)) << file.id << " parameter " << c.id;
        }
        ASSERT_TRUE(activate(loaded, 48000.0));
        const std::vector<float> input = signal(3000, file.channels, 9);
        // The CLAP side gets no events here, while the LV2 side gets the same values at frame 0.
        // They agree only if the flushed values reached the processing.
        EXPECT_TRUE(same_samples(clap_process_whole(loaded.instance, input, 700, {}),
                                 lv2_with_changes(file, 48000.0, input, mine)))
            << file.id;
    }
}

TEST(ClapPlugins, ProcessAllocatesNothingAndTakesNoLock)
{
#if !RINGMOD_COUNT_CALLS
    GTEST_SKIP() << "the sanitizers' allocator cannot be counted";
#endif
    counting = true;
    // One malloc and one free must count as 2. If the counting versions were not in use, the zeros
    // expected further down would prove nothing. The volatile pointer keeps the compiler from
    // removing the pair.
    void *volatile probe = std::malloc(16);
    std::free(probe);
    // Counting ends before the assertion, because the test framework may allocate by itself.
    counting = false;
    ASSERT_EQ(allocations.load(), 2) << "this program's malloc and free are not the ones called";

    for (const clap_file &file : FILES) {
        loaded_clap loaded;
        ASSERT_TRUE(load(loaded, file));
        ASSERT_TRUE(activate(loaded, 48000.0));
        const clap_plugin_t *plugin = loaded.instance.plugin;
        std::vector<float> buffers[4];
        for (auto &b : buffers)
            b.assign(5000, 0.25f);
        // Two inputs and two outputs are set up for either file; the mono plug-in is told of one
        // channel and uses the first of each.
        float *in[2] = {buffers[0].data(), buffers[1].data()};
        float *out[2] = {buffers[2].data(), buffers[3].data()};
        block_events events;
        for (uint32_t t : {0u, 17u, 1500u, 4999u}) {
            clap_event_param_value_t event{};
            event.header = {sizeof event, t, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = 0;
            event.value = 100.0 + t;
            events.events.push_back(event);
        }
        const block_events none;
        host_transport rolling;
        rolling.present = true;
        plugin->start_processing(plugin);
        clap_process_block(loaded.instance, in, out, 5000, events, rolling, 0); /* binds the calls */
        // The counters are cleared only now, so one-time work in the first block, such as
        // resolving library calls, is not held against the plug-in.
        allocations = 0;
        locks = 0;
        counting = true;
        for (uint32_t n : {0u, 1u, 63u, 1024u, 5000u}) {
            // The two calls cover events without a transport and a transport without events, down
            // to a block of 0 frames. clap_process_block allocates nothing itself, so whatever is
            // counted comes from the plug-in's side.
            clap_process_block(loaded.instance, in, out, n, events, {}, 0);
            clap_process_block(loaded.instance, in, out, n, none, rolling, n);
        }
        counting = false;
        plugin->stop_processing(plugin);
        EXPECT_EQ(allocations.load(), 0) << file.id;
        EXPECT_EQ(locks.load(), 0) << file.id;
    }
}

#endif

}  // namespace

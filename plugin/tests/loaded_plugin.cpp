/* Loading and driving the built plug-ins, and the stand-in host's rendering
 * of the same signal for comparison. */
#include "loaded_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lv2_atoms.h"
#include "zot_application_api.h"

namespace {

// Loads the LV2 and LADSPA libraries once and drives their plug-ins through one set of calls that
// branch on the format. A session goes through start_session, run_session any number of times and
// end_session; run_whole does this for a complete signal cut into runs. host_reference renders the
// same input through the filter module in a ZOT driver, giving tests something to compare with,
// and test_signal supplies repeatable input.
void *open_library(const char *path)
{
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run;
    // RTLD_LOCAL keeps each library's symbols out of later lookups.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return library;
}

// The libraries stay open for the life of the process, because the stored descriptors point into
// them.
std::vector<loaded_plugin> load_all()
{
    std::vector<loaded_plugin> plugins;
    void *lv2 = open_library(RINGMOD_LV2_BINARY_PATH);
    void *ladspa = open_library(RINGMOD_LADSPA_PATH);
    if (lv2 != nullptr) {
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lv2, "lv2_descriptor"));
        // Both formats list their descriptors by index and end the list with null.
        for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i) {
            const LV2_Descriptor *d = entry(i);
            const uint32_t channels = std::string(d->URI) == "urn:ringmod:stereo" ? 2 : 1;
            plugins.push_back({channels == 2 ? "lv2 stereo" : "lv2 mono", plugin_format::lv2, channels, d, nullptr});
        }
    }
    if (ladspa != nullptr) {
        auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(ladspa, "ladspa_descriptor"));
        for (unsigned long i = 0; entry != nullptr && entry(i) != nullptr; ++i) {
            const LADSPA_Descriptor *d = entry(i);
            const uint32_t channels = std::string(d->Label) == "ringmod_stereo" ? 2 : 1;
            plugins.push_back(
                {channels == 2 ? "ladspa stereo" : "ladspa mono", plugin_format::ladspa, channels, nullptr, d});
        }
    }
    if (plugins.size() != 4)
        ADD_FAILURE() << "expected 4 plug-ins (LV2 and LADSPA, mono and stereo), found " << plugins.size();
    return plugins;
}

}  // namespace

const std::vector<loaded_plugin> &all_plugins()
{
    // Built on first use and never changed, so the element addresses kept in plugin handles stay
    // valid.
    static const std::vector<loaded_plugin> plugins = load_all();
    return plugins;
}

// The handle keeps the address of the plugin argument, which must outlive it. A refused rate shows
// as a null instance, left for the caller to check. LADSPA takes whole rates, so a fraction is cut
// off: 44100.5 becomes 44100.
plugin_handle open_plugin(const loaded_plugin &plugin, double rate)
{
    void *instance = plugin.format == plugin_format::lv2
                         ? plugin.lv2->instantiate(plugin.lv2, rate, RINGMOD_LV2_BUNDLE_PATH, lv2_host_features())
                         : plugin.ladspa->instantiate(plugin.ladspa, static_cast<unsigned long>(rate));
    return {&plugin, instance};
}

void connect_plugin(const plugin_handle &handle, uint32_t port, float *data)
{
    if (handle.plugin->format == plugin_format::lv2)
        handle.plugin->lv2->connect_port(handle.instance, port, data);
    else
        handle.plugin->ladspa->connect_port(handle.instance, port, data);
}

void activate_plugin(const plugin_handle &handle)
{
    if (handle.plugin->format == plugin_format::lv2)
        handle.plugin->lv2->activate(handle.instance);
    else
        handle.plugin->ladspa->activate(handle.instance);
}

void run_plugin(const plugin_handle &handle, uint32_t frames)
{
    if (handle.plugin->format == plugin_format::lv2)
        handle.plugin->lv2->run(handle.instance, frames);
    else
        handle.plugin->ladspa->run(handle.instance, frames);
}

void close_plugin(const plugin_handle &handle)
{
    if (handle.plugin->format == plugin_format::lv2)
        handle.plugin->lv2->cleanup(handle.instance);
    else
        handle.plugin->ladspa->cleanup(handle.instance);
}

// Control ports come first: freq, mode and mix take 0 to 2 in stereo, freq and mix 0 and 1 in
// mono.
uint32_t first_audio_port(const loaded_plugin &plugin)
{
    return plugin.channels == 2 ? 3 : 2;
}

// Follows the audio inputs and outputs: 3 + 4 = 7 for stereo, 2 + 2 = 4 for mono.
uint32_t events_port(const loaded_plugin &plugin)
{
    return first_audio_port(plugin) + 2 * plugin.channels;
}

// The ports are given the addresses of these fields, so the struct must stay in place while the
// plug-in runs.
void connect_controls(const plugin_handle &handle, control_settings &controls)
{
    connect_plugin(handle, 0, &controls.freq);
    if (handle.plugin->channels == 2) {
        connect_plugin(handle, 1, &controls.mode);
        connect_plugin(handle, 2, &controls.mix);
    } else {
        connect_plugin(handle, 1, &controls.mix);
    }
}

void start_session(plugin_session &session, const loaded_plugin &plugin, double rate, const control_settings &controls)
{
    // Copied before connecting, so the ports point into the session and not at the caller's
    // settings; the session must therefore not be moved while open.
    session.controls = controls;
    session.handle = open_plugin(plugin, rate);
    // A fatal assertion only leaves this function, so callers have to test the instance themselves
    // before running.
    ASSERT_NE(session.handle.instance, nullptr) << plugin.name << " refused " << rate << " Hz";
    connect_controls(session.handle, session.controls);
    activate_plugin(session.handle);
}

void run_session(plugin_session &session, const float *interleaved_in, float *interleaved_out, uint32_t n,
                 bool in_place)
{
    const uint32_t channels = session.handle.plugin->channels;
    for (uint32_t c = 0; c < channels; ++c) {
        // The extra element gives the ports a real buffer even when n is 0. Since assign may
        // reallocate, the audio ports are connected again on every run.
        session.in[c].assign(n + 1, 0.0f);
        session.out[c].assign(n + 1, 0.0f);
        for (uint32_t i = 0; i < n; ++i)
            session.in[c][i] = interleaved_in[i * channels + c];
        // In place, input and output ports share one buffer, so the result is later read back from
        // the input side.
        float *out = in_place ? session.in[c].data() : session.out[c].data();
        connect_plugin(session.handle, first_audio_port(*session.handle.plugin) + c, session.in[c].data());
        connect_plugin(session.handle, first_audio_port(*session.handle.plugin) + channels + c, out);
    }
    run_plugin(session.handle, n);
    for (uint32_t c = 0; c < channels; ++c) {
        const float *out = in_place ? session.in[c].data() : session.out[c].data();
        for (uint32_t i = 0; i < n; ++i)
            interleaved_out[i * channels + c] = out[i];
    }
}

// Clearing the instance makes a second call, or one after a refused start, do nothing.
void end_session(plugin_session &session)
{
    if (session.handle.instance != nullptr)
        close_plugin(session.handle);
    session.handle.instance = nullptr;
}

// Run sizes are used in turn and start over when the list ends, the last run being cut to fit:
// sizes 64 and 100 over 200 frames give 64, 100 and 36. The list must hold at least one nonzero
// size, or the loop cannot advance.
std::vector<float> run_whole(const loaded_plugin &plugin, double rate, const control_settings &controls,
                             const std::vector<float> &input, const std::vector<uint32_t> &run_sizes)
{
    plugin_session session;
    // The filler lies far outside the test signal's range, so frames that were not written stand
    // out.
    std::vector<float> output(input.size(), -7.0f);
    start_session(session, plugin, rate, controls);
    if (session.handle.instance == nullptr)
        return output;
    const uint32_t frames = static_cast<uint32_t>(input.size() / plugin.channels);
    size_t turn = 0;
    for (uint32_t at = 0; at < frames; ++turn) {
        const uint32_t n = std::min(run_sizes[turn % run_sizes.size()], frames - at);
        run_session(session, input.data() + at * plugin.channels, output.data() + at * plugin.channels, n);
        at += n;
    }
    end_session(session);
    return output;
}

std::vector<float> host_reference(int32_t rate, uint32_t channels, const control_settings &controls,
                                  const std::vector<float> &input)
{
    constexpr int32_t BLOCK = 1024;
    std::vector<float> output(input.size(), -9.0f);
    zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
    EXPECT_NE(module, nullptr) << ZOT_error();
    if (module == nullptr)
        return output;
    zot_driver *driver = ZOT_open_driver(rate, static_cast<int32_t>(channels), BLOCK);
    EXPECT_EQ(ZOT_driver_use_filter(driver, module), ZOT_OK) << ZOT_error();
    zot_voice *voice = ZOT_open_voice(driver, nullptr, ZOT_FLOAT32, static_cast<int32_t>(channels), 0, ZOT_VOLUME_UNITY);
    EXPECT_EQ(ZOT_voice_use_filter(voice), ZOT_OK) << ZOT_error();
    EXPECT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Freq", controls.freq, nullptr), ZOT_OK);
    EXPECT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Mode", controls.mode, nullptr), ZOT_OK);
    EXPECT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Mix", controls.mix, nullptr), ZOT_OK);
    const int64_t frames = static_cast<int64_t>(input.size() / channels);
    // Blocks never exceed the size the driver was opened with: 48000 frames make 46 full blocks
    // and one of 896.
    for (int64_t at = 0; at < frames; at += BLOCK) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(BLOCK, frames - at));
        ZOT_voice_set_source(voice, input.data() + at * channels, n);
        EXPECT_EQ(ZOT_render(driver, output.data() + at * channels, ZOT_OUT_FLOAT32, n), n);
    }
    // The driver uses the module's filter, so it is closed before the module is unloaded.
    ZOT_close_driver(driver);
    ZOT_unload_module(module);
    return output;
}

std::vector<float> test_signal(uint32_t frames, uint32_t channels, uint32_t seed)
{
    std::vector<float> signal(static_cast<size_t>(frames) * channels);
    // The state depends on the seed alone and wraps modulo 2^32, so equal arguments give equal
    // signals.
    uint32_t state = seed * 2654435761u + 1u;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits scale to 0 up to 1, then to -0.1 up to 0.1. With tones of 0.4 and
            // 0.3 the sum stays within 0.8 of zero.
            const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.2;
            const double tone = 0.4 * std::sin(0.031 * f * (c + 1)) + 0.3 * std::sin(0.0071 * f + c);
            // Rounding to steps of 2^-23 makes each sample a 24-bit value that a float holds
            // exactly, so the cast loses nothing.
            signal[static_cast<size_t>(f) * channels + c] =
                static_cast<float>(std::nearbyint((tone + noise) * 8388608.0) / 8388608.0);
        }
    }
    return signal;
}

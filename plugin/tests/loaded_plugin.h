/* The built plug-ins as a host sees them: each loaded with dlopen through its
 * format's descriptor function, and driven through that descriptor only. */
#ifndef RINGMOD_PLUGIN_TEST_LOADED_PLUGIN_H
#define RINGMOD_PLUGIN_TEST_LOADED_PLUGIN_H

#include <cstdint>
#include <string>
#include <vector>

#include <ladspa.h>
#include <lv2/core/lv2.h>

enum class plugin_format { lv2, ladspa };

/* One plug-in of one format. */
struct loaded_plugin {
    std::string name;  /* "lv2 mono", "ladspa stereo", ... */
    plugin_format format;
    uint32_t channels;
    const LV2_Descriptor *lv2;
    const LADSPA_Descriptor *ladspa;
};

/* One instance of a loaded plug-in. */
struct plugin_handle {
    const loaded_plugin *plugin;
    void *instance;
};

/* Control values as a host sets them on the ports. */
struct control_settings {
    float freq = 2.0f;
    float mode = 1.0f;
    float mix = 0.5f;
};

/* The four plug-ins, loaded once per test program; a failure to load is a
 * test failure. */
const std::vector<loaded_plugin> &all_plugins();

plugin_handle open_plugin(const loaded_plugin &plugin, double rate);
void connect_plugin(const plugin_handle &handle, uint32_t port, float *data);
void activate_plugin(const plugin_handle &handle);
void run_plugin(const plugin_handle &handle, uint32_t frames);
void close_plugin(const plugin_handle &handle);

/* Port numbers in both formats: the controls (mono: freq, mix; stereo:
 * freq, mode, mix), then inputs, then outputs; LV2 adds the transport's atom
 * input last. */
uint32_t first_audio_port(const loaded_plugin &plugin);
uint32_t events_port(const loaded_plugin &plugin);

/* Points the plug-in's control ports at the settings' fields. */
void connect_controls(const plugin_handle &handle, control_settings &controls);

/* A running instance with its control values and per-channel buffers; the
 * controls stay connected to `controls`. */
struct plugin_session {
    plugin_handle handle;
    control_settings controls;
    std::vector<float> in[2];
    std::vector<float> out[2];
};

/* Opens, connects the controls and activates. */
void start_session(plugin_session &session, const loaded_plugin &plugin, double rate, const control_settings &controls);

/* Runs frames [at, at + n) of the interleaved input (n frames of the
 * plug-in's channel count) into the interleaved output at the same place,
 * connecting the audio ports to separate buffers, or in place when asked. */
void run_session(plugin_session &session, const float *interleaved_in, float *interleaved_out, uint32_t n,
                 bool in_place = false);

void end_session(plugin_session &session);

/* A whole interleaved signal through a fresh activated instance, in runs of
 * the given sizes (repeated in turn until the input ends). */
std::vector<float> run_whole(const loaded_plugin &plugin, double rate, const control_settings &controls,
                             const std::vector<float> &input, const std::vector<uint32_t> &run_sizes);

/* The same signal through the stand-in host and the module, as the tool
 * renders it: a float voice at unity volume, the filter's preferences set,
 * float output. */
std::vector<float> host_reference(int32_t rate, uint32_t channels, const control_settings &controls,
                                  const std::vector<float> &input);

/* frames frames of interleaved test signal: two tones and noise at 24-bit
 * resolution (each value k / 2^23), peak below 0.9. */
std::vector<float> test_signal(uint32_t frames, uint32_t channels, uint32_t seed);

#endif

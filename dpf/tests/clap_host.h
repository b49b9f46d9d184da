/* A small CLAP host of the tests' own, written from the CLAP headers that DPF
 * carries: it loads a .clap file, walks entry, factory and plug-in, and runs
 * audio through it in blocks with parameter events at their samples. */
#ifndef RINGMOD_DPF_TEST_CLAP_HOST_H
#define RINGMOD_DPF_TEST_CLAP_HOST_H

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/plugin-factory.h>

#include <cstdint>
#include <string>
#include <vector>

/* One loaded .clap file: its entry initialised, its factory found. */
struct clap_library {
    void *handle = nullptr;
    const clap_plugin_entry_t *entry = nullptr;
    const clap_plugin_factory_t *factory = nullptr;
};

/* Loads path and initialises its entry; on failure returns false with the
 * reason in error. */
bool clap_library_open(clap_library &library, const std::string &path, std::string &error);

/* Deinitialises the entry and unloads the file. */
void clap_library_close(clap_library &library);

/* One parameter value event, at a frame of the whole signal. */
struct param_change {
    uint64_t frame;
    clap_id id;
    double value;
};

/* The host's transport as it tells the plug-in: none, or rolling at rate
 * from a frame of the timeline at the first block. */
struct host_transport {
    bool present = false;
    int64_t start_frame = 0;
    double rate = 48000.0;
};

/* A created and initialised plug-in with the extensions the tests use. */
struct clap_instance {
    const clap_plugin_t *plugin = nullptr;
    const clap_plugin_params_t *params = nullptr;
    const clap_plugin_audio_ports_t *audio_ports = nullptr;
    uint32_t channels = 0;
};

/* The factory's first plug-in, created and initialised; plugin is null when
 * any step fails, with the step in error. */
clap_instance clap_create(const clap_library &library, std::string &error);

/* Deactivates (when active) and destroys. */
void clap_destroy(clap_instance &instance, bool active);

/* The value events of one block, offsets within the block, sorted by time,
 * as the plug-in sees them through clap_input_events. */
struct block_events {
    std::vector<clap_event_param_value_t> events;
};

/* One process call of frames frames: channel pointers in and out, the
 * events, the steady sample counter, and (when present) the transport at
 * its start frame plus that counter. Allocates nothing. */
clap_process_status clap_process_block(const clap_instance &instance, float *const *in, float *const *out,
                                       uint32_t frames, const block_events &events, const host_transport &transport,
                                       int64_t steady_time);

/* The whole interleaved signal through an activated, processing instance in
 * blocks of block frames, each change delivered in the block it falls in at
 * its offset; then processing stops. Returns the interleaved output. */
std::vector<float> clap_process_whole(const clap_instance &instance, const std::vector<float> &input, uint32_t block,
                                      const std::vector<param_change> &changes, const host_transport &transport = {});

/* The host record the plug-ins are created with. */
const clap_host_t *test_host();

#endif

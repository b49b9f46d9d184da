/* A VST3 factory walk of the tests' own, through DPF's interface headers
 * ("travesty"): it loads a bundle's binary, calls its module entry, lists
 * the factory's classes, creates the component, reads its buses and
 * parameters, and runs audio through its processor with parameter changes. */
#ifndef RINGMOD_DPF_TEST_VST3_HOST_H
#define RINGMOD_DPF_TEST_VST3_HOST_H

#include <cstdint>
#include <string>
#include <vector>

/* What the factory and the component say of the first class. */
struct vst3_description {
    std::string name;
    std::string category;
    int32_t inputs = 0;   /* channels of the main audio input bus */
    int32_t outputs = 0;  /* channels of the main audio output bus */
    std::vector<std::string> parameters;  /* titles, in id order */
    std::vector<uint32_t> parameter_ids;
};

/* One normalised parameter value at a frame of the whole signal. */
struct vst3_change {
    uint64_t frame;
    uint32_t id;
    double normalised;
};

/* A loaded VST3 binary with its factory; empty on failure. */
struct vst3_module {
    void *handle = nullptr;
    void *factory = nullptr; /* v3_plugin_factory** */
};

/* Loads the binary and calls its module entry; false with the reason in
 * error when a step fails. */
bool vst3_open(vst3_module &module, const std::string &binary, std::string &error);

/* Calls the module exit and unloads. */
void vst3_close(vst3_module &module);

/* The first class's description; false with the reason in error. */
bool vst3_describe(const vst3_module &module, vst3_description &description, std::string &error);

/* The plain value the component's edit controller gives for a normalised
 * value of parameter id, and the normalised value for a plain one. */
double vst3_to_plain(const vst3_module &module, uint32_t id, double normalised);
double vst3_to_normalised(const vst3_module &module, uint32_t id, double plain);

/* A component set up, active and processing, for block after block. */
struct vst3_session {
    void *component = nullptr; /* v3_component** */
    void *processor = nullptr; /* v3_audio_processor** */
    uint32_t channels = 0;
};

/* Creates the first class's component and starts it processing at rate in
 * blocks of up to max_block frames; false with the reason in error. */
bool vst3_start(const vst3_module &module, double rate, uint32_t channels, uint32_t max_block, vst3_session &session,
                std::string &error);

/* One process call: channel pointers in and out, and the changes of this
 * block (frames are offsets within it). */
bool vst3_process_block(const vst3_session &session, float *const *in, float *const *out, uint32_t frames,
                        const std::vector<vst3_change> &changes);

/* Stops processing, deactivates and releases the component. */
void vst3_stop(vst3_session &session);

/* The interleaved signal through a new component at rate in blocks of
 * block frames, each change in the queue of its block at its offset. */
std::vector<float> vst3_process_whole(const vst3_module &module, double rate, uint32_t channels,
                                      const std::vector<float> &input, uint32_t block,
                                      const std::vector<vst3_change> &changes, std::string &error);

#endif

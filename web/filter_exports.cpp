/* The web page's filter: open, connect, run and close one plug-in instance,
 * and the 16-bit conversion of its output. */
#include "filter_exports.h"

#include <new>

#include "instance.h"
#include "sample_convert.h"

namespace {

// Puts one plug-in instance behind a heap record that also holds its sample buffers, an input and
// an output row per channel. Opening a filter wires those rows to the instance, sets the default
// controls and activates it; after that a caller fills the input, runs a block and reads the
// output, as often as needed until it closes the filter. The 16-bit conversion needs no filter and
// works on one static pair of buffers that all callers share.
constexpr uint32_t BLOCK_FRAMES = 4096;

struct web_filter_record {
    plugin_instance *instance;
    float input[2][BLOCK_FRAMES];
    float output[2][BLOCK_FRAMES];
};

float pcm16_input[BLOCK_FRAMES];
int16_t pcm16_output[BLOCK_FRAMES];

web_filter_record *record(web_filter *filter)
{
    return reinterpret_cast<web_filter_record *>(filter);
}

}  // namespace

uint32_t ringmod_web_block_frames()
{
    return BLOCK_FRAMES;
}

web_filter *ringmod_web_open(double rate, uint32_t channels)
{
    plugin_instance *instance = instance_open(rate, channels);
    if (instance == nullptr)
        return nullptr;
    // The empty braces zero the sample buffers, so a run before any input is written processes
    // silence.
    auto *filter = new (std::nothrow) web_filter_record{};
    if (filter == nullptr) {
        instance_close(instance);
        return nullptr;
    }
    filter->instance = instance;
    for (uint32_t c = 0; c < CONTROL_COUNT; ++c)
        instance_set_control(instance, c, CONTROL_PORTS[c].fallback);
    // The instance is given addresses inside the record, so the record must stay where it is until
    // ringmod_web_close.
    for (uint32_t c = 0; c < channels; ++c)
        instance_connect_channel(instance, c, filter->input[c], filter->output[c]);
    instance_activate(instance);
    return reinterpret_cast<web_filter *>(filter);
}

float *ringmod_web_input(web_filter *filter, uint32_t channel)
{
    return channel < record(filter)->instance->channels ? record(filter)->input[channel] : nullptr;
}

float *ringmod_web_output(web_filter *filter, uint32_t channel)
{
    return channel < record(filter)->instance->channels ? record(filter)->output[channel] : nullptr;
}

void ringmod_web_controls(web_filter *filter, float freq, float mode, float mix)
{
    plugin_instance *instance = record(filter)->instance;
    instance_set_control(instance, CONTROL_FREQ, freq);
    instance_set_control(instance, CONTROL_MODE, mode);
    instance_set_control(instance, CONTROL_MIX, mix);
}

void ringmod_web_start(web_filter *filter, double frame)
{
    /* The carrier starts there as on a timeline that starts rolling there. */
    const bool whole = frame >= 0.0 && frame < 0x1p53;
    // NaN fails both comparisons and so starts at 0. The cast drops a fraction: 48000.7 starts at
    // 48000.
    instance_activate(record(filter)->instance);
    instance_set_transport(record(filter)->instance, {whole ? static_cast<int64_t>(frame) : 0, 1.0});
}

uint32_t ringmod_web_run(web_filter *filter, uint32_t frames)
{
    // A request for 5000 frames runs 4096 and returns 4096, so a longer span takes several calls.
    const uint32_t n = frames < BLOCK_FRAMES ? frames : BLOCK_FRAMES;
    instance_run(record(filter)->instance, 0, n);
    return n;
}

void ringmod_web_close(web_filter *filter)
{
    if (filter == nullptr)
        return;
    instance_close(record(filter)->instance);
    delete record(filter);
}

float *ringmod_web_pcm16_input()
{
    return pcm16_input;
}

int16_t *ringmod_web_pcm16_output()
{
    return pcm16_output;
}

void ringmod_web_pcm16(uint32_t n)
{
    const uint32_t count = n < BLOCK_FRAMES ? n : BLOCK_FRAMES;
    for (uint32_t i = 0; i < count; ++i)
        pcm16_output[i] = pcm16_from_build(build_from_float(pcm16_input[i]));
}

/* The plug-in instance: open, connect, activate, run in pieces through the
 * core, close. */
#include "instance.h"

#include <cmath>
#include <new>

#include "carrier_paths.h"
#include "sample_blocks.h"

namespace {

control_values read_controls(const plugin_instance *instance)
{
    float value[CONTROL_COUNT];
    for (uint32_t c = 0; c < CONTROL_COUNT; ++c)
        value[c] = instance->controls[c] != nullptr ? *instance->controls[c] : CONTROL_PORTS[c].fallback;
    return {value[CONTROL_FREQ], value[CONTROL_MODE], value[CONTROL_MIX]};
}

bool audio_connected(const plugin_instance *instance)
{
    for (uint32_t c = 0; c < instance->channels; ++c)
        if (instance->inputs[c] == nullptr || instance->outputs[c] == nullptr)
            return false;
    return true;
}

/* Frames [at, at + n) of every channel into the build buffer and back. The
 * whole piece is read before any output is written, so an output may be the
 * same buffer as any input. The build buffer is zero when the piece starts
 * (zero at open, and cleared by the conversion back as it is read). */
void run_piece(plugin_instance *instance, const modulation &m, size_t at, uint32_t n)
{
    int32_t *const rendered = instance->rendered;
    int32_t *const build = instance->build;
    if (instance->channels == 1) {
        build_from_float_block(instance->inputs[0] + at, rendered, n);
        instance->frame_count = modulate_block(m, rendered, build, n, instance->frame_count, false);
        float_from_build_block(build, instance->outputs[0] + at, n);
        return;
    }
    build_from_float_pair(instance->inputs[0] + at, instance->inputs[1] + at, rendered, n);
    instance->frame_count = modulate_block(m, rendered, build, 2 * n, instance->frame_count, true);
    float_pair_from_build(build, instance->outputs[0] + at, instance->outputs[1] + at, n);
}

}  // namespace

plugin_instance *instance_open(double rate, uint32_t channels)
{
    const float rate_f = static_cast<float>(rate);
    if ((channels != 1 && channels != 2) || !(rate_f > 0.0f) || !std::isfinite(rate_f))
        return nullptr;
    auto *instance = new (std::nothrow) plugin_instance{};
    if (instance == nullptr)
        return nullptr;
    instance->rate = rate_f;
    instance->channels = channels;
    return instance;
}

void instance_connect(plugin_instance *instance, uint32_t port, void *data)
{
    if (port < FIRST_AUDIO_PORT)
        instance->controls[port] = static_cast<const float *>(data);
    else if (port < FIRST_AUDIO_PORT + instance->channels)
        instance->inputs[port - FIRST_AUDIO_PORT] = static_cast<const float *>(data);
    else if (port < port_count(instance->channels))
        instance->outputs[port - FIRST_AUDIO_PORT - instance->channels] = static_cast<float *>(data);
}

void instance_activate(plugin_instance *instance)
{
    instance->frame_count = 0;
}

void instance_run(plugin_instance *instance, size_t frames)
{
    if (!audio_connected(instance))
        return;
    const modulation m = modulation_for(instance->rate, read_controls(instance));
    for (size_t at = 0; at < frames;) {
        const size_t left = frames - at;
        const uint32_t n = left < INSTANCE_BLOCK_FRAMES ? static_cast<uint32_t>(left) : INSTANCE_BLOCK_FRAMES;
        run_piece(instance, m, at, n);
        at += n;
    }
}

void instance_close(plugin_instance *instance)
{
    delete instance;
}

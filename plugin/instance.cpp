/* The plug-in instance: open, connect, activate, run in pieces through the
 * core, close. */
#include "instance.h"

#include <cmath>
#include <cstring>
#include <new>

#include "carrier_paths.h"
#include "sample_convert.h"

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
 * same buffer as any input. */
void run_piece(plugin_instance *instance, const modulation &m, size_t at, uint32_t n)
{
    int32_t *const rendered = instance->rendered;
    int32_t *const build = instance->build;
    if (instance->channels == 1) {
        const float *in = instance->inputs[0] + at;
        if (below_one(in, n))
            for (uint32_t i = 0; i < n; ++i)
                rendered[i] = build_from_unit_float(in[i]);
        else
            for (uint32_t i = 0; i < n; ++i)
                rendered[i] = build_from_float(in[i]);
        std::memset(build, 0, n * sizeof build[0]);
        instance->frame_count = modulate_block(m, rendered, build, n, instance->frame_count, false);
        float *out = instance->outputs[0] + at;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = float_from_build(build[i]);
        return;
    }
    const float *left = instance->inputs[0] + at;
    const float *right = instance->inputs[1] + at;
    if (below_one(left, n) && below_one(right, n)) {
        for (uint32_t i = 0; i < n; ++i) {
            rendered[2 * i] = build_from_unit_float(left[i]);
            rendered[2 * i + 1] = build_from_unit_float(right[i]);
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            rendered[2 * i] = build_from_float(left[i]);
            rendered[2 * i + 1] = build_from_float(right[i]);
        }
    }
    std::memset(build, 0, 2 * n * sizeof build[0]);
    instance->frame_count = modulate_block(m, rendered, build, 2 * n, instance->frame_count, true);
    float *out_left = instance->outputs[0] + at;
    float *out_right = instance->outputs[1] + at;
    for (uint32_t i = 0; i < n; ++i) {
        out_left[i] = float_from_build(build[2 * i]);
        out_right[i] = float_from_build(build[2 * i + 1]);
    }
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

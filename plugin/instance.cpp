/* The plug-in instance: open, connect, activate, tell the transport, run in
 * pieces through the core, close. */
#include "instance.h"

#include <cmath>
#include <cstring>
#include <new>

#include "carrier_paths.h"
#include "sample_blocks.h"

namespace {

bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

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

/* Moves the carrier to a frame of the timeline, its angle afresh. */
void relocate(carrier_state &carrier, int64_t frame)
{
    carrier.frame = frame > 0 ? static_cast<uint64_t>(frame) : 0;
    carrier.lead_in = frame < 0 ? static_cast<uint64_t>(-(frame + 1)) + 1 : 0;
    carrier.anchored = false;
}

/* The run's step and phase: a new step goes on from the angle reached. */
void follow_step(carrier_state &carrier, float step)
{
    if (!carrier.anchored) {
        carrier.phase = 0.0;
        carrier.anchored = true;
    } else if (!same_bits(step, carrier.step)) {
        modulation reached{};
        reached.step = carrier.step;
        reached.phase = carrier.phase;
        carrier.phase = continued_phase(reached, step, carrier.frame);
    }
    carrier.step = step;
}

/* The share of the ramp's current sub-block: sub-block k of K has
 * from + (to - from) * (k + 1) / K, the last one `to` itself. */
float ramp_share(const mix_ramp &ramp)
{
    if (ramp.done + 1 >= ramp.steps)
        return ramp.to;
    return static_cast<float>(ramp.from + (static_cast<double>(ramp.to) - ramp.from) * (ramp.done + 1) / ramp.steps);
}

/* A new mix starts a ramp from the share in force; the first one, or a NaN
 * at either end, is taken at once. */
void follow_mix(plugin_instance *instance, float mix)
{
    mix_ramp &ramp = instance->mix;
    if (ramp.started && same_bits(mix, ramp.to))
        return;
    const bool at_once = !ramp.started || std::isnan(mix) || std::isnan(ramp.to);
    ramp.from = ramp_share(ramp);
    ramp.to = mix;
    ramp.started = true;
    ramp.done = at_once ? ramp.steps : 0;
    ramp.step_frames_done = 0;
}

/* Modulates n frames of the rendered piece into the build buffer: the
 * ramp's sub-blocks each with their share (a held mix, which holding leaves
 * as it is), the rest with the block's own. */
void modulate_piece(plugin_instance *instance, const modulation &m, control_values controls, uint32_t n)
{
    const bool stereo = instance->channels == 2;
    const uint32_t width = instance->channels;
    mix_ramp &ramp = instance->mix;
    uint32_t at = 0;
    while (at < n && ramp.done < ramp.steps) {
        const uint32_t left = MIX_RAMP_STEP_FRAMES - ramp.step_frames_done;
        const uint32_t k = n - at < left ? n - at : left;
        controls.mix = ramp_share(ramp);
        modulation step_m = modulation_for(instance->rate, controls);
        step_m.phase = m.phase;
        instance->carrier.frame = modulate_block(step_m, instance->rendered + width * at, instance->build + width * at,
                                                 width * k, instance->carrier.frame, stereo);
        at += k;
        ramp.step_frames_done += k;
        if (ramp.step_frames_done == MIX_RAMP_STEP_FRAMES) {
            ramp.step_frames_done = 0;
            ramp.done += 1;
        }
    }
    if (at < n)
        instance->carrier.frame = modulate_block(m, instance->rendered + width * at, instance->build + width * at,
                                                 width * (n - at), instance->carrier.frame, stereo);
}

/* Frames [at, at + n) of every channel into the build buffer and back. The
 * whole piece is read before any output is written, so an output may be the
 * same buffer as any input. The build buffer is zero when the piece starts
 * (zero at open, and cleared by the conversion back as it is read). */
void run_piece(plugin_instance *instance, const modulation &m, const control_values &controls, size_t at, uint32_t n)
{
    int32_t *const rendered = instance->rendered;
    int32_t *const build = instance->build;
    if (instance->channels == 1) {
        build_from_float_block(instance->inputs[0] + at, rendered, n);
        modulate_piece(instance, m, controls, n);
        float_from_build_block(build, instance->outputs[0] + at, n);
        return;
    }
    build_from_float_pair(instance->inputs[0] + at, instance->inputs[1] + at, rendered, n);
    modulate_piece(instance, m, controls, n);
    float_pair_from_build(build, instance->outputs[0] + at, instance->outputs[1] + at, n);
}

/* Frames [first, first + frames) with the controls of this stretch. */
void run_stretch(plugin_instance *instance, size_t first, size_t frames)
{
    const control_values controls = read_controls(instance);
    modulation m = modulation_for(instance->rate, controls);
    follow_step(instance->carrier, m.step);
    m.phase = instance->carrier.phase;
    follow_mix(instance, held_mix(controls.mix));
    for (size_t at = first; at < first + frames;) {
        const size_t left = first + frames - at;
        const uint32_t n = left < INSTANCE_BLOCK_FRAMES ? static_cast<uint32_t>(left) : INSTANCE_BLOCK_FRAMES;
        run_piece(instance, m, controls, at, n);
        at += n;
    }
    if (instance->transport.rolling)
        instance->transport.expected += instance->transport.speed * static_cast<double>(frames);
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
    instance->layout = &layout_for(channels);
    const double steps = std::nearbyint(static_cast<double>(rate_f) * MIX_RAMP_SECONDS / MIX_RAMP_STEP_FRAMES);
    instance->mix.steps = steps < 1.0 ? 1 : steps > 1e6 ? 1000000 : static_cast<uint32_t>(steps);
    instance_activate(instance);
    return instance;
}

void instance_connect(plugin_instance *instance, uint32_t port, void *data)
{
    if (port >= instance->layout->count)
        return;
    const port_entry &entry = instance->layout->ports[port];
    switch (entry.kind) {
    case PORT_CONTROL:
        instance->controls[entry.which] = static_cast<const float *>(data);
        break;
    case PORT_AUDIO_IN:
        instance->inputs[entry.which] = static_cast<const float *>(data);
        break;
    case PORT_AUDIO_OUT:
        instance->outputs[entry.which] = static_cast<float *>(data);
        break;
    case PORT_EVENTS:
        break;
    }
}

void instance_connect_channel(plugin_instance *instance, uint32_t channel, const float *in, float *out)
{
    if (channel >= instance->channels)
        return;
    instance->inputs[channel] = in;
    instance->outputs[channel] = out;
}

void instance_set_control(plugin_instance *instance, uint32_t control, float value)
{
    if (control >= CONTROL_COUNT)
        return;
    instance->set_values[control] = value;
    instance->controls[control] = &instance->set_values[control];
}

void instance_activate(plugin_instance *instance)
{
    instance->carrier = carrier_state{};
    instance->transport = transport_state{};
    instance->mix.started = false;
    instance->mix.done = instance->mix.steps;
    instance->mix.step_frames_done = 0;
}

void instance_set_transport(plugin_instance *instance, const transport_position &position)
{
    transport_state &transport = instance->transport;
    const bool rolling = position.speed != 0.0 && std::isfinite(position.speed);
    if (rolling) {
        const double frame = static_cast<double>(position.frame);
        const bool follows = transport.rolling && std::fabs(frame - transport.expected) < 1.0;
        if (!follows)
            relocate(instance->carrier, position.frame);
        transport.expected = frame;
    } else {
        instance->carrier.lead_in = 0;
    }
    transport.rolling = rolling;
    transport.speed = rolling ? position.speed : 0.0;
}

void instance_run(plugin_instance *instance, size_t first, size_t frames)
{
    if (!audio_connected(instance))
        return;
    carrier_state &carrier = instance->carrier;
    /* Rolling up from a negative frame: the carrier counts on from 0, and
     * starts afresh at 0 where the timeline reaches it. */
    if (carrier.lead_in > 0 && frames > 0) {
        const size_t before = carrier.lead_in < frames ? static_cast<size_t>(carrier.lead_in) : frames;
        run_stretch(instance, first, before);
        carrier.lead_in -= before;
        if (carrier.lead_in == 0)
            relocate(carrier, 0);
        first += before;
        frames -= before;
    }
    run_stretch(instance, first, frames);
}

void instance_close(plugin_instance *instance)
{
    delete instance;
}

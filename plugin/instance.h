/* One plug-in instance, the same for every plug-in format: its ports, its own
 * carrier frame counter and its own build buffers, so that instances share
 * nothing and may run on any threads at once. */
#ifndef RINGMOD_PLUGIN_INSTANCE_H
#define RINGMOD_PLUGIN_INSTANCE_H

#include <cstddef>
#include <cstdint>

#include "controls.h"

/* Frames a run renders at a time; a longer run is rendered in pieces of this
 * many frames, with the frame counter running on across them. */
constexpr uint32_t INSTANCE_BLOCK_FRAMES = 1024;

/* Port order of both formats: the three controls (controls.h), then the
 * inputs, then the outputs, one per channel: mono in, out (3, 4); stereo
 * in_l, in_r, out_l, out_r (3 to 6). */
constexpr uint32_t FIRST_AUDIO_PORT = CONTROL_COUNT;
constexpr uint32_t port_count(uint32_t channels)
{
    return CONTROL_COUNT + 2 * channels;
}

struct plugin_instance {
    float rate;                 /* frames per second */
    uint32_t channels;          /* 1 or 2 */
    uint64_t frame_count;       /* frames run since activation */
    const float *controls[CONTROL_COUNT];
    const float *inputs[2];
    float *outputs[2];
    /* The input as build-scale values, interleaved by frame, and the buffer
     * the core adds the modulated values into. */
    alignas(32) int32_t rendered[2 * INSTANCE_BLOCK_FRAMES];
    alignas(32) int32_t build[2 * INSTANCE_BLOCK_FRAMES];
};

/* Called by a format's instantiate: a new instance for 1 or 2 channels at
 * rate frames per second, or null for another channel count, a rate that is
 * not a positive finite float, or no memory. Allocates; not real-time safe. */
plugin_instance *instance_open(double rate, uint32_t channels);

/* Called by a format's connect: points port (port order above) at data; data
 * may be the same buffer for an input and an output. Another port number is
 * ignored. Allocates nothing. */
void instance_connect(plugin_instance *instance, uint32_t port, void *data);

/* Called by a format's activate: the carrier's frame counter restarts at 0. */
void instance_activate(plugin_instance *instance);

/* Called by a format's run: reads the controls once, then converts the
 * frames' input to build scale, modulates them through the core into the
 * zeroed build buffer and converts them back to the outputs, in pieces of
 * INSTANCE_BLOCK_FRAMES. An unconnected control takes its default; a run with
 * an unconnected audio port writes nothing. Allocates nothing, takes no lock. */
void instance_run(plugin_instance *instance, size_t frames);

/* Called by a format's cleanup: frees the instance. */
void instance_close(plugin_instance *instance);

#endif

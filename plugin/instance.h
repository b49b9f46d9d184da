/* One plug-in instance, the same for every plug-in format: its ports and
 * controls, its carrier on the host's timeline, its mix ramp and its own
 * build buffers, so that instances share nothing and may run on any threads
 * at once. A format wraps it: connect or set the controls, tell the
 * transport where the host has one, run. */
#ifndef RINGMOD_PLUGIN_INSTANCE_H
#define RINGMOD_PLUGIN_INSTANCE_H

#include <cstddef>
#include <cstdint>

#include "controls.h"

/* Frames a run renders at a time; a longer run is rendered in pieces of this
 * many frames, with the carrier running on across them. */
constexpr uint32_t INSTANCE_BLOCK_FRAMES = 1024;

/* A mix change ramps linearly from the share in force to the new one in
 * sub-blocks of this many frames, each with one share, over about
 * MIX_RAMP_SECONDS (the number of sub-blocks is rounded to the nearest, at
 * least 1): at 48 kHz, 30 sub-blocks of 16 frames, 10 ms. */
constexpr uint32_t MIX_RAMP_STEP_FRAMES = 16;
constexpr double MIX_RAMP_SECONDS = 0.010;

/* Where the host's transport is, as a format reads it from its host. */
struct transport_position {
    int64_t frame;  /* the timeline's frame at the run's frame where it is told */
    double speed;   /* timeline frames per frame: 0 stopped, 1 rolling */
};

/* The carrier's place: the frame the next frame runs at, the step in force
 * and the phase carried across frequency changes. */
struct carrier_state {
    uint64_t frame;
    float step;
    double phase;
    bool anchored;       /* false: the next run starts the angle afresh, step * frame */
    uint64_t lead_in;    /* rolling from a negative frame: frames left until the timeline's 0 */
};

/* The host's transport as last told. */
struct transport_state {
    bool rolling;
    double speed;
    double expected;     /* the timeline frame the next frame runs at, while rolling */
};

/* The mix ramp: sub-block `done` of `steps` from `from` to `to`. */
struct mix_ramp {
    bool started;        /* a run has read the mix since activation */
    float from;
    float to;
    uint32_t steps;
    uint32_t done;
    uint32_t step_frames_done;  /* frames of sub-block `done` already run */
};

struct plugin_instance {
    float rate;                 /* frames per second */
    uint32_t channels;          /* 1 or 2 */
    const port_layout *layout;
    const float *controls[CONTROL_COUNT];
    float set_values[CONTROL_COUNT];  /* the values instance_set_control was given */
    const float *inputs[2];
    float *outputs[2];
    carrier_state carrier;
    transport_state transport;
    mix_ramp mix;
    /* The input as build-scale values, interleaved by frame, and the buffer
     * the core adds the modulated values into. */
    alignas(32) int32_t rendered[2 * INSTANCE_BLOCK_FRAMES];
    alignas(32) int32_t build[2 * INSTANCE_BLOCK_FRAMES];
};

/* Called by a format's instantiate: a new instance for 1 or 2 channels at
 * rate frames per second, or null for another channel count, a rate that is
 * not a positive finite float, or no memory. Allocates; not real-time safe. */
plugin_instance *instance_open(double rate, uint32_t channels);

/* Called by a format's connect: points port (the order of layout_for) at
 * data; data may be the same buffer for an input and an output. The event
 * port and other numbers are ignored (a format reads its events itself).
 * Allocates nothing. */
void instance_connect(plugin_instance *instance, uint32_t port, void *data);

/* For formats that hand over the audio buffers with each run: channel's
 * input and output, as instance_connect would point the audio ports.
 * Allocates nothing. */
void instance_connect_channel(plugin_instance *instance, uint32_t channel, const float *in, float *out);

/* For formats that set parameters by value: control (controls.h) takes value
 * from the next run on, in place of a connected port, until the port is
 * connected again. Allocates nothing, takes no lock. */
void instance_set_control(plugin_instance *instance, uint32_t control, float value);

/* Called by a format's activate: the carrier starts at frame 0, the
 * transport is not known and the mix takes its first value at once. */
void instance_activate(plugin_instance *instance);

/* Called by a format that knows the host's transport, before the frames it
 * applies to (between two instance_run calls where it falls inside a run).
 * While the transport rolls, the carrier's frame is the timeline's frame: a
 * start of the transport, or a position that does not follow from the last
 * one at its speed, moves the carrier there and starts its angle afresh. A
 * stopped transport leaves the carrier counting on. Allocates nothing,
 * takes no lock. */
void instance_set_transport(plugin_instance *instance, const transport_position &position);

/* Called by a format's run: frames [first, first + frames) of the connected
 * buffers. Reads the controls once, then converts the input to build scale,
 * modulates it through the core into the zeroed build buffer and converts it
 * back to the outputs, in pieces of INSTANCE_BLOCK_FRAMES. A frequency that
 * changed goes on from the angle the carrier has reached; a mix that changed
 * ramps (MIX_RAMP_STEP_FRAMES). An unconnected control takes its default; a
 * run with an unconnected audio port writes nothing and leaves the carrier
 * where it is. A format with events inside a run calls it once per stretch
 * between them. Allocates nothing, takes no lock. */
void instance_run(plugin_instance *instance, size_t first, size_t frames);

/* Called by a format's cleanup: frees the instance. */
void instance_close(plugin_instance *instance);

#endif

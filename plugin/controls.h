/* The plug-ins' three controls: their ports' limits and defaults, and the
 * block settings a run takes from them, computed as the module computes its
 * preferences and carrier step. */
#ifndef RINGMOD_PLUGIN_CONTROLS_H
#define RINGMOD_PLUGIN_CONTROLS_H

#include "modulate.h"

/* One control port as both plug-in formats describe it. */
struct control_port {
    const char *symbol;   /* LV2 symbol */
    const char *name;     /* name a host shows */
    float minimum;
    float maximum;
    float fallback;       /* default, and the value of an unconnected port */
};

/* The control ports in port order: freq, mode, mix. */
enum : unsigned { CONTROL_FREQ = 0, CONTROL_MODE = 1, CONTROL_MIX = 2, CONTROL_COUNT = 3 };
extern const control_port CONTROL_PORTS[CONTROL_COUNT];

/* Values of the three controls as a run reads them. */
struct control_values {
    float freq;  /* Hz */
    float mode;  /* 0: both channels get the sine; any other value: the second gets the cosine */
    float mix;   /* share of the modulated signal */
};

/* Called once per run: the block settings at rate (frames per second) for
 * these control values. The frequency is held to [1, rate / 2], the mix to
 * [0, 1]; a NaN is kept, as the module keeps it, and makes the output silent.
 * The rest is the module's own block_modulation.
 * Allocates nothing, takes no lock. */
modulation modulation_for(float rate, const control_values &controls);

#endif

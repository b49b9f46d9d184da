/* The plug-ins' controls, described once for every format: their limits,
 * defaults, units and labels, the ports of the mono and the stereo plug-in in
 * order, and the block settings a run takes from the controls, computed as
 * the module computes its preferences and carrier step. */
#ifndef RINGMOD_PLUGIN_CONTROLS_H
#define RINGMOD_PLUGIN_CONTROLS_H

#include <cstdint>

#include "modulate.h"

/* One labelled value of a control (an enumeration's choices). */
struct scale_point {
    float value;
    const char *label;
};

/* How a host should present a control. */
enum control_unit { UNIT_NONE, UNIT_HZ, UNIT_COEF };
enum : unsigned { CONTROL_LOGARITHMIC = 1u, CONTROL_INTEGER = 2u, CONTROL_ENUMERATION = 4u };

/* One control as every plug-in format describes it. */
struct control_port {
    const char *symbol;        /* LV2 symbol, parameter identifier */
    const char *name;          /* name a host shows */
    const char *ladspa_name;   /* LADSPA's port name, which carries the unit */
    const char *comment;       /* one sentence on what it does */
    float minimum;
    float maximum;
    float fallback;            /* default, and the value of an unconnected port */
    control_unit unit;
    unsigned flags;            /* CONTROL_LOGARITHMIC, CONTROL_INTEGER, CONTROL_ENUMERATION */
    const scale_point *points; /* labelled values, or null */
    uint32_t point_count;
};

/* The controls: freq, mode, mix. Read-only; the formats' descriptions and the
 * Turtle generator read it. */
enum : unsigned { CONTROL_FREQ = 0, CONTROL_MODE = 1, CONTROL_MIX = 2, CONTROL_COUNT = 3 };
extern const control_port CONTROL_PORTS[CONTROL_COUNT];

/* What a port of a plug-in carries. PORT_EVENTS is LV2's atom input of
 * transport positions; the LADSPA plug-ins end before it. */
enum port_kind { PORT_CONTROL, PORT_AUDIO_IN, PORT_AUDIO_OUT, PORT_EVENTS };

struct port_entry {
    port_kind kind;
    uint32_t which;      /* PORT_CONTROL: the control; audio: the channel */
    const char *symbol;  /* LV2 symbol of an audio or event port */
    const char *name;    /* its name */
};

/* The ports of the plug-in for 1 or 2 channels, in port order: the mono one
 * has freq and mix (its voice takes the sine only), the stereo one freq,
 * mode and mix; then the inputs, the outputs, and the event input. */
struct port_layout {
    uint32_t channels;
    uint32_t count;            /* every port, the event input included */
    uint32_t ladspa_count;     /* the ports before the event input */
    const port_entry *ports;
};

/* The layout for 1 or 2 channels (any other count gets the mono one). */
const port_layout &layout_for(uint32_t channels);

/* Values of the three controls as a run reads them. */
struct control_values {
    float freq;  /* Hz */
    float mode;  /* 0: both channels get the sine; any other value: the second gets the cosine */
    float mix;   /* share of the modulated signal */
};

/* The mix held to [0, 1], as the module holds its preference; a NaN is
 * kept, as the module keeps it, and makes the output silent. Holding a held
 * mix leaves it as it is. Allocates nothing, takes no lock. */
float held_mix(float mix);

/* The block settings at rate (frames per second) for these control values:
 * the frequency held to [1, rate / 2] (a NaN kept), the mix as held_mix,
 * then the module's own block_modulation. Allocates nothing, takes no lock. */
modulation modulation_for(float rate, const control_values &controls);

#endif

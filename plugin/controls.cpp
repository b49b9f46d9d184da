/* The controls' table, the two port layouts and the block settings of a run. */
#include "controls.h"

namespace {

/* Ordered comparisons, upper limit first: a NaN passes neither and is kept. */
float held(float wanted, float lower, float upper)
{
    if (wanted > upper)
        return upper;
    if (wanted < lower)
        return lower;
    return wanted;
}

const scale_point MODE_POINTS[] = {
    {0.0f, "Sine on both channels"},
    {1.0f, "Cosine on the right channel"},
};

// The order gives the port numbers. For a control the second value selects the row of
// CONTROL_PORTS, for audio it is the channel. Mono leaves out the mode, which concerns only a
// right channel.
const port_entry MONO_PORTS[] = {
    {PORT_CONTROL, CONTROL_FREQ, nullptr, nullptr},
    {PORT_CONTROL, CONTROL_MIX, nullptr, nullptr},
    {PORT_AUDIO_IN, 0, "in", "In"},
    {PORT_AUDIO_OUT, 0, "out", "Out"},
    {PORT_EVENTS, 0, "control", "Transport"},
};

const port_entry STEREO_PORTS[] = {
    {PORT_CONTROL, CONTROL_FREQ, nullptr, nullptr},
    {PORT_CONTROL, CONTROL_MODE, nullptr, nullptr},
    {PORT_CONTROL, CONTROL_MIX, nullptr, nullptr},
    {PORT_AUDIO_IN, 0, "in_l", "In left"},
    {PORT_AUDIO_IN, 1, "in_r", "In right"},
    {PORT_AUDIO_OUT, 0, "out_l", "Out left"},
    {PORT_AUDIO_OUT, 1, "out_r", "Out right"},
    {PORT_EVENTS, 0, "control", "Transport"},
};

// The LADSPA count is one less than the full count, 4 of 5 and 7 of 8, which drops the event port.
// That port must therefore stay last; the LV2 front also finds it as the last one.
const port_layout LAYOUTS[] = {
    {1, sizeof MONO_PORTS / sizeof MONO_PORTS[0], sizeof MONO_PORTS / sizeof MONO_PORTS[0] - 1, MONO_PORTS},
    {2, sizeof STEREO_PORTS / sizeof STEREO_PORTS[0], sizeof STEREO_PORTS / sizeof STEREO_PORTS[0] - 1, STEREO_PORTS},
};

}  // namespace

// Rows are indexed by the CONTROL_ constants, so their order must follow them.
const control_port CONTROL_PORTS[CONTROL_COUNT] = {
    {"freq", "Frequency", "Frequency (Hz)", "Carrier frequency; held to half the sample rate.", 1.0f, 24000.0f, 2.0f,
     UNIT_HZ, CONTROL_LOGARITHMIC, nullptr, 0},
    {"mode", "Mode", "Mode", "Whether the right channel gets the cosine carrier.", 0.0f, 1.0f, 1.0f, UNIT_NONE,
     CONTROL_INTEGER | CONTROL_ENUMERATION, MODE_POINTS, sizeof MODE_POINTS / sizeof MODE_POINTS[0]},
    {"mix", "Mix", "Mix", "Share of the modulated signal: 0 gives the input at the host's 24-bit precision (steps of 2^-23, "
     "held to +-256), 1 pure ring modulation.",
     0.0f, 1.0f, 0.5f, UNIT_COEF, 0, nullptr, 0},
};

const port_layout &layout_for(uint32_t channels)
{
    // Any count other than 2 gets the mono layout.
    return channels == 2 ? LAYOUTS[1] : LAYOUTS[0];
}

float held_mix(float mix)
{
    return held(mix, CONTROL_PORTS[CONTROL_MIX].minimum, CONTROL_PORTS[CONTROL_MIX].maximum);
}

modulation modulation_for(float rate, const control_values &controls)
{
    // The upper limit is half the rate, not the table's maximum: 22050 at 44100 Hz, but 48000 at
    // 96000 Hz, above the advertised 24000.
    const float freq = held(controls.freq, CONTROL_PORTS[CONTROL_FREQ].minimum, rate * 0.5f);
    // The mode is passed on as it came, without being held to its range.
    return block_modulation(rate, freq, controls.mode, held_mix(controls.mix));
}

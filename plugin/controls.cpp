/* The controls' table and the block settings of a run. */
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

}  // namespace

const control_port CONTROL_PORTS[CONTROL_COUNT] = {
    {"freq", "Frequency", 1.0f, 24000.0f, 2.0f},
    {"mode", "Mode", 0.0f, 1.0f, 1.0f},
    {"mix", "Mix", 0.0f, 1.0f, 0.5f},
};

modulation modulation_for(float rate, const control_values &controls)
{
    const float freq = held(controls.freq, 1.0f, rate * 0.5f);
    const float mix = held(controls.mix, 0.0f, 1.0f);
    return block_modulation(rate, freq, controls.mode, mix);
}

/* The controls' table and the block settings of a run. */
#include "controls.h"

namespace {

constexpr float TWO_PI_F = 6.2831855f;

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
    modulation m;
    /* 2*pi (a float) over the rate, times the frequency, in double, rounded
     * once to float. */
    m.step = static_cast<float>(static_cast<double>(TWO_PI_F) / static_cast<double>(rate) *
                                static_cast<double>(freq));
    m.wet = static_cast<double>(mix);
    m.dry = static_cast<double>(static_cast<float>(1.0 - static_cast<double>(mix)));
    m.second_cosine = controls.mode != 0.0f;
    return m;
}

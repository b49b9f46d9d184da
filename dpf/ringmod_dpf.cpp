/* The DPF front: the mono or the stereo plug-in (RINGMOD_DPF_CHANNELS) as DPF
 * builds it for VST3 and CLAP, a thin wrapper of the shared plug-in instance.
 * DPF asks for a subclass of its Plugin; it only forwards to the instance. */
#include "DistrhoPlugin.hpp"

#include <cmath>

#include "instance.h"

START_NAMESPACE_DISTRHO

namespace {

#if RINGMOD_DPF_NORMALISED_IN_FLOAT
/* Significant decimal digits of the shortest decimal that reads back as p
 * (p in [1, 24000]). */
int decimal_digits(float p)
{
    static const double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const int e = static_cast<int>(std::floor(std::log10(static_cast<double>(p))));
    for (int d = 1; d <= 9; ++d) {
        const int k = d - 1 - e;
        const double r = k >= 0 ? std::nearbyint(p * POW10[k]) / POW10[k] : std::nearbyint(p / POW10[-k]) * POW10[-k];
        if (static_cast<float>(r) == p)
            return d;
    }
    return 10;
}

/* What DPF hands the plug-in for plain value p when the host holds the
 * normalised value in single precision: DPF's normalisation in double, the
 * host's rounding to float, DPF's mapping back in double, then float. */
float through_float_normalised(float p, float lower, float upper)
{
    const double span = static_cast<double>(upper) - lower;
    const float normalised = static_cast<float>((static_cast<double>(p) - lower) / span);
    return static_cast<float>(normalised * span + lower);
}

/* The frequency for the value v that DPF gives from a normalised one. A
 * host that holds the normalised value as a float turns 1000 Hz into
 * 999.999939 on the way (the span 1 to 24000 spreads one float step of the
 * normalised value over up to two float steps of the frequency). Among v and
 * the values within two float steps of v that such a host would also turn
 * into v, the one with the shortest decimal is taken: 1000 comes back as
 * 1000, and a value a double-precision host sends exactly stays itself
 * unless a shorter decimal would have arrived as the same v. */
float frequency_from_normalised(float v, float lower, float upper)
{
    if (!(v > lower) || !(v < upper))
        return v;
    float best = v;
    int best_digits = decimal_digits(v);
    float below = v, above = v;
    for (int step = 0; step < 2; ++step) {
        below = std::nextafter(below, lower);
        above = std::nextafter(above, upper);
        for (float candidate : {below, above}) {
            if (through_float_normalised(candidate, lower, upper) != v)
                continue;
            const int digits = decimal_digits(candidate);
            if (digits < best_digits) {
                best = candidate;
                best_digits = digits;
            }
        }
    }
    return best;
}
#endif

/* The controls the plug-in shows, in parameter order: its layout's control
 * ports (the mono plug-in has no mode, since a mono voice always takes the
 * sine). */
uint32_t parameter_count()
{
    const port_layout &layout = layout_for(RINGMOD_DPF_CHANNELS);
    uint32_t count = 0;
    for (uint32_t p = 0; p < layout.count; ++p)
        count += layout.ports[p].kind == PORT_CONTROL ? 1 : 0;
    return count;
}

uint32_t parameter_control(uint32_t index)
{
    const port_layout &layout = layout_for(RINGMOD_DPF_CHANNELS);
    for (uint32_t p = 0; p < layout.count; ++p)
        if (layout.ports[p].kind == PORT_CONTROL && index-- == 0)
            return layout.ports[p].which;
    return CONTROL_FREQ;
}

class RingmodPlugin : public Plugin {
public:
    RingmodPlugin() : Plugin(parameter_count(), 0, 0)
    {
        for (uint32_t c = 0; c < CONTROL_COUNT; ++c)
            values[c] = CONTROL_PORTS[c].fallback;
        open(getSampleRate());
    }

    ~RingmodPlugin() override
    {
        instance_close(instance);
    }

protected:
    const char *getLabel() const override
    {
        return RINGMOD_DPF_CHANNELS == 2 ? "ringmod_stereo" : "ringmod_mono";
    }
    const char *getDescription() const override
    {
        return "Ring modulator: the input times a sine carrier, blended with the dry signal.";
    }
    const char *getMaker() const override { return "ringmod"; }
    const char *getLicense() const override { return ""; }
    uint32_t getVersion() const override { return d_version(3, 0, 0); }
    int64_t getUniqueId() const override
    {
        return RINGMOD_DPF_CHANNELS == 2 ? d_cconst('R', 'm', 's', 't') : d_cconst('R', 'm', 'm', 'o');
    }

    void initParameter(uint32_t index, Parameter &parameter) override
    {
        const control_port &port = CONTROL_PORTS[parameter_control(index)];
        parameter.hints = kParameterIsAutomatable;
        if (port.flags & CONTROL_INTEGER)
            parameter.hints |= kParameterIsInteger;
        if (port.flags & CONTROL_LOGARITHMIC)
            parameter.hints |= kParameterIsLogarithmic;
        parameter.name = port.name;
        parameter.symbol = port.symbol;
        parameter.description = port.comment;
        parameter.unit = port.unit == UNIT_HZ ? "Hz" : "";
        parameter.ranges.min = port.minimum;
        parameter.ranges.max = port.maximum;
        parameter.ranges.def = port.fallback;
        if ((port.flags & CONTROL_ENUMERATION) && port.point_count > 0) {
            parameter.enumValues.count = static_cast<uint8_t>(port.point_count);
            parameter.enumValues.restrictedMode = true;
            parameter.enumValues.values = new ParameterEnumerationValue[port.point_count];
            for (uint32_t i = 0; i < port.point_count; ++i)
                parameter.enumValues.values[i] = ParameterEnumerationValue(port.points[i].value, port.points[i].label);
        }
    }

    float getParameterValue(uint32_t index) const override
    {
        return values[parameter_control(index)];
    }

    void setParameterValue(uint32_t index, float value) override
    {
        const uint32_t control = parameter_control(index);
#if RINGMOD_DPF_NORMALISED_IN_FLOAT
        if (control == CONTROL_FREQ)
            value = frequency_from_normalised(value, CONTROL_PORTS[control].minimum, CONTROL_PORTS[control].maximum);
#endif
        values[control] = value;
        if (instance != nullptr)
            instance_set_control(instance, control, value);
    }

    void activate() override
    {
        if (instance != nullptr)
            instance_activate(instance);
    }

    void run(const float **inputs, float **outputs, uint32_t frames) override
    {
        if (instance == nullptr) {
            for (uint32_t c = 0; c < RINGMOD_DPF_CHANNELS; ++c)
                for (uint32_t i = 0; i < frames; ++i)
                    outputs[c][i] = 0.0f;
            return;
        }
        /* The carrier on the host's timeline: DPF's time position, a
         * stopped transport (or none) counting on. */
        const TimePosition &position = getTimePosition();
        instance_set_transport(instance, {static_cast<int64_t>(position.frame), position.playing ? 1.0 : 0.0});
        for (uint32_t c = 0; c < RINGMOD_DPF_CHANNELS; ++c)
            instance_connect_channel(instance, c, inputs[c], outputs[c]);
        instance_run(instance, 0, frames);
    }

    /* Called by DPF outside processing (at activation): the instance is made
     * anew for the rate. */
    void sampleRateChanged(double rate) override
    {
        instance_close(instance);
        open(rate);
    }

private:
    void open(double rate)
    {
        instance = instance_open(rate, RINGMOD_DPF_CHANNELS);
        if (instance == nullptr)
            return;
        for (uint32_t c = 0; c < CONTROL_COUNT; ++c)
            instance_set_control(instance, c, values[c]);
    }

    plugin_instance *instance = nullptr;
    float values[CONTROL_COUNT];

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RingmodPlugin)
};

}  // namespace

Plugin *createPlugin()
{
    return new RingmodPlugin();
}

END_NAMESPACE_DISTRHO

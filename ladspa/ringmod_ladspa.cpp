/* The LADSPA front: the library ringmod-ladspa.so with the plug-ins
 * ringmod_mono and ringmod_stereo, each a thin wrapper of the shared plug-in
 * instance, their ports described from the instance's control table. */
#include <ladspa.h>

#include <cmath>

#include "instance.h"

namespace {

/* From the range LADSPA leaves for private use (1 to 1000). */
constexpr unsigned long MONO_ID = 991;
constexpr unsigned long STEREO_ID = 992;

constexpr uint32_t MOST_PORTS = 7;

/* One plug-in's port arrays, filled from the layout when the library is
 * loaded. */
struct ladspa_ports {
    LADSPA_PortDescriptor kinds[MOST_PORTS];
    const char *names[MOST_PORTS];
    LADSPA_PortRangeHint hints[MOST_PORTS];
};

/* LADSPA's defaults are fixed points of the range: the one nearest the
 * table's default (on the logarithmic scale where the control has one), so
 * the frequency's 2 Hz becomes the minimum, 1 Hz, not the low point, 12.4 Hz;
 * the mode's 1 and the mix's middle, 0.5, are the defaults themselves. */
LADSPA_PortRangeHintDescriptor default_hint(const control_port &c)
{
    const bool logarithmic = (c.flags & CONTROL_LOGARITHMIC) != 0;
    const auto scale = [logarithmic](double x) { return logarithmic ? std::log(x) : x; };
    const double low = scale(c.minimum), high = scale(c.maximum);
    const struct {
        LADSPA_PortRangeHintDescriptor hint;
        double at;
    } points[] = {
        {LADSPA_HINT_DEFAULT_MINIMUM, low},
        {LADSPA_HINT_DEFAULT_LOW, 0.75 * low + 0.25 * high},
        {LADSPA_HINT_DEFAULT_MIDDLE, 0.5 * low + 0.5 * high},
        {LADSPA_HINT_DEFAULT_HIGH, 0.25 * low + 0.75 * high},
        {LADSPA_HINT_DEFAULT_MAXIMUM, high},
    };
    const double wanted = scale(c.fallback);
    LADSPA_PortRangeHintDescriptor best = LADSPA_HINT_DEFAULT_MINIMUM;
    double distance = HUGE_VAL;
    for (const auto &p : points)
        if (std::fabs(p.at - wanted) < distance) {
            distance = std::fabs(p.at - wanted);
            best = p.hint;
        }
    return best;
}

LADSPA_PortRangeHint control_hint(const control_port &c)
{
    LADSPA_PortRangeHintDescriptor hint = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | default_hint(c);
    if ((c.flags & CONTROL_LOGARITHMIC) != 0)
        hint |= LADSPA_HINT_LOGARITHMIC;
    if ((c.flags & CONTROL_INTEGER) != 0)
        hint |= LADSPA_HINT_INTEGER;
    return {hint, c.minimum, c.maximum};
}

ladspa_ports ports_of(const port_layout &layout)
{
    ladspa_ports p{};
    for (uint32_t i = 0; i < layout.ladspa_count && i < MOST_PORTS; ++i) {
        const port_entry &e = layout.ports[i];
        if (e.kind == PORT_CONTROL) {
            p.kinds[i] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
            p.names[i] = CONTROL_PORTS[e.which].ladspa_name;
            p.hints[i] = control_hint(CONTROL_PORTS[e.which]);
        } else {
            p.kinds[i] = (e.kind == PORT_AUDIO_IN ? LADSPA_PORT_INPUT : LADSPA_PORT_OUTPUT) | LADSPA_PORT_AUDIO;
            p.names[i] = e.name;
        }
    }
    return p;
}

const ladspa_ports MONO = ports_of(layout_for(1));
const ladspa_ports STEREO = ports_of(layout_for(2));

LADSPA_Handle instantiate_mono(const LADSPA_Descriptor *, unsigned long rate)
{
    return instance_open(static_cast<double>(rate), 1);
}

LADSPA_Handle instantiate_stereo(const LADSPA_Descriptor *, unsigned long rate)
{
    return instance_open(static_cast<double>(rate), 2);
}

void connect_port(LADSPA_Handle handle, unsigned long port, LADSPA_Data *data)
{
    auto *instance = static_cast<plugin_instance *>(handle);
    if (port < instance->layout->ladspa_count)
        instance_connect(instance, static_cast<uint32_t>(port), data);
}

void activate(LADSPA_Handle handle)
{
    instance_activate(static_cast<plugin_instance *>(handle));
}

void run(LADSPA_Handle handle, unsigned long frames)
{
    instance_run(static_cast<plugin_instance *>(handle), 0, frames);
}

void cleanup(LADSPA_Handle handle)
{
    instance_close(static_cast<plugin_instance *>(handle));
}

const LADSPA_Descriptor DESCRIPTORS[] = {
    {MONO_ID, "ringmod_mono", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Ring modulator (mono)", "ringmod", "None",
     layout_for(1).ladspa_count, MONO.kinds, MONO.names, MONO.hints, nullptr, instantiate_mono, connect_port,
     activate, run, nullptr, nullptr, nullptr, cleanup},
    {STEREO_ID, "ringmod_stereo", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Ring modulator (stereo)", "ringmod", "None",
     layout_for(2).ladspa_count, STEREO.kinds, STEREO.names, STEREO.hints, nullptr, instantiate_stereo,
     connect_port, activate, run, nullptr, nullptr, nullptr, cleanup},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor *ladspa_descriptor(unsigned long index)
{
    return index < sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] ? &DESCRIPTORS[index] : nullptr;
}

/* The LADSPA front: the library ringmod-ladspa.so with the plug-ins
 * ringmod_mono and ringmod_stereo, each a thin wrapper of the shared plug-in
 * instance. */
#include <ladspa.h>

#include "instance.h"

namespace {

/* From the range LADSPA leaves for private use (1 to 1000). */
constexpr unsigned long MONO_ID = 991;
constexpr unsigned long STEREO_ID = 992;

constexpr LADSPA_PortDescriptor CONTROL_IN = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
constexpr LADSPA_PortDescriptor AUDIO_IN = LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortDescriptor AUDIO_OUT = LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO;
constexpr LADSPA_PortRangeHintDescriptor BOUNDED = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;

/* LADSPA's defaults are fixed points of the range: the frequency's nearest to
 * 2 Hz is its minimum, 1 Hz (the logarithmic low point would be 12.4 Hz); the
 * mode's is 1 and the mix's the middle, 0.5, the defaults themselves. */
const LADSPA_PortRangeHint CONTROL_HINTS[CONTROL_COUNT] = {
    {BOUNDED | LADSPA_HINT_LOGARITHMIC | LADSPA_HINT_DEFAULT_MINIMUM, CONTROL_PORTS[CONTROL_FREQ].minimum,
     CONTROL_PORTS[CONTROL_FREQ].maximum},
    {BOUNDED | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_1, CONTROL_PORTS[CONTROL_MODE].minimum,
     CONTROL_PORTS[CONTROL_MODE].maximum},
    {BOUNDED | LADSPA_HINT_DEFAULT_MIDDLE, CONTROL_PORTS[CONTROL_MIX].minimum, CONTROL_PORTS[CONTROL_MIX].maximum},
};

const LADSPA_PortDescriptor MONO_PORTS[] = {CONTROL_IN, CONTROL_IN, CONTROL_IN, AUDIO_IN, AUDIO_OUT};
const char *const MONO_NAMES[] = {"Frequency (Hz)", "Mode", "Mix", "In", "Out"};
const LADSPA_PortRangeHint MONO_HINTS[] = {CONTROL_HINTS[0], CONTROL_HINTS[1], CONTROL_HINTS[2], {0, 0, 0},
                                           {0, 0, 0}};

const LADSPA_PortDescriptor STEREO_PORTS[] = {CONTROL_IN, CONTROL_IN, CONTROL_IN, AUDIO_IN,
                                              AUDIO_IN,   AUDIO_OUT,  AUDIO_OUT};
const char *const STEREO_NAMES[] = {"Frequency (Hz)", "Mode", "Mix", "In left", "In right", "Out left", "Out right"};
const LADSPA_PortRangeHint STEREO_HINTS[] = {CONTROL_HINTS[0], CONTROL_HINTS[1], CONTROL_HINTS[2], {0, 0, 0},
                                             {0, 0, 0},        {0, 0, 0},        {0, 0, 0}};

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
    if (port < port_count(2))
        instance_connect(static_cast<plugin_instance *>(handle), static_cast<uint32_t>(port), data);
}

void activate(LADSPA_Handle handle)
{
    instance_activate(static_cast<plugin_instance *>(handle));
}

void run(LADSPA_Handle handle, unsigned long frames)
{
    instance_run(static_cast<plugin_instance *>(handle), frames);
}

void cleanup(LADSPA_Handle handle)
{
    instance_close(static_cast<plugin_instance *>(handle));
}

const LADSPA_Descriptor DESCRIPTORS[] = {
    {MONO_ID, "ringmod_mono", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Ring modulator (mono)", "ringmod", "None", 5,
     MONO_PORTS, MONO_NAMES, MONO_HINTS, nullptr, instantiate_mono, connect_port, activate, run, nullptr,
     nullptr, nullptr, cleanup},
    {STEREO_ID, "ringmod_stereo", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Ring modulator (stereo)", "ringmod", "None",
     7, STEREO_PORTS, STEREO_NAMES, STEREO_HINTS, nullptr, instantiate_stereo, connect_port, activate, run,
     nullptr, nullptr, nullptr, cleanup},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor *ladspa_descriptor(unsigned long index)
{
    return index < sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] ? &DESCRIPTORS[index] : nullptr;
}

/* The LV2 front: the mono and stereo plug-ins of the bundle ringmod.lv2, each
 * a thin wrapper of the shared plug-in instance. */
#include <lv2/core/lv2.h>

#include <cstring>

#include "instance.h"

namespace {

constexpr const char *MONO_URI = "urn:ringmod:mono";
constexpr const char *STEREO_URI = "urn:ringmod:stereo";

LV2_Handle instantiate(const LV2_Descriptor *descriptor, double rate, const char *, const LV2_Feature *const *)
{
    const uint32_t channels = std::strcmp(descriptor->URI, STEREO_URI) == 0 ? 2 : 1;
    return instance_open(rate, channels);
}

void connect_port(LV2_Handle handle, uint32_t port, void *data)
{
    instance_connect(static_cast<plugin_instance *>(handle), port, data);
}

void activate(LV2_Handle handle)
{
    instance_activate(static_cast<plugin_instance *>(handle));
}

void run(LV2_Handle handle, uint32_t frames)
{
    instance_run(static_cast<plugin_instance *>(handle), frames);
}

void cleanup(LV2_Handle handle)
{
    instance_close(static_cast<plugin_instance *>(handle));
}

const void *extension_data(const char *)
{
    return nullptr;
}

const LV2_Descriptor DESCRIPTORS[] = {
    {MONO_URI, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data},
    {STEREO_URI, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor *lv2_descriptor(uint32_t index)
{
    return index < sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] ? &DESCRIPTORS[index] : nullptr;
}

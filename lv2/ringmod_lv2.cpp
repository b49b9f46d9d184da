/* The LV2 front: the mono and stereo plug-ins of the bundle ringmod.lv2, each
 * a thin wrapper of the shared plug-in instance that reads the host's
 * transport from time:Position objects on its atom input. */
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>

#include "instance.h"

namespace {

// Two descriptors share one set of callbacks, and the URI a host picks decides between one and two
// channels. A handle owns a plugin_instance, which holds the signal state, and adds the event
// input and the mapped URIDs. Audio and control ports go straight to the instance, while the event
// port stays here for run to read. run cuts a block at the transport events it recognises, so the
// carrier changes place at the event's frame rather than at the block's start.
constexpr const char *MONO_URI = "urn:ringmod:mono";
constexpr const char *STEREO_URI = "urn:ringmod:stereo";

/* The URIDs the transport is read with; all 0 without the host's map. */
struct transport_urids {
    LV2_URID object;
    LV2_URID blank;
    LV2_URID position;
    LV2_URID frame;
    LV2_URID speed;
    LV2_URID long_type;
    LV2_URID int_type;
    LV2_URID float_type;
    LV2_URID double_type;
};

struct lv2_plugin {
    plugin_instance *instance;
    // The index of the layout's last port, which connect_port compares against: 4 for mono, 7 for
    // stereo.
    uint32_t events_port;
    // Belongs to the host. Null until the host connects the port, which it may leave unconnected;
    // run then renders the block in one piece.
    const LV2_Atom_Sequence *events;
    transport_urids urids;
};

void map_urids(const LV2_Feature *const *features, transport_urids &u)
{
    // The feature array ends with a null pointer, and a null array is accepted too. Without the
    // map feature the URIDs keep the zeros they were created with, which position_of takes as no
    // transport.
    for (; features != nullptr && *features != nullptr; ++features) {
        if (std::strcmp((*features)->URI, LV2_URID__map) != 0)
            continue;
        const auto *map = static_cast<const LV2_URID_Map *>((*features)->data);
        u.object = map->map(map->handle, LV2_ATOM__Object);
        u.blank = map->map(map->handle, LV2_ATOM__Blank);
        u.position = map->map(map->handle, LV2_TIME__Position);
        u.frame = map->map(map->handle, LV2_TIME__frame);
        u.speed = map->map(map->handle, LV2_TIME__speed);
        u.long_type = map->map(map->handle, LV2_ATOM__Long);
        u.int_type = map->map(map->handle, LV2_ATOM__Int);
        u.float_type = map->map(map->handle, LV2_ATOM__Float);
        u.double_type = map->map(map->handle, LV2_ATOM__Double);
        return;
    }
}

/* A number atom as a double; false for another type. */
bool number_of(const transport_urids &u, const LV2_Atom *atom, double *value)
{
    if (atom == nullptr)
        return false;
    // The size is checked along with the type, so a body shorter than its type claims is not read.
    // *value is written only on success, which lets a caller set a default beforehand.
    if (atom->type == u.long_type && atom->size >= sizeof(int64_t))
        *value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long *>(atom)->body);
    else if (atom->type == u.int_type && atom->size >= sizeof(int32_t))
        *value = reinterpret_cast<const LV2_Atom_Int *>(atom)->body;
    else if (atom->type == u.float_type && atom->size >= sizeof(float))
        *value = reinterpret_cast<const LV2_Atom_Float *>(atom)->body;
    else if (atom->type == u.double_type && atom->size >= sizeof(double))
        *value = reinterpret_cast<const LV2_Atom_Double *>(atom)->body;
    else
        return false;
    return true;
}

/* A time:Position with a frame (and a speed, else rolling) as the
 * instance's transport; false for any other event. */
bool position_of(const transport_urids &u, const LV2_Atom *atom, transport_position *position)
{
    // The zero test comes first because unmapped URIDs are all 0 and would match an atom of type
    // 0. Object and Blank atoms share one layout, so both are read the same way below.
    if (u.position == 0 || (atom->type != u.object && atom->type != u.blank))
        return false;
    const auto *object = reinterpret_cast<const LV2_Atom_Object *>(atom);
    if (object->body.otype != u.position)
        return false;
    // lv2_atom_object_get writes only the pointers whose keys it finds, so these must start as
    // null; the final 0 ends its list of keys.
    const LV2_Atom *frame = nullptr;
    const LV2_Atom *speed = nullptr;
    lv2_atom_object_get(object, u.frame, &frame, u.speed, &speed, 0);
    double frame_value = 0.0;
    double speed_value = 1.0;
    if (!number_of(u, frame, &frame_value))
        return false;
    // The result is ignored on purpose: a missing or non-numeric speed leaves 1.0 in place.
    number_of(u, speed, &speed_value);
    position->frame = static_cast<int64_t>(frame_value);
    position->speed = speed_value;
    return true;
}

LV2_Handle instantiate(const LV2_Descriptor *descriptor, double rate, const char *, const LV2_Feature *const *features)
{
    const uint32_t channels = std::strcmp(descriptor->URI, STEREO_URI) == 0 ? 2 : 1;
    // The braces zero the record, so events and the URIDs have defined values before anything is
    // connected or mapped.
    auto *plugin = new (std::nothrow) lv2_plugin{};
    if (plugin == nullptr)
        return nullptr;
    plugin->instance = instance_open(rate, channels);
    // The wrapper is freed here because a host gets no handle for a failed instantiation and so
    // never calls cleanup for it.
    if (plugin->instance == nullptr) {
        delete plugin;
        return nullptr;
    }
    plugin->events_port = plugin->instance->layout->count - 1;
    map_urids(features, plugin->urids);
    return plugin;
}

void connect_port(LV2_Handle handle, uint32_t port, void *data)
{
    auto *plugin = static_cast<lv2_plugin *>(handle);
    if (port == plugin->events_port)
        plugin->events = static_cast<const LV2_Atom_Sequence *>(data);
    else
        instance_connect(plugin->instance, port, data);
}

void activate(LV2_Handle handle)
{
    instance_activate(static_cast<lv2_plugin *>(handle)->instance);
}

/* The frames between two positions are run apart, each after its position. */
void run(LV2_Handle handle, uint32_t frames)
{
    auto *plugin = static_cast<lv2_plugin *>(handle);
    uint32_t done = 0;
    if (plugin->events != nullptr) {
        LV2_ATOM_SEQUENCE_FOREACH(plugin->events, event)
        {
            transport_position position;
            if (!position_of(plugin->urids, &event->body, &position))
                continue;
            const int64_t at = event->time.frames;
            // Held between the frames already done and the block's end, so the subtraction below
            // cannot wrap and a late or out-of-order event cannot run frames twice. With 256
            // frames and a position at 100, frames 0 to 99 run first and the last call renders the
            // other 156.
            const uint32_t until = at < done ? done : at > frames ? frames : static_cast<uint32_t>(at);
            // The count is 0 when the event sits at frame 0 or where the previous position was.
            // The new transport is set only afterwards, so these frames still use the old one.
            instance_run(plugin->instance, done, until - done);
            done = until;
            instance_set_transport(plugin->instance, position);
        }
    }
    instance_run(plugin->instance, done, frames - done);
}

void cleanup(LV2_Handle handle)
{
    auto *plugin = static_cast<lv2_plugin *>(handle);
    instance_close(plugin->instance);
    delete plugin;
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
    // A host counts up from 0 until it gets null, which here comes at index 2.
    return index < sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] ? &DESCRIPTORS[index] : nullptr;
}

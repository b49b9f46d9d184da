/* The URID map and the transport sequences of the LV2 tests. */
#include "lv2_atoms.h"

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <mutex>
#include <string>

namespace {

/* URIDs are positions in a list that grows, under a lock: instances are
 * made on many threads at once. A plug-in maps at instantiate, never in run. */
std::vector<std::string> &uris()
{
    static std::vector<std::string> list;
    return list;
}

LV2_URID map_uri(LV2_URID_Map_Handle, const char *uri)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> &list = uris();
    // An ID is the list index plus one, because LV2 reserves URID 0; the first string mapped gets
    // 1, and mapping it again returns 1.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    list.emplace_back(uri);
    return static_cast<LV2_URID>(list.size());
}

LV2_URID_Map MAP = {nullptr, map_uri};
const LV2_Feature MAP_FEATURE = {LV2_URID__map, &MAP};
// The null entry ends the array, as LV2 requires of feature lists.
const LV2_Feature *const FEATURES[] = {&MAP_FEATURE, nullptr};

}  // namespace

const LV2_Feature *const *lv2_host_features()
{
    return FEATURES;
}

atom_sequence position_sequence(const std::vector<position_event> &events)
{
    atom_sequence sequence;
    // Sizes are in 8-byte words: one event gets 64 + 16 = 80 words, 640 bytes. An event with speed
    // takes 72 bytes of its 128, so the forge never runs out.
    sequence.storage.assign(64 + 16 * events.size(), 0);
    LV2_Atom_Forge forge;
    // The forge uses the same map the plug-ins are given, so both sides agree on the type IDs.
    lv2_atom_forge_init(&forge, &MAP);
    const LV2_URID position = map_uri(nullptr, LV2_TIME__Position);
    const LV2_URID frame = map_uri(nullptr, LV2_TIME__frame);
    const LV2_URID speed = map_uri(nullptr, LV2_TIME__speed);
    lv2_atom_forge_set_buffer(&forge, static_cast<uint8_t *>(sequence.data()), sequence.storage.size() * 8);
    LV2_Atom_Forge_Frame seq_frame;
    lv2_atom_forge_sequence_head(&forge, &seq_frame, 0);
    for (const position_event &e : events) {
        // The forge does not sort, so events must come with ascending offsets.
        lv2_atom_forge_frame_time(&forge, e.offset);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, position);
        lv2_atom_forge_key(&forge, frame);
        lv2_atom_forge_long(&forge, e.frame);
        if (e.has_speed) {
            lv2_atom_forge_key(&forge, speed);
            lv2_atom_forge_float(&forge, e.speed);
        }
        // Closes this object before the next event; otherwise that event would count towards its
        // size.
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &seq_frame);
    return sequence;
}

/* What an LV2 host gives the plug-ins beyond ports: a URID map, and
 * sequences of time:Position objects on the transport's atom input. */
#ifndef RINGMOD_PLUGIN_TEST_LV2_ATOMS_H
#define RINGMOD_PLUGIN_TEST_LV2_ATOMS_H

#include <cstdint>
#include <vector>

#include <lv2/core/lv2.h>

/* The features instantiate is given: a URID map of this program's own. */
const LV2_Feature *const *lv2_host_features();

/* One transport position at a frame of a run. */
struct position_event {
    uint32_t offset;   /* frame of the run it applies from */
    int64_t frame;     /* time:frame */
    float speed;       /* time:speed */
    bool has_speed;    /* false: the object carries time:frame only */
};

/* An atom sequence in 8-byte-aligned storage, as a host hands it over. */
struct atom_sequence {
    std::vector<uint64_t> storage;
    void *data() { return storage.data(); }
};

/* A sequence of the positions, in order, with room to spare; an empty list
 * gives an empty sequence. */
atom_sequence position_sequence(const std::vector<position_event> &events);

#endif

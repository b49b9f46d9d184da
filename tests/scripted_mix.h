/* The one mix operation of the tests, the golden vector and the carrier
 * comparison: renders scripted values into the filter's scratch window and
 * records what the filter handed it. */
#ifndef RINGMOD_TEST_SCRIPTED_MIX_H
#define RINGMOD_TEST_SCRIPTED_MIX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "zot_application_api.h"

/* The filter's scratch area; the mix operation's cursor starts at its
 * beginning. */
constexpr size_t SCRATCH_AREA_BYTES = ZOT_FILTER_SCRATCH_BYTES;
constexpr size_t SCRATCH_AREA_VALUES = SCRATCH_AREA_BYTES / 4;

/* The script of one mix call and what the filter handed to it. The script's
 * own address travels as the mix operation's source_1. */
struct mix_script {
    /* Written from the cursor on while the window has room. */
    std::vector<int32_t> values;
    /* When set, data_count values from here are written in place of
     * values: long runs without a copy. */
    const int32_t *data = nullptr;
    size_t data_count = 0;
    /* Where to leave the cursor, in bytes from the window's start after the
     * values are written; -1 leaves it just past the last value written. */
    ptrdiff_t cursor_bytes = -1;
    /* (value index, value) pairs written at or past where the cursor is left.
     * A real mix never does this; tests use it to see what the filter clears. */
    std::vector<std::pair<size_t, int32_t>> left_behind;
    /* Copy the whole area on entry (off for very long runs). */
    bool inspect_area = true;

    int32_t calls = 0;
    intptr_t source_1 = 0, source_2 = 0, source_3 = 0;
    intptr_t mixing_1 = 0, mixing_2 = 0, mixing_3 = 0, mixing_4 = 0, mixing_5 = 0;
    uint32_t flags = 0;
    int32_t mmx = 0;
    int32_t mmx_queries_at_entry = 0;
    int32_t **cursor = nullptr;        /* where the filter keeps the mix cursor */
    const int32_t *start = nullptr;    /* the cursor's value on entry */
    ptrdiff_t window_bytes = 0;        /* dest_end minus the cursor on entry */
    std::vector<unsigned char> area;   /* the area's bytes on entry */

    bool area_zero() const
    {
        for (unsigned char byte : area)
            if (byte != 0)
                return false;
        return !area.empty();
    }
    int32_t area_value(size_t index) const
    {
        int32_t value;
        std::memcpy(&value, area.data() + 4 * index, sizeof value);
        return value;
    }
    /* Value indices on entry that were not zero. */
    std::vector<size_t> nonzero_values() const
    {
        std::vector<size_t> found;
        for (size_t i = 0; i < area.size() / 4; ++i)
            if (area_value(i) != 0)
                found.push_back(i);
        return found;
    }
};

inline int32_t ZOT_CALL scripted_mix(intptr_t source_1, intptr_t source_2, intptr_t source_3, int32_t **dest,
                                     int32_t *dest_end, intptr_t mixing_1, intptr_t mixing_2, intptr_t mixing_3,
                                     intptr_t mixing_4, intptr_t mixing_5, uint32_t flags, int32_t mmx)
{
    auto *s = reinterpret_cast<mix_script *>(source_1);
    s->calls += 1;
    s->source_1 = source_1, s->source_2 = source_2, s->source_3 = source_3;
    s->mixing_1 = mixing_1, s->mixing_2 = mixing_2, s->mixing_3 = mixing_3;
    s->mixing_4 = mixing_4, s->mixing_5 = mixing_5;
    s->flags = flags;
    s->mmx = mmx;
    s->mmx_queries_at_entry = ZOT_mmx_query_count();
    s->cursor = dest;
    s->start = *dest;
    s->window_bytes = reinterpret_cast<char *>(dest_end) - reinterpret_cast<char *>(*dest);
    char *const start = reinterpret_cast<char *>(*dest);
    if (s->inspect_area)
        s->area.assign(start, start + SCRATCH_AREA_BYTES);
    const int32_t *const from = s->data != nullptr ? s->data : s->values.data();
    const size_t count = s->data != nullptr ? s->data_count : s->values.size();
    for (size_t i = 0; i < count; ++i) {
        if (reinterpret_cast<char *>(*dest) + sizeof from[i] > reinterpret_cast<char *>(dest_end))
            break;
        *(*dest)++ = from[i];
    }
    if (s->cursor_bytes >= 0)
        *dest = reinterpret_cast<int32_t *>(start + s->cursor_bytes);
    for (const auto &left : s->left_behind)
        std::memcpy(start + 4 * left.first, &left.second, sizeof left.second);
    return 12345;  /* the filter must not care */
}

inline const mixer_ops scripted_ops = {nullptr, scripted_mix};

constexpr uint32_t MONO = 0;
constexpr uint32_t STEREO = 1;

#endif

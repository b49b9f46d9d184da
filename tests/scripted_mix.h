/* A mix operation of the tests' own: renders scripted values into the filter's
 * scratch window and records what the filter handed it. */
#ifndef RINGMOD_TEST_SCRIPTED_MIX_H
#define RINGMOD_TEST_SCRIPTED_MIX_H

#include <gtest/gtest.h>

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
 * own address travels as the mix operation's first argument. */
struct mix_script {
    /* Written from the cursor on while the window has room. */
    std::vector<int32_t> values;
    /* Where to leave the cursor, in bytes from the window's start after the
     * values are written; -1 leaves it just past the last value written. */
    ptrdiff_t cursor_bytes = -1;
    /* (value index, value) pairs written at or past where the cursor is left.
     * A real mix never does this; tests use it to see what the filter clears. */
    std::vector<std::pair<size_t, int32_t>> left_behind;
    /* Copy the whole area on entry (off for very long runs). */
    bool inspect_area = true;

    int32_t calls = 0;
    intptr_t a1 = 0, a2 = 0, a3 = 0, a6 = 0, a7 = 0, a8 = 0, a9 = 0, a10 = 0;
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

inline int32_t ZOT_CALL scripted_mix(intptr_t a1, intptr_t a2, intptr_t a3, int32_t **dest,
                                     int32_t *dest_end, intptr_t a6, intptr_t a7, intptr_t a8,
                                     intptr_t a9, intptr_t a10, uint32_t flags, int32_t mmx)
{
    auto *s = reinterpret_cast<mix_script *>(a1);
    s->calls += 1;
    s->a1 = a1, s->a2 = a2, s->a3 = a3;
    s->a6 = a6, s->a7 = a7, s->a8 = a8, s->a9 = a9, s->a10 = a10;
    s->flags = flags;
    s->mmx = mmx;
    s->mmx_queries_at_entry = ZOT_mmx_query_count();
    s->cursor = dest;
    s->start = *dest;
    s->window_bytes = reinterpret_cast<char *>(dest_end) - reinterpret_cast<char *>(*dest);
    char *const start = reinterpret_cast<char *>(*dest);
    if (s->inspect_area)
        s->area.assign(start, start + SCRATCH_AREA_BYTES);
    for (int32_t v : s->values) {
        if (reinterpret_cast<char *>(*dest) + sizeof v > reinterpret_cast<char *>(dest_end))
            break;
        *(*dest)++ = v;
    }
    if (s->cursor_bytes >= 0)
        *dest = reinterpret_cast<int32_t *>(start + s->cursor_bytes);
    for (const auto &left : s->left_behind)
        std::memcpy(start + 4 * left.first, &left.second, sizeof left.second);
    return 12345;  /* the filter must not care */
}

const mixer_ops scripted_ops = {nullptr, scripted_mix};

/* One processing call into `dest` with a span of `span_bytes`, rendering
 * `script`; the other host arguments are 0. Returns how far the host's cursor
 * moved, in bytes. The entry's result must be 0. */
inline ptrdiff_t run_block(FLTSMP_SAMPLE_PROCESS process, sample_state *sample, mix_script &script,
                           int32_t *dest, ptrdiff_t span_bytes, uint32_t flags)
{
    int32_t *cursor = dest;
    int32_t *const end = reinterpret_cast<int32_t *>(reinterpret_cast<char *>(dest) + span_bytes);
    EXPECT_EQ(process(sample, reinterpret_cast<intptr_t>(&script), 0, 0, &cursor, end, 0, 0, 0, 0,
                      0, 0, &scripted_ops, flags),
              0);
    return reinterpret_cast<char *>(cursor) - reinterpret_cast<char *>(dest);
}

/* The same over the whole of `dest`. */
inline ptrdiff_t run_block(FLTSMP_SAMPLE_PROCESS process, sample_state *sample, mix_script &script,
                           std::vector<int32_t> &dest, uint32_t flags)
{
    return run_block(process, sample, script, dest.data(),
                     static_cast<ptrdiff_t>(dest.size() * sizeof(int32_t)), flags);
}

constexpr uint32_t MONO = 0;
constexpr uint32_t STEREO = 1;

#endif

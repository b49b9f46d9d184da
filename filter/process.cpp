/* The processing entry: render one voice's block into the scratch area with
 * the host's mix operation, then modulate it into the host's build buffer. */
#include <cstddef>
#include <cstring>

#include "filter_entries.h"
#include "carrier_paths.h"

namespace {

/* The scratch window matches the host's span in bytes, held to the area: a
 * span above SCRATCH_BYTES gets the whole area, a negative one nothing. */
uint32_t window_bytes(const int32_t *dest_base, const int32_t *dest_end)
{
    const ptrdiff_t span = reinterpret_cast<const char *>(dest_end) -
                           reinterpret_cast<const char *>(dest_base);
    if (span <= 0)
        return 0;
    return span > static_cast<ptrdiff_t>(SCRATCH_BYTES) ? SCRATCH_BYTES : static_cast<uint32_t>(span);
}

}  // namespace

extern "C" int32_t ZOT_CALL FLTSMP_sample_process(sample_state *sample, intptr_t source_1,
                                                  intptr_t source_2, intptr_t source_3,
                                                  int32_t **dest, int32_t *dest_end,
                                                  intptr_t mixing_1, intptr_t mixing_2,
                                                  intptr_t mixing_3, intptr_t mixing_4,
                                                  intptr_t mixing_5, intptr_t /* host_value */,
                                                  const mixer_ops *ops, uint32_t flags)
{
    if (sample == nullptr || scratch_buffer == nullptr)
        return 0;

    /* The step comes from the voice's own copy of the rate, taken at open. */
    const modulation m = block_modulation(sample->output_rate, sample->freq, sample->mode, sample->mix);
    /* The last pass cleared the values it read; what lies between them and
     * the last rendered byte (a value's first bytes, or a new area) is
     * cleared here. */
    char *const area = reinterpret_cast<char *>(scratch_buffer);
    std::memset(area + scratch_cleared_bytes, 0, scratch_dirty_bytes - scratch_cleared_bytes);

    int32_t *const dest_base = *dest;
    const uint32_t window = window_bytes(dest_base, dest_end);
    int32_t *cursor = scratch_buffer;
    int32_t *const scratch_end =
        reinterpret_cast<int32_t *>(reinterpret_cast<char *>(scratch_buffer) + window);

    const int32_t mmx = PUV_MMX_available();
    ops->mix(source_1, source_2, source_3, &cursor, scratch_end, mixing_1, mixing_2, mixing_3,
             mixing_4, mixing_5, flags, mmx);

    /* The operation must stay inside the window; whatever it claims beyond
     * that is not taken, so nothing past the host's span is touched. */
    ptrdiff_t rendered = reinterpret_cast<char *>(cursor) - reinterpret_cast<char *>(scratch_buffer);
    if (rendered < 0)
        rendered = 0;
    if (rendered > static_cast<ptrdiff_t>(window))
        rendered = window;
    scratch_dirty_bytes = static_cast<uint32_t>(rendered);
    const uint32_t n = scratch_dirty_bytes / 4;

    sample->frame_count = modulate_block_clearing(m, scratch_buffer, dest_base, n, sample->frame_count,
                                                  (flags & ZOT_FLAG_STEREO) != 0);
    scratch_cleared_bytes = 4 * n;

    *dest = dest_base + n;
    return 0;
}

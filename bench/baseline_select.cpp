/* The block entry of a benchmark module: one of the baselines in place of
 * the core's path choice. BASELINE 1 is the libm formula, 2 the unfused libm
 * formula, 3 the data-only floor. */
#include <cstring>

#include "baseline_passes.h"
#include "carrier_paths.h"

uint64_t modulate_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                        uint64_t frame_count, bool stereo)
{
#if BASELINE == 1
    return libm_block(m, scratch, dest, n, frame_count, stereo);
#elif BASELINE == 2
    return libm_unfused_block(m, scratch, dest, n, frame_count, stereo);
#else
    return floor_block(m, scratch, dest, n, frame_count, stereo);
#endif
}

/* The baselines read the scratch values and clear them after, with memset,
 * as the module did before its pass cleared them itself. */
uint64_t modulate_block_clearing(const modulation &m, int32_t *scratch, int32_t *dest, uint32_t n,
                                 uint64_t frame_count, bool stereo)
{
    const uint64_t after = modulate_block(m, scratch, dest, n, frame_count, stereo);
    std::memset(scratch, 0, n * sizeof(int32_t));
    return after;
}

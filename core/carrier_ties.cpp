/* The vector passes' rare path, shared by every width: the values whose
 * vector result lies next to a rounding tie are taken back and recomputed on
 * the scalar pass, and counted. Compiled for the build's own instruction set. */
#include <atomic>

#include "carrier_paths.h"
#include "carrier_vector.h"

namespace {

/* Values handed to the scalar pass since the module was loaded, over all
 * threads; counted here only, on the rare path. */
std::atomic<uint64_t> recomputed_values{0};

}  // namespace

void recompute_near_ties(const modulation &m, const int32_t *scratch, int32_t *dest, const uint64_t *q_bits,
                         uint32_t count, uint64_t frame, bool stereo)
{
    uint64_t recomputed = 0;
    for (uint32_t j = 0; j < count; ++j) {
        if ((q_bits[j] & ((uint64_t{1} << FRACTION_BITS) - 1)) >= static_cast<uint64_t>(TIE_UNITS))
            continue;
        const uint32_t added = static_cast<uint32_t>(q_bits[j] >> FRACTION_BITS);
        dest[j] = static_cast<int32_t>(static_cast<uint32_t>(dest[j]) - added);
        if (stereo)
            modulate_value(m, scratch[j], &dest[j], frame + j / 2, (j & 1) != 0 && m.second_cosine);
        else
            modulate_value(m, scratch[j], &dest[j], frame + j, false);
        recomputed += 1;
    }
    recomputed_values.fetch_add(recomputed, std::memory_order_relaxed);
}

uint64_t carrier_recomputed_values()
{
    return recomputed_values.load(std::memory_order_relaxed);
}

/* The benchmarks' floor: the scalar passes' blend, rounding and wrap-around
 * add with every carrier 1.0, so no sine or cosine is taken. A diagnostic,
 * built only into the benchmark's floor module. */
#include <cmath>

#include "carrier_paths.h"

namespace {

inline void add_blend(int32_t *dest, int32_t value, const modulation &m)
{
    const double v = static_cast<double>(value);
    const double y = m.wet * v + m.dry * v;
    if (y != y)
        return;
    const int64_t k = std::llrint(y);
    *dest = static_cast<int32_t>(static_cast<uint32_t>(*dest) + static_cast<uint32_t>(k));
}

}  // namespace

uint64_t modulate_mono_floor(const modulation &m, const int32_t *scratch, int32_t *dest,
                             uint32_t n, uint64_t frame_count)
{
    for (uint32_t i = 0; i < n; ++i)
        add_blend(&dest[i], scratch[i], m);
    return frame_count + n;
}

uint64_t modulate_stereo_floor(const modulation &m, const int32_t *scratch, int32_t *dest,
                               uint32_t n, uint64_t frame_count)
{
    for (uint32_t i = 0; i < n; ++i)
        add_blend(&dest[i], scratch[i], m);
    return frame_count + (n + 1) / 2;
}

/* The benchmarks' baseline: the plain scalar formula with libm's sin and cos
 * once each per frame (the sine alone where no value takes the cosine),
 * llrint and the wrap-around add. Built only into the benchmark's libm
 * module; not bit-exact with the scalar passes, which use the module's own
 * sine and cosine. */
#include <cmath>

#include "blend.h"
#include "carrier_paths.h"

namespace {

inline double angle(const modulation &m, uint64_t frame)
{
    const double product = static_cast<double>(m.step) * static_cast<double>(frame);
    return product + m.phase;
}

}  // namespace

uint64_t modulate_mono_libm(const modulation &m, const int32_t *scratch, int32_t *dest,
                            uint32_t n, uint64_t frame_count)
{
    for (uint32_t i = 0; i < n; ++i, ++frame_count)
        add_blend(&dest[i], scratch[i], std::sin(angle(m, frame_count)), m);
    return frame_count;
}

uint64_t modulate_stereo_libm(const modulation &m, const int32_t *scratch, int32_t *dest,
                              uint32_t n, uint64_t frame_count)
{
    uint32_t i = 0;
    for (; i + 1 < n; i += 2, ++frame_count) {
        const double a = angle(m, frame_count);
        const double s = std::sin(a);
        add_blend(&dest[i], scratch[i], s, m);
        add_blend(&dest[i + 1], scratch[i + 1], m.second_cosine ? std::cos(a) : s, m);
    }
    if (i < n) {
        add_blend(&dest[i], scratch[i], std::sin(angle(m, frame_count)), m);
        ++frame_count;
    }
    return frame_count;
}

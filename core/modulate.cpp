/* Ring modulation value by value: the carrier is evaluated directly from the
 * frame counter (no table, no running oscillator), so it runs on exactly
 * across blocks. Built without floating-point contraction: the blend is two
 * products and an add, each rounded to double. The carrier's sine and cosine
 * are the module's own, so that every build gives the same bits. */
#include <cmath>

#include "blend.h"
#include "carrier.h"
#include "modulate.h"

namespace {

/* 2*pi as the nearest double: the one modulus of a carried phase. */
constexpr double TWO_PI = 0x1.921fb54442d18p+2;

inline double angle(const modulation &m, uint64_t frame)
{
    const double product = static_cast<double>(m.step) * frame_as_double(frame);
    return product + m.phase;
}

}  // namespace

double carrier_angle(const modulation &m, uint64_t frame)
{
    return angle(m, frame);
}

double continued_phase(const modulation &from, float new_step, uint64_t frame)
{
    const double product = static_cast<double>(new_step) * frame_as_double(frame);
    const double phase = std::fmod(angle(from, frame) - product, TWO_PI);
    return std::isfinite(phase) ? phase : 0.0;
}

uint64_t modulate_mono(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                       uint64_t frame_count)
{
    for (uint32_t i = 0; i < n; ++i, ++frame_count)
        add_blend(&dest[i], scratch[i], carrier_sin(angle(m, frame_count)), m);
    return frame_count;
}

void modulate_value(const modulation &m, int32_t value, int32_t *dest, uint64_t frame, bool cosine)
{
    const double a = angle(m, frame);
    add_blend(dest, value, cosine ? carrier_sin_cos(a).cos : carrier_sin(a), m);
}

uint64_t modulate_stereo(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                         uint64_t frame_count)
{
    uint32_t i = 0;
    for (; i + 1 < n; i += 2, ++frame_count) {
        const double a = angle(m, frame_count);
        if (m.second_cosine) {
            const sin_cos carrier = carrier_sin_cos(a);
            add_blend(&dest[i], scratch[i], carrier.sin, m);
            add_blend(&dest[i + 1], scratch[i + 1], carrier.cos, m);
        } else {
            const double s = carrier_sin(a);
            add_blend(&dest[i], scratch[i], s, m);
            add_blend(&dest[i + 1], scratch[i + 1], s, m);
        }
    }
    if (i < n) {
        add_blend(&dest[i], scratch[i], carrier_sin(angle(m, frame_count)), m);
        ++frame_count;
    }
    return frame_count;
}

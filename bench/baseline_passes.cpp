/* The benchmarks' baselines: the libm formula, fusible and unfused, and the
 * data-only floor. Compiled without floating-point contraction, as the
 * module's passes are. */
#include "baseline_passes.h"

#include <cmath>

#include "blend.h"

namespace {

double libm_sin(double x)
{
    return std::sin(x);
}

double libm_cos(double x)
{
    return std::cos(x);
}

/* Read anew at every call: the compiler cannot see which functions run. */
double (*volatile sin_of)(double) = libm_sin;
double (*volatile cos_of)(double) = libm_cos;

inline double angle(const modulation &m, uint64_t frame)
{
    const double product = static_cast<double>(m.step) * static_cast<double>(frame);
    return product + m.phase;
}

/* The formula frame by frame; Sin and Cos are the plain calls or the calls
 * through the pointers. */
template <typename Sin, typename Cos>
uint64_t formula_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                       uint64_t frame_count, bool stereo, Sin sin_fn, Cos cos_fn)
{
    if (!stereo) {
        for (uint32_t i = 0; i < n; ++i, ++frame_count)
            add_blend(&dest[i], scratch[i], sin_fn(angle(m, frame_count)), m);
        return frame_count;
    }
    uint32_t i = 0;
    for (; i + 1 < n; i += 2, ++frame_count) {
        const double a = angle(m, frame_count);
        const double s = sin_fn(a);
        add_blend(&dest[i], scratch[i], s, m);
        add_blend(&dest[i + 1], scratch[i + 1], m.second_cosine ? cos_fn(a) : s, m);
    }
    if (i < n) {
        add_blend(&dest[i], scratch[i], sin_fn(angle(m, frame_count)), m);
        ++frame_count;
    }
    return frame_count;
}

}  // namespace

uint64_t libm_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                    uint64_t frame_count, bool stereo)
{
    return formula_block(
        m, scratch, dest, n, frame_count, stereo, [](double x) { return std::sin(x); },
        [](double x) { return std::cos(x); });
}

uint64_t libm_unfused_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count, bool stereo)
{
    return formula_block(
        m, scratch, dest, n, frame_count, stereo, [](double x) { return sin_of(x); },
        [](double x) { return cos_of(x); });
}

uint64_t floor_block(const modulation &, const int32_t *scratch, int32_t *dest, uint32_t n,
                     uint64_t frame_count, bool stereo)
{
    for (uint32_t i = 0; i < n; ++i)
        dest[i] = static_cast<int32_t>(static_cast<uint32_t>(dest[i]) + static_cast<uint32_t>(scratch[i]));
    return frame_count + (stereo ? (n + 1) / 2 : n);
}

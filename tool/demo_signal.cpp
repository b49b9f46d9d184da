/* Synthesis of the demo signal, computed from the frame index alone. */
#include "demo_signal.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double PART_SECONDS = 2.0; /* chord, then sweep */
constexpr double CHORD_HZ[] = {220.0, 277.18, 329.63, 440.0};
constexpr double SWEEP_FROM_HZ = 80.0;
constexpr double SWEEP_TO_HZ = 6000.0;
constexpr double FADE_SECONDS = 0.02;

/* Short fades at both ends of a part keep its edges from clicking. */
double fade(double t, double length)
{
    const double in = t / FADE_SECONDS;
    const double out = (length - t) / FADE_SECONDS;
    const double g = in < out ? in : out;
    return g < 1.0 ? (g > 0.0 ? g : 0.0) : 1.0;
}

double chord(double t)
{
    double sum = 0.0;
    for (double hz : CHORD_HZ)
        sum += std::sin(2.0 * PI * hz * t);
    return 0.15 * sum * fade(t, PART_SECONDS);
}

/* Exponential sweep: the phase is the integral of a frequency that grows by
 * the same ratio every second. */
double sweep(double t)
{
    const double rate = std::log(SWEEP_TO_HZ / SWEEP_FROM_HZ) / PART_SECONDS;
    const double phase = 2.0 * PI * SWEEP_FROM_HZ * (std::exp(rate * t) - 1.0) / rate;
    return 0.5 * std::sin(phase) * fade(t, PART_SECONDS);
}

}  // namespace

int64_t demo_frames()
{
    return static_cast<int64_t>(2 * PART_SECONDS * DEMO_RATE);
}

int64_t demo_fill(int64_t first, int32_t frames, float *out)
{
    const int64_t total = demo_frames();
    int64_t count = total - first;
    if (count > frames)
        count = frames;
    if (count < 0)
        count = 0;
    const int64_t part_frames = static_cast<int64_t>(PART_SECONDS * DEMO_RATE);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t frame = first + i;
        const double value = frame < part_frames
                                 ? chord(static_cast<double>(frame) / DEMO_RATE)
                                 : sweep(static_cast<double>(frame - part_frames) / DEMO_RATE);
        out[2 * i] = static_cast<float>(value);
        out[2 * i + 1] = static_cast<float>(value);
    }
    return count;
}

/* The per-value ring modulation of one rendered block: carrier, blend,
 * rounding and wrap-around add into the build buffer. */
#ifndef RINGMOD_MODULATE_H
#define RINGMOD_MODULATE_H

#include <cstdint>
#include <cstring>

/* What one call of the processing entry fixes for its whole block. */
struct modulation {
    float step;          /* carrier step, radians per frame */
    double wet;          /* share of the modulated value */
    double dry;          /* share of the unmodulated value */
    bool second_cosine;  /* stereo: the second value of a frame gets the cosine */
    double phase;        /* added to the carrier's angle: fl(fl(step * t) + phase); 0 in the module */
};

/* The block settings for a carrier of freq Hz at rate frames per second and
 * the given mode and mix: the step is 2*pi (a float) over the rate, times the
 * frequency, in double, rounded once to float; wet is the mix, dry is 1 - mix
 * rounded to float; the second value of a stereo frame gets the cosine unless
 * the mode is +0 or -0, read from its bits, because a comparison in a
 * floating-point register takes a denormal for zero under DAZ; the phase is
 * 0, which leaves every angle as it is. Called once
 * per block by the module's processing entry and the plug-ins' run, so that
 * both compute the same samples. Allocates nothing. Static, so that a file
 * built with other instruction sets (the AVX2 passes) never lends its copy to
 * the rest. */
static inline modulation block_modulation(float rate, float freq, float mode, float mix)
{
    constexpr float TWO_PI_F = 6.2831855f;
    uint32_t mode_bits;
    std::memcpy(&mode_bits, &mode, sizeof mode_bits);
    modulation m;
    m.step = static_cast<float>(static_cast<double>(TWO_PI_F) / static_cast<double>(rate) *
                                static_cast<double>(freq));
    m.wet = static_cast<double>(mix);
    m.dry = static_cast<double>(static_cast<float>(1.0 - static_cast<double>(mix)));
    m.second_cosine = (mode_bits & 0x7FFFFFFFu) != 0;
    m.phase = 0.0;
    return m;
}

/* The carrier's angle at frame t: the product step * t rounded to double,
 * then the phase added and rounded again, two operations, never fused, as
 * every pass forms it. A phase of 0 gives the product itself (a product of
 * -0 becomes +0, whose sine blends to the same integers). Allocates nothing. */
double carrier_angle(const modulation &m, uint64_t frame);

/* The phase that lets a carrier of step new_step go on from the angle that
 * `from` has reached at frame t: fl(fl(new_step * t) + phase) is that angle
 * less whole turns, to within the roundings of the products. The result is
 * reduced by an exact fmod with one fixed double 2*pi, so it is the same on
 * every build and lies within (-2*pi, 2*pi); a NaN or infinite angle gives 0.
 * Called by the plug-ins when the frequency changes; allocates nothing. */
double continued_phase(const modulation &from, float new_step, uint64_t frame);

/* Mono: value i gets the sine of frame frame_count + i. Returns the frame
 * counter after the block. Allocates nothing. */
uint64_t modulate_mono(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                       uint64_t frame_count);

/* Stereo: values 2j and 2j + 1 share frame frame_count + j. An odd last value
 * is the first of a frame of its own. Returns the frame counter after the
 * block. Allocates nothing. */
uint64_t modulate_stereo(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                         uint64_t frame_count);

/* One value exactly as the passes above treat it: its carrier is the sine of
 * frame's angle, or the cosine when `cosine` is set. The vector paths call it
 * for the values they cannot decide themselves. */
void modulate_value(const modulation &m, int32_t value, int32_t *dest, uint64_t frame, bool cosine);

#endif

/* The per-value ring modulation of one rendered block: carrier, blend,
 * rounding and wrap-around add into the build buffer. */
#ifndef RINGMOD_MODULATE_H
#define RINGMOD_MODULATE_H

#include <cstdint>

/* What one call of the processing entry fixes for its whole block. */
struct modulation {
    float step;          /* carrier step, radians per frame */
    double wet;          /* share of the modulated value */
    double dry;          /* share of the unmodulated value */
    bool second_cosine;  /* stereo: the second value of a frame gets the cosine */
};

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

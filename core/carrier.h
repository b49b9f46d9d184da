/* Sine and cosine of the carrier angle, computed alike on every build: plain
 * IEEE double arithmetic and integers only, no libm, no x87 and no fused
 * multiply-add, so every build of the module produces the same bits. */
#ifndef RINGMOD_CARRIER_H
#define RINGMOD_CARRIER_H

#include <cstdint>

struct sin_cos {
    double sin;
    double cos;
};

/* sin(angle), within one unit in the last place; NaN for NaN or infinity.
 * Called once per frame by the modulation passes; allocates nothing. */
double carrier_sin(double angle);

/* sin(angle) and cos(angle) from one argument reduction; each value as
 * carrier_sin would give it. */
sin_cos carrier_sin_cos(double angle);

/* carrier_sin_cos with the exact reduction against the digits of 2/pi for
 * every angle from 2^20 * pi/2 on, where carrier_sin_cos reduces angles below
 * 2^36 by pieces of pi/2. For the tests, which hold the two to the same bits;
 * slow, never called by the passes. */
sin_cos carrier_sin_cos_by_table(double angle);

/* A frame counter as the nearest double, converted through exact 16-bit
 * pieces: a 32-bit x86 build would otherwise go through the x87 unit, whose
 * precision the calling program may have lowered. */
double frame_as_double(uint64_t frame);

#endif

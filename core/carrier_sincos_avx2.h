/* The module's own sine and cosine (carrier.h) four angles at a time with
 * AVX2, for angles below the medium reduction's limit: the same IEEE double
 * operations in the same order, lane by lane, so the same bits. */
#ifndef RINGMOD_CARRIER_SINCOS_AVX2_H
#define RINGMOD_CARRIER_SINCOS_AVX2_H

#include <cstdint>

/* Above 2^20 quarter turns the scalar code reduces the angle another way
 * (Payne-Hanek), which the four-lane version does not replicate. */
constexpr double REPLICA_ANGLE_LIMIT = 0x1.921fb54442d18p+20;

/* Stores sin and cos of count angles (a multiple of 4), each bit for bit
 * what carrier_sin_cos gives in the current rounding mode, for every angle
 * with |angle| < REPLICA_ANGLE_LIMIT; other angles (larger, infinite or NaN)
 * get meaningless values that the caller must not use. Needs a CPU with AVX2;
 * allocates nothing. Called by its test and the library comparison only: it
 * runs slower than glibc's vector sine plus cosine (bench/README.md). */
void carrier_sin_cos_avx2(const double *angles, double *sines, double *cosines, uint32_t count);

#endif

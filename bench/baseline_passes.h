/* The benchmarks' baselines, with the block entry's contract (modulate_block
 * in carrier_paths.h): the plain formula on libm's sine and cosine, and a
 * floor that only moves the data. None is bit-exact with the module. */
#ifndef RINGMOD_BENCH_BASELINE_PASSES_H
#define RINGMOD_BENCH_BASELINE_PASSES_H

#include <cstdint>

#include "modulate.h"

/* libm's sin (and cos for the second value of a stereo frame in mode 1) once
 * per frame, llrint and the wrap-around add, as the compiler sees fit: GCC
 * turns a frame's sin and cos of one angle into one sincos call. */
uint64_t libm_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                    uint64_t frame_count, bool stereo);

/* The same formula with sin and cos called through volatile function
 * pointers, so that nothing fuses them: two calls per stereo frame in mode
 * 1, one sine per frame otherwise. The benchmarks' baseline. */
uint64_t libm_unfused_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                            uint64_t frame_count, bool stereo);

/* Data only: each scratch value added into dest with wrap-around, no
 * arithmetic on doubles, no carrier. With the clear and the render around it,
 * what a block costs at the least. */
uint64_t floor_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                     uint64_t frame_count, bool stereo);

#endif

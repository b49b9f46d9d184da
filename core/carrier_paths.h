/* The block entry and its carrier paths: the scalar passes, and vector passes
 * (AVX2 with FMA, AVX-512F) that give the same integers as the scalar
 * passes, one chosen when the module is loaded. */
#ifndef RINGMOD_CARRIER_PATHS_H
#define RINGMOD_CARRIER_PATHS_H

#include <cstdint>

#include "carrier_choice.h"
#include "modulate.h"

/* Called by the processing entry once per block: modulates the n rendered
 * values into dest on the path chosen when the module was loaded, or on the
 * scalar passes where a vector path cannot promise the scalar result. Returns
 * the frame counter after the block. Allocates nothing, takes no lock. */
uint64_t modulate_block(const modulation &m, const int32_t *scratch, int32_t *dest, uint32_t n,
                        uint64_t frame_count, bool stereo);

/* modulate_block that also leaves the n scratch values zero, each cleared in
 * the pass once it is read: the processing entry's call, so that the area
 * is clean for the next block without a separate clear. Allocates nothing,
 * takes no lock. */
uint64_t modulate_block_clearing(const modulation &m, int32_t *scratch, int32_t *dest, uint32_t n,
                                 uint64_t frame_count, bool stereo);

/* modulate_block on the given path, for the tests and benchmarks that run
 * every path the CPU has: a path the CPU lacks (above widest_carrier_path())
 * must not be asked for. Blocks the vector path cannot promise take the
 * scalar passes, as in modulate_block. A non-null `cleared` must be the
 * scratch values themselves, writable: they are left zero, as
 * modulate_block_clearing leaves them. Allocates nothing. */
uint64_t modulate_block_on(carrier_path path, const modulation &m, const int32_t *scratch, int32_t *dest,
                           uint32_t n, uint64_t frame_count, bool stereo, int32_t *cleared = nullptr);

/* The path modulate_block takes for blocks that fit the vector path: the
 * CPU's widest, narrowed by RINGMOD_CARRIER when the module was loaded. For
 * tests and benchmarks, which say what they compared. */
carrier_path chosen_carrier_path();

/* chosen_carrier_path() by name: "avx512", "avx2" or "scalar". */
const char *carrier_path_name();

/* How many values the vector passes have handed to the scalar pass next to
 * a rounding tie since the module was loaded, over all threads. For the
 * benchmarks, which report it as a share of the values; 0 on a build without
 * the vector passes. Never called by the module itself. */
uint64_t carrier_recomputed_values();

#endif

/* Which carrier path a CPU can take: the vector extensions it has and the
 * operating system saves, and the narrowing that RINGMOD_CARRIER asks for. */
#ifndef RINGMOD_CARRIER_CHOICE_H
#define RINGMOD_CARRIER_CHOICE_H

/* The carrier paths, each needing more of the CPU than the one before: the
 * scalar passes (every build), AVX2 with FMA, and AVX-512F. */
enum carrier_path { CARRIER_SCALAR, CARRIER_AVX2, CARRIER_AVX512, CARRIER_PATH_COUNT };

/* The widest path this CPU and its operating system support, from CPUID and
 * XGETBV (the 256-bit and 512-bit register state must be enabled). A CPU
 * known to lower its clock for 512-bit code gets AVX2 at most. CARRIER_SCALAR
 * on a build without the vector passes. Called once, when the module loads. */
carrier_path widest_carrier_path();

/* The path to take when `widest` is the widest supported and `setting` is
 * the value of RINGMOD_CARRIER (null when unset): "scalar", "avx2" or
 * "avx512" narrow the choice to that path where the CPU supports it, and can
 * never widen it; any other value leaves `widest`. */
carrier_path narrowed_carrier_path(carrier_path widest, const char *setting);

/* The path's name as RINGMOD_CARRIER spells it. */
const char *carrier_path_label(carrier_path path);

#endif

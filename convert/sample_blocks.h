/* Whole blocks of the float conversion (sample_convert.h), mono and stereo,
 * as the plug-ins convert around the core: the same integers and floats as
 * the per-value functions in every rounding mode, in the widest vectors the
 * CPU has (AVX-512F, AVX2, or the build's own), chosen once at load. */
#ifndef RINGMOD_SAMPLE_BLOCKS_H
#define RINGMOD_SAMPLE_BLOCKS_H

#include <cstddef>
#include <cstdint>

/* The vector widths the block conversions come in. */
enum convert_width { CONVERT_BASE, CONVERT_AVX2, CONVERT_AVX512, CONVERT_WIDTH_COUNT };

/* The widest width this CPU runs, chosen at load; CONVERT_BASE off x86. */
convert_width widest_convert_width();

/* out[i] = build_from_float(in[i]) for n samples: the shorter form when every
 * sample lies below 1.0 in magnitude, the held one otherwise. Called once per
 * piece by the plug-ins' run: allocates nothing, takes no lock. */
void build_from_float_block(const float *in, int32_t *out, size_t n);

/* The same for two channels, interleaved into out (left, right per frame). */
void build_from_float_pair(const float *left, const float *right, int32_t *out, size_t n);

/* out[i] = float_from_build(build[i]) for n values, each build value set to
 * zero once read, so that the buffer is clear for the next piece. */
void float_from_build_block(int32_t *build, float *out, size_t n);

/* The same for n interleaved frames, split into the two channels. */
void float_pair_from_build(int32_t *build, float *left, float *right, size_t n);

/* The four conversions at a given width, for the tests that hold every width
 * the CPU has to the per-value functions: a width above
 * widest_convert_width() must not be asked for. */
struct convert_blocks {
    void (*to_build)(const float *in, int32_t *out, size_t n);
    void (*pair_to_build)(const float *left, const float *right, int32_t *out, size_t n);
    void (*to_float)(int32_t *build, float *out, size_t n);
    void (*pair_to_float)(int32_t *build, float *left, float *right, size_t n);
};
const convert_blocks &convert_blocks_of(convert_width width);

#endif

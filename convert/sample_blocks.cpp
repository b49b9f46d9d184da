/* The block conversions in the build's own vectors, the width chosen once
 * at load from the CPU, and the entries that take it. */
#define RINGMOD_BLOCKS_NAMESPACE blocks_base
#include "sample_blocks_body.h"

#if defined(RINGMOD_CONVERT_WIDE)
const convert_blocks &convert_blocks_avx2();
const convert_blocks &convert_blocks_avx512();
#endif

namespace {

// AVX-512F is tested before AVX2 because a CPU with the former normally reports both, and the
// first match wins. Without RINGMOD_CONVERT_WIDE the result is CONVERT_BASE on any CPU.
convert_width choose_width()
{
#if defined(RINGMOD_CONVERT_WIDE)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return CONVERT_AVX512;
    if (__builtin_cpu_supports("avx2"))
        return CONVERT_AVX2;
#endif
    return CONVERT_BASE;
}

// Must stay above chosen: initializers in one file run in order, and chosen reads widest.
const convert_width widest = choose_width();
const convert_blocks &chosen = convert_blocks_of(widest);

}  // namespace

convert_width widest_convert_width()
{
    return widest;
}

// Does not check the CPU; a value matching neither wide case gets the base table.
const convert_blocks &convert_blocks_of(convert_width width)
{
#if defined(RINGMOD_CONVERT_WIDE)
    if (width == CONVERT_AVX512)
        return convert_blocks_avx512();
    if (width == CONVERT_AVX2)
        return convert_blocks_avx2();
#else
    (void)width;
#endif
    return blocks_base::BLOCKS;
}

void build_from_float_block(const float *in, int32_t *out, size_t n)
{
    chosen.to_build(in, out, n);
}

// n counts frames, so out needs room for 2 * n values: frame 3 lands in out[6] and out[7].
void build_from_float_pair(const float *left, const float *right, int32_t *out, size_t n)
{
    chosen.pair_to_build(left, right, out, n);
}

void float_from_build_block(int32_t *build, float *out, size_t n)
{
    chosen.to_float(build, out, n);
}

// With n = 4 this reads and zeroes build[0] to build[7].
void float_pair_from_build(int32_t *build, float *left, float *right, size_t n)
{
    chosen.pair_to_float(build, left, right, n);
}

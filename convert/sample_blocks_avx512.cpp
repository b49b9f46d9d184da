/* The block conversions in AVX-512F vectors (built with -mavx512f). */
#define RINGMOD_BLOCKS_NAMESPACE blocks_avx512
#include "sample_blocks_body.h"

const convert_blocks &convert_blocks_avx512()
{
    return blocks_avx512::BLOCKS;
}

/* The block conversions in AVX2 vectors (built with -mavx2). */
#define RINGMOD_BLOCKS_NAMESPACE blocks_avx2
#include "sample_blocks_body.h"

const convert_blocks &convert_blocks_avx2()
{
    return blocks_avx2::BLOCKS;
}

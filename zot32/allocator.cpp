/* The locked-memory allocator that modules use for their records, with the
 * counts and the chosen failure that tests rely on. New blocks are filled
 * with a pattern, since a module must not count on zeroed memory. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_internal.h"

namespace {

constexpr unsigned char FRESH_BLOCK_PATTERN = 0xA5;

int32_t live_blocks = 0;
int32_t fail_countdown = -1;
std::vector<uint32_t> allocation_sizes;

}  // namespace

extern "C" void *ZOT_CALL PUV_mem_alloc_lock(uint32_t bytes)
{
    allocation_sizes.push_back(bytes);
    if (fail_countdown >= 0 && fail_countdown-- == 0)
        return nullptr;
    void *block = std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr)
        return nullptr;
    std::memset(block, FRESH_BLOCK_PATTERN, bytes);
    live_blocks += 1;
    return block;
}

extern "C" void ZOT_CALL PUV_mem_free_lock(void *block)
{
    if (block == nullptr)
        return;
    std::free(block);
    live_blocks -= 1;
}

extern "C" int32_t ZOT_CALL ZOT_mem_live_blocks(void)
{
    return live_blocks;
}

extern "C" int32_t ZOT_CALL ZOT_mem_allocation_count(void)
{
    return static_cast<int32_t>(allocation_sizes.size());
}

extern "C" uint32_t ZOT_CALL ZOT_mem_allocation_size(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= allocation_sizes.size())
        return 0;
    return allocation_sizes[static_cast<size_t>(index)];
}

extern "C" void ZOT_CALL ZOT_mem_fail_allocation(int32_t skip)
{
    fail_countdown = skip;
}

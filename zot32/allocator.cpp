/* The locked-memory allocator that modules use for their records, the
 * allocations of the host's own records, and the counts and chosen failures
 * that tests rely on. New module blocks are filled with a pattern, since a
 * module must not count on zeroed memory. The bookkeeping is never destroyed:
 * a module still loaded when the process exits frees its blocks from its
 * unload code, after every static object of this library is gone. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host_internal.h"

namespace {

constexpr unsigned char FRESH_BLOCK_PATTERN = 0xA5;

struct allocator_state {
    int32_t live_blocks = 0;         /* module blocks not yet freed */
    int32_t live_host_records = 0;   /* host records not yet freed */
    int32_t fail_countdown = -1;     /* module blocks only */
    int32_t any_fail_countdown = -1; /* every allocation */
    int32_t any_allocations = 0;
    int32_t refused_frees = 0;
    std::vector<uint32_t> allocation_sizes;
    std::unordered_set<void *> blocks;
    bool guard_blocks = false;
    /* Guarded blocks: the mapping each lives in, its start and length. */
    std::unordered_map<void *, std::pair<void *, size_t>> mappings;
};

/* Where the exit report goes, when ZOT_ALLOCATION_REPORT names a file. */
const char *report_path = nullptr;
int32_t refused_index = -1; /* the allocation the chosen failure refused */

allocator_state &state();

/* Appends one line on the whole process's allocations: written at exit,
 * after main has returned, so whatever a program left open shows as live. */
void write_report()
{
    std::FILE *report = std::fopen(report_path, "a");
    if (report == nullptr)
        return;
    const allocator_state &s = state();
    std::fprintf(report, "allocations %d refused %d live_blocks %d live_host_records %d\n",
                 s.any_allocations, refused_index, s.live_blocks, s.live_host_records);
    std::fclose(report);
}

/* A program run as a child of a test takes its chosen failure from the
 * environment (ZOT_REFUSE_ALLOCATION), since the test cannot call into it. */
allocator_state *new_state()
{
    auto *s = new allocator_state;
    const char *refuse = std::getenv("ZOT_REFUSE_ALLOCATION");
    if (refuse != nullptr && *refuse != '\0') {
        char *end = nullptr;
        const long index = std::strtol(refuse, &end, 10);
        if (*end == '\0' && index >= 0 && index <= INT32_MAX)
            s->any_fail_countdown = static_cast<int32_t>(index);
    }
    report_path = std::getenv("ZOT_ALLOCATION_REPORT");
    if (report_path != nullptr && *report_path != '\0')
        std::atexit(write_report);
    return s;
}

allocator_state &state()
{
    static allocator_state *const kept = new_state();
    return *kept;
}

/* Counts one allocation of either kind; true when it is the one chosen to fail. */
bool any_allocation_refused()
{
    allocator_state &s = state();
    s.any_allocations += 1;
    if (s.any_fail_countdown < 0 || s.any_fail_countdown-- != 0)
        return false;
    refused_index = s.any_allocations - 1;
    return true;
}

#if !defined(_WIN32)
/* A block that ends where a page the process may not touch starts, with
 * another such page before its first page: a write past either end faults.
 * The block starts on a 16-byte boundary, so a size that is no multiple of
 * 16 leaves a few unguarded bytes after its end. */
void *guarded_block(allocator_state &s, uint32_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t rounded = (static_cast<size_t>(bytes) + 15u) & ~size_t{15};
    const size_t inner = (rounded + page - 1) / page * page;
    const size_t length = inner + 2 * page;
    void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto *first = static_cast<unsigned char *>(mapping);
    if (mprotect(first, page, PROT_NONE) != 0 || mprotect(first + page + inner, page, PROT_NONE) != 0) {
        munmap(mapping, length);
        return nullptr;
    }
    void *block = first + page + inner - rounded;
    s.mappings[block] = {mapping, length};
    return block;
}

bool free_guarded(allocator_state &s, void *block)
{
    const auto found = s.mappings.find(block);
    if (found == s.mappings.end())
        return false;
    munmap(found->second.first, found->second.second);
    s.mappings.erase(found);
    return true;
}
#else
void *guarded_block(allocator_state &, uint32_t)
{
    return nullptr;
}

bool free_guarded(allocator_state &, void *)
{
    return false;
}
#endif

}  // namespace

void *host_alloc(size_t bytes)
{
    if (any_allocation_refused())
        return nullptr;
    void *record = std::calloc(1, bytes != 0 ? bytes : 1);
    if (record != nullptr)
        state().live_host_records += 1;
    return record;
}

void host_free(void *record)
{
    if (record == nullptr)
        return;
    std::free(record);
    state().live_host_records -= 1;
}

extern "C" void *ZOT_CALL PUV_mem_alloc_lock(uint32_t bytes)
{
    allocator_state &s = state();
    s.allocation_sizes.push_back(bytes);
    const bool chosen = s.fail_countdown >= 0 && s.fail_countdown-- == 0;
    if (any_allocation_refused() || chosen)
        return nullptr;
    void *block = s.guard_blocks ? guarded_block(s, bytes) : std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr)
        return nullptr;
    std::memset(block, FRESH_BLOCK_PATTERN, bytes);
    s.blocks.insert(block);
    s.live_blocks += 1;
    return block;
}

/* A block this allocator did not hand out, or one already freed, is left
 * alone and counted. */
extern "C" void ZOT_CALL PUV_mem_free_lock(void *block)
{
    if (block == nullptr)
        return;
    allocator_state &s = state();
    if (s.blocks.erase(block) == 0) {
        s.refused_frees += 1;
        host_fail(ZOT_ERR_ARGUMENT, "PUV_mem_free_lock: %p is no live block of this allocator", block);
        return;
    }
    if (!free_guarded(s, block))
        std::free(block);
    s.live_blocks -= 1;
}

extern "C" int32_t ZOT_CALL ZOT_mem_live_blocks(void)
{
    return state().live_blocks;
}

extern "C" int32_t ZOT_CALL ZOT_mem_allocation_count(void)
{
    return static_cast<int32_t>(state().allocation_sizes.size());
}

extern "C" uint32_t ZOT_CALL ZOT_mem_allocation_size(int32_t index)
{
    const std::vector<uint32_t> &sizes = state().allocation_sizes;
    if (index < 0 || static_cast<size_t>(index) >= sizes.size())
        return 0;
    return sizes[static_cast<size_t>(index)];
}

extern "C" void ZOT_CALL ZOT_mem_fail_allocation(int32_t skip)
{
    state().fail_countdown = skip;
}

extern "C" int32_t ZOT_CALL ZOT_mem_refused_frees(void)
{
    return state().refused_frees;
}

extern "C" int32_t ZOT_CALL ZOT_mem_any_allocation_count(void)
{
    return state().any_allocations;
}

extern "C" int32_t ZOT_CALL ZOT_mem_live_host_records(void)
{
    return state().live_host_records;
}

extern "C" void ZOT_CALL ZOT_mem_fail_any_allocation(int32_t skip)
{
    state().any_fail_countdown = skip;
}

extern "C" int32_t ZOT_CALL ZOT_mem_guard_blocks(int32_t on)
{
#if defined(_WIN32)
    (void)on;
    return 0;
#else
    state().guard_blocks = on != 0;
    return on != 0;
#endif
}

/* A filter record (driver or voice) from the host's allocator, the one way
 * the filter's open entries make theirs. */
#ifndef RINGMOD_FILTER_RECORD_H
#define RINGMOD_FILTER_RECORD_H

#include <cstring>

#include "error_text.h"
#include "zot_module_api.h"

/* A zero-filled record of type T, or null with "Out of memory" as the last
 * error when the host refuses the block. Called by FLT_open_driver and
 * FLTSMP_open_sample; the matching close releases it with
 * PUV_mem_free_lock. */
template <typename T>
T *new_record()
{
    void *block = PUV_mem_alloc_lock(sizeof(T));
    if (block == nullptr) {
        set_error("Out of memory");
        return nullptr;
    }
    std::memset(block, 0, sizeof(T));
    return static_cast<T *>(block);
}

#endif

/* Filter drivers and the scratch area that all their voices share. */
#include "error_text.h"
#include "filter_entries.h"
#include "filter_record.h"

int32_t *scratch_buffer = nullptr;
uint32_t scratch_dirty_bytes = 0;
uint32_t scratch_cleared_bytes = 0;

namespace {

/* Open filter drivers: the scratch area lives until the last one closes, so a
 * host with two drivers open never processes into a released area. */
int32_t open_driver_count = 0;

}  // namespace

extern "C" driver_state *ZOT_CALL FLT_open_driver(uintptr_t host_driver, intptr_t open_value_2,
                                                  intptr_t open_value_3)
{
    if (scratch_buffer == nullptr) {
        scratch_buffer = static_cast<int32_t *>(PUV_mem_alloc_lock(SCRATCH_BYTES));
        if (scratch_buffer == nullptr) {
            set_error("Out of memory");
            return nullptr;
        }
        /* A new block's contents are arbitrary: the first block clears it all. */
        scratch_dirty_bytes = SCRATCH_BYTES;
        scratch_cleared_bytes = 0;
    }

    driver_state *driver = new_record<driver_state>();
    if (driver == nullptr)
        return nullptr;
    driver->host_driver = host_driver;
    driver->open_value_2 = open_value_2;
    driver->open_value_3 = open_value_3;

    int32_t rate = 0;
    PUV_digital_configuration(host_driver, &rate, nullptr, nullptr);
    driver->output_rate = static_cast<float>(rate);

    open_driver_count += 1;
    return driver;
}

extern "C" int32_t ZOT_CALL FLT_close_driver(driver_state *driver)
{
    if (driver == nullptr)
        return 0;
    PUV_mem_free_lock(driver);
    open_driver_count -= 1;
    if (open_driver_count <= 0 && scratch_buffer != nullptr) {
        PUV_mem_free_lock(scratch_buffer);
        scratch_buffer = nullptr;
        open_driver_count = 0;
    }
    return 0;
}

/* An area that no open driver uses, kept after a refused record for the
 * next open, would outlive the module: the unload releases it. */
void release_scratch_area()
{
    if (scratch_buffer != nullptr) {
        PUV_mem_free_lock(scratch_buffer);
        scratch_buffer = nullptr;
    }
    open_driver_count = 0;
}

/* Registered as both the pre-mix and the post-mix hook: the filter works per
 * voice and has nothing to do around the driver's mix. */
extern "C" void ZOT_CALL FLT_driver_hook(driver_state *)
{
}

/* Shared inside the stand-in host library: error text, the checks of the
 * handles an application passes in, the host's own record allocations, and
 * the driver lookup behind the configuration query. */
#include <stddef.h>

#ifndef ZOT_HOST_INTERNAL_H
#define ZOT_HOST_INTERNAL_H

#include "zot_application_api.h"

struct driver_record;

/* A voice: interleaved source data that the mixer reads in place. */
struct voice_record {
    uintptr_t handle;  /* what the application holds, as a zot_voice pointer */
    driver_record *driver;
    const void *data;
    int32_t format;    /* ZOT_PCM16 or ZOT_FLOAT32 */
    int32_t channels;  /* 1 or 2 */
    int64_t frames;
    int64_t position;  /* next frame to play */
    int32_t volume;    /* Q16 */
    sample_state *filter_sample;  /* null when the voice is not filtered */
    voice_record *next;
};

/* Formats the text ZOT_error returns and returns `status`. */
int32_t host_fail(int32_t status, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* A new handle, never given out before. */
uintptr_t host_new_handle();

/* Sets the text for a null, stale or foreign handle that `function` was
 * given in place of an open `kind` ("driver", "voice", "module") and returns
 * ZOT_ERR_ARGUMENT. The handle is only printed, never read. */
int32_t host_bad_handle(const char *function, const char *kind, const void *handle);

/* The open voice behind a handle, or null. */
voice_record *host_voice_record(uintptr_t handle);

/* Whether a module is loaded under this handle. */
bool host_module_live(const zot_module *module);

/* The open drivers routed through the module's filter. */
int32_t host_drivers_using(const zot_module *module);

/* A zeroed record for the host itself, or null when the allocation chosen to
 * fail (ZOT_mem_fail_any_allocation) or the system refuses; host_free
 * releases it (null is ignored). */
void *host_alloc(size_t bytes);
void host_free(void *record);

/* Takes `record` out of the singly linked list (through `next`) that starts
 * at *head; a record not in it leaves the list as it is. */
template <typename T>
void host_unlink(T **head, const T *record)
{
    for (T **link = head; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

/* The output rate of the open driver behind a handle a filter passed back;
 * false when no driver is open under it. */
bool host_driver_rate(uintptr_t handle, int32_t *rate);

#endif

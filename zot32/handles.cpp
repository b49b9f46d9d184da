/* The handles the host gives an application for its modules, drivers and
 * voices: numbers that are never reused, so that a stale handle can never
 * name a record opened later, and that are never read as addresses. */
#include "host_internal.h"

namespace {

/* Far below any address a record could have, and never 0. */
uintptr_t last_handle = 0x100000u;

}  // namespace

uintptr_t host_new_handle()
{
    last_handle += 1;
    return last_handle;
}

int32_t host_bad_handle(const char *function, const char *kind, const void *handle)
{
    if (handle == nullptr)
        return host_fail(ZOT_ERR_ARGUMENT, "%s: no %s given", function, kind);
    return host_fail(ZOT_ERR_ARGUMENT, "%s: %p is not an open %s", function, handle, kind);
}

/* Provider services: the attribute query, start-up and shut-down counting,
 * the last error message, and the (empty) set of provider preferences. */
#include "provider_services.h"

#include "error_text.h"

namespace {

const char provider_name[] = "Ring Modulator Filter";
const int32_t provider_version = 0x100;

enum : int32_t { RESULT_OK = 0, RESULT_ALREADY_STARTED = 2, RESULT_NOT_INITIALIZED = 8 };

}  // namespace

int32_t startup_count = 0;

extern "C" intptr_t ZOT_CALL PROVIDER_query_attribute(int32_t token)
{
    switch (token) {
    case ZOT_PROVIDER_NAME_TOKEN:
        return reinterpret_cast<intptr_t>(provider_name);
    case ZOT_PROVIDER_VERSION_TOKEN:
        return provider_version;
    default:
        return 0;
    }
}

/* The count rises on every call, also on one that reports "Already started",
 * so that every start-up is balanced by one shut-down; at STARTUP_COUNT_MAX
 * it stays, so it can never overflow. */
extern "C" int32_t ZOT_CALL FLT_startup(void)
{
    const int32_t previous = startup_count;
    if (previous < STARTUP_COUNT_MAX)
        startup_count = previous + 1;
    if (previous > 0) {
        set_error("Already started");
        return RESULT_ALREADY_STARTED;
    }
    clear_error();
    return RESULT_OK;
}

extern "C" const char *ZOT_CALL FLT_error(void)
{
    return last_error();
}

extern "C" int32_t ZOT_CALL FLT_shutdown(void)
{
    if (startup_count == 0) {
        set_error("Not initialized");
        return RESULT_NOT_INITIALIZED;
    }
    startup_count -= 1;
    return RESULT_OK;
}

/* The provider has no preferences of its own. */
extern "C" int32_t ZOT_CALL FLT_set_provider_preference(int32_t, const void *)
{
    return -1;
}

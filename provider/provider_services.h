/* The provider services inside the module: the entries the module entry
 * registers in the provider table, and the start-up count behind two of
 * them. */
#ifndef RINGMOD_PROVIDER_SERVICES_H
#define RINGMOD_PROVIDER_SERVICES_H

#include <cstdint>

#include "zot_module_api.h"

/* FLT_startup calls not yet matched by FLT_shutdown, zero at load. Only
 * FLT_startup and FLT_shutdown change it (the test of its edges sets it). It
 * saturates at STARTUP_COUNT_MAX: a start-up that finds it there reports
 * "Already started" and leaves it, so after more than STARTUP_COUNT_MAX
 * unmatched start-ups, STARTUP_COUNT_MAX shut-downs stop the provider and
 * the next reports "Not initialized". */
extern int32_t startup_count;
constexpr int32_t STARTUP_COUNT_MAX = INT32_MAX;

extern "C" {
intptr_t ZOT_CALL PROVIDER_query_attribute(int32_t token);
int32_t ZOT_CALL FLT_startup(void);
const char *ZOT_CALL FLT_error(void);
int32_t ZOT_CALL FLT_shutdown(void);
int32_t ZOT_CALL FLT_set_provider_preference(int32_t token, const void *value);
}

#endif

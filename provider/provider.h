/* The provider shell inside the module: its entries and the module-wide
 * error text that every failing entry writes. Internal to the module. */
#ifndef RINGMOD_PROVIDER_H
#define RINGMOD_PROVIDER_H

#include <cstdint>

#include "zot_module_api.h"

/* Holds the last error message, or nothing (first byte NUL). The longest
 * message is 15 characters. */
extern char error_text[16];

/* FLT_startup calls not yet matched by FLT_shutdown, zero at load. Only
 * FLT_startup and FLT_shutdown touch it. It saturates at STARTUP_COUNT_MAX:
 * a start-up that finds it there reports "Already started" and leaves it, so
 * after more than STARTUP_COUNT_MAX unmatched start-ups, STARTUP_COUNT_MAX
 * shut-downs stop the provider and the next reports "Not initialized". */
extern int32_t startup_count;
constexpr int32_t STARTUP_COUNT_MAX = INT32_MAX;

/* Copies one of the module's fixed messages into error_text. */
void set_error(const char *message);

/* The registration step: register (non-zero) or withdraw both interfaces.
 * Called only from the module entry; returns 1. */
int32_t register_interfaces(int32_t registering);

extern "C" {
intptr_t ZOT_CALL PROVIDER_query_attribute(int32_t token);
int32_t ZOT_CALL FLT_startup(void);
const char *ZOT_CALL FLT_error(void);
int32_t ZOT_CALL FLT_shutdown(void);
int32_t ZOT_CALL FLT_set_provider_preference(int32_t token, const void *value);
}

#endif

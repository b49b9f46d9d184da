/* The module entry as the platform layer calls it, and the loader service it
 * uses. On Windows the entry is reached from DllMain; on ELF from the
 * constructor and destructor of the platform layer. */
#ifndef RINGMOD_MODULE_ENTRY_H
#define RINGMOD_MODULE_ENTRY_H

#include <cstdint>

/* Called by the loader stand-in with reason 1 (attach) or 0 (detach) and the
 * module's base address; 2 and 3 (thread notifications) do nothing. Returns
 * non-zero for success: always 1. */
int32_t module_entry(uintptr_t instance, uint32_t reason, void *reserved);

#if defined(_WIN32)
#include <windows.h>
#else
/* Stops per-thread notifications for the module. ELF has none to stop, so
 * this only accepts the call. */
int32_t DisableThreadLibraryCalls(uintptr_t instance);
#endif

#endif

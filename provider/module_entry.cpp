/* The module entry that the loader calls at attach and detach, and the
 * registration of the two interface tables with the host's broker. */
#include "filter_entries.h"
#include "module_entry.h"
#include "provider_services.h"

namespace {

enum : uint32_t { PROCESS_DETACH = 0, PROCESS_ATTACH = 1 };

/* The host's handle of this module: set at attach, read at detach. */
uintptr_t provider_handle = 0;

/* A function row carries the entry's address in its token field. */
template <typename F>
intptr_t entry_address(F *function)
{
    return reinterpret_cast<intptr_t>(function);
}

/* The registration step: register (non-zero) or withdraw both interfaces;
 * returns 1. The tables are built afresh in this frame: the host copies the
 * rows during registration, and the names are constants that live as long as
 * the module. Neither registration's answer is looked at: a load never fails
 * on them. */
int32_t register_interfaces(int32_t registering)
{
    if (!registering) {
        HOQ_unregister_interface(provider_handle, nullptr, 0, nullptr);
        return 1;
    }

    const intptr_t driver_hook = entry_address(&FLT_driver_hook);
    const interface_entry provider_rows[] = {
        {ZOT_ENTRY_ATTRIBUTE, "Name", ZOT_PROVIDER_NAME_TOKEN, ZOT_VALUE_TEXT},
        {ZOT_ENTRY_ATTRIBUTE, "Version", ZOT_PROVIDER_VERSION_TOKEN, ZOT_VALUE_INT32},
        {ZOT_ENTRY_FUNCTION, "PROVIDER_query_attribute", entry_address(&PROVIDER_query_attribute), 0},
        {ZOT_ENTRY_FUNCTION, "FLT_startup", entry_address(&FLT_startup), 0},
        {ZOT_ENTRY_FUNCTION, "FLT_error", entry_address(&FLT_error), 0},
        {ZOT_ENTRY_FUNCTION, "FLT_shutdown", entry_address(&FLT_shutdown), 0},
        {ZOT_ENTRY_FUNCTION, "FLT_open_driver", entry_address(&FLT_open_driver), 0},
        {ZOT_ENTRY_FUNCTION, "FLT_close_driver", entry_address(&FLT_close_driver), 0},
        {ZOT_ENTRY_FUNCTION, "FLT_premix_process", driver_hook, 0},
        {ZOT_ENTRY_FUNCTION, "FLT_postmix_process", driver_hook, 0},
        {ZOT_ENTRY_FUNCTION, "FLT_set_provider_preference", entry_address(&FLT_set_provider_preference), 0},
    };
    const interface_entry sample_rows[] = {
        {ZOT_ENTRY_FUNCTION, "FLTSMP_open_sample", entry_address(&FLTSMP_open_sample), 0},
        {ZOT_ENTRY_FUNCTION, "FLTSMP_close_sample", entry_address(&FLTSMP_close_sample), 0},
        {ZOT_ENTRY_FUNCTION, "FLTSMP_sample_process", entry_address(&FLTSMP_sample_process), 0},
        {ZOT_ENTRY_FUNCTION, "FLTSMP_sample_attribute", entry_address(&FLTSMP_sample_attribute), 0},
        {ZOT_ENTRY_FUNCTION, "FLTSMP_set_sample_preference", entry_address(&FLTSMP_set_sample_preference), 0},
        {ZOT_ENTRY_ATTRIBUTE, ZOT_PREFERENCE_FREQ, TOKEN_FREQ, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_PREFERENCE, ZOT_PREFERENCE_FREQ, TOKEN_FREQ, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_ATTRIBUTE, ZOT_PREFERENCE_MODE, TOKEN_MODE, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_PREFERENCE, ZOT_PREFERENCE_MODE, TOKEN_MODE, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_ATTRIBUTE, ZOT_PREFERENCE_MIX, TOKEN_MIX, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_PREFERENCE, ZOT_PREFERENCE_MIX, TOKEN_MIX, ZOT_VALUE_FLOAT},
    };
    constexpr int32_t provider_count = static_cast<int32_t>(sizeof provider_rows / sizeof provider_rows[0]);
    constexpr int32_t sample_count = static_cast<int32_t>(sizeof sample_rows / sizeof sample_rows[0]);
    static_assert(provider_count == 11, "provider table has 11 rows");
    static_assert(sample_count == 11, "sample table has 11 rows");

    provider_handle = HOQ_provider_library_handle();
    HOQ_register_interface(provider_handle, ZOT_FILTER_INTERFACE, provider_count, provider_rows);
    HOQ_register_interface(provider_handle, ZOT_SAMPLE_INTERFACE, sample_count, sample_rows);
    return 1;
}

}  // namespace

int32_t module_entry(uintptr_t instance, uint32_t reason, void *)
{
    switch (reason) {
    case PROCESS_ATTACH:
#if defined(_WIN32)
        DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(instance));
#else
        DisableThreadLibraryCalls(instance);
#endif
        return register_interfaces(1);
    case PROCESS_DETACH:
        release_scratch_area();
        return register_interfaces(0);
    default:
        return 1;
    }
}

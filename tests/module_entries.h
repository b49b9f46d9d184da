/* Every entry of the filter module's two registered tables, found by name as
 * a host finds them: for the tests, the golden vector and the fuzz targets. */
#ifndef RINGMOD_TEST_MODULE_ENTRIES_H
#define RINGMOD_TEST_MODULE_ENTRIES_H

#include <cstdint>

#include "zot_application_api.h"

struct filter_entries {
    PROVIDER_QUERY_ATTRIBUTE query_attribute;
    FLT_STARTUP startup;
    FLT_ERROR error;
    FLT_SHUTDOWN shutdown;
    FLT_OPEN_DRIVER open_driver;
    FLT_CLOSE_DRIVER close_driver;
    FLT_PREMIX_PROCESS premix;
    FLT_POSTMIX_PROCESS postmix;
    FLT_SET_PROVIDER_PREFERENCE set_provider_preference;
    FLTSMP_OPEN_SAMPLE open_sample;
    FLTSMP_CLOSE_SAMPLE close_sample;
    FLTSMP_SAMPLE_PROCESS process;
    FLTSMP_SAMPLE_ATTRIBUTE attribute;
    FLTSMP_SET_SAMPLE_PREFERENCE set_preference;
};

/* Looks every entry up in a loaded module's tables. False when one is
 * missing, with its name in *missing (may be null) and the host's reason in
 * ZOT_error. */
inline bool find_filter_entries(uintptr_t provider, filter_entries *fn, const char **missing = nullptr)
{
    bool found = true;
    const auto find = [&](const char *interface_name, const char *name, auto *entry) {
        if (found && !ZOT_find_entry(provider, interface_name, name, entry)) {
            found = false;
            if (missing != nullptr)
                *missing = name;
        }
    };
    find(ZOT_FILTER_INTERFACE, "PROVIDER_query_attribute", &fn->query_attribute);
    find(ZOT_FILTER_INTERFACE, "FLT_startup", &fn->startup);
    find(ZOT_FILTER_INTERFACE, "FLT_error", &fn->error);
    find(ZOT_FILTER_INTERFACE, "FLT_shutdown", &fn->shutdown);
    find(ZOT_FILTER_INTERFACE, "FLT_open_driver", &fn->open_driver);
    find(ZOT_FILTER_INTERFACE, "FLT_close_driver", &fn->close_driver);
    find(ZOT_FILTER_INTERFACE, "FLT_premix_process", &fn->premix);
    find(ZOT_FILTER_INTERFACE, "FLT_postmix_process", &fn->postmix);
    find(ZOT_FILTER_INTERFACE, "FLT_set_provider_preference", &fn->set_provider_preference);
    find(ZOT_SAMPLE_INTERFACE, "FLTSMP_open_sample", &fn->open_sample);
    find(ZOT_SAMPLE_INTERFACE, "FLTSMP_close_sample", &fn->close_sample);
    find(ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_process", &fn->process);
    find(ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_attribute", &fn->attribute);
    find(ZOT_SAMPLE_INTERFACE, "FLTSMP_set_sample_preference", &fn->set_preference);
    return found;
}

#endif

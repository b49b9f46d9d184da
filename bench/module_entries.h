/* Loads a built module through the stand-in host's loader and looks up the
 * entries the benchmarks call, through the tables the module registered. */
#ifndef RINGMOD_BENCH_MODULE_ENTRIES_H
#define RINGMOD_BENCH_MODULE_ENTRIES_H

#include <cstdio>

#include "zot_application_api.h"

struct module_entries {
    zot_module *module;
    FLT_OPEN_DRIVER open_driver;
    FLT_CLOSE_DRIVER close_driver;
    FLTSMP_OPEN_SAMPLE open_sample;
    FLTSMP_CLOSE_SAMPLE close_sample;
    FLTSMP_SAMPLE_PROCESS process;
    FLTSMP_SET_SAMPLE_PREFERENCE set_preference;
};

/* Called once per module at start-up. Prints the host's reason and returns
 * false when the module cannot be loaded or lacks an entry. */
inline bool load_module_entries(const char *path, module_entries *entries)
{
    entries->module = ZOT_load_module(path);
    if (entries->module == nullptr) {
        std::fprintf(stderr, "%s\n", ZOT_error());
        return false;
    }
    const uintptr_t p = ZOT_module_provider(entries->module);
    const bool found =
        ZOT_find_entry(p, ZOT_FILTER_INTERFACE, "FLT_open_driver", &entries->open_driver) &&
        ZOT_find_entry(p, ZOT_FILTER_INTERFACE, "FLT_close_driver", &entries->close_driver) &&
        ZOT_find_entry(p, ZOT_SAMPLE_INTERFACE, "FLTSMP_open_sample", &entries->open_sample) &&
        ZOT_find_entry(p, ZOT_SAMPLE_INTERFACE, "FLTSMP_close_sample", &entries->close_sample) &&
        ZOT_find_entry(p, ZOT_SAMPLE_INTERFACE, "FLTSMP_sample_process", &entries->process) &&
        ZOT_find_entry(p, ZOT_SAMPLE_INTERFACE, "FLTSMP_set_sample_preference", &entries->set_preference);
    if (!found)
        std::fprintf(stderr, "%s: %s\n", path, ZOT_error());
    return found;
}

#endif

/* The module loader: loads a module file with a fresh provider handle set for
 * the module's attach, keeps the list of loaded modules, and unloads a module
 * again once no driver uses it. */
#include <cstring>

#include "host_internal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

struct module_record {
    uintptr_t handle; /* what the application holds, as a zot_module pointer */
    void *library;
    uintptr_t provider;
    module_record *next;
    char path[1]; /* the file as given, NUL-terminated; the record extends past it */
};

namespace {

/* The handle HOQ_provider_library_handle answers while a load runs. */
uintptr_t loading_provider = 0;
uintptr_t last_provider = 0x7A000000u;

/* Loaded modules, newest first. */
module_record *loaded_modules = nullptr;

module_record *module_record_of(const zot_module *module)
{
    for (module_record *m = loaded_modules; m != nullptr; m = m->next)
        if (m->handle == reinterpret_cast<uintptr_t>(module))
            return m;
    return nullptr;
}

#if defined(_WIN32)
void *open_library(const char *path)
{
    return LoadLibraryA(path);
}
bool already_loaded(const char *path)
{
    return GetModuleHandleA(path) != nullptr;
}
void close_library(void *library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}
const char *library_error()
{
    return "the system could not load it";
}
#else
void *open_library(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
bool already_loaded(const char *path)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr)
        dlclose(library);
    return library != nullptr;
}
void close_library(void *library)
{
    dlclose(library);
}
const char *library_error()
{
    const char *text = dlerror();
    return text != nullptr ? text : "unknown reason";
}
#endif

}  // namespace

bool host_module_live(const zot_module *module)
{
    return module != nullptr && module_record_of(module) != nullptr;
}

extern "C" uintptr_t ZOT_CALL HOQ_provider_library_handle(void)
{
    return loading_provider;
}

/* A module already loaded would not run its attach again, so a second load of
 * the same file is refused rather than handed a handle it never registered. */
extern "C" zot_module *ZOT_CALL ZOT_load_module(const char *path)
{
    if (path == nullptr) {
        host_fail(ZOT_ERR_ARGUMENT, "no module path given");
        return nullptr;
    }
    if (already_loaded(path)) {
        host_fail(ZOT_ERR_LOAD, "cannot load module %s: it is already loaded", path);
        return nullptr;
    }
    const size_t path_bytes = std::strlen(path) + 1;
    auto *module = static_cast<module_record *>(host_alloc(sizeof(module_record) + path_bytes));
    if (module == nullptr) {
        host_fail(ZOT_ERR_MEMORY, "out of memory loading module %s", path);
        return nullptr;
    }
    std::memcpy(module->path, path, path_bytes);
    module->provider = ++last_provider;
    loading_provider = module->provider;
    module->library = open_library(path);
    loading_provider = 0;
    if (module->library == nullptr) {
        host_fail(ZOT_ERR_LOAD, "cannot load module %s: %s", path, library_error());
        host_free(module);
        return nullptr;
    }
    module->handle = host_new_handle();
    module->next = loaded_modules;
    loaded_modules = module;
    return reinterpret_cast<zot_module *>(module->handle);
}

extern "C" uintptr_t ZOT_CALL ZOT_module_provider(const zot_module *module)
{
    const module_record *record = module != nullptr ? module_record_of(module) : nullptr;
    if (record == nullptr) {
        host_bad_handle("ZOT_module_provider", "module", module);
        return 0;
    }
    return record->provider;
}

/* The module's code must stay mapped while a driver may still call into it,
 * so an unload is refused until every driver routed through it is closed. */
extern "C" int32_t ZOT_CALL ZOT_unload_module(zot_module *module)
{
    if (module == nullptr)
        return ZOT_OK;
    module_record *record = module_record_of(module);
    if (record == nullptr)
        return host_bad_handle("ZOT_unload_module", "module", module);
    const int32_t users = host_drivers_using(module);
    if (users > 0)
        return host_fail(ZOT_ERR_BUSY,
                         "cannot unload module %s: %d open driver%s still use%s its filter; close %s first",
                         record->path, users, users == 1 ? "" : "s", users == 1 ? "s" : "",
                         users == 1 ? "it" : "them");
    host_unlink(&loaded_modules, record);
    close_library(record->library);
    host_free(record);
    return ZOT_OK;
}

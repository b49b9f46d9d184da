/* The module loader: loads a module file with a fresh provider handle set for
 * the module's attach, and unloads it again. */
#include <cstdlib>

#include "host_internal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

struct zot_module {
    void *library;
    uintptr_t provider;
};

namespace {

/* The handle HOQ_provider_library_handle answers while a load runs. */
uintptr_t loading_provider = 0;
uintptr_t last_provider = 0x7A000000u;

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
    auto *module = static_cast<zot_module *>(std::calloc(1, sizeof(zot_module)));
    if (module == nullptr) {
        host_fail(ZOT_ERR_MEMORY, "out of memory loading module %s", path);
        return nullptr;
    }
    module->provider = ++last_provider;
    loading_provider = module->provider;
    module->library = open_library(path);
    loading_provider = 0;
    if (module->library == nullptr) {
        host_fail(ZOT_ERR_LOAD, "cannot load module %s: %s", path, library_error());
        std::free(module);
        return nullptr;
    }
    return module;
}

extern "C" uintptr_t ZOT_CALL ZOT_module_provider(const zot_module *module)
{
    return module != nullptr ? module->provider : 0;
}

extern "C" void ZOT_CALL ZOT_unload_module(zot_module *module)
{
    if (module == nullptr)
        return;
    close_library(module->library);
    std::free(module);
}

/* The binary loader of the tests' CLAP host and VST3 walk. */
#include "library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

void *library_load(const std::string &path)
{
#ifdef _WIN32
    return reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
#else
    // RTLD_NOW resolves functions at load, so a missing one gives null here and not a crash at a
    // later call; RTLD_LOCAL keeps one plug-in's exports from answering another's lookups.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void *library_symbol(void *handle, const char *name)
{
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

void library_unload(void *handle)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

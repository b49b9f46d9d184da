/* A module that exports one function, for the module-file test to catch. */
#if defined(_WIN32)
#define RINGMOD_PROBE_EXPORT __declspec(dllexport)
#else
#define RINGMOD_PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" RINGMOD_PROBE_EXPORT int ringmod_exported_probe(int value)
{
    return value + 1;
}

/* A module that exports one function, for the module-file test to catch. */
extern "C" __attribute__((visibility("default"))) int ringmod_exported_probe(int value)
{
    return value + 1;
}

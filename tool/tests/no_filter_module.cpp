/* A shared library that the host's loader loads without complaint but that
 * registers no interfaces: what the tool must refuse as a filter module. */
extern "C" __attribute__((visibility("default"))) int not_a_filter(void)
{
    return 0;
}

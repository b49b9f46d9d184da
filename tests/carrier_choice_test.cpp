/* The carrier path a CPU gets: the widest one its extensions and operating
 * system support, as the compiler's own CPU check sees them, and the
 * narrowing that RINGMOD_CARRIER asks for. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "carrier_paths.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

struct narrowing_case {
    const char *name;
    carrier_path widest;
    const char *setting;
    carrier_path expected;
};

const narrowing_case NARROWINGS[] = {
    {"unset keeps the widest", CARRIER_AVX512, nullptr, CARRIER_AVX512},
    {"scalar on an AVX-512 CPU", CARRIER_AVX512, "scalar", CARRIER_SCALAR},
    {"avx2 on an AVX-512 CPU", CARRIER_AVX512, "avx2", CARRIER_AVX2},
    {"avx512 on an AVX-512 CPU", CARRIER_AVX512, "avx512", CARRIER_AVX512},
    {"avx512 cannot widen an AVX2 CPU", CARRIER_AVX2, "avx512", CARRIER_AVX2},
    {"avx2 cannot widen a scalar CPU", CARRIER_SCALAR, "avx2", CARRIER_SCALAR},
    {"scalar on an AVX2 CPU", CARRIER_AVX2, "scalar", CARRIER_SCALAR},
    {"an unknown name keeps the widest", CARRIER_AVX512, "sse2", CARRIER_AVX512},
    {"names are exact: AVX2 is unknown", CARRIER_AVX512, "AVX2", CARRIER_AVX512},
    {"an empty value keeps the widest", CARRIER_AVX2, "", CARRIER_AVX2},
};

TEST(CarrierChoice, TheSettingNarrowsAndNeverWidens)
{
    for (const narrowing_case &c : NARROWINGS)
        EXPECT_EQ(narrowed_carrier_path(c.widest, c.setting), c.expected) << c.name;
}

/* Whether the CPU is one of Intel's that lower their clock for 512-bit code
 * (Xeon Phi, Skylake server cores), which the choice keeps on AVX2. */
#if defined(__i386__) || defined(__x86_64__)
bool slow_512_bit_cpu()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __get_cpuid(0, &a, &b, &c, &d);
    const bool intel = b == 0x756e6547u && d == 0x49656e69u && c == 0x6c65746eu; /* "GenuineIntel" */
    __get_cpuid(1, &a, &b, &c, &d);
    const unsigned model = ((a >> 4) & 0xF) | (((a >> 16) & 0xF) << 4);
    return intel && ((a >> 8) & 0xF) == 6 && (model == 0x55 || model == 0x57 || model == 0x85);
}
#endif

/* The compiler's CPU check (which also asks the operating system about the
 * register state) must agree with the module's own CPUID and XGETBV reading. */
TEST(CarrierChoice, TheWidestPathIsWhatTheCpuHas)
{
    carrier_path expected = CARRIER_SCALAR;
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        expected = CARRIER_AVX2;
    if (expected == CARRIER_AVX2 && __builtin_cpu_supports("avx512f") && !slow_512_bit_cpu())
        expected = CARRIER_AVX512;
#endif
    EXPECT_EQ(widest_carrier_path(), expected) << "widest path " << carrier_path_label(widest_carrier_path());
    EXPECT_EQ(chosen_carrier_path(), narrowed_carrier_path(expected, std::getenv("RINGMOD_CARRIER")))
        << "chosen " << carrier_path_name() << " with RINGMOD_CARRIER="
        << (std::getenv("RINGMOD_CARRIER") ? std::getenv("RINGMOD_CARRIER") : "(unset)");
}

}  // namespace

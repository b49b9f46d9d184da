/* The CPU's carrier path: CPUID for the extensions, XGETBV for the register
 * state the operating system saves, a list of CPUs that slow down for 512-bit
 * code, and the RINGMOD_CARRIER narrowing. */
#include "carrier_choice.h"

#include <cstdint>
#include <cstring>

#if defined(RINGMOD_VECTOR_CARRIER)
#include <cpuid.h>
#endif

namespace {

const char *const PATH_LABELS[CARRIER_PATH_COUNT] = {"scalar", "avx2", "avx512"};

#if defined(RINGMOD_VECTOR_CARRIER)

/* XCR0 bits: SSE and AVX state (1, 2); opmask, upper ZMM0-15 and ZMM16-31
 * state (5, 6, 7). */
constexpr uint64_t XCR0_AVX = 0x06;
constexpr uint64_t XCR0_AVX512 = 0xE0;

uint64_t xcr0()
{
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

/* Intel's Xeon Phi and the Skylake server cores (Skylake-SP, Cascade Lake,
 * Cooper Lake) lower their clock while 512-bit floating point runs, so that
 * code around the carrier slows down too: they stay on AVX2. */
bool slows_down_for_512_bits()
{
    uint32_t a, b, c, d;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0)
        return true;
    char vendor[13];
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = '\0';
    if (std::strcmp(vendor, "GenuineIntel") != 0)
        return false;
    __get_cpuid(1, &a, &b, &c, &d);
    const uint32_t family = (a >> 8) & 0xF;
    const uint32_t model = ((a >> 4) & 0xF) | (((a >> 16) & 0xF) << 4);
    return family == 6 && (model == 0x55 || model == 0x57 || model == 0x85);
}

#endif

}  // namespace

carrier_path widest_carrier_path()
{
#if defined(RINGMOD_VECTOR_CARRIER)
    uint32_t a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return CARRIER_SCALAR;
    const bool fma = (c & bit_FMA) != 0, osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
    if (!(fma && osxsave && avx))
        return CARRIER_SCALAR;
    const uint64_t state = xcr0();
    if ((state & XCR0_AVX) != XCR0_AVX)
        return CARRIER_SCALAR;
    if (__get_cpuid_max(0, nullptr) < 7)
        return CARRIER_SCALAR;
    __cpuid_count(7, 0, a, b, c, d);
    if ((b & bit_AVX2) == 0)
        return CARRIER_SCALAR;
    if ((b & bit_AVX512F) != 0 && (state & XCR0_AVX512) == XCR0_AVX512 && !slows_down_for_512_bits())
        return CARRIER_AVX512;
    return CARRIER_AVX2;
#else
    return CARRIER_SCALAR;
#endif
}

carrier_path narrowed_carrier_path(carrier_path widest, const char *setting)
{
    if (setting == nullptr)
        return widest;
    for (int p = 0; p < CARRIER_PATH_COUNT; ++p)
        if (std::strcmp(setting, PATH_LABELS[p]) == 0)
            return static_cast<carrier_path>(p) < widest ? static_cast<carrier_path>(p) : widest;
    return widest;
}

const char *carrier_path_label(carrier_path path)
{
    return path >= CARRIER_SCALAR && path < CARRIER_PATH_COUNT ? PATH_LABELS[path] : "scalar";
}

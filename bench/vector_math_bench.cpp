/* Angles per second of the candidate vector sine and cosine functions, the
 * comparison behind the module's choice of library: glibc's libmvec (AVX2 and
 * SSE variants) against SLEEF (AVX2, 1.0 and 3.5 ulp), with the module's own
 * scalar sine and cosine (what the scalar passes use) and libm's as baselines,
 * at small angles and at the angles of a 2 Hz carrier some 10^8 frames in. Built only where libsleef-dev is installed; compiled
 * with -mavx2 -mfma, run only on a CPU that has both. */
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sleef.h>

#include <cmath>
#include <vector>

#include "carrier.h"
#include "carrier_sincos_avx2.h"

extern "C" __m256d _ZGVdN4v_sin(__m256d);
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" void _ZGVdN4vvv_sincos(__m256d, __m256i, __m256i);
extern "C" __m128d _ZGVbN2v_sin(__m128d);

namespace {

constexpr size_t ANGLES = 4096;

std::vector<double> angles(double magnitude)
{
    std::vector<double> a(ANGLES);
    uint64_t x = 88172645463325252ull;
    for (double &angle : a) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        angle = magnitude * static_cast<double>(x >> 11) / 9007199254740992.0;
    }
    return a;
}

/* Runs body over the angles four at a time, summing what it returns so that
 * no call can be dropped; counts angles. */
template <typename F>
void run(benchmark::State &state, F body)
{
    const std::vector<double> a = angles(static_cast<double>(state.range(0)));
    __m256d sum = _mm256_setzero_pd();
    for (auto _ : state) {
        for (size_t i = 0; i < ANGLES; i += 4)
            sum = _mm256_add_pd(sum, body(_mm256_loadu_pd(&a[i])));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ANGLES));
}

void scalar_sin(benchmark::State &s)
{
    run(s, [](__m256d v) {
        alignas(32) double a[4];
        _mm256_store_pd(a, v);
        for (double &x : a)
            x = std::sin(x);
        return _mm256_load_pd(a);
    });
}
void scalar_sin_cos(benchmark::State &s)
{
    run(s, [](__m256d v) {
        alignas(32) double a[4];
        _mm256_store_pd(a, v);
        for (double &x : a)
            x = std::sin(x) + std::cos(x);
        return _mm256_load_pd(a);
    });
}
void module_sin(benchmark::State &s)
{
    run(s, [](__m256d v) {
        alignas(32) double a[4];
        _mm256_store_pd(a, v);
        for (double &x : a)
            x = carrier_sin(x);
        return _mm256_load_pd(a);
    });
}
void module_sin_cos(benchmark::State &s)
{
    run(s, [](__m256d v) {
        alignas(32) double a[4];
        _mm256_store_pd(a, v);
        for (double &x : a) {
            const sin_cos c = carrier_sin_cos(x);
            x = c.sin + c.cos;
        }
        return _mm256_load_pd(a);
    });
}
void module_sin_cos_avx2(benchmark::State &s)
{
    const std::vector<double> a = angles(static_cast<double>(s.range(0)));
    std::vector<double> sines(ANGLES);
    std::vector<double> cosines(ANGLES);
    for (auto _ : s) {
        carrier_sin_cos_avx2(a.data(), sines.data(), cosines.data(), ANGLES);
        benchmark::DoNotOptimize(sines.data());
        benchmark::DoNotOptimize(cosines.data());
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(s.iterations() * static_cast<int64_t>(ANGLES));
}
void libmvec_sin_avx2(benchmark::State &s)
{
    run(s, [](__m256d v) { return _ZGVdN4v_sin(v); });
}
void libmvec_sin_sse(benchmark::State &s)
{
    run(s, [](__m256d v) {
        return _mm256_set_m128d(_ZGVbN2v_sin(_mm256_extractf128_pd(v, 1)), _ZGVbN2v_sin(_mm256_castpd256_pd128(v)));
    });
}
void libmvec_sin_cos_avx2(benchmark::State &s)
{
    run(s, [](__m256d v) { return _mm256_add_pd(_ZGVdN4v_sin(v), _ZGVdN4v_cos(v)); });
}
void libmvec_sincos_avx2(benchmark::State &s)
{
    run(s, [](__m256d v) {
        alignas(32) double o[8];
        const __m256i base = _mm256_set1_epi64x(reinterpret_cast<long long>(o));
        const __m256i sines = _mm256_add_epi64(base, _mm256_setr_epi64x(0, 8, 16, 24));
        _ZGVdN4vvv_sincos(v, sines, _mm256_add_epi64(sines, _mm256_set1_epi64x(32)));
        return _mm256_add_pd(_mm256_load_pd(o), _mm256_load_pd(o + 4));
    });
}
void sleef_sin_u10(benchmark::State &s)
{
    run(s, [](__m256d v) { return Sleef_sind4_u10avx2(v); });
}
void sleef_sin_u35(benchmark::State &s)
{
    run(s, [](__m256d v) { return Sleef_sind4_u35avx2(v); });
}
void sleef_sincos_u10(benchmark::State &s)
{
    run(s, [](__m256d v) {
        const Sleef___m256d_2 r = Sleef_sincosd4_u10avx2(v);
        return _mm256_add_pd(r.x, r.y);
    });
}
void sleef_sincos_u35(benchmark::State &s)
{
    run(s, [](__m256d v) {
        const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(v);
        return _mm256_add_pd(r.x, r.y);
    });
}

/* Angle ranges: [0, 6) and [0, 30000). */
BENCHMARK(module_sin)->Arg(6)->Arg(30000);
BENCHMARK(scalar_sin)->Arg(6)->Arg(30000);
BENCHMARK(libmvec_sin_avx2)->Arg(6)->Arg(30000);
BENCHMARK(libmvec_sin_sse)->Arg(6)->Arg(30000);
BENCHMARK(sleef_sin_u10)->Arg(6)->Arg(30000);
BENCHMARK(sleef_sin_u35)->Arg(6)->Arg(30000);
BENCHMARK(module_sin_cos)->Arg(6)->Arg(30000);
BENCHMARK(scalar_sin_cos)->Arg(6)->Arg(30000);
BENCHMARK(module_sin_cos_avx2)->Arg(6)->Arg(30000);
BENCHMARK(libmvec_sin_cos_avx2)->Arg(6)->Arg(30000);
BENCHMARK(libmvec_sincos_avx2)->Arg(6)->Arg(30000);
BENCHMARK(sleef_sincos_u10)->Arg(6)->Arg(30000);
BENCHMARK(sleef_sincos_u35)->Arg(6)->Arg(30000);

}  // namespace

BENCHMARK_MAIN();

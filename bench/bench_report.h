/* What every benchmark prints besides Google Benchmark's lines: the machine
 * it ran on (CPU model, vector extensions, the carrier path the core takes)
 * and each case's median rate, kept for the ratios of one run. */
#ifndef RINGMOD_BENCH_REPORT_H
#define RINGMOD_BENCH_REPORT_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

/* Prints the usual console lines and keeps each case's values per second:
 * the median where the run has repetitions, else the single result. */
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end())
                continue;
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                rates[run.run_name.str()] = it->second.value;
        }
    }

    /* The case's rate, 0 when it did not run (filtered out). */
    double rate(const std::string &name) const
    {
        const auto it = rates.find(name);
        return it != rates.end() ? it->second : 0.0;
    }

    std::map<std::string, double> rates;
};

/* The CPU's model name and its SSE, AVX, AVX-512 and FMA flags, from
 * /proc/cpuinfo (Linux; elsewhere "unknown"), printed before the results. */
inline void print_machine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown", extensions;
    bool have_flags = false;
    while (std::getline(cpuinfo, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, line.find_first_of(" \t"));
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "model" && line.compare(0, 10, "model name") == 0 && model == "unknown")
            model = value;
        if (key == "flags" && !have_flags) {
            have_flags = true;
            std::istringstream words(value);
            for (std::string w; words >> w;)
                if (w.compare(0, 3, "sse") == 0 || w.compare(0, 3, "avx") == 0 || w == "fma" || w == "ssse3")
                    extensions += (extensions.empty() ? "" : " ") + w;
        }
    }
    std::printf("cpu: %s\nvector extensions: %s\n", model.c_str(), extensions.empty() ? "unknown" : extensions.c_str());
}

#endif

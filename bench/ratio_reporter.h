/* A console reporter for the benchmarks that end with ratios: the usual
 * lines, and each case's values per second kept by name. */
#ifndef RINGMOD_BENCH_RATIO_REPORTER_H
#define RINGMOD_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

/* Prints the usual console lines and keeps each case's values per second
 * (the median where the run has repetitions, else the single result). */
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
    std::map<std::string, double> rates;
};

#endif

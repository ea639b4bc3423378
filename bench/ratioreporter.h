#ifndef ZPCORE_BENCH_RATIOREPORTER_H
#define ZPCORE_BENCH_RATIOREPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console output, keeping each benchmark's time per iteration by its
// function name so that a benchmark can print ratios at the end of its run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // How many times faster the benchmark is than the reference; 0 when either did not run.
    double speedup(const std::string &name, const std::string &reference) const
    {
        const auto time = m_times.find(name);
        const auto referenceTime = m_times.find(reference);
        if (time == m_times.end() || referenceTime == m_times.end() || time->second <= 0)
            return 0;
        return referenceTime->second / time->second;
    }

private:
    std::map<std::string, double> m_times;
};

#endif // ZPCORE_BENCH_RATIOREPORTER_H

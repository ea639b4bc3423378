#ifndef ZPCORE_BENCH_RATIOREPORTER_H
#define ZPCORE_BENCH_RATIOREPORTER_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The console output, keeping the times per iteration of each benchmark by
// its function name, followed by "/" and its arguments where it has some, so
// that a benchmark can print ratios at the end of its run. A benchmark
// registered once per round runs interleaved with the others; its time is
// then the median of its rounds.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                m_times[nameOf(run.run_name)].push_back(run.GetAdjustedRealTime());
                m_cpuTimes[nameOf(run.run_name)].push_back(run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median time of the benchmark; 0 when it did not run.
    double time(const std::string &name) const
    {
        return median(m_times, name);
    }

    // The median processor time of the benchmark's thread; 0 when it did not
    // run. On a loaded machine it shows less of the other processes' share.
    double cpuTime(const std::string &name) const
    {
        return median(m_cpuTimes, name);
    }

    // The fastest round of the benchmark; 0 when it did not run.
    double fastest(const std::string &name) const
    {
        const auto times = m_times.find(name);
        if (times == m_times.end())
            return 0;
        return *std::min_element(times->second.begin(), times->second.end());
    }

    // How many times faster the benchmark is than the reference; 0 when either did not run.
    double speedup(const std::string &name, const std::string &reference) const
    {
        return ratio(time(reference), time(name));
    }

    // The same from processor times.
    double cpuSpeedup(const std::string &name, const std::string &reference) const
    {
        return ratio(cpuTime(reference), cpuTime(name));
    }

private:
    using Times = std::map<std::string, std::vector<double>>;

    static double median(const Times &all, const std::string &name)
    {
        const auto times = all.find(name);
        if (times == all.end())
            return 0;
        std::vector<double> sorted = times->second;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

    static double ratio(double numerator, double denominator)
    {
        if (numerator <= 0 || denominator <= 0)
            return 0;
        return numerator / denominator;
    }

    static std::string nameOf(const benchmark::BenchmarkName &name)
    {
        return name.args.empty() ? name.function_name : name.function_name + '/' + name.args;
    }

    Times m_times;
    Times m_cpuTimes;
};

#endif // ZPCORE_BENCH_RATIOREPORTER_H

#ifndef ZPCORE_BENCH_RATIOREPORTER_H
#define ZPCORE_BENCH_RATIOREPORTER_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <regex.h>

// The console output, keeping the times per iteration of each benchmark by
// its function name, followed by "/" and its arguments where it has some, so
// that a benchmark can print ratios at the end of its run. A benchmark
// registered once per round runs interleaved with the others; its time is
// then the median of its rounds.
//
// Goals pair two benchmarks. Benchmarks registered through add() run as
// --benchmark_filter picks them by that name, and each brings the other side
// of its goals along, so that every ratio printed compares two runs of the
// same program. run() ends the output with one line per goal:
//     ratio NAME VALUE goal OP LIMIT
// VALUE is "n/a" when a side did not run or failed.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    enum Direction {
        AtLeast, // the speed ratio: the reference's time over the benchmark's
        AtMost, // the time ratio: the benchmark's time over the reference's
    };

    void addGoal(const std::string &goal, const std::string &name, const std::string &reference,
                 Direction direction, double limit)
    {
        m_goals.push_back({goal, name, reference, direction, limit});
    }

    // Registers a benchmark under the name that the filter and the goals know it by.
    template<typename... Args>
    benchmark::internal::Benchmark *add(const std::string &name, Args &&...args)
    {
        m_names.insert(name);
        return benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...);
    }

    // Whether run() will run the benchmark: the filter picks it or a partner in one of its goals.
    bool selected(const std::string &name) const
    {
        if (picked(name))
            return true;
        for (const Goal &goal : m_goals) {
            if ((goal.name == name && picked(goal.reference)) || (goal.reference == name && picked(goal.name)))
                return true;
        }
        return false;
    }

    // Runs the selected benchmarks, calls printDetails for what the program
    // shows besides its goals, and ends with the goal lines.
    void run(const std::function<void()> &printDetails = {})
    {
        std::string pattern;
        for (const std::string &name : m_names) {
            if (selected(name))
                pattern += (pattern.empty() ? "" : "|") + escaped(name);
        }
        benchmark::RunSpecifiedBenchmarks(this, pattern.empty() ? std::string("^$") : "^(" + pattern + ")(/|$)");
        if (printDetails)
            printDetails();
        std::printf("\n");
        for (const Goal &goal : m_goals) {
            const double value = goal.direction == AtLeast ? ratio(time(goal.reference), time(goal.name))
                                                           : ratio(time(goal.name), time(goal.reference));
            const char *op = goal.direction == AtLeast ? ">=" : "<=";
            if (value > 0)
                std::printf("ratio %s %.2f goal %s %g\n", goal.goal.c_str(), value, op, goal.limit);
            else
                std::printf("ratio %s n/a goal %s %g\n", goal.goal.c_str(), op, goal.limit);
        }
        std::fflush(stdout);
    }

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

    struct Goal
    {
        std::string goal;
        std::string name;
        std::string reference;
        Direction direction;
        double limit;
    };

    // The filter's own test, as Google Benchmark applies it: an extended
    // regular expression found anywhere in the name, negated by a leading "-".
    bool picked(const std::string &name) const
    {
        std::string filter = benchmark::GetBenchmarkFilter();
        if (filter.empty() || filter == "all")
            return true;
        const bool negated = filter[0] == '-';
        if (negated)
            filter.erase(0, 1);
        regex_t expression;
        if (regcomp(&expression, filter.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
            return false;
        const bool found = regexec(&expression, name.c_str(), 0, nullptr, 0) == 0;
        regfree(&expression);
        return found != negated;
    }

    static std::string escaped(const std::string &name)
    {
        std::string text;
        for (const char c : name) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
                text += '\\';
            text += c;
        }
        return text;
    }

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

    std::vector<Goal> m_goals;
    std::set<std::string> m_names;
    Times m_times;
    Times m_cpuTimes;
};

#endif // ZPCORE_BENCH_RATIOREPORTER_H

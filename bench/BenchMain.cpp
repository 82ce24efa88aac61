/*
 * Runs the benchmarks and then prints how each declared pair compares. Pairs are collected by
 * static initialisers before main, the reporter stores one time per run name while the library
 * runs, and the ratio table joins the two afterwards. A process asked for a single fresh
 * measurement leaves before the benchmark library is initialised.
 */
#include "bench/BenchPairs.h"
#include "bench/FreshProcess.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/CommandLine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct PairRecord
{
    std::string name;
    std::string baseline;
    double goal; // 0 when the pair has none
};

std::vector<PairRecord>& Pairs()
{
    static std::vector<PairRecord> pairs;
    return pairs;
}

// Prints like the console reporter and remembers each run's time per iteration: the
// median over the repetitions when there are several, else the single run's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps one time per name: a median replaces whatever is stored and blocks later single runs,
    // while without a median the last single run stays.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            // The run name leaves out the aggregate's suffix, so a median and its repetitions
            // share one key.
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                // The time is in the run's own display unit, so both halves of a pair must be
                // registered with the same unit for their ratio to mean anything.
                m_Times[name] = run.GetAdjustedRealTime();
                m_HaveMedian[name] = true;
            }
            else if (run.run_type == Run::RT_Iteration && !m_HaveMedian[name])
                m_Times[name] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatios() const
    {
        printf("\n%-48s %-40s %8s %6s %s\n", "benchmark", "baseline", "ratio", "goal", "verdict");
        for (const auto& [name, baseline, goal] : Pairs())
        {
            for (const auto& [runName, time] : m_Times)
            {
                if (runName.compare(0, name.size(), name) != 0)
                    continue;
                // For the pair name "BM_Copy", the run "BM_Copy/64" leaves "/64" and is looked up
                // as the baseline plus "/64", while "BM_CopyFast" leaves "Fast" and is passed
                // over.
                const std::string suffix = runName.substr(name.size());
                if (!suffix.empty() && suffix[0] != '/')
                    continue;
                auto found = m_Times.find(baseline + suffix);
                // A baseline that was filtered out or failed has no entry, and a zero time would
                // divide by zero, so such rows are dropped.
                if (found == m_Times.end() || found->second <= 0)
                    continue;
                // Below 1 the benchmark beats its baseline: 3 ms against 2 ms gives 1.50, which
                // still meets a goal of 1.5.
                const double ratio = time / found->second;
                if (goal > 0)
                    printf("%-48s %-40s %8.2f %6.2f %s\n", runName.c_str(), (baseline + suffix).c_str(), ratio, goal,
                           ratio <= goal ? "met" : "missed");
                else
                    printf("%-48s %-40s %8.2f\n", runName.c_str(), (baseline + suffix).c_str(), ratio);
            }
        }
    }

private:
    std::map<std::string, double> m_Times;
    std::map<std::string, bool> m_HaveMedian;
};
}

BenchmarkPair::BenchmarkPair(const char* name, const char* baseline, double goal)
{
    Pairs().push_back({name, baseline, goal});
}

int main(int argc, char** argv)
{
    SetupCommandLine(argc, const_cast<const char**>(argv));
    GetMemoryManager().InitializeMainThread();
    // A process started for one measurement runs it and ends.
    if (RunFreshProcessMeasurementIfAsked(argc, argv))
        return 0;

    // Initialize removes the library's own flags from argc and argv, so the calls above see the
    // full command line.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

/*
 * Times looking up input axes by name through InputManager::GetAxis and, as the baseline, through
 * a linear strcmp scan. Both take their queries from one shared name list and give axis i the
 * value i / 100, so they answer the same questions over the same data. The name list and the
 * manager are built on first use and kept for later runs.
 */
#include "bench/BenchPairs.h"

#include "Runtime/input/InputManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kAxisCount = 100;
constexpr int kQueriesPerIteration = 1000;

std::vector<std::string>& AxisNames()
{
    static std::vector<std::string> names;
    if (names.empty())
    {
        char name[32];
        for (int i = 0; i < kAxisCount; ++i)
        {
            snprintf(name, sizeof(name), "Player action %02d", i);
            names.push_back(name);
        }
    }
    return names;
}

// 100 axes of distinct names sharing a long prefix, as a game's input list does.
InputManager& HundredAxes()
{
    static InputManager* manager = nullptr;
    if (manager == nullptr)
    {
        manager = new InputManager(kMemDefault, CreationMode::Default);
        // Empties the list first, so that it holds exactly the kAxisCount axes added below.
        manager->m_Axes.clear();
        for (int i = 0; i < kAxisCount; ++i)
        {
            InputAxis& axis = manager->m_Axes.emplace_back(AxisNames()[size_t(i)].c_str());
            axis.m_Value = float(i) / 100.0f;
        }
    }
    return *manager;
}

void BM_InputManagerGetAxis(benchmark::State& state)
{
    const InputManager& manager = HundredAxes();
    const std::vector<std::string>& names = AxisNames();
    size_t next = 0;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int q = 0; q < kQueriesPerIteration; ++q)
        {
            const std::string& name = names[next];
            // Steps by 7 and wraps at the end: 91 goes to 98, then 98 to 5. As 7 and 100 share no
            // factor, 100 queries visit every name once, and 1,000 queries end back at index 0.
            next = next + 7 < names.size() ? next + 7 : next + 7 - names.size();
            sum += manager.GetAxis(name.c_str(), name.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueriesPerIteration);
}

// The obvious form: every axis's name compared with strcmp, largest magnitude kept.
void BM_StrcmpAxisLookup(benchmark::State& state)
{
    struct Entry
    {
        std::string name;
        float value;
    };
    std::vector<Entry> axes;
    for (int i = 0; i < kAxisCount; ++i)
        axes.push_back(Entry{AxisNames()[size_t(i)], float(i) / 100.0f});
    const std::vector<std::string>& names = AxisNames();
    size_t next = 0;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int q = 0; q < kQueriesPerIteration; ++q)
        {
            const char* name = names[next].c_str();
            next = next + 7 < names.size() ? next + 7 : next + 7 - names.size();
            float result = 0.0f;
            for (const Entry& axis : axes)
            {
                // A match does not end the scan, so each query compares all 100 names. The strict
                // comparison keeps the first of two equal magnitudes, and an axis of value 0
                // leaves the result at 0.
                if (strcmp(axis.name.c_str(), name) == 0 && std::fabs(axis.value) > std::fabs(result))
                    result = axis.value;
            }
            sum += result;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueriesPerIteration);
}
} // namespace

BENCHMARK(BM_InputManagerGetAxis);
BENCHMARK(BM_StrcmpAxisLookup);
QUARN_BENCHMARK_PAIR(BM_InputManagerGetAxis, BM_StrcmpAxisLookup);

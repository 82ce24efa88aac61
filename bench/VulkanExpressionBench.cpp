/*
 * Times one boolean expression evaluated by a parsed program and by a hand-written lambda. Both
 * benchmarks build the same fixture, which parses the text, sizes an environment from the names
 * found and stores one value for each name. The timed loops then only read that environment, so
 * parsing and setup stay out of the measurement.
 */
#include "BenchPairs.h"

#include "Runtime/GfxDevice/vulkan/ExpressionProgram.h"

#include <benchmark/benchmark.h>

#include <functional>

// A specialisation constant's expression (a float member against a threshold and an
// int mode, through a swizzle) evaluated through its tree, against the same
// computation as a lambda over the same values: the tree's cost per evaluation.
namespace
{
const char kText[] = "(settings.y > 0.5) && (mode == 2 || !enabled)";

struct ExpressionFixture
{
    ExpressionNameTable names;
    ExpressionProgram program{EngineString(kText), kMemUtility};
    ExpressionEnvironment environment;

    ExpressionFixture()
    {
        // Parsing comes first because it fills names: the environment is sized from names.size(),
        // and the indices FindName gives below must lie inside it.
        program.Parse(names, nullptr);
        environment.Resize(names.size());
        ExpressionValue settings = ExpressionValue::Make(kExpressionFloat, 2);
        settings.SetFloat(0, 0.25f);
        // The y component is 0.75, above the 0.5 threshold, and mode is 2, so the whole expression
        // is true.
        settings.SetFloat(1, 0.75f);
        environment.values[size_t(names.FindName("settings"))] = settings;
        environment.values[size_t(names.FindName("mode"))] = ExpressionValue::MakeInt(2);
        environment.values[size_t(names.FindName("enabled"))] = ExpressionValue::MakeBool(true);
    }
};

void BM_ExpressionEvaluate(benchmark::State& state)
{
    ExpressionFixture fixture;
    for (auto _ : state)
    {
        const ExpressionValue value = fixture.program.Evaluate(fixture.environment);
        benchmark::DoNotOptimize(value.data[0]);
    }
}
BENCHMARK(BM_ExpressionEvaluate);

void BM_ExpressionLambda(benchmark::State& state)
{
    ExpressionFixture fixture;
    const size_t settingsIndex = size_t(fixture.names.FindName("settings"));
    const size_t modeIndex = size_t(fixture.names.FindName("mode"));
    const size_t enabledIndex = size_t(fixture.names.FindName("enabled"));
    const std::function<bool(const ExpressionEnvironment&)> lambda = [=](const ExpressionEnvironment& environment) {
        // With the fixture's values the test stops at mode == 2 and enabled is not read.
        return environment.values[settingsIndex].GetFloat(1) > 0.5f &&
            (environment.values[modeIndex].GetInt(0) == 2 || !environment.values[enabledIndex].GetBool(0));
    };
    for (auto _ : state)
    {
        // Makes the compiler assume the environment may have changed, so the lambda's reads cannot
        // be moved out of the loop.
        benchmark::ClobberMemory();
        bool value = lambda(fixture.environment);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ExpressionLambda);
} // namespace

QUARN_BENCHMARK_PAIR(BM_ExpressionEvaluate, BM_ExpressionLambda, 20.0);

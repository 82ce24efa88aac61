/*
 * Times two pairs: PrepareFrame on one graph against a recursive walk, and RunStage over many
 * graphs with the manager's stage jobs on against off. BuildPlayableTree shapes the graphs for
 * both pairs, and the naive nodes are linked by the same index arithmetic, so the trees match. The
 * two stage benchmarks share one body and differ only in the flag given to SetStageJobsEnabled.
 * That flag belongs to the shared manager, so the body sets it back to true when it ends.
 */
#include "bench/BenchPairs.h"

#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <vector>

// One prepare pass over a graph of N playables (a binary tree under one script
// output), against a plain recursive walk doing the same time, speed and weight
// arithmetic over plain nodes. And one update stage over N native-only graphs of eight
// playables, prepared by the stage's jobs against all on the main thread.

namespace
{
// A binary tree of count playables in graph, its root under a script output.
void BuildPlayableTree(PlayableGraph& graph, int count)
{
    std::vector<Playable*> playables;
    for (int i = 0; i < count; ++i)
    {
        Playable* playable = new Playable(kPlayableKindPlain);
        graph.AddPlayable(playable);
        playable->SetInputCount(2);
        playables.push_back(playable);
    }
    // Heap numbering: node i hangs under (i - 1) / 2 at port (i - 1) % 2, so nodes 5 and 6 go to
    // ports 0 and 1 of node 2. Node 0 is the root and has no parent, so the loop starts at 1.
    for (int i = 1; i < count; ++i)
        graph.Connect(playables[size_t(i)], 0, playables[size_t((i - 1) / 2)], (i - 1) % 2, 0.5f);
    // Takes the first playable as the source, so count must be at least 1.
    CreateScriptPlayableOutput(graph, "Bench")->SetSourcePlayable(playables[0]);
}

struct NaivePlayableNode
{
    double time = 0.0;
    double speed = 1.0;
    double delay = 0.0;
    uint64_t visited = 0;
    float weights[2] = {0.5f, 0.5f};
    NaivePlayableNode* inputs[2] = {nullptr, nullptr};
};

void NaivePlayablePrepare(NaivePlayableNode* node, uint64_t frame, double delta, float speed, float weight)
{
    // visited starts at 0, so frame numbers must start at 1 and change with each pass, or the walk
    // stops at the root.
    if (node == nullptr || node->visited == frame)
        return;
    node->visited = frame;
    const float effectiveSpeed = float(double(speed) * node->speed);
    node->time += double(effectiveSpeed) * delta;
    for (int i = 0; i < 2; ++i)
        NaivePlayablePrepare(node->inputs[i], frame, delta, effectiveSpeed, weight * node->weights[i]);
}
}

static void BM_PlayableGraphPrepare(benchmark::State& state)
{
    PlayableGraph graph;
    BuildPlayableTree(graph, int(state.range(0)));
    for (auto _ : state)
        graph.PrepareFrame(kPlayableEvaluationFrameUpdate, 0, 0, 0, 0.016);
    benchmark::DoNotOptimize(graph.GetFrameId());
}

static void BM_NaiveRecursivePrepare(benchmark::State& state)
{
    std::vector<NaivePlayableNode> nodes(size_t(state.range(0)));
    // The vector has its full size before any address is taken; growing it later would leave the
    // input pointers dangling.
    for (size_t i = 1; i < nodes.size(); ++i)
        nodes[(i - 1) / 2].inputs[(i - 1) % 2] = &nodes[i];
    uint64_t frame = 0;
    for (auto _ : state)
        NaivePlayablePrepare(&nodes[0], ++frame, 0.016, 1.0f, 1.0f);
    benchmark::DoNotOptimize(nodes[0].time);
}

namespace
{
void RunPlayableStageOverGraphs(benchmark::State& state, bool jobs)
{
    if (!JobQueueExists())
        CreateJobSystem();
    PlayableManager& manager = GetPlayableManager();
    manager.SetStageJobsEnabled(jobs);
    std::vector<PlayableGraph*> graphs;
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        PlayableGraph* graph = new PlayableGraph();
        BuildPlayableTree(*graph, 8);
        graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
        graph->Play();
        graphs.push_back(graph);
    }
    // Pending commands are handled here so that this work stays out of the timed loop.
    manager.ProcessPendingCommands();
    for (auto _ : state)
        manager.RunStage(2, 0.016, 0, 0);
    for (PlayableGraph* graph : graphs)
        delete graph;
    manager.SetStageJobsEnabled(true);
}
}

static void BM_PlayableStageJobs(benchmark::State& state)
{
    RunPlayableStageOverGraphs(state, true);
}

static void BM_PlayableStageMainThread(benchmark::State& state)
{
    RunPlayableStageOverGraphs(state, false);
}

BENCHMARK(BM_PlayableGraphPrepare)->Arg(64);
BENCHMARK(BM_NaiveRecursivePrepare)->Arg(64);
// With the work spread over job threads, the main thread's CPU time would miss part of it, so both
// sides of this pair are measured in wall time.
BENCHMARK(BM_PlayableStageJobs)->Arg(1000)->UseRealTime();
BENCHMARK(BM_PlayableStageMainThread)->Arg(1000)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_PlayableGraphPrepare, BM_NaiveRecursivePrepare, 1.5);
QUARN_BENCHMARK_PAIR(BM_PlayableStageJobs, BM_PlayableStageMainThread, 0.8);

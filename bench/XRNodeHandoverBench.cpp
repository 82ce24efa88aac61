// The OpenVR back end's hand-over of a tracking pass's nodes to the main thread (the
// lock, the nodes, the hands and their axis maps) against copying as many node records.
#include "bench/BenchPairs.h"

#include "Modules/xr/backends/OpenVRPoseHandover.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace xr_node_handover_bench
{
OpenVRPoseFrame MakeFrame()
{
    OpenVRPoseFrame frame;
    ResetOpenVRPoseFrame(frame);
    for (int i = 0; i < OpenVRPoseFrame::kNodeSlots; ++i)
    {
        frame.nodes[i].nodeType = i % 9;
        frame.nodes[i].uniqueId = uint64_t(i) * 77;
        frame.nodes[i].position[1] = float(i);
    }
    frame.leftIndex = 3;
    return frame;
}

void BM_XRNodeHandover(benchmark::State& state)
{
    OpenVRPoseHandover handover;
    const OpenVRPoseFrame frame = MakeFrame();
    handover.Publish(frame, frame);
    VRNodeRecord nodes[OpenVRPoseFrame::kNodeSlots];
    OpenVRPoseFrame hands;
    ResetOpenVRPoseFrame(hands);
    for (auto _ : state)
    {
        handover.Take(true, nodes, hands);
        benchmark::DoNotOptimize(nodes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(sizeof(nodes)));
}
BENCHMARK(BM_XRNodeHandover)->Arg(20);

void BM_MemcpyNodes(benchmark::State& state)
{
    const int count = int(state.range(0));
    const OpenVRPoseFrame frame = MakeFrame();
    std::vector<VRNodeRecord> nodes(static_cast<size_t>(count));
    for (auto _ : state)
    {
        std::memcpy(nodes.data(), frame.nodes, size_t(count) * sizeof(VRNodeRecord));
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(count) * int64_t(sizeof(VRNodeRecord)));
}
BENCHMARK(BM_MemcpyNodes)->Arg(20);

QUARN_BENCHMARK_PAIR(BM_XRNodeHandover, BM_MemcpyNodes, 2.0);
} // namespace xr_node_handover_bench

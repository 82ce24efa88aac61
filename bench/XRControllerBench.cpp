// XR controllers through the native input bridge on a frame where nothing moved: each
// record found by key and compared with the stored one, against comparing as many
// 208-byte records with memcmp.
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/xr/VRInputDevices.h"
#include "Runtime/input/NativeInputSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace xr_controller_bench
{
std::vector<VRControllerState> s_Controllers;

VRControllerState MakeController(int i)
{
    VRControllerState state;
    std::memset(&state, 0, sizeof(state));
    std::snprintf(state.name, sizeof(state.name), "Bench Controller %d", i);
    state.key = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
    for (int a = 0; a < VRControllerState::kAxisCount; ++a)
        state.axes[a] = a < 6 ? 0.125f * float(a) : 255.0f;
    for (int b = 0; b < VRControllerState::kButtonCount; ++b)
        state.buttons[b] = b < 8 ? uint8_t(b & 1) : 0xFF;
    return state;
}

void GetControllers(VRControllerState* out, int32_t capacity)
{
    for (int32_t i = 0; i < capacity && size_t(i) < s_Controllers.size(); ++i)
        out[i] = s_Controllers[size_t(i)];
}

void BM_XRControllerUpdate(benchmark::State& state)
{
    StartBenchEngine();
    if (!NativeInputSystem::IsInitialized())
        NativeInputSystem::Initialize();
    const int count = int(state.range(0));
    s_Controllers.clear();
    for (int i = 0; i < count; ++i)
        s_Controllers.push_back(MakeController(i));
    VRDeviceBackendRecord record;
    std::memset(&record, 0, sizeof(record));
    record.deviceNodeId = 1;
    record.getControllerStates = GetControllers;
    VRInputDeviceRegistry& registry = VRInputDeviceRegistry::Get();
    registry.Initialize(nullptr, record, nullptr);
    for (auto _ : state)
    {
        for (const VRControllerState& controller : s_Controllers)
            registry.UpdateControllerState(controller);
        benchmark::ClobberMemory();
    }
    registry.DisconnectAll();
    NativeInputSystem::SendEvents();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_XRControllerUpdate)->Arg(12);

void BM_Memcmp208x12(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<VRControllerState> stored, incoming;
    for (int i = 0; i < count; ++i)
    {
        stored.push_back(MakeController(i));
        incoming.push_back(MakeController(i));
    }
    for (auto _ : state)
    {
        int differing = 0;
        for (int i = 0; i < count; ++i)
            differing += std::memcmp(&stored[size_t(i)], &incoming[size_t(i)], sizeof(VRControllerState)) != 0;
        benchmark::DoNotOptimize(differing);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Memcmp208x12)->Arg(12);

QUARN_BENCHMARK_PAIR(BM_XRControllerUpdate, BM_Memcmp208x12, 3.0);
} // namespace xr_controller_bench

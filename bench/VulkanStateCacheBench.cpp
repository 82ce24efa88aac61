// A hit in the Vulkan device's render-state cache (the blend description of a draw)
// against the obvious form: std::unordered_map under a std::shared_mutex.

#include "BenchPairs.h"

#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace
{
// Create callback for GetOrCreate. It ignores the description and returns a bare 16-byte block as
// the state. The timed loop asks only for descriptions cached beforehand, so this allocation
// belongs to the filling.
void* CreateBenchState(const void*, void*)
{
    return MallocWithLabel(16, 16, kMemGfxDevice);
}

GfxBlendState BenchBlendState(int variant)
{
    GfxBlendState state;
    // Clears the padding along with the fields, since the map's key is the structure's raw bytes
    // and equal descriptions must match in all of them.
    memset(&state, 0, sizeof(state));
    state.renderTarget[0].writeMask = 15;
    // The one field that varies. It is narrowed to 8 bits, so variant 256 would give the same
    // description as 0.
    state.renderTarget[0].srcBlend = uint8_t(variant);
    return state;
}

// 16 descriptions cached, as a scene's materials would leave them.
VKStateCache<sizeof(GfxBlendState)>& BenchCache()
{
    static VKStateCache<sizeof(GfxBlendState)> s_Cache;
    // A static initialiser runs once and threads arriving meanwhile wait for it, so every
    // benchmark thread finds the cache filled.
    static const bool s_Filled = [] {
        for (int i = 0; i < 16; ++i)
        {
            const GfxBlendState state = BenchBlendState(i);
            s_Cache.GetOrCreate(&state, CreateBenchState, nullptr);
        }
        return true;
    }();
    (void)s_Filled;
    return s_Cache;
}

struct SharedMutexMap
{
    std::shared_mutex mutex;
    std::unordered_map<std::string, int> map;
};

SharedMutexMap& BenchMap()
{
    static SharedMutexMap s_Map;
    static const bool s_Filled = [] {
        for (int i = 0; i < 16; ++i)
        {
            const GfxBlendState state = BenchBlendState(i);
            // The length is passed because the bytes contain zeros, and a string built from the
            // pointer alone would end at the first one.
            s_Map.map.emplace(std::string(reinterpret_cast<const char*>(&state), sizeof(state)), i);
        }
        return true;
    }();
    (void)s_Filled;
    return s_Map;
}
}

static void BM_VKStateCacheHit(benchmark::State& state)
{
    VKStateCache<sizeof(GfxBlendState)>& cache = BenchCache();
    const GfxBlendState description = BenchBlendState(state.thread_index() % 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.GetOrCreate(&description, CreateBenchState, nullptr));
}

static void BM_SharedMutexMapHit(benchmark::State& state)
{
    SharedMutexMap& map = BenchMap();
    const GfxBlendState description = BenchBlendState(state.thread_index() % 16);
    // Built before the loop, so an iteration pays for the lock and the lookup but not for making
    // the string.
    const std::string key(reinterpret_cast<const char*>(&description), sizeof(description));
    for (auto _ : state)
    {
        std::shared_lock<std::shared_mutex> lock(map.mutex);
        // The result is used without a test for end(): the index is taken modulo 16, and BenchMap
        // stored variants 0 to 15.
        benchmark::DoNotOptimize(map.map.find(key)->second);
    }
}

BENCHMARK(BM_VKStateCacheHit)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexMapHit)->Threads(8)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_VKStateCacheHit, BM_SharedMutexMapHit, 0.5);

#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// Render textures:
// - a pool hit (a temporary render texture taken from the pool's free list and given
//   back) against malloc and free of a render texture's bytes, the cost of making a
//   new one before its surfaces; the allocations of the hit loop are counted.
namespace
{
void StartRenderTextureBench()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
}

uint64_t LiveEngineAllocations()
{
    MemoryManager& memory = GetMemoryManager();
    uint64_t count = 0;
    for (int i = 0; i < memory.GetAllocatorCount(); ++i)
        if (BaseAllocator* allocator = memory.GetAllocatorAt(i))
            count += allocator->GetNumberOfAllocations();
    return count;
}

// The null device with a pool and a few free render textures of other sizes, so a
// hit scans past them as it would in a frame.
struct PoolScene
{
    PoolScene()
    {
        StartRenderTextureBench();
        device = static_cast<NullGfxDevice*>(CreateNullGfxDevice());
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        RenderTextureSurfaceMap::Create();
        RenderTexture* others[4] = {};
        for (int i = 0; i < 4; ++i)
            others[i] = pool.GetTempBuffer(Desc(64 << i));
        for (RenderTexture* other : others)
            pool.ReleaseTempBuffer(other);
    }
    ~PoolScene()
    {
        pool.ReleaseAll();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
        GetGraphicsCaps().Reset();
    }
    static RenderTextureDesc Desc(int size)
    {
        RenderTextureDesc desc;
        desc.width = size;
        desc.height = size;
        return desc;
    }

    NullGfxDevice* device = nullptr;
    RenderBufferManager pool;
};

void BM_RenderTexturePoolHit(benchmark::State& state)
{
    PoolScene scene;
    const RenderTextureDesc desc = PoolScene::Desc(256);
    // The first request makes the texture; every later one is a hit.
    scene.pool.ReleaseTempBuffer(scene.pool.GetTempBuffer(desc));
    // The allocator counters hold live blocks: a hit that allocated would show while
    // the texture is out, so the count is taken between take and release, untimed.
    const uint64_t before = LiveEngineAllocations();
    uint64_t allocated = 0;
    for (int i = 0; i < 1000; ++i)
    {
        RenderTexture* texture = scene.pool.GetTempBuffer(desc);
        const uint64_t live = LiveEngineAllocations();
        allocated = live - before > allocated ? live - before : allocated;
        scene.pool.ReleaseTempBuffer(texture);
    }
    for (auto _ : state)
    {
        RenderTexture* texture = scene.pool.GetTempBuffer(desc);
        benchmark::DoNotOptimize(texture);
        scene.pool.ReleaseTempBuffer(texture);
    }
    const uint64_t after = LiveEngineAllocations();
    state.counters["allocations"] = double(allocated + (after > before ? after - before : 0));
}
BENCHMARK(BM_RenderTexturePoolHit);

void BM_RenderTextureMallocBaseline(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* memory = malloc(sizeof(RenderTexture));
        benchmark::DoNotOptimize(memory);
        free(memory);
    }
}
BENCHMARK(BM_RenderTextureMallocBaseline);
QUARN_BENCHMARK_PAIR(BM_RenderTexturePoolHit, BM_RenderTextureMallocBaseline);
} // namespace

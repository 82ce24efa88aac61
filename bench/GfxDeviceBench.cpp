/*
 * Times three lookup structures, each against a locked standard container that holds the same keys
 * and is asked for them in the same order. Keys and tables are built before the timed loops, so
 * these measure lookups that hit. The layout and name tables live in function-local statics, which
 * the language initialises once even when several benchmark threads arrive together, and all
 * threads then share them. The texture maps are locals of their benchmark functions, filled again
 * for each run.
 */
#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GfxDevice/FastPropertyName.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The lookups of the graphics device layer that run on every thread:
// - committed vertex layouts, against a mutex-guarded ordered map (the obvious cache);
// - the shared texture map under its lock, against a mutex-guarded unordered map;
// - interned shader property names, against a reader-writer-locked ordered map.
namespace
{
constexpr int kLayoutCount = 64;

// Gives a different layout for each index from 0 to 63, since the second value of every channel is
// the index itself. Index 37, for example, stores 37 there and (37 >> 4) + 1 = 3 as the fourth
// value, which thus stays within 1 to 4.
VertexChannelLayout MakeLayout(int index)
{
    VertexChannelLayout layout = {};
    for (int channel = 0; channel < kShaderChannelCount; ++channel)
        layout.channels[channel] = ChannelInfo{uint8_t(channel & 1), uint8_t(index), uint8_t(channel), uint8_t((index >> 4) + 1)};
    return layout;
}

class BenchDeclaration : public VertexDeclaration
{
};

class BenchDeclarationCache : public VertexDeclarationCache
{
public:
    // Clear() is called at this level because the DestroyDeclaration override is gone once the
    // base destructor runs; a virtual call from there would not reach it.
    ~BenchDeclarationCache() override { Clear(); }

protected:
    VertexDeclaration* CreateDeclaration(const VertexChannelLayout&) override { return new BenchDeclaration; }
    void DestroyDeclaration(VertexDeclaration* declaration) override { delete declaration; }
};

BenchDeclarationCache& CommittedCache()
{
    static BenchDeclarationCache* s_Cache = [] {
        BenchDeclarationCache* cache = new BenchDeclarationCache;
        for (int i = 0; i < kLayoutCount; ++i)
            cache->GetVertexDeclaration(MakeLayout(i));
        // Committed after the last insertion, so all 64 layouts are in the committed map when the
        // timed lookups start.
        cache->CommitPending();
        return cache;
    }();
    return *s_Cache;
}

struct LayoutLess
{
    // Orders layouts by their raw bytes, so two keys are equal only when every byte is, any
    // padding included.
    bool operator()(const VertexChannelLayout& a, const VertexChannelLayout& b) const { return memcmp(&a, &b, sizeof(a)) < 0; }
};

struct MutexLayoutCache
{
    std::mutex mutex;
    std::map<VertexChannelLayout, VertexDeclaration*, LayoutLess> map;

    // Search and insertion share one lock, so two threads asking for a new layout cannot both
    // create a declaration. The timed loop asks only for layouts inserted beforehand and so pays
    // for the lock and the find alone.
    VertexDeclaration* Get(const VertexChannelLayout& layout)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = map.find(layout);
        if (found != map.end())
            return found->second;
        VertexDeclaration* declaration = new BenchDeclaration;
        map.emplace(layout, declaration);
        return declaration;
    }
};

MutexLayoutCache& BaselineLayoutCache()
{
    static MutexLayoutCache* s_Cache = [] {
        MutexLayoutCache* cache = new MutexLayoutCache;
        for (int i = 0; i < kLayoutCount; ++i)
            cache->Get(MakeLayout(i));
        return cache;
    }();
    return *s_Cache;
}

const std::vector<VertexChannelLayout>& Layouts()
{
    static const std::vector<VertexChannelLayout> s_Layouts = [] {
        std::vector<VertexChannelLayout> layouts;
        for (int i = 0; i < kLayoutCount; ++i)
            layouts.push_back(MakeLayout(i));
        return layouts;
    }();
    return s_Layouts;
}
}

// Committed layouts: no lock, no allocation (a find in the committed map).
static void BM_DeclarationCacheCommittedLookup(benchmark::State& state)
{
    BenchDeclarationCache& cache = CommittedCache();
    const std::vector<VertexChannelLayout>& layouts = Layouts();
    // Threads start seven layouts apart, thread 3 at index 21, so they do not all ask for the same
    // key in step.
    size_t i = size_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache.GetVertexDeclaration(layouts[i % kLayoutCount]));
        ++i;
    }
}
BENCHMARK(BM_DeclarationCacheCommittedLookup)->Threads(8)->UseRealTime();

static void BM_MutexMapLayoutLookup(benchmark::State& state)
{
    MutexLayoutCache& cache = BaselineLayoutCache();
    const std::vector<VertexChannelLayout>& layouts = Layouts();
    size_t i = size_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache.Get(layouts[i % kLayoutCount]));
        ++i;
    }
}
BENCHMARK(BM_MutexMapLayoutLookup)->Threads(8)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_DeclarationCacheCommittedLookup, BM_MutexMapLayoutLookup);

namespace
{
// Lookups in a scrambled order over the given number of ids, the same for both maps:
// texture lookups come from all over the scene, not in id order.
std::vector<TextureID> LookupOrder(int count)
{
    std::vector<TextureID> order;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i)
    {
        // The low bits of such a generator repeat in short cycles, so the id comes from x >> 8.
        // The modulus gives 0 to count - 1 and the added 1 shifts that to the ids both maps are
        // filled with: for a count of 256, a remainder of 255 becomes id 256.
        x = x * 1664525u + 1013904223u;
        order.push_back(TextureID((x >> 8) % uint32_t(count)) + 1);
    }
    return order;
}

void TextureCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(256)->Arg(1024)->Arg(4096);
}
}

// One lookup under the map's mutex, as every reader of the shared texture map makes it.
static void BM_DeviceTextureMapLockedLookup(benchmark::State& state)
{
    const int count = int(state.range(0));
    DeviceTextureMap map;
    {
        // Held for the fill alone: the scope ends before the timed loop, which calls FindLocked
        // without holding a Lock.
        DeviceTextureMap::Lock lock(map);
        for (TextureID texture = 1; texture <= count; ++texture)
            map.Set(texture, intptr_t(texture) * 16);
    }
    const std::vector<TextureID> order = LookupOrder(count);
    size_t i = 0;
    for (auto _ : state)
    {
        intptr_t record = 0;
        benchmark::DoNotOptimize(map.FindLocked(order[i & 4095], record));
        benchmark::DoNotOptimize(record);
        ++i;
    }
}
BENCHMARK(BM_DeviceTextureMapLockedLookup)->Apply(TextureCounts);

static void BM_MutexUnorderedMapLookup(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::mutex mutex;
    std::unordered_map<TextureID, intptr_t> map;
    for (TextureID texture = 1; texture <= count; ++texture)
        map[texture] = intptr_t(texture) * 16;
    const std::vector<TextureID> order = LookupOrder(count);
    size_t i = 0;
    for (auto _ : state)
    {
        intptr_t record = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = map.find(order[i & 4095]);
            if (found != map.end())
                record = found->second;
        }
        benchmark::DoNotOptimize(record);
        ++i;
    }
}
BENCHMARK(BM_MutexUnorderedMapLookup)->Apply(TextureCounts);
QUARN_BENCHMARK_PAIR(BM_DeviceTextureMapLockedLookup, BM_MutexUnorderedMapLookup);

namespace
{
constexpr int kPropertyNameCount = 1000;

const std::vector<std::string>& PropertyNames()
{
    static const std::vector<std::string> s_Names = [] {
        std::vector<std::string> names;
        // Multiplying by 7919 spreads the numbers and keeps all names distinct; the largest, 999 *
        // 7919 = 7,911,081, still fits an int.
        for (int i = 0; i < kPropertyNameCount; ++i)
            names.push_back("_BenchProperty" + std::to_string(i * 7919));
        return names;
    }();
    return s_Names;
}

void EnsurePropertyNames()
{
    // The static's initialiser does the work, so the registry is set up and the 1000 names
    // interned once, however many threads and runs call this. Threads that arrive meanwhile wait
    // for it to finish.
    static const bool s_Interned = [] {
        InitPropertyNameRegistry();
        for (const std::string& name : PropertyNames())
            PropertyNameToID(name.c_str());
        return true;
    }();
    (void)s_Interned;
}

void PropertyThreads(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ThreadRange(1, 8)->UseRealTime();
}
}

static void BM_PropertyNameToID(benchmark::State& state)
{
    EnsurePropertyNames();
    const std::vector<std::string>& names = PropertyNames();
    size_t i = size_t(state.thread_index()) * 31;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(PropertyNameToID(names[i % kPropertyNameCount].c_str()));
        ++i;
    }
}
BENCHMARK(BM_PropertyNameToID)->Apply(PropertyThreads);

static void BM_SharedMutexMapNameToID(benchmark::State& state)
{
    static std::shared_mutex s_Mutex;
    // std::less<> lets find take a string_view, so a lookup builds no std::string. The map is
    // written only in this initialiser, which is why a shared lock is enough for the readers. Ids
    // start at 1, leaving -1 to mean a miss.
    static std::map<std::string, int32_t, std::less<>>* s_Map = [] {
        auto* map = new std::map<std::string, int32_t, std::less<>>;
        int32_t id = 0;
        for (const std::string& name : PropertyNames())
            (*map)[name] = ++id;
        return map;
    }();
    const std::vector<std::string>& names = PropertyNames();
    size_t i = size_t(state.thread_index()) * 31;
    for (auto _ : state)
    {
        const char* name = names[i % kPropertyNameCount].c_str();
        int32_t id = -1;
        {
            std::shared_lock<std::shared_mutex> lock(s_Mutex);
            auto found = s_Map->find(std::string_view(name));
            if (found != s_Map->end())
                id = found->second;
        }
        benchmark::DoNotOptimize(id);
        ++i;
    }
}
BENCHMARK(BM_SharedMutexMapNameToID)->Apply(PropertyThreads);
QUARN_BENCHMARK_PAIR(BM_PropertyNameToID, BM_SharedMutexMapNameToID);


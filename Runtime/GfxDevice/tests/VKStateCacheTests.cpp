/*
 * Maps the raw bytes of a state description to one created object and checks that equal bytes
 * share it, that growth and null results keep it, and that threads agree on it. Each test passes a
 * description with a creator callback and a log, whose call count tells a hit from a creation. The
 * count is atomic because the creator can run on several threads. Descriptions are cleared with
 * memset before their fields are set, since every byte takes part in the key.
 */
#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
struct CreatorLog
{
    std::atomic<int> calls{0};
    // A plain bool is enough because it is set before the first request and only read afterwards.
    bool answerNull = false;
};

// Makes a GfxDevice block holding a copy of the description.
template<typename Description>
void* CreateCopy(const void* description, void* context)
{
    CreatorLog& log = *static_cast<CreatorLog*>(context);
    // Counted before the null answer, so a creation that yields nothing still shows up as a call.
    ++log.calls;
    if (log.answerNull)
        return nullptr;
    void* object = MallocWithLabel(sizeof(Description), 16, kMemGfxDevice);
    memcpy(object, description, sizeof(Description));
    return object;
}

GfxDepthState Depth(uint8_t write, uint8_t func)
{
    GfxDepthState state;
    memset(&state, 0, sizeof(state));
    state.depthWrite = write;
    state.depthFunc = func;
    return state;
}

TEST(VKStateCache, OneObjectPerDescription)
{
    VKStateCaches caches;
    CreatorLog log;
    const GfxDepthState a = Depth(1, 4);
    void* first = caches.depth.GetOrCreate(&a, CreateCopy<GfxDepthState>, &log);
    void* second = caches.depth.GetOrCreate(&a, CreateCopy<GfxDepthState>, &log);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, log.calls.load());
    const GfxDepthState b = Depth(0, 4);
    EXPECT_NE(first, caches.depth.GetOrCreate(&b, CreateCopy<GfxDepthState>, &log));
    EXPECT_EQ(2, log.calls.load());
}

TEST(VKStateCache, APaddingByteMakesAnotherKey)
{
    VKStateCaches caches;
    CreatorLog log;
    GfxStencilState plain;
    memset(&plain, 0, sizeof(plain));
    plain.stencilEnable = 1;
    GfxStencilState padded = plain;
    // Only the reserved byte differs, which is enough for a second object. A caller that leaves
    // such bytes uninitialised would therefore miss the cache.
    padded.reserved = 7;
    void* a = caches.stencil.GetOrCreate(&plain, CreateCopy<GfxStencilState>, &log);
    void* b = caches.stencil.GetOrCreate(&padded, CreateCopy<GfxStencilState>, &log);
    EXPECT_NE(a, b);
    EXPECT_EQ(2, log.calls.load());
}

TEST(VKStateCache, TheSeventeenthEntryGrowsTheTable)
{
    VKStateCaches caches;
    CreatorLog log;
    std::vector<void*> objects;
    for (int i = 0; i < 17; ++i)
    {
        GfxRasterState state;
        memset(&state, 0, sizeof(state));
        state.depthBias = i;
        objects.push_back(caches.raster.GetOrCreate(&state, CreateCopy<GfxRasterState>, &log));
        // Sixteen entries fit in 32 slots. The seventeenth, at i = 16, doubles the table to 64, so
        // at most half the slots are in use here.
        EXPECT_EQ(i < 16 ? 32u : 64u, caches.raster.GetSlotCount()) << i;
    }
    EXPECT_EQ(17u, caches.raster.GetCount());
    // Every earlier key is looked up again after the growth. The same pointers and a call count
    // still at 17 show that entries are moved and not remade.
    for (int i = 0; i < 17; ++i)
    {
        GfxRasterState state;
        memset(&state, 0, sizeof(state));
        state.depthBias = i;
        EXPECT_EQ(objects[i], caches.raster.GetOrCreate(&state, CreateCopy<GfxRasterState>, &log)) << i;
    }
    EXPECT_EQ(17, log.calls.load());
}

TEST(VKStateCache, ANullObjectIsKeptAndNotMadeAgain)
{
    VKStateCaches caches;
    CreatorLog log;
    log.answerNull = true;
    const GfxDepthState a = Depth(1, 2);
    EXPECT_EQ(nullptr, caches.depth.GetOrCreate(&a, CreateCopy<GfxDepthState>, &log));
    EXPECT_EQ(nullptr, caches.depth.GetOrCreate(&a, CreateCopy<GfxDepthState>, &log));
    EXPECT_EQ(1, log.calls.load());
}

TEST(VKStateCache, HitsFromManyThreadsTakeNoExclusiveLock)
{
    VKStateCaches caches;
    CreatorLog log;
    GfxBlendState blend;
    memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0].writeMask = 15;
    void* object = caches.blend.GetOrCreate(&blend, CreateCopy<GfxBlendState>, &log);
    // Read after the first request, so the lock taken to insert the object is not held against the
    // 16000 hits that follow.
    const uint64_t exclusiveBefore = caches.blend.GetExclusiveLockCount();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                wrong += caches.blend.GetOrCreate(&blend, CreateCopy<GfxBlendState>, &log) != object ? 1 : 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(exclusiveBefore, caches.blend.GetExclusiveLockCount());
    EXPECT_EQ(1, log.calls.load());
}

TEST(VKStateCache, ManyThreadsAskingForNewDescriptionsGetOneObjectEach)
{
    VKStateCaches caches;
    CreatorLog log;
    std::vector<void*> seen[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
            {
                // i alone makes the 100 descriptions distinct; the shifted value just varies a
                // second field.
                const GfxDepthState state = Depth(uint8_t(i), uint8_t(i >> 4));
                // Each thread appends only to its own vector, so the vectors need no lock.
                seen[t].push_back(caches.depth.GetOrCreate(&state, CreateCopy<GfxDepthState>, &log));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 400 requests lead to 100 creations, so a thread that loses the race for a key does not run
    // the creator as well.
    EXPECT_EQ(100, log.calls.load());
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(seen[0], seen[t]);
    // The set drops repeated pointers, so a size of 100 means that no two descriptions share an
    // object.
    EXPECT_EQ(100u, std::set<void*>(seen[0].begin(), seen[0].end()).size());
}
}

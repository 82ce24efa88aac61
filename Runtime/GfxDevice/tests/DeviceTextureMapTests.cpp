/*
 * Exercises two tables that threads share: the map from texture ids to device records, and the
 * cache that makes one vertex declaration per channel layout. Callers hold the map's Lock around
 * Find, Set and Erase, while FindLocked takes it itself; tables the map outgrows are released by
 * later ProcessDeferredDeletes calls. The cache keeps a new layout pending until CommitPending,
 * after which lookups find it without the mutex. Small derived caches count creations or hold one
 * up, so that the tests can see when a declaration is made and destroyed.
 */
#include "Runtime/GfxDevice/DeviceTextureMap.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/memory/MemoryManager.h"

#include <xxhash.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(DeviceTextureMapTest, NewMapIsEmptyWith32Buckets)
{
    DeviceTextureMap map;
    DeviceTextureMap::Lock lock(map);
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.BucketCount(), 32u);
    // Starts at a value no lookup would give, so that a miss which writes to its output is noticed
    // below.
    intptr_t record = 7;
    for (TextureID texture : {0, 1, 2, -1})
        EXPECT_FALSE(map.Find(texture, record));
    EXPECT_EQ(record, 7);
}

TEST(DeviceTextureMapTest, HashIsXXHash32OfTheIdWithTheMapSeed)
{
    // The hash covers the four bytes of the id as they lie in memory, so 0 and negative ids are
    // hashed like the rest.
    for (TextureID texture : {0, 1, 12345, -7})
        EXPECT_EQ(HashDeviceTextureID(texture), XXH32(&texture, 4, 0x8F37154Bu));
}

TEST(DeviceTextureMapTest, InsertUpdateEraseAndGrow)
{
    DeviceTextureMap map;
    DeviceTextureMap::Lock lock(map);
    for (TextureID texture = 1; texture <= 100; ++texture)
        map.Set(texture, intptr_t(texture * 10));
    // Replaces the 50 that the loop stored for id 5. The size stays 100 because an update adds no
    // entry.
    map.Set(5, 555);
    EXPECT_EQ(map.Size(), 100u);
    EXPECT_GT(map.BucketCount(), 32u);
    intptr_t record = 0;
    EXPECT_TRUE(map.Find(5, record));
    EXPECT_EQ(record, 555);
    // The second erase finds nothing and says so. Id 100 must still be found afterwards: an erased
    // slot may not hide other entries.
    EXPECT_TRUE(map.Erase(5));
    EXPECT_FALSE(map.Erase(5));
    EXPECT_FALSE(map.Find(5, record));
    EXPECT_TRUE(map.Find(100, record));
    EXPECT_EQ(record, 1000);
    // The tables the map grew out of wait for the deferred-delete drain.
    ProcessDeferredDeletes();
    // Two drains, because an object queued for the next frame is released only by the second one.
    ProcessDeferredDeletes();
}

// The locked lookup hashes before it takes the lock; it must find exactly what the
// lookup that hashes inside the table finds, probe chains and erased slots included.
TEST(DeviceTextureMapTest, TheLockedLookupFindsWhatThePlainLookupFinds)
{
    DeviceTextureMap map;
    {
        DeviceTextureMap::Lock lock(map);
        for (TextureID texture = 1; texture <= 3000; ++texture)
            map.Set(texture, intptr_t(texture) * 3);
        // Erases 2, 9, 16 and so on up to 2998, which is 429 ids, so that lookups have to pass
        // erased slots.
        for (TextureID texture = 2; texture <= 3000; texture += 7)
            map.Erase(texture);
    }
    int found = 0;
    // Runs past both ends of the stored range, so ids that were never inserted are compared as
    // well as the erased ones.
    for (TextureID texture = -5; texture <= 3010; ++texture)
    {
        // Both outputs start alike, so the comparison of the records also means something on a
        // miss: the two lookups must treat the output the same way.
        intptr_t locked = -1;
        intptr_t plain = -1;
        const bool inLocked = map.FindLocked(texture, locked);
        bool inPlain = false;
        {
            // The inner scope gives the lock back before the next round, where FindLocked takes it
            // itself.
            DeviceTextureMap::Lock lock(map);
            inPlain = map.Find(texture, plain);
        }
        ASSERT_EQ(inPlain, inLocked) << texture;
        ASSERT_EQ(plain, locked) << texture;
        found += inLocked ? 1 : 0;
    }
    EXPECT_EQ(3000 - 429, found);
}

TEST_F(GfxDeviceTest, DeviceBaseRecordsExternalTexturesInTheSharedMap)
{
    // The shared map is made before the device is used, because the device's external-texture
    // calls write to it: id 42 gets the native value 4242 as its record.
    CreateDeviceTextureMap();
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererNull);
    SetGfxDevice(device);
    device->UpdateExternalTextureFromNative(42, 4242, kTexDim2D);
    intptr_t record = 0;
    EXPECT_TRUE(GetDeviceTextureMap()->FindLocked(42, record));
    EXPECT_EQ(record, 4242);
    device->ReleaseExternalTexture(42);
    EXPECT_FALSE(GetDeviceTextureMap()->FindLocked(42, record));
    // Device shut-down destroys the shared map.
    DestroyGfxDevice();
    EXPECT_EQ(GetDeviceTextureMap(), nullptr);
}

// Every lookup holds the mutex, so readers on one thread never see a table that
// another thread is growing; the outgrown tables go to the deferred-delete queue.
TEST(DeviceTextureMapTest, LookupsOnOneThreadWhileAnotherGrowsIt)
{
    DeviceTextureMap map;
    constexpr TextureID kCount = 5000;
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire))
        {
            // Steps of 97 give 52 ids spread over the whole range, so each pass meets ids both
            // already inserted and still to come.
            for (TextureID texture = 1; texture <= kCount; texture += 97)
            {
                intptr_t record = 0;
                // A miss is no error, since the writer may not have reached that id yet. Only a
                // found record with a wrong value counts.
                if (map.FindLocked(texture, record) && record != intptr_t(texture) * 3)
                    mismatches.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    for (TextureID texture = 1; texture <= kCount; ++texture)
    {
        // Taken anew for each insertion, so the reader can get in between two of them while the
        // map is still growing.
        DeviceTextureMap::Lock lock(map);
        map.Set(texture, intptr_t(texture) * 3);
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    intptr_t record = 0;
    EXPECT_TRUE(map.FindLocked(kCount, record));
    ProcessDeferredDeletes();
    ProcessDeferredDeletes();
}

// The map's lock excludes: threads that find it held spin, then sleep, and each
// comes back holding it alone. A counter changed only inside it loses no update.
TEST(DeviceTextureMapTest, TheLockLetsOneHolderInAtATime)
{
    DeviceTextureMap map;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // This counter and the next are plain ints on purpose: only the map's lock orders the threads'
    // access to them. If it let two in at once, updates could be lost and the sum fall short of
    // 80000.
    int counter = 0;
    int inside = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round)
            {
                DeviceTextureMap::Lock lock(map);
                // A lone holder raises it from 0 to 1; a second one inside at the same time could
                // see 2.
                if (++inside != 1)
                    overlaps.fetch_add(1, std::memory_order_relaxed);
                ++counter;
                // Long enough now and then for the others to give up spinning and sleep.
                if (round % 1000 == 0)
                    std::this_thread::yield();
                // Must come before the Lock goes out of scope, or the next holder could still see
                // 1 and report an overlap.
                --inside;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, kThreads * kRounds);
}

namespace
{
class CountingDeclaration : public VertexDeclaration
{
};

class CountingCache : public VertexDeclarationCache
{
public:
    // Clear has to run here: it reaches DestroyDeclaration through a virtual call, and once the
    // base destructor runs, this class's override is no longer the one called.
    ~CountingCache() override { Clear(); }
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};

protected:
    VertexDeclaration* CreateDeclaration(const VertexChannelLayout&) override
    {
        created.fetch_add(1, std::memory_order_relaxed);
        return new CountingDeclaration;
    }
    void DestroyDeclaration(VertexDeclaration* declaration) override
    {
        destroyed.fetch_add(1, std::memory_order_relaxed);
        delete declaration;
    }
};

// Equal seeds give equal layouts and different seeds different ones, since the seed goes into two
// channels and everything else is fixed.
VertexChannelLayout MakeLayout(uint8_t seed)
{
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, seed, 3};
    layout.channels[7] = ChannelInfo{1, seed, 0, 4};
    return layout;
}
}

TEST(VertexDeclarationCacheTest, TwoLookupsBeforeACommitMakeOneDeclaration)
{
    CountingCache cache;
    VertexDeclaration* first = cache.GetVertexDeclaration(MakeLayout(1));
    // The first declaration is still pending here, so the lookup has to search the pending entries
    // too before it creates anything.
    VertexDeclaration* second = cache.GetVertexDeclaration(MakeLayout(1));
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.created.load(), 1);
    EXPECT_EQ(cache.GetPendingCount(), 1u);
    EXPECT_EQ(cache.GetCommittedCount(), 0u);
    cache.CommitPending();
    EXPECT_EQ(cache.GetPendingCount(), 0u);
    EXPECT_EQ(cache.GetCommittedCount(), 1u);
    EXPECT_EQ(cache.GetVertexDeclaration(MakeLayout(1)), first);
    EXPECT_NE(cache.GetVertexDeclaration(MakeLayout(2)), first);
    EXPECT_EQ(cache.created.load(), 2);
    cache.Clear();
    // One of the two was committed and the other, for layout 2, still pending: Clear destroys both
    // kinds.
    EXPECT_EQ(cache.destroyed.load(), 2);
    EXPECT_EQ(cache.GetCommittedCount(), 0u);
}

// A committed layout is found without the mutex: a lookup succeeds while another
// thread holds it.
TEST(VertexDeclarationCacheTest, CommittedLayoutIsFoundWithoutTheMutex)
{
    CountingCache cache;
    VertexDeclaration* committed = cache.GetVertexDeclaration(MakeLayout(3));
    cache.CommitPending();

    // Hold the cache's mutex from a creation on another thread: a new layout's
    // creation blocks until the test lets it go.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    class BlockingCache : public VertexDeclarationCache
    {
    public:
        BlockingCache(std::atomic<bool>& inside, std::atomic<bool>& release) : m_Inside(inside), m_Release(release) {}
        ~BlockingCache() override { Clear(); }

    protected:
        VertexDeclaration* CreateDeclaration(const VertexChannelLayout&) override
        {
            m_Inside.store(true, std::memory_order_release);
            while (!m_Release.load(std::memory_order_acquire))
            {
            }
            return new CountingDeclaration;
        }
        void DestroyDeclaration(VertexDeclaration* declaration) override { delete declaration; }

    private:
        std::atomic<bool>& m_Inside;
        std::atomic<bool>& m_Release;
    };
    // Open for the first creation, so that layout 4 can be made and committed on this thread
    // without waiting for anyone.
    release.store(true);
    BlockingCache blocking(inside, release);
    VertexDeclaration* early = blocking.GetVertexDeclaration(MakeLayout(4));
    blocking.CommitPending();
    // The creation of layout 4 has set this flag. Left set, it would end the wait below before the
    // creator thread had entered CreateDeclaration.
    inside.store(false);
    release.store(false);
    std::thread creator([&] { blocking.GetVertexDeclaration(MakeLayout(5)); });
    while (!inside.load(std::memory_order_acquire))
    {
    }
    // The creator holds the mutex now; the committed layout still answers.
    EXPECT_EQ(blocking.GetVertexDeclaration(MakeLayout(4)), early);
    // Only now may the creator finish. If the lookup above needed the mutex, this line would not
    // be reached and the test would hang instead of failing.
    release.store(true, std::memory_order_release);
    creator.join();
    EXPECT_EQ(cache.GetVertexDeclaration(MakeLayout(3)), committed);
}

// Every map node, pending or committed, is vertex data in the memory report; the
// commit moves nodes without allocating.
TEST(VertexDeclarationCacheTest, MapNodesAreAllocatedAsVertexData)
{
    CountingCache cache;
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    // Counts this thread's allocations only, so that work on other threads can't change the
    // result.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    cache.GetVertexDeclaration(MakeLayout(5));
    cache.GetVertexDeclaration(MakeLayout(6));
    cache.CommitPending();
    // A lookup of a committed layout, which must add no node: the count stays at the two made for
    // layouts 5 and 6.
    cache.GetVertexDeclaration(MakeLayout(5));
    memory.SetLabelCounting(false);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemVertexData), 2u);
}

TEST(VertexDeclarationCacheTest, ManyThreadsAskingForNewLayoutsGetOneDeclarationEach)
{
    CountingCache cache;
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed here.
    std::vector<std::vector<VertexDeclaration*>> seen(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&cache, &seen, t] {
            for (uint8_t layout = 0; layout < 32; ++layout)
                seen[t].push_back(cache.GetVertexDeclaration(MakeLayout(layout)));
        });
    for (std::thread& thread : threads)
        thread.join();
    // The 4 threads make 128 lookups between them, but each of the 32 layouts is created once,
    // whichever thread asks first.
    EXPECT_EQ(cache.created.load(), 32);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

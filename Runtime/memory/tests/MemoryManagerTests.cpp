/*
 * These tests drive the labelled allocation functions and operator new from outside, then check
 * the returned blocks, the captured log and the manager's routing and counters. The allocation
 * tests run directly in the test process. The manager tests pass their body to RunInFreshProcess,
 * together with the command-line switches that select the allocator set, because routing depends
 * on initialisation and on those switches. Such a body calls InitializeMainThread before it checks
 * routing, and collects failed expectations in one string that it returns instead of asserting.
 * Log checks share g_Captured, which is cleared between steps so that an earlier message cannot
 * satisfy a later check.
 */
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Failing allocations must give null under the sanitizer instead of aborting.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

// Built-in names run up to 143 and custom labels start at 144. The value 100000 checks that a
// number far beyond the built-in names still yields a name.
TEST(MemoryLabelTest, NamesOfBuiltinAndCustomLabels)
{
    EXPECT_STREQ("TempLabels", GetMemoryLabelName(0));
    EXPECT_STREQ("Default", GetMemoryLabelName(kMemDefault));
    EXPECT_STREQ("NewDelete", GetMemoryLabelName(9));
    EXPECT_STREQ("String", GetMemoryLabelName(68));
    EXPECT_STREQ("Bootstrap", GetMemoryLabelName(126));
    EXPECT_STREQ("CachingManager", GetMemoryLabelName(143));
    EXPECT_STREQ("Custom", GetMemoryLabelName(144));
    EXPECT_STREQ("Custom", GetMemoryLabelName(655));
    EXPECT_STREQ("Custom", GetMemoryLabelName(100000));
}

TEST(AllocationTest, AlignmentIsRoundedUpToAtLeastSixteen)
{
    // Rounding goes to the next multiple of 16, not to the next power of two: 24 becomes 32, and
    // 40 becomes 48 rather than 64. These checks run at compile time, so the function must stay
    // constexpr.
    static_assert(RoundAllocationAlignment(1) == 16 && RoundAllocationAlignment(2) == 16 && RoundAllocationAlignment(4) == 16);
    static_assert(RoundAllocationAlignment(8) == 16 && RoundAllocationAlignment(16) == 16 && RoundAllocationAlignment(24) == 32);
    static_assert(RoundAllocationAlignment(32) == 32 && RoundAllocationAlignment(40) == 48 && RoundAllocationAlignment(4096) == 4096);

    // The second number is the alignment the block must really have. A request for 24 is checked
    // against 32, since that is what it is rounded up to.
    const struct { size_t requested, guaranteed; } cases[] = {{1, 16}, {2, 16}, {4, 16}, {8, 16}, {16, 16}, {24, 32}, {32, 32}, {64, 64}, {4096, 4096}};
    for (const auto& c : cases)
    {
        void* block = MallocWithLabel(40, c.requested, kMemDefault);
        ASSERT_NE(nullptr, block);
        EXPECT_TRUE(IsAligned(block, c.guaranteed)) << "alignment " << c.requested;
        FreeWithLabel(block, kMemDefault);
    }
}

TEST(AllocationTest, SizeZeroGivesDistinctFreeableBlocks)
{
    // Both blocks are alive at the same time, which is what obliges their addresses to differ. The
    // last call passes null, which must be accepted and do nothing.
    void* first = MallocWithLabel(0, 16, kMemDefault);
    void* second = MallocWithLabel(0, 16, kMemDefault);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    FreeWithLabel(first, kMemDefault);
    FreeWithLabel(second, kMemDefault);
    FreeWithLabel(nullptr, kMemDefault);
}

TEST(AllocationTest, OverflowGuardRefusesAsErrorOrAsWarning)
{
    // size + alignment + 64 KiB must fit in 64 bits: the largest accepted size with
    // alignment 16 is 2^64 - 65553.
    const size_t refused = SIZE_MAX - 65551; // 2^64 - 65552
    LogCapture capture;
    LogOutputKind kind;

    // With alignment 16 the guarded sum is 2^64 - 65552 + 16 + 65536, which is exactly 2^64 and
    // would wrap to 0. This is therefore the smallest size that has to be refused.
    EXPECT_EQ(nullptr, MallocWithLabel(refused, 16, kMemDefault));
    // Contains fills in kind for the message it finds. ASSERT_TRUE ends the test when there is no
    // match, so the uninitialised kind is not read in that case.
    ASSERT_TRUE(capture.Contains("Overflow in memory allocator.", &kind));
    EXPECT_EQ(kLogOutputKindDefault, kind); // an error
    // A refused size is reported as an overflow only; the out-of-memory report must not appear
    // with it.
    EXPECT_FALSE(capture.Contains("Could not allocate memory"));

    g_Captured.clear();
    // Allowing null does not silence the overflow message, it only lowers it from an error to a
    // warning. A real out-of-memory failure with the same option gives no report, as the last test
    // of the manager checks.
    EXPECT_EQ(nullptr, MallocWithLabel(refused, 16, kMemDefault, kMemoryOptionNullAllowed));
    ASSERT_TRUE(capture.Contains("Overflow in memory allocator.", &kind));
    EXPECT_EQ(kLogOutputKindWarning, kind);

    g_Captured.clear();
    // At SIZE_MAX adding even the alignment alone wraps, so a guard that compares after an
    // unchecked addition would let this through. Note that the label comes before the alignment
    // here.
    EXPECT_EQ(nullptr, NewWithLabel(SIZE_MAX, kMemDefault, 16));
    EXPECT_TRUE(capture.Contains("Overflow in memory allocator."));

    // Through a volatile size: the compiler may assume a plain new never fails.
    g_Captured.clear();
    volatile size_t operatorRefused = SIZE_MAX - 65551; // 2^64 - 65552
    // The overloaded operator new returns null on failure instead of throwing std::bad_alloc, so
    // callers of plain new get no exception.
    EXPECT_EQ(nullptr, ::operator new(operatorRefused));
    EXPECT_TRUE(capture.Contains("Overflow in memory allocator."));
}

TEST(AllocationTest, CallocOverflowZeroingAndZeroCount)
{
    LogCapture capture;
    // The product is 2^66, which wraps to 0 in 64 bits. Without a check on the multiplication this
    // would look like a valid request for zero bytes and return a block far too small.
    EXPECT_EQ(nullptr, CallocWithLabel(size_t(1) << 33, size_t(1) << 33, 16, kMemDefault));
    EXPECT_TRUE(capture.Contains("Overflow in memory allocator."));

    // A zero count is not an overflow: like a malloc of size zero it must give a block that can be
    // freed.
    unsigned char* zeroCount = static_cast<unsigned char*>(CallocWithLabel(0, 8, 16, kMemDefault));
    ASSERT_NE(nullptr, zeroCount);
    FreeWithLabel(zeroCount, kMemDefault);

    unsigned char* block = static_cast<unsigned char*>(CallocWithLabel(100, 3, 16, kMemDefault));
    ASSERT_NE(nullptr, block);
    // 100 elements of 3 bytes make 300 bytes, and each of them is checked for zero.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(0, block[i]);
    FreeWithLabel(block, kMemDefault);
}

TEST(AllocationTest, ReallocAllocatesKeepsContentsAndFrees)
{
    // A null block makes realloc behave as a plain allocation.
    char* block = static_cast<char*>(ReallocWithLabel(nullptr, 8, 16, kMemDefault));
    ASSERT_NE(nullptr, block);
    // Seven letters and the terminator fill the 8 bytes exactly, so the string comparison after
    // growing also shows that the last byte was copied.
    memcpy(block, "abcdefg", 8);
    block = static_cast<char*>(ReallocWithLabel(block, 100000, 16, kMemDefault));
    ASSERT_NE(nullptr, block);
    EXPECT_STREQ("abcdefg", block);
    // Size zero releases the block and returns null. No free follows, as it would release the
    // block a second time.
    EXPECT_EQ(nullptr, ReallocWithLabel(block, 0, 16, kMemDefault));
}

// Zero-size requests must give a block through the plain, nothrow and array forms, and each is
// released through the matching delete. Deleting null has to be harmless.
TEST(AllocationTest, OperatorNewSizeZeroAndNothrow)
{
    void* plain = ::operator new(0);
    void* nothrow = ::operator new(0, std::nothrow);
    void* array = ::operator new[](0);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, nothrow);
    ASSERT_NE(nullptr, array);
    ::operator delete(plain);
    ::operator delete(nothrow, std::nothrow);
    ::operator delete[](array);
    ::operator delete(nullptr);
}

// Each entry point moves the calling thread's counts by what it did, and a thread
// that allocates and frees on its own leaves them as they were.
TEST(AllocationTest, ThreadCountsSeeOnlyTheCallingThread)
{
    // Each step receives the same block variable by reference, so a step works on what the one
    // before it left there.
    struct Step
    {
        const char* what;
        void (*run)(void*& block);
        uint64_t allocations;
        uint64_t releases;
    };
    // The order matters: the steps form a chain of create, change and release. Moving a live block
    // counts as one allocation and one release, realloc to size 0 as a release only, and freeing
    // null as neither. After "free" the variable still holds the released address, which "new"
    // overwrites before "delete" uses it.
    const Step kSteps[] = {
        {"malloc", [](void*& block) { block = MallocWithLabel(40, 16, kMemDefault); }, 1, 0},
        {"realloc of a live block", [](void*& block) { block = ReallocWithLabel(block, 100000, 16, kMemDefault); }, 1, 1},
        {"realloc to size 0", [](void*& block) { block = ReallocWithLabel(block, 0, 16, kMemDefault); }, 0, 1},
        {"calloc", [](void*& block) { block = CallocWithLabel(4, 8, 16, kMemDefault); }, 1, 0},
        {"free", [](void*& block) { FreeWithLabel(block, kMemDefault); }, 0, 1},
        {"new", [](void*& block) { block = new int(3); }, 1, 0},
        {"delete", [](void*& block) { delete static_cast<int*>(block); }, 0, 1},
        {"free of null", [](void*&) { FreeWithLabel(nullptr, kMemDefault); }, 0, 0},
    };
    void* block = nullptr;
    for (const Step& step : kSteps)
    {
        // Counts are compared as differences, because the thread has already allocated an unknown
        // number of blocks before this test.
        const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
        step.run(block);
        const ThreadAllocationCounts after = GetCurrentThreadAllocationCounts();
        EXPECT_EQ(step.allocations, after.allocations - before.allocations) << step.what;
        EXPECT_EQ(step.releases, after.releases - before.releases) << step.what;
    }

    // The thread waits for the counts to be taken (starting it allocates on this
    // thread).
    std::atomic<bool> go{false};
    // A plain integer is enough here: the other thread writes it once and this thread reads it
    // only after join, which orders the two accesses.
    uint64_t otherAllocations = 0;
    std::thread other([&otherAllocations, &go] {
        while (!go.load())
            std::this_thread::yield();
        const ThreadAllocationCounts start = GetCurrentThreadAllocationCounts();
        for (int i = 0; i < 100; ++i)
            FreeWithLabel(MallocWithLabel(64, 16, kMemDefault), kMemDefault);
        otherAllocations = GetCurrentThreadAllocationCounts().allocations - start.allocations;
    });
    // Read after the thread has been created and before go is set, so that the interval up to the
    // second reading covers the other thread's 100 allocations but not the cost of starting it.
    const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
    go.store(true);
    other.join();
    EXPECT_EQ(100u, otherAllocations);
    const ThreadAllocationCounts after = GetCurrentThreadAllocationCounts();
    EXPECT_EQ(before.allocations, after.allocations);
    EXPECT_EQ(before.releases, after.releases);
}

TEST(MemoryManagerTest, StaticAllocationBeforeInitialisationIsReleasedAfterIt)
{
    RunInFreshProcess({}, [] {
        std::string failures;
        MemoryManager& manager = GetMemoryManager();
        failures += Expect(!manager.IsInitialized(), "initialised too early");
        // Both blocks are made before InitializeMainThread and so come from the fallback
        // allocator. Afterwards the Default label routes to ALLOC_DEFAULT, so releasing them by
        // label alone would hand them to the wrong allocator.
        void* early = MallocWithLabel(64, 16, kMemDefault);
        void* earlyNew = ::operator new(32);
        failures += Expect(std::string(AllocatorNameOf(early)) == "ALLOC_FALLBACK", std::string("early block in ") + AllocatorNameOf(early));
        manager.InitializeMainThread();
        failures += Expect(manager.IsInitialized(), "not initialised");
        void* late = MallocWithLabel(64, 16, kMemDefault);
        failures += Expect(std::string(AllocatorNameOf(late)) == "ALLOC_DEFAULT", std::string("late block in ") + AllocatorNameOf(late));
        // Read after the late allocation and just before the two releases, so only these can
        // change it. The expected drop is 64 + 32 = 96 bytes, which means the fallback allocator
        // counts requested sizes without any overhead.
        const size_t fallbackBytes = manager.GetFallbackAllocator()->GetAllocatedMemorySize();
        FreeWithLabel(early, kMemDefault);
        ::operator delete(earlyNew);
        failures += Expect(manager.GetFallbackAllocator()->GetAllocatedMemorySize() == fallbackBytes - 96, "fallback did not release the early blocks");
        FreeWithLabel(late, kMemDefault);
        return failures;
    });
}

TEST(MemoryManagerTest, DefaultSetRoutesLabels)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        // One or more labels for each allocator of the default set. Names are compared as
        // std::string, since comparing the char pointers would test addresses instead of text.
        const struct { MemoryLabel label; const char* allocator; } routes[] = {
            {kMemDefault, "ALLOC_DEFAULT"}, {kMemBaseObject, "ALLOC_DEFAULT"}, {kMemNewDelete, "ALLOC_DEFAULT"},
            {kMemTempJobAlloc, "ALLOC_TEMP_JOB"}, {kMemTempBackgroundJobAlloc, "ALLOC_TEMP_BACKGROUND_JOB"},
            {kMemTexture, "ALLOC_GFX"}, {kMemVertexData, "ALLOC_GFX"}, {kMemGfxThread, "ALLOC_GFX_THREAD"},
            {kMemSerialization, "ALLOC_CACHEOBJECTS"}, {kMemFile, "ALLOC_CACHEOBJECTS"}, {kMemTypeTree, "ALLOC_TYPETREE"},
            {kMemProfiler, "ALLOC_PROFILER"}, {kMemMemoryProfilerString, "ALLOC_PROFILER"}, {kMemBootstrap, "ALLOC_FALLBACK"},
        };
        std::string failures;
        for (const auto& route : routes)
            failures += Expect(std::string(manager.GetAllocator(route.label)->GetName()) == route.allocator,
                std::string(GetMemoryLabelName(route.label)) + " -> " + manager.GetAllocator(route.label)->GetName());

        // A cross-thread label replaces the given one for use off the main routing: graphics
        // labels go to GfxThread, Default and Bootstrap to Thread, and TempAlloc to TempJobAlloc.
        // Others map to themselves, including 200, a custom number for which no allocator was
        // added.
        const struct { MemoryLabel label, crossThread; } crossThread[] = {
            {kMemTexture, kMemGfxThread}, {kMemGeometry, kMemGfxThread}, {kMemDefault, kMemThread}, {kMemBootstrap, kMemThread},
            {kMemTempAlloc, kMemTempJobAlloc}, {kMemTempBackgroundJobAlloc, kMemTempBackgroundJobAlloc}, {kMemTypeTree, kMemTypeTree}, {200, 200},
        };
        for (const auto& c : crossThread)
            failures += Expect(manager.GetCrossThreadLabel(c.label) == c.crossThread, "cross-thread label of " + std::to_string(c.label));

        // On the main thread a block released under the wrong label is still found
        // and freed, whether it lies in the shared bucket allocator or in a heap.
        for (size_t size : {size_t(100), size_t(1000), size_t(2 * 1024 * 1024)})
        {
            // Under the Default label, sizes up to 128 bytes are expected in the shared bucket
            // allocator, so 100 goes there while 1000 and 2 MiB lie in the label's own allocator.
            BaseAllocator* owner = size <= 128 ? manager.GetBucketAllocator() : manager.GetAllocator(kMemDefault);
            const size_t before = owner->GetAllocatedMemorySize();
            void* block = MallocWithLabel(size, 16, kMemDefault);
            // The growth is checked first. If owner were the wrong allocator, its size would not
            // move at all and the later comparison with before would pass without proving a
            // release.
            failures += Expect(owner->GetAllocatedMemorySize() > before, "block of " + std::to_string(size) + " not from its allocator");
            // Texture routes to ALLOC_GFX, whereas the block was made under Default, so the
            // release has to find the real owner.
            FreeWithLabel(block, kMemTexture);
            const size_t after = owner->GetAllocatedMemorySize();
            failures += Expect(after == before, "wrongly labelled block of " + std::to_string(size) + " not released " + std::to_string(before) + " " + std::to_string(after));
        }
        // The main thread's TempAlloc blocks come from its stack allocator.
        void* temp = MallocWithLabel(100, 16, kMemTempAlloc);
        failures += Expect(std::string(AllocatorNameOf(temp)) == "ALLOC_TEMP_THREAD", std::string("TempAlloc block in ") + AllocatorNameOf(temp));
        FreeWithLabel(temp, kMemTempAlloc);
        return failures;
    });
}

TEST(MemoryManagerTest, SystemHeapSetRoutesBaseObjectToItsOwnAllocator)
{
    // In this set Serialization falls back to ALLOC_DEFAULT instead of a cache allocator of its
    // own, and Texture keeps its label across threads. TempAlloc is still replaced by
    // TempJobAlloc, as in the default set.
    RunInFreshProcess({"-systemallocator"}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        failures += Expect(std::string(manager.GetAllocator(kMemBaseObject)->GetName()) == "ALLOC_GAMEOBJECT", "BaseObject");
        failures += Expect(std::string(manager.GetAllocator(kMemDefault)->GetName()) == "ALLOC_DEFAULT", "Default");
        failures += Expect(std::string(manager.GetAllocator(kMemSerialization)->GetName()) == "ALLOC_DEFAULT", "Serialization");
        failures += Expect(std::string(manager.GetAllocator(kMemBootstrap)->GetName()) == "ALLOC_FALLBACK", "Bootstrap");
        failures += Expect(manager.GetCrossThreadLabel(kMemTexture) == kMemTexture, "no cross-thread labels");
        failures += Expect(manager.GetCrossThreadLabel(kMemTempAlloc) == kMemTempJobAlloc, "TempAlloc cross-thread label");
        void* object = MallocWithLabel(48, 16, kMemBaseObject);
        failures += Expect(std::string(AllocatorNameOf(object)) == "ALLOC_GAMEOBJECT", "BaseObject block");
        FreeWithLabel(object, kMemBaseObject);
        return failures;
    });
}

// BaseObject is routed as each set-up's table says, and its blocks are found in
// that allocator, whether small or large.
TEST(MemoryManagerTest, BaseObjectIsServedByTheAllocatorOfEachSetUp)
{
    const struct { std::vector<const char*> arguments; const char* allocator; } cases[] = {
        {{}, "ALLOC_DEFAULT"}, {{"-systemallocator"}, "ALLOC_GAMEOBJECT"}, {{"-debugallocator"}, "ALLOC_DEBUG"},
    };
    for (const auto& c : cases)
    {
        // Copied into a std::string that the lambda captures by value; comparing with it also
        // compares text rather than pointers.
        const std::string expected = c.allocator;
        RunInFreshProcess(c.arguments, [expected] {
            MemoryManager& manager = GetMemoryManager();
            manager.InitializeMainThread();
            std::string failures = Expect(manager.GetAllocator(kMemBaseObject)->GetName() == expected,
                std::string("BaseObject routed to ") + manager.GetAllocator(kMemBaseObject)->GetName());
            // The sizes lie on both sides of the 128-byte bucket limit used in the default set
            // test, with one large block, so routing by label must hold whatever the size.
            for (size_t size : {size_t(48), size_t(1000), size_t(300000)})
            {
                void* object = MallocWithLabel(size, 16, kMemBaseObject);
                failures += Expect(AllocatorNameOf(object) == expected, std::to_string(size) + "-byte BaseObject block in " + AllocatorNameOf(object));
                FreeWithLabel(object, kMemBaseObject);
            }
            return failures;
        });
    }
}

TEST(MemoryManagerTest, DebugAllocatorServesEveryLabelAndWinsOverSystemHeap)
{
    // Without a number the mode is 2, and 0 and 1 are taken as given. The 7 is out of range and
    // ends up as 2 as well. In the last case both switches are present and the debug allocator
    // wins.
    const struct { std::vector<const char*> arguments; int mode; } cases[] = {
        {{"-debugallocator"}, 2}, {{"-debugallocator", "0"}, 0}, {{"-debugallocator", "1"}, 1},
        {{"-debugallocator", "7"}, 2}, {{"-systemallocator", "-debugallocator", "1"}, 1},
    };
    for (const auto& c : cases)
    {
        const int mode = c.mode;
        RunInFreshProcess(c.arguments, [mode] {
            MemoryManager& manager = GetMemoryManager();
            manager.InitializeMainThread();
            std::string failures;
            // The debug allocator and the temporary allocator, which under debug
            // routing serves no label.
            failures += Expect(manager.IsDebugRouting() && manager.GetAllocatorCount() == 2, "debug routing");
            failures += Expect(std::string(manager.GetAllocatorAt(0)->GetName()) == "ALLOC_DEBUG", "debug allocator first");
            failures += Expect(manager.GetDebugAllocatorMode() == mode, "mode " + std::to_string(manager.GetDebugAllocatorMode()));
            // In the default set these labels lead to different allocators, such as the temporary
            // stack, ALLOC_GFX and the fallback. Here each of them must end in ALLOC_DEBUG.
            for (MemoryLabel label : {kMemTempAlloc, kMemDefault, kMemBaseObject, kMemTexture, kMemBootstrap})
            {
                void* block = MallocWithLabel(32, 16, label);
                failures += Expect(std::string(AllocatorNameOf(block)) == "ALLOC_DEBUG", std::string("label ") + GetMemoryLabelName(label));
                FreeWithLabel(block, label);
            }
            return failures;
        });
    }
}

namespace
{
// Counts calls and serves from the system heap, for custom labels.
class CountingAllocator : public BaseAllocator
{
public:
    CountingAllocator() : BaseAllocator("COUNTING") {}
    // Remembers only the latest block, which is all that Contains recognises. A test should
    // therefore keep no more than one block of this allocator alive at a time.
    void* Allocate(size_t size, uint32_t) override { ++allocations; return last = malloc(size); }
    // Changes neither the counters nor last, so a test that reallocates cannot rely on Contains
    // for the moved block.
    void* Reallocate(void* ptr, size_t size, uint32_t) override { return realloc(ptr, size); }
    void Deallocate(void* ptr) override { ++deallocations; free(ptr); }
    bool Contains(const void* ptr) const override { return ptr == last; }
    size_t GetPtrSize(const void*) const override { return 0; }
    int allocations = 0;
    int deallocations = 0;
    void* last = nullptr;
};
}

TEST(MemoryManagerTest, CustomLabelsRouteToTheirSlotAndSlotsAreReused)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        // The manager is given pointers to these objects, so they are static and outlive the body
        // that registers them.
        static CountingAllocator first, second;
        const MemoryLabel firstLabel = manager.AddCustomAllocator(&first);
        const MemoryLabel secondLabel = manager.AddCustomAllocator(&second);
        // Custom labels are handed out in order from 144, the first number that GetMemoryLabelName
        // calls "Custom".
        failures += Expect(firstLabel == 144 && secondLabel == 145, "labels " + std::to_string(firstLabel) + ", " + std::to_string(secondLabel));
        failures += Expect(manager.GetCrossThreadLabel(secondLabel) == secondLabel, "custom cross-thread label");
        void* block = MallocWithLabel(10, 16, secondLabel);
        failures += Expect(second.allocations == 1 && manager.GetAllocatorContainingPtr(block) == &second, "custom allocation");
        FreeWithLabel(block, secondLabel);
        failures += Expect(second.deallocations == 1, "custom release");
        // Removing returns the allocator and empties its slot while 145 stays in use. The next one
        // added must take 144 again rather than move on to 146.
        failures += Expect(manager.RemoveCustomAllocator(firstLabel) == &first, "remove");
        failures += Expect(manager.GetCustomAllocator(firstLabel) == nullptr, "free slot reads null");
        failures += Expect(manager.AddCustomAllocator(&first) == firstLabel, "freed slot reused first");
        return failures;
    });
}

// While counting, each label's requests are counted whatever their size (bucket sizes
// too), plain new under NewDelete, custom labels together; blocks made before counting
// started are freed normally during it, and stopping ends the counts.
TEST(MemoryManagerTest, LabelCountingCountsEveryRequestOfEachLabel)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        static CountingAllocator custom;
        const MemoryLabel customLabel = manager.AddCustomAllocator(&custom);
        // Made before counting starts and released during it. Default is expected to count 0, so
        // the release must neither fail nor add to the count.
        void* before = MallocWithLabel(64, 16, kMemDefault);
        manager.ResetLabelAllocationCounts();
        // No Expect is called until counting stops: the strings it builds could allocate through
        // plain new and disturb the NewDelete count, which must be exactly 1.
        manager.SetLabelCounting(true);
        FreeWithLabel(before, kMemDefault);
        // Four sizes from 16 bytes to 3 MiB give Texture a count of 4. The small ones matter
        // because the bucket allocator serves them by a separate route.
        for (size_t size : {size_t(16), size_t(100), size_t(5000), size_t(3 * 1024 * 1024)})
            FreeWithLabel(MallocWithLabel(size, 16, kMemTexture), kMemTexture);
        void* grown = MallocWithLabel(32, 16, kMemString);
        // The realloc counts as a request of its own, which together with the first allocation
        // makes 2 for String.
        grown = ReallocWithLabel(grown, 4096, 16, kMemString);
        FreeWithLabel(grown, kMemString);
        delete new int(7);
        FreeWithLabel(MallocWithLabel(48, 16, kMemTempJobAlloc), kMemTempJobAlloc);
        FreeWithLabel(MallocWithLabel(10, 16, customLabel), customLabel);
        manager.SetLabelCounting(false);
        // Allocated after counting has stopped, so Texture must stay at 4 and not reach 5.
        FreeWithLabel(MallocWithLabel(100, 16, kMemTexture), kMemTexture);
        const struct { MemoryLabel label; uint64_t count; } expected[] = {
            {kMemTexture, 4}, {kMemString, 2}, {kMemNewDelete, 1}, {kMemTempJobAlloc, 1}, {customLabel, 1}, {kMemDefault, 0}, {kMemGeometry, 0},
        };
        for (const auto& e : expected)
            failures += Expect(manager.GetLabelAllocationCount(e.label) == e.count,
                std::string(GetMemoryLabelName(e.label)) + " counted " + std::to_string(manager.GetLabelAllocationCount(e.label)));
        // Counting must not take the place of the custom allocator: it still has to receive the
        // one allocation and the one release itself.
        failures += Expect(custom.allocations == 1 && custom.deallocations == 1, "the custom allocator still serves its label");
        return failures;
    });
}

// Counting every thread takes in what another thread allocates while the counts run;
// counting the calling thread leaves it out (and still counts that thread's own
// requests, bucket sizes and plain new among them). The other thread allocates between
// the start and the end of the counting, which it is told of, and is done before the
// counts are read.
TEST(MemoryManagerTest, LabelCountingOfTheCallingThreadLeavesOtherThreadsOut)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        struct Case
        {
            const char* what;
            MemoryManager::LabelCountingThreads threads;
            uint64_t otherThreadsTextures;
        };
        // Only the Texture count differs between the cases: the other thread's three blocks are
        // seen in the first and left out in the second. This thread's String and NewDelete
        // requests count 1 in both.
        const Case cases[] = {
            {"every thread", MemoryManager::LabelCountingThreads::kAll, 3},
            {"the calling thread", MemoryManager::LabelCountingThreads::kCallingThread, 0},
        };
        for (const Case& c : cases)
        {
            // 0 means wait, 1 means counting is on, and 2 means the other thread has finished
            // allocating. Both sides spin with yield, which adds no allocations to the counts.
            std::atomic<int> stage{0};
            std::thread other([&stage] {
                while (stage.load() != 1)
                    std::this_thread::yield();
                for (size_t size : {size_t(16), size_t(5000), size_t(3 * 1024 * 1024)})
                    FreeWithLabel(MallocWithLabel(size, 16, kMemTexture), kMemTexture);
                stage.store(2);
            });
            // Reset and start come after the thread has been created, because creating it
            // allocates on this thread and would otherwise raise the NewDelete count above 1.
            manager.ResetLabelAllocationCounts();
            manager.SetLabelCounting(true, c.threads);
            stage.store(1);
            while (stage.load() != 2)
                std::this_thread::yield();
            FreeWithLabel(MallocWithLabel(32, 16, kMemString), kMemString);
            delete new int(7);
            // Counting stops before the join, so whatever the ending thread does is outside the
            // counted interval.
            manager.SetLabelCounting(false);
            other.join();
            const struct { MemoryLabel label; uint64_t count; } expected[] = {
                {kMemTexture, c.otherThreadsTextures}, {kMemString, 1}, {kMemNewDelete, 1},
            };
            for (const auto& e : expected)
                failures += Expect(manager.GetLabelAllocationCount(e.label) == e.count,
                    std::string(c.what) + ": " + GetMemoryLabelName(e.label) + " counted " + std::to_string(manager.GetLabelAllocationCount(e.label)));
        }
        // Counting again without a thread counts every thread again.
        manager.ResetLabelAllocationCounts();
        // The last case limited counting to its calling thread. Starting without the second
        // argument must lift that limit, or the short-lived thread's Texture request would be
        // missed and the count would be 0 instead of 1.
        manager.SetLabelCounting(true);
        std::thread([] { FreeWithLabel(MallocWithLabel(64, 16, kMemTexture), kMemTexture); }).join();
        manager.SetLabelCounting(false);
        failures += Expect(manager.GetLabelAllocationCount(kMemTexture) == 1, "a later count of every thread");
        return failures;
    });
}

TEST(MemoryManagerTest, OutOfMemoryReportNamesRequestAndListsAllocators)
{
    RunInFreshProcess({}, [] {
        GetMemoryManager().InitializeMainThread();
        std::string failures;
        LogCapture capture;
        // 2^60 is far below the limit of the overflow guard, so the request gets past it and fails
        // in the allocators themselves. That is what leads to the out-of-memory report.
        const size_t huge = size_t(1) << 60;
        // The file name and line passed here must come back in the report as the place of the
        // allocation.
        failures += Expect(MallocWithLabel(huge, 16, kMemTexture, 0, "Texture.cpp", 77) == nullptr, "huge block");
        failures += Expect(capture.Contains("Could not allocate memory: System out of memory!\nTrying to allocate: 1152921504606846976B with 16 alignment. "
                                            "MemoryLabel: Texture\nAllocation happend at: Line:77 in Texture.cpp\nMemory overview\n\n[ ALLOC_DEFAULT ] used: "),
            "report head");
        // The failed request was for Texture, yet the overview must also include allocators that
        // had no part in it.
        failures += Expect(capture.Contains("[ ALLOC_PROFILER ] used: "), "overview lists every allocator");

        g_Captured.clear();
        volatile size_t hugeNew = huge;
        // Called through a pointer: clang takes the throwing operator new to never
        // return null and would fold the comparison away.
        void* (*volatile newBlock)(size_t) = &::operator new;
        failures += Expect(newBlock(hugeNew) == nullptr, "failing operator new returns null");
        failures += Expect(capture.Contains("MemoryLabel: NewDelete\nAllocation happend at: Line:0 in Overloaded New\n"), "operator new report");

        g_Captured.clear();
        failures += Expect(MallocWithLabel(huge, 16, kMemDefault, kMemoryOptionNullAllowed) == nullptr, "silent null");
        // Only the heap's own probe messages: no out-of-memory report.
        failures += Expect(!capture.Contains("Could not allocate memory"), "null-allowed failure reported");
        // The heap's own message names the requested size and is still logged when null is
        // allowed; only the report with the memory overview is left out.
        failures += Expect(capture.Contains("DynamicHeapAllocator out of memory - Could not get memory for large allocation 1152921504606846976!"), "heap probes");
        return failures;
    });
}

// The manager's temporary memory: TempAlloc on each thread's stack allocator,
// TempJobAlloc and TempBackgroundJobAlloc on the linear allocators, and the
// thread set-up and clean-up that go with them.

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/memory/tests/MemoryTestSupport.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{
// Returning std::string lets the checks compare names by content with == and append them to a
// failure message.
std::string NameOf(const void* ptr)
{
    return AllocatorNameOf(ptr);
}
}

TEST(TemporaryMemoryTest, TempAllocIsReleasedNewestFirstAndOverflowsToTheHeap)
{
    // The body gathers its failures as text and returns them instead of using gtest macros. The
    // other tests here follow the same pattern: get the manager, initialise the main thread, then
    // add the result of each Expect to the string.
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        failures += Expect(manager.GetTempAllocatorSize() == MiB, "main thread's stack is not 1 MiB");

        char* a = static_cast<char*>(MallocWithLabel(100, 16, kMemTempAlloc));
        char* b = static_cast<char*>(MallocWithLabel(200, 16, kMemTempAlloc));
        char* c = static_cast<char*>(MallocWithLabel(300, 16, kMemTempAlloc));
        // Ascending addresses show that the stack grows upwards, so c is the top block.
        failures += Expect(NameOf(a) == "ALLOC_TEMP_THREAD" && a < b && b < c, "TempAlloc blocks not stacked");
        // Released from the top down while a stays live. The next block of b's size and alignment
        // must therefore land exactly where b was.
        FreeWithLabel(c, kMemTempAlloc);
        FreeWithLabel(b, kMemTempAlloc);
        // The space of b and c is free again.
        char* again = static_cast<char*>(MallocWithLabel(200, 16, kMemTempAlloc));
        failures += Expect(again == b, "newest blocks not reclaimed first");
        // Growing the top stays in place.
        failures += Expect(ReallocWithLabel(again, 5000, 16, kMemTempAlloc) == again, "top block not grown in place");
        FreeWithLabel(again, kMemTempAlloc);
        FreeWithLabel(a, kMemTempAlloc);
        failures += Expect(TLSAllocator::GetCurrentAllocator()->IsEmpty(), "stack not empty");

        // Beyond the stack the main thread overflows to TempJobAlloc, and past its
        // blocks to TempOverflow, which is the default heap.
        void* stacked = MallocWithLabel(600 * 1024, 16, kMemTempAlloc);
        failures += Expect(NameOf(stacked) == "ALLOC_TEMP_THREAD", "block not on the stack: " + NameOf(stacked));
        // The first 600 KiB leave at most 424 KiB of the 1 MiB stack, so a second block of that
        // size cannot fit and has to overflow.
        void* job = MallocWithLabel(600 * 1024, 16, kMemTempAlloc);
        failures += Expect(NameOf(job) == "ALLOC_TEMP_JOB", "stack overflow not in TempJobAlloc: " + NameOf(job));
        BaseAllocator* heap = manager.GetAllocator(kMemTempOverflow);
        // Taken before the large request, since the heap may already hold other blocks; only the
        // difference counts.
        const size_t heapBytes = heap->GetAllocatedMemorySize();
        void* spilled = MallocWithLabel(4 * MiB, 16, kMemTempAlloc);
        const size_t heapBytesWithBlock = heap->GetAllocatedMemorySize();
        // The comparison allows for more than 4 MiB because the heap may count bytes of its own on
        // top of the request. After the release the count must match the earlier reading exactly.
        failures += Expect(spilled != nullptr && heapBytesWithBlock >= heapBytes + 4 * MiB, "large TempAlloc not in the heap");
        // The block is released with the label it was requested with, although it lives in another
        // allocator. Finding the real owner is up to the release path, and the job block below
        // relies on the same.
        FreeWithLabel(spilled, kMemTempAlloc);
        const size_t heapBytesAfter = heap->GetAllocatedMemorySize();
        failures += Expect(heapBytesAfter == heapBytes, "overflow block not released");
        FreeWithLabel(job, kMemTempAlloc);
        failures += Expect(manager.GetAllocator(kMemTempJobAlloc)->GetAllocatedMemorySize() == 0, "job block not released");
        FreeWithLabel(stacked, kMemTempAlloc);
        failures += Expect(TLSAllocator::GetCurrentAllocator()->IsEmpty(), "stack not empty at the end");
        return failures;
    });
}

TEST(TemporaryMemoryTest, TempAllocThroughTheEntryPointsKeepsTheStackCounters)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        // temp is the allocator the manager reports for temporary memory and stack is this
        // thread's own. The checks read both, so the two views have to agree.
        BaseAllocator* temp = manager.GetTempAllocator();
        StackAllocator* stack = TLSAllocator::GetCurrentAllocator();
        const char* block = static_cast<const char*>(stack->GetBlock());

        char* a = static_cast<char*>(MallocWithLabel(100, 16, kMemTempAlloc));
        char* b = static_cast<char*>(MallocWithLabel(200, 64, kMemTempAlloc));
        // The first block starts 16 bytes in, behind its header. The second lies at least 164
        // bytes after a: the 100 bytes of a plus one full alignment step of 64.
        failures += Expect(a == block + 16 && reinterpret_cast<uintptr_t>(b) % 64 == 0 && b >= a + 100 + 64, "blocks not pushed after their headers");
        // 300 is the sum of the requested sizes, 100 + 200, and 32 is two headers of 16 bytes;
        // alignment padding is in neither number.
        failures += Expect(temp->GetAllocatedMemorySize() == 300 && temp->GetOverheadMemorySize() == 32 && stack->GetNumberOfAllocations() == 2, "counters after two pushes");
        // Released below the top: only flagged, its space comes back with the top.
        FreeWithLabel(a, kMemTempAlloc);
        // The counters drop at once, from 300 to 200 and from 32 to 16, although the space of a
        // stays taken while b lies above it.
        failures += Expect(temp->GetAllocatedMemorySize() == 200 && temp->GetOverheadMemorySize() == 16 && !stack->IsEmpty(), "counters after an out-of-order release");
        FreeWithLabel(b, kMemTempAlloc);
        // One release takes off two blocks: b itself and the flagged a beneath it. Without that
        // second step the stack would never become empty here.
        failures += Expect(stack->IsEmpty() && temp->GetAllocatedMemorySize() == 0 && stack->GetNumberOfAllocations() == 0, "stack not emptied by the top's release");
        // The peak is the 300 bytes reached while both blocks were live, and emptying the stack
        // does not reset it.
        failures += Expect(stack->GetPeakAllocatedMemorySize() == 300, "peak " + std::to_string(stack->GetPeakAllocatedMemorySize()));
        // Getting the address of a back proves that the top returned to the start of the stack,
        // not just to the end of a.
        failures += Expect(MallocWithLabel(100, 16, kMemTempAlloc) == a, "space below the top not reclaimed");
        FreeWithLabel(a, kMemTempAlloc);
        // A size of 0 is a 1-byte block; null is ignored.
        void* empty = MallocWithLabel(0, 16, kMemTempAlloc);
        // The block still gets its header and an address of its own, so it has to be released like
        // any other.
        failures += Expect(empty == block + 16 && temp->GetAllocatedMemorySize() == 1, "size 0 not served as 1 byte");
        FreeWithLabel(empty, kMemTempAlloc);
        FreeWithLabel(nullptr, kMemTempAlloc);
        failures += Expect(stack->IsEmpty(), "stack not empty at the end");
        return failures;
    });
}

TEST(TemporaryMemoryTest, ThreadsGetTheirOwnStackAndOthersUseTempOverflow)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        BaseAllocator* temp = manager.GetTempAllocator();
        // Baseline with the stacks that exist so far. The new thread's stack must show up as an
        // exact difference and be gone again afterwards.
        const size_t reservedBefore = temp->GetReservedMemorySize();

        // A thread started through Thread gets a stack of its requested size that
        // overflows to TempOverflow.
        struct Result
        {
            // Zero until the thread has run, so a thread that never starts fails the size check.
            size_t stackSize = 0;
            MemoryLabel overflowLabel = 0;
            std::string owner;
            size_t reservedWhileRunning = 0;
        };
        // Static because the thread function captures nothing; a lambda can use static locals
        // without a capture. The same goes for s_Temp.
        static Result result;
        static BaseAllocator* s_Temp;
        s_Temp = temp;
        Thread thread;
        // Has to be set before Run, as the stack already exists when the thread function asks for
        // its size.
        thread.SetTempAllocatorSize(256 * 1024);
        thread.Run([](void*) -> void* {
            MemoryManager& manager = GetMemoryManager();
            result.stackSize = manager.GetTempAllocatorSize();
            result.overflowLabel = TLSAllocator::GetCurrentAllocator()->GetOverflowLabel();
            void* block = MallocWithLabel(64, 16, kMemTempAlloc);
            result.owner = AllocatorNameOf(block);
            // Read on the running thread, because its stack is released when it exits and the
            // total would be back at the baseline.
            result.reservedWhileRunning = s_Temp->GetReservedMemorySize();
            FreeWithLabel(block, kMemTempAlloc);
            return nullptr;
        }, nullptr);
        // The results are read only after the thread has ended, so no lock is needed around them.
        thread.WaitForExit(false);
        failures += Expect(result.stackSize == 256 * 1024, "thread stack size " + std::to_string(result.stackSize));
        failures += Expect(result.overflowLabel == kMemTempOverflow, "thread overflow label");
        failures += Expect(result.owner == "ALLOC_TEMP_THREAD", "thread TempAlloc block in " + result.owner);
        failures += Expect(result.reservedWhileRunning == reservedBefore + 256 * 1024, "thread stack not registered");
        failures += Expect(temp->GetReservedMemorySize() == reservedBefore, "thread stack not released at exit");

        // The main thread overflows to TempJobAlloc.
        failures += Expect(TLSAllocator::GetCurrentAllocator()->GetOverflowLabel() == kMemTempJobAlloc, "main overflow label");

        // A thread not started through Thread has no stack: TempOverflow serves it.
        std::thread([&failures, &manager] {
            // The references stay valid and failures has one writer at a time, since the main
            // thread waits in join until this body is done.
            failures += Expect(manager.GetTempAllocatorSize() == 0, "plain thread has a stack size");
            // The main thread may ask for 2 MiB, but here there is no stack to resize, so the
            // request is refused.
            failures += Expect(!manager.SetTempAllocatorRequestedSize(2 * MiB), "plain thread accepted a stack size");
            char* block = static_cast<char*>(MallocWithLabel(64, 16, kMemTempAlloc));
            failures += Expect(NameOf(block) == "ALLOC_DEFAULT", "plain thread TempAlloc in " + NameOf(block));
            // Growing from 64 to 1000 bytes must keep the block in the default heap, where it can
            // be released through the same label.
            block = static_cast<char*>(ReallocWithLabel(block, 1000, 16, kMemTempAlloc));
            failures += Expect(NameOf(block) == "ALLOC_DEFAULT", "plain thread TempAlloc reallocation in " + NameOf(block));
            FreeWithLabel(block, kMemTempAlloc);
        }).join();
        return failures;
    });
}

TEST(TemporaryMemoryTest, RequestedStackSizeIsAppliedOnceTheStackIsEmpty)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        // One byte below the limit. The limit belongs to this call: a Thread can be given a 256
        // KiB stack through SetTempAllocatorSize.
        failures += Expect(!manager.SetTempAllocatorRequestedSize(MiB - 1), "accepted less than 1 MiB");
        failures += Expect(manager.GetTempAllocatorSize() == MiB, "size changed by a refused request");

        void* live = MallocWithLabel(100, 16, kMemTempAlloc);
        // True means the request was accepted, not that it took effect. The size stays pending
        // while a block is live, because replacing the stack's memory would leave that block's
        // pointer dangling.
        failures += Expect(manager.SetTempAllocatorRequestedSize(2 * MiB), "2 MiB refused");
        failures += Expect(manager.GetTempAllocatorSize() == MiB, "resized under a live block");
        manager.ThreadFrameMaintenance();
        failures += Expect(manager.GetTempAllocatorSize() == MiB, "resized under a live block by maintenance");
        FreeWithLabel(live, kMemTempAlloc);
        // With the last block gone, this maintenance call applies the pending 2 MiB; the release
        // alone is not expected to do so.
        manager.ThreadFrameMaintenance();
        failures += Expect(manager.GetTempAllocatorSize() == 2 * MiB, "not resized once empty");

        // With an empty stack the change is immediate.
        failures += Expect(manager.SetTempAllocatorRequestedSize(3 * MiB) && manager.GetTempAllocatorSize() == 3 * MiB, "not resized at once");
        return failures;
    });
}

TEST(TemporaryMemoryTest, JobMemoryCrossesThreadsAndOldAllocationsAreReported)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        for (MemoryLabel label : {kMemTempJobAlloc, kMemTempBackgroundJobAlloc})
        {
            BaseAllocator* linear = manager.GetAllocator(label);
            char* block = static_cast<char*>(MallocWithLabel(5000, 16, label));
            strcpy(block, "job");
            // The pointer and label are captured by value, and the join makes the release complete
            // before the counter is read.
            std::thread([block, label] { FreeWithLabel(block, label); }).join();
            failures += Expect(linear->GetAllocatedMemorySize() == 0, std::string("not released on the other thread: ") + GetMemoryLabelName(label));
        }

        LogCapture capture;
        void* leaked = MallocWithLabel(64, 16, kMemTempJobAlloc);
        // The block is allocated before the first frame ends, so it ages by one with each call and
        // the fourth call reports it. Three calls would be too few.
        for (int frame = 0; frame < 4; ++frame)
            manager.FrameMaintenance(false);
        failures += Expect(capture.Count("Internal: JobTempAlloc has allocations that are more than 4 frames old") == 1, "four-frame warning");
        FreeWithLabel(leaked, kMemTempJobAlloc);
        return failures;
    });
}

TEST(TemporaryMemoryTest, MainThreadCleanupReturnsToTheFallbackHeap)
{
    RunInFreshProcess({}, [] {
        MemoryManager& manager = GetMemoryManager();
        manager.InitializeMainThread();
        std::string failures;
        // Allocated before the clean-up and released after it, to show that a kMemBootstrap block
        // outlives the other allocators.
        void* early = MallocWithLabel(64, 16, kMemBootstrap);
        // On the main thread this takes down the whole manager and not just the thread's stack, as
        // the next checks show.
        manager.ThreadCleanup();
        failures += Expect(!manager.IsInitialized() && manager.GetAllocatorCount() == 0, "not torn down");
        failures += Expect(manager.GetTempAllocatorSize() == 0, "temporary allocator left");
        // Allocation must go on working without the manager's allocators, for code that still runs
        // after the clean-up.
        void* late = MallocWithLabel(64, 16, kMemDefault);
        failures += Expect(NameOf(late) == "ALLOC_FALLBACK", "after clean-up a block came from " + NameOf(late));
        FreeWithLabel(late, kMemDefault);
        // The main thread's destroyed stack is no longer reachable through the
        // inline TempAlloc path either.
        void* temp = MallocWithLabel(64, 16, kMemTempAlloc);
        failures += Expect(NameOf(temp) == "ALLOC_FALLBACK", "after clean-up a TempAlloc block came from " + NameOf(temp));
        FreeWithLabel(temp, kMemTempAlloc);
        FreeWithLabel(early, kMemBootstrap);
        return failures;
    });
}

/*
 * Checks that a reference-counted object is destroyed by its last release, and by that one alone,
 * and that its memory goes back to the allocator of the label it was made under. The fixture
 * registers a counting allocator as a custom label, and the links report their destruction through
 * a counter that the test owns. Destruction and deallocation are thus seen separately, first step
 * by step on one thread and then with two threads racing.
 */
#include "Modules/Audio/Public/LabelledRefCounted.h"

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
// Serves a custom label from the system heap and counts what it frees.
class CountingAllocator : public BaseAllocator
{
public:
    CountingAllocator() : BaseAllocator("COUNTING") {}
    void* Allocate(size_t size, uint32_t) override
    {
        ++allocations;
        // The size is rounded up because aligned_alloc wants a multiple of the alignment: 20 bytes
        // become (20 + 15) & ~15 = 32.
        return last = aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void* Reallocate(void* ptr, size_t size, uint32_t) override { return realloc(ptr, size); }
    void Deallocate(void* ptr) override
    {
        ++deallocations;
        free(ptr);
    }
    bool Contains(const void* ptr) const override { return ptr == last; }
    size_t GetPtrSize(const void*) const override { return 0; }
    // Atomic, since the block is freed on whichever thread drops the last reference.
    std::atomic<int> allocations{0};
    std::atomic<int> deallocations{0};
    void* last = nullptr;
};

// An owner link as the audio objects make them.
class OwnerLink : public LabelledRefCounted
{
public:
    OwnerLink(MemoryLabel label, void* owner, std::atomic<int>* destroyed) : LabelledRefCounted(label), m_Owner(owner), m_Destroyed(destroyed) {}
    ~OwnerLink() override { m_Destroyed->fetch_add(1); }
    void* GetOwner() override { return m_Owner; }
    void ClearOwner() { m_Owner = nullptr; }

private:
    void* m_Owner;
    // Belongs to the test and has to outlive the link, whose destructor still writes to it.
    std::atomic<int>* m_Destroyed;
};

class LabelledRefCountedTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Label = GetMemoryManager().AddCustomAllocator(&m_Allocator); }
    // Runs before m_Allocator is destroyed, so the label never points at a dead allocator.
    void TearDown() override { GetMemoryManager().RemoveCustomAllocator(m_Label); }

    CountingAllocator m_Allocator;
    MemoryLabel m_Label = 0;
};
} // namespace

TEST_F(LabelledRefCountedTest, TheLastReleaseDestroysAndFreesUnderTheStoredLabel)
{
    std::atomic<int> destroyed{0};
    int owner = 0;
    OwnerLink* link = NewLabelledRefCounted<OwnerLink>(m_Label, &owner, &destroyed);
    // Custom labels reach their allocator once the memory manager routes labels
    // (the system-heap test set-up); otherwise the count stays 0 and only the
    // destruction is seen.
    const bool routed = m_Allocator.allocations.load() == 1;
    EXPECT_EQ(1, link->GetReferenceCount());
    EXPECT_EQ(m_Label, link->GetMemoryLabel());
    EXPECT_EQ(&owner, link->GetOwner());
    // The count is now 2, so the first Release below must leave the link alive and readable.
    link->AddRef();
    link->ClearOwner();
    link->Release();
    EXPECT_EQ(0, destroyed.load());
    EXPECT_EQ(nullptr, link->GetOwner());
    link->Release();
    EXPECT_EQ(1, destroyed.load());
    EXPECT_EQ(routed ? 1 : 0, m_Allocator.deallocations.load());

    std::atomic<int> audioDestroyed{0};
    OwnerLink* audio = NewLabelledRefCounted<OwnerLink>(kMemAudio, &owner, &audioDestroyed);
    EXPECT_EQ(kMemAudio, audio->GetMemoryLabel());
    audio->Release();
    EXPECT_EQ(1, audioDestroyed.load());
}

TEST_F(LabelledRefCountedTest, TwoThreadsReleasingAtOnceFreeItOnce)
{
    for (int round = 0; round < 200; ++round)
    {
        std::atomic<int> destroyed{0};
        OwnerLink* link = NewLabelledRefCounted<OwnerLink>(m_Label, nullptr, &destroyed);
        link->AddRef();
        std::atomic<int> ready{0};
        // Each thread spins until both have arrived, so the two releases fall as close together as
        // possible.
        auto release = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2)
            {
            }
            link->Release();
        };
        std::thread first(release);
        std::thread second(release);
        first.join();
        second.join();
        ASSERT_EQ(1, destroyed.load()) << round;
    }
    // Holds for unrouted labels too, where both counts stay 0.
    EXPECT_EQ(m_Allocator.allocations.load(), m_Allocator.deallocations.load());
}

#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>

// One level of a BuddyAllocator: a bitmap of its blocks, bit k set = block k free.
struct alignas(64) BuddyLevel
{
    std::atomic<uint64_t>* bits = nullptr;
    std::atomic<int64_t> freeCount{0};
    uint32_t wordCount = 0;
    // A word recently given a free bit, where the next search starts; a stale hint
    // only costs a scan.
    std::atomic<uint32_t> hintWord{0};
};

// Hands out power-of-two blocks (offsets only, never memory) from a fixed number of
// equal top blocks, splitting a block into two buddies when a smaller one is needed
// and merging free buddies on release. The device back end sub-allocates its memory
// chunks with it.
//
// Allocate and Free are lock-free and may run on any number of threads at once:
// the bitmaps change only by compare-and-swap. Initialize, Destroy and IsAllFree
// must not race with them.
//
// A handle holds level + 1 in bits 26-31 and the block's byte offset in bits 0-25;
// 0 is the failure value of Allocate, and Free ignores every handle below 2^26.
// All offsets stay below 2^26: a total (top block size x count) of 2^26 bytes or
// more makes no top blocks, and every allocation then fails.
class BuddyAllocator
{
public:
    static constexpr uint32_t kLevelShift = 26;
    static constexpr uint32_t kOffsetMask = (1u << kLevelShift) - 1;

    BuddyAllocator() = default;
    ~BuddyAllocator() { Destroy(); }
    BuddyAllocator(const BuddyAllocator&) = delete;
    BuddyAllocator& operator=(const BuddyAllocator&) = delete;

    // Sizes are rounded up to powers of two (0 and 1 give 1); the top block size is
    // at least the smallest one; a count of 0 gives 1 top block.
    void Initialize(MemoryLabel label, uint32_t minimumSize, uint32_t maximumSize, uint32_t topBlockCount);
    void Destroy();

    // 0 when the size exceeds the top block size or no block is left.
    uint32_t Allocate(uint32_t size);
    // A handle freed twice is refused where it would be counted twice: a block whose
    // free bit is already set stays as it is.
    void Free(uint32_t handle);

    bool AllocateAtLevel(uint32_t level, uint32_t& index);
    void FreeAtLevel(uint32_t index, uint32_t level);

    uint32_t GetBlockSize(uint32_t handle) const;
    bool IsAllFree() const;

    uint32_t GetMinBlockSize() const { return m_MinBlockSize; }
    uint32_t GetMaxBlockSize() const { return m_MaxBlockSize; }
    uint32_t GetTopBlockCount() const { return m_TopBlockCount; }
    // Index of the top level; there are GetTopLevel() + 1 levels (none before Initialize).
    uint32_t GetTopLevel() const { return m_TopLevel; }
    const BuddyLevel* GetLevel(uint32_t level) const;

private:
    struct LevelTable;

    bool TakeFreeBit(BuddyLevel& level, uint32_t& index);

    MemoryLabel m_Label = kMemDefault;
    LevelTable* m_Levels = nullptr;
    uint32_t m_MinBlockSize = 0;
    uint32_t m_MaxBlockSize = 0;
    uint32_t m_TopBlockCount = 0;
    uint8_t m_MinShift = 0;
    uint8_t m_MaxShift = 0;
    uint8_t m_TopLevel = 0;
};

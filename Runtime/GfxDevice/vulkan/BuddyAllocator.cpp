/*
 * Hands out offsets from a fixed set of top blocks using one free bitmap per block size: level 0
 * holds the smallest blocks and each level up doubles the size. Allocate turns a size into a
 * level, and AllocateAtLevel looks for a set bit there, climbing to larger blocks and splitting
 * them on the way back. Free decodes the handle, and FreeAtLevel climbs the same levels, merging
 * while the buddy is free. The bitmaps decide who owns a block; the counts are adjusted just after
 * them. Before Initialize and after Destroy m_Levels is null and Allocate gives 0.
 */
#include "Runtime/GfxDevice/vulkan/BuddyAllocator.h"

#include "Runtime/memory/Allocation.h"

#include <bit>
#include <new>

struct BuddyAllocator::LevelTable
{
    BuddyLevel* levels = nullptr;
    uint32_t count = 0;
};

namespace
{
uint64_t BuddyRoundUpToPowerOfTwo(uint64_t value)
{
    return value <= 1 ? 1 : std::bit_ceil(value);
}

// Index 70 is bit 6 of word 1: callers pick the word with index / 64, and the mask keeps the shift
// below 64.
uint64_t BuddyBit(uint32_t index)
{
    return uint64_t(1) << (index & 63);
}
}

void BuddyAllocator::Initialize(MemoryLabel label, uint32_t minimumSize, uint32_t maximumSize, uint32_t topBlockCount)
{
    // The old tables must go first, while m_Label is still the label they were allocated with.
    Destroy();
    m_Label = label;
    // Sizes 256 and 262144 with 128 top blocks give shifts 8 and 18, top level 10 (11 levels) and
    // a total of 2^25, which fits. maxBlock is at most 2^32 and the count is below 2^32, so the
    // 64-bit product can't wrap.
    const uint64_t minBlock = BuddyRoundUpToPowerOfTwo(minimumSize);
    const uint64_t maxBlock = BuddyRoundUpToPowerOfTwo(maximumSize > minBlock ? maximumSize : minBlock);
    const uint64_t topCount = topBlockCount == 0 ? 1 : topBlockCount;
    // Every offset must fit the handle's 26 bits: a larger total makes no blocks at
    // all rather than handles whose offsets wrap into the level bits.
    const uint64_t total = maxBlock * topCount;
    if (total > kOffsetMask)
    {
        m_MinBlockSize = 0;
        m_MaxBlockSize = 0;
        m_TopBlockCount = 0;
        m_MinShift = m_MaxShift = m_TopLevel = 0;
        return;
    }
    m_MinBlockSize = uint32_t(minBlock);
    m_MaxBlockSize = uint32_t(maxBlock);
    m_TopBlockCount = uint32_t(topCount);
    m_MinShift = uint8_t(std::countr_zero(minBlock));
    m_MaxShift = uint8_t(std::countr_zero(maxBlock));
    m_TopLevel = uint8_t(m_MaxShift - m_MinShift);

    const uint32_t levelCount = m_TopLevel + 1u;
    m_Levels = new (NewWithLabel(sizeof(LevelTable), label, 16, __FILE__, __LINE__)) LevelTable();
    m_Levels->levels = static_cast<BuddyLevel*>(MallocWithLabel(sizeof(BuddyLevel) * levelCount, alignof(BuddyLevel), label, 0, __FILE__, __LINE__));
    m_Levels->count = levelCount;
    // Rounding the total up keeps the halving per level exact. Three top blocks of 1024 over a
    // minimum of 256 give 4096 / 256 = 16 bits at level 0 and 4 at level 2, of which the loop
    // below sets three.
    const uint64_t smallestBlocks = BuddyRoundUpToPowerOfTwo(total) / minBlock;
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        BuddyLevel* level = new (&m_Levels->levels[i]) BuddyLevel();
        const uint32_t words = uint32_t(((smallestBlocks >> i) + 63) / 64);
        level->wordCount = words;
        level->bits = static_cast<std::atomic<uint64_t>*>(MallocWithLabel(sizeof(uint64_t) * words, 8, label, 0, __FILE__, __LINE__));
        for (uint32_t w = 0; w < words; ++w)
            new (&level->bits[w]) std::atomic<uint64_t>(0);
    }
    // Only the top level starts with free bits; the lower ones get theirs when a block is split.
    BuddyLevel& top = m_Levels->levels[m_TopLevel];
    for (uint32_t k = 0; k < m_TopBlockCount; ++k)
        top.bits[k / 64].fetch_or(BuddyBit(k), std::memory_order_relaxed);
    top.freeCount.store(m_TopBlockCount, std::memory_order_relaxed);
    // Searches start at the lowest block, so a fresh allocator hands out offset 0
    // first (its owners fill their first memory chunk before touching the next).
    top.hintWord.store(0, std::memory_order_relaxed);
}

void BuddyAllocator::Destroy()
{
    if (m_Levels == nullptr)
        return;
    for (uint32_t i = 0; i < m_Levels->count; ++i)
    {
        FreeWithLabel(m_Levels->levels[i].bits, m_Label);
        m_Levels->levels[i].~BuddyLevel();
    }
    FreeWithLabel(m_Levels->levels, m_Label);
    m_Levels->~LevelTable();
    FreeWithLabel(m_Levels, m_Label);
    // Null makes a second Destroy a no-op and turns Allocate and Free away; the size fields keep
    // their old values.
    m_Levels = nullptr;
}

const BuddyLevel* BuddyAllocator::GetLevel(uint32_t level) const
{
    return m_Levels != nullptr && level < m_Levels->count ? &m_Levels->levels[level] : nullptr;
}

// Claims a block by clearing its bit: the thread whose exchange succeeds owns it. The hinted word
// is tried first, then every word from 0.
bool BuddyAllocator::TakeFreeBit(BuddyLevel& level, uint32_t& index)
{
    auto takeFromWord = [&level, &index](uint32_t word) {
        uint64_t bits = level.bits[word].load(std::memory_order_relaxed);
        while (bits != 0)
        {
            // Isolates the lowest set bit: 0b1100 gives 0b0100, which in word 1 is index 66. A
            // failed exchange reloads bits, so the next round picks from the current state.
            // Acquire pairs with the release that published the bit.
            const uint64_t lowest = bits & (~bits + 1);
            if (level.bits[word].compare_exchange_weak(bits, bits & ~lowest, std::memory_order_acquire, std::memory_order_relaxed))
            {
                index = word * 64 + uint32_t(std::countr_zero(lowest));
                level.freeCount.fetch_sub(1, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    };
    const uint32_t hint = level.hintWord.load(std::memory_order_relaxed);
    if (hint < level.wordCount && takeFromWord(hint))
        return true;
    for (uint32_t word = 0; word < level.wordCount; ++word)
    {
        if (takeFromWord(word))
            return true;
    }
    return false;
}

bool BuddyAllocator::AllocateAtLevel(uint32_t level, uint32_t& index)
{
    if (m_Levels == nullptr || level > m_TopLevel)
        return false;
    BuddyLevel& current = m_Levels->levels[level];
    // The count is a cheap filter that spares a scan of an empty level. It can lag behind the bits
    // under concurrent use, so TakeFreeBit may still find nothing and the search goes on to the
    // parent level.
    if (current.freeCount.load(std::memory_order_relaxed) != 0 && TakeFreeBit(current, index))
        return true;
    uint32_t parent;
    if (!AllocateAtLevel(level + 1, parent))
        return false;
    // Keep the first half, offer its buddy.
    index = parent * 2;
    const uint32_t buddy = index + 1;
    current.bits[buddy / 64].fetch_or(BuddyBit(buddy), std::memory_order_release);
    current.freeCount.fetch_add(1, std::memory_order_relaxed);
    current.hintWord.store(buddy / 64, std::memory_order_relaxed);
    return true;
}

uint32_t BuddyAllocator::Allocate(uint32_t size)
{
    if (m_Levels == nullptr || size > m_MaxBlockSize)
        return 0;
    // With a minimum of 256, size 300 gives bit_width(299) = 9, minus shift 8 = level 1, a
    // 512-byte block. Sizes up to the minimum, 0 included, skip the formula, so size - 1 can't
    // wrap.
    const uint32_t level = size <= m_MinBlockSize ? 0 : uint32_t(std::bit_width(size - 1)) - m_MinShift;
    uint32_t index;
    if (!AllocateAtLevel(level, index))
        return 0;
    // Index 3 at level 1 becomes offset 3 << 9 = 1536 under a level field of 2. Storing level + 1
    // keeps offset 0 at level 0 distinct from the failure value.
    return ((level + 1) << kLevelShift) | (index << (level + m_MinShift));
}

void BuddyAllocator::FreeAtLevel(uint32_t index, uint32_t level)
{
    if (m_Levels == nullptr)
        return;
    for (; level <= m_TopLevel; ++level)
    {
        BuddyLevel& current = m_Levels->levels[level];
        if (index / 64 >= current.wordCount)
            return;
        std::atomic<uint64_t>& word = current.bits[index / 64];
        const uint64_t own = BuddyBit(index);
        // Buddies differ only in the lowest index bit, so both bits share a word and one exchange
        // decides between merging and marking free. Two threads freeing both halves at once
        // therefore can't miss the merge.
        const uint64_t buddy = BuddyBit(index ^ 1);
        const bool isTop = level == m_TopLevel;
        uint64_t bits = word.load(std::memory_order_relaxed);
        bool merged;
        for (;;)
        {
            // A block already marked free is being freed twice: adding its bit again
            // would hand it out twice, so the free is refused.
            if ((bits & own) != 0)
                return;
            merged = !isTop && (bits & buddy) != 0;
            // On a merge the buddy's bit is cleared and this block's is never set: the pair lives
            // on as index / 2 one level up. Freeing index 5 while 4 is free clears bit 4 and
            // continues with index 2.
            const uint64_t next = merged ? bits & ~buddy : bits | own;
            if (word.compare_exchange_weak(bits, next, std::memory_order_acq_rel, std::memory_order_relaxed))
                break;
        }
        current.freeCount.fetch_add(merged ? -1 : 1, std::memory_order_relaxed);
        if (isTop || merged)
            current.hintWord.store(index / 64, std::memory_order_relaxed);
        if (!merged)
            return;
        index /= 2;
    }
}

void BuddyAllocator::Free(uint32_t handle)
{
    if (handle <= kOffsetMask || m_Levels == nullptr)
        return;
    const uint32_t level = (handle >> kLevelShift) - 1;
    if (level > m_TopLevel)
        return;
    FreeAtLevel((handle & kOffsetMask) >> (level + m_MinShift), level);
}

uint32_t BuddyAllocator::GetBlockSize(uint32_t handle) const
{
    if (handle <= kOffsetMask)
        return 0;
    return 1u << ((handle >> kLevelShift) + m_MinShift - 1);
}

// Free merges buddies right away, so once everything is returned every top block is whole again
// and counted here.
bool BuddyAllocator::IsAllFree() const
{
    if (m_Levels == nullptr)
        return true;
    return m_Levels->levels[m_TopLevel].freeCount.load(std::memory_order_relaxed) == int64_t(m_TopBlockCount);
}

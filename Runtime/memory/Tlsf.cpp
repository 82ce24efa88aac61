/*
 * Carves blocks out of one memory area supplied by the caller and keeps the free ones in lists by
 * size class, with two levels of bitmaps that lead straight to a fitting list. Allocation runs
 * through AdjustRequestSize, LocateFree and PrepareUsed, which takes a block off its list, splits
 * off the surplus and marks the rest used. tlsf_free merges a block with free neighbours before
 * listing it again, so free blocks do not stay side by side. The control structure lies at the
 * start of the same area, and there is no locking, so callers must serialise calls on one pool.
 */
#include "Runtime/memory/Tlsf.h"

#include "Runtime/memory/internal/AlignUp.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// The list and block helpers below are forced inline: a heap allocation or
// release goes through several of them, and as calls they cost about as much as
// the work they do.
namespace
{
constexpr int kSecondLevelLog2 = 5;
constexpr int kAlignSizeLog2 = 3;
constexpr size_t kAlignSize = size_t(1) << kAlignSizeLog2;
constexpr int kFirstLevelMax = 32;
constexpr int kSecondLevelCount = 1 << kSecondLevelLog2;
// First level 0 covers sizes below 256 in 32 steps of 8 bytes; each further level covers one power
// of two, again in 32 steps. The shift comes to 8 and the number of first levels to 25.
constexpr int kFirstLevelShift = kSecondLevelLog2 + kAlignSizeLog2;
constexpr int kFirstLevelCount = kFirstLevelMax - kFirstLevelShift + 1;
constexpr size_t kSmallBlockSize = size_t(1) << kFirstLevelShift;

// A block header. The previous-physical-block word lies in the last word of the
// previous block and is valid only while that block is free; the free-list links
// exist only in free blocks. The user data starts right after the size word.
struct BlockHeader
{
    BlockHeader* prevPhysical;
    size_t size; // bit 0: this block is free; bit 1: the previous block is free
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kHeaderOverhead = sizeof(size_t);
constexpr size_t kBlockStartOffset = offsetof(BlockHeader, size) + sizeof(size_t);
// With 8-byte pointers this is 24: a free block must hold its two links and, in its last word, the
// back link of the next block.
constexpr size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr size_t kBlockSizeMax = size_t(1) << kFirstLevelMax;
constexpr size_t kPoolOverhead = 2 * kHeaderOverhead;

// A list head is meaningful only while its second-level bit is set: an empty list
// reads as the null block whatever its head holds. Creating a control therefore
// clears the bitmaps alone, not the 800 heads, which keeps the creation of a pool
// (done whenever a heap's empty pool has been released) cheap.
struct Control
{
    BlockHeader nullBlock; // every empty list ends here
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmap[kFirstLevelCount];
    BlockHeader* blocks[kFirstLevelCount][kSecondLevelCount];
};

inline bool IsListed(const Control* control, int fl, int sl)
{
    return (control->secondLevelBitmap[fl] & (1u << sl)) != 0;
}

inline BlockHeader* ListHead(Control* control, int fl, int sl)
{
    return IsListed(control, fl, sl) ? control->blocks[fl][sl] : &control->nullBlock;
}

static_assert(sizeof(Control) + kPoolOverhead == kTlsfCreateOverhead, "control size");
static_assert(kTlsfCreateOverhead + kBlockSizeMin == kTlsfMinimumCreateBytes, "minimum create size");

inline int FindFirstSet(uint32_t word)
{
    return word == 0 ? -1 : __builtin_ctz(word);
}

inline int FindLastSet(size_t word)
{
    return word == 0 ? -1 : 63 - __builtin_clzll(word);
}

inline size_t BlockSize(const BlockHeader* block)
{
    return block->size & ~(kFreeBit | kPrevFreeBit);
}

inline void SetBlockSize(BlockHeader* block, size_t size)
{
    block->size = size | (block->size & (kFreeBit | kPrevFreeBit));
}

inline bool IsLast(const BlockHeader* block) { return BlockSize(block) == 0; }
inline bool IsFree(const BlockHeader* block) { return (block->size & kFreeBit) != 0; }
inline void SetFree(BlockHeader* block) { block->size |= kFreeBit; }
inline void SetUsed(BlockHeader* block) { block->size &= ~kFreeBit; }
inline bool IsPrevFree(const BlockHeader* block) { return (block->size & kPrevFreeBit) != 0; }
inline void SetPrevFree(BlockHeader* block) { block->size |= kPrevFreeBit; }
inline void SetPrevUsed(BlockHeader* block) { block->size &= ~kPrevFreeBit; }

inline BlockHeader* BlockFromPtr(const void* ptr)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - kBlockStartOffset);
}

inline void* BlockToPtr(const BlockHeader* block)
{
    return const_cast<char*>(reinterpret_cast<const char*>(block)) + kBlockStartOffset;
}

inline BlockHeader* OffsetToBlock(const void* ptr, ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) + offset);
}

inline BlockHeader* NextBlock(const BlockHeader* block)
{
    // Headers overlap the data before them: a block at 0x1000 with size 64 has its data at 0x1010
    // and the next header at 0x1048, whose first word is the last data word, 0x1048 to 0x104F.
    return OffsetToBlock(BlockToPtr(block), ptrdiff_t(BlockSize(block) - kHeaderOverhead));
}

// Writes into the last data word of the block, so it may be called only where that word holds no
// user data.
inline BlockHeader* LinkNext(BlockHeader* block)
{
    BlockHeader* next = NextBlock(block);
    next->prevPhysical = block;
    return next;
}

inline void MarkAsFree(BlockHeader* block)
{
    BlockHeader* next = LinkNext(block);
    SetPrevFree(next);
    SetFree(block);
}

inline void MarkAsUsed(BlockHeader* block)
{
    BlockHeader* next = NextBlock(block);
    SetPrevUsed(next);
    SetUsed(block);
}

inline size_t AlignDown(size_t value, size_t alignment)
{
    return value - (value & (alignment - 1));
}

inline uintptr_t AlignPtr(const void* ptr, size_t alignment)
{
    return (reinterpret_cast<uintptr_t>(ptr) + (alignment - 1)) & ~uintptr_t(alignment - 1);
}

// A request rounded to the granule and to the minimum block; 0 for sizes that
// cannot be served.
inline size_t AdjustRequestSize(size_t size, size_t alignment)
{
    // Huge sizes are refused before rounding, which could otherwise wrap to a small value. Of the
    // sizes that pass, 1 becomes 24 and 100 becomes 104.
    if (size == 0 || size >= kBlockSizeMax)
        return 0;
    const size_t aligned = AlignUp(size, alignment);
    if (aligned >= kBlockSizeMax)
        return 0;
    return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

// Below 256, a size of 104 maps to level 0, list 13. A size of 1000 has its top bit at 9: 1000 >>
// 4 is 62, clearing the leading bit gives list 30, and the first level is 9 - 7 = 2. That list
// holds sizes 992 to 1007.
inline void MappingInsert(size_t size, int& firstLevel, int& secondLevel)
{
    if (size < kSmallBlockSize)
    {
        firstLevel = 0;
        secondLevel = int(size / (kSmallBlockSize / kSecondLevelCount));
    }
    else
    {
        const int log2 = FindLastSet(size);
        secondLevel = int(size >> (log2 - kSecondLevelLog2)) ^ (1 << kSecondLevelLog2);
        firstLevel = log2 - (kFirstLevelShift - 1);
    }
}

// Rounds the size up to the next list boundary so that any block of the found
// list fits.
inline void MappingSearch(size_t size, int& firstLevel, int& secondLevel)
{
    // 1000 becomes 1015 and so maps to list 31, whose blocks have at least 1008 bytes. Without the
    // rounding, list 30 could yield a block of 992. Below 256 each list holds one size, so no
    // rounding is needed.
    if (size >= kSmallBlockSize)
        size += (size_t(1) << (FindLastSet(size) - kSecondLevelLog2)) - 1;
    MappingInsert(size, firstLevel, secondLevel);
}

__attribute__((always_inline)) inline BlockHeader* SearchSuitableBlock(Control* control, int& firstLevel, int& secondLevel)
{
    int fl = firstLevel;
    // Lists of the same first level from the wanted one upward come first; failing that, the
    // lowest non-empty list of a higher level, whose blocks are larger. The references return the
    // list used, as RemoveFreeBlock needs it.
    uint32_t secondMap = control->secondLevelBitmap[fl] & (~0u << secondLevel);
    if (secondMap == 0)
    {
        const uint32_t firstMap = fl + 1 >= 32 ? 0 : control->firstLevelBitmap & (~0u << (fl + 1));
        if (firstMap == 0)
            return nullptr;
        fl = FindFirstSet(firstMap);
        firstLevel = fl;
        secondMap = control->secondLevelBitmap[fl];
    }
    const int sl = FindFirstSet(secondMap);
    secondLevel = sl;
    return control->blocks[fl][sl];
}

__attribute__((always_inline)) inline void RemoveFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    // At either end of the list the neighbour is the null block, which absorbs the write, so no
    // end test is needed.
    next->prevFree = prev;
    prev->nextFree = next;
    if (control->blocks[fl][sl] == block)
    {
        control->blocks[fl][sl] = next;
        if (next == &control->nullBlock)
        {
            control->secondLevelBitmap[fl] &= ~(1u << sl);
            if (control->secondLevelBitmap[fl] == 0)
                control->firstLevelBitmap &= ~(1u << fl);
        }
    }
}

__attribute__((always_inline)) inline void InsertFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    // ListHead is used, not the stored head: for an empty list the array entry may be
    // uninitialised memory.
    BlockHeader* current = ListHead(control, fl, sl);
    block->nextFree = current;
    block->prevFree = &control->nullBlock;
    current->prevFree = block;
    control->blocks[fl][sl] = block;
    control->firstLevelBitmap |= 1u << fl;
    control->secondLevelBitmap[fl] |= 1u << sl;
}

// The list is derived from the block's size, so this must run before the size changes. The merges
// below remove a neighbour before absorbing it for that reason.
__attribute__((always_inline)) inline void BlockRemove(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), fl, sl);
    RemoveFreeBlock(control, block, fl, sl);
}

__attribute__((always_inline)) inline void BlockInsert(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), fl, sl);
    InsertFreeBlock(control, block, fl, sl);
}

inline bool CanSplit(const BlockHeader* block, size_t size)
{
    // The remainder needs 8 bytes for its size word and 24 of data. Cutting 104 from 200 passes
    // (200 >= 136) and leaves 200 - 112 = 88.
    return BlockSize(block) >= sizeof(BlockHeader) + size;
}

__attribute__((always_inline)) inline BlockHeader* Split(BlockHeader* block, size_t size)
{
    BlockHeader* remaining = OffsetToBlock(BlockToPtr(block), ptrdiff_t(size - kHeaderOverhead));
    const size_t remainingSize = BlockSize(block) - (size + kHeaderOverhead);
    remaining->size = remainingSize;
    SetBlockSize(block, size);
    MarkAsFree(remaining);
    return remaining;
}

__attribute__((always_inline)) inline BlockHeader* Absorb(BlockHeader* prev, BlockHeader* block)
{
    prev->size += BlockSize(block) + kHeaderOverhead;
    LinkNext(prev);
    return prev;
}

__attribute__((always_inline)) inline BlockHeader* MergePrev(Control* control, BlockHeader* block)
{
    if (IsPrevFree(block))
    {
        BlockHeader* prev = block->prevPhysical;
        BlockRemove(control, prev);
        block = Absorb(prev, block);
    }
    return block;
}

__attribute__((always_inline)) inline BlockHeader* MergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = NextBlock(block);
    // The sentinel at the pool's end is marked used, so a merge cannot run past it.
    if (IsFree(next))
    {
        BlockRemove(control, next);
        block = Absorb(block, next);
    }
    return block;
}

// The block is off its list but still flagged free, so the remainder gets the previous-free flag,
// which MarkAsUsed clears afterwards. The block after the remainder is in use, so nothing needs
// merging.
__attribute__((always_inline)) inline void TrimFree(Control* control, BlockHeader* block, size_t size)
{
    if (CanSplit(block, size))
    {
        BlockHeader* remaining = Split(block, size);
        LinkNext(block);
        SetPrevFree(remaining);
        BlockInsert(control, remaining);
    }
}

// Here the block stays in use and its old neighbour may be free, so the remainder is merged with
// that neighbour before being listed.
void TrimUsed(Control* control, BlockHeader* block, size_t size)
{
    if (CanSplit(block, size))
    {
        BlockHeader* remaining = Split(block, size);
        SetPrevUsed(remaining);
        remaining = MergeNext(control, remaining);
        BlockInsert(control, remaining);
    }
}

__attribute__((always_inline)) inline BlockHeader* TrimFreeLeading(Control* control, BlockHeader* block, size_t size)
{
    BlockHeader* remaining = block;
    if (CanSplit(block, size))
    {
        // A gap of 48 leaves a leading block of size 40; the 8 bytes of the next size word bring
        // the remainder's data to exactly 48 bytes after the old data.
        remaining = Split(block, size - kHeaderOverhead);
        SetPrevFree(remaining);
        LinkNext(block);
        BlockInsert(control, block);
    }
    return remaining;
}

__attribute__((always_inline)) inline BlockHeader* LocateFree(Control* control, size_t size)
{
    if (size == 0)
        return nullptr;
    int fl, sl;
    MappingSearch(size, fl, sl);
    // Rounding up a size just under 4 GiB can reach level 25, one past the last.
    if (fl >= kFirstLevelCount)
        return nullptr;
    BlockHeader* block = SearchSuitableBlock(control, fl, sl);
    if (block != nullptr)
        RemoveFreeBlock(control, block, fl, sl);
    return block;
}

__attribute__((always_inline)) inline void* PrepareUsed(Control* control, BlockHeader* block, size_t size)
{
    if (block == nullptr)
        return nullptr;
    // Trimming comes first: MarkAsUsed clears a flag in the following block, and after a split
    // that is the remainder.
    TrimFree(control, block, size);
    MarkAsUsed(block);
    return BlockToPtr(block);
}

void ConstructControl(Control* control)
{
    control->nullBlock.prevPhysical = nullptr;
    control->nullBlock.size = 0;
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    control->firstLevelBitmap = 0;
    for (int fl = 0; fl < kFirstLevelCount; ++fl)
        control->secondLevelBitmap[fl] = 0;
}

inline char* PoolStart(tlsf_t tlsf)
{
    return static_cast<char*>(tlsf) + sizeof(Control);
}

void PrintBlock(void* ptr, size_t size, int used, void* /*user*/)
{
    printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", unsigned(size), static_cast<void*>(BlockFromPtr(ptr)));
}
}

tlsf_t tlsf_create(void* memory, size_t bytes)
{
    const size_t poolBytes = bytes < kTlsfCreateOverhead ? 0 : AlignDown(bytes - kTlsfCreateOverhead, kAlignSize);
    if (poolBytes < kBlockSizeMin || poolBytes > kBlockSizeMax)
    {
        printf("tlsf_create: Pool size must be at least %d bytes.\n", int(kTlsfMinimumCreateBytes));
        return nullptr;
    }

    Control* control = static_cast<Control*>(memory);
    ConstructControl(control);

    // The first block's header starts one word before the pool, so its
    // previous-physical word overlaps the control's last word; that word is never
    // used because the first block's predecessor is never free.
    BlockHeader* block = OffsetToBlock(PoolStart(control), -ptrdiff_t(kHeaderOverhead));
    block->size = poolBytes | kFreeBit;
    BlockInsert(control, block);

    // A zero-size used sentinel ends the pool.
    BlockHeader* sentinel = LinkNext(block);
    sentinel->size = kPrevFreeBit;
    return control;
}

// Nothing to release: the control and the blocks lie in memory that the caller owns.
void tlsf_destroy(tlsf_t /*tlsf*/)
{
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    const size_t adjusted = AdjustRequestSize(size, kAlignSize);
    return PrepareUsed(control, LocateFree(control, adjusted), adjusted);
}

void* tlsf_memalign(tlsf_t tlsf, size_t alignment, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    const size_t adjusted = AdjustRequestSize(size, kAlignSize);
    if (adjusted == 0)
        return nullptr;
    if (alignment <= kAlignSize)
        return PrepareUsed(control, LocateFree(control, adjusted), adjusted);

    // Ask for room for the request, the alignment and the smallest leading gap
    // that can become a free block of its own.
    const size_t gapMinimum = sizeof(BlockHeader);
    // For 100 bytes aligned to 64 this asks for 104 + 64 + 32 = 200, rounded up to 256.
    const size_t withGap = AdjustRequestSize(adjusted + alignment + gapMinimum, alignment);
    BlockHeader* block = LocateFree(control, withGap);
    if (block == nullptr)
        return nullptr;

    void* ptr = BlockToPtr(block);
    uintptr_t aligned = AlignPtr(ptr, alignment);
    size_t gap = size_t(aligned - reinterpret_cast<uintptr_t>(ptr));
    if (gap != 0 && gap < gapMinimum)
    {
        // Too small to be a block: move on by whole alignment steps.
        const size_t gapRemain = gapMinimum - gap;
        // With data at 0x1030 and alignment 64, 0x1040 leaves a gap of 16. The step of 64 leads to
        // 0x1080 and a gap of 80, which together with 104 bytes still fits in 256.
        const size_t offset = gapRemain > alignment ? gapRemain : alignment;
        aligned = AlignPtr(reinterpret_cast<void*>(aligned + offset), alignment);
        gap = size_t(aligned - reinterpret_cast<uintptr_t>(ptr));
    }
    if (gap != 0)
        block = TrimFreeLeading(control, block, gap);
    return PrepareUsed(control, block, adjusted);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (ptr == nullptr)
        return;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockFromPtr(ptr);
    // The merges come before the insert because the list depends on the final size. After merging
    // backwards the block starts at the previous header, and the next block is found from there.
    MarkAsFree(block);
    block = MergePrev(control, block);
    block = MergeNext(control, block);
    BlockInsert(control, block);
}

void* tlsf_realloc_aligned(tlsf_t tlsf, void* ptr, size_t alignment, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    if (ptr != nullptr && size == 0)
    {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (ptr == nullptr)
        return tlsf_memalign(tlsf, alignment, size);

    const size_t adjusted = AdjustRequestSize(size, kAlignSize);
    if (adjusted == 0)
        return nullptr;

    BlockHeader* block = BlockFromPtr(ptr);
    BlockHeader* next = NextBlock(block);
    const size_t currentSize = BlockSize(block);
    const size_t combined = currentSize + BlockSize(next) + kHeaderOverhead;
    const bool misaligned = (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) != 0;

    // The combined size counts only if the next block is free. With 104 bytes in use and a free
    // neighbour of 88, up to 104 + 88 + 8 = 200 bytes fit in place.
    if (misaligned || (adjusted > currentSize && (!IsFree(next) || adjusted > combined)))
    {
        void* moved = tlsf_memalign(tlsf, alignment, size);
        if (moved != nullptr)
        {
            memcpy(moved, ptr, currentSize < size ? currentSize : size);
            tlsf_free(tlsf, ptr);
        }
        return moved;
    }

    if (adjusted > currentSize)
    {
        MergeNext(control, block);
        MarkAsUsed(block);
    }
    // Growing to 152 inside those 200 bytes gives back a block of 40; a shrink takes the same
    // path.
    TrimUsed(control, block, adjusted);
    return ptr;
}

size_t tlsf_block_size(const void* ptr)
{
    // May exceed the request: sizes are rounded up, and a surplus too small for a block of its own
    // stays with it.
    return ptr == nullptr ? 0 : BlockSize(BlockFromPtr(ptr));
}

// Returns the number of broken rules found, 0 if there are none. It follows the free lists alone,
// so blocks in use are looked at just as neighbours of free ones.
int tlsf_check(tlsf_t tlsf)
{
    Control* control = static_cast<Control*>(tlsf);
    int status = 0;
    for (int fl = 0; fl < kFirstLevelCount; ++fl)
    {
        for (int sl = 0; sl < kSecondLevelCount; ++sl)
        {
            const bool firstListed = (control->firstLevelBitmap & (1u << fl)) != 0;
            const uint32_t secondMap = control->secondLevelBitmap[fl];
            const bool secondListed = (secondMap & (1u << sl)) != 0;
            if (!firstListed && secondListed)
                ++status;
            if (!secondListed)
                continue;
            BlockHeader* block = control->blocks[fl][sl];
            if (secondMap == 0 || block == &control->nullBlock)
                ++status;
            while (block != &control->nullBlock)
            {
                if (!IsFree(block) || IsPrevFree(block) || !IsPrevFree(NextBlock(block)) || BlockSize(block) < kBlockSizeMin)
                    ++status;
                if (IsFree(NextBlock(block)))
                    ++status;
                int blockFl, blockSl;
                MappingInsert(BlockSize(block), blockFl, blockSl);
                // BlockRemove recomputes the list from the size, so a block in another list could
                // not be unlinked correctly.
                if (blockFl != fl || blockSl != sl)
                    ++status;
                block = block->nextFree;
            }
        }
    }
    return status;
}

void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user)
{
    if (walker == nullptr)
        walker = PrintBlock;
    BlockHeader* block = OffsetToBlock(PoolStart(tlsf), -ptrdiff_t(kHeaderOverhead));
    // The zero-size sentinel ends the walk. The next block is computed after the walker returns,
    // so the walker must not release or resize the block it is given.
    while (block != nullptr && !IsLast(block))
    {
        walker(BlockToPtr(block), BlockSize(block), !IsFree(block), user);
        block = NextBlock(block);
    }
}

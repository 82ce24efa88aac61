/*
 * Gives each request its own malloc block and records the returned address in a sparse bit tree.
 * The high 32 bits of an address select a Region through FindRegion, and the low 32 bits lead down
 * four levels to a single bit. Register builds missing nodes on the way down, and Unregister frees
 * emptied ones on the way up. Allocate, Deallocate and Reallocate keep the tree and the byte
 * counters in step under m_Mutex, while sizes are read from the blocks and messages are logged
 * outside it.
 */
#include "Runtime/memory/SystemHeapAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/internal/HeaderedBlock.h"
#include "Runtime/memory/LogHook.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Bookkeeping counted per block besides its size.
constexpr size_t kBlockOverhead = 23;

// The presence tree of one 4 GiB region: a bit per 16-byte granule of the low 32
// address bits. Every count is the number of set bits below its node.
struct Leaf
{
    // A leaf covers 8 KiB: 16 words of 32 bits, each bit standing for 16 bytes. Only the granule
    // holding a block's returned address is marked, not the block's whole length.
    uint32_t words[16]; // address bits 9 to 12 pick the word, bits 4 to 8 the bit
    uint32_t count;
};

template<typename Child, int kEntries>
struct Node
{
    Child* entries[kEntries];
    uint32_t count;
};

// A Level3 node spans 256 KiB, a Level2 node 32 MiB and the root 4 GiB. The entry counts must
// agree with the shifts and masks in PathOf.
typedef Node<Leaf, 32> Level3;    // address bits 13 to 17
typedef Node<Level3, 128> Level2; // bits 18 to 24
typedef Node<Level2, 128> Level1; // bits 25 to 31

struct TreePath
{
    uint32_t l1, l2, l3, word, bit;
};

// For 0x12345670 the path is l1 9, l2 13, l3 2, word 11, bit 7. The low four bits are dropped, so
// 0x1234567F gives the same path.
inline TreePath PathOf(uintptr_t address)
{
    const uint32_t low = uint32_t(address);
    return TreePath{(low >> 25) & 127, (low >> 18) & 127, (low >> 13) & 31, (low >> 9) & 15, (low >> 4) & 31};
}

// Nodes are used without further set-up, so the tree relies on entries, words and counts arriving
// zeroed.
template<typename T>
T* NewNode(size_t& overhead)
{
    T* node = static_cast<T*>(LowLevelCalloc(1, sizeof(T)));
    if (node != nullptr)
        overhead += sizeof(T);
    return node;
}

template<typename T>
void FreeNode(T* node, size_t& overhead)
{
    overhead -= sizeof(T);
    LowLevelFree(node);
}

// For teardown only: unlike FreeNode, it leaves the overhead counter alone. Children go before
// their parent, whose entries are the only way to reach them.
void FreeTree(Level1* root)
{
    if (root == nullptr)
        return;
    for (Level2* l2 : root->entries)
    {
        if (l2 == nullptr)
            continue;
        for (Level3* l3 : l2->entries)
        {
            if (l3 == nullptr)
                continue;
            for (Leaf* leaf : l3->entries)
                LowLevelFree(leaf);
            LowLevelFree(l3);
        }
        LowLevelFree(l2);
    }
    LowLevelFree(root);
}

constexpr uint64_t kLowRegionLimit = uint64_t(1) << 32;
}

SystemHeapAllocator::SystemHeapAllocator(const char* name)
    : BaseAllocator(name)
{
    // A null root marks a slot as free; highBits counts only while a root is set, because it keeps
    // its old key after the tree is freed.
    for (Region& region : m_Regions)
        region = Region{0, nullptr};
}

SystemHeapAllocator::~SystemHeapAllocator()
{
    MutexAutoLock lock(m_Mutex);
    for (Region& region : m_Regions)
        FreeTree(static_cast<Level1*>(region.root));
    for (int i = 0; i < m_ExtraRegionCount; ++i)
        FreeTree(static_cast<Level1*>(m_ExtraRegions[i].root));
    LowLevelFree(m_ExtraRegions);
}

int SystemHeapAllocator::GetRegionCount() const
{
    MutexAutoLock lock(m_Mutex);
    int count = 0;
    for (const Region& region : m_Regions)
        count += region.root != nullptr;
    for (int i = 0; i < m_ExtraRegionCount; ++i)
        count += m_ExtraRegions[i].root != nullptr;
    return count;
}

// ---------------------------------------------------------------------------
// Regions and presence trees; callers hold m_Mutex.

const SystemHeapAllocator::Region* SystemHeapAllocator::FindRegion(uintptr_t address) const
{
    if (address < kLowRegionLimit)
        return &m_Regions[0];
    // Widened first, since shifting a 32-bit uintptr_t by 32 is undefined.
    const uint32_t key = uint32_t(uint64_t(address) >> 32);
    for (int i = 1; i < kFixedRegions; ++i)
        if (m_Regions[i].root != nullptr && m_Regions[i].highBits == key)
            return &m_Regions[i];
    for (int i = 0; i < m_ExtraRegionCount; ++i)
        if (m_ExtraRegions[i].root != nullptr && m_ExtraRegions[i].highBits == key)
            return &m_ExtraRegions[i];
    return nullptr;
}

// A newly claimed slot still has a null root, so Register must attach a tree under the same lock
// or the slot still counts as free. The result may point into m_ExtraRegions, which moves when it
// grows, so don't keep it. claimedExtraRegion is written only when create is set, which lets
// Unregister pass null.
SystemHeapAllocator::Region* SystemHeapAllocator::FindRegion(uintptr_t address, bool create, bool* claimedExtraRegion)
{
    Region* found = const_cast<Region*>(static_cast<const SystemHeapAllocator*>(this)->FindRegion(address));
    if (found != nullptr || !create)
        return found;

    const uint32_t key = uint32_t(uint64_t(address) >> 32);
    // Slot 0 is skipped because it belongs to the low 4 GiB.
    for (int i = 1; i < kFixedRegions; ++i)
    {
        if (m_Regions[i].root == nullptr)
        {
            m_Regions[i].highBits = key;
            return &m_Regions[i];
        }
    }

    // The fixed regions are taken by other keys: track this one in the table. The
    // note is logged once per allocator: a sanitizer's heap spreads its size
    // classes over dozens of regions, and every block is tracked all the same.
    if (!m_HasReportedExtraRegion)
    {
        m_HasReportedExtraRegion = true;
        *claimedExtraRegion = true;
    }
    for (int i = 0; i < m_ExtraRegionCount; ++i)
    {
        if (m_ExtraRegions[i].root == nullptr)
        {
            m_ExtraRegions[i].highBits = key;
            return &m_ExtraRegions[i];
        }
    }
    // Emptied slots were tried first; capacity then goes 8, 16, 32 and so on. A failed allocation
    // leaves the old table in use. Overhead rises by the difference only: growing from 8 to 16
    // adds eight Regions.
    if (m_ExtraRegionCount == m_ExtraRegionCapacity)
    {
        const int capacity = m_ExtraRegionCapacity == 0 ? 8 : m_ExtraRegionCapacity * 2;
        Region* grown = static_cast<Region*>(LowLevelCalloc(size_t(capacity), sizeof(Region)));
        if (grown == nullptr)
            return nullptr;
        if (m_ExtraRegionCount != 0)
            memcpy(grown, m_ExtraRegions, sizeof(Region) * size_t(m_ExtraRegionCount));
        m_OverheadBytes += sizeof(Region) * size_t(capacity - m_ExtraRegionCapacity);
        LowLevelFree(m_ExtraRegions);
        m_ExtraRegions = grown;
        m_ExtraRegionCapacity = capacity;
    }
    Region* region = &m_ExtraRegions[m_ExtraRegionCount++];
    *region = Region{key, nullptr};
    return region;
}

// The address's bit must be clear beforehand, as the counts are raised without testing it.
bool SystemHeapAllocator::Register(const void* ptr, bool& claimedExtraRegion)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    Region* region = FindRegion(address, true, &claimedExtraRegion);
    if (region == nullptr)
        return false;

    const TreePath path = PathOf(address);
    Level1* root = static_cast<Level1*>(region->root);
    if (root == nullptr && (root = NewNode<Level1>(m_OverheadBytes)) == nullptr)
        return false;
    region->root = root;
    Level2*& l2 = root->entries[path.l1];
    if (l2 == nullptr && (l2 = NewNode<Level2>(m_OverheadBytes)) == nullptr)
        return false;
    Level3*& l3 = l2->entries[path.l2];
    if (l3 == nullptr && (l3 = NewNode<Level3>(m_OverheadBytes)) == nullptr)
        return false;
    Leaf*& leaf = l3->entries[path.l3];
    if (leaf == nullptr && (leaf = NewNode<Leaf>(m_OverheadBytes)) == nullptr)
        return false;

    // Reached only once the whole path exists, so a failed node allocation never leaves a count
    // raised without its bit.
    leaf->words[path.word] |= 1u << path.bit;
    ++leaf->count;
    ++l3->count;
    ++l2->count;
    ++root->count;
    return true;
}

void SystemHeapAllocator::Unregister(const void* ptr)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    Region* region = FindRegion(address, false, nullptr);
    if (region == nullptr || region->root == nullptr)
        return;
    const TreePath path = PathOf(address);
    Level1* root = static_cast<Level1*>(region->root);
    Level2* l2 = root->entries[path.l1];
    Level3* l3 = l2 != nullptr ? l2->entries[path.l2] : nullptr;
    Leaf* leaf = l3 != nullptr ? l3->entries[path.l3] : nullptr;
    // An address that is not tracked is ignored, which keeps the counts equal to the bits set.
    if (leaf == nullptr || (leaf->words[path.word] & (1u << path.bit)) == 0)
        return;

    leaf->words[path.word] &= ~(1u << path.bit);
    // Works from the leaf upwards. If two blocks share a Level3 node but not a leaf, releasing one
    // frees its leaf, and the Level3 count drops from 2 to 1, so the nodes above stay.
    if (--leaf->count == 0)
    {
        FreeNode(leaf, m_OverheadBytes);
        l3->entries[path.l3] = nullptr;
    }
    if (--l3->count == 0)
    {
        FreeNode(l3, m_OverheadBytes);
        l2->entries[path.l2] = nullptr;
    }
    if (--l2->count == 0)
    {
        FreeNode(l2, m_OverheadBytes);
        root->entries[path.l1] = nullptr;
    }
    if (--root->count == 0)
    {
        FreeNode(root, m_OverheadBytes);
        region->root = nullptr;
    }
}

bool SystemHeapAllocator::IsRegistered(const void* ptr) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const Region* region = FindRegion(address);
    if (region == nullptr || region->root == nullptr)
        return false;
    const TreePath path = PathOf(address);
    const Level2* l2 = static_cast<const Level1*>(region->root)->entries[path.l1];
    const Level3* l3 = l2 != nullptr ? l2->entries[path.l2] : nullptr;
    const Leaf* leaf = l3 != nullptr ? l3->entries[path.l3] : nullptr;
    // For a block at 0x1010, 0x101F also tests true, but 0x1020 does not unless another block is
    // registered there.
    return leaf != nullptr && (leaf->words[path.word] & (1u << path.bit)) != 0;
}

// ---------------------------------------------------------------------------
// Blocks

void SystemHeapAllocator::ReportExtraRegion()
{
    LogThroughHook("Using memoryadresses from more that 16GB of memory", 0, "", 265, 0x1);
}

void* SystemHeapAllocator::Allocate(size_t size, uint32_t alignment)
{
    void* memory = malloc(HeaderedBlock::SystemBytes(size, alignment));
    if (memory == nullptr)
        return nullptr;
    void* ptr = HeaderedBlock::Layout(memory, size, alignment);

    bool claimedExtraRegion = false;
    bool registered;
    {
        MutexAutoLock lock(m_Mutex);
        registered = Register(ptr, claimedExtraRegion);
        if (registered)
        {
            // A request of 100 bytes adds 100 to allocated, 123 to reserved and 23 to overhead;
            // Deallocate subtracts the same. Tree nodes count in overhead only.
            ++m_NumAllocations;
            m_AllocatedBytes += size;
            m_ReservedBytes += size + kBlockOverhead;
            m_OverheadBytes += kBlockOverhead;
            if (m_AllocatedBytes > m_PeakAllocatedBytes)
                m_PeakAllocatedBytes = m_AllocatedBytes;
        }
    }
    // Logged outside the lock: the log allocates, possibly from this allocator.
    if (claimedExtraRegion)
        ReportExtraRegion();
    if (!registered)
    {
        // An untracked block could not be released through its start later.
        free(memory);
        return nullptr;
    }
    return ptr;
}

void SystemHeapAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    const size_t size = HeaderedBlock::UserSize(ptr);
    void* start = HeaderedBlock::SystemStart(ptr);
    {
        // The bit is cleared before the block is freed. Otherwise another thread could be given
        // the same address and register it, and this Unregister would wipe out the new block's
        // bit.
        MutexAutoLock lock(m_Mutex);
        --m_NumAllocations;
        m_AllocatedBytes -= size;
        m_ReservedBytes -= size + kBlockOverhead;
        m_OverheadBytes -= kBlockOverhead;
        Unregister(ptr);
    }
    free(start);
}

void* SystemHeapAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);

    // Size and offset are taken now because realloc may move the block and Layout sets it up anew.
    const size_t oldSize = HeaderedBlock::UserSize(ptr);
    char* start = static_cast<char*>(HeaderedBlock::SystemStart(ptr));
    const size_t oldOffset = size_t(static_cast<char*>(ptr) - start);
    const size_t kept = oldSize < size ? oldSize : size;
    // The kept bytes must still lie inside the block before they are moved.
    size_t total = HeaderedBlock::SystemBytes(size, alignment);
    // With an old offset of 64 and 32 bytes kept, total is at least 96; anything less could let
    // realloc cut off content.
    if (total < oldOffset + kept)
        total = oldOffset + kept;

    bool claimedExtraRegion = false;
    void* result;
    {
        // Held across realloc, which may release the old address: another thread that receives it
        // must wait to register it until the old bit is cleared. If realloc fails, the old block,
        // its bit and the counters stay as they were.
        MutexAutoLock lock(m_Mutex);
        char* memory = static_cast<char*>(realloc(start, total));
        if (memory == nullptr)
            return nullptr;
        Unregister(ptr);

        // The first aligned address at least 8 bytes into the block; alignment must be a power of
        // two. With alignment 16, memory at 0x1008 gives 0x1010 (offset 8), and 0x1000 also gives
        // 0x1010 (offset 16).
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + 8 + alignment - 1) & ~uintptr_t(alignment - 1);
        char* moved = reinterpret_cast<char*>(aligned);
        // The offset can change with the new address or alignment. Old and new ranges may overlap,
        // hence memmove, and it runs before Layout so that bookkeeping is not written over content
        // still to be moved.
        if (moved != memory + oldOffset)
            memmove(moved, memory + oldOffset, kept);
        result = HeaderedBlock::Layout(memory, size, alignment);

        // The per-block overhead is unchanged, as one block replaces another.
        m_AllocatedBytes = m_AllocatedBytes - oldSize + size;
        m_ReservedBytes = m_ReservedBytes - oldSize + size;
        if (m_AllocatedBytes > m_PeakAllocatedBytes)
            m_PeakAllocatedBytes = m_AllocatedBytes;
        // Only a system heap that cannot give a few hundred bytes for a tree node
        // leaves the moved block untracked here.
        Register(result, claimedExtraRegion);
    }
    if (claimedExtraRegion)
        ReportExtraRegion();
    return result;
}

bool SystemHeapAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr)
        return false;
    MutexAutoLock lock(m_Mutex);
    return IsRegistered(ptr);
}

// Takes no lock and makes no ownership check, so ptr must be a live block of this allocator.
size_t SystemHeapAllocator::GetPtrSize(const void* ptr) const
{
    return HeaderedBlock::UserSize(ptr);
}

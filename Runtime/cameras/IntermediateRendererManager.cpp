/*
 * Keeps one heap-allocated list per camera id in an open-addressing hash table and decides when
 * those lists are emptied and freed. Lookups, inserts and rebuilds follow the same probe sequence,
 * and the table is rebuilt when an insert finds no free slots left. Two file-level pointers hold
 * the single manager and the allocator its version index comes from, so the allocator has to
 * outlive the manager. A list is emptied through RendererRegistry before its memory is released.
 */
#include "Runtime/cameras/IntermediateRendererManager.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/VersionedIndexAllocator.h"

namespace
{
IntermediateRendererManager* s_Manager = nullptr;
VersionedIndexAllocator* s_VersionIndices = nullptr;

// Never written: probes of the empty map stop at its one empty bucket.
IntermediateRendererManager::Bucket s_EmptyBuckets[1] = {{IntermediateRendererManager::kEmptyHash, 0, nullptr}};

void CreateVersionIndices(void*)
{
    if (s_VersionIndices == nullptr)
        s_VersionIndices = QUARN_NEW(VersionedIndexAllocator, kMemRenderer)(kMemRenderer);
}

void DestroyVersionIndices(void*)
{
    if (s_VersionIndices != nullptr)
        s_VersionIndices->Destroy();
    QuarnDelete(s_VersionIndices, kMemRenderer);
    s_VersionIndices = nullptr;
}

void CreateManagerStep(void*)
{
    CreateIntermediateRendererManager();
}

void DestroyManagerStep(void*)
{
    DestroyIntermediateRendererManager();
}

// The module keeps no global object of its own beside these two: one whose operations
// all do nothing would change nothing any caller sees.
// The index allocator starts before the manager and goes after it.
RegisterRuntimeInitializeAndCleanup s_VersionIndexRegistration(CreateVersionIndices, DestroyVersionIndices, -1);
RegisterRuntimeInitializeAndCleanup s_ManagerRegistration(CreateManagerStep, DestroyManagerStep, 0);
} // namespace

// The map starts on the shared one-bucket table with mask 0, so lookups work before anything is
// allocated. Having no free slots forces the first InsertList into Grow, which replaces that table
// before a bucket is written.
IntermediateRendererManager::IntermediateRendererManager(MemoryLabel label)
    : m_Buckets(s_EmptyBuckets)
    , m_Mask(0)
    , m_Count(0)
    , m_FreeSlots(0)
    , m_BucketLabel(label)
    , m_VersionIndex(-1)
    , m_ListLabel(label)
{
    // The allocator's result is stored less one, which leaves -1 to mean no index; the destructor
    // adds the one back before Free.
    if (s_VersionIndices != nullptr)
        m_VersionIndex = int32_t(s_VersionIndices->Allocate()) - 1;
}

IntermediateRendererManager::~IntermediateRendererManager()
{
    RemoveAllLists();
    if (s_VersionIndices != nullptr && m_VersionIndex >= 0)
        s_VersionIndices->Free(uint32_t(m_VersionIndex + 1));
    // The shared empty table is static storage and must not reach FreeWithLabel.
    if (m_Buckets != s_EmptyBuckets)
        FreeWithLabel(m_Buckets, m_BucketLabel);
}

uint32_t IntermediateRendererManager::GetBucketCount() const
{
    return m_Buckets == s_EmptyBuckets ? 0 : m_Mask + 1;
}

// Growing steps reach every bucket of a power-of-two table: from home 5 with mask 63 the order is
// 5, 6, 8, 11. The walk passes over deleted buckets and ends at an empty one, so the table must
// keep at least one empty; the free-slot budget sees to that.
IntermediateRendererManager::Bucket* IntermediateRendererManager::FindBucket(int32_t key)
{
    const uint32_t hash = HashInteger32(uint32_t(key));
    const uint32_t stored = hash & ~3u;
    uint32_t index = hash & m_Mask;
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        // The key is compared too, since hashes that differ only in the two cleared bits look
        // alike here.
        if (bucket.hash == stored && bucket.key == key)
            return &bucket;
        if (bucket.hash == kEmptyHash)
            return nullptr;
        index = (index + step) & m_Mask;
    }
}

IntermediateNodeList* IntermediateRendererManager::FindList(int32_t cameraId)
{
    Bucket* bucket = FindBucket(cameraId);
    return bucket != nullptr ? bucket->list : nullptr;
}

// Sizes by live lists, not by used buckets. With 64 buckets the threshold is 42: 21 or more live
// lists double the table, while fewer rebuild it at 64, which sheds the deleted marks and wins
// back their slots. Bucket pointers taken earlier are dead afterwards; list pointers stay good.
void IntermediateRendererManager::Grow()
{
    const uint32_t oldCount = GetBucketCount();
    uint32_t newCount = oldCount;
    if (oldCount == 0)
        newCount = 64;
    else if (m_Count * 2 >= Threshold(oldCount))
        newCount = oldCount * 2;

    Bucket* buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * newCount, 8, m_BucketLabel, 0, __FILE__, __LINE__));
    for (uint32_t i = 0; i < newCount; ++i)
        buckets[i] = Bucket{kEmptyHash, 0, nullptr};
    const uint32_t newMask = newCount - 1;
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        const Bucket& old = m_Buckets[i];
        if (old.hash >= kDeletedHash)
            continue;
        // Placed by the key's full hash, as lookups probe.
        uint32_t index = HashInteger32(uint32_t(old.key)) & newMask;
        for (uint32_t step = 1; buckets[index].hash != kEmptyHash; ++step)
            index = (index + step) & newMask;
        buckets[index] = old;
    }
    if (m_Buckets != s_EmptyBuckets)
        FreeWithLabel(m_Buckets, m_BucketLabel);
    m_Buckets = buckets;
    m_Mask = newMask;
    // Doubling from 64 with 21 live lists gives a threshold of 85 and so 64 further inserts.
    m_FreeSlots = int32_t(Threshold(newCount)) - int32_t(m_Count);
}

void IntermediateRendererManager::InsertList(int32_t key, IntermediateNodeList* list)
{
    // The search must run first: the loop below takes the first deleted bucket, which may lie
    // ahead of a live one with the same key. On a duplicate the passed list is not stored, so it
    // stays with the caller.
    if (FindBucket(key) != nullptr)
        return;
    if (m_FreeSlots <= 0)
        Grow();
    const uint32_t hash = HashInteger32(uint32_t(key));
    uint32_t index = hash & m_Mask;
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        if (bucket.hash >= kDeletedHash)
        {
            // A deleted bucket used up its slot when it was first filled, so reusing it costs
            // nothing.
            if (bucket.hash == kEmptyHash)
                --m_FreeSlots;
            bucket = Bucket{hash & ~3u, key, list};
            ++m_Count;
            return;
        }
        index = (index + step) & m_Mask;
    }
}

IntermediateNodeList& IntermediateRendererManager::GetOrCreateList(int32_t cameraId)
{
    if (IntermediateNodeList* list = FindList(cameraId))
        return *list;
    void* memory = MallocWithLabel(sizeof(IntermediateNodeList), 16, m_ListLabel, 0, __FILE__, __LINE__);
    IntermediateNodeList* list = new (memory) IntermediateNodeList();
    InsertList(cameraId, list);
    return *list;
}

void IntermediateRendererManager::ClearList(int32_t cameraId)
{
    if (IntermediateNodeList* list = FindList(cameraId))
        RendererRegistry::Resize(*list, 0);
}

void IntermediateRendererManager::ClearAll()
{
    if (m_Buckets == s_EmptyBuckets)
        return;
    for (uint32_t i = 0; i <= m_Mask; ++i)
        if (m_Buckets[i].hash < kDeletedHash)
            RendererRegistry::Resize(*m_Buckets[i].list, 0);
}

// The registry must empty the list while the object still exists. Placement new made it, hence the
// explicit destructor call before the memory is freed.
void IntermediateRendererManager::FreeList(IntermediateNodeList* list)
{
    RendererRegistry::Resize(*list, 0);
    list->~IntermediateNodeList();
    FreeWithLabel(list, m_ListLabel);
}

// The bucket is marked deleted rather than empty, because an empty one would end the probes of
// other keys that had to step past it.
void IntermediateRendererManager::RemoveList(int32_t cameraId)
{
    Bucket* bucket = FindBucket(cameraId);
    if (bucket == nullptr)
        return;
    FreeList(bucket->list);
    bucket->list = nullptr;
    bucket->hash = kDeletedHash;
    --m_Count;
}

// Removal marks buckets without resizing the table, so walking by index stays valid while lists
// go.
void IntermediateRendererManager::RemoveAllLists()
{
    if (m_Buckets == s_EmptyBuckets)
        return;
    for (uint32_t i = 0; i <= m_Mask; ++i)
        if (m_Buckets[i].hash < kDeletedHash)
            RemoveList(m_Buckets[i].key);
}

IntermediateRendererManager* GetIntermediateRendererManager()
{
    return s_Manager;
}

void CreateIntermediateRendererManager()
{
    if (s_Manager != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(IntermediateRendererManager), 16, kMemRenderer, 0, __FILE__, __LINE__);
    s_Manager = new (memory) IntermediateRendererManager(kMemRenderer);
}

// The destructor hands back the manager's own version index, so it has to run before FreeAll.
void DestroyIntermediateRendererManager()
{
    if (s_Manager == nullptr)
        return;
    s_Manager->~IntermediateRendererManager();
    FreeWithLabel(s_Manager, kMemRenderer);
    s_Manager = nullptr;
    if (s_VersionIndices != nullptr)
        s_VersionIndices->FreeAll();
}

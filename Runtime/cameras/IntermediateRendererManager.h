#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

struct IntermediateNodeList;

// The process-wide owner of the cameras' own intermediate renderer lists: an
// open-addressing map from a camera's instance id to its IntermediateNodeList. Lists
// are made when a renderer is first queued for a camera, emptied (their renderers
// deleted, their capacity kept) after the camera renders and at every frame end, and
// freed when the camera goes. Main thread only; no locking.
//
// Buckets hold {stored hash, key, list}; the stored hash is the key's Jenkins hash
// with its two low bits cleared, so it never equals the empty (all ones) or deleted
// (all ones minus one) marks. The home bucket is hash & (count - 1), probing moves 1,
// 2, 3 ... buckets further. The first insertion allocates 64 buckets; when the
// inserts left run out the table is rebuilt, at twice the size unless fewer than a
// third of the buckets are live.
class IntermediateRendererManager
{
public:
    struct Bucket
    {
        uint32_t hash;
        int32_t key;
        IntermediateNodeList* list;
    };

    static constexpr uint32_t kEmptyHash = 0xFFFFFFFFu;
    static constexpr uint32_t kDeletedHash = 0xFFFFFFFEu;

    explicit IntermediateRendererManager(MemoryLabel label);
    ~IntermediateRendererManager();
    IntermediateRendererManager(const IntermediateRendererManager&) = delete;
    IntermediateRendererManager& operator=(const IntermediateRendererManager&) = delete;

    // The camera's list, made empty and inserted when the camera has none.
    IntermediateNodeList& GetOrCreateList(int32_t cameraId);
    // The camera's list or null; allocates nothing.
    IntermediateNodeList* FindList(int32_t cameraId);
    // Empties the camera's list (deleting its renderers); an id without a list is
    // ignored.
    void ClearList(int32_t cameraId);
    // Empties every list, in bucket order.
    void ClearAll();
    // Empties and frees the camera's list and marks its bucket deleted (the insert
    // it spent is not given back); an id without a list is ignored.
    void RemoveList(int32_t cameraId);
    void RemoveAllLists();
    // Inserts the list under the key; when the key has a list already, nothing changes.
    void InsertList(int32_t key, IntermediateNodeList* list);

    // 0 while the map has never held anything.
    uint32_t GetBucketCount() const;
    uint32_t GetCount() const { return m_Count; }
    int32_t GetFreeSlots() const { return m_FreeSlots; }
    const Bucket* GetBuckets() const { return m_Buckets; }
    int32_t GetVersionIndex() const { return m_VersionIndex; }

    static uint32_t Threshold(uint32_t bucketCount) { return (bucketCount * 4 / 3) / 2; }

private:
    Bucket* FindBucket(int32_t key);
    void Grow();
    void FreeList(IntermediateNodeList* list);

    Bucket* m_Buckets;
    uint32_t m_Mask;
    uint32_t m_Count;
    int32_t m_FreeSlots;
    MemoryLabel m_BucketLabel;
    int32_t m_VersionIndex;
    MemoryLabel m_ListLabel;
};

// Null before run-time start-up and after clean-up.
IntermediateRendererManager* GetIntermediateRendererManager();
// The run-time start-up and clean-up steps (registered by this module; tests may call
// them too). Creating twice keeps the first manager.
void CreateIntermediateRendererManager();
void DestroyIntermediateRendererManager();

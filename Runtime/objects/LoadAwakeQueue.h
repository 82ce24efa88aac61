#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class InstanceIDTable;
class Object;
struct TypeRecord;

// Wakes a set of objects that were loaded or activated together in the fixed class
// order: game managers, GameObjects, Transforms, textures, shaders, materials,
// terrain data, other assets, canvases, grids, tilemaps, rigidbodies, composite and
// other 2D colliders, other components, animators, sorting groups, scripts (buckets
// 0 to 17). A type's entry in the execution-order table may name its bucket.
//
// Entries are looked up again by instance id at every step (the instance-id table,
// else the stored-object manager), so an object destroyed by an earlier Awake is
// passed over. A queue belongs to the thread that builds it; the wake passes call
// arbitrary object code and take no lock.
class LoadAwakeQueue
{
public:
    static constexpr int kBucketCount = 18;

    explicit LoadAwakeQueue(MemoryLabel label);
    ~LoadAwakeQueue() = default;
    LoadAwakeQueue(const LoadAwakeQueue&) = delete;
    LoadAwakeQueue& operator=(const LoadAwakeQueue&) = delete;

    // Room for count entries in every bucket that receives one.
    void Reserve(size_t count);
    void Add(Object& object);
    // Under the instance-id lock: caches each object's type index and enters it in
    // the instance-id table, bucket by bucket.
    void RegisterAll();
    // Each bucket in ascending ids, the order AwakeAllAfterLoad wakes them in; done
    // before RegisterAll, objects are entered in the order they were made.
    void SortByInstanceIDs();
    // After a load: each bucket sorted by ascending id; the consistency checks of
    // GameObjects and Transforms first and of every other bucket before its wake,
    // under the SendMessage restriction; then Awake(3), GameObjects under the
    // SendMessage restriction.
    void AwakeAllAfterLoad();
    // Activation and instantiation: optional consistency checks, the script bucket
    // sorted by execution order (ties: higher id first), Awake(mode) in bucket order.
    void AwakeAll(int32_t mode, bool checkConsistency);

    bool IsEmpty() const;
    // The instance ids, bucket by bucket in bucket order, in insertion order.
    void AppendInstanceIDs(dynamic_array<int32_t>& out) const;
    // The instance ids of one bucket, in insertion order.
    void AppendBucketInstanceIDs(int bucket, dynamic_array<int32_t>& out) const;

    static int BucketOf(const TypeRecord* type);
    // The object of the first entry of the bucket whose class is exactly the type
    // (as queued); null when there is none.
    Object* FindFirstOfType(int bucket, const TypeRecord* type) const;

private:
    struct Entry
    {
        Object* object;
        int32_t instanceID;
        const TypeRecord* type;
    };
    Object* Resolve(const Entry& entry) const;
    void CheckConsistencyOf(int bucket);
    // Cuts the father loops among the queued Transforms' links before their repairs
    // (Transform::CutFatherCycles): every later walk up a tree trusts it to end.
    void CutFatherCycles();
    void SortByExecutionOrder(dynamic_array<Entry>& bucket);
    // Ascending instance id.
    static void SortByInstanceID(dynamic_array<Entry>& bucket);

    dynamic_array<Entry> m_Buckets[kBucketCount];
    // Fills add runs of one class: the bucket of the last class is kept.
    const TypeRecord* m_LastType = nullptr;
    int m_LastBucket = 0;
    size_t m_ReserveHint = 0;
    // Set by RegisterAll when every queued object entered the instance-id table under
    // its id: until the table erases an entry, each entry resolves to its own object
    // without a lookup.
    const InstanceIDTable* m_RegisteredIn = nullptr;
    uint64_t m_RemovalsWhenRegistered = 0;
};

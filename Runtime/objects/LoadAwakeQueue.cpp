/*
 * Sorts objects into buckets by class and wakes them bucket by bucket, so that what later objects
 * depend on is awake first. Add picks the bucket through BucketOf; RegisterAll then enters the
 * objects in the instance-id table, and AwakeAllAfterLoad or AwakeAll makes the checks and the
 * wake calls. Those passes go through Resolve, which returns the queued pointer while the table is
 * known to have erased nothing since registration, and otherwise looks the id up again. Waking
 * runs object code that may destroy other queued objects, so a pointer is resolved anew for each
 * step and not kept across an Awake.
 */
#include "Runtime/objects/LoadAwakeQueue.h"

#include "Runtime/threads/ThreadScriptingContext.h"

#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <algorithm>

namespace
{
// The classes that decide a bucket, first match counting. Classes of modules that
// are not part of this build have no record and match nothing.
struct BucketRule
{
    const char* className;
    bool includesDerived;
    int bucket;
};

// Order matters, since the first match wins. CompositeCollider2D (12) stands before Collider2D
// with its derived classes (13), and the narrower component rules stand before Component (14),
// which would otherwise take their objects.
const BucketRule kBucketRules[] = {
    {"Transform", true, 2},
    {"MonoBehaviour", false, 17},
    {"GameObject", false, 1},
    {"TerrainData", false, 6},
    {"Animator", false, 15},
    {"Rigidbody", false, 11},
    {"Rigidbody2D", false, 11},
    {"CompositeCollider2D", false, 12},
    {"Collider2D", true, 13},
    {"Canvas", false, 8},
    {"SortingGroup", false, 16},
    {"Grid", false, 9},
    {"Tilemap", false, 10},
    {"Component", true, 14},
    {"GameManager", true, 0},
    {"Material", false, 5},
    {"Shader", false, 4},
    {"Texture", true, 3},
};
constexpr int kBucketRuleCount = int(sizeof(kBucketRules) / sizeof(kBucketRules[0]));
constexpr int kOtherAssetsBucket = 7;
constexpr int kGameObjectBucket = 1;
constexpr int kTransformBucket = 2;
constexpr int kScriptBucket = 17;

// The rule classes' records, looked up once (the registry is fixed once the engine
// has started); the first use may come from a loading thread, so the lookup is a
// thread-safe static initialisation.
struct BucketRuleRecordTable
{
    BucketRuleRecordTable()
    {
        for (int i = 0; i < kBucketRuleCount; ++i)
        {
            const TypeRecord* record = FindTypeByName(kBucketRules[i].className);
            // A class without a record or a runtime index keeps a null slot at its rule's
            // position, so records and rules stay parallel and BucketOf skips that rule.
            records[i] = record != nullptr && record->HasRuntimeIndex() ? record : nullptr;
        }
    }
    const TypeRecord* records[kBucketRuleCount];
};

const TypeRecord* const* BucketRuleRecords()
{
    static const BucketRuleRecordTable s_Table;
    return s_Table.records;
}

// Finds only classes named in the rules; any other name gives null even if the class is
// registered.
const TypeRecord* RecordOf(const char* className)
{
    const TypeRecord* const* records = BucketRuleRecords();
    for (int i = 0; i < kBucketRuleCount; ++i)
        if (strcmp(kBucketRules[i].className, className) == 0)
            return records[i];
    return nullptr;
}

// Restricts operations for a scope and restores the previous mask.
class RestrictedOperationsScope
{
public:
    // Setting a mask returns the one it replaces, so nested scopes unwind to the outer
    // restriction. Copying is deleted because a second destructor would restore the mask twice.
    explicit RestrictedOperationsScope(uint32_t mask) : m_Previous(SetRestrictedOperations(mask)) {}
    ~RestrictedOperationsScope() { SetRestrictedOperations(m_Previous); }
    RestrictedOperationsScope(const RestrictedOperationsScope&) = delete;
    RestrictedOperationsScope& operator=(const RestrictedOperationsScope&) = delete;

private:
    uint32_t m_Previous;
};
}

LoadAwakeQueue::LoadAwakeQueue(MemoryLabel label)
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.set_memory_label(label);
}

// A load group from 0 to 17 in the execution-order table overrides the rules; a value outside that
// range falls through to them. An exact-match rule ignores subclasses: a class derived from
// Rigidbody misses 11 and goes on to the later rules.
int LoadAwakeQueue::BucketOf(const TypeRecord* type)
{
    if (type == nullptr)
        return kOtherAssetsBucket;
    const int32_t group = GetExecutionOrderTable().GetLoadGroup(type);
    if (group >= 0 && group < kBucketCount)
        return group;
    const TypeRecord* const* records = BucketRuleRecords();
    for (int i = 0; i < kBucketRuleCount; ++i)
    {
        const TypeRecord* record = records[i];
        if (record == nullptr)
            continue;
        if (kBucketRules[i].includesDerived ? type->IsDerivedFrom(record) : type == record)
            return kBucketRules[i].bucket;
    }
    return kOtherAssetsBucket;
}

void LoadAwakeQueue::Reserve(size_t count)
{
    // Room is made in a bucket when its first entry arrives: a load fills a few
    // buckets, and room for every entry in all eighteen would be mostly untouched.
    m_ReserveHint = count;
}

void LoadAwakeQueue::Add(Object& object)
{
    const TypeRecord* type = object.GetType();
    // The null test is needed for an object without a type: on a new queue it would equal the
    // initial m_LastType and land in bucket 0 instead of the bucket for other assets.
    if (type != m_LastType || m_LastType == nullptr)
    {
        m_LastBucket = BucketOf(type);
        m_LastType = type;
    }
    // The new object is not covered by the last registration, so Resolve must go back to looking
    // ids up until RegisterAll runs again.
    m_RegisteredIn = nullptr;
    dynamic_array<Entry>& bucket = m_Buckets[m_LastBucket];
    if (bucket.capacity() < m_ReserveHint)
        bucket.reserve(m_ReserveHint);
    bucket.push_back(Entry{&object, object.GetInstanceID(), type});
}

bool LoadAwakeQueue::IsEmpty() const
{
    for (const dynamic_array<Entry>& bucket : m_Buckets)
        if (!bucket.empty())
            return false;
    return true;
}

void LoadAwakeQueue::AppendInstanceIDs(dynamic_array<int32_t>& out) const
{
    for (const dynamic_array<Entry>& bucket : m_Buckets)
        for (const Entry& entry : bucket)
            out.push_back(entry.instanceID);
}

void LoadAwakeQueue::AppendBucketInstanceIDs(int bucket, dynamic_array<int32_t>& out) const
{
    if (bucket < 0 || bucket >= kBucketCount)
        return;
    for (const Entry& entry : m_Buckets[bucket])
        out.push_back(entry.instanceID);
}

void LoadAwakeQueue::RegisterAll()
{
    // The lock is held from the first count to the last, so the growth measured below comes from
    // this loop and not from another thread.
    InstanceIDTableLock lock;
    const InstanceIDTable* table = GetInstanceIDTable();
    const uint32_t countBefore = table != nullptr ? table->GetCount() : 0;
    const uint64_t removals = table != nullptr ? table->GetRemovalCount() : 0;
    uint32_t entered = 0;
    for (dynamic_array<Entry>& bucket : m_Buckets)
        for (Entry& entry : bucket)
            if (entry.object != nullptr)
            {
                Object::RegisterInstanceIDNoLock(entry.object);
                ++entered;
            }
    // The table grew by one entry for each object, none left: no id was refused.
    m_RegisteredIn = nullptr;
    // With 10 entries before and 3 objects entered, the table must now hold 13. A refused id would
    // leave it at 12, and queued pointers could then differ from what the table holds. The table
    // is fetched again because the comparison is valid only for the same table.
    if (table != nullptr && table == GetInstanceIDTable() && table->GetRemovalCount() == removals && table->GetCount() - countBefore == entered)
    {
        m_RegisteredIn = table;
        m_RemovalsWhenRegistered = removals;
    }
}

Object* LoadAwakeQueue::FindFirstOfType(int bucket, const TypeRecord* type) const
{
    if (bucket < 0 || bucket >= kBucketCount)
        return nullptr;
    for (const Entry& entry : m_Buckets[bucket])
        if (entry.type == type)
            return entry.object;
    return nullptr;
}

// Gives null for id 0 and for an object found neither in the table nor in persistence; callers
// skip such entries. The persistence step means a call can load an object, so it is more than a
// plain lookup.
Object* LoadAwakeQueue::Resolve(const Entry& entry) const
{
    if (entry.instanceID == 0)
        return nullptr;
    // Any erasure since registration, even of an unrelated object, turns the shortcut off for the
    // whole queue, because the counter does not tell which object went.
    if (m_RegisteredIn != nullptr && entry.object != nullptr && m_RegisteredIn->GetRemovalCount() == m_RemovalsWhenRegistered
        && m_RegisteredIn == GetInstanceIDTable())
        return entry.object;
    if (Object* object = FindInstanceIDInTable(entry.instanceID))
        return object;
    return LoadObjectFromPersistence(entry.instanceID);
}

void LoadAwakeQueue::CheckConsistencyOf(int bucket)
{
    dynamic_array<Entry>& entries = m_Buckets[bucket];
    for (size_t i = 0; i < entries.size(); ++i)
        if (Object* object = Resolve(entries[i]))
            object->CheckConsistency();
}

void LoadAwakeQueue::CutFatherCycles()
{
    dynamic_array<Transform*> transforms(kMemTempAlloc);
    for (const Entry& entry : m_Buckets[kTransformBucket])
    {
        Object* object = Resolve(entry);
        // A load group can put other classes into this bucket, so the type is tested before the
        // cast.
        if (object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord))
            transforms.push_back(static_cast<Transform*>(object));
    }
    Transform::CutFatherCycles(transforms.data(), transforms.size());
}

void LoadAwakeQueue::SortByInstanceIDs()
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        SortByInstanceID(bucket);
}

void LoadAwakeQueue::SortByInstanceID(dynamic_array<Entry>& bucket)
{
    const size_t count = bucket.size();
    if (count < 2)
        return;
    // The comparison is strict, so a bucket with repeated ids does not count as already in order.
    size_t ascending = 1;
    while (ascending < count && bucket[ascending - 1].instanceID < bucket[ascending].instanceID)
        ++ascending;
    if (ascending == count)
        return;
    // Widened to 64 bits because the distance between a large negative and a large positive id
    // does not fit in 32.
    int64_t lowest = bucket[0].instanceID;
    int64_t highest = lowest;
    for (const Entry& entry : bucket)
    {
        lowest = std::min<int64_t>(lowest, entry.instanceID);
        highest = std::max<int64_t>(highest, entry.instanceID);
    }
    // Loaded objects carry ids of one dense run of even numbers, so each entry can be
    // placed at its slot directly; anything else (odd ids, gaps, repeats) is sorted.
    const uint64_t slots = uint64_t(highest - lowest) / 2 + 1;
    // For 64 entries with ids from 100 to 298 there are 198 / 2 + 1 = 100 slots, within the limit
    // of 128, and id 104 goes to slot 2. The limit keeps the temporary array at no more than twice
    // the bucket's size.
    if (count >= 64 && slots <= 2 * uint64_t(count))
    {
        dynamic_array<Entry> placed(kMemTempAlloc);
        placed.resize_initialized(size_t(slots), Entry{nullptr, 0, nullptr});
        bool dense = true;
        for (const Entry& entry : bucket)
        {
            const int64_t offset = int64_t(entry.instanceID) - lowest;
            Entry& slot = placed[size_t(offset / 2)];
            // A null type marks a free slot, so an entry without a type cannot be placed. The
            // bucket has not been written to yet, so giving up here leaves it whole for the
            // ordinary sort.
            if ((offset & 1) != 0 || slot.type != nullptr || entry.type == nullptr)
            {
                dense = false;
                break;
            }
            slot = entry;
        }
        if (dense)
        {
            size_t out = 0;
            for (const Entry& entry : placed)
                if (entry.type != nullptr)
                    bucket[out++] = entry;
            return;
        }
    }
    std::sort(bucket.begin(), bucket.end(), [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; });
}

void LoadAwakeQueue::AwakeAllAfterLoad()
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        SortByInstanceID(bucket);

    // Repairs of the loaded data run before anything is woken, with SendMessage
    // refused as it is during Awake.
    {
        RestrictedOperationsScope restrict(RestrictSendMessage);
        // GameObjects are checked before Transforms, and father loops are cut before the Transform
        // checks, which may walk up the tree.
        CheckConsistencyOf(kGameObjectBucket);
        CutFatherCycles();
        CheckConsistencyOf(kTransformBucket);
    }

    const TypeRecord* gameObjectType = RecordOf("GameObject");
    for (int b = 0; b < kBucketCount; ++b)
    {
        dynamic_array<Entry>& bucket = m_Buckets[b];
        if (gameObjectType != nullptr)
        {
            // Every active cache in the bucket is reset before the bucket's first Awake. All
            // buckets are scanned because a load group can move GameObjects out of bucket 1.
            for (size_t i = 0; i < bucket.size(); ++i)
            {
                // An entry's class never changes, so only GameObjects are looked up.
                if (bucket[i].type == nullptr || !bucket[i].type->IsDerivedFrom(gameObjectType))
                    continue;
                Object* object = Resolve(bucket[i]);
                if (object != nullptr && object->IsDerivedFrom(gameObjectType))
                    static_cast<GameObject*>(object)->ResetActiveCacheInternal();
            }
        }
        if (b != kGameObjectBucket && b != kTransformBucket)
        {
            // This scope ends before the wake below, so outside the GameObject bucket the
            // restriction covers the checks but not Awake.
            RestrictedOperationsScope restrict(RestrictSendMessage);
            CheckConsistencyOf(b);
        }
        if (b == kGameObjectBucket)
        {
            RestrictedOperationsScope restrict(RestrictSendMessage);
            for (size_t i = 0; i < bucket.size(); ++i)
                if (Object* object = Resolve(bucket[i]))
                {
                    ThreadScriptingContextClearScope noContext;
                    object->Awake(kAwakeFromLoad);
                }
        }
        else
        {
            for (size_t i = 0; i < bucket.size(); ++i)
                if (Object* object = Resolve(bucket[i]))
                {
                    ThreadScriptingContextClearScope noContext;
                    object->Awake(kAwakeFromLoad);
                }
        }
    }
}

// Orders are computed once per entry before sorting, so the comparison makes no lookups. Scripts
// with ids 10, 20 and 30 and orders -100, 0 and 0 wake as 10, 30, 20.
void LoadAwakeQueue::SortByExecutionOrder(dynamic_array<Entry>& bucket)
{
    if (bucket.size() < 2)
        return;
    struct Keyed
    {
        int32_t order;
        int32_t instanceID;
        Entry entry;
    };
    dynamic_array<Keyed> keyed(kMemTempAlloc);
    keyed.reserve(bucket.size());
    const ExecutionOrderTable& table = GetExecutionOrderTable();
    for (const Entry& entry : bucket)
    {
        // An entry that no longer resolves is looked up with id 0 and its queued type; it keeps a
        // place in the bucket and is passed over when waking.
        const int32_t id = Resolve(entry) != nullptr ? entry.instanceID : 0;
        keyed.push_back(Keyed{table.GetExecutionOrderWithType(id, entry.type), entry.instanceID, entry});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.instanceID > b.instanceID;
    });
    for (size_t i = 0; i < bucket.size(); ++i)
        bucket[i] = keyed[i].entry;
}

// Unlike the load path, this sets no SendMessage restriction, resets no active caches and leaves
// buckets other than the scripts in their present order.
void LoadAwakeQueue::AwakeAll(int32_t mode, bool checkConsistency)
{
    if (checkConsistency)
    {
        CheckConsistencyOf(kGameObjectBucket);
        CutFatherCycles();
        CheckConsistencyOf(kTransformBucket);
    }
    for (int b = 0; b < kBucketCount; ++b)
    {
        dynamic_array<Entry>& bucket = m_Buckets[b];
        if (b == kScriptBucket)
            SortByExecutionOrder(bucket);
        // Runs after the earlier buckets have been woken, so these checks see the effects of their
        // Awake calls.
        if (checkConsistency && b != kGameObjectBucket && b != kTransformBucket)
            CheckConsistencyOf(b);
        for (size_t i = 0; i < bucket.size(); ++i)
            if (Object* object = Resolve(bucket[i]))
            {
                ThreadScriptingContextClearScope noContext;
                object->Awake(mode);
            }
    }
}

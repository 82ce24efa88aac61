/*
 * Gives each distinct curve a dense index through a hash table, then resolves the curves against a
 * hierarchy into an array addressed by those indices. CurveIDs must have their hash calculated
 * before they are inserted or looked up. InsertCurve hands out indices in order of insertion, and
 * Rebuild preserves them, so the element BuildBoundCurves fills at an index belongs to the curve
 * that received it. BuildBoundCurves also gathers the topmost Transforms whose subtrees are
 * animated.
 */
#include "Modules/animation/clips/BoundCurveTable.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/shaders/Material.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kCurveHashSeed = 0x8F37154Bu;
// Masks are multiples of 8 and the bucket count is mask / 8 + 1, so this one stands for 2048
// buckets.
constexpr uint32_t kReservedMask = 2047u * 8u;

// The table before the first growth: one free bucket shared by every lookup.
CurveIDLookup::Bucket s_EmptyBucket = {0xFFFFFFFFu, CurveID(), 0};

bool BeginsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Walks down from transform and stops at the first flagged node on each branch, so no collected
// Transform lies beneath another. flagged must be sorted by pointer for the binary search.
void CollectFlagged(Transform& transform, const dynamic_array<Transform*>& flagged, dynamic_array<Transform*>& out)
{
    if (std::binary_search(flagged.begin(), flagged.end(), &transform))
    {
        out.push_back(&transform);
        return;
    }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectFlagged(transform.GetChild(i), flagged, out);
}
} // namespace

// The curve's own type and script do not enter the hash, so curves that differ only in those
// collide and are told apart by Matches. Results of 0 and 1 are moved to 2. Path and attribute
// must not be null.
uint32_t CurveID::CalculateHash()
{
    uint32_t value = XXH32(path, strlen(path), kCurveHashSeed) ^ XXH32(attribute, strlen(attribute), kCurveHashSeed) ^
        uint32_t(Transform::s_TypeRecord.persistentTypeID != 0 ? Transform::s_TypeRecord.persistentTypeID : 4);
    if (value <= 1)
        value = 2;
    hash = value;
    return value;
}

CurveIDLookup::CurveIDLookup(MemoryLabel label) : m_Buckets(&s_EmptyBucket), m_Label(label) {}

CurveIDLookup::~CurveIDLookup()
{
    // The initial bucket is static and shared by all lookups, so it must not be freed.
    if (m_Buckets != &s_EmptyBucket)
        FreeWithLabel(m_Buckets, m_Label);
}

// The integers are compared first, so strcmp runs only on likely matches. The key lacks the hash's
// two lowest bits, hence the separate comparison of the full hash.
bool CurveIDLookup::Matches(const Bucket& bucket, uint32_t key, const CurveID& id)
{
    return bucket.key == key && bucket.id.hash == id.hash && bucket.id.type == id.type && strcmp(bucket.id.path, id.path) == 0 &&
        strcmp(bucket.id.attribute, id.attribute) == 0 && bucket.id.script == id.script;
}

// Moves the live entries into a new table of newMask / 8 + 1 buckets. Deleted markers are not
// carried over, which makes their slots usable again.
void CurveIDLookup::Rebuild(uint32_t newMask)
{
    const uint32_t count = newMask / 8 + 1;
    Bucket* buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * count, 8, m_Label));
    // The memory is raw, and setting the key is enough: the other fields of a free bucket are not
    // read.
    for (uint32_t i = 0; i < count; ++i)
        buckets[i].key = kFreeKey;
    for (uint32_t i = 0; i < GetBucketCount(); ++i)
    {
        const Bucket& old = m_Buckets[i];
        if (old.key > kLastLiveKey)
            continue;
        // The entries are already distinct, so a free bucket is all that is needed. The whole
        // bucket is copied, including its index, which keeps indices already handed out valid.
        uint32_t position = (old.id.hash & newMask) / 8;
        for (uint32_t step = 1; buckets[position].key != kFreeKey; ++step)
            position = (position + step) & (newMask / 8);
        buckets[position] = old;
    }
    if (m_Buckets != &s_EmptyBucket)
        FreeWithLabel(m_Buckets, m_Label);
    m_Buckets = buckets;
    m_Mask = newMask;
    // At most two thirds of the buckets may be used: 64 buckets allow 42 entries. The rest stay
    // free, which is what ends the probing loops.
    m_FreeSlots = (2 * count) / 3 - m_Count;
}

void CurveIDLookup::Reserve()
{
    if (m_Mask < kReservedMask)
        Rebuild(kReservedMask);
}

// Returns the curve's index or -1. A free bucket ends the search, whereas a deleted one must be
// stepped over because the entry may lie behind it.
int32_t CurveIDLookup::Find(const CurveID& id) const
{
    const uint32_t key = id.hash & ~3u;
    uint32_t position = (id.hash & m_Mask) / 8;
    for (uint32_t step = 1; step <= GetBucketCount(); ++step)
    {
        const Bucket& bucket = m_Buckets[position];
        if (bucket.key == kFreeKey)
            return -1;
        if (Matches(bucket, key, id))
            return int32_t(bucket.index);
        // The step grows by one each time, so from bucket 5 the probe visits 6, 8 and 11. With a
        // power-of-two bucket count this reaches every bucket within GetBucketCount() steps.
        position = (position + step) & (m_Mask / 8);
    }
    return -1;
}

// Returns the existing index for a known curve and the next free one otherwise. The table keeps
// the string pointers and not the text, so path and attribute must outlive it.
uint32_t CurveIDLookup::InsertCurve(const CurveID& id)
{
    if (m_FreeSlots == 0)
    {
        const uint32_t buckets = GetBucketCount();
        // If the slots went mostly to deleted entries, a rebuild at the same size recovers them;
        // otherwise the table doubles. With 64 buckets, 20 live entries keep the size (42 > 40),
        // while 21 lead to 128. The first growth gives 504 / 8 + 1 = 64 buckets.
        const uint32_t mask = (m_Buckets != &s_EmptyBucket && (2 * buckets) / 3 > 2 * m_Count) ? m_Mask : (m_Mask == 0 ? 504u : m_Mask * 2 + 8);
        Rebuild(mask);
    }
    // Clearing the low bits keeps a live key from ever equalling 0xFFFFFFFF, the key of the free
    // bucket.
    const uint32_t key = id.hash & ~3u;
    uint32_t position = (id.hash & m_Mask) / 8;
    Bucket* deleted = nullptr;
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[position];
        if (bucket.key == kFreeKey)
            break;
        if (bucket.key == kDeletedKey)
        {
            // The first deleted bucket is remembered for reuse, but the probe has to go on, since
            // the same curve may still be stored further along.
            if (deleted == nullptr)
                deleted = &bucket;
        }
        else if (Matches(bucket, key, id))
            return bucket.index;
        position = (position + step) & (m_Mask / 8);
    }
    Bucket* target = deleted;
    if (target == nullptr)
    {
        target = &m_Buckets[position];
        // Only taking a free bucket uses up a slot; a reused deleted one was already counted.
        --m_FreeSlots;
    }
    target->key = key;
    target->id = id;
    target->index = m_Count;
    return m_Count++;
}

// Fills one BoundCurve per curve in the lookup. Curves that cannot be resolved keep their place
// with kBoundNone, so the indices still agree with the lookup.
void BuildBoundCurves(const CurveIDLookup& lookup, Transform& root, dynamic_array<BoundCurve>& boundCurves, dynamic_array<Transform*>& animatedTransforms)
{
    if (lookup.GetCount() == 0)
        boundCurves = dynamic_array<BoundCurve>(boundCurves.get_memory_label());
    else
        boundCurves.resize_initialized(lookup.GetCount(), BoundCurve(), true);
    animatedTransforms.clear();
    dynamic_array<Transform*> flagged(kMemTempAlloc);
    bool anyFlagged = false;
    lookup.ForEach([&](const CurveID& id, uint32_t index) {
        BoundCurve& element = boundCurves[index];
        Transform* transform = id.path[0] == '\0' ? &root : root.FindByPath(id.path);
        if (transform == nullptr || id.type == nullptr)
        {
            element.kind = kBoundNone;
            return;
        }
        Object* target = nullptr;
        void* pointer = nullptr;
        uint32_t kind = kBoundNone;
        bool bound = false;
        bool generic = false;
        GameObject* gameObject = transform->GetGameObjectPtr();
        if (id.type == &GameObject::s_TypeRecord)
        {
            target = gameObject;
            bound = target != nullptr && BindCurveToObject(id.type, *target, id.attribute, pointer, kind);
        }
        else if (id.type->persistentTypeID == kAnimatorClassID)
            bound = false;
        else if (id.type == &Transform::s_TypeRecord)
        {
            target = transform;
            bound = BindCurveToObject(id.type, *target, id.attribute, pointer, kind);
        }
        else if (id.type == &Material::s_TypeRecord)
        {
            // A Material is not a component, so its curves are bound through the Renderer on the
            // same GameObject, which becomes the target.
            target = gameObject != nullptr ? gameObject->GetComponentOfType(&Renderer::s_TypeRecord) : nullptr;
            bound = target != nullptr && BindCurveToObject(id.type, *target, id.attribute, pointer, kind);
        }
        else
        {
            // Into the element itself: a class's own binder leaves itself and its
            // attribute there, and writes go through it.
            generic = true;
            element = BoundCurve();
            bound = BindCurveGeneric(id, *transform, element);
            target = element.targetObject;
            pointer = element.targetPointer;
            kind = element.kind;
        }
        if (!bound)
        {
            element.kind = kBoundNone;
            return;
        }
        if (id.type->IsDerivedFrom(&Transform::s_TypeRecord) &&
            (anyFlagged || BeginsWith(id.attribute, "m_LocalRotation") || BeginsWith(id.attribute, "m_LocalEuler") ||
                BeginsWith(id.attribute, "m_LocalPosition") || BeginsWith(id.attribute, "m_LocalScale")))
        {
            Transform* animated = static_cast<Transform*>(target);
            // The list is kept sorted and free of duplicates, because several curves often animate
            // the same Transform and CollectFlagged searches it by halves.
            auto at = std::lower_bound(flagged.begin(), flagged.end(), animated);
            if (at == flagged.end() || *at != animated)
                flagged.insert(at, animated);
            anyFlagged = true;
        }
        if (!generic)
            element = BoundCurve(); // nothing of an earlier build's binder stays
        element.targetPointer = pointer;
        element.kind = kind;
        element.targetObject = target;
        element.targetInstanceID = target != nullptr ? target->GetInstanceID() : 0;
    });
    CollectFlagged(root, flagged, animatedTransforms);
}

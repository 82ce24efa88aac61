#include "Runtime/objects/Instantiate.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/serialization/core/BlockListCacheReader.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/MemoryCacheWriter.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/StringUtilities.h"

#include <algorithm>

namespace
{
constexpr uint32_t kCloneWriteFlags = kCopyBetweenLiveObjects;
constexpr uint32_t kCloneReadFlags = 0x10000000u | kCopyBetweenLiveObjects | kCloneRemapPass;
constexpr uint32_t kCloneRemapFlags = kCopyBetweenLiveObjects | kCloneRemapPass;

// Source ids of the set become their clones' ids; every other id stays.
class CloneRemapper final : public RemapFunctor
{
public:
    explicit CloneRemapper(const CloneMap& map) : m_Map(map) {}
    int32_t Remap(int32_t instanceID, uint32_t) override
    {
        const ClonePair* found = std::lower_bound(m_Map.begin(), m_Map.end(), instanceID,
            [](const ClonePair& pair, int32_t id) { return pair.source < id; });
        return found != m_Map.end() && found->source == instanceID ? found->clone : instanceID;
    }

private:
    const CloneMap& m_Map;
};

// Fetches the table bucket of an id that is looked up a few steps later, when that
// lookup will read the table without the lock (the main thread's).
void PrefetchCloneLookup(int32_t instanceID)
{
    const InstanceIDTable* table = InstanceIDLookup::g_Table;
    if (InstanceIDLookup::t_ReadsLockFree == 1 && table != nullptr && !table->HasRetiredBuckets())
        table->Prefetch(instanceID);
}

constexpr size_t kLookupPrefetchDistance = 8;

Object* ProduceLocked(const TypeRecord* type)
{
    return Object::Produce(type, type, 0, kMemBaseObject, CreationMode::LockHeld);
}

// A script component's copy takes the source's script before anything else, so that
// the data copy finds the script's fields to read into (a script given by class alone
// is not in the stored data).
void CopyScriptOf(const Object& source, Object& copy)
{
    const ComponentScriptHooks* hooks = GetComponentScriptHooks();
    if (hooks == nullptr || hooks->copyScript == nullptr || !source.IsDerivedFrom(&Component::s_TypeRecord))
        return;
    hooks->copyScript(static_cast<Component&>(copy), static_cast<const Component&>(source));
}

// Whether a clone's data is copied from its source after production. GameObjects
// and plain Transforms are complete once produced: their settings, component arrays,
// poses and links are set while the tree is built.
bool IsCopiedAfterProduction(const TypeRecord* type)
{
    return type != &GameObject::s_TypeRecord && type != &Transform::s_TypeRecord;
}

// Produces the clone GameObject of one source GameObject with a twin of each
// component in the same order, calling visit(sourceComponent, copy) for each twin.
// The twins whose data is still to be copied are also listed in copies.
template <typename Visit>
void ProduceGameObjectTwin(GameObject& source, CloneMap& map, CloneMap& copies, Visit&& visit)
{
    GameObject* clone = static_cast<GameObject*>(ProduceLocked(&GameObject::s_TypeRecord));
    map.push_back(ClonePair{source.GetInstanceID(), clone->GetInstanceID()});
    source.CopySettingsTo(*clone);
    dynamic_array<ComponentPair>& components = clone->GetComponentArrayInternal();
    components.reserve(size_t(source.GetComponentCount()));
    for (int32_t i = 0; i < source.GetComponentCount(); ++i)
    {
        Component* component = source.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        Component* copy = static_cast<Component*>(ProduceLocked(component->GetType()));
        if (copy == nullptr)
            continue;
        CopyScriptOf(*component, *copy);
        copy->SetGameObjectInternal(clone);
        components.push_back(ComponentPair::FromComponent(copy));
        const ClonePair pair{component->GetInstanceID(), copy->GetInstanceID()};
        map.push_back(pair);
        if (IsCopiedAfterProduction(component->GetType()))
            copies.push_back(pair);
        visit(*component, *copy);
    }
}

// Produces the GameObject and components of one source GameObject, then its children
// under its clone Transform. Poses come from the source's local pose.
Transform* CloneGameObjectTree(GameObject& source, CloneMap& map, CloneMap& copies)
{
    Transform* cloneTransform = nullptr;
    ProduceGameObjectTwin(source, map, copies, [&](Component& component, Component& copy) {
        if (cloneTransform != nullptr || !component.IsDerivedFrom(&Transform::s_TypeRecord))
            return;
        Transform& sourceTransform = static_cast<Transform&>(component);
        cloneTransform = static_cast<Transform*>(&copy);
        if (sourceTransform.GetHierarchy() != nullptr)
            cloneTransform->SetSerializedPose(sourceTransform.GetLocalPosition(), sourceTransform.GetLocalRotation(), sourceTransform.GetLocalScale());
        else
            cloneTransform->SetSerializedPose(sourceTransform.GetSerializedLocalPosition(), sourceTransform.GetSerializedLocalRotation(),
                sourceTransform.GetSerializedLocalScale());
        for (size_t c = 0; c < sourceTransform.GetChildrenCount(); ++c)
            if (GameObject* child = sourceTransform.GetChild(c).GetGameObjectPtr())
                if (Transform* childClone = CloneGameObjectTree(*child, map, copies))
                {
                    childClone->SetParentInternal(cloneTransform);
                    cloneTransform->GetChildrenInternal().push_back(childClone);
                }
    });
    return cloneTransform;
}

// Produces the clone GameObject of one source GameObject with a twin of each
// component in the same order; returns the clone of the given source component.
Component* CloneGameObjectShell(GameObject& source, const Component& keep, CloneMap& map, CloneMap& copies)
{
    Component* kept = nullptr;
    ProduceGameObjectTwin(source, map, copies, [&](Component& component, Component& copy) {
        if (&component == &keep)
            kept = &copy;
    });
    return kept;
}

// Clones the subtree of a Transform that has its hierarchy by copying its slots: into
// free slots of the parent's hierarchy, or to the front of a new hierarchy of exactly
// the subtree's size. The slots keep the poses and the interest the change
// dispatches' class systems registered; the clones are then linked from the slots.
// The caller holds the instance-id lock.
Transform* CloneTransformHierarchy(Transform& root, Transform* parent, CloneMap& map, CloneMap& copies)
{
    const uint32_t count = root.GetHierarchy()->deepChildCounts[root.GetHierarchyIndex()];
    TransformChangeDispatch* changeDispatch = GetTransformChangeDispatch();
    TransformHierarchyChangeDispatch* hierarchyDispatch = GetTransformHierarchyChangeDispatch();
    const uint64_t keepMask = changeDispatch != nullptr ? changeDispatch->classRegisteredSystems : 0;
    const uint32_t keepHierarchyMask = hierarchyDispatch != nullptr ? hierarchyDispatch->classRegisteredSystems : 0;
    const uint64_t changeBit = Transform::GetHasChangedBit();

    TransformHierarchy* destination;
    TransformHierarchy::SlotRange range;
    uint32_t after = 0;
    if (parent != nullptr)
    {
        // Growing may move the source's slots too (a clone into its own tree), so the
        // source is read afterwards.
        parent->EnsureHierarchyCapacity(count);
        destination = parent->GetHierarchy();
        after = parent->GetLastDescendantIndex();
        range = root.GetHierarchy()->CopySubtreeToFreeSlots(root.GetHierarchyIndex(), *destination, keepMask, changeBit, keepHierarchyMask, true);
    }
    else
    {
        // A root-level copy's storage is the engine's transform storage, whatever
        // label the source tree was made under.
        destination = TransformHierarchy::Create(count, kMemTransform);
        root.GetHierarchy()->CopySubtreeToFront(root.GetHierarchyIndex(), *destination, keepMask, changeBit, keepHierarchyMask, true);
        range = {0, count - 1};
    }
    const TransformHierarchy& source = *root.GetHierarchy();

    dynamic_array<Transform*> sourceOfSlot(kMemTempAlloc);
    sourceOfSlot.resize_initialized(destination->capacity, nullptr);
    dynamic_array<int32_t> copyIndexOfSource(kMemTempAlloc);
    copyIndexOfSource.resize_initialized(source.capacity, -1);
    for (int32_t slot = int32_t(range.first); slot >= 0; slot = destination->nextIndices[slot])
    {
        Transform* original = destination->transforms[slot];
        sourceOfSlot[size_t(slot)] = original;
        copyIndexOfSource[original->GetHierarchyIndex()] = slot;
        Component* clone = CloneGameObjectShell(*original->GetGameObjectPtr(), *original, map, copies);
        destination->transforms[slot] = static_cast<Transform*>(clone);
    }
    destination->parentIndices[range.first] = parent != nullptr ? int32_t(parent->GetHierarchyIndex()) : -1;
    for (int32_t slot = destination->nextIndices[range.first]; slot >= 0; slot = destination->nextIndices[slot])
        destination->parentIndices[slot] = copyIndexOfSource[size_t(source.parentIndices[sourceOfSlot[size_t(slot)]->GetHierarchyIndex()])];
    destination->RelinkClonedTransforms(sourceOfSlot.data(), copyIndexOfSource.data(), range.first);

    Transform* cloneRoot = destination->transforms[range.first];
    if (parent != nullptr)
    {
        parent->GetChildrenInternal().push_back(cloneRoot);
        destination->LinkRangeAfter(after, range.first, range.last);
        destination->AddToDeepChildCounts(int32_t(parent->GetHierarchyIndex()), int32_t(count));
    }
    if (changeDispatch != nullptr)
        changeDispatch->ListHierarchy(*destination);
    return cloneRoot;
}

Object* FindClone(const CloneMap& map, int32_t source)
{
    CloneRemapper remapper(map);
    return FindInstanceIDInTable(remapper.Remap(source, 0));
}

void CopyData(Object& source, Object& clone, RemapFunctor& remapper)
{
    // The source's stored form, written into memory blocks and read back into the clone.
    MemoryCacheWriter blocks;
    size_t written = 0;
    {
        DirectWriteTransfer writer(kCloneWriteFlags);
        writer.GetCachedWriter().InitWrite(&blocks);
        source.VirtualTransfer(writer);
        written = writer.GetCachedWriter().GetPosition();
        writer.GetCachedWriter().FinishWriting();
    }
    {
        BlockListCacheReader cache(blocks.GetBlocks(), int32_t(written), MemoryCacheWriter::kBlockSize);
        DirectReadTransfer reader(kCloneReadFlags, clone.GetMemoryLabel());
        reader.GetCachedReader().InitRead(&cache, 0, written);
        clone.VirtualTransfer(reader);
    }
    PPtrRemapTransfer remap(kCloneRemapFlags, true);
    remap.SetFunctor(&remapper);
    clone.VirtualTransfer(remap);
}

void NameClone(Object& clone)
{
    Object* named = &clone;
    if (clone.IsDerivedFrom(&Component::s_TypeRecord))
        if (GameObject* gameObject = static_cast<Component&>(clone).GetGameObjectPtr())
            named = gameObject;
    named->SetName(StringConcat(named->GetName(), "(Clone)").c_str());
}

void ReportNewChild(Transform& parent)
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        if (parent.GetHierarchy() != nullptr)
            dispatch->NotifyAncestors(*parent.GetHierarchy(), int32_t(parent.GetHierarchyIndex()), TransformHierarchyChangeDispatch::kChildrenChanged);
    MessageData data;
    SendMessageToGameObject(parent.GetGameObjectPtr(), kOnTransformChildrenChanged, data);
}

void Place(Object& clone, const Vector3f& position, const Quaternionf& rotation)
{
    Transform* transform = GetTransformOfObject(&clone);
    if (transform == nullptr)
        return;
    if (!transform->IsDerivedFrom(&RectTransform::s_TypeRecord))
    {
        transform->SetPosition(position);
        transform->SetRotation(rotation);
        return;
    }
    // A RectTransform lays itself out first, and the move reaches its anchored
    // position before the clone is woken: waking it places it from its anchors.
    transform->Awake(kAwakeDefault);
    transform->SetPosition(position);
    transform->SetRotation(rotation);
    RectTransform::UpdateAllRectTransforms();
}
}

Object* CloneObject(Object& source, Transform* parent, CloneMap& map)
{
    map.reserve(64);
    GameObject* sourceGameObject = nullptr;
    if (source.IsDerivedFrom(&GameObject::s_TypeRecord))
        sourceGameObject = static_cast<GameObject*>(&source);
    else if (source.IsDerivedFrom(&Component::s_TypeRecord))
        sourceGameObject = static_cast<Component&>(source).GetGameObjectPtr();

    // The pairs whose data is copied below, so that the copy pass looks up only those.
    CloneMap copies(kMemTempAlloc);
    Transform* cloneRoot = nullptr;
    {
        InstanceIDTableLock lock;
        Transform* sourceRoot = sourceGameObject != nullptr ? sourceGameObject->GetTransformPtr() : nullptr;
        if (sourceRoot != nullptr && sourceRoot->GetHierarchy() != nullptr && sourceRoot->GetGameObjectPtr() == sourceGameObject &&
            (parent == nullptr || parent->GetHierarchy() != nullptr))
            CloneTransformHierarchy(*sourceRoot, parent, map, copies);
        else if (sourceGameObject != nullptr)
            cloneRoot = CloneGameObjectTree(*sourceGameObject, map, copies);
        else if (Object* clone = ProduceLocked(source.GetType()))
        {
            CopyScriptOf(source, *clone);
            map.push_back(ClonePair{source.GetInstanceID(), clone->GetInstanceID()});
            if (IsCopiedAfterProduction(source.GetType()))
                copies.push_back(map.back());
        }
    }
    const auto bySource = [](const ClonePair& a, const ClonePair& b) { return a.source < b.source; };
    std::sort(map.begin(), map.end(), bySource);
    // Copied in source-id order, as the clone map is ordered.
    std::sort(copies.begin(), copies.end(), bySource);

    // The tree's storage: one hierarchy for a root-level copy, the parent's otherwise.
    if (cloneRoot != nullptr)
    {
        if (parent != nullptr)
        {
            cloneRoot->SetParentInternal(parent);
            parent->GetChildrenInternal().push_back(cloneRoot);
            parent->GetRoot().BuildTransformHierarchy();
        }
        else
            cloneRoot->BuildTransformHierarchy();
    }

    CloneRemapper remapper(map);
    for (const ClonePair& pair : copies)
    {
        Object* from = InstanceIDToObject(pair.source);
        Object* to = FindInstanceIDInTable(pair.clone);
        if (from == nullptr || to == nullptr)
            continue;
        CopyData(*from, *to, remapper);
    }
    return FindClone(map, source.GetInstanceID());
}

void AwakeClonedObjects(Object*& clone, CloneMap& map)
{
    LoadAwakeQueue queue(kMemTempAlloc);
    queue.Reserve(map.size());
    for (size_t i = 0; i < map.size(); ++i)
    {
        if (i + kLookupPrefetchDistance < map.size())
            PrefetchCloneLookup(map[i + kLookupPrefetchDistance].clone);
        if (Object* object = FindInstanceIDInTable(map[i].clone))
        {
            object->SetHideFlags(0);
            queue.Add(*object);
        }
    }
    queue.AwakeAll(kAwakeComponentCreation, false);
    if (clone != nullptr && clone->IsDerivedFrom(&Transform::s_TypeRecord))
        if (GameObject* gameObject = static_cast<Transform*>(clone)->GetGameObjectPtr())
            clone = gameObject->GetTransformPtr();
}

void CopyWorldPoseToClone(Object& source, Object& clone)
{
    Transform* from = GetTransformOfObject(&source);
    Transform* to = GetTransformOfObject(&clone);
    if (from == nullptr || to == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    from->GetPositionAndRotation(position, rotation);
    const Matrix3x3f scale = from->GetWorldScale();
    RectTransform* fromRect = from->IsDerivedFrom(&RectTransform::s_TypeRecord) ? static_cast<RectTransform*>(from) : nullptr;
    RectTransform* toRect = to->IsDerivedFrom(&RectTransform::s_TypeRecord) ? static_cast<RectTransform*>(to) : nullptr;
    if (fromRect != nullptr && toRect != nullptr)
    {
        Vector3f pivot;
        Vector2f size;
        fromRect->GetWorldPivotAndSize(pivot, size);
        to->SetWorldPose(position, rotation, scale);
        toRect->SetWorldPivotAndSize(pivot, size, false);
        return;
    }
    to->SetWorldPose(position, rotation, scale);
}

void RemapReferencesOfObjects(const dynamic_array<Object*>& objects, RemapFunctor& remapper)
{
    PPtrRemapTransfer remap(kCloneRemapFlags, true);
    remap.SetFunctor(&remapper);
    for (Object* object : objects)
        if (object != nullptr)
            object->VirtualTransfer(remap);
}

Object* InstantiateObject(Object& source)
{
    CloneMap map(kMemTempAlloc);
    Object* clone = CloneObject(source, nullptr, map);
    if (clone != nullptr)
        NameClone(*clone);
    AwakeClonedObjects(clone, map);
    return clone;
}

Object* InstantiateObjectWithParent(Object& source, Transform& parent, bool worldPositionStays)
{
    CloneMap map(kMemTempAlloc);
    Object* clone = CloneObject(source, &parent, map);
    if (clone != nullptr)
    {
        NameClone(*clone);
        if (worldPositionStays)
            CopyWorldPoseToClone(source, *clone);
    }
    AwakeClonedObjects(clone, map);
    ReportNewChild(parent);
    return clone;
}

Object* CloneAndPlaceObject(Object& source, Transform* parent, const Vector3f& position, const Quaternionf& rotation, CloneMap& map)
{
    Object* clone = CloneObject(source, parent, map);
    if (clone == nullptr)
        return nullptr;
    NameClone(*clone);
    Place(*clone, position, rotation);
    return clone;
}

Object* InstantiateObjectAt(Object& source, const Vector3f& position, const Quaternionf& rotation)
{
    CloneMap map(kMemTempAlloc);
    Object* clone = CloneAndPlaceObject(source, nullptr, position, rotation, map);
    AwakeClonedObjects(clone, map);
    return clone;
}

Object* InstantiateObjectAtWithParent(Object& source, Transform& parent, const Vector3f& position, const Quaternionf& rotation)
{
    CloneMap map(kMemTempAlloc);
    GameObject* parentObject = parent.GetGameObjectPtr();
    if (parentObject != nullptr && (parentObject->GetActivationState() & GameObject::kBeingDestroyed) != 0)
    {
        LogMessage("Cannot instantiate objects with a parent which is being destroyed. New object will be created without a parent.", 0, "",
            __LINE__, 1, parentObject->GetInstanceID());
        Object* clone = CloneAndPlaceObject(source, nullptr, position, rotation, map);
        AwakeClonedObjects(clone, map);
        return clone;
    }
    Object* clone = CloneAndPlaceObject(source, &parent, position, rotation, map);
    AwakeClonedObjects(clone, map);
    ReportNewChild(parent);
    return clone;
}

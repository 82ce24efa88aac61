/*
 * Finds the loaded objects that nothing uses any more and deletes them, by a mark and sweep over
 * the instance-id table. A run copies the table into a list of entries, drops or roots some of
 * them, and maps the ids of the rest to list indices. Marking sets an entry's reached flag and
 * queues it, and VisitObjectReferences takes queued entries and marks what they refer to until the
 * queues are empty. Entries still unreached are then deleted. The visitors, scripting hooks and
 * pending-id collector are file-wide state that a run reads, so they are set beforehand; the
 * unload lock covers the whole run.
 */
#include "Runtime/serialization/UnloadUnusedAssets.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cstring>
#include <time.h>

namespace
{
// The unused-asset collector's own copy of the classes that hold no references.
uint64_t s_NoReferenceBits[kTypeAttributeBitSetWords];
struct RegisterNoReferenceBits
{
    RegisterNoReferenceBits() { RegisterTypeAttributeBitSet(&g_NoReferencesAttributeType, s_NoReferenceBits); }
} s_RegisterNoReferenceBits;

// A function-local static is constructed on first call, so the lock is usable whatever order the
// static initializers of different files run in.
Mutex& UnloadLock()
{
    static Mutex s_Lock;
    return s_Lock;
}

// While this is null, a run takes no pending ids as roots.
PendingInstanceIDCollector s_PendingCollector = nullptr;

struct ReferenceVisitorEntry
{
    const TypeRecord* type;
    UnusedAssetReferenceVisitor visitor;
};
constexpr size_t kMaxReferenceVisitors = 16;
ReferenceVisitorEntry s_ReferenceVisitors[kMaxReferenceVisitors];
size_t s_ReferenceVisitorCount = 0;

UnusedAssetReferenceVisitor FindReferenceVisitor(uint32_t typeIndex)
{
    for (size_t i = 0; i < s_ReferenceVisitorCount; ++i)
    {
        const TypeRecord* type = s_ReferenceVisitors[i].type;
        // A type may be registered here before it has a run-time index; its entry then matches
        // nothing, and the class falls back to the generic transfer.
        if (type->HasRuntimeIndex() && type->runtimeTypeIndex == typeIndex)
            return s_ReferenceVisitors[i].visitor;
    }
    return nullptr;
}

// Persistent class ids of the classes the collection treats by exact class.
enum : int32_t
{
    kGameObjectClassID = 1,
    kTransformClassID = 4,
    kMonoBehaviourClassID = 114,
    kAssetBundleClassID = 142,
};

// Run-time type index of the class with the id; none when it is not registered.
const UnusedAssetScriptingHooks* s_ScriptingHooks = nullptr;

// The answer for none, 0xFFFFFFFF, lies outside the range of run-time indices, so a comparison
// with a registered class's index fails without a separate test.
uint32_t TypeIndexOfClassID(int32_t classID)
{
    const TypeRecord* type = FindTypeByClassID(classID);
    return type != nullptr && type->runtimeTypeIndex < uint32_t(RuntimeTypeArray::kMaxRuntimeTypes) ? type->runtimeTypeIndex : 0xFFFFFFFFu;
}

// The monotonic clock is not moved by changes to the wall clock, so differences are valid
// durations. Nanoseconds are cut, not rounded: 2 s and 1,500,999 ns give 2,001,500.
int64_t NowMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

double Milliseconds(int64_t microseconds)
{
    return double(microseconds) / 1000.0;
}

// Uses the remap transfer just to enumerate references: Remap marks the id it is given and answers
// the same id, so no reference is redirected.
class ReachabilityRemapFunctor : public RemapFunctor
{
public:
    explicit ReachabilityRemapFunctor(UnusedAssetCollectionState& state) : m_State(state) {}
    int32_t Remap(int32_t instanceID, uint32_t) override
    {
        MarkInstanceIDReachable(instanceID, m_State);
        return instanceID;
    }

private:
    UnusedAssetCollectionState& m_State;
};

struct ClassIndices
{
    uint32_t gameObject;
    uint32_t transform;
    uint32_t monoBehaviour;
    uint32_t assetBundle;
};

// Follows the references of one reached entry. Targets are marked and queued rather than visited
// recursively, so a deep hierarchy does not deepen the call stack.
void VisitObjectReferences(int32_t index, UnusedAssetCollectionState& state, const ClassIndices& classes)
{
    const UnusedAssetCollectionState::Entry entry = state.entries[size_t(index)];
    Object& object = *entry.object;
    if (entry.typeIndex == classes.gameObject)
    {
        if (!entry.persistent)
            return;
        dynamic_array<int32_t> components(kMemTempAlloc);
        static_cast<GameObject&>(object).ReportComponentsReachable(components);
        for (int32_t id : components)
            MarkInstanceIDReachable(id, state);
        return;
    }
    if (entry.typeIndex == classes.transform)
    {
        Transform& transform = static_cast<Transform&>(object);
        // A persistent transform leads to its game object, and any transform to its children and
        // parent, so reaching one transform of a stored hierarchy keeps the hierarchy's other
        // transforms too.
        if (entry.persistent)
        {
            GameObject* gameObject = transform.GetGameObjectPtr();
            // A missing object is passed on as id 0, which marking ignores.
            MarkInstanceIDReachable(gameObject != nullptr ? gameObject->GetInstanceID() : 0, state);
        }
        for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        {
            Transform* child = &transform.GetChild(i);
            MarkInstanceIDReachable(child != nullptr ? child->GetInstanceID() : 0, state);
        }
        Transform* parent = transform.GetParent();
        MarkInstanceIDReachable(parent != nullptr ? parent->GetInstanceID() : 0, state);
        return;
    }
    // A visitor replaces the transfer and the liveness step below, so it has to mark every
    // reference that must keep its target loaded.
    if (UnusedAssetReferenceVisitor visitor = FindReferenceVisitor(entry.typeIndex))
    {
        visitor(object, entry.persistent, state);
        return;
    }
    // Every other class goes through its reference remap transfer; a script
    // component's managed instance is also a root of the managed liveness walk.
    object.VirtualTransfer(state.transfer);
    // The handle came from s_ScriptingHooks, so a non-null handle implies hooks; they must stay
    // installed until the run has ended the liveness walk.
    if (entry.typeIndex == classes.monoBehaviour && state.livenessHandle != nullptr)
        s_ScriptingHooks->livenessFromObject(object, state.livenessHandle);
}
}

// Registering a type again replaces its visitor in place. A null visitor sends the class back to
// the generic transfer but keeps its slot.
void RegisterUnusedAssetReferenceVisitor(const TypeRecord* type, UnusedAssetReferenceVisitor visitor)
{
    for (size_t i = 0; i < s_ReferenceVisitorCount; ++i)
        if (s_ReferenceVisitors[i].type == type)
        {
            s_ReferenceVisitors[i].visitor = visitor;
            return;
        }
    // A seventeenth distinct type is logged and dropped; its objects are still visited, through
    // the transfer.
    if (s_ReferenceVisitorCount == kMaxReferenceVisitors)
    {
        LogMessage("Too many classes visited directly by the unused-asset collection.", 0, "", __LINE__, 1);
        return;
    }
    s_ReferenceVisitors[s_ReferenceVisitorCount++] = {type, visitor};
}

// For visitors of component classes. The cast is unchecked, so the object must be a Component.
// Nothing is marked for a component that is not persistent, as game objects that are not
// persistent take no part in the collection.
void MarkPersistentComponentsGameObject(const Object& component, bool persistent, UnusedAssetCollectionState& state)
{
    if (!persistent)
        return;
    GameObject* gameObject = static_cast<const Component&>(component).GetGameObjectPtr();
    MarkInstanceIDReachable(gameObject != nullptr ? gameObject->GetInstanceID() : 0, state);
}

// Mapping ------------------------------------------------------------------------------

UnusedAssetCollectionState::Mapping::Mapping() = default;

UnusedAssetCollectionState::Mapping::~Mapping()
{
    if (m_Slots != nullptr)
        FreeWithLabel(m_Slots, kMemTempAlloc);
}

// Picks a power of two of at least twice the count, so that a mask can replace the modulo and
// probing soon meets an empty slot: 10 entries give 32 slots and mask 31. Call it once per mapping
// and before Insert.
void UnusedAssetCollectionState::Mapping::Reserve(size_t count)
{
    uint32_t size = 16;
    while (size < count * 2)
        size *= 2;
    m_Slots = static_cast<Slot*>(MallocWithLabel(sizeof(Slot) * size, alignof(Slot), kMemTempAlloc));
    // Zeroed slots read as instance id 0, the mark of an empty slot; id 0 can therefore not be a
    // key.
    memset(static_cast<void*>(m_Slots), 0, sizeof(Slot) * size);
    m_Mask = size - 1;
}

void UnusedAssetCollectionState::Mapping::Insert(int32_t instanceID, int32_t index)
{
    uint32_t slot = Hash(instanceID) & m_Mask;
    // Linear probing that wraps at the end: with mask 31, slot 31 is followed by slot 0. An id
    // already present has its index overwritten.
    while (m_Slots[slot].instanceID != 0 && m_Slots[slot].instanceID != instanceID)
        slot = (slot + 1) & m_Mask;
    m_Slots[slot] = Slot{instanceID, index};
}

UnusedAssetCollectionState::UnusedAssetCollectionState()
    : entries(kMemTempAlloc), roots(kMemDynamicArray), workStack(kMemDynamicArray), transfer(0x2002000, false)
{
}

// Marking ----------------------------------------------------------------------------

void MarkInstanceIDReachable(int32_t instanceID, UnusedAssetCollectionState& state)
{
    if (instanceID == 0)
        return;
    const int32_t index = state.mapping.Find(instanceID);
    // An id without a mapping is not loaded, was left out of the collection, or was a root before
    // the mapping was built. None of these needs marking, and nothing is loaded to find out.
    if (index < 0)
        return;
    UnusedAssetCollectionState::Entry& entry = state.entries[size_t(index)];
    if (entry.reached)
        return;
    // Set before the entry is queued, so reference cycles end and an entry is queued at most once.
    entry.reached = 1;
    // Classes without references are kept but not queued, as a visit would find nothing.
    if (!TestTypeAttributeBit(s_NoReferenceBits, entry.typeIndex))
        state.workStack.push_back(index);
}

// Like MarkInstanceIDReachable, but queues on the root list. The run fixes the number of roots
// when it stores rootCounter; an entry added here later would survive without its references being
// followed, so from then on use MarkInstanceIDReachable.
void MarkInstanceIDAsRoot(int32_t instanceID, UnusedAssetCollectionState& state)
{
    if (instanceID == 0)
        return;
    const int32_t index = state.mapping.Find(instanceID);
    if (index < 0)
        return;
    UnusedAssetCollectionState::Entry& entry = state.entries[size_t(index)];
    if (entry.reached)
        return;
    entry.reached = 1;
    if (!TestTypeAttributeBit(s_NoReferenceBits, entry.typeIndex))
        state.roots.push_back(index);
}

// Waits for a running collection to finish and keeps another from starting until
// UnlockUnloadUnusedAssets.
void LockUnloadUnusedAssets()
{
    UnloadLock().Lock();
}

void UnlockUnloadUnusedAssets()
{
    UnloadLock().Unlock();
}

void SetPendingInstanceIDCollector(PendingInstanceIDCollector collector)
{
    s_PendingCollector = collector;
}

// The collection ----------------------------------------------------------------------

void SetUnusedAssetScriptingHooks(const UnusedAssetScriptingHooks* hooks)
{
    // The pointer itself is kept, so the hooks must outlive their use here; null turns the
    // scripting steps off.
    s_ScriptingHooks = hooks;
}

// Without includeManagedReferences the liveness walk is not started, so references held by managed
// objects are not followed through it; scripts are still told before their components are
// unloaded.
void UnloadUnusedAssets(bool includeManagedReferences)
{
    MutexAutoLock unloadLock(UnloadLock());
    InstanceIDTable& table = *GetInstanceIDTable();
    const int64_t runStart = NowMicroseconds();
    const int32_t startCount = int32_t(table.GetCount());

    const ClassIndices classes = {TypeIndexOfClassID(kGameObjectClassID), TypeIndexOfClassID(kTransformClassID),
        TypeIndexOfClassID(kMonoBehaviourClassID), TypeIndexOfClassID(kAssetBundleClassID)};

    // FindLiveObjects.
    const int64_t findStart = NowMicroseconds();
    // Sizes the entry list and is compared again after marking to notice objects loaded meanwhile.
    const uint32_t checkCount = table.GetCount();
    UnusedAssetCollectionState state;
    state.includeManagedReferences = includeManagedReferences;
    state.entries.reserve(checkCount);
    table.ForEach([&](int32_t, Object* object) {
        UnusedAssetCollectionState::Entry entry;
        entry.object = object;
        entry.typeIndex = object->GetCachedTypeIndex();
        entry.reached = 0;
        entry.persistent = object->IsPersistent() ? 1 : 0;
        entry.keep = (object->GetHideFlags() & 32) != 0 ? 1 : 0;
        state.entries.push_back(entry);
    });

    // Settles which entries take part. A removal moves the last entry into slot j and looks at j
    // again: removing B from A, B, C puts C in slot 1, examined next. Slots below j no longer
    // change, so the root list can store j.
    for (size_t j = 0; j < state.entries.size();)
    {
        UnusedAssetCollectionState::Entry& entry = state.entries[j];
        bool remove = false;
        bool root = false;
        bool decided = false;
        if (!entry.persistent)
        {
            // Scene game objects and transforms leave the collection: they are neither deleted nor
            // followed. Their components are handled as roots below.
            if (entry.typeIndex == classes.gameObject || entry.typeIndex == classes.transform)
            {
                remove = true;
                decided = true;
            }
            else if (entry.typeIndex == classes.monoBehaviour)
            {
                // A script component with no game object is not rooted here; unless its keep flag
                // is set, it must be reached like any asset.
                if (static_cast<Component*>(entry.object)->GetGameObjectPtr() != nullptr)
                {
                    root = true;
                    decided = true;
                }
            }
            else if (entry.object->IsDerivedFrom(&Component::s_TypeRecord))
            {
                root = true;
                decided = true;
            }
        }
        if (!decided)
        {
            // Asset bundles are removed even when their keep flag is set, so a run neither deletes
            // them nor lets them keep their contents loaded.
            if (entry.typeIndex == classes.assetBundle)
                remove = true;
            else if (entry.keep)
                root = true;
        }
        if (remove)
        {
            state.entries[j] = state.entries.back();
            state.entries.pop_back();
            continue;
        }
        if (root)
        {
            entry.reached = 1;
            if (!TestTypeAttributeBit(s_NoReferenceBits, entry.typeIndex))
                state.roots.push_back(int32_t(j));
        }
        ++j;
    }
    const int64_t findTime = NowMicroseconds() - findStart;

    // CreateObjectMapping.
    const int64_t mappingStart = NowMicroseconds();
    // Built after the removals because it stores list indices. Roots are left out: a failed lookup
    // ends marking just as an already reached entry does.
    state.mapping.Reserve(state.entries.size());
    for (size_t j = 0; j < state.entries.size(); ++j)
        if (!state.entries[j].reached)
            state.mapping.Insert(state.entries[j].object->GetInstanceID(), int32_t(j));
    const int64_t mappingTime = NowMicroseconds() - mappingStart;

    // MarkObjects.
    const int64_t markStart = NowMicroseconds();
    GameManagerTable& managers = GetManagerContext();
    for (int32_t slot = 0; slot < 24; ++slot)
        if (Object* manager = managers.GetManagerOrNull(slot))
            MarkInstanceIDAsRoot(manager->GetInstanceID(), state);
    // Objects still awaiting integration may have nothing referring to them yet, so the ids
    // reported here are protected as roots.
    if (s_PendingCollector != nullptr)
    {
        dynamic_array<int32_t> pending(kMemTempAlloc);
        s_PendingCollector(pending);
        for (int32_t id : pending)
            MarkInstanceIDAsRoot(id, state);
    }
    ReachabilityRemapFunctor functor(state);
    state.transfer.SetFunctor(&functor);
    // An entry is queued at most once, so this room is enough for the whole marking.
    state.workStack.reserve(state.entries.size());
    if (includeManagedReferences && s_ScriptingHooks != nullptr)
        state.livenessHandle = s_ScriptingHooks->beginLiveness(state, int32_t(state.entries.size()));
    __atomic_store_n(&state.rootCounter, int32_t(state.roots.size()), __ATOMIC_RELAXED);
    GetGlobalCallbacks().collectUnusedAssetRoots.Invoke(state);
    if (state.livenessHandle != nullptr)
        s_ScriptingHooks->livenessFromStatics(state.livenessHandle);
    // Roots the callbacks added go to the work stack; the root list is consumed from
    // its end.
    for (;;)
    {
        // Counts down through the roots: 2 roots give 1, 0, then -1. The work stack is emptied on
        // the -1 pass as well, so marks made by the callbacks or the statics are followed even
        // when there are no roots.
        const int32_t rootIndex = __atomic_sub_fetch(&state.rootCounter, 1, __ATOMIC_ACQ_REL);
        if (rootIndex >= 0)
            VisitObjectReferences(state.roots[size_t(rootIndex)], state, classes);
        while (!state.workStack.empty())
        {
            // Copied and popped before the visit, since the visit may push onto the same stack.
            const int32_t index = state.workStack.back();
            state.workStack.pop_back();
            VisitObjectReferences(index, state, classes);
        }
        if (rootIndex < 0)
            break;
    }
    const int64_t markTime = NowMicroseconds() - markStart;
    if (state.livenessHandle != nullptr)
    {
        s_ScriptingHooks->endLiveness(state.livenessHandle);
        state.livenessHandle = nullptr;
    }
    // An object loaded during marking has no entry, so this run can neither mark nor delete it.
    // The run reports the changed count and carries on.
    if (table.GetCount() != checkCount)
        LogMessage("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.", 0, __FILE__,
            __LINE__, 1);

    // DeleteObjects.
    const int64_t deleteStart = NowMicroseconds();
    dynamic_array<int32_t> unused(kMemTempAlloc);
    dynamic_array<int32_t> unusedScriptComponents(kMemTempAlloc);
    for (const UnusedAssetCollectionState::Entry& entry : state.entries)
        if (!entry.reached)
        {
            unused.push_back(entry.object->GetInstanceID());
            if (entry.typeIndex == classes.monoBehaviour)
                unusedScriptComponents.push_back(entry.object->GetInstanceID());
        }
    // The notifications run scripts, which may destroy objects: each id is looked up again.
    if (s_ScriptingHooks != nullptr)
        for (int32_t id : unusedScriptComponents)
            if (Object* object = FindInstanceIDInTable(id))
                s_ScriptingHooks->willUnload(*object);
    // Deletion waits until the notifications are done, so scripts run before this batch removes
    // anything.
    DeleteObjectsByInstanceID(unused.data(), int32_t(unused.size()));
    const int64_t deleteTime = NowMicroseconds() - deleteStart;

    const int32_t presentCount = int32_t(table.GetCount());
    // The first number is the net change of the table, not the length of the unused list: 500
    // objects before and 420 after print 80, including any that scripts destroyed or loaded.
    PrintToLog("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", startCount - presentCount, presentCount);
    // The total also covers the work between the timed phases, so it can exceed their sum.
    PrintToLog("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: %f ms)\n\n",
        Milliseconds(NowMicroseconds() - runStart), Milliseconds(findTime), Milliseconds(mappingTime), Milliseconds(markTime),
        Milliseconds(deleteTime));
}

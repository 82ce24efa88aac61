#pragma once

#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The state of one unused-asset collection, handed to every marking step and to the
// root callbacks (the CallbackRegistry's collectUnusedAssetRoots list).
struct UnusedAssetCollectionState
{
    struct Entry
    {
        Object* object;
        uint32_t typeIndex : 29;
        uint32_t reached : 1;
        uint32_t persistent : 1;
        uint32_t keep : 1;
    };

    // Instance id -> entry index of the entries unreached when it was built; open
    // addressing, sized once before it is filled.
    class Mapping
    {
    public:
        Mapping();
        ~Mapping();
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        void Reserve(size_t count);
        void Insert(int32_t instanceID, int32_t index);
        // -1 when absent.
        int32_t Find(int32_t instanceID) const
        {
            if (m_Mask == 0)
                return -1;
            uint32_t slot = Hash(instanceID) & m_Mask;
            for (;;)
            {
                const Slot& entry = m_Slots[slot];
                if (entry.instanceID == instanceID)
                    return entry.index;
                if (entry.instanceID == 0)
                    return -1;
                slot = (slot + 1) & m_Mask;
            }
        }

    private:
        struct Slot
        {
            int32_t instanceID;
            int32_t index;
        };
        static uint32_t Hash(int32_t instanceID) { return uint32_t(instanceID) * 0x9E3779B1u >> 7 ^ uint32_t(instanceID); }
        Slot* m_Slots = nullptr;
        uint32_t m_Mask = 0;
    };

    UnusedAssetCollectionState();

    void* livenessHandle = nullptr;
    dynamic_array<Entry> entries;
    Mapping mapping;
    dynamic_array<int32_t> roots;
    int32_t rootCounter = 0;
    bool includeManagedReferences = false;
    dynamic_array<int32_t> workStack;
    PPtrRemapTransfer transfer;
};

// One collection on the main thread: every loaded object that nothing live refers to
// is destroyed without telling the stored-object manager, so it loads again under
// the same instance id. Logs the two summary lines.
void UnloadUnusedAssets(bool includeManagedReferences);

// The marking step for classes and root callbacks: nothing for id 0, an id that is
// not a candidate or one already reached; else flags the entry reached and, unless
// its class holds no references, pushes it for a visit.
void MarkInstanceIDReachable(int32_t instanceID, UnusedAssetCollectionState& state);
// The same, appending to the root list.
void MarkInstanceIDAsRoot(int32_t instanceID, UnusedAssetCollectionState& state);

// A class the collection visits by reading its own fields rather than through its
// reference remap transfer, so that references it does not own (a renderer's static
// batch root) keep nothing alive. The visitor marks each reference it follows with
// MarkInstanceIDReachable; persistent says whether the visited object is. It serves
// objects of exactly that class, not of derived ones. Registered by the class's own
// area with its type; registering a class again replaces its visitor. At most 16.
typedef void (*UnusedAssetReferenceVisitor)(Object& object, bool persistent, UnusedAssetCollectionState& state);
void RegisterUnusedAssetReferenceVisitor(const TypeRecord* type, UnusedAssetReferenceVisitor visitor);
// The visitors' common first step: the component's GameObject, when the component is
// persistent (a stored prefab is kept whole).
void MarkPersistentComponentsGameObject(const Object& component, bool persistent, UnusedAssetCollectionState& state);

// Held for a whole collection; others (asset-bundle loads) take it to keep one out.
void LockUnloadUnusedAssets();
void UnlockUnloadUnusedAssets();

// The ids that pending asset-bundle loads hold, made roots of every collection:
// installed by the asset-bundle manager while it exists, null otherwise.
typedef void (*PendingInstanceIDCollector)(dynamic_array<int32_t>& out);
void SetPendingInstanceIDCollector(PendingInstanceIDCollector collector);

// The scripting layer's part of a collection, installed while scripting runs: the
// managed runtime's liveness walk (objects it reports live are marked reachable),
// each script component's managed instance as a root of that walk, and the script
// components' notification before they are unloaded.
struct UnusedAssetScriptingHooks
{
    // Begins the walk for at most maximumCount objects; null when it cannot.
    void* (*beginLiveness)(UnusedAssetCollectionState& state, int32_t maximumCount);
    void (*livenessFromStatics)(void* liveness);
    void (*livenessFromObject)(Object& scriptComponent, void* liveness);
    void (*endLiveness)(void* liveness);
    void (*willUnload)(Object& scriptComponent);
};
void SetUnusedAssetScriptingHooks(const UnusedAssetScriptingHooks* hooks);

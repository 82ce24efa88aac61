#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/EngineString.h"

#include <atomic>
#include <cstdint>

class Object;
struct UnusedAssetCollectionState;
struct TypeRecord;

// One scene: a named group of root transforms loaded from one scene file, created
// empty, or set aside to survive loads. Reference counted: the scene manager's lists
// and the load operations each hold one; the last release frees the record under its
// label. Main thread, except the reference count.
class Scene
{
public:
    enum LoadingState : int32_t
    {
        kNotLoaded = 0,
        kLoading = 1,
        kLoaded = 2,
        kUnloading = 3,
    };
    // Slots 24 to 27 of the game-manager table.
    static constexpr int32_t kFirstLevelManagerSlot = 24;
    static constexpr int32_t kLevelManagerCount = 4;
    static constexpr uint64_t kDefaultCullingMask = 0x8000000000000000ull;

    // One loaded object as the level managers are looked for among them.
    struct LoadedObject
    {
        int32_t instanceID;
        const TypeRecord* type;
    };

    Scene(MemoryLabel label, int32_t handle, const EngineString& path, const EngineString& sharedAssetsPath, int32_t buildIndex);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new record (reference count 1) allocated under the label.
    static Scene* Create(MemoryLabel label, int32_t handle, const EngineString& path, const EngineString& sharedAssetsPath, int32_t buildIndex);
    void Retain() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the record when this was the last reference.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_relaxed); }

    int32_t GetHandle() const { return m_Handle; }
    const EngineString& GetPath() const { return m_Path; }
    const EngineString& GetName() const { return m_Name; }
    const EngineString& GetSharedAssetsPath() const { return m_SharedAssetsPath; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    // Also derives the name: the last path component without its extension.
    void SetPath(const EngineString& path);
    void SetName(const EngineString& name) { m_Name = name; }
    int32_t GetBuildIndex() const { return m_BuildIndex; }
    int32_t GetLoadingState() const { return m_LoadingState; }
    void SetLoadingState(int32_t state) { m_LoadingState = state; }
    bool IsLoaded() const { return m_LoadingState == kLoaded; }
    uint64_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint64_t mask) { m_CullingMask = mask; }

    // Roots ------------------------------------------------------------------------
    int32_t GetRootCount() const;
    bool IsRootListEmpty() const { return m_Roots.next == &m_Roots; }
    // The first root (the most recently added); null when there is none.
    Transform* GetFirstRoot() const { return IsRootListEmpty() ? nullptr : m_Roots.next->owner; }
    // Front of the list; nothing when the transform is in a list already.
    void AddRootTransform(Transform& transform);
    static void RemoveRootTransform(Transform& transform);
    void DetachRoots();
    // Destroys every root's GameObject. A root whose destruction is refused is taken
    // out of the list (its objects stay alive), so the walk always ends.
    void DestroyRoots();
    // Calls the function for every root in list order.
    template<typename Function>
    void ForEachRoot(Function function) const
    {
        for (TransformListNode* node = m_Roots.next; node != &m_Roots;)
        {
            TransformListNode* next = node->next;
            function(*node->owner);
            node = next;
        }
    }
    // Moves every root of the other scene, in order, in front of this one's.
    void TakeRootsFrom(Scene& source);

    // Level managers -------------------------------------------------------------------
    Object* GetLevelManager(int32_t slot) const;
    int32_t GetLevelManagerID(int32_t slot) const { return m_LevelManagers[slot - kFirstLevelManagerSlot]; }
    void InitializeLevelManagers(const LoadedObject* objects, size_t count);
    void CreateDefaultLevelManagers() { InitializeLevelManagers(nullptr, 0); }
    void InstallLevelManagers() const;
    void DestroyLevelManagers();
    bool OwnsLevelManager(const Object& object) const;
    void MarkLevelManagersReachable(UnusedAssetCollectionState& state) const;

private:
    MemoryLabel m_Label;
    std::atomic<int32_t> m_ReferenceCount{1};
    int32_t m_Handle;
    EngineString m_Path;
    EngineString m_Name;
    EngineString m_SharedAssetsPath;
    [[maybe_unused]] uint8_t m_GUID[16] = {};
    int32_t m_BuildIndex;
    int32_t m_LoadingState = kNotLoaded;
    int32_t m_LevelManagers[kLevelManagerCount] = {};
    TransformListNode m_Roots;
    uint64_t m_CullingMask = kDefaultCullingMask;
};

/*
 * Keeps a scene's root transforms in a circular list threaded through nodes inside the transforms,
 * and its level managers as instance ids. The list head is a member of the scene, so a walk ends
 * when it comes back to the head. InitializeLevelManagers picks managers from loaded objects or
 * creates them, and InstallLevelManagers then puts them into the shared table. Releasing the
 * record cleans up neither, so roots and managers have to be detached or destroyed before the last
 * Release.
 */
#include "Runtime/scenes/Scene.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <new>

Scene::Scene(MemoryLabel label, int32_t handle, const EngineString& path, const EngineString& sharedAssetsPath, int32_t buildIndex)
    : m_Label(label), m_Handle(handle), m_SharedAssetsPath(sharedAssetsPath), m_BuildIndex(buildIndex)
{
    m_Roots.next = &m_Roots;
    m_Roots.previous = &m_Roots;
    SetPath(path);
}

Scene::~Scene() = default;

Scene* Scene::Create(MemoryLabel label, int32_t handle, const EngineString& path, const EngineString& sharedAssetsPath, int32_t buildIndex)
{
    void* memory = MallocWithLabel(sizeof(Scene), alignof(Scene) > 16 ? alignof(Scene) : 16, label, 0, __FILE__, __LINE__);
    return new (memory) Scene(label, handle, path, sharedAssetsPath, buildIndex);
}

void Scene::Release()
{
    // fetch_sub gives the old count: 2 means another reference remains, 1 that this was the last.
    // Acquire-release ordering makes other holders' earlier writes visible before the destruction.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Copied out first, as m_Label dies with the record.
    const MemoryLabel label = m_Label;
    this->~Scene();
    FreeWithLabel(this, label);
}

void Scene::SetPath(const EngineString& path)
{
    // "Assets/Town.unity" gives the name "Town", replacing one set through SetName.
    m_Path = path;
    m_Name = DeletePathNameExtension(GetLastPathNameComponent(path));
}

int32_t Scene::GetRootCount() const
{
    int32_t count = 0;
    for (const TransformListNode* node = m_Roots.next; node != &m_Roots; node = node->next)
        ++count;
    return count;
}

void Scene::AddRootTransform(Transform& transform)
{
    TransformListNode& node = transform.GetSceneRootNode();
    if (node.IsInList())
        return;
    node.owner = &transform;
    // The old first node is read before the head changes. In an empty list it is the head itself,
    // so no special case is needed.
    node.previous = &m_Roots;
    node.next = m_Roots.next;
    m_Roots.next->previous = &node;
    m_Roots.next = &node;
    transform.SetSceneField(this);
    // Invoked last, so listeners find the root linked and its scene set.
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        GetGlobalCallbacks().rootObjectAddedToScene.Invoke(*gameObject);
}

void Scene::RemoveRootTransform(Transform& transform)
{
    TransformListNode& node = transform.GetSceneRootNode();
    if (node.IsInList())
    {
        node.previous->next = node.next;
        node.next->previous = node.previous;
        node.next = nullptr;
        node.previous = nullptr;
    }
    transform.SetSceneField(nullptr);
}

void Scene::DetachRoots()
{
    while (!IsRootListEmpty())
        RemoveRootTransform(*m_Roots.next->owner);
}

void Scene::DestroyRoots()
{
    // One walk: a root whose destruction is refused would otherwise stay first in
    // the list for ever.
    while (!IsRootListEmpty())
    {
        Transform* root = m_Roots.next->owner;
        // Read now, since root may dangle after the destruction; the test below touches root only
        // if the table still returns it for this id.
        const int32_t id = root->GetInstanceID();
        DestroyObjectImmediate(root->GetGameObjectPtr());
        if (FindInstanceIDInTable(id) == root && root->GetSceneRootNode().IsInList() && m_Roots.next == &root->GetSceneRootNode())
            RemoveRootTransform(*root);
    }
}

void Scene::TakeRootsFrom(Scene& source)
{
    // Splicing a scene onto itself would end with an emptied head and lost roots.
    if (source.IsRootListEmpty() || &source == this)
        return;
    // Has to precede the splice: afterwards the last node leads into this scene's list and the
    // walk would not meet the source's head. With A, B in the source and C here, the result is A,
    // B, C.
    for (TransformListNode* node = source.m_Roots.next; node != &source.m_Roots; node = node->next)
        node->owner->SetSceneField(this);
    TransformListNode* first = source.m_Roots.next;
    TransformListNode* last = source.m_Roots.previous;
    last->next = m_Roots.next;
    m_Roots.next->previous = last;
    m_Roots.next = first;
    first->previous = &m_Roots;
    source.m_Roots.next = &source.m_Roots;
    source.m_Roots.previous = &source.m_Roots;
}

Object* Scene::GetLevelManager(int32_t slot) const
{
    const int32_t id = GetLevelManagerID(slot);
    return id != 0 ? InstanceIDToObject(id) : nullptr;
}

void Scene::InitializeLevelManagers(const LoadedObject* objects, size_t count)
{
    GameManagerTable& table = GetManagerContext();
    for (int32_t& id : m_LevelManagers)
        id = 0;
    for (int32_t i = 0; i < kLevelManagerCount; ++i)
    {
        const int32_t slot = kFirstLevelManagerSlot + i;
        const TypeRecord* slotType = table.GetManagerType(slot);
        if (slotType == nullptr)
            continue;
        for (size_t j = 0; j < count; ++j)
        {
            // Exact type match. The first usable object wins and later ones are only logged; an
            // object that is not a LevelGameManager leaves the entry at 0, so a later candidate
            // can still take it.
            if (objects[j].type != slotType)
                continue;
            if (m_LevelManagers[i] == 0 || InstanceIDToObject(m_LevelManagers[i]) == nullptr)
            {
                Object* object = InstanceIDToObject(objects[j].instanceID);
                m_LevelManagers[i] = object != nullptr && object->IsDerivedFrom(&LevelGameManager::s_TypeRecord) ? objects[j].instanceID : 0;
            }
            else
                LogMessage(FormatString("Multiple managers are loaded of type: %s", GameManagerTable::GetManagerClassName(slot)).c_str(), 0, "",
                    __LINE__, 1);
        }
        if (m_LevelManagers[i] == 0 || InstanceIDToObject(m_LevelManagers[i]) == nullptr)
        {
            Object* manager = Object::Produce(slotType, slotType, 0, kMemBaseObject, CreationMode::Default);
            if (manager == nullptr)
                continue;
            manager->Reset();
            manager->Awake(kAwakeDefault);
            manager->SetName(slotType->className);
            m_LevelManagers[i] = manager->GetInstanceID();
        }
    }
}

void Scene::InstallLevelManagers() const
{
    GameManagerTable& table = GetManagerContext();
    // An entry without a live object leaves the table's slot as it was.
    for (int32_t i = 0; i < kLevelManagerCount; ++i)
        if (m_LevelManagers[i] != 0)
            if (Object* manager = InstanceIDToObject(m_LevelManagers[i]))
                table.SetManager(kFirstLevelManagerSlot + i, manager);
}

void Scene::DestroyLevelManagers()
{
    for (int32_t& id : m_LevelManagers)
    {
        if (id != 0)
            DestroyObjectImmediate(InstanceIDToObject(id));
        // Cleared after the destruction, so OwnsLevelManager still answers true while the manager
        // is being destroyed, and a second call finds nothing to do.
        id = 0;
    }
}

bool Scene::OwnsLevelManager(const Object& object) const
{
    for (int32_t id : m_LevelManagers)
        if (id != 0 && id == object.GetInstanceID())
            return true;
    return false;
}

void Scene::MarkLevelManagersReachable(UnusedAssetCollectionState& state) const
{
    // Marks by id, whether or not this scene's managers are the ones in the table.
    for (int32_t id : m_LevelManagers)
        MarkInstanceIDReachable(id, state);
}

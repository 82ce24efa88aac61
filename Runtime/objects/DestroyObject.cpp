#include "Runtime/objects/DestroyObject.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectActivationPass.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <type_traits>

namespace
{
constexpr int32_t kAssetBundleClassID = 142;
constexpr uint32_t kHideFlagDontAllowDestruction = 64;
const char kDestroyedTwice[] = "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
const char kGameObjectBusy[] = "Cannot destroy GameObject while it is being activated or deactivated.";

DestroyBatchObserver s_BatchObserver = nullptr;

void LogError(const char* message, int32_t context)
{
    LogMessage(message, 0, "", __LINE__, 1, context);
}

bool IsActivationInProgress(int32_t state)
{
    return (state & 0xF) != 0;
}

// Objects deleted together under one lock.
struct DestroyBatch
{
    static constexpr uint64_t kPrefetchDistance = 8;

    uint64_t capacity = 0;
    uint64_t count = 0;
    Object* objects[kDestroyBatchCapacity];

    void Reset(uint64_t requested)
    {
        capacity = requested < kDestroyBatchCapacity ? requested : kDestroyBatchCapacity;
        count = 0;
    }

    void Flush()
    {
        if (count == 0)
            return;
        if (s_BatchObserver != nullptr)
            s_BatchObserver(count);
        InstanceIDTableLock lock;
        // Each id's table bucket is fetched a few objects ahead: erasing is otherwise
        // one cache miss per object.
        const InstanceIDTable* table = InstanceIDLookup::g_Table;
        if (table != nullptr)
            for (uint64_t i = 0; i < count && i < kPrefetchDistance; ++i)
                table->Prefetch(objects[i]->GetInstanceID());
        for (uint64_t i = 0; i < count; ++i)
        {
            if (table != nullptr && i + kPrefetchDistance < count)
                table->Prefetch(objects[i + kPrefetchDistance]->GetInstanceID());
            Object::UnregisterInstanceID(objects[i]);
            DeleteObjectMemory(objects[i]);
        }
        count = 0;
    }

    void Append(Object* object)
    {
        if (object->IsPersistent())
            if (StoredObjectAccess* access = GetStoredObjectAccess())
                access->DetachObjectFromStream(object->GetInstanceID(), 1);
        objects[count++] = object;
        if (count >= capacity)
        {
            Flush();
            Reset(kDestroyBatchCapacity);
        }
    }
};

// What the preparation walk saw, for the collection to reuse: the objects in the
// order the collection walk would reach them (children before their parent, each
// GameObject's components before it), and whether a busy GameObject made the walk
// leave out a subtree.
struct DestructionWalk
{
    dynamic_array<Object*> collectionOrder{kMemTempAlloc};
    bool skippedBusy = false;

    void AddSettled(GameObject& gameObject)
    {
        for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
            if (Component* component = gameObject.GetComponentAtIndex(i))
                collectionOrder.push_back(component);
        collectionOrder.push_back(&gameObject);
    }
};

void PrepareForDestruction(GameObject& gameObject, uint64_t& count, DestructionWalk* walk = nullptr)
{
    if (IsActivationInProgress(gameObject.GetActivationState()))
    {
        LogError(kGameObjectBusy, gameObject.GetInstanceID());
        if (walk != nullptr)
            walk->skippedBusy = true;
        return;
    }
    GameObject::InvokeWillDestroyCallback(gameObject);
    gameObject.WillDestroyGameObject();
    count += uint64_t(gameObject.GetComponentCount()) + 1;
    if (Transform* transform = gameObject.GetTransformPtr())
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                PrepareForDestruction(*child, count, walk);
    if (walk != nullptr)
        walk->AddSettled(gameObject);
}

// Transform keeps Component's own Deactivate and OnWillDestroy, so neither pass of a
// destruction runs anything for it.
constexpr bool kTransformIsSilentInDestruction =
    std::is_same_v<decltype(&Transform::Deactivate), void (Component::*)(int32_t)> &&
    std::is_same_v<decltype(&Transform::OnWillDestroy), void (Component::*)()>;

bool HoldsOnlyPlainTransforms(const GameObject& gameObject)
{
    const int32_t transformIndex = int32_t(Transform::s_TypeRecord.runtimeTypeIndex);
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (gameObject.GetComponentAtIndex(i) != nullptr && gameObject.GetComponentTypeIndexAt(i) != transformIndex)
            return false;
    return true;
}

// Watches the deactivation pass that starts a destruction and, while every GameObject
// the pass reaches is idle and holds nothing but plain Transforms, does the
// preparation pass's work on each one as soon as the deactivation is done with it.
// Nothing runs for such a GameObject in either pass, so nobody can tell this from two
// walks, and the tree (a skeleton's bones, a level's grouping nodes) is walked once.
// The first GameObject of another kind ends it before anything runs for that one: the
// GameObjects marked so far go back to idle, and the preparation pass is walked on its
// own afterwards. A will-destroy hook runs for every GameObject in the preparation
// pass's order, so with one installed the pass is always walked on its own.
struct PreparationDuringDeactivation
{
    DestructionWalk& walk;
    uint64_t& count;
    bool preparing = kTransformIsSilentInDestruction && !GameObject::HasWillDestroyCallback();

    void Reached(GameObject& gameObject)
    {
        if (preparing && (gameObject.GetActivationState() != GameObject::kActivationIdle || !HoldsOnlyPlainTransforms(gameObject)))
            GiveUp();
    }

    void Settled(GameObject& gameObject)
    {
        if (!preparing)
            return;
        // WillDestroyGameObject, whose OnWillDestroy calls do nothing here.
        gameObject.MarkBeingDestroyedInternal();
        count += uint64_t(gameObject.GetComponentCount()) + 1;
        walk.AddSettled(gameObject);
    }

    void GiveUp()
    {
        for (Object* object : walk.collectionOrder)
            if (object->GetType() == &GameObject::s_TypeRecord)
                static_cast<GameObject*>(object)->ResetActivationStateInternal();
        walk.collectionOrder.clear();
        count = 0;
        preparing = false;
    }

    // Whether the whole preparation pass was done during the deactivation: the root,
    // settled last, is listed only when the walk ran and never gave up.
    bool Prepared() const { return preparing && !walk.collectionOrder.empty(); }
};

void CollectForDestruction(GameObject& gameObject, DestroyBatch& batch)
{
    if (IsActivationInProgress(gameObject.GetActivationState()))
    {
        LogError(kGameObjectBusy, gameObject.GetInstanceID());
        return;
    }
    if (Transform* transform = gameObject.GetTransformPtr())
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                CollectForDestruction(*child, batch);
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentAtIndex(i))
            batch.Append(component);
    batch.Append(&gameObject);
}

// The collection over the GameObjects the OnDestroy walk listed, valid only while the
// tree has not changed since: the same objects in the same order, without walking
// the child lists again.
void CollectListedForDestruction(const DestructionWalk& walk, DestroyBatch& batch)
{
    for (Object* object : walk.collectionOrder)
        batch.Append(object);
}

// A script component whose will-destroy step has run is already on its way out (its
// OnDestroy may be what asks for this destruction).
bool ScriptComponentBeingDestroyed(const Component& component)
{
    const ComponentScriptHooks* hooks = GetComponentScriptHooks();
    return hooks != nullptr && hooks->scriptWillDestroyRan != nullptr && hooks->scriptWillDestroyRan(component);
}

void DestroyComponentImmediate(Component& component, bool skipDependencyCheck)
{
    if (ScriptComponentBeingDestroyed(component))
    {
        LogError(kDestroyedTwice, 0);
        return;
    }
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr)
    {
        component.OnWillDestroy();
        DeleteObject(&component);
        return;
    }
    if ((GetRestrictedOperations() & RestrictDestroyImmediate) != 0)
    {
        LogError("Destroying components immediately is not permitted during physics trigger/contact, animation event callbacks or OnValidate. You must use Destroy instead.",
            component.GetInstanceID());
        return;
    }
    if (gameObject->GetActivationState() == GameObject::kBeingDestroyed)
    {
        LogError(kDestroyedTwice, 0);
        return;
    }
    if (IsActivationInProgress(gameObject->GetActivationState()))
    {
        LogError("Cannot destroy Component while GameObject is being activated or deactivated.", gameObject->GetInstanceID());
        return;
    }
    if (!skipDependencyCheck)
    {
        EngineString error;
        if (!CanRemoveComponent(component, &error))
        {
            LogError(error.c_str(), component.GetInstanceID());
            return;
        }
    }
    if (component.IsDerivedFrom(&Transform::s_TypeRecord))
    {
        const char* className = component.GetType()->className;
        LogError(FormatString("Can't destroy %s component of '%s'. If you want to destroy the game object, please call 'Destroy' on the game object instead. Destroying the %s component is not allowed.",
                     className, gameObject->GetName(), className)
                     .c_str(),
            component.GetInstanceID());
        return;
    }
    const int32_t instanceID = component.GetInstanceID();
    if (gameObject->IsActive())
    {
        component.Deactivate(1);
        if (InstanceIDToObject(instanceID) != &component)
            return;
    }
    component.OnWillDestroy();
    if (InstanceIDToObject(instanceID) != &component)
        return;
    gameObject = component.GetGameObjectPtr();
    const int32_t index = gameObject != nullptr ? gameObject->GetComponentIndex(&component) : -1;
    if (index == -1)
        LogError("Component Removing internal failure", 0);
    else
        gameObject->RemoveComponentAtIndex(index);
    DeleteObject(&component);
}

void DestroyGameObjectImmediate(GameObject& gameObject)
{
    if ((GetRestrictedOperations() & RestrictDestroyImmediate) != 0)
    {
        LogError("Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event callbacks or OnValidate. You must use Destroy instead.",
            gameObject.GetInstanceID());
        return;
    }
    const int32_t state = gameObject.GetActivationState();
    if (state == GameObject::kBeingDestroyed)
    {
        LogError(kDestroyedTwice, 0);
        return;
    }
    if (IsActivationInProgress(state))
    {
        LogError(kGameObjectBusy, gameObject.GetInstanceID());
        return;
    }
    if (Transform* transform = gameObject.GetTransformPtr())
        if (Transform* parent = transform->GetParent())
            if (GameObject* parentObject = parent->GetGameObjectPtr())
            {
                const int32_t parentState = parentObject->GetActivationState();
                if (parentState == GameObject::kActivatingChildren || parentState == GameObject::kDeactivatingChildren)
                {
                    LogError("Cannot destroy GameObject while it's parent is being activated or deactivated.", gameObject.GetInstanceID());
                    return;
                }
            }
    DestroyGameObjectHierarchy(gameObject);
}

void DestroyWithDependencyFlag(Object* object, bool allowDestroyingDependencies)
{
    DestroyObjectImmediate(object, allowDestroyingDependencies);
}

void InstallDestroyFunction(void*)
{
    SetDestroyObjectImmediateFunction(DestroyWithDependencyFlag);
}

void RemoveDestroyFunction(void*)
{
    SetDestroyObjectImmediateFunction(nullptr);
}

RegisterRuntimeInitializeAndCleanup s_DestroyRegistration(InstallDestroyFunction, RemoveDestroyFunction, 0);
}

void SetDestroyBatchObserver(DestroyBatchObserver observer)
{
    s_BatchObserver = observer;
}

void DestroyObjectImmediate(Object* object, bool skipDependencyCheck)
{
    if (object == nullptr)
        return;
    if (object->IsDerivedFrom(&GameObject::s_TypeRecord))
    {
        DestroyGameObjectImmediate(*static_cast<GameObject*>(object));
        return;
    }
    if (object->IsDerivedFrom(&Component::s_TypeRecord))
    {
        DestroyComponentImmediate(*static_cast<Component*>(object), skipDependencyCheck);
        return;
    }
    const TypeRecord* assetBundle = FindTypeByClassID(kAssetBundleClassID);
    if (assetBundle != nullptr && assetBundle->HasRuntimeIndex() && object->IsDerivedFrom(assetBundle))
    {
        LogError("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an AssetBundle.", object->GetInstanceID());
        return;
    }
    DeleteObject(object);
}

void DestroyGameObjectHierarchy(GameObject& root)
{
    uint64_t count = 0;
    DestructionWalk walk;
    PreparationDuringDeactivation preparation{walk, count};
    uint32_t changesBefore = GetHierarchyChangeCount();
    root.DeactivateObserved(2, preparation);
    if (!preparation.Prepared())
    {
        changesBefore = GetHierarchyChangeCount();
        PrepareForDestruction(root, count, &walk);
    }
    bool reuseWalk = !walk.skippedBusy && GetHierarchyChangeCount() == changesBefore;
    if (Transform* transform = root.GetTransformPtr())
    {
        // Leaving the parent's child list is one change; any other one came from a
        // callback of the detaching.
        const uint32_t expected = GetHierarchyChangeCount() + (transform->GetParent() != nullptr ? 1u : 0u);
        transform->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
        reuseWalk = reuseWalk && GetHierarchyChangeCount() == expected;
    }
    if (count == 0)
        return;
    DestroyBatch batch;
    batch.Reset(count);
    if (reuseWalk)
        CollectListedForDestruction(walk, batch);
    else
        CollectForDestruction(root, batch);
    batch.Flush();
}

void DestroyTransformChildren(Transform& transform)
{
    uint64_t count = 0;
    dynamic_array<GameObject*> children(kMemTempAlloc);
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (GameObject* child = transform.GetChild(i).GetGameObjectPtr())
            children.push_back(child);
    for (GameObject* child : children)
    {
        child->Deactivate(2);
        PrepareForDestruction(*child, count);
    }
    for (GameObject* child : children)
        if (Transform* childTransform = child->GetTransformPtr())
            childTransform->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
    if (count == 0)
        return;
    DestroyBatch batch;
    batch.Reset(count);
    for (GameObject* child : children)
        CollectForDestruction(*child, batch);
    batch.Flush();
}

bool CheckDestroyAllowedFromScript(Object* object)
{
    if (object == nullptr)
        return true;
    if ((object->GetHideFlags() & kHideFlagDontAllowDestruction) != 0)
    {
        LogError(FormatString("Destroying object \"%s\" is not allowed at this time.", object->GetName()).c_str(), object->GetInstanceID());
        return false;
    }
    return true;
}

void DeleteGameObjectQuiet(GameObject& gameObject)
{
    InstanceIDTableLock lock;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentAtIndex(i))
            DeleteObjectQuietUnlocked(component);
    DeleteObjectQuietUnlocked(&gameObject);
}

bool DeleteGameObjectHierarchyQuiet(GameObject& gameObject)
{
    InstanceIDTableLock lock;
    if (Transform* transform = gameObject.GetTransformPtr())
    {
        dynamic_array<GameObject*> children(kMemTempAlloc);
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                children.push_back(child);
        for (GameObject* child : children)
            DeleteGameObjectHierarchyQuiet(*child);
    }
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentAtIndex(i))
            DeleteObjectQuietUnlocked(component);
    DeleteObjectQuietUnlocked(&gameObject);
    return true;
}

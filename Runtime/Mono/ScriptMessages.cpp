/*
 * Calls a script method by name on one GameObject, on it and its ancestors, or on it and its
 * subtree. The three ways end in Deliver, which looks the method up for each script component and
 * passes the call to MonoBehaviour. A receiver may destroy what is being walked, so after a call
 * objects are found again by instance ID or the destroyed flag is tested. Results are combined
 * with "or", so one receiver anywhere makes the answer true.
 */
#include "Runtime/Mono/ScriptMessages.h"

#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/CachedMethodLookup.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
constexpr uint32_t kRestrictedDuringAwake = RestrictSendMessage;

// Delivers to one GameObject; destroyed tells whether a receiver destroyed it.
bool Deliver(GameObject& gameObject, const char* name, ManagedObjectPtr value, bool* destroyed)
{
    *destroyed = false;
    if (!gameObject.IsActive())
        return false;
    // This only warns; the message is still delivered below.
    if ((GetRestrictedOperations() & kRestrictedDuringAwake) != 0)
        LogMessage("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate.", 0, "", 0, kLogWarning);
    const int32_t scriptTypeIndex = int32_t(MonoBehaviour::s_TypeRecord.runtimeTypeIndex);
    const int32_t instanceID = gameObject.GetInstanceID();
    bool called = false;
    // The count is read again on each pass, because a receiver may add or remove components.
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (gameObject.GetComponentTypeIndexAt(i) != scriptTypeIndex)
            continue;
        auto* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
        if (behaviour->GetInstance() == nullptr)
            continue;
        ManagedMethodPtr method = FindMethodCached(behaviour->GetScriptClass(), name);
        if (method == nullptr)
            continue;
        behaviour->CallMethodWithArgumentMaybeCoroutine(method, value);
        // The ID was read before the loop, so this test does not touch a GameObject that may be
        // gone. An ID of 0 cannot be looked up and counts as destroyed, which ends the delivery
        // after its first call.
        if (instanceID == 0 || InstanceIDToObject(instanceID) == nullptr)
        {
            *destroyed = true;
            return true;
        }
        called = true;
    }
    return called;
}
} // namespace

bool SendMessageToGameObject(GameObject& gameObject, const char* name, ManagedObjectPtr value)
{
    bool destroyed = false;
    return Deliver(gameObject, name, value, &destroyed);
}

bool SendMessageToGameObject(GameObject& gameObject, const EngineString& name, ManagedObjectPtr value)
{
    return SendMessageToGameObject(gameObject, name.c_str(), value);
}

bool SendMessageUpwardsFromGameObject(GameObject& gameObject, const char* name, ManagedObjectPtr value)
{
    bool destroyed = false;
    bool result = Deliver(gameObject, name, value, &destroyed);
    if (destroyed)
        return result;
    Transform* transform = gameObject.GetTransformPtr();
    for (Transform* ancestor = transform != nullptr ? transform->GetParent() : nullptr; ancestor != nullptr;)
    {
        GameObject* served = ancestor->GetGameObjectPtr();
        // An inactive ancestor is passed over, but the climb goes on to those above it.
        if (served != nullptr && served->IsActive())
        {
            // Deliver stands left of the "or": the other way round, an earlier success would keep
            // later ancestors from being called.
            result = Deliver(*served, name, value, &destroyed) || result;
            if (destroyed)
                return result;
        }
        ancestor = ancestor->GetParent();
    }
    return result;
}

bool BroadcastMessageFromGameObject(GameObject& gameObject, const char* name, ManagedObjectPtr value)
{
    // The children are taken first, so a receiver destroying this GameObject does not
    // keep them from theirs.
    dynamic_array<int32_t> children(kMemTempAlloc);
    if (Transform* transform = gameObject.GetTransformPtr())
    {
        children.reserve(transform->GetChildrenCount());
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        {
            GameObject* child = transform->GetChild(i).GetGameObjectPtr();
            children.push_back(child != nullptr ? child->GetInstanceID() : 0);
        }
    }
    // An inactive GameObject gives false here, yet its children are still visited and each is
    // tested for itself.
    bool result = SendMessageToGameObject(gameObject, name, value);
    for (int32_t id : children)
    {
        Object* object = InstanceIDToObject(id);
        // The type test guards the cast below as well as skipping IDs that no longer lead to a
        // GameObject.
        if (object == nullptr || !object->IsDerivedFrom(&GameObject::s_TypeRecord))
            continue;
        result = BroadcastMessageFromGameObject(*static_cast<GameObject*>(object), name, value) || result;
    }
    return result;
}

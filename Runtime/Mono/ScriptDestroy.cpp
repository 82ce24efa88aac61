#include "Runtime/Mono/ScriptDestroy.h"

#include "Runtime/objects/Object.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

namespace
{
// Disables every Behaviour of the GameObject, the count read again after each call.
// An OnDisable may destroy the GameObject at once: the walk stops when its instance
// id no longer names it. False then.
bool DisableBehaviours(GameObject& gameObject)
{
    const int32_t id = gameObject.GetInstanceID();
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->IsDerivedFrom(&Behaviour::s_TypeRecord))
        {
            static_cast<Behaviour*>(component)->SetEnabled(false);
            if (FindInstanceIDInTable(id) != &gameObject)
                return false;
        }
    }
    return true;
}

void DisableAtOnce(Object& object)
{
    if (object.IsDerivedFrom(&Behaviour::s_TypeRecord))
    {
        static_cast<Behaviour&>(object).SetEnabled(false);
        return;
    }
    if (!object.IsDerivedFrom(&GameObject::s_TypeRecord))
        return;
    GameObject& gameObject = static_cast<GameObject&>(object);
    const int32_t id = gameObject.GetInstanceID();
    if (!DisableBehaviours(gameObject))
        return;
    // Direct children only; an OnDisable may change the hierarchy, so it is read anew.
    for (size_t i = 0;; ++i)
    {
        if (FindInstanceIDInTable(id) != &gameObject)
            return;
        Transform* transform = gameObject.GetTransformPtr();
        if (transform == nullptr || i >= transform->GetChildrenCount())
            return;
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            DisableBehaviours(*child);
    }
}

bool IsAssetBundle(const Object& object)
{
    const TypeRecord* bundle = FindTypeByName("AssetBundle");
    return bundle != nullptr && bundle->HasRuntimeIndex() && object.IsDerivedFrom(bundle);
}
} // namespace

void DestroyObjectFromScript(int32_t instanceID, float delaySeconds)
{
    if (!IsWorldPlaying())
    {
        LogMessage("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you really want to destroy something in edit mode. Since this will destroy objects permanently.",
            0, "", 0, kLogError);
        return;
    }
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        return;
    if (delaySeconds <= 0.0f)
        DisableAtOnce(*object);
    object = InstanceIDToObject(instanceID);
    if (object == nullptr || !CheckDestroyAllowedFromScript(object))
        return;
    DestroyObjectDelayed(object, delaySeconds);
}

void DestroyObjectImmediateFromScript(Object* object, bool allowDestroyingAssets)
{
    (void)allowDestroyingAssets;
    if (!CheckDestroyAllowedFromScript(object))
        return;
    DestroyObjectImmediate(object, false);
}

void UnloadAssetFromScript(Object* object)
{
    if (object == nullptr)
        return;
    if (!object->IsPersistent())
    {
        LogMessage("UnloadAsset can only be used on assets;", 0, "", 0, kLogError, object->GetInstanceID());
        return;
    }
    const char* notIndividual =
        "UnloadAsset may only be used on individual assets and can not be used on GameObject's / Components or AssetBundles";
    if (object->IsDerivedFrom(&GameObject::s_TypeRecord) || IsAssetBundle(*object))
    {
        LogMessage(notIndividual, 0, "", 0, kLogError, object->GetInstanceID());
        return;
    }
    if (object->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
    {
        MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*object);
        const int32_t type = behaviour.GetScriptType();
        if (type == kScriptTypeZuvuvezuvoVoviza || type == kScriptTypeOtherUsable)
        {
            const int32_t id = behaviour.GetInstanceID();
            behaviour.DisableZuvuvezuvoVoviza();
            if (Object* still = FindInstanceIDInTable(id))
                DeleteObjectQuiet(still);
            return;
        }
    }
    if (object->IsDerivedFrom(&Component::s_TypeRecord))
    {
        LogMessage(notIndividual, 0, "", 0, kLogError, object->GetInstanceID());
        return;
    }
    DeleteObjectQuiet(object);
}

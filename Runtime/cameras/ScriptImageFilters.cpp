// Script components with an image-rendering method as image filters of the camera of
// their GameObject: the hooks the scripting layer calls, and the camera's own pass
// over its GameObject's scripts when it wakes.
#include "Runtime/cameras/ScriptImageFilters.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptImageFilterHooks.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ImageFilters.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/textures/RenderTexture.h"

namespace
{
// Core class table rows of the attributes that place a script's filter.
constexpr int32_t kScriptImageFilterAfterScale = 80;
constexpr int32_t kScriptImageFilterOpaque = 81;
constexpr int32_t kScriptImageFilterTransformsToLDR = 82;

// Every filter built below carries this callback with its behaviour as owner, so the downcast
// holds as long as no other kind of object is paired with it.
void ScriptImageFilterRender(Object* owner, RenderTexture* source, RenderTexture* destination)
{
    static_cast<MonoBehaviour*>(owner)->RenderImageFilter(source, destination);
}

// A null class or an attribute missing from the core class table counts as not marked, so such a
// script falls back to the plain final filter.
bool ScriptImageFilterHasAttribute(ManagedClassPtr klass, int32_t row)
{
    ManagedClassPtr attribute = GetCoreScriptingClasses().Class(row);
    return klass != nullptr && attribute != nullptr && scripting::ClassHasAttribute(klass, attribute);
}

// Built anew from the script's class on each call and stored nowhere here. Attaching and detaching
// the same behaviour therefore yield the same owner, callback, kind and LDR flag.
ImageFilter ScriptImageFilterOf(MonoBehaviour& behaviour)
{
    ManagedClassPtr klass = behaviour.GetScriptClass();
    ImageFilter filter;
    filter.owner = &behaviour;
    filter.callback = ScriptImageFilterRender;
    filter.transformsToLDR = ScriptImageFilterHasAttribute(klass, kScriptImageFilterTransformsToLDR);
    // The opaque attribute is tested first and wins: a class marked both opaque and after-scale
    // gets kImageFilterAfterOpaque.
    if (ScriptImageFilterHasAttribute(klass, kScriptImageFilterOpaque))
        filter.kind = kImageFilterAfterOpaque;
    else if (ScriptImageFilterHasAttribute(klass, kScriptImageFilterAfterScale))
        filter.kind = kImageFilterFinalAfterScale;
    else
        filter.kind = kImageFilterFinal;
    return filter;
}

Camera* ScriptImageFilterCamera(const MonoBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Camera>() : nullptr;
}

// Checks neither the enabled state nor the method, unlike RegisterScriptImageFilters; whoever
// calls the hook decides that. Without a GameObject or a camera on it, nothing happens.
void ScriptImageFilterAttach(MonoBehaviour& behaviour)
{
    if (Camera* camera = ScriptImageFilterCamera(behaviour))
        camera->AddImageFilter(ScriptImageFilterOf(behaviour));
}

void ScriptImageFilterDetach(MonoBehaviour& behaviour)
{
    if (Camera* camera = ScriptImageFilterCamera(behaviour))
        camera->RemoveImageFilter(ScriptImageFilterOf(behaviour));
}

// Attach first, then detach. Installing passes this table's address, so it has static lifetime.
const ScriptImageFilterHooks kScriptImageFilterHooks = {ScriptImageFilterAttach, ScriptImageFilterDetach};
} // namespace

void InstallScriptImageFilterHooks()
{
    SetScriptImageFilterHooks(&kScriptImageFilterHooks);
}

void RegisterScriptImageFilters(Camera& camera)
{
    GameObject* gameObject = camera.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
            continue;
        MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(component);
        // All three conditions matter: a disabled script, one not yet added to its manager, or one
        // without the image method must not be put into the camera's chain.
        if (behaviour.GetEnabled() && behaviour.IsAddedToManager() && behaviour.GetMethod(kScriptMethodOnRenderImage) != nullptr)
            camera.AddImageFilter(ScriptImageFilterOf(behaviour));
    }
}

// The native side of QuarnEngine.Component: its GameObject and Transform, component
// queries on that GameObject and messages to it.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"

using namespace binding;

namespace
{
// The transform is taken to be the component at index 0, and its type is not tested, so the order
// of components on a game object matters here. A game object with no components yields a wrapped
// null.
ManagedObjectPtr Component_get_transform(ManagedObjectPtr self)
{
    GameObject* gameObject = Self<Component>(self).GetGameObjectPtr();
    // The raise must not come back: the next statement dereferences the pointer without another
    // test.
    if (gameObject == nullptr)
        scripting::RaiseQuarnException("The component is not attached to any game object!");
    return Wrap(gameObject->GetComponentCount() > 0 ? gameObject->GetComponentAtIndex(0) : nullptr);
}

// Unlike get_transform, a component without a game object is no error here; null goes through
// Wrap.
ManagedObjectPtr Component_get_gameObject(ManagedObjectPtr self)
{
    return Wrap(Self<Component>(self).GetGameObjectPtr());
}

// The result goes into the pointer-sized slot just before the given address.
void Component_GetComponentFastPath(ManagedObjectPtr self, ManagedTypeObjectPtr type, char* oneFurtherThanResult)
{
    // The cast comes before the subtraction, so the step back is one pointer, eight bytes on a
    // 64-bit platform, and not one char.
    ManagedObjectPtr* slot = reinterpret_cast<ManagedObjectPtr*>(oneFurtherThanResult) - 1;
    // The lenient lookup keeps a missing native component on the path below, where the slot is
    // cleared before the exception is raised.
    Component* component = NativeOrNull<Component>(self);
    GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
    {
        *slot = nullptr;
        // Both a missing component and a component without a game object end here, with the
        // managed object handed over for the exception.
        scripting::RaiseNullReferenceExceptionForObject(self);
    }
    *slot = GetComponentFastPath(*gameObject, type);
}

ManagedObjectPtr Component_GetComponent(ManagedObjectPtr self, ManagedStringPtr className)
{
    GameObject* gameObject = Self<Component>(self).GetGameObjectPtr();
    // Tested before the name is marshalled; a detached component simply has no components to find.
    if (gameObject == nullptr)
        return nullptr;
    const MarshalledString name(className);
    return GetComponentByTypeName(*gameObject, name.Get());
}

void Component_GetComponentsForListInternal(ManagedObjectPtr self, ManagedTypeObjectPtr type, ManagedObjectPtr list)
{
    ComponentQuery query;
    // The query carries everything the search needs, and the matches arrive in the caller's own
    // list rather than in a return value.
    query.gameObject = Self<Component>(self).GetGameObjectPtr();
    if (query.gameObject == nullptr)
        return;
    query.type = type;
    query.resultList = list;
    // Components that are inactive are part of the result, so a caller wanting active ones has to
    // filter the list.
    query.includeInactive = true;
    FindComponentsOfManagedType(query);
}

// The trailing integer belongs to the call's signature and has no effect in any of the three
// message calls. A detached component sends nothing and raises nothing.
void Component_SendMessageUpwards(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value, int32_t)
{
    GameObject* gameObject = Self<Component>(self).GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    const MarshalledString name(methodName);
    SendMessageUpwardsFromGameObject(*gameObject, name.c_str(), value);
}

// The message goes to the component's game object, not just to this component; value is passed on
// as the managed object it is.
void Component_SendMessage(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value, int32_t)
{
    GameObject* gameObject = Self<Component>(self).GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    const MarshalledString name(methodName);
    SendMessageToGameObject(*gameObject, name.Get(), value);
}

void Component_BroadcastMessage(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value, int32_t)
{
    GameObject* gameObject = Self<Component>(self).GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    const MarshalledString name(methodName);
    BroadcastMessageFromGameObject(*gameObject, name.c_str(), value);
}

// Pairs each managed method name with the function that serves it. The names are plain strings, so
// a renamed managed method has to be changed here by hand, and parameter lists must stay in step
// as well.
const InternalCallEntry kComponentCalls[] = {
    {"QuarnEngine.Component::get_transform", Fn(Component_get_transform)},
    {"QuarnEngine.Component::get_gameObject", Fn(Component_get_gameObject)},
    {"QuarnEngine.Component::GetComponentFastPath", Fn(Component_GetComponentFastPath)},
    {"QuarnEngine.Component::GetComponent", Fn(Component_GetComponent)},
    {"QuarnEngine.Component::GetComponentsForListInternal", Fn(Component_GetComponentsForListInternal)},
    {"QuarnEngine.Component::SendMessageUpwards", Fn(Component_SendMessageUpwards)},
    {"QuarnEngine.Component::SendMessage", Fn(Component_SendMessage)},
    {"QuarnEngine.Component::BroadcastMessage", Fn(Component_BroadcastMessage)},
};
} // namespace

// Stands outside the unnamed namespace so that the registration table in another file can link to
// it.
void RegisterComponentBindings()
{
    RegisterTable(kComponentCalls);
}

// The native side of QuarnEngine.GameObject: creation, finding, tags, layers,
// activation, component queries and messages.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ComponentScriptHooks.h"
#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/GameObjectScriptQueries.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/renderers/Primitives.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/utilities/dynamic_array.h"

using namespace binding;

namespace
{
// The type arrives as a raw integer and is passed on without a range check at this level.
ManagedObjectPtr GameObject_CreatePrimitive(int32_t type)
{
    return Wrap(CreatePrimitive(type));
}

// Runs for a managed object that already exists: the native object is created second and then tied
// to it. That is the reverse of Wrap, which starts from a native object.
void GameObject_Internal_CreateGameObject(ManagedObjectPtr self, ManagedStringPtr name)
{
    GameObject* gameObject = nullptr;
    // A null name is kept distinct from an empty one, reaching the creation call as a null pointer
    // and never as marshalled text.
    if (name != nullptr)
    {
        // The text has to outlive the creation call, since c_str points into it.
        const MarshalledString text(name);
        gameObject = CreateGameObjectFromScript(text.c_str());
    }
    else
        gameObject = CreateGameObjectFromScript(nullptr);
    // Until this binding is made, self has no native counterpart from this call, so nothing before
    // it may resolve self.
    scripting::BindManagedWrapper(self, gameObject);
}

ManagedObjectPtr GameObject_Find(ManagedStringPtr name)
{
    // The path lookup yields a Transform, while the script expects the object that owns it, hence
    // the extra step at the end.
    Transform* found = nullptr;
    {
        // The inner scope releases the marshalled path before the result is wrapped.
        const MarshalledString path(name);
        found = FindGameObjectByPath(path.c_str());
    }
    // The check is needed because the owner is read through the pointer; a path that matches
    // nothing returns null to the script.
    return found != nullptr ? Wrap(found->GetGameObjectPtr()) : nullptr;
}

ManagedObjectPtr GameObject_FindGameObjectWithTag(ManagedStringPtr tag)
{
    return Wrap(FindGameObjectWithTag(uint16_t(TagFromScriptString(tag))));
}

// Works in two passes: matching native objects are collected first, and only then given managed
// objects. Only objects linked on the tagged list are considered.
ManagedArrayPtr GameObject_FindGameObjectsWithTag(ManagedStringPtr tag)
{
    const uint16_t tagID = uint16_t(TagFromScriptString(tag));
    dynamic_array<ManagedObjectPtr> found(kMemTempAlloc);
    // Without the lists nothing is collected, and the array is created from a count of 0 instead
    // of raising an error.
    if (ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists())
    {
        dynamic_array<GameObject*> tagged(kMemTempAlloc);
        // The list is circular with taggedList itself as the end marker, so the walk stops on
        // returning to it. The null test covers a head that was never linked.
        for (ActiveListNode* node = lists->taggedList.next; node != nullptr && node != &lists->taggedList; node = node->next)
            if (node->owner->GetTag() == tagID)
                tagged.push_back(node->owner);
        // Wrapping is kept out of the walk above, so nothing it does to objects can disturb the
        // node links while they are being followed.
        for (GameObject* gameObject : tagged)
            found.push_back(Wrap(gameObject));
    }
    // Gives the array its element class, so scripts receive an array of GameObject even when there
    // are no elements to infer it from.
    ManagedClassPtr gameObjectClass = scripting::GetManagedClassOfNativeType(&GameObject::s_TypeRecord);
    return scripting::CreateObjectArrayFromList(found.data(), int32_t(found.size()), gameObjectClass);
}

ManagedStringPtr GameObject_get_tag(ManagedObjectPtr self)
{
    GameObject& gameObject = Self<GameObject>(self);
    TagManager* tags = GetTagManager();
    // A missing tag manager yields an empty name, which then takes the same error path as a tag id
    // with no name.
    const char* name = tags != nullptr ? tags->TagToString(gameObject.GetTag()).c_str() : "";
    if (name[0] == '\0')
        scripting::RaiseQuarnException("GameObject has undefined tag!");
    return ReturnString(name);
}

// Shared by set_tag and CompareTag. It returns -1 for a name that is not a tag, and passes the
// object's instance ID along so the logged message can be tied to that object.
int32_t TagOfArgument(ManagedObjectPtr self, ManagedStringPtr tag)
{
    const MarshalledString name(tag);
    return TagFromScriptStringLogged(name.c_str(), scripting::GetInstanceIDOfManagedObject(self));
}

void GameObject_set_tag(ManagedObjectPtr self, ManagedStringPtr tag)
{
    // The tag is looked up before self is resolved, so an unknown tag is reported first even when
    // self then turns out to be unusable.
    const int32_t tagID = TagOfArgument(self, tag);
    GameObject& gameObject = Self<GameObject>(self);
    // An unknown tag leaves the object's current tag as it was.
    if (tagID != -1)
        gameObject.SetTag(uint16_t(tagID));
}

bool GameObject_CompareTag(ManagedObjectPtr self, ManagedStringPtr tag)
{
    const int32_t tagID = TagOfArgument(self, tag);
    GameObject& gameObject = Self<GameObject>(self);
    // The -1 test has to come before the cast: as a 16-bit value -1 becomes 65535, which could
    // then be compared as if it were a real tag id.
    return tagID != -1 && gameObject.GetTag() == uint16_t(tagID);
}

int32_t GameObject_get_layer(ManagedObjectPtr self)
{
    return int32_t(Self<GameObject>(self).GetLayer());
}

// The cast keeps the bits of a negative layer, so -1 reaches SetLayer as 4294967295.
void GameObject_set_layer(ManagedObjectPtr self, int32_t layer)
{
    Self<GameObject>(self).SetLayer(uint32_t(layer));
}

bool GameObject_get_activeSelf(ManagedObjectPtr self)
{
    return Self<GameObject>(self).IsSelfActive();
}

// Also registered as get_active, so that property reads the hierarchy state while set_active
// writes through SetActive. A script may therefore set it to true and still read false.
bool GameObject_get_activeInHierarchy(ManagedObjectPtr self)
{
    return Self<GameObject>(self).IsActive();
}

void GameObject_SetActive(ManagedObjectPtr self, bool value)
{
    Self<GameObject>(self).SetActive(value);
}

void GameObject_SetActiveRecursively(ManagedObjectPtr self, bool value)
{
    Self<GameObject>(self).SetActiveRecursively(value);
}

// Static batching is an editor-time step: nothing in the player is static.
bool GameObject_get_isStatic(ManagedObjectPtr self)
{
    // The result is discarded on purpose: the call is there to resolve self, so an unusable object
    // is treated as in the other getters.
    Self<GameObject>(self);
    return false;
}

void GameObject_set_isStatic(ManagedObjectPtr self, bool)
{
    Self<GameObject>(self);
}

ManagedObjectPtr GameObject_get_transform(ManagedObjectPtr self)
{
    GameObject& gameObject = Self<GameObject>(self);
    // Relies on the transform being the first component. The count check keeps index 0 from being
    // read on an object with no components.
    return Wrap(gameObject.GetComponentCount() > 0 ? gameObject.GetComponentAtIndex(0) : nullptr);
}

void GameObject_INTERNAL_get_scene(ManagedObjectPtr self, int32_t* handle)
{
    GameObject& gameObject = Self<GameObject>(self);
    Transform* transform = gameObject.GetTransformPtr();
    // Either a missing transform or a transform outside any scene ends in handle 0, the value
    // scripts see for no scene.
    Scene* scene = transform != nullptr ? transform->GetScene() : nullptr;
    *handle = scene != nullptr ? scene->GetHandle() : 0;
}

// Writes its answer into the caller's memory instead of returning it, so each path has to fill the
// slot before control leaves.
void GameObject_GetComponentFastPath(ManagedObjectPtr self, ManagedTypeObjectPtr type, char* oneFurtherThanResult)
{
    // The pointer received is one slot past the result, so it is stepped back by one object
    // pointer: with 8-byte pointers, 0x1008 leads to 0x1000.
    ManagedObjectPtr* slot = reinterpret_cast<ManagedObjectPtr*>(oneFurtherThanResult) - 1;
    // Resolved with NativeOrNull, not Self, so that the slot can be cleared before the exception
    // is raised and holds no leftover value.
    GameObject* gameObject = NativeOrNull<GameObject>(self);
    if (gameObject == nullptr)
    {
        *slot = nullptr;
        scripting::RaiseNullReferenceExceptionForObject(self);
    }
    *slot = GetComponentFastPath(*gameObject, type);
}

// Builds the query for calls that want one component. Direction 0 searches from the object
// downwards when recursive, and 1 searches towards the parents.
ManagedObjectPtr Query(ManagedObjectPtr self, ManagedTypeObjectPtr type, bool recursive, bool includeInactive, int32_t direction)
{
    ComponentQuery query;
    query.gameObject = &Self<GameObject>(self);
    query.type = type;
    query.single = true;
    query.recursive = recursive;
    query.includeInactive = includeInactive;
    query.direction = direction;
    query.typedResult = true;
    return FindComponentsOfManagedType(query);
}

ManagedObjectPtr GameObject_GetComponent(ManagedObjectPtr self, ManagedTypeObjectPtr type)
{
    // Not recursive, and inactive objects are included, so a component is found on its own object
    // even while that object is switched off.
    return Query(self, type, false, true, 0);
}

ManagedObjectPtr GameObject_GetComponentInChildren(ManagedObjectPtr self, ManagedTypeObjectPtr type, bool includeInactive)
{
    return Query(self, type, true, includeInactive, 0);
}

ManagedObjectPtr GameObject_GetComponentInParent(ManagedObjectPtr self, ManagedTypeObjectPtr type)
{
    // Scripts get no say over inactive objects here: they are left out, unlike in GetComponent.
    return Query(self, type, true, false, 1);
}

// The plural form: single is not set, the script may supply a list for the results, and
// typedResult is the caller's choice where Query fixes it to true.
ManagedObjectPtr GameObject_GetComponentsInternal(ManagedObjectPtr self, ManagedTypeObjectPtr type, bool typedResult, bool recursive,
    bool includeInactive, bool searchParents, ManagedObjectPtr list)
{
    ComponentQuery query;
    query.gameObject = &Self<GameObject>(self);
    query.type = type;
    query.resultList = list;
    query.recursive = recursive;
    query.includeInactive = includeInactive;
    // Same encoding as in Query, so searchParents true becomes 1.
    query.direction = searchParents ? 1 : 0;
    query.typedResult = typedResult;
    return FindComponentsOfManagedType(query);
}

ManagedObjectPtr GameObject_GetComponentByName(ManagedObjectPtr self, ManagedStringPtr className)
{
    GameObject& gameObject = Self<GameObject>(self);
    // Self is resolved before the name is marshalled, an order shared with AddComponentInternal
    // and the message calls, so an unusable object is dealt with before any text is converted.
    const MarshalledString name(className);
    return GetComponentByTypeName(gameObject, name.Get());
}

ManagedObjectPtr GameObject_Internal_AddComponentWithType(ManagedObjectPtr self, ManagedTypeObjectPtr type)
{
    return AddComponentWithType(Self<GameObject>(self), type);
}

ManagedObjectPtr GameObject_AddComponentInternal(ManagedObjectPtr self, ManagedStringPtr className)
{
    GameObject& gameObject = Self<GameObject>(self);
    const MarshalledString name(className);
    return AddComponentWithName(gameObject, name.c_str());
}

// The final argument is declared to fit the script signature but is not read, so its value has no
// effect on delivery. The same holds for SendMessage and BroadcastMessage.
void GameObject_SendMessageUpwards(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value, int32_t)
{
    GameObject& gameObject = Self<GameObject>(self);
    const MarshalledString name(methodName);
    SendMessageUpwardsFromGameObject(gameObject, name.c_str(), value);
}

void GameObject_SendMessage(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value, int32_t)
{
    GameObject& gameObject = Self<GameObject>(self);
    const MarshalledString name(methodName);
    SendMessageToGameObject(gameObject, name.Get(), value);
}

void GameObject_BroadcastMessage(ManagedObjectPtr self, ManagedStringPtr methodName, ManagedObjectPtr value, int32_t)
{
    GameObject& gameObject = Self<GameObject>(self);
    const MarshalledString name(methodName);
    BroadcastMessageFromGameObject(gameObject, name.c_str(), value);
}

// Several script names lead to one function: get_active, set_active and get_isStaticBatchable are
// aliases, so a change to their target shows up under both names.
const InternalCallEntry kGameObjectCalls[] = {
    {"QuarnEngine.GameObject::CreatePrimitive", Fn(GameObject_CreatePrimitive)},
    {"QuarnEngine.GameObject::Internal_CreateGameObject", Fn(GameObject_Internal_CreateGameObject)},
    {"QuarnEngine.GameObject::Find", Fn(GameObject_Find)},
    {"QuarnEngine.GameObject::FindGameObjectWithTag", Fn(GameObject_FindGameObjectWithTag)},
    {"QuarnEngine.GameObject::FindGameObjectsWithTag", Fn(GameObject_FindGameObjectsWithTag)},
    {"QuarnEngine.GameObject::get_tag", Fn(GameObject_get_tag)},
    {"QuarnEngine.GameObject::set_tag", Fn(GameObject_set_tag)},
    {"QuarnEngine.GameObject::CompareTag", Fn(GameObject_CompareTag)},
    {"QuarnEngine.GameObject::get_layer", Fn(GameObject_get_layer)},
    {"QuarnEngine.GameObject::set_layer", Fn(GameObject_set_layer)},
    {"QuarnEngine.GameObject::get_activeSelf", Fn(GameObject_get_activeSelf)},
    {"QuarnEngine.GameObject::get_activeInHierarchy", Fn(GameObject_get_activeInHierarchy)},
    {"QuarnEngine.GameObject::get_active", Fn(GameObject_get_activeInHierarchy)},
    {"QuarnEngine.GameObject::SetActive", Fn(GameObject_SetActive)},
    {"QuarnEngine.GameObject::set_active", Fn(GameObject_SetActive)},
    {"QuarnEngine.GameObject::SetActiveRecursively", Fn(GameObject_SetActiveRecursively)},
    {"QuarnEngine.GameObject::get_isStatic", Fn(GameObject_get_isStatic)},
    {"QuarnEngine.GameObject::get_isStaticBatchable", Fn(GameObject_get_isStatic)},
    {"QuarnEngine.GameObject::set_isStatic", Fn(GameObject_set_isStatic)},
    {"QuarnEngine.GameObject::get_transform", Fn(GameObject_get_transform)},
    {"QuarnEngine.GameObject::INTERNAL_get_scene", Fn(GameObject_INTERNAL_get_scene)},
    {"QuarnEngine.GameObject::GetComponentFastPath", Fn(GameObject_GetComponentFastPath)},
    {"QuarnEngine.GameObject::GetComponent", Fn(GameObject_GetComponent)},
    {"QuarnEngine.GameObject::GetComponentInChildren", Fn(GameObject_GetComponentInChildren)},
    {"QuarnEngine.GameObject::GetComponentInParent", Fn(GameObject_GetComponentInParent)},
    {"QuarnEngine.GameObject::GetComponentsInternal", Fn(GameObject_GetComponentsInternal)},
    {"QuarnEngine.GameObject::GetComponentByName", Fn(GameObject_GetComponentByName)},
    {"QuarnEngine.GameObject::Internal_AddComponentWithType", Fn(GameObject_Internal_AddComponentWithType)},
    {"QuarnEngine.GameObject::AddComponentInternal", Fn(GameObject_AddComponentInternal)},
    {"QuarnEngine.GameObject::SendMessageUpwards", Fn(GameObject_SendMessageUpwards)},
    {"QuarnEngine.GameObject::SendMessage", Fn(GameObject_SendMessage)},
    {"QuarnEngine.GameObject::BroadcastMessage", Fn(GameObject_BroadcastMessage)},
};
} // namespace

// The table sits at namespace scope and so lasts for the whole run, which keeps its entries valid
// after registration returns.
void RegisterGameObjectBindings()
{
    RegisterTable(kGameObjectCalls);
}

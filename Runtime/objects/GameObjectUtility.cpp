/*
 * Free functions that search, walk, create and describe GameObjects. Searches go up through parent
 * transforms or down through children depth first, and append to the caller's array without
 * clearing it. Tag lookups walk the linked list of active tagged objects instead. The creation
 * functions all end in NewGameObject, which builds, initializes and optionally activates the
 * object before it adds the named components. The text helpers at the end produce display names
 * and hierarchy paths for messages.
 */
#include "Runtime/objects/GameObjectUtility.h"

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <new>

namespace
{
// An empty entry never matches. Asked for Transform, a RectTransform matches with exact false but
// not with exact true.
template<bool exact>
bool Matches(const GameObject& gameObject, int32_t index, const TypeRecord* type)
{
    Component* component = gameObject.GetComponentAtIndex(index);
    if (component == nullptr)
        return false;
    return exact ? component->GetType() == type : component->IsDerivedFrom(type);
}

// Starts at the object itself, so its own components win over those of its ancestors. Without a
// Transform nothing is searched, not even the object's own components. Active state plays no part.
template<bool exact>
Component* FindInParents(const GameObject& gameObject, const TypeRecord* type)
{
    Transform* transform = gameObject.GetTransformPtr();
    for (; transform != nullptr; transform = transform->GetParent())
    {
        GameObject* each = transform->GetGameObjectPtr();
        if (each == nullptr)
            continue;
        for (int32_t i = 0; i < each->GetComponentCount(); ++i)
            if (Matches<exact>(*each, i, type))
                return each->GetComponentAtIndex(i);
    }
    return nullptr;
}

// Puts an object's matches before those of its children and visits inactive objects as well.
template<bool exact>
void CollectInHierarchy(const GameObject& gameObject, const TypeRecord* type, dynamic_array<Component*>& out)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Matches<exact>(gameObject, i, type))
            out.push_back(gameObject.GetComponentAtIndex(i));
    if (Transform* transform = gameObject.GetTransformPtr())
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                CollectInHierarchy<exact>(*child, type, out);
}

// The object gets its instance ID before anything else is done with it. Activation precedes the
// adding of components, so with activate set they are added to an object that was already
// activated. The caller keeps ownership of the argument list and must end it.
GameObject* NewGameObject(const char* name, bool activate, bool setFlags, uint32_t flags, const char* first, va_list names)
{
    void* memory = MallocWithLabel(sizeof(GameObject), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    GameObject* gameObject = new (memory) GameObject(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(gameObject);
    if (setFlags)
        gameObject->SetHideFlags(flags);
    InitializeNewGameObject(*gameObject, name, activate);
    AddComponentsByNameV(*gameObject, first, names);
    return gameObject;
}
}

Component* GetComponentInParent(const GameObject& gameObject, const TypeRecord* type)
{
    return FindInParents<false>(gameObject, type);
}

Component* GetComponentInParentExact(const GameObject& gameObject, const TypeRecord* type)
{
    return FindInParents<true>(gameObject, type);
}

// Includes the object's own components. Without includeInactive each object is tested by itself,
// and the walk still descends below an inactive one. The parameter is not const because IsActive
// may fill the activity cache.
void GetComponentsInChildren(GameObject& gameObject, bool includeInactive, const TypeRecord* type, dynamic_array<Component*>& out)
{
    if (includeInactive || gameObject.IsActive())
        for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
            if (Matches<false>(gameObject, i, type))
                out.push_back(gameObject.GetComponentAtIndex(i));
    if (Transform* transform = gameObject.GetTransformPtr())
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                GetComponentsInChildren(*child, includeInactive, type, out);
}

void GetComponentsInHierarchy(const GameObject& gameObject, const TypeRecord* type, dynamic_array<Component*>& out)
{
    CollectInHierarchy<false>(gameObject, type, out);
}

void GetComponentsInHierarchyExact(const GameObject& gameObject, const TypeRecord* type, dynamic_array<Component*>& out)
{
    CollectInHierarchy<true>(gameObject, type, out);
}

int32_t CountComponentsOfType(const GameObject& gameObject, const TypeRecord* type)
{
    int32_t count = 0;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Matches<false>(gameObject, i, type))
            ++count;
    return count;
}

// Gives null for a null object, for a component without a GameObject and for any object that is
// neither a GameObject nor a component.
Transform* GetTransformOfObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->IsDerivedFrom(&GameObject::s_TypeRecord))
        return static_cast<GameObject*>(object)->GetTransformPtr();
    if (object->IsDerivedFrom(&Component::s_TypeRecord))
        if (GameObject* gameObject = static_cast<Component*>(object)->GetGameObjectPtr())
            return gameObject->GetTransformPtr();
    return nullptr;
}

// Any shared bit excludes: with mask 4, flags 6 are skipped and flags 3 are kept. A flagged
// GameObject drops out with its whole subtree, a flagged component only by itself.
void CollectHierarchyObjectsWithoutHideFlags(GameObject& gameObject, uint32_t hideFlagMask, std::vector<Object*>& out)
{
    if ((gameObject.GetHideFlags() & hideFlagMask) != 0)
        return;
    out.push_back(&gameObject);
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentAtIndex(i))
            if ((component->GetHideFlags() & hideFlagMask) == 0)
                out.push_back(component);
    Transform* transform = gameObject.GetTransformPtr();
    if (transform == nullptr)
        return;
    for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
    {
        Transform& child = transform->GetChild(i);
        // A flagged Transform on a child cuts off that child's subtree. The Transform of the
        // object the walk starts from is not tested this way: it is left out of the result, but
        // its children are still visited.
        if ((child.GetHideFlags() & hideFlagMask) != 0)
            continue;
        if (GameObject* childObject = child.GetGameObjectPtr())
            CollectHierarchyObjectsWithoutHideFlags(*childObject, hideFlagMask, out);
    }
}

GameObject* FindGameObjectWithTag(uint16_t tag)
{
    ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    if (lists == nullptr)
        return nullptr;
    // The list is circular, with the head as its end mark; the null test covers a head that is not
    // linked. The activation pass unlinks objects that become inactive, and the first match in
    // list order wins.
    for (ActiveListNode* node = lists->taggedList.next; node != nullptr && node != &lists->taggedList; node = node->next)
        if (node->owner->GetTag() == tag)
            return node->owner;
    return nullptr;
}

Behaviour* FindMainCamera()
{
    constexpr uint16_t kMainCameraTag = 5;
    constexpr int32_t kCameraClassID = 20;
    const TypeRecord* cameraType = FindTypeByClassID(kCameraClassID);
    ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    // The cast to Behaviour further down relies on this check of the type.
    if (cameraType == nullptr || !cameraType->IsDerivedFrom(&Behaviour::s_TypeRecord) || lists == nullptr)
        return nullptr;
    // Collected before any camera is asked, so the walk never overlaps components' code.
    dynamic_array<GameObject*> tagged(kMemTempAlloc);
    for (ActiveListNode* node = lists->taggedList.next; node != nullptr && node != &lists->taggedList; node = node->next)
        if (node->owner->GetTag() == kMainCameraTag)
            tagged.push_back(node->owner);
    for (GameObject* gameObject : tagged)
    {
        Component* camera = gameObject->GetComponentOfType(cameraType);
        // A tagged object whose camera is missing or disabled does not end the search; the next
        // one is tried.
        if (camera != nullptr && static_cast<Behaviour*>(camera)->GetEnabled())
            return static_cast<Behaviour*>(camera);
    }
    return nullptr;
}

void SendMessageToEveryActiveGameObject(const MessageDescriptor& message, MessageData& data)
{
    // The message may run code that destroys objects, so IDs are gathered first and looked up
    // again just before use. Objects that have gone are skipped, as are those an earlier receiver
    // deactivated, and objects created during the loop are not reached.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&GameObject::s_TypeRecord, ids, false);
    for (int32_t id : ids)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object == nullptr)
            continue;
        GameObject* gameObject = static_cast<GameObject*>(object);
        if (gameObject->IsActive())
            gameObject->SendMessage(message, data);
    }
}

// Returns -1, after logging, for an empty name and for an unknown tag. A missing tag manager is
// reported as an undefined tag as well. Callers must test for -1 before narrowing the result to
// the unsigned 16-bit tag type.
int32_t TagFromScriptStringLogged(const char* name, int32_t contextInstanceID)
{
    if (name == nullptr || name[0] == '\0')
    {
        LogMessage("Tag: tag name is null or empty.", 0, "", __LINE__, 1, contextInstanceID);
        return -1;
    }
    TagManager* tags = GetTagManager();
    const int32_t tag = tags != nullptr ? tags->StringToTag(EngineString(name)) : -1;
    if (tag == -1)
        LogMessage(FormatString("Tag: %s is not defined.", name).c_str(), 0, "", __LINE__, 1, contextInstanceID);
    return tag;
}

// Reset comes first, so the name is set on the reset object, and Awake has run before activation
// starts.
void InitializeNewGameObject(GameObject& gameObject, const char* name, bool activate)
{
    gameObject.Reset();
    gameObject.SetName(name);
    gameObject.Awake(kAwakeComponentCreation);
    if (activate)
        gameObject.Activate();
}

// The argument list is used up by the call: the caller should end it with va_end and not read on
// from it.
GameObject* CreateGameObjectWithComponentsV(const char* name, const char* firstComponent, va_list names)
{
    return NewGameObject(name, true, false, 0, firstComponent, names);
}

// The component names must end with a null pointer, as in CreateGameObjectFromScript.
GameObject* CreateGameObjectWithComponents(const char* name, const char* firstComponent, ...)
{
    va_list names;
    va_start(names, firstComponent);
    GameObject* gameObject = NewGameObject(name, true, false, 0, firstComponent, names);
    va_end(names);
    return gameObject;
}

// The flags are set even when they are 0, and before the object is initialized and activated.
GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, uint32_t hideFlags, const char* firstComponent, ...)
{
    va_list names;
    va_start(names, firstComponent);
    GameObject* gameObject = NewGameObject(name, activate, true, hideFlags, firstComponent, names);
    va_end(names);
    return gameObject;
}

GameObject* CreateGameObjectFromScript(const char* name)
{
    // Only a null name gets the default; an empty one is kept.
    return CreateGameObjectWithComponents(name != nullptr ? name : "New Game Object", "Transform", nullptr);
}

void ResetAndAwake(Object& object)
{
    object.Reset();
    object.ResetWithContext();
    object.Awake(kAwakeDefault);
}

EngineString GetObjectDisplayString(Object* object)
{
    if (object == nullptr)
        return EngineString("null");
    // A script component shows its script's class.
    constexpr int32_t kMonoBehaviourClassID = 114;
    const ComponentScriptHooks* hooks = GetComponentScriptHooks();
    // Without the script hook a script component falls through to the general form with its type's
    // class name. The temporary string behind c_str() lives until the return expression is
    // complete.
    if (object->GetType()->persistentTypeID == kMonoBehaviourClassID && hooks != nullptr && hooks->scriptFullClassName != nullptr)
        return FormatString("%s (%s)", object->GetName(), hooks->scriptFullClassName(*static_cast<Component*>(object)).c_str());
    return FormatString("%s (QuarnEngine.%s)", object->GetName(), object->GetType()->className);
}

EngineString GetHierarchyPath(Object* object)
{
    Transform* transform = nullptr;
    if (object != nullptr && (object->IsDerivedFrom(&GameObject::s_TypeRecord) || object->IsDerivedFrom(&Component::s_TypeRecord)))
        transform = GetTransformOfObject(object);
    EngineString path;
    // Builds the path from the object upward by putting each parent in front: Hand, then Arm/Hand,
    // then Root/Arm/Hand. The slash is added only once there is something to its right.
    for (; transform != nullptr; transform = transform->GetParent())
    {
        EngineString joined(transform->GetName());
        if (!path.empty())
            joined += "/";
        joined += path;
        path = joined;
    }
    return path;
}

EngineString GetHierarchyPathDescription(Object* object)
{
    EngineString path = GetHierarchyPath(object);
    // An object without a path yields an empty string rather than a description with empty quotes.
    if (path.empty())
        return path;
    return FormatString("Scene hierarchy path \"%s\"", path.c_str());
}

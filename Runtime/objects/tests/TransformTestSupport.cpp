/*
 * Implements a component that writes the transform messages it receives into one shared log, plus
 * helpers that build and tear down GameObjects carrying it. A static registrar gets the class into
 * the type registry, and its initializeClass function ties five messages to callbacks that append
 * to the log. Awake and Deactivate do not log; they call a shared hook if a test has set one. Log
 * and hook outlive a single test, so tests must empty the one and reset the other.
 */
#include "Runtime/objects/tests/TransformTestSupport.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

TypeRecord TransformTestRecorder::s_TypeRecord;

namespace
{
// The receiver must be a Component, as the cast is unchecked. A receiver without a GameObject is
// logged as "?".
void Record(Object* receiver, const char* what)
{
    const GameObject* gameObject = static_cast<Component*>(receiver)->GetGameObjectPtr();
    TransformTestRecorder::Log().push_back(std::string(what) + ":" + (gameObject != nullptr ? gameObject->GetName() : "?"));
}

void InitializeRecorder()
{
    // The callbacks differ only in the label they log. Tests compare these short labels, for
    // example "Parent:C", not the names of the messages.
    MessageDispatchTable& table = GetMessageHandler();
    const TypeRecord* type = &TransformTestRecorder::s_TypeRecord;
    table.RegisterMessageCallback(type, kOnBeforeTransformParentChanged, [](Object* r, int32_t, MessageData&) { Record(r, "Before"); }, nullptr);
    table.RegisterMessageCallback(type, kOnTransformParentChanged, [](Object* r, int32_t, MessageData&) { Record(r, "Parent"); }, nullptr);
    table.RegisterMessageCallback(type, kOnTransformChildrenChanged, [](Object* r, int32_t, MessageData&) { Record(r, "Children"); }, nullptr);
    table.RegisterMessageCallback(type, kOnRectTransformDimensionsChange, [](Object* r, int32_t, MessageData&) { Record(r, "Dimensions"); }, nullptr);
    table.RegisterMessageCallback(type, kOnRectTransformRemoved, [](Object* r, int32_t, MessageData&) { Record(r, "Removed"); }, nullptr);
}

void RegisterRecorder()
{
    // Static, so the registration info stays alive after this function returns.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TransformTestRecorder::s_TypeRecord, &Component::s_TypeRecord,
        "TransformTestRecorder", "", 1000301, int32_t(sizeof(TransformTestRecorder)), false, false);
    s_Info.factory = ProduceObjectOfClass<TransformTestRecorder>;
    s_Info.initializeClass = InitializeRecorder;
    TypeRegistry::RegisterType(s_Info);
}

TestTypeRegistrar s_TransformRecorderRegistrar(RegisterRecorder);
}

std::vector<std::string>& TransformTestRecorder::Log()
{
    // Built on first use, so it does not depend on the order of static initialisation. All
    // recorders share it, which lets a test check the order of messages across GameObjects.
    static std::vector<std::string> log;
    return log;
}

std::function<void(TransformTestRecorder&, const std::string&, int32_t)>& TransformTestRecorder::Hook()
{
    static std::function<void(TransformTestRecorder&, const std::string&, int32_t)> hook;
    return hook;
}

void TransformTestRecorder::Awake(int32_t mode)
{
    // Calling an empty std::function throws, so the hook is tested first.
    if (Hook())
        Hook()(*this, "Awake", mode);
}

void TransformTestRecorder::Deactivate(int32_t mode)
{
    if (Hook())
        Hook()(*this, "Deactivate", mode);
}

GameObject* NewGameObject(const char* name, bool active, const TypeRecord* transformType)
{
    // Other tests install stand-ins; these GameObjects are real ones.
    SetGameObjectComponentAccess(&GameObject::GetComponentAccess());
    GameObject* gameObject = static_cast<GameObject*>(
        Object::Produce(&GameObject::s_TypeRecord, &GameObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObject->Reset();
    gameObject->SetName(name);
    // transformType must be Transform or a class derived from it, since the result is cast without
    // a check.
    Transform* transform = static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, transformType, 0, kMemBaseObject, CreationMode::Default));
    transform->Reset();
    gameObject->AddComponentAtEnd(transform);
    gameObject->AddComponentAtEnd(static_cast<Component*>(Object::Produce(&TransformTestRecorder::s_TypeRecord,
        &TransformTestRecorder::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    // Activation comes last, when the transform and the recorder are both in place.
    if (active)
        gameObject->Activate();
    return gameObject;
}

Transform* TransformOf(GameObject* gameObject)
{
    return gameObject->GetTransformPtr();
}

void Attach(GameObject* child, GameObject* parent)
{
    // This is a full reparenting, not a bare relink, so tests that compare messages empty the log
    // after building their tree.
    TransformOf(child)->SetParent(TransformOf(parent), Transform::kLocalPositionStays);
}

void DestroyGameObjectTree(GameObject* gameObject)
{
    Transform* root = TransformOf(gameObject);
    // The owners are gathered before the subtree is taken apart. Each transform in it needs a
    // GameObject, because the loop below dereferences the owner.
    const std::vector<Transform*> subtree = CollectSubtree(root);
    std::vector<GameObject*> gameObjects;
    for (Transform* transform : subtree)
        gameObjects.push_back(transform->GetGameObjectPtr());
    root->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
    for (GameObject* owner : gameObjects)
    {
        std::vector<Component*> components;
        // Copied out because the owner is deleted before its components. Each component first
        // drops its pointer to the owner, then the owner goes, then the components.
        for (int32_t i = 0; i < owner->GetComponentCount(); ++i)
            components.push_back(owner->GetComponentAtIndex(i));
        owner->WillDestroyGameObject();
        for (Component* component : components)
            component->SetGameObjectInternal(nullptr);
        DeleteObject(owner);
        for (Component* component : components)
            DeleteObject(component);
    }
}

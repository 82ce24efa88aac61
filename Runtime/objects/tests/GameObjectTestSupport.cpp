/*
 * Builds GameObject trees for tests, records what their components are told, and runs objects
 * through the writing, reading and type tree transfers. RecordingComponent is registered as a type
 * of its own, and its class initializer connects seven messages to handlers. Handlers and virtual
 * overrides both end in Record, which appends to one shared list. The optional hooks run after
 * recording, so whatever a hook causes is listed behind the event that triggered it.
 */
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <set>

TypeRecord RecordingComponent::s_TypeRecord;
MessageDescriptor kTestGameObjectPing("OnTestGameObjectPing", 0);

namespace
{
// Shared by all recorders, which makes the order between different objects visible.
std::vector<std::string> s_Events;

// The callback is not told which message it serves, so the descriptor is a template argument and
// each message gets its own instance. The cast holds because these handlers are registered for the
// RecordingComponent type.
template<const MessageDescriptor* Message>
void RecordMessage(Object* receiver, int32_t, MessageData&)
{
    RecordingComponent* component = static_cast<RecordingComponent*>(receiver);
    component->Record(Message->name);
    if (component->onMessage)
        component->onMessage(*component);
}

void InitializeRecordingComponent()
{
    MessageDispatchTable& table = GetMessageHandler();
    const TypeRecord* type = &RecordingComponent::s_TypeRecord;
    table.RegisterMessageCallback(type, kOnDidRemoveComponent, RecordMessage<&kOnDidRemoveComponent>, &Component::s_TypeRecord);
    table.RegisterMessageCallback(type, kOnLayersChanged, RecordMessage<&kOnLayersChanged>, nullptr);
    table.RegisterMessageCallback(type, kOnCullSceneChanged, RecordMessage<&kOnCullSceneChanged>, nullptr);
    table.RegisterMessageCallback(type, kOnBeforeTransformParentChanged, RecordMessage<&kOnBeforeTransformParentChanged>, nullptr);
    table.RegisterMessageCallback(type, kOnTransformParentChanged, RecordMessage<&kOnTransformParentChanged>, nullptr);
    table.RegisterMessageCallback(type, kOnTransformChildrenChanged, RecordMessage<&kOnTransformChildrenChanged>, nullptr);
    table.RegisterMessageCallback(type, kTestGameObjectPing, RecordMessage<&kTestGameObjectPing>, nullptr);
}

void RegisterRecordingComponent()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&RecordingComponent::s_TypeRecord, &Component::s_TypeRecord,
        "RecordingComponent", "", 1000201, int32_t(sizeof(RecordingComponent)), false, false);
    // The factory and the initializer must be filled in before the info is handed to the registry.
    s_Info.factory = ProduceObjectOfClass<RecordingComponent>;
    s_Info.initializeClass = InitializeRecordingComponent;
    TypeRegistry::RegisterType(s_Info);
}

TestTypeRegistrar s_RecordingComponentRegistrar(RegisterRecordingComponent);

// Lists a parent before its children. A Transform without a GameObject adds nothing, but its
// children are still visited.
void CollectGameObjects(Transform& transform, std::vector<GameObject*>& out)
{
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        out.push_back(gameObject);
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectGameObjects(transform.GetChild(i), out);
}
}

void RecordingComponent::Record(const std::string& what)
{
    s_Events.push_back(label + " " + what);
}

void RecordingComponent::Awake(int32_t mode)
{
    Record("Awake " + std::to_string(mode));
    if (onAwake)
        onAwake(*this);
}

void RecordingComponent::Deactivate(int32_t mode)
{
    Record("Deactivate " + std::to_string(mode));
    // The hook may destroy this very component, so nothing may touch its members after the call.
    if (onDeactivate)
        onDeactivate(*this);
}

void RecordingComponent::OnWillDestroy()
{
    Record("WillDestroy");
    if (onWillDestroy)
        onWillDestroy(*this);
}

void RecordingComponent::OnSupportedMessagesChanged(uint32_t mask)
{
    Record("Supported " + std::to_string(mask));
    if (onSupportedChanged)
        onSupportedChanged(*this);
}

std::vector<std::string>& Events()
{
    // Hands out the live list, which keeps growing with later events; copy it to keep a snapshot.
    return s_Events;
}

void ClearEvents()
{
    s_Events.clear();
}

GameObject* MakeGameObject(const char* name, GameObject* parent, bool active)
{
    GameObject* gameObject = NewTestObject<GameObject>();
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(active);
    // The Transform joins its parent before the GameObject is awakened, so Awake finds the own
    // flag, the Transform and the parent link in place.
    Transform* transform = parent != nullptr ? NewChild(parent->GetTransformPtr()) : NewTransform();
    gameObject->AddComponentAtFront(transform);
    gameObject->Awake(kAwakeDefault);
    return gameObject;
}

RecordingComponent* AddRecorder(GameObject* gameObject, const char* label)
{
    RecordingComponent* component = NewTestObject<RecordingComponent>();
    // Set before the component is added, so that events recorded during the adding already carry
    // the label.
    component->label = label;
    gameObject->AddComponentAtEnd(component);
    return component;
}

void DeleteGameObjectSubtree(GameObject* gameObject)
{
    Transform* root = gameObject->GetTransformPtr();
    std::vector<GameObject*> gameObjects;
    // Both collections have to be made before the Transforms are destroyed, since they follow the
    // child links.
    CollectGameObjects(*root, gameObjects);
    const std::vector<Transform*> transforms = CollectSubtree(root);
    // The component lists may still hold the addresses of deleted Transforms. Looking an address
    // up in this set tells them apart without dereferencing it.
    const std::set<Component*> transformSet(transforms.begin(), transforms.end());
    DestroyTransformTree(root);
    for (GameObject* member : gameObjects)
    {
        for (int32_t i = 0; i < member->GetComponentCount(); ++i)
        {
            Component* component = member->GetComponentAtIndex(i);
            if (component != nullptr && transformSet.count(component) == 0)
                DeleteObject(component);
        }
        // Comes after the loop, which still reads the component list of this GameObject.
        DeleteObject(member);
    }
}

void GameObjectTest::SetUp()
{
    EXPECT_EQ(&GameObject::GetComponentAccess(), GetGameObjectComponentAccess());
    // The list is static and would otherwise start with events from the previous test.
    ClearEvents();
}

std::vector<uint8_t> WriteObject(Object& object, uint32_t flags)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(flags);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    // Must come before the bytes are copied out, as the cached writer may still hold the end of
    // the data.
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

size_t ReadObject(Object& object, const std::vector<uint8_t>& stream, bool* outOfBounds, uint32_t flags)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(flags, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    // Asked before End closes the reader; callers that do not care pass null.
    if (outOfBounds != nullptr)
        *outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    return transfer.GetCachedReader().End();
}

TypeTree GenerateObjectTree(Object& object, uint32_t flags)
{
    // Only the layout goes into the tree; no stream is involved.
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, flags, &object, 0);
    object.VirtualTransfer(transfer);
    return tree;
}

void ReadObjectThroughTree(Object& object, const TypeTree& stored, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    // The stored tree's root drives the reading, so the stream may have a layout other than the
    // one the object writes today. The reader returned by Init is opened on the whole stream
    // before the transfer starts.
    transfer.Init(stored.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

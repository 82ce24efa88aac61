/*
 * Ties a component to its GameObject through the raw pointer m_GameObject and routes names and
 * messages through it. Transfer stores the pointer as an instance id and turns it back into a
 * pointer when reading. The link has two sides, this pointer and the GameObject's component array:
 * reading sets the pointer alone, CheckConsistency adds a missing array entry and
 * DetachFromGameObject clears both. The functions near the end choose the access table that
 * GetGameObjectComponentAccess hands out.
 */
#include "Runtime/objects/Component.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

TypeRecord Component::s_TypeRecord;

namespace
{
// Both setters recompute the answer, so their order does not matter: with A installed, setting the
// default D still answers A, and installing null then answers D.
const GameObjectComponentAccess* s_DefaultComponentAccess = nullptr;
const GameObjectComponentAccess* s_InstalledComponentAccess = nullptr;
// What GetGameObjectComponentAccess answers: the installed access, else the default.
const GameObjectComponentAccess* s_GameObjectComponentAccess = nullptr;

// The stored form of the reference to the component's GameObject.
struct GameObjectReferenceField
{
    static const char* GetTypeString() { return "PPtr<GameObject>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The members of this reference carry meta flag 1 alone, not the
        // 0x800001 of other references.
        TransferPPtrData(instanceID, transfer, kHideInEditorMask);
    }

    int32_t instanceID = 0;
};
}

Component::Component(MemoryLabel label, CreationMode mode)
    : EditorExtension(label, mode)
{
}

Component::~Component() = default;

Object* Component::Create(MemoryLabel label, CreationMode mode)
{
    return ProduceObjectOfClass<Component>(label, mode);
}

const char* Component::GetName() const
{
    if (m_GameObject != nullptr)
        return m_GameObject->GetName();
    return GetType()->className;
}

void Component::SetName(const char* name)
{
    // The name lives in the GameObject, so this renames it for its other components too; without a
    // GameObject the call is dropped.
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
}

void Component::SetEnabled(bool)
{
    // The base answer for classes without an enabled flag: it logs against this component's
    // instance id and changes nothing.
    const EngineString message = FormatString(
        "Component of class '%s' does not support SetEnabled calls. Do not call SetEnabled on this class.", GetType()->className);
    LogMessage(message.c_str(), 0, "", __LINE__, 512, GetInstanceID());
}

void Component::CheckConsistency()
{
    // A negative index means the GameObject's array lacks this component.
    GameObject* gameObject = m_GameObject;
    if (gameObject == nullptr || gameObject->GetComponentIndex(this) >= 0)
        return;
    const EngineString message = FormatString("CheckConsistency: GameObject does not reference component %s. Fixing.", GetType()->className);
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1, gameObject->GetInstanceID());
    gameObject->AddComponentAtEnd(this);
}

void Component::DetachFromGameObject()
{
    if (m_GameObject == nullptr)
        return;
    dynamic_array<ComponentPair>& components = m_GameObject->GetComponentArrayInternal();
    for (int32_t i = 0; i < int32_t(components.size()); ++i)
    {
        if (components[size_t(i)].component == this)
        {
            // Erasing keeps the order of the other components but shifts the later ones down, so
            // the loop stops here. The component itself is not freed.
            components.erase(components.begin() + i);
            break;
        }
    }
    m_GameObject = nullptr;
}

void Component::ReportGameObjectReachable(dynamic_array<int32_t>& reachableInstanceIDs) const
{
    // Adds one entry on each call, 0 standing for no GameObject.
    reachableInstanceIDs.push_back(m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0);
}

void Component::SendMessage(Component& component, const MessageDescriptor& message, MessageData& data)
{
    // The message goes to the GameObject, not to the component alone; a component without one
    // drops it.
    if (component.m_GameObject != nullptr)
        component.m_GameObject->SendMessage(message, data);
}

template<class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
    EditorExtension::Transfer(transfer);
    // Copies between live objects leave the hierarchy references alone.
    if ((transfer.GetFlags() & kCopyBetweenLiveObjects) != 0)
        return;
    // A reader that finds no stored field keeps the current GameObject.
    GameObjectReferenceField reference;
    reference.instanceID = m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0;
    transfer.Transfer(reference, "m_GameObject", kHideInEditorMask | kStrongPPtrMask);
    if constexpr (TransferFunction::IsReading())
    {
        NoteHierarchyChange();
        // Reads of a serialized file look the GameObject up the thread-safe way (it may
        // still be waiting to be read).
        Object* object = InstanceIDToObject(reference.instanceID, (transfer.GetFlags() & kSerializedFileReadMode) != 0);
        // An id that finds no object, or an object of another class, gives null, so the cast is
        // made only on a GameObject.
        m_GameObject = object != nullptr && object->IsDerivedFrom(&GameObject::s_TypeRecord) ? static_cast<GameObject*>(object) : nullptr;
    }
    if constexpr (IsRemapTransfer<TransferFunction>())
        if (transfer.WritesBack())
        {
            NoteHierarchyChange();
            // The transfer may have replaced the id in the reference, so the pointer is looked up
            // again from it; without write-back m_GameObject keeps its value.
            m_GameObject = ResolveRemappedPointer<GameObject>(reference.instanceID);
        }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Component)

// Derived classes call Component::Transfer from their own transfer functions.
QUARN_INSTANTIATE_TRANSFERS(Component);

void SetGameObjectComponentAccess(const GameObjectComponentAccess* access)
{
    s_InstalledComponentAccess = access;
    s_GameObjectComponentAccess = access != nullptr ? access : s_DefaultComponentAccess;
}

void SetDefaultGameObjectComponentAccess(const GameObjectComponentAccess* access)
{
    s_DefaultComponentAccess = access;
    s_GameObjectComponentAccess = s_InstalledComponentAccess != nullptr ? s_InstalledComponentAccess : access;
}

const GameObjectComponentAccess* GetGameObjectComponentAccess()
{
    // Null until one of the setters has been given a table, so callers must test it.
    return s_GameObjectComponentAccess;
}

void SendMessageToGameObject(GameObject* gameObject, const MessageDescriptor& message, MessageData& data)
{
    // The GameObject, the table and its sendMessage entry may each be null; the message is then
    // dropped.
    if (gameObject != nullptr && s_GameObjectComponentAccess != nullptr && s_GameObjectComponentAccess->sendMessage != nullptr)
        s_GameObjectComponentAccess->sendMessage(*gameObject, message, data);
}

void RegisterComponentType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Component::s_TypeRecord, &EditorExtension::s_TypeRecord, "Component", "Quarn", 2, int32_t(sizeof(Component)), false, false);
    // Set before RegisterType, which is handed the finished info.
    s_Info.factory = Component::Create;
    TypeRegistry::RegisterType(s_Info);
}

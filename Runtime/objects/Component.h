#pragma once

#include "Runtime/objects/EditorExtension.h"
#include "Runtime/objects/HierarchyChangeCount.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GameObject;
class MessageDescriptor;
struct MessageData;

// The base of every part that can be attached to a GameObject. It holds the back
// pointer to its GameObject and adds the operations through which the GameObject
// tells its components about message support, destruction, deactivation and
// enabling. A component does not detach itself when destroyed: destruction detaches
// it first. Main thread only, except the transfers.
class Component : public EditorExtension
{
public:
    static TypeRecord s_TypeRecord;

    Component(MemoryLabel label, CreationMode mode);
    ~Component() override;

    // The factory: a bare component, 16-byte aligned under the label; null when the
    // allocation fails.
    static Object* Create(MemoryLabel label, CreationMode mode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The GameObject's name when attached, otherwise the class name.
    const char* GetName() const override;
    // Renames the GameObject when attached; a component has no name of its own.
    void SetName(const char* name) override;
    // Appends the component to a GameObject that does not list it (logged).
    void CheckConsistency() override;

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The bits of the message kinds the class wants (see GameObject::supportedMessages).
    virtual uint32_t GetSupportedMessages() { return 0; }
    // Told the GameObject's new supported-messages mask.
    virtual void OnSupportedMessagesChanged(uint32_t mask) { (void)mask; }
    // Called on every component before its GameObject's destruction removes anything.
    virtual void OnWillDestroy() {}
    // Called when the GameObject becomes inactive in the hierarchy.
    virtual void Deactivate(int32_t mode) { (void)mode; }
    // True for classes with an enabled flag.
    virtual bool HasEnabledFlag() { return false; }
    virtual bool GetEnabled() { return true; }
    // Classes without an enabled flag log a warning and change nothing.
    virtual void SetEnabled(bool value);

    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    // Only the GameObject's component bookkeeping sets it.
    void SetGameObjectInternal(GameObject* gameObject)
    {
        NoteHierarchyChange();
        m_GameObject = gameObject;
    }
    // Erases the component's entry from its GameObject and clears the back pointer;
    // no message. Nothing when detached.
    void DetachFromGameObject();
    // The GameObject's id (0 when detached), for the unused-asset collection.
    void ReportGameObjectReachable(dynamic_array<int32_t>& reachableInstanceIDs) const;
    // Sends a native message to the component's GameObject; nothing when detached.
    static void SendMessage(Component& component, const MessageDescriptor& message, MessageData& data);

protected:
    GameObject* m_GameObject = nullptr;
};

// What the object core asks of a GameObject: its components in array order and the
// delivery of a native message to them. The GameObject class installs its own as the
// default while the class is initialised; SetGameObjectComponentAccess puts another
// in front of it (tests with stand-in GameObjects), and null takes that one away
// again. With neither, a GameObject counts as having no components and messages sent
// to it go nowhere.
struct GameObjectComponentAccess
{
    int32_t (*getComponentCount)(const GameObject& gameObject);
    Component* (*getComponentAt)(const GameObject& gameObject, int32_t index);
    void (*sendMessage)(GameObject& gameObject, const MessageDescriptor& message, MessageData& data);
};

// Null uninstalls (the default applies again). The functions must stay valid while
// installed.
void SetGameObjectComponentAccess(const GameObjectComponentAccess* access);
// The GameObject class's own access; null at class cleanup.
void SetDefaultGameObjectComponentAccess(const GameObjectComponentAccess* access);
const GameObjectComponentAccess* GetGameObjectComponentAccess();
// Sends a native message to the GameObject's components; nothing for null.
void SendMessageToGameObject(GameObject* gameObject, const MessageDescriptor& message, MessageData& data);

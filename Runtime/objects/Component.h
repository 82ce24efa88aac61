#pragma once

#include "Runtime/objects/EditorExtension.h"

#include <cstdint>

class GameObject;
class MessageDescriptor;
struct MessageData;

// A part of a GameObject. This is the component core that the transform hierarchy
// needs: the owning GameObject and the class's registration. The GameObject class
// itself is reached through GameObjectComponentAccess until it exists.
class Component : public EditorExtension
{
public:
    static TypeRecord s_TypeRecord;

    Component(MemoryLabel label, CreationMode mode);
    ~Component() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    // Only the GameObject's component bookkeeping sets it.
    void SetGameObjectInternal(GameObject* gameObject) { m_GameObject = gameObject; }

protected:
    GameObject* m_GameObject = nullptr;
};

// What the object core asks of a GameObject: its components in array order and the
// delivery of a native message to them. Installed by the GameObject class; while it
// is not installed a GameObject counts as having no components and messages sent to
// it go nowhere.
struct GameObjectComponentAccess
{
    int32_t (*getComponentCount)(const GameObject& gameObject);
    Component* (*getComponentAt)(const GameObject& gameObject, int32_t index);
    void (*sendMessage)(GameObject& gameObject, const MessageDescriptor& message, MessageData& data);
};

// Null uninstalls. The functions must stay valid while installed.
void SetGameObjectComponentAccess(const GameObjectComponentAccess* access);
const GameObjectComponentAccess* GetGameObjectComponentAccess();
// Sends a native message to the GameObject's components; nothing for null.
void SendMessageToGameObject(GameObject* gameObject, const MessageDescriptor& message, MessageData& data);

#include "Runtime/objects/Component.h"

#include "Runtime/objects/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord Component::s_TypeRecord;

namespace
{
const GameObjectComponentAccess* s_GameObjectComponentAccess = nullptr;
}

Component::Component(MemoryLabel label, CreationMode mode)
    : EditorExtension(label, mode)
{
}

Component::~Component() = default;

void SetGameObjectComponentAccess(const GameObjectComponentAccess* access)
{
    s_GameObjectComponentAccess = access;
}

const GameObjectComponentAccess* GetGameObjectComponentAccess()
{
    return s_GameObjectComponentAccess;
}

void SendMessageToGameObject(GameObject* gameObject, const MessageDescriptor& message, MessageData& data)
{
    if (gameObject != nullptr && s_GameObjectComponentAccess != nullptr && s_GameObjectComponentAccess->sendMessage != nullptr)
        s_GameObjectComponentAccess->sendMessage(*gameObject, message, data);
}

void RegisterComponentType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Component::s_TypeRecord, &EditorExtension::s_TypeRecord, "Component", "Quarn", 2, int32_t(sizeof(Component)), false, false);
    s_Info.factory = ProduceObjectOfClass<Component>;
    TypeRegistry::RegisterType(s_Info);
}

#include "Modules/web/cloud/CloudWebServicesManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

TypeRecord CloudWebServicesManager::s_TypeRecord;

namespace
{
// Right after the connected-services stage, before the web request stage (11).
constexpr int32_t kPlayerLoopCloudWebServicesUpdate = 10;
CloudWebServicesManager* g_Manager = nullptr;

void CloudWebServicesStep() {}
} // namespace

CloudWebServicesManager* GetCloudWebServicesManagerOrNull()
{
    if (Object* slot = GetManagerContext().GetManagerOrNull(kManagerCloudWebServicesManager))
        return static_cast<CloudWebServicesManager*>(slot);
    return g_Manager;
}

CloudWebServicesManager::CloudWebServicesManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    g_Manager = this;
    PlayerLoopTable[kPlayerLoopCloudWebServicesUpdate] = CloudWebServicesUpdate;
}

CloudWebServicesManager::~CloudWebServicesManager()
{
    // Over a copy: a handler whose last reference goes edits the map from its
    // destructor.
    const HandlerMap handlers = m_Handlers;
    for (const auto& entry : handlers)
        entry.second->Release();
    m_Handlers.clear();
    m_UpdateList.clear();
    if (g_Manager == this)
        g_Manager = nullptr;
}

template<class TransferFunction>
void CloudWebServicesManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CloudWebServicesManager)

QUARN_INSTANTIATE_TRANSFERS(CloudWebServicesManager);

void RegisterCloudWebServicesManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CloudWebServicesManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "CloudWebServicesManager", "", CloudWebServicesManager::kClassID, int32_t(sizeof(CloudWebServicesManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<CloudWebServicesManager>;
    s_Info.module = "Core";
    TypeRegistry::RegisterType(s_Info);
}

void RegisterModule_CloudWebServices()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(CloudWebServicesManager::kClassID) == nullptr)
        RegisterCloudWebServicesManagerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(CloudWebServicesStep);
    callbacks.registerBindings.Register(CloudWebServicesStep);
    callbacks.cleanup.Register(CloudWebServicesStep);
}

CloudServiceHandler* CloudWebServicesManager::GetOrCreateServiceHandler(CloudServiceType type)
{
    auto found = m_Handlers.find(type);
    if (found != m_Handlers.end())
        return found->second;
    if (type == kCloudServiceUnknownType || type == kCloudServiceTypeCount)
        return nullptr;
    CloudServiceHandler* handler = CloudServiceHandler::Create(type);
    m_Handlers[type] = handler;
    return handler;
}

void CloudWebServicesManager::RemoveServiceHandler(CloudServiceType type)
{
    m_Handlers.erase(type);
}

void CloudWebServicesManager::AddToUpdateList(CloudServiceHandler* handler)
{
    m_UpdateList.push_back(handler);
}

void CloudWebServicesManager::RemoveFromUpdateList(CloudServiceHandler* handler)
{
    m_UpdateList.remove(handler);
}

void CloudWebServicesManager::UpdateHandlers()
{
    for (auto it = m_UpdateList.begin(); it != m_UpdateList.end();)
    {
        if ((*it)->Update())
            it = m_UpdateList.erase(it);
        else
            ++it;
    }
}

void CloudWebServicesUpdate()
{
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerOrNull())
        manager->UpdateHandlers();
}

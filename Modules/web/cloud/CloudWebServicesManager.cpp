#include "Modules/web/cloud/CloudWebServicesManager.h"

namespace
{
CloudWebServicesManager* g_Manager = nullptr;
} // namespace

CloudWebServicesManager* GetCloudWebServicesManagerOrNull()
{
    return g_Manager;
}

CloudWebServicesManager::CloudWebServicesManager()
{
    g_Manager = this;
}

CloudWebServicesManager::~CloudWebServicesManager()
{
    // Over a copy: a handler whose last reference goes edits the map from its
    // destructor.
    const std::map<int32_t, CloudServiceHandler*> handlers = m_Handlers;
    for (const auto& entry : handlers)
        entry.second->Release();
    m_Handlers.clear();
    m_UpdateList.clear();
    if (g_Manager == this)
        g_Manager = nullptr;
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

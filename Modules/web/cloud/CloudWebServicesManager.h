#pragma once

#include "Modules/web/cloud/CloudServiceHandler.h"

#include <list>
#include <map>

// The owner of the connected services' back ends: at most one handler per service
// type, and the started ones driven once per frame. Main thread only.
class CloudWebServicesManager
{
public:
    CloudWebServicesManager();
    ~CloudWebServicesManager();
    CloudWebServicesManager(const CloudWebServicesManager&) = delete;
    CloudWebServicesManager& operator=(const CloudWebServicesManager&) = delete;

    // The type's handler, made on first request (the manager holds one reference);
    // null for the unknown type and the count.
    CloudServiceHandler* GetOrCreateServiceHandler(CloudServiceType type);
    // From the handler's destructor: forgets the type's entry.
    void RemoveServiceHandler(CloudServiceType type);
    void AddToUpdateList(CloudServiceHandler* handler);
    void RemoveFromUpdateList(CloudServiceHandler* handler);
    size_t GetUpdateListSize() const { return m_UpdateList.size(); }
    size_t GetHandlerCount() const { return m_Handlers.size(); }

    // The frame's pass: a handler that reports done leaves the list.
    void UpdateHandlers();

private:
    std::map<int32_t, CloudServiceHandler*> m_Handlers;
    std::list<CloudServiceHandler*> m_UpdateList;
};

// The live manager, null when there is none.
CloudWebServicesManager* GetCloudWebServicesManagerOrNull();

// The cloud web services stage of the player loop.
void CloudWebServicesUpdate();

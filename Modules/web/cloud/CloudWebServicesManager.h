#pragma once

#include "Modules/web/cloud/CloudServiceHandler.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/memory/LabelAllocator.h"

#include <functional>
#include <list>
#include <map>
#include <utility>

// The owner of the connected services' back ends (class 301, game-manager slot 19): at
// most one handler per service type, and the started ones driven once per frame. It
// stores nothing of its own. Main thread only.
class CloudWebServicesManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 301;

    CloudWebServicesManager(MemoryLabel label, CreationMode mode);
    ~CloudWebServicesManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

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
    // Their nodes, and those of the destructor's copy of the map, are CloudService memory.
    typedef std::map<int32_t, CloudServiceHandler*, std::less<int32_t>,
        LabelAllocator<std::pair<const int32_t, CloudServiceHandler*>, kMemCloudService>>
        HandlerMap;
    typedef std::list<CloudServiceHandler*, LabelAllocator<CloudServiceHandler*, kMemCloudService>> UpdateList;

    HandlerMap m_Handlers;
    UpdateList m_UpdateList;
};

// The live manager (the one in slot 19, else the last one made), null when none. There
// is no form that assumes a manager: every caller, the frame's stage included, accepts
// its absence.
CloudWebServicesManager* GetCloudWebServicesManagerOrNull();
void RegisterCloudWebServicesManagerType();
// The module "CloudWebServices": the manager's class and three empty engine steps.
void RegisterModule_CloudWebServices();

// The cloud web services stage of the player loop.
void CloudWebServicesUpdate();

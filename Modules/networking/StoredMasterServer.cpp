/*
 * Ties the player's master server interface to the lifetime of a game manager object and carries
 * the interface's script messages to GameObjects. Awake settles on a target, by default the
 * interface GetMasterServer builds on first use, and installs it for the player loop; the
 * destructor takes it out again. Messages come back through the sink set in GetMasterServer, which
 * receives a message name and an int and finds the matching descriptor before it broadcasts.
 */
#include "Modules/networking/StoredMasterServer.h"

#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkManager.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <cstring>

TypeRecord networking::StoredMasterServerInterface::s_TypeRecord;

namespace
{
// The master server's script messages, each with its int (the event, the error or the
// disconnection): in the player every active GameObject hears them, as it hears the
// network manager's.
MessageDescriptor kOnMasterServerEventMessage("OnMasterServerEvent", MessageOption::ScriptCallable, &MessageParameterTypes::Int,
                                              "MasterServerEvent");
MessageDescriptor kOnFailedToConnectToMasterServerMessage("OnFailedToConnectToMasterServer", MessageOption::ScriptCallable,
                                                          &MessageParameterTypes::Int, "NetworkConnectionError");
MessageDescriptor kOnDisconnectedFromMasterServerMessage("OnDisconnectedFromMasterServer", MessageOption::ScriptCallable,
                                                         &MessageParameterTypes::Int, "NetworkDisconnection");

// Finds the descriptor by comparing the message text with each descriptor's name, so a name that
// matches none of the three is dropped silently. The unnamed pointer is not used; GetMasterServer
// registers the sink with null for it.
void SendToEveryActiveGameObject(void*, const char* message, int32_t argument)
{
    const MessageDescriptor* descriptors[] = {&kOnMasterServerEventMessage, &kOnFailedToConnectToMasterServerMessage,
                                              &kOnDisconnectedFromMasterServerMessage};
    for (const MessageDescriptor* descriptor : descriptors)
    {
        if (std::strcmp(descriptor->name, message) != 0)
            continue;
        MessageData data;
        data.SetInt(&MessageParameterTypes::Int, argument);
        SendMessageToEveryActiveGameObject(*descriptor, data);
        return;
    }
}
} // namespace

namespace networking
{
StoredMasterServerInterface::StoredMasterServerInterface(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode)
{
}

// m_Installed keeps an object that never awoke from clearing the loop's pointer, and the
// comparison leaves alone an interface that was installed by someone else in the meantime.
StoredMasterServerInterface::~StoredMasterServerInterface()
{
    // The loop stops calling the interface once its stored object is gone.
    if (m_Installed && GetMasterServerInterfacePtr() == m_Target)
        SetMasterServerInterface(nullptr);
}

void StoredMasterServerInterface::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    // A target given through SetTarget before Awake is kept. A repeated Awake finds the target
    // already chosen and just installs it again.
    if (m_Target == nullptr)
        m_Target = &GetMasterServer();
    SetMasterServerInterface(m_Target);
    m_Installed = true;
}

template<class TransferFunction>
void StoredMasterServerInterface::Transfer(TransferFunction& transfer)
{
    // Only the base class's data is stored; m_Target and m_Installed are runtime state and take
    // their values in Awake.
    GlobalGameManager::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(StoredMasterServerInterface)

QUARN_INSTANTIATE_TRANSFERS(StoredMasterServerInterface);

MasterServerInterface& GetMasterServer()
{
    // Made after the network manager it registers with, so it goes first at exit.
    static MasterServerInterface* s_MasterServer = [] {
        static MasterServerInterface master(GetNetworkManager());
        // The sink is set inside the one-time initializer, so no caller can get hold of the
        // interface before its messages have somewhere to go.
        master.SetScriptMessageSink(&SendToEveryActiveGameObject, nullptr);
        return &master;
    }();
    return *s_MasterServer;
}
} // namespace networking

void RegisterMasterServerInterfaceType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &networking::StoredMasterServerInterface::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "MasterServerInterface", "", networking::StoredMasterServerInterface::kClassID,
        int32_t(sizeof(networking::StoredMasterServerInterface)), false, false);
    // The factory is filled in before RegisterType, so the type is complete when the registry
    // receives it.
    s_Info.factory = ProduceObjectOfClass<networking::StoredMasterServerInterface>;
    TypeRegistry::RegisterType(s_Info);
}

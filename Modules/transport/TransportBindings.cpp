// QuarnEngine.Networking.NetworkTransport and its configuration wrappers from
// scripts. A wrapper holds its native record in its first field; a missing record
// raises NullReferenceException "GetRef". Every NetworkTransport call but Init,
// Shutdown and IsStarted needs the started transport and otherwise raises
// NullReferenceException "Before using the library you should call Init() and do
// not forget to call Shutdown() afterwards".
#include "Modules/transport/TransportBindings.h"

#include "Modules/transport/HostManager.h"
#include "Modules/transport/NetworkSimulator.h"
#include "Modules/transport/QNetTransportModule.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportHost.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <cstring>

using namespace binding;
using namespace qnet;

namespace
{
// Gives null both for a null wrapper and for a wrapper whose native pointer is null, so calls that
// accept a missing record use this one and the others use RecordOrThrow. The cast is unchecked: T
// must be the type that the wrapper's own InitWrapper or constructor call stored.
template<class T>
T* Record(ManagedObjectPtr wrapper)
{
    return wrapper != nullptr ? static_cast<T*>(scripting::GetWrapperNativePointer(wrapper)) : nullptr;
}

// Turns a missing record into a script exception in one place. The dereference at the end relies
// on the raise not coming back.
template<class T>
T& RecordOrThrow(ManagedObjectPtr wrapper)
{
    T* record = Record<T>(wrapper);
    if (record == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    return *record;
}

// Asks the module for the manager at every call and keeps no copy, so a binding called after the
// manager is gone raises instead of using an old pointer. Some bindings call it only for this
// exception and drop the result.
HostManager& ManagerOrThrow()
{
    HostManager* manager = GetQNetTransportHostManager();
    if (manager == nullptr)
        scripting::RaiseNullReferenceException(
            "Before using the library you should call Init() and do not forget to call Shutdown() afterwards");
    return *manager;
}

// The bytes of a managed array that a call may touch: null (error 8) for a null array
// or a size beyond its length, so that nothing outside the array is read or written.
uint8_t* ArrayBytes(ManagedArrayPtr array, int32_t size, uint8_t* error)
{
    // The null test has to come first, since the length is read from the array. Size 0 passes for
    // an array that is not null. With a 1024-byte array, sizes 0 to 1024 pass, while 1025 and -1
    // give null and error 8.
    if (array == nullptr || size < 0 || size > scripting::GetArrayLength(array))
    {
        if (error != nullptr)
            *error = kTransportWrongOperation;
        return nullptr;
    }
    // The pointer leads into the managed array itself, not to a copy. The element size of 1 makes
    // it a byte address, which agrees with the length test for arrays of one-byte elements.
    return static_cast<uint8_t*>(scripting::GetArrayElementAddress(array, 0, 1));
}

// ArrayBytes for a message to send: a null array is told, as a send without data is.
uint8_t* SendBytes(ManagedArrayPtr array, int32_t size, uint8_t* error)
{
    // Only the null array is logged here. A size out of range reaches the script through the error
    // byte alone, and a null array sets that byte too, because ArrayBytes runs in both cases.
    if (array == nullptr)
        LogMessage("Data buffer is not initialized", 0, "", 0, 1);
    return ArrayBytes(array, size, error);
}

// ConnectionConfigInternal
void ConnectionConfig_InitWrapper(ManagedObjectPtr self)
{
    // The wrapper owns the new record until Dispose deletes it under the same memory label. Before
    // this call has run, the setters and getters below raise "GetRef".
    scripting::SetWrapperNativePointer(self, QUARN_NEW(ConnectionConfig, kMemQnet)());
}
uint8_t ConnectionConfig_AddChannel(ManagedObjectPtr self, uint8_t qos)
{
    return RecordOrThrow<ConnectionConfig>(self).AddChannel(qos);
}
uint8_t ConnectionConfig_get_ChannelSize(ManagedObjectPtr self)
{
    return static_cast<uint8_t>(RecordOrThrow<ConnectionConfig>(self).GetChannelCount());
}
uint8_t ConnectionConfig_GetChannel(ManagedObjectPtr self, uint8_t index)
{
    ConnectionConfig& config = RecordOrThrow<ConnectionConfig>(self);
    // Valid indices run from 0 to count - 1: with 3 channels, 2 is answered and 3 raises, and with
    // no channels every index raises. The unsigned parameter rules out negative values.
    if (index >= config.GetChannelCount())
        scripting::RaiseIndexOutOfRangeException("requested channel greater than channel size");
    return config.GetChannelQos(index);
}
void ConnectionConfig_InitPacketSize(ManagedObjectPtr self, uint16_t value)
{
    // Unlike in the plain field writes that follow, the record itself judges the value, and its
    // refusal becomes an exception in the script.
    if (!RecordOrThrow<ConnectionConfig>(self).SetPacketSize(value))
        scripting::RaiseIndexOutOfRangeException("PacketSize is too small");
}
// From here to the receive buffer sizes each setter writes one field, and the only test is for the
// record's presence. The value is stored as the script gave it, within the width of the parameter.
void ConnectionConfig_InitFragmentSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<ConnectionConfig>(self).fragmentSize = value; }
void ConnectionConfig_InitMinUpdateTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).minUpdateTimeout = value; }
void ConnectionConfig_InitMaxSentMessageQueueSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<ConnectionConfig>(self).maxSentMessageQueueSize = value; }
void ConnectionConfig_InitDisconnectTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).disconnectTimeout = value; }
void ConnectionConfig_InitResendTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).resendTimeout = value; }
void ConnectionConfig_InitConnectTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).connectTimeout = value; }
void ConnectionConfig_InitPingTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).pingTimeout = value; }
void ConnectionConfig_InitReducedPingTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).reducedPingTimeout = value; }
void ConnectionConfig_InitAllCostTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).allCostTimeout = value; }
void ConnectionConfig_InitNetworkDropThreshold(ManagedObjectPtr self, uint8_t value) { RecordOrThrow<ConnectionConfig>(self).networkDropThreshold = value; }
void ConnectionConfig_InitOverflowDropThreshold(ManagedObjectPtr self, uint8_t value) { RecordOrThrow<ConnectionConfig>(self).overflowDropThreshold = value; }
void ConnectionConfig_InitMaxConnectionAttempt(ManagedObjectPtr self, uint8_t value) { RecordOrThrow<ConnectionConfig>(self).maxConnectionAttempt = value; }
void ConnectionConfig_InitAckDelay(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).ackDelay = value; }
void ConnectionConfig_InitSendDelay(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).sendDelay = value; }
void ConnectionConfig_InitMaxCombinedReliableMessageSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<ConnectionConfig>(self).maxCombinedReliableMessageSize = value; }
void ConnectionConfig_InitMaxCombinedReliableMessageCount(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<ConnectionConfig>(self).maxCombinedReliableMessageCount = value; }
void ConnectionConfig_InitAcksType(ManagedObjectPtr self, int32_t value) { RecordOrThrow<ConnectionConfig>(self).acksType = static_cast<uint32_t>(value); }
void ConnectionConfig_InitUsePlatformSpecificProtocols(ManagedObjectPtr self, bool value) { RecordOrThrow<ConnectionConfig>(self).usePlatformSpecificProtocols = value ? 1 : 0; }
void ConnectionConfig_InitInitialBandwidth(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).initialBandwidth = value; }
void ConnectionConfig_InitBandwidthPeakFactor(ManagedObjectPtr self, float value) { RecordOrThrow<ConnectionConfig>(self).bandwidthPeakFactor = value; }
void ConnectionConfig_InitWebSocketReceiveBufferMaxSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<ConnectionConfig>(self).webSocketReceiveBufferMaxSize = value; }
void ConnectionConfig_InitUdpSocketReceiveBufferMaxSize(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<ConnectionConfig>(self).udpSocketReceiveBufferMaxSize = value; }
// Common path for the three file settings below; the member pointer selects the setter. The
// marshalled text is a local, so the characters handed over are valid only until this function
// returns, and a setter must not keep the pointer.
void SetPathFrom(ManagedStringPtr path, ConnectionConfig& config, bool (ConnectionConfig::*set)(const char*))
{
    EngineString text;
    scripting::MarshalStringArgument(text, &path);
    (config.*set)(text.c_str());
}
// RecordOrThrow is evaluated as an argument, so a wrapper without a record raises before any
// string is marshalled. The same holds for the next two setters.
void ConnectionConfig_InitSSLCertFilePath(ManagedObjectPtr self, ManagedStringPtr path) { SetPathFrom(path, RecordOrThrow<ConnectionConfig>(self), &ConnectionConfig::SetSSLCertFilePath); }
void ConnectionConfig_InitSSLPrivateKeyFilePath(ManagedObjectPtr self, ManagedStringPtr path) { SetPathFrom(path, RecordOrThrow<ConnectionConfig>(self), &ConnectionConfig::SetSSLPrivateKeyFilePath); }
void ConnectionConfig_InitSSLCAFilePath(ManagedObjectPtr self, ManagedStringPtr path) { SetPathFrom(path, RecordOrThrow<ConnectionConfig>(self), &ConnectionConfig::SetSSLCAFilePath); }
// Uses Record rather than RecordOrThrow, so a wrapper that has no record does not raise "GetRef"
// here. Clearing the pointer after the delete makes later setters raise instead of writing to
// freed memory, and a second Dispose finds a null record instead of the old one.
void ConnectionConfig_Dispose(ManagedObjectPtr self)
{
    QuarnDelete(Record<ConnectionConfig>(self), kMemQnet);
    scripting::SetWrapperNativePointer(self, nullptr);
}

// HostTopologyInternal
void HostTopology_InitWrapper(ManagedObjectPtr self, ManagedObjectPtr defaultConfig, int32_t maxDefaultConnections)
{
    // The default configuration is checked before anything is allocated, so a failure leaves the
    // topology wrapper as it was.
    ConnectionConfig& config = RecordOrThrow<ConnectionConfig>(defaultConfig);
    // The connection count is cut to 16 bits, so it must lie between 0 and 65535 to arrive
    // unchanged.
    scripting::SetWrapperNativePointer(
        self, QUARN_NEW(HostTopology, kMemQnet)(config, static_cast<uint16_t>(maxDefaultConnections)));
}
int32_t HostTopology_AddSpecialConnectionConfigWrapper(ManagedObjectPtr self, ManagedObjectPtr config)
{
    // Both wrappers need their record, and both are resolved before the topology is changed. The
    // exception text is the same for either one, so it does not tell which was missing.
    return RecordOrThrow<HostTopology>(self).AddSpecialConnectionConfig(RecordOrThrow<ConnectionConfig>(config));
}
void HostTopology_InitReceivedPoolSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<HostTopology>(self).receivedMessagePoolSize = value; }
void HostTopology_InitSentMessagePoolSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<HostTopology>(self).sentMessagePoolSize = value; }
void HostTopology_InitMessagePoolSizeGrowthFactor(ManagedObjectPtr self, float value) { RecordOrThrow<HostTopology>(self).messagePoolSizeGrowthFactor = value; }
void HostTopology_Dispose(ManagedObjectPtr self)
{
    QuarnDelete(Record<HostTopology>(self), kMemQnet);
    scripting::SetWrapperNativePointer(self, nullptr);
}

// GlobalConfigInternal
void GlobalConfig_InitWrapper(ManagedObjectPtr self)
{
    // Creates the record that InitWithParameters later passes to the module. The setters below
    // fill it in between, so a script calls InitWrapper, then the setters, then Init.
    scripting::SetWrapperNativePointer(self, QUARN_NEW(GlobalConfig, kMemQnet)());
}
void GlobalConfig_InitReactorModel(ManagedObjectPtr self, uint8_t value) { RecordOrThrow<GlobalConfig>(self).reactorModel = value; }
void GlobalConfig_InitMaxHosts(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<GlobalConfig>(self).maxHosts = value; }
void GlobalConfig_InitThreadPoolSize(ManagedObjectPtr self, uint8_t value) { RecordOrThrow<GlobalConfig>(self).threadPoolSize = value; }
void GlobalConfig_InitThreadAwakeTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<GlobalConfig>(self).threadAwakeTimeout = value; }
void GlobalConfig_InitReactorMaximumReceivedMessages(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<GlobalConfig>(self).reactorMaximumReceivedMessages = value; }
void GlobalConfig_InitReactorMaximumSentMessages(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<GlobalConfig>(self).reactorMaximumSentMessages = value; }
void GlobalConfig_InitMaxPacketSize(ManagedObjectPtr self, uint16_t value) { RecordOrThrow<GlobalConfig>(self).maxPacketSize = value; }
void GlobalConfig_InitMinTimerTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<GlobalConfig>(self).minTimerTimeout = value; }
void GlobalConfig_InitMaxTimerTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<GlobalConfig>(self).maxTimerTimeout = value; }
void GlobalConfig_InitMinNetSimulatorTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<GlobalConfig>(self).minNetSimulatorTimeout = value; }
void GlobalConfig_InitMaxNetSimulatorTimeout(ManagedObjectPtr self, uint32_t value) { RecordOrThrow<GlobalConfig>(self).maxNetSimulatorTimeout = value; }
void GlobalConfig_Dispose(ManagedObjectPtr self)
{
    QuarnDelete(Record<GlobalConfig>(self), kMemQnet);
    scripting::SetWrapperNativePointer(self, nullptr);
}

// ConnectionSimulatorConfig
void Simulator_ctor(ManagedObjectPtr self, int32_t outMinDelay, int32_t outAverageDelay, int32_t inMinDelay,
    int32_t inAverageDelay, float packetLossPercentage)
{
    // The delays come in signed and are handed on unsigned with their bits kept, so values from 0
    // up are unchanged. ConnectWithSimulator below accepts such a wrapper but does not read it.
    scripting::SetWrapperNativePointer(self, QUARN_NEW(ConnectionSimulatorConfig, kMemQnet)(
        static_cast<uint32_t>(outMinDelay), static_cast<uint32_t>(outAverageDelay), static_cast<uint32_t>(inMinDelay),
        static_cast<uint32_t>(inAverageDelay), packetLossPercentage));
}
void Simulator_Dispose(ManagedObjectPtr self)
{
    QuarnDelete(Record<ConnectionSimulatorConfig>(self), kMemQnet);
    scripting::SetWrapperNativePointer(self, nullptr);
}

// NetworkTransport
void NetworkTransport_InitWithNoParameters() { QNetTransportInit(nullptr); }
// A null config, or one without a record, is no error here: Record gives null, and the module then
// gets the same argument as from InitWithNoParameters.
void NetworkTransport_InitWithParameters(ManagedObjectPtr config) { QNetTransportInit(Record<GlobalConfig>(config)); }
// Goes to the module without ManagerOrThrow, so the exception about Init is not raised here when
// nothing is started.
void NetworkTransport_Shutdown() { QNetTransportShutdown(); }
bool NetworkTransport_get_IsStarted() { return QNetTransportIsStarted(); }
uint16_t NetworkTransport_GetMaxPacketSize() { return ManagerOrThrow().GetConfig().maxPacketSize; }

// Shared by the wrappers with and without an address. The transport is checked before the
// topology, so with both missing the script sees the message about Init. A missing topology record
// has a text of its own here instead of "GetRef".
int32_t AddHost(ManagedObjectPtr topology, ManagedStringPtr ip, int32_t port)
{
    HostManager& manager = ManagerOrThrow();
    HostTopology* record = Record<HostTopology>(topology);
    if (record == nullptr)
        scripting::RaiseNullReferenceException("topology is not defined");
    EngineString address;
    // Marshalled only when there is an address. A null is passed on below as a null pointer, which
    // keeps a missing address apart from one that is merely empty.
    if (ip != nullptr)
        scripting::MarshalStringArgument(address, &ip);
    // The port is cut to 16 bits, which leaves 0 to 65535 unchanged. The address text is a local
    // and lives only until this function returns.
    return manager.AddHost(*record, ip != nullptr ? address.c_str() : nullptr, static_cast<uint16_t>(port));
}
// The last two integers are unnamed and unused. They stay in the list because arguments are passed
// by position, so the signature has to match the script's declaration.
int32_t NetworkTransport_AddHostWrapper(ManagedObjectPtr topology, ManagedStringPtr ip, int32_t port, int32_t, int32_t)
{
    return AddHost(topology, ip, port);
}
int32_t NetworkTransport_AddHostWrapperWithoutIp(ManagedObjectPtr topology, int32_t port, int32_t, int32_t)
{
    return AddHost(topology, nullptr, port);
}
bool NetworkTransport_RemoveHost(int32_t host) { return ManagerOrThrow().RemoveHost(host); }
int32_t NetworkTransport_Connect(int32_t host, ManagedStringPtr address, int32_t port, int32_t exceptionId, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    EngineString text;
    scripting::MarshalStringArgument(text, &address);
    *error = kTransportOk;
    // Tests the managed reference, because the marshalled text cannot say whether the script
    // passed null. The port goes on as a full integer, unlike in AddHost, so any range test is
    // left to the manager.
    return manager.Connect(host, address != nullptr ? text.c_str() : nullptr, port, exceptionId, *error);
}
// The player has no simulation: refused with the log line, the error left as the
// script set it.
int32_t NetworkTransport_ConnectWithSimulator(int32_t, ManagedStringPtr, int32_t, int32_t, uint8_t*, ManagedObjectPtr)
{
    // Called only for its exception, so a transport that is not started raises here as in the
    // other connect calls, before the refusal is logged.
    ManagerOrThrow();
    LogMessage("network simulation allowed only for editor or developer build or in debug mode only", 0, "", 0, 1);
    return 0;
}
// Shows a pattern shared with many calls below: the manager is resolved first, so a raise leaves
// the script's error byte untouched; then the byte is set to kTransportOk, and the manager gets it
// by reference to report a failure.
bool NetworkTransport_Disconnect(int32_t host, int32_t connection, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    return manager.Disconnect(host, connection, *error);
}
bool NetworkTransport_SendWrapper(int32_t host, int32_t connection, int32_t channel, ManagedArrayPtr buffer, int32_t size, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    // Must follow the reset of the error byte, or the reset would wipe out the code that a bad
    // buffer leaves there. A 3-byte array with size 4 ends here with false and error 8, and the
    // manager is not asked to send.
    uint8_t* bytes = SendBytes(buffer, size, error);
    if (bytes == nullptr)
        return false;
    return manager.Send(host, connection, channel, bytes, size, *error);
}
// Host, connection and channel are places to write, so the script learns from them where an event
// came from. A rejected buffer leaves these three as the script set them; received becomes 0 and
// error becomes 8.
int32_t NetworkTransport_Receive(int32_t* host, int32_t* connection, int32_t* channel, ManagedArrayPtr buffer,
    int32_t size, int32_t* received, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    // The error byte goes to the host manager as the script left it: a host warns
    // when it was not cleared before the call.
    *received = 0;
    uint8_t* bytes = ArrayBytes(buffer, size, error);
    // By its return value an unusable buffer looks like a poll that found nothing; the error byte
    // tells the two apart.
    if (bytes == nullptr)
        return kNothingEvent;
    return manager.Receive(*host, *connection, *channel, bytes, size, *received, *error);
}
// Differs from Receive in two ways: the host is an input chosen by the script, and the error byte
// is cleared before the manager sees it.
int32_t NetworkTransport_ReceiveFromHost(int32_t host, int32_t* connection, int32_t* channel, ManagedArrayPtr buffer,
    int32_t size, int32_t* received, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    *received = 0;
    // The buffer is checked before the manager is asked, so a call with a bad size does not use up
    // an event.
    uint8_t* bytes = ArrayBytes(buffer, size, error);
    if (bytes == nullptr)
        return kNothingEvent;
    return manager.ReceiveFromHost(host, *connection, *channel, bytes, size, *received, *error);
}
uint32_t NetworkTransport_GetNetworkTimestamp()
{
    // Only the exception matters here: the time comes from the clock function and not from the
    // manager.
    ManagerOrThrow();
    return TransportClockMs();
}

// A connected connection of a checked host, or null with error 1 or 2.
TransportHost* ConnectedHost(int32_t host, int32_t connection, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    TransportHost* found = manager.FindHost(host, *error);
    if (found == nullptr)
        return nullptr;
    // The range test comes before the cast: without it 65536 would become connection 0 and -1
    // would become 65535, and the question would go to a different connection.
    if (connection < 0 || connection > 0xffff || !found->IsConnected(static_cast<uint16_t>(connection)))
    {
        *error = kTransportWrongConnection;
        return nullptr;
    }
    // A non-null result proves that the number fits 16 bits, which is why the callers repeat the
    // cast without testing it again.
    return found;
}

// The 0 for a failed lookup is also a possible reading, so the script has to look at the error
// byte to tell them apart. The same goes for the other figures read through ConnectedHost.
int32_t NetworkTransport_GetCurrentRTT(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).roundTripTime) : 0;
}
// Also reached under the name GetNetworkLostPacketNum, so a change here alters both script calls.
int32_t NetworkTransport_GetIncomingPacketLossCount(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).lostPackets) : 0;
}
int32_t NetworkTransport_GetIncomingPacketCount(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).receivedPackets) : 0;
}
// The outgoing counters are read with load(), an atomic read, so each value is whole even while
// another thread adds to it. Counters read one after another need not belong to the same moment.
int32_t NetworkTransport_GetOutgoingPacketCountForConnection(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).packets.load()) : 0;
}
int32_t NetworkTransport_GetOutgoingMessageCountForConnection(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).messages.load()) : 0;
}
// Only the host has to exist: FindHost gets the error byte to report a bad id, and no connection
// is looked at.
int32_t NetworkTransport_GetOutgoingPacketCountForHost(int32_t host, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    TransportHost* found = manager.FindHost(host, *error);
    return found != nullptr ? static_cast<int32_t>(found->GetStatistics().packets.load()) : 0;
}
int32_t NetworkTransport_GetOutgoingMessageCountForHost(int32_t host, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    TransportHost* found = manager.FindHost(host, *error);
    return found != nullptr ? static_cast<int32_t>(found->GetStatistics().messages.load()) : 0;
}
// The three outputs get their defaults before any check, so they are set whichever way the call
// ends: port 0, node 0 and a network id with all 64 bits set.
ManagedStringPtr NetworkTransport_GetConnectionInfo(int32_t host, int32_t connection, int32_t* port, uint64_t* network,
    uint16_t* node, uint8_t* error)
{
    *port = 0;
    *network = ~0ull;
    *node = 0;
    // Filled only by the host's GetConnectionInfo; the refusals also return a string made from it.
    EngineString address;
    // The web-socket host keeps no such information: refused without a message.
    if (host == kWebSocketHostId)
    {
        // Called for its exception, because this branch returns before ConnectedHost would check
        // that the transport is started.
        ManagerOrThrow();
        *error = kTransportWrongOperation;
        return scripting::CreateString(address.c_str());
    }
    // Resets the error byte itself. After a successful lookup the host's own call below can still
    // report through the same byte.
    TransportHost* found = ConnectedHost(host, connection, error);
    if (found != nullptr)
        found->GetConnectionInfo(static_cast<uint16_t>(connection), address, *port, *network, *node, *error);
    return scripting::CreateString(address.c_str());
}

// The web-socket host.
int32_t AddWebSocketHost(ManagedObjectPtr topology, ManagedStringPtr ip, int32_t port)
{
    // Same order as in AddHost: transport, then topology, then address. The two functions differ
    // only in the manager call they end in, so a change to the checks belongs in both.
    HostManager& manager = ManagerOrThrow();
    HostTopology* record = Record<HostTopology>(topology);
    if (record == nullptr)
        scripting::RaiseNullReferenceException("topology is not defined");
    EngineString address;
    if (ip != nullptr)
        scripting::MarshalStringArgument(address, &ip);
    return manager.AddWebSocketHost(*record, ip != nullptr ? address.c_str() : nullptr, static_cast<uint16_t>(port));
}
int32_t NetworkTransport_AddWsHostWrapper(ManagedObjectPtr topology, ManagedStringPtr ip, int32_t port)
{
    return AddWebSocketHost(topology, ip, port);
}
int32_t NetworkTransport_AddWsHostWrapperWithoutIp(ManagedObjectPtr topology, int32_t port)
{
    return AddWebSocketHost(topology, nullptr, port);
}

int32_t NetworkTransport_Internal_ConnectEndPoint(int32_t host, ManagedArrayPtr address, int32_t length, int32_t exceptionId,
    uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    // The end point is raw bytes, not interpreted here. ArrayBytes is used rather than SendBytes,
    // so a null array gives error 8 without the log line about the data buffer.
    uint8_t* bytes = ArrayBytes(address, length, error);
    if (bytes == nullptr)
        return 0;
    return manager.ConnectEndPoint(host, bytes, length, exceptionId, *error);
}
void NetworkTransport_ConnectAsNetworkHost(int32_t host, ManagedStringPtr address, int32_t port, uint64_t network,
    uint64_t source, uint16_t node, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    EngineString text;
    scripting::MarshalStringArgument(text, &address);
    *error = kTransportOk;
    manager.ConnectAsNetworkHost(host, address != nullptr ? text.c_str() : nullptr, port, network, source, node, *error);
}
// The ids, relay slot and bandwidth figures pass through unchanged; only the address needs
// converting. Its text has to stay in scope until the manager returns, which gets a pointer into
// it.
int32_t NetworkTransport_ConnectToNetworkPeer(int32_t host, ManagedStringPtr address, int32_t port, int32_t exceptionId,
    int32_t relaySlot, uint64_t network, uint64_t source, uint16_t node, int32_t bytesPerSecond, float bucketFactor,
    uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    EngineString text;
    scripting::MarshalStringArgument(text, &address);
    *error = kTransportOk;
    return manager.ConnectToNetworkPeer(host, address != nullptr ? text.c_str() : nullptr, port, exceptionId, relaySlot,
        network, source, node, bytesPerSecond, bucketFactor, *error);
}
void NetworkTransport_DisconnectNetworkHost(int32_t host, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    manager.DisconnectNetworkHost(host, *error);
}
// Gives two separate answers: the manager's result as the return value and the outcome in the
// error byte.
int32_t NetworkTransport_ReceiveRelayEventFromHost(int32_t host, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    return manager.ReceiveRelayEventFromHost(host, *error);
}
// Same buffer checks as in SendWrapper, including the log line for a null array; only the manager
// function differs.
bool NetworkTransport_QueueMessageForSendingWrapper(int32_t host, int32_t connection, int32_t channel, ManagedArrayPtr buffer,
    int32_t size, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    uint8_t* bytes = SendBytes(buffer, size, error);
    if (bytes == nullptr)
        return false;
    return manager.QueueMessageForSending(host, connection, channel, bytes, size, *error);
}
// Takes no buffer, unlike the call above, so which messages go out is known to the manager alone.
bool NetworkTransport_SendQueuedMessages(int32_t host, int32_t connection, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    return manager.SendQueuedMessages(host, connection, *error);
}
void NetworkTransport_NotifyConnectionSendable(int32_t host, int32_t connection, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    manager.NotifyConnectionSendable(host, connection, *error);
}

// Multicast and broadcast discovery.
bool NetworkTransport_StartSendMulticast(int32_t host, int32_t channel, ManagedArrayPtr buffer, int32_t size, uint8_t* error)
{
    // Channel and bytes are given in this call only. SendMulticast adds just a connection and
    // FinishSendMulticast just the host, so what links the three is kept behind the manager, and a
    // script has to call them in that order.
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    uint8_t* bytes = ArrayBytes(buffer, size, error);
    if (bytes == nullptr)
        return false;
    return manager.StartSendMulticast(host, channel, bytes, size, *error);
}
bool NetworkTransport_SendMulticast(int32_t host, int32_t connection, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    return manager.SendMulticast(host, connection, *error);
}
bool NetworkTransport_FinishSendMulticast(int32_t host, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    return manager.FinishSendMulticast(host, *error);
}
bool NetworkTransport_StartBroadcastDiscoveryWithData(int32_t host, int32_t port, int32_t key, int32_t version,
    int32_t subversion, ManagedArrayPtr buffer, int32_t size, int32_t timeout, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    // A null array is refused with error 8 here and does not count as a broadcast without data;
    // that case has its own call below.
    uint8_t* bytes = ArrayBytes(buffer, size, error);
    if (bytes == nullptr)
        return false;
    return manager.StartBroadcastDiscovery(host, port, key, version, subversion, bytes, size, timeout, *error);
}
bool NetworkTransport_StartBroadcastDiscoveryWithoutData(int32_t host, int32_t port, int32_t key, int32_t version,
    int32_t subversion, int32_t timeout, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    // Passes null and 0 directly. Going through ArrayBytes would not work, because it treats a
    // null array as an error.
    return manager.StartBroadcastDiscovery(host, port, key, version, subversion, nullptr, 0, timeout, *error);
}
// Neither this call nor the next names a host or has an error byte: both address the manager as a
// whole.
void NetworkTransport_StopBroadcastDiscovery() { ManagerOrThrow().StopBroadcastDiscovery(); }
bool NetworkTransport_IsBroadcastDiscoveryRunning() { return ManagerOrThrow().IsBroadcastDiscoveryRunning(); }
void NetworkTransport_SetBroadcastCredentials(int32_t host, int32_t key, int32_t version, int32_t subversion, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    manager.SetBroadcastCredentials(host, key, version, subversion, *error);
}
ManagedStringPtr NetworkTransport_GetBroadcastConnectionInfo(int32_t host, int32_t* port, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    // The text is returned by value and kept in a local, so its characters are still there when
    // the managed string is made.
    EngineString address = manager.GetBroadcastConnectionInfo(host, *port, *error);
    return scripting::CreateString(address.c_str());
}
void NetworkTransport_GetBroadcastConnectionMessage(int32_t host, ManagedArrayPtr buffer, int32_t size, int32_t* received,
    uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    *received = 0;
    // received is already 0 at this point, so a refused buffer reports no bytes along with error
    // 8.
    uint8_t* bytes = ArrayBytes(buffer, size, error);
    if (bytes == nullptr)
        return;
    manager.GetBroadcastConnectionMessage(host, bytes, size, *received, *error);
}

// Counters and statistics.
int32_t NetworkTransport_GetRemoteDelayTimeMS(int32_t host, int32_t connection, int32_t remoteTime, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    // Does not use ConnectedHost: only the number's range is tested here, and GetRemoteDelay gets
    // the error byte to report anything further.
    TransportHost* found = manager.FindHost(host, *error);
    if (found == nullptr || connection < 0 || connection > 0xffff)
    {
        // If the host was not found, the error from FindHost is kept; only a known host with a
        // number outside 0 to 65535 gets the connection error.
        if (found != nullptr)
            *error = kTransportWrongConnection;
        return 0;
    }
    // The time is turned to unsigned with its bits kept, so a timestamp above 2147483647, which is
    // negative when a script holds it in an int, is restored: -1 becomes 4294967295.
    return static_cast<int32_t>(found->GetRemoteDelay(static_cast<uint16_t>(connection), static_cast<uint32_t>(remoteTime), *error));
}
// The manager looks the host up itself, so there is no FindHost here and the error byte goes
// straight to it.
int32_t NetworkTransport_GetIncomingMessageQueueSize(int32_t host, uint8_t* error)
{
    return static_cast<int32_t>(ManagerOrThrow().GetIncomingMessageQueueSize(host, *error));
}
int32_t NetworkTransport_GetOutgoingMessageQueueSize(int32_t host, uint8_t* error)
{
    return static_cast<int32_t>(ManagerOrThrow().GetOutgoingMessageQueueSize(host, *error));
}
// Hands out the peerLossRate stored in the connection; nothing is calculated here. The next call
// does the same with peerOverflowRate.
int32_t NetworkTransport_GetOutgoingPacketNetworkLossPercent(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? found->GetConnection(static_cast<uint16_t>(connection)).peerLossRate : 0;
}
int32_t NetworkTransport_GetOutgoingPacketOverflowLossPercent(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? found->GetConnection(static_cast<uint16_t>(connection)).peerOverflowRate : 0;
}
// Gives the limiter's current rate and not the configured initialBandwidth.
int32_t NetworkTransport_GetMaxAllowedBandwidth(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).limiter.currentRate) : 0;
}
int32_t NetworkTransport_GetAckBufferCount(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    if (found == nullptr)
        return 0;
    // Taken once the host is known and held until the count has been computed, since the return
    // expression is evaluated before the lock's destructor runs. No other binding here takes the
    // protocol lock itself.
    MutexAutoLock hostLock(found->GetProtocolLock());
    return static_cast<int32_t>(found->GetAckBufferCount(static_cast<uint16_t>(connection), *error));
}
// Differs from GetCurrentRTT only in the case of its last letters. Both names are registered for
// scripts, so both have to stay.
int32_t NetworkTransport_GetCurrentRtt(int32_t host, int32_t connection, uint8_t* error)
{
    return NetworkTransport_GetCurrentRTT(host, connection, error);
}
int32_t NetworkTransport_GetNetworkLostPacketNum(int32_t host, int32_t connection, uint8_t* error)
{
    return NetworkTransport_GetIncomingPacketLossCount(host, connection, error);
}
// A total kept by the manager, so it needs no host and has no error byte.
int32_t NetworkTransport_GetIncomingPacketDropCountForAllHosts()
{
    return static_cast<int32_t>(ManagerOrThrow().GetDroppedPacketCount());
}
int32_t NetworkTransport_GetIncomingPacketCountForAllHosts()
{
    return static_cast<int32_t>(ManagerOrThrow().GetReceivedPacketCount());
}
// The five calls from here each read one of the manager's send totals. Packets, messages, user
// bytes, system bytes and full bytes can also be read per host and per connection through other
// calls.
int32_t NetworkTransport_GetOutgoingPacketCount() { return static_cast<int32_t>(ManagerOrThrow().GetSendCounters().packets.load()); }
int32_t NetworkTransport_GetOutgoingMessageCount() { return static_cast<int32_t>(ManagerOrThrow().GetSendCounters().messages.load()); }
int32_t NetworkTransport_GetOutgoingUserBytesCount() { return static_cast<int32_t>(ManagerOrThrow().GetSendCounters().userBytes.load()); }
int32_t NetworkTransport_GetOutgoingSystemBytesCount()
{
    return static_cast<int32_t>(ManagerOrThrow().GetSendCounters().systemBytes.load());
}
int32_t NetworkTransport_GetOutgoingFullBytesCount() { return static_cast<int32_t>(ManagerOrThrow().GetSendCounters().fullBytes.load()); }

// Lookup for the three per-host byte counts. The pointer leads into the host, so the callers read
// it at once and do not store it.
const SendStatistics* HostStatistics(int32_t host, uint8_t* error)
{
    HostManager& manager = ManagerOrThrow();
    *error = kTransportOk;
    TransportHost* found = manager.FindHost(host, *error);
    return found != nullptr ? &found->GetStatistics() : nullptr;
}
int32_t NetworkTransport_GetOutgoingUserBytesCountForHost(int32_t host, uint8_t* error)
{
    const SendStatistics* statistics = HostStatistics(host, error);
    return statistics != nullptr ? static_cast<int32_t>(statistics->userBytes.load()) : 0;
}
int32_t NetworkTransport_GetOutgoingSystemBytesCountForHost(int32_t host, uint8_t* error)
{
    const SendStatistics* statistics = HostStatistics(host, error);
    return statistics != nullptr ? static_cast<int32_t>(statistics->systemBytes.load()) : 0;
}
int32_t NetworkTransport_GetOutgoingFullBytesCountForHost(int32_t host, uint8_t* error)
{
    const SendStatistics* statistics = HostStatistics(host, error);
    return statistics != nullptr ? static_cast<int32_t>(statistics->fullBytes.load()) : 0;
}
// Goes through ConnectedHost, so the count can be read only while the connection is up; otherwise
// the result is 0 with the error set.
int32_t NetworkTransport_GetOutgoingUserBytesCountForConnection(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).userBytes.load()) : 0;
}
int32_t NetworkTransport_GetOutgoingSystemBytesCountForConnection(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).systemBytes.load()) : 0;
}
int32_t NetworkTransport_GetOutgoingFullBytesCountForConnection(int32_t host, int32_t connection, uint8_t* error)
{
    TransportHost* found = ConnectedHost(host, connection, error);
    return found != nullptr ? static_cast<int32_t>(found->GetConnection(static_cast<uint16_t>(connection)).fullBytes.load()) : 0;
}
// The fourth integer is ignored; the other three go to the manager as they are.
void NetworkTransport_SetPacketStat(int32_t direction, int32_t index, int32_t count, int32_t)
{
    ManagerOrThrow().SetPacketStat(direction, index, count);
}

// Fixed answers: nothing else happens.
int32_t NetworkTransport_GetCurrentIncomingMessageAmount() { return 0; }
int32_t NetworkTransport_GetCurrentOutgoingMessageAmount() { return 0; }
// None of the fixed answers asks for the manager, so they work before Init, and the error byte
// keeps whatever the script put there.
int32_t NetworkTransport_GetPacketSentRate(int32_t, int32_t, uint8_t*) { return 0; }
int32_t NetworkTransport_GetPacketReceivedRate(int32_t, int32_t, uint8_t*) { return 0; }
int32_t NetworkTransport_GetRemotePacketReceivedRate(int32_t, int32_t, uint8_t*) { return 0; }
int32_t NetworkTransport_GetNetIOTimeuS() { return 0; }

// Scene ids: one process-wide counter from 1.
int32_t s_NextSceneId = 1;
// Keeps later ids above one that is already in use. Starting from 1, AddSceneId(5) moves the
// counter to 6, and AddSceneId(3) after it changes nothing.
void NetworkTransport_AddSceneId(int32_t id)
{
    if (s_NextSceneId <= id)
        s_NextSceneId = id + 1;
}
// Hands out the present value and then steps on: after AddSceneId(5) on a fresh counter, two calls
// give 6 and 7. No started transport is needed.
int32_t NetworkTransport_GetNextSceneId() { return s_NextSceneId++; }
ManagedStringPtr NetworkTransport_GetAssetId(ManagedObjectPtr) { return scripting::CreateString(""); }

// Each macro builds both halves of an entry from one word: CONFIG_CALL(AddChannel) gives the
// script name ending in ConnectionConfigInternal::AddChannel and the function
// ConnectionConfig_AddChannel. The C++ names are therefore part of the lookup: renaming a function
// without its entry fails to compile, and renaming both changes the name that scripts are matched
// against.
#define CONFIG_CALL(name) {"QuarnEngine.Networking.ConnectionConfigInternal::" #name, Fn(ConnectionConfig_##name)}
#define TOPOLOGY_CALL(name) {"QuarnEngine.Networking.HostTopologyInternal::" #name, Fn(HostTopology_##name)}
#define GLOBAL_CALL(name) {"QuarnEngine.Networking.GlobalConfigInternal::" #name, Fn(GlobalConfig_##name)}
#define TRANSPORT_CALL(name) {"QuarnEngine.Networking.NetworkTransport::" #name, Fn(NetworkTransport_##name)}
// A binding in this table is what scripts can reach, so a new function needs an entry as well. The
// two simulator entries are spelled out because .ctor cannot be pasted into an identifier and
// their functions use the prefix Simulator_.
const InternalCallEntry kTransportCalls[] = {
    CONFIG_CALL(InitWrapper),
    CONFIG_CALL(AddChannel),
    CONFIG_CALL(get_ChannelSize),
    CONFIG_CALL(GetChannel),
    CONFIG_CALL(InitPacketSize),
    CONFIG_CALL(InitFragmentSize),
    CONFIG_CALL(InitMinUpdateTimeout),
    CONFIG_CALL(InitMaxSentMessageQueueSize),
    CONFIG_CALL(InitDisconnectTimeout),
    CONFIG_CALL(InitResendTimeout),
    CONFIG_CALL(InitConnectTimeout),
    CONFIG_CALL(InitPingTimeout),
    CONFIG_CALL(InitReducedPingTimeout),
    CONFIG_CALL(InitAllCostTimeout),
    CONFIG_CALL(InitNetworkDropThreshold),
    CONFIG_CALL(InitOverflowDropThreshold),
    CONFIG_CALL(InitMaxConnectionAttempt),
    CONFIG_CALL(InitAckDelay),
    CONFIG_CALL(InitSendDelay),
    CONFIG_CALL(InitMaxCombinedReliableMessageSize),
    CONFIG_CALL(InitMaxCombinedReliableMessageCount),
    CONFIG_CALL(InitAcksType),
    CONFIG_CALL(InitUsePlatformSpecificProtocols),
    CONFIG_CALL(InitInitialBandwidth),
    CONFIG_CALL(InitBandwidthPeakFactor),
    CONFIG_CALL(InitWebSocketReceiveBufferMaxSize),
    CONFIG_CALL(InitUdpSocketReceiveBufferMaxSize),
    CONFIG_CALL(InitSSLCertFilePath),
    CONFIG_CALL(InitSSLPrivateKeyFilePath),
    CONFIG_CALL(InitSSLCAFilePath),
    CONFIG_CALL(Dispose),
    TOPOLOGY_CALL(InitWrapper),
    TOPOLOGY_CALL(AddSpecialConnectionConfigWrapper),
    TOPOLOGY_CALL(InitReceivedPoolSize),
    TOPOLOGY_CALL(InitSentMessagePoolSize),
    TOPOLOGY_CALL(InitMessagePoolSizeGrowthFactor),
    TOPOLOGY_CALL(Dispose),
    GLOBAL_CALL(InitWrapper),
    GLOBAL_CALL(InitReactorModel),
    GLOBAL_CALL(InitMaxHosts),
    GLOBAL_CALL(InitThreadPoolSize),
    GLOBAL_CALL(InitThreadAwakeTimeout),
    GLOBAL_CALL(InitReactorMaximumReceivedMessages),
    GLOBAL_CALL(InitReactorMaximumSentMessages),
    GLOBAL_CALL(InitMaxPacketSize),
    GLOBAL_CALL(InitMinTimerTimeout),
    GLOBAL_CALL(InitMaxTimerTimeout),
    GLOBAL_CALL(InitMinNetSimulatorTimeout),
    GLOBAL_CALL(InitMaxNetSimulatorTimeout),
    GLOBAL_CALL(Dispose),
    {"QuarnEngine.Networking.ConnectionSimulatorConfig::.ctor", Fn(Simulator_ctor)},
    {"QuarnEngine.Networking.ConnectionSimulatorConfig::Dispose", Fn(Simulator_Dispose)},
    TRANSPORT_CALL(InitWithNoParameters),
    TRANSPORT_CALL(InitWithParameters),
    TRANSPORT_CALL(Shutdown),
    TRANSPORT_CALL(get_IsStarted),
    TRANSPORT_CALL(GetMaxPacketSize),
    TRANSPORT_CALL(AddHostWrapper),
    TRANSPORT_CALL(AddHostWrapperWithoutIp),
    TRANSPORT_CALL(RemoveHost),
    TRANSPORT_CALL(Connect),
    TRANSPORT_CALL(ConnectWithSimulator),
    TRANSPORT_CALL(Disconnect),
    TRANSPORT_CALL(SendWrapper),
    TRANSPORT_CALL(Receive),
    TRANSPORT_CALL(ReceiveFromHost),
    TRANSPORT_CALL(GetNetworkTimestamp),
    TRANSPORT_CALL(GetCurrentRTT),
    TRANSPORT_CALL(GetIncomingPacketLossCount),
    TRANSPORT_CALL(GetIncomingPacketCount),
    TRANSPORT_CALL(GetOutgoingPacketCountForConnection),
    TRANSPORT_CALL(GetOutgoingMessageCountForConnection),
    TRANSPORT_CALL(GetOutgoingPacketCountForHost),
    TRANSPORT_CALL(GetOutgoingMessageCountForHost),
    TRANSPORT_CALL(GetConnectionInfo),
    TRANSPORT_CALL(AddWsHostWrapper),
    TRANSPORT_CALL(AddWsHostWrapperWithoutIp),
    TRANSPORT_CALL(Internal_ConnectEndPoint),
    TRANSPORT_CALL(ConnectAsNetworkHost),
    TRANSPORT_CALL(ConnectToNetworkPeer),
    TRANSPORT_CALL(DisconnectNetworkHost),
    TRANSPORT_CALL(ReceiveRelayEventFromHost),
    TRANSPORT_CALL(QueueMessageForSendingWrapper),
    TRANSPORT_CALL(SendQueuedMessages),
    TRANSPORT_CALL(NotifyConnectionSendable),
    TRANSPORT_CALL(StartSendMulticast),
    TRANSPORT_CALL(SendMulticast),
    TRANSPORT_CALL(FinishSendMulticast),
    TRANSPORT_CALL(StartBroadcastDiscoveryWithData),
    TRANSPORT_CALL(StartBroadcastDiscoveryWithoutData),
    TRANSPORT_CALL(StopBroadcastDiscovery),
    TRANSPORT_CALL(IsBroadcastDiscoveryRunning),
    TRANSPORT_CALL(SetBroadcastCredentials),
    TRANSPORT_CALL(GetBroadcastConnectionInfo),
    TRANSPORT_CALL(GetBroadcastConnectionMessage),
    TRANSPORT_CALL(GetRemoteDelayTimeMS),
    TRANSPORT_CALL(GetIncomingMessageQueueSize),
    TRANSPORT_CALL(GetOutgoingMessageQueueSize),
    TRANSPORT_CALL(GetOutgoingPacketNetworkLossPercent),
    TRANSPORT_CALL(GetOutgoingPacketOverflowLossPercent),
    TRANSPORT_CALL(GetMaxAllowedBandwidth),
    TRANSPORT_CALL(GetAckBufferCount),
    TRANSPORT_CALL(GetCurrentRtt),
    TRANSPORT_CALL(GetNetworkLostPacketNum),
    TRANSPORT_CALL(GetIncomingPacketDropCountForAllHosts),
    TRANSPORT_CALL(GetIncomingPacketCountForAllHosts),
    TRANSPORT_CALL(GetOutgoingPacketCount),
    TRANSPORT_CALL(GetOutgoingMessageCount),
    TRANSPORT_CALL(GetOutgoingUserBytesCount),
    TRANSPORT_CALL(GetOutgoingSystemBytesCount),
    TRANSPORT_CALL(GetOutgoingFullBytesCount),
    TRANSPORT_CALL(GetOutgoingUserBytesCountForHost),
    TRANSPORT_CALL(GetOutgoingSystemBytesCountForHost),
    TRANSPORT_CALL(GetOutgoingFullBytesCountForHost),
    TRANSPORT_CALL(GetOutgoingUserBytesCountForConnection),
    TRANSPORT_CALL(GetOutgoingSystemBytesCountForConnection),
    TRANSPORT_CALL(GetOutgoingFullBytesCountForConnection),
    TRANSPORT_CALL(SetPacketStat),
    TRANSPORT_CALL(GetCurrentIncomingMessageAmount),
    TRANSPORT_CALL(GetCurrentOutgoingMessageAmount),
    TRANSPORT_CALL(GetPacketSentRate),
    TRANSPORT_CALL(GetPacketReceivedRate),
    TRANSPORT_CALL(GetRemotePacketReceivedRate),
    TRANSPORT_CALL(GetNetIOTimeuS),
    TRANSPORT_CALL(AddSceneId),
    TRANSPORT_CALL(GetNextSceneId),
    TRANSPORT_CALL(GetAssetId),
};
#undef CONFIG_CALL
#undef TOPOLOGY_CALL
#undef GLOBAL_CALL
#undef TRANSPORT_CALL
} // namespace

// Has to run before a script first calls one of these methods, since the runtime finds the
// functions through the registered names.
void RegisterTransportInternalCalls()
{
    RegisterTable(kTransportCalls);
}

// Returns the names in table order. The pointers lead to string literals, which live as long as
// the program, so they stay valid after the vector is gone.
std::vector<const char*> GetTransportInternalCallNames()
{
    std::vector<const char*> names;
    for (const InternalCallEntry& entry : kTransportCalls)
        names.push_back(entry.name);
    return names;
}

// Puts back the starting value, so that ids handed out or reserved by an earlier test do not shift
// those of the next one.
void ResetTransportSceneIdsForTests()
{
    s_NextSceneId = 1;
}

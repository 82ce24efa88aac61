/*
 * Runs one peer of a multiplayer session, as server, client or neither, on top of the network kit
 * behind m_Peer. NetworkUpdate is the pump: it drains received packets into ProcessPacket, which
 * answers handshakes, applies state and reports to scripts through the sink, and then sends the
 * view states that are due. A server numbers its players, hands out view ID batches and keeps
 * buffered RPCs to replay to newcomers; a peer becomes a client when the initialization message
 * arrives. m_PeerType picks the branch in many methods, while m_Packet and m_Stream are scratch
 * state shared between them. Disconnect puts the session state back to its start.
 */
#include "Modules/networking/NetworkManager.h"

#include "Modules/networking/ConnectionTester.h"
#include "Modules/networking/MasterServer.h"
#include "Modules/networking/NetworkLog.h"
#include "Modules/networking/NetworkView.h"
#include "Modules/networking/Ping.h"
#include "Modules/networking/ProxyMessages.h"
#include "Modules/networking/kit/RakPeer.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace networking
{
namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogPlain = 4;
// Clients are numbered from 1, because AddNewClient increments m_LastAssignedPlayerID from 0
// before using it, so 0 stays the server's own number. -1 stands for "no player" throughout.
constexpr int32_t kServerPlayerID = 0;
// The server resets its allocator with this size and sends it in the initialization message; a
// client takes the size from there and not from this constant.
constexpr int32_t kBatchSize = 50;
constexpr uint32_t kConnectAttempts = 12;
constexpr uint32_t kConnectIntervalMs = 500;
// These three values are the first byte of the manager's own packets. The sending side writes them
// and ProcessPacket switches on them, so both peers have to agree on the numbers, and none may
// collide with an identifier the switch already handles.
constexpr uint8_t kInitialization = 129;
constexpr uint8_t kInitializationRequest = 131;
constexpr uint8_t kRemoveRPCs = 130;
constexpr int32_t kProtocolVersion = 1;

// A call finds its handler by name on the other peer, so the string used for sending has to equal
// the one registered in the constructor there.
const char* const kRequestViewIDBatch = "__RPCRequestViewIDBatch";
const char* const kReceiveViewIDBatch = "__RPCReceiveViewIDBatch";

// The caller still owns the va_list and has to end it. A closed gate returns before any
// formatting, so muted debug lines cost little beyond their arguments. Text past 1023 characters
// is cut, as vsnprintf keeps the last byte for the terminator.
void LogGated(bool enabled, int32_t mode, const char* format, va_list arguments, int32_t contextID = 0)
{
    if (!enabled)
        return;
    char text[1024];
    vsnprintf(text, sizeof(text), format, arguments);
    LogMessage(text, 0, "", 0, mode, contextID);
}

// The connection lifecycle's script messages: a player's number arrives as a
// NetworkPlayer, a disconnection's and a failure's number as the managed type that
// names it (a script method may take the number as an int all the same).
MessageDescriptor kOnServerInitializedMessage("OnServerInitialized", MessageOption::ScriptCallable,
                                              &MessageParameterTypes::Int, "NetworkPlayer");
MessageDescriptor kOnPlayerConnectedMessage("OnPlayerConnected", MessageOption::ScriptCallable,
                                            &MessageParameterTypes::Int, "NetworkPlayer");
MessageDescriptor kOnConnectedToServerMessage("OnConnectedToServer", MessageOption::ScriptCallable);
MessageDescriptor kOnPlayerDisconnectedMessage("OnPlayerDisconnected", MessageOption::ScriptCallable,
                                               &MessageParameterTypes::Int, "NetworkPlayer");
MessageDescriptor kOnDisconnectedFromServerMessage("OnDisconnectedFromServer", MessageOption::ScriptCallable,
                                                   &MessageParameterTypes::Int, "NetworkDisconnection");
MessageDescriptor kOnFailedToConnectMessage("OnFailedToConnect", MessageOption::ScriptCallable,
                                            &MessageParameterTypes::Int, "NetworkConnectionError");

// The switch has no default, which lets the compiler warn when a new enumerator lacks a descriptor
// here.
const MessageDescriptor& ScriptMessageDescriptor(LegacyScriptMessage message)
{
    switch (message)
    {
        case LegacyScriptMessage::kOnServerInitialized: return kOnServerInitializedMessage;
        case LegacyScriptMessage::kOnPlayerConnected: return kOnPlayerConnectedMessage;
        case LegacyScriptMessage::kOnConnectedToServer: return kOnConnectedToServerMessage;
        case LegacyScriptMessage::kOnPlayerDisconnected: return kOnPlayerDisconnectedMessage;
        case LegacyScriptMessage::kOnDisconnectedFromServer: return kOnDisconnectedFromServerMessage;
        case LegacyScriptMessage::kOnFailedToConnect: return kOnFailedToConnectMessage;
    }
    // Reached just for a value outside the enumerators; a returned reference has to name some
    // existing descriptor.
    return kOnConnectedToServerMessage;
}

// The player's sink: every active GameObject hears the message.
void SendToEveryActiveGameObject(void*, LegacyScriptMessage message, bool hasArgument, int32_t argument)
{
    MessageData data;
    if (hasArgument)
        data.SetInt(&MessageParameterTypes::Int, argument);
    SendMessageToEveryActiveGameObject(ScriptMessageDescriptor(message), data);
}

// Counts from an arbitrary start and is unaffected by changes to the system's date, so differences
// between two readings are usable as elapsed time. 12 s and 500000000 ns give 12.5. The ignored
// pointer makes the signature fit SecondsClock.
double MonotonicSeconds(void*)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
} // namespace

// The spelling has to stay the same as in the message descriptors above, since scripts are matched
// by those names. A value outside the enumeration gives an empty string.
const char* LegacyScriptMessageName(LegacyScriptMessage message)
{
    switch (message)
    {
        case LegacyScriptMessage::kOnServerInitialized: return "OnServerInitialized";
        case LegacyScriptMessage::kOnPlayerConnected: return "OnPlayerConnected";
        case LegacyScriptMessage::kOnConnectedToServer: return "OnConnectedToServer";
        case LegacyScriptMessage::kOnPlayerDisconnected: return "OnPlayerDisconnected";
        case LegacyScriptMessage::kOnDisconnectedFromServer: return "OnDisconnectedFromServer";
        case LegacyScriptMessage::kOnFailedToConnect: return "OnFailedToConnect";
    }
    return "";
}

// The handlers are static, so each registration passes this as user data and the handler casts it
// back. Disconnect at the end brings the fields to their idle values; m_PeerType is not yet server
// or client there unless its initializer says so, and no sink is set by the constructor itself.
NetworkManager::NetworkManager() : m_WallClock(&MonotonicSeconds)
{
    m_Peer = CreateRakPeer();
    m_Peer->RegisterAsRemoteProcedureCall(kReceiveViewIDBatch, &NetworkManager::RPCReceiveViewIDBatch, this);
    m_Peer->RegisterAsRemoteProcedureCall(kRequestViewIDBatch, &NetworkManager::RPCRequestViewIDBatch, this);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCNetworkInstantiate", &NetworkManager::RPCNetworkInstantiate, this);
    m_Peer->RegisterAsRemoteProcedureCall("__RPCNetworkDestroy", &NetworkManager::RPCNetworkDestroy, this);
    m_Peer->SetOccasionalPing(true);
    Disconnect(0, true);
}

// Views may outlive the manager, so they are told to let go first. A running ping job is waited
// for before the peer goes. The pings still in m_Pings were not handed to a job, so the reference
// QueuePing took for them is dropped here.
NetworkManager::~NetworkManager()
{
    // The loop walks the live list, so DetachFromManager must not take the view out of m_AllViews
    // while it runs.
    for (NetworkView* view : m_AllViews)
        view->DetachFromManager();
    FinishPing();
    DestroyRakPeer(m_Peer);
    ClearRPCBuffer();
    for (Ping* ping : m_Pings)
        ping->Release();
}

// One sink at a time: a new one replaces the old, and a null sink silences the script messages.
// The user data is handed back unchanged on each message and has to stay valid as long as the sink
// is set.
void NetworkManager::SetScriptMessageSink(LegacyScriptMessageSink sink, void* userData)
{
    m_Sink = sink;
    m_SinkData = userData;
}

void NetworkManager::SetWallClock(SecondsClock clock, void* userData)
{
    // A null clock restores the monotonic default, and its user data is cleared along with it so
    // that no stale pointer is kept.
    m_WallClock = clock != nullptr ? clock : &MonotonicSeconds;
    m_WallClockData = clock != nullptr ? userData : nullptr;
}

void NetworkManager::SendToScripts(LegacyScriptMessage message)
{
    if (m_Sink != nullptr)
        m_Sink(m_SinkData, message, false, 0);
}

// The flag set to true tells the sink that the argument counts; in the overload without one the 0
// is mere filler and must not be read as player 0.
void NetworkManager::SendToScripts(LegacyScriptMessage message, int32_t argument)
{
    if (m_Sink != nullptr)
        m_Sink(m_SinkData, message, true, argument);
}

// The thresholds rise with the debug level: errors from 0, LogInfo from 1, LogFull from 2. At
// level 1 errors and info lines appear and full lines do not; a negative level mutes errors as
// well. Lines that have to appear at any level go through LogDirect.
void NetworkManager::LogError(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    LogGated(m_DebugLevel >= 0, kLogError, format, arguments);
    va_end(arguments);
}

// Shares the threshold of LogError and hands contextID on to LogMessage, where LogError leaves it
// at 0.
void NetworkManager::LogErrorFor(int32_t contextID, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    LogGated(m_DebugLevel >= 0, kLogError, format, arguments, contextID);
    va_end(arguments);
}

void NetworkManager::LogInfo(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    LogGated(m_DebugLevel >= 1, kLogPlain, format, arguments);
    va_end(arguments);
}

void NetworkManager::LogFull(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    LogGated(m_DebugLevel >= 2, kLogPlain, format, arguments);
    va_end(arguments);
}

void NetworkManager::LogFullFor(int32_t contextID, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    LogGated(m_DebugLevel >= 2, kLogPlain, format, arguments, contextID);
    va_end(arguments);
}

// Takes a reference that belongs to the queue from here on. It is passed on when the job is
// scheduled, or released by the destructor if the ping is still waiting then. The caller keeps its
// own reference.
void NetworkManager::QueuePing(Ping* ping)
{
    ping->Retain();
    // With no ping running and none waiting it starts at once; otherwise the update
    // starts it after the ones before it.
    if (m_Pings.empty() && JobQueueExists() && IsFenceDone(m_PingFence))
    {
        ScheduleJob(m_PingFence, &RunPing, ping, 0);
        return;
    }
    m_Pings.push_back(ping);
}

// Expects to be called regularly, since timeouts, the connection tester, queued pings, packets and
// state sends all advance here. With the message queue paused nothing is received, yet the rest
// still runs.
void NetworkManager::NetworkUpdate()
{
    m_Packet = m_MessageQueueRunning ? m_Peer->Receive() : nullptr;
    // Both times are cut to whole seconds before subtracting, so the failure comes somewhere
    // between just over 5 and 6 seconds after the last ping: a start at 10.9 fails at 16.0, and so
    // does a start at 10.0.
    if (m_NatConnectPending && int64_t(WallSeconds()) - int64_t(m_NatConnectStart) > 5)
    {
        // Cleared before scripts hear of the failure, so the timeout is reported once and a
        // handler may start another attempt without having its flag overwritten.
        m_NatConnectPending = false;
        LogError("Unable to connect internally to NAT target(s), no response.");
        SendToScripts(LegacyScriptMessage::kOnFailedToConnect, kConnectionNoNatResponse);
    }
    ConnectionTesterUpdate();
    // One ping at a time; the queue's reference goes to the job, which drops it.
    if (!m_Pings.empty() && JobQueueExists() && IsFenceDone(m_PingFence))
    {
        Ping* ping = m_Pings.front();
        m_Pings.erase(m_Pings.begin());
        ScheduleJob(m_PingFence, &RunPing, ping, 0);
    }
    while (m_Packet != nullptr)
    {
        // An empty packet is treated as identifier 0 instead of reading past its data.
        uint8_t identifier = m_Packet->length > 0 ? m_Packet->data[0] : 0;
        // A timestamped packet starts with the timestamp identifier and 8 bytes of time, which
        // puts the real identifier at index 9. The length must therefore be at least 10 before
        // that byte is read.
        if (identifier == kIdTimestamp && m_Packet->length > 9)
            identifier = m_Packet->data[9];
        // The master server's traffic comes through the same peer, so it is offered the packet
        // first; what it takes does not reach ProcessPacket.
        if (!RoutePacketToMasterServer())
            ProcessPacket(identifier);
        // m_Packet and its data are given back here, so a handler that needs anything from them
        // later has to copy it.
        m_Peer->DeallocatePacket(m_Packet);
        // The flag is tested again for each packet: if a handler or script pauses the queue, the
        // loop stops after the packet in hand and the rest stay with the peer.
        m_Packet = m_MessageQueueRunning ? m_Peer->Receive() : nullptr;
    }
    // With nobody to send to the pass waits: the first player gets the states at once.
    // A pass is due once now passes 1/rate after the last one, so a negative rate
    // sends every frame; a rate of 0 never does.
    if (m_PeerType != kPeerDisconnected && m_Sendrate != 0.0f && !m_Players.empty())
    {
        const double now = GetTime();
        // A negative last time means no pass has happened in this session, so the first one is due
        // at once. At a rate of 20 the next is due 0.05 seconds later.
        if (m_LastStateSendTime < 0.0 || now - m_LastStateSendTime >= 1.0 / double(m_Sendrate))
        {
            // Set to the current time and not advanced by one interval, so a long frame leads to
            // one pass and no burst of catch-up sends.
            m_LastStateSendTime = now;
            SendStateUpdates();
        }
    }
    // No yield to the peer follows: the kit has no thread of its own, it does its work
    // inside Receive and the sends.
}

// Walks just the synchronised views. A server sends every view whose group is enabled and leaves
// the owner out, as the owner is where that state came from; a client sends the views it owns, to
// the server alone. This matches what ReceiveStateUpdate accepts.
void NetworkManager::SendStateUpdates()
{
    const SystemAddress local = GetLocalAddress();
    // A copy: sending may log, and nothing here may change the list while it runs.
    const std::vector<NetworkView*> views = m_Sources;
    for (NetworkView* view : views)
    {
        if (!IsGlobalSendingEnabled(view->GetGroup()))
            continue;
        if (m_PeerType == kPeerServer)
            view->SendStateToAllButOwner();
        else if (m_PeerType == kPeerClient && view->GetOwnerAddress() == local)
            view->SendState(m_ServerAddress, false);
    }
}

// Searches both source lists but not m_AllViews, so a view that was added without AddSourceView is
// not found. A miss is logged even at a muted debug level, which makes this unfit for merely
// testing whether an ID is free. The result is borrowed and may be null.
NetworkView* NetworkManager::FindView(const NetworkViewID& viewID) const
{
    for (const std::vector<NetworkView*>* list : {&m_Sources, &m_NonSyncSources})
        for (NetworkView* view : *list)
            if (view->GetViewID() == viewID)
                return view;
    LogDirect(kLogError, "View ID %s not found during lookup. Strange behaviour may occur", ViewIDText(viewID).c_str());
    return nullptr;
}

// Looks through all registered views, including those in neither source list, and goes one past
// the largest scene ID. Scene IDs 3 and 7 give 8, leaving the gap unused; with no scene views the
// result is 1, so 0 stays free to mean "no ID".
NetworkViewID NetworkManager::NextSceneViewID() const
{
    uint32_t largest = 0;
    for (const NetworkView* view : m_AllViews)
        if (view->GetViewID().kind == 1)
            largest = std::max(largest, view->GetViewID().id);
    NetworkViewID next;
    next.id = largest + 1;
    next.kind = 1;
    return next;
}

// Keeps the proposed ID when it is a scene ID, is not zero and no other source view carries it;
// the view itself is exempt, so checking an ID it already holds succeeds. Otherwise a fresh ID is
// returned. Nothing is assigned here: the caller has to store the result.
NetworkViewID NetworkManager::ValidateSceneViewID(const NetworkView& view, const NetworkViewID& proposed) const
{
    bool valid = proposed.kind == 1 && proposed.id != 0;
    for (const std::vector<NetworkView*>* list : {&m_Sources, &m_NonSyncSources})
        for (const NetworkView* other : *list)
            if (valid && other != &view && other->GetViewID() == proposed)
                valid = false;
    if (valid)
        return proposed;
    LogDirect(kLogPlain, "Fixing invalid scene view ID %s", ViewIDText(proposed).c_str());
    return NextSceneViewID();
}

// Checks an update in stages before a view sees it: the header must be readable, the view must
// exist, the group must be open for this sender, and the sender must have the right to move the
// view. The stream is then handed over positioned just after the view ID, so the view reads its
// own data from there.
void NetworkManager::ReceiveStateUpdate()
{
    BitStream message(m_Packet->data, m_Packet->length);
    uint8_t identifier = 0;
    // Seconds on the sender's clock; -1 when the optional prefix is not there.
    double timestamp = -1.0;
    NetworkViewID viewID;
    const SystemAddress sender = m_Packet->systemAddress;
    bool read = message.ReadUInt8(identifier);
    if (read && identifier == kIdTimestamp)
    {
        uint64_t milliseconds = 0;
        read = message.ReadUInt64(milliseconds) && message.ReadUInt8(identifier);
        // Milliseconds on the wire become seconds: 1500 gives 1.5. If the read failed the value is
        // meaningless, but the check below returns before it is used.
        timestamp = double(milliseconds) / 1000.0;
    }
    // A failed read would name the zero ID, which every view not yet given an ID
    // carries: such an update is refused whole rather than applied to one of them.
    if (!read || !ReadCompactViewID(message, viewID))
    {
        LogError("Received malformed state update from %s", AddressText(sender, true).c_str());
        return;
    }
    // -1 when the sender is not in the player list. Such a sender also fails the receiving check
    // below, so its update is ignored there.
    const int32_t senderID = GetPlayerIDFromAddress(sender);
    NetworkView* view = FindView(viewID);
    if (view == nullptr)
    {
        LogError("Received state update for view id' %s' but the NetworkView doesn't exist", ViewIDText(viewID).c_str());
        return;
    }
    if (!IsReceivingEnabled(sender, view->GetGroup()))
    {
        LogFullFor(view->GetInstanceID(),
                   "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                   ViewIDText(viewID).c_str(), view->GetGroup());
        return;
    }
    // A client takes state from the server alone, and not for a view it owns itself, because its
    // own copy is the source of that state.
    if (m_PeerType == kPeerClient)
    {
        if (view->GetOwnerAddress().binaryAddress != 0)
        {
            LogError("State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        if (sender != m_ServerAddress)
        {
            LogError("State update was received from someone else than the server. Packet was ignored. Sender was %s",
                     AddressText(sender, true).c_str());
            return;
        }
    }
    // On a server only the player a view's ID was given to moves it: the update comes
    // from an unchecked peer, and this player's own peers only send their own views.
    else if (m_PeerType != kPeerServer || senderID == -1 || m_Allocator.FindOwner(viewID) != senderID)
    {
        LogError("Refused a state update for view ID %s from player %d, who does not own it", ViewIDText(viewID).c_str(),
                 senderID);
        return;
    }
    view->ReceiveState(message, identifier, senderID, timestamp);
}

// Goes further than Disconnect, which keeps settings meant to outlast a session: here the view ID
// minimum, the connection limit and the endpoints are put back too. The ping job is waited for
// last.
void NetworkManager::NetworkShutdown()
{
    Disconnect(100, true);
    m_MinimumAllocatableViewIDs = 100;
    m_Allocator.SetMinimumFree(100);
    m_MaxConnections = 0;
    ResetEndpoints();
    FinishPing();
}

void NetworkManager::FinishPing()
{
    // The job system waits for every job before it frees its group records, so once it
    // is gone there is nothing to wait for and the handle must not be read: the manager
    // of the player lives until the process exits.
    if (JobQueueExists() && !IsFenceDone(m_PingFence))
        WaitForJobs(m_PingFence);
    m_PingFence.Clear();
}

bool NetworkManager::StartPeer(uint16_t maximumPeers, uint16_t listenPort)
{
    return m_Peer->Startup(maximumPeers, 1, listenPort, -99999);
}

// Returns an error code and starts no session if the peer cannot start. Player ID, allocator and
// m_PeerType are set before scripts hear OnServerInitialized, so a handler can allocate view IDs
// straight away.
int32_t NetworkManager::InitializeServer(int32_t connections, uint16_t listenPort, bool useNat)
{
    // Security and the incoming password are kept. InitializeSecurity refuses an active peer, so
    // it has to be called before the server starts, and resetting here would throw that choice
    // away.
    Disconnect(200, false);
    m_MaxConnections = connections;
    // Before the start-up: a server that fails to start still keeps the choice.
    SetUseNat(useNat);
    // The cap of 65533 leaves room for the 2 added below: 70000 connections become 65533 and then
    // 65535, the largest 16-bit value. Without it the sum would wrap to a tiny number. A request
    // for 32 starts 34 peers but admits 32 incoming ones.
    const uint16_t maximum = connections < 0 ? 0 : uint16_t(connections > 65533 ? 65533 : connections);
    if (!StartPeer(uint16_t(maximum + 2), listenPort))
    {
        LogDirect(kLogError, "Failed to initialize network interface. Is the listen port already in use?");
        return kConnectionStartFailed;
    }
    m_Peer->SetMaximumIncomingConnections(maximum);
    m_PlayerID = kServerPlayerID;
    m_LastAssignedPlayerID = 0;
    m_GlobalSendingMask = 0xFFFFFFFFu;
    m_Allocator.Reset(kBatchSize, m_MinimumAllocatableViewIDs, kServerPlayerID, -1);
    // The server takes its first batch from its own allocator, so that it holds view IDs without
    // asking anyone.
    m_Allocator.AddAvailableBatch(m_Allocator.AllocateBatch(kServerPlayerID));
    m_PeerType = kPeerServer;
    LogInfo("Running as server. Player ID is 0.");
    ConnectServerToFacilitator(useNat);
    // When the proxy connection is under way the message is held back here, as the server is not
    // yet reachable through the proxy.
    if (!ConnectServerToProxy())
        SendToScripts(LegacyScriptMessage::kOnServerInitialized, kServerPlayerID);
    return kConnectionOK;
}

// Ends any running session first. kConnectionOK means that the attempt has begun; success or
// failure arrives later as a packet and reaches scripts from ProcessPacket.
int32_t NetworkManager::Connect(const char* address, uint16_t remotePort, uint16_t listenPort,
                                const std::string& password)
{
    Disconnect(200, true);
    if (!StartPeer(2, listenPort))
    {
        LogDirect(kLogError, "Failed to initialize network connection before connecting.");
        return kConnectionStartFailed;
    }
    return ConnectToAddress(address, remotePort, password);
}

// For several addresses of one host, of which the working one is unknown. Each non-empty address
// is pinged, and the first pong makes ProcessPacket connect to its sender with the stored
// password. One address skips this and connects directly; an empty list is an error.
int32_t NetworkManager::Connect(const std::vector<std::string>& addresses, uint16_t remotePort, uint16_t listenPort,
                                const std::string& password)
{
    if (addresses.size() == 1)
        return Connect(addresses[0].c_str(), remotePort, listenPort, password);
    if (addresses.empty())
    {
        LogDirect(kLogError, "Empty host IP list given in Connect\n");
        return kConnectionEmptyAddressList;
    }
    // Kept in a member because the connection is made later, when a pong arrives and this argument
    // is gone.
    if (!password.empty())
        m_ConnectPassword = password;
    for (const std::string& address : addresses)
    {
        if (address.empty())
            continue;
        // The first non-empty address starts the peer; the following ones, and a peer that was
        // already active, use it as it is.
        if (!m_Peer->IsActive() && !StartPeer(2, listenPort))
        {
            LogDirect(kLogError, "Failed to initialize network connection before connecting.");
            return kConnectionStartFailed;
        }
        m_Peer->Ping(address.c_str(), remotePort, false, 0);
        m_NatConnectPending = true;
        // Restarted for each address, so the timeout in NetworkUpdate counts from the last ping
        // sent.
        m_NatConnectStart = WallSeconds();
    }
    return kConnectionOK;
}

// Expects a started peer and does not reset the session, which lets the pong handler use it in the
// middle of an attempt. With a proxy in use the request goes to the proxy path instead.
int32_t NetworkManager::ConnectToAddress(const char* address, uint16_t port, const std::string& password)
{
    // A direct connection needs no punch-through.
    SetUseNat(false);
    if (m_UseProxy)
        return ConnectClientToProxy(address, port, password);
    if (!m_Peer->Connect(address, port, password.data(), int32_t(password.size()), 0, kConnectAttempts,
                         kConnectIntervalMs, 0))
    {
        LogDirect(kLogError, "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                             "existing connections.");
        return kConnectionRefused;
    }
    LogInfo("Running as client. No player ID set yet.");
    return kConnectionOK;
}

// Can be called in any state and more than once. The order matters: the master server entry is
// withdrawn before the peer shuts down, scripts are told while m_PeerType and the player list
// still describe the old session, and the fields are reset last. blockMs is handed to the peer's
// shutdown.
void NetworkManager::Disconnect(uint32_t blockMs, bool resetSecurity)
{
    if (m_MasterServer != nullptr)
    {
        m_MasterServer->UnregisterHost();
        m_MasterServer->Disconnect();
    }
    // A view remembers which players have its initial state; these marks belong to the ending
    // session and would make a view skip that state for new players.
    for (NetworkView* view : m_AllViews)
        view->ClearInitialState();
    m_Peer->Shutdown(blockMs, 0, kLowPriority);
    // Just a peer that was in a session reports its end, so the constructor's call and a repeated
    // Disconnect send nothing.
    if (m_PeerType == kPeerServer || m_PeerType == kPeerClient)
        SendToScripts(LegacyScriptMessage::kOnDisconnectedFromServer, kIdDisconnectionNotification);
    // InitializeServer passes false to keep what was set up beforehand; the other callers here end
    // with an unprotected peer.
    if (resetSecurity)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword(nullptr, 0);
    }
    ClearPlayers();
    ClearRPCBuffer();
    m_PeerType = kPeerDisconnected;
    // A queue left paused would keep the next session from receiving even its handshake.
    m_MessageQueueRunning = true;
    m_GlobalSendingMask = 0;
    m_LevelPrefix = 0;
    m_ServerAddress = kUnassignedSystemAddress;
    m_ConnectPassword.clear();
    m_LastAssignedPlayerID = 0;
    m_PlayerID = -1;
    m_LastStateSendTime = -1.0;
    m_NatConnectPending = false;
    m_PlayerSlots.clear();
    m_PlayerSlotCount = 0;
}

void NetworkManager::ClearPlayers()
{
    m_Players.clear();
}

// Asks the peer to close the connection but leaves the entry in m_Players; PlayerDisconnected is
// where a single entry is taken out.
void NetworkManager::CloseConnection(int32_t playerID, bool sendNotification)
{
    const ConnectedPlayer* player = FindPlayer(playerID);
    if (player == nullptr)
    {
        LogDirect(kLogError, "Couldn't close connection because the player is not connected.");
        return;
    }
    m_Peer->CloseConnection(player->address, sendNotification, 0, kLowPriority);
}

void NetworkManager::InitializeSecurity()
{
    if (m_Peer->IsActive())
    {
        LogDirect(kLogError, "You may not be connected when initializing security layer.");
        return;
    }
    m_Peer->InitializeSecurity();
}

// Acts on m_Packet, with the identifier already taken from behind a timestamp. The NAT and proxy
// handlers look first, and the switch sees what both of them decline. Failures of a connection
// attempt reach scripts with the identifier itself as the error number.
void NetworkManager::ProcessPacket(uint8_t identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    const std::string senderText = AddressText(sender, true);
    if (HandleNatPacket(identifier) || HandleProxyPacket(identifier))
        return;
    switch (identifier)
    {
        case 1:
            return;
        case kIdRemoteProcedureCall:
        {
            const std::string error = m_Peer->HandleRPCPacket(*m_Packet);
            // The text goes in as an argument and not as the format, since a percent sign in it
            // would otherwise be read as a conversion.
            if (!error.empty())
                LogError("%s", error.c_str());
            return;
        }
        case kIdConnectionRequestAccepted:
            ConnectionAccepted();
            return;
        case kIdConnectionAttemptFailed:
            LogDirect(kLogError, "The connection request to %s failed. Are you sure the server can be connected to?",
                      senderText.c_str());
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return;
        case kIdAlreadyConnected:
            LogError("Failed to connect to %s because this system is already connected. This can occur when the "
                     "network connection is disconnected too quickly for the remote system to receive the disconnect "
                     "notification, for example when using Network.Disconnect(0).",
                     senderText.c_str());
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return;
        case kIdNewIncomingConnection:
            // The tester's connection back to this peer is part of its test, so it is neither
            // logged as a client nor closed as an intruder.
            if (ConnectionTesterConnectedBack(sender))
                return;
            // A new connection is not a player yet: that takes the initialization request, which
            // AddNewClient handles. A peer that is no server closes the connection.
            if (m_PeerType == kPeerServer)
                LogInfo("New connection established (%s)", senderText.c_str());
            else
            {
                m_Peer->CloseConnection(sender, true, 0, kLowPriority);
                LogError("New incoming connection but not a server.");
            }
            return;
        case kIdNoFreeIncomingConnections:
            LogDirect(kLogError, "The system we attempted to connect to is not accepting new connections.");
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return;
        case kIdDisconnectionNotification:
        case kIdConnectionLost:
            // Losing the tester, a replaced endpoint, the facilitator or the proxy does not end a
            // player's session in itself. These checks run in order and the first that claims the
            // sender stops the search; what is left is a real player or the server.
            if ((HasConnectionTester() && sender == m_ConnectionTesterAddress) || IsReplacedEndpoint(sender) ||
                HandleFacilitatorLoss(sender) || HandleProxyLoss(sender, identifier))
                return;
            HandleDisconnection(identifier);
            return;
        case 21:
            LogDirect(kLogError,
                      "We preset an RSA public key which does not match what the system we connected to is using.");
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return;
        case 22:
            LogDirect(kLogError, "We are banned from the system we attempted to connect to.");
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return;
        case kIdInvalidPassword:
            LogDirect(kLogError, "The remote system is using a password and has refused our connection because we did "
                                 "not set the correct password.");
            SendToScripts(LegacyScriptMessage::kOnFailedToConnect, identifier);
            return;
        case 26:
            LogDirect(kLogError, "A packet has been tampered with in transit.");
            return;
        case kIdPong:
            LogDirect(kLogPlain, "Received pong from %s", senderText.c_str());
            // The first pong settles the address. Clearing the flag before connecting makes the
            // pongs of the other addresses mere log lines and stops the timeout.
            if (m_NatConnectPending)
            {
                m_NatConnectPending = false;
                ConnectToAddress(AddressText(sender, false).c_str(), sender.port, m_ConnectPassword);
            }
            return;
        case kInitialization:
            ReceiveInitialization();
            return;
        case kRemoveRPCs:
            ReceiveRemoveRPCs();
            return;
        case kStateUpdateDelta:
        case kStateUpdateInitial:
            ReceiveStateUpdate();
            return;
        case kInitializationRequest:
        {
            BitStream request(m_Packet->data, m_Packet->length);
            // Skips the identifier byte, so that AddNewClient starts at the version, as it
            // expects.
            request.IgnoreBits(8);
            AddNewClient(request, kUnassignedSystemAddress);
            return;
        }
        default:
            LogError("Unhandled message %d from %s", int(identifier), senderText.c_str());
            return;
    }
}

// First step of the handshake on the connecting side: the transport is up, and now the server is
// asked for a player ID. m_PeerType stays as it is until ReceiveInitialization has the answer.
void NetworkManager::ConnectionAccepted()
{
    m_Stream.Reset();
    SystemAddress target = m_Packet->systemAddress;
    if (m_UseProxy)
    {
        // The proxy passes the request on to the server it names.
        WriteProxyInitializationRequest(m_Stream, m_ServerAddress, m_ConnectPassword, m_UseNat);
        target = m_ProxyAddress;
        LogInfo("Sending init req. to %s, relayed through proxy", AddressText(m_ServerAddress, true).c_str());
    }
    else
    {
        // Identifier first and then the version, the order in which ProcessPacket and AddNewClient
        // read them.
        m_Stream.WriteUInt8(kInitializationRequest);
        m_Stream.WriteInt32(kProtocolVersion);
        m_ServerAddress = target;
    }
    if (!m_Peer->Send(&m_Stream, kHighPriority, kReliableOrdered, 0, target, false))
        LogDirect(kLogError, "Failed to send client init to server.");
    LogInfo("Connected to %s\n", AddressText(m_Packet->systemAddress, true).c_str());
}

// Second step of the handshake, on the server: registers the player and answers with its ID and
// view ID batches. For a proxied client the packet comes from the proxy, so the client's own
// address is passed in; an unassigned address means a direct client.
void NetworkManager::AddNewClient(BitStream& request, const SystemAddress& proxiedClient)
{
    // Only a server hands out player IDs; a request anywhere else is no handshake.
    if (m_PeerType != kPeerServer)
    {
        LogError("Unhandled message %d from %s", int(kInitializationRequest),
                 AddressText(m_Packet->systemAddress, true).c_str());
        return;
    }
    const bool proxied = proxiedClient != kUnassignedSystemAddress;
    const SystemAddress clientAddress = proxied ? proxiedClient : m_Packet->systemAddress;
    // A client asks once: a repeated request from a registered address changes nothing.
    if (FindPlayerByAddress(clientAddress) != nullptr)
        return;
    const int32_t playerID = ++m_LastAssignedPlayerID;
    int32_t version = 0;
    request.ReadInt32(version);
    LogFull("Network protocol version %d connected", version);

    // m_Stream is reused by several methods and has to be emptied first. For a proxied client the
    // relay header is then written ahead of the message itself.
    m_Stream.Reset();
    ConnectedPlayer player;
    player.playerID = playerID;
    // Claims the slot before the entry is stored; this also clears what the views remembered about
    // the slot's previous holder.
    player.playerSlot = AllocatePlayerSlot();
    player.guidText = m_Packet->guid.ToString();
    player.address = clientAddress;
    player.proxied = proxied;
    if (proxied)
    {
        LogInfo("Registering new proxied client %s", AddressText(clientAddress, true).c_str());
        WriteRelayHeader(m_Stream, kProxyRelayToClient, clientAddress);
    }
    m_Players.push_back(player);

    const uint32_t batchCount =
        uint32_t(NetworkViewIDAllocator::InitialBatchCount(m_MinimumAllocatableViewIDs, m_Allocator.GetBatchSize()));
    // ReceiveInitialization reads these fields in the same order, and a change on one side needs
    // the same change on the other: version, server ID, player ID, batch size, batch count, then
    // the batch numbers.
    m_Stream.WriteUInt8(kInitialization);
    m_Stream.WriteInt32(kProtocolVersion);
    m_Stream.WriteInt32(m_PlayerID);
    m_Stream.WriteInt32(playerID);
    m_Stream.WriteInt32(m_Allocator.GetBatchSize());
    m_Stream.WriteUInt32(batchCount);
    for (uint32_t i = 0; i < batchCount; ++i)
        m_Stream.WriteUInt32(m_Allocator.AllocateBatch(playerID));
    LogFull("Allocated %d batches of size %d for player %d", int(batchCount), m_Allocator.GetBatchSize(), playerID);
    // Goes to the packet's sender, which for a proxied client is the proxy; the header written
    // above names the client.
    if (m_Peer->Send(&m_Stream, kHighPriority, kReliableOrdered, 0, m_Packet->systemAddress, false))
        LogInfo("Sent initalization to player %d", playerID);
    else
        LogDirect(kLogError, "Failed to send initialization message to new client");
    // The replay comes before scripts are told. A buffered call sent from OnPlayerConnected
    // already reaches the new player by broadcast, and replaying afterwards would deliver it a
    // second time.
    SendBufferedRPCs(m_Players.back());
    SendToScripts(LegacyScriptMessage::kOnPlayerConnected, playerID);
}

// Last step of the handshake: the client takes on its player ID and view ID batches and becomes
// kPeerClient. Scripts hear of it once all fields are set.
void NetworkManager::ReceiveInitialization()
{
    BitStream message(m_Packet->data, m_Packet->length);
    message.IgnoreBits(8);
    int32_t version = 0;
    int32_t serverPlayerID = 0;
    int32_t playerID = 0;
    int32_t batchSize = 0;
    uint32_t batchCount = 0;
    message.ReadInt32(version);
    message.ReadInt32(serverPlayerID);
    message.ReadInt32(playerID);
    message.ReadInt32(batchSize);
    message.ReadUInt32(batchCount);
    // A batch size of 0 divides every view number by nothing, and a count beyond the
    // batch numbers the message holds would make up batch 0s: either is a damaged
    // message, and a client cannot play on it.
    if (batchSize <= 0 || batchCount > message.GetNumberOfUnreadBits() / 32 ||
        !m_Allocator.Reset(batchSize, m_MinimumAllocatableViewIDs, serverPlayerID, playerID))
    {
        LogDirect(kLogError, "A packet has been tampered with in transit.");
        Disconnect(100, true);
        return;
    }
    m_PlayerID = playerID;
    for (uint32_t i = 0; i < batchCount; ++i)
    {
        uint32_t batch = 0;
        message.ReadUInt32(batch);
        m_Allocator.AddOwnBatch(batch);
    }
    // A client's list starts with the server as an entry, so that lookups by address or ID, and
    // the group masks, work for it as for any player.
    ConnectedPlayer server;
    server.playerID = serverPlayerID;
    server.playerSlot = 0;
    server.address = m_Packet->systemAddress;
    m_Players.push_back(server);
    m_ServerAddress = m_UseProxy ? m_ProxyAddress : m_Packet->systemAddress;
    m_PeerType = kPeerClient;
    m_GlobalSendingMask = 0xFFFFFFFFu;
    SendToScripts(LegacyScriptMessage::kOnConnectedToServer);
    LogInfo("Set player ID to %d\n", playerID);
}

// On a server one player leaves and the session goes on; otherwise the loss is that of the server
// and the session is over.
void NetworkManager::HandleDisconnection(uint8_t identifier)
{
    const SystemAddress sender = m_Packet->systemAddress;
    // The connection tester leaving after connecting back is nobody's disconnection.
    if (HasConnectionTester() && sender == m_ConnectionTesterAddress)
        return;
    if (m_PeerType == kPeerServer)
    {
        LogInfo("A client has disconnected from this server. Player ID %d, IP %s", GetPlayerIDFromAddress(sender),
                AddressText(sender, true).c_str());
        PlayerDisconnected(sender);
        return;
    }
    LogDirect(kLogPlain, "The server has disconnected from the client. Most likely the server has shut down.");
    ServerDisconnected(identifier);
}

// Runs in two phases around the script message. The entry is first marked, so that BroadcastRPC
// skips the player while scripts can still look it up, and is erased afterwards.
void NetworkManager::PlayerDisconnected(const SystemAddress& address)
{
    const ConnectedPlayer* player = FindPlayerByAddress(address);
    if (player == nullptr || player->playerID == -1)
    {
        LogDirect(kLogError, "A client which was not in the connected player list disconnected. ???");
        return;
    }
    // Copied because scripts run next and may change m_Players, after which the pointer must not
    // be used.
    const int32_t playerID = player->playerID;
    for (ConnectedPlayer& entry : m_Players)
        if (entry.address == address)
            entry.disconnected = true;
    SendToScripts(LegacyScriptMessage::kOnPlayerDisconnected, playerID);
    // Scripts may have changed the table meanwhile: look again.
    for (size_t i = 0; i < m_Players.size(); ++i)
    {
        if (m_Players[i].address != address)
            continue;
        const uint32_t slot = uint32_t(m_Players[i].playerSlot);
        // Gives the slot back for reuse: slot 33 is bit 1 of word 1. The bound also covers a
        // negative slot, which turns into a huge unsigned value, and a slot table that was emptied
        // in the meantime.
        if (slot < m_PlayerSlotCount)
            m_PlayerSlots[slot / 32] &= ~(1u << (slot % 32));
        m_Players.erase(m_Players.begin() + ptrdiff_t(i));
        // Erasing shifts the later entries, and addresses are unique in the list, so the search
        // ends here.
        break;
    }
}

// Scripts hear of the loss while m_PeerType still says client. Setting it afterwards means that a
// later Disconnect sends no second message.
void NetworkManager::ServerDisconnected(int32_t reason)
{
    SendToScripts(LegacyScriptMessage::kOnDisconnectedFromServer, reason);
    m_PeerType = kPeerDisconnected;
    ClearPlayers();
}

// Tops up the allocator before taking from it. A server adds the missing batches at once; a client
// just asks for them, and the answers arrive in later updates, so this call is served from what
// the client already holds. The zero ID means that nothing was available.
NetworkViewID NetworkManager::AllocateViewID()
{
    const int32_t needed = m_Allocator.GetNeededBatchCount();
    if (needed > 0 && m_PeerType == kPeerServer)
    {
        for (int32_t i = 0; i < needed; ++i)
            m_Allocator.AddAvailableBatch(m_Allocator.AllocateBatch(m_PlayerID));
    }
    else if (needed > 0 && m_PeerType == kPeerClient)
    {
        // Counts the requests as outstanding before they go out; RPCReceiveViewIDBatch takes one
        // off for each batch that arrives.
        m_Allocator.AddRequestedBatches(needed);
        BitStream empty;
        for (int32_t i = 0; i < needed; ++i)
        {
            // Through the proxy the request goes behind the relay prefix, as every call.
            const bool sent = IsClientThroughProxy()
                                  ? m_Peer->RPC(kRequestViewIDBatch, &empty, kHighPriority, kReliableOrdered, 0,
                                                m_ProxyAddress, false, nullptr, kProxyRelayToServer, m_ServerAddress)
                                  : m_Peer->RPC(kRequestViewIDBatch, &empty, kHighPriority, kReliableOrdered, 0,
                                                m_ServerAddress, false, nullptr);
            if (!sent)
                LogDirect(kLogError, "Failed to request view id batch");
        }
    }
    const NetworkViewID viewID = m_Allocator.AllocateViewID();
    if (viewID == NetworkViewID())
        LogDirect(kLogError, "Failed to allocate view id because no NetworkView's were available to allocate from. You "
                             "should increase the minimum client NetworkViewID count.");
    LogInfo("Allocating view ID %s.\n", ViewIDText(viewID).c_str());
    return viewID;
}

// Runs on the server for a client's request. The batch is recorded under the asking player, and
// that record is what ReceiveStateUpdate checks before it lets a player move a view.
void NetworkManager::RPCRequestViewIDBatch(RPCParameters* parameters)
{
    NetworkManager& self = *static_cast<NetworkManager*>(parameters->userData);
    const ConnectedPlayer* player = self.FindPlayerByAddress(parameters->sender);
    if (self.m_PeerType != kPeerServer || player == nullptr || player->playerID == -1)
    {
        self.LogError("Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    const int32_t playerID = player->playerID;
    const uint32_t batch = self.m_Allocator.AllocateBatch(playerID);
    BitStream answer;
    answer.WriteUInt32(batch);
    if (self.SendRPCToEntry(kReceiveViewIDBatch, answer, *player, nullptr))
        self.LogFull("Sent batch %d of size %d to %d\n", int(batch), self.m_Allocator.GetBatchSize(), playerID);
    else
        self.LogError("Failed to send RPC batch to client!");
}

// Runs on the client and accepts a batch from the server alone, as a number from another peer
// could clash with IDs the server gave to someone else.
void NetworkManager::RPCReceiveViewIDBatch(RPCParameters* parameters)
{
    NetworkManager& self = *static_cast<NetworkManager*>(parameters->userData);
    // Rounds the bits up to whole bytes: 32 bits give 4 bytes, 33 give 5. The test for at least 32
    // bits then ensures that a full number is there.
    BitStream input(parameters->input, (parameters->numberOfBitsOfData + 7) / 8);
    uint32_t batch = 0;
    if (parameters->numberOfBitsOfData < 32 || !input.ReadUInt32(batch) || self.m_PeerType != kPeerClient ||
        parameters->sender != self.m_ServerAddress)
    {
        self.LogError("Failed receiving RPC batch index");
        return;
    }
    self.m_Allocator.AddOwnBatch(batch);
    self.m_Allocator.AddRequestedBatches(-1);
}

// Takes the lowest free slot, so numbers stay small and are reused, unlike player IDs. With slots
// 0 and 2 taken it returns 1; with all taken the table grows by one.
int32_t NetworkManager::AllocatePlayerSlot()
{
    int32_t slot = -1;
    for (uint32_t free = 0; free < m_PlayerSlotCount && slot < 0; ++free)
        if ((m_PlayerSlots[free / 32] & (1u << (free % 32))) == 0)
            slot = int32_t(free);
    if (slot < 0)
    {
        slot = int32_t(m_PlayerSlotCount++);
        // One word holds 32 slots: slot 31 still fits in the first, and slot 32 makes the count 33
        // and adds a second word.
        if (m_PlayerSlots.size() * 32 < m_PlayerSlotCount)
            m_PlayerSlots.push_back(0);
    }
    m_PlayerSlots[uint32_t(slot) / 32] |= 1u << (uint32_t(slot) % 32);
    // The new player has no view's initial state yet and sees every view.
    for (NetworkView* view : m_AllViews)
    {
        view->SetInitialStateSent(slot, false);
        view->SetScopeIndex(slot, true);
    }
    return slot;
}

namespace
{
// Keeps the order of the remaining views and does nothing when the view is not in the list.
void RemoveFrom(std::vector<NetworkView*>& views, NetworkView& view)
{
    views.erase(std::remove(views.begin(), views.end(), &view), views.end());
}
} // namespace

// A view added twice is kept once. The list does not own its views: a view has to be removed
// before it is destroyed.
void NetworkManager::AddNetworkView(NetworkView& view)
{
    if (std::find(m_AllViews.begin(), m_AllViews.end(), &view) == m_AllViews.end())
        m_AllViews.push_back(&view);
}

void NetworkManager::RemoveNetworkView(NetworkView& view)
{
    RemoveFrom(m_AllViews, view);
    RemoveSourceView(view);
}

// Taking the view out of both lists first keeps it in one list at most, so calling this again with
// the other flag moves it and does not duplicate it.
void NetworkManager::AddSourceView(NetworkView& view, bool synchronised)
{
    RemoveSourceView(view);
    (synchronised ? m_Sources : m_NonSyncSources).push_back(&view);
}

void NetworkManager::RemoveSourceView(NetworkView& view)
{
    RemoveFrom(m_Sources, view);
    RemoveFrom(m_NonSyncSources, view);
}

int32_t NetworkManager::GetPlayerIDFromAddress(const SystemAddress& address) const
{
    const ConnectedPlayer* player = FindPlayerByAddress(address);
    return player != nullptr ? player->playerID : -1;
}

SystemAddress NetworkManager::GetPlayerAddress(int32_t playerID) const
{
    const ConnectedPlayer* player = FindPlayer(playerID);
    return player != nullptr ? player->address : kUnassignedSystemAddress;
}

// Returns a pointer into m_Players, which is good until the list changes. Copy what is needed
// before anything that may add or remove players, script messages included.
const ConnectedPlayer* NetworkManager::FindPlayerByAddress(const SystemAddress& address) const
{
    for (const ConnectedPlayer& player : m_Players)
        if (player.address == address)
            return &player;
    return nullptr;
}

const ConnectedPlayer* NetworkManager::FindPlayer(int32_t playerID) const
{
    for (const ConnectedPlayer& player : m_Players)
        if (player.playerID == playerID)
            return &player;
    return nullptr;
}

// Each player has a 32-bit mask with one bit per group. The group is reduced to 0 to 31 because a
// shift by 32 or more is undefined, so group 33 shares bit 1 with group 1. An unknown address
// counts as disabled.
bool NetworkManager::IsSendingEnabled(const SystemAddress& address, int32_t group) const
{
    const ConnectedPlayer* player = FindPlayerByAddress(address);
    if (player == nullptr)
    {
        LogInfo("NetworkPlayer instance not found for address %s, probably not connected",
                AddressText(address, true).c_str());
        return false;
    }
    return (player->sendMask >> (group & 31)) & 1u;
}

bool NetworkManager::IsReceivingEnabled(const SystemAddress& address, int32_t group) const
{
    const ConnectedPlayer* player = FindPlayerByAddress(address);
    return player != nullptr && ((player->receiveMask >> (group & 31)) & 1u) != 0;
}

void NetworkManager::SetReceivingEnabled(int32_t playerID, int32_t group, bool enabled)
{
    for (ConnectedPlayer& player : m_Players)
        if (player.playerID == playerID)
        {
            const uint32_t bit = 1u << (group & 31);
            player.receiveMask = enabled ? player.receiveMask | bit : player.receiveMask & ~bit;
            return;
        }
    LogDirect(kLogError, "SetReceivingEnabled failed because the player is not connected.");
}

// Acts on the mask for the whole peer, which SendStateUpdates consults; the overload with a player
// ID changes that player's mask, which the RPC sends consult.
void NetworkManager::SetSendingEnabled(int32_t group, bool enabled)
{
    const uint32_t bit = 1u << (group & 31);
    m_GlobalSendingMask = enabled ? m_GlobalSendingMask | bit : m_GlobalSendingMask & ~bit;
}

void NetworkManager::SetSendingEnabled(int32_t playerID, int32_t group, bool enabled)
{
    for (ConnectedPlayer& player : m_Players)
        if (player.playerID == playerID)
        {
            // Both texts take the group first and then the player, so one argument list fits
            // either.
            LogInfo(enabled ? "Enabling sending group %d for player %d" : "Disabling sending group %d for player %d",
                    group, playerID);
            const uint32_t bit = 1u << (group & 31);
            player.sendMask = enabled ? player.sendMask | bit : player.sendMask & ~bit;
            return;
        }
    LogDirect(kLogError, "SetSendingEnabled failed because the player is not connected.");
}

// For a server reached through a proxy the relay's endpoint is reported, since that is where
// others have to connect. An unknown player gives 0 here, an empty address in GetPlayerIPAddress
// and "0" in GetPlayerGUID.
uint16_t NetworkManager::GetPort(int32_t playerID) const
{
    if (IsProxiedServerEndpoint(playerID))
        return m_RelayPort;
    const ConnectedPlayer* player = FindPlayer(playerID);
    return player != nullptr ? player->address.port : 0;
}

std::string NetworkManager::GetPlayerIPAddress(int32_t playerID) const
{
    if (IsProxiedServerEndpoint(playerID))
        return AddressText(m_ProxyAddress, false);
    const ConnectedPlayer* player = FindPlayer(playerID);
    return player != nullptr ? AddressText(player->address, false) : std::string();
}

std::string NetworkManager::GetPlayerGUID(int32_t playerID) const
{
    if (IsProxiedServerEndpoint(playerID))
        return m_Peer->GetGuidFromSystemAddress(m_ProxyAddress).ToString();
    const ConnectedPlayer* player = FindPlayer(playerID);
    return player != nullptr ? player->guidText : std::string("0");
}

int32_t NetworkManager::GetLastPing(int32_t playerID) const
{
    return m_Peer->GetLastPing(GetPlayerAddress(playerID));
}

void NetworkManager::SetMinimumAllocatableViewIDs(int32_t count)
{
    m_MinimumAllocatableViewIDs = count;
    m_Allocator.SetMinimumFree(count);
}

// -1 freezes the server at its present size: with 5 players the limit becomes 5. The peer gets the
// value clamped to 16 bits, while m_MaxConnections keeps it unclamped.
void NetworkManager::SetMaxConnections(int32_t count)
{
    if (count == -1)
        count = int32_t(m_Players.size());
    m_Peer->SetMaximumIncomingConnections(uint16_t(count < 0 ? 0 : count > 65535 ? 65535 : count));
    m_MaxConnections = count;
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    m_Peer->SetIncomingPassword(password.data(), int32_t(password.size()));
}

void NetworkManager::RegisterRPC(const char* name, RPCHandler handler, void* userData)
{
    m_Peer->RegisterAsRemoteProcedureCall(name, handler, userData);
}

// A client sends to the server, a server sends to its players, and a peer in neither role drops
// the call without a log line. The mode's buffering flag is acted on here just by the server.
void NetworkManager::SendRPC(const char* name, int32_t mode, const BitStream& parameters, const NetworkViewID& viewID,
                             uint32_t group)
{
    const uint64_t timestamp = m_Peer->GetTime();
    if (m_PeerType == kPeerClient)
    {
        if (m_UseProxy && IsSendingEnabled(m_ServerAddress, int32_t(group)))
        {
            LogFull("Performing proxied RPC '%s' to server %s", name, AddressText(m_ServerAddress, true).c_str());
            if (!m_Peer->RPC(name, &parameters, kHighPriority, kReliableOrdered, 0, m_ProxyAddress, false, &timestamp,
                             kProxyRelayToServer, m_ServerAddress))
                LogError("Couldn't send proxied RPC function '%s' to proxy server\n", name);
        }
        else if (!m_Peer->RPC(name, &parameters, kHighPriority, kReliableOrdered, 0, m_ServerAddress, false, &timestamp))
            LogError("Couldn't send RPC function '%s' to server\n", name);
        return;
    }
    if (m_PeerType != kPeerServer)
        return;
    // The unassigned address matches no connected player, so nobody is excluded.
    BroadcastRPC(name, parameters, kUnassignedSystemAddress, &timestamp, group);
    LogInfo("Sent RPC call '%s' to all connected clients\n", name);
    // Stored whether or not anyone was connected, since the buffer is meant for players who join
    // later.
    if (mode & kRPCBuffered)
        AddRPCToBuffer(name, m_PlayerID, viewID, group, parameters);
}

// Skips the excluded address, players on their way out and players whose mask closes the group. A
// failed send is logged and the loop goes on, so one bad connection does not keep the call from
// the others.
void NetworkManager::BroadcastRPC(const char* name, const BitStream& parameters, const SystemAddress& excluded,
                                  const uint64_t* timestamp, uint32_t group)
{
    for (const ConnectedPlayer& player : m_Players)
    {
        if (player.address == excluded || player.disconnected || !IsSendingEnabled(player.address, int32_t(group)))
            continue;
        if (!SendRPCToEntry(name, parameters, player, timestamp))
            LogError(player.proxied ? "Couldn't send RPC function '%s' through proxy\n" : "Couldn't send RPC function '%s'\n",
                     name);
    }
}

void NetworkManager::SendRPCToPlayer(const char* name, const ConnectedPlayer& player, const BitStream& parameters,
                                     uint32_t group)
{
    const uint64_t timestamp = m_Peer->GetTime();
    if (!IsSendingEnabled(player.address, int32_t(group)))
        return;
    bool sent = false;
    // A client behind a proxy has no direct route to the player, so the call goes to the proxy and
    // names the target in the relay prefix.
    if (IsClientThroughProxy())
    {
        LogFull("Client sending specific target RPC '%s' to %s", name, AddressText(player.address, true).c_str());
        sent = m_Peer->RPC(name, &parameters, kHighPriority, kReliableOrdered, 0, m_ProxyAddress, false, &timestamp,
                           kProxyRelayToServer, player.address);
    }
    else
    {
        if (m_PeerType == kPeerServer && player.proxied)
            LogFull("Server sending specific target RPC '%s' to %s", name, AddressText(player.address, true).c_str());
        sent = SendRPCToEntry(name, parameters, player, &timestamp);
    }
    if (!sent)
        LogError("Couldn't send RPC function '%s'\n", name);
}

void NetworkManager::RelayRPCToPlayer(const char* name, const BitStream& parameters, int32_t playerID)
{
    const ConnectedPlayer* player = FindPlayer(playerID);
    if (player == nullptr)
    {
        LogError("Couldn't relay RPC call '%s' because the player %d is not connected", name, playerID);
        return;
    }
    const uint64_t timestamp = m_Peer->GetTime();
    if (player->proxied)
        LogFull("Server sending proxied relay specific target RPC '%s' to %s", name,
                AddressText(player->address, true).c_str());
    if (!SendRPCToEntry(name, parameters, *player, &timestamp))
        LogError("Couldn't relay RPC call '%s'", name);
}

// Passes on a call that a client made. The low two bits of the mode name the target and the
// buffering flag is tested separately, so a call can be buffered whatever its target. The caller
// is left out of the broadcast for both kRPCOthers and kRPCAll.
void NetworkManager::RelayRPC(const char* name, int32_t mode, const NetworkViewID& viewID, uint32_t group,
                              uint64_t timestamp, const SystemAddress& sender, const BitStream& parameters)
{
    LogFull("Relay RPC - name: %s - mode %d - sender %s", name, mode & 3, AddressText(sender, true).c_str());
    if (m_PeerType != kPeerServer)
        return;
    if ((mode & 3) == kRPCOthers || (mode & 3) == kRPCAll)
        BroadcastRPC(name, parameters, sender, &timestamp, group);
    // Stored under the caller's ID and not the server's, which is what lets that client remove the
    // call again through ReceiveRemoveRPCs.
    if (mode & kRPCBuffered)
        AddRPCToBuffer(name, GetPlayerIDFromAddress(sender), viewID, group, parameters);
}

// The entry holds its own copy of the parameters, so the caller's stream may be reused.
// m_RPCBuffer owns the entry until RemoveRPCs or ClearRPCBuffer deletes it, and its order is the
// order of replay.
void NetworkManager::AddRPCToBuffer(const char* name, int32_t sender, const NetworkViewID& viewID, uint32_t group,
                                    const BitStream& parameters)
{
    BufferedRPC* entry = new BufferedRPC();
    entry->name = name;
    entry->sender = sender;
    entry->viewID = viewID;
    entry->group = group;
    entry->parameters.WriteStream(parameters);
    m_RPCBuffer.push_back(entry);
    LogInfo("Added RPC '%s' to buffer.", name);
}

void NetworkManager::SendBufferedRPCs(const ConnectedPlayer& player)
{
    // The replayed calls share the present time as their timestamp; the time of the original call
    // is not stored.
    const uint64_t timestamp = m_Peer->GetTime();
    for (const BufferedRPC* entry : m_RPCBuffer)
        if (!SendRPCToEntry(entry->name.c_str(), entry->parameters, player, &timestamp))
            LogDirect(kLogError, player.proxied ? "Couldn't send buffered RPCs to proxied client"
                                                : "Couldn't send buffered RPCs to client");
}

// A client forwards the request to the server, as the shared buffer is there; any other peer
// filters its own. An entry goes when all three filters match, where the zero view ID stands for
// any view and -1 for any player.
void NetworkManager::RemoveRPCs(int32_t playerID, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (m_PeerType == kPeerClient)
    {
        m_Stream.Reset();
        m_Stream.WriteUInt8(kRemoveRPCs);
        m_Stream.WriteInt32(playerID);
        WriteCompactViewID(m_Stream, viewID);
        m_Stream.WriteUInt32(groupMask);
        if (m_Peer->Send(&m_Stream, kHighPriority, kReliableOrdered, 0, m_ServerAddress, false))
            LogInfo("Sent remove RPCs player command to server");
        else
            LogError("Failed to send remove RPCs command to network");
        return;
    }
    int32_t removed = 0;
    for (size_t i = 0; i < m_RPCBuffer.size();)
    {
        BufferedRPC* entry = m_RPCBuffer[i];
        // One bit per group: a mask of 5 selects groups 0 and 2.
        const bool inGroup = ((groupMask >> (entry->group & 31)) & 1u) != 0;
        const bool ofView = viewID == NetworkViewID() || viewID == entry->viewID;
        const bool ofPlayer = playerID == -1 || playerID == entry->sender;
        if (!(inGroup && ofView && ofPlayer))
        {
            ++i;
            continue;
        }
        LogInfo("RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", entry->name.c_str(),
                ViewIDText(entry->viewID).c_str(), entry->sender, int(entry->group));
        delete entry;
        // The next entry moves into index i, so i is not advanced after a removal; advancing would
        // skip that entry.
        m_RPCBuffer.erase(m_RPCBuffer.begin() + ptrdiff_t(i));
        ++removed;
    }
    LogInfo("%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::ReceiveRemoveRPCs()
{
    BitStream message(m_Packet->data, m_Packet->length);
    message.IgnoreBits(8);
    int32_t playerID = 0;
    NetworkViewID viewID;
    uint32_t groupMask = 0;
    // The fields are read in the order in which RemoveRPCs writes them, and a message cut short at
    // any of them is refused whole.
    if (m_PeerType != kPeerServer || !message.ReadInt32(playerID) || !ReadCompactViewID(message, viewID) ||
        !message.ReadUInt32(groupMask))
    {
        LogError("Unhandled message %d from %s", int(kRemoveRPCs), AddressText(m_Packet->systemAddress, true).c_str());
        return;
    }
    // A client removes only the calls it made itself: "any player" means its own, and
    // a request for another player's calls removes nothing. The request comes from an
    // unchecked peer; taken as asked, any client could empty what every later player
    // is sent (the server's own calls too), while a client's own calls still go.
    const int32_t sender = GetPlayerIDFromAddress(m_Packet->systemAddress);
    // An unregistered sender has to be refused here: its -1 would reach RemoveRPCs as "any player"
    // and match everyone's calls.
    if (sender == -1 || (playerID != -1 && playerID != sender))
    {
        LogError("Refused to remove the buffered RPCs of player %d on request of player %d", playerID, sender);
        return;
    }
    // Passes the sender and not the requested ID: when player 3 asks for -1, just the calls of
    // player 3 are removed.
    RemoveRPCs(sender, viewID, groupMask);
}

void NetworkManager::ClearRPCBuffer()
{
    for (BufferedRPC* entry : m_RPCBuffer)
        delete entry;
    m_RPCBuffer.clear();
}

// The manager is built on first use, and the sink is set inside the initializer, so no caller gets
// a manager without one. C++ runs the initializer of a local static once, even when several
// threads arrive together.
NetworkManager& GetNetworkManager()
{
    static NetworkManager* s_Manager = [] {
        static NetworkManager manager;
        manager.SetScriptMessageSink(&SendToEveryActiveGameObject, nullptr);
        return &manager;
    }();
    return *s_Manager;
}
} // namespace networking

#pragma once

#include "Modules/networking/NetworkViewIDAllocator.h"
#include "Modules/networking/kit/NatPunchthroughClient.h"
#include "Modules/networking/kit/RakPeerInterface.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GameObject;
class Object;
class Ping;
struct Quaternionf;
struct Vector3f;

namespace networking
{
class ConnectionTester;
class MasterServerInterface;
class NetworkView;
class StoredNetworkManager;
}

namespace networking
{
enum PeerType : int32_t
{
    kPeerDisconnected = 0,
    kPeerServer = 1,
    kPeerClient = 2,
};

// The script messages of the connection lifecycle, each with at most one int.
enum class LegacyScriptMessage : int32_t
{
    kOnServerInitialized,
    kOnPlayerConnected,
    kOnConnectedToServer,
    kOnPlayerDisconnected,
    kOnDisconnectedFromServer,
    kOnFailedToConnect,
};
const char* LegacyScriptMessageName(LegacyScriptMessage message);
// Where the manager sends them: every active GameObject for the player's manager, a
// recorder in tests.
typedef void (*LegacyScriptMessageSink)(void* userData, LegacyScriptMessage message, bool hasArgument, int32_t argument);

// Result codes of starting and connecting.
enum ConnectionResult : int32_t
{
    kConnectionOK = 0,
    kConnectionStartFailed = -2,
    kConnectionRefused = -3,
    kConnectionEmptyAddressList = -4,
    kConnectionNoNatResponse = -5,
};

// A call kept by the server for players who join later.
struct BufferedRPC
{
    std::string name;
    NetworkViewID viewID;
    int32_t sender = -1;
    uint32_t group = 0;
    BitStream parameters;
};

// Bits 0-1 of an RPC mode: who runs the call; bit 2: the server keeps it.
enum RPCMode : int32_t
{
    kRPCServer = 0,
    kRPCOthers = 1,
    kRPCAll = 2,
    kRPCBuffered = 4,
};

// One connected player: on a server one per client, on a client the one server.
struct ConnectedPlayer
{
    int32_t playerID = -1;
    int32_t playerSlot = 0;
    SystemAddress address;
    uint32_t receiveMask = 0xFFFFFFFFu;
    uint32_t sendMask = 0xFFFFFFFFu;
    bool disconnected = false;
    bool proxied = false;
    std::string guidText;
};

// The legacy multiplayer layer's manager: one peer, the player table, the view ID
// batches and the connection lifecycle. A server starts with InitializeServer; a
// client connects, asks the server for its initialisation and becomes a client once
// it applied it. NetworkUpdate, once a frame, takes the peer's packets and handles
// each. Main thread only, the peer's named-call handlers included (they run inside
// the update). It is the player loop's network manager: the loop's stage calls
// NetworkUpdate while the world plays, and a quit that goes ahead NetworkShutdown.
class NetworkManager : public ::NetworkManager
{
public:
    NetworkManager();
    ~NetworkManager() override;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    void SetScriptMessageSink(LegacyScriptMessageSink sink, void* userData);
    // The peer's clock (tests step it by hand).
    void SetClock(KitClock clock, void* userData) { m_Peer->SetClock(clock, userData); }
    // The wall clock in seconds the address-list timer measures (tests step it).
    typedef double (*SecondsClock)(void* userData);
    void SetWallClock(SecondsClock clock, void* userData);

    void NetworkUpdate() override;
    // The application quits: connections close, and the settings of a session (the
    // minimum of view IDs, the maximum of connections) return to their defaults.
    void NetworkShutdown() override;

    int32_t InitializeServer(int32_t connections, uint16_t listenPort, bool useNat);
    int32_t Connect(const char* address, uint16_t remotePort, uint16_t listenPort, const std::string& password);
    int32_t Connect(const std::vector<std::string>& addresses, uint16_t remotePort, uint16_t listenPort,
                    const std::string& password);
    int32_t ConnectToAddress(const char* address, uint16_t port, const std::string& password);
    void Disconnect(uint32_t blockMs, bool resetSecurity);
    void CloseConnection(int32_t playerID, bool sendNotification);
    void InitializeSecurity();
    void ProcessPacket(uint8_t identifier);

    // View IDs.
    NetworkViewID AllocateViewID();
    bool IsViewIDMine(const NetworkViewID& viewID) const { return m_Allocator.FindOwner(viewID) == m_PlayerID; }
    int32_t GetViewIDOwner(const NetworkViewID& viewID) const { return m_Allocator.FindOwner(viewID); }
    const NetworkViewIDAllocator& GetAllocator() const { return m_Allocator; }

    // Views: every awoken view, and the enabled ones by whether they synchronise.
    void AddNetworkView(NetworkView& view);
    void RemoveNetworkView(NetworkView& view);
    void AddSourceView(NetworkView& view, bool synchronised);
    void RemoveSourceView(NetworkView& view);
    const std::vector<NetworkView*>& GetAllViews() const { return m_AllViews; }
    const std::vector<NetworkView*>& GetSynchronisedViews() const { return m_Sources; }
    const std::vector<NetworkView*>& GetUnsynchronisedViews() const { return m_NonSyncSources; }
    uint32_t GetPlayerSlotCount() const { return m_PlayerSlotCount; }
    // The first enabled view of the ID, synchronised ones first; none logs an error.
    NetworkView* FindView(const NetworkViewID& viewID) const;
    // One above the largest scene number among all views, as a scene ID of prefix 0.
    NetworkViewID NextSceneViewID() const;
    // A scene ID of a non-zero number that no other enabled view has stays; any other
    // proposal is logged and replaced by NextSceneViewID.
    NetworkViewID ValidateSceneViewID(const NetworkView& view, const NetworkViewID& proposed) const;
    // One sending pass over the synchronised views whose group may send: a server
    // sends each view's state to all but its owner, a client the states of its own
    // views to the server. The update runs it at the send rate.
    void SendStateUpdates();

    // Calls. Every call goes through the server: a client sends to it, the server
    // passes calls on by mode and keeps the buffered ones for later players.
    void RegisterRPC(const char* name, RPCHandler handler, void* userData);
    void SendRPC(const char* name, int32_t mode, const BitStream& parameters, const NetworkViewID& viewID,
                 uint32_t group);
    // To every player but the excluded address, whose group is enabled and who is not
    // leaving; 'timestamp' null sends the calls without a time (the destroy calls).
    void BroadcastRPC(const char* name, const BitStream& parameters, const SystemAddress& excluded,
                      const uint64_t* timestamp, uint32_t group);
    void SendRPCToPlayer(const char* name, const ConnectedPlayer& player, const BitStream& parameters, uint32_t group);
    void RelayRPCToPlayer(const char* name, const BitStream& parameters, int32_t playerID);
    void RelayRPC(const char* name, int32_t mode, const NetworkViewID& viewID, uint32_t group, uint64_t timestamp,
                  const SystemAddress& sender, const BitStream& parameters);
    void AddRPCToBuffer(const char* name, int32_t sender, const NetworkViewID& viewID, uint32_t group,
                        const BitStream& parameters);
    void SendBufferedRPCs(const ConnectedPlayer& player);
    void RemoveRPCs(int32_t playerID, const NetworkViewID& viewID, uint32_t groupMask);
    const std::vector<BufferedRPC*>& GetBufferedRPCs() const { return m_RPCBuffer; }

    // Objects made and removed on every player. Instantiate clones a prefab of the
    // table (a GameObject, or a component whose GameObject goes with it) here and on
    // every other player, its views taking the same newly allocated IDs everywhere,
    // and the server keeps the call for later players. Destroy removes a view's
    // GameObject everywhere. A server takes either from a client only for views whose
    // IDs the client owns.
    Object* Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation, int32_t group);
    Object* InstantiateFromPayload(BitStream& payload, const SystemAddress& sender, uint64_t timestamp);
    // The scripts of the GameObject, then of its children, that declare
    // OnNetworkInstantiate run it, a NetworkMessageInfo parameter taking the sender and
    // the time.
    void SendOnNetworkInstantiate(GameObject& gameObject, const SystemAddress& sender, uint64_t timestamp);
    void Destroy(const NetworkViewID& viewID);
    void DestroyPlayerObjects(int32_t playerID);
    // The prefab table instantiation looks prefabs up in: the project's stored manager
    // unless one is given (tests give each manager its own).
    void SetPrefabTable(const StoredNetworkManager* table) { m_PrefabTable = table; }
    const StoredNetworkManager* GetPrefabTable() const;

    // Players.
    int32_t GetPlayerIDFromAddress(const SystemAddress& address) const;
    SystemAddress GetPlayerAddress(int32_t playerID) const;
    const ConnectedPlayer* FindPlayerByAddress(const SystemAddress& address) const;
    const ConnectedPlayer* FindPlayer(int32_t playerID) const;
    const std::vector<ConnectedPlayer>& GetPlayers() const { return m_Players; }
    int32_t AllocatePlayerSlot();
    bool IsSendingEnabled(const SystemAddress& address, int32_t group) const;
    bool IsReceivingEnabled(const SystemAddress& address, int32_t group) const;
    bool IsGlobalSendingEnabled(int32_t group) const { return (m_GlobalSendingMask >> (group & 31)) & 1u; }
    void SetReceivingEnabled(int32_t playerID, int32_t group, bool enabled);
    void SetSendingEnabled(int32_t group, bool enabled);
    void SetSendingEnabled(int32_t playerID, int32_t group, bool enabled);
    uint16_t GetPort(int32_t playerID) const;
    std::string GetPlayerIPAddress(int32_t playerID) const;
    std::string GetPlayerGUID(int32_t playerID) const;
    int32_t GetLastPing(int32_t playerID) const;

    // Settings and state scripts see.
    int32_t GetPeerType() const { return m_PeerType; }
    int32_t GetPlayerID() const { return m_PlayerID; }
    bool IsMessageQueueRunning() const { return m_MessageQueueRunning; }
    void SetMessageQueueRunning(bool running) { m_MessageQueueRunning = running; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int32_t GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
    void SetMinimumAllocatableViewIDs(int32_t count);
    int32_t GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int32_t level) { m_DebugLevel = level; }
    int32_t GetMaxConnections() const { return m_MaxConnections; }
    void SetMaxConnections(int32_t count);
    std::string GetIncomingPassword() const { return m_Peer->GetIncomingPassword(); }
    void SetIncomingPassword(const std::string& password);
    bool HasIncomingPassword() const { return !m_Peer->GetIncomingPassword().empty(); }
    int32_t GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int32_t prefix) { m_LevelPrefix = prefix; }
    uint32_t GetGlobalSendingMask() const { return m_GlobalSendingMask; }
    SystemAddress GetServerAddress() const { return m_ServerAddress; }
    SystemAddress GetLocalAddress() const { return m_Peer->GetInternalID(); }
    RakPeerInterface& GetPeer() { return *m_Peer; }
    // Takes a reference on the ping and queues it; the update starts the queued pings
    // as jobs, one at a time, while the job queue exists.
    void QueuePing(Ping* ping);
    size_t GetQueuedPingCount() const { return m_Pings.size(); }

    // The wall clock in seconds (the address-list timer's and the connection test's).
    double GetWallSeconds() const { return m_WallClock(m_WallClockData); }
    // The connection tester (ConnectionTester.cpp): its address (port 10737 unless set),
    // the tester made on demand, and the test result cached until a forced test. The
    // update moves a running test on; the tester connecting back to this server, and
    // its disconnections, are its own business.
    static constexpr uint16_t kDefaultConnectionTesterPort = 10737;
    int32_t TestConnection(bool natTest, bool forceTest);
    void SetConnectionTesterAddress(const SystemAddress& address);
    const SystemAddress& GetConnectionTesterAddress() const { return m_ConnectionTesterAddress; }
    ConnectionTester& GetConnectionTester();
    bool HasConnectionTester() const { return m_ConnectionTester != nullptr; }
    void ConnectionTesterUpdate();
    bool ConnectionTesterConnectedBack(const SystemAddress& sender);
    void ResetConnectionTester();
    // The application quits: the tester goes, use NAT, the facilitator, the tester's
    // address and the proxy settings return to their defaults.
    void ResetEndpoints();

    // The master server and the NAT facilitator (MasterServer.cpp, Facilitator.cpp):
    // packets from the master server's address go to the master server interface,
    // which a redirect may point at another master server and facilitator; while this
    // peer is a server the replaced endpoints' disconnections are ignored.
    static constexpr uint16_t kDefaultFacilitatorPort = 50005;
    void SetMasterServer(MasterServerInterface* masterServer) { m_MasterServer = masterServer; }
    MasterServerInterface* GetMasterServer() const { return m_MasterServer; }
    bool GetUseNat() const { return m_UseNat; }
    // Switching it on attaches the punch-through client to the peer, off detaches it.
    void SetUseNat(bool useNat);
    // Resolves the default facilitator host first when none is set.
    const SystemAddress& GetFacilitatorAddress();
    // What scripts set: stored only.
    const SystemAddress& GetStoredFacilitatorAddress() const { return m_FacilitatorAddress; }
    void StoreFacilitatorAddress(const SystemAddress& address) { m_FacilitatorAddress = address; }
    // A redirect: leaves the current facilitator, and connects to the new one when the
    // old one was connected.
    void SetFacilitatorAddress(const SystemAddress& address);
    // A client through the facilitator to the server of that GUID; the punch-through
    // follows once the facilitator accepts. A result code.
    int32_t Connect(const RakNetGUID& target, const std::string& password);
    const RakNetGUID& GetNatTargetGUID() const { return m_NatTargetGUID; }
    // The facilitator's and the punch-through's packets (true when taken), a server's
    // connection to the facilitator when it starts with use NAT, and its reconnection
    // when it loses it.
    bool HandleNatPacket(uint8_t identifier);
    void ConnectServerToFacilitator(bool useNat);
    bool HandleFacilitatorLoss(const SystemAddress& sender);
    void SetOldMasterServerAddress(const SystemAddress& address) { m_OldMasterServerAddress = address; }
    bool IsReplacedEndpoint(const SystemAddress& address) const;
    bool RoutePacketToMasterServer();

    // The proxy server (Proxy.cpp, default port 10746): a server with use proxy asks the
    // proxy for a relay port when it starts and tells scripts once it has one (or none);
    // a proxied client's requests, calls, states and disconnection arrive relayed (135),
    // and everything to it goes to the proxy behind the relay header (134). A client with
    // use proxy connects to the proxy, which passes its request (132) on to the server.
    static constexpr uint16_t kDefaultProxyPort = 10746;
    bool GetUseProxy() const { return m_UseProxy; }
    void SetUseProxy(bool useProxy) { m_UseProxy = useProxy; }
    const SystemAddress& GetProxyAddress() const { return m_ProxyAddress; }
    void SetProxyAddress(const SystemAddress& address) { m_ProxyAddress = address; }
    const std::string& GetProxyPassword() const { return m_ProxyPassword; }
    void SetProxyPassword(const std::string& password) { m_ProxyPassword = password; }
    uint16_t GetRelayPort() const { return m_RelayPort; }
    // Player ID -2 on a server with the proxy: the server's public endpoint at the proxy
    // (its address, the relay port, its GUID).
    bool IsProxiedServerEndpoint(int32_t playerID) const
    {
        return playerID == -2 && m_PeerType == kPeerServer && m_UseProxy;
    }
    // A client through the proxy: the player's entries of a proxied server are reached
    // by relaying through the proxy, and a client's own messages to its server go to the
    // proxy behind the 133 prefix.
    bool IsClientThroughProxy() const { return m_UseProxy && m_PeerType == kPeerClient; }
    // A named call to one player: relayed through the proxy (134 and the player's
    // address) when the player is proxied, else to its address.
    bool SendRPCToEntry(const char* name, const BitStream& parameters, const ConnectedPlayer& player,
                        const uint64_t* timestamp);
    // A state message to one player: behind the 134 relay header to the proxy when the
    // player is proxied, else as it is to its address.
    bool SendStateMessage(const BitStream& message, PacketReliability reliability, const ConnectedPlayer& player,
                          bool initial);
    // True when the proxy takes over telling scripts that the server is initialised.
    bool ConnectServerToProxy();
    // A client connects to the proxy and keeps the server's address for its request.
    int32_t ConnectClientToProxy(const char* address, uint16_t port, const std::string& password);
    bool HandleProxyPacket(uint8_t identifier);
    bool HandleProxyLoss(const SystemAddress& sender, uint8_t identifier);

    // Seconds on the peer's clock.
    double GetTime() const { return double(m_Peer->GetTime()) / 1000.0; }

    // The network log: errors from level 0, information from 1, everything from 2.
    void LogError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // An error about one object (a network view): its instance ID goes with it.
    void LogErrorFor(int32_t contextID, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void LogInfo(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void LogFull(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void LogFullFor(int32_t contextID, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    static void RPCRequestViewIDBatch(RPCParameters* parameters);
    static void RPCReceiveViewIDBatch(RPCParameters* parameters);
    static void RPCNetworkInstantiate(RPCParameters* parameters);
    static void RPCNetworkDestroy(RPCParameters* parameters);

    // Waits for the running ping job, if the job system still runs, and forgets it.
    void FinishPing();
    void SendToScripts(LegacyScriptMessage message);
    void SendToScripts(LegacyScriptMessage message, int32_t argument);
    // 'request' is read from the protocol version on; 'proxiedClient' is the client's
    // address when the proxy relayed the request, unassigned for a direct one.
    void AddNewClient(BitStream& request, const SystemAddress& proxiedClient);
    void ReceiveRemoveRPCs();
    void ReceiveStateUpdate();
    void ClearRPCBuffer();
    void ReceiveInitialization();
    void ConnectionAccepted();
    void HandleDisconnection(uint8_t identifier);
    void PlayerDisconnected(const SystemAddress& address);
    void ServerDisconnected(int32_t reason);
    void ClearPlayers();
    bool StartPeer(uint16_t maximumPeers, uint16_t listenPort);
    double WallSeconds() const { return m_WallClock(m_WallClockData); }

    bool m_MessageQueueRunning = true;
    float m_Sendrate = 15.0f;
    double m_LastStateSendTime = -1.0;
    int32_t m_PeerType = kPeerDisconnected;
    int32_t m_PlayerID = -1;
    int32_t m_LastAssignedPlayerID = 0;
    int32_t m_MinimumAllocatableViewIDs = 100;
    RakPeerInterface* m_Peer = nullptr;
    Packet* m_Packet = nullptr;
    int32_t m_LevelPrefix = 0;
    BitStream m_Stream;
    SystemAddress m_ServerAddress;
    std::string m_ConnectPassword;
    std::vector<ConnectedPlayer> m_Players;
    std::vector<BufferedRPC*> m_RPCBuffer;
    int32_t m_DebugLevel = 0;
    NetworkViewIDAllocator m_Allocator;
    uint32_t m_GlobalSendingMask = 0;
    bool m_NatConnectPending = false;
    double m_NatConnectStart = 0.0;
    std::vector<uint32_t> m_PlayerSlots;
    uint32_t m_PlayerSlotCount = 0;
    int32_t m_MaxConnections = 0;

    std::vector<NetworkView*> m_AllViews;
    std::vector<NetworkView*> m_Sources;
    std::vector<NetworkView*> m_NonSyncSources;

    const StoredNetworkManager* m_PrefabTable = nullptr;

    std::vector<Ping*> m_Pings;
    JobWaitHandle m_PingFence;

    std::unique_ptr<ConnectionTester> m_ConnectionTester;
    SystemAddress m_ConnectionTesterAddress{0, kDefaultConnectionTesterPort};
    int32_t m_ConnectionTesterResult = -1;

    MasterServerInterface* m_MasterServer = nullptr;
    bool m_UseNat = false;
    NatPunchthroughClient m_NatPunchthrough;
    RakNetGUID m_NatTargetGUID;
    // Set while this peer's own open-NAT request waits for its result: only then does an
    // initiated success redirect the connection to its sender.
    bool m_NatPunchthroughPending = false;
    SystemAddress m_FacilitatorAddress{0, kDefaultFacilitatorPort};
    SystemAddress m_OldFacilitatorAddress{0, 0};
    SystemAddress m_OldMasterServerAddress{0, 0};
    bool m_UseProxy = false;
    SystemAddress m_ProxyAddress{0, kDefaultProxyPort};
    std::string m_ProxyPassword;
    uint16_t m_RelayPort = 0;

    LegacyScriptMessageSink m_Sink = nullptr;
    void* m_SinkData = nullptr;
    SecondsClock m_WallClock;
    void* m_WallClockData = nullptr;
};
// The player's one manager; its script messages go to every active GameObject.
NetworkManager& GetNetworkManager();
} // namespace networking

#pragma once

#include "Modules/networking/kit/LightweightDatabaseClient.h"
#include "Modules/networking/kit/RakPeerInterface.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace networking
{
class NetworkManager;

// A game as the master server lists it.
struct HostData
{
    int32_t useNat = 0;
    std::string gameType;
    std::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<std::string> ip;
    int32_t port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string guid;
};

// The master server's own messages, after the table service's.
enum MasterServerMessage : uint8_t
{
    kIdMasterServerRowID = 200,
    kIdMasterServerRedirect = 201,
    kIdMasterServerText = 202,
};

// What a registered row holds, in this order.
constexpr int32_t kRegistrationCellCount = 8;
extern const char* const kRegistrationColumns[kRegistrationCellCount];
// Where a host-list row keeps each of them (the first cells are the master server's
// own), and the GUID text it appends.
constexpr size_t kHostListFirstCell = 4;
constexpr size_t kHostListGUIDCell = 12;

// Advertises this game server on a master server and fetches the list of games there.
// Registration goes over the network manager's peer, so the master server sees the
// game's own address; host-list queries over a peer of its own. The master server
// answers with this row's identifier, host lists, redirects and texts; scripts learn of
// it through OnMasterServerEvent, OnFailedToConnectToMasterServer and
// OnDisconnectedFromMasterServer. It is the player loop's master server: the loop runs
// NetworkUpdate while the world plays and NetworkShutdown on quit. Main thread only.
class MasterServerInterface : public ::MasterServerInterface
{
public:
    static constexpr uint16_t kDefaultPort = 23466;
    static constexpr int32_t kDefaultUpdateRate = 10;

    explicit MasterServerInterface(NetworkManager& manager);
    ~MasterServerInterface() override;
    MasterServerInterface(const MasterServerInterface&) = delete;
    MasterServerInterface& operator=(const MasterServerInterface&) = delete;

    // Script messages, each with its int: every active GameObject in the player, a
    // recorder in tests.
    typedef void (*MessageSink)(void* userData, const char* message, int32_t argument);
    void SetScriptMessageSink(MessageSink sink, void* userData);
    // Seconds (tests step them by hand); the query peer's clock.
    typedef double (*SecondsClock)(void* userData);
    void SetClock(SecondsClock clock, void* userData);
    void SetPeerClock(KitClock clock, void* userData) { m_QueryPeer->SetClock(clock, userData); }

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void UnregisterHost();
    void SendHostUpdate();
    void RequestHostList(const std::string& gameType);
    void RequestHostList() { RequestHostList(std::string(m_GameType)); }
    std::vector<HostData> PollHostList() const { return m_HostList; }
    void ClearHostList() { m_HostList.clear(); }
    // The query peer leaves the master server (the network manager disconnects).
    void Disconnect();
    void HandleMessage(const Packet& packet);

    void NetworkUpdate() override;
    void NetworkShutdown() override;

    // The master server's address: an unset one resolves the default host first.
    const SystemAddress& GetAddress() const { return m_Address; }
    void SetAddress(const SystemAddress& address) { m_Address = address; }
    int32_t GetUpdateRate() const { return m_UpdateRate; }
    void SetUpdateRate(int32_t seconds) { m_UpdateRate = seconds; }
    bool IsDedicatedServer() const { return m_DedicatedServer; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }
    int32_t GetRowID() const { return m_RowID; }
    bool IsRegistered() const { return m_Registered; }
    bool IsRegistrationPending() const { return m_RegistrationPending; }
    bool IsHostListPending() const { return m_HostListPending; }
    RakPeerInterface& GetQueryPeer() { return *m_QueryPeer; }
    const std::vector<DatabaseCellUpdate>& GetRegistrationCells() const { return m_Cells; }

    // Fills the registration row from the manager and the local addresses; false when
    // nothing changed since the last one.
    bool BuildRegistrationRow();

private:
    bool EnsureRegistrationConnection();
    void ConnectForRegistration();
    void ConnectForHostList();
    void ResolveAddress();
    void SendRow();
    void ReadHostList(BitStream& stream);
    void SendEvent(const char* message, int32_t argument);
    double Now() const { return m_Clock(m_ClockData); }
    void ResetToDefaults();

    NetworkManager& m_Manager;
    RakPeerInterface* m_QueryPeer = nullptr;
    LightweightDatabaseClient m_QueryDatabase;
    LightweightDatabaseClient* m_RegistrationDatabase = nullptr;
    bool m_RegistrationPending = false;
    bool m_HostListPending = false;
    bool m_UpdatePending = false;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::vector<HostData> m_HostList;
    int32_t m_RowID = -1;
    bool m_Registered = false;
    double m_LastRegistrationTime = 0.0;
    SystemAddress m_Address{0, kDefaultPort};
    int32_t m_UpdateRate = kDefaultUpdateRate;
    std::vector<DatabaseCellUpdate> m_Cells;
    bool m_DedicatedServer = false;
    double m_LastQueryActivity = 0.0;

    MessageSink m_Sink = nullptr;
    void* m_SinkData = nullptr;
    SecondsClock m_Clock;
    void* m_ClockData = nullptr;
};
} // namespace networking

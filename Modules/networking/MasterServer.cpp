/*
 * Registers a running server with the master server and fetches the list of hosts for a game type.
 * Registration goes through the manager's peer, queries through a peer owned here. A request made
 * without a connection starts one and sets a pending flag; HandleMessage takes the request up
 * again when the connection is accepted. NetworkUpdate must be called regularly, as it resends
 * changed rows, receives the query peer's packets and shuts that peer down when idle. Both uses
 * share m_Address and m_GameType.
 */
#include "Modules/networking/MasterServer.h"

#include "Modules/networking/DefaultEndpoint.h"
#include "Modules/networking/LegacyNetwork.h"
#include "Modules/networking/NetworkLog.h"
#include "Modules/networking/NetworkManager.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace networking
{
// The order is that of the cells in BuildRegistrationRow: name i belongs to value i. ReadHostList
// finds the same column at cell i + 4, so the port, column 6, is cell 10.
const char* const kRegistrationColumns[kRegistrationCellCount] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment",
};

namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogPlain = 4;
constexpr uint32_t kConnectAttempts = 12;
constexpr uint32_t kConnectIntervalMs = 500;
constexpr double kQueryPeerIdleSeconds = 20.0;
// Sent right after the identifier of every row update and table query.
constexpr uint8_t kProtocolRecord[3] = {2, 0, 0};

const char* const kDefaultMasterServerHost = "masterserver.quarnengine.invalid";
const char* const kMasterServerUnresolved =
    "Cannot resolve master server address, you must be connected to the internet before using it or set the address "
    "to something accessible to you.";

// Monotonic, so setting the system's date neither holds back nor triggers the timed work below.
double MonotonicSeconds(void*)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool IsText(const TableCell& cell)
{
    return !cell.isEmpty && cell.type == kCellText;
}

// The master server's numbers are doubles of any value: the nearest int, NaN as 0.
int32_t NumberOf(const TableCell& cell)
{
    if (cell.isEmpty || cell.type != kCellNumber || std::isnan(cell.number))
        return 0;
    // Clamped before the cast, because converting a double outside the range of int32_t is
    // undefined: 3000000000.0 becomes 2147483647.
    if (cell.number >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (cell.number <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(cell.number);
}
} // namespace

// The query peer is created but not started; ConnectForHostList starts it on first need. Both it
// and the registration database are owned here, and the manager only gets a pointer to this
// object.
MasterServerInterface::MasterServerInterface(NetworkManager& manager) : m_Manager(manager), m_Clock(&MonotonicSeconds)
{
    m_QueryPeer = CreateRakPeer();
    m_RegistrationDatabase = new LightweightDatabaseClient();
    m_LastQueryActivity = Now();
    m_Manager.SetMasterServer(this);
}

MasterServerInterface::~MasterServerInterface()
{
    // The manager lets go first, so it routes no packet to an object being destroyed. The query
    // database is detached while its peer still exists.
    m_Manager.SetMasterServer(nullptr);
    m_QueryDatabase.Detach();
    DestroyRakPeer(m_QueryPeer);
    delete m_RegistrationDatabase;
}

void MasterServerInterface::SetScriptMessageSink(MessageSink sink, void* userData)
{
    m_Sink = sink;
    m_SinkData = userData;
}

// A null clock brings back the monotonic one and drops the user data, which belongs to the clock
// it came with.
void MasterServerInterface::SetClock(SecondsClock clock, void* userData)
{
    m_Clock = clock != nullptr ? clock : &MonotonicSeconds;
    m_ClockData = clock != nullptr ? userData : nullptr;
}

// Scripts tell the outcomes of "OnMasterServerEvent" apart by the argument: 0 to 2 are the
// refusals in RegisterHost, 3 an identifier received, 4 a host list received. Without a sink,
// events are dropped.
void MasterServerInterface::SendEvent(const char* message, int32_t argument)
{
    if (m_Sink != nullptr)
        m_Sink(m_SinkData, message, argument);
}

void MasterServerInterface::ResolveAddress()
{
    ResolveDefaultEndpoint(m_Address, kDefaultMasterServerHost, kMasterServerUnresolved);
}

// Checks the request, stores the names and sends a new row, or starts a connection when there is
// none. In that case HandleMessage calls it again with the stored names once the master server
// accepts.
void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    // Both times are cut to whole seconds before subtracting, so the shortest gap varies: after
    // 10.9, a call at 12.0 passes (12 - 10 = 2), while after 10.0 one at 11.9 does not.
    if (m_RegistrationPending || int64_t(Now()) - int64_t(m_LastRegistrationTime) < 2)
        return;
    if (gameType.empty())
    {
        LogDirect(kLogError, "Empty game type given during host registration, aborting");
        SendEvent("OnMasterServerEvent", 0);
        return;
    }
    if (gameName.empty())
    {
        LogDirect(kLogError, "Empty game name given during host registration, aborting");
        SendEvent("OnMasterServerEvent", 1);
        return;
    }
    if (!m_Manager.GetPeer().IsActive())
    {
        LogDirect(kLogError, "It's not possible to register a host until it is running.");
        SendEvent("OnMasterServerEvent", 2);
        return;
    }
    // Stored before the connection is checked, since the repeat after connecting has only these
    // members to go by.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    m_RegistrationDatabase->Attach(&m_Manager.GetPeer());
    if (!EnsureRegistrationConnection())
        return;

    // The result does not matter here: a registration is sent even when the row equals the last
    // one, unlike in SendHostUpdate.
    BuildRegistrationRow();
    m_LastRegistrationTime = Now();
    m_RegistrationDatabase->UpdateRow(m_GameType, "", 1, false, 0, m_Cells, kProtocolRecord, sizeof(kProtocolRecord),
                                      m_Address, false);
    m_Manager.LogFull("Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, "
                      "%d, %s, \"%s\"",
                      m_Manager.GetUseNat() ? "" : "non-", m_GameName.c_str(), NumberOf(m_Cells[2].cell),
                      NumberOf(m_Cells[3].cell), m_Manager.HasIncomingPassword() ? "password protected"
                                                                                  : "not password protected",
                      m_Comment.c_str());
    m_Registered = true;
}

// Sends the row only if it differs from the last one built. The connection is checked first for a
// reason: BuildRegistrationRow stores the new cells, so building while unconnected would make the
// change look already sent. An unchanged row leaves the registration time alone, so NetworkUpdate
// compares again on its next call.
void MasterServerInterface::SendHostUpdate()
{
    if (!EnsureRegistrationConnection() || !BuildRegistrationRow())
        return;
    m_LastRegistrationTime = Now();
    SendRow();
    if (m_RowID == -1)
        m_Manager.LogInfo("Sent new host update to master server");
    else
        m_Manager.LogInfo("Sent host update to master server with identifier %d", m_RowID);
    m_Registered = true;
}

// With an identifier from the master server the existing row is updated; -1 means none has arrived
// yet, and a new row is asked for.
void MasterServerInterface::SendRow()
{
    m_RegistrationDatabase->Attach(&m_Manager.GetPeer());
    m_RegistrationDatabase->UpdateRow(m_GameType, "", 1, m_RowID != -1, uint32_t(m_RowID), m_Cells, kProtocolRecord,
                                      sizeof(kProtocolRecord), m_Address, false);
}

// Gathers the current values, compares them with the stored cells and replaces those if anything
// differs. Answers whether it did.
bool MasterServerInterface::BuildRegistrationRow()
{
    char entries[kMaximumLocalAddresses][16];
    const size_t count = GetLocalIPv4Addresses(entries);
    if (count == 0)
        LogDirect(kLogError, "Could not retrieve internal IP address. Host registration failed.");

    // A host that is not dedicated plays too and counts as one more player in both numbers: 3
    // connected with a maximum of 8 is registered as 4 of 9.
    const int32_t self = m_DedicatedServer ? 0 : 1;
    const int32_t connected =
        m_Manager.GetPeerType() == kPeerServer ? int32_t(m_Manager.GetPlayers().size()) : 0;
    RakPeerInterface& peer = m_Manager.GetPeer();
    // The addresses go out as one binary cell of 16 bytes each, so two addresses make 32 bytes.
    // ReadHostList splits them by the same width.
    const TableCell values[kRegistrationCellCount] = {
        TableCell::Number(m_Manager.GetUseNat() ? 1 : 0),
        TableCell::Text(m_GameName),
        TableCell::Number(connected + self),
        TableCell::Number(m_Manager.GetMaxConnections() + self),
        TableCell::Number(m_Manager.HasIncomingPassword() ? 1 : 0),
        TableCell::Binary(entries, count * 16),
        TableCell::Number(peer.IsActive() ? peer.GetLocalPort() : 0),
        TableCell::Text(m_Comment),
    };
    // No stored cells, as before the first registration or after ResetToDefaults, counts as a
    // change. The loop then does not run, which keeps it from indexing an empty vector.
    bool changed = m_Cells.size() != size_t(kRegistrationCellCount);
    for (int32_t i = 0; !changed && i < kRegistrationCellCount; ++i)
        changed = m_Cells[size_t(i)].cell != values[i];
    if (!changed)
        return false;
    m_Cells.clear();
    for (int32_t i = 0; i < kRegistrationCellCount; ++i)
        m_Cells.push_back({kRegistrationColumns[i], values[i]});
    return true;
}

// True only when sending can happen right now. Otherwise it starts connecting and answers false,
// and the caller must give up for this time.
bool MasterServerInterface::EnsureRegistrationConnection()
{
    ResolveAddress();
    RakPeerInterface& peer = m_Manager.GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_Address, false, false))
        return true;
    ConnectForRegistration();
    return false;
}

void MasterServerInterface::ConnectForRegistration()
{
    const std::string host = AddressText(m_Address, false);
    // An address that never resolved names nobody.
    if (IsEndpointUnset(m_Address) ||
        !m_Manager.GetPeer().Connect(host.c_str(), m_Address.port, nullptr, 0, 0, kConnectAttempts, kConnectIntervalMs,
                                     0))
    {
        // Nothing is on its way, so nothing would end a pending registration.
        LogDirect(kLogError, "Internal error while attempting to connect to master server\n");
        SendEvent("OnFailedToConnectToMasterServer", -5);
        return;
    }
    m_Manager.LogInfo("Attempting to connect to master server at %s:%d", host.c_str(), int32_t(m_Address.port));
    // Set only once an attempt is under way: RegisterHost refuses to run while this is set, and it
    // takes a packet from that attempt to clear it.
    m_RegistrationPending = true;
}

// Queries at once over a standing connection, otherwise connects first and leaves the query to
// HandleMessage. The hosts arrive later, announced by event 4.
void MasterServerInterface::RequestHostList(const std::string& gameType)
{
    // Counts even when a list is already pending, so repeated requests keep NetworkUpdate from
    // shutting the query peer down as idle.
    m_LastQueryActivity = Now();
    if (m_HostListPending)
        return;
    if (gameType.empty())
    {
        LogDirect(kLogError, "Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    m_GameType = gameType;
    ResolveAddress();
    if (m_QueryPeer->IsActive() && m_QueryPeer->IsConnected(m_Address, false, false))
    {
        m_QueryDatabase.QueryTable(m_GameType, "", kProtocolRecord, sizeof(kProtocolRecord), m_Address, false);
        return;
    }
    ConnectForHostList();
    m_HostListPending = true;
}

void MasterServerInterface::ConnectForHostList()
{
    ResolveAddress();
    // One connection is enough, as this peer talks to nobody but the master server. A peer still
    // active from an earlier query is reused.
    if (!m_QueryPeer->IsActive() && !m_QueryPeer->Startup(1, 30, 0, 0))
        SendEvent("OnFailedToConnectToMasterServer", -2);
    m_QueryDatabase.Attach(m_QueryPeer);
    const std::string host = AddressText(m_Address, false);
    if (!IsEndpointUnset(m_Address) &&
        m_QueryPeer->Connect(host.c_str(), m_Address.port, nullptr, 0, 0, kConnectAttempts, kConnectIntervalMs, 0))
        return;
    // Reached when no attempt could be started. Without any tie to the address scripts are told
    // with -3; if one exists, the refusal is only logged.
    if (!m_QueryPeer->IsActive() || !m_QueryPeer->IsConnected(m_Address, true, true))
    {
        LogDirect(kLogError, "Internal error while attempting to connect to master server.");
        SendEvent("OnFailedToConnectToMasterServer", -3);
    }
    else
        LogDirect(kLogError, "Internal error while connecting to master server. Too many connected peers.");
}

// Removes the row if the master server can be reached, then forgets the registration in any case.
// The row must be removed before the identifier and game type are cleared, since both name it.
void MasterServerInterface::UnregisterHost()
{
    RakPeerInterface& peer = m_Manager.GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_Address, false, false))
    {
        m_RegistrationDatabase->Attach(&peer);
        m_RegistrationDatabase->RemoveRow(m_GameType, "", uint32_t(m_RowID), m_Address, false);
    }
    if (m_Manager.GetPeerType() == kPeerServer)
        m_RegistrationDatabase->Detach();
    m_RowID = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

void MasterServerInterface::Disconnect()
{
    m_QueryPeer->Shutdown(200, 0, kLowPriority);
    m_QueryDatabase.Detach();
}

// Appends the hosts of one reply to m_HostList, which the caller has emptied. A row with bad cells
// is skipped without losing the others; a table that cannot be read adds nothing.
void MasterServerInterface::ReadHostList(BitStream& stream)
{
    DataTable table;
    if (!table.Deserialize(stream))
        return;
    for (const TableRow& row : table.rows)
    {
        const std::vector<TableCell>& cells = row.cells;
        // The size is tested first, which guards the cell accesses after it. Game name, addresses,
        // a port other than 0 and the GUID are required, since a client could not show or reach
        // the host without them; the comment may be missing.
        if (cells.size() <= kHostListGUIDCell || !IsText(cells[5]) || cells[9].isEmpty || cells[9].bytes.empty() ||
            NumberOf(cells[10]) == 0 || !IsText(cells[12]))
        {
            LogDirect(kLogError, "Received malformed data in the host list from the master server\n");
            continue;
        }
        HostData host;
        host.useNat = NumberOf(cells[4]);
        // Rows do not say which type they belong to, so the type of the last request is filled in.
        host.gameType = m_GameType;
        host.gameName = cells[5].bytes;
        host.connectedPlayers = NumberOf(cells[6]);
        host.playerLimit = NumberOf(cells[7]);
        host.passwordProtected = NumberOf(cells[8]) != 0;
        host.port = NumberOf(cells[10]);
        host.comment = IsText(cells[11]) ? cells[11].bytes : std::string();
        host.guid = cells[12].bytes;
        const std::string& addresses = cells[9].bytes;
        // A length that is no multiple of 16, such as 40, cannot be split into entries. The host
        // is still listed, but without addresses.
        if (addresses.size() % 16 != 0)
            LogDirect(kLogError, "Malformed data inside IP information packet. Size was %f", double(addresses.size()));
        else
        {
            // Each text fills at most its 16 bytes, terminated or not.
            for (size_t at = 0; at < addresses.size(); at += 16)
            {
                const size_t length = strnlen(addresses.data() + at, 16);
                // An empty entry ends the list, so unused slots at the end do not become empty
                // addresses.
                if (length == 0)
                    break;
                host.ip.emplace_back(addresses.data() + at, length);
            }
        }
        m_HostList.push_back(host);
    }
}

// Handles the master server's packets from both peers: those the manager routes here and those
// NetworkUpdate receives on the query peer. The caller keeps the packet and releases it.
void MasterServerInterface::HandleMessage(const Packet& packet)
{
    const uint8_t identifier = packet.length > 0 ? packet.data[0] : 0;
    const std::string sender = AddressText(packet.systemAddress, true);
    BitStream stream(packet.data, packet.length);
    stream.IgnoreBits(8);
    switch (identifier)
    {
        case kIdConnectionRequestAccepted:
            m_Manager.LogInfo("Connected to master server at %s", sender.c_str());
            if (m_RegistrationPending)
            {
                // Cleared before the call, because RegisterHost returns at once while it is set.
                // The host list flag below follows the same rule.
                m_RegistrationPending = false;
                // RegisterHost takes references and assigns to these very members, so it is given
                // copies.
                const std::string type = m_GameType, name = m_GameName, comment = m_Comment;
                RegisterHost(type, name, comment);
            }
            if (m_HostListPending)
            {
                m_HostListPending = false;
                RequestHostList();
            }
            return;
        case kIdConnectionAttemptFailed:
            LogDirect(kLogError, "Failed to connect to master server at %s", sender.c_str());
            SendEvent("OnFailedToConnectToMasterServer", identifier);
            m_RegistrationPending = m_UpdatePending = m_Registered = false;
            return;
        case kIdAlreadyConnected:
            m_Manager.LogError("Already connected to the master server, the server probably hasn't cleaned up because "
                               "of an abrupt disconnection.");
            SendEvent("OnFailedToConnectToMasterServer", identifier);
            m_HostListPending = false;
            return;
        case kIdDisconnectionNotification:
            m_Manager.LogInfo("Disconnected from master server");
            SendEvent("OnDisconnectedFromMasterServer", identifier);
            m_HostListPending = false;
            return;
        case kIdConnectionLost:
            if (m_Manager.GetPeerType() == kPeerServer)
            {
                m_Manager.LogInfo("Lost connection to master server, reconnecting and resending host info");
                // Cleared before SendHostUpdate, which sets m_RegistrationPending again when it
                // starts to reconnect. The host is then registered anew once the connection is
                // accepted.
                m_RegistrationPending = m_UpdatePending = m_Registered = false;
                SendHostUpdate();
            }
            else
            {
                LogDirect(kLogError, "Connection with master server lost");
                SendEvent("OnDisconnectedFromMasterServer", identifier);
                m_HostListPending = false;
            }
            return;
        case 22:
            LogDirect(kLogError, "Temporarily banned from the master server");
            SendEvent("OnFailedToConnectToMasterServer", identifier);
            return;
        case kIdDatabaseQueryReply:
            m_Manager.LogInfo("Incoming host list query response from master server.");
            // A reply replaces the earlier list. It is emptied even if the new table turns out to
            // be unreadable.
            m_HostList.clear();
            ReadHostList(stream);
            SendEvent("OnMasterServerEvent", 4);
            return;
        case kIdDatabaseUnknownTable:
            LogDirect(kLogError, "Unkown game type");
            return;
        case kIdDatabaseIncorrectPassword:
            LogDirect(kLogError, "Incorrect master server password");
            return;
        case kIdMasterServerRowID:
        {
            uint32_t rowID = 0;
            if (!stream.ReadUInt32(rowID))
                break;
            // From now on SendRow updates this row and UnregisterHost removes it.
            m_RowID = int32_t(rowID);
            m_Manager.LogInfo("Received identifier %u from master server", rowID);
            SendEvent("OnMasterServerEvent", 3);
            return;
        }
        case kIdMasterServerRedirect:
        {
            SystemAddress master, facilitator;
            // Both addresses are read before anything changes, so a packet cut short leaves the
            // present endpoints in use.
            if (!stream.ReadAddress(master) || !stream.ReadAddress(facilitator))
                break;
            // Copied because m_Address is overwritten below, while the old address is still needed
            // to close the server's connection.
            const SystemAddress previous = m_Address;
            m_Manager.SetFacilitatorAddress(facilitator);
            m_Manager.SetOldMasterServerAddress(previous);
            m_RegistrationPending = m_UpdatePending = m_Registered = false;
            m_Address = master;
            const std::string masterText = AddressText(master, true);
            const std::string facilitatorText = AddressText(facilitator, true);
            if (m_Manager.GetPeerType() == kPeerServer)
            {
                m_Manager.GetPeer().CloseConnection(previous, true, 0, kLowPriority);
                m_Manager.LogInfo("Redirecting master server host updates to %s", masterText.c_str());
                m_Manager.LogInfo("Changing facilitator location to %s", facilitatorText.c_str());
                // Uses the new m_Address. With no connection there yet, this starts one, and the
                // registration follows when it is accepted.
                SendHostUpdate();
            }
            else
            {
                m_Manager.LogInfo("Redirecting master server host list queries to %s", masterText.c_str());
                m_Manager.LogInfo("Changing facilitator location to %s", facilitatorText.c_str());
                // Ends the connection to the old master server, so the request below has to
                // connect to the new one. The pending flag must be cleared as well, or
                // RequestHostList would return without doing anything.
                m_QueryPeer->Shutdown(200, 0, kLowPriority);
                m_QueryDatabase.Detach();
                m_HostListPending = false;
                RequestHostList();
            }
            return;
        }
        case kIdMasterServerText:
        {
            uint32_t length = 0;
            // The length is the sender's word: only what the packet holds is text.
            if (!stream.ReadUInt32(length) || length > stream.GetNumberOfUnreadBits() / 8)
                break;
            if (length > 0)
            {
                std::string text(length, '\0');
                stream.ReadBytes(&text[0], length);
                LogDirect(kLogPlain, "Message from master server: %s", text.c_str());
            }
            return;
        }
        default:
            m_Manager.LogError("Unknown message from master server (%s) %d", sender.c_str(), int32_t(identifier));
            return;
    }
    // Only the cases that could not read their contents break out of the switch and get here; the
    // others return.
    LogDirect(kLogError, "Malformed message %d from master server (%s)", int32_t(identifier), sender.c_str());
}

// Sends a due host update first, then serves the query peer. The early returns below concern that
// peer only, so registration goes on while it is inactive.
void MasterServerInterface::NetworkUpdate()
{
    const double now = Now();
    // With a rate of 60, more than 60 seconds must have passed since the last row sent. A rate of
    // 0 or less turns these updates off.
    if (m_UpdateRate > 0 && m_Registered && now - m_LastRegistrationTime > double(m_UpdateRate) &&
        m_GameName.size() > 1 && !m_RegistrationPending)
        SendHostUpdate();
    if (!m_QueryPeer->IsActive())
        return;
    // After more than 20 seconds without a host list request the peer is shut down, unless a
    // registration stands or is pending. The next request starts it again.
    if (!m_Registered && !m_RegistrationPending && now - m_LastQueryActivity > kQueryPeerIdleSeconds)
    {
        m_QueryPeer->Shutdown(50, 0, kLowPriority);
        return;
    }
    while (Packet* packet = m_QueryPeer->Receive())
    {
        HandleMessage(*packet);
        m_QueryPeer->DeallocatePacket(packet);
        // HandleMessage may have shut the peer down on a redirect, so this is asked again before
        // receiving more.
        if (!m_QueryPeer->IsActive())
            break;
    }
}

// Forgets registration, host list and settings without telling the master server; a row still held
// there has to be removed by UnregisterHost beforehand, while type and identifier are known.
void MasterServerInterface::ResetToDefaults()
{
    m_HostList.clear();
    m_RegistrationPending = m_HostListPending = m_UpdatePending = false;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_RowID = -1;
    m_Registered = false;
    m_LastRegistrationTime = 0.0;
    // The address word 0 makes the next ResolveAddress look up the default host again, which also
    // undoes an earlier redirect.
    m_Address = SystemAddress{0, kDefaultPort};
    m_UpdateRate = kDefaultUpdateRate;
    m_Cells.clear();
    m_DedicatedServer = false;
}

void MasterServerInterface::NetworkShutdown()
{
    m_QueryPeer->Shutdown(100, 0, kLowPriority);
    ResetToDefaults();
}
} // namespace networking

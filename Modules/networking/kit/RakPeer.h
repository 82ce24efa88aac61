/*
 * Declares the concrete peer behind RakPeerInterface: a single UDP socket serves all its
 * connections, and each remote address has a record holding its request phase and its
 * reliable-delivery state. Traffic moves when the caller asks for packets, and what is meant for
 * the caller waits in a queue until it is handed out. The class has no lock, so its connections,
 * queue and procedures rely on one thread making the calls. The socket pointer also serves as the
 * active flag.
 */
#pragma once

#include "Modules/networking/kit/RakPeerInterface.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace networking
{
class UdpSocket;

// The kit's peer over one UDP socket of the socket layer. Datagrams of its own:
// connection requests and answers, reliable messages with a sequence number that the
// receiver acknowledges and delivers in order, unreliable ones, pings and the
// disconnection notice. Reliable messages are resent every kResendMs until
// acknowledged; a connection whose oldest one stays unacknowledged kTimeoutMs is lost.
class RakPeer final : public RakPeerInterface
{
public:
    // With a resend every 100 ms and a limit of 10000 ms, a message that is never acknowledged
    // goes out about 100 times before its connection counts as lost.
    static constexpr uint64_t kResendMs = 100;
    static constexpr uint64_t kTimeoutMs = 10000;
    static constexpr uint64_t kOccasionalPingMs = 5000;
    // Larger messages are refused: the kit does not split datagrams.
    static constexpr uint32_t kMaximumMessageBytes = 60000;
    // What a connection holds back for in-order delivery: reliable messages less than
    // kHeldBackWindow ahead of the next one expected, kHeldBackBytes of them in all.
    // One beyond either is not acknowledged, so its sender sends it again once the
    // gap has closed.
    static constexpr uint32_t kHeldBackWindow = 256;
    // 1048576 bytes. Of messages at the 60000-byte limit 17 fit (1020000) and an 18th does not, so
    // with large messages this limit is reached long before the window of 256.
    static constexpr size_t kHeldBackBytes = 1u << 20;

    // UdpSocket is only declared above, so the constructor and destructor must be defined where it
    // is complete: the unique_ptr cannot delete an incomplete type.
    RakPeer();
    ~RakPeer() override;

    bool Startup(uint16_t maximumConnections, int32_t threadSleepMs, uint16_t port, int32_t threadPriority) override;
    void Shutdown(uint32_t blockMs, uint8_t orderingChannel, PacketPriority priority) override;
    bool IsActive() const override { return m_Socket != nullptr; }
    bool Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength, uint32_t socketIndex,
                 uint32_t attempts, uint32_t intervalMs, uint32_t timeoutMs) override;
    void CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t orderingChannel,
                         PacketPriority priority) override;
    bool IsConnected(const SystemAddress& address, bool includeInProgress, bool includeDisconnecting) const override;
    bool Ping(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections, uint32_t socketIndex) override;
    void SetOccasionalPing(bool enable) override { m_OccasionalPing = enable; }
    int32_t GetLastPing(const SystemAddress& address) const override;
    // Only stores the limit: lowering it closes no connection in this call.
    void SetMaximumIncomingConnections(uint16_t count) override { m_MaximumIncoming = count; }
    uint16_t GetMaximumIncomingConnections() const override { return m_MaximumIncoming; }
    void SetIncomingPassword(const char* password, int32_t length) override;
    std::string GetIncomingPassword() const override { return m_IncomingPassword; }
    void InitializeSecurity() override { m_Secure = true; }
    void DisableSecurity() override { m_Secure = false; }
    Packet* Receive() override;
    void DeallocatePacket(Packet* packet) override;
    bool Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability, uint8_t orderingChannel,
              const SystemAddress& target, bool broadcast) override;
    // The limit of 60000 bytes stays below the 65507 an IPv4 UDP datagram can carry, which leaves
    // room for the kit's own header.
    bool Send(const uint8_t* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
              uint8_t orderingChannel, const SystemAddress& target, bool broadcast) override;
    void RegisterAsRemoteProcedureCall(const char* name, RPCHandler handler, void* userData) override;
    bool RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             uint8_t orderingChannel, const SystemAddress& target, bool broadcast,
             const uint64_t* includedTimestamp) override;
    bool RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             uint8_t orderingChannel, const SystemAddress& target, bool broadcast, const uint64_t* includedTimestamp,
             uint8_t relayIdentifier, const SystemAddress& destination) override;
    std::string HandleRPCPacket(const Packet& packet) override;
    RakNetGUID GetMyGUID() const override { return m_Guid; }
    RakNetGUID GetGuidFromSystemAddress(const SystemAddress& address) const override;
    SystemAddress GetInternalID() const override;
    SystemAddress GetExternalID() const override { return m_ExternalAddress; }
    // The socket decides, not the number: m_LocalPort may still hold a port from an earlier
    // Startup.
    uint16_t GetLocalPort() const override { return m_Socket != nullptr ? m_LocalPort : 0; }
    uint64_t GetTime() const override { return m_Clock(m_ClockData); }
    void SetClock(KitClock clock, void* userData) override;

private:
    // A reliable message kept whole so that it can be sent again. Resending goes by lastSent and
    // loss by firstSent: first sent at 0 and last at 300, it is due again at 400, and the
    // connection is lost at 10000. Neither time has an initialiser, so whoever makes an entry must
    // fill both.
    struct Outgoing
    {
        std::vector<uint8_t> datagram;
        uint64_t firstSent;
        uint64_t lastSent;
    };
    struct Connection
    {
        SystemAddress address;
        RakNetGUID guid;
        bool connected = false;
        bool incoming = false;
        std::string password;
        uint32_t attemptsLeft = 0;
        uint32_t intervalMs = 0;
        uint64_t nextAttempt = 0;
        // Each direction counts on its own, from 0 for a new connection.
        uint32_t nextSendSequence = 0;
        uint32_t nextReceiveSequence = 0;
        // The map sorts by sequence number, so its first entry is the oldest message until the
        // 32-bit counter wraps.
        std::map<uint32_t, Outgoing> unacknowledged;
        // Messages that came before their turn. With 5 expected, 6 and 7 wait here; when 5 arrives
        // all three are delivered and 8 is expected next.
        std::map<uint32_t, std::vector<uint8_t>> heldBack;
        // The running total for heldBack. It must change with each insert and removal, or the
        // kHeldBackBytes check works on a wrong sum.
        size_t heldBackBytes = 0;
        // -1 stands for no measurement, since 0 is a possible round trip.
        int32_t lastPing = -1;
        uint64_t lastPingSent = 0;
    };
    struct Procedure
    {
        RPCHandler handler;
        void* userData;
    };

    void Pump();
    void HandleDatagram(const uint8_t* data, size_t length, const SystemAddress& from);
    void Tick(uint64_t now);
    void SendDatagram(const SystemAddress& to, const uint8_t* data, size_t length);
    void SendRequest(Connection& connection);
    bool SendMessage(Connection& connection, const uint8_t* data, uint32_t length, PacketReliability reliability);
    // With the default arguments there is no body and the identifier stands alone.
    void Deliver(uint8_t identifier, const SystemAddress& from, const RakNetGUID& guid, const uint8_t* body = nullptr,
                 size_t bodyLength = 0);
    void DeliverMessage(Connection& connection, const uint8_t* data, size_t length);
    Connection* FindConnection(const SystemAddress& address);
    const Connection* FindConnection(const SystemAddress& address) const;
    size_t ConnectedIncomingCount() const;
    // The address comes by reference. If it is the dropped record's own field it dies with the
    // record, so it cannot be read after the removal.
    void DropConnection(const SystemAddress& address);
    bool BuildRPC(BitStream& out, const char* name, const BitStream* parameters, const uint64_t* timestamp) const;

    std::unique_ptr<UdpSocket> m_Socket;
    uint16_t m_LocalPort = 0;
    uint16_t m_MaximumPeers = 0;
    uint16_t m_MaximumIncoming = 0;
    std::string m_IncomingPassword;
    bool m_Secure = false;
    bool m_OccasionalPing = false;
    RakNetGUID m_Guid;
    SystemAddress m_ExternalAddress;
    // Each record is its own heap object, so pointers from FindConnection survive growth of the
    // vector, but not the removal of their record.
    std::vector<std::unique_ptr<Connection>> m_Connections;
    // Raw pointers: clearing the deque frees no packet, so those still queued have to be released
    // one by one.
    std::deque<Packet*> m_Packets;
    std::map<std::string, Procedure> m_Procedures;
    // GetTime calls this without a null check, so it must hold a function from construction on.
    KitClock m_Clock;
    void* m_ClockData = nullptr;
};
} // namespace networking

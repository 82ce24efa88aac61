#pragma once

#include "Modules/networking/kit/BitStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The project's own small peer kit under the legacy multiplayer layer: a peer that
// connects to others over UDP, keeps its connections alive, carries messages
// unreliably or acknowledged and in order, and calls named procedures on request.
// Its wire format is its own; only peers of this kit understand it.
//
// How to use it: Startup binds the socket; Connect asks another peer; Receive, called
// often on one thread, moves the socket's datagrams, resends what went unacknowledged
// and returns the next packet for the caller (identifier in its first byte), which
// the caller gives back with DeallocatePacket. Every operation is for that one thread.
namespace networking
{
// Message identifiers the kit itself delivers.
enum KitMessage : uint8_t
{
    kIdRemoteProcedureCall = 11,
    kIdConnectionRequestAccepted = 14,
    kIdConnectionAttemptFailed = 15,
    kIdAlreadyConnected = 16,
    kIdNewIncomingConnection = 17,
    kIdNoFreeIncomingConnections = 18,
    kIdDisconnectionNotification = 19,
    kIdConnectionLost = 20,
    kIdInvalidPassword = 23,
    kIdTimestamp = 27,
    kIdPong = 28,
};

enum PacketPriority : int32_t
{
    kSystemPriority = 0,
    kHighPriority = 1,
    kMediumPriority = 2,
    kLowPriority = 3,
};

enum PacketReliability : int32_t
{
    kUnreliable = 0,
    kUnreliableSequenced = 1,
    kReliable = 2,
    kReliableOrdered = 3,
};

// A peer's identity, made at random when the peer is made.
struct RakNetGUID
{
    uint64_t g = 0;
    bool operator==(const RakNetGUID& other) const { return g == other.g; }
    // The decimal text of the number; FromString reads it back (false on other text).
    std::string ToString() const;
    bool FromString(const char* text);
};

// Everything not assigned: a connection to it is none.
constexpr SystemAddress kUnassignedSystemAddress{};

// "a.b.c.d" or "a.b.c.d:port".
std::string AddressText(const SystemAddress& address, bool withPort);
// A numeric IPv4 text and port; false (and the unassigned address) for anything else.
bool AddressFromText(const char* ip, uint16_t port, SystemAddress& address);

struct Packet
{
    SystemAddress systemAddress;
    RakNetGUID guid;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t bitSize = 0;
};

class RakPeerInterface;

// What a named procedure's handler receives.
struct RPCParameters
{
    // The procedure's registered name.
    const char* functionName = "";
    const uint8_t* input = nullptr;
    uint32_t numberOfBitsOfData = 0;
    SystemAddress sender;
    // The caller's clock when it sent the call (0 without one).
    uint64_t remoteTimestamp = 0;
    RakPeerInterface* recipient = nullptr;
    void* userData = nullptr;
};
typedef void (*RPCHandler)(RPCParameters* parameters);

// A milliseconds clock; the kit's own unless a test gives one.
typedef uint64_t (*KitClock)(void* userData);
uint64_t GetKitTime();

class RakPeerInterface
{
public:
    virtual ~RakPeerInterface() = default;

    // Binds a UDP socket on the port (0: any) for at most 'maximumConnections' peers.
    // False when the socket cannot be bound or the peer is already active.
    virtual bool Startup(uint16_t maximumConnections, int32_t threadSleepMs, uint16_t port, int32_t threadPriority) = 0;
    // Tells every connected peer it goes (when it may block at all) and closes the
    // socket; queued packets are dropped.
    virtual void Shutdown(uint32_t blockMs, uint8_t orderingChannel, PacketPriority priority) = 0;
    virtual bool IsActive() const = 0;

    // Asks for a connection: 'attempts' requests 'intervalMs' apart, then
    // kIdConnectionAttemptFailed. False when not active, the host is no numeric IPv4
    // text, or a connection to it exists or is on its way.
    virtual bool Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
                         uint32_t socketIndex, uint32_t attempts, uint32_t intervalMs, uint32_t timeoutMs) = 0;
    virtual void CloseConnection(const SystemAddress& target, bool sendNotification, uint8_t orderingChannel,
                                 PacketPriority priority) = 0;
    virtual bool IsConnected(const SystemAddress& address, bool includeInProgress, bool includeDisconnecting) const = 0;
    // An offline ping: a peer there answers kIdPong (when accepting connections, if
    // asked so). False when not active or the host is no numeric IPv4 text.
    virtual bool Ping(const char* host, uint16_t port, bool onlyReplyOnAcceptingConnections, uint32_t socketIndex) = 0;
    virtual void SetOccasionalPing(bool enable) = 0;
    // The last round trip measured on the connection, -1 without one.
    virtual int32_t GetLastPing(const SystemAddress& address) const = 0;

    virtual void SetMaximumIncomingConnections(uint16_t count) = 0;
    virtual uint16_t GetMaximumIncomingConnections() const = 0;
    // Connections whose request carries other bytes are refused with kIdInvalidPassword.
    virtual void SetIncomingPassword(const char* password, int32_t length) = 0;
    virtual std::string GetIncomingPassword() const = 0;
    virtual void InitializeSecurity() = 0;
    virtual void DisableSecurity() = 0;

    virtual Packet* Receive() = 0;
    virtual void DeallocatePacket(Packet* packet) = 0;
    // Sends to 'target', or with 'broadcast' to every connected peer but 'target'.
    // False when nothing could be sent (inactive, no such connection, too long).
    virtual bool Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
                      uint8_t orderingChannel, const SystemAddress& target, bool broadcast) = 0;
    virtual bool Send(const uint8_t* data, uint32_t length, PacketPriority priority, PacketReliability reliability,
                      uint8_t orderingChannel, const SystemAddress& target, bool broadcast) = 0;

    // Named procedures: a kIdRemoteProcedureCall packet carries the name, the
    // parameter bits and an optional timestamp; HandleRPCPacket calls the handler
    // registered under the name and answers an error text (empty on success).
    virtual void RegisterAsRemoteProcedureCall(const char* name, RPCHandler handler, void* userData) = 0;
    virtual bool RPC(const char* name, const BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, uint8_t orderingChannel, const SystemAddress& target,
                     bool broadcast, const uint64_t* includedTimestamp) = 0;
    // The relay variant: the call travels behind the relay identifier (and, for 134,
    // the final destination's address) to 'target', which passes it on.
    virtual bool RPC(const char* name, const BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, uint8_t orderingChannel, const SystemAddress& target,
                     bool broadcast, const uint64_t* includedTimestamp, uint8_t relayIdentifier,
                     const SystemAddress& destination) = 0;
    virtual std::string HandleRPCPacket(const Packet& packet) = 0;

    virtual RakNetGUID GetMyGUID() const = 0;
    virtual RakNetGUID GetGuidFromSystemAddress(const SystemAddress& address) const = 0;
    // 127.0.0.1 and the bound port while active; unassigned otherwise.
    virtual SystemAddress GetInternalID() const = 0;
    // This peer's address as the first connected peer saw it; unassigned before.
    virtual SystemAddress GetExternalID() const = 0;
    virtual uint16_t GetLocalPort() const = 0;
    virtual uint64_t GetTime() const = 0;
    virtual void SetClock(KitClock clock, void* userData) = 0;
};

// The factory pair.
RakPeerInterface* CreateRakPeer();
void DestroyRakPeer(RakPeerInterface* peer);
} // namespace networking

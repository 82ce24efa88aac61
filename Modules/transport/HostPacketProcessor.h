#pragma once

#include "Modules/transport/ReliabilityWindows.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/transport/AckMask.h"
#include "Modules/transport/OutgoingPacketQueue.h"
#include "Modules/transport/TimerWheel.h"
#include "Modules/transport/TransportBytes.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/transport/TransportPools.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

struct sockaddr;

namespace qnet
{
class NetworkSimulator;
struct SimulatedConnection;
class WorkerPool;
}

// The protocol engine of one transport host: reads its socket, routes datagrams to
// their connections, runs the handshake (version and configuration negotiation,
// acceptance and confirmation by ping, disconnect reasons, connect retries and
// time-outs) and carries unreliable messages in user packets. It queues connect,
// disconnect and data events for the script side.
//
// The calls are synchronous: whoever drives the host (the tests, or the transport's
// threads) calls ReceiveAll, RunTasks and RunTimers with the transport clock's time,
// one caller at a time; PopEvent may be called from another thread.
namespace qnet
{
enum TransportEventType : int32_t
{
    kDataEvent = 0,
    kConnectEvent = 1,
    kDisconnectEvent = 2,
    kNothingEvent = 3,
    kBroadcastEvent = 4,
};

struct TransportEventRecord
{
    TransportEventType type = kNothingEvent;
    uint16_t connectionId = 0;
    uint8_t channel = 0;
    uint8_t error = 0;
    // A receive refused the message once, the script's buffer too small for it.
    bool refused = false;
    // A message of a state-update channel: a newer state of the channel replaces it
    // while it waits, even once a receive has refused it.
    bool stateUpdate = false;
    // Stands for the newest received state of its channel, which waits in the
    // channel's slot until a receive reaches this record (no data of its own).
    bool stateNotification = false;
    // The session word of the connection the event was queued for; a slot released
    // since draws a new one, and the event is no longer its connection's.
    uint16_t session = 0;
    // A pooled received buffer, or memory of the host manager's fragmented-message
    // allocator for a reassembled message.
    TransportBytes data;
    // A discovery message's sender, its port replaced by the one the packet names
    // (the sending host's own port); empty for other events.
    dynamic_array<uint8_t> address{kMemQnet};
};

// A copy of 'length' bytes under the transport's label, in storage of exactly that size.
inline dynamic_array<uint8_t> CopyTransportBytes(const uint8_t* data, size_t length)
{
    dynamic_array<uint8_t> copy(kMemQnet);
    copy.assign(data, data + length);
    return copy;
}

// The reliability state of one connection: its packet-id map, the windows of
// reliable container ids, the containers sent and not yet acknowledged, the
// acknowledgement schedule and the per-channel sequences and order rings.
//
// The queues that are taken from the front (the messages the window holds back, the
// paced packets, the legacy resend list) are standard deques, the engine having no
// labelled queue; their elements' bytes are labelled arrays. A record is not
// bitwise relocatable (its deques), so the processor's array of records is sized
// once and never grows.
struct ConnectionReliability
{
    struct SentContainer
    {
        dynamic_array<uint8_t> bytes{kMemQnet}; // the framed container, resent unchanged
        uint32_t lastSent = 0;
        // An AllCostDelivery message with its own id, resent every AllCostTimeout.
        bool allCost = false;
    };
    // One fragmented message being collected.
    struct FragmentEntry
    {
        uint8_t id = 0;
        uint8_t expected = 0;
        uint8_t received = 0;
        bool used = false;
        bool done = false;
        dynamic_array<dynamic_array<uint8_t>> pieces{kMemQnet};
    };
    struct Channel
    {
        uint8_t sendSequence = 0;
        uint8_t fragmentId = 0; // the last fragmented-message id sent (1 to 255 to a legacy peer)
        uint8_t lastReceived = 0;
        uint8_t nextExpected = 1;
        // The order ring's slot of the next expected sequence.
        uint8_t ringHead = 0;
        // Sending on a reliable sequenced channel: the oldest sequence the peer has
        // not acknowledged, and the sequences after it it has (a bit each).
        uint8_t ackBase = 1;
        uint64_t ackedAhead[4] = {};
        // Messages of an ordered channel in the waiting list: a later one of the
        // channel goes behind them.
        uint32_t heldBack = 0;
        dynamic_array<dynamic_array<uint8_t>> ring{kMemQnet};
        dynamic_array<bool> filled{kMemQnet};
        uint8_t fragmentBase = 1; // the oldest fragmented-message id still collected
        dynamic_array<FragmentEntry> fragments{kMemQnet};
    };
    struct PendingMessage
    {
        uint8_t channel = 0;
        dynamic_array<uint8_t> framed{kMemQnet}; // an AllCostDelivery or legacy message's body, framed once it has an id
        bool allCost = false;
        bool legacy = false;
        bool combined = false;
    };
    // A legacy-variant reliable message: its own id, framed, until acknowledged.
    struct LegacySent
    {
        uint16_t id = 0;
        dynamic_array<uint8_t> framed{kMemQnet};
        uint32_t lastSent = 0;
        bool released = false; // acknowledged: its bytes are freed, its place waits for the older ones
    };

    // A message queued for the next packing: its QoS header and payload. The numbers
    // of the header are taken when it is packed: the sequence (a placeholder byte until
    // then), so that a state update a newer one replaces uses up none, and a fragment's
    // message id (the first 3 header bytes, index and count already written).
    struct QueuedMessage
    {
        uint8_t channel = 0;
        bool reliable = false;
        bool stateUpdate = false;
        bool sequenced = false;
        uint16_t length = 0; // the user's payload (a fragment's piece), without the header
        // One fragment of a message of 'fragmentCount' pieces (0: not fragmented).
        uint8_t fragmentIndex = 0;
        uint8_t fragmentCount = 0;
        bool allCost = false;
        dynamic_array<uint8_t> body{kMemQnet};
    };

    void Reset(uint32_t acksType, uint32_t channelCount);

    PacketIdWindow packetIds;
    ReceivedReliableWindow received;
    SentReliableWindow sent;
    dynamic_array<std::pair<uint16_t, SentContainer>> unacknowledged{kMemQnet};
    std::deque<PendingMessage> waiting; // reliable messages the full window holds back
    dynamic_array<QueuedMessage> queued{kMemQnet}; // waiting to be packed (QueueMessageForSending)
    uint32_t queuedSince = 0;
    // The packet under construction, kept open between runs: the framed items of
    // resends copied into it, which leave with the connection's next packing, its
    // next acknowledgement, or at 'openDue' (MinTimerTimeout after the first copy).
    dynamic_array<uint8_t> open{kMemQnet};
    uint32_t openDue = 0;
    // Packet contents the bandwidth limiter holds back, in order, with the time the
    // first may leave.
    std::deque<dynamic_array<uint8_t>> paced;
    uint32_t pacedDue = 0;
    // The legacy variant's reliability: the out id, the messages sent and not yet
    // acknowledged (oldest first), and the receive window (newest id and its mask).
    uint16_t outId = 0;
    std::deque<LegacySent> legacySent;
    uint16_t legacyNewest = 0;
    std::shared_ptr<AckMask> legacyMask;
    uint8_t ackPending = 0;
    bool ackFlushArmed = false;
    uint32_t ackFlushDeadline = 0;
    uint32_t ackOnlyPackets = 0;
    dynamic_array<Channel> channels{kMemQnet};

    // The newest received state of each state-update channel not yet taken by a
    // receive (null when none): the receiving side takes it with one atomic exchange,
    // the delivering side stores a newer one the same way. Sized by Reset; the
    // processor frees what is left.
    std::atomic<TransportEventRecord*>* latestStates = nullptr;
    uint32_t latestStateCount = 0;

    // The connection's places on its worker's timer wheel, their owner the host and
    // the connection id: the ping or connect-attempt timer (its deadline is the
    // connection's timerDeadline), the earliest resend of what the peer has not
    // acknowledged, the delayed acknowledgement (ackFlushDeadline) and the next send
    // (paced packets, the open packet, queued and held-back messages). The processor's
    // reset of the record takes all but the first off the wheel.
    TimerNode timer;
    TimerNode resendTimer;
    TimerNode ackTimer;
    TimerNode sendTimer;
    uint32_t resendDeadline = 0;
    uint32_t sendDeadline = 0;
};

// Takes a datagram that ReceiveAll read for a connection a worker serves.
typedef void (*RoutedDatagramSink)(void* context, uint8_t worker, const uint8_t* data, size_t length,
    const sockaddr* from, uint32_t fromLength);

// Sees every datagram before it is sent; false drops it (a loss simulator's hook).
typedef bool (*OutgoingDatagramFilter)(void* context, const uint8_t* data, size_t length);

class HostPacketProcessor
{
public:
    explicit HostPacketProcessor(TransportHost& host);
    ~HostPacketProcessor();
    HostPacketProcessor(const HostPacketProcessor&) = delete;
    HostPacketProcessor& operator=(const HostPacketProcessor&) = delete;

    // The received messages this host holds for its script are limited
    // (ReactorMaximumReceivedMessages, 0 for none): while the limit is reached, the
    // messages of a user packet that arrive are dropped and counted in 'dropped' (its
    // acknowledgements are still taken). Broadcast discovery messages are not among
    // them: they wait under a limit of their own of the same size, beyond which a
    // broadcast packet is dropped and counted the same way. Anyone on the network may
    // broadcast, as fast as they like; sharing one limit, their messages would have
    // had the connections' packets dropped, and a script that left its connections'
    // messages unread would have heard no discovery. Each host has its limits of its
    // own, so one host's script that does not read never stops another host's packets
    // (with one count for all hosts, one host that held the limit had every host's
    // packets dropped).
    void SetReceiveLimit(uint32_t limit, std::atomic<uint32_t>* dropped);
    // The most bytes of a datagram read (the host manager's MaxPacketSize; 65536 until
    // told): the rest of a longer one is cut off.
    void SetReceiveCapacity(size_t capacity) { m_ReceiveCapacity = capacity > 0 ? capacity : 1; }
    // The host manager's overflow drop rate, sent in every ping (0 without one).
    void SetOverflowDropRate(const std::atomic<uint8_t>* rate) { m_OverflowDropRate = rate; }
    uint32_t GetHeldMessageCount() const { return m_Held.load(); }
    // Takes the connection's pending sendable notification once a packet has left for
    // the connection since it was asked for and its outgoing queue has room for
    // another message again; until then it stays pending.
    bool TakeSendableNotification(uint16_t connectionId);

    // Reads and handles every datagram waiting on the socket: the number of those at
    // least a packet's head long (shorter ones are dropped uncounted). The read
    // ends when the socket has nothing more; socketFailed (when given) tells whether it
    // ended on an error other than "would block" instead.
    // With a sink, each datagram that names a connection a worker serves goes to the
    // sink instead of being handled here (RouteReceived). 'read' (when given) is the
    // number of datagrams read, the short ones among them.
    int32_t ReceiveAll(uint32_t now, bool* socketFailed = nullptr, RoutedDatagramSink sink = nullptr,
        void* sinkContext = nullptr, int32_t* read = nullptr);
    // The worker of the connection a datagram names (user and system packets and a
    // relay server's answers about a connection), or kNoWorker for what the host
    // handles where it reads: connect requests of new peers (their acceptance assigns
    // the worker), discovery broadcasts, the host's own relay session, and datagrams
    // of connections no worker serves.
    uint8_t RouteReceived(const DatagramInfo& info) const;
    void HandleDatagram(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength, uint32_t now);
    // HandleDatagram for a datagram already classified.
    void HandleClassified(const DatagramInfo& info, const uint8_t* data, size_t length, const sockaddr* from,
        uint32_t fromLength, uint32_t now);
    // The same for a datagram the reactor read at 'receiveTime' and a worker handles
    // later, at 'now': a ping's round trip and the hold time the peer is told are
    // measured from the read, so time spent waiting for the worker counts in neither.
    void HandleReceivedDatagram(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength,
        uint32_t now, uint32_t receiveTime);
    // Runs the tasks the host posted (connect requests, disconnect requests).
    void RunTask(const TransportTask& task, uint32_t now);
    // Connect retries, pings and time-outs that are due on the host's own wheel, and
    // the host's session with a relay server (requests, keep-alives, leaving). With a
    // worker pool the connections' timers wait on their workers' wheels instead, and
    // the reactor calls this for the host-level part.
    void RunTimers(uint32_t now);
    // The wheels of the host manager's workers: a connection's timers wait on the
    // wheel of the worker its slot names (on the host's own wheel while it has none).
    // Set before the host's first connection; without it (the tests' drivers) every
    // timer waits on the host's own wheel.
    void SetWorkerPool(WorkerPool* pool) { m_WorkerPool = pool; }
    // A worker's wheel holds the entries of many hosts: each entry's owner names the
    // host's slot (high 16 bits) and the connection (low 16 bits).
    void SetTimerOwnerHost(int32_t hostId);
    // One due entry of a worker's wheel, already taken off it; skipped when it was
    // put on a wheel again since.
    void RunWorkerTimer(TimerList list, TimerNode& node, uint32_t now);
    // A worker lets go of the removed host: every entry of the host's connections on
    // its wheel comes off, and the connections it serves are reset.
    void ReleaseWorkerConnections(uint8_t worker, TimerWheel& wheel);

    // Queues one message on an unreliable channel of a connected connection: false
    // with error 2 (connection), 3 (channel), 5 (empty), 7 (too long) or 8 (a quality
    // of service this host does not carry yet).
    bool Send(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error);
    // Queues the message for the connection's next packing instead of sending it in
    // a packet of its own: unreliable messages of one channel travel as one flagged
    // message, reliable ones of every channel in one container (again one flagged
    // message per channel), as many as a packet holds; towards a legacy peer the
    // messages are framed one after the other, small ones of a plain reliable channel
    // combined. An all-cost message is framed into the packet with an id of its own.
    // A fragmented message waits as its fragments, each packed like another message:
    // a message of one piece as a flagged message with the 1-byte fragment header,
    // the pieces of a longer one each framed with the full header, in the packet or
    // (reliable) in its container. All-cost messages towards a legacy peer are
    // refused at once. Queued messages leave at SendQueued, or SendDelay after the
    // first was queued.
    bool Queue(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error);
    void SendQueued(uint16_t connectionId, uint32_t now);
    const ConnectionReliability& GetReliability(uint16_t connectionId) const { return m_Reliability[connectionId]; }
    // The resend interval of reliable containers: the round-trip time x 1.14 plus
    // AckDelay x 1.5 plus two timer ticks, at most ResendTimeout.
    uint32_t ResendTimeout(uint16_t connectionId) const;
    // The host's timer wheel: its resolution (MinTimerTimeout, 1 unless told) and
    // longest timeout (MaxTimerTimeout, 12000 unless told). Set before the host's
    // first connection; the wheel is made, at the driver's time, by the first timer
    // the host schedules.
    void SetTimerTimeouts(uint32_t resolution, uint32_t maxTimeout);

    // The next event for the script, or false when none waits. A connection-state
    // notification is read by its slot's state: a connection confirmed (8) gives the
    // connect event and becomes usable (12); a lost one (32) is handed to its worker
    // to close (64) and the receive goes on, the close's own notification giving the
    // disconnect event later; a closed one (3) gives the disconnect event with the
    // slot's last error and frees the slot. Data of a slot that is neither connected
    // nor accepted is dropped.
    bool PopEvent(TransportEventRecord& event);
    // Puts a data event back at the front (the caller's buffer was too small).
    void ReturnDataEvent(TransportEventRecord&& event);
    // The broadcast event the script received last, kept for the discovery getters
    // until the host's next receive (null when there is none).
    void SetCurrentBroadcast(TransportEventRecord&& event);
    void ReleaseCurrentEvent() { m_HasCurrentBroadcast = false; }
    // Events queued for the script.
    uint32_t GetQueuedEventCount();
    // The host's outgoing messages in use: queued, held back, waiting for a window or
    // sent and not yet acknowledged. Sends beyond SentMessagePoolSize are refused.
    uint32_t GetOutgoingInUse() const;
    const TransportEventRecord* GetCurrentBroadcast() const
    {
        return m_HasCurrentBroadcast ? &m_CurrentBroadcast : nullptr;
    }

    void SetOutgoingFilter(OutgoingDatagramFilter filter, void* context);
    // Puts a network simulator on this host's outgoing packet path (tests only; the
    // player refuses simulated connections). Parked packets leave from RunTimers.
    void SetSimulator(NetworkSimulator* simulator, SimulatedConnection* settings);
    // Called with the host id after each event is queued.
    void SetEventAvailableCallback(EventAvailableCallback callback) { m_EventAvailable = callback; }
    // The host manager's pooled buffers: received messages and the packets being
    // sent take them instead of allocating (without pools, a host allocates).
    void SetPools(TransportPools* pools);
    // Built packets go to this queue, which the host manager's reactor sends from
    // (FlushOutgoing), instead of straight to the socket. A packed packet the full
    // queue refuses waits for the next timer pass with "Error: Socket output queue
    // is full\n"; other packets it refuses are dropped (the protocol repeats them).
    void SetOutgoingQueue(std::unique_ptr<OutgoingPacketQueue> queue) { m_Outgoing = std::move(queue); }
    OutgoingPacketQueue* GetOutgoingQueue() const { return m_Outgoing.get(); }
    // Sends what waits in the outgoing queue on the host's socket, in order: their
    // number. The reactor's thread alone calls it.
    uint32_t FlushOutgoing();

private:
    void HandleSystemPacket(const DatagramInfo& info, const uint8_t* data, size_t length, const sockaddr* from,
        uint32_t fromLength, uint32_t now);
    void HandleNewConnection(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength, uint32_t now);
    void HandleConnect(uint16_t id, const ConnectPacket& packet, const sockaddr* from, uint32_t fromLength, uint32_t now);
    void HandleDisconnect(uint16_t id, const DisconnectPacket& packet);
    void HandlePing(uint16_t id, const uint8_t* data, size_t length, uint32_t now);
    void HandleUserPacket(uint16_t id, const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength,
        uint32_t now);
    void SendConnect(uint16_t id, uint32_t now);
    void SendPing(uint16_t id, uint32_t now);
    void SendDisconnect(uint16_t id, uint8_t reason);
    // A refusal of a request; one that came through the relay goes back through it,
    // behind the routing prefix its node ids make.
    void SendRejection(const sockaddr* to, uint32_t toLength, uint16_t requesterId, uint8_t reason, uint32_t version,
        const RelayedConnectFields* relayed = nullptr);
    void ConfirmConnection(uint16_t id);
    void CheckTimeouts(uint16_t id, uint32_t now);
    void PostDisconnectEvent(uint16_t id);
    void CloseConnection(uint16_t id);
    // PopEvent's reading of a connection-state notification: true with the event
    // for the script, false when the receive goes on.
    bool TakeStateNotification(TransportEventRecord& event);
    void QueueEvent(TransportEventType type, uint16_t id, uint8_t channel, const uint8_t* data, size_t length);
    void QueueDataEvent(uint16_t id, uint8_t channel, TransportBytes&& data);
    // The event that stands for the channel's newest received state.
    void QueueStateNotification(uint16_t id, uint8_t channel);
    // False when the outgoing queue refused the packet (a filter's or the
    // simulator's drop counts as sent).
    bool SendTo(const uint8_t* data, size_t length, const uint8_t* address, uint32_t addressLength);
    // To the connection's peer, behind the routing prefix on a relayed connection.
    bool SendToConnection(uint16_t id, const uint8_t* data, size_t length);
    void SendRelayConnect(uint16_t id, uint32_t now);
    void HandleConnectionRelayAnswer(uint16_t id, const uint8_t* data, size_t length, const sockaddr* from,
        uint32_t fromLength, uint32_t now);
    // Sends a user packet with the acknowledgement section and the given items, as
    // the connection's bandwidth allows: packets the limiter holds back leave from
    // RunTimers, in order. Packets without items (acknowledgements) are not held.
    // False only for an acknowledgement-only packet the outgoing queue refused.
    bool SendUserPacket(uint16_t id, const uint8_t* items, size_t length, uint32_t now);
    // False, with nothing sent or counted, when the outgoing queue is full.
    bool BuildAndSendUserPacket(uint16_t id, const uint8_t* items, size_t length);
    // Sends what the limiter now allows; false when the wait ended the connection.
    bool SendPaced(uint16_t id, uint32_t now);
    // One container of the framed items; false, with nothing sent, when the window
    // refuses the next id or the items do not fit the peer's order rings (the caller
    // keeps the items waiting, in their order).
    bool SendReliableContainer(uint16_t id, const uint8_t* framed, size_t length, uint32_t now);
    // Queues the fragments of a message the caller has checked against the queue's
    // and the pool's room.
    void QueueFragments(uint16_t id, uint8_t channel, uint32_t flags, const uint8_t* data, uint16_t length);
    // What a queued message takes as it is packed: its numbers (the channel's next
    // sequence, or for a fragment its message id, a new one for the first piece; a legacy
    // peer's fragmented-message ids run 1 to 255), and its count as sent (a message the
    // run left for the next pass counts then, a fragmented one with its last piece).
    void PackQueued(uint16_t id, ConnectionReliability::QueuedMessage& message, bool legacy);
    // Whether 'channel' delivers through an order ring: reliable sequenced, neither
    // fragmented, all-cost nor a state update.
    bool IsOrderedChannel(uint16_t id, uint8_t channel) const;
    // Calls 'visit' (channel, sequence) for each message of an ordered channel among
    // the framed items.
    template<typename Visit>
    void VisitOrderedItems(uint16_t id, const uint8_t* items, size_t length, Visit visit) const;
    // Whether a message of sequence 'sequence' may leave on an ordered channel: the
    // peer's ring keeps messages up to its size (and 127) beyond the next one it
    // expects, which is never older than the oldest one not yet acknowledged. Beyond,
    // it would be dropped there after its container was acknowledged.
    bool FitsOrderRing(uint16_t id, uint8_t channel, uint8_t sequence) const;
    bool ItemsFitOrderRings(uint16_t id, const uint8_t* items, size_t length) const;
    // The peer acknowledged the container: its ordered messages count as received.
    void AcknowledgeOrderedItems(uint16_t id, const ConnectionReliability::SentContainer& container);
    // False when the window has no id left (the caller queues the message).
    bool SendAllCost(uint16_t id, uint8_t channel, const uint8_t* payload, size_t length, uint32_t now);
    // One packed packet: the plain items, then the reliable contents in a container.
    void SendPacked(uint16_t id, const dynamic_array<uint8_t>& plain, const dynamic_array<uint8_t>& reliable, uint32_t now);
    // Sends what waits as far as the window lets it, in order; a message that waits
    // for the peer's order ring holds back only the later ones of its channel.
    void FlushWaiting(uint16_t id, uint32_t now);
    // Puts a message at 'position' of the waiting list (the end by default), counting
    // its ordered messages against their channels.
    void HoldBack(uint16_t id, ConnectionReliability::PendingMessage&& message, size_t position = SIZE_MAX);
    ConnectionReliability::PendingMessage TakeHeldBack(uint16_t id, size_t position);
    void CountHeldBack(uint16_t id, const ConnectionReliability::PendingMessage& message, int32_t change);
    // Whether any ordered message among the framed items has earlier ones of its
    // channel waiting.
    bool ChannelsHeldBack(uint16_t id, const uint8_t* items, size_t length) const;
    // Sends the open packet when it holds anything.
    void FlushOpenPacket(uint16_t id, uint32_t now);
    void DeliverMessage(uint16_t id, const ReceivedMessage& message, bool idChecked = false);
    void UpdateRelayHost(uint32_t now);
    void HandleRelayAnswer(const uint8_t* data, size_t length, const sockaddr* from, uint32_t fromLength);
    void HandleRelayDropped(const uint8_t* data, const sockaddr* from, uint32_t fromLength);
    bool IsFromRelay(const sockaddr* from, uint32_t fromLength) const;
    // The legacy variant's reliable messages and acknowledgements.
    void SendLegacyReliable(uint16_t id, uint8_t channel, const dynamic_array<uint8_t>& body, uint32_t now,
        bool combined = false);
    // Puts a legacy reliable message in the resend ring with the next id and arms its
    // resend: its framed bytes, for the caller to send.
    const dynamic_array<uint8_t>& FrameLegacyReliable(uint16_t id, uint8_t channel, const dynamic_array<uint8_t>& body,
        uint32_t now, bool combined);
    // Legacy peers: the queued messages share packets, as many as one holds; those of
    // a plain reliable channel leave combined.
    void SendQueuedLegacy(uint16_t id, dynamic_array<ConnectionReliability::QueuedMessage>& queued, uint32_t now);
    bool AcceptLegacyId(uint16_t id, uint16_t messageId);
    void ProcessLegacyAcks(uint16_t id, const uint8_t* section);
    void ReceiveFragment(uint16_t id, uint8_t channelId, uint32_t flags, const uint8_t* body, size_t length, bool shortForm);
    bool SendFramed(uint16_t id, uint8_t channel, bool reliable, const dynamic_array<uint8_t>& body, uint8_t& error);
    // Send once the connection and channel are known good.
    bool SendMessage(uint16_t connectionId, ConnectionSlot& slot, uint8_t channel, const uint8_t* data, uint16_t length,
        uint8_t& error);
    // False, with "Data buffer is not initialized" and error 8, for a send without data.
    bool CheckSendData(const uint8_t* data, uint8_t& error);
    // The slot of a connected connection for a send on one of its channels; null with
    // error 2 (connection) or 3 (channel) otherwise, error 0 when found.
    ConnectionSlot* SendTarget(uint16_t connectionId, uint8_t channel, uint8_t& error);
    void NoteReliableReceived(uint16_t id, uint32_t now);
    bool CountPacketId(uint16_t id, uint16_t packetId);
    // The ping or connect-attempt timer, 'timeout' from now (at least 1 ms), in place
    // of any earlier one.
    void Arm(uint16_t id, uint32_t now, uint32_t timeout);
    // Puts the node on the wheel in the list's bucket that runs first at or after
    // 'deadline' (a deadline within one tick of the wheel's time takes the next
    // bucket). A node run before its deadline (a timeout longer than the wheel waits
    // in the farthest bucket) is scheduled again by its handler.
    void Schedule(TimerList list, TimerNode& node, uint32_t deadline);
    void ScheduleConnectionTimer(uint16_t id);
    // The resend timer at 'due' unless it is already due no later.
    void ScheduleResendAt(uint16_t id, uint32_t due);
    // The resend timer at the earliest resend of the connection, if any.
    void ScheduleResends(uint16_t id, uint32_t now);
    void ScheduleAcknowledgement(uint16_t id);
    // The send timer at the earliest of the connection's send deadlines, if any.
    void ScheduleSend(uint16_t id);
    void RunTimer(TimerList list, uint16_t id, uint32_t now);
    void RunResends(uint16_t id, uint32_t now);
    void RunSends(uint16_t id, uint32_t now);
    void RunAcknowledgement(uint16_t id, uint32_t now);
    // Takes every timer of the connection off the wheel.
    void UnscheduleConnection(uint16_t id);
    // The wheel a connection's next timer goes on.
    TimerWheel& WheelFor(uint16_t id);
    // Whether the node is on a wheel, and taking it off, under that wheel's lock.
    bool IsScheduled(const TimerNode& node) const;
    void Unschedule(TimerNode& node);
    // Frees the received states the connection's channel slots still hold.
    void ReleaseLatestStates(uint16_t id);
    void ReleaseRecord(TransportEventRecord* record);
    // The newest state the channel's slot holds, taken out of it (null when none).
    TransportEventRecord* TakeLatestState(uint16_t id, uint8_t channel);
    // Reset of the connection's reliability, its pending received states released.
    void ResetReliability(uint16_t id);
    bool IsFromPeer(uint16_t id, const sockaddr* from, uint32_t fromLength) const;
    SystemPacketHead HeadFor(uint16_t id, uint8_t kind);
    // The counter of the waiting events of this type that a receive limit holds (data
    // events, state notifications among them, or broadcasts), null for the others.
    std::atomic<uint32_t>* HeldCounter(int32_t type);
    bool ReceiveLimitReached() const;
    bool BroadcastLimitReached() const;

    TransportHost& m_Host;
    Mutex m_EventLock;
    // The records live in the host manager's worker events allocator once the host
    // has its pools.
    typedef std::deque<TransportEventRecord, TransportRecordAllocator<TransportEventRecord>> EventQueue;
    EventQueue m_Events;
    // One record per connection slot, sized by the constructor (see ConnectionReliability).
    dynamic_array<ConnectionReliability> m_Reliability{kMemQnet};
    EventAvailableCallback m_EventAvailable = nullptr;
    TransportPools* m_Pools = nullptr;
    std::unique_ptr<OutgoingPacketQueue> m_Outgoing;
    uint32_t m_MinTimerTimeout = 1;
    uint32_t m_MaxTimerTimeout = 12000;
    NetworkSimulator* m_Simulator = nullptr;
    SimulatedConnection* m_SimulatedConnection = nullptr;
    WorkerPool* m_WorkerPool = nullptr;
    // The driver's latest time: sends stamp their packets with it.
    uint32_t m_Now = 0;
    // The reactor's read time of the datagram being handled, while one is given.
    bool m_HasDatagramTime = false;
    uint32_t m_DatagramTime = 0;
    // The datagram being handled (one per host: the host's lock covers its reads).
    dynamic_array<uint8_t> m_ReceiveBuffer{kMemQnet};
    size_t m_ReceiveCapacity = 65536;
    // The messages read from one user packet, before they are delivered (scratch kept
    // between packets).
    dynamic_array<ReceivedMessage> m_ReceivedMessages{kMemQnet};
    OutgoingDatagramFilter m_Filter = nullptr;
    void* m_FilterContext = nullptr;
    TransportEventRecord m_CurrentBroadcast;
    bool m_HasCurrentBroadcast = false;
    uint32_t m_ReceiveLimit = 0;
    // The data events (state notifications among them) and, apart, the broadcast
    // events waiting in m_Events.
    std::atomic<uint32_t> m_Held{0};
    std::atomic<uint32_t> m_HeldBroadcasts{0};
    std::atomic<uint32_t>* m_Dropped = nullptr;
    const std::atomic<uint8_t>* m_OverflowDropRate = nullptr;
    // After the records whose nodes it holds: destroyed first, it unlinks them.
    std::unique_ptr<TimerWheel> m_Wheel;
};

// The variant of a library version word read in memory order from a connect packet
// (then byte-reversed): 0, 2, or 3 when neither matches.
uint8_t VariantOfVersionBytes(const uint8_t* bytes);
} // namespace qnet

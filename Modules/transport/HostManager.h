#pragma once

#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/transport/WebSocketHost.h"
#include "Modules/transport/WorkerPool.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The transport's central object, one per process between the scripts' Init and
// Shutdown: the validated global configuration, the table of hosts with the life of
// each slot, and the host-id check every per-host operation starts with. Host ids are
// slot indexes; kWebSocketHostId names the single web-socket host.
//
// The script thread calls every operation. The table lock (recursive) is held for
// the whole of AddHost and RemoveHost and by the release test; slot states change to
// removing, failed and free only under it. A removing host is freed by whichever of
// the reactor and the workers clears the last reference flag of its slot.
namespace qnet
{
constexpr int32_t kWebSocketHostId = 0xfffe;

enum HostSlotState : uint32_t
{
    kHostSlotFree = 0,
    kHostSlotActive = 1,
    kHostSlotRemoving = 2,
    kHostSlotFailed = 3,
};

struct HostSlot
{
    TransportHost* host = nullptr;
    std::atomic<uint32_t> state{kHostSlotFree};
    // One reference flag per worker and one for the reactor, 1 while each may use
    // the host.
    std::atomic<uint32_t>* workerFlags = nullptr;
    uint32_t workerCount = 0;
    uint8_t generation = 0;
    std::atomic<uint32_t> reactorFlag{0};
    std::atomic<uint64_t> epollRegistered{0};
};

// Broadcast discovery: one kBroadcast packet sent by the reactor from its own
// broadcasting socket to every broadcast address on the port, once per interval.
// Made by the first successful StartBroadcastDiscovery, kept until Shutdown.
struct BroadcastDiscovery
{
    enum State : uint32_t
    {
        kIdle = 0,
        kRunning = 1,
        kStopRequested = 2,
    };
    uint32_t lastBroadcast = 0;
    uint32_t interval = 0;
    uint16_t port = 0; // network byte order
    networking::UdpSocket* socket = nullptr;
    std::atomic<uint32_t> state{kIdle};
    dynamic_array<uint8_t> packet{kMemQnet};
};

// The threads that move the packets: the reactor "QNET" reads every host socket
// (reactor models 0 and 1; in model 2 PollReactor does it on the caller's thread)
// and hands each datagram of a connection to the worker that serves it, and the
// ThreadPoolSize workers "qnetworker %d" (WorkerPool) run their connections' tasks,
// timers and datagrams. A host's protocol engine is used under the host's protocol
// lock: the workers serve connections, not hosts, so several may work on one host.
class HostManager : public ConnectionTaskSink, public WorkerClient
{
public:
    // 'config' has passed ValidateGlobalConfig. Without 'startThreads' no reactor or
    // worker runs and RemoveHost releases their references itself (table tests).
    explicit HostManager(const GlobalConfig& config, bool startThreads = false);
    ~HostManager() override;
    HostManager(const HostManager&) = delete;
    HostManager& operator=(const HostManager&) = delete;

    bool IsInitialised() const { return m_Initialised; }
    const GlobalConfig& GetConfig() const { return m_Config; }

    // The new host's id, or -1 with the reason logged.
    int32_t AddHost(const HostTopology& topology, const char* address, uint16_t port);
    bool RemoveHost(int32_t hostId);
    // The single web-socket host: kWebSocketHostId, or -1 with the reason logged
    // (one exists already, a packet size above MaxPacketSize, a certificate path
    // that was refused or given without its key, or the contexts cannot be made).
    int32_t AddWebSocketHost(const HostTopology& topology, const char* address, uint16_t port);
    // Null while there is none.
    WebSocketHost* GetWebSocketHost() const { return m_WebSocketHost.load(); }
    // Multicast (one message stored once, queued per connection) and discovery
    // reception (the sender and payload of the broadcast event received last).
    bool StartSendMulticast(int32_t hostId, int32_t channelId, const uint8_t* data, int32_t size, uint8_t& error);
    bool SendMulticast(int32_t hostId, int32_t connectionId, uint8_t& error);
    bool FinishSendMulticast(int32_t hostId, uint8_t& error);
    void SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion, uint8_t& error);
    // The sender's address text (empty when there is none) and port.
    EngineString GetBroadcastConnectionInfo(int32_t hostId, int32_t& port, uint8_t& error);
    void GetBroadcastConnectionMessage(int32_t hostId, uint8_t* buffer, int32_t bufferSize, int32_t& received,
        uint8_t& error);

    // Queues the message for the connection's next packing (HostPacketProcessor::Queue).
    bool QueueMessageForSending(int32_t hostId, int32_t connectionId, int32_t channelId, const uint8_t* data,
        int32_t size, uint8_t& error);
    // Packs and sends what the connection has queued.
    bool SendQueuedMessages(int32_t hostId, int32_t connectionId, uint8_t& error);
    // The connection-sendable callback is called for the connection at the end of the
    // first pass of its worker after a packet has left for it and while its outgoing
    // queue has room for a message. It is called on the worker's thread, though some
    // packets leave from the caller's (SendQueuedMessages packs there).
    bool NotifyConnectionSendable(int32_t hostId, int32_t connectionId, uint8_t& error);
    // 'address' holds a socket address of family 2 or 10 ("Invalid sockaddr object",
    // error 8, otherwise).
    int32_t ConnectEndPoint(int32_t hostId, const uint8_t* address, int32_t length, int32_t exceptionId, uint8_t& error);
    void ConnectAsNetworkHost(int32_t hostId, const char* address, int32_t port, uint64_t networkId, uint64_t sourceId,
        uint16_t nodeId, uint8_t& error);
    void DisconnectNetworkHost(int32_t hostId, uint8_t& error);
    int32_t ReceiveRelayEventFromHost(int32_t hostId, uint8_t& error);
    // A connection to a peer through the relay server (TransportHost::ConnectToNetworkPeer).
    int32_t ConnectToNetworkPeer(int32_t hostId, const char* address, int32_t port, int32_t exceptionId,
        int32_t relaySlot, uint64_t networkId, uint64_t sourceId, uint16_t nodeId, int32_t bytesPerSecond,
        float bucketFactor, uint8_t& error);
    // The host's events waiting for the script, and its outgoing messages in use:
    // queued, held back, waiting for a window, or sent and not yet acknowledged
    // (HostPacketProcessor::GetOutgoingInUse). 0 for a host id that is refused.
    uint32_t GetIncomingMessageQueueSize(int32_t hostId, uint8_t& error);
    uint32_t GetOutgoingMessageQueueSize(int32_t hostId, uint8_t& error);

    // Every host's sends together, and the datagrams the reactor has read.
    const SendStatistics& GetSendCounters() const { return m_SendCounters; }
    uint32_t GetReceivedPacketCount() const { return m_ReceivedPackets.load(); }
    // User packets whose messages were dropped, and broadcast packets dropped, because
    // their host held ReactorMaximumReceivedMessages received messages (each host
    // counts its own). Both counts start again when a host or the web-socket host is
    // added and when broadcast discovery starts.
    uint32_t GetDroppedPacketCount() const { return m_DroppedPackets.load(); }
    // The share of read datagrams dropped for want of room, in percent, over the last
    // second or so; every host's pings carry it to its peers, which slow down for it.
    uint8_t GetOverflowDropRate() const { return m_OverflowDropRate.load(); }
    // Recomputes that share when more than 1000 ms have passed since the last time
    // (the reactor, after each host's read, with the datagrams it read and has not yet
    // added to the received count).
    void UpdateOverflowDropRate(uint32_t now, uint32_t unpublished = 0);
    // The scripts' packet statistics: direction 0 incoming, 1 outgoing; index 0..254.
    void SetPacketStat(int32_t direction, int32_t index, int32_t count);
    // The packet buffers made in advance for every host.
    TransportPools& GetPools() { return m_Pools; }

    // Broadcast discovery sending: a null payload is size 0.
    bool StartBroadcastDiscovery(int32_t hostId, int32_t port, int32_t key, int32_t version, int32_t subversion,
        const uint8_t* payload, int32_t payloadSize, int32_t interval, uint8_t& error);
    void StopBroadcastDiscovery();
    bool IsBroadcastDiscoveryRunning() const;
    // Replaces the broadcast address table read at construction (network byte
    // order, at most 16): tests point discovery at 127.0.0.1 instead of the
    // machine's networks. Call before StartBroadcastDiscovery.
    void SetBroadcastAddresses(const uint32_t* addresses, int32_t count);

    // The host-id check for an operation the web-socket host does not support: the
    // host when its slot is active, else null with error 1 and the reason logged (a
    // failed host is removed on the way).
    TransportHost* FindHost(int32_t hostId, uint8_t& error);
    // The same check without an error byte: true exactly for an active slot.
    bool CheckHost(int32_t hostId);
    // True while a host lives.
    bool HasWork() const { return m_LiveHosts.load() != 0 || m_WebSocketHost.load() != nullptr; }

    uint8_t GetSlotCount() const { return m_SlotCount; }
    uint8_t GetHighWaterCount() const { return m_HighWater.load(); }
    uint8_t GetGeneration(uint8_t slot) const { return m_Slots[slot].generation; }
    // Whether the slot's socket is in the reactor's epoll set (models 0 and 2).
    bool IsInReactorWaitSet(uint8_t slot) const { return m_Slots[slot].epollRegistered.load() != 0; }
    uint32_t GetLiveHostCount() const { return m_LiveHosts.load(); }
    // The broadcast addresses found when the manager was made: -1 when the query
    // failed.
    int32_t GetBroadcastAddressCount() const { return m_BroadcastCount.load(); }
    const uint32_t* GetBroadcastAddresses() const { return m_BroadcastAddresses; }

    // The receive path saw a socket error on the host.
    void SetHostFailed(uint8_t slot);
    void ReleaseReactorRef(uint8_t slot);
    void ReleaseWorkerRef(uint8_t slot, uint8_t worker);

    // ConnectionTaskSink: a new connection is served for life by the worker with the
    // fewest connections assigned so far (WorkerPool::AssignWorker). Without threads
    // the tasks wait in the workers' queues.
    uint8_t AssignWorker(int32_t hostId, uint16_t connectionId) override;
    void PostTask(uint8_t worker, const TransportTask& task) override;
    WorkerPool& GetWorkerPool() { return *m_WorkerPool; }

    // The next event of any host, visited round-robin: its type (3 when none) with
    // the host, connection and channel, the data copied into 'buffer' when it fits,
    // else error 7 with the size needed in 'received' and the message kept, however
    // often it is refused, for a receive with a buffer large enough (the host's later
    // events wait behind it; the other hosts' do not).
    int32_t Receive(int32_t& hostId, int32_t& connectionId, int32_t& channelId, uint8_t* buffer, int32_t bufferSize,
        int32_t& received, uint8_t& error);
    // The same for one host.
    int32_t ReceiveFromHost(int32_t hostId, int32_t& connectionId, int32_t& channelId, uint8_t* buffer,
        int32_t bufferSize, int32_t& received, uint8_t& error);
    // Checks the host and the size (at most 65527 bytes), then hands the message to
    // the host's protocol engine.
    bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, const uint8_t* data, int32_t size, uint8_t& error);
    int32_t Connect(int32_t hostId, const char* address, int32_t port, int32_t exceptionId, uint8_t& error);
    bool Disconnect(int32_t hostId, int32_t connectionId, uint8_t& error);
    // One reactor step on the caller's thread (reactor model 2); under the other
    // models, whose thread does it, an error is logged and nothing is stepped.
    void PollReactor();
    bool HasThreads() const { return m_ThreadsStarted; }
    // Test hook: called on the reactor and worker threads after each of their
    // steps, with no lock held, so a test can wait for the transport to move
    // (packets read, relay and web-socket states changed) instead of sleeping.
    // Set it while no host exists; it stays until Shutdown.
    typedef void (*StepObserver)();
    void SetStepObserver(StepObserver observer) { m_StepObserver.store(observer); }

    static constexpr int32_t kMaxMessageSize = 65527;

private:
    static void* ReactorMain(void* self);
    // One reactor step of the model, then the hosts' own upkeep (relay sessions),
    // then every worker woken: their timers run at these wake-ups.
    void ReactorStep(int32_t timeoutMs);
    void ReactorModelStep(int32_t timeoutMs);
    void RunHostUpkeep();
    // Reads an active slot's socket; a socket error sets the host failed.
    void ReadHost(uint8_t index, uint32_t now);
    void RestartReceiveStatistics();
    // The host ReadHost reads, for the datagrams it hands to the workers.
    struct RoutedHost
    {
        HostManager* manager;
        uint8_t slot;
        uint8_t generation;
        uint32_t now;
    };
    static void OnRoutedDatagram(void* context, uint8_t worker, const uint8_t* data, size_t length,
        const sockaddr* from, uint32_t fromLength);
    // WorkerClient: a worker's pass.
    void RunWorkerTimer(uint8_t worker, TimerList list, TimerNode& node, uint32_t now) override;
    void ProcessReceivedPacket(uint8_t worker, const ReceivedPacket& packet, uint32_t now) override;
    void RunWorkerTask(uint8_t worker, const TransportTask& task, uint32_t now) override;
    void FinishWorkerPass(uint8_t worker) override;
    // A task for a host that is no longer active: when the host is being removed and
    // the worker still holds it, the worker lets go of the host's connections on its
    // wheel and drops its reference (the last one frees the slot).
    void ReleaseRemovedHost(uint8_t worker, uint32_t slot);
    void StartThreads();
    void StopThreads();
    int32_t PopHostEvent(TransportHost& host, int32_t& connectionId, int32_t& channelId, uint8_t* buffer,
        int32_t bufferSize, int32_t& received, uint8_t& error);

    bool CheckPacketSizes(const HostTopology& topology) const;
    void FreeSlotIfReleased(uint8_t slot);
    void WakeReactor();
    // The reactor sends what every active host's workers have queued.
    void FlushHostSendQueues();
    static void OnOutgoingReady(void* self);
    void SendBroadcasts(uint32_t now);

    bool m_Initialised = false;
    GlobalConfig m_Config;
    Mutex m_TableLock;
    HostSlot* m_Slots = nullptr;
    uint8_t m_SlotCount = 0;
    // Slots ever handed out; the transport's threads read it while AddHost grows it.
    std::atomic<uint8_t> m_HighWater{0};
    uint32_t m_WorkerCount = 0;
    std::atomic<uint32_t> m_LiveHosts{0};
    uint32_t m_BroadcastAddresses[16] = {};
    // Read by the reactor when it sends discovery packets.
    std::atomic<int32_t> m_BroadcastCount{0};
    bool m_ThreadsStarted = false;
    Thread m_Reactor;
    int m_ReactorWake = -1;
    int m_Epoll = -1;
    // Made with the manager, started with the threads; destroyed before the hosts,
    // whose connections' timer entries its wheels hold.
    std::unique_ptr<WorkerPool> m_WorkerPool;
    // Each thread posts it once running under its name; Init waits for all of them.
    Semaphore m_ThreadsRunning;
    uint32_t m_ReceiveCursor = 0;
    // The web-socket host, and the one the reactor services (it lets go of it when
    // RemoveHost asks, then posts the host's semaphore).
    std::atomic<WebSocketHost*> m_WebSocketHost{nullptr};
    std::atomic<WebSocketHost*> m_ReactorWebSocket{nullptr};
    // Published to the reactor once made (it reads the state, then the packet).
    std::atomic<BroadcastDiscovery*> m_Discovery{nullptr};
    SendStatistics m_SendCounters;
    std::atomic<uint32_t> m_ReceivedPackets{0};
    std::atomic<uint32_t> m_DroppedPackets{0};
    std::atomic<uint8_t> m_OverflowDropRate{0};
    // Written by the reactor's updates and by the restart on the script thread.
    std::atomic<uint32_t> m_RateReceivedSnapshot{0};
    std::atomic<uint32_t> m_RateDroppedSnapshot{0};
    std::atomic<uint32_t> m_RateUpdateTime{0};
    std::atomic<StepObserver> m_StepObserver{nullptr};
    // Made with the manager, before any host and kept past the last.
    TransportPools m_Pools;
    uint32_t m_PacketStats[2][255] = {};
};

// The module's life, as NetworkTransport Init and Shutdown drive it. Init does
// nothing while the manager exists and fails (false, reason logged) for a global
// configuration that cannot run; a null configuration means the defaults.
bool QNetTransportInit(const GlobalConfig* config);
void QNetTransportShutdown();
bool QNetTransportIsStarted();
// Null before Init and after Shutdown.
HostManager* GetQNetTransportHostManager();
} // namespace qnet

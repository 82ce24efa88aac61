#include "Modules/transport/WorkerPool.h"
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportPacket.h"
#include "Modules/transport/tests/StepLatch.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace qnet;

namespace
{
// What the workers did, in order, with the worker that did it; a test waits for a
// number of finished passes (bounded, in case a worker never wakes).
class RecordingClient : public WorkerClient
{
public:
    struct Entry
    {
        std::string what;
        uint8_t worker;
        uint8_t currentWorker;
    };

    void RunWorkerTimer(uint8_t worker, TimerList list, TimerNode& node, uint32_t now) override
    {
        Record("timer " + std::to_string(list) + " owner " + std::to_string(node.owner) + " at " + std::to_string(now),
            worker);
    }
    void ProcessReceivedPacket(uint8_t worker, const ReceivedPacket& packet, uint32_t) override
    {
        Record("packet host " + std::to_string(packet.hostId) + " of " + std::to_string(packet.bytes.size()), worker);
    }
    void RunWorkerTask(uint8_t worker, const TransportTask& task, uint32_t) override
    {
        Record("task host " + std::to_string(task.hostId) + " connection " + std::to_string(task.connectionId), worker);
    }
    void FinishWorkerPass(uint8_t worker) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Passes;
        ++m_PassesOf[worker];
        m_Changed.notify_all();
    }

    bool WaitForPasses(uint32_t passes)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_Passes >= passes; });
    }
    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    uint32_t PassesOf(uint8_t worker)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_PassesOf[worker];
    }

private:
    void Record(const std::string& what, uint8_t worker)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back({what, worker, WorkerPool::GetCurrentWorker()});
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Entry> m_Entries;
    uint32_t m_Passes = 0;
    uint32_t m_PassesOf[4] = {};
};

std::atomic<uint32_t> g_ScriptedNow{1000};
uint32_t ScriptedClock()
{
    return g_ScriptedNow.load();
}

GlobalConfig Workers(uint8_t count)
{
    GlobalConfig config;
    config.threadPoolSize = count;
    return config;
}

HostTopology OneChannelTopology(uint16_t connections)
{
    ConnectionConfig config;
    config.AddChannel(kQosReliable);
    return HostTopology(config, connections);
}
} // namespace

// Each new connection goes to the worker that was given the fewest so far, the first
// one on a tie; a freed connection does not give its worker's count back.
TEST(TransportWorkers, AssignWorkerPicksTheLeastLoadedWorker)
{
    HostManager manager(Workers(2));
    ASSERT_EQ(0, manager.AddHost(OneChannelTopology(4), "127.0.0.1", 0));
    uint8_t error = 0;
    TransportHost* host = manager.FindHost(0, error);
    ASSERT_NE(nullptr, host);
    std::vector<uint16_t> ids;
    for (int i = 0; i < 4; ++i)
    {
        ids.push_back(host->Connect("127.0.0.1", 9, 0, error));
        ASSERT_NE(0, ids.back());
    }
    std::vector<int> workers;
    for (uint16_t id : ids)
        workers.push_back(host->GetSlot(id).worker);
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), workers);

    for (uint16_t id : ids)
        host->ReleaseSlot(id);
    workers.clear();
    for (int i = 0; i < 2; ++i)
        workers.push_back(host->GetSlot(host->Connect("127.0.0.1", 9, 0, error)).worker);
    EXPECT_EQ((std::vector<int>{0, 1}), workers);
    EXPECT_EQ(3u, manager.GetWorkerPool().GetQueue(0).GetAssignedCount());
    EXPECT_EQ(3u, manager.GetWorkerPool().GetQueue(1).GetAssignedCount());
}

// One pass: the wheel's due entries first, then the datagrams the reactor queued,
// then the tasks, all on the worker's own thread, whatever order they came in.
TEST(TransportWorkers, AWorkerRunsItsDueTimersBeforeItsPacketsAndTasks)
{
    g_ScriptedNow = 1000;
    RecordingClient client;
    // Before the pool: its wheel takes what is left on it off at the end.
    TimerNode ping, resend, later;
    WorkerPool pool(client, Workers(1), &ScriptedClock);
    TimerWheel& wheel = pool.GetWheel(0);
    ping.owner = 7;
    resend.owner = 8;
    later.owner = 9;
    {
        MutexAutoLock lock(wheel.GetLock());
        ASSERT_TRUE(wheel.AddResendTimer(resend, 3));
        ASSERT_TRUE(wheel.AddPing(ping, 3));
        ASSERT_TRUE(wheel.AddPing(later, 50));
    }
    TransportTask task;
    task.hostId = 2;
    task.connectionId = 5;
    pool.PostTaskToWorker(0, task);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    pool.PostReceivedPacket(0, 2, 0, 1000, bytes, sizeof(bytes), bytes, 0);
    // The clock passed the first two entries' time, not the third's.
    g_ScriptedNow = 1010;
    pool.StartWorkers();
    ASSERT_TRUE(client.WaitForPasses(2));
    pool.StopWorkers();

    std::vector<RecordingClient::Entry> entries = client.Entries();
    std::vector<std::string> order;
    for (const RecordingClient::Entry& entry : entries)
    {
        order.push_back(entry.what);
        EXPECT_EQ(0, entry.worker);
        EXPECT_EQ(0, entry.currentWorker) << entry.what;
    }
    EXPECT_EQ((std::vector<std::string>{"timer 1 owner 7 at 1010", "timer 0 owner 8 at 1010", "packet host 2 of 6",
                  "task host 2 connection 5"}),
        order);
    EXPECT_TRUE(later.IsLinked());
    EXPECT_EQ(0u, pool.GetQueue(0).GetQueuedTaskCount());
    EXPECT_EQ(0u, pool.GetQueue(0).GetQueuedPacketCount());
    EXPECT_EQ(kNoWorker, WorkerPool::GetCurrentWorker());
}

// A wake-up without work is one pass that runs nothing; the worker then sleeps until
// the next wake-up, which again gives exactly one pass.
TEST(TransportWorkers, AWakeWithNoWorkRunsOneEmptyPass)
{
    g_ScriptedNow = 1000;
    RecordingClient client;
    WorkerPool pool(client, Workers(2), &ScriptedClock);
    pool.StartWorkers();
    ASSERT_TRUE(client.WaitForPasses(2));
    EXPECT_EQ(1u, client.PassesOf(0));
    EXPECT_EQ(1u, client.PassesOf(1));
    for (uint32_t wake = 1; wake <= 3; ++wake)
    {
        pool.WakeAllWorkers();
        ASSERT_TRUE(client.WaitForPasses(2 + 2 * wake));
    }
    // The start and three wake-ups: four passes each, nothing in them.
    EXPECT_EQ(4u, client.PassesOf(0));
    EXPECT_EQ(4u, client.PassesOf(1));
    pool.StopWorkers();
    EXPECT_TRUE(client.Entries().empty());
}

// A datagram the reactor queued for a host whose slot has since been freed and taken
// by another host is dropped by the worker; the same datagram of the present host is
// handled (here: a peer's connect request, which the host accepts).
TEST(TransportWorkers, AWorkerDropsADatagramOfAnEarlierHostOfTheSlot)
{
    HostManager manager(Workers(1));
    ASSERT_EQ(0, manager.AddHost(OneChannelTopology(2), "127.0.0.1", 0));
    ASSERT_TRUE(manager.RemoveHost(0));
    ASSERT_EQ(0, manager.AddHost(OneChannelTopology(2), "127.0.0.1", 0));
    ASSERT_EQ(1, manager.GetGeneration(0));
    uint8_t error = 0;
    TransportHost* host = manager.FindHost(0, error);
    ASSERT_NE(nullptr, host);

    SystemPacketHead head;
    head.packetId = 1;
    head.session[0] = 0x11;
    head.session[1] = 0x22;
    head.senderId = 3;
    ReceivedPacket packet;
    packet.hostId = 0;
    packet.bytes.resize_initialized(kConnectLength, true);
    BuildConnect(packet.bytes.data(), head, kCurrentVariant, host->GetTopology().defaultConfig.configCrc, nullptr);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_port = htons(9);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memcpy(packet.address, &from, sizeof(from));
    packet.addressLength = sizeof(from);
    auto accepted = [&] {
        int count = 0;
        for (uint16_t id = 1; id < host->GetSlotCount(); ++id)
            count += host->GetSlot(id).state.load() == kConnectionAccepted ? 1 : 0;
        return count;
    };
    WorkerClient& worker = manager;
    packet.hostGeneration = 0;
    worker.ProcessReceivedPacket(0, packet, TransportClockMs());
    EXPECT_EQ(0, accepted());
    packet.hostGeneration = 1;
    worker.ProcessReceivedPacket(0, packet, TransportClockMs());
    EXPECT_EQ(1, accepted());
}

namespace
{
struct QueuedEvent
{
    int32_t host;
    std::string thread;
};
std::mutex g_EventMutex;
std::condition_variable g_EventChanged;
std::vector<QueuedEvent> g_Events;

void RecordEventThread(int32_t host)
{
    const char* name = Thread::GetCurrentThreadName();
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Events.push_back({host, name != nullptr ? name : ""});
    g_EventChanged.notify_all();
}

// Receives from the host until an event of 'type' comes; false after 5 s without one.
bool ReceiveEvent(HostManager& manager, int32_t hostId, int32_t type, int32_t& connection)
{
    for (;;)
    {
        size_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(g_EventMutex);
            seen = g_Events.size();
        }
        for (;;)
        {
            int32_t channel = 0, received = 0;
            uint8_t buffer[256];
            uint8_t error = 0;
            int32_t got = manager.ReceiveFromHost(hostId, connection, channel, buffer, sizeof(buffer), received, error);
            if (got == type)
                return true;
            if (got == kNothingEvent)
                break;
        }
        std::unique_lock<std::mutex> lock(g_EventMutex);
        if (!g_EventChanged.wait_for(lock, std::chrono::seconds(5), [&] { return g_Events.size() != seen; }))
            return false;
    }
}
} // namespace

// The reactor reads every datagram, but the protocol work of a connection's packet is
// done by the worker the connection was given: the accepted side's connection by the
// second worker, the connecting side's by the first.
TEST(TransportWorkersLoopback, APacketIsProcessedOnItsConnectionsWorker)
{
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        g_Events.clear();
    }
    GlobalConfig config = Workers(2);
    config.eventAvailable = &RecordEventThread;
    HostManager manager(config, true);
    int32_t server = manager.AddHost(OneChannelTopology(2), "127.0.0.1", 0);
    int32_t client = manager.AddHost(OneChannelTopology(2), "127.0.0.1", 0);
    ASSERT_EQ(0, server);
    ASSERT_EQ(1, client);
    uint8_t error = 0;
    int32_t port = manager.FindHost(server, error)->GetPort();
    int32_t connection = manager.Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_NE(0, connection);
    int32_t serverConnection = 0, clientConnection = 0;
    ASSERT_TRUE(ReceiveEvent(manager, server, kConnectEvent, serverConnection));
    ASSERT_TRUE(ReceiveEvent(manager, client, kConnectEvent, clientConnection));
    EXPECT_EQ(connection, clientConnection);
    EXPECT_EQ(0, manager.FindHost(client, error)->GetSlot(static_cast<uint16_t>(connection)).worker);
    EXPECT_EQ(1, manager.FindHost(server, error)->GetSlot(static_cast<uint16_t>(serverConnection)).worker);

    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        g_Events.clear();
    }
    const uint8_t message[3] = {1, 2, 3};
    ASSERT_TRUE(manager.Send(client, connection, 0, message, sizeof(message), error));
    int32_t from = 0;
    ASSERT_TRUE(ReceiveEvent(manager, server, kDataEvent, from));
    EXPECT_EQ(serverConnection, from);
    ASSERT_TRUE(manager.Send(server, serverConnection, 0, message, sizeof(message), error));
    ASSERT_TRUE(ReceiveEvent(manager, client, kDataEvent, from));
    EXPECT_EQ(connection, from);

    std::lock_guard<std::mutex> lock(g_EventMutex);
    std::vector<std::string> serverThreads, clientThreads;
    for (const QueuedEvent& event : g_Events)
        (event.host == server ? serverThreads : clientThreads).push_back(event.thread);
    ASSERT_FALSE(serverThreads.empty());
    ASSERT_FALSE(clientThreads.empty());
    for (const std::string& thread : serverThreads)
        EXPECT_EQ("qnetworker 1", thread);
    for (const std::string& thread : clientThreads)
        EXPECT_EQ("qnetworker 0", thread);
}

// A removed host's connections come off their worker's wheel when that worker lets go
// of the host, before the last reference frees the host: the wheel, which outlives
// it, never holds an entry of freed memory.
TEST(TransportWorkersLoopback, RemovingAHostTakesItsConnectionsOffTheWorkersWheels)
{
    // One worker: every step the waits below count is a pass of the worker that holds
    // the connection (with a second one, its empty passes could use up a wait's steps
    // while a loaded machine leaves the first unscheduled).
    GlobalConfig config = Workers(1);
    config.reactorModel = 2;
    HostManager manager(config, true);
    StepLatch& latch = StepLatch::Install(manager);
    ASSERT_EQ(0, manager.AddHost(OneChannelTopology(2), "127.0.0.1", 0));
    uint8_t error = 0;
    TransportHost* host = manager.FindHost(0, error);
    // Nothing answers on the discard port: the connection keeps its connect-attempt
    // timer on its worker's wheel.
    int32_t connection = manager.Connect(0, "127.0.0.1", 9, 0, error);
    ASSERT_NE(0, connection);
    uint8_t worker = host->GetSlot(static_cast<uint16_t>(connection)).worker;
    ASSERT_EQ(0, worker);
    TimerWheel& wheel = manager.GetWorkerPool().GetWheel(worker);
    const TimerNode& timer = host->GetProcessor()->GetReliability(static_cast<uint16_t>(connection)).timer;
    ASSERT_TRUE(latch.WaitUntil([&] {
        MutexAutoLock lock(wheel.GetLock());
        return timer.IsLinked();
    }));

    ASSERT_TRUE(manager.RemoveHost(0));
    // No reactor thread: the host lives on until a poll lets the reactor's reference
    // go, but the workers let go at their removal tasks.
    EXPECT_TRUE(latch.WaitUntil([&] {
        manager.GetWorkerPool().WakeAllWorkers();
        MutexAutoLock lock(wheel.GetLock());
        return !timer.IsLinked();
    }));
    EXPECT_EQ(1u, manager.GetLiveHostCount());
    EXPECT_TRUE(latch.WaitUntil([&] {
        manager.PollReactor();
        return manager.GetLiveHostCount() == 0;
    }));
    EXPECT_EQ(1, manager.GetGeneration(0));
    // More passes of the workers over their wheels, the host gone (a test run on the
    // system heap sees any entry left of it).
    uint32_t seen = latch.Count();
    EXPECT_TRUE(latch.WaitUntil([&] {
        manager.GetWorkerPool().WakeAllWorkers();
        return latch.Count() >= seen + 4;
    }));
}

// A ping the reactor read at 10000 and a worker handled at 10400 (the worker was
// busy): the round trip and the peer's hold time are measured from the read, as the
// echo and hold time in the ping are; the connection's last receive is the handling.
TEST(TransportWorkers, APingsRoundTripIsMeasuredFromWhenTheReactorReadIt)
{
    HostManager manager(Workers(1));
    ASSERT_EQ(0, manager.AddHost(OneChannelTopology(2), "127.0.0.1", 0));
    uint8_t error = 0;
    TransportHost* host = manager.FindHost(0, error);
    ASSERT_NE(nullptr, host);
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TransportConnection& connection = host->GetConnection(1);
    memcpy(connection.address, &peer, sizeof(peer));
    connection.addressLength = sizeof(peer);
    connection.peerConnectionId = 11;
    connection.peerSession = 0x2211;
    connection.variant = kCurrentVariant;
    host->GetSlot(1).state.store(kConnectionConnected);

    PingPacket ping;
    ping.head.packetId = 41;
    memcpy(ping.head.session, &connection.peerSession, 2);
    ping.head.senderId = 11;
    ping.head.receiverId = 1;
    ping.sentTime = 5000;
    ping.echoedPeerTime = 9800;
    ping.elapsedSinceEcho = 50;
    ping.receiverSession = host->GetSlot(1).session;
    ReceivedPacket packet;
    packet.hostId = 0;
    packet.hostGeneration = manager.GetGeneration(0);
    packet.receiveTime = 10000;
    packet.bytes.resize_initialized(kPingLength, true);
    BuildPing(packet.bytes.data(), ping);
    memcpy(packet.address, &peer, sizeof(peer));
    packet.addressLength = sizeof(peer);
    WorkerClient& worker = manager;
    worker.ProcessReceivedPacket(0, packet, 10400);
    EXPECT_EQ(150u, connection.roundTripTime);
    EXPECT_EQ(10000u, connection.peerPingReceiveTime);
    EXPECT_EQ(static_cast<uint32_t>(10000 - 5000 - 75), connection.bestTimeOffset);
    EXPECT_EQ(10400u, connection.lastReceiveTime);
}

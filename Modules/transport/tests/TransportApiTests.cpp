#include "Modules/transport/HostManager.h"
#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/tests/StepLatch.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace qnet;

namespace
{
// Counts queued events: the tests wait on it (bounded) instead of sleeping.
struct EventLatch
{
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t count = 0;

    void Raise()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    // Waits until more than 'seen' events were queued; false after 5 s without one.
    bool WaitBeyond(uint32_t seen)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return count > seen; });
    }
    uint32_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

EventLatch* g_Latch = nullptr;
void OnEventAvailable(int32_t)
{
    if (g_Latch != nullptr)
        g_Latch->Raise();
}

struct Event
{
    int32_t type;
    int32_t host;
    int32_t connection;
    uint8_t error;
    std::vector<uint8_t> data;
    int32_t channel;
};

// Receives until 'want' events of the given type arrived or the latch stops moving.
std::vector<Event> ReceiveUntil(EventLatch& latch, int32_t type, size_t want)
{
    std::vector<Event> events;
    size_t matching = 0;
    HostManager* manager = GetQNetTransportHostManager();
    while (matching < want)
    {
        uint32_t seen = latch.Count();
        for (;;)
        {
            int32_t host = -1, connection = -1, channel = -1, received = 0;
            uint8_t error = 0;
            uint8_t buffer[2048];
            int32_t got = manager->Receive(host, connection, channel, buffer, sizeof(buffer), received, error);
            if (got == kNothingEvent)
                break;
            events.push_back({got, host, connection, error, std::vector<uint8_t>(buffer, buffer + received), channel});
            matching += got == type ? 1 : 0;
        }
        if (matching < want && !latch.WaitBeyond(seen))
            break;
    }
    return events;
}

std::set<std::string> ThreadNames()
{
    std::set<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return names;
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    closedir(tasks);
    return names;
}

HostTopology UnreliableTopology()
{
    ConnectionConfig config;
    config.AddChannel(kQosUnreliable);
    return HostTopology(config, 4);
}

class TransportApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Latch = &m_Latch;
        GlobalConfig config;
        config.threadPoolSize = 2;
        config.eventAvailable = OnEventAvailable;
        ASSERT_TRUE(QNetTransportInit(&config));
    }
    void TearDown() override
    {
        QNetTransportShutdown();
        g_Latch = nullptr;
    }

    EventLatch m_Latch;
};
} // namespace

TEST_F(TransportApi, SmallestSliceOverTheTransportThreads)
{
    HostManager* manager = GetQNetTransportHostManager();
    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    ASSERT_EQ(0, server);
    ASSERT_EQ(1, client);

    std::set<std::string> names = ThreadNames();
    EXPECT_EQ(1u, names.count("QNET"));
    EXPECT_EQ(1u, names.count("qnetworker 0"));
    EXPECT_EQ(1u, names.count("qnetworker 1"));

    uint8_t error = 0;
    uint8_t dummy = 0;
    int32_t serverPort = manager->FindHost(server, dummy)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", serverPort, 0, error);
    ASSERT_NE(0, connection);
    std::vector<Event> events = ReceiveUntil(m_Latch, kConnectEvent, 2);
    ASSERT_EQ(2u, events.size());
    int32_t serverConnection = events[0].host == server ? events[0].connection : events[1].connection;

    std::vector<uint8_t> hundred(100, 0x5A);
    ASSERT_TRUE(manager->Send(client, connection, 0, hundred.data(), 100, error));
    ASSERT_TRUE(manager->Send(server, serverConnection, 0, hundred.data(), 100, error));
    events = ReceiveUntil(m_Latch, kDataEvent, 2);
    ASSERT_EQ(2u, events.size());
    for (const Event& event : events)
    {
        EXPECT_EQ(kDataEvent, event.type);
        EXPECT_EQ(hundred, event.data);
    }

    ASSERT_TRUE(manager->Disconnect(client, connection, error));
    events = ReceiveUntil(m_Latch, kDisconnectEvent, 2);
    ASSERT_EQ(2u, events.size());
    for (const Event& event : events)
        EXPECT_EQ(0, event.error);
}

TEST_F(TransportApi, SendAndReceiveChecks)
{
    LogLines log;
    HostManager* manager = GetQNetTransportHostManager();
    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    std::vector<Event> events = ReceiveUntil(m_Latch, kConnectEvent, 2);
    ASSERT_EQ(2u, events.size());
    int32_t serverConnection = events[0].host == server ? events[0].connection : events[1].connection;

    std::vector<uint8_t> big(65528);
    struct Case
    {
        const char* name;
        int32_t host;
        int32_t size;
        uint8_t error;
    };
    const Case cases[] = {
        {"65528 bytes", client, 65528, kTransportMessageTooLong},
        {"65527 bytes, beyond the packet size", client, 65527, kTransportMessageTooLong},
        {"1463 bytes at MTU 1500", client, 1463, kTransportMessageTooLong},
        {"no bytes", client, 0, kTransportBadMessage},
        {"unknown host", 9, 10, kTransportWrongHost},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(manager->Send(c.host, connection, 0, big.data(), c.size, error));
        EXPECT_EQ(c.error, error);
    }
    EXPECT_TRUE(log.Contains("Cannot send message of 0 bytes length"));

    // A buffer too small keeps the message and tells its size.
    std::vector<uint8_t> twenty(20, 7);
    ASSERT_TRUE(manager->Send(client, connection, 0, twenty.data(), 20, error));
    uint32_t seen = m_Latch.Count();
    int32_t host = -1, from = -1, channel = -1, received = 0;
    uint8_t small[10];
    int32_t type = kNothingEvent;
    while ((type = manager->ReceiveFromHost(server, from, channel, small, sizeof(small), received, error)) == kNothingEvent)
    {
        ASSERT_TRUE(m_Latch.WaitBeyond(seen));
        seen = m_Latch.Count();
    }
    EXPECT_EQ(kDataEvent, type);
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_EQ(20, received);
    uint8_t enough[32];
    EXPECT_EQ(kDataEvent, manager->Receive(host, from, channel, enough, sizeof(enough), received, error));
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(20, received);
    EXPECT_EQ(server, host);
    EXPECT_EQ(serverConnection, from);

    // Refused, the message stays until a buffer takes it; once taken, with no event
    // behind it the receive answers nothing and leaves the outputs as they were.
    ASSERT_TRUE(manager->Send(client, connection, 0, twenty.data(), 20, error));
    seen = m_Latch.Count();
    while ((type = manager->ReceiveFromHost(server, from, channel, small, sizeof(small), received, error)) == kNothingEvent)
    {
        ASSERT_TRUE(m_Latch.WaitBeyond(seen));
        seen = m_Latch.Count();
    }
    ASSERT_EQ(kDataEvent, type);
    ASSERT_EQ(kTransportMessageTooLong, error);
    ASSERT_EQ(kDataEvent, manager->ReceiveFromHost(server, from, channel, enough, sizeof(enough), received, error));
    ASSERT_EQ(kTransportOk, error);
    from = -7;
    channel = -7;
    received = -7;
    EXPECT_EQ(kNothingEvent, manager->ReceiveFromHost(server, from, channel, small, sizeof(small), received, error));
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(-7, from);
    EXPECT_EQ(-7, channel);
    EXPECT_EQ(-7, received);
}

// A receive is called with the error byte cleared: one that still holds an earlier
// answer is warned about once, cleared, and the receive goes on as usual. A receive
// from one host clears the byte itself first. Connect and disconnect events come on
// channel 0.
TEST_F(TransportApi, AReceiveWithTheErrorByteSetWarnsOnceAndConnectionEventsComeOnChannelZero)
{
    HostManager* manager = GetQNetTransportHostManager();
    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    std::vector<Event> events = ReceiveUntil(m_Latch, kConnectEvent, 2);
    ASSERT_EQ(2u, events.size());
    for (const Event& event : events)
        EXPECT_EQ(0, event.channel);

    const std::string warning = "Before call Receive function, error should be set to OK";
    auto warnings = [&](LogLines& log) {
        std::vector<std::string> lines = log.Lines();
        return std::count_if(lines.begin(), lines.end(),
            [&](const std::string& line) { return line.find(warning) != std::string::npos; });
    };
    uint8_t buffer[16];
    {
        LogLines log;
        int32_t host = -1, from = -1, channel = -1, received = -1;
        error = kTransportWrongConnection;
        EXPECT_EQ(kNothingEvent, manager->Receive(host, from, channel, buffer, sizeof(buffer), received, error));
        EXPECT_EQ(kTransportOk, error);
        EXPECT_EQ(0, received);
        EXPECT_EQ(1, warnings(log));
    }
    {
        LogLines log;
        int32_t from = -1, channel = -1, received = -1;
        error = kTransportWrongConnection;
        EXPECT_EQ(kNothingEvent, manager->ReceiveFromHost(server, from, channel, buffer, sizeof(buffer), received, error));
        EXPECT_EQ(kTransportOk, error);
        EXPECT_EQ(0, warnings(log));
    }

    // A message waiting: the warning, then the message as usual.
    ASSERT_TRUE(manager->Send(client, connection, 0, reinterpret_cast<const uint8_t*>("after"), 5, error));
    {
        LogLines log;
        uint32_t seen = m_Latch.Count();
        int32_t host = -1, from = -1, channel = -1, received = 0;
        int32_t type = kNothingEvent;
        for (;;)
        {
            error = kTransportMessageTooLong;
            type = manager->Receive(host, from, channel, buffer, sizeof(buffer), received, error);
            if (type != kNothingEvent || !m_Latch.WaitBeyond(seen))
                break;
            seen = m_Latch.Count();
        }
        EXPECT_EQ(kDataEvent, type);
        EXPECT_EQ(kTransportOk, error);
        EXPECT_EQ(5, received);
        EXPECT_EQ(server, host);
        EXPECT_GE(warnings(log), 1);
    }

    ASSERT_TRUE(manager->Disconnect(client, connection, error));
    events = ReceiveUntil(m_Latch, kDisconnectEvent, 2);
    size_t disconnects = 0;
    for (const Event& event : events)
    {
        if (event.type != kDisconnectEvent)
            continue;
        ++disconnects;
        EXPECT_EQ(0, event.channel);
        EXPECT_EQ(kTransportOk, event.error);
    }
    EXPECT_EQ(2u, disconnects);
}

TEST_F(TransportApi, RemovedHostIsFreedByTheThreads)
{
    HostManager* manager = GetQNetTransportHostManager();
    ASSERT_EQ(0, manager->AddHost(UnreliableTopology(), "127.0.0.1", 0));
    ASSERT_TRUE(manager->RemoveHost(0));
    // The reactor and both workers let go within their next steps; the test waits for
    // the count itself, not for a time (a host never freed leaves it to ctest's limit).
    while (manager->GetLiveHostCount() != 0)
        std::this_thread::yield();
    EXPECT_EQ(0u, manager->GetLiveHostCount());
    int32_t id = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    EXPECT_EQ(0, id);
    EXPECT_EQ(1, manager->GetGeneration(0));
}

TEST(TransportApiPollModel, TheCallersPollsReadTheSockets)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.reactorModel = 2;
    config.eventAvailable = OnEventAvailable;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    // No reactor thread in the poll model; the workers still run.
    std::set<std::string> names = ThreadNames();
    EXPECT_EQ(0u, names.count("QNET"));
    EXPECT_EQ(1u, names.count("qnetworker 0"));

    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    ASSERT_NE(0, manager->Connect(client, "127.0.0.1", port, 0, error));
    // The caller's polls read the sockets; the worker sends the request.
    uint32_t connects = 0;
    for (int round = 0; round < 100000 && connects < 2; ++round)
    {
        manager->PollReactor();
        int32_t host = -1, connection = -1, channel = -1, received = 0;
        uint8_t buffer[16];
        if (manager->Receive(host, connection, channel, buffer, sizeof(buffer), received, error) == kConnectEvent)
            ++connects;
        else
            manager->FindHost(server, error)->GetSocket()->WaitForReadable(1);
    }
    EXPECT_EQ(2u, connects);
    QNetTransportShutdown();
    g_Latch = nullptr;
}

TEST(TransportApiFixedRateModel, TheReactorReadsEveryHostAtItsRate)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.reactorModel = 1;
    config.eventAvailable = OnEventAvailable;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    EXPECT_EQ(1u, ThreadNames().count("QNET"));

    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_NE(0, connection);
    EXPECT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());
    const uint8_t payload[100] = {7};
    ASSERT_TRUE(manager->Send(client, connection, 0, payload, sizeof(payload), error));
    std::vector<Event> data = ReceiveUntil(latch, kDataEvent, 1);
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ(server, data[0].host);
    EXPECT_EQ(100u, data[0].data.size());
    // No socket joined the epoll set: the fixed-rate pass read them.
    EXPECT_FALSE(manager->IsInReactorWaitSet(static_cast<uint8_t>(server)));
    QNetTransportShutdown();
    g_Latch = nullptr;
}

TEST(TransportApiPollModel, APollUnderAReactorThreadIsRefusedWithAnError)
{
    GlobalConfig config;
    ASSERT_EQ(0, config.reactorModel);
    ASSERT_TRUE(QNetTransportInit(&config));
    LogLines log;
    // The reactor thread owns the sockets: the poll only says it is the wrong model.
    GetQNetTransportHostManager()->PollReactor();
    EXPECT_TRUE(log.Contains("This function should be called with kPollReactor model only"));
    QNetTransportShutdown();
}

namespace
{
std::atomic<int32_t> g_SendableHost{-1};
std::atomic<int32_t> g_SendableConnection{-1};
void OnConnectionSendable(int32_t host, int32_t connection)
{
    g_SendableHost.store(host);
    g_SendableConnection.store(connection);
    if (g_Latch != nullptr)
        g_Latch->Raise();
}
} // namespace

TEST(TransportApiSendable, TheWorkerCallsBackForANotifiedConnection)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    config.connectionSendable = OnConnectionSendable;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());

    EXPECT_FALSE(manager->NotifyConnectionSendable(client, 3, error));
    EXPECT_EQ(kTransportWrongConnection, error);
    uint32_t seen = latch.Count();
    ASSERT_TRUE(manager->NotifyConnectionSendable(client, connection, error));
    while (g_SendableConnection.load() != connection)
    {
        ASSERT_TRUE(latch.WaitBeyond(seen));
        seen = latch.Count();
    }
    EXPECT_EQ(client, g_SendableHost.load());
    QNetTransportShutdown();
    g_Latch = nullptr;
}

namespace
{
double StillClock()
{
    return 500.0;
}
} // namespace

// The callback comes after a packet has left for the connection, not at the worker's
// next pass: with the clock standing still no ping is due, and until the script sends
// nothing leaves. Without a SendDelay the send leaves at the worker's flush, which a
// clock that stands still would otherwise hold for ever.
TEST(TransportApiSendable, TheCallbackWaitsForAPacketToLeaveForTheConnection)
{
    ConnectionConfig immediate;
    immediate.AddChannel(kQosUnreliable);
    immediate.sendDelay = 0;
    SetTransportClockReading(&StillClock);
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    config.connectionSendable = OnConnectionSendable;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    int32_t server = manager->AddHost(HostTopology(immediate, 4), "127.0.0.1", 0);
    int32_t client = manager->AddHost(HostTopology(immediate, 4), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());
    g_SendableHost.store(-1);
    g_SendableConnection.store(-1);
    StepLatch& steps = StepLatch::Install(*manager);
    ASSERT_TRUE(manager->NotifyConnectionSendable(client, connection, error));
    EXPECT_FALSE(steps.WaitUntil([] { return g_SendableConnection.load() != -1; }, 20));
    const uint8_t byte = 1;
    ASSERT_TRUE(manager->Send(client, connection, 0, &byte, 1, error));
    EXPECT_TRUE(steps.WaitUntil([&] { return g_SendableConnection.load() == connection; }));
    EXPECT_EQ(client, g_SendableHost.load());
    QNetTransportShutdown();
    g_Latch = nullptr;
    SetTransportClockReading(nullptr);
}

TEST(TransportApiReceiveLimit, PacketsBeyondTheHeldMessagesAreDroppedAndCounted)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    config.reactorMaximumReceivedMessages = 5;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    TransportHost* serverHost = manager->FindHost(server, error);
    int32_t connection = manager->Connect(client, "127.0.0.1", serverHost->GetPort(), 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());

    // Eight messages in packets of their own (each sent once the one before has
    // arrived, held or dropped, so none share a packet) while the script reads
    // nothing: five are held, three dropped. Counting the server's packets instead
    // would let a late packet of the connection's own stand for a message, and two
    // messages sharing a packet then pass the limit together.
    HostPacketProcessor& serverProcessor = *serverHost->GetProcessor();
    auto arrived = [&] { return serverProcessor.GetHeldMessageCount() + manager->GetDroppedPacketCount(); };
    StepLatch& steps = StepLatch::Install(*manager);
    uint8_t byte = 42;
    for (uint32_t i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(manager->Send(client, connection, 0, &byte, 1, error));
        ASSERT_TRUE(steps.WaitUntil([&] { return arrived() >= i + 1; }));
    }
    EXPECT_EQ(3u, manager->GetDroppedPacketCount());
    std::vector<Event> events = ReceiveUntil(latch, kDataEvent, 5);
    EXPECT_EQ(5u, events.size());

    // Read, the limit leaves room again.
    ASSERT_TRUE(manager->Send(client, connection, 0, &byte, 1, error));
    EXPECT_EQ(1u, ReceiveUntil(latch, kDataEvent, 1).size());
    EXPECT_EQ(3u, manager->GetDroppedPacketCount());
    QNetTransportShutdown();
    g_Latch = nullptr;
}

namespace
{
HostTopology SequencedTopology()
{
    ConnectionConfig config;
    config.AddChannel(kQosReliableSequenced);
    return HostTopology(config, 4);
}
} // namespace

// A message the script's buffer cannot take is refused with its size (error 7) and
// kept, however many receives refuse it, until a receive with a buffer large enough
// takes it; the host's next events come after it, and other hosts' events are not
// held up meanwhile. A second refusal in a row dropped the message and answered with
// the next event: a script that polled twice before growing its buffer lost it.
TEST(TransportApiReceive, AMessageTheScriptsBufferCannotTakeIsKeptUntilABufferTakesIt)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    ASSERT_TRUE(manager->HasThreads());
    int32_t server = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    int32_t first = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    int32_t second = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(first, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());

    // The server's script, reading with a buffer of the given size until the host
    // has something for it.
    std::vector<uint8_t> buffer(1000);
    auto receiveFromServer = [&](int32_t size, int32_t& received) {
        for (;;)
        {
            uint32_t seen = latch.Count();
            int32_t from = 0, channel = -1;
            int32_t got = manager->ReceiveFromHost(server, from, channel, buffer.data(), size, received, error);
            if (got != kNothingEvent || !latch.WaitBeyond(seen))
                return got;
        }
    };
    const std::vector<uint8_t> large(1000, 0x4C);
    const std::string after = "after";
    ASSERT_TRUE(manager->Send(first, connection, 0, large.data(), 1000, error));
    ASSERT_TRUE(manager->Send(first, connection, 0, reinterpret_cast<const uint8_t*>(after.data()), 5, error));
    for (int refusal = 0; refusal < 3; ++refusal)
    {
        SCOPED_TRACE(refusal);
        int32_t received = 0;
        ASSERT_EQ(kDataEvent, receiveFromServer(200, received));
        EXPECT_EQ(kTransportMessageTooLong, error);
        EXPECT_EQ(1000, received);
    }
    // Another host's events arrive while the message waits: once the second client's
    // connect is queued, a pass over the three hosts gives it.
    int32_t secondConnection = manager->Connect(second, "127.0.0.1", port, 0, error);
    ASSERT_NE(0, secondConnection);
    const ConnectionSlot& secondSlot = manager->FindHost(second, error)->GetSlot(static_cast<uint16_t>(secondConnection));
    for (;;)
    {
        uint32_t seen = latch.Count();
        if (secondSlot.state.load() == kConnectionConnectedPending)
            break;
        ASSERT_TRUE(latch.WaitBeyond(seen));
    }
    std::vector<Event> events;
    for (int call = 0; call < 3; ++call)
    {
        Event event{kNothingEvent, -1, -1, 0, {}, -1};
        int32_t received = 0;
        event.type = manager->Receive(event.host, event.connection, event.channel, buffer.data(), 200, received, event.error);
        events.push_back(event);
    }
    EXPECT_EQ(1, std::count_if(events.begin(), events.end(),
                     [&](const Event& e) { return e.type == kConnectEvent && e.host == second && e.error == kTransportOk; }));
    for (const Event& event : events)
    {
        if (event.type == kDataEvent)
        {
            EXPECT_EQ(server, event.host);
            EXPECT_EQ(kTransportMessageTooLong, event.error);
        }
    }

    // The script grows its buffer to the size it was told: the message, then the
    // one behind it, then the second client's connect.
    int32_t received = 0;
    ASSERT_EQ(kDataEvent, receiveFromServer(1000, received));
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(large, buffer);
    ASSERT_EQ(kDataEvent, receiveFromServer(1000, received));
    EXPECT_EQ(after, std::string(buffer.begin(), buffer.begin() + received));
    EXPECT_EQ(kConnectEvent, receiveFromServer(1000, received));
    QNetTransportShutdown();
    g_Latch = nullptr;
}

// A state-update channel delivers the newest state: one the script's buffer refused
// gives way to a newer one that arrived since, which the next receive offers (its
// size, then its bytes). The newer state used to overwrite the refused one's bytes
// in place, and the second small receive dropped it as refused twice: it was lost.
TEST(TransportApiReceive, ARefusedStateGivesWayToTheNewerOne)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    ConnectionConfig channels;
    channels.AddChannel(kQosStateUpdate);
    HostTopology topology(channels, 4);
    int32_t server = manager->AddHost(topology, "127.0.0.1", 0);
    int32_t client = manager->AddHost(topology, "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());

    // The server's script reads with a buffer of 4 bytes until the first state comes.
    auto receiveSmall = [&](int32_t& received) {
        for (;;)
        {
            uint32_t seen = latch.Count();
            int32_t from = 0, channel = -1;
            uint8_t small[4];
            int32_t got = manager->ReceiveFromHost(server, from, channel, small, sizeof(small), received, error);
            if (got != kNothingEvent || !latch.WaitBeyond(seen))
                return got;
        }
    };
    const std::string first = "the first state";
    const std::string second = "the second, newer state";
    ASSERT_TRUE(manager->Send(client, connection, 0, reinterpret_cast<const uint8_t*>(first.data()),
        static_cast<int32_t>(first.size()), error));
    int32_t received = 0;
    ASSERT_EQ(kDataEvent, receiveSmall(received));
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_EQ(static_cast<int32_t>(first.size()), received);

    uint32_t before = latch.Count();
    ASSERT_TRUE(manager->Send(client, connection, 0, reinterpret_cast<const uint8_t*>(second.data()),
        static_cast<int32_t>(second.size()), error));
    // Waits for the newer state's arrival (its notification raises the latch).
    latch.WaitBeyond(before);
    ASSERT_EQ(kDataEvent, receiveSmall(received));
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_EQ(static_cast<int32_t>(second.size()), received);
    uint8_t buffer[64];
    int32_t from = 0, channel = -1;
    ASSERT_EQ(kDataEvent, manager->ReceiveFromHost(server, from, channel, buffer, sizeof(buffer), received, error));
    EXPECT_EQ(kTransportOk, error);
    EXPECT_EQ(second, std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(received)));
    // The newer state's own notification finds its state taken already.
    EXPECT_EQ(kNothingEvent, manager->ReceiveFromHost(server, from, channel, buffer, sizeof(buffer), received, error));
    QNetTransportShutdown();
    g_Latch = nullptr;
}

// Each host holds its own received messages against ReactorMaximumReceivedMessages: a
// host whose script does not read drops its own packets' messages beyond them, and
// another host's packets still arrive. The held count was one for all hosts, and once
// one host held the limit every user packet of every host was dropped: two fresh
// hosts connected and never got a message.
TEST(TransportApiReceiveLimit, OneHostsHeldMessagesNeverStopAnotherHostsPackets)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    config.reactorMaximumReceivedMessages = 8;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    int32_t full = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    int32_t sender = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t connection = manager->Connect(sender, "127.0.0.1", manager->FindHost(full, error)->GetPort(), 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());
    // Nine messages the full host's script does not read, each sent once the one
    // before was queued for the script (so none share a packet): eight are held, the
    // ninth's packets are dropped (and it is sent again).
    StepLatch& steps = StepLatch::Install(*manager);
    uint8_t byte = 7;
    for (int i = 0; i < 8; ++i)
    {
        uint32_t seen = latch.Count();
        ASSERT_TRUE(manager->Send(sender, connection, 0, &byte, 1, error));
        ASSERT_TRUE(latch.WaitBeyond(seen));
    }
    ASSERT_TRUE(manager->Send(sender, connection, 0, &byte, 1, error));
    ASSERT_TRUE(steps.WaitUntil([&] { return manager->GetDroppedPacketCount() > 0; }));

    int32_t fresh = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    int32_t freshClient = manager->AddHost(SequencedTopology(), "127.0.0.1", 0);
    int32_t freshConnection =
        manager->Connect(freshClient, "127.0.0.1", manager->FindHost(fresh, error)->GetPort(), 0, error);
    ASSERT_NE(0, freshConnection);
    int32_t connects = 0;
    ASSERT_TRUE(steps.WaitUntil([&] {
        for (int32_t host : {fresh, freshClient})
        {
            int32_t from = 0, channel = 0, received = 0;
            uint8_t buffer[64];
            connects += manager->ReceiveFromHost(host, from, channel, buffer, sizeof(buffer), received, error) == kConnectEvent;
        }
        return connects == 2;
    }));
    const std::string hello = "hello";
    ASSERT_TRUE(manager->Send(freshClient, freshConnection, 0, reinterpret_cast<const uint8_t*>(hello.data()), 5, error));
    std::string got;
    EXPECT_TRUE(steps.WaitUntil([&] {
        int32_t from = 0, channel = 0, received = 0;
        uint8_t buffer[64];
        if (manager->ReceiveFromHost(fresh, from, channel, buffer, sizeof(buffer), received, error) == kDataEvent)
            got.assign(reinterpret_cast<char*>(buffer), static_cast<size_t>(received));
        return !got.empty();
    }));
    EXPECT_EQ(hello, got);

    // The full host's script reads at last: the nine arrive, once each.
    std::vector<Event> events;
    EXPECT_TRUE(steps.WaitUntil([&] {
        int32_t from = 0, channel = 0, received = 0;
        uint8_t buffer[64];
        while (manager->ReceiveFromHost(full, from, channel, buffer, sizeof(buffer), received, error) == kDataEvent)
            events.push_back({kDataEvent, full, from, error, {}, channel});
        return events.size() >= 9;
    }));
    EXPECT_EQ(9u, events.size());
    QNetTransportShutdown();
    g_Latch = nullptr;
}

namespace
{
// Keeps a copy of every user packet a host sends (system packets begin with 0 0).
struct UserPacketRecorder
{
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> packets;
    static bool Filter(void* self, const uint8_t* data, size_t length)
    {
        UserPacketRecorder& recorder = *static_cast<UserPacketRecorder*>(self);
        if (length >= 2 && !(data[0] == 0 && data[1] == 0))
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            recorder.packets.emplace_back(data, data + length);
        }
        return true;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packets.size();
    }
};
} // namespace

TEST_F(TransportApi, MessagesSentBeforeTheWorkerPacksShareAPacket)
{
    HostManager* manager = GetQNetTransportHostManager();
    ConnectionConfig config;
    config.AddChannel(kQosUnreliable); // 0
    config.AddChannel(kQosReliable); // 1
    config.AddChannel(kQosStateUpdate); // 2
    int32_t server = manager->AddHost(HostTopology(config, 4), "127.0.0.1", 0);
    int32_t client = manager->AddHost(HostTopology(config, 4), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(m_Latch, kConnectEvent, 2).size());
    TransportHost* clientHost = manager->FindHost(client, error);
    UserPacketRecorder recorder;

    // The worker waits for the host's protocol lock while the messages are sent:
    // when it runs, the first flush request packs all of them into one packet and
    // the others find nothing left. Two states of one channel: the newer leaves.
    struct Message
    {
        uint8_t channel;
        std::string text;
    };
    const Message messages[] = {{0, "one"}, {1, "two"}, {0, "three"}, {2, "old state"}, {1, "four"}, {2, "new state"}};
    {
        MutexAutoLock hold(clientHost->GetProtocolLock());
        clientHost->GetProcessor()->SetOutgoingFilter(&UserPacketRecorder::Filter, &recorder);
        for (const Message& message : messages)
            ASSERT_TRUE(manager->Send(client, connection, message.channel,
                reinterpret_cast<const uint8_t*>(message.text.data()), static_cast<int32_t>(message.text.size()), error));
        EXPECT_EQ(0u, recorder.Count());
    }
    std::vector<Event> events = ReceiveUntil(m_Latch, kDataEvent, 5);
    std::map<int32_t, std::vector<std::string>> byChannel;
    for (const Event& event : events)
    {
        if (event.type == kDataEvent)
            byChannel[event.channel].emplace_back(event.data.begin(), event.data.end());
    }
    EXPECT_EQ((std::vector<std::string>{"one", "three"}), byChannel[0]);
    EXPECT_EQ((std::vector<std::string>{"two", "four"}), byChannel[1]);
    EXPECT_EQ((std::vector<std::string>{"new state"}), byChannel[2]);
    EXPECT_EQ(1u, recorder.Count());
    {
        MutexAutoLock hold(clientHost->GetProtocolLock());
        clientHost->GetProcessor()->SetOutgoingFilter(nullptr, nullptr);
    }

    // Sent and then disconnected before the worker ran: the message still leaves,
    // ahead of the disconnect.
    {
        MutexAutoLock hold(clientHost->GetProtocolLock());
        ASSERT_TRUE(manager->Send(client, connection, 1, reinterpret_cast<const uint8_t*>("last"), 4, error));
        ASSERT_TRUE(manager->Disconnect(client, connection, error));
    }
    events = ReceiveUntil(m_Latch, kDisconnectEvent, 2);
    std::vector<std::string> last;
    for (const Event& event : events)
    {
        if (event.type == kDataEvent)
            last.emplace_back(event.data.begin(), event.data.end());
    }
    EXPECT_EQ(std::vector<std::string>{"last"}, last);
}

// The outgoing message queue size counts the host's outgoing messages in use, a
// reliable one until the peer acknowledged it. It counted only the messages waiting
// to be packed, so a reliable message sent and not yet acknowledged counted 0.
TEST_F(TransportApi, TheOutgoingQueueSizeCountsAReliableMessageUntilItIsAcknowledged)
{
    HostManager* manager = GetQNetTransportHostManager();
    StepLatch& steps = StepLatch::Install(*manager);
    ConnectionConfig config;
    config.AddChannel(kQosUnreliable); // 0
    config.AddChannel(kQosReliable); // 1
    int32_t server = manager->AddHost(HostTopology(config, 4), "127.0.0.1", 0);
    int32_t client = manager->AddHost(HostTopology(config, 4), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(m_Latch, kConnectEvent, 2).size());
    TransportHost* clientHost = manager->FindHost(client, error);
    EXPECT_EQ(0u, manager->GetOutgoingMessageQueueSize(client, error));
    EXPECT_EQ(kTransportOk, error);

    // The client's user packets are lost on the way until the filter goes.
    struct DropUserPackets
    {
        std::atomic<uint32_t> dropped{0};
        static bool Filter(void* self, const uint8_t* data, size_t length)
        {
            if (length < 2 || (data[0] == 0 && data[1] == 0))
                return true;
            static_cast<DropUserPackets*>(self)->dropped.fetch_add(1);
            return false;
        }
    } drop;
    // Both are sent before the worker can pack either (it waits for the lock).
    {
        MutexAutoLock hold(clientHost->GetProtocolLock());
        clientHost->GetProcessor()->SetOutgoingFilter(&DropUserPackets::Filter, &drop);
        ASSERT_TRUE(manager->Send(client, connection, 1, reinterpret_cast<const uint8_t*>("reliable"), 8, error));
        ASSERT_TRUE(manager->Send(client, connection, 0, reinterpret_cast<const uint8_t*>("unreliable"), 10, error));
        EXPECT_EQ(2u, manager->GetOutgoingMessageQueueSize(client, error));
    }
    // Once the worker packed and sent both, only the reliable one is still in use.
    ASSERT_TRUE(steps.WaitUntil([&] { return drop.dropped.load() != 0; }));
    EXPECT_EQ(1u, manager->GetOutgoingMessageQueueSize(client, error));
    EXPECT_EQ(kTransportOk, error);
    {
        MutexAutoLock hold(clientHost->GetProtocolLock());
        clientHost->GetProcessor()->SetOutgoingFilter(nullptr, nullptr);
    }
    // Resent and acknowledged: none left.
    EXPECT_TRUE(steps.WaitUntil([&] { return manager->GetOutgoingMessageQueueSize(client, error) == 0; }));

    LogLines log;
    EXPECT_EQ(0u, manager->GetOutgoingMessageQueueSize(9, error));
    EXPECT_EQ(kTransportWrongHost, error);
    EXPECT_EQ(0u, manager->GetIncomingMessageQueueSize(9, error));
    EXPECT_EQ(kTransportWrongHost, error);
}

TEST(TransportApiPools, AHeldMessageTakesAPooledBufferAndGivesItBackWhenRead)
{
    EventLatch latch;
    g_Latch = &latch;
    GlobalConfig config;
    config.eventAvailable = OnEventAvailable;
    config.reactorMaximumReceivedMessages = 8;
    config.reactorMaximumSentMessages = 4;
    config.maxPacketSize = 1500;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    TransportPools& pools = manager->GetPools();
    EXPECT_EQ(8u, pools.received.GetFreeCount());
    EXPECT_EQ(4u, pools.send.GetFreeCount());
    EXPECT_EQ(4u, pools.relaySend.GetFreeCount());
    EXPECT_EQ(1500u + 176u, pools.received.GetBufferSize());

    int32_t server = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    int32_t client = manager->AddHost(UnreliableTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    int32_t port = manager->FindHost(server, error)->GetPort();
    // Each host's built packets wait for the reactor in a queue of as many
    // packets, whose buffers are made with the host.
    OutgoingPacketQueue* outgoing = manager->FindHost(client, error)->GetProcessor()->GetOutgoingQueue();
    ASSERT_NE(nullptr, outgoing);
    EXPECT_EQ(4, outgoing->GetCapacity());
    EXPECT_EQ(4u, outgoing->GetPreparedCount());
    int32_t connection = manager->Connect(client, "127.0.0.1", port, 0, error);
    ASSERT_EQ(2u, ReceiveUntil(latch, kConnectEvent, 2).size());
    uint32_t seen = latch.Count();
    uint8_t byte = 9;
    ASSERT_TRUE(manager->Send(client, connection, 0, &byte, 1, error));
    ASSERT_TRUE(latch.WaitBeyond(seen));
    // Held for the script in one of the received buffers.
    EXPECT_EQ(7u, pools.received.GetFreeCount());
    ASSERT_EQ(1u, ReceiveUntil(latch, kDataEvent, 1).size());
    EXPECT_EQ(8u, pools.received.GetFreeCount());
    QNetTransportShutdown();
    g_Latch = nullptr;
}

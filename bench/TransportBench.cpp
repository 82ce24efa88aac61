/*
 * Measures the transport layer over loopback and its timer wheel, each against a plain baseline
 * doing the same job. The benchmarks drive both hosts by hand: tasks posted by Connect are caught
 * in a sink and run, ReceiveAll reads the sockets, and PopEvent takes out what arrived. A
 * connection must be up on both sides before a timed loop starts, otherwise the benchmark is
 * skipped with an error. The fragmented round trip also runs the timers, on a simulated clock.
 */
#include "bench/BenchPairs.h"

#include "Modules/transport/HostPacketProcessor.h"
#include "Modules/transport/TransportHost.h"
#include "Modules/networking/Socket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

using namespace qnet;

namespace
{
// The port comes in host byte order and is stored in network order, as is the address.
sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The baseline: one datagram there and one back between two plain sockets.
void BM_RawUdpPingPong(benchmark::State& state)
{
    // Binding to port 0 lets the system pick a free port, which is then read back from each
    // descriptor to form the address the other socket sends to.
    networking::UdpSocket a, b;
    a.Bind("127.0.0.1", 0);
    b.Bind("127.0.0.1", 0);
    sockaddr_in toA = LoopbackAddress(static_cast<uint16_t>(networking::GetSocketPort(a.GetDescriptor())));
    sockaddr_in toB = LoopbackAddress(static_cast<uint16_t>(networking::GetSocketPort(b.GetDescriptor())));
    std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t buffer[2048];
    for (auto _ : state)
    {
        a.SendTo(payload.data(), payload.size(), reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
        b.WaitForReadable(1000);
        sockaddr_storage from;
        uint32_t length = sizeof(from);
        b.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), length);
        b.SendTo(buffer, payload.size(), reinterpret_cast<sockaddr*>(&toA), sizeof(toA));
        a.WaitForReadable(1000);
        // RecvFrom takes the length by reference and may change it, so it is set back to the full
        // size before the second receive.
        length = sizeof(from);
        benchmark::DoNotOptimize(a.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), length));
    }
    // The payload crosses twice per iteration, so 64 bytes count as 128.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RawUdpPingPong)->Arg(64);

// Keeps posted tasks instead of handing them to a worker thread. The benchmark runs the client's
// tasks itself after Connect. Each connection is assigned worker 0.
struct NoTasks : ConnectionTaskSink
{
    std::vector<TransportTask> tasks;
    uint8_t AssignWorker(int32_t, uint16_t) override { return 0; }
    void PostTask(uint8_t, const TransportTask& task) override { tasks.push_back(task); }
};

// The bandwidth limiter is opened all the way: the pairs compare the work per
// message against plain sockets, which pace nothing.
constexpr uint32_t kUnpacedBandwidth = 0xFFFFFFFu;

// The single channel added here is the channel 0 that the Send calls name. Client and server are
// built from the same topology.
HostTopology UnreliableTopology()
{
    ConnectionConfig config;
    config.AddChannel(kQosUnreliable);
    config.initialBandwidth = kUnpacedBandwidth;
    return HostTopology(config, 2);
}

// Waits for the host's next event, reading its socket as datagrams arrive.
bool NextEvent(TransportHost& host, TransportEventRecord& event)
{
    // The queue is looked at before the socket, so an event left from an earlier read returns
    // without waiting. The event may be of any type, and after 1000 rounds without one the result
    // is false.
    for (int round = 0; round < 1000; ++round)
    {
        if (host.GetProcessor()->PopEvent(event))
            return true;
        host.GetSocket()->WaitForReadable(1000);
        host.GetProcessor()->ReceiveAll(1);
    }
    return false;
}

// The same round trip through two connected transport hosts: the message framed
// into a user packet, routed, checked and queued as an event on each side.
void BM_TransportLoopbackUnreliable(benchmark::State& state)
{
    NoTasks serverTasks, clientTasks;
    TransportHost server(UnreliableTopology(), &serverTasks);
    TransportHost client(UnreliableTopology(), &clientTasks);
    // The server is bound first because Connect needs the port it was given.
    server.Initialise("127.0.0.1", 0);
    client.Initialise("127.0.0.1", 0);
    uint8_t error = 0;
    uint16_t id = client.Connect("127.0.0.1", static_cast<uint16_t>(server.GetPort()), 0, error);
    // Connect leaves its work with the sink, and nothing else runs it, so the handshake depends on
    // this loop.
    for (const TransportTask& task : clientTasks.tasks)
        client.GetProcessor()->RunTask(task, 1);
    TransportEventRecord event;
    bool serverConnected = false, clientConnected = false;
    // Both hosts are stepped until each has popped its own connect event. Popping until empty also
    // keeps handshake events out of the timed loop's first NextEvent.
    for (int round = 0; round < 1000 && !(serverConnected && clientConnected); ++round)
    {
        client.GetProcessor()->ReceiveAll(1);
        server.GetProcessor()->ReceiveAll(1);
        while (client.GetProcessor()->PopEvent(event))
            clientConnected = clientConnected || event.type == kConnectEvent;
        while (server.GetProcessor()->PopEvent(event))
            serverConnected = serverConnected || event.type == kConnectEvent;
        // The client is only polled. The wait of 10 is spent on the server's socket, and just when
        // the client has nothing to read.
        if (!client.GetSocket()->WaitForReadable(0))
            server.GetSocket()->WaitForReadable(10);
    }
    if (!serverConnected || !clientConnected)
    {
        state.SkipWithError("the hosts did not connect");
        return;
    }
    std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
    {
        client.GetProcessor()->Send(id, 0, payload.data(), static_cast<uint16_t>(payload.size()), error);
        NextEvent(server, event);
        // The server answers on the connection id carried by the event, which is its own number
        // for the connection and need not equal the client's id.
        server.GetProcessor()->Send(event.connectionId, 0, event.data.data(), static_cast<uint16_t>(event.data.size()), error);
        NextEvent(client, event);
        benchmark::DoNotOptimize(event.data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_TransportLoopbackUnreliable)->Arg(64);
QUARN_BENCHMARK_PAIR(BM_TransportLoopbackUnreliable, BM_RawUdpPingPong, 2.0);
} // namespace

#include "Modules/transport/TimerWheel.h"

#include <functional>
#include <queue>

namespace
{
// Timeouts of N timers, 1 to 2000 ms, from a fixed sequence.
std::vector<uint32_t> TimerTimeouts(size_t count)
{
    std::vector<uint32_t> timeouts(count);
    // The state must not start at zero, because shifts and exclusive ors of zero stay zero and all
    // timeouts would be equal.
    uint32_t x = 2463534242u;
    for (uint32_t& timeout : timeouts)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // A remainder of 0 gives 1 ms and a remainder of 1999 gives 2000 ms, so no timeout is
        // zero.
        timeout = 1 + x % 2000;
    }
    return timeouts;
}

// The baseline: the same timers in a binary heap of deadlines, fired as a
// millisecond clock passes them.
void BM_PriorityQueueTimers(benchmark::State& state)
{
    std::vector<uint32_t> timeouts = TimerTimeouts(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        // Each entry is a deadline and a timer index. std::greater puts the earliest deadline on
        // top, and equal deadlines come out by lower index.
        std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>,
            std::greater<std::pair<uint32_t, uint32_t>>>
            heap;
        for (uint32_t i = 0; i < timeouts.size(); ++i)
            heap.emplace(timeouts[i], i);
        uint64_t fired = 0;
        for (uint32_t now = 1; !heap.empty(); ++now)
        {
            // The comparison is strict, so a timer with deadline 5 fires when now is 6.
            while (!heap.empty() && heap.top().first < now)
            {
                // Adding up the indices gives each firing a visible result. For 10000 timers the
                // total is 49995000.
                fired += heap.top().second;
                heap.pop();
            }
        }
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PriorityQueueTimers)->Arg(10000);

// The transport's wheel: the same timers linked into their buckets and run as the
// clock advances.
void BM_TransportTimerWheel(benchmark::State& state)
{
    std::vector<uint32_t> timeouts = TimerTimeouts(static_cast<size_t>(state.range(0)));
    // The nodes are linked into the wheel rather than copied, so the vector must not be resized
    // while timers are pending. Being declared before the wheel, it is also destroyed after it.
    std::vector<TimerNode> nodes(timeouts.size());
    for (uint32_t i = 0; i < nodes.size(); ++i)
        nodes[i].owner = i;
    TimerWheel wheel(1, 12000, 0);
    uint32_t now = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < timeouts.size(); ++i)
            wheel.AddResendTimer(nodes[i], timeouts[i]);
        uint64_t fired = 0;
        uint32_t start = now;
        // Advances one millisecond at a time to start + 2002, past the longest timeout of 2000, so
        // the nodes are free to be added again in the next iteration. The clock carries on between
        // iterations because the wheel keeps its own position. The unsigned difference also holds
        // when now wraps: 5 - 4294967290 is 11.
        for (; now - start <= 2001; ++now)
            wheel.Advance(now + 1, [&](TimerList, TimerNode& node) { fired += node.owner; });
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransportTimerWheel)->Arg(10000);
QUARN_BENCHMARK_PAIR(BM_TransportTimerWheel, BM_PriorityQueueTimers, 1.0);
} // namespace

namespace
{
// The baseline of the fragmented round trip: the message's bytes copied there and
// back.
void BM_MemcpyTwice(benchmark::State& state)
{
    std::vector<uint8_t> source(static_cast<size_t>(state.range(0)), 0x5A), middle(source.size()), back(source.size());
    for (auto _ : state)
    {
        memcpy(middle.data(), source.data(), source.size());
        // Makes the compiler treat the middle buffer as read and written here, so it cannot fold
        // the two copies into one.
        benchmark::ClobberMemory();
        memcpy(back.data(), middle.data(), middle.size());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_MemcpyTwice)->Arg(40000);

// A 40000-byte message on a reliable fragmented channel there and back through two
// connected hosts: 80 fragments each way, acknowledged and reassembled. The hosts
// run on a clock that moves 20 ms a round, so acknowledgement delays cost no time.
void BM_TransportFragmentedRoundTrip(benchmark::State& state)
{
    ConnectionConfig config;
    config.AddChannel(kQosReliableFragmented);
    config.initialBandwidth = kUnpacedBandwidth;
    NoTasks serverTasks, clientTasks;
    TransportHost server(HostTopology(config, 2), &serverTasks);
    TransportHost client(HostTopology(config, 2), &clientTasks);
    server.Initialise("127.0.0.1", 0);
    client.Initialise("127.0.0.1", 0);
    uint8_t error = 0;
    // A simulated clock shared by both hosts. The hosts see only this value as the time, so it
    // decides when their timers are due.
    uint32_t now = 1000;
    uint16_t id = client.Connect("127.0.0.1", static_cast<uint16_t>(server.GetPort()), 0, error);
    for (const TransportTask& task : clientTasks.tasks)
        client.GetProcessor()->RunTask(task, now);
    TransportEventRecord event;
    // Steps both hosts until 'host' has a data event (or the round limit).
    auto pumpUntilData = [&](TransportHost& host, TransportEventRecord& data) {
        // Both hosts are stepped whichever one is awaited, since acknowledgements have to travel
        // back while fragments arrive. Both queues are emptied each round. Just a data event on
        // the awaited host is kept, and other events are dropped.
        for (int round = 0; round < 100000; ++round)
        {
            client.GetProcessor()->ReceiveAll(now);
            server.GetProcessor()->ReceiveAll(now);
            client.GetProcessor()->RunTimers(now);
            server.GetProcessor()->RunTimers(now);
            TransportEventRecord popped;
            bool found = false;
            for (TransportHost* side : {&client, &server})
            {
                while (side->GetProcessor()->PopEvent(popped))
                {
                    if (side == &host && popped.type == kDataEvent)
                    {
                        data = std::move(popped);
                        found = true;
                    }
                }
            }
            if (found)
                return true;
            // Time moves only when neither socket has anything to read. Datagrams under way are
            // handled at the current time, and a wait for a timer becomes a 20 ms jump instead of
            // a sleep.
            if (!client.GetSocket()->WaitForReadable(0) && !server.GetSocket()->WaitForReadable(0))
                now += 20;
        }
        return false;
    };
    // The server's side is asked for as connection 1, the same id the answer is sent on below. The
    // clock stands still here, and the events are popped only to be thrown away.
    for (int round = 0; round < 1000 && !(client.IsConnected(id) && server.IsConnected(1)); ++round)
    {
        client.GetProcessor()->ReceiveAll(now);
        server.GetProcessor()->ReceiveAll(now);
        while (client.GetProcessor()->PopEvent(event))
        {
        }
        while (server.GetProcessor()->PopEvent(event))
        {
        }
        if (!client.GetSocket()->WaitForReadable(0))
            server.GetSocket()->WaitForReadable(10);
    }
    if (!client.IsConnected(id) || !server.IsConnected(1))
    {
        state.SkipWithError("the hosts did not connect");
        return;
    }
    std::vector<uint8_t> message(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
    {
        // The length is passed as 16 bits, so the benchmark's argument must stay at or below
        // 65535. 40000 fits, while 70000 would be cut to 4464.
        client.GetProcessor()->Send(id, 0, message.data(), static_cast<uint16_t>(message.size()), error);
        // The next send waits for this message to arrive whole, so one message is under way at a
        // time.
        if (!pumpUntilData(server, event))
        {
            state.SkipWithError("the message did not arrive");
            return;
        }
        server.GetProcessor()->Send(1, 0, event.data.data(), static_cast<uint16_t>(event.data.size()), error);
        if (!pumpUntilData(client, event))
        {
            state.SkipWithError("the answer did not arrive");
            return;
        }
        benchmark::DoNotOptimize(event.data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_TransportFragmentedRoundTrip)->Arg(40000);
QUARN_BENCHMARK_PAIR(BM_TransportFragmentedRoundTrip, BM_MemcpyTwice);
} // namespace

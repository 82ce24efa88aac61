#include "bench/BenchEngine.h"
#include "bench/BenchPairs.h"

#include "Modules/networking/cluster/ClusterNode.h"
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportConfig.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/CachedWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qnet;

namespace
{
// The cluster host's channels and settings: two reliable, one reliable fragmented.
HostTopology ClusterLikeTopology()
{
    ConnectionConfig config;
    config.packetSize = 3500;
    config.fragmentSize = 3000;
    config.minUpdateTimeout = 1;
    config.sendDelay = 0;
    config.disconnectTimeout = 100000;
    config.acksType = 2;
    config.AddChannel(kQosReliable);
    config.AddChannel(kQosReliable);
    config.AddChannel(kQosReliableFragmented);
    return HostTopology(config, 1);
}

std::unique_ptr<HostManager> MakeManager()
{
    GlobalConfig global;
    global.threadAwakeTimeout = 1;
    global.maxPacketSize = 3500;
    GlobalConfig validated;
    ValidateGlobalConfig(global, validated);
    return std::make_unique<HostManager>(validated, true);
}

// Polls until the host has an event of the type (yielding between polls).
int32_t WaitForEvent(HostManager& manager, int32_t host, int32_t type, std::vector<uint8_t>& buffer, int32_t& connection)
{
    for (;;)
    {
        int32_t channel = 0, received = 0;
        uint8_t error = 0;
        const int32_t got = manager.ReceiveFromHost(host, connection, channel, buffer.data(), int32_t(buffer.size()),
                                                    received, error);
        if (got == type && error == kTransportOk)
            return received;
        std::this_thread::yield();
    }
}

// The baseline: what a cluster frame moves over the transport and nothing else. Two
// private host managers with their threads; 4096 bytes on the fragmented channel one
// way, one byte on a reliable channel back, both sides polling without pause.
void BM_TransportReliableRoundTrip(benchmark::State& state)
{
    StartBenchEngine();
    std::unique_ptr<HostManager> serverManager = MakeManager();
    std::unique_ptr<HostManager> clientManager = MakeManager();
    const int32_t server = serverManager->AddHost(ClusterLikeTopology(), "127.0.0.1", 0);
    const int32_t client = clientManager->AddHost(ClusterLikeTopology(), "127.0.0.1", 0);
    uint8_t error = 0;
    const int32_t port = serverManager->FindHost(server, error)->GetPort();
    int32_t toServer = clientManager->Connect(client, "127.0.0.1", port, 0, error);
    std::vector<uint8_t> buffer(8192);
    int32_t toClient = 0;
    WaitForEvent(*serverManager, server, kConnectEvent, buffer, toClient);
    int32_t ignored = 0;
    WaitForEvent(*clientManager, client, kConnectEvent, buffer, ignored);
    std::vector<uint8_t> message(size_t(state.range(0)), 0x5A);
    const uint8_t one = 1;
    for (auto _ : state)
    {
        serverManager->Send(server, toClient, 2, message.data(), int32_t(message.size()), error);
        WaitForEvent(*clientManager, client, kDataEvent, buffer, ignored);
        clientManager->Send(client, toServer, 1, &one, 1, error);
        WaitForEvent(*serverManager, server, kDataEvent, buffer, ignored);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    clientManager->RemoveHost(client);
    serverManager->RemoveHost(server);
}
BENCHMARK(BM_TransportReliableRoundTrip)->Arg(4096)->UseRealTime();

// The frame state (a flag byte and the rest), the last frame marked so the slave's loop ends with it.
class BenchState : public networking::ClusterSyncState
{
public:
    BenchState(std::atomic<bool>& last, size_t size) : m_Last(last), m_Bytes(size - 1, 0x5A) {}
    void Write(DirectWriteTransfer& transfer) override
    {
        const uint8_t last = m_Last.load() ? 1 : 0;
        transfer.GetCachedWriter().Write(last);
        transfer.GetCachedWriter().Write(m_Bytes.data(), m_Bytes.size());
    }
    void Apply(DirectReadTransfer& transfer) override
    {
        uint8_t last = 0;
        transfer.GetCachedReader().Read(last);
        transfer.GetCachedReader().Read(m_Bytes.data(), m_Bytes.size());
        if (last != 0)
            m_Last.store(true);
    }

private:
    std::atomic<bool>& m_Last;
    std::vector<uint8_t> m_Bytes;
};

// One frame of a master and one slave (on its own thread): the master writes and
// publishes the state (4 KB) and waits for the acknowledgement; the slave receives,
// acknowledges and applies it.
void BM_ClusterSyncFrame(benchmark::State& state)
{
    StartBenchEngine();
    std::atomic<bool> masterLast{false}, slaveLast{false};
    std::unique_ptr<networking::ClusterNode> master = networking::CreateClusterNode(
        true, {"1", "127.0.0.1:0", "", "60000"}, std::make_unique<BenchState>(masterLast, size_t(state.range(0))));
    const std::string masterAddress = "127.0.0.1:" + std::to_string(master->GetSocket().GetPort());
    std::unique_ptr<networking::ClusterNode> slave = networking::CreateClusterNode(
        false, {"0", masterAddress, "127.0.0.1:0", "60000"}, std::make_unique<BenchState>(slaveLast, size_t(state.range(0))));
    std::thread slaveThread([&] {
        while (!slaveLast.load() && !slave->IsDisconnected())
            slave->Update();
    });
    // The first frame connects and starts the slave.
    master->Update();
    for (auto _ : state)
        master->Update();
    masterLast.store(true);
    master->Update();
    slaveThread.join();
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClusterSyncFrame)->Arg(4096)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ClusterSyncFrame, BM_TransportReliableRoundTrip, 1.5);
} // namespace

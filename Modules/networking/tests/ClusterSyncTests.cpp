#include "Modules/networking/cluster/ClusterNode.h"

#include "Modules/networking/cluster/ClusterRendererModule.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportHost.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/math/Random.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/CachedWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace networking;

namespace
{
// One node's frame state: a random generator, a frame counter and a clock, plus
// padding to give the state its size. The master steps its own; a slave takes the
// master's.
struct NodeState
{
    Rand random{1234};
    uint32_t frame = 0;
    double time = 0.0;
    uint32_t padding = 0;
    bool applied = false;
};

class TestSync : public ClusterSyncState
{
public:
    explicit TestSync(NodeState& state) : m_State(state) {}
    void Write(DirectWriteTransfer& transfer) override
    {
        CachedWriter& writer = transfer.GetCachedWriter();
        uint32_t words[4];
        m_State.random.GetState(words);
        for (uint32_t word : words)
            writer.Write(word);
        writer.Write(m_State.frame);
        writer.Write(m_State.time);
        for (uint32_t i = 0; i < m_State.padding; ++i)
            writer.Write(uint8_t(i));
    }
    void Apply(DirectReadTransfer& transfer) override
    {
        CachedReader& reader = transfer.GetCachedReader();
        uint32_t words[4];
        for (uint32_t& word : words)
            reader.Read(word);
        m_State.random.SetState(words);
        reader.Read(m_State.frame);
        reader.Read(m_State.time);
        m_State.applied = !reader.IsOutOfBounds();
    }

private:
    NodeState& m_State;
};

// A clock that moves a step each time it is read (1 ms unless a test changes it): with
// the pause of 1 ms between polls, a timeout of T ends a wait after about T / step
// polls whatever the machine's load; a step of 0 stops time.
std::atomic<uint32_t> s_FakeNow{0};
std::atomic<uint32_t> s_FakeStep{1};
uint32_t FakeClock()
{
    const uint32_t step = s_FakeStep.load();
    return s_FakeNow.fetch_add(step) + step;
}

std::vector<std::string> SlaveValues(int32_t index, int32_t masterPort, const char* timeout = "5000")
{
    return {std::to_string(index), "127.0.0.1:" + std::to_string(masterPort), "127.0.0.1:0", timeout};
}

ClusterMasterNode* MakeMaster(std::unique_ptr<ClusterNode>& holder, int32_t slaves, NodeState& state,
                              const char* timeout = "5000", const ClusterWaitHooks& hooks = {})
{
    holder = CreateClusterNode(true, {std::to_string(slaves), "127.0.0.1:0", "", timeout},
                               std::make_unique<TestSync>(state), hooks);
    return static_cast<ClusterMasterNode*>(holder.get());
}
} // namespace

// A master and two slaves over loopback: each frame the master steps its state and
// every slave ends the frame with the same random state, frame and time.
TEST(ClusterSync, AMasterAndTwoSlavesKeepOneStateFor100Frames)
{
    NodeState masterState, slaveStates[2];
    slaveStates[0].random.InitState(1);
    slaveStates[1].random.InitState(2);
    std::unique_ptr<ClusterNode> master;
    MakeMaster(master, 2, masterState);
    const int32_t port = master->GetSocket().GetPort();
    ASSERT_GT(port, 0);
    std::unique_ptr<ClusterNode> slaves[2];
    for (int i = 0; i < 2; ++i)
    {
        slaves[i] = CreateClusterNode(false, SlaveValues(i, port), std::make_unique<TestSync>(slaveStates[i]));
        ASSERT_NE(nullptr, slaves[i]);
        EXPECT_FALSE(slaves[i]->IsMaster());
        EXPECT_EQ(i, slaves[i]->GetNodeIndex());
    }
    EXPECT_TRUE(master->IsMaster());
    EXPECT_EQ(-1, master->GetNodeIndex());

    constexpr int kFrames = 100;
    // What each slave saw at the end of each frame, compared with the master's after
    // the run (the slaves' threads only write their own rows).
    std::vector<uint32_t> seen[2];
    std::vector<uint32_t> sent;
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            for (int frame = 0; frame < kFrames; ++frame)
            {
                slaves[i]->Update();
                seen[i].push_back(slaveStates[i].random.Get() ^ slaveStates[i].frame);
            }
        });
    for (int frame = 0; frame < kFrames; ++frame)
    {
        masterState.frame = uint32_t(frame);
        masterState.time = frame / 60.0;
        master->Update();
        sent.push_back(masterState.random.Get() ^ masterState.frame);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(2u, static_cast<ClusterMasterNode*>(master.get())->GetClients().size());
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(slaves[i]->IsDisconnected());
        EXPECT_EQ(sent, seen[i]);
        EXPECT_EQ(masterState.time, slaveStates[i].time);
    }
}

// A state larger than the first 64-byte buffer costs the first frame one retry, after
// which the buffer holds 1.1 times the state.
TEST(ClusterSync, ALargeStateGrowsTheSlaveBufferOnce)
{
    NodeState masterState, slaveState;
    masterState.padding = 1000 - 28;
    std::unique_ptr<ClusterNode> master;
    MakeMaster(master, 1, masterState);
    std::unique_ptr<ClusterNode> slave =
        CreateClusterNode(false, SlaveValues(0, master->GetSocket().GetPort()), std::make_unique<TestSync>(slaveState));
    ClusterSlaveNode& node = static_cast<ClusterSlaveNode&>(*slave);
    EXPECT_EQ(64, node.GetExpectedSize());
    std::thread thread([&] {
        for (int frame = 0; frame < 3; ++frame)
            slave->Update();
    });
    for (int frame = 0; frame < 3; ++frame)
        master->Update();
    thread.join();
    EXPECT_TRUE(slaveState.applied);
    EXPECT_EQ(1100, node.GetExpectedSize());
}

// A slave that stops acknowledging is dropped after the timeout, with the elapsed time
// and the clients left; the remaining slave keeps getting the state.
TEST(ClusterSync, ASlaveThatStopsAcknowledgingIsDropped)
{
    LogLines log;
    const ClusterWaitHooks hooks{FakeClock, nullptr};
    NodeState masterState, slaveStates[2];
    std::unique_ptr<ClusterNode> master;
    ClusterMasterNode* node = MakeMaster(master, 2, masterState, "10000", hooks);
    const int32_t port = master->GetSocket().GetPort();
    std::unique_ptr<ClusterNode> slaves[2];
    for (int i = 0; i < 2; ++i)
        slaves[i] = CreateClusterNode(false, SlaveValues(i, port, "100000"), std::make_unique<TestSync>(slaveStates[i]));

    // Frame 0 with both; slave 1 then stops (it never runs another frame).
    std::thread both[2];
    for (int i = 0; i < 2; ++i)
        both[i] = std::thread([&, i] { slaves[i]->Update(); });
    master->Update();
    for (std::thread& thread : both)
        thread.join();
    ASSERT_EQ(2u, node->GetClients().size());

    std::thread one([&] {
        for (int frame = 0; frame < 3; ++frame)
            slaves[0]->Update();
    });
    for (int frame = 0; frame < 3; ++frame)
    {
        masterState.frame = uint32_t(100 + frame);
        master->Update();
    }
    one.join();
    EXPECT_EQ(1u, node->GetClients().size());
    EXPECT_EQ(102u, slaveStates[0].frame);
    int timeouts = 0;
    for (const std::string& line : log.Lines())
    {
        if (line.find("Server timed out waiting for client's acknowledgement. Waited : ") == std::string::npos)
            continue;
        ++timeouts;
        EXPECT_NE(std::string::npos, line.find(" milliseconds and left : 1 clients")) << line;
    }
    EXPECT_EQ(1, timeouts);
}

// A node whose socket did not open logs it and never blocks: the first Update gives
// up and the node stops synchronising. A slave whose master stops sending times out
// once and then runs on its own.
TEST(ClusterSync, NodesThatCannotRunStopInsteadOfWaitingForever)
{
    LogLines log;
    const ClusterWaitHooks hooks{FakeClock, nullptr};
    NodeState masterState, slaveState;
    std::unique_ptr<ClusterNode> master;
    MakeMaster(master, 1, masterState);
    const std::string taken = "127.0.0.1:" + std::to_string(master->GetSocket().GetPort());
    std::unique_ptr<ClusterNode> second = CreateClusterNode(true, {"1", taken}, std::make_unique<TestSync>(masterState), hooks);
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(log.Contains("Master : Failed to open socket."));
    second->Update();
    EXPECT_TRUE(second->IsDisconnected());
    std::unique_ptr<ClusterNode> broken =
        CreateClusterNode(false, {"0", taken, taken, "100"}, std::make_unique<TestSync>(slaveState), hooks);
    EXPECT_TRUE(log.Contains("Slave : Failed to open socket."));
    broken->Update();
    EXPECT_TRUE(broken->IsDisconnected());

    std::unique_ptr<ClusterNode> slave = CreateClusterNode(false, {"0", taken, "127.0.0.1:0", "1000"},
                                                           std::make_unique<TestSync>(slaveState), hooks);
    // Time stands still for the first frame, then moves 10 ms a read.
    s_FakeStep = 0;
    std::thread thread([&] { master->Update(); });
    slave->Update();
    thread.join();
    ASSERT_TRUE(slaveState.applied);
    EXPECT_FALSE(slave->IsDisconnected());
    log.Clear();
    // The master runs no further frame.
    s_FakeStep = 10;
    slave->Update();
    s_FakeStep = 1;
    EXPECT_TRUE(slave->IsDisconnected());
    EXPECT_TRUE(log.Contains("Client timed out waiting for server's data. Waited : "));
    log.Clear();
    slave->Update();
    EXPECT_TRUE(log.Lines().empty());
    // Its connection stays open until the node shuts down.
    EXPECT_NE(0, static_cast<ClusterSlaveNode&>(*slave).GetConnection());
}

// A wait whose receives keep failing (the node's host went away under it) logs every
// failed receive and ends at its timeout.
TEST(ClusterSync, AWaitThatKeepsFailingLogsEachFailureUntilItsTimeout)
{
    struct Case
    {
        bool master; // whose host goes away
        const char* failure;
        const char* timeout;
    };
    const Case cases[] = {
        {true, "Failed to read ack. QNET Error code: 1", "Server timed out waiting for client's acknowledgement."},
        {false, "Failed to get sync data. QNET Error code: 1", "Client timed out waiting for server's data."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failure);
        LogLines log;
        const ClusterWaitHooks hooks{FakeClock, nullptr};
        NodeState masterState, slaveState;
        std::unique_ptr<ClusterNode> master;
        MakeMaster(master, 1, masterState, "100", hooks);
        const std::vector<std::string> values = SlaveValues(0, master->GetSocket().GetPort(), "100");
        std::unique_ptr<ClusterNode> slave =
            CreateClusterNode(false, values, std::make_unique<TestSync>(slaveState), hooks);
        // The first frame with time standing still, so that neither side times out.
        s_FakeStep = 0;
        std::thread thread([&] { master->Update(); });
        slave->Update();
        thread.join();
        ASSERT_TRUE(slaveState.applied);
        s_FakeStep = 10;
        ClusterNode& failing = c.master ? *master : *slave;
        ASSERT_TRUE(failing.GetSocket().GetHostManager()->RemoveHost(failing.GetSocket().GetHostId()));
        log.Clear();
        failing.Update();
        s_FakeStep = 1;
        int logged = 0;
        for (const std::string& line : log.Lines())
            logged += line.find(c.failure) != std::string::npos ? 1 : 0;
        // A poll every 10 ms of a 100 ms wait.
        EXPECT_GE(logged, 2);
        EXPECT_TRUE(log.Contains(c.timeout));
    }
}

namespace
{
// Counts the log's lines that hold 'text'.
int CountLines(LogLines& log, const char* text)
{
    int count = 0;
    for (const std::string& line : log.Lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Waits (yielding) until the log holds 'count' lines with 'text' or 'done' is set.
void AwaitLines(LogLines& log, const char* text, int count, const std::atomic<bool>& done)
{
    while (!done.load() && CountLines(log, text) < count)
        std::this_thread::yield();
}

// The next event of a node's host, polled until it is of 'type'; its connection.
int32_t AwaitEvent(ClusterNode& node, int32_t type)
{
    qnet::HostManager& manager = *node.GetSocket().GetHostManager();
    for (;;)
    {
        int32_t connection = 0, channel = 0, received = 0;
        uint8_t buffer[16];
        uint8_t error = 0;
        if (manager.ReceiveFromHost(node.GetSocket().GetHostId(), connection, channel, buffer, int32_t(sizeof(buffer)),
                                    received, error) == type)
            return connection;
        std::this_thread::yield();
    }
}

void SendBytes(ClusterNode& node, int32_t connection, int32_t channel, const std::vector<uint8_t>& bytes)
{
    uint8_t error = 0;
    ASSERT_TRUE(node.GetSocket().GetHostManager()->Send(node.GetSocket().GetHostId(), connection, channel,
                                                        bytes.data(), int32_t(bytes.size()), error));
}
} // namespace

// Receive errors while a master waits for its slaves or a slave for its start are
// logged each time, and the wait goes on however long they last: here two messages
// too long for the wait's buffer, a second of the clock apart with a timeout of 200 ms.
// Peers are nodes whose hosts the test drives by hand.
TEST(ClusterSync, ErrorsInTheFirstWaitsAreLoggedEachTimeAndTheWaitGoesOn)
{
    const ClusterWaitHooks hooks{FakeClock, nullptr};
    const std::vector<uint8_t> tooLong(10, 7);
    s_FakeStep = 1000;
    {
        LogLines log;
        NodeState state;
        std::unique_ptr<ClusterNode> master;
        ClusterMasterNode* node = MakeMaster(master, 2, state, "200", hooks);
        const int32_t port = master->GetSocket().GetPort();
        std::unique_ptr<ClusterNode> peers[2];
        for (std::unique_ptr<ClusterNode>& peer : peers)
            peer = CreateClusterNode(false, SlaveValues(0, port), std::make_unique<TestSync>(state));
        std::atomic<bool> done{false};
        std::thread driver([&] {
            const char* address = "127.0.0.1";
            uint8_t error = 0;
            const int32_t first = peers[0]->GetSocket().GetHostManager()->Connect(peers[0]->GetSocket().GetHostId(),
                                                                                  address, port, 0, error);
            AwaitEvent(*peers[0], qnet::kConnectEvent);
            SendBytes(*peers[0], first, 2, tooLong);
            SendBytes(*peers[0], first, 2, tooLong);
            AwaitLines(log, "Failed to wait for subscriber. QNET Error code: 7", 2, done);
            peers[1]->GetSocket().GetHostManager()->Connect(peers[1]->GetSocket().GetHostId(), address, port, 0, error);
        });
        master->Update();
        done = true;
        driver.join();
        EXPECT_EQ(2, CountLines(log, "Failed to wait for subscriber. QNET Error code: 7"));
        EXPECT_TRUE(node->IsStarted());
        EXPECT_FALSE(node->IsDisconnected());
    }
    {
        LogLines log;
        NodeState masterState, slaveState;
        // The master's side is driven by hand.
        std::unique_ptr<ClusterNode> master;
        MakeMaster(master, 1, masterState);
        std::unique_ptr<ClusterNode> slave = CreateClusterNode(
            false, SlaveValues(0, master->GetSocket().GetPort(), "200"), std::make_unique<TestSync>(slaveState), hooks);
        std::atomic<bool> done{false};
        std::thread thread([&] {
            slave->Update();
            done = true;
        });
        const int32_t connection = AwaitEvent(*master, qnet::kConnectEvent);
        SendBytes(*master, connection, 1, tooLong);
        SendBytes(*master, connection, 1, tooLong);
        AwaitLines(log, "Failed to listen to start. QNET Error code: 7", 2, done);
        uint8_t error = 0;
        const uint8_t start = 'S';
        master->GetSocket().GetHostManager()->Send(master->GetSocket().GetHostId(), connection, 0, &start, 1, error);
        thread.join();
        EXPECT_EQ(2, CountLines(log, "Failed to listen to start. QNET Error code: 7"));
        EXPECT_TRUE(static_cast<ClusterSlaveNode&>(*slave).IsStarted());
    }
    s_FakeStep = 1;
}

// The module without a node answers as a lone master; before the module exists the
// script calls answer false, true and -1.
TEST(ClusterSync, TheModuleWithoutANodeAndTheCallsWithoutAModule)
{
    ASSERT_EQ(nullptr, GetClusterRendererModule());
    EXPECT_FALSE(ClusterNetwork_get_isMasterOfCluster());
    EXPECT_TRUE(ClusterNetwork_get_isDisconnected());
    EXPECT_EQ(-1, ClusterNetwork_get_nodeIndex());
    ClusterNetwork_set_nodeIndex(4);

    LogLines log;
    ClusterRendererModule module;
    module.InitializeFromCommandLine();
    SetClusterRendererModule(&module);
    EXPECT_EQ(nullptr, module.GetNode());
    EXPECT_TRUE(ClusterNetwork_get_isMasterOfCluster());
    EXPECT_TRUE(ClusterNetwork_get_isDisconnected());
    EXPECT_EQ(-1, ClusterNetwork_get_nodeIndex());
    EXPECT_TRUE(module.IsReadyAsServer());
    module.Update();
    EXPECT_TRUE(log.Lines().empty());

    NodeState state;
    module.SetNode(CreateClusterNode(false, {"3", "127.0.0.1:9", "127.0.0.1:0"}, std::make_unique<TestSync>(state)));
    EXPECT_FALSE(ClusterNetwork_get_isMasterOfCluster());
    EXPECT_FALSE(ClusterNetwork_get_isDisconnected());
    // A connected slave is paced by its master.
    EXPECT_FALSE(module.IsReadyAsServer());
    EXPECT_FALSE(module.IsReadyAsClient());
    EXPECT_EQ(3, ClusterNetwork_get_nodeIndex());
    ClusterNetwork_set_nodeIndex(5);
    EXPECT_EQ(5, ClusterNetwork_get_nodeIndex());
    module.ShutdownNode();
    EXPECT_EQ(nullptr, module.GetNode());
    SetClusterRendererModule(nullptr);
}

// A role asked for on the command line starts a node even when an address of it does
// not parse: the address's message, the argument list, the player kept running without
// focus, and the script calls answer for that role until its first frame gives up.
TEST(ClusterSync, ABadAddressStillStartsTheNodeOfItsRole)
{
    struct Case
    {
        std::vector<const char*> arguments;
        bool master;
        std::vector<const char*> atStart; // logged when the node starts
        const char* atFirstFrame;         // logged by its first frame
    };
    const Case cases[] = {
        {{"-client", "0", "abc:7000", "*:0"}, false, {}, "Invalid IP or Port"},
        {{"-server", "2", "10.0.0.5"}, true, {"Invalid IP format", "Master : Failed to open socket."}, nullptr},
    };
    const int savedArgc = GetArgc();
    const char** savedArgv = GetArgv();
    PlayerSettings* settings = static_cast<PlayerSettings*>(Object::Produce(
        &PlayerSettings::s_TypeRecord, &PlayerSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    Object* const previous = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<const char*> argv{"player"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SetupCommandLine(int(argv.size()), argv.data());
        SetRunInBackground(false);
        LogLines log;
        ClusterRendererModule module;
        SetClusterRendererModule(&module);
        module.InitializeFromCommandLine();
        ASSERT_NE(nullptr, module.GetNode());
        for (const char* text : c.atStart)
            EXPECT_TRUE(log.Contains(text)) << text;
        EXPECT_TRUE(log.Contains("Cluster Renderer Log : ARG list"));
        EXPECT_TRUE(log.Contains(c.arguments.back()));
        EXPECT_TRUE(GetRunInBackground());
        EXPECT_EQ(c.master, ClusterNetwork_get_isMasterOfCluster());
        EXPECT_FALSE(ClusterNetwork_get_isDisconnected());
        module.Update();
        if (c.atFirstFrame != nullptr)
            EXPECT_TRUE(log.Contains(c.atFirstFrame));
        EXPECT_TRUE(ClusterNetwork_get_isDisconnected());
        module.ShutdownNode();
        SetClusterRendererModule(nullptr);
    }
    SetupCommandLine(savedArgc, savedArgv);
    GetManagerContext().SetManager(kManagerPlayerSettings, previous);
    DestroyObjectImmediate(settings);
}

// A node, its socket and its sync object are the cluster renderer's memory; the master
// writes each frame's state into a temporary block (a state too large for the thread's
// temporary stack, so that the block is counted).
TEST(ClusterSync, NodesAllocateUnderTheirLabels)
{
    MemoryManager& memory = GetMemoryManager();
    NodeState state;
    state.padding = 1 << 20;
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    std::unique_ptr<ClusterNode> master =
        CreateClusterNode(true, {"0", "127.0.0.1:0"}, std::make_unique<TestSync>(state));
    const uint64_t renderer = memory.GetLabelAllocationCount(kMemClusterRenderer);
    memory.ResetLabelAllocationCounts();
    master->Update();
    const uint64_t frameRenderer = memory.GetLabelAllocationCount(kMemClusterRenderer);
    const uint64_t frameTemporary = memory.GetLabelAllocationCount(kMemTempAlloc);
    memory.SetLabelCounting(false);
    ASSERT_TRUE(master->GetSocket().IsOpen());
    EXPECT_EQ(3u, renderer);
    EXPECT_EQ(0u, frameRenderer);
    EXPECT_GE(frameTemporary, 1u);
}

// A slave refused by the host on its master's port (here one of another channel
// layout) is told so by a disconnect that carries the reason: it logs the reason, asks
// again, and starts once its master listens there.
TEST(ClusterSync, ASlaveRefusedBeforeItsMasterListensAsksAgain)
{
    LogLines log;
    qnet::GlobalConfig validated;
    ASSERT_TRUE(qnet::ValidateGlobalConfig(qnet::GlobalConfig(), validated));
    auto other = std::make_unique<qnet::HostManager>(validated, true);
    qnet::ConnectionConfig config;
    config.AddChannel(qnet::kQosUnreliable);
    const int32_t otherHost = other->AddHost(qnet::HostTopology(config, 1), "127.0.0.1", 0);
    ASSERT_GE(otherHost, 0);
    uint8_t error = 0;
    const int32_t port = other->FindHost(otherHost, error)->GetPort();
    NodeState masterState, slaveState;
    std::unique_ptr<ClusterNode> slave =
        CreateClusterNode(false, SlaveValues(0, port), std::make_unique<TestSync>(slaveState));
    std::thread thread([&] { slave->Update(); });
    while (!log.Contains("Failed to listen to start. QNET Error code: 10"))
        std::this_thread::yield();
    // The port is free again for the master.
    other.reset();
    std::unique_ptr<ClusterNode> master = CreateClusterNode(true, {"1", "127.0.0.1:" + std::to_string(port)},
                                                            std::make_unique<TestSync>(masterState));
    EXPECT_TRUE(master->GetSocket().IsOpen());
    masterState.frame = 7;
    master->Update();
    thread.join();
    EXPECT_TRUE(slaveState.applied);
    EXPECT_EQ(7u, slaveState.frame);
    EXPECT_FALSE(slave->IsDisconnected());
}

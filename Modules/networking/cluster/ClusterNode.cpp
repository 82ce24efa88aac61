/*
 * Keeps several players in step: a master publishes its state every frame, and the slaves apply it
 * and acknowledge. The first Update of a node performs the handshake, in which slaves subscribe
 * and the master sends one start message; after that each Update is one exchange. Both sides block
 * inside Update while they poll the transport, pausing between polls. ClusterSocket owns the
 * transport host, and ClusterSyncState defines what a state message contains. A node whose
 * m_Disconnected flag is set does nothing more.
 */
#include "Modules/networking/cluster/ClusterNode.h"

#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportConfig.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/math/Random.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

namespace networking
{
namespace
{
// Channel numbers follow the order of the AddChannel calls in ClusterSocket, starting at 0. Master
// and slave must agree on them, because a message is judged by the channel it arrives on.
constexpr int32_t kStartChannel = 0;
constexpr int32_t kAcknowledgementChannel = 1;
constexpr int32_t kStateChannel = 2;
constexpr uint8_t kStartByte = 'S';
constexpr uint8_t kAcknowledgementByte = 1;

void LogNodeError(const char* text)
{
    LogMessage(text, 0, "", 0, 1);
}

uint32_t DefaultClock()
{
    return qnet::TransportClockMs();
}

// Gives up the processor between polls, so that the waiting loops do not spin.
void DefaultPause()
{
    Thread::Sleep(0.001);
}

} // namespace

// std::make_unique and plain new expressions both pick up this operator, so instances land under
// the cluster label however they are created. The matching operator delete must use the same
// label.
void* ClusterSyncState::operator new(size_t size)
{
    return NewWithLabel(size, kMemClusterRenderer, alignof(std::max_align_t));
}

void ClusterSyncState::operator delete(void* memory)
{
    FreeWithLabel(memory, kMemClusterRenderer);
}

// The order of the blocks is the message format: random state (4 * 4 = 16 bytes), input, time,
// cluster inputs. A block whose manager is missing is left out without a marker, so master and
// slaves need the same managers present.
void ClusterSyncState::Write(DirectWriteTransfer& transfer)
{
    uint32_t state[4];
    GetScriptingRand().GetState(state);
    for (uint32_t word : state)
        transfer.GetCachedWriter().Write(word);
    if (InputManager* input = GetInputManagerPtr())
        input->WriteState(transfer);
    if (TimeManager* time = GetTimeManagerPtr())
        time->WriteState(transfer);
    if (ClusterInputManager* inputs = GetClusterInputManagerOrNull())
        inputs->SerializeInputValues(transfer.GetCachedWriter());
}

// Reads the blocks in the order Write produced them.
void ClusterSyncState::Apply(DirectReadTransfer& transfer)
{
    uint32_t state[4] = {};
    for (uint32_t& word : state)
        transfer.GetCachedReader().Read(word);
    // The four words are collected first and checked once. A message too short to hold them leaves
    // the random generator and everything after it untouched.
    if (transfer.GetCachedReader().IsOutOfBounds())
        return;
    GetScriptingRand().SetState(state);
    if (InputManager* input = GetInputManagerPtr())
        input->ReadState(transfer);
    if (TimeManager* time = GetTimeManagerPtr())
    {
        // Must run before the copies below, which take the times the master has just delivered.
        time->ReadState(transfer);
        // The slave skipped its own clock step: the frame's clocks follow the master's.
        FrameClocks& clocks = GetFrameClocks();
        clocks.currentTime = time->GetActiveClock().m_Time;
        clocks.fixedTime = time->GetFixedClock().m_Time;
        clocks.frameTime = time->GetFrameClock().m_Time;
        clocks.frameCount = time->GetFrameCount();
    }
    // Comes last, as in Write. The number of blocks read depends on this player's own entries, so
    // inputs added at run time must be added on every node in the same order.
    if (ClusterInputManager* inputs = GetClusterInputManagerOrNull())
        inputs->DeserializeInputValues(transfer.GetCachedReader());
}

// Opens the transport host that a node talks through. The early returns leave the socket without a
// host, and the node constructors detect that through IsOpen.
ClusterSocket::ClusterSocket(const ClusterArguments& arguments, uint16_t connections)
{
    qnet::GlobalConfig global;
    global.threadAwakeTimeout = 1;
    global.maxPacketSize = arguments.packetSize;
    qnet::GlobalConfig validated;
    if (!qnet::ValidateGlobalConfig(global, validated))
        return;
    // Uses the validated copy of the settings, not the one filled in above. The memory label has
    // to match the one in HostManagerDeleter.
    m_Manager.reset(QUARN_NEW(qnet::HostManager, kMemQnet)(validated, true));

    qnet::ConnectionConfig config;
    config.packetSize = arguments.packetSize;
    config.fragmentSize = arguments.fragmentSize;
    config.minUpdateTimeout = 1;
    config.sendDelay = 0;
    config.disconnectTimeout = 100000;
    config.acksType = 2;
    // These calls yield channels 0, 1 and 2: start, acknowledgement and state. The first two carry
    // single bytes, while state can outgrow one packet and therefore needs the fragmented kind.
    config.AddChannel(qnet::kQosReliable);
    config.AddChannel(qnet::kQosReliable);
    config.AddChannel(qnet::kQosReliableFragmented);
    // A host needs one connection slot even for a master without slaves.
    const qnet::HostTopology topology(config, std::max<uint16_t>(connections, 1));
    // An own address that does not parse opens no host: the node logs that its
    // socket failed and runs without it.
    ClusterAddress own;
    if (!ParseClusterAddress(arguments.ownAddress, own))
        return;
    // An empty host or "*" becomes null, meaning no particular local address. Otherwise the
    // pointer borrows from own, which lives until AddHost has returned.
    const char* address = own.host.empty() || own.host == "*" ? nullptr : own.host.c_str();
    m_HostId = m_Manager->AddHost(topology, address, own.port);
}

// The host is removed while the manager still exists; the manager itself is deleted afterwards,
// when the members are destroyed.
ClusterSocket::~ClusterSocket()
{
    if (m_Manager != nullptr && m_HostId >= 0)
        m_Manager->RemoveHost(m_HostId);
}

void* ClusterSocket::operator new(size_t size)
{
    return NewWithLabel(size, kMemClusterRenderer, alignof(std::max_align_t));
}

void ClusterSocket::operator delete(void* memory)
{
    FreeWithLabel(memory, kMemClusterRenderer);
}

// The manager comes from QUARN_NEW with a label, so the default deleter of unique_ptr would not
// fit.
void ClusterSocket::HostManagerDeleter::operator()(qnet::HostManager* manager) const
{
    QuarnDelete(manager, kMemQnet);
}

// Reads the port back from the open host instead of repeating the argument; -1 stands for no host.
int32_t ClusterSocket::GetPort() const
{
    if (m_Manager == nullptr || m_HostId < 0)
        return -1;
    uint8_t error = 0;
    const qnet::TransportHost* host = m_Manager->FindHost(m_HostId, error);
    return host != nullptr ? host->GetPort() : -1;
}

// Takes ownership of the socket and the sync state. The master passes -1 as its node index, a
// slave passes its count argument.
ClusterNode::ClusterNode(bool master, int32_t nodeIndex, std::unique_ptr<ClusterSocket> socket,
                         std::unique_ptr<ClusterSyncState> sync, const ClusterWaitHooks& hooks)
    : m_Master(master), m_NodeIndex(nodeIndex), m_Socket(std::move(socket)), m_Sync(std::move(sync)), m_Hooks(hooks)
{
    // A null sync state means the standard one. The two hooks are filled in separately, so a
    // caller may replace only the clock or only the pause.
    if (m_Sync == nullptr)
        m_Sync.reset(new ClusterSyncState());
    if (m_Hooks.clock == nullptr)
        m_Hooks.clock = DefaultClock;
    if (m_Hooks.pause == nullptr)
        m_Hooks.pause = DefaultPause;
}

ClusterNode::~ClusterNode() = default;

void* ClusterNode::operator new(size_t size)
{
    return NewWithLabel(size, kMemClusterRenderer, alignof(std::max_align_t));
}

void ClusterNode::operator delete(void* memory)
{
    FreeWithLabel(memory, kMemClusterRenderer);
}

// Callers subtract times as unsigned numbers, which stays right when the counter wraps: from
// 4294967290 to 10 is 16 ms.
uint32_t ClusterNode::Now() const
{
    return m_Hooks.clock();
}

void ClusterNode::Pause() const
{
    m_Hooks.pause();
}

void ClusterNode::LogTransportError(const char* text, uint8_t code)
{
    LogMessage(FormatString("%s QNET Error code: %d", text, int32_t(code)).c_str(), 0, "", 0, 1);
}

// Receives the refused message into a scratch buffer of its full size and discards it. A size of 0
// or less still gets one byte, so the buffer is never empty.
void ClusterNode::DropRefusedMessage(qnet::HostManager& manager, int32_t host, int32_t size)
{
    // The transport keeps a message a buffer refused until one can take it: a message
    // a wait has no use for would otherwise stand before every later one for good.
    dynamic_array<uint8_t> scratch(size_t(size > 0 ? size : 1), kMemTempAlloc);
    int32_t connection = 0, channel = 0, received = 0;
    uint8_t error = 0;
    manager.ReceiveFromHost(host, connection, channel, scratch.data(), int32_t(scratch.size()), received, error);
}

// ---- The master

ClusterMasterNode::ClusterMasterNode(const ClusterArguments& arguments, std::unique_ptr<ClusterSyncState> sync,
                                     const ClusterWaitHooks& hooks)
    : ClusterNode(true, -1, std::make_unique<ClusterSocket>(arguments, uint16_t(std::max(arguments.count, 0))),
                  std::move(sync), hooks),
      m_ExpectedClients(arguments.count), m_TimeoutMs(uint32_t(std::max(arguments.timeoutMs, 0)))
{
    // Construction still completes. The first Update then finds no open host and switches the node
    // off.
    if (!m_Socket->IsOpen())
        LogNodeError("Master : Failed to open socket.");
}

// Blocks until the expected number of slaves has connected, with no time limit. An expected count
// of 0 or less returns true at once; false means there is no open host.
bool ClusterMasterNode::WaitForSubscribers()
{
    qnet::HostManager* manager = m_Socket->GetHostManager();
    if (manager == nullptr || !m_Socket->IsOpen())
        return false;
    while (int32_t(m_Clients.size()) < m_ExpectedClients)
    {
        int32_t connection = 0, channel = 0, received = 0;
        uint8_t buffer[3];
        uint8_t error = 0;
        const int32_t type = manager->ReceiveFromHost(m_Socket->GetHostId(), connection, channel, buffer,
                                                      int32_t(sizeof(buffer)), received, error);
        // A receive error is logged and the wait goes on. A message too long for the small buffer
        // is removed, as it would block the connect events behind it.
        if (error != qnet::kTransportOk)
        {
            LogTransportError("Failed to wait for subscriber.", error);
            if (error == qnet::kTransportMessageTooLong)
                DropRefusedMessage(*manager, m_Socket->GetHostId(), received);
        }
        else if (type == qnet::kConnectEvent)
        {
            // Continues without a pause, so slaves that connect together are taken in one go.
            m_Clients.push_back(connection);
            continue;
        }
        else if (type == qnet::kDisconnectEvent)
        {
            // The master runs with the slaves it has.
            break;
        }
        Pause();
    }
    return true;
}

// Runs one frame of the master: start the slaves if needed, publish the state, wait for the
// answers.
void ClusterMasterNode::Update()
{
    if (m_Disconnected)
        return;
    qnet::HostManager* manager = m_Socket->GetHostManager();
    const int32_t host = m_Socket->GetHostId();
    if (!m_Started)
    {
        if (!WaitForSubscribers())
        {
            m_Disconnected = true;
            return;
        }
        for (int32_t client : m_Clients)
        {
            uint8_t error = 0;
            if (!manager->Send(host, client, kStartChannel, &kStartByte, 1, error))
                LogTransportError("Failed to send start message.", error);
        }
        // Set even when a send failed; the failure is logged and the start message is not
        // repeated.
        m_Started = true;
    }

    // A fresh block each frame, let go once the slaves have answered.
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        // The scope ends the writer before the buffer is sent. FinishWriting has to come first, so
        // that the buffer's size covers the whole state.
        ByteArrayCacheWriter cache(buffer);
        DirectWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(&cache);
        m_Sync->Write(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    // Every slave gets the same bytes. A failed send does not remove the slave; the
    // acknowledgement wait decides whether it stays.
    for (int32_t client : m_Clients)
    {
        uint8_t error = 0;
        if (!manager->Send(host, client, kStateChannel, buffer.data(), int32_t(buffer.size()), error))
            LogTransportError("Failed to publish.", error);
    }
    WaitForAcknowledgements();
}

// Collects the connections that answered and ends when there are as many as there are clients.
void ClusterMasterNode::WaitForAcknowledgements()
{
    const uint32_t start = Now();
    if (m_Clients.empty())
        return;
    qnet::HostManager* manager = m_Socket->GetHostManager();
    const int32_t host = m_Socket->GetHostId();
    std::vector<int32_t> acknowledged;
    bool timedOut = false;
    for (;;)
    {
        // Allows two receives per client before pausing, so 4 clients get up to 8 polls. Answers
        // that arrive together are handled without a pause between them.
        const size_t polls = m_Clients.size() * 2;
        for (size_t poll = 0; poll < polls; ++poll)
        {
            int32_t connection = 0, channel = 0, received = 0;
            uint8_t byte = 0;
            uint8_t error = 0;
            const int32_t type = manager->ReceiveFromHost(host, connection, channel, &byte, 1, received, error);
            if (error != qnet::kTransportOk)
            {
                LogTransportError("Failed to read ack.", error);
                if (error == qnet::kTransportMessageTooLong)
                    DropRefusedMessage(*manager, host, received);
            }
            else if (type == qnet::kDisconnectEvent)
            {
                // A slave that leaves before answering is taken off the list, which lowers the
                // number waited for. With 3 clients and 2 answers, losing the third makes it 2 of
                // 2 and the frame goes on.
                std::vector<int32_t>::iterator found = std::find(m_Clients.begin(), m_Clients.end(), connection);
                if (found != m_Clients.end())
                {
                    LogNodeError(
                        FormatString("Server gets a disconnection signal from client %d.", connection).c_str());
                    m_Clients.erase(found);
                }
            }
            else if (type == qnet::kDataEvent && channel == kAcknowledgementChannel && received == 1 &&
                     byte == kAcknowledgementByte)
            {
                acknowledged.push_back(connection);
            }
            const uint32_t elapsed = Now() - start;
            // Checked after each receive, not once per pass. The limit itself still counts as in
            // time: with 100 ms, the wait ends at 101.
            if (!timedOut && elapsed > m_TimeoutMs)
            {
                // Slaves that did not answer in time get no further state.
                timedOut = true;
                LogNodeError(FormatString("Server timed out waiting for client's acknowledgement. Waited : %d "
                                             "milliseconds and left : %d clients",
                                             int32_t(elapsed), int32_t(acknowledged.size()))
                                    .c_str());
                // Keeps only the slaves that answered. Both lists are now equally long, so the
                // test below ends the wait at once, even if nobody answered.
                m_Clients = acknowledged;
            }
            if (m_Clients.size() == acknowledged.size())
                return;
        }
        Pause();
    }
}

// ---- The slave

ClusterSlaveNode::ClusterSlaveNode(const ClusterArguments& arguments, std::unique_ptr<ClusterSyncState> sync,
                                   const ClusterWaitHooks& hooks)
    : ClusterNode(false, arguments.count, std::make_unique<ClusterSocket>(arguments, 1), std::move(sync), hooks),
      m_MasterAddress(arguments.masterAddress), m_TimeoutMs(uint32_t(std::max(arguments.timeoutMs, 0))),
      m_Buffer(kMemClusterRenderer)
{
    // As on the master, a failed socket does not stop construction; Subscribe fails in the first
    // Update.
    if (!m_Socket->IsOpen())
        LogNodeError("Slave : Failed to open socket.");
}

// m_Socket belongs to the base class, so it still exists while this runs.
ClusterSlaveNode::~ClusterSlaveNode()
{
    Disconnect();
}

// Can be called repeatedly: a connection of 0 means none, and it is reset to 0 after the
// disconnect. The flag is set even when there was no connection.
void ClusterSlaveNode::Disconnect()
{
    qnet::HostManager* manager = m_Socket->GetHostManager();
    if (m_Connection != 0 && manager != nullptr)
    {
        uint8_t error = 0;
        // What the slave sent last (its last frame's acknowledgement) leaves first: a
        // send goes out with the transport's next pass, and the host is removed right
        // after the disconnect. The wait is bounded by the node's timeout.
        const uint32_t start = Now();
        // The poll count is a second bound that ends the loop even if the clock hook stands still.
        // A timeout of 0 skips the wait altogether.
        for (uint32_t polls = 0; polls < m_TimeoutMs && Now() - start <= m_TimeoutMs &&
             manager->GetOutgoingMessageQueueSize(m_Socket->GetHostId(), error) != 0;
             ++polls)
            Pause();
        if (!manager->Disconnect(m_Socket->GetHostId(), m_Connection, error))
            LogTransportError("Failed to unsubscibe.", error);
        m_Connection = 0;
    }
    m_Disconnected = true;
}

// Only begins the connection. Success here does not mean that the master answered; a failed
// attempt shows up later as a disconnect event in WaitForStart.
bool ClusterSlaveNode::Subscribe()
{
    qnet::HostManager* manager = m_Socket->GetHostManager();
    if (manager == nullptr || !m_Socket->IsOpen())
        return false;
    ClusterAddress master;
    if (!ParseClusterAddress(m_MasterAddress, master))
        return false;
    uint8_t error = 0;
    const std::string& host = master.host;
    // "*" names no host one could connect to, so it is taken to mean this machine.
    m_Connection = manager->Connect(m_Socket->GetHostId(), host == "*" ? "127.0.0.1" : host.c_str(), master.port, 0,
                                    error);
    if (error != qnet::kTransportOk || m_Connection == 0)
    {
        LogTransportError("Failed to subscribe.", error);
        m_Connection = 0;
        return false;
    }
    return true;
}

// Waits without a time limit for the master to start and gives up only when subscribing again
// fails.
bool ClusterSlaveNode::WaitForStart()
{
    qnet::HostManager* manager = m_Socket->GetHostManager();
    for (;;)
    {
        int32_t connection = 0, channel = 0, received = 0;
        uint8_t byte = 0;
        uint8_t error = 0;
        const int32_t type = manager->ReceiveFromHost(m_Socket->GetHostId(), connection, channel, &byte, 1, received,
                                                      error);
        // A state longer than the one-byte buffer is reported as too long and stays queued. This
        // test must come before the general too-long branch below, which would throw that state
        // away.
        if (error == qnet::kTransportMessageTooLong && type == qnet::kDataEvent && channel == kStateChannel)
        {
            // Each channel keeps its own order, so the first frame's state can overtake
            // the start message. The master sends state only once it has started: the
            // state counts as the start and stays queued for the frame to read. A
            // refused message is kept until a receive can take it, so the frame's
            // read gets room for it now.
            if (received > m_ExpectedSize)
                m_ExpectedSize = int32_t(double(received) * 1.1);
            return true;
        }
        if (error != qnet::kTransportOk)
            LogTransportError("Failed to listen to start.", error);
        if (error == qnet::kTransportMessageTooLong)
            DropRefusedMessage(*manager, m_Socket->GetHostId(), received);
        if (type == qnet::kDataEvent && error == qnet::kTransportOk && channel == kStartChannel && received == 1 &&
            byte == kStartByte)
        {
            return true;
        }
        if (type == qnet::kDisconnectEvent)
        {
            // The master was not listening yet (the connection's attempts ran out),
            // refused the connection or went away before the start: whatever the
            // reason the disconnect carries, ask again, as a slave started before its
            // master would.
            m_Connection = 0;
            // Replaces the connection with a new one; false here means a local failure, such as an
            // address that does not parse.
            if (!Subscribe())
                return false;
        }
        Pause();
    }
}

// Waits for one state message and reports its length through size. The bytes are left in m_Buffer,
// which may be longer than the message.
bool ClusterSlaveNode::ReceiveSyncData(int32_t& size)
{
    qnet::HostManager* manager = m_Socket->GetHostManager();
    m_Buffer.resize_uninitialized(size_t(m_ExpectedSize));
    const uint32_t start = Now();
    for (;;)
    {
        int32_t connection = 0, channel = 0, received = 0;
        uint8_t error = 0;
        const int32_t type = manager->ReceiveFromHost(m_Socket->GetHostId(), connection, channel, m_Buffer.data(),
                                                      m_ExpectedSize, received, error);
        // Growing only when the message exceeds the expected size means the next receive has room
        // for it: 2000 bytes make the buffer 2200. The message is still queued, so the loop
        // retries without a pause.
        if (error == qnet::kTransportMessageTooLong && received > m_ExpectedSize)
        {
            // The state grew: a tenth more room, kept for the next frames.
            m_ExpectedSize = int32_t(double(received) * 1.1);
            m_Buffer.resize_uninitialized(size_t(m_ExpectedSize));
            continue;
        }
        // Errors are logged but do not end the wait. Messages on other channels are consumed and
        // ignored, such as a start message that the first state overtook.
        if (error != qnet::kTransportOk)
            LogTransportError("Failed to get sync data.", error);
        else if (type == qnet::kDataEvent && channel == kStateChannel)
        {
            size = received;
            return true;
        }
        const uint32_t elapsed = Now() - start;
        // Measured from the start of this frame's wait, so each frame gets the full timeout.
        if (elapsed > m_TimeoutMs)
        {
            LogNodeError(
                FormatString("Client timed out waiting for server's data. Waited : %d milliseconds.", int32_t(elapsed))
                    .c_str());
            return false;
        }
        Pause();
    }
}

void ClusterSlaveNode::Update()
{
    if (m_Disconnected)
        return;
    if (!m_Started)
    {
        // A slave that cannot subscribe (its socket or its master's address failed)
        // would wait for a start that never comes: it stops instead of holding the
        // player for ever.
        if (!Subscribe() || !WaitForStart())
        {
            Disconnect();
            return;
        }
        m_Started = true;
    }
    int32_t size = 0;
    if (!ReceiveSyncData(size))
    {
        // The connection stays until the node shuts down; only the frames stop
        // waiting for the master.
        m_Disconnected = true;
        return;
    }
    qnet::HostManager* manager = m_Socket->GetHostManager();
    uint8_t error = 0;
    // Sent before the state is applied, so the master and the other slaves need not wait for this
    // player's work. It confirms receipt, not that Apply succeeded.
    if (!manager->Send(m_Socket->GetHostId(), m_Connection, kAcknowledgementChannel, &kAcknowledgementByte, 1, error))
        LogTransportError("Failed to send ack.", error);

    ByteArrayCacheReader cache(m_Buffer);
    DirectReadTransfer transfer(0, kMemClusterRenderer);
    // Passes the length of the message, not of the buffer, whose tail can hold spare room or bytes
    // from an earlier frame.
    transfer.GetCachedReader().InitRead(&cache, 0, size_t(size));
    m_Sync->Apply(transfer);
    transfer.GetCachedReader().End();
}

// Builds the node for the given role from the command values. A null sync state or null hooks are
// allowed, since the ClusterNode constructor fills in the defaults.
std::unique_ptr<ClusterNode> CreateClusterNode(bool master, const std::vector<std::string>& values,
                                               std::unique_ptr<ClusterSyncState> sync, const ClusterWaitHooks& hooks)
{
    ClusterArguments arguments;
    ParseClusterArguments(master, values, arguments);
    if (master)
        return std::make_unique<ClusterMasterNode>(arguments, std::move(sync), hooks);
    return std::make_unique<ClusterSlaveNode>(arguments, std::move(sync), hooks);
}
} // namespace networking

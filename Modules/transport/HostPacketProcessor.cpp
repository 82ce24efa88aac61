// The packet processor's state: its connections' reliability records, the tasks the
// host posts, the timer pass, the event queue the script reads and the datagrams'
// way out to the socket.
#include "Modules/transport/HostPacketProcessor.h"

#include "Modules/transport/NetworkSimulator.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/WorkerPool.h"
#include "Modules/networking/Socket.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <new>

namespace qnet
{
void ConnectionReliability::Reset(uint32_t acksType, uint32_t channelCount)
{
    packetIds = PacketIdWindow();
    received.Reset(acksType);
    sent.Reset(acksType);
    unacknowledged.clear();
    waiting.clear();
    queued.clear();
    open.clear();
    openDue = 0;
    paced.clear();
    outId = 0;
    legacySent.clear();
    legacyNewest = 0;
    legacyMask.reset();
    if (AckMask* mask = CreateAckMask(acksType))
        legacyMask.reset(mask, &DestroyAckMask);
    ackPending = 0;
    ackFlushArmed = false;
    ackOnlyPackets = 0;
    // The timers are off their wheel already (ResetReliability): the ping or
    // connect-attempt timer stays, whoever resets decides about it.
    channels.clear();
    channels.resize_initialized(channelCount, true);
    if (latestStateCount != channelCount)
    {
        FreeWithLabel(latestStates, kMemQnet);
        latestStates = static_cast<std::atomic<TransportEventRecord*>*>(
            MallocWithLabel(sizeof(std::atomic<TransportEventRecord*>) * (channelCount > 0 ? channelCount : 1), 16, kMemQnet));
        for (uint32_t c = 0; c < channelCount; ++c)
            new (&latestStates[c]) std::atomic<TransportEventRecord*>(nullptr);
        latestStateCount = channelCount;
    }
    // Whoever resets has released what the slots held (ResetReliability).
    for (uint32_t c = 0; c < latestStateCount; ++c)
        latestStates[c].store(nullptr);
    // 32 for an AcksType without a window (0, or any value beyond 4). Every channel
    // gets an order ring and a fragment window whatever its quality of service: only
    // memory, as delivery reads only the one its flags name.
    uint32_t ringSize = GetAcksWindowSize(acksType) != 0 ? GetAcksWindowSize(acksType) + 2 : 32;
    const dynamic_array<uint8_t> noBytes(kMemQnet);
    for (Channel& channel : channels)
    {
        channel.ring.resize_initialized(ringSize, noBytes, true);
        channel.filled.resize_initialized(ringSize, false, true);
        channel.fragments.resize_initialized(ringSize, true);
    }
}

HostPacketProcessor::HostPacketProcessor(TransportHost& host) : m_Host(host), m_Now(TransportClockMs())
{
    m_Reliability.resize_initialized(m_Host.GetSlotCount(), true);
    for (uint16_t id = 0; id < m_Host.GetSlotCount(); ++id)
    {
        const RuntimeConnectionConfig* config = m_Host.GetSlot(id).config;
        m_Reliability[id].Reset(config->config.acksType, config->channelCount);
        for (TimerNode* node : {&m_Reliability[id].timer, &m_Reliability[id].resendTimer, &m_Reliability[id].ackTimer,
                 &m_Reliability[id].sendTimer})
            node->owner = id;
        TransportConnection& connection = m_Host.GetConnection(id);
        connection.packetCounter = static_cast<uint16_t>(TransportRandom());
        connection.attemptsLeft = m_Host.GetSlot(id).config->config.maxConnectionAttempt;
    }
}

void HostPacketProcessor::SetSimulator(NetworkSimulator* simulator, SimulatedConnection* settings)
{
    m_Simulator = simulator;
    m_SimulatedConnection = settings;
}

void HostPacketProcessor::SetOutgoingFilter(OutgoingDatagramFilter filter, void* context)
{
    m_Filter = filter;
    m_FilterContext = context;
}

void HostPacketProcessor::RunTask(const TransportTask& task, uint32_t now)
{
    m_Now = now;
    if (task.connectionId == 0 || task.connectionId >= m_Host.GetSlotCount())
        return;
    ConnectionSlot& slot = m_Host.GetSlot(task.connectionId);
    if (task.session != slot.session)
        return;
    TransportConnection& connection = m_Host.GetConnection(task.connectionId);
    uint32_t state = slot.state.load();
    switch (state)
    {
        case kConnectionConnecting:
            if (IsScheduled(m_Reliability[task.connectionId].timer))
                return;
            connection.variant = kCurrentVariant;
            connection.attemptsLeft = slot.config->config.maxConnectionAttempt;
            ResetReliability(task.connectionId);
            SendConnect(task.connectionId, now);
            return;
        case kConnectionDisconnectRequested:
            // Messages sent before the disconnect still leave, ahead of it.
            SendQueued(task.connectionId, now);
            FlushOpenPacket(task.connectionId, now);
            SendDisconnect(task.connectionId, kTransportOk);
            CloseConnection(task.connectionId);
            return;
        case kConnectionLostSeen:
            CloseConnection(task.connectionId);
            return;
        case kConnectionConnected:
        {
            // A flush request. While an acknowledgement is due the queued messages
            // wait for the next send of the connection, and with a SendDelay they
            // leave that long after the first of them was queued (the send timer
            // Queue set): in both cases what the script sends meanwhile shares the
            // packets. Otherwise they are packed now.
            const ConnectionReliability& reliability = m_Reliability[task.connectionId];
            if (reliability.ackFlushArmed || slot.config->config.sendDelay != 0)
            {
                ScheduleSend(task.connectionId);
                return;
            }
            SendQueued(task.connectionId, now);
            return;
        }
        default:
            PrintToLog("connection in user state {%d}\n", static_cast<int32_t>(state));
            return;
    }
}

void HostPacketProcessor::RunTimers(uint32_t now)
{
    m_Now = now;
    UpdateRelayHost(now);
    if (m_Simulator != nullptr)
    {
        ParkedPacket* due = m_Simulator->TakeDuePackets(0, now);
        networking::UdpSocket* socket = m_Host.GetSocket();
        for (ParkedPacket* packet = due; packet != nullptr && socket != nullptr; packet = packet->next)
        {
            if (m_Outgoing != nullptr)
                m_Outgoing->QueuePacketForSending(packet->Bytes(), packet->length, packet->address, packet->addressLength);
            else
                socket->SendTo(packet->Bytes(), packet->length,
                    reinterpret_cast<const sockaddr*>(packet->address), packet->addressLength);
        }
        m_Simulator->ReleaseParkedPackets(due);
    }
    if (m_Wheel != nullptr)
    {
        MutexAutoLock lock(m_Wheel->GetLock());
        m_Wheel->Advance(now, [&](TimerList list, TimerNode& node) { RunTimer(list, static_cast<uint16_t>(node.owner), now); });
    }
}

void HostPacketProcessor::SetTimerOwnerHost(int32_t hostId)
{
    uint32_t host = static_cast<uint32_t>(hostId) << 16;
    for (uint16_t id = 0; id < static_cast<uint16_t>(m_Reliability.size()); ++id)
    {
        ConnectionReliability& reliability = m_Reliability[id];
        for (TimerNode* node : {&reliability.timer, &reliability.resendTimer, &reliability.ackTimer, &reliability.sendTimer})
            node->owner = host | id;
    }
}

void HostPacketProcessor::RunWorkerTimer(TimerList list, TimerNode& node, uint32_t now)
{
    // Put on a wheel again between the worker's taking it off and this call (by a
    // thread that held the host's lock meanwhile): its new time holds.
    if (IsScheduled(node))
        return;
    uint16_t id = static_cast<uint16_t>(node.owner);
    if (id >= m_Host.GetSlotCount())
        return;
    m_Now = now;
    RunTimer(list, id, now);
}

void HostPacketProcessor::ReleaseWorkerConnections(uint8_t worker, TimerWheel& wheel)
{
    for (uint16_t id = 0; id < static_cast<uint16_t>(m_Reliability.size()); ++id)
    {
        ConnectionReliability& reliability = m_Reliability[id];
        for (TimerNode* node : {&reliability.timer, &reliability.resendTimer, &reliability.ackTimer, &reliability.sendTimer})
        {
            if (node->wheel == &wheel)
                Unschedule(*node);
        }
        if (id != 0 && m_Host.GetSlot(id).worker == worker)
            ResetReliability(id);
    }
}

void HostPacketProcessor::RunTimer(TimerList list, uint16_t id, uint32_t now)
{
    uint32_t state = m_Host.GetSlot(id).state.load();
    bool connected = state == kConnectionConnected || state == kConnectionConnectedPending;
    switch (list)
    {
        case kTimerConnect:
        case kTimerPing:
            if (IsTimeAfter(m_Host.GetConnection(id).timerDeadline, now))
                ScheduleConnectionTimer(id);
            else if (state == kConnectionConnecting)
                SendConnect(id, now);
            else if ((state & (4 | 8 | 16)) != 0)
                CheckTimeouts(id, now);
            return;
        case kTimerResend:
            if (connected)
                RunResends(id, now);
            return;
        case kTimerSend:
            if (connected)
                RunSends(id, now);
            return;
        case kTimerAck:
            if (connected)
                RunAcknowledgement(id, now);
            return;
        default:
            return;
    }
}

void HostPacketProcessor::RunResends(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t timeout = ResendTimeout(id);
    const ConnectionConfig& config = m_Host.GetSlot(id).config->config;
    uint32_t allCostTimeout = config.allCostTimeout;
    // The messages due again go out unchanged, copied behind each other into the
    // connection's packet under construction, which stays open for what the next
    // MinTimerTimeout brings; one that does not fit waits for a later packet (below).
    dynamic_array<uint8_t>& building = reliability.open;
    size_t room = config.packetSize
        - UserHeaderLength(config.acksType, m_Host.GetConnection(id).relayState == TransportConnection::kRelayed);
    // A new packet needs room in the send pool; without it the messages wait, still
    // due, for the next pass.
    bool starved = false;
    bool full = false;
    auto resend = [&](const dynamic_array<uint8_t>& bytes) {
        if (!building.empty() && building.size() + bytes.size() > room)
        {
            full = true;
            return false;
        }
        if (building.empty())
        {
            if (m_Pools != nullptr && m_Pools->send.IsOverLimit())
            {
                PrintToLog("Error: no free messages for send packet\n");
                starved = true;
                return false;
            }
            reliability.openDue = now + m_MinTimerTimeout;
        }
        building.insert(building.end(), bytes.begin(), bytes.end());
        return true;
    };
    for (ConnectionReliability::LegacySent& sent : reliability.legacySent)
    {
        if (!reliability.paced.empty())
            break;
        if (sent.released || now - sent.lastSent < timeout)
            continue;
        if (!resend(sent.framed))
            break;
        sent.lastSent = now;
    }
    for (auto& entry : reliability.unacknowledged)
    {
        if (!reliability.paced.empty() || starved)
            break;
        if (now - entry.second.lastSent < (entry.second.allCost ? allCostTimeout : timeout))
            continue;
        if (!resend(entry.second.bytes))
            break;
        entry.second.lastSent = now;
    }
    if (!building.empty() && !IsTimeAfter(reliability.openDue, now))
        FlushOpenPacket(id, now);
    if (full)
    {
        // What did not fit waits for the open packet to leave (MinTimerTimeout after
        // it was started): while an acknowledgement is due, until the connection's
        // next send; otherwise MinUpdateTimeout, and its own packet then leaves
        // MinTimerTimeout later.
        uint32_t retry = now + config.minUpdateTimeout;
        if (reliability.ackFlushArmed)
            retry = IsScheduled(reliability.sendTimer) && IsTimeAfter(reliability.sendDeadline, now)
                ? reliability.sendDeadline
                : now;
        Unschedule(reliability.resendTimer);
        reliability.resendDeadline = retry;
        Schedule(kTimerResend, reliability.resendTimer, retry);
    }
    else
    {
        ScheduleResends(id, now);
    }
    ScheduleSend(id);
}

void HostPacketProcessor::RunSends(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (!reliability.paced.empty() && !IsTimeAfter(reliability.pacedDue, now) && !SendPaced(id, now))
        return;
    if (!reliability.open.empty() && !IsTimeAfter(reliability.openDue, now))
        FlushOpenPacket(id, now);
    FlushWaiting(id, now);
    // Queued messages leave SendDelay after the first of them was queued.
    if (!reliability.queued.empty()
        && !IsTimeAfter(reliability.queuedSince + m_Host.GetSlot(id).config->config.sendDelay, now))
        SendQueued(id, now);
    ScheduleSend(id);
}

void HostPacketProcessor::RunAcknowledgement(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (!reliability.ackFlushArmed)
        return;
    if (IsTimeAfter(reliability.ackFlushDeadline, now))
    {
        ScheduleAcknowledgement(id);
        return;
    }
    reliability.ackFlushArmed = false;
    // The acknowledgement leaves in the open packet when there is one.
    if (reliability.ackPending > 0 && !reliability.open.empty())
        FlushOpenPacket(id, now);
    else if (reliability.ackPending > 0 && SendUserPacket(id, nullptr, 0, now))
        ++reliability.ackOnlyPackets;
    if (reliability.ackPending > 0)
    {
        reliability.ackFlushArmed = true;
        reliability.ackFlushDeadline = now + m_Host.GetSlot(id).config->config.ackDelay / 2;
        ScheduleAcknowledgement(id);
    }
}

void HostPacketProcessor::QueueEvent(TransportEventType type, uint16_t id, uint8_t channel, const uint8_t* data,
    size_t length)
{
    TransportEventRecord event;
    event.type = type;
    event.connectionId = id;
    event.channel = channel;
    event.session = m_Host.GetSlot(id).session;
    if (length > 0)
    {
        if (m_Pools != nullptr)
            event.data.Adopt(m_Pools->received.Take());
        event.data.assign(data, data + length);
    }
    {
        MutexAutoLock lock(m_EventLock);
        if (type == kDataEvent)
            m_Held.fetch_add(1);
        m_Events.push_back(std::move(event));
    }
    if (m_EventAvailable != nullptr)
        m_EventAvailable(m_Host.GetHostId());
}

void HostPacketProcessor::QueueDataEvent(uint16_t id, uint8_t channel, TransportBytes&& data)
{
    TransportEventRecord event;
    event.type = kDataEvent;
    event.connectionId = id;
    event.channel = channel;
    event.session = m_Host.GetSlot(id).session;
    event.data = std::move(data);
    {
        MutexAutoLock lock(m_EventLock);
        m_Held.fetch_add(1);
        m_Events.push_back(std::move(event));
    }
    if (m_EventAvailable != nullptr)
        m_EventAvailable(m_Host.GetHostId());
}

void HostPacketProcessor::QueueStateNotification(uint16_t id, uint8_t channel)
{
    TransportEventRecord event;
    event.type = kDataEvent;
    event.connectionId = id;
    event.channel = channel;
    event.session = m_Host.GetSlot(id).session;
    event.stateUpdate = true;
    event.stateNotification = true;
    {
        MutexAutoLock lock(m_EventLock);
        m_Held.fetch_add(1);
        m_Events.push_back(std::move(event));
    }
    if (m_EventAvailable != nullptr)
        m_EventAvailable(m_Host.GetHostId());
}

void HostPacketProcessor::SetPools(TransportPools* pools)
{
    MutexAutoLock lock(m_EventLock);
    // The waiting events move to the new pools' records; messages held in the old
    // pools' memory move to the heap first, since those pools may go.
    EventQueue moved{TransportRecordAllocator<TransportEventRecord>(pools != nullptr ? pools->workerEvents.get() : nullptr)};
    for (TransportEventRecord& event : m_Events)
    {
        event.data.MoveToHeap();
        moved.push_back(std::move(event));
    }
    m_Events = std::move(moved);
    m_Pools = pools;
}

bool HostPacketProcessor::PopEvent(TransportEventRecord& event)
{
    for (;;)
    {
        {
            MutexAutoLock lock(m_EventLock);
            if (m_Events.empty())
                return false;
            event = std::move(m_Events.front());
            m_Events.pop_front();
            if (std::atomic<uint32_t>* held = HeldCounter(event.type))
                held->fetch_sub(1);
        }
        // An event of a connection whose slot was released since (and perhaps taken
        // by another connection) is dropped.
        if (event.connectionId != 0 && event.session != m_Host.GetSlot(event.connectionId).session)
        {
            PrintToLog("Log: Dropping evnt belonging wrong session\n");
            if (event.type == kDataEvent && !event.data.IsInAllocator() && m_Pools != nullptr)
                m_Pools->received.Give(event.data.TakeHeapBuffer());
            continue;
        }
        if (event.connectionId == 0)
            return true;
        if (event.type == kConnectEvent || event.type == kDisconnectEvent)
        {
            if (TakeStateNotification(event))
                return true;
            continue;
        }
        // Data still queued for a connection that is neither connected nor accepted
        // goes: the script ended it (2), or it is closing or closed (64, 3). A lost
        // connection whose loss the script has not reached yet (32) still gives what
        // came before the loss, ahead of the loss's notification: the peer's last
        // messages before its disconnect arrived and were acknowledged, and are the
        // script's. A message a receive refused stays the script's until it takes it.
        uint32_t state = m_Host.GetSlot(event.connectionId).state.load();
        if (!event.refused && (state & (8 | 16)) == 0 && state != kConnectionLost)
        {
            if (!event.data.IsInAllocator() && m_Pools != nullptr)
                m_Pools->received.Give(event.data.TakeHeapBuffer());
            continue;
        }
        // A state-update channel's notification delivers the channel's newest state;
        // a state a receive refused gives way to a newer one that arrived since.
        if (event.stateUpdate && (event.stateNotification || event.refused))
        {
            TransportEventRecord* newest = TakeLatestState(event.connectionId, event.channel);
            if (newest == nullptr && event.stateNotification)
                continue;
            if (newest != nullptr)
            {
                if (!event.data.IsInAllocator() && m_Pools != nullptr)
                    m_Pools->received.Give(event.data.TakeHeapBuffer());
                bool refused = event.refused;
                event = std::move(*newest);
                event.refused = refused;
                QuarnDelete(newest, kMemQnet);
            }
        }
        return true;
    }
}

bool HostPacketProcessor::TakeStateNotification(TransportEventRecord& event)
{
    // A connection-state notification says only that the slot's state changed: what
    // the script is told is read from the state the slot is in when it is reached.
    ConnectionSlot& slot = m_Host.GetSlot(event.connectionId);
    uint32_t state = slot.state.load();
    for (;;)
    {
        if (state == kConnectionConnectedPending)
        {
            // The worker may lose the connection meanwhile: read the state again.
            if (!slot.state.compare_exchange_strong(state, kConnectionConnected))
                continue;
            event.type = kConnectEvent;
            event.channel = 0;
            event.error = kTransportOk;
            return true;
        }
        if (state == kConnectionLost)
        {
            // The connection's worker closes it, releasing what it still holds, and
            // tells of the close with a notification a later receive reports.
            if (!slot.state.compare_exchange_strong(state, kConnectionLostSeen))
                continue;
            m_Host.PostConnectionTask(event.connectionId);
            return false;
        }
        if (state == kConnectionClosed)
        {
            event.type = kDisconnectEvent;
            event.channel = 0;
            // The slot's last error goes with its disconnect, and no further: a
            // connection accepted into the slot later starts without it.
            event.error = slot.lastError;
            slot.lastError = kTransportOk;
            TransportConnection& connection = m_Host.GetConnection(event.connectionId);
            connection.peerSession = 0;
            connection.peerConnectionId = 0;
            connection.addressLength = 0;
            m_Host.ReleaseSlot(event.connectionId);
            return true;
        }
        // Told already, or a notification the slot's later state has made stale.
        return false;
    }
}

uint32_t HostPacketProcessor::GetQueuedEventCount()
{
    MutexAutoLock lock(m_EventLock);
    return static_cast<uint32_t>(m_Events.size());
}

uint32_t HostPacketProcessor::GetOutgoingInUse() const
{
    size_t count = 0;
    for (const ConnectionReliability& reliability : m_Reliability)
    {
        count += reliability.waiting.size() + reliability.queued.size() + reliability.paced.size()
            + reliability.unacknowledged.size();
        // An acknowledged legacy message was freed; its place in the ring is no message.
        for (const ConnectionReliability::LegacySent& sent : reliability.legacySent)
            count += sent.released ? 0 : 1;
    }
    return static_cast<uint32_t>(count);
}

void HostPacketProcessor::SetCurrentBroadcast(TransportEventRecord&& event)
{
    m_CurrentBroadcast = std::move(event);
    m_HasCurrentBroadcast = true;
}

void HostPacketProcessor::ReturnDataEvent(TransportEventRecord&& event)
{
    MutexAutoLock lock(m_EventLock);
    if (std::atomic<uint32_t>* held = HeldCounter(event.type))
        held->fetch_add(1);
    m_Events.push_front(std::move(event));
}

HostPacketProcessor::~HostPacketProcessor()
{
    for (uint16_t id = 0; id < static_cast<uint16_t>(m_Reliability.size()); ++id)
    {
        ReleaseLatestStates(id);
        FreeWithLabel(m_Reliability[id].latestStates, kMemQnet);
        m_Reliability[id].latestStates = nullptr;
    }
}

void HostPacketProcessor::ReleaseRecord(TransportEventRecord* record)
{
    if (record == nullptr)
        return;
    if (!record->data.IsInAllocator() && m_Pools != nullptr)
        m_Pools->received.Give(record->data.TakeHeapBuffer());
    QuarnDelete(record, kMemQnet);
}

void HostPacketProcessor::ReleaseLatestStates(uint16_t id)
{
    ConnectionReliability& reliability = m_Reliability[id];
    for (uint32_t c = 0; c < reliability.latestStateCount; ++c)
        ReleaseRecord(AtomicExchangePointer<TransportEventRecord>(reliability.latestStates[c], nullptr));
}

TransportEventRecord* HostPacketProcessor::TakeLatestState(uint16_t id, uint8_t channel)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (channel >= reliability.latestStateCount)
        return nullptr;
    return AtomicExchangePointer<TransportEventRecord>(reliability.latestStates[channel], nullptr);
}

void HostPacketProcessor::ResetReliability(uint16_t id)
{
    ConnectionReliability& reliability = m_Reliability[id];
    Unschedule(reliability.resendTimer);
    Unschedule(reliability.ackTimer);
    Unschedule(reliability.sendTimer);
    ReleaseLatestStates(id);
    const RuntimeConnectionConfig* config = m_Host.GetSlot(id).config;
    m_Reliability[id].Reset(config->config.acksType, config->channelCount);
}

bool HostPacketProcessor::TakeSendableNotification(uint16_t connectionId)
{
    TransportConnection& connection = m_Host.GetConnection(connectionId);
    if (connection.sendableRequested.load() == 0)
        return false;
    // Only a packet that left for the connection since the request tells the script
    // anything new.
    if (connection.packets.load() == connection.sendablePackets.load())
        return false;
    const RuntimeConnectionConfig* config = m_Host.GetSlot(connectionId).config;
    const ConnectionReliability& reliability = m_Reliability[connectionId];
    if (config != nullptr && reliability.queued.size() + reliability.waiting.size() >= config->config.maxSentMessageQueueSize)
        return false;
    return connection.sendableRequested.exchange(0) != 0;
}

std::atomic<uint32_t>* HostPacketProcessor::HeldCounter(int32_t type)
{
    if (type == kDataEvent)
        return &m_Held;
    if (type == kBroadcastEvent)
        return &m_HeldBroadcasts;
    return nullptr;
}

bool HostPacketProcessor::ReceiveLimitReached() const
{
    return m_ReceiveLimit != 0 && m_Held.load() >= m_ReceiveLimit;
}

bool HostPacketProcessor::BroadcastLimitReached() const
{
    return m_ReceiveLimit != 0 && m_HeldBroadcasts.load() >= m_ReceiveLimit;
}

void HostPacketProcessor::SetReceiveLimit(uint32_t limit, std::atomic<uint32_t>* dropped)
{
    m_ReceiveLimit = limit;
    m_Dropped = dropped;
}

bool HostPacketProcessor::SendTo(const uint8_t* data, size_t length, const uint8_t* address, uint32_t addressLength)
{
    if (m_Filter != nullptr && !m_Filter(m_FilterContext, data, length))
        return true;
    if (m_Simulator != nullptr
        && m_Simulator->SimulatePacket(m_SimulatedConnection, 0, address, addressLength, data, length, 0, m_Now))
        return true;
    if (addressLength == 0)
        return true;
    if (m_Outgoing != nullptr)
        return m_Outgoing->QueuePacketForSending(data, length, address, addressLength);
    networking::UdpSocket* socket = m_Host.GetSocket();
    if (socket != nullptr)
        socket->SendTo(data, length, reinterpret_cast<const sockaddr*>(address), addressLength);
    return true;
}

uint32_t HostPacketProcessor::FlushOutgoing()
{
    return m_Outgoing != nullptr ? m_Outgoing->Flush(m_Host.GetSocket()) : 0;
}

void HostPacketProcessor::Arm(uint16_t id, uint32_t now, uint32_t timeout)
{
    m_Host.GetConnection(id).timerDeadline = now + (timeout > 0 ? timeout : 1);
    Unschedule(m_Reliability[id].timer);
    ScheduleConnectionTimer(id);
}

void HostPacketProcessor::SetTimerTimeouts(uint32_t resolution, uint32_t maxTimeout)
{
    m_MinTimerTimeout = resolution;
    m_MaxTimerTimeout = maxTimeout;
}

TimerWheel& HostPacketProcessor::WheelFor(uint16_t id)
{
    uint8_t worker = m_Host.GetSlot(id).worker;
    if (m_WorkerPool != nullptr && worker < m_WorkerPool->GetWorkerCount())
        return m_WorkerPool->GetWheel(worker);
    if (m_Wheel == nullptr)
        m_Wheel = std::make_unique<TimerWheel>(m_MinTimerTimeout, m_MaxTimerTimeout, m_Now);
    return *m_Wheel;
}

bool HostPacketProcessor::IsScheduled(const TimerNode& node) const
{
    if (node.wheel == nullptr)
        return false;
    MutexAutoLock lock(node.wheel->GetLock());
    return node.IsLinked();
}

void HostPacketProcessor::Unschedule(TimerNode& node)
{
    if (node.wheel == nullptr)
        return;
    MutexAutoLock lock(node.wheel->GetLock());
    node.Unlink();
}

void HostPacketProcessor::Schedule(TimerList list, TimerNode& node, uint32_t deadline)
{
    // A node still on another wheel (its connection served by another worker before)
    // comes off that one first.
    TimerWheel& wheel = WheelFor(static_cast<uint16_t>(node.owner));
    if (node.wheel != nullptr && node.wheel != &wheel)
        Unschedule(node);
    MutexAutoLock lock(wheel.GetLock());
    // The bucket k ticks ahead runs at the first pass after the wheel's time plus k
    // ticks: the first bucket that does not run before the deadline, so a timer runs
    // at its deadline with ticks of 1 ms and at the first tick after it with longer
    // ones. A deadline the wheel's time has passed, or within one tick of it, takes
    // the next bucket.
    uint32_t from = wheel.GetNextTick();
    uint32_t resolution = wheel.GetResolution();
    uint32_t ticks = IsTimeAfter(deadline, from + 1) ? (deadline - 1 - from + resolution - 1) / resolution : 0;
    uint32_t timeout = ticks * resolution;
    switch (list)
    {
        case kTimerPing:
            wheel.AddPing(node, timeout);
            return;
        case kTimerConnect:
            wheel.AddConnection(node, timeout);
            return;
        case kTimerResend:
            wheel.AddResendTimer(node, timeout);
            return;
        case kTimerAck:
            wheel.AddAckTimer(node, timeout);
            return;
        case kTimerSend:
        {
            // The send deadline kept is the one asked for, not the bucket's time.
            ConnectionReliability& reliability = m_Reliability[static_cast<uint16_t>(node.owner)];
            wheel.AddSendTimer(node, timeout, deadline - timeout, reliability.sendDeadline);
            return;
        }
        default:
            return;
    }
}

void HostPacketProcessor::ScheduleConnectionTimer(uint16_t id)
{
    // A connection waits for its next connect attempt or for its next ping, never
    // both: the two lists share its timer.
    TimerList list = m_Host.GetSlot(id).state.load() == kConnectionConnecting ? kTimerConnect : kTimerPing;
    Schedule(list, m_Reliability[id].timer, m_Host.GetConnection(id).timerDeadline);
}

void HostPacketProcessor::ScheduleResendAt(uint16_t id, uint32_t due)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (IsScheduled(reliability.resendTimer))
    {
        if (!IsTimeAfter(reliability.resendDeadline, due))
            return;
        Unschedule(reliability.resendTimer);
    }
    reliability.resendDeadline = due;
    Schedule(kTimerResend, reliability.resendTimer, due);
}

void HostPacketProcessor::ScheduleResends(uint16_t id, uint32_t now)
{
    ConnectionReliability& reliability = m_Reliability[id];
    uint32_t timeout = ResendTimeout(id);
    uint32_t allCostTimeout = m_Host.GetSlot(id).config->config.allCostTimeout;
    bool any = false;
    uint32_t earliest = 0;
    auto consider = [&](uint32_t due) {
        if (!any || IsTimeAfter(earliest, due))
            earliest = due;
        any = true;
    };
    for (const ConnectionReliability::LegacySent& sent : reliability.legacySent)
    {
        if (!sent.released)
            consider(sent.lastSent + timeout);
    }
    for (const auto& entry : reliability.unacknowledged)
        consider(entry.second.lastSent + (entry.second.allCost ? allCostTimeout : timeout));
    Unschedule(reliability.resendTimer);
    if (!any)
        return;
    // One that is due already (held back by the limiter or the send pool) is tried
    // again at the next tick.
    if (IsTimeAfter(now, earliest))
        earliest = now;
    reliability.resendDeadline = earliest;
    Schedule(kTimerResend, reliability.resendTimer, earliest);
}

void HostPacketProcessor::ScheduleAcknowledgement(uint16_t id)
{
    ConnectionReliability& reliability = m_Reliability[id];
    if (!reliability.ackFlushArmed)
        return;
    Unschedule(reliability.ackTimer);
    Schedule(kTimerAck, reliability.ackTimer, reliability.ackFlushDeadline);
}

void HostPacketProcessor::ScheduleSend(uint16_t id)
{
    ConnectionReliability& reliability = m_Reliability[id];
    bool any = false;
    uint32_t earliest = 0;
    auto consider = [&](uint32_t due) {
        if (!any || IsTimeAfter(earliest, due))
            earliest = due;
        any = true;
    };
    if (!reliability.paced.empty())
        consider(reliability.pacedDue);
    if (!reliability.open.empty())
        consider(reliability.openDue);
    if (!reliability.queued.empty())
        consider(reliability.queuedSince + m_Host.GetSlot(id).config->config.sendDelay);
    // Messages the window or the peer's order rings hold back wait for an
    // acknowledgement, whose arrival sends them; without one they are tried again
    // half a round trip plus AckDelay later, when one can have come.
    if (!reliability.waiting.empty())
        consider(m_Now + m_Host.GetConnection(id).roundTripTime / 2 + m_Host.GetSlot(id).config->config.ackDelay);
    if (!any)
        return;
    if (IsScheduled(reliability.sendTimer))
    {
        if (!IsTimeAfter(reliability.sendDeadline, earliest))
            return;
        Unschedule(reliability.sendTimer);
    }
    Schedule(kTimerSend, reliability.sendTimer, earliest);
}

void HostPacketProcessor::UnscheduleConnection(uint16_t id)
{
    ConnectionReliability& reliability = m_Reliability[id];
    Unschedule(reliability.timer);
    Unschedule(reliability.resendTimer);
    Unschedule(reliability.ackTimer);
    Unschedule(reliability.sendTimer);
}
} // namespace qnet

/*
 * Keeps a table of transport hosts and one optional web socket host, and lets three parties work
 * on them: API callers, a reactor that reads the sockets, and workers that run timers, tasks and
 * received packets. Datagrams pass from ReadHost through the worker pool to ProcessReceivedPacket;
 * events reach the caller through PopHostEvent. A host becomes visible when its slot turns active,
 * and a removed one is deleted once the reactor and each worker have cleared their flags. The
 * table lock covers slot changes, a host's protocol lock the work of its processor.
 */
#include "Modules/transport/HostManager.h"

#include "Modules/transport/TransportClock.h"
#include "Modules/networking/Socket.h"
#include "Modules/networking/SocketAddress.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace qnet
{
namespace
{
constexpr int32_t kLogModeError = 1;
constexpr int32_t kLogModeWarning = 512;

void LogError(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogModeError);
}
} // namespace

// Builds the slot table, the pools and the worker pool first and starts the threads last, because
// the reactor and the workers walk the slots as soon as they run. If the slot table can't be
// allocated, m_Initialised stays false and no thread starts.
HostManager::HostManager(const GlobalConfig& config, bool startThreads) : m_Config(config)
{
    m_SlotCount = static_cast<uint8_t>(m_Config.maxHosts & 0xff);
    m_WorkerCount = m_Config.threadPoolSize;
    // The size is never 0, so even with no slots configured a null result means that the
    // allocation failed.
    m_Slots = static_cast<HostSlot*>(
        MallocWithLabel(sizeof(HostSlot) * (m_SlotCount > 0 ? m_SlotCount : 1), 16, kMemQnet, kMemoryOptionNullAllowed));
    if (m_Slots != nullptr)
    {
        for (uint8_t i = 0; i < m_SlotCount; ++i)
        {
            // The table is raw memory, so each slot and each of its per-worker flags is
            // constructed in place; the destructor has to call ~HostSlot by hand for the same
            // reason.
            HostSlot* slot = new (&m_Slots[i]) HostSlot();
            slot->workerCount = m_WorkerCount;
            slot->workerFlags = static_cast<std::atomic<uint32_t>*>(
                MallocWithLabel(sizeof(std::atomic<uint32_t>) * m_WorkerCount, 16, kMemQnet));
            for (uint32_t w = 0; w < m_WorkerCount; ++w)
                new (&slot->workerFlags[w]) std::atomic<uint32_t>(0);
        }
    }
    m_BroadcastCount = networking::GetBroadcastAddresses(m_BroadcastAddresses, 16);
    m_Pools.Init(m_Config);
    m_WorkerPool = std::make_unique<WorkerPool>(*this, m_Config);
    m_Initialised = m_Slots != nullptr;
    if (m_Initialised && startThreads)
        StartThreads();
}

// Threads go first, since the reactor and the workers use the slots, the discovery socket and the
// web socket host without asking whether the manager is closing. Only when they have ended are
// those objects deleted, and the slot table is freed last.
HostManager::~HostManager()
{
    StopThreads();
    m_WorkerPool.reset();
    if (BroadcastDiscovery* discovery = m_Discovery.load())
    {
        m_Discovery.store(nullptr);
        if (discovery->socket != nullptr)
            QuarnDelete(discovery->socket, kMemQnet);
        QuarnDelete(discovery, kMemQnet);
    }
    if (WebSocketHost* webSocket = m_WebSocketHost.load())
    {
        m_ReactorWebSocket.store(nullptr);
        m_WebSocketHost.store(nullptr);
        QuarnDelete(webSocket, kMemQnet);
    }
    if (m_Slots != nullptr)
    {
        for (uint8_t i = 0; i < m_SlotCount; ++i)
        {
            HostSlot& slot = m_Slots[i];
            // Slots at or above the high-water mark never held a host, and FreeSlotIfReleased
            // nulls the pointer of a freed one, so each remaining host is deleted once. The pools
            // and counters the hosts point to are members and outlive this loop.
            if (i < m_HighWater.load() && slot.host != nullptr)
                QuarnDelete(slot.host, kMemQnet);
            FreeWithLabel(slot.workerFlags, kMemQnet);
            slot.~HostSlot();
        }
        FreeWithLabel(m_Slots, kMemQnet);
    }
    m_Initialised = false;
}

// Goes on after the first misfit so that one call logs each oversized configuration. Both callers
// refuse the host when this returns false.
bool HostManager::CheckPacketSizes(const HostTopology& topology) const
{
    uint16_t maximum = m_Config.maxPacketSize;
    bool fits = true;
    if (topology.defaultConfig.packetSize > maximum)
    {
        LogMessage(FormatString("Topology default config PacketSize {%d} is greater than global config MaxPacketSize "
                                "{%d} and will be decreased to {%d}",
                       topology.defaultConfig.packetSize, maximum, maximum)
                       .c_str(),
            0, "", 0, kLogModeWarning);
        fits = false;
    }
    for (size_t i = 0; i < topology.specialConfigs.size(); ++i)
    {
        uint16_t size = topology.specialConfigs[i].packetSize;
        if (size <= maximum)
            continue;
        LogMessage(FormatString("Topology exception config {%d} PacketSize {%d} is greater than global config "
                                "MaxPacketSize {%d} and will be decreased to {%d}",
                       static_cast<int32_t>(i), size, maximum, maximum)
                       .c_str(),
            0, "", 0, kLogModeWarning);
        fits = false;
    }
    return fits;
}

// Creates and opens the host before it touches the table, then picks a slot, fills it in and makes
// it active last. A failure on the way deletes the host and returns -1; success returns the slot
// index, which is the host id from then on. The table lock is held throughout, so two additions
// can't choose the same slot.
int32_t HostManager::AddHost(const HostTopology& topology, const char* address, uint16_t port)
{
    MutexAutoLock lock(m_TableLock);
    // A topology may consist of exception connections alone; only a sum of 0 is refused.
    if (topology.maxDefaultConnections + topology.specialConfigs.size() == 0)
    {
        LogError(EngineString("maximum hosts connections cannot be 0"));
        return -1;
    }
    if (m_LiveHosts.load() >= m_SlotCount)
    {
        LogError(FormatString("maximum hosts cannot exceed {%d}", m_SlotCount));
        return -1;
    }
    // Beyond the packet sizes, a configuration whose MinUpdateTimeout, PingTimeout or
    // ReducedPingTimeout is 0 is refused ("%s should be greater than 0"): it would
    // divide by zero deriving its bandwidth, or ping on every timer pass.
    if (!CheckPacketSizes(topology) || !ValidateHostTopology(topology))
        return -1;

    TransportHost* host = QUARN_NEW(TransportHost, kMemQnet)(topology, this);
    // The address and port are tried before a slot is looked for, so a host that can't open uses
    // up no slot and changes no count.
    if (!host->Initialise(address, port))
    {
        QuarnDelete(host, kMemQnet);
        return -1;
    }
    int32_t chosen = -1;
    // Freed slots are reused before the table grows. With slots 0 to 2 used and 1 freed, the mark
    // is 3 and the new host gets 1; with none free it gets 3 and the mark becomes 4.
    for (uint8_t i = 0, end = m_HighWater.load(); i < end; ++i)
    {
        if (m_Slots[i].state.load() == kHostSlotFree)
        {
            chosen = i;
            break;
        }
    }
    if (chosen < 0)
    {
        if (m_HighWater == m_SlotCount)
        {
            QuarnDelete(host, kMemQnet);
            LogError(FormatString("maximum hosts {%d} has been already reached", m_SlotCount));
            return -1;
        }
        // fetch_add returns the old mark, which is the index of the slot just gained.
        chosen = m_HighWater.fetch_add(1);
    }
    HostSlot& slot = m_Slots[chosen];
    // The new host starts with one reference for the reactor and one for each worker. Each holder
    // clears its own flag exactly once after a removal, and the slot can't be freed while one flag
    // is still 1. They have to be set before the slot turns active, or a removal could find
    // nothing to release.
    uint32_t expected = 0;
    slot.reactorFlag.compare_exchange_strong(expected, 1);
    for (uint32_t w = 0; w < slot.workerCount; ++w)
    {
        expected = 0;
        slot.workerFlags[w].compare_exchange_strong(expected, 1);
    }
    m_LiveHosts.fetch_add(1);
    host->SetHostId(chosen);
    host->SetMulticastCapacity(m_Config.maxPacketSize);
    host->SetSharedStatistics(&m_SendCounters);
    // The host carries the slot's present generation, so work queued for an earlier host in the
    // same slot can be told apart from its own.
    host->SetGeneration(slot.generation);
    host->GetProcessor()->SetEventAvailableCallback(m_Config.eventAvailable);
    host->GetProcessor()->SetTimerTimeouts(m_Config.minTimerTimeout, m_Config.maxTimerTimeout);
    host->GetProcessor()->SetReceiveLimit(m_Config.reactorMaximumReceivedMessages, &m_DroppedPackets);
    host->GetProcessor()->SetReceiveCapacity(m_Config.maxPacketSize);
    host->GetProcessor()->SetOverflowDropRate(&m_OverflowDropRate);
    host->GetProcessor()->SetPools(&m_Pools);
    // Timer nodes carry this index in the upper 16 bits of their owner, which is where
    // RunWorkerTimer finds the host again.
    host->GetProcessor()->SetTimerOwnerHost(chosen);
    if (m_ThreadsStarted)
        host->GetProcessor()->SetWorkerPool(m_WorkerPool.get());
    // With the transport's threads running, the reactor alone sends: the workers hand
    // it their built packets.
    if (m_ThreadsStarted)
        host->GetProcessor()->SetOutgoingQueue(std::make_unique<OutgoingPacketQueue>(m_Config.reactorMaximumSentMessages,
            static_cast<size_t>(m_Config.maxPacketSize) + kPacketBufferExtra, &HostManager::OnOutgoingReady, this));
    slot.epollRegistered.store(0);
    // The order is the point: pointer first, then the fence, then the state. Readers without the
    // table lock test for the active state and then use slot.host, so an earlier state change
    // could show them an old or null pointer.
    slot.host = host;
    AtomicFullFence();
    slot.state.store(kHostSlotActive);
    RestartReceiveStatistics();
    if (m_ThreadsStarted)
    {
        // An eventfd takes writes of 8 bytes. This one ends the reactor's wait, so the new socket
        // is registered now and not after the timeout.
        uint64_t one = 1;
        ssize_t written = write(m_ReactorWake, &one, sizeof(one));
        (void)written;
    }
    return chosen;
}

// Measures, about once a second, how many packets were dropped for each number received. The
// counters run on without being reset; each period is the difference from the snapshots taken at
// the end of the previous one. 'unpublished' holds packets just read that are not yet in
// m_ReceivedPackets.
void HostManager::UpdateOverflowDropRate(uint32_t now, uint32_t unpublished)
{
    if (!IsTimeAfter(now, m_RateUpdateTime.load() + 1000))
        return;
    // With a snapshot of 1000, a counter of 1180 and 20 unpublished packets, the period has 200
    // received. The snapshot becomes 1200, which the counter reaches when ReadHost adds its 20.
    uint32_t received = m_ReceivedPackets.load() + unpublished;
    uint32_t dropped = m_DroppedPackets.load();
    uint32_t receivedSnapshot = m_RateReceivedSnapshot.load();
    uint32_t droppedSnapshot = m_RateDroppedSnapshot.load();
    // A restart between the loads leaves counts below their snapshots: that period
    // is not measured.
    if (received >= receivedSnapshot && dropped >= droppedSnapshot)
        m_OverflowDropRate.store(OverflowDropPercent(received - receivedSnapshot, dropped - droppedSnapshot));
    m_RateReceivedSnapshot.store(received);
    m_RateDroppedSnapshot.store(dropped);
    m_RateUpdateTime.store(now);
}

// Runs whenever a host, the web socket host or a broadcast starts, and affects the figures of the
// whole manager, not those of one host.
void HostManager::RestartReceiveStatistics()
{
    // The share of the last period restarts with the counts: pings stop carrying the
    // earlier one at once, and the next period is measured from now.
    m_ReceivedPackets.store(0);
    m_DroppedPackets.store(0);
    m_RateReceivedSnapshot = 0;
    m_RateDroppedSnapshot = 0;
    m_OverflowDropRate.store(0);
    m_RateUpdateTime = TransportClockMs();
}

namespace
{
// Set on the thread that runs the reactor's steps: packets it queues itself leave at
// the end of its step without a wake-up.
thread_local bool t_OnReactor = false;
}

// Outgoing queues call this with the manager as their context when they have packets to leave. It
// sends nothing itself; at most it wakes the reactor, which flushes the queues.
void HostManager::OnOutgoingReady(void* self)
{
    // The fixed-rate model sends at its next pass, as it reads.
    HostManager* manager = static_cast<HostManager*>(self);
    // A packet queued by the reactor's own step needs no wake-up, because that step ends with a
    // flush. Writing anyway would make the next wait return at once for nothing.
    if (!t_OnReactor && manager->m_Config.reactorModel != 1)
        manager->WakeReactor();
}

// Runs as part of the reactor's step, before it waits and again after its reads.
void HostManager::FlushHostSendQueues()
{
    for (uint8_t i = 0, end = m_HighWater.load(); i < end; ++i)
    {
        HostSlot& slot = m_Slots[i];
        // Tested once per host, not per packet: a removal closes the socket only on
        // this thread, so at most this one flush leaves for a host being removed.
        if (slot.state.load() == kHostSlotActive && slot.host->GetProcessor() != nullptr)
            slot.host->GetProcessor()->FlushOutgoing();
    }
}

void HostManager::WakeReactor()
{
    // Before StartThreads and after StopThreads there is no open wake descriptor to write to.
    if (!m_ThreadsStarted)
        return;
    // The eventfd adds up what is written, so several wake-ups before the reactor reads it merge
    // into one.
    uint64_t one = 1;
    ssize_t written = write(m_ReactorWake, &one, sizeof(one));
    (void)written;
}

// Only one web socket host can exist, outside the slot table and under the fixed id
// kWebSocketHostId. It is held by two pointers: m_WebSocketHost for API callers and
// m_ReactorWebSocket for the reactor, so that a removal can take it from the reactor first and
// delete it afterwards.
int32_t HostManager::AddWebSocketHost(const HostTopology& topology, const char* address, uint16_t port)
{
    MutexAutoLock lock(m_TableLock);
    if (m_WebSocketHost.load() != nullptr)
    {
        LogError(EngineString("web socket server has been already existed"));
        return -1;
    }
    // The same refusals as AddHost's.
    if (!CheckPacketSizes(topology) || !ValidateHostTopology(topology))
        return -1;
    // A secure host needs both its certificate and its key; a path the
    // configuration refused (too long) or half a pair would serve plain text.
    const ConnectionConfig& config = topology.defaultConfig;
    if (config.sslPathRefused != 0)
    {
        LogError(EngineString("web socket host refused: a certificate, private key or authority path was too long "
                              "and has not been set"));
        return -1;
    }
    // Each side is true when its path is set, so this refuses exactly the case of one without the
    // other. Both empty passes as a plain host, both set as a secure one.
    if ((config.sslCertFilePath[0] != '\0') != (config.sslPrivateKeyFilePath[0] != '\0'))
    {
        LogError(EngineString("web socket host refused: a secure host needs both SSLCertFilePath and "
                              "SSLPrivateKeyFilePath"));
        return -1;
    }
    WebSocketHost* host = QUARN_NEW(WebSocketHost, kMemQnet)(topology, m_Config.maxPacketSize);
    // The allocator is handed over before Initialise opens the host, so no frame is handled
    // without it.
    host->SetFrameAllocator(m_Pools.webSocketFrames.get());
    if (!host->Initialise(address, port))
    {
        QuarnDelete(host, kMemQnet);
        LogError(EngineString("Cannot initialize web socket server"));
        return -1;
    }
    // The fence keeps the finished host ahead of both pointers; the reactor may call ServiceStep
    // as soon as it sees the second.
    AtomicFullFence();
    m_WebSocketHost.store(host);
    m_ReactorWebSocket.store(host);
    RestartReceiveStatistics();
    WakeReactor();
    return kWebSocketHostId;
}

// Removing a table host with threads running only starts the removal: the call returns while the
// reactor and the workers still hold references, and the last of them frees the slot. Removing the
// web socket host is different, as the call waits until the reactor has let go and then deletes
// the host itself.
bool HostManager::RemoveHost(int32_t hostId)
{
    if (hostId == kWebSocketHostId)
    {
        WebSocketHost* host = nullptr;
        {
            MutexAutoLock lock(m_TableLock);
            host = m_WebSocketHost.load();
            if (host == nullptr)
                return true;
            // The request is made under the table lock but waited for outside it. The reactor may
            // need that lock, for example in ReleaseReactorRef, before it comes round to the web
            // socket host.
            host->RequestStop();
        }
        if (m_ThreadsStarted && m_Reactor.IsRunning())
        {
            // The reactor lets go at its next step and posts the host's semaphore;
            // the table lock is not held meanwhile.
            WakeReactor();
            host->WaitForStop();
        }
        else
        {
            // With no reactor thread, as when the caller polls, nobody would answer the request
            // and waiting would never end. The reactor's pointer is therefore cleared directly.
            m_ReactorWebSocket.store(nullptr);
        }
        MutexAutoLock lock(m_TableLock);
        m_WebSocketHost.store(nullptr);
        QuarnDelete(host, kMemQnet);
        return true;
    }
    MutexAutoLock lock(m_TableLock);
    // As an unsigned value a negative id becomes huge, -1 turning into 4294967295, so the one
    // comparison with the high-water mark refuses both ends. The state is read only for an index
    // inside the table.
    uint32_t index = static_cast<uint32_t>(hostId);
    uint32_t highWater = m_HighWater.load();
    uint32_t state = index < highWater ? m_Slots[index].state.load() : kHostSlotFree;
    // A failed host may still be removed, which is how FindHost gets rid of it. One already being
    // removed or free is reported as an error.
    if (index >= highWater || (state != kHostSlotActive && state != kHostSlotFailed))
    {
        LogError(FormatString("host id {%d} out of bound or host has been already removed", hostId));
        return false;
    }
    uint8_t slot = static_cast<uint8_t>(index);
    uint8_t generation = m_Slots[slot].generation;
    // The state changes before anyone is told. Workers and the reactor look at the slot when their
    // task or wake-up arrives and release only a host they find in the removing state.
    m_Slots[slot].state.store(kHostSlotRemoving);
    if (m_ThreadsStarted)
    {
        // The reactor closes the socket at its next step and each worker lets go at
        // its removal task; whoever clears the last reference frees the slot.
        m_WorkerPool->PostTaskToAllWorkers(hostId, generation);
        WakeReactor();
        return true;
    }
    // No reactor thread or worker runs to let go of the host: their references are
    // released here, which frees the slot once the last one is gone.
    for (uint32_t w = 0; w < m_WorkerCount; ++w)
        ReleaseWorkerRef(slot, static_cast<uint8_t>(w));
    // The release functions lock m_TableLock again while this call holds it, so the lock has to be
    // re-entrant for its owner.
    ReleaseReactorRef(slot);
    return true;
}

// Turns an id from the API into a host, or sets the error byte and logs why not. The pointer comes
// back with no lock held and no reference counted; callers take the host's protocol lock before
// they work with its processor. The web socket id is refused here, so functions that support it
// have to branch off before this call.
TransportHost* HostManager::FindHost(int32_t hostId, uint8_t& error)
{
    error = kTransportOk;
    if (hostId == kWebSocketHostId)
    {
        LogError(EngineString(m_WebSocketHost.load() != nullptr
                ? "the function called has not been supported for web sockets communication"
                : "web socket host doesn't exist"));
        error = kTransportWrongHost;
        return nullptr;
    }
    // The cast sends negative ids to the out-of-bound branch as well.
    uint32_t index = static_cast<uint32_t>(hostId);
    uint32_t highWater = m_HighWater.load();
    if (index >= highWater)
    {
        LogError(FormatString("host id out of bound id {%d} max id should be greater 0 and less than {%d}", hostId,
            static_cast<int32_t>(highWater)));
        error = kTransportWrongHost;
        return nullptr;
    }
    uint32_t state = m_Slots[index].state.load();
    if (state == kHostSlotActive)
        return m_Slots[index].host;
    error = kTransportWrongHost;
    if (state == kHostSlotFailed)
    {
        LogError(FormatString("host id {%d} invoked wrong io operation and will be deleted", hostId));
        // The reactor only marks a host whose socket failed. Its removal happens here, on the
        // first API call that names it, and that call still reports a wrong host.
        RemoveHost(hostId);
        return nullptr;
    }
    LogError(FormatString("host id {%d} has been already deleted", hostId));
    return nullptr;
}

bool HostManager::CheckHost(int32_t hostId)
{
    uint8_t error = 0;
    return FindHost(hostId, error) != nullptr;
}

// Takes the host out of service without releasing any reference: from here on the loops that look
// for active slots pass it by, and RemoveHost does the rest.
void HostManager::SetHostFailed(uint8_t slot)
{
    MutexAutoLock lock(m_TableLock);
    HostSlot& entry = m_Slots[slot];
    if (entry.state.load() == kHostSlotRemoving && entry.host != nullptr && entry.host->GetSocket() != nullptr)
        return;
    entry.epollRegistered.store(0);
    entry.state.store(kHostSlotFailed);
}

// Frees the slot when nobody refers to its host any more. The caller holds the table lock and has
// just cleared a flag; as long as another flag is set this does nothing, and the holder of that
// flag will call again.
void HostManager::FreeSlotIfReleased(uint8_t slot)
{
    HostSlot& entry = m_Slots[slot];
    if (entry.reactorFlag.load() == 1)
        return;
    for (uint32_t w = 0; w < entry.workerCount; ++w)
    {
        if (entry.workerFlags[w].load() == 1)
            return;
    }
    // Two holders can clear their flags before either gets the lock. The first then frees the
    // slot, and the second finds all flags 0 as well; without this test it would lower m_LiveHosts
    // twice.
    if (entry.state.load() == kHostSlotFree)
        return;
    QuarnDelete(entry.host, kMemQnet);
    entry.host = nullptr;
    // Packets and tasks still queued carry the old number and are dropped when they no longer
    // match. The counter has 8 bits, so 255 is followed by 0.
    ++entry.generation;
    entry.epollRegistered.store(0);
    AtomicFullFence();
    m_LiveHosts.fetch_sub(1);
    // The slot is offered for reuse last, when its pointer, generation and count already describe
    // an empty slot.
    entry.state.store(kHostSlotFree);
}

void HostManager::ReleaseReactorRef(uint8_t slot)
{
    // The exchange from 1 to 0 succeeds for one call only, so a repeated release ends here and
    // can't free anything twice.
    uint32_t expected = 1;
    if (!m_Slots[slot].reactorFlag.compare_exchange_strong(expected, 0))
        return;
    MutexAutoLock lock(m_TableLock);
    FreeSlotIfReleased(slot);
}

void HostManager::ReleaseWorkerRef(uint8_t slot, uint8_t worker)
{
    uint32_t expected = 1;
    // The bound is tested first because the flag array has only workerCount entries. As with the
    // reactor's flag, only the call that turns 1 into 0 goes on to the table.
    if (worker >= m_Slots[slot].workerCount || !m_Slots[slot].workerFlags[worker].compare_exchange_strong(expected, 0))
        return;
    MutexAutoLock lock(m_TableLock);
    FreeSlotIfReleased(slot);
}

// The pool makes the choice; FinishWorkerPass later serves a connection only on the worker
// recorded in its slot.
uint8_t HostManager::AssignWorker(int32_t hostId, uint16_t connectionId)
{
    return m_WorkerPool->AssignWorker(hostId, connectionId);
}

void HostManager::PostTask(uint8_t worker, const TransportTask& task)
{
    m_WorkerPool->PostTaskToWorker(worker, task);
}

// Creates the wait set and the wake descriptor, then the reactor, then the workers. Under reactor
// model 2 no reactor thread is made and the caller drives the steps through PollReactor, but the
// descriptors and the workers are the same.
void HostManager::StartThreads()
{
    m_Epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_Epoll < 0)
        LogError(FormatString("cannot create epoll {%d}", errno));
    m_ReactorWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake;
    memset(&wake, 0, sizeof(wake));
    wake.events = EPOLLIN;
    // Sockets are registered with their slot index, which fits in 8 bits, so this all-ones tag
    // can't be mistaken for a host.
    wake.data.u64 = ~0ull;
    epoll_ctl(m_Epoll, EPOLL_CTL_ADD, m_ReactorWake, &wake);
    // Set before the reactor runs, because WakeReactor does nothing while it is false.
    m_ThreadsStarted = true;
    if (m_Config.reactorModel != 2)
    {
        m_Reactor.SetName("QNET");
        m_Reactor.Run(&HostManager::ReactorMain, this);
    }
    // Waits for the signal ReactorMain gives on entry, so the workers start when the reactor is
    // already running. Under model 2 nobody would signal.
    if (m_Config.reactorModel != 2)
        m_ThreadsRunning.Wait(1);
    m_WorkerPool->StartWorkers();
}

// Ends the reactor before the workers, as its steps post packets to the pool and wake it. The
// descriptors are closed after both, because a worker that queues a packet may still write to the
// wake descriptor. A second call returns at once.
void HostManager::StopThreads()
{
    if (!m_ThreadsStarted)
        return;
    if (m_Reactor.IsRunning())
    {
        // The quit flag is set before the wake-up. In the other order the reactor could wake, see
        // no request and wait for another full timeout.
        m_Reactor.SignalQuit();
        uint64_t one = 1;
        ssize_t written = write(m_ReactorWake, &one, sizeof(one));
        (void)written;
        m_Reactor.WaitForExit(true);
    }
    m_WorkerPool->StopWorkers();
    close(m_ReactorWake);
    close(m_Epoll);
    m_ThreadsStarted = false;
}

void* HostManager::ReactorMain(void* self)
{
    // The reactor has no idle state: it waits on the sockets and the wake descriptor
    // for at most ThreadAwakeTimeout, hosts or none, so a new host, a stop or a
    // worker's packet ends the wait without a semaphore; only its wake-ups cost more.
    HostManager* manager = static_cast<HostManager*>(self);
    // The mark belongs to the thread, so it is set once here and holds for every step of this
    // loop.
    t_OnReactor = true;
    manager->m_ThreadsRunning.Signal();
    // A timeout of 0 would turn the loop into a busy spin, so the wait is at least 1 ms.
    int32_t timeout = static_cast<int32_t>(manager->m_Config.threadAwakeTimeout > 0 ? manager->m_Config.threadAwakeTimeout : 1);
    while (!manager->m_Reactor.IsQuitSignaled())
    {
        manager->ReactorStep(timeout);
        // Loaded afresh after each step, so an observer can be set or cleared while the reactor
        // runs.
        if (StepObserver observer = manager->m_StepObserver.load())
            observer();
    }
    return nullptr;
}

void HostManager::PollReactor()
{
    // Under models 0 and 1 the reactor thread alone steps the reactor: a step from the
    // caller's thread besides it would race it on the sockets.
    if (m_Config.reactorModel != 2)
    {
        LogMessage("This function should be called with kPollReactor model only", 0, "", 0, kLogModeError);
        return;
    }
    if (m_ThreadsStarted)
    {
        // The caller's thread is the reactor only for this one step. If the mark stayed set,
        // packets it queued later would be taken for the reactor's own and cause no wake-up.
        t_OnReactor = true;
        // A timeout of 0 handles what is ready and returns without blocking the caller.
        ReactorStep(0);
        t_OnReactor = false;
    }
}

// Sends the prepared discovery packet to each known broadcast address once per interval. It runs
// only in the reactor's step, so the socket and the packet are used by one thread while discovery
// runs.
void HostManager::SendBroadcasts(uint32_t now)
{
    BroadcastDiscovery* discovery = m_Discovery.load();
    int32_t count = m_BroadcastCount.load();
    if (discovery == nullptr || count <= 0)
        return;
    uint32_t state = discovery->state.load();
    if (state == BroadcastDiscovery::kStopRequested)
    {
        // Going idle here, and not in StopBroadcastDiscovery, tells other threads that the reactor
        // has finished with the packet; only an idle discovery may be given a new one.
        discovery->state.store(BroadcastDiscovery::kIdle);
        return;
    }
    // With the last broadcast at 5000 and an interval of 1000, a step at 5999 sends nothing and
    // one at 6001 sends.
    if (state != BroadcastDiscovery::kRunning || IsTimeAfter(discovery->lastBroadcast + discovery->interval, now))
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        sockaddr_in to;
        memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        // The port was put in network order when discovery started and must not be swapped again.
        to.sin_port = discovery->port;
        to.sin_addr.s_addr = m_BroadcastAddresses[i];
        discovery->socket->SendTo(discovery->packet.data(), discovery->packet.size(), reinterpret_cast<sockaddr*>(&to),
            sizeof(to));
    }
    // The next interval counts from this send, not from when it was due, so a late step is not
    // followed by a burst to catch up.
    discovery->lastBroadcast = now;
}

// One complete turn of the reactor, the same for its own thread and for PollReactor; the
// difference is only how long it may wait.
void HostManager::ReactorStep(int32_t timeoutMs)
{
    ReactorModelStep(timeoutMs);
    RunHostUpkeep();
    // The workers' timers run when they wake: this is what drives them.
    m_WorkerPool->WakeAllWorkers();
}

// Runs the processors' own timers for each active host, at most one host locked at a time, so a
// busy caller delays only the host it holds.
void HostManager::RunHostUpkeep()
{
    uint32_t now = TransportClockMs();
    for (uint8_t i = 0, end = m_HighWater.load(); i < end; ++i)
    {
        HostSlot& slot = m_Slots[i];
        if (slot.state.load() != kHostSlotActive)
            continue;
        MutexAutoLock hostLock(slot.host->GetProtocolLock());
        if (HostPacketProcessor* processor = slot.host->GetProcessor())
            processor->RunTimers(now);
    }
}

// One pass over the network: broadcasts, the web socket host, sockets joining or leaving the wait
// set, and then sending and reading under the configured model. Joining and leaving come before
// the wait, so a new host is listened to in the same step that first sees it.
void HostManager::ReactorModelStep(int32_t timeoutMs)
{
    SendBroadcasts(TransportClockMs());
    if (WebSocketHost* webSocket = m_ReactorWebSocket.load())
    {
        if (webSocket->IsStopRequested())
        {
            // The pointer is cleared before the acknowledgement, because RemoveHost deletes the
            // host as soon as its wait ends.
            m_ReactorWebSocket.store(nullptr);
            webSocket->AcknowledgeStop();
        }
        else
        {
            webSocket->ServiceStep(TransportClockMs());
        }
    }
    // Sockets of new hosts join the wait set; removing hosts lose their socket and
    // the reactor's reference.
    for (uint8_t i = 0, end = m_HighWater.load(); i < end; ++i)
    {
        HostSlot& slot = m_Slots[i];
        // Read once so that both branches judge the same state, even if a removal begins in
        // between.
        uint32_t state = slot.state.load();
        // The fixed-rate model reads every host in turn and waits on nothing but the
        // wake descriptor.
        if (state == kHostSlotActive && m_Config.reactorModel != 1 && slot.epollRegistered.load() == 0
            && slot.host->GetSocket() != nullptr)
        {
            // Level-triggered: each ready socket is read until it would block, so edge
            // triggering would read the same; the poll model reads only what is ready.
            epoll_event event;
            memset(&event, 0, sizeof(event));
            event.events = EPOLLIN;
            // The slot index comes back with each ready event and leads straight to the host.
            event.data.u64 = i;
            // A socket the wait set refused is not offered again: its host is not read
            // under this model.
            slot.epollRegistered.store(1);
            if (epoll_ctl(m_Epoll, EPOLL_CTL_ADD, slot.host->GetSocket()->GetDescriptor(), &event) != 0)
                LogError(FormatString("Cannot add socket to poll err {%d}", errno));
        }
        else if (state == kHostSlotRemoving && slot.reactorFlag.load() == 1)
        {
            {
                // The protocol lock keeps callers who are working with the host from having its
                // socket closed under them. The socket leaves the wait set before it closes, since
                // the call needs a valid descriptor.
                MutexAutoLock hostLock(slot.host->GetProtocolLock());
                if (slot.host->GetSocket() != nullptr)
                {
                    epoll_ctl(m_Epoll, EPOLL_CTL_DEL, slot.host->GetSocket()->GetDescriptor(), nullptr);
                    slot.host->CloseSocket();
                }
            }
            slot.epollRegistered.store(0);
            // This may delete the host along with its protocol lock, so the locked block above has
            // to end first.
            ReleaseReactorRef(i);
        }
    }
    // If more than 64 descriptors are ready, the rest are reported by the next wait.
    epoll_event ready[64];
    if (m_Config.reactorModel == 1)
    {
        // Fixed rate: every active host's socket is read, then the rest of the
        // ThreadAwakeTimeout is waited out (a wake-up, for a stop or new work, ends it).
        uint32_t started = TransportClockMs();
        for (uint8_t i = 0, end = m_HighWater.load(); i < end; ++i)
        {
            HostSlot& slot = m_Slots[i];
            if (slot.state.load() != kHostSlotActive)
                continue;
            ReadHost(i, started);
        }
        FlushHostSendQueues();
        // If the reads and the flush took 3 ms of a 10 ms timeout, 7 ms are left. When they took
        // longer there is no wait, and the next step follows directly.
        int32_t rest = timeoutMs - static_cast<int32_t>(TransportClockMs() - started);
        if (rest > 0 && epoll_wait(m_Epoll, ready, 64, rest) > 0)
        {
            uint64_t value = 0;
            // Reading resets the eventfd to 0; left unread, it would stay ready and end each later
            // wait at once.
            ssize_t readBytes = read(m_ReactorWake, &value, sizeof(value));
            (void)readBytes;
        }
        return;
    }
    // What the relay upkeep, the web-socket host and the workers queued leaves before
    // the wait, and what the reads below answer leaves at the end of the step.
    FlushHostSendQueues();
    // An error gives -1, for instance when a signal interrupts the wait, and the loop below then
    // doesn't run.
    int count = epoll_wait(m_Epoll, ready, 64, timeoutMs);
    // Taken after the wait, which may have lasted the whole timeout, so packets are not stamped
    // with a time before they came.
    uint32_t now = TransportClockMs();
    for (int r = 0; r < count; ++r)
    {
        if (ready[r].data.u64 == ~0ull)
        {
            uint64_t value = 0;
            ssize_t readBytes = read(m_ReactorWake, &value, sizeof(value));
            (void)readBytes;
            continue;
        }
        // The event may be older than the host's present state, as a removal can begin during the
        // wait; hence the second look at the state below.
        uint8_t index = static_cast<uint8_t>(ready[r].data.u64);
        HostSlot& slot = m_Slots[index];
        if (slot.state.load() != kHostSlotActive)
            continue;
        ReadHost(index, now);
    }
    FlushHostSendQueues();
}

// Reads what one host's socket has to offer and passes each datagram on to a worker through
// OnRoutedDatagram. The protocol lock covers only the receiving, and is released before the
// statistics and before SetHostFailed takes the table lock.
void HostManager::ReadHost(uint8_t index, uint32_t now)
{
    HostSlot& slot = m_Slots[index];
    int32_t received = 0;
    int32_t read = 0;
    bool failed = false;
    {
        MutexAutoLock hostLock(slot.host->GetProtocolLock());
        // The socket may have been closed and the processor may be absent, so both are looked at
        // again under the lock.
        if (slot.host->GetProcessor() == nullptr || slot.host->GetSocket() == nullptr)
            return;
        // Carries the slot, its generation and the read time to the callback, which is static and
        // has no other way to know them.
        RoutedHost routed{this, index, slot.generation, now};
        received = slot.host->GetProcessor()->ReceiveAll(now, &failed, &HostManager::OnRoutedDatagram, &routed, &read);
    }
    // The share is taken with this read counted, before the count shows it.
    UpdateOverflowDropRate(now, static_cast<uint32_t>(received));
    m_ReceivedPackets.fetch_add(static_cast<uint32_t>(received));
    if (!failed)
        return;
    // A socket that fails other than by having nothing to read is done: the next
    // operation that names the host removes it.
    // Said when the call's first receive failed.
    if (read == 0)
        PrintToLog("io: socket error, host {%d} will be closed\n", int32_t(index));
    SetHostFailed(index);
}

void HostManager::OnRoutedDatagram(void* context, uint8_t worker, const uint8_t* data, size_t length,
    const sockaddr* from, uint32_t fromLength)
{
    // The generation travels with the packet because a worker handles it later, when the slot may
    // already belong to another host.
    const RoutedHost* routed = static_cast<const RoutedHost*>(context);
    routed->manager->m_WorkerPool->PostReceivedPacket(worker, routed->slot, routed->generation, routed->now, data, length,
        from, fromLength);
}

void HostManager::RunWorkerTimer(uint8_t, TimerList list, TimerNode& node, uint32_t now)
{
    // Only the worker that drops the host's reference takes its entries off its wheel,
    // and it does so in its task step, after this: the host is alive here.
    uint32_t index = node.owner >> 16;
    // The upper half of the owner is the slot index: 0x00020015 leads to slot 2. A host being
    // removed no longer runs timers, although its entries stay on the wheel until
    // ReleaseRemovedHost takes them off.
    if (index >= m_HighWater.load() || m_Slots[index].state.load() != kHostSlotActive)
        return;
    TransportHost* host = m_Slots[index].host;
    MutexAutoLock hostLock(host->GetProtocolLock());
    if (HostPacketProcessor* processor = host->GetProcessor())
        processor->RunWorkerTimer(list, node, now);
}

// The worker's half of receiving: finds the host the reactor read the datagram for and lets its
// processor decode it. Both the time of handling and the time of arrival are passed on, as the
// packet may have waited in the worker's queue.
void HostManager::ProcessReceivedPacket(uint8_t, const ReceivedPacket& packet, uint32_t now)
{
    uint32_t index = static_cast<uint32_t>(packet.hostId);
    if (index >= m_HighWater.load())
        return;
    HostSlot& slot = m_Slots[index];
    // A datagram of an earlier host of the slot, or of one that is going, is dropped.
    if (slot.state.load() != kHostSlotActive || slot.generation != packet.hostGeneration)
        return;
    MutexAutoLock hostLock(slot.host->GetProtocolLock());
    if (HostPacketProcessor* processor = slot.host->GetProcessor())
        processor->HandleReceivedDatagram(packet.bytes.data(), packet.bytes.size(),
            reinterpret_cast<const sockaddr*>(packet.address), packet.addressLength, now, packet.receiveTime);
}

// Doubles as the way a worker learns of a removal. A task whose slot is not active goes to
// ReleaseRemovedHost whatever its connection or generation; only for an active host are those
// compared.
void HostManager::RunWorkerTask(uint8_t worker, const TransportTask& task, uint32_t now)
{
    uint32_t index = static_cast<uint32_t>(task.hostId);
    if (index >= m_HighWater.load())
        return;
    HostSlot& slot = m_Slots[index];
    if (slot.state.load() != kHostSlotActive)
    {
        ReleaseRemovedHost(worker, index);
        return;
    }
    // Connection 0 names no connection, so such a task serves only to bring the worker to the
    // slot. A task of an earlier generation belongs to a host that is gone.
    if (task.connectionId == 0 || task.hostGeneration != slot.generation)
        return;
    MutexAutoLock hostLock(slot.host->GetProtocolLock());
    if (HostPacketProcessor* processor = slot.host->GetProcessor())
        processor->RunTask(task, now);
}

// Gives up this worker's share in a host being removed. Later tasks for the same slot find the
// flag already 0 and return, so it happens once per worker.
void HostManager::ReleaseRemovedHost(uint8_t worker, uint32_t index)
{
    HostSlot& slot = m_Slots[index];
    if (slot.state.load() != kHostSlotRemoving || worker >= slot.workerCount || slot.workerFlags[worker].load() != 1)
        return;
    {
        // The worker's connections are taken off its wheel before its reference is dropped.
        // Otherwise the wheel could keep entries of a deleted host. The block ends before the
        // release, which may destroy the lock itself.
        MutexAutoLock hostLock(slot.host->GetProtocolLock());
        if (HostPacketProcessor* processor = slot.host->GetProcessor())
            processor->ReleaseWorkerConnections(worker, m_WorkerPool->GetWheel(worker));
    }
    // May free the slot and its host.
    ReleaseWorkerRef(static_cast<uint8_t>(index), worker);
}

// Tells the application about connections that can take messages again, at the end of a worker's
// pass. Each worker looks only at its own connections, so a notification is taken by one worker.
void HostManager::FinishWorkerPass(uint8_t worker)
{
    for (uint8_t i = 0, end = m_HighWater.load(); i < end; ++i)
    {
        HostSlot& slot = m_Slots[i];
        if (slot.state.load() != kHostSlotActive)
            continue;
        TransportHost* host = slot.host;
        MutexAutoLock hostLock(host->GetProtocolLock());
        HostPacketProcessor* processor = host->GetProcessor();
        if (processor == nullptr)
            continue;
        // Connection ids start at 1; 0 is what the connect functions return for failure.
        for (uint16_t id = 1; id < host->GetSlotCount(); ++id)
        {
            // The worker is compared first, because TakeSendableNotification takes the request
            // away. The callback runs with the host's protocol lock held, so a slow one holds up
            // callers and the reactor on this host.
            if (host->GetSlot(id).worker == worker && processor->TakeSendableNotification(id))
                m_Config.connectionSendable(static_cast<int32_t>(i), id);
        }
    }
    if (StepObserver observer = m_StepObserver.load())
        observer();
}

// Takes one event from a host and splits it into the caller's output values. Only a data event
// fills the buffer; a broadcast is kept in the processor for its two getters, and other types
// carry just an error byte. A data event that doesn't fit is put back.
int32_t HostManager::PopHostEvent(TransportHost& host, int32_t& connectionId, int32_t& channelId, uint8_t* buffer,
    int32_t bufferSize, int32_t& received, uint8_t& error)
{
    // The caller hands the error byte in cleared; one still holding an earlier
    // answer is told so, and cleared.
    if (error != kTransportOk)
    {
        LogMessage("Before call Receive function, error should be set to OK", 0, "", 0, kLogModeWarning);
        error = kTransportOk;
    }
    received = 0;
    MutexAutoLock hostLock(host.GetProtocolLock());
    HostPacketProcessor* processor = host.GetProcessor();
    if (processor == nullptr)
        return kNothingEvent;
    // A broadcast event stays for the discovery getters until the host's next receive.
    processor->ReleaseCurrentEvent();
    TransportEventRecord event;
    if (!processor->PopEvent(event))
        return kNothingEvent;
    connectionId = event.connectionId;
    channelId = event.channel;
    received = static_cast<int32_t>(event.data.size());
    if (event.type == kBroadcastEvent)
    {
        // The size is reported as 0 because nothing is copied here. GetBroadcastConnectionMessage
        // delivers the bytes, and GetBroadcastConnectionInfo the sender.
        received = 0;
        processor->SetCurrentBroadcast(std::move(event));
        return kBroadcastEvent;
    }
    if (event.type != kDataEvent)
    {
        error = event.error;
        received = 0;
        return event.type;
    }
    // A message of 1500 bytes with a buffer of 1024 returns a data event with received = 1500 and
    // the too-long error, and copies nothing.
    if (buffer == nullptr || bufferSize < received)
    {
        // Kept, however often it is refused, for a receive with a buffer large
        // enough: the script learns the size it needs from this answer.
        event.refused = true;
        error = kTransportMessageTooLong;
        processor->ReturnDataEvent(std::move(event));
        return kDataEvent;
    }
    if (received > 0)
        memcpy(buffer, event.data.data(), event.data.size());
    // A reassembled message goes back to its allocator with the event.
    if (!event.data.IsInAllocator())
        m_Pools.received.Give(event.data.TakeHeapBuffer());
    return kDataEvent;
}

// Polls all hosts for one event, the web socket host first and then the table in turn. hostId is
// written only with an event.
int32_t HostManager::Receive(int32_t& hostId, int32_t& connectionId, int32_t& channelId, uint8_t* buffer,
    int32_t bufferSize, int32_t& received, uint8_t& error)
{
    // The error byte is the caller's until a host looks at it (PopHostEvent).
    received = 0;
    if (WebSocketHost* webSocket = m_WebSocketHost.load())
    {
        int32_t type = webSocket->Receive(connectionId, channelId, buffer, bufferSize, received, error);
        if (type != kNothingEvent)
        {
            hostId = kWebSocketHostId;
            return type;
        }
    }
    uint32_t highWater = m_HighWater.load();
    // The cursor remembers where the last call stopped. It may lie at or beyond the mark, and is
    // then put back to the start.
    if (m_ReceiveCursor >= highWater)
        m_ReceiveCursor = 0;
    // With a mark of 3 and the cursor at 2, the slots are visited as 2, 0, 1. A mark of 0 skips
    // the loop, and with it the division by 0.
    for (uint32_t step = 0; step < highWater; ++step)
    {
        uint32_t index = (m_ReceiveCursor + step) % highWater;
        HostSlot& slot = m_Slots[index];
        if (slot.state.load() != kHostSlotActive)
            continue;
        int32_t type = PopHostEvent(*slot.host, connectionId, channelId, buffer, bufferSize, received, error);
        if (type == kNothingEvent)
            continue;
        hostId = static_cast<int32_t>(index);
        // The next call starts behind the host that just answered, so a host with many events
        // can't keep the others waiting.
        m_ReceiveCursor = (index + 1) % highWater;
        return type;
    }
    return kNothingEvent;
}

// Same result as Receive, but for one named host, and the error byte is reset on entry, so an
// error left from an earlier call brings no warning.
int32_t HostManager::ReceiveFromHost(int32_t hostId, int32_t& connectionId, int32_t& channelId, uint8_t* buffer,
    int32_t bufferSize, int32_t& received, uint8_t& error)
{
    error = kTransportOk;
    // The host answers into values of its own: the caller's are written only with an
    // event, so that a receive that ends with none (after dropping a message no buffer
    // took) leaves them as they were.
    int32_t connection = 0;
    int32_t channel = 0;
    int32_t size = 0;
    int32_t type = kNothingEvent;
    if (hostId == kWebSocketHostId)
    {
        WebSocketHost* webSocket = m_WebSocketHost.load();
        if (webSocket == nullptr)
        {
            LogError(EngineString("web socket host doesn't exist"));
            error = kTransportWrongHost;
            return kNothingEvent;
        }
        // The host's error is passed on only with an event; a call that yields none reports the ok
        // set above.
        uint8_t hostError = kTransportOk;
        type = webSocket->Receive(connection, channel, buffer, bufferSize, size, hostError);
        if (type != kNothingEvent)
            error = hostError;
    }
    else
    {
        TransportHost* host = FindHost(hostId, error);
        if (host == nullptr)
            return kNothingEvent;
        type = PopHostEvent(*host, connection, channel, buffer, bufferSize, size, error);
    }
    if (type != kNothingEvent)
    {
        connectionId = connection;
        channelId = channel;
        received = size;
    }
    return type;
}

// Checks the size, then the host, then the ids, and queues the message. True means accepted into
// the queue, not that a packet has left.
bool HostManager::Send(int32_t hostId, int32_t connectionId, int32_t channelId, const uint8_t* data, int32_t size,
    uint8_t& error)
{
    error = kTransportOk;
    // The size is cast to 16 bits further down, so the limit has to be tested while it still has
    // 32. A negative size gets the same too-long error.
    if (size > kMaxMessageSize || size < 0)
    {
        LogError(FormatString("Max message size cannot be greater than %d", kMaxMessageSize));
        error = kTransportMessageTooLong;
        return false;
    }
    if (size == 0)
    {
        LogError(EngineString("Cannot send message of 0 bytes length"));
        error = kTransportBadMessage;
        return false;
    }
    if (hostId == kWebSocketHostId)
    {
        WebSocketHost* webSocket = m_WebSocketHost.load();
        if (webSocket == nullptr)
        {
            LogError(EngineString("web socket host doesn't exist"));
            error = kTransportWrongHost;
            return false;
        }
        if (connectionId < 0 || connectionId > 0xffff || channelId < 0 || channelId > 0xff)
        {
            error = connectionId < 0 || connectionId > 0xffff ? kTransportWrongConnection : kTransportWrongChannel;
            return false;
        }
        bool sent = webSocket->Send(static_cast<uint16_t>(connectionId), static_cast<uint8_t>(channelId), data,
            static_cast<uint16_t>(size), error);
        // The reactor services the web socket host, so it is woken to send now; otherwise the data
        // could wait for the end of its timeout.
        WakeReactor();
        return sent;
    }
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    // Ids beyond 16 and 8 bits are refused rather than cut down: channel 256 is not
    // channel 0, and the message would reach the peer on a channel it was not sent on.
    if (connectionId < 0 || connectionId > 0xffff || channelId < 0 || channelId > 0xff)
    {
        error = connectionId < 0 || connectionId > 0xffff ? kTransportWrongConnection : kTransportWrongChannel;
        return false;
    }
    // The message joins the connection's queue and the connection's worker packs
    // it, with whatever else was sent before it ran, into as few packets as hold it.
    MutexAutoLock hostLock(host->GetProtocolLock());
    if (!host->GetProcessor()->Queue(static_cast<uint16_t>(connectionId), static_cast<uint8_t>(channelId), data,
            static_cast<uint16_t>(size), error))
        return false;
    // The message is already in the queue, so a flush that can't be requested doesn't turn the
    // result into a failure; its error goes into a separate byte and the caller's stays as it was.
    uint8_t flushError = kTransportOk;
    host->RequestFlush(static_cast<uint16_t>(connectionId), flushError);
    return true;
}

// Returns the new connection's id, or 0 with the error byte set. The work is done under the host's
// protocol lock for table hosts, while the web socket host relies on the reactor being woken.
int32_t HostManager::Connect(int32_t hostId, const char* address, int32_t port, int32_t exceptionId, uint8_t& error)
{
    error = kTransportOk;
    if (hostId == kWebSocketHostId)
    {
        WebSocketHost* webSocket = m_WebSocketHost.load();
        if (webSocket == nullptr)
        {
            LogError(EngineString("web socket host doesn't exist"));
            error = kTransportWrongHost;
            return 0;
        }
        // Exception configurations belong to table hosts; here only the default, 0, is accepted.
        if (exceptionId != 0)
        {
            LogError(EngineString("Web socket doesn't support exception connections"));
            error = kTransportWrongConnection;
            return 0;
        }
        uint16_t id = webSocket->Connect(address, static_cast<uint16_t>(port), error);
        WakeReactor();
        return id;
    }
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return 0;
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->Connect(address, static_cast<uint16_t>(port), static_cast<uint16_t>(exceptionId), error);
}

// Ids are checked against 16 bits before the cast, as 65537 would otherwise close connection 1.
bool HostManager::Disconnect(int32_t hostId, int32_t connectionId, uint8_t& error)
{
    error = kTransportOk;
    if (hostId == kWebSocketHostId)
    {
        WebSocketHost* webSocket = m_WebSocketHost.load();
        if (webSocket == nullptr)
        {
            LogError(EngineString("web socket host doesn't exist"));
            error = kTransportWrongHost;
            return false;
        }
        if (connectionId < 0 || connectionId > 0xffff)
        {
            error = kTransportWrongOperation;
            return false;
        }
        bool done = webSocket->Disconnect(static_cast<uint16_t>(connectionId), error);
        WakeReactor();
        return done;
    }
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    if (connectionId < 0 || connectionId > 0xffff)
    {
        error = kTransportWrongConnection;
        return false;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->Disconnect(static_cast<uint16_t>(connectionId), error);
}


namespace
{
// The size checks of messages that reach a host: 1 to 65527 bytes.
bool CheckMessageSize(int32_t size, uint8_t& error)
{
    // The negative test shares this branch, so the test for 0 below is left with exactly one
    // value.
    if (size > HostManager::kMaxMessageSize || size < 0)
    {
        LogError(FormatString("Max message size cannot be greater than %d", HostManager::kMaxMessageSize));
        error = kTransportMessageTooLong;
        return false;
    }
    if (size == 0)
    {
        LogError(EngineString("Cannot send message of 0 bytes length"));
        error = kTransportBadMessage;
        return false;
    }
    return true;
}
} // namespace

// First step of a multicast: the message and its channel are handed to the host once,
// SendMulticast then names one receiver per call, and FinishSendMulticast ends it. The protocol
// lock is taken anew by each call and not held between them, so other work on the host can come in
// between.
bool HostManager::StartSendMulticast(int32_t hostId, int32_t channelId, const uint8_t* data, int32_t size,
    uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    // The host is looked up before the size is judged, so a wrong id is what gets reported when
    // both are bad.
    if (host == nullptr || !CheckMessageSize(size, error))
        return false;
    if (channelId < 0 || channelId > 0xff)
    {
        error = kTransportWrongChannel;
        return false;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->StartSendMulticast(static_cast<uint8_t>(channelId), data, static_cast<uint16_t>(size), error);
}

// Takes no data, only a connection, because the message was given with StartSendMulticast.
bool HostManager::SendMulticast(int32_t hostId, int32_t connectionId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    if (connectionId < 0 || connectionId > 0xffff)
    {
        error = kTransportWrongChannel;
        return false;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->SendMulticast(static_cast<uint16_t>(connectionId), error);
}

bool HostManager::FinishSendMulticast(int32_t hostId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->FinishSendMulticast(error);
}

// The values keep their bits when they become unsigned, so -1 is stored as 0xFFFFFFFF.
void HostManager::SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion,
    uint8_t& error)
{
    error = kTransportOk;
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return;
    MutexAutoLock hostLock(host->GetProtocolLock());
    host->SetBroadcastCredentials(static_cast<uint32_t>(key), static_cast<uint32_t>(version),
        static_cast<uint32_t>(subversion));
}

// Gives the address and port of the sender of the broadcast that PopHostEvent set aside. It works
// only between the receive that returned the broadcast event and the host's next receive, which
// releases it. Without one, the string is empty and the port 0.
EngineString HostManager::GetBroadcastConnectionInfo(int32_t hostId, int32_t& port, uint8_t& error)
{
    port = 0;
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return EngineString();
    MutexAutoLock hostLock(host->GetProtocolLock());
    const TransportEventRecord* event = host->GetProcessor() != nullptr ? host->GetProcessor()->GetCurrentBroadcast() : nullptr;
    if (event == nullptr || event->address.empty())
    {
        LogError(EngineString("No diecovery message received"));
        error = kTransportWrongOperation;
        return EngineString();
    }
    // The array is zeroed and one byte less than its size is offered, so the text ends with a zero
    // even at full length.
    char text[256] = {};
    networking::GetLiteralNameInfo(reinterpret_cast<const sockaddr*>(event->address.data()),
        static_cast<uint32_t>(event->address.size()), text, 255, port);
    return EngineString(text);
}

// Copies the payload of the broadcast last returned by a receive. It can be called again, for
// example with a larger buffer, since the event stays in place.
void HostManager::GetBroadcastConnectionMessage(int32_t hostId, uint8_t* buffer, int32_t bufferSize, int32_t& received,
    uint8_t& error)
{
    received = 0;
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return;
    MutexAutoLock hostLock(host->GetProtocolLock());
    const TransportEventRecord* event = host->GetProcessor() != nullptr ? host->GetProcessor()->GetCurrentBroadcast() : nullptr;
    if (event == nullptr)
    {
        LogError(EngineString("No diecovery message received"));
        error = kTransportWrongOperation;
        return;
    }
    // Set before the buffer is judged, so a refused caller learns the size it needs.
    received = static_cast<int32_t>(event->data.size());
    if (buffer == nullptr || bufferSize < received)
    {
        error = kTransportMessageTooLong;
        return;
    }
    if (received > 0)
        memcpy(buffer, event->data.data(), event->data.size());
}

// Prepares the discovery packet and hands it to the reactor, which sends it from SendBroadcasts.
// The host named here gives only its port for the packet; the broadcasts leave through a socket of
// their own. Nothing is published before all checks have passed.
bool HostManager::StartBroadcastDiscovery(int32_t hostId, int32_t port, int32_t key, int32_t version,
    int32_t subversion, const uint8_t* payload, int32_t payloadSize, int32_t interval, uint8_t& error)
{
    MutexAutoLock lock(m_TableLock);
    error = kTransportOk;
    if (port <= 0 || port >= 0xffff || key < 0 || version < 0 || subversion < 0)
    {
        LogError(EngineString("check parameters, all parameters should be > 0 and broadcastPort < 0xFFFF, key, "
                              "version, subversion < 0xFFFFFFFF"));
        error = kTransportWrongOperation;
        return false;
    }
    if (!CheckHost(hostId))
    {
        error = kTransportWrongHost;
        return false;
    }
    if (m_BroadcastCount.load() <= 0)
    {
        LogError(EngineString("By some reason host doesn't have broadcast addreses"));
        error = kTransportWrongOperation;
        return false;
    }
    // Without a payload, or with a negative size, the broadcast consists of its header alone.
    if (payload == nullptr || payloadSize < 0)
        payloadSize = 0;
    // Both operands are made signed, because an unsigned difference would wrap to a huge limit if
    // the packet size were smaller than the header.
    if (payloadSize > static_cast<int32_t>(m_Config.maxPacketSize) - static_cast<int32_t>(kBroadcastHeaderLength))
    {
        LogError(EngineString("Broadcast message is too long to be sent"));
        error = kTransportMessageTooLong;
        return false;
    }
    BroadcastDiscovery* discovery = m_Discovery.load();
    // Stop requested is not idle yet: the reactor may still be using the packet, which is
    // rewritten below. A restart right after a stop can therefore be refused until the reactor has
    // made a step.
    if (discovery != nullptr && discovery->state.load() != BroadcastDiscovery::kIdle)
    {
        LogError(EngineString(
            "Broadcast discovery has been already running. Stop discovery first before repeat this call"));
        error = kTransportWrongOperation;
        return false;
    }
    // The object and its socket are made once and kept until the destructor; later starts reuse
    // them with a new packet.
    if (discovery == nullptr)
    {
        discovery = QUARN_NEW(BroadcastDiscovery, kMemQnet)();
        discovery->socket = QUARN_NEW(networking::UdpSocket, kMemQnet)(true);
        const char* refusal = nullptr;
        if (discovery->socket->GetDescriptor() < 0)
            refusal = "Cannot open broadcasting socket";
        else if (!discovery->socket->SetBroadcast())
            refusal = "Cannot set broadcast option for socket";
        // The new discovery was not published yet, so it can be deleted here without the reactor
        // having seen it.
        if (refusal != nullptr)
        {
            LogError(EngineString(refusal));
            QuarnDelete(discovery->socket, kMemQnet);
            QuarnDelete(discovery, kMemQnet);
            error = kTransportNoResources;
            return false;
        }
    }
    TransportHost* host = m_Slots[hostId].host;
    discovery->port = htons(static_cast<uint16_t>(port));
    // Counted from now, so the first broadcast leaves after one interval and not at once.
    discovery->lastBroadcast = TransportClockMs();
    discovery->interval = static_cast<uint32_t>(interval);
    discovery->packet.clear();
    discovery->packet.resize_initialized(kBroadcastHeaderLength + static_cast<size_t>(payloadSize), true);
    int32_t hostPort = host->GetPort();
    BuildBroadcast(discovery->packet.data(), discovery->packet.size(), static_cast<uint16_t>(hostPort > 0 ? hostPort : 0),
        static_cast<uint32_t>(key), static_cast<uint32_t>(version), static_cast<uint32_t>(subversion), payload,
        static_cast<size_t>(payloadSize));
    // On a restart the reactor already knows the object and waits for its state, so the packet
    // must be complete before the state says running. On the first start it is the pointer stored
    // afterwards that makes it visible.
    AtomicFullFence();
    discovery->state.store(BroadcastDiscovery::kRunning);
    m_Discovery.store(discovery);
    RestartReceiveStatistics();
    WakeReactor();
    return true;
}

// Only asks for the stop and returns; the reactor carries it out at its next step that has
// broadcast addresses.
void HostManager::StopBroadcastDiscovery()
{
    BroadcastDiscovery* discovery = m_Discovery.load();
    if (discovery == nullptr)
    {
        LogError(EngineString("Broadcasting socket doesn't exist"));
        return;
    }
    uint32_t expected = BroadcastDiscovery::kRunning;
    // The exchange acts on a running discovery only. An idle one stays idle, and a second request
    // changes nothing.
    discovery->state.compare_exchange_strong(expected, BroadcastDiscovery::kStopRequested);
}

bool HostManager::IsBroadcastDiscoveryRunning() const
{
    BroadcastDiscovery* discovery = m_Discovery.load();
    // A stop that the reactor has not carried out yet still counts as running, which matches when
    // StartBroadcastDiscovery refuses.
    return discovery != nullptr && discovery->state.load() != BroadcastDiscovery::kIdle;
}

// Replaces the addresses found at construction. A count outside 0 to 16 is cut to that range, so
// 20 addresses store the first 16.
void HostManager::SetBroadcastAddresses(const uint32_t* addresses, int32_t count)
{
    MutexAutoLock lock(m_TableLock);
    if (count < 0)
        count = 0;
    if (count > 16)
        count = 16;
    // The count reads 0 while the entries change, so a broadcast pass that begins meanwhile sends
    // nothing instead of using a half-written list.
    m_BroadcastCount.store(0);
    for (int32_t i = 0; i < count; ++i)
        m_BroadcastAddresses[i] = addresses[i];
    m_BroadcastCount.store(count);
}

// Queues like Send but asks for no flush, so several messages can be collected before
// SendQueuedMessages sends them together. The web socket host has no such split and goes through
// Send.
bool HostManager::QueueMessageForSending(int32_t hostId, int32_t connectionId, int32_t channelId, const uint8_t* data,
    int32_t size, uint8_t& error)
{
    error = kTransportOk;
    if (hostId == kWebSocketHostId)
        return Send(hostId, connectionId, channelId, data, size, error);
    if (!CheckMessageSize(size, error))
        return false;
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    if (connectionId < 0 || connectionId > 0xffff || channelId < 0 || channelId > 0xff)
    {
        error = connectionId < 0 || connectionId > 0xffff ? kTransportWrongConnection : kTransportWrongChannel;
        return false;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->GetProcessor()->Queue(static_cast<uint16_t>(connectionId), static_cast<uint8_t>(channelId), data,
        static_cast<uint16_t>(size), error);
}

// Second half of queueing. SendQueued reports nothing back, so true says only that the connection
// was there.
bool HostManager::SendQueuedMessages(int32_t hostId, int32_t connectionId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    if (connectionId < 0 || connectionId > 0xffff || !host->IsConnected(static_cast<uint16_t>(connectionId)))
    {
        error = kTransportWrongConnection;
        return false;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    host->GetProcessor()->SendQueued(static_cast<uint16_t>(connectionId), TransportClockMs());
    return true;
}

// Counts events not yet received on this host. A return of 0 can also mean a wrong host, which the
// error byte tells apart.
uint32_t HostManager::GetIncomingMessageQueueSize(int32_t hostId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr || host->GetProcessor() == nullptr)
        return 0;
    return host->GetProcessor()->GetQueuedEventCount();
}

// The figure covers the whole host, not one connection.
uint32_t HostManager::GetOutgoingMessageQueueSize(int32_t hostId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr || host->GetProcessor() == nullptr)
        return 0;
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->GetProcessor()->GetOutgoingInUse();
}

// Leaves a request that FinishWorkerPass answers through the connectionSendable callback, on a
// worker and not in this call.
bool HostManager::NotifyConnectionSendable(int32_t hostId, int32_t connectionId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return false;
    if (connectionId < 0 || connectionId > 0xffff)
    {
        error = kTransportWrongConnection;
        return false;
    }
    if (!host->NotifyConnectionSendable(static_cast<uint16_t>(connectionId), error))
        return false;
    // The connection's worker looks at the request at the end of each pass.
    if (m_ThreadsStarted)
        m_WorkerPool->WakeAllWorkers();
    return true;
}

int32_t HostManager::ConnectEndPoint(int32_t hostId, const uint8_t* address, int32_t length, int32_t exceptionId,
    uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return 0;
    // Stays 0 for a null or too short address, which then fails the family test below. The bytes
    // are copied because the caller's array need not be aligned for a 16-bit read.
    uint16_t family = 0;
    if (address != nullptr && length >= 2)
        memcpy(&family, address, sizeof(family));
    if (family != AF_INET && family != AF_INET6)
    {
        LogMessage("Invalid sockaddr object", 0, "", 0, kLogModeWarning);
        error = kTransportWrongOperation;
        return 0;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->ConnectEndPoint(address, static_cast<uint32_t>(length), static_cast<uint16_t>(exceptionId), error);
}

// Returns nothing, so the error byte is the only sign of how the attempt went.
void HostManager::ConnectAsNetworkHost(int32_t hostId, const char* address, int32_t port, uint64_t networkId,
    uint64_t sourceId, uint16_t nodeId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
    {
        LogError(EngineString("Host doesn't exist"));
        error = kTransportWrongChannel;
        return;
    }
    MutexAutoLock hostLock(host->GetProtocolLock());
    host->ConnectAsNetworkHost(address, static_cast<uint16_t>(port), networkId, sourceId, nodeId, error);
}

void HostManager::DisconnectNetworkHost(int32_t hostId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return;
    MutexAutoLock hostLock(host->GetProtocolLock());
    host->DisconnectNetworkHost(error);
}

// A missing host answers with a disconnect event, not with none, so a caller polling for relay
// events sees an end; the error byte holds the reason.
int32_t HostManager::ReceiveRelayEventFromHost(int32_t hostId, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return kDisconnectEvent;
    MutexAutoLock hostLock(host->GetProtocolLock());
    return host->ReceiveRelayEvent();
}

// The relay variant of Connect, with the peer's network identity and a bandwidth of its own. It
// returns 0 when the host isn't found.
int32_t HostManager::ConnectToNetworkPeer(int32_t hostId, const char* address, int32_t port, int32_t exceptionId,
    int32_t relaySlot, uint64_t networkId, uint64_t sourceId, uint16_t nodeId, int32_t bytesPerSecond,
    float bucketFactor, uint8_t& error)
{
    TransportHost* host = FindHost(hostId, error);
    if (host == nullptr)
        return 0;
    MutexAutoLock hostLock(host->GetProtocolLock());
    // A negative rate becomes 0 here; cast directly, -1 would ask for 4294967295 bytes per second.
    return host->ConnectToNetworkPeer(address, static_cast<uint16_t>(port), static_cast<uint16_t>(exceptionId),
        static_cast<uint16_t>(relaySlot), networkId, sourceId, nodeId,
        bytesPerSecond > 0 ? static_cast<uint32_t>(bytesPerSecond) : 0u, bucketFactor, error);
}

// Stores the count given, replacing the previous one. Directions are 0 and 1 and indices 0 to 254;
// a call outside them is ignored without an error.
void HostManager::SetPacketStat(int32_t direction, int32_t index, int32_t count)
{
    if (direction < 0 || direction > 1 || index < 0 || index > 254)
        return;
    m_PacketStats[direction][index] = static_cast<uint32_t>(count);
}
} // namespace qnet

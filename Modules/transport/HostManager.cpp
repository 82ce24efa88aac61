#include "Modules/transport/HostManager.h"

#include "Modules/networking/SocketAddress.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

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

HostManager* g_HostManager = nullptr;
} // namespace

HostManager::HostManager(const GlobalConfig& config) : m_Config(config)
{
    m_SlotCount = static_cast<uint8_t>(m_Config.maxHosts & 0xff);
    m_WorkerCount = m_Config.threadPoolSize;
    m_Slots = static_cast<HostSlot*>(
        MallocWithLabel(sizeof(HostSlot) * (m_SlotCount > 0 ? m_SlotCount : 1), 16, kMemQnet, kMemoryOptionNullAllowed));
    if (m_Slots != nullptr)
    {
        for (uint8_t i = 0; i < m_SlotCount; ++i)
        {
            HostSlot* slot = new (&m_Slots[i]) HostSlot();
            slot->workerCount = m_WorkerCount;
            slot->workerFlags = static_cast<std::atomic<uint32_t>*>(
                MallocWithLabel(sizeof(std::atomic<uint32_t>) * m_WorkerCount, 16, kMemQnet));
            for (uint32_t w = 0; w < m_WorkerCount; ++w)
                new (&slot->workerFlags[w]) std::atomic<uint32_t>(0);
        }
    }
    m_BroadcastCount = networking::GetBroadcastAddresses(m_BroadcastAddresses, 16);
    m_Initialised = m_Slots != nullptr;
}

HostManager::~HostManager()
{
    if (m_Slots != nullptr)
    {
        for (uint8_t i = 0; i < m_SlotCount; ++i)
        {
            HostSlot& slot = m_Slots[i];
            if (i < m_HighWater && slot.host != nullptr)
                QuarnDelete(slot.host, kMemQnet);
            FreeWithLabel(slot.workerFlags, kMemQnet);
            slot.~HostSlot();
        }
        FreeWithLabel(m_Slots, kMemQnet);
    }
    m_Initialised = false;
}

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

int32_t HostManager::AddHost(const HostTopology& topology, const char* address, uint16_t port)
{
    MutexAutoLock lock(m_TableLock);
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
    if (!CheckPacketSizes(topology) || !ValidateHostTopology(topology))
        return -1;

    TransportHost* host = QUARN_NEW(TransportHost, kMemQnet)(topology, this);
    if (!host->Initialise(address, port))
    {
        QuarnDelete(host, kMemQnet);
        return -1;
    }
    int32_t chosen = -1;
    for (uint8_t i = 0; i < m_HighWater; ++i)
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
        chosen = m_HighWater++;
    }
    HostSlot& slot = m_Slots[chosen];
    uint32_t expected = 0;
    slot.reactorFlag.compare_exchange_strong(expected, 1);
    for (uint32_t w = 0; w < slot.workerCount; ++w)
    {
        expected = 0;
        slot.workerFlags[w].compare_exchange_strong(expected, 1);
    }
    m_LiveHosts.fetch_add(1);
    host->SetHostId(chosen);
    host->SetGeneration(slot.generation);
    slot.epollRegistered.store(0);
    slot.host = host;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    slot.state.store(kHostSlotActive);
    return chosen;
}

bool HostManager::RemoveHost(int32_t hostId)
{
    MutexAutoLock lock(m_TableLock);
    if (hostId == kWebSocketHostId)
        return true;
    uint32_t index = static_cast<uint32_t>(hostId);
    uint32_t state = index < m_HighWater ? m_Slots[index].state.load() : kHostSlotFree;
    if (index >= m_HighWater || (state != kHostSlotActive && state != kHostSlotFailed))
    {
        LogError(FormatString("host id {%d} out of bound or host has been already removed", hostId));
        return false;
    }
    uint8_t slot = static_cast<uint8_t>(index);
    m_Slots[slot].state.store(kHostSlotRemoving);
    // No reactor thread or worker runs yet to let go of the host: their references
    // are released here, which frees the slot once the last one is gone.
    for (uint32_t w = 0; w < m_WorkerCount; ++w)
        ReleaseWorkerRef(slot, static_cast<uint8_t>(w));
    ReleaseReactorRef(slot);
    return true;
}

TransportHost* HostManager::FindHost(int32_t hostId, uint8_t& error)
{
    error = kTransportOk;
    if (hostId == kWebSocketHostId)
    {
        LogError(EngineString("web socket host doesn't exist"));
        error = kTransportWrongHost;
        return nullptr;
    }
    uint32_t index = static_cast<uint32_t>(hostId);
    if (index >= m_HighWater)
    {
        LogError(FormatString("host id out of bound id {%d} max id should be greater 0 and less than {%d}", hostId, m_HighWater));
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

void HostManager::SetHostFailed(uint8_t slot)
{
    MutexAutoLock lock(m_TableLock);
    HostSlot& entry = m_Slots[slot];
    if (entry.state.load() == kHostSlotRemoving && entry.host != nullptr && entry.host->GetSocket() != nullptr)
        return;
    entry.epollRegistered.store(0);
    entry.state.store(kHostSlotFailed);
}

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
    if (entry.state.load() == kHostSlotFree)
        return;
    QuarnDelete(entry.host, kMemQnet);
    entry.host = nullptr;
    ++entry.generation;
    entry.epollRegistered.store(0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_LiveHosts.fetch_sub(1);
    entry.state.store(kHostSlotFree);
}

void HostManager::ReleaseReactorRef(uint8_t slot)
{
    uint32_t expected = 1;
    if (!m_Slots[slot].reactorFlag.compare_exchange_strong(expected, 0))
        return;
    MutexAutoLock lock(m_TableLock);
    FreeSlotIfReleased(slot);
}

void HostManager::ReleaseWorkerRef(uint8_t slot, uint8_t worker)
{
    uint32_t expected = 1;
    if (worker >= m_Slots[slot].workerCount || !m_Slots[slot].workerFlags[worker].compare_exchange_strong(expected, 0))
        return;
    MutexAutoLock lock(m_TableLock);
    FreeSlotIfReleased(slot);
}

uint8_t HostManager::AssignWorker(int32_t, uint16_t)
{
    if (m_WorkerCount == 0)
        return kNoWorker;
    return static_cast<uint8_t>(m_NextWorker++ % m_WorkerCount);
}

void HostManager::PostTask(uint8_t, const TransportTask& task)
{
    MutexAutoLock lock(m_TaskLock);
    m_PendingTasks.push_back(task);
}

std::vector<TransportTask> HostManager::TakePendingTasks()
{
    MutexAutoLock lock(m_TaskLock);
    std::vector<TransportTask> tasks;
    tasks.swap(m_PendingTasks);
    return tasks;
}

bool QNetTransportInit(const GlobalConfig* config)
{
    if (g_HostManager != nullptr)
        return true;
    GlobalConfig validated;
    if (!ValidateGlobalConfig(config != nullptr ? *config : GlobalConfig(), validated))
        return false;
    g_HostManager = QUARN_NEW(HostManager, kMemQnet)(validated);
    return true;
}

void QNetTransportShutdown()
{
    if (g_HostManager == nullptr)
        return;
    QuarnDelete(g_HostManager, kMemQnet);
    g_HostManager = nullptr;
}

bool QNetTransportIsStarted()
{
    return g_HostManager != nullptr && g_HostManager->IsInitialised();
}

HostManager* GetQNetTransportHostManager()
{
    return g_HostManager;
}
} // namespace qnet

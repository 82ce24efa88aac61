#pragma once

#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportHost.h"
#include "Runtime/threads/Mutex.h"

#include <atomic>
#include <cstdint>
#include <vector>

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

class HostManager : public ConnectionTaskSink
{
public:
    // 'config' has passed ValidateGlobalConfig.
    explicit HostManager(const GlobalConfig& config);
    ~HostManager() override;
    HostManager(const HostManager&) = delete;
    HostManager& operator=(const HostManager&) = delete;

    bool IsInitialised() const { return m_Initialised; }
    const GlobalConfig& GetConfig() const { return m_Config; }

    // The new host's id, or -1 with the reason logged.
    int32_t AddHost(const HostTopology& topology, const char* address, uint16_t port);
    bool RemoveHost(int32_t hostId);
    // The host-id check for an operation the web-socket host does not support: the
    // host when its slot is active, else null with error 1 and the reason logged (a
    // failed host is removed on the way).
    TransportHost* FindHost(int32_t hostId, uint8_t& error);
    // The same check without an error byte: true exactly for an active slot.
    bool CheckHost(int32_t hostId);
    // True while a host lives.
    bool HasWork() const { return m_LiveHosts.load() != 0; }

    uint8_t GetSlotCount() const { return m_SlotCount; }
    uint8_t GetHighWaterCount() const { return m_HighWater; }
    uint8_t GetGeneration(uint8_t slot) const { return m_Slots[slot].generation; }
    uint32_t GetLiveHostCount() const { return m_LiveHosts.load(); }
    // The broadcast addresses found when the manager was made: -1 when the query
    // failed.
    int32_t GetBroadcastAddressCount() const { return m_BroadcastCount; }
    const uint32_t* GetBroadcastAddresses() const { return m_BroadcastAddresses; }

    // The receive path saw a socket error on the host.
    void SetHostFailed(uint8_t slot);
    void ReleaseReactorRef(uint8_t slot);
    void ReleaseWorkerRef(uint8_t slot, uint8_t worker);

    // ConnectionTaskSink: connections are spread over the workers in turn. Until the
    // workers run, tasks wait in the manager's list.
    uint8_t AssignWorker(int32_t hostId, uint16_t connectionId) override;
    void PostTask(uint8_t worker, const TransportTask& task) override;
    std::vector<TransportTask> TakePendingTasks();

private:
    bool CheckPacketSizes(const HostTopology& topology) const;
    void FreeSlotIfReleased(uint8_t slot);

    bool m_Initialised = false;
    GlobalConfig m_Config;
    Mutex m_TableLock;
    HostSlot* m_Slots = nullptr;
    uint8_t m_SlotCount = 0;
    uint8_t m_HighWater = 0;
    uint32_t m_WorkerCount = 0;
    std::atomic<uint32_t> m_LiveHosts{0};
    uint32_t m_NextWorker = 0;
    uint32_t m_BroadcastAddresses[16] = {};
    int32_t m_BroadcastCount = 0;
    Mutex m_TaskLock;
    std::vector<TransportTask> m_PendingTasks;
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

#pragma once

#include "Modules/networking/cluster/ClusterArguments.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DirectReadTransfer;
class DirectWriteTransfer;

namespace qnet
{
class HostManager;
}

namespace networking
{
// What makes a frame the same on every node: the master writes it each frame, the
// slaves apply it. The engine's form carries the scripting random generator's four
// words, the input manager's and the time manager's snapshots and the cluster input
// values; tests give each node a state of its own.
class ClusterSyncState
{
public:
    virtual ~ClusterSyncState() = default;
    // Sync objects, nodes and sockets are the cluster renderer's memory.
    static void* operator new(size_t size);
    static void operator delete(void* memory);
    virtual void Write(DirectWriteTransfer& transfer);
    virtual void Apply(DirectReadTransfer& transfer);
};

// The clock the waits measure with (milliseconds) and the pause between polls; tests
// give a clock that moves on each read and a pause that does not sleep.
struct ClusterWaitHooks
{
    uint32_t (*clock)() = nullptr;
    void (*pause)() = nullptr;
};

// A node's private transport: its own host manager and one host with three reliable
// channels (0 start, 1 acknowledgements, 2 the frame state, fragmented), bound to the
// node's own address.
class ClusterSocket
{
public:
    ClusterSocket(const ClusterArguments& arguments, uint16_t connections);
    virtual ~ClusterSocket();
    ClusterSocket(const ClusterSocket&) = delete;
    ClusterSocket& operator=(const ClusterSocket&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    bool IsOpen() const { return m_HostId >= 0; }
    int32_t GetHostId() const { return m_HostId; }
    // The port the host is bound to (-1 when it did not open).
    int32_t GetPort() const;
    qnet::HostManager* GetHostManager() const { return m_Manager.get(); }

protected:
    // The private host manager is transport memory.
    struct HostManagerDeleter
    {
        void operator()(qnet::HostManager* manager) const;
    };
    std::unique_ptr<qnet::HostManager, HostManagerDeleter> m_Manager;
    int32_t m_HostId = -1;
};

// One node of a cluster; Update runs once a frame and blocks until the frame's state
// has gone round.
class ClusterNode
{
public:
    virtual ~ClusterNode();
    static void* operator new(size_t size);
    static void operator delete(void* memory);
    virtual void Update() = 0;
    virtual bool IsDisconnected() const = 0;
    bool IsMaster() const { return m_Master; }
    int32_t GetNodeIndex() const { return m_NodeIndex; }
    void SetNodeIndex(int32_t index) { m_NodeIndex = index; }
    ClusterSocket& GetSocket() { return *m_Socket; }

protected:
    ClusterNode(bool master, int32_t nodeIndex, std::unique_ptr<ClusterSocket> socket,
                std::unique_ptr<ClusterSyncState> sync, const ClusterWaitHooks& hooks);
    uint32_t Now() const;
    void Pause() const;
    // "<text> QNET Error code: <code>" as an error.
    static void LogTransportError(const char* text, uint8_t code);
    // Takes a message the wait's buffer refused (size: the room it needs) and drops it.
    static void DropRefusedMessage(qnet::HostManager& manager, int32_t host, int32_t size);

    bool m_Master;
    int32_t m_NodeIndex;
    std::unique_ptr<ClusterSocket> m_Socket;
    std::unique_ptr<ClusterSyncState> m_Sync;
    ClusterWaitHooks m_Hooks;
};

// The master: waits once for its slaves, then each frame sends its state to every
// slave and waits for their acknowledgements, dropping those that miss the timeout.
class ClusterMasterNode : public ClusterNode
{
public:
    ClusterMasterNode(const ClusterArguments& arguments, std::unique_ptr<ClusterSyncState> sync,
                      const ClusterWaitHooks& hooks = {});
    void Update() override;
    // Only when the socket never opened does a master stop synchronising (after its
    // first Update).
    bool IsDisconnected() const override { return m_Disconnected; }
    bool IsStarted() const { return m_Started; }
    // The connections of the slaves that still get the frame state.
    const std::vector<int32_t>& GetClients() const { return m_Clients; }

private:
    bool WaitForSubscribers();
    void WaitForAcknowledgements();

    int32_t m_ExpectedClients;
    uint32_t m_TimeoutMs;
    bool m_Started = false;
    bool m_Disconnected = false;
    std::vector<int32_t> m_Clients;
};

// A slave: subscribes to its master, waits for the start, then each frame waits for
// the master's state, acknowledges and applies it. A slave that misses the timeout
// once stops synchronising for good.
class ClusterSlaveNode : public ClusterNode
{
public:
    ClusterSlaveNode(const ClusterArguments& arguments, std::unique_ptr<ClusterSyncState> sync,
                     const ClusterWaitHooks& hooks = {});
    ~ClusterSlaveNode() override;
    void Update() override;
    bool IsDisconnected() const override { return m_Disconnected; }
    bool IsStarted() const { return m_Started; }
    // The receive buffer's size, which grows to 1.1 times a frame state that did not
    // fit.
    int32_t GetExpectedSize() const { return m_ExpectedSize; }
    // The connection to the master (0 when there is none): kept from the subscription
    // until the node shuts down, even once a missed frame stopped the synchronisation.
    int32_t GetConnection() const { return m_Connection; }
    // Closes the connection to the master (as the node's shutdown does) and stops
    // receiving the state: the frames run unsynchronised from then on.
    void Disconnect();

private:
    bool Subscribe();
    bool WaitForStart();
    bool ReceiveSyncData(int32_t& size);

    std::string m_MasterAddress;
    uint32_t m_TimeoutMs;
    int32_t m_ExpectedSize = 64;
    int32_t m_Connection = 0;
    bool m_Disconnected = false;
    bool m_Started = false;
    dynamic_array<uint8_t> m_Buffer;
};

// A node from the values after "-server" or "-client" (ParseClusterArguments), even
// when an address does not parse (its socket, or its subscription, then fails). The
// sync state is the engine's unless one is given.
std::unique_ptr<ClusterNode> CreateClusterNode(bool master, const std::vector<std::string>& values,
                                               std::unique_ptr<ClusterSyncState> sync = nullptr,
                                               const ClusterWaitHooks& hooks = {});
} // namespace networking

#pragma once

#include "Modules/transport/HostManager.h"
#include "Modules/transport/QNetTransportModuleInterface.h"

#include <cstdint>

// The module object NetworkTransport Init creates: the host manager and the packet
// statistics tables. Init also puts the frame hook into the player loop's transport
// stage and registers the pause callback; Shutdown undoes both before the module is
// destroyed. Main thread only.
namespace qnet
{
constexpr int32_t kPlayerLoopTransport = 71;

class QNetTransportModule final : public QNetTransportModuleInterface
{
public:
    explicit QNetTransportModule(const GlobalConfig& config) : m_HostManager(config, true) {}

    void ReservedOperationA() override {}
    void ReservedOperationB() override {}

    HostManager& GetHostManager() { return m_HostManager; }
    uint32_t m_IncomingPacketStatistics[255] = {};
    uint32_t m_OutgoingPacketStatistics[255] = {};

private:
    HostManager m_HostManager;
};

// The transport's player-loop stage: while the world plays, calls the managed
// QuarnEngine.Networking.NetworkIdentity.QNetStaticUpdate when the networking
// assembly has it (looked up again after each domain reload).
void QNetTransportFrameUpdate();
// Logs "Network layer will still work after application suspends" when the player
// pauses while the transport runs.
void QNetTransportOnApplicationSuspend(bool paused);
QNetTransportModule* GetQNetTransport();
} // namespace qnet

// The transport's module registration: its script bindings and two empty steps.
void RegisterQNetTransportModule();
// The transport hosts' own registration: three empty steps.
void RegisterModule_TransportHosts();

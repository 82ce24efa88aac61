#pragma once

#include "Modules/networking/cluster/ClusterNode.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <memory>

namespace networking
{
// The cluster-rendering module: from the end of graphics start-up in every player;
// its node exists only when the player was started with "-server" or "-client". A
// connected slave is paced by its master (its frame's pacing and clock step are
// skipped: the master's time arrives with the frame state); a master, a player
// without a node and a slave that lost its master pace themselves.
class ClusterRendererModule : public ClusterRendererModuleInterface
{
public:
    ClusterRendererModule() = default;
    ~ClusterRendererModule() override;

    // Starts the node the command line asks for, if any; prints the argument list
    // and keeps the player running without focus when one starts.
    void InitializeFromCommandLine();
    void Update();
    void ShutdownNode();
    // Tests and tools give the module a node directly.
    void SetNode(std::unique_ptr<ClusterNode> node) { m_Node = std::move(node); }
    ClusterNode* GetNode() const { return m_Node.get(); }

    bool IsMaster() override { return m_Node == nullptr || m_Node->IsMaster(); }
    bool IsDisconnected() override { return m_Node == nullptr || m_Node->IsDisconnected(); }
    int32_t GetNodeIndex() override { return m_Node != nullptr ? m_Node->GetNodeIndex() : -1; }
    void SetNodeIndex(int32_t index) override
    {
        if (m_Node != nullptr)
            m_Node->SetNodeIndex(index);
    }
    bool IsReadyAsServer() override { return IsMaster(); }
    bool IsReadyAsClient() override { return IsDisconnected(); }

private:
    std::unique_ptr<ClusterNode> m_Node;
};

// The managed ClusterNetwork calls, as registered (tests call them directly).
bool ClusterNetwork_get_isMasterOfCluster();
bool ClusterNetwork_get_isDisconnected();
int32_t ClusterNetwork_get_nodeIndex();
void ClusterNetwork_set_nodeIndex(int32_t index);

// The module's steps, as registration installs them (tests drive them directly).
void StartClusterRendererModule();
void CleanupClusterRendererModule();
} // namespace networking

// Adds the module's binding registration, start-up and teardown to the engine
// module lists.
void RegisterClusterRendererModule();

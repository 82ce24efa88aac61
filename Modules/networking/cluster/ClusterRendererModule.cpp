/*
 * Runs the cluster node as part of the player's frame and exposes its state to managed code.
 * Registration queues three steps: bindings, start-up callbacks and teardown. When graphics are
 * ready the module is created and published through the engine's interface pointer; a game built
 * for clusters also gets the frame stage and, if the command line asks, a node. Each frame the
 * stage passes control to the node, the quit callback drops the node, and cleanup removes the
 * hooks and deletes the module.
 */
#include "Modules/networking/cluster/ClusterRendererModule.h"

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace networking
{
namespace
{
// The frame's cluster stage: the fourth of a frame, right after the cluster input
// stage (entry 3, called before entry 2).
constexpr int32_t kClusterRendererEntry = 2;

// Owns the module from StartClusterRendererModule to CleanupClusterRendererModule. The engine's
// interface pointer is separate and may name another module, so the two are compared before use.
ClusterRendererModule* s_Module = nullptr;

std::vector<std::string> ValuesAfter(const char* option)
{
    std::vector<std::string> values;
    for (const EngineString& value : GetValuesForCommandLineArgument(EngineString(option)))
        values.emplace_back(value.c_str(), value.size());
    return values;
}

// Runs the node only while the published module is this one; if another has been set in its place,
// the stage does nothing.
void ClusterRendererStage()
{
    if (ClusterRendererModuleInterface* module = GetClusterRendererModule(); module != nullptr && module == s_Module)
        s_Module->Update();
}

// Drops the node at quit but leaves the module published, so later queries get the answers for no
// node: master, disconnected, index -1.
void ShutdownClusterNode()
{
    if (s_Module != nullptr)
        s_Module->ShutdownNode();
}

void RegisterClusterNetworkBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.ClusterNetwork::get_isMasterOfCluster",
                                    reinterpret_cast<const void*>(&ClusterNetwork_get_isMasterOfCluster));
    scripting::RegisterInternalCall("QuarnEngine.ClusterNetwork::get_isDisconnected",
                                    reinterpret_cast<const void*>(&ClusterNetwork_get_isDisconnected));
    scripting::RegisterInternalCall("QuarnEngine.ClusterNetwork::get_nodeIndex",
                                    reinterpret_cast<const void*>(&ClusterNetwork_get_nodeIndex));
    scripting::RegisterInternalCall("QuarnEngine.ClusterNetwork::set_nodeIndex",
                                    reinterpret_cast<const void*>(&ClusterNetwork_set_nodeIndex));
}

void InitializeClusterRendererModule()
{
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    // The IsRegistered checks keep a repeated initialise from adding the same callback twice.
    if (!callbacks.engineGraphicsInitialized.IsRegistered(StartClusterRendererModule))
        callbacks.engineGraphicsInitialized.Register(StartClusterRendererModule);
    if (!callbacks.applicationQuit.IsRegistered(ShutdownClusterNode))
        callbacks.applicationQuit.Register(ShutdownClusterNode);
}
} // namespace

ClusterRendererModule::~ClusterRendererModule() = default;

void ClusterRendererModule::InitializeFromCommandLine()
{
    // The server option wins when both are given, so the values after "-client" are then not read.
    const bool master = HasCommandLineArgument(EngineString("server"));
    if (!master && !HasCommandLineArgument(EngineString("client")))
        return;
    m_Node = CreateClusterNode(master, ValuesAfter(master ? "server" : "client"));
    PrintToLog("Cluster Renderer Log : ARG list\n");
    PrintCommandLine();
    // The other nodes wait for this one every frame, so pausing it on lost focus would hold them
    // up.
    SetRunInBackground(true);
}

void ClusterRendererModule::Update()
{
    if (m_Node != nullptr)
        m_Node->Update();
}

void ClusterRendererModule::ShutdownNode()
{
    m_Node.reset();
}

bool ClusterNetwork_get_isMasterOfCluster()
{
    ClusterRendererModuleInterface* module = GetClusterRendererModule();
    return module != nullptr && module->IsMaster();
}

// A missing module counts as disconnected, whereas the master query answers false for it. With a
// module but no node, both answer true.
bool ClusterNetwork_get_isDisconnected()
{
    ClusterRendererModuleInterface* module = GetClusterRendererModule();
    return module == nullptr || module->IsDisconnected();
}

int32_t ClusterNetwork_get_nodeIndex()
{
    ClusterRendererModuleInterface* module = GetClusterRendererModule();
    return module != nullptr ? module->GetNodeIndex() : -1;
}

void ClusterNetwork_set_nodeIndex(int32_t index)
{
    if (ClusterRendererModuleInterface* module = GetClusterRendererModule())
        module->SetNodeIndex(index);
}

void StartClusterRendererModule()
{
    // A second call keeps the existing module and its node.
    if (s_Module != nullptr)
        return;
    s_Module = QUARN_NEW(ClusterRendererModule, kMemClusterRenderer)();
    SetClusterRendererModule(s_Module);
    // Only a game built for cluster rendering takes part in a cluster: elsewhere
    // "-server" and "-client" start no node and the frame has no cluster stage.
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr || !settings->hasClusterRendering)
        return;
    // The stage is installed before the node exists; that is harmless because Update does nothing
    // without one.
    PlayerLoopTable[kClusterRendererEntry] = ClusterRendererStage;
    s_Module->InitializeFromCommandLine();
}

// Undoes the start-up in an order that leaves no pointer to freed memory: first the frame stage,
// then the published pointer, then the module, whose node goes with it. An entry or a published
// module that belongs to someone else is left alone.
void CleanupClusterRendererModule()
{
    if (PlayerLoopTable[kClusterRendererEntry] == ClusterRendererStage)
        PlayerLoopTable[kClusterRendererEntry] = nullptr;
    if (GetClusterRendererModule() == s_Module)
        SetClusterRendererModule(nullptr);
    if (s_Module != nullptr)
        QuarnDelete(s_Module, kMemClusterRenderer);
    // Clearing the pointer lets a later start create a fresh module and keeps the quit callback
    // from touching the deleted one.
    s_Module = nullptr;
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.engineGraphicsInitialized.Unregister(StartClusterRendererModule);
    callbacks.applicationQuit.Unregister(ShutdownClusterNode);
}
} // namespace networking

void RegisterClusterRendererModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(networking::RegisterClusterNetworkBindings);
    callbacks.initialize.Register(networking::InitializeClusterRendererModule);
    callbacks.cleanup.Register(networking::CleanupClusterRendererModule);
}

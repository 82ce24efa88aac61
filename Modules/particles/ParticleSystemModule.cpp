#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/ParticleSystemAnimationBinding.h"
#include "Modules/particles/ParticleSystemFrame.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/loop/ParticleSystemModuleInterface.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include <ctime>

namespace
{
// The player-loop slots of the particle frame: the update after the graphics device's
// frame step, the end of frame after the legacy particles.
constexpr int32_t kPlayerLoopParticleUpdate = 73;
constexpr int32_t kPlayerLoopParticleEndOfFrame = 84;

class ParticleSystemModule final : public ParticleSystemModuleInterface
{
public:
    void SyncAll() override { ParticleSystem::SyncAllJobs(); }
};

ParticleSystemModule s_Module;

// The emitter mesh of the shape module changed: its sampling tables are built again
// from its new data. A mesh going away is forgotten and looked up again at the next
// update.
void OnShapeMeshModified(Object* receiver, int32_t, MessageData&)
{
    ParticleSystem& system = *static_cast<ParticleSystem*>(receiver);
    system.SyncJobs(true);
    system.GetModules().shape.BuildMeshTables();
}

void OnShapeMeshDeleted(Object* receiver, int32_t, MessageData&)
{
    ParticleSystem& system = *static_cast<ParticleSystem*>(receiver);
    system.SyncJobs(true);
    system.GetModules().shape.ForgetMesh();
}

void CreateParticleSystemModuleInterface()
{
    SetParticleSystemModule(&s_Module);
}

void DestroyParticleSystemModuleInterface()
{
    if (GetParticleSystemModule() == &s_Module)
        SetParticleSystemModule(nullptr);
}
} // namespace

void ParticleSystem::InitializeClass()
{
    RegisterRenamedSerializedField("ParticleSystem", "speed", "simulationSpeed");
    CreateParticleSystemManager(uint32_t(std::time(nullptr)));
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        if (s_TRSInterest < 0)
            s_TRSInterest = dispatch->RegisterSystem("gParticleSystemTRSInterest", 7);
        if (s_LateTRSInterest < 0)
            s_LateTRSInterest = dispatch->RegisterSystem("gParticleSystemLateTRSInterest", 7);
    }
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
        if (s_HierarchyInterest < 0)
            s_HierarchyInterest = hierarchy->RegisterSystem("gParticleSystemHierarchyInterest", 2, OnHierarchyChanged);
    MessageDispatchTable& messages = GetMessageHandler();
    messages.RegisterMessageCallback(&s_TypeRecord, kOnDidModifyMeshDelete, OnShapeMeshDeleted, &Mesh::s_TypeRecord);
    messages.RegisterMessageCallback(&s_TypeRecord, kOnDidModifyMesh, OnShapeMeshModified, nullptr);
    PlayerLoopTable[kPlayerLoopParticleUpdate] = UpdateStage;
    PlayerLoopTable[kPlayerLoopParticleEndOfFrame] = EndOfFrameStage;
    CallbackRegistry::EventCallbacks& afterLoad = GetGlobalCallbacks().sceneLoadIntegrated;
    if (!afterLoad.IsRegistered(UpdateAfterSceneLoad))
        afterLoad.Register(UpdateAfterSceneLoad);
    RegisterParticleSystemAnimationBinding();
}

void ParticleSystem::CleanupClass()
{
    GetGlobalCallbacks().sceneLoadIntegrated.Unregister(UpdateAfterSceneLoad);
    if (PlayerLoopTable[kPlayerLoopParticleUpdate] == UpdateStage)
        PlayerLoopTable[kPlayerLoopParticleUpdate] = nullptr;
    if (PlayerLoopTable[kPlayerLoopParticleEndOfFrame] == EndOfFrameStage)
        PlayerLoopTable[kPlayerLoopParticleEndOfFrame] = nullptr;
    DestroyParticleSystemManager();
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        dispatch->UnregisterSystem(s_TRSInterest);
        dispatch->UnregisterSystem(s_LateTRSInterest);
    }
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
        hierarchy->UnregisterSystem(s_HierarchyInterest);
    UnregisterParticleSystemAnimationBinding();
}

// The particle module (module "ParticleSystem"): the ParticleSystem and
// ParticleSystemRenderer classes, the render preparation's interface and the frame.
void RegisterModule_ParticleSystem()
{
    if (GetTypeRegistry() != nullptr)
    {
        RegisterParticleSystemType();
        RegisterParticleSystemRendererType();
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterParticleSystemBindings);
    callbacks.initialize.Register(CreateParticleSystemModuleInterface);
    callbacks.cleanup.Register(DestroyParticleSystemModuleInterface);
}

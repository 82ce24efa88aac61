#include "Modules/cloth-vehicles/ClothModule.h"

#include "Modules/cloth-vehicles/Cloth.h"
#include "Modules/cloth-vehicles/ClothKit.h"
#include "Modules/physics/PhysicsManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/dynamic_array.h"

namespace
{
// Module-wide state: one cloth scene, the frame's step and renderers, the job.
PxScene* s_ClothScene = nullptr;
ClothStepSmoother s_Smoother;
dynamic_array<SkinnedMeshRenderer*> s_ClothSkinningList(kMemDynamicArray);
JobWaitHandle s_ClothSimulationFence;
Mutex s_ClothModuleMutex;
ClothSimulationCompletionTask s_ClothSimulationCompletionTask;

// What the job needs of the frame, taken on the main thread before it is scheduled.
struct ClothJobData
{
    PxScene* scene = nullptr;
    float step = 0.0f;
    bool simulate = false;
};
ClothJobData s_JobData;

Vector3f PhysicsGravity()
{
    const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetGravity() : Vector3f(0.0f, -9.81f, 0.0f);
}

bool GraphicsUsable()
{
    GfxDevice* device = GetGfxDevice();
    return IsGraphicsEnabled() && device != nullptr && device->IsValidState();
}

// The kit's step when the world plays and the frame took time, then every cloth of
// the scene reads its particles back.
void SimulateClothScene(PxScene& scene, const ClothJobData& data)
{
    if (data.simulate)
    {
        s_ClothSimulationCompletionTask.Prepare(scene);
        scene.simulate(data.step, &s_ClothSimulationCompletionTask);
        s_ClothSimulationCompletionTask.RemoveReference();
        s_ClothSimulationCompletionTask.Wait();
    }
    scene.fetchResults(true);
    const uint32_t count = scene.getNbActors();
    StackOrTempArray<PxCloth*> actors(count);
    const uint32_t listed = scene.getActors(actors.data(), uint32_t(actors.size()));
    for (uint32_t i = 0; i < listed; ++i)
        if (Cloth* cloth = static_cast<Cloth*>(actors[i]->userData))
            cloth->ReadBackParticles();
}

// On a job worker: skins the listed renderers, which hand their vertices to their
// cloths, steps the scene and reads back. A scene without cloths goes (under the
// module mutex, so that no cloth is being released meanwhile).
void ClothSimulationJob(void* userData)
{
    const ClothJobData& data = *static_cast<const ClothJobData*>(userData);
    if (s_ClothSkinningList.empty() || data.scene == nullptr)
        return;
    SkinnedMeshRenderer::SkinBatch(0, s_ClothSkinningList.data(), s_ClothSkinningList.size());
    if (data.scene->getNbActors() != 0)
    {
        SimulateClothScene(*data.scene, data);
        return;
    }
    MutexAutoLock lock(s_ClothModuleMutex);
    data.scene->release();
    if (s_ClothScene == data.scene)
        s_ClothScene = nullptr;
}

// The renderers' and physics' side of the cloth.
class ClothModule final : public ClothModuleInterface
{
public:
    PxScene* GetClothScene() override { return ::GetClothScene(); }
    void SetGravity(const Vector3f& gravity) override
    {
        if (s_ClothScene != nullptr)
        {
            CompleteClothSimulation();
            s_ClothScene->setGravity(gravity);
        }
    }
    void SetUpSkinnedBuffers(Cloth& cloth, uint8_t* positions, uint8_t* normals, uint8_t*, int32_t stride, bool readBack) override
    {
        if (positions == nullptr || stride <= 0)
            return;
        cloth.SetUpSkinnedBuffers(positions, normals, uint64_t(stride));
        if (readBack)
            cloth.ReadBackParticles();
    }
    bool CheckMeshChanged(Cloth& cloth, SkinnedMeshRenderer& renderer) override { return cloth.CheckMeshChanged(renderer); }
    void FinishSimulation() override { FinishClothSimulationNow(); }
    void UpdateCollisionSpheres(Cloth& cloth) override
    {
        cloth.UpdateCollisionSpheres();
        cloth.CaptureSkinnedFrame();
    }
    void Initialize() override
    {
        PlayerLoopTable[kClothSchedulePlayerLoopEntry] = ScheduleClothSimulation;
        PlayerLoopTable[kClothFinishPlayerLoopEntry] = FinishClothSimulation;
    }
    // Nothing in physics calls this: physics releases the cloth scene before its own
    // world goes (ReleaseCreatedPhysicsManager), so no stale pointer is ever left, and
    // forgetting a live scene would leak it together with the cloths in it.
    void ForgetClothScene() override { s_ClothScene = nullptr; }
    void ReleaseClothScene() override { ::ReleaseClothScene(); }
    float GetClothInterCollisionDistance() override { return s_ClothScene != nullptr ? s_ClothScene->getClothInterCollisionDistance() : 0.0f; }
    void SetClothInterCollisionDistance(float distance) override
    {
        if (s_ClothScene != nullptr)
        {
            CompleteClothSimulation();
            s_ClothScene->setClothInterCollisionDistance(distance);
        }
    }
    float GetClothInterCollisionStiffness() override { return s_ClothScene != nullptr ? s_ClothScene->getClothInterCollisionStiffness() : 0.0f; }
    void SetClothInterCollisionStiffness(float stiffness) override
    {
        if (s_ClothScene != nullptr)
        {
            CompleteClothSimulation();
            s_ClothScene->setClothInterCollisionStiffness(stiffness);
        }
    }
};

ClothModule* s_Module = nullptr;

// The module's bindings step: the Cloth script calls.
void RegisterClothBindings()
{
    RegisterClothInternalCalls();
}
} // namespace

PxScene* GetClothScene()
{
    if (s_ClothScene == nullptr)
    {
        s_ClothScene = PxScene::Create(PhysicsGravity());
        if (const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
        {
            s_ClothScene->setClothInterCollisionDistance(manager->GetInterCollisionDistance());
            s_ClothScene->setClothInterCollisionStiffness(manager->GetInterCollisionStiffness());
        }
    }
    return s_ClothScene;
}

PxScene* FindClothScene()
{
    return s_ClothScene;
}

void ReleaseClothScene()
{
    CompleteClothSimulation();
    MutexAutoLock lock(s_ClothModuleMutex);
    if (s_ClothScene == nullptr)
        return;
    s_ClothScene->fetchResults(false);
    s_ClothScene->release();
    s_ClothScene = nullptr;
}

Mutex& GetClothModuleMutex()
{
    return s_ClothModuleMutex;
}

const ClothSimulationCompletionTask& GetClothSimulationCompletionTask()
{
    return s_ClothSimulationCompletionTask;
}

void ScheduleClothSimulation()
{
    ScheduleClothSimulationWithDeltaTime(GetTimeManager().GetActiveClock().m_DeltaTime);
}

void ScheduleClothSimulationWithDeltaTime(float deltaTime)
{
    if (!GraphicsUsable())
        return;
    const float step = s_Smoother.Next(deltaTime);
    if (s_ClothScene == nullptr)
        return;
    CompleteClothSimulation();
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->CollectClothRenderers(s_ClothSkinningList);
    // Set-ups of the collected cloths may have made a new scene.
    s_JobData.scene = s_ClothScene;
    s_JobData.step = step;
    s_JobData.simulate = IsWorldPlaying() && deltaTime > 0.0f;
    s_ClothSimulationFence.Clear();
    // Without a job system (a tool, a test) the step runs here.
    if (!JobQueueExists())
        ClothSimulationJob(&s_JobData);
    else
        ScheduleJob(s_ClothSimulationFence, ClothSimulationJob, &s_JobData, 1);
}

void FinishClothSimulation()
{
    if (!GraphicsUsable())
        return;
    FinishClothSimulationNow();
}

void FinishClothSimulationNow()
{
    // Even a job over an empty list reads the list: it is waited for before the list
    // changes again.
    CompleteClothSimulation();
    if (s_ClothSkinningList.empty())
        return;
    for (SkinnedMeshRenderer* renderer : s_ClothSkinningList)
        if (const Cloth* cloth = renderer->GetCloth())
            renderer->SetClothWorldBounds(cloth->GetBounds());
    SkinnedMeshRenderer::UploadClothOutputs(s_ClothSkinningList.data(), s_ClothSkinningList.size());
    s_ClothSkinningList.Deallocate();
}

void CompleteClothSimulation()
{
    if (!s_ClothSimulationFence.IsEmpty())
        WaitForJobs(s_ClothSimulationFence);
}

const JobWaitHandle& GetClothSimulationFence()
{
    return s_ClothSimulationFence;
}

float GetClothSmoothedDeltaTime()
{
    return s_Smoother.GetStep();
}

size_t GetClothSkinningListSize()
{
    return s_ClothSkinningList.size();
}

void ResetClothSmoothedDeltaTime()
{
    s_Smoother = ClothStepSmoother();
}

// The interface lives under the physics label (16-byte aligned).
void CreateClothModule()
{
    QuarnDelete(s_Module, kMemPhysics);
    s_Module = new (NewWithLabel(sizeof(ClothModule), kMemPhysics, 16, "", __LINE__)) ClothModule();
    SetClothModule(s_Module);
    // The physics world is there from the start: the stages go in at once. Physics
    // cannot install them itself, as its start-up callback runs before this module
    // exists.
    s_Module->Initialize();
}

void DestroyClothModule()
{
    FinishClothSimulationNow();
    ReleaseClothScene();
    if (PlayerLoopTable[kClothSchedulePlayerLoopEntry] == ScheduleClothSimulation)
        PlayerLoopTable[kClothSchedulePlayerLoopEntry] = nullptr;
    if (PlayerLoopTable[kClothFinishPlayerLoopEntry] == FinishClothSimulation)
        PlayerLoopTable[kClothFinishPlayerLoopEntry] = nullptr;
    SetClothModule(nullptr);
    QuarnDelete(s_Module, kMemPhysics);
    s_Module = nullptr;
}

void RegisterModule_Cloth()
{
    RegisterClothType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterClothBindings);
    callbacks.initialize.Register(CreateClothModule);
    callbacks.cleanup.Register(DestroyClothModule);
}

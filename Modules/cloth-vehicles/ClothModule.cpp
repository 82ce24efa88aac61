#include "Modules/cloth-vehicles/ClothModule.h"

#include "Modules/cloth-vehicles/Cloth.h"
#include "Modules/cloth-vehicles/ClothKit.h"
#include "Modules/physics/PhysicsManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// The renderers' side of the cloth: the skinned vertices are handed to the cloth, the
// cloth steps once with the frame's time and writes its particles back at once.
class ClothModule final : public ClothModuleInterface
{
public:
    void ReceiveSkinnedVertices(Cloth& cloth, const uint8_t* positions, const uint8_t* normals, const uint8_t*, int32_t stride,
        bool initial) override
    {
        GameObject* object = cloth.GetGameObjectPtr();
        SkinnedMeshRenderer* renderer = object != nullptr ? object->QueryComponent<SkinnedMeshRenderer>() : nullptr;
        if (renderer == nullptr || renderer->GetMesh() == nullptr || positions == nullptr || stride <= 0)
            return;
        cloth.CheckMeshChanged(*renderer);
        const Mesh& mesh = *renderer->GetMesh();
        const Transform* root = renderer->GetActualRootBone();
        // The renderer's buffer holds its own mesh's vertices.
        cloth.SetUpSkinnedBuffers(const_cast<uint8_t*>(positions), const_cast<uint8_t*>(normals), uint64_t(stride), mesh.GetVertexCount(),
            root != nullptr ? root->GetLossyScale() : Vector3f::one, Magnitude(mesh.GetLocalAABB().m_Extent));
        if (PxCloth* kit = cloth.GetKitCloth(); kit != nullptr && !initial)
            kit->simulate(StepOfThisFrame(), physics::GetPhysicsManager().GetGravity());
        cloth.ReadBackParticles();
    }
    void SetUpCloth(Cloth& cloth, SkinnedMeshRenderer& renderer) override { cloth.CheckMeshChanged(renderer); }
    void FinishPendingWork() override {}
    void RootPoseReady(Cloth&) override {}
    AABB GetWorldBounds(const Cloth& cloth) const override { return cloth.GetBounds(); }

private:
    // One smoothed step per frame, shared by every cloth stepped in it.
    float StepOfThisFrame()
    {
        const TimeManager& time = GetTimeManager();
        if (!m_HasStep || time.GetFrameCount() != m_StepFrame)
        {
            m_StepFrame = time.GetFrameCount();
            m_HasStep = true;
            m_Smoother.Next(time.GetActiveClock().m_DeltaTime);
        }
        return m_Smoother.GetStep();
    }

    ClothStepSmoother m_Smoother;
    int32_t m_StepFrame = 0;
    bool m_HasStep = false;
};

ClothModule* s_Module = nullptr;

// The module's bindings step: the Cloth script calls.
void RegisterClothBindings()
{
    RegisterClothInternalCalls();
}
} // namespace

void CreateClothModule()
{
    delete s_Module;
    s_Module = new ClothModule();
    SetClothModule(s_Module);
}

void DestroyClothModule()
{
    SetClothModule(nullptr);
    delete s_Module;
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

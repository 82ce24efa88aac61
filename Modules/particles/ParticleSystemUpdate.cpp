#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleRemoval.h"
#include "Modules/particles/ParticleSystemFrame.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <span>

MessageDescriptor kOnParticleSystemStopped("OnParticleSystemStopped", MessageOption::ScriptCallable);

namespace
{
ParticleSystemManager* s_Manager = nullptr;
constexpr uint32_t kParticleRandomStartSpeed = 0x96AA4DE3u;

float GetFrameDelta(bool unscaled)
{
    const TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return 0.0f;
    return unscaled ? time->GetActiveClock().m_UnscaledDeltaTime : time->GetActiveClock().m_DeltaTime;
}

Vector3f EmitterPosition(const ParticleSystemState& state)
{
    return state.localToWorld.GetPosition();
}

void UpdateStreamRequirements(ParticleSystem& system);
// Drops the cameras' particle-light hook when the particle classes clean up.
void UnregisterParticleLightsHook();

// Kills through the plain rule (death sub-emitters come with the sub-emitter chains).
ParticleKillContext s_PlainKill;
} // namespace

ParticleSystemManager* GetParticleSystemManagerPtr()
{
    return s_Manager;
}

ParticleSystemManager::ParticleSystemManager(uint32_t seedTime)
    : activeSystems(kMemManager)
{
    activeSystems.reserve(32);
    // x = t, each further word the previous x 1812433253 + 1.
    random.InitState(seedTime);
}

void ParticleSystemManager::Add(ParticleSystem& system)
{
    if (system.GetManagerIndex() >= 0)
        return;
    system.SetManagerIndex(int32_t(activeSystems.size()));
    activeSystems.push_back(&system);
}

void ParticleSystemManager::Remove(ParticleSystem& system)
{
    const int32_t index = system.GetManagerIndex();
    if (index < 0)
        return;
    ParticleSystem* last = activeSystems.back();
    activeSystems[size_t(index)] = last;
    last->SetManagerIndex(index);
    activeSystems.pop_back();
    system.SetManagerIndex(-1);
}

void ParticleSystemManager::SyncManagerFences()
{
    GfxDevice* device = GetGfxDevice();
    if (gfxFenceA != 0)
    {
        if (device != nullptr)
            device->WaitOnCPUFence(gfxFenceA);
        gfxFenceA = 0;
    }
    if (!fenceA.IsEmpty())
        WaitForJobs(fenceA);
    if (gfxFenceB != 0)
    {
        if (device != nullptr)
            device->WaitOnCPUFence(gfxFenceB);
        gfxFenceB = 0;
    }
    if (!fenceB.IsEmpty())
        WaitForJobs(fenceB);
}

void CreateParticleSystemManager(uint32_t seedTime)
{
    if (s_Manager == nullptr)
        s_Manager = new (MallocWithLabel(sizeof(ParticleSystemManager), 16, kMemManager)) ParticleSystemManager(seedTime);
}

void DestroyParticleSystemManager()
{
    UnregisterParticleLightsHook();
    if (s_Manager == nullptr)
        return;
    s_Manager->SyncManagerFences();
    s_Manager->~ParticleSystemManager();
    FreeWithLabel(s_Manager, kMemManager);
    s_Manager = nullptr;
}

void DistributeRaycastBudget(const int64_t* particleCounts, int64_t* budgets, size_t count, int64_t total)
{
    if (count == 0)
        return;
    const int64_t share = std::max<int64_t>(total / int64_t(count), 0);
    for (size_t i = 0; i < count; ++i)
    {
        budgets[i] = std::min(particleCounts[i], share);
        total = std::max<int64_t>(total - budgets[i], 0);
    }
    for (size_t i = 0; i < count; ++i)
    {
        const int64_t more = std::min(particleCounts[i] - budgets[i], total);
        budgets[i] += more;
        total -= more;
    }
}

void ParticleSystem::DistributeRaycastBudgets(const dynamic_array<ParticleSystem*>& systems)
{
    StackOrTempArray<ParticleSystem*> shared(systems.size());
    size_t sharedCount = 0;
    for (ParticleSystem* system : systems)
    {
        const CollisionModule& collision = system->m_Modules->collision;
        if (collision.quality != system->m_RaycastQualitySeen)
        {
            // Low quality raycasts on one frame out of five.
            system->m_RaycastInterval = collision.quality == 2 ? 4 : 0;
            system->m_RaycastCountdown = system->m_RaycastInterval;
            system->m_RaycastQualitySeen = collision.quality;
        }
        system->m_RaycastBudget = 0;
        GameObject* gameObject = system->GetGameObjectPtr();
        if (collision.GetEnabled() && collision.type == 1 && system->m_RaycastCountdown == 0 && gameObject != nullptr && gameObject->IsActive())
        {
            if (collision.quality == 0)
                system->m_RaycastBudget = int32_t(std::min<size_t>(system->GetParticleCount(), size_t(INT32_MAX)));
            else
                shared[sharedCount++] = system;
        }
        system->m_RaycastCountdown = system->m_RaycastCountdown == 0 ? system->m_RaycastInterval : system->m_RaycastCountdown - 1;
    }
    if (sharedCount == 0)
        return;
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int64_t total = quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().particleRaycastBudget : 0;
    StackOrTempArray<int64_t> counts(sharedCount);
    StackOrTempArray<int64_t> budgets(sharedCount);
    for (size_t i = 0; i < sharedCount; ++i)
        counts[i] = int64_t(shared[i]->GetParticleCount());
    DistributeRaycastBudget(counts.data(), budgets.data(), sharedCount, total);
    for (size_t i = 0; i < sharedCount; ++i)
        shared[i]->m_RaycastBudget = int32_t(std::min<int64_t>(budgets[i], INT32_MAX));
}

void ParticleSystem::PrepareUpdate()
{
    // What the job reads of other objects is resolved here, on the main thread.
    UpdateRigidbodyVelocity();
    if (m_Modules->lights.GetEnabled())
        m_Modules->lights.RefreshTemplate();
    // The mesh shapes hold their mesh's data (and skinning) for the step.
    if (m_Modules->shape.GetEnabled())
        m_Modules->shape.PrepareMeshSnapshot(*this, m_State->worldToLocal);
}

void ParticleSystem::UpdateRigidbodyVelocity()
{
    ParticleSystemState& state = *m_State;
    const bool wasValid = state.rigidbodyVelocityValid != 0;
    state.rigidbodyVelocityValid = 0;
    GameObject* gameObject = GetGameObjectPtr();
    if (IsWorldPlaying() && m_Settings->useRigidbodyForVelocity && gameObject != nullptr)
    {
        bool kinematic = false;
        Vector3f velocity(0.0f, 0.0f, 0.0f);
        Vector3f position(0.0f, 0.0f, 0.0f);
        bool found = false;
        if (PhysicsModuleInterface* physics = GetPhysicsModule())
            found = physics->GetRigidbodyMotion(*gameObject, kinematic, velocity, position);
        if (!found)
        {
            // A 2D body moves in the plane: no z velocity.
            Physics2DModuleInterface* physics2D = GetPhysics2DModule();
            const TypeRegistry* registry = GetTypeRegistry();
            const TypeRecord* bodyType = physics2D != nullptr && registry != nullptr ? registry->FindTypeByName("Rigidbody2D", 0) : nullptr;
            Component* body = bodyType != nullptr ? GetComponentInParent(*gameObject, bodyType) : nullptr;
            if (body != nullptr)
            {
                // The 2D body class derives from Component alone; the 2D module takes it
                // by its own type.
                const Rigidbody2D& body2D = *reinterpret_cast<const Rigidbody2D*>(body);
                kinematic = physics2D->IsRigidbodyKinematic(body2D);
                const Vector2f planar = physics2D->GetRigidbodyVelocity(body2D);
                velocity = Vector3f(planar.x, planar.y, 0.0f);
                const Transform* transform = body->GetGameObjectPtr() != nullptr ? body->GetGameObjectPtr()->GetTransformPtr() : nullptr;
                position = transform != nullptr && transform->GetHierarchy() != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
                found = true;
            }
        }
        if (found && !kinematic)
        {
            state.rigidbodyPreviousPosition = wasValid && !state.firstUpdatePending ? state.rigidbodyPosition : position;
            state.rigidbodyPosition = position;
            state.rigidbodyVelocity = velocity;
            state.rigidbodyVelocityValid = 1;
        }
    }
    const InheritVelocityModule& inherit = m_Modules->inheritVelocity;
    if (inherit.GetEnabled() && inherit.m_Mode == InheritVelocityModule::kModeInitial)
        m_Particles->EnsureInheritedVelocity();
}

void ParticleSystem::StopSubEmitterChildren()
{
    // The walk into unlisted targets remembers where it has been, so that a chain
    // leading back to one of its own systems ends.
    dynamic_array<const ParticleSystem*> visited(kMemTempAlloc);
    FlagSubEmitterTargets(visited);
}

void ParticleSystem::FlagSubEmitterTargets(dynamic_array<const ParticleSystem*>& visited) const
{
    const SubModule& sub = m_Modules->sub;
    if (!sub.GetEnabled())
        return;
    visited.push_back(this);
    for (size_t i = 0; i < sub.subEmitters.size(); ++i)
    {
        Object* object = InstanceIDToObject(sub.subEmitters[i].emitter);
        if (object == nullptr || !object->IsDerivedFrom(&ParticleSystem::s_TypeRecord))
            continue;
        ParticleSystem& target = *static_cast<ParticleSystem*>(object);
        ParticleSystemState& state = *target.m_State;
        state.stopEmitting = 1;
        state.proceduralInvalidated = 1;
        state.isSubEmitterTarget = 1;
        if (target.GetManagerIndex() < 0 && std::find(visited.begin(), visited.end(), &target) == visited.end())
            target.FlagSubEmitterTargets(visited);
    }
}

// Transform -------------------------------------------------------------------------------

void ParticleSystem::RefreshTransform(bool late)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    ParticleSystemState& state = *m_State;
    switch (m_Settings->scalingMode)
    {
        case 0:
            state.shapeScale = Vector3f(1.0f, 1.0f, 1.0f);
            state.spaceMatrix = transform->GetLocalToWorldMatrix();
            state.emitterScale = transform->GetLossyScale();
            break;
        case 1:
            state.emitterScale = transform->GetLocalScale();
            state.shapeScale = Vector3f(1.0f, 1.0f, 1.0f);
            state.spaceMatrix = transform->GetLocalToWorldMatrixNoScale();
            state.spaceMatrix.Scale(state.emitterScale);
            break;
        default:
            state.emitterScale = Vector3f(1.0f, 1.0f, 1.0f);
            state.spaceMatrix = transform->GetLocalToWorldMatrixNoScale();
            state.shapeScale = transform->GetLossyScale();
            break;
    }
    state.emitterRotation = transform->GetRotation();
    state.emitterMatrix = state.spaceMatrix;
    if (m_Settings->moveWithTransform == 2)
    {
        Matrix4x4f custom = Matrix4x4f::identity;
        Object* object = InstanceIDToObject(m_Settings->moveWithCustomTransform.instanceID);
        if (object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord))
        {
            const Transform* customTransform = static_cast<const Transform*>(object);
            if (customTransform->GetHierarchy() != nullptr)
                custom = customTransform->GetLocalToWorldMatrix();
        }
        Matrix4x4f inverse;
        custom.InvertGeneral3D(inverse);
        state.emitterMatrix = inverse * state.spaceMatrix;
        state.spaceMatrix = custom;
    }
    QuaternionToMatrix3x3(transform->GetLocalRotation(), state.localRotation);
    if (!late)
        state.localToWorld = state.spaceMatrix;
    state.localToWorld.InvertGeneral3D(state.worldToLocal);
}

int32_t ParticleSystem::s_TRSInterest = -1;
int32_t ParticleSystem::s_LateTRSInterest = -1;
int32_t ParticleSystem::s_HierarchyInterest = -1;

void ParticleSystem::SetTransformInterests(bool interested)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    TransformHierarchyChangeDispatch* hierarchyDispatch = GetTransformHierarchyChangeDispatch();
    if (transform == nullptr || transform->GetHierarchy() == nullptr || dispatch == nullptr || hierarchyDispatch == nullptr ||
        s_TRSInterest < 0 || s_LateTRSInterest < 0 || s_HierarchyInterest < 0)
        return;
    TransformHierarchy& hierarchy = *transform->GetHierarchy();
    const uint32_t index = transform->GetHierarchyIndex();
    if (hierarchyDispatch->IsSystemInterested(hierarchy, index, s_HierarchyInterest) == interested)
        return;
    dispatch->SetSystemInterested(hierarchy, index, s_TRSInterest, interested);
    dispatch->SetSystemInterested(hierarchy, index, s_LateTRSInterest, interested);
    hierarchyDispatch->SetSystemInterested(hierarchy, index, s_HierarchyInterest, interested);
}

namespace
{
void SetPlayOnAwakeRecursive(Transform& transform, uint8_t playOnAwake)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
    if (system == nullptr)
        return;
    system->GetSettings().playOnAwake = playOnAwake;
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        SetPlayOnAwakeRecursive(transform.GetChild(i), playOnAwake);
}
} // namespace

void ParticleSystem::OnHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
        if (system != nullptr)
            SetPlayOnAwakeRecursive(*transform, system->GetSettings().playOnAwake);
    }
}

// Jobs ------------------------------------------------------------------------------------

float ParticleSystem::GetDeltaTimeForSettings() const
{
    return GetFrameDelta(m_Settings->useUnscaledTime != 0);
}

void ParticleSystem::SyncJobs(bool alsoSyncRendering)
{
    if (m_JobPending)
    {
        m_JobPending = 0;
        if (!m_UpdateJob.IsEmpty())
            WaitForJobs(m_UpdateJob);
        if (GetDeltaTimeForSettings() == 0.0f)
            return;
        FinishUpdate();
    }
    if (alsoSyncRendering)
        if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
            manager->SyncManagerFences();
}

void ParticleSystem::SyncAllJobs()
{
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    if (manager == nullptr)
        return;
    for (size_t i = 0; i < manager->activeSystems.size(); ++i)
    {
        ParticleSystem& system = *manager->activeSystems[i];
        if (!system.m_JobPending)
            continue;
        system.m_JobPending = 0;
        if (!system.m_UpdateJob.IsEmpty())
            WaitForJobs(system.m_UpdateJob);
        if (system.GetDeltaTimeForSettings() != 0.0f)
            system.FinishUpdate();
    }
}

void ParticleSystem::FinishUpdate()
{
    // Messages run scripts: no immediate destruction meanwhile, and none while the
    // GameObject is switching its components off.
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && (gameObject->GetActivationState() & GameObject::kDeactivatingComponents) == 0)
    {
        const uint32_t restricted = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
        DeliverCollisionEvents();
        DeliverTriggerLists();
        SetRestrictedOperations(restricted);
    }
    ClearTriggerLists(m_Particles->triggerLists);
    if (ParticleSystemRenderer* renderer = GetRenderer())
    {
        renderer->BoundsChanged();
        if (!renderer->IsVisibleInScene() && !m_State->culled)
            TryCull();
        renderer->SetVisibilitySwitch(true);
    }
    if ((m_State->culled && !IsCulledSystemAlive(GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetActiveClock().m_Time : 0.0)) ||
        m_State->playState == 0)
        SetTransformInterests(false);
}

namespace
{
// Whether the system's job must finish before the stage goes on: its world collision
// pushes bodies and its triggers read colliders.
bool QueriesPhysics(const ParticleSystem& system)
{
    const ParticleSystemModules& modules = system.GetModules();
    return modules.trigger.GetEnabled() || (modules.collision.GetEnabled() && modules.collision.type == 1);
}

// Main thread: the physics that made the system's query scratch takes it back, the 3D
// queries' in collision mode 0 and the 2D queries' otherwise; an absent module made none.
void ReleaseQueryBatches(ParticleSystem& system)
{
    ParticleSystemState& state = system.GetState();
    if (state.pendingQueryBatches.empty())
        return;
    if (system.GetModules().collision.collisionMode == 0)
    {
        if (RaycastModuleInterface* raycasts = GetRaycastModule())
            raycasts->ReleaseQueryBatches(state.pendingQueryBatches);
    }
    else if (Physics2DModuleInterface* physics2D = GetPhysics2DModule())
        physics2D->ReleaseQueryBatches(state.pendingQueryBatches);
    state.pendingQueryBatches.clear();
}

// Main thread, after the system's job: the pushes its world collision found reach the
// bodies, and the physics takes back its query scratch.
void FinishPhysicsQueries(ParticleSystem& system)
{
    ParticleSystemState& state = system.GetState();
    const CollisionModule& collision = system.GetModules().collision;
    RaycastModuleInterface* raycasts = collision.collisionMode == 0 ? GetRaycastModule() : nullptr;
    Physics2DModuleInterface* physics2D = collision.collisionMode == 1 ? GetPhysics2DModule() : nullptr;
    if (!state.collisionForces.empty())
    {
        if (raycasts != nullptr)
            raycasts->ApplyParticleForces(state.collisionForces);
        else if (physics2D != nullptr)
            physics2D->ApplyParticleForces(state.collisionForces);
        state.collisionForces.clear();
    }
    ReleaseQueryBatches(system);
}
} // namespace

void ParticleSystemManager::ReleasePendingQueryBatches()
{
    for (ParticleSystem* system : activeSystems)
        ReleaseQueryBatches(*system);
}

void ParticleSystem::UpdateJob(void* userData)
{
    ParticleSystemUpdateData* data = static_cast<ParticleSystemUpdateData*>(userData);
    const ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    const float dt = manager == nullptr ? 0.0f : data->settings->useUnscaledTime ? manager->frameUnscaledDeltaTime : manager->frameDeltaTime;
    UpdateSystem(*data, 0, data->system->m_RaycastBudget, dt);
    data->system->m_Modules->shape.ReleaseMeshSnapshot();
    data->ReleaseSubEmitterTargets();
    data->ReleaseWindZones();
    data->ReleaseCollisionPlanes();
    data->~ParticleSystemUpdateData();
    FreeWithLabel(data, kMemTempJobAlloc);
}

void ParticleSystem::UpdateNow(uint32_t flags, int32_t raycastBudget, float dt)
{
    ParticleSystemUpdateData data;
    data.system = this;
    data.settings = m_Settings;
    data.state = m_State;
    m_State->previousPosition = EmitterPosition(*m_State);
    RefreshTransform(false);
    PrepareUpdate();
    data.PrepareSubEmitterTargets();
    data.PrepareWindZones();
    data.PrepareCollisionPlanes();
    data.PrepareTriggerColliders();
    if (RaycastModuleInterface* raycasts = QueriesPhysics(*this) ? GetRaycastModule() : nullptr)
        raycasts->PrepareParticleQueries();
    UpdateSystem(data, flags, raycastBudget, dt);
    m_Modules->shape.ReleaseMeshSnapshot();
    data.ReleaseSubEmitterTargets();
    data.ReleaseWindZones();
    data.ReleaseCollisionPlanes();
    FinishPhysicsQueries(*this);
    FinishUpdate();
}

void ParticleSystem::UpdateStage()
{
    RunUpdateStage(GetFrameDelta(false), GetFrameDelta(true));
}

void ParticleSystem::RunUpdateStage(float deltaTime, float unscaledDeltaTime)
{
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    if (manager == nullptr)
        return;
    // Transforms: the systems whose transforms changed take their pose of this frame,
    // and so do custom-space systems and those asked to.
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (IsWorldPlaying() && dispatch != nullptr && s_TRSInterest >= 0 && s_LateTRSInterest >= 0)
    {
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        dynamic_array<uint64_t> masks(kMemTempAlloc);
        dispatch->GetAndClearChangedTransformsWithMasks((uint64_t(1) << s_TRSInterest) | (uint64_t(1) << s_LateTRSInterest), changed, masks);
        const size_t gathered = changed.size();
        for (ParticleSystem* system : manager->activeSystems)
        {
            ParticleSystemState& state = *system->m_State;
            state.previousPosition = EmitterPosition(state);
            const bool forced = system->m_Settings->moveWithTransform == 2 || state.forceTransformRefresh;
            state.forceTransformRefresh = 0;
            GameObject* gameObject = system->GetGameObjectPtr();
            Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
            if (forced && transform != nullptr && transform->GetHierarchy() != nullptr)
                changed.push_back(transform->GetTransformAccess());
        }
        if (changed.size() != gathered || gathered > 1)
        {
            std::sort(changed.begin(), changed.end(), [](const TransformAccess& a, const TransformAccess& b) {
                return a.hierarchy != b.hierarchy ? std::less<const TransformHierarchy*>()(a.hierarchy, b.hierarchy) : a.index < b.index;
            });
            changed.resize_uninitialized(size_t(std::unique(changed.begin(), changed.end(), [](const TransformAccess& a, const TransformAccess& b) {
                return a.hierarchy == b.hierarchy && a.index == b.index;
            }) - changed.begin()));
        }
        for (const TransformAccess& access : changed)
        {
            Transform* transform = access.hierarchy->transforms[access.index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
            if (system == nullptr)
                continue;
            system->m_State->previousPosition = EmitterPosition(*system->m_State);
            system->RefreshTransform(false);
        }
    }
    manager->frameDeltaTime = deltaTime;
    manager->frameUnscaledDeltaTime = unscaledDeltaTime;
    for (ParticleSystem* system : manager->activeSystems)
        system->m_State->isSubEmitterTarget = 0;
    for (ParticleSystem* system : manager->activeSystems)
        system->StopSubEmitterChildren();

    // The roots: listed systems no other system emits into.
    StackOrTempArray<ParticleSystem*> listedRoots(manager->activeSystems.size());
    size_t rootCount = 0;
    for (ParticleSystem* system : manager->activeSystems)
        if (!system->m_State->isSubEmitterTarget)
            listedRoots[rootCount++] = system;
    const std::span<ParticleSystem* const> roots(listedRoots.data(), rootCount);
    if (rootCount != 0)
    {
        // The physics worlds take up pending transform changes before any collision job
        // queries them.
        if (Physics2DModuleInterface* physics2D = GetPhysics2DModule())
            physics2D->AutoSyncTransforms();
        if (PhysicsModuleInterface* physics = GetPhysicsModule())
            physics->SyncTransformsIfAuto();
        if (RaycastModuleInterface* raycasts = GetRaycastModule())
            raycasts->PrepareParticleQueries();
    }
    DistributeRaycastBudgets(manager->activeSystems);
    manager->SyncManagerFences();

    // One chain of jobs per root: the root, then each system it emits into after every
    // system of the chain that emits into it.
    JobBatchDispatcher dispatcher(0, 100);
    dynamic_array<ParticleSystem*> chain(kMemTempAlloc);
    dynamic_array<ParticleSystem*> physicsJobs(kMemTempAlloc);
    for (ParticleSystem* root : roots)
    {
        chain.clear();
        root->BuildSubEmitterChain(chain);
        const JobWaitHandle* previous = nullptr;
        for (ParticleSystem* system : chain)
        {
            if (system != root)
            {
                if (system->m_JobPending)
                {
                    // Named from two chains: simulated again in this one, after the other's job.
                    LogMessage("Sub-emitters must be children of the system that spawns them", 0, "", __LINE__, 1, root->GetInstanceID());
                    if (!system->m_UpdateJob.IsEmpty())
                        WaitForJobs(system->m_UpdateJob);
                    system->m_JobPending = 0;
                }
                system->EnsurePlayingForEmission();
            }
            ParticleSystemUpdateData* data = new (MallocWithLabel(sizeof(ParticleSystemUpdateData), 16, kMemTempJobAlloc)) ParticleSystemUpdateData();
            data->system = system;
            data->settings = system->m_Settings;
            data->state = system->m_State;
            system->PrepareUpdate();
            data->PrepareSubEmitterTargets();
            data->PrepareWindZones();
            data->PrepareCollisionPlanes();
            data->PrepareTriggerColliders();
            system->m_JobPending = 1;
            dispatcher.ScheduleJob(system->m_UpdateJob, UpdateJob, data, previous != nullptr ? *previous : JobWaitHandle());
            previous = &system->m_UpdateJob;
            if (QueriesPhysics(*system))
                physicsJobs.push_back(system);
        }
    }
    dispatcher.KickJobs();
    // The physics may change again only once the jobs that query it are done; their
    // pushes then reach the bodies. The systems finish their updates later as usual.
    for (size_t i = physicsJobs.size(); i-- > 0;)
    {
        ParticleSystem& system = *physicsJobs[i];
        if (!system.m_UpdateJob.IsEmpty())
            WaitForFence(system.m_UpdateJob);
        FinishPhysicsQueries(system);
    }
    manager->ReleasePendingQueryBatches();
}

void ParticleSystem::EndOfFrame()
{
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    if (manager == nullptr)
        return;
    size_t i = 0;
    while (i < manager->activeSystems.size())
    {
        ParticleSystem& system = *manager->activeSystems[i];
        if (system.m_JobPending)
        {
            system.m_JobPending = 0;
            if (!system.m_UpdateJob.IsEmpty())
                WaitForJobs(system.m_UpdateJob);
            if (system.GetDeltaTimeForSettings() != 0.0f)
                system.FinishUpdate();
        }
        if (system.GetParticleCount() != 0 || !system.m_State->stopEmitting)
        {
            ++i;
            continue;
        }
        system.m_State->playState = 0;
        system.m_Modules->lights.RecycleLights();
        manager->Remove(system);
        if (ParticleSystemRenderer* renderer = system.GetRenderer())
            renderer->SetVisibilitySwitch(false);
        RunParticleSystemStopAction(system);
    }
    RefreshLateTransforms();
}

void RunParticleSystemStopAction(ParticleSystem& system)
{
    const int32_t action = system.GetSettings().stopAction;
    if (action == 0 || system.GetState().isSubEmitterTarget || !IsWorldPlaying())
        return;
    GameObject* gameObject = system.GetGameObjectPtr();
    switch (action)
    {
        case 1:
            if (gameObject != nullptr)
                gameObject->Deactivate(0);
            break;
        case 2:
            if (gameObject != nullptr)
                DestroyObjectDelayed(gameObject, -100.0f);
            break;
        case 3:
            if (gameObject != nullptr)
            {
                MessageData data;
                gameObject->SendMessage(kOnParticleSystemStopped, data);
            }
            break;
        default:
            LogMessage("Unexpected ParticleSystemStopAction", 0, "", __LINE__, 1, system.GetInstanceID());
            break;
    }
}

void ParticleSystem::EmitCount(int32_t count)
{
    if (count < 1)
        return;
    EnsurePlayingForEmission();
    UpdateStreamRequirements(*this);
    // The emission takes the transform's pose of now; the step's own matrices return.
    ParticleSystemState& state = *m_State;
    const Matrix4x4f localToWorld = state.localToWorld;
    const Matrix4x4f worldToLocal = state.worldToLocal;
    const Matrix3x3f localRotation = state.localRotation;
    const Vector3f shapeScale = state.shapeScale;
    const Vector3f emitterScale = state.emitterScale;
    RefreshTransform(false);
    ParticleSystemUpdateData data;
    data.system = this;
    data.settings = m_Settings;
    data.state = m_State;
    ShapeModule& shape = m_Modules->shape;
    if (shape.GetEnabled())
        shape.PrepareMeshSnapshot(*this, state.worldToLocal);
    ParticleArrays& particles = *m_Particles;
    const size_t before = particles.GetParticleCount() & ~size_t(3);
    EmitParticles(data, 0, uint64_t(count), state.playbackTime, 0.0f, 0.0f);
    // The new particles are drawn at their sizes before any step; modules that read
    // sizes during a step have them computed there.
    if (!NeedsSizesDuringStep())
    {
        const ParticleSystemModules& modules = *m_Modules;
        const size_t end = particles.GetParticleCount();
        if (modules.size.GetEnabled())
            modules.size.UpdateSizes(particles, before, end);
        if (modules.sizeBySpeed.GetEnabled())
            modules.sizeBySpeed.UpdateSizes(particles, before, end, modules.size.GetEnabled());
        if (modules.noise.GetEnabled())
            modules.noise.ApplySizeNoise(particles, modules.size.GetEnabled() || modules.sizeBySpeed.GetEnabled(), before, end);
    }
    shape.ReleaseMeshSnapshot();
    state.localToWorld = localToWorld;
    state.worldToLocal = worldToLocal;
    state.localRotation = localRotation;
    state.shapeScale = shapeScale;
    state.emitterScale = emitterScale;
}

namespace
{
// A script record's remaining lifetime cut to its start lifetime, and the size margin
// grown to its start sizes.
void TakeScriptRecord(ParticleSystemParticle& record, ParticleSystemState& state)
{
    record.remainingLifetime = std::min(record.remainingLifetime, record.startLifetime);
    state.maxSizeMargin = std::max(state.maxSizeMargin, std::max(record.startSize[0], std::max(record.startSize[1], record.startSize[2])));
}

// The streams a script record needs beyond the defaults.
void EnsureStreamsForRecord(ParticleArrays& particles, ParticleSystemState& state, const ParticleSystemParticle& record)
{
    const float* spin = record.angularVelocity;
    if (spin[0] != 0.0f || spin[1] != 0.0f || spin[2] != 0.0f)
        particles.EnsureAngularVelocity();
    if (record.rotation[0] != 0.0f || record.rotation[1] != 0.0f || spin[0] != 0.0f || spin[1] != 0.0f)
    {
        particles.Ensure3DRotation();
        state.uses3DRotation = 1;
    }
    if (record.startSize[0] != record.startSize[1] || record.startSize[0] != record.startSize[2])
    {
        particles.Ensure3DSize();
        state.uses3DSize = 1;
    }
    const float* axis = record.axisOfRotation;
    if (axis[0] != 0.0f || axis[1] != 0.0f || axis[2] != 0.0f)
        particles.EnsureAxisOfRotation();
}
}

void ParticleSystem::EmitParticleRecord(const ParticleSystemParticle& given)
{
    ParticleSystemState& state = *m_State;
    state.proceduralInvalidated = 1;
    ParticleSystemParticle record = given;
    TakeScriptRecord(record, state);
    if (!(record.remainingLifetime > 0.0f))
        return;
    EnsurePlayingForEmission();
    ParticleArrays& particles = *m_Particles;
    EnsureStreamsForRecord(particles, state, record);
    size_t granted = 1;
    size_t oldCount = 0;
    const size_t start = particles.BeginAddParticles(granted, oldCount, m_Modules->initial.maxNumParticles);
    if (granted == 0)
    {
        particles.EndAddParticles(start, oldCount, 0);
        return;
    }
    const Vector3f inherited = m_Settings->moveWithTransform == 1 ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    record.inheritedVelocity[0] = inherited.x;
    record.inheritedVelocity[1] = inherited.y;
    record.inheritedVelocity[2] = inherited.z;
    // The record fills the rest of its group of four too.
    for (size_t i = start; i < particles.GetParticleCount(); ++i)
        particles.SetFromParticleRecords(&record, 1, i);
    particles.EndAddParticles(start, oldCount, 1);
    if (!IsPlaying())
        UpdateBounds();
}

void ParticleSystem::EmitWithParams(const ParticleSystemEmitParams& params, int32_t count)
{
    typedef ParticleSystemEmitParams Params;
    ParticleSystemState& state = *m_State;
    const ParticleSystemSettings& settings = *m_Settings;
    ParticleSystemModules& modules = *m_Modules;
    state.proceduralInvalidated = 1;
    EnsurePlayingForEmission();
    UpdateStreamRequirements(*this);
    ParticleArrays& particles = *m_Particles;
    EnsureStreamsForRecord(particles, state, params.particle);
    // Only as many as the limit leaves room for are built (none for a negative count),
    // whatever the script asked for.
    const size_t before = particles.GetParticleCount();
    const int32_t limit = modules.initial.maxNumParticles;
    const size_t room = limit > 0 && size_t(limit) > before ? size_t(limit) - before : 0;
    const size_t wanted = std::min(room, count > 0 ? size_t(count) : 0);
    if (wanted == 0)
        return;
    const uint8_t* set = params.set;
    const bool worldSpace = settings.moveWithTransform == 1;
    // The copies, their last group of four filled out, completed from the settings
    // where the script gave nothing, at the transform's pose of now.
    const Matrix4x4f localToWorld = state.localToWorld;
    const Matrix4x4f worldToLocal = state.worldToLocal;
    const Matrix3x3f localRotation = state.localRotation;
    const Vector3f shapeScale = state.shapeScale;
    const Vector3f emitterScale = state.emitterScale;
    RefreshTransform(false);
    const Matrix4x4f emitter = settings.moveWithTransform == 0 ? Matrix4x4f::identity : state.emitterMatrix;
    const size_t copies = (wanted + 3) & ~size_t(3);
    StackOrTempArray<ParticleSystemParticle> records(copies);
    const Vector3f inherited = worldSpace ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < copies; ++i)
    {
        records[i] = params.particle;
        for (int c = 0; c < 3; ++c)
            records[i].inheritedVelocity[c] = inherited[c];
    }
    const float normalizedTime = state.playbackTime / settings.lengthInSec;
    modules.initial.FillScriptEmitRecords(records.data(), copies, set, emitter, normalizedTime, particles.hasAxisOfRotation != 0,
        particles.has3DRotation != 0, particles.has3DSize != 0);
    for (size_t i = 0; i < copies; ++i)
        TakeScriptRecord(records[i], state);

    size_t added = wanted;
    size_t oldCount = 0;
    const size_t start = particles.BeginAddParticles(added, oldCount, limit);
    const size_t end = start + added;
    const size_t filled = particles.GetParticleCount();
    for (size_t i = start; i < filled; ++i)
        particles.SetFromParticleRecords(&records[std::min(i - start, copies - 1)], 1, i);

    // The shape places them, from a generator of the copies' seed, unless the script
    // put them somewhere without asking for the shape.
    ShapeModule& shape = modules.shape;
    if (added != 0 && shape.GetEnabled() && (!set[Params::kPositionSet] || set[Params::kApplyShapeToPosition]))
    {
        shape.PrepareMeshSnapshot(*this, state.worldToLocal);
        shape.EmitWithSeed(records[0].randomSeed, particles, start, end, emitter, state.shapeScale, added);
        shape.ReleaseMeshSnapshot();
        if (set[Params::kVelocitySet])
            for (size_t i = start; i < end; ++i)
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][i] = records[i - start].velocity[c];
    }
    // New particles start without custom data.
    for (int k = 0; k < 4; ++k)
        for (size_t i = start; i < end; ++i)
        {
            if (particles.hasCustomData1 && particles.customData1[k].size() > i)
                particles.customData1[k][i] = 0.0f;
            if (particles.hasCustomData2 && particles.customData2[k].size() > i)
                particles.customData2[k][i] = 0.0f;
        }

    // Their start speed along the placed direction unless the script gave the velocity,
    // the emitter's velocity to inherit in world space, then their sizes.
    if (!set[Params::kVelocitySet])
    {
        for (size_t i = start; i < end; i += 4)
        {
            const float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
            float randoms[4] = {}, speed[4];
            for (size_t k = 0; k < 4 && i + k < end; ++k)
                randoms[k] = ParticleRandomFromSeed(particles.randomSeed[i + k], kParticleRandomStartSpeed);
            EvaluateMinMaxCurveX4(modules.initial.startSpeed, times, randoms, speed);
            for (size_t k = 0; k < 4 && i + k < end; ++k)
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][i + k] *= speed[k];
        }
    }
    if (worldSpace && modules.inheritVelocity.GetEnabled())
        modules.inheritVelocity.ApplyAtBirth(particles, start, end, state.emitterVelocity, worldSpace);
    if (modules.size.GetEnabled())
        modules.size.UpdateSizes(particles, start, end);
    if (modules.sizeBySpeed.GetEnabled())
        modules.sizeBySpeed.UpdateSizes(particles, start, end, modules.size.GetEnabled());
    if (modules.noise.GetEnabled())
        modules.noise.ApplySizeNoise(particles, modules.size.GetEnabled() || modules.sizeBySpeed.GetEnabled(), start, end);
    particles.EndAddParticles(start, oldCount, added);
    // Lights go to the new particles where they now stand, after the old ones.
    if (added != 0 && modules.lights.GetEnabled())
        modules.lights.OnParticlesEmitted(particles, oldCount, added);

    state.localToWorld = localToWorld;
    state.worldToLocal = worldToLocal;
    state.localRotation = localRotation;
    state.shapeScale = shapeScale;
    state.emitterScale = emitterScale;
    if (!IsPlaying())
        UpdateBounds();
}

size_t ParticleSystem::GetParticles(ParticleSystemParticle* out, size_t capacity)
{
    ParticleArrays& particles = *m_Particles;
    particles.EnsureAxisOfRotation();
    particles.SetEmitAccumulatorCount(2);
    const size_t count = std::min(capacity, particles.GetParticleCount());
    particles.CopyToParticleRecords(out, count, 0);
    return count;
}

void ParticleSystem::SetParticles(const ParticleSystemParticle* records, size_t count)
{
    ParticleSystemState& state = *m_State;
    ParticleArrays& particles = *m_Particles;
    state.proceduralInvalidated = 1;
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystemParticle record = records[i];
        TakeScriptRecord(record, state);
        if (!state.uses3DRotation &&
            (record.rotation[0] != 0.0f || record.rotation[1] != 0.0f || record.angularVelocity[0] != 0.0f || record.angularVelocity[1] != 0.0f))
        {
            particles.Ensure3DRotation();
            state.uses3DRotation = 1;
        }
        if (!state.uses3DSize && (record.startSize[0] != record.startSize[1] || record.startSize[0] != record.startSize[2]))
        {
            particles.Ensure3DSize();
            state.uses3DSize = 1;
        }
    }
    particles.EnsureAxisOfRotation();
    particles.SetEmitAccumulatorCount(2);
    particles.Reserve((count + ParticleArrays::kCapacityGranularity - 1) / ParticleArrays::kCapacityGranularity * ParticleArrays::kCapacityGranularity);
    particles.Resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystemParticle record = records[i];
        TakeScriptRecord(record, state);
        particles.SetFromParticleRecords(&record, 1, i);
    }
    // Records already past their lifetime die at once.
    size_t live = count;
    RemoveDeadParticles(live, false, s_PlainKill, particles, 0, nullptr);
    UpdateBounds();
    if (ParticleSystemRenderer* renderer = GetRenderer())
    {
        RefreshTransform(false);
        renderer->BoundsChanged();
        renderer->SetVisibilitySwitch(true);
    }
}

void ParticleSystem::RefreshLateTransforms()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || s_LateTRSInterest < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetAndClearChangedTransforms(s_LateTRSInterest, changed);
    for (const TransformAccess& access : changed)
    {
        Transform* transform = access.hierarchy->transforms[access.index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
        // A system whose job still runs keeps its matrices: the job reads them.
        if (system == nullptr || system->m_JobPending)
            continue;
        system->m_State->previousPosition = EmitterPosition(*system->m_State);
        system->RefreshTransform(true);
    }
}

void ParticleSystem::UpdateAfterSceneLoad()
{
    UpdateStage();
    EndOfFrame();
}

// Awake and Deactivate --------------------------------------------------------------------

void ParticleSystem::Awake(int32_t mode)
{
    Component::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (mode == 16 || mode == 0 || gameObject == nullptr || !gameObject->IsActive())
        return;
    m_State->maxSizeMargin = 0.0f;
    m_State->proceduralInvalidated = 0;
    m_State->uses3DRotation = 0;
    m_State->uses3DSize = 0;
    if (IsWorldPlaying() && m_Settings->playOnAwake)
        Play(true);
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    const bool playing = m_State->playState == 1 && (!m_State->culled || IsCulledSystemAlive(GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetActiveClock().m_Time : 0.0));
    if (manager != nullptr && m_ManagerIndex < 0 && (GetParticleCount() != 0 || playing))
        manager->Add(*this);
}

void ParticleSystem::Deactivate(int32_t mode)
{
    Component::Deactivate(mode);
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    if (m_JobPending)
    {
        m_JobPending = 0;
        if (!m_UpdateJob.IsEmpty())
            WaitForJobs(m_UpdateJob);
        if (GetDeltaTimeForSettings() != 0.0f)
        {
            FinishUpdate();
            if (manager != nullptr)
                manager->SyncManagerFences();
        }
    }
    else if (manager != nullptr)
    {
        manager->SyncManagerFences();
    }
    m_State->needRestart = 1;
    m_State->stopEmitting = 1;
    m_State->stopTime = GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetActiveClock().m_Time : 0.0;
    Clear();
    if (manager != nullptr)
        manager->Remove(*this);
    SetTransformInterests(false);
}

// The simulation step ------------------------------------------------------------------

namespace
{
void UpdateStreamRequirements(ParticleSystem& system)
{
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    const ParticleSystemState& state = system.GetState();
    bool wants3DRotation = false;
    bool wants3DSize = false;
    if (const ParticleSystemRenderer* renderer = system.GetRenderer())
        if (renderer->m_RenderMode == kParticleRenderMesh)
            particles.EnsureAxisOfRotation();
    if (modules.initial.rotation3D)
        wants3DRotation = true;
    if (modules.initial.size3D)
        wants3DSize = true;
    if (modules.shape.GetEnabled() && modules.shape.alignToDirection)
        wants3DRotation = true;
    if (modules.rotation.GetEnabled())
    {
        wants3DRotation = wants3DRotation || modules.rotation.separateAxes;
        particles.EnsureAngularVelocity();
    }
    if (modules.rotationBySpeed.GetEnabled())
    {
        wants3DRotation = wants3DRotation || modules.rotationBySpeed.separateAxes;
        particles.EnsureAngularVelocity();
    }
    if (modules.size.GetEnabled())
    {
        wants3DSize = wants3DSize || modules.size.separateAxes;
        particles.EnsureCurrentSize();
    }
    if (modules.sizeBySpeed.GetEnabled())
    {
        wants3DSize = wants3DSize || modules.sizeBySpeed.separateAxes;
        particles.EnsureCurrentSize();
    }
    if (modules.inheritVelocity.GetEnabled() && modules.inheritVelocity.NeedsInheritedVelocityStream())
        particles.EnsureInheritedVelocity();
    if (modules.noise.GetEnabled())
    {
        if (const ParticleSystemRenderer* renderer = system.GetRenderer())
        {
            if (renderer->m_UsesNoiseAccumulatedStream)
                particles.EnsureNoiseStreamA();
            if (renderer->m_UsesNoiseLatestStream)
                particles.EnsureNoiseStreamB();
        }
        if (modules.noise.sizeAmount.GetScalar() > 0.0f)
        {
            particles.EnsureNoiseStreamB();
            particles.EnsureCurrentSize();
        }
    }
    const MinMaxCurve& speedModifier = modules.velocity.speedModifier;
    if (modules.velocity.GetEnabled() && !(speedModifier.GetMode() == kMinMaxCurveConstant && speedModifier.GetScalar() == 1.0f))
        particles.EnsureVelocityScale();
    // The point history itself comes with the trail geometry; the flag tells whether it
    // is wanted.
    particles.hasTrailHistory = modules.trail.GetEnabled() && modules.trail.mode == TrailModule::kModeParticles ? 1 : 0;
    if (modules.lights.GetEnabled())
        particles.EnsureLightBits();
    if (modules.customData.GetEnabled())
        for (int stream = 0; stream < CustomDataModule::kStreamCount; ++stream)
            if (modules.customData.mode[stream] != CustomDataModule::kModeDisabled)
                particles.EnsureCustomData(stream);
    if (modules.trail.GetEnabled() && modules.trail.mode == TrailModule::kModeRibbon)
        particles.EnsureTrailStream();
    // The first two birth targets keep the fraction each particle owes them.
    if (modules.sub.GetEnabled())
    {
        int births = 0;
        for (const SubEmitterData& entry : modules.sub.subEmitters)
            births += entry.type == SubModule::kBirth && entry.emitter != 0 ? 1 : 0;
        if (births > 0)
            particles.SetEmitAccumulatorCount(std::min(births, ParticleArrays::kMaxEmitAccumulators));
    }
    if (wants3DRotation)
        particles.Ensure3DRotation();
    if (wants3DSize)
        particles.Ensure3DSize();
    if (!wants3DSize && !state.uses3DSize && particles.has3DSize)
        particles.Disable3DSize();
    if (!wants3DRotation && !state.uses3DRotation && particles.has3DRotation)
        particles.Disable3DRotation();
}

// The start of each step's module pass over particles first..end: the animated velocity
// and, while a rotation module adds its share, the angular velocity start at 0, so what
// the modules give is this step's alone.
void ClearStepVelocities(ParticleSystem& system, size_t first, size_t end)
{
    ParticleArrays& particles = system.GetParticleArrays();
    end = std::min(end, particles.GetParticleCount());
    if (first >= end)
        return;
    for (int c = 0; c < 3; ++c)
        std::fill(particles.animatedVelocity[c].data() + first, particles.animatedVelocity[c].data() + end, 0.0f);
    const ParticleSystemModules& modules = system.GetModules();
    if (!particles.hasAngularVelocity || !(modules.rotation.GetEnabled() || modules.rotationBySpeed.GetEnabled()))
        return;
    for (int a = particles.has3DRotation ? 0 : 2; a < 3; ++a)
        std::fill(particles.angularVelocity[a].data() + first, particles.angularVelocity[a].data() + end, 0.0f);
}

// The velocity-over-lifetime step of particles first..end.
void UpdateVelocity(ParticleSystem& system, size_t first, size_t end)
{
    ParticleArrays& particles = system.GetParticleArrays();
    end = std::min(end, particles.GetParticleCount());
    const VelocityModule& velocity = system.GetModules().velocity;
    if (!velocity.GetEnabled())
        return;
    const ParticleSystemState& state = system.GetState();
    Matrix3x3f toSimulation;
    SelectModuleSpaceMatrix(toSimulation, system.GetSettings().moveWithTransform == 1, velocity.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
        state.emitterScale);
    velocity.Update(particles, first, end, toSimulation);
}

// The noise field's step of particles first..end; only the ordinary pass scrolls it.
void UpdateNoise(ParticleSystem& system, size_t first, size_t end, float dt, const float* steps, bool advance)
{
    NoiseModule& noise = system.GetModules().noise;
    if (!noise.GetEnabled())
        return;
    const ParticleSystemSettings& settings = system.GetSettings();
    const float normalizedTime = settings.lengthInSec > 0.0f ? system.GetState().playbackTime / settings.lengthInSec : 0.0f;
    noise.UpdateParticles(system.GetParticleArrays(), first, end, uint32_t(settings.randomSeed), normalizedTime, advance, dt, steps);
}

// The force-over-lifetime step of particles first..end: each with dt, or with its own
// step from steps.
void UpdateForces(ParticleSystem& system, size_t first, size_t end, float dt, const float* steps)
{
    ForceModule& force = system.GetModules().force;
    if (!force.GetEnabled())
        return;
    const ParticleSystemState& state = system.GetState();
    Matrix3x3f toSimulation;
    SelectModuleSpaceMatrix(toSimulation, system.GetSettings().moveWithTransform == 1, force.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
        state.emitterScale);
    force.Update(system.GetParticleArrays(), first, end, toSimulation, dt, steps);
}

// The wind zones' push on particles first..end, after the forces.
void UpdateExternalForces(ParticleSystem& system, const ParticleSystemUpdateData* data, size_t first, size_t end, float dt, const float* steps)
{
    const ExternalForcesModule& external = system.GetModules().externalForces;
    if (!external.GetEnabled() || data == nullptr || data->windZoneCount == 0)
        return;
    const ParticleSystemState& state = system.GetState();
    const Matrix4x4f& toSimulation = system.GetSettings().moveWithTransform == 1 ? Matrix4x4f::identity : state.worldToLocal;
    external.UpdateParticles(system.GetParticleArrays(), first, end, data->windZones, data->windZoneCount, toSimulation, state.boundsMin, state.boundsMax, dt,
        steps);
}

// The limit-velocity step of particles first..end, after the forces.
void UpdateVelocityLimit(ParticleSystem& system, size_t first, size_t end, float dt, const float* steps)
{
    const ClampVelocityModule& limit = system.GetModules().clampVelocity;
    if (!limit.GetEnabled())
        return;
    const ParticleSystemState& state = system.GetState();
    limit.UpdateParticles(system.GetParticleArrays(), first, end, system.GetSettings().moveWithTransform == 1, state.localToWorld, state.worldToLocal, dt,
        steps);
}

// The over-lifetime pass of particles first..end with one step.
void UpdateModules(ParticleSystem& system, const ParticleSystemUpdateData* data, size_t first, size_t end, float dt)
{
    if (first >= end)
        return;
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    const ParticleSystemSettings& settings = system.GetSettings();
    const ParticleSystemState& state = system.GetState();
    const bool worldSpace = settings.moveWithTransform == 1;
    ClearStepVelocities(system, first, end);
    modules.initial.ApplyGravity(particles, first, end, dt, state.playbackTime / settings.lengthInSec, state.worldToLocal, worldSpace);
    if (modules.rotation.GetEnabled())
        modules.rotation.Update(particles, first, end, modules.initial.randomizeRotationDirection);
    UpdateVelocity(system, first, end);
    UpdateNoise(system, first, end, dt, nullptr, true);
    if (modules.inheritVelocity.GetEnabled())
        modules.inheritVelocity.UpdateParticles(particles, first, end, state.emitterVelocity, worldSpace);
    UpdateForces(system, first, end, dt, nullptr);
    UpdateExternalForces(system, data, first, end, dt, nullptr);
    UpdateVelocityLimit(system, first, end, dt, nullptr);
    if (modules.rotationBySpeed.GetEnabled())
        modules.rotationBySpeed.UpdateParticles(particles, first, end, modules.initial.randomizeRotationDirection);
}

// The cameras' light culling asks every system it sees with enabled lights for them.
void AddParticleSystemLights(void*, const SceneCullingParameters& parameters, int32_t lightType, dynamic_array<ActiveLight>& extraLights)
{
    if (parameters.visibleLists == nullptr)
        return;
    for (int source = 0; source < kCullSourceCount; ++source)
    {
        const SceneNodeSpan& span = parameters.sources[source];
        const IndexList& visible = parameters.visibleLists[source];
        if (span.nodes == nullptr || visible.indices == nullptr)
            continue;
        for (uint32_t k = 0; k < visible.count; ++k)
        {
            const RendererBase* renderer = span.nodes[visible.indices[k]].renderer;
            if (renderer == nullptr || renderer->GetRendererType() != kRendererParticleSystem)
                continue;
            const GameObject* gameObject = static_cast<const Renderer*>(renderer)->GetGameObjectPtr();
            const ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
            if (system != nullptr && system->GetModules().lights.GetEnabled())
                system->GetModules().lights.AddCulledLights(parameters, lightType, extraLights);
        }
    }
}

// Once, by the first update with lights; stays until the particle manager goes.
std::atomic<bool> s_ParticleLightsHookRegistered { false };
void RegisterParticleLightsHook()
{
    if (!s_ParticleLightsHookRegistered.exchange(true))
        RegisterAdditionalLightsCallback(AddParticleSystemLights, nullptr);
}

void UnregisterParticleLightsHook()
{
    if (s_ParticleLightsHookRegistered.exchange(false))
        UnregisterAdditionalLightsCallback(AddParticleSystemLights, nullptr);
}

// Per-particle trails record and expire their points; in any other case an existing
// history is emptied.
void UpdateTrailHistory(ParticleSystem& system, float dt)
{
    TrailModule& trail = system.GetModules().trail;
    ParticleArrays& particles = system.GetParticleArrays();
    if (trail.GetEnabled() && trail.mode == TrailModule::kModeParticles)
    {
        const ParticleSystemState& state = system.GetState();
        const bool toWorld = trail.worldSpace && system.GetSettings().moveWithTransform != 1;
        trail.UpdateHistory(particles, 0, dt, toWorld ? &state.localToWorld : nullptr);
    }
    else if (particles.trailHistory.Exists())
    {
        particles.trailHistory.ClearAll();
        particles.trailVertexCount = 0;
    }
}

// The current sizes of every particle: size over lifetime, then size by speed and the
// noise's size share on what they gave.
void UpdateParticleSizes(ParticleSystem& system)
{
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    const size_t count = particles.GetParticleCount();
    if (modules.size.GetEnabled())
        modules.size.UpdateSizes(particles, 0, count);
    if (modules.sizeBySpeed.GetEnabled())
        modules.sizeBySpeed.UpdateSizes(particles, 0, count, modules.size.GetEnabled());
    if (modules.noise.GetEnabled())
        modules.noise.ApplySizeNoise(particles, modules.size.GetEnabled() || modules.sizeBySpeed.GetEnabled(), 0, count);
}

// The passes over every particle once the step's motion and emission are done: the
// sizes, then the custom data.
void UpdateParticleLooks(ParticleSystem& system)
{
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    const size_t count = particles.GetParticleCount();
    UpdateParticleSizes(system);
    if (modules.customData.GetEnabled())
        modules.customData.UpdateParticles(particles, 0, count);
}

void IntegrateRotation(ParticleArrays& particles, size_t first, size_t end, const float* dts, float dt)
{
    if (!particles.hasAngularVelocity)
        return;
    const int firstAxis = particles.has3DRotation ? 0 : 2;
    for (int a = firstAxis; a < 3; ++a)
        for (size_t i = first; i < end; ++i)
            particles.rotation[a][i] += particles.angularVelocity[a][i] * (dts != nullptr ? dts[i - first] : dt);
}

// Ages and moves particles first..count by dt, then removes the dead ones.
void AgeAndIntegrate(ParticleSystem& system, size_t first, float dt, ParticleKillContext& kill)
{
    ParticleArrays& particles = system.GetParticleArrays();
    size_t count = particles.GetParticleCount();
    float* age = particles.agePercent.data();
    const float* inverse = particles.invStartLifetime.data();
    for (size_t i = first; i < count; ++i)
        age[i] = std::min(age[i] + inverse[i] * 100.0f * dt, 100.00001f);
    for (int c = 0; c < 3; ++c)
    {
        float* position = particles.position[c].data();
        const float* velocity = particles.velocity[c].data();
        const float* animated = particles.animatedVelocity[c].data();
        if (particles.hasVelocityScale)
        {
            const float* scale = particles.velocityScale.data();
            for (size_t i = first; i < count; ++i)
                position[i] += (velocity[i] + animated[i]) * dt * scale[i];
        }
        else
        {
            for (size_t i = first; i < count; ++i)
                position[i] += (velocity[i] + animated[i]) * dt;
        }
    }
    // Per-particle trails that outlive their particles keep the dead ones while their
    // points fade.
    const TrailModule& trail = system.GetModules().trail;
    const bool keepWithTrail = trail.GetEnabled() && trail.mode == TrailModule::kModeParticles && !trail.dieWithParticles;
    RemoveDeadParticles(count, keepWithTrail, kill, particles, first & ~size_t(3), nullptr);
    IntegrateRotation(particles, first, particles.GetParticleCount(), nullptr, dt);
}

// A contact's collision sub-emitters and, with a collider, its event for scripts.
void OnParticleContact(void* userData, ParticleArrays& particles, const ParticleContact& contact)
{
    CollisionEventRecord record;
    FillCollisionEventRecord(record, contact.point, contact.normal, contact.velocity, contact.collider, contact.receiver);
    ParticleSystem::RecordCollision(*static_cast<ParticleSystemUpdateData*>(userData), particles, contact.particle, record, 0.0f, 0.0f,
        contact.normalizedAge, contact.collider != 0);
}

// The collision step of particles first..count after their integration.
void CollideParticles(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt)
{
    CollisionModule& collision = system.GetModules().collision;
    ParticleArrays& particles = system.GetParticleArrays();
    const size_t count = particles.GetParticleCount();
    if (!collision.GetEnabled() || first >= count)
        return;
    if ((particles.collisionEventsOn != 0) != (collision.collisionMessages != 0))
        particles.SetEmitBitsAndCollisionEvents(collision.collisionMessages != 0);
    dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
    records.reserve(std::min<size_t>(count, 32));
    ParticleSystemState& state = system.GetState();
    const bool worldSpace = system.GetSettings().moveWithTransform == 1;
    if (collision.type == 0)
        collision.CollidePlanes(data.collisionPlanes, data.collisionPlaneCount, particles, first, records);
    else
    {
        // The 3D or the 2D world, when its module is part of the player.
        CollisionWorldStep step;
        step.raycasts = collision.collisionMode == 0 ? GetRaycastModule() : nullptr;
        step.physics2D = collision.collisionMode == 1 ? GetPhysics2DModule() : nullptr;
        step.localToWorld = worldSpace ? nullptr : &state.localToWorld;
        step.worldToLocal = worldSpace ? nullptr : &state.worldToLocal;
        step.queryBudget = &state.stepRaycastBudget;
        step.nextQueryStart = &state.nextRaycastStart;
        step.forces = &state.collisionForces;
        step.stepLength = dt;
        collision.CollideWorld(records, particles, first, step);
    }
    if (records.empty())
        return;
    collision.ApplyResponse(records, particles, worldSpace ? nullptr : &state.localToWorld, OnParticleContact, &data,
        collision.type == 1 && collision.UsesCache() ? dt : 0.0f);
}

// The trigger pass of particles first..count after their collisions.
void TriggerParticles(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt)
{
    const TriggerModule& trigger = system.GetModules().trigger;
    if (!trigger.GetEnabled())
        return;
    TriggerPassContext context;
    context.colliders = &data.triggerColliders;
    context.raycasts = data.triggerColliders.count3D != 0 ? GetRaycastModule() : nullptr;
    context.physics2D = data.triggerColliders.count2D != 0 ? GetPhysics2DModule() : nullptr;
    context.localToWorld = system.GetSettings().moveWithTransform == 1 ? nullptr : &system.GetState().localToWorld;
    trigger.TestParticles(system.GetParticleArrays(), first, dt, context);
}

void SimulateSubStep(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt, ParticleKillContext& kill = s_PlainKill)
{
    UpdateModules(system, &data, first, system.GetParticleArrays().GetParticleCount(), dt);
    AgeAndIntegrate(system, first, dt, kill);
    CollideParticles(system, data, first, dt);
    TriggerParticles(system, data, first, dt);
}

// A dying particle emits into the update's death targets first.
class DeathEventKill final : public ParticleKillContext
{
public:
    explicit DeathEventKill(ParticleSystemUpdateData& data) : m_Data(data) {}
    void KillParticle(ParticleArrays& particles, size_t index, size_t& liveCount) override
    {
        ParticleSystem::KillParticle(m_Data, particles, index, liveCount);
    }

private:
    ParticleSystemUpdateData& m_Data;
};
} // namespace

float ParticleSystem::ComputeSubStepLength(float step, uint32_t flags, bool useUnscaledTime)
{
    const TimeManager* time = GetTimeManagerPtr();
    if ((flags & 1u) != 0)
    {
        if (IsWorldPlaying() && time != nullptr)
            return useUnscaledTime ? time->GetFixedClock().m_UnscaledDeltaTime : time->GetFixedDeltaTime();
        return 0.02f;
    }
    const float maximum = time != nullptr ? time->GetMaximumParticleDeltaTime() : 0.03f;
    if (maximum > 0.0f && step > maximum)
        return step / std::ceil(step / maximum);
    return step;
}

void ParticleSystem::UpdateSystem(ParticleSystemUpdateData& data, uint32_t flags, int32_t raycastBudget, float dt)
{
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    state.stepRaycastBudget = (int64_t(raycastBudget) + 3) & ~int64_t(3);
    if (state.firstUpdatePending)
    {
        state.previousPosition = EmitterPosition(state);
        if (state.playbackTime == 0.0f && state.cullTime == 0.0)
            state.startDelayRemaining = DrawStartDelay(settings);
        state.firstUpdatePending = 0;
    }
    if (state.playState == 1 && dt > 0.0001f)
    {
        const Vector3f moved = EmitterPosition(state) - state.previousPosition;
        if (state.rigidbodyVelocityValid)
            state.emitterVelocity = state.rigidbodyVelocity + (moved - (state.rigidbodyPosition - state.rigidbodyPreviousPosition)) / dt;
        else
            state.emitterVelocity = moved / dt;
    }
    ClearEventList(system.m_Particles->collisionEvents);
    UpdateStreamRequirements(system);
    const float step = dt * std::max(0.0f, settings.simulationSpeed);
    const float subStep = ComputeSubStepLength(step, flags, settings.useUnscaledTime != 0);
    if (subStep < 0.00001f || state.playState != 1)
        return;
    state.accumulatedTime += step;
    const EmissionModule& emission = system.m_Modules->emission;
    if (!state.stopEmitting && emission.GetEnabled() && emission.GetRateOverDistance().GetScalar() > 0.0f)
    {
        float t = state.playbackTime + state.accumulatedTime;
        t = settings.looping ? std::fmod(t, settings.lengthInSec) : std::min(t, settings.lengthInSec);
        const uint64_t count = emission.EmitOverDistance(state.emissionState, state.emitterVelocity, state.playbackTime, t, step, settings.lengthInSec);
        EmitParticles(data, count, count, t, step, 0.0f);
    }
    ShapeModule& shape = system.m_Modules->shape;
    if (shape.GetEnabled() && settings.lengthInSec > 0.0f)
        shape.UpdatePhases(state.playbackTime / settings.lengthInSec, step);
    RunSubSteps(data, flags, subStep);
    if ((flags & 2u) != 0)
        ReplayEmissions(data);
    // Replayed emissions take no steps: their trails record once for the update.
    if ((flags & 2u) != 0)
        UpdateTrailHistory(system, step);
    UpdateParticleLooks(system);
    if (system.m_Modules->lights.GetEnabled())
    {
        system.m_Modules->lights.Update(system, *system.m_Particles);
        RegisterParticleLightsHook();
    }
    system.UpdateBounds();
}

bool ParticleSystem::NeedsSizesDuringStep() const
{
    const ParticleSystemModules& modules = *m_Modules;
    if (modules.clampVelocity.GetEnabled() && modules.clampVelocity.drag.GetScalar() != 0.0f && modules.clampVelocity.multiplyDragByParticleSize)
        return true;
    if (modules.collision.GetEnabled() || modules.trigger.GetEnabled())
        return true;
    if (modules.lights.GetEnabled() && modules.lights.sizeAffectsRange)
        return true;
    if (modules.trail.GetEnabled() && modules.trail.sizeAffectsLifetime)
        return true;
    if (modules.sub.GetEnabled())
        for (const SubEmitterData& entry : modules.sub.subEmitters)
            if ((entry.properties & SubEmitterData::kInheritSize) != 0)
                return true;
    return false;
}

void ParticleSystem::RunSubSteps(ParticleSystemUpdateData& data, uint32_t flags, float subStep)
{
    // Replay mode: the recorded emissions age, nothing is simulated step by step.
    const bool replay = (flags & 2u) != 0;
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    const EmissionModule& emission = system.m_Modules->emission;
    const float base = subStep;
    const bool cycleStarted = state.playbackTime != 0.0f;
    const bool sizesDuringStep = !replay && system.NeedsSizesDuringStep();
    float s = subStep;
    while (state.accumulatedTime >= s)
    {
        if (state.accumulatedTime > 10.0f && s <= 1.0f)
            s = std::min(settings.lengthInSec, 1.0f);
        else if (state.accumulatedTime > 5.0f && s <= 0.2f)
            s = std::min(settings.lengthInSec, 0.2f);
        else if (state.accumulatedTime <= 5.0f)
            s = base;
        // Far beyond what float steps resolve, a step no longer lowers the backlog:
        // the rest is dropped instead of stepping forever.
        if (!(state.accumulatedTime - s < state.accumulatedTime))
        {
            state.accumulatedTime = 0.0f;
            break;
        }
        const float before = state.playbackTime;
        if (state.startDelayRemaining == 0.0f)
        {
            state.playbackTime += s;
            if (!settings.looping)
            {
                state.playbackTime = std::min(state.playbackTime, settings.lengthInSec);
            }
            else if (state.playbackTime > settings.lengthInSec)
            {
                state.playbackTime -= settings.lengthInSec;
                ++state.loopCount;
            }
        }
        if (!settings.looping && !state.stopEmitting && state.playbackTime >= settings.lengthInSec)
            system.Stop(1);
        if (data.subStepTrace != nullptr)
            data.subStepTrace->push_back(s);
        if (replay)
        {
            for (ParticleEmitReplay& record : state.emitReplayList)
                record.baseAge += s;
        }
        else
        {
            // Modules that read sizes during the step see those of its particles now.
            if (sizesDuringStep)
                UpdateParticleSizes(system);
            if (data.deathCount > 0)
            {
                DeathEventKill kill(data);
                SimulateSubStep(system, data, 0, s, kill);
            }
            else
                SimulateSubStep(system, data, 0, s);
            if (system.m_Modules->sub.GetEnabled())
                system.m_Modules->sub.EmitFromBirthSubEmitters(data, *system.m_Particles, 0, system.m_Particles->GetParticleCount(), s);
        }
        if (!state.stopEmitting)
        {
            float span = s;
            if (!cycleStarted && state.startDelayRemaining > 0.0f)
            {
                const float delay = state.startDelayRemaining;
                state.startDelayRemaining = std::max(0.0f, delay - s);
                span = std::max(0.0f, s - delay);
            }
            if (span > 0.0f && emission.GetEnabled())
            {
                uint64_t spread = 0;
                const int64_t total = emission.EmitOverTime(state.emissionState, spread, before, state.playbackTime, settings.lengthInSec);
                const float offset = std::max(state.accumulatedTime / s - 1.0f, 0.0f);
                if (total > 0 && replay)
                    QueueReplayEmission(data, spread, uint64_t(total), state.playbackTime, span);
                else if (total > 0)
                    EmitParticles(data, spread, uint64_t(total), state.playbackTime, span, offset);
            }
        }
        // Trails record after each step: a long update (a script's Simulate) otherwise
        // leaves each particle one point where it stands, and no trail to draw.
        if (!replay)
            UpdateTrailHistory(system, s);
        state.accumulatedTime -= s;
        // External forces find their zones by the system's bounds: the next sub-step
        // sees where the particles are now.
        if (!replay && state.accumulatedTime >= s && system.m_Modules->externalForces.GetEnabled())
            system.UpdateBounds();
    }
}

void ParticleSystem::QueueReplayEmission(ParticleSystemUpdateData& data, uint64_t spreadCount, uint64_t count, float cycleTime, float span)
{
    ParticleSystemState& state = *data.state;
    uint64_t queued = 0;
    for (const ParticleEmitReplay& record : state.emitReplayList)
        queued += uint64_t(std::max(record.particleCount, 0));
    const uint64_t limit = uint64_t(std::max(data.system->m_Modules->initial.maxNumParticles, 0));
    const uint64_t room = limit > queued ? limit - queued : 0;
    count = std::min(count, room);
    if (count == 0)
        return;
    ParticleEmitReplay record;
    record.emissionTime = cycleTime;
    record.baseAge = 0.0f;
    record.particleCount = int32_t(count);
    record.firstIndex = state.emissionState.m_ToEmitAccumulated;
    record.spacedCount = spreadCount;
    record.spacing = state.emissionState.m_ParticleSpacing * span;
    state.emitReplayList.push_back(record);
}

void ParticleSystem::ReplayEmissions(ParticleSystemUpdateData& data)
{
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    ParticleSystemModules& modules = *system.m_Modules;
    ParticleArrays& particles = *system.m_Particles;
    dynamic_array<ParticleEmitReplay>& records = state.emitReplayList;
    if (records.empty())
        return;
    const bool worldSpace = settings.moveWithTransform == 1;
    Vector3f gravity = modules.initial.GetGravity() * modules.initial.gravityModifier.GetScalar();
    if (!worldSpace)
        gravity = state.worldToLocal.MultiplyVector3(gravity);

    size_t total = 0;
    for (const ParticleEmitReplay& record : records)
        total += size_t(std::max(record.particleCount, 0));
    particles.Reserve((total + 3 + 31) & ~size_t(31));
    particles.Resize(total);
    const Matrix4x4f& emitter = worldSpace ? state.emitterMatrix : Matrix4x4f::identity;
    const Vector3f emitterVelocity = worldSpace ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f origin = emitter.MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f));
    const Vector3f direction = emitter.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
    // Each record's particles and the time their start values were taken at.
    struct Span
    {
        size_t first, end;
        float normalizedTime;
    };
    StackOrTempArray<Span> spans(records.size());
    size_t spanCount = 0;
    size_t running = 0;
    for (size_t r = 0; r < records.size();)
    {
        const ParticleEmitReplay& record = records[r];
        InitialModule::OffsetBatch batch;
        batch.elapsed = record.baseAge;
        batch.firstIndex = record.firstIndex;
        batch.spacing = record.spacing;
        batch.count = size_t(std::max(record.particleCount, 0));
        batch.spacedCount = record.spacedCount;
        const float normalizedTime = record.emissionTime / settings.lengthInSec;
        const size_t first = running;
        modules.initial.InitializeParticlesWithOffsets(particles, running, batch, normalizedTime, origin, direction, emitterVelocity);
        if (running == first)
        {
            // A record whose particles have all outlived their lifetime is done.
            records[r] = records.back();
            records.pop_back();
            continue;
        }
        spans[spanCount++] = Span { first, running, normalizedTime };
        ++r;
    }
    particles.Resize(running);
    if (modules.shape.GetEnabled() && running > 0)
        modules.shape.Emit(particles, 0, running, emitter, state.shapeScale, 0.0f, 0.0f, running, true);
    if (modules.lights.GetEnabled() && running > 0)
        modules.lights.OnParticlesEmitted(particles, 0, running);

    // Each particle along its start velocity and the gravity over its age.
    for (size_t n = 0; n < spanCount; ++n)
    {
        const Span& span = spans[n];
        for (size_t i = span.first; i < span.end; i += 4)
        {
            const float times[4] = { span.normalizedTime, span.normalizedTime, span.normalizedTime, span.normalizedTime };
            float randoms[4] = {}, speed[4];
            for (size_t k = 0; k < 4 && i + k < span.end; ++k)
                randoms[k] = ParticleRandomFromSeed(particles.randomSeed[i + k], kParticleRandomStartSpeed);
            EvaluateMinMaxCurveX4(modules.initial.startSpeed, times, randoms, speed);
            for (size_t k = 0; k < 4 && i + k < span.end; ++k)
            {
                const size_t p = i + k;
                const float age = particles.agePercent[p] * 0.01f / particles.invStartLifetime[p];
                for (int c = 0; c < 3; ++c)
                {
                    const float v = particles.velocity[c][p] * speed[k];
                    particles.position[c][p] += v * age + 0.5f * gravity[c] * age * age;
                    particles.velocity[c][p] = v + gravity[c] * age;
                }
            }
        }
    }
    // The dead, found from each group's last slot back to its first.
    size_t count = particles.GetParticleCount();
    for (size_t group = 0; group < count; group += 4)
    {
        for (size_t k = std::min<size_t>(group + 4, count); k-- > group;)
        {
            if (particles.agePercent[k] > 100.0f)
            {
                KillParticle(data, particles, k, count);
                k = std::min<size_t>(group + 4, count);
            }
        }
    }
    particles.Resize(count);
    if (modules.rotation.GetEnabled())
        modules.rotation.IntegrateOverAge(particles, modules.initial.randomizeRotationDirection);
    if (modules.velocity.GetEnabled())
    {
        Matrix3x3f toSimulation;
        SelectModuleSpaceMatrix(toSimulation, settings.moveWithTransform == 1, modules.velocity.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
            state.emitterScale);
        modules.velocity.UpdateProcedural(particles, toSimulation);
    }
    if (modules.force.GetEnabled())
    {
        Matrix3x3f toSimulation;
        SelectModuleSpaceMatrix(toSimulation, settings.moveWithTransform == 1, modules.force.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
            state.emitterScale);
        modules.force.IntegrateOverAge(particles, toSimulation);
    }
}

void ParticleSystem::EmitParticles(ParticleSystemUpdateData& data, uint64_t spreadCount, uint64_t count, float cycleTime, float dt, float timeOffset)
{
    if (count == 0)
        return;
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    ParticleSystemModules& modules = *system.m_Modules;
    ParticleArrays& particles = *system.m_Particles;
    size_t requested = size_t(std::min<uint64_t>(count, uint64_t(SIZE_MAX)));
    size_t oldCount = 0;
    const size_t start = particles.BeginAddParticles(requested, oldCount, modules.initial.maxNumParticles);
    size_t added = requested;
    if (added != 0)
    {
        const size_t end = start + added;
        const bool worldSpace = settings.moveWithTransform == 1;
        // An event's particles start at the parent particle, with its velocity to inherit.
        const Vector3f emitterVelocity = data.spawnMatrix != nullptr ? data.spawnVelocity : worldSpace ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
        const Matrix4x4f& emitter = data.spawnMatrix != nullptr ? *data.spawnMatrix : settings.moveWithTransform == 0 ? Matrix4x4f::identity : state.emitterMatrix;
        const float normalizedTime = cycleTime / settings.lengthInSec;
        // Particles leave the emitter's origin along its z axis, unless the shape places
        // them; emission from code puts them all at the shape's current phase.
        modules.initial.InitializeParticles(particles, start, end, emitter.MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f)),
            emitter.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f)), normalizedTime);
        if (modules.shape.GetEnabled())
        {
            const float spacing = dt > 0.0f ? state.emissionState.m_ParticleSpacing : 0.0f;
            modules.shape.Emit(particles, start, end, emitter, state.shapeScale, spacing, state.emissionState.m_ToEmitAccumulated, added, true);
        }
        // Start speed, then the inherited emitter velocity.
        for (size_t i = start; i < end; i += 4)
        {
            float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
            float randoms[4], speed[4];
            for (int k = 0; k < 4; ++k)
                randoms[k] = i + size_t(k) < particles.GetParticleCount() ? ParticleRandomFromSeed(particles.randomSeed[i + size_t(k)], kParticleRandomStartSpeed) : 0.0f;
            EvaluateMinMaxCurveX4(modules.initial.startSpeed, times, randoms, speed);
            for (size_t k = 0; k < 4 && i + k < end; ++k)
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][i + k] *= speed[k];
        }
        if (modules.inheritVelocity.GetEnabled())
            modules.inheritVelocity.ApplyAtBirth(particles, start, end, emitterVelocity, worldSpace);

        // Each spread particle has lived part of the step.
        const float interval = state.emissionState.m_ParticleSpacing;
        const float phase = state.emissionState.m_ToEmitAccumulated;
        StackOrTempArray<float> ownSteps(added);
        for (size_t k = 0; k < added; ++k)
        {
            const float lived = k < spreadCount ? std::min(1.0f, std::max(0.0f, (float(k) + phase) * interval)) : 0.0f;
            const float own = dt * lived;
            ownSteps[k] = own;
            const size_t p = start + k;
            modules.initial.ApplyGravity(particles, p, p + 1, own, normalizedTime, state.worldToLocal, worldSpace);
            particles.agePercent[p] += 100.0f * own * particles.invStartLifetime[p];
            for (int c = 0; c < 3; ++c)
                particles.position[c][p] += -emitterVelocity[c] * (lived + timeOffset) * dt +
                    (particles.velocity[c][p] + particles.animatedVelocity[c][p]) * own;
        }
        ClearStepVelocities(system, start, end);
        if (modules.rotation.GetEnabled())
            modules.rotation.Update(particles, start, end, modules.initial.randomizeRotationDirection);
        UpdateVelocity(system, start, end);
        UpdateNoise(system, start, end, 0.0f, ownSteps.data(), false);
        if (modules.inheritVelocity.GetEnabled())
            modules.inheritVelocity.UpdateParticles(particles, start, end, state.emitterVelocity, worldSpace);
        UpdateForces(system, start, end, 0.0f, ownSteps.data());
        UpdateExternalForces(system, &data, start, end, 0.0f, ownSteps.data());
        UpdateVelocityLimit(system, start, end, 0.0f, ownSteps.data());
        if (modules.rotationBySpeed.GetEnabled())
            modules.rotationBySpeed.UpdateParticles(particles, start, end, modules.initial.randomizeRotationDirection);
        IntegrateRotation(particles, start, end, ownSteps.data(), 0.0f);
        // New particles that are already past their lifetime die at once.
        for (size_t k = added; k-- > 0;)
        {
            const size_t p = start + k;
            if (particles.agePercent[p] <= 100.0f)
                continue;
            const size_t last = start + added - 1;
            if (p != last)
                particles.CopyParticle(p, last);
            --added;
        }
    }
    particles.EndAddParticles(start, oldCount, added);
    if (modules.lights.GetEnabled())
        modules.lights.OnParticlesEmitted(particles, oldCount, added);
}

// Sub-emitter events ---------------------------------------------------------------------

void ParticleSystemUpdateData::PrepareCollisionPlanes()
{
    ReleaseCollisionPlanes();
    if (system == nullptr)
        return;
    CollisionModule& collision = system->GetModules().collision;
    if (!collision.GetEnabled())
        return;
    collision.EnsureCache();
    const bool worldSpace = system->GetSettings().moveWithTransform == 1;
    collision.PreparePlanes(collisionPlanes, collisionPlaneCount, worldSpace ? nullptr : &system->GetState().worldToLocal);
}

void ParticleSystemUpdateData::PrepareTriggerColliders()
{
    triggerColliders = TriggerColliders();
    if (system != nullptr && system->GetModules().trigger.GetEnabled())
        system->GetModules().trigger.ResolveColliders(triggerColliders);
}

void ParticleSystemUpdateData::PrepareWindZones()
{
    ReleaseWindZones();
    if (system != nullptr && system->GetModules().externalForces.GetEnabled())
        ExternalForcesModule::CollectWindZones(windZones, windZoneCount, windTime);
}

void ParticleSystemUpdateData::PrepareSubEmitterTargets()
{
    ReleaseSubEmitterTargets();
    const SubModule& sub = system->GetModules().sub;
    if (!sub.GetEnabled() || sub.subEmitters.empty())
        return;
    const size_t n = sub.subEmitters.size();
    StackOrTempArray<ParticleSystem*> targets(n);
    StackOrTempArray<int32_t> flags(n);
    int32_t births = 0, collisions = 0, deaths = 0;
    const int32_t total = sub.GetSubEmitterSystems(targets.data(), flags.data(), births, collisions, deaths);
    if (total <= 0)
        return;
    subEmitterTargets = static_cast<SubEmitterTargetEntry*>(MallocWithLabel(sizeof(SubEmitterTargetEntry) * size_t(total), 16, kMemTempJobAlloc));
    subEmitterTargetCount = total;
    birthStart = 0;
    birthCount = births;
    collisionStart = births;
    collisionCount = collisions;
    deathStart = births + collisions;
    deathCount = deaths;
    for (int32_t i = 0; i < total; ++i)
    {
        ParticleSystem* target = targets[size_t(i)];
        new (&subEmitterTargets[i]) SubEmitterTargetEntry { flags[size_t(i)], target };
        if (target == nullptr || target == system)
        {
            // A system that emits into itself would write the particles it is walking.
            subEmitterTargets[i].target = nullptr;
            continue;
        }
        UpdateStreamRequirements(*target);
        ParticleSystemState& targetState = target->GetState();
        targetState.stopEmitting = 1;
        targetState.proceduralInvalidated = 1;
        targetState.isSubEmitterTarget = 1;
        ShapeModule& shape = target->GetModules().shape;
        if (shape.GetEnabled())
            shape.PrepareMeshSnapshot(*target, targetState.worldToLocal);
    }
}

void ParticleSystemUpdateData::ReleaseSubEmitterTargets()
{
    if (subEmitterTargets != nullptr)
        FreeWithLabel(subEmitterTargets, kMemTempJobAlloc);
    subEmitterTargets = nullptr;
    subEmitterTargetCount = 0;
    birthStart = birthCount = collisionStart = collisionCount = deathStart = deathCount = 0;
}

void ParticleSystem::FillInheritedValues(SubEmitterEmitEvent& event, const ParticleArrays& particles, size_t i, int32_t inheritFlags)
{
    if ((inheritFlags & SubEmitterData::kInheritColor) != 0)
    {
        uint8_t rgba[4];
        memcpy(rgba, &particles.color[i], sizeof(rgba));
        event.color = ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    if ((inheritFlags & SubEmitterData::kInheritSize) != 0)
    {
        const ParticleArrays::FloatStream* size = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
        event.size = particles.has3DSize ? Vector3f(size[0][i], size[1][i], size[2][i]) : Vector3f(size[0][i], size[0][i], size[0][i]);
    }
    if ((inheritFlags & SubEmitterData::kInheritRotation) != 0)
    {
        event.rotation = particles.has3DRotation ? Vector3f(particles.rotation[0][i], particles.rotation[1][i], particles.rotation[2][i])
                                                 : Vector3f(particles.rotation[2][i], particles.rotation[2][i], particles.rotation[2][i]);
        if (particles.hasAxisOfRotation)
            event.rotationAxis = Vector3f(particles.axisOfRotation[0][i], particles.axisOfRotation[1][i], particles.axisOfRotation[2][i]);
    }
    if ((inheritFlags & SubEmitterData::kInheritLifetime) != 0)
        event.lifetimeFactor = (1.0f - 0.01f * particles.agePercent[i]) / particles.invStartLifetime[i];
}

bool ParticleSystem::SpawnSubEmittersForEvent(Rand& generator, const SubEmitterTargetEntry& entry, ParticleSystemUpdateData& data,
    const ParticleArrays& particles, int kind, int32_t targetNumber, float start, float end, float eventTime, ParticleEmissionState* emission,
    size_t index)
{
    if (entry.target == nullptr)
        return false;
    const ParticleSystemSettings& targetSettings = entry.target->GetSettings();
    const EmissionModule& module = entry.target->GetModules().emission;
    int64_t rateCount = 0, burstCount = 0;
    if (kind == kSubEmitterEventBirth)
    {
        if (emission == nullptr || !module.GetEnabled())
            return false;
        uint64_t rate = 0;
        const int64_t total = module.EmitOverTime(*emission, rate, start, end, targetSettings.lengthInSec);
        rateCount = int64_t(std::min<uint64_t>(rate, uint64_t(std::max<int64_t>(total, 0))));
        burstCount = std::max<int64_t>(total, 0) - rateCount;
    }
    else
    {
        // Collisions and deaths emit the first burst, never the rates.
        if (module.GetBurstCount() < 1)
            return false;
        burstCount = EmissionModule::EvaluateBurstCount(generator, module.GetBurst(0), eventTime);
    }
    if (rateCount <= 0 && burstCount <= 0)
        return false;

    const ParticleSystemState& state = *data.state;
    SubEmitterEmitEvent event;
    event.position = Vector3f(particles.position[0][index], particles.position[1][index], particles.position[2][index]);
    event.velocity = Vector3f(particles.velocity[0][index] + particles.animatedVelocity[0][index],
        particles.velocity[1][index] + particles.animatedVelocity[1][index], particles.velocity[2][index] + particles.animatedVelocity[2][index]);
    if (data.settings->moveWithTransform != 1)
    {
        event.position = state.localToWorld.MultiplyPoint3(event.position);
        event.velocity = state.localToWorld.MultiplyVector3(event.velocity);
    }
    FillInheritedValues(event, particles, index, entry.inheritFlags);
    event.targetIndex = targetNumber;
    event.randomSeed = particles.randomSeed[index];
    event.timeSinceEvent = state.accumulatedTime;
    event.duration = end - start;
    event.time = eventTime;
    if (rateCount > 0)
    {
        event.random = generator;
        event.count = rateCount;
        EmitFromSubEmitterEvent(*entry.target, event);
    }
    if (burstCount > 0)
    {
        event.random = generator;
        event.count = burstCount;
        EmitFromSubEmitterEvent(*entry.target, event);
    }
    return true;
}

void ParticleSystem::KillParticle(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t index, size_t& count)
{
    if (index >= count)
        return;
    const ParticleSystemState& state = *data.state;
    for (int32_t t = 0; t < data.deathCount; ++t)
    {
        Rand generator;
        generator.InitState(particles.randomSeed[index] + state.emissionState.m_Random.GetSeed());
        SpawnSubEmittersForEvent(generator, data.subEmitterTargets[data.deathStart + t], data, particles, kSubEmitterEventDeath, data.deathStart + t,
            0.0f, 0.0f, 1.0f, nullptr, index);
    }
    if (index + 1 != count)
        particles.CopyParticle(index, count - 1);
    --count;
}

void ParticleSystem::RecordCollision(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t index, const CollisionEventRecord& record,
    float start, float end, float eventTime, bool keepEvent)
{
    if (particles.collisionEventsOn && keepEvent)
        particles.collisionEvents.push_back(record);
    const ParticleSystemState& state = *data.state;
    for (int32_t t = 0; t < data.collisionCount; ++t)
    {
        Rand generator;
        generator.InitState(particles.randomSeed[index] + state.emissionState.m_Random.GetSeed());
        SpawnSubEmittersForEvent(generator, data.subEmitterTargets[data.collisionStart + t], data, particles, kSubEmitterEventCollision,
            data.collisionStart + t, start, end, eventTime, nullptr, index);
    }
}

namespace
{
const dynamic_array<int32_t>* CallbackTriggerList(const ParticleSystemModules& modules, const ParticleArrays& particles, int32_t type);
} // namespace

void ParticleSystem::DeliverTriggerLists()
{
    if (!m_Modules->trigger.GetEnabled())
        return;
    // Later steps of the frame may have killed and moved particles: entries past the
    // live particles name nobody any more.
    const int32_t live = int32_t(std::min<size_t>(m_Particles->GetParticleCount(), size_t(INT32_MAX)));
    bool any = false;
    for (int32_t type = 0; type < 4; ++type)
    {
        dynamic_array<int32_t>& list = m_Particles->triggerLists[type];
        list.resize_uninitialized(size_t(std::remove_if(list.begin(), list.end(), [live](int32_t i) { return i < 0 || i >= live; }) - list.begin()));
        any = any || (!list.empty() && CallbackTriggerList(*m_Modules, *m_Particles, type) != nullptr);
    }
    if (any)
        SendTriggerMessage(*this, *m_Particles);
}

void ParticleSystem::DeliverCollisionEvents()
{
    dynamic_array<CollisionEventRecord>& events = m_Particles->collisionEvents;
    const CollisionModule& collision = m_Modules->collision;
    if (events.empty() || !collision.GetEnabled() || !collision.collisionMessages)
        return;
    std::sort(events.begin(), events.end(), [](const CollisionEventRecord& a, const CollisionEventRecord& b) { return a.colliderID < b.colliderID; });
    SendCollisionMessages(*this, events);
}

void ParticleSystem::EmitFromSubEmitterEvent(ParticleSystem& target, const SubEmitterEmitEvent& event)
{
    ParticleSystemModules& modules = *target.m_Modules;
    const ParticleSystemSettings& settings = *target.m_Settings;
    ParticleSystemState& state = *target.m_State;
    if (event.count <= 0 || !(event.timeSinceEvent < modules.initial.startLifetime.GetScalar()))
        return;
    ParticleSystemUpdateData data;
    data.system = &target;
    data.settings = target.m_Settings;
    data.state = target.m_State;

    // The new particles leave along the parent's motion, turned by the target's own rotation.
    const float speed = Magnitude(event.velocity);
    const Vector3f direction = speed > 0.00001f ? event.velocity / speed : Vector3f(0.0f, 0.0f, 0.0f);
    const float e = std::fabs(Dot(direction, Vector3f(0.0f, 0.0f, 1.0f)));
    const Vector3f up = Vector3f(0.0f, 0.0f, 1.0f) * (1.0f - e) + Vector3f(0.0f, 1.0f, 0.0f) * e;
    Matrix3x3f look;
    if (!LookRotationToMatrix(direction, up, look))
        look = Matrix3x3f::identity;
    look *= state.localRotation;
    Matrix4x4f spawn(look);
    spawn.SetPosition(event.position);
    Vector3f velocity = event.velocity;
    if (settings.moveWithTransform != 1)
    {
        Matrix4x4f local;
        MultiplyMatrices3x4(state.worldToLocal, spawn, local);
        spawn = local;
        velocity = state.worldToLocal.MultiplyVector3(velocity);
    }
    spawn.Scale(state.emitterScale);
    data.spawnMatrix = &spawn;
    data.spawnVelocity = velocity;

    // The sub-step that carries the new particles over the time since the event.
    float step = 0.02f;
    if (IsWorldPlaying())
        if (TimeManager* time = GetTimeManagerPtr())
            step = time->GetFixedDeltaTime();
    if (event.timeSinceEvent > 10.0f && step <= 1.0f)
        step = std::min(settings.lengthInSec, 1.0f);
    else if (event.timeSinceEvent > 5.0f && step <= 0.2f)
        step = std::min(settings.lengthInSec, 0.2f);

    ParticleArrays& particles = *target.m_Particles;
    const size_t first = particles.GetParticleCount();
    modules.initial.SetEmitOverrides(event.color, event.size, event.rotation, event.rotationAxis, 0, event.lifetimeFactor);
    EmitParticles(data, 0, uint64_t(event.count), state.playbackTime, 0.0f, 0.0f);
    modules.initial.SetEmitOverrides(ColorRGBA32(255, 255, 255, 255), Vector3f(1.0f, 1.0f, 1.0f), Vector3f(0.0f, 0.0f, 0.0f),
        Vector3f(0.0f, 0.0f, 0.0f), 0, 1.0f);
    if (step > 0.0001f)
    {
        float remaining = event.timeSinceEvent;
        while (remaining >= step && particles.GetParticleCount() > first)
        {
            SimulateSubStep(target, data, first, step);
            remaining -= step;
        }
    }
}

// Script-facing properties ----------------------------------------------------------------

namespace
{
void SetCurveConstant(MinMaxCurve& curve, float value)
{
    curve.SetScalar(value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

const dynamic_array<int32_t>* CallbackTriggerList(const ParticleSystemModules& modules, const ParticleArrays& particles, int32_t type)
{
    const TriggerModule& trigger = modules.trigger;
    const int32_t actions[4] = { trigger.inside, trigger.outside, trigger.enter, trigger.exit };
    if (type < 0 || type > 3 || actions[type] != TriggerModule::kCallback)
        return nullptr;
    return &particles.triggerLists[type];
}
}

void ParticleSystem::SetStartDelay(float seconds)
{
    SetCurveConstant(m_Settings->startDelay, seconds);
}

void ParticleSystem::SetSimulationSpeed(float speed)
{
    m_Settings->simulationSpeed = std::clamp(speed, 0.0f, 100.0f);
}

void ParticleSystem::SetPlayOnAwake(bool playOnAwake)
{
    Transform* top = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
    if (top == nullptr)
    {
        m_Settings->playOnAwake = playOnAwake ? 1 : 0;
        return;
    }
    while (Transform* parent = top->GetParent())
    {
        GameObject* above = parent->GetGameObjectPtr();
        if (above == nullptr || above->QueryComponent<ParticleSystem>() == nullptr)
            break;
        top = parent;
    }
    SetPlayOnAwakeRecursive(*top, playOnAwake ? 1 : 0);
}

void ParticleSystem::SetSimulationSpace(int32_t space)
{
    m_Settings->moveWithTransform = std::clamp(space, 0, 2);
}

void ParticleSystem::SetScalingMode(int32_t mode)
{
    m_Settings->scalingMode = std::clamp(mode, 0, 2);
}

void ParticleSystem::SetStopAction(int32_t action)
{
    m_Settings->stopAction = std::clamp(action, 0, 3);
}

void ParticleSystem::SetDuration(float seconds)
{
    m_Settings->lengthInSec = std::clamp(AtLeast(seconds, 0.0001f), 0.0001f, 100000.0f);
}

void ParticleSystem::SetRandomSeed(uint32_t seed)
{
    m_Settings->randomSeed = int32_t(seed);
    m_Settings->autoRandomSeed = 0;
}

void ParticleSystem::SetStartSpeed(float speed)
{
    SetCurveConstant(m_Modules->initial.startSpeed, speed);
    m_State->proceduralInvalidated = 1;
}

void ParticleSystem::SetStartSize(float size)
{
    SetCurveConstant(m_Modules->initial.startSize, size);
}

void ParticleSystem::SetStartColor(const ColorRGBA& color)
{
    m_Modules->initial.startColor.SetMaxColor(color);
}

void ParticleSystem::SetStartRotation(float radians)
{
    SetCurveConstant(m_Modules->initial.startRotation, radians);
}

void ParticleSystem::SetStartRotation3D(const Vector3f& radians)
{
    SetCurveConstant(m_Modules->initial.startRotationX, radians.x);
    SetCurveConstant(m_Modules->initial.startRotationY, radians.y);
    SetCurveConstant(m_Modules->initial.startRotation, radians.z);
}

void ParticleSystem::SetStartLifetime(float seconds)
{
    SetCurveConstant(m_Modules->initial.startLifetime, seconds);
    m_State->proceduralInvalidated = 1;
}

void ParticleSystem::SetGravityModifier(float modifier)
{
    SetCurveConstant(m_Modules->initial.gravityModifier, modifier);
    m_State->proceduralInvalidated = 1;
}

void ParticleSystem::SetMaxParticles(int32_t count)
{
    m_Modules->initial.maxNumParticles = std::max(count, 0);
}

int32_t ParticleSystem::GetTriggerParticleCount(int32_t type) const
{
    const dynamic_array<int32_t>* list = CallbackTriggerList(*m_Modules, *m_Particles, type);
    return list != nullptr ? int32_t(list->size()) : 0;
}

int32_t ParticleSystem::GetTriggerParticles(int32_t type, ParticleSystemParticle* out, int32_t capacity)
{
    if (CallbackTriggerList(*m_Modules, *m_Particles, type) == nullptr)
        return 0;
    return CopyTriggerParticles(m_Particles->triggerLists, type, *m_Particles, out, capacity);
}

void ParticleSystem::SetTriggerParticles(int32_t type, const ParticleSystemParticle* records, int32_t offset, int32_t count)
{
    if (type < 0 || type > 3)
        return;
    ParticleArrays& particles = *m_Particles;
    particles.EnsureAxisOfRotation();
    particles.SetEmitAccumulatorCount(2);
    const uint8_t emitBits = particles.hasEmitBits;
    particles.hasEmitBits = 0;
    const dynamic_array<int32_t>& list = particles.triggerLists[type];
    for (int32_t k = 0; k < count; ++k)
    {
        const int64_t i = int64_t(offset) + k;
        if (i < 0 || i >= int64_t(list.size()))
        {
            LogMessage("Assigning trigger particles to the wrong event type!", 0, "", __LINE__, 1, GetInstanceID());
            break;
        }
        const int32_t particle = list[size_t(i)];
        if (particle >= 0 && size_t(particle) < particles.GetParticleCount())
            particles.SetFromParticleRecords(records + k, 1, size_t(particle));
    }
    particles.hasEmitBits = emitBits;
}

void ParticleSystem::GetTextureSheetTiles(int32_t& x, int32_t& y) const
{
    const UVModule& uv = m_Modules->uv;
    x = uv.GetEnabled() ? uv.tilesX : 1;
    y = uv.GetEnabled() ? uv.tilesY : 1;
}

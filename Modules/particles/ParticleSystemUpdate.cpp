/*
 * Runs the particle systems' frame on the main thread and hands the simulation itself to jobs.
 * RunUpdateStage refreshes changed transforms, picks the listed systems that no other system emits
 * into and schedules a dependent chain of jobs from each. Results come back through FinishUpdate,
 * which SyncJobs, SyncAllJobs, EndOfFrame and Deactivate reach after waiting for the job;
 * m_JobPending marks a system that still owes this step. UpdateNow does the same work for one
 * system without a job. The stages walk the manager's activeSystems, whose positions are mirrored
 * in the systems themselves, and EndOfFrame takes finished systems off that list.
 */
#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleSystemFrame.h"
#include "Modules/particles/ParticleSystemUpdate_local.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <climits>
#include <new>
#include <span>

// Sent to the GameObject by RunParticleSystemStopAction when the stop action is 3.
MessageDescriptor kOnParticleSystemStopped("OnParticleSystemStopped", MessageOption::ScriptCallable);

namespace
{
// Null until CreateParticleSystemManager runs and again after DestroyParticleSystemManager, so
// users of the pointer test it first.
ParticleSystemManager* s_Manager = nullptr;

// Without a time manager the delta is 0, which the completion paths treat like a paused frame:
// they wait for the job but skip FinishUpdate.
float GetFrameDelta(bool unscaled)
{
    const TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return 0.0f;
    return unscaled ? time->GetActiveClock().m_UnscaledDeltaTime : time->GetActiveClock().m_DeltaTime;
}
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
    // An index of 0 or more means the system is already listed, so adding it twice leaves a single
    // entry.
    if (system.GetManagerIndex() >= 0)
        return;
    // The index is the size before the push, which is the slot the system is about to take.
    system.SetManagerIndex(int32_t(activeSystems.size()));
    activeSystems.push_back(&system);
}

// Removes in constant time by moving the last system into the freed slot, so the list keeps no
// order and a loop that removes while walking must look at the same index again. With A, B, C
// listed, removing A leaves C, B and gives C index 0. A system that is not listed is ignored.
void ParticleSystemManager::Remove(ParticleSystem& system)
{
    const int32_t index = system.GetManagerIndex();
    if (index < 0)
        return;
    ParticleSystem* last = activeSystems.back();
    activeSystems[size_t(index)] = last;
    last->SetManagerIndex(index);
    activeSystems.pop_back();
    // Must come last: when the system is itself the last entry, the line that renumbers the moved
    // entry has just written the old index back into it.
    system.SetManagerIndex(-1);
}

// Blocks until both pairs of graphics and job fences have passed. A graphics fence of 0 means
// nothing to wait for, and it is reset to 0 even without a device, so a later call does not wait
// on it again.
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
    // A second call keeps the existing manager and ignores its seed. The object is built in
    // labelled memory, which is why destruction calls the destructor and FreeWithLabel by hand
    // with the same label.
    if (s_Manager == nullptr)
        s_Manager = new (MallocWithLabel(sizeof(ParticleSystemManager), 16, kMemManager)) ParticleSystemManager(seedTime);
}

void DestroyParticleSystemManager()
{
    ParticleUpdateLocal::UnregisterParticleLightsHook();
    if (s_Manager == nullptr)
        return;
    // Work behind the manager's fences has to end before the manager's memory is freed.
    s_Manager->SyncManagerFences();
    s_Manager->~ParticleSystemManager();
    FreeWithLabel(s_Manager, kMemManager);
    s_Manager = nullptr;
}

// Splits total rays over the systems in two passes. The first gives each its particle count or an
// equal share, whichever is less; the second hands what is left to those still short, in list
// order. Counts 10, 100, 100 with a total of 90 give a share of 30, so budgets 10, 30, 30 with 20
// left, and then 10, 50, 30. No budget exceeds its particle count.
void DistributeRaycastBudget(const int64_t* particleCounts, int64_t* budgets, size_t count, int64_t total)
{
    if (count == 0)
        return;
    // The integer division may yield 0: with a total of 2 over three systems the first pass grants
    // nothing, and the second gives the 2 rays to the earliest systems that have particles.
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

// Decides how many collision rays each system may cast this frame. It runs before the jobs are
// scheduled, since UpdateJob reads m_RaycastBudget from the system.
void ParticleSystem::DistributeRaycastBudgets(const dynamic_array<ParticleSystem*>& systems)
{
    // Sized for the worst case, in which every system takes part in the shared budget.
    StackOrTempArray<ParticleSystem*> shared(systems.size());
    size_t sharedCount = 0;
    for (ParticleSystem* system : systems)
    {
        const CollisionModule& collision = system->m_Modules->collision;
        if (collision.quality != system->m_RaycastQualitySeen)
        {
            // Low quality raycasts on one frame out of five.
            system->m_RaycastInterval = collision.quality == 2 ? 4 : 0;
            // Starting from the full interval means that a switch to quality 2 casts nothing for
            // four frames: the countdown is seen as 4, 3, 2, 1 and then 0, and only the frame that
            // sees 0 casts. With an interval of 0 every frame casts.
            system->m_RaycastCountdown = system->m_RaycastInterval;
            system->m_RaycastQualitySeen = collision.quality;
        }
        // Systems that fail the test below, or are between two casting frames, keep this 0.
        system->m_RaycastBudget = 0;
        GameObject* gameObject = system->GetGameObjectPtr();
        if (collision.GetEnabled() && collision.type == 1 && system->m_RaycastCountdown == 0 && gameObject != nullptr && gameObject->IsActive())
        {
            // Quality 0 is outside the shared budget and gets one ray per particle, capped to what
            // the 32-bit field can hold. The other qualities compete for the quality level's
            // total.
            if (collision.quality == 0)
                system->m_RaycastBudget = int32_t(std::min<size_t>(system->GetParticleCount(), size_t(INT32_MAX)));
            else
                shared[sharedCount++] = system;
        }
        // The countdown advances after it was tested, and also while collision is disabled or the
        // object inactive, so the rhythm does not depend on those states.
        system->m_RaycastCountdown = system->m_RaycastCountdown == 0 ? system->m_RaycastInterval : system->m_RaycastCountdown - 1;
    }
    if (sharedCount == 0)
        return;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings or levels the total is 0, and every sharing system ends with a
    // budget of 0.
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

// Records the velocity and position of the body that drives the system, for the job to read. The
// 3D physics is asked first, and the 2D body is looked for only if that finds none; a kinematic 3D
// body counts as found, so it also ends the search.
void ParticleSystem::UpdateRigidbodyVelocity()
{
    ParticleSystemState& state = *m_State;
    const bool wasValid = state.rigidbodyVelocityValid != 0;
    // Cleared up front, so that each path without a moving body leaves the velocity marked
    // invalid. The old value is kept in wasValid to judge whether the stored position can serve as
    // the previous one.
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
            // The stored position is a usable start only if the last update had a valid body and
            // the system has already been updated once. Otherwise previous and current are equal,
            // so the first step shows no displacement instead of a jump from a stale point.
            state.rigidbodyPreviousPosition = wasValid && !state.firstUpdatePending ? state.rigidbodyPosition : position;
            state.rigidbodyPosition = position;
            state.rigidbodyVelocity = velocity;
            state.rigidbodyVelocityValid = 1;
        }
    }
    const InheritVelocityModule& inherit = m_Modules->inheritVelocity;
    // Done here, ahead of the simulation step, because the initial mode needs the particles'
    // inherited velocity storage to exist.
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

// Marks each sub-emitter target as stopped and as a target, which later keeps it from being a root
// in RunUpdateStage and from running a stop action in EndOfFrame.
void ParticleSystem::FlagSubEmitterTargets(dynamic_array<const ParticleSystem*>& visited) const
{
    const SubModule& sub = m_Modules->sub;
    if (!sub.GetEnabled())
        return;
    visited.push_back(this);
    for (size_t i = 0; i < sub.subEmitters.size(); ++i)
    {
        // Targets are held by instance ID, so one that no longer resolves, or resolves to another
        // type, is passed over.
        Object* object = InstanceIDToObject(sub.subEmitters[i].emitter);
        if (object == nullptr || !object->IsDerivedFrom(&ParticleSystem::s_TypeRecord))
            continue;
        ParticleSystem& target = *static_cast<ParticleSystem*>(object);
        ParticleSystemState& state = *target.m_State;
        state.stopEmitting = 1;
        state.proceduralInvalidated = 1;
        state.isSubEmitterTarget = 1;
        // A listed target gets its own call from the loop in RunUpdateStage; only an unlisted one
        // has to be followed from here, or the targets behind it would stay unflagged.
        if (target.GetManagerIndex() < 0 && std::find(visited.begin(), visited.end(), &target) == visited.end())
            target.FlagSubEmitterTargets(visited);
    }
}

// Transform -------------------------------------------------------------------------------

Renderer* ParticleUpdateLocal::ShapeEmitterRenderer(const ShapeModule& shape)
{
    // Returns the renderer only for the two renderer mesh shapes. RunUpdateStage takes a non-null
    // result as a reason to refresh the pose each frame, because the renderer may move without the
    // system's own transform changing.
    if (!shape.GetEnabled())
        return nullptr;
    const bool skinned = shape.type == ShapeModule::kSkinnedRendererMesh;
    if (shape.type != ShapeModule::kRendererMesh && !skinned)
        return nullptr;
    const int32_t instanceID = skinned ? shape.m_SkinnedMeshRenderer : shape.m_MeshRenderer;
    const TypeRecord* type = skinned ? &SkinnedMeshRenderer::s_TypeRecord : &MeshRenderer::s_TypeRecord;
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    // The type test makes the downcast valid: the ID may name an object of another class.
    return object != nullptr && object->IsDerivedFrom(type) ? static_cast<Renderer*>(object) : nullptr;
}

// Recomputes the emitter's matrices and scales from the transform. Callers store previousPosition
// first, since this overwrites the pose it is taken from. With late set, localToWorld keeps its
// earlier value and only the other fields follow the transform.
void ParticleSystem::RefreshTransform(bool late)
{
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    ParticleSystemState& state = *m_State;
    // A shape on a renderer's mesh emits where that renderer is drawn: from the mesh
    // renderer's rendering transform or the skinned mesh renderer's actual root bone,
    // always with the hierarchy's scale.
    int32_t scalingMode = m_Settings->scalingMode;
    const ShapeModule& shape = m_Modules->shape;
    if (shape.GetEnabled() && (shape.type == ShapeModule::kRendererMesh || shape.type == ShapeModule::kSkinnedRendererMesh))
    {
        scalingMode = 0;
        const Transform* followed = nullptr;
        if (Renderer* renderer = ParticleUpdateLocal::ShapeEmitterRenderer(shape))
            followed = shape.type == ShapeModule::kRendererMesh ? renderer->GetTransformForRendering()
                                                               : static_cast<SkinnedMeshRenderer*>(renderer)->GetActualRootBone();
        // If the renderer or its transform is missing, the system's own transform is used, still
        // with scaling mode 0.
        if (followed != nullptr && followed->GetHierarchy() != nullptr)
            transform = followed;
    }
    // The modes differ in which scale goes where. Take a parent scaled by 2 and a local scale of
    // 3, unrotated: mode 0 puts 6 into the matrix and emitterScale, mode 1 puts only the local 3
    // there, and the default leaves the matrix unscaled and puts 6 into shapeScale, so that the
    // shape grows but the space does not.
    switch (scalingMode)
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
        // In custom space the custom transform becomes the simulation space, and emitterMatrix
        // takes the emitter's pose relative to it. If the custom transform does not resolve,
        // identity stands in, so the simulation space is the world and emitterMatrix keeps the
        // emitter's world matrix.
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
    // Inverts localToWorld rather than spaceMatrix, so the pair stays matched after a late refresh
    // as well.
    state.localToWorld.InvertGeneral3D(state.worldToLocal);
}

// The three interest handles stay negative until assigned, and their users test for that.
// RunUpdateStage uses the transform handles as bit positions: a handle of 3 selects mask 8.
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
    // The three interests are switched together below, so the hierarchy one tells the state of all
    // of them, and a repeated call ends here.
    if (hierarchyDispatch->IsSystemInterested(hierarchy, index, s_HierarchyInterest) == interested)
        return;
    dispatch->SetSystemInterested(hierarchy, index, s_TRSInterest, interested);
    dispatch->SetSystemInterested(hierarchy, index, s_LateTRSInterest, interested);
    hierarchyDispatch->SetSystemInterested(hierarchy, index, s_HierarchyInterest, interested);
}

// Copies the flag down the hierarchy, but a transform without a particle system ends its branch: a
// system below a plain child object is not reached.
void ParticleUpdateLocal::SetPlayOnAwakeRecursive(Transform& transform, uint8_t playOnAwake)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
    if (system == nullptr)
        return;
    system->GetSettings().playOnAwake = playOnAwake;
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        ParticleUpdateLocal::SetPlayOnAwakeRecursive(transform.GetChild(i), playOnAwake);
}

// For each changed transform that carries a system, that system's own playOnAwake is spread to the
// systems connected below it.
void ParticleSystem::OnHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
        if (system != nullptr)
            ParticleUpdateLocal::SetPlayOnAwakeRecursive(*transform, system->GetSettings().playOnAwake);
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
        // Cleared before the completion, because FinishUpdate may run scripts; one that syncs this
        // system again must not complete the same update twice.
        m_JobPending = 0;
        if (!m_UpdateJob.IsEmpty())
            WaitForJobs(m_UpdateJob);
        // A frame with zero delta has no step to report: no events, bounds update or culling
        // follow the wait.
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
    // A completion may take its system off the list (culled out of sight), which moves
    // the last system into its place: that place is looked at again.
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
        // The index moves on only if the system still holds its slot. If the completion removed
        // it, the slot now holds another system or lies past the end, and the loop handles both.
        if (i < manager->activeSystems.size() && manager->activeSystems[i] == &system)
            ++i;
    }
}

// Main-thread half of an update, to be called once the simulation has ended. Events go out first,
// then the renderer learns of the new bounds, then the system may be culled or stop listening for
// transform changes.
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
    // Cleared after delivery, and also when delivery was skipped, so that entries do not carry
    // over into the next update.
    ClearTriggerLists(m_Particles->triggerLists);
    if (ParticleSystemRenderer* renderer = GetRenderer())
    {
        renderer->BoundsChanged();
        if (!renderer->IsVisibleInScene() && !m_State->culled)
            TryCull();
        renderer->SetVisibilitySwitch(true);
    }
    if (m_Modules->lights.GetEnabled())
        ParticleUpdateLocal::RegisterParticleLightsHook();
    // A stopped system, or a culled one that would no longer be alive at the current time, needs
    // no further transform changes.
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
    // Makes repeated calls harmless: FinishPhysicsQueries releases a system's batches first, and
    // the sweep at the end of the stage then finds the list empty.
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
        // The forces are dropped even when the matching physics module is absent, so they cannot
        // be applied on a later step.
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

// Simulates one system on a job thread. It owns the data block that RunUpdateStage allocated for
// it and, after releasing its contents, destroys and frees it here with the label it was allocated
// with.
void ParticleSystem::UpdateJob(void* userData)
{
    ParticleSystemUpdateData* data = static_cast<ParticleSystemUpdateData*>(userData);
    const ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    // The delta comes from the copies that RunUpdateStage stored in the manager, so the jobs do
    // not read the clock.
    const float dt = manager == nullptr ? 0.0f : data->settings->useUnscaledTime ? manager->frameUnscaledDeltaTime : manager->frameDeltaTime;
    UpdateSystem(*data, 0, data->system->m_RaycastBudget, dt);
    // Only the system's own mesh data: a target's is released by the target's own job,
    // which its chain runs after every system that spawns into it (a first spawner
    // releasing it would leave a second one spawning without its mesh).
    data->system->m_Modules->shape.ReleaseMeshSnapshot();
    data->Release();
    data->~ParticleSystemUpdateData();
    FreeWithLabel(data, kMemTempJobAlloc);
}

// Steps this system alone and completes it before returning, with the ray budget and delta chosen
// by the caller. The preparations match those of the scheduled path, but the data lives on the
// stack, so it is only released, not freed.
void ParticleSystem::UpdateNow(uint32_t flags, int32_t raycastBudget, float dt)
{
    ParticleSystemUpdateData data;
    data.system = this;
    data.settings = m_Settings;
    data.state = m_State;
    // Taken before RefreshTransform replaces the pose; afterwards the old emitter position would
    // be lost.
    m_State->previousPosition = ParticleUpdateLocal::EmitterPosition(*m_State);
    RefreshTransform(false);
    PrepareUpdate();
    data.PrepareSubEmitterTargets();
    data.PrepareWindZones();
    data.PrepareCollisionPlanes();
    data.PrepareTriggerColliders();
    // The 3D query setup is needed only when collision or triggers will query physics in this
    // step.
    if (RaycastModuleInterface* raycasts = QueriesPhysics(*this) ? GetRaycastModule() : nullptr)
        raycasts->PrepareParticleQueries();
    UpdateSystem(data, flags, raycastBudget, dt);
    m_Modules->shape.ReleaseMeshSnapshot();
    data.Release();
    FinishPhysicsQueries(*this);
    FinishUpdate();
}

void ParticleSystem::UpdateStage()
{
    RunUpdateStage(GetFrameDelta(false), GetFrameDelta(true));
}

// Prepares all listed systems on the main thread, schedules their jobs and waits only for those
// that query physics. The others may still run on return, and m_JobPending stays set for all of
// them until a sync or EndOfFrame completes them.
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
        // Both interests are collected and cleared at once, so RefreshLateTransforms later sees
        // only the changes made after this point.
        dispatch->GetAndClearChangedTransformsWithMasks((uint64_t(1) << s_TRSInterest) | (uint64_t(1) << s_LateTRSInterest), changed, masks);
        const size_t gathered = changed.size();
        for (ParticleSystem* system : manager->activeSystems)
        {
            ParticleSystemState& state = *system->m_State;
            // Set for each listed system, moved or not, so that one that stays in place has equal
            // previous and current positions.
            state.previousPosition = ParticleUpdateLocal::EmitterPosition(state);
            const bool forced = system->m_Settings->moveWithTransform == 2 || state.forceTransformRefresh ||
                ParticleUpdateLocal::ShapeEmitterRenderer(system->m_Modules->shape) != nullptr;
            state.forceTransformRefresh = 0;
            GameObject* gameObject = system->GetGameObjectPtr();
            Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
            if (forced && transform != nullptr && transform->GetHierarchy() != nullptr)
                changed.push_back(transform->GetTransformAccess());
        }
        // Sorting is needed only if forced systems were appended or several changes were gathered;
        // a single gathered entry cannot have a duplicate.
        if (changed.size() != gathered || gathered > 1)
        {
            std::sort(changed.begin(), changed.end(), [](const TransformAccess& a, const TransformAccess& b) {
                return a.hierarchy != b.hierarchy ? std::less<const TransformHierarchy*>()(a.hierarchy, b.hierarchy) : a.index < b.index;
            });
            // A forced system whose transform also changed is in the list twice. Handling it twice
            // would overwrite previousPosition with the pose just refreshed and lose the frame's
            // motion. Sorting by hierarchy and index puts such duplicates side by side, as unique
            // requires.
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
            system->m_State->previousPosition = ParticleUpdateLocal::EmitterPosition(*system->m_State);
            system->RefreshTransform(false);
        }
    }
    // Stored before any job is scheduled, since UpdateJob reads them.
    manager->frameDeltaTime = deltaTime;
    manager->frameUnscaledDeltaTime = unscaledDeltaTime;
    // A separate pass from the one below: clearing inside it would wipe flags that an earlier
    // system had already set on a later one.
    for (ParticleSystem* system : manager->activeSystems)
        system->m_State->isSubEmitterTarget = 0;
    for (ParticleSystem* system : manager->activeSystems)
        system->StopSubEmitterChildren();

    // The roots: listed systems no other system emits into.
    StackOrTempArray<ParticleSystem*> listedRoots(manager->activeSystems.size());
    // The roots are copied out, so the scheduling loop does not depend on activeSystems keeping
    // its order.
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
    // The work behind the manager's fences ends before the new jobs start.
    manager->SyncManagerFences();

    // One chain of jobs per root: the root, then each system it emits into after every
    // system of the chain that emits into it.
    JobBatchDispatcher dispatcher(0, 100);
    const double stageTime = GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetActiveClock().m_Time : 0.0;
    dynamic_array<ParticleSystem*> chain(kMemTempAlloc);
    dynamic_array<ParticleSystem*> targets(kMemTempAlloc);
    dynamic_array<ParticleSystem*> physicsJobs(kMemTempAlloc);
    for (ParticleSystem* root : roots)
    {
        chain.clear();
        root->BuildSubEmitterChain(chain);
        // Each job depends on the one before it, so a chain runs strictly in order: with root, A,
        // B, job A waits for the root and B waits for A. The root gets an empty handle and waits
        // for nothing.
        const JobWaitHandle* previous = nullptr;
        for (size_t entry = 0; entry < chain.size(); ++entry)
        {
            ParticleSystem* system = chain[entry];
            // A target that an earlier chain of this stage already scheduled (spawners in
            // two chains name it) is reported by this spawner and simulated again in this
            // chain, after the other's job; the wait comes before anything here reads it.
            targets.clear();
            system->CollectSubEmitterTargets(targets);
            for (ParticleSystem* target : targets)
            {
                // A pending target found earlier in this chain was scheduled by this chain and is
                // already ordered by its dependencies, so only one left pending from elsewhere has
                // to be waited for.
                if (!target->m_JobPending || std::find(chain.begin(), chain.begin() + ptrdiff_t(entry), target) != chain.begin() + ptrdiff_t(entry))
                    continue;
                LogMessage("Sub-emitters must be children of the system that spawns them", 0, "", __LINE__, 1, system->GetInstanceID());
                if (!target->m_UpdateJob.IsEmpty())
                    WaitForJobs(target->m_UpdateJob);
                target->m_JobPending = 0;
            }
            if (system != root)
            {
                // A target plays to receive its parent's particles and never emits on
                // its own: its emission counts as stopped from this stage on.
                system->EnsurePlayingForEmission();
                system->m_State->stopEmitting = 1;
                system->m_State->stopTime = stageTime;
            }
            // Allocated per job and handed over to UpdateJob, which frees it; nothing here may use
            // it after ScheduleJob.
            ParticleSystemUpdateData* data = new (MallocWithLabel(sizeof(ParticleSystemUpdateData), 16, kMemTempJobAlloc)) ParticleSystemUpdateData();
            data->system = system;
            data->settings = system->m_Settings;
            data->state = system->m_State;
            // All preparation precedes ScheduleJob, because it resolves other objects that the job
            // then reads only through the prepared data.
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
    // Starts the batched jobs, so it must come before the waits below.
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
    // Sweeps the listed systems that were not in physicsJobs but still hold query scratch.
    manager->ReleasePendingQueryBatches();
}

// Completes the jobs still pending, then retires each system that has no particles left and has
// stopped emitting.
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
        // Either remaining particles or ongoing emission keeps the system listed: one that emits
        // but is momentarily empty stays.
        if (system.GetParticleCount() != 0 || !system.m_State->stopEmitting)
        {
            ++i;
            continue;
        }
        system.m_State->playState = 0;
        system.m_Modules->lights.RecycleLights();
        // The index is not advanced after this, as Remove moves the last system into the slot.
        manager->Remove(system);
        if (ParticleSystemRenderer* renderer = system.GetRenderer())
            renderer->SetVisibilitySwitch(false);
        // Comes last because the action may deactivate the GameObject or run a script; nothing in
        // this pass touches the system afterwards.
        RunParticleSystemStopAction(system);
    }
    // Runs after the loop has completed the pending jobs, since a system with a pending job is
    // skipped there.
    RefreshLateTransforms();
}

void RunParticleSystemStopAction(ParticleSystem& system)
{
    const int32_t action = system.GetSettings().stopAction;
    // A sub-emitter target is stopped by its parent's update rather than by its own end, so its
    // stop action does not run.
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
            // Destruction goes through the delayed queue instead of happening inside the caller's
            // loop.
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

// Picks up movement made after the update stage. It refreshes with late set, so localToWorld
// remains the one from the last regular refresh.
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
        system->m_State->previousPosition = ParticleUpdateLocal::EmitterPosition(*system->m_State);
        system->RefreshTransform(true);
    }
}

// Runs a stage and completes it at once, so that no job from it is left pending.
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
    // In modes 0 and 16, or without an active GameObject, only the base class part of Awake
    // applies, and the system is neither reset nor played.
    if (mode == 16 || mode == 0 || gameObject == nullptr || !gameObject->IsActive())
        return;
    // The modules' generators start again from the system's seed.
    ResetOwnModuleSeeds();
    m_State->maxSizeMargin = 0.0f;
    m_State->proceduralInvalidated = 0;
    m_State->uses3DRotation = 0;
    m_State->uses3DSize = 0;
    if (IsWorldPlaying() && m_Settings->playOnAwake)
        Play(true);
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    const bool playing = m_State->playState == 1 && (!m_State->culled || IsCulledSystemAlive(GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetActiveClock().m_Time : 0.0));
    // Play may already have listed the system, hence the index test. Otherwise it is listed if it
    // still has particles to simulate or is playing; a culled system counts as playing only while
    // it would still be alive.
    if (manager != nullptr && m_ManagerIndex < 0 && (GetParticleCount() != 0 || playing))
        manager->Add(*this);
}

// Stops the system and takes it off the list. The job is waited for first, because Clear discards
// the particles it works on.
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
    // Set after the completion above, so that FinishUpdate still sees the state the job ran with.
    m_State->needRestart = 1;
    m_State->stopEmitting = 1;
    m_State->stopTime = GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetActiveClock().m_Time : 0.0;
    Clear();
    // Does nothing if FinishUpdate has already culled the system off the list, as its index is
    // then negative.
    if (manager != nullptr)
        manager->Remove(*this);
    SetTransformInterests(false);
}

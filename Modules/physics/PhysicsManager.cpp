/*
 * Runs the physics world for the engine: it carries Transform changes into the world, steps it,
 * writes the resulting poses back and then delivers the contact messages. Components register
 * themselves in plain pointer lists that Simulate, InterpolateBodies and SyncTransforms walk, so
 * they must be removed before they die. Two change-tracking systems, one for colliders and one for
 * bodies, report moved Transforms; the manager's own pose writes are drained from them so that
 * they don't return as user moves. A flag raised during write-back and messages keeps Simulate
 * from being re-entered. The free functions at the end find, create, release and register the
 * manager.
 */
#include "Modules/physics/PhysicsManager.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/Joints.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/VehiclesModuleInterface.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

namespace physics
{
TypeRecord PhysicsManager::s_TypeRecord;

namespace
{
// Set only when GetPhysicsManager had to make the manager itself. It serves as the fallback when
// the manager slot yields none, and tells ReleaseCreatedPhysicsManager whether there is anything
// to free.
PhysicsManager* s_CreatedManager = nullptr;

void LogPhysicsError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 0x1);
}

void LogPhysicsWarning(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 0x200);
}

// The type check comes before the static_cast, so collider subclasses pass and any other
// component, or null, gives null.
Collider* AsCollider(Component* component)
{
    return component != nullptr && component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord) ? static_cast<Collider*>(component) : nullptr;
}

bool IsLayer(int32_t layer)
{
    return layer >= 0 && layer < kLayerCount;
}
} // namespace

PhysicsManager::PhysicsManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}

// The body runs before the members are destroyed, so m_World is still whole when the vehicle scene
// is shut down. Clearing s_CreatedManager keeps GetPhysicsManagerPtr from returning a dead
// manager, whichever path destroyed it.
PhysicsManager::~PhysicsManager()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        dispatch->UnregisterSystem(m_ColliderSystem);
        dispatch->UnregisterSystem(m_BodySystem);
    }
    // The vehicles go with the world they drive in.
    if (VehiclesModuleInterface* vehicles = GetVehiclesModule())
        vehicles->ShutdownScene(m_World);
    if (s_CreatedManager == this)
        s_CreatedManager = nullptr;
}

void PhysicsManager::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    if (VehiclesModuleInterface* vehicles = GetVehiclesModule())
    {
        // The SDK is brought up before a scene is bound to the world; the destructor closes that
        // scene again with ShutdownScene.
        vehicles->InitializeVehicleSDK();
        vehicles->InitializeScene(m_World);
    }
}

template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    // Only the base class's fields pass through here, so reading stored data leaves the world
    // settings and solver counts as they were.
    GlobalGameManager::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // NaN and infinite components are refused, and an unchanged value returns early so that
    // setting the same gravity every frame doesn't keep waking every body.
    if (!IsFinite(gravity) || gravity == m_World.settings.gravity)
        return;
    m_World.settings.gravity = gravity;
    // A sleeping body would otherwise stay at rest under the old gravity.
    for (Rigidbody* body : m_Bodies)
        body->WakeUp();
    // The cloth scene falls with the world.
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->SetGravity(gravity);
}

void PhysicsManager::SetInterCollisionDistance(float value)
{
    m_InterCollisionDistance = value;
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->SetClothInterCollisionDistance(value);
}

void PhysicsManager::SetInterCollisionStiffness(float value)
{
    m_InterCollisionStiffness = value;
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->SetClothInterCollisionStiffness(value);
}

void PhysicsManager::SetDefaultContactOffset(float offset)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(offset > 0.0f))
    {
        LogPhysicsError("The default contact offset must be greater than zero");
        return;
    }
    m_World.settings.contactOffset = offset;
}

void PhysicsManager::SetBounceThreshold(float threshold)
{
    if (std::isfinite(threshold))
        m_World.settings.bounceThreshold = threshold;
}

void PhysicsManager::SetSleepThreshold(float threshold)
{
    if (std::isfinite(threshold))
        m_World.settings.sleepThreshold = threshold;
}

void PhysicsManager::SetDefaultSolverIterations(int32_t iterations)
{
    // Out-of-range requests are pulled to the nearest limit without a message: 0 becomes 1 and 300
    // becomes 255.
    m_SolverIterations = std::clamp(iterations, 1, 255);
}

void PhysicsManager::SetDefaultSolverVelocityIterations(int32_t iterations)
{
    m_SolverVelocityIterations = std::clamp(iterations, 1, 255);
}

void PhysicsManager::SetAutoSyncTransforms(bool value, int32_t)
{
    m_AutoSyncTransforms = value;
}

void PhysicsManager::IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore)
{
    if (!IsLayer(layer1) || !IsLayer(layer2))
    {
        LogPhysicsError("layer numbers must be between 0 and 31");
        return;
    }
    // The world stores whether two layers collide, the reverse of the ignore flag taken here,
    // hence the negation here and in the getter.
    m_World.SetLayerCollision(layer1, layer2, !ignore);
}

bool PhysicsManager::GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const
{
    if (!IsLayer(layer1) || !IsLayer(layer2))
    {
        LogPhysicsError("layer numbers must be between 0 and 31");
        return false;
    }
    return !m_World.GetLayerCollision(layer1, layer2);
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    // Stopping when the state already matches keeps each ID from being listed twice.
    if (GetIgnoreCollision(a, b) == ignore)
        return;
    std::vector<int32_t>& ignoredByA = a.IgnoredColliders();
    std::vector<int32_t>& ignoredByB = b.IgnoredColliders();
    if (ignore)
    {
        // Each collider records the other's instance ID, so the answer is the same whichever of
        // the two is asked about first. GetIgnoreCollision relies on this and searches only the
        // first one's list.
        ignoredByA.push_back(b.GetInstanceID());
        ignoredByB.push_back(a.GetInstanceID());
    }
    else
    {
        ignoredByA.erase(std::remove(ignoredByA.begin(), ignoredByA.end(), b.GetInstanceID()), ignoredByA.end());
        ignoredByB.erase(std::remove(ignoredByB.begin(), ignoredByB.end(), a.GetInstanceID()), ignoredByB.end());
    }
    // The ID lists change even when a shape doesn't exist yet; the world can only be told about
    // the pair once both shapes do.
    if (a.GetShape() != kInvalidId && b.GetShape() != kInvalidId)
        m_World.SetPairIgnored(a.GetShape(), b.GetShape(), ignore);
}

bool PhysicsManager::GetIgnoreCollision(const Collider& a, const Collider& b) const
{
    // IgnoredColliders() is called here without const access, but the list is only read.
    const std::vector<int32_t>& ignored = const_cast<Collider&>(a).IgnoredColliders();
    return std::find(ignored.begin(), ignored.end(), b.GetInstanceID()) != ignored.end();
}

void PhysicsManager::RebuildBroadphaseRegions(const AABB& bounds, int32_t subdivisions)
{
    // The world's tree needs no regions; the request is kept for the getter's sake.
    m_BroadphaseBounds = bounds;
    m_BroadphaseSubdivisions = subdivisions;
    m_World.RebuildTree();
}

// The order matters throughout. Pending Transform moves go in first, then actors are ensured and
// constant forces applied, then joints, previous poses and vehicle forces, and only then does the
// world step. Poses are written back before messages go out, so scripts see Transforms that match
// the contacts they hear of.
void PhysicsManager::Simulate(float step)
{
    // The negated test also stops a zero or NaN step.
    if (!(step > 0.0f))
    {
        LogPhysicsWarning("Physics.Simulate(...) was called with a negative time. This is not supported therefore the simulation was not run.");
        return;
    }
    if (m_InsideCallback)
    {
        LogPhysicsWarning("Physics.Simulate(...) was called from a physics callback. This is not supported as it can cause many side "
                          "effects therefore the simulation was not run.");
        return;
    }
    SyncTransformsIfNeeded();
    for (Rigidbody* body : m_Bodies)
    {
        body->EnsureActor();
        if (GameObject* gameObject = body->GetGameObjectPtr())
            for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
            {
                Component* component = gameObject->GetComponentAtIndex(i);
                if (component != nullptr && component->GetType()->IsDerivedFrom(&ConstantForce::s_TypeRecord))
                    static_cast<ConstantForce*>(component)->Apply();
            }
    }
    // A separate loop, so every listed body has been through EnsureActor before the first joint is
    // set up.
    for (Joint* joint : m_Joints)
        joint->EnsureJoint();
    // Taken before the step: this is the pose that InterpolateBodies blends from until the next
    // step.
    for (Rigidbody* body : m_InterpolatedBodies)
        body->StorePreviousPose();
    // Suspension and tire forces of this step reach the bodies before the world steps.
    if (VehiclesModuleInterface* vehicles = GetVehiclesModule(); vehicles != nullptr && vehicles->NeedsUpdate())
        vehicles->Update(step);
    m_World.Step(step);
    // InterpolateBodies divides by this; it stays 0 until the first step, which makes that method
    // return early.
    m_LastStep = step;
    WritePosesBack();
    // Scripts hear of the step's contacts; they may not step the world from there.
    m_InsideCallback = true;
    m_CollisionMessages.ProcessStep(m_World);
    m_InsideCallback = false;
}

void PhysicsManager::InterpolateBodies(float elapsed)
{
    // Nothing can be blended before a first step has run. A non-finite elapsed time is refused
    // here because the clamps below wouldn't reliably remove a NaN.
    if (m_InterpolatedBodies.empty() || !(m_LastStep > 0.0f) || !std::isfinite(elapsed))
        return;
    // Moves made since the step reach the bodies first; then the writes below are the
    // only changes left, and they are dropped.
    SyncTransforms();
    elapsed = std::max(elapsed, 0.0f);
    // The fraction stops at 1 while elapsed is passed on uncapped for extrapolation. After a step
    // of 0.02 s, an elapsed time of 0.005 s gives 0.25, and 0.03 s gives 1 with elapsed still
    // 0.03.
    const float fraction = std::min(elapsed / m_LastStep, 1.0f);
    bool written = false;
    m_InsideCallback = true;
    for (Rigidbody* body : m_InterpolatedBodies)
        written = body->WriteInterpolatedPose(fraction, elapsed) || written;
    m_InsideCallback = false;
    if (written)
        ConsumeOwnTransformWrites();
}

void PhysicsManager::FixedUpdate(float fixedDeltaTime)
{
    // With automatic simulation off, the world moves only when Simulate is called directly.
    if (m_AutoSimulation && fixedDeltaTime > 0.0f)
        Simulate(fixedDeltaTime);
}

void PhysicsManager::WritePosesBack()
{
    m_InsideCallback = true;
    m_World.ForEachMovedActor([](ActorId, Body& body) {
        // An actor may have no Rigidbody as its owner; those have no pose to write.
        if (Rigidbody* rigidbody = static_cast<Rigidbody*>(body.owner))
            rigidbody->WritePoseToTransform();
    });
    m_InsideCallback = false;
    // Done once after all the writes, so one drain covers every body moved by the step.
    ConsumeOwnTransformWrites();
}

void PhysicsManager::ConsumeOwnTransformWrites()
{
    // The poses written are the world's own: nothing to sync back.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch(); dispatch != nullptr && m_BodySystem >= 0)
    {
        dynamic_array<TransformAccess> changed(kMemTempAlloc);
        // Fetching also clears the system's pending list. The body changes are thrown away unread,
        // since the world already holds those poses; the same array is then reused for the
        // collider changes.
        dispatch->GetAndClearChangedTransforms(m_BodySystem, changed);
        changed.clear();
        dispatch->GetAndClearChangedTransforms(m_ColliderSystem, changed);
        // Colliders without a body of their own could be among them (a child moved by
        // a parent body): those still take their pose.
        for (const TransformAccess& access : changed)
        {
            Transform* transform = access.hierarchy->transforms[access.index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            if (gameObject == nullptr)
                continue;
            for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
                if (Collider* collider = AsCollider(gameObject->GetComponentAtIndex(i)))
                    if (collider->GetRigidbody() == nullptr)
                        collider->UpdatePoseFromTransform();
        }
    }
}

// Called each time a collider or body is added; the system index, -1 until registration, makes
// every call after the first successful one return at once. If there is no dispatch yet, the next
// addition tries again.
void PhysicsManager::RegisterTransformSystems()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_ColliderSystem >= 0)
        return;
    const uint32_t flags = TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale;
    m_ColliderSystem = dispatch->RegisterSystem("PhysicsColliders", &Collider::s_TypeRecord, flags);
    m_BodySystem = dispatch->RegisterSystem("PhysicsBodies", &Rigidbody::s_TypeRecord, flags);
}

void PhysicsManager::SyncTransforms()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || m_ColliderSystem < 0)
    {
        // No change tracking: every component takes its Transform's pose.
        for (Rigidbody* body : m_Bodies)
            body->ReadPoseFromTransform();
        for (Collider* collider : m_Colliders)
            collider->UpdatePoseFromTransform();
        return;
    }
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dynamic_array<uint64_t> masks(kMemTempAlloc);
    // One bit per system index: indices 3 and 4 give 8 | 16 = 24. Asking for both at once returns
    // a Transform's changes together with a mask that says what kind they were.
    const uint64_t systems = (uint64_t(1) << m_ColliderSystem) | (uint64_t(1) << m_BodySystem);
    dispatch->GetAndClearChangedTransformsWithMasks(systems, changed, masks);
    const uint64_t scaleMask = dispatch->GetMaskForFlags(TransformChangeDispatch::kScale);
    for (size_t i = 0; i < changed.size(); ++i)
    {
        Transform* transform = changed[i].hierarchy->transforms[changed[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        // The body takes its pose before the colliders on the same GameObject are updated.
        if (Rigidbody* body = gameObject->QueryComponent<Rigidbody>())
            body->ReadPoseFromTransform();
        const bool scaled = (masks[i] & scaleMask) != 0;
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
            if (Collider* collider = AsCollider(gameObject->GetComponentAtIndex(c)))
            {
                // A scale change alters the geometry itself, so the shape is rebuilt; a move or
                // turn only needs a new pose.
                if (scaled)
                    collider->RebuildShape();
                else
                    collider->UpdatePoseFromTransform();
            }
    }
}

void PhysicsManager::SyncTransformsIfNeeded()
{
    if (m_AutoSyncTransforms)
        SyncTransforms();
}

// A component that joined its GameObject before the manager registered its change
// systems had its Transform's interest computed without them, and the hierarchy's
// category masks were copied before the systems existed: bring both up to date, or
// moves of that Transform would never reach the world.
static void WatchTransformOf(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (transform == nullptr || transform->GetHierarchy() == nullptr || dispatch == nullptr)
        return;
    dispatch->ApplyCategoryMasks(*transform->GetHierarchy());
    transform->AddInterestForComponent(component);
}

void PhysicsManager::AddCollider(Collider* collider)
{
    // The systems must exist before WatchTransformOf computes the Transform's interest, or the new
    // component's moves would go unreported.
    RegisterTransformSystems();
    WatchTransformOf(*collider);
    // Adding the same collider again is harmless: the Transform's interest is refreshed, but the
    // list keeps one entry.
    if (std::find(m_Colliders.begin(), m_Colliders.end(), collider) == m_Colliders.end())
        m_Colliders.push_back(collider);
}

void PhysicsManager::RefreshColliderMaterials(int32_t materialInstanceID)
{
    // ID 0 is treated as no material, so colliders whose own material ID is 0 are left alone.
    if (materialInstanceID == 0)
        return;
    for (Collider* collider : m_Colliders)
        if (collider->GetMaterialID() == materialInstanceID)
            collider->RefreshWorldMaterial();
}

void PhysicsManager::RemoveCollider(Collider* collider)
{
    m_Colliders.erase(std::remove(m_Colliders.begin(), m_Colliders.end(), collider), m_Colliders.end());
}

void PhysicsManager::AddBody(Rigidbody* body)
{
    RegisterTransformSystems();
    WatchTransformOf(*body);
    if (std::find(m_Bodies.begin(), m_Bodies.end(), body) == m_Bodies.end())
        m_Bodies.push_back(body);
}

void PhysicsManager::RemoveBody(Rigidbody* body)
{
    m_Bodies.erase(std::remove(m_Bodies.begin(), m_Bodies.end(), body), m_Bodies.end());
    // The interpolation list holds raw pointers as well; a body left there would still be used by
    // Simulate and InterpolateBodies after its removal.
    SetInterpolated(body, false);
}

void PhysicsManager::AddJoint(Joint* joint)
{
    if (std::find(m_Joints.begin(), m_Joints.end(), joint) == m_Joints.end())
        m_Joints.push_back(joint);
}

void PhysicsManager::RemoveJoint(Joint* joint)
{
    m_Joints.erase(std::remove(m_Joints.begin(), m_Joints.end(), joint), m_Joints.end());
}

// Asking for the state a body already has changes nothing, so it is listed at most once and
// RemoveBody can call this for a body that was never interpolated.
void PhysicsManager::SetInterpolated(Rigidbody* body, bool interpolated)
{
    const auto at = std::find(m_InterpolatedBodies.begin(), m_InterpolatedBodies.end(), body);
    if (interpolated && at == m_InterpolatedBodies.end())
        m_InterpolatedBodies.push_back(body);
    else if (!interpolated && at != m_InterpolatedBodies.end())
        m_InterpolatedBodies.erase(at);
}

// The manager in the slot wins over the created one, and the type check guards the cast. The
// result is null when neither exists; unlike GetPhysicsManager, this never creates one.
PhysicsManager* GetPhysicsManagerPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerPhysicsManager);
    if (manager != nullptr && manager->GetType()->IsDerivedFrom(&PhysicsManager::s_TypeRecord))
        return static_cast<PhysicsManager*>(manager);
    return s_CreatedManager;
}

PhysicsManager& GetPhysicsManager()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        return *manager;
    Object* created = Object::Produce(&PhysicsManager::s_TypeRecord, &PhysicsManager::s_TypeRecord, 0, kMemPhysics, CreationMode::Default);
    // Stored before Reset and Awake, so a lookup made while the manager wakes finds this one
    // instead of creating a second.
    s_CreatedManager = static_cast<PhysicsManager*>(created);
    s_CreatedManager->Reset();
    s_CreatedManager->Awake(0);
    // The slot is checked again after Awake, so a manager placed there in the meantime isn't
    // overwritten.
    if (GetManagerContext().GetManagerOrNull(kManagerPhysicsManager) == nullptr)
        GetManagerContext().SetManager(kManagerPhysicsManager, s_CreatedManager);
    return *s_CreatedManager;
}

void ReleaseCreatedPhysicsManager()
{
    // A manager that came from the game's data was never stored in s_CreatedManager, so it is left
    // alone. The slot is emptied before the object is destroyed, so later lookups can't reach it
    // there.
    PhysicsManager* manager = s_CreatedManager;
    if (manager == nullptr)
        return;
    if (GetManagerContext().GetManagerOrNull(kManagerPhysicsManager) == manager)
        GetManagerContext().SetManager(kManagerPhysicsManager, nullptr);
    // The cloth scene goes with the physics it takes its settings from.
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->ReleaseClothScene();
    DestroyObjectImmediate(manager);
    s_CreatedManager = nullptr;
}

void RegisterPhysicsManagerType()
{
    // Repeated registration returns here, leaving the first record and the field renames in place.
    if (FindTypeByClassID(PhysicsManager::kClassID) != nullptr)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PhysicsManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "PhysicsManager", "", PhysicsManager::kClassID, int32_t(sizeof(PhysicsManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<PhysicsManager>;
    s_Info.module = "Physics";
    TypeRegistry::RegisterType(s_Info);
    // Older data stores these settings under their former names.
    RegisterRenamedSerializedField("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    RegisterRenamedSerializedField("PhysicsManager", "m_SolverIterationCount", "m_DefaultSolverIterations");
    RegisterRenamedSerializedField("PhysicsManager", "m_SolverVelocityIterationCount", "m_DefaultSolverVelocityIterations");
    RegisterRenamedSerializedField("PhysicsManager", "m_SolverVelocityIterations", "m_DefaultSolverVelocityIterations");
}
} // namespace physics

/*
 * Ties one component to one body in the Box2D-style physics world. Settings live in the
 * component's fields and are copied to the body whenever one exists, so they can be stored before
 * it is made and pushed later by ApplySettingsToBody. Awake creates the body, moves colliders onto
 * it and refreshes the links between rigid bodies in the Transform hierarchy; Deactivate hands off
 * or destroys the shapes first and the body last. Attached colliders and joints are not stored but
 * read from the body's own fixture and joint lists, so they can be found only while the body
 * lives. A requested move runs as a temporary velocity with damping off, and the FinishMove
 * methods put the saved velocity and the drag back.
 */
#include "Modules/physics2d/Rigidbody2D.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/Joint2D.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/physics2d/engine/b2Joint.h"
#include "Modules/physics2d/engine/b2WheelJoint.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RootMotionData.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

TypeRecord Rigidbody2D::s_TypeRecord;

namespace
{
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kDegreesToRadiansRb = 0.017453292f;
constexpr int32_t kRigidbodyLogWarning = 512;
constexpr int32_t kSleepNever = 0;
constexpr int32_t kSleepStartAsleep = 2;

// Both ends are allowed results. A NaN fails both comparisons and comes back unchanged.
float ClampRange(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// Lets a bare instance ID be serialized under the type string of a material pointer, while the
// component itself keeps a plain integer.
struct RigidbodyMaterialReference
{
    static const char* GetTypeString() { return "PPtr<PhysicsMaterial2D>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

Transform* TransformOf(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
}

bool IsNonZero(const b2Vec2& v)
{
    return v.x != 0.0f || v.y != 0.0f;
}
} // namespace

// Every value other than Dynamic and Kinematic becomes a static engine body.
b2BodyType ToEngineBodyType(int32_t bodyType)
{
    if (bodyType == kRigidbody2DDynamic)
        return b2BodyType_Dynamic;
    if (bodyType == kRigidbody2DKinematic)
        return b2BodyType_Kinematic;
    return b2BodyType_Static;
}

// Angle in radians of the turn about Z, taken from the z and w parts alone; any tilt about X or Y
// is ignored.
float ZAngleOfRotation(const Quaternionf& rotation)
{
    float z = rotation.z;
    float w = rotation.w;
    // A quaternion and its negative are the same rotation. Making w non-negative picks the one
    // with the shorter angle: z = 0.707, w = -0.707 becomes z = -0.707, w = 0.707 and gives -90
    // degrees rather than 270.
    if (w < 0.0f)
    {
        z = -z;
        w = -w;
    }
    return 2.0f * std::atan2(z, w);
}

Rigidbody2D::Rigidbody2D(MemoryLabel label, CreationMode mode)
    : Component(label, mode)
{
    // The list nodes point back at their component, which is what FromHierarchyNode and
    // FromInterpolationNode rely on.
    m_HierarchyNode.owner = this;
    m_InterpolationNode.owner = this;
}

// A rigid body deleted without being deactivated first still leaves the world.
Rigidbody2D::~Rigidbody2D() = default;

// Last teardown of the component. When Deactivate has already destroyed the body, only the two
// list nodes are left to unlink; otherwise the shapes must go first, because their colliders are
// found through the body's fixtures.
void Rigidbody2D::CleanupOnMainThread()
{
    if (m_Body != nullptr)
    {
        // The colliders are copied out first, so the loop does not walk the fixture list while
        // shapes are being destroyed.
        dynamic_array<Collider2D*> colliders(kMemTempAlloc);
        GetAttachedColliders(colliders);
        for (Collider2D* collider : colliders)
            collider->DestroyShapes(kColliderDeactivated, false);
    }
    DestroyBody(1);
    m_HierarchyNode.Unlink();
    m_InterpolationNode.Unlink();
}

Rigidbody2D* Rigidbody2D::FromHierarchyNode(Physics2DListNode* node)
{
    return static_cast<Rigidbody2D*>(node->owner);
}

Rigidbody2D* Rigidbody2D::FromInterpolationNode(Physics2DListNode* node)
{
    return static_cast<Rigidbody2D*>(node->owner);
}

// Sets the stored fields only. A live body keeps its old values until ApplySettingsToBody pushes
// the new ones.
void Rigidbody2D::Reset()
{
    Component::Reset();
    m_Mass = 1.0f;
    m_LinearDrag = 0.0f;
    m_AngularDrag = 0.05f;
    m_GravityScale = 1.0f;
    m_Simulated = true;
    m_UseAutoMass = false;
    m_UseFullKinematicContacts = false;
    m_Constraints = 0;
    m_Interpolate = 0;
    m_SleepingMode = 1;
    m_CollisionDetection = 0;
    m_BodyType = kRigidbody2DDynamic;
    m_Material = 0;
}

void Rigidbody2D::CheckConsistency()
{
    Component::CheckConsistency();
    m_Mass = ClampRange(m_Mass, 0.0001f, 1000000.0f);
    m_LinearDrag = ClampRange(m_LinearDrag, 0.0f, 1000000.0f);
    m_AngularDrag = ClampRange(m_AngularDrag, 0.0f, 1000000.0f);
    m_GravityScale = ClampRange(m_GravityScale, -1000000.0f, 1000000.0f);
    // The unsigned cast lets one comparison reject negative values too: -1 becomes 4294967295,
    // which is above 2, so the default is used.
    if (uint32_t(m_Interpolate) > 2)
        m_Interpolate = 0;
    if (uint32_t(m_SleepingMode) > 2)
        m_SleepingMode = 1;
    if (uint32_t(m_CollisionDetection) > 1)
        m_CollisionDetection = 0;
    if (uint32_t(m_BodyType) > 3)
        m_BodyType = kRigidbody2DDynamic;
}

template<class TransferFunction>
void Rigidbody2D::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(4);
    transfer.Transfer(m_BodyType, "m_BodyType", 0x800000);
    transfer.Transfer(m_Simulated, "m_Simulated");
    transfer.Transfer(m_UseFullKinematicContacts, "m_UseFullKinematicContacts");
    transfer.Transfer(m_UseAutoMass, "m_UseAutoMass");
    NormalizeStoredBools(transfer, m_Simulated, m_UseFullKinematicContacts, m_UseAutoMass);
    // The bools before this point take single bytes, so the stream is aligned again before the
    // four-byte values.
    transfer.Align();
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_LinearDrag, "m_LinearDrag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_GravityScale, "m_GravityScale");
    // The ID goes into the wrapper before the transfer and is copied back after it, so the same
    // code serves both reading and writing.
    RigidbodyMaterialReference material;
    material.instanceID = m_Material;
    transfer.Transfer(material, "m_Material");
    m_Material = material.instanceID;
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    transfer.Transfer(m_SleepingMode, "m_SleepingMode");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
    transfer.Transfer(m_Constraints, "m_Constraints", 0xC00000);
    // Conversion of older data, compiled only into the reader that can look up fields by name.
    // Version 1 data passes through both blocks below, versions 2 and 3 only through the second.
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            // The bool starts from the current bit, so if the transfer leaves it untouched the
            // constraints stay as they were. The other constraint bits are kept in either case.
            bool fixedAngle = (m_Constraints & kFreezeRotation) != 0;
            transfer.Transfer(fixedAngle, "m_FixedAngle");
            NormalizeStoredBool(fixedAngle);
            m_Constraints = fixedAngle ? (m_Constraints | kFreezeRotation) : (m_Constraints & ~kFreezeRotation);
        }
        if (transfer.IsVersionAtMost(3))
        {
            bool kinematic = m_BodyType == kRigidbody2DKinematic;
            transfer.Transfer(kinematic, "m_IsKinematic");
            NormalizeStoredBool(kinematic);
            // Data up to version 3 knows only a kinematic flag, so it always ends as Kinematic or
            // Dynamic, never as Static.
            m_BodyType = kinematic ? kRigidbody2DKinematic : kRigidbody2DDynamic;
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Rigidbody2D)

bool Rigidbody2D::GetExplicitInertia(float* inertia) const
{
    // The output is written only when an explicit value has been set. The caller must check the
    // result before using it; GetExplicitCenterOfMass follows the same contract.
    if (m_HasExplicitInertia)
        *inertia = m_ExplicitInertia;
    return m_HasExplicitInertia;
}

bool Rigidbody2D::GetExplicitCenterOfMass(b2Vec2* center) const
{
    if (m_HasExplicitCenterOfMass)
        *center = b2Vec2(m_ExplicitCenterOfMass.x, m_ExplicitCenterOfMass.y);
    return m_HasExplicitCenterOfMass;
}

void Rigidbody2D::ReapplyConstraints(b2Body& body)
{
    (void)body;
    // Works on m_Body and not on the argument, and does nothing when this component has no body.
    ApplyConstraints(true);
}

// Does nothing when a body already exists or there is no world, so it may be called again freely.
// The settings go into the definition, so the body starts with them instead of being changed
// afterwards.
void Rigidbody2D::CreateBody()
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (m_Body != nullptr || world == nullptr)
        return;
    b2BodyDef def;
    def.type = ToEngineBodyType(m_BodyType);
    def.linearDamping = m_LinearDrag;
    def.angularDamping = m_AngularDrag;
    def.allowSleep = m_SleepingMode != kSleepNever;
    def.awake = m_SleepingMode != kSleepStartAsleep;
    // A static body overrides the chosen sleeping mode: it may sleep and starts asleep.
    if (IsStatic())
    {
        def.allowSleep = true;
        def.awake = false;
    }
    def.fixedRotation = (m_Constraints & kFreezeRotation) != 0;
    def.bullet = m_CollisionDetection == 1;
    def.active = m_Simulated;
    def.userData = this;
    def.gravityScale = m_GravityScale;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
        if (Transform* transform = gameObject->GetTransformPtr())
        {
            // The pose is read straight into m_WrittenPose because ResetInterpolationPoses below
            // copies that field into the previous and current poses. The body itself takes only x,
            // y and the Z angle.
            transform->GetPositionAndRotation(m_WrittenPose.position, m_WrittenPose.rotation);
            def.position = b2Vec2(m_WrittenPose.position.x, m_WrittenPose.position.y);
            def.angle = ZAngleOfRotation(m_WrittenPose.rotation);
        }
    m_Body = world->CreateBody(def);
    if (m_Body == nullptr)
        return;
    m_Body->ResetMassData();
    ResetInterpolationPoses(true);
    // DestroyBody undoes both registrations; the two methods must be kept in step.
    manager->AddRigidbody(*this);
    manager->AddRigidbodyInterest(*this);
    FindParentRigidbody(nullptr);
}

// Takes the body out of the world and clears m_Body. The order matters: the constraints and the
// joint components are reached through m_Body, so both are released before RemoveBody.
void Rigidbody2D::DestroyBody(int32_t mode)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (m_Body == nullptr || manager == nullptr || manager->GetWorld() == nullptr)
        return;
    // With false this only drops the position constraint joints and creates no new ones. It has to
    // run while m_Body is still set, since it returns at once without a body.
    ApplyConstraints(false);
    // Joint components let go of the body first (a deactivation of modes 1 and 2
    // forgets their reference angles).
    dynamic_array<Joint2D*> joints(kMemTempAlloc);
    // Collected into a separate list, because destroying a joint changes the body's joint list.
    GetAttachedJoints(joints);
    for (Joint2D* joint : joints)
        joint->DestroyJoint(mode == 1 || mode == 2);
    manager->GetWorld()->RemoveBody(m_Body);
    m_Body = nullptr;
    manager->DestroyContactsIfEditing();
    manager->RemoveRigidbody(*this);
    manager->RemoveRigidbodyInterest(*this);
}

// The mode is a set of bits that decides how much is done. The body comes first, since settings,
// colliders and parent links all need it.
void Rigidbody2D::Awake(int32_t mode)
{
    Component::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive() && m_Body == nullptr)
        CreateBody();
    // With one of these bits set the stored settings are not pushed; a body made just above has
    // already taken its values from the definition.
    if ((mode & (1 | 2 | kAwakeComponentCreation)) == 0)
        ApplySettingsToBody(mode);
    if ((mode & kAwakeComponentCreation) != 0 && gameObject != nullptr)
    {
        // Colliders of this GameObject and of its active descendants move onto the body.
        dynamic_array<Transform*> pending(kMemTempAlloc);
        if (Transform* root = gameObject->GetTransformPtr())
            pending.push_back(root);
        // Walks the hierarchy with an explicit stack instead of recursion. An inactive GameObject
        // cuts off its whole branch, as its children are pushed only after the check.
        while (!pending.empty())
        {
            Transform* transform = pending.back();
            pending.pop_back();
            GameObject* holder = transform->GetGameObjectPtr();
            if (holder == nullptr || !holder->IsActive())
                continue;
            for (int32_t i = 0; i < holder->GetComponentCount(); ++i)
            {
                Component* component = holder->GetComponentAtIndex(i);
                if (component != nullptr && component->IsDerivedFrom(&Collider2D::s_TypeRecord) &&
                    static_cast<Collider2D*>(component)->IsAddedToManager())
                    static_cast<Collider2D*>(component)->AttachToRigidbody(*this);
            }
            for (size_t c = 0; c < transform->GetChildrenCount(); ++c)
                pending.push_back(&transform->GetChild(c));
        }
        // Bodies further down may now have this one as their nearest rigid body above.
        RefreshChildParentLinks(nullptr);
    }
    if (mode == kAwakeDefault || (mode & (kAwakeComponentCreation | 16)) != 0)
    {
        // Passing the stored value back is not idle: the setter makes no equality check, so the
        // attached colliders update their material values.
        SetSharedMaterial(m_Material);
        RefreshAttachedColliders();
        FindParentRigidbody(nullptr);
    }
}

// Feeds every stored value back through the setters, for when the fields were changed without
// them. Mass and drag are clamped again here because they are written to their fields directly.
void Rigidbody2D::ApplySettingsToBody(int32_t mode)
{
    // No resync, so the body is not placed anew from the Transform.
    SetSimulated(m_Simulated, false);
    // Forced, because the value passed is the stored one and would otherwise count as unchanged.
    SetBodyType(m_BodyType, true);
    if (!m_UseAutoMass)
        m_Mass = ClampRange(m_Mass, 0.0001f, 1000000.0f);
    if (m_Body != nullptr)
        m_Body->ResetMassData();
    m_LinearDrag = ClampRange(m_LinearDrag, 0.0f, 1000000.0f);
    m_AngularDrag = ClampRange(m_AngularDrag, 0.0f, 1000000.0f);
    if (m_Body != nullptr)
    {
        // A pending move runs with zero damping. Writing the drag now would slow it short of its
        // target; FinishMovePosition and FinishMoveRotation write it later.
        if (!m_MovePositionPending)
            m_Body->m_linearDamping = m_LinearDrag;
        if (!m_MoveRotationPending)
            m_Body->m_angularDamping = m_AngularDrag;
    }
    SetGravityScale(m_GravityScale);
    ResetInterpolationPoses(true);
    SetCollisionDetection(m_CollisionDetection);
    SetSleepMode(m_SleepingMode);
    if (m_Body == nullptr)
        return;
    // The sleep state is settled last, since the setters above can wake the body. Apart from the
    // never-sleep mode, only an activation decides it here; other modes leave the body as the
    // setters left it.
    if (m_SleepingMode == kSleepNever)
        m_Body->WakeUp();
    else if ((mode & kAwakeActivation) != 0)
    {
        if (m_SleepingMode == kSleepStartAsleep || m_Body->GetType() == b2BodyType_Static)
            m_Body->PutToSleep();
        else
            m_Body->WakeUp();
    }
}

// Child links are refreshed first, then the colliders are dealt with, then the body goes.
// Destroying the body earlier would leave no fixture list from which to find the colliders.
void Rigidbody2D::Deactivate(int32_t mode)
{
    Component::Deactivate(mode);
    if (m_Body == nullptr)
        return;
    // Bodies below stop naming this one (unless the whole hierarchy goes with it).
    if (mode != 2)
        RefreshChildParentLinks(this);
    if (m_Body->GetFixtureList() != nullptr)
    {
        dynamic_array<Collider2D*> colliders(kMemTempAlloc);
        GetAttachedColliders(colliders);
        GameObject* gameObject = GetGameObjectPtr();
        const bool active = gameObject != nullptr && gameObject->IsActive();
        for (Collider2D* collider : colliders)
        {
            // The GameObject is still active when only this component goes away. Its colliders are
            // then rebuilt instead of dropped, and this is passed as the rigid body that is
            // leaving.
            if (active)
                collider->RecreateShapes(this);
            else
                collider->DestroyShapes(kColliderDeactivated, mode != 2);
        }
    }
    DestroyBody(mode);
}

// The type is stored even without a body, and CreateBody uses it later. With a body, an unchanged
// type is skipped unless forced.
void Rigidbody2D::SetBodyType(int32_t type, bool force)
{
    // Compared before the assignment below, which would make the two always equal.
    const bool changed = type != m_BodyType;
    m_BodyType = type;
    if (m_Body == nullptr || (!changed && !force))
        return;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        for (Collider2D* collider : colliders)
            manager->ResetColliderPairs(*collider);
    // The shapes are rebuilt after m_BodyType has changed, so anything that reads the type during
    // the rebuild sees the new one.
    for (Collider2D* collider : colliders)
        collider->RecreateShapes(nullptr);
    m_Body->ChangeType(ToEngineBodyType(type));
    ResetInterpolationPoses(true);
    // Comes after ChangeType because finishing a move looks at the engine type: a body that has
    // just become static gets no velocity back. ApplyConstraints and FindParentRigidbody likewise
    // give a static body no position joints and no parent.
    FinishPendingMoves();
    ApplyConstraints(true);
    RefreshAttachedColliders();
    FindParentRigidbody(nullptr);
}

// With resync, a body being switched on is first put where its Transform is now, so it does not
// resume from an old pose. Switching off ignores the flag.
void Rigidbody2D::SetSimulated(bool value, bool resync)
{
    m_Simulated = value;
    if (m_Body == nullptr)
        return;
    if (value && resync)
    {
        ResetInterpolationPoses(true);
        // The velocity of a pending move was worked out from the old pose, so the move ends before
        // the body is placed anew.
        FinishPendingMoves();
        if (Transform* transform = TransformOf(*this))
        {
            Vector3f position;
            Quaternionf rotation;
            transform->GetPositionAndRotation(position, rotation);
            m_Body->PlaceAt(b2Vec2(position.x, position.y), ZAngleOfRotation(rotation));
        }
    }
    m_Body->ChangeActive(value);
}

void Rigidbody2D::SetUseAutoMass(bool value)
{
    m_UseAutoMass = value;
    if (m_Body != nullptr)
        m_Body->ResetMassData();
}

void Rigidbody2D::SetMassFromScript(float mass)
{
    if (m_UseAutoMass)
    {
        LogMessage("Mass cannot be set on the rigid-body when it is using auto-mass.", 0, "", __LINE__, kRigidbodyLogWarning, GetInstanceID());
        return;
    }
    // A mass of 0 or less is stored as 0.0001, so a mass set here is never zero.
    m_Mass = ClampRange(mass, 0.0001f, 1000000.0f);
    if (m_Body != nullptr)
        m_Body->ResetMassData();
}

void Rigidbody2D::SetDrag(float value)
{
    m_LinearDrag = ClampRange(value, 0.0f, 1000000.0f);
    // During a pending move only the field changes; FinishMovePosition reads it when it restores
    // the damping.
    if (m_Body != nullptr && !m_MovePositionPending)
        m_Body->m_linearDamping = m_LinearDrag;
}

void Rigidbody2D::SetAngularDrag(float value)
{
    m_AngularDrag = ClampRange(value, 0.0f, 1000000.0f);
    if (m_Body != nullptr && !m_MoveRotationPending)
        m_Body->m_angularDamping = m_AngularDrag;
}

void Rigidbody2D::SetGravityScale(float value)
{
    m_GravityScale = ClampRange(value, -1000000.0f, 1000000.0f);
    // Compared with the body's value, not the previous field, so pushing the same setting again
    // does not wake a sleeping body.
    if (m_Body == nullptr || std::fabs(m_GravityScale - m_Body->m_gravityScale) <= 1e-6f)
        return;
    m_Body->m_gravityScale = m_GravityScale;
    // A sleeping body would not start to fall by itself. With a scale of 0 there is nothing to
    // start, so it may sleep on.
    if (m_GravityScale != 0.0f)
        m_Body->WakeUp();
}

void Rigidbody2D::SetConstraints(int32_t bits)
{
    if (bits == m_Constraints)
        return;
    m_Constraints = bits;
    if (m_Body != nullptr)
        m_Body->ChangeFixedRotation((bits & kFreezeRotation) != 0);
    ApplyConstraints(true);
    // The bits stay stored for a static body, and ApplyConstraints uses them if the type is later
    // changed to another one.
    if (m_Constraints != 0 && IsStatic())
        LogMessage("Cannot use 'constraints' on a static body.", 0, "", __LINE__, kRigidbodyLogWarning, GetInstanceID());
}

// Rebuilds the position constraints from scratch: old joints are always destroyed before new ones
// are made, so repeated calls leave at most one joint per axis. It does nothing while the world is
// locked, since Box2D does not allow joints to be made or destroyed during a step.
void Rigidbody2D::ApplyConstraints(bool createJoints)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (m_Body == nullptr || world == nullptr || world->IsLocked())
        return;
    if (((m_Constraints & kFreezeRotation) != 0) != ((m_Body->m_flags & b2Body::kFixedRotation) != 0))
        m_Body->ChangeFixedRotation((m_Constraints & kFreezeRotation) != 0);
    for (b2Joint** joint : {&m_PositionXConstraint, &m_PositionYConstraint})
        if (*joint != nullptr)
        {
            world->DestroyJoint(*joint);
            *joint = nullptr;
        }
    // Runs even when no joint existed and before the static check, so each call that gets past the
    // first guard reaches it.
    manager->DestroyContactsIfEditing();
    if (!createJoints || IsStatic())
        return;
    // A wheel joint leaves its axis free and blocks movement across it. Freezing X therefore uses
    // the axis (0, 1), along which the body can still slide up and down, and freezing Y uses (1,
    // 0). With both, the centre of mass is held in place while rotation stays free.
    for (int axis = 0; axis < 2; ++axis)
    {
        if ((m_Constraints & (axis == 0 ? kFreezePositionX : kFreezePositionY)) == 0)
            continue;
        b2WheelJointDef def;
        // Anchored to the ground body at the present centre of mass, so the joints are out of
        // place once that centre moves; RecreateAttachedJoints makes them again.
        def.InitializeAt(manager->GetGroundBody(), m_Body, m_Body->GetWorldCenter(), axis == 0 ? b2Vec2(0.0f, 1.0f) : b2Vec2(1.0f, 0.0f));
        // Without this the joint would stop the body from colliding with fixtures on the ground
        // body.
        def.collideConnected = true;
        def.enableMotor = false;
        def.maxMotorTorque = 0.0f;
        def.motorSpeed = 0.0f;
        // Zero frequency switches the spring off, so nothing pulls the body back along the free
        // axis.
        def.frequencyHz = 0.0f;
        def.dampingRatio = 0.7f;
        (axis == 0 ? m_PositionXConstraint : m_PositionYConstraint) = world->CreateJoint(def);
    }
}

void Rigidbody2D::SetInterpolation(int32_t mode)
{
    m_Interpolate = mode;
    ResetInterpolationPoses(true);
    // The manager's interpolation list holds the bodies with a mode: rebuilt at the next step.
    if (m_Body != nullptr)
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->FlagInterpolationListChanged();
}

void Rigidbody2D::SetSleepMode(int32_t mode)
{
    m_SleepingMode = mode;
    if (m_Body == nullptr)
        return;
    if (mode != kSleepNever)
    {
        m_Body->m_flags |= b2Body::kAutoSleep;
        if (mode == kSleepStartAsleep)
        {
            m_Body->m_flags |= b2Body::kStartAsleep;
            // Only a body almost at rest is put to sleep, so one in motion is not stopped. The
            // linear test uses the squared speed: with b2_epsilon at about 1.19e-7 the limit is a
            // speed of about 0.000345, while the angular speed is compared directly.
            if (b2Dot(m_Body->m_linearVelocity, m_Body->m_linearVelocity) < b2_epsilon && std::fabs(m_Body->m_angularVelocity) < b2_epsilon)
                m_Body->PutToSleep();
            return;
        }
        m_Body->m_flags &= ~b2Body::kStartAsleep;
        return;
    }
    m_Body->m_flags &= ~b2Body::kAutoSleep;
    // Clearing the auto-sleep flag only prevents falling asleep later; a body already asleep has
    // to be woken here.
    m_Body->WakeUp();
    m_Body->m_flags &= ~b2Body::kStartAsleep;
}

void Rigidbody2D::SetCollisionDetection(int32_t mode)
{
    m_CollisionDetection = mode;
    if (m_Body == nullptr)
        return;
    // In Box2D the bullet flag extends continuous collision to other moving bodies, at extra cost
    // per step.
    if (mode == 1)
        m_Body->m_flags |= b2Body::kBullet;
    else
        m_Body->m_flags &= ~b2Body::kBullet;
}

void Rigidbody2D::SetUseFullKinematicContacts(bool value)
{
    // Stored before the shapes are rebuilt, so the rebuild can see the new value. Without a body
    // the collider list is empty and only the field changes.
    m_UseFullKinematicContacts = value;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        collider->RecreateShapes(nullptr);
    RefreshAttachedColliders();
}

void Rigidbody2D::SetSharedMaterial(int32_t materialInstanceID)
{
    m_Material = materialInstanceID;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        collider->UpdateMaterialValues();
}

void Rigidbody2D::Sleep()
{
    if (m_Body != nullptr)
        m_Body->PutToSleep();
}

void Rigidbody2D::WakeUp()
{
    if (m_Body != nullptr)
        m_Body->WakeUp();
}

bool Rigidbody2D::IsSleeping() const
{
    // Having no body counts as not sleeping.
    return m_Body != nullptr && !m_Body->IsAwake();
}

// Appends each attached collider once and returns how many were added; entries already in the list
// are left alone. A collider may own several fixtures, so pointers are sorted and repeats removed:
// fixtures of A, B and A give A and B, and the result is 2. The order is by address and carries no
// meaning.
int32_t Rigidbody2D::GetAttachedColliders(dynamic_array<Collider2D*>& out) const
{
    const size_t first = out.size();
    if (m_Body == nullptr)
        return 0;
    for (b2Fixture* fixture = m_Body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
        if (fixture->m_userData != nullptr)
            out.push_back(static_cast<Collider2D*>(fixture->m_userData));
    std::sort(out.begin() + first, out.end());
    out.erase(std::unique(out.begin() + first, out.end()), out.end());
    return int32_t(out.size() - first);
}

// Has the contacts of the attached colliders worked out again after a change of type, material or
// contact rules. Colliders that are disabled, used by an effector or without shapes are skipped.
void Rigidbody2D::RefreshAttachedColliders()
{
    if (m_Body == nullptr)
        return;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
    {
        if (!collider->GetEnabled() || collider->GetUsedByEffector() || !collider->HasShapes())
            continue;
        collider->RefreshContacts();
        // Bodies resting on a static one may be asleep and would not notice the change, so they
        // are woken as well.
        if (IsStatic())
            collider->WakeContactBodies();
    }
    m_Body->WakeUp();
}

void Rigidbody2D::GetAttachedJoints(dynamic_array<Joint2D*>& out) const
{
    if (m_Body == nullptr)
        return;
    // The position constraints carry no user data; every other engine joint belongs
    // to a joint component.
    for (b2JointLink* link = m_Body->GetJointList(); link != nullptr; link = link->next)
        if (link->joint->m_userData != nullptr)
            out.push_back(static_cast<Joint2D*>(link->joint->m_userData));
}

void Rigidbody2D::RecreateAttachedJoints()
{
    // The position constraints follow the centre of mass; the joint components
    // measure their anchors afresh (and their reference angles while editing).
    ApplyConstraints(true);
    // Copied first, because ReCreate replaces joints in the very list that would be walked.
    dynamic_array<Joint2D*> joints(kMemTempAlloc);
    GetAttachedJoints(joints);
    const bool resetReferenceAngle = !IsWorldPlaying();
    for (Joint2D* joint : joints)
        joint->ReCreate(resetReferenceAngle);
}

// Places the body at the origin with no rotation and no velocity. The joints are made again last,
// so that they measure their anchors from the new pose.
void Rigidbody2D::ResetToOrigin()
{
    if (m_Body == nullptr)
        return;
    m_Body->PlaceAt(b2Vec2(0.0f, 0.0f), 0.0f);
    if (m_Body->GetType() != b2BodyType_Static)
    {
        m_Body->m_linearVelocity.SetZero();
        if ((m_Body->m_flags & b2Body::kFixedRotation) == 0)
            m_Body->m_angularVelocity = 0.0f;
    }
    RecreateAttachedJoints();
}

// Finds the nearest rigid body above this one in the hierarchy. An excluded body is passed over
// and the search goes on above it, which lets a body that is leaving be ignored while its
// component still exists. Unlike FindAttachTarget, it does not ask whether the GameObject found is
// active.
void Rigidbody2D::FindParentRigidbody(const Rigidbody2D* excluded)
{
    // Cleared first, so a static body or a failed search leaves no old parent behind.
    m_ParentRigidbody = nullptr;
    if (IsStatic())
        return;
    Transform* transform = TransformOf(*this);
    for (Transform* ancestor = transform != nullptr ? transform->GetParent() : nullptr; ancestor != nullptr; ancestor = ancestor->GetParent())
        if (GameObject* holder = ancestor->GetGameObjectPtr())
            if (Rigidbody2D* rigidbody = holder->QueryComponent<Rigidbody2D>(); rigidbody != nullptr && rigidbody != excluded)
            {
                m_ParentRigidbody = rigidbody;
                return;
            }
}

// Updates the parent link of the first rigid body on every branch below and stops there. If A is
// above B and B above C, removing A changes the parent of B, while C still belongs to B.
void Rigidbody2D::RefreshChildParentLinks(const Rigidbody2D* excluded)
{
    Transform* transform = TransformOf(*this);
    if (transform == nullptr)
        return;
    dynamic_array<Transform*> pending(kMemTempAlloc);
    for (size_t c = 0; c < transform->GetChildrenCount(); ++c)
        pending.push_back(&transform->GetChild(c));
    while (!pending.empty())
    {
        Transform* child = pending.back();
        pending.pop_back();
        GameObject* holder = child->GetGameObjectPtr();
        if (Rigidbody2D* rigidbody = holder != nullptr ? holder->QueryComponent<Rigidbody2D>() : nullptr)
        {
            // The branch below belongs to that body.
            rigidbody->FindParentRigidbody(excluded);
            continue;
        }
        for (size_t c = 0; c < child->GetChildrenCount(); ++c)
            pending.push_back(&child->GetChild(c));
    }
}

// Picks the rigid body for a collider on this GameObject: its own first, then the nearest one
// above. Excluded bodies and those on inactive GameObjects are passed over, and null means there
// is none.
Rigidbody2D* Rigidbody2D::FindAttachTarget(GameObject* gameObject, const Rigidbody2D* excluded)
{
    if (gameObject == nullptr)
        return nullptr;
    Rigidbody2D* own = gameObject->QueryComponent<Rigidbody2D>();
    if (own != nullptr && own != excluded && gameObject->IsActive())
        return own;
    Transform* transform = gameObject->GetTransformPtr();
    for (Transform* ancestor = transform != nullptr ? transform->GetParent() : nullptr; ancestor != nullptr; ancestor = ancestor->GetParent())
        if (GameObject* holder = ancestor->GetGameObjectPtr())
            if (Rigidbody2D* rigidbody = holder->QueryComponent<Rigidbody2D>(); rigidbody != nullptr && rigidbody != excluded && holder->IsActive())
                return rigidbody;
    return nullptr;
}

// Marks interpolation as not ready in both cases. With reset, both poses also become the last
// written one, so a blend between them stays in place instead of sweeping in from an old pose.
void Rigidbody2D::ResetInterpolationPoses(bool reset)
{
    m_InterpolationReady = false;
    if (!reset)
        return;
    m_PreviousPose = m_WrittenPose;
    m_CurrentPose = m_WrittenPose;
}

// ---- Motion

Vector2f Rigidbody2D::GetVelocity() const
{
    if (m_Body == nullptr || IsStatic())
        return Vector2f(0.0f, 0.0f);
    // While a move is pending the body carries the move's own velocity, so the saved one is
    // reported.
    if (m_MovePositionPending)
        return m_SavedVelocity;
    return Vector2f(m_Body->m_linearVelocity.x, m_Body->m_linearVelocity.y);
}

void Rigidbody2D::SetVelocity(const Vector2f& velocity)
{
    if (IsStatic())
    {
        LogMessage("Cannot use 'velocity' on a static body.", 0, "", __LINE__, kRigidbodyLogWarning, GetInstanceID());
        return;
    }
    if (m_Body == nullptr)
        return;
    // A new velocity would overwrite the pending move, so it replaces the saved one and takes
    // effect in FinishMovePosition.
    if (m_MovePositionPending)
    {
        m_SavedVelocity = velocity;
        return;
    }
    if (m_Body->GetType() == b2BodyType_Static)
        return;
    const b2Vec2 v(velocity.x, velocity.y);
    if (IsNonZero(v))
        m_Body->WakeUp();
    m_Body->m_linearVelocity = v;
}

// The body works in radians and callers in degrees: 1.5708 radians per second is reported as about
// 90.
float Rigidbody2D::GetAngularVelocity() const
{
    if (m_Body == nullptr || IsStatic())
        return 0.0f;
    if (m_MoveRotationPending)
        return m_SavedAngularVelocity * kRadiansToDegrees;
    return m_Body->m_angularVelocity * kRadiansToDegrees;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond)
{
    if (IsStatic())
    {
        LogMessage("Cannot use 'angularVelocity' on a static body.", 0, "", __LINE__, kRigidbodyLogWarning, GetInstanceID());
        return;
    }
    if (m_Body == nullptr)
        return;
    // Saved without regard to fixed rotation; FinishMoveRotation checks that before using it.
    if (m_MoveRotationPending)
    {
        m_SavedAngularVelocity = degreesPerSecond * kDegreesToRadiansRb;
        return;
    }
    if (m_Body->GetType() == b2BodyType_Static || (m_Body->m_flags & b2Body::kFixedRotation) != 0)
        return;
    const float radians = degreesPerSecond * kDegreesToRadiansRb;
    if (radians != 0.0f)
        m_Body->WakeUp();
    m_Body->m_angularVelocity = radians;
}

Vector2f Rigidbody2D::GetPosition() const
{
    if (m_Body != nullptr)
    {
        // Transform changes still waiting are brought to the body first, so the result does not
        // lag behind the Transform.
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->AutoSyncTransforms();
        return Vector2f(m_Body->GetPosition().x, m_Body->GetPosition().y);
    }
    Transform* transform = TransformOf(*this);
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    return Vector2f(position.x, position.y);
}

float Rigidbody2D::GetRotation() const
{
    if (m_Body != nullptr)
    {
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->AutoSyncTransforms();
        return m_Body->GetAngle() * kRadiansToDegrees;
    }
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? ZAngleOfRotation(transform->GetRotation()) * kRadiansToDegrees : 0.0f;
}

// A jump, not a move: the body is placed at once and keeps its angle. A pending MovePosition is
// ended, since its velocity was aimed from the old place, and interpolation is marked not ready so
// that it does not blend across the jump.
void Rigidbody2D::SetPosition(const Vector2f& position)
{
    if (m_Body == nullptr)
        return;
    const b2Vec2 target(ClampRange(position.x, -1000000.0f, 1000000.0f), ClampRange(position.y, -1000000.0f, 1000000.0f));
    m_Body->PlaceAt(target, m_Body->GetAngle());
    m_Body->WakeUp();
    FinishMovePosition();
    m_InterpolationReady = false;
}

void Rigidbody2D::SetRotation(float degrees)
{
    if (m_Body == nullptr)
        return;
    // Full turns are not wrapped away: 720 degrees reaches the body as about 12.57 radians.
    m_Body->PlaceAt(m_Body->GetPosition(), ClampRange(degrees, -1000000.0f, 1000000.0f) * kDegreesToRadiansRb);
    m_Body->WakeUp();
    FinishMoveRotation();
    m_InterpolationReady = false;
}

Vector2f Rigidbody2D::GetCenterOfMass() const
{
    if (m_Body == nullptr || IsStatic())
        return Vector2f(0.0f, 0.0f);
    return Vector2f(m_Body->m_sweep.localCenter.x, m_Body->m_sweep.localCenter.y);
}

void Rigidbody2D::SetCenterOfMass(const Vector2f& center)
{
    if (m_Body == nullptr)
        return;
    // Flag and value are set before ResetMassData, so a mass calculation that asks
    // GetExplicitCenterOfMass finds them. The centre is in the body's local space, and without a
    // body the request is dropped.
    m_HasExplicitCenterOfMass = true;
    m_ExplicitCenterOfMass = center;
    m_Body->ResetMassData();
}

Vector2f Rigidbody2D::GetWorldCenterOfMass() const
{
    if (m_Body == nullptr || IsStatic())
        return Vector2f(0.0f, 0.0f);
    return Vector2f(m_Body->GetWorldCenter().x, m_Body->GetWorldCenter().y);
}

float Rigidbody2D::GetInertia() const
{
    if (m_Body == nullptr || IsStatic())
        return 0.0f;
    return m_HasExplicitInertia ? m_ExplicitInertia : m_Body->GetInertia();
}

void Rigidbody2D::SetInertia(float inertia)
{
    if (m_Body == nullptr)
        return;
    m_HasExplicitInertia = true;
    // The lower bound keeps an explicit inertia above zero, so it can be inverted.
    m_ExplicitInertia = ClampRange(inertia, 0.0001f, 1000000.0f);
    m_Body->ResetMassData();
}

namespace
{
Vector2f ToVector(const b2Vec2& v)
{
    return Vector2f(v.x, v.y);
}
} // namespace

Vector2f Rigidbody2D::GetPoint(const Vector2f& world) const
{
    if (m_Body == nullptr)
        return Vector2f(0.0f, 0.0f);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    return ToVector(b2TransformPointBack(m_Body->GetTransform(), b2Vec2(world.x, world.y)));
}

Vector2f Rigidbody2D::GetRelativePoint(const Vector2f& local) const
{
    if (m_Body == nullptr)
        return Vector2f(0.0f, 0.0f);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    return ToVector(b2TransformPoint(m_Body->GetTransform(), b2Vec2(local.x, local.y)));
}

Vector2f Rigidbody2D::GetVector(const Vector2f& world) const
{
    if (m_Body == nullptr)
        return Vector2f(0.0f, 0.0f);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    // Directions are only rotated, while GetPoint and GetRelativePoint also apply the body's
    // position.
    return ToVector(b2RotateBack(m_Body->GetTransform().q, b2Vec2(world.x, world.y)));
}

Vector2f Rigidbody2D::GetRelativeVector(const Vector2f& local) const
{
    if (m_Body == nullptr)
        return Vector2f(0.0f, 0.0f);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    return ToVector(b2Rotate(m_Body->GetTransform().q, b2Vec2(local.x, local.y)));
}

// Linear velocity plus the part due to spin around the centre of mass. With velocity (1, 0), 2
// radians per second and a point 3 units to the right of the centre, the result is (1, 6). It uses
// the body's present velocities, so a pending move shows up here, unlike in GetVelocity.
Vector2f Rigidbody2D::GetPointVelocity(const Vector2f& world) const
{
    if (m_Body == nullptr || IsStatic())
        return Vector2f(0.0f, 0.0f);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    const b2Vec2 r = b2Vec2(world.x, world.y) - m_Body->GetWorldCenter();
    const float w = m_Body->m_angularVelocity;
    return Vector2f(m_Body->m_linearVelocity.x - w * r.y, m_Body->m_linearVelocity.y + w * r.x);
}

Vector2f Rigidbody2D::GetRelativePointVelocity(const Vector2f& local) const
{
    if (m_Body == nullptr || IsStatic())
        return Vector2f(0.0f, 0.0f);
    // The point is taken to the world after the pending Transform changes reach the body.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    const b2Vec2 world = m_Body->GetWorldPoint(b2Vec2(local.x, local.y));
    return GetPointVelocity(Vector2f(world.x, world.y));
}

// Changes only the engine body's type. m_BodyType stays Dynamic, which is how a later call with
// false knows what to restore.
void Rigidbody2D::SetDragBehaviour(bool dragged)
{
    if (m_Body == nullptr || m_BodyType != kRigidbody2DDynamic)
        return;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        for (Collider2D* collider : colliders)
            manager->ResetColliderPairs(*collider);
    m_Body->ChangeType(dragged ? b2BodyType_Kinematic : ToEngineBodyType(m_BodyType));
}

namespace
{
float FixedStep()
{
    TimeManager* time = GetTimeManagerPtr();
    // Without a time manager a step of 0.02 seconds is assumed.
    return time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
}
} // namespace

// Sets the velocity that reaches the target in one fixed step, so collisions still act on the way.
// From x = 1 to x = 1.5 with a step of 0.02 this is 25 units per second. FinishMovePosition ends
// the move.
void Rigidbody2D::MovePosition(const Vector2f& position)
{
    if (IsStatic())
    {
        LogMessage("Cannot use 'MovePosition' on a static body.", 0, "", __LINE__, kRigidbodyLogWarning, GetInstanceID());
        return;
    }
    if (m_Body == nullptr)
        return;
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    const float dt = FixedStep();
    // Only the first call saves the velocity. A second one before the move ends would otherwise
    // save the move's own velocity as the one to restore.
    if (!m_MovePositionPending)
        m_SavedVelocity = Vector2f(m_Body->m_linearVelocity.x, m_Body->m_linearVelocity.y);
    if (m_Body->GetType() != b2BodyType_Static)
    {
        const b2Vec2 velocity((position.x - m_Body->GetPosition().x) / dt, (position.y - m_Body->GetPosition().y) / dt);
        if (IsNonZero(velocity))
            m_Body->WakeUp();
        m_Body->m_linearVelocity = velocity;
    }
    // Damping would reduce the velocity during the step and leave the body short of the target.
    m_Body->m_linearDamping = 0.0f;
    m_MovePositionPending = true;
}

void Rigidbody2D::MoveRotation(float degrees)
{
    if (IsStatic())
    {
        LogMessage("Cannot use 'MoveRotation' on a static body.", 0, "", __LINE__, kRigidbodyLogWarning, GetInstanceID());
        return;
    }
    if (m_Body == nullptr)
        return;
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    const float target = degrees * kDegreesToRadiansRb;
    const float dt = FixedStep();
    if (!m_MoveRotationPending)
        m_SavedAngularVelocity = m_Body->m_angularVelocity;
    // Sine and cosine fold the difference into the range from -180 to 180 degrees, so the body
    // turns the short way. From 350 to 10 degrees the plain difference is -340 and the result is
    // +20.
    const float delta = std::atan2(std::sin(target - m_Body->GetAngle()), std::cos(target - m_Body->GetAngle()));
    if (m_Body->GetType() != b2BodyType_Static && (m_Body->m_flags & b2Body::kFixedRotation) == 0)
    {
        const float angular = delta / dt;
        if (angular != 0.0f)
            m_Body->WakeUp();
        m_Body->m_angularVelocity = angular;
    }
    m_Body->m_angularDamping = 0.0f;
    m_MoveRotationPending = true;
}

void Rigidbody2D::FinishMovePosition()
{
    if (!m_MovePositionPending)
        return;
    // Cleared before the body is checked, so the flag cannot carry over to a body made later.
    m_MovePositionPending = false;
    if (m_Body == nullptr)
        return;
    if (m_Body->GetType() != b2BodyType_Static)
    {
        const b2Vec2 saved(m_SavedVelocity.x, m_SavedVelocity.y);
        if (IsNonZero(saved))
            m_Body->WakeUp();
        m_Body->m_linearVelocity = saved;
    }
    // Taken from the field and not from a saved copy, so a SetDrag made during the move counts.
    m_Body->m_linearDamping = m_LinearDrag;
}

void Rigidbody2D::FinishMoveRotation()
{
    if (!m_MoveRotationPending)
        return;
    m_MoveRotationPending = false;
    if (m_Body == nullptr)
        return;
    if (m_Body->GetType() != b2BodyType_Static && (m_Body->m_flags & b2Body::kFixedRotation) == 0)
    {
        if (m_SavedAngularVelocity != 0.0f)
            m_Body->WakeUp();
        m_Body->m_angularVelocity = m_SavedAngularVelocity;
    }
    m_Body->m_angularDamping = m_AngularDrag;
}

// Mode 0 gathers the force on the body for the next step; any other mode is an impulse that
// changes the velocity at once. An impulse of 10 on a mass of 2 adds 5 units per second.
void Rigidbody2D::AddForce(const Vector2f& force, int32_t mode)
{
    // Both types are checked because SetDragBehaviour can make the engine body kinematic while
    // m_BodyType is still Dynamic.
    if (m_Body == nullptr || m_BodyType != kRigidbody2DDynamic || m_Body->GetType() != b2BodyType_Dynamic)
        return;
    m_Body->WakeUp();
    const b2Vec2 f(force.x, force.y);
    if (mode != 0)
        m_Body->m_linearVelocity += m_Body->m_invMass * f;
    else
        m_Body->m_force += f;
}

void Rigidbody2D::AddRelativeForce(const Vector2f& force, int32_t mode)
{
    if (m_Body == nullptr)
        return;
    const b2Rot& q = m_Body->GetTransform().q;
    // Turns the force from the body's axes to the world's. At 90 degrees, (1, 0) becomes (0, 1).
    AddForce(Vector2f(force.x * q.c - force.y * q.s, force.x * q.s + force.y * q.c), mode);
}

void Rigidbody2D::AddForceAtPosition(const Vector2f& force, const Vector2f& position, int32_t mode)
{
    if (m_Body == nullptr || m_BodyType != kRigidbody2DDynamic || m_Body->GetType() != b2BodyType_Dynamic)
        return;
    m_Body->WakeUp();
    const b2Vec2 f(force.x, force.y);
    // The lever arm runs from the centre of mass, so a force aimed through it causes no torque. An
    // arm of (2, 0) with a force of (0, 3) gives a torque of 6.
    const b2Vec2 r = b2Vec2(position.x, position.y) - m_Body->GetWorldCenter();
    const float torque = r.x * f.y - r.y * f.x;
    if (mode != 0)
    {
        m_Body->m_linearVelocity += m_Body->m_invMass * f;
        m_Body->m_angularVelocity += m_Body->m_invI * torque;
    }
    else
    {
        m_Body->m_force += f;
        m_Body->m_torque += torque;
    }
}

void Rigidbody2D::AddTorque(float torque, int32_t mode)
{
    if (m_Body == nullptr || m_BodyType != kRigidbody2DDynamic || m_Body->GetType() != b2BodyType_Dynamic)
        return;
    m_Body->WakeUp();
    if (mode != 0)
        m_Body->m_angularVelocity += m_Body->m_invI * torque;
    else
        m_Body->m_torque += torque;
}

// Takes over an animator's movement. A kinematic body is placed directly, while a dynamic one gets
// a velocity and a MoveRotation so that the simulation carries it there. An early return leaves
// applied unset, so the motion is not marked as used.
void Rigidbody2D::ApplyRootMotion(RootMotionData& motion)
{
    if (m_Body == nullptr || IsStatic() || motion.applied)
        return;
    const float targetDegrees = ZAngleOfRotation(motion.targetRotation) * kRadiansToDegrees;
    if (m_BodyType == kRigidbody2DKinematic)
    {
        const b2Vec2 origin = m_Body->GetPosition();
        m_Body->PlaceAt(b2Vec2(origin.x + motion.deltaPosition.x, origin.y + motion.deltaPosition.y), targetDegrees * kDegreesToRadiansRb);
    }
    else
    {
        GameObject* gameObject = GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
        const Quaternionf rotation = transform != nullptr ? transform->GetRotation() : Quaternionf::identity;
        // Read through GetVelocity, so a pending move contributes its saved velocity and not its
        // temporary one.
        const Vector2f velocity = GetVelocity();
        if (m_GravityScale > 0.0f && m_Body->GetType() == b2BodyType_Dynamic)
        {
            const Vector2f gravity = GetPhysics2DSettings().GetGravity();
            // The step adds full gravity by itself, so only the difference is applied as a force.
            // A weight of 0 cancels gravity, 0.5 leaves half of it and 1 adds nothing.
            const float share = (motion.gravityWeight - 1.0f) * m_Mass * m_GravityScale;
            m_Body->WakeUp();
            m_Body->m_force += b2Vec2(share * gravity.x, share * gravity.y);
        }
        if (m_Body->GetType() != b2BodyType_Static)
        {
            TimeManager* time = GetTimeManagerPtr();
            // Turns the movement of one frame into a velocity. Without a time manager it is 0, and
            // the animation then adds no velocity.
            const float inverseDelta = time != nullptr ? time->GetActiveClock().m_InvDeltaTime : 0.0f;
            const Quaternionf inverse = Inverse(rotation);
            Vector3f local = RotateVectorByQuat(inverse, motion.deltaPosition * inverseDelta);
            const Vector3f physics = RotateVectorByQuat(inverse, Vector3f(velocity.x, velocity.y, 0.0f));
            // Only the local y axis is mixed; x and z come from the animation. With weight 0.25, a
            // physics speed of -4 and an animation speed of 2, the result is -1 + 1.5 = 0.5.
            local.y = motion.gravityWeight * physics.y + (1.0f - motion.gravityWeight) * local.y;
            const Vector3f world = RotateVectorByQuat(rotation, local);
            if (world.x != 0.0f || world.y != 0.0f)
                m_Body->WakeUp();
            m_Body->m_linearVelocity = b2Vec2(world.x, world.y);
        }
        MoveRotation(targetDegrees);
    }
    m_Body->WakeUp();
    // Keeps a later call with the same motion from applying it twice.
    motion.applied = true;
}

void Rigidbody2D::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&Rigidbody2D::s_TypeRecord, kOnAnimatorMoveBuiltin,
        [](Object* receiver, int32_t, MessageData& data) {
            // The message carries the motion's address as an integer; zero means there is none and
            // the message is ignored.
            if (RootMotionData* motion = reinterpret_cast<RootMotionData*>(uintptr_t(data.value)))
                static_cast<Rigidbody2D*>(receiver)->ApplyRootMotion(*motion);
        },
        kOnAnimatorMoveBuiltin.parameterType);
    GetMessageHandler().RegisterMessageCallback(&Rigidbody2D::s_TypeRecord, kOnLayersChanged,
        [](Object* receiver, int32_t, MessageData&) { static_cast<Rigidbody2D*>(receiver)->OnLayersChanged(); },
        kOnLayersChanged.parameterType);
}

void RegisterRigidbody2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Rigidbody2D::s_TypeRecord, &Component::s_TypeRecord, "Rigidbody2D", "", 50, int32_t(sizeof(Rigidbody2D)), false, true);
    // The factory and the class initializer are filled in before RegisterType receives the record.
    s_Info.factory = ProduceObjectOfClass<Rigidbody2D>;
    s_Info.initializeClass = Rigidbody2D::InitializeClass;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

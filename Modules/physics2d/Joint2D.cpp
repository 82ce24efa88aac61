/*
 * Keeps one engine joint in step with the component that owns it. A concrete type's CreateJoint
 * fills a definition, with BeginCreation and ConfigureAnchors working out bodies and anchors, and
 * FinalizeCreateJoint assigns the two sides and asks the world for the joint. Changing the
 * connection, the collision flag or an anchor rebuilds the engine joint, while break limits go to
 * the world manager. DestroyJoint must come before CreateJoint, because m_Joint is overwritten
 * without a check. Auto-configuration runs while m_CreatedWhilePlaying is false;
 * FinalizeCreateJoint sets that flag and DestroyJoint clears it.
 */
#include "Modules/physics2d/Joint2D.h"

#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Joint.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <limits>

// GetType returns the address of this record, and a derived class names it as its base when it
// registers.
TypeRecord Joint2D::s_TypeRecord;
TypeRecord AnchoredJoint2D::s_TypeRecord;

namespace
{
constexpr int32_t kJointLogWarning = 512;
// Infinity stands for "never breaks"; UpdateBreakableState recognises it by comparing against the
// largest finite float.
constexpr float kJointUnbreakable = std::numeric_limits<float>::infinity();
// Time steps below this count as no step, which keeps 1 / timeStep from growing without bound.
constexpr float kMinimumReactionStep = 0.0001f;

// Wraps the bare instance ID so that it is transferred under the type name of a rigid body pointer
// and not as a plain integer.
struct ConnectedBodyReference
{
    static const char* GetTypeString() { return "PPtr<Rigidbody2D>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer, 0x800001);
    }
    int32_t instanceID = 0;
};

// False if either component is NaN or infinite, so one bad component discards the whole vector in
// CheckConsistency.
bool IsFiniteVector(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// A body about to carry a new joint: a static body sleeps with its motion cleared, a
// sleeping movable body wakes, a body that is meant to start asleep is left alone.
void WakeJointBody(b2Body* body)
{
    if (body == nullptr || (body->m_flags & b2Body::kStartAsleep) != 0)
        return;
    if (body->GetType() == b2BodyType_Static)
        body->WakeUp();
    else if (!body->IsAwake())
        body->WakeUp();
}

Vector2f ScaleOf(const GameObject* gameObject)
{
    // A missing GameObject or Transform counts as unscaled, so callers can multiply or divide by
    // the result without a null test.
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return Vector2f(1.0f, 1.0f);
    const Vector3f scale = transform->GetLossyScale();
    return Vector2f(scale.x, scale.y);
}
} // namespace

// ---- Joint2D

Joint2D::Joint2D(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_BreakForce(kJointUnbreakable)
    , m_BreakTorque(kJointUnbreakable)
{
}

// The call is qualified because the derived parts are already gone here: overrides that save a
// reference angle do not run, and nothing is kept.
Joint2D::~Joint2D()
{
    // A joint deleted without being deactivated first takes its engine joint along
    // (whose user data would otherwise point at freed memory).
    Joint2D::DestroyJoint(false);
}

// Restores the stored settings and leaves m_Joint alone, so a live engine joint keeps its old
// settings until it is rebuilt. Both connection IDs go to 0 together; otherwise the next Awake
// would see a changed connection.
void Joint2D::Reset()
{
    Behaviour::Reset();
    m_ConnectedRigidBody = 0;
    m_LastConnectedBody = 0;
    m_EnableCollision = false;
    m_BreakForce = kJointUnbreakable;
    m_BreakTorque = kJointUnbreakable;
}

// Negative limits become 0, the weakest joint, while infinity passes unchanged and keeps its
// meaning of unbreakable.
void Joint2D::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_BreakForce < 0.0f)
        m_BreakForce = 0.0f;
    if (m_BreakTorque < 0.0f)
        m_BreakTorque = 0.0f;
}

template<class TransferFunction>
void Joint2D::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    // The version checks in the derived Transfer methods (at most 1, at most 3) are measured
    // against this number, which covers the whole class chain.
    transfer.SetVersion(4);
    const uint32_t connectionFlags = CanChangeConnectedBody() ? 0 : 1;
    transfer.Transfer(m_EnableCollision, "m_EnableCollision", connectionFlags);
    NormalizeStoredBools(transfer, m_EnableCollision);
    transfer.Align();
    // The ID is copied into the wrapper and back out, so one code path serves both directions:
    // writing returns the same ID, reading replaces it.
    ConnectedBodyReference connected;
    connected.instanceID = m_ConnectedRigidBody;
    transfer.Transfer(connected, "m_ConnectedRigidBody", connectionFlags);
    m_ConnectedRigidBody = connected.instanceID;
    transfer.Transfer(m_BreakForce, "m_BreakForce", 1);
    transfer.Transfer(m_BreakTorque, "m_BreakTorque", 1);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Joint2D)
QUARN_INSTANTIATE_TRANSFERS(Joint2D);

// Tests the enabled switch as well as the active GameObject. CanCreateJoint does not look at the
// switch, so code that rebuilds a joint asks here before calling CreateJoint.
bool Joint2D::IsActiveAndEnabled()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive() && GetEnabled();
}

Rigidbody2D* Joint2D::GetAttachedRigidbody() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Rigidbody2D>() : nullptr;
}

Rigidbody2D* Joint2D::GetConnectedBody() const
{
    return m_ConnectedRigidBody != 0 ? PPtr<Rigidbody2D>(m_ConnectedRigidBody).Get() : nullptr;
}

Vector2f Joint2D::GetOwnScale() const
{
    return ScaleOf(GetGameObjectPtr());
}

Vector2f Joint2D::GetConnectedScale() const
{
    Rigidbody2D* connected = GetConnectedBody();
    return connected != nullptr ? ScaleOf(connected->GetGameObjectPtr()) : Vector2f(1.0f, 1.0f);
}

// CreateBody comes first because the rigid body may not have its engine body yet when the joint is
// built. Callers still test the result for null.
b2Body* Joint2D::GetAttachedEngineBody()
{
    Rigidbody2D* own = GetAttachedRigidbody();
    if (own == nullptr)
        return nullptr;
    own->CreateBody();
    return own->GetBody();
}

// An ID of 0 and an ID that no longer resolves end up alike, tied to the ground body. Null comes
// back when there is no manager, or when the connected rigid body has no engine body.
b2Body* Joint2D::GetConnectedEngineBody()
{
    if (Rigidbody2D* connected = GetConnectedBody())
    {
        connected->CreateBody();
        return connected->GetBody();
    }
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr ? manager->GetGroundBody() : nullptr;
}

// A connection that does not resolve is no obstacle, since the joint then goes to the ground body.
// A connection that resolves to an inactive GameObject does block creation.
bool Joint2D::CanCreateJoint() const
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    if (Rigidbody2D* connected = GetConnectedBody())
    {
        GameObject* other = connected->GetGameObjectPtr();
        if (other == nullptr || !other->IsActive())
            return false;
    }
    return true;
}

// Last step of each CreateJoint. On an early return m_Joint stays as it was, which is null if the
// caller destroyed the former joint first. The GameObject is tested again because some kinds
// arrive without calling CanCreateJoint.
void Joint2D::FinalizeCreateJoint(b2JointDef& def)
{
    GameObject* gameObject = GetGameObjectPtr();
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (gameObject == nullptr || !gameObject->IsActive() || manager == nullptr || manager->GetWorld() == nullptr)
        return;
    b2Body* own = GetAttachedEngineBody();
    b2Body* connected = GetConnectedEngineBody();
    // A joint without a rigid body of its own makes no engine joint.
    if (own == nullptr || connected == nullptr)
        return;
    // The engine requires two different bodies. This catches a joint whose connected body is the
    // rigid body on its own GameObject.
    if (own == connected)
    {
        LogMessage(FormatString("Cannot create 2D joint on '%s' as it connects to itself.\n", gameObject->GetName()).c_str(), 0, "",
            __LINE__, kJointLogWarning, GetInstanceID());
        return;
    }
    // The definition's anchors and axis must already match this choice of sides, because nothing
    // is swapped here apart from the bodies.
    def.bodyA = UsesConnectedBodyAsBodyA() ? connected : own;
    def.bodyB = UsesConnectedBodyAsBodyA() ? own : connected;
    // Leads from the engine joint back to this component, so the component must outlive the engine
    // joint.
    def.userData = this;
    def.collideConnected = m_EnableCollision;
    m_Joint = manager->GetWorld()->CreateJoint(def);
    WakeJointBody(own);
    WakeJointBody(connected);
    UpdateBreakableState();
    // Set after the joint exists, so the auto-configuration tests during this creation still saw
    // the earlier value.
    m_CreatedWhilePlaying = IsWorldPlaying();
}

// The joint leaves the manager's breakable list only when both limits are infinite. With an
// infinite force and a torque of 10 it stays listed, as the torque can still break it.
void Joint2D::UpdateBreakableState()
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager == nullptr)
        return;
    if (m_BreakForce > std::numeric_limits<float>::max() && m_BreakTorque > std::numeric_limits<float>::max())
        manager->RemoveBreakableJoint(*this);
    else
        manager->AddBreakableJoint(*this);
}

// The base ignores the argument; overrides use it to save or forget their angle before calling
// here. Without an engine joint the method returns before touching m_CreatedWhilePlaying.
void Joint2D::DestroyJoint(bool resetReferenceAngle)
{
    (void)resetReferenceAngle;
    if (m_Joint == nullptr)
        return;
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // With the flag cleared, a CreateJoint that follows derives its automatic anchors, angles or
    // distances afresh from the current poses.
    m_CreatedWhilePlaying = false;
    // Without a manager or world there is nothing to ask for the destruction, so the pointer is
    // simply dropped below.
    if (manager != nullptr && manager->GetWorld() != nullptr)
        manager->GetWorld()->DestroyJoint(m_Joint);
    m_Joint = nullptr;
    if (manager != nullptr)
        manager->DestroyContactsIfEditing();
}

// Goes through the virtual DestroyJoint, so a kind with a reference angle can read it from the old
// engine joint first. An inactive or disabled component ends up with no engine joint.
void Joint2D::ReCreate(bool resetReferenceAngle)
{
    DestroyJoint(resetReferenceAngle);
    if (IsActiveAndEnabled())
        CreateJoint();
}

void Joint2D::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // Other modes, such as one carrying only animated values, leave the engine joint standing and
    // just record the connection. The derived Awake can then push new values into that joint.
    if (mode != kAwakeDefault && (mode & kAwakeComponentCreation) == 0)
    {
        m_LastConnectedBody = m_ConnectedRigidBody;
        return;
    }
    // Cleared here as well because DestroyJoint returns early when there is no engine joint, and a
    // leftover true would stop auto-configuration.
    m_CreatedWhilePlaying = false;
    // The reference angle is forgotten only if the connection changed since it was last recorded:
    // going from body 12 to body 15 drops it, while reloading with 12 keeps it.
    DestroyJoint(m_ConnectedRigidBody != m_LastConnectedBody);
    if (IsActiveAndEnabled())
        CreateJoint();
    m_LastConnectedBody = m_ConnectedRigidBody;
    if (mode == kAwakeDefault)
    {
        if (Rigidbody2D* own = GetAttachedRigidbody())
            own->RefreshAttachedColliders();
        if (Rigidbody2D* connected = GetConnectedBody())
            connected->RefreshAttachedColliders();
    }
}

// Modes 1 and 2 drop the reference angle, so the next creation measures it again; in other modes
// it survives until the joint returns.
void Joint2D::Deactivate(int32_t mode)
{
    m_CreatedWhilePlaying = false;
    DestroyJoint(mode == 1 || mode == 2);
    Behaviour::Deactivate(mode);
}

// The engine joint is destroyed first so that a second call cannot leave two engine joints for one
// component. The reference angle is kept.
void Joint2D::AddToManager()
{
    DestroyJoint(false);
    if (IsActiveAndEnabled())
        CreateJoint();
}

void Joint2D::RemoveFromManager()
{
    DestroyJoint(false);
}

void Joint2D::SetConnectedBody(Rigidbody2D* body)
{
    if (!CanChangeConnectedBody())
    {
        LogMessage(FormatString("The connected body for the '%s' type cannot be set.", GetType()->className).c_str(), 0, "", __LINE__,
            kJointLogWarning, GetInstanceID());
        return;
    }
    m_ConnectedRigidBody = body != nullptr ? body->GetInstanceID() : 0;
    // Recording the new connection now keeps the next Awake from taking it for a change and
    // dropping the reference angle again.
    m_LastConnectedBody = m_ConnectedRigidBody;
    // Pending Transform changes are synced before the rebuild, because automatic anchors and
    // angles are measured from the body poses.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    // The old reference angle was measured against the previous body, so it is forgotten.
    DestroyJoint(true);
    if (IsActiveAndEnabled())
        CreateJoint();
}

void Joint2D::SetEnableCollision(bool value)
{
    if (!CanChangeConnectedBody())
    {
        LogMessage(FormatString("The enable collision flag for the '%s' type cannot be changed.", GetType()->className).c_str(), 0, "",
            __LINE__, kJointLogWarning, GetInstanceID());
        return;
    }
    m_EnableCollision = value;
    // The engine takes the collision flag from the definition at creation, so a change needs a new
    // engine joint; the bodies stay the same, and so does the reference angle.
    DestroyJoint(false);
    if (IsActiveAndEnabled())
        CreateJoint();
}

// Works with or without an engine joint: the limit is stored, and the breakable list follows it at
// once.
void Joint2D::SetBreakForce(float value)
{
    m_BreakForce = value < 0.0f ? 0.0f : value;
    UpdateBreakableState();
}

void Joint2D::SetBreakTorque(float value)
{
    m_BreakTorque = value < 0.0f ? 0.0f : value;
    UpdateBreakableState();
}

Vector2f Joint2D::GetReactionForce(float timeStep)
{
    if (m_Joint == nullptr || timeStep < kMinimumReactionStep)
        return Vector2f(0.0f, 0.0f);
    // The engine wants the inverse step to turn its impulse into a force: a step of 0.02 s passes
    // 50.
    const b2Vec2 force = m_Joint->GetReactionForce(1.0f / timeStep);
    return Vector2f(force.x, force.y);
}

float Joint2D::GetReactionTorque(float timeStep)
{
    if (m_Joint == nullptr || timeStep < kMinimumReactionStep)
        return 0.0f;
    return m_Joint->GetReactionTorque(1.0f / timeStep);
}

Vector2f Joint2D::GetFixedStepReactionForce()
{
    // Uses the step the simulation is set to, or 0.02 s when there is no time manager.
    TimeManager* time = GetTimeManagerPtr();
    return GetReactionForce(time != nullptr ? time->GetFixedDeltaTime() : 0.02f);
}

float Joint2D::GetFixedStepReactionTorque()
{
    TimeManager* time = GetTimeManagerPtr();
    return GetReactionTorque(time != nullptr ? time->GetFixedDeltaTime() : 0.02f);
}

void Joint2D::InitializeClass()
{
    // Data that holds the collision flag under its former name still loads into m_EnableCollision,
    // for the derived joints too.
    RegisterRenamedSerializedFieldForDerivedClasses("Joint2D", "m_CollideConnected", "m_EnableCollision");
}

void RegisterJoint2DType()
{
    // No factory is set, since CreateJoint is pure virtual and this class cannot be instantiated.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Joint2D::s_TypeRecord, &Behaviour::s_TypeRecord, "Joint2D", "", 230, int32_t(sizeof(Joint2D)), true, false);
    s_Info.initializeClass = Joint2D::InitializeClass;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

// ---- AnchoredJoint2D

AnchoredJoint2D::AnchoredJoint2D(MemoryLabel label, CreationMode mode)
    : Joint2D(label, mode)
{
}

AnchoredJoint2D::~AnchoredJoint2D() = default;

void AnchoredJoint2D::Reset()
{
    Joint2D::Reset();
    m_AutoConfigureConnectedAnchor = true;
    m_Anchor = Vector2f(0.0f, 0.0f);
    m_ConnectedAnchor = Vector2f(0.0f, 0.0f);
}

void AnchoredJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    if (!IsFiniteVector(m_Anchor))
        m_Anchor = Vector2f(0.0f, 0.0f);
    if (!IsFiniteVector(m_ConnectedAnchor))
        m_ConnectedAnchor = Vector2f(0.0f, 0.0f);
}

template<class TransferFunction>
void AnchoredJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_AutoConfigureConnectedAnchor, "m_AutoConfigureConnectedAnchor");
    NormalizeStoredBools(transfer, m_AutoConfigureConnectedAnchor);
    transfer.Align();
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", 0x800000);
    // Data of version 3 or lower gets auto-configuration switched off, so its stored connected
    // anchor is used as it is and not recomputed at the first creation.
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.IsVersionAtMost(3))
            m_AutoConfigureConnectedAnchor = false;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AnchoredJoint2D)
QUARN_INSTANTIATE_TRANSFERS(AnchoredJoint2D);

// The anchor is part of the engine definition, so a live joint is rebuilt; without one the value
// waits for the next creation.
void AnchoredJoint2D::SetAnchor(const Vector2f& anchor)
{
    m_Anchor = anchor;
    if (m_Joint != nullptr)
        ReCreate(false);
}

void AnchoredJoint2D::SetConnectedAnchor(const Vector2f& anchor)
{
    m_ConnectedAnchor = anchor;
    if (m_Joint != nullptr)
        ReCreate(false);
}

void AnchoredJoint2D::SetAutoConfigureConnectedAnchor(bool value)
{
    m_AutoConfigureConnectedAnchor = value;
    if (m_Joint != nullptr)
        ReCreate(false);
}

// Stored anchors are unscaled; the engine's are multiplied by the lossy scale. Example: anchor (1,
// 0) with own scale (2, 1) gives localAnchorA (2, 0). With the own body at (3, 0) and the
// connected body at (1, 0), both unrotated, the world point is (5, 0) and localAnchorB is (4, 0).
// A connected scale of (2, 2) then stores m_ConnectedAnchor as (2, 0).
void AnchoredJoint2D::ConfigureAnchors(Vector2f& localAnchorA, Vector2f& localAnchorB)
{
    const Vector2f scaleA = GetOwnScale();
    localAnchorA = Vector2f(m_Anchor.x * scaleA.x, m_Anchor.y * scaleA.y);
    Rigidbody2D* connected = GetConnectedBody();
    const Vector2f scaleB = GetConnectedScale();
    b2Body* own = GetAttachedEngineBody();
    if (!m_AutoConfigureConnectedAnchor || m_CreatedWhilePlaying || own == nullptr)
    {
        localAnchorB = Vector2f(m_ConnectedAnchor.x * scaleB.x, m_ConnectedAnchor.y * scaleB.y);
        return;
    }
    const b2Vec2 world = own->GetWorldPoint(b2Vec2(localAnchorA.x, localAnchorA.y));
    b2Body* other = connected != nullptr ? GetConnectedEngineBody() : nullptr;
    if (other == nullptr)
    {
        // On the ground body the world point doubles as the local anchor, which holds as long as
        // that body sits unrotated at the origin.
        m_ConnectedAnchor = Vector2f(world.x, world.y);
        localAnchorB = m_ConnectedAnchor;
        return;
    }
    const b2Vec2 local = other->GetLocalPoint(world);
    m_ConnectedAnchor = Vector2f(local.x / scaleB.x, local.y / scaleB.y);
    localAnchorB = Vector2f(local.x, local.y);
}

// With bothBodies false the body pointers stay null and relativeAngle stays 0, so a caller that
// reads them must ask for both.
bool AnchoredJoint2D::BeginCreation(Creation& creation, bool bothBodies)
{
    if (!CanCreateJoint())
        return false;
    if (bothBodies)
    {
        creation.own = GetAttachedEngineBody();
        creation.connected = GetConnectedEngineBody();
        if (creation.own == nullptr || creation.connected == nullptr)
            return false;
        creation.relativeAngle = creation.connected->GetAngle() - creation.own->GetAngle();
    }
    ConfigureAnchors(creation.localAnchorA, creation.localAnchorB);
    return true;
}

// Makes either engine body if needed. A missing one gives 0, which the distance and spring joints
// raise to their smallest length.
float AnchoredJoint2D::GetWorldAnchorDistance(const Vector2f& localAnchorA, const Vector2f& localAnchorB)
{
    b2Body* own = GetAttachedEngineBody();
    b2Body* other = GetConnectedEngineBody();
    if (own == nullptr || other == nullptr)
        return 0.0f;
    const b2Vec2 a = own->GetWorldPoint(b2Vec2(localAnchorA.x, localAnchorA.y));
    const b2Vec2 b = other->GetWorldPoint(b2Vec2(localAnchorB.x, localAnchorB.y));
    return (b - a).Length();
}

void RegisterAnchoredJoint2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AnchoredJoint2D::s_TypeRecord, &Joint2D::s_TypeRecord,
        "AnchoredJoint2D", "", 229, int32_t(sizeof(AnchoredJoint2D)), true, false);
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

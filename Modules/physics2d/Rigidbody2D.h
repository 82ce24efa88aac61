#pragma once

#include "Modules/physics2d/Physics2DLists.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Collider2D;
class Joint2D;
class b2Joint;
class Transform;
struct RootMotionData;

enum Rigidbody2DBodyType : int32_t
{
    kRigidbody2DDynamic = 0,
    kRigidbody2DKinematic = 1,
    kRigidbody2DStatic = 2,
};

enum Rigidbody2DConstraintBits : int32_t
{
    kFreezePositionX = 1,
    kFreezePositionY = 2,
    kFreezeRotation = 4,
};

// A pose as the Transform holds it.
struct Rigidbody2DPose
{
    Vector3f position;
    Quaternionf rotation = Quaternionf::identity;
};

// The component that gives its GameObject one body of the 2D world. It maps its
// settings onto the body, lets the colliders of its GameObject and of descendants
// without a rigid body of their own attach to that body, turns its frozen position
// axes into wheel joints against the ground body, and keeps the poses the manager
// writes back and interpolates. Main thread only.
class Rigidbody2D final : public Component, public b2BodyOwner
{
public:
    static TypeRecord s_TypeRecord;

    Rigidbody2D(MemoryLabel label, CreationMode mode);
    ~Rigidbody2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();

    // b2BodyOwner: the mass rules of the engine body's mass reset.
    float GetMass() const override { return m_Mass; }
    bool UsesAutoMass() const override { return m_UseAutoMass; }
    void SetMass(float mass) override { m_Mass = mass; }
    bool GetExplicitInertia(float* inertia) const override;
    bool GetExplicitCenterOfMass(b2Vec2* center) const override;
    void ReapplyConstraints(b2Body& body) override;

    // The engine body, made on demand (nothing when there is one already).
    void CreateBody();
    b2Body* GetBody() const { return m_Body; }

    int32_t GetBodyType() const { return m_BodyType; }
    void SetBodyType(int32_t type, bool force = false);
    bool GetSimulated() const { return m_Simulated; }
    void SetSimulated(bool value, bool resync = true);
    bool GetUseAutoMass() const { return m_UseAutoMass; }
    void SetUseAutoMass(bool value);
    // Refused with a warning in auto-mass mode.
    void SetMassFromScript(float mass);
    float GetLinearDrag() const { return m_LinearDrag; }
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetDrag(float value);
    void SetAngularDrag(float value);
    float GetGravityScale() const { return m_GravityScale; }
    void SetGravityScale(float value);
    int32_t GetConstraints() const { return m_Constraints; }
    void SetConstraints(int32_t bits);
    int32_t GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int32_t mode);
    int32_t GetSleepMode() const { return m_SleepingMode; }
    void SetSleepMode(int32_t mode);
    int32_t GetCollisionDetection() const { return m_CollisionDetection; }
    void SetCollisionDetection(int32_t mode);
    bool GetUseFullKinematicContacts() const { return m_UseFullKinematicContacts; }
    void SetUseFullKinematicContacts(bool value);
    int32_t GetSharedMaterial() const { return m_Material; }
    void SetSharedMaterial(int32_t materialInstanceID);
    b2Joint* GetPositionConstraint(int axis) const { return axis == 0 ? m_PositionXConstraint : m_PositionYConstraint; }

    void Sleep();
    void WakeUp();
    bool IsSleeping() const;
    bool IsAwake() const { return !IsSleeping(); }
    bool IsStatic() const { return m_BodyType == kRigidbody2DStatic; }

    // Motion. Velocities are pending until the next pose update when set between steps.
    Vector2f GetVelocity() const;
    void SetVelocity(const Vector2f& velocity);
    float GetAngularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);
    Vector2f GetPosition() const;
    float GetRotation() const;
    // Only with a body: placed at once (clamped to 10^6), woken, a pending move
    // finished.
    void SetPosition(const Vector2f& position);
    void SetRotation(float degrees);
    // The mass properties; (0, 0) and 0 without a body or when static. The explicit
    // centre of mass and inertia are taken only with a body.
    Vector2f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector2f& center);
    Vector2f GetWorldCenterOfMass() const;
    float GetInertia() const;
    void SetInertia(float inertia);
    // Between world and body frames; (0, 0) without a body.
    Vector2f GetPoint(const Vector2f& world) const;
    Vector2f GetRelativePoint(const Vector2f& local) const;
    Vector2f GetVector(const Vector2f& world) const;
    Vector2f GetRelativeVector(const Vector2f& local) const;
    Vector2f GetPointVelocity(const Vector2f& world) const;
    Vector2f GetRelativePointVelocity(const Vector2f& local) const;
    // A dragged dynamic body moves kinematically until released.
    void SetDragBehaviour(bool dragged);
    // "OnLayersChanged": the body wakes so that its contacts are filtered again.
    void OnLayersChanged() { WakeUp(); }
    // "OnAnimatorMoveBuiltin": a kinematic body is moved by the animation's root
    // motion, a dynamic one takes it as velocity and a rotation move, gravity kept
    // for the gravity weight's share.
    void ApplyRootMotion(RootMotionData& motion);
    // Moves to the target over the next step (kinematic-style move of any body type).
    void MovePosition(const Vector2f& position);
    void MoveRotation(float degrees);
    void AddForce(const Vector2f& force, int32_t mode);
    void AddRelativeForce(const Vector2f& force, int32_t mode);
    void AddForceAtPosition(const Vector2f& force, const Vector2f& position, int32_t mode);
    void AddTorque(float torque, int32_t mode);
    // The manager's per-step hooks: a pending move's saved velocity and drag return.
    void FinishMovePosition();
    void FinishMoveRotation();
    void FinishPendingMoves()
    {
        if (m_MovePositionPending)
            FinishMovePosition();
        if (m_MoveRotationPending)
            FinishMoveRotation();
    }
    void StorePreviousPose()
    {
        m_PreviousPose = m_CurrentPose;
        m_InterpolationReady = true;
    }

    // Appends the colliders whose fixtures sit on the body, each once, in address
    // order, after what the array holds; returns their number (0 without a body).
    int32_t GetAttachedColliders(dynamic_array<Collider2D*>& out) const;
    // Queries for all attached colliders together; without a body they answer false,
    // 0 or an empty result.
    bool IsTouching(const Collider2D* collider) const;
    bool IsTouchingWithFilter(const Collider2D* collider, const QueryFilter2D& filter) const;
    bool IsTouchingAnyWithFilter(const QueryFilter2D& filter) const;
    bool IsTouchingLayers(int32_t layerMask) const;
    bool OverlapPoint(const Vector2f& point) const;
    int32_t OverlapCollider(const QueryFilter2D& filter, dynamic_array<Collider2D*>& results);
    // Every attached collider cast along the direction (each with its layer's
    // collision mask), hits of the own body skipped; the first hits by fraction.
    int32_t Cast(const Vector2f& direction, RaycastHit2D* hits, int32_t capacity, float distance);
    int32_t CastWithFilter(const Vector2f& direction, const QueryFilter2D& filter, RaycastHit2D* hits, int32_t capacity, float distance);
    // The nearest valid distance from an attached collider to the collider.
    DistanceResult2D Distance(const Collider2D& collider) const;
    void RefreshAttachedColliders();
    // Fixed rotation re-applied and the joints that freeze the x and y position made
    // again at the body's place (with createJoints, unless static); the joint
    // components are left alone.
    void ApplyConstraints(bool createJoints);
    // The position constraints (ApplyConstraints) and every joint component on the body made again.
    void RecreateAttachedJoints();
    // The joint components whose engine joints hold the body.
    void GetAttachedJoints(dynamic_array<Joint2D*>& out) const;
    void ResetToOrigin();
    void FindParentRigidbody(const Rigidbody2D* excluded);
    // The nearest rigid bodies below this one, one per branch, find their parent link
    // again (passing over the excluded one).
    void RefreshChildParentLinks(const Rigidbody2D* excluded);
    Rigidbody2D* GetParentRigidbody() const { return m_ParentRigidbody; }
    void ResetInterpolationPoses(bool reset = true);
    // The rigid body a collider on the GameObject attaches to (own, else nearest
    // ancestor's), skipping the excluded one and those of inactive GameObjects.
    static Rigidbody2D* FindAttachTarget(GameObject* gameObject, const Rigidbody2D* excluded);

    // Manager bookkeeping.
    Physics2DListNode m_HierarchyNode;
    Physics2DListNode m_InterpolationNode;
    Rigidbody2DPose m_PreviousPose;
    Rigidbody2DPose m_WrittenPose;
    Rigidbody2DPose m_CurrentPose;
    bool m_InterpolationReady = false;

    static Rigidbody2D* FromHierarchyNode(Physics2DListNode* node);
    static Rigidbody2D* FromInterpolationNode(Physics2DListNode* node);

private:
    void DestroyBody(int32_t mode);
    void ApplySettingsToBody(int32_t mode);

    float m_Mass = 1.0f;
    float m_LinearDrag = 0.0f;
    float m_AngularDrag = 0.05f;
    float m_GravityScale = 1.0f;
    bool m_Simulated = true;
    bool m_UseAutoMass = false;
    bool m_UseFullKinematicContacts = false;
    int32_t m_Constraints = 0;
    int32_t m_Interpolate = 0;
    int32_t m_SleepingMode = 1;
    int32_t m_CollisionDetection = 0;
    int32_t m_BodyType = kRigidbody2DDynamic;
    int32_t m_Material = 0;
    bool m_HasExplicitCenterOfMass = false;
    bool m_HasExplicitInertia = false;
    Vector2f m_ExplicitCenterOfMass;
    // Read only with m_HasExplicitInertia, which SetInertia sets together with this value.
    float m_ExplicitInertia = 0.0f;
    b2Body* m_Body = nullptr;
    b2Joint* m_PositionXConstraint = nullptr;
    b2Joint* m_PositionYConstraint = nullptr;
    Vector2f m_SavedVelocity;
    float m_SavedAngularVelocity = 0.0f;
    bool m_MovePositionPending = false;
    bool m_MoveRotationPending = false;
    Rigidbody2D* m_ParentRigidbody = nullptr;
};

// The engine body type of a component body type: dynamic, kinematic, else static.
b2BodyType ToEngineBodyType(int32_t bodyType);
// 2·atan2(z, w) of a rotation, z and w negated first when w < 0.
float ZAngleOfRotation(const Quaternionf& rotation);
void RegisterRigidbody2DType();

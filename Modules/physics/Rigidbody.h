#pragma once

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class PxVehicleNoDrive;
struct PxWheelQueryResult;

namespace physics
{
// A dynamic (or kinematic) actor of the world at its GameObject's Transform; the
// colliders of the GameObject are its shapes. Settings are stored in the component
// and applied to the actor while one exists. Main thread only.
class Rigidbody : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 54;

    Rigidbody(MemoryLabel label, CreationMode mode);
    ~Rigidbody() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void OnWillDestroy() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    ActorId GetActor() const { return m_Actor; }
    // Makes the actor when the GameObject is active and none exists.
    void EnsureActor();
    // With rebuild the wheels of its vehicle that are active and enabled move on to the
    // next body up (or stay out of any vehicle).
    void ReleaseActor(bool rebuild = false);

    float GetMass() const { return m_Mass; }
    void SetMass(float mass);               // 1e-7 .. 1e9
    void SetDensity(float density);
    float GetDrag() const { return m_Drag; }
    void SetDrag(float drag);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float drag);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool value);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetIsKinematic(bool value);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool value);
    int32_t GetConstraints() const { return m_Constraints; }
    void SetConstraints(int32_t flags);
    bool GetFreezeRotation() const { return (m_Constraints & 0x70) == 0x70; }
    void SetFreezeRotation(bool value);
    int32_t GetInterpolation() const { return m_Interpolation; }
    void SetInterpolation(int32_t mode);
    int32_t GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetCollisionDetectionMode(int32_t mode) { m_CollisionDetection = mode; }
    float GetMaxAngularVelocity() const { return m_MaxAngularVelocity; }
    void SetMaxAngularVelocity(float value);
    float GetMaxDepenetrationVelocity() const { return m_MaxDepenetrationVelocity; }
    void SetMaxDepenetrationVelocity(float value);
    float GetSleepThreshold() const { return m_SleepThreshold; }
    void SetSleepThreshold(float value);
    int32_t GetSolverIterations() const { return m_SolverIterations; }
    void SetSolverIterations(int32_t value);          // 1 .. 255
    int32_t GetSolverVelocityIterations() const { return m_SolverVelocityIterations; }
    void SetSolverVelocityIterations(int32_t value);  // 1 .. 255

    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    Vector3f GetPosition() const;
    void SetPosition(const Vector3f& position);
    Quaternionf GetRotation() const;
    // A rotation not of unit length logs "Rotation quaternions must be unit length.".
    void SetRotation(const Quaternionf& rotation);
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);
    Vector3f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& center);
    void ResetCenterOfMass();
    Vector3f GetWorldCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    // Each component must exceed 1.1920929e-07.
    void SetInertiaTensor(const Vector3f& tensor);
    Quaternionf GetInertiaTensorRotation() const { return m_InertiaRotation; }
    void SetInertiaTensorRotation(const Quaternionf& rotation) { m_InertiaRotation = rotation; }
    void ResetInertiaTensor();

    void AddForce(const Vector3f& force, int32_t mode);
    void AddRelativeForce(const Vector3f& force, int32_t mode);
    void AddTorque(const Vector3f& torque, int32_t mode);
    void AddRelativeTorque(const Vector3f& torque, int32_t mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int32_t mode);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int32_t mode);
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;
    void ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& distance) const;
    bool IsSleeping() const;
    void Sleep();
    void WakeUp();
    // Sweeps of the body's colliders with its layer's collision mask (unit direction).
    bool SweepTest(const Vector3f& direction, float maxDistance, int32_t triggerInteraction, Hit& hit) const;
    size_t SweepTestAll(const Vector3f& direction, float maxDistance, int32_t triggerInteraction, std::vector<Hit>& hits) const;

    // The body's pose into its Transform (after a step).
    void WritePoseToTransform();
    void ReadPoseFromTransform();
    // Interpolation (mode 1) and extrapolation (mode 2) between steps: the pose before
    // a step is kept; then, fraction of a step and elapsed seconds after it, the
    // Transform shows the pose between the kept and the body's (mode 1) or the body's
    // carried on by its velocities (mode 2). False when nothing was written.
    void StorePreviousPose();
    bool WriteInterpolatedPose(float fraction, float elapsed);

    // Written only by the vehicles module: the body's vehicle (null without wheels),
    // one query result per wheel slot (allocated with malloc; the body frees it), and
    // the vehicle's index in the module's list (-1 without).
    PxVehicleNoDrive* m_Vehicle = nullptr;
    PxWheelQueryResult* m_WheelQueryResults = nullptr;
    int32_t m_VehicleIndex = -1;

private:
    // The wheels of the body's vehicle leave it; with refusedToo so do the wheels below
    // that it refused (they hold it outside every slot). With rebuild the active and
    // enabled ones look for a body again, this one left out.
    void ReleaseWheels(bool rebuild = false, bool refusedToo = false);
    void ApplySettings();
    Body* GetBody() const;

    ActorId m_Actor = kInvalidId;
    float m_Mass = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    bool m_DetectCollisions = true;
    int32_t m_Constraints = 0;
    int32_t m_Interpolation = 0;
    int32_t m_CollisionDetection = 0;
    float m_MaxAngularVelocity = 7.0f;
    float m_MaxDepenetrationVelocity = 1e32f;
    float m_SleepThreshold = 0.005f;
    int32_t m_SolverIterations = 6;
    int32_t m_SolverVelocityIterations = 1;
    bool m_ExplicitCenterOfMass = false;
    Vector3f m_CenterOfMass;
    bool m_ExplicitInertia = false;
    Vector3f m_Inertia = Vector3f(1.0f, 1.0f, 1.0f);
    Quaternionf m_InertiaRotation = Quaternionf::identity;
    Vector3f m_Velocity;        // kept while no actor exists
    Vector3f m_AngularVelocity;
    Pose m_PreviousPose;
    bool m_HasPreviousPose = false;
};

// A constant force and torque added to the GameObject's Rigidbody at every step.
class ConstantForce : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 75;
    ConstantForce(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    void AddToManager() override;
    void RemoveFromManager() override;
    void Apply();

    Vector3f force, relativeForce, torque, relativeTorque;
};

void RegisterRigidbodyTypes();
} // namespace physics

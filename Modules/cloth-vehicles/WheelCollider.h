#pragma once

#include "Modules/physics/Collider.h"
#include "Modules/physics/Joints.h"

#include <cstdint>

class PxVehicleNoDrive;
struct PxTireForceInput;
struct PxTireForceOutput;

// A tire's grip against its slip: rising to the extremum, then easing to the asymptote.
struct WheelFrictionCurve
{
    float m_ExtremumSlip = 1.0f;
    float m_ExtremumValue = 20000.0f;
    float m_AsymptoteSlip = 2.0f;
    float m_AsymptoteValue = 10000.0f;
    float m_Stiffness = 1.0f;

    bool operator==(const WheelFrictionCurve&) const = default;
    static const char* GetTypeString() { return "WheelFrictionCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ExtremumSlip, "m_ExtremumSlip");
        transfer.Transfer(m_ExtremumValue, "m_ExtremumValue");
        transfer.Transfer(m_AsymptoteSlip, "m_AsymptoteSlip");
        transfer.Transfer(m_AsymptoteValue, "m_AsymptoteValue");
        transfer.Transfer(m_Stiffness, "m_Stiffness");
    }
};

// The curve's value at a slip x >= 0. A curve whose extremum slip is not above 0 has
// no rising part and eases from its extremum value; one whose asymptote slip is not
// above the extremum slip has no easing part and gives its asymptote past the extremum.
// Neither divides by zero.
float EvaluateWheelFrictionCurve(const WheelFrictionCurve& curve, float x);
// The tire callback of every vehicle: the two curves (forward then sideways, read from
// the shader data) turn the slips and the tire load into forces.
void WheelTireForceFunction(const PxTireForceInput& in, PxTireForceOutput& out);

// What a wheel's ground contact reports.
struct WheelGroundContact
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force = 0.0f;
    float forwardSlip = 0.0f;
    float sidewaysSlip = 0.0f;
    physics::Collider* collider = nullptr;
};

// One wheel of a ground vehicle: a ray-cast suspension with spring and damper, a wheel
// and a tire on two friction curves. It makes no shape: it joins the vehicle of the
// Rigidbody on its GameObject or the nearest ancestor. Main thread only.
class WheelCollider : public physics::Collider
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 146;

    WheelCollider(MemoryLabel label, CreationMode mode);
    ~WheelCollider() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Reset() override;
    // The defaults through the setters: a wheel in a vehicle takes them at once.
    void ResetWithContext() override;
    void CheckConsistency() override;
    void Awake(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    bool SupportsMaterial() const override { return false; }
    bool BuildShape(const Vector3f&, physics::ShapeDesc&) const override { return false; }
    void UpdatePoseFromTransform() override { PoseChanged(); }
    void RebuildShape() override { PoseChanged(); }
    // A body added or removed on the way up: the wheel moves to the body it now finds.
    void ReattachToBody() override;
    bool JoinsAncestorBodies() const override { return true; }
    // Leaves the vehicle.
    void Cleanup() override;

    // Properties ----------------------------------------------------------------------
    const Vector3f& GetCenter() const { return m_Center; }
    // A value that is not finite is refused.
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius); // negative or not finite → 0
    const physics::JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const physics::JointSpring& spring); // targetPosition into 0 .. 1 (NaN → 0)
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance); // below 0 or not finite → 0
    float GetForceAppPointDistance() const { return m_ForceAppPointDistance; }
    void SetForceAppPointDistance(float distance); // not finite: refused
    float GetMass() const { return m_Mass; }
    void SetMass(float mass); // below 0.00001 → 0.00001; not finite: refused
    float GetWheelDampingRate() const { return m_WheelDampingRate; }
    void SetWheelDampingRate(float rate); // below 0.001 → 0.001; not finite: refused
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);

    // Drive inputs: kept in the vehicle only (lost on a wheel that is not live).
    void SetMotorTorque(float torque);
    float GetMotorTorque() const;
    void SetBrakeTorque(float torque);
    float GetBrakeTorque() const;
    // Degrees, into -360 .. 360; not finite or below 0.00001 in size → 0.
    void SetSteerAngle(float degrees);
    float GetSteerAngle() const;

    // Queries (false or 0 when the wheel is not live).
    bool IsGrounded() const;
    bool GetGroundHit(WheelGroundContact& hit) const;
    float GetRpm() const;
    float GetSprungMass() const;
    void GetWorldPose(Vector3f& position, Quaternionf& rotation) const;
    // Substeps of the whole vehicle; "Invalid configuration of vehicle substeps." for a
    // threshold or a count not above 0.
    void ConfigureVehicleSubsteps(float speedThreshold, int32_t stepsBelow, int32_t stepsAbove);

    // Vehicle membership -------------------------------------------------------------
    physics::Rigidbody* GetVehicleBody() const { return m_VehicleBody; }
    int32_t GetWheelIndex() const { return m_WheelIndex; }
    // In a vehicle whose body has its actor.
    bool IsLive() const;
    // The Rigidbody on the GameObject or the nearest ancestor, other than leaveOut.
    physics::Rigidbody* FindVehicleBody(physics::Rigidbody* leaveOut) const;
    // Finds the body and joins (or builds) its vehicle.
    void Create(physics::Rigidbody* leaveOut) override;
    void AttachToVehicle(physics::Rigidbody* leaveOut);
    void RebuildVehicle(physics::Rigidbody& body);
    void SetupWheel(physics::Rigidbody& body, PxVehicleNoDrive& vehicle, uint32_t slot);
    void UpdateWheelOffsets();
    // The wheel's pose relative to the body's actor.
    void GetLocalWheelPose(Vector3f& position, Quaternionf& rotation) const;
    void PoseChanged();
    // The layer of the GameObject changed: the wheel's rays take it.
    void OnLayersChanged();

    // Derived from the wheel's Transform (the y of its lossy scale).
    float GetScaledRadius() const;
    float GetScaledSuspensionDistance() const;
    float GetScaledForceAppPointDistance() const;

private:
    PxVehicleNoDrive* GetLiveVehicle() const;
    void WakeVehicle() const;
    void PushForcePoints();
    void PushSuspensionLimits(bool springToo);

    Vector3f m_Center;
    float m_Radius = 0.5f;
    physics::JointSpring m_SuspensionSpring;
    float m_SuspensionDistance = 0.3f;
    float m_ForceAppPointDistance = 0.0f;
    float m_Mass = 20.0f;
    float m_WheelDampingRate = 0.25f;
    // The tire callback reads both curves from one pointer: they stay adjacent.
    WheelFrictionCurve m_ForwardFriction;
    WheelFrictionCurve m_SidewaysFriction;
    physics::Rigidbody* m_VehicleBody = nullptr;
    int32_t m_WheelIndex = -1;
};

// Shares the body's mass out over the enabled wheels of its vehicle.
void UpdateVehicleSprungMasses(PxVehicleNoDrive& vehicle, float totalMass);

// Registers WheelCollider (module "Vehicles"); once.
void RegisterWheelColliderType();

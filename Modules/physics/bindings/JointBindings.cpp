// The native side of QuarnEngine.Joint, QuarnEngine.HingeJoint and
// QuarnEngine.SpringJoint.
#include "Modules/physics/Joints.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"

namespace physics::bindings
{
namespace
{
ManagedObjectPtr Joint_get_connectedBody(ManagedObjectPtr self)
{
    const int32_t id = Self<Joint>(self).GetConnectedBodyID();
    return id != 0 ? Wrap(InstanceIDToObject(id)) : nullptr;
}

// The body's id is read first, then self is checked.
void Joint_set_connectedBody(ManagedObjectPtr self, ManagedObjectPtr body)
{
    const int32_t id = scripting::GetInstanceIDOfManagedObject(body);
    Self<Joint>(self).SetConnectedBodyID(id);
}

#define QUARN_JOINT_RECORD(name, Getter, Setter)                                                                  \
    void Joint_INTERNAL_get_##name(ManagedObjectPtr self, Vector3f* value) { *value = Self<Joint>(self).Getter(); } \
    void Joint_INTERNAL_set_##name(ManagedObjectPtr self, const Vector3f* value) { Self<Joint>(self).Setter(*value); }
#define QUARN_JOINT_FLOAT(name, Getter, Setter)                                                       \
    float Joint_get_##name(ManagedObjectPtr self) { return Self<Joint>(self).Getter(); }              \
    void Joint_set_##name(ManagedObjectPtr self, float value) { Self<Joint>(self).Setter(value); }
#define QUARN_JOINT_BOOL(name, Getter, Setter)                                                        \
    bool Joint_get_##name(ManagedObjectPtr self) { return Self<Joint>(self).Getter(); }               \
    void Joint_set_##name(ManagedObjectPtr self, uint8_t value) { Self<Joint>(self).Setter(value != 0); }
QUARN_JOINT_RECORD(anchor, GetAnchor, SetAnchor)
QUARN_JOINT_RECORD(connectedAnchor, GetConnectedAnchor, SetConnectedAnchor)
QUARN_JOINT_RECORD(axis, GetAxis, SetAxis)
QUARN_JOINT_BOOL(autoConfigureConnectedAnchor, GetAutoConfigureConnectedAnchor, SetAutoConfigureConnectedAnchor)
QUARN_JOINT_FLOAT(breakForce, GetBreakForce, SetBreakForce)
QUARN_JOINT_FLOAT(breakTorque, GetBreakTorque, SetBreakTorque)
QUARN_JOINT_BOOL(enableCollision, GetEnableCollision, SetEnableCollision)
QUARN_JOINT_BOOL(enablePreprocessing, GetEnablePreprocessing, SetEnablePreprocessing)
QUARN_JOINT_FLOAT(massScale, GetMassScale, SetMassScale)
QUARN_JOINT_FLOAT(connectedMassScale, GetConnectedMassScale, SetConnectedMassScale)
#undef QUARN_JOINT_RECORD
#undef QUARN_JOINT_FLOAT
#undef QUARN_JOINT_BOOL

void Joint_INTERNAL_get_currentForce(ManagedObjectPtr self, Vector3f* value)
{
    Vector3f torque;
    Self<Joint>(self).GetCurrentForces(*value, torque);
}

void Joint_INTERNAL_get_currentTorque(ManagedObjectPtr self, Vector3f* value)
{
    Vector3f force;
    Self<Joint>(self).GetCurrentForces(force, *value);
}

#define QUARN_HINGE_BOOL(name)                                                                         \
    bool HingeJoint_get_##name(ManagedObjectPtr self) { return Self<HingeJoint>(self).name; }          \
    void HingeJoint_set_##name(ManagedObjectPtr self, uint8_t value) { Self<HingeJoint>(self).name = value != 0; }
#define QUARN_HINGE_RECORD(name, Type)                                                                              \
    void HingeJoint_INTERNAL_get_##name(ManagedObjectPtr self, Type* value) { *value = Self<HingeJoint>(self).name; } \
    void HingeJoint_INTERNAL_set_##name(ManagedObjectPtr self, const Type* value) { Self<HingeJoint>(self).name = *value; }
QUARN_HINGE_BOOL(useSpring)
QUARN_HINGE_BOOL(useMotor)
QUARN_HINGE_BOOL(useLimits)
QUARN_HINGE_RECORD(spring, JointSpring)
QUARN_HINGE_RECORD(motor, JointMotor)
QUARN_HINGE_RECORD(limits, JointLimits)
#undef QUARN_HINGE_BOOL
#undef QUARN_HINGE_RECORD
float HingeJoint_get_angle(ManagedObjectPtr self) { return Self<HingeJoint>(self).GetAngle(); }
float HingeJoint_get_velocity(ManagedObjectPtr self) { return Self<HingeJoint>(self).GetVelocity(); }

#define QUARN_SPRING_FLOAT(name, Getter, Setter)                                                          \
    float SpringJoint_get_##name(ManagedObjectPtr self) { return Self<SpringJoint>(self).Getter(); }      \
    void SpringJoint_set_##name(ManagedObjectPtr self, float value) { Self<SpringJoint>(self).Setter(value); }
QUARN_SPRING_FLOAT(spring, GetSpring, SetSpring)
QUARN_SPRING_FLOAT(damper, GetDamper, SetDamper)
QUARN_SPRING_FLOAT(minDistance, GetMinDistance, SetMinDistance)
QUARN_SPRING_FLOAT(maxDistance, GetMaxDistance, SetMaxDistance)
QUARN_SPRING_FLOAT(tolerance, GetTolerance, SetTolerance)
#undef QUARN_SPRING_FLOAT

#define QUARN_CALL(klass, name) {"QuarnEngine." #klass "::" #name, Fn(klass##_##name)}
#define QUARN_PAIR(klass, name) QUARN_CALL(klass, get_##name), QUARN_CALL(klass, set_##name)
#define QUARN_RECORD_PAIR(klass, name) QUARN_CALL(klass, INTERNAL_get_##name), QUARN_CALL(klass, INTERNAL_set_##name)
const InternalCallEntry kJointCalls[] = {
    QUARN_PAIR(Joint, connectedBody),
    QUARN_RECORD_PAIR(Joint, anchor),
    QUARN_RECORD_PAIR(Joint, connectedAnchor),
    QUARN_RECORD_PAIR(Joint, axis),
    QUARN_PAIR(Joint, autoConfigureConnectedAnchor),
    QUARN_PAIR(Joint, breakForce),
    QUARN_PAIR(Joint, breakTorque),
    QUARN_PAIR(Joint, enableCollision),
    QUARN_PAIR(Joint, enablePreprocessing),
    QUARN_PAIR(Joint, massScale),
    QUARN_PAIR(Joint, connectedMassScale),
    QUARN_CALL(Joint, INTERNAL_get_currentForce),
    QUARN_CALL(Joint, INTERNAL_get_currentTorque),
    QUARN_PAIR(HingeJoint, useSpring),
    QUARN_PAIR(HingeJoint, useMotor),
    QUARN_PAIR(HingeJoint, useLimits),
    QUARN_RECORD_PAIR(HingeJoint, spring),
    QUARN_RECORD_PAIR(HingeJoint, motor),
    QUARN_RECORD_PAIR(HingeJoint, limits),
    QUARN_CALL(HingeJoint, get_angle),
    QUARN_CALL(HingeJoint, get_velocity),
    QUARN_PAIR(SpringJoint, spring),
    QUARN_PAIR(SpringJoint, damper),
    QUARN_PAIR(SpringJoint, minDistance),
    QUARN_PAIR(SpringJoint, maxDistance),
    QUARN_PAIR(SpringJoint, tolerance),
};
#undef QUARN_CALL
#undef QUARN_PAIR
#undef QUARN_RECORD_PAIR
static_assert(sizeof(kJointCalls) / sizeof(kJointCalls[0]) == 48, "24 calls of Joint, 14 of HingeJoint and 10 of SpringJoint");
} // namespace

const InternalCallEntry* JointCalls(size_t& count)
{
    count = sizeof(kJointCalls) / sizeof(kJointCalls[0]);
    return kJointCalls;
}
} // namespace physics::bindings

// The native side of QuarnEngine.Joint, HingeJoint, SpringJoint, CharacterJoint and
// ConfigurableJoint.
#include "Modules/physics/Joints.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"

#include <cmath>

namespace physics::bindings
{
namespace
{
// Script-facing accessors for the joint classes. Each function resolves the managed self to its
// native joint with Self, then moves one value in or out. Joint, HingeJoint and SpringJoint writes
// go through the native setters, while CharacterJoint and ConfigurableJoint writes change a field
// directly and then call ApplySettings, so the native joint follows the field. Macros generate
// nearly all functions, and their names must agree with those kJointCalls spells out, since that
// table pairs each managed name with its function. JointCalls hands the table out for
// registration.
ManagedObjectPtr Joint_get_connectedBody(ManagedObjectPtr self)
{
    // The joint refers to its body by instance id, so the object is looked up again at each read.
    // Id 0 means no body and gives null without a lookup.
    const int32_t id = Self<Joint>(self).GetConnectedBodyID();
    return id != 0 ? Wrap(InstanceIDToObject(id)) : nullptr;
}

// The body's id is read first, then self is checked.
void Joint_set_connectedBody(ManagedObjectPtr self, ManagedObjectPtr body)
{
    const int32_t id = scripting::GetInstanceIDOfManagedObject(body);
    Self<Joint>(self).SetConnectedBodyID(id);
}

// Vectors cross by address in both directions, and the generated names carry INTERNAL_. With
// anchor this makes Joint_INTERNAL_get_anchor and Joint_INTERNAL_set_anchor, which the table must
// list through QUARN_RECORD_PAIR; QUARN_PAIR would look for Joint_get_anchor, which does not
// exist.
#define QUARN_JOINT_RECORD(name, Getter, Setter)                                                                  \
    void Joint_INTERNAL_get_##name(ManagedObjectPtr self, Vector3f* value) { *value = Self<Joint>(self).Getter(); } \
    void Joint_INTERNAL_set_##name(ManagedObjectPtr self, const Vector3f* value) { Self<Joint>(self).Setter(*value); }
// Floats cross by value and the names have no INTERNAL_ part, so these belong to QUARN_PAIR in the
// table.
#define QUARN_JOINT_FLOAT(name, Getter, Setter)                                                       \
    float Joint_get_##name(ManagedObjectPtr self) { return Self<Joint>(self).Getter(); }              \
    void Joint_set_##name(ManagedObjectPtr self, float value) { Self<Joint>(self).Setter(value); }
// A written bool arrives as a byte and is compared with 0, so any non-zero byte, 2 for instance,
// counts as true. Taking the parameter as a C++ bool would rely on the byte being exactly 0 or 1.
#define QUARN_JOINT_BOOL(name, Getter, Setter)                                                        \
    bool Joint_get_##name(ManagedObjectPtr self) { return Self<Joint>(self).Getter(); }               \
    void Joint_set_##name(ManagedObjectPtr self, uint8_t value) { Self<Joint>(self).Setter(value != 0); }
// Ten pairs, so 20 functions. Defining a property here does not expose it: it also needs its line
// in kJointCalls, and the total asserted below the table then grows by two.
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
    // GetCurrentForces fills force and torque together, force first. The torque lands in this
    // local and is dropped.
    Vector3f torque;
    Self<Joint>(self).GetCurrentForces(*value, torque);
}

void Joint_INTERNAL_get_currentTorque(ManagedObjectPtr self, Vector3f* value)
{
    // The mirror of the force getter: the first result goes to a local and the second, the torque,
    // to the caller. Both are Vector3f, so swapping the two arguments would still compile and
    // return the force instead.
    Vector3f force;
    Self<Joint>(self).GetCurrentForces(force, *value);
}

// Here name is also the native field: the getter reads it straight from the hinge, so it must
// match the field's spelling as well as the managed property's. Writes do not touch the field here
// but go through Setter.
#define QUARN_HINGE_BOOL(name, Setter)                                                                 \
    bool HingeJoint_get_##name(ManagedObjectPtr self) { return Self<HingeJoint>(self).name; }          \
    void HingeJoint_set_##name(ManagedObjectPtr self, uint8_t value) { Self<HingeJoint>(self).Setter(value != 0); }
// The same split for records, read from the field and written through the setter. Type must be the
// native record that the managed struct mirrors, because it is copied through the caller's
// pointer.
#define QUARN_HINGE_RECORD(name, Type, Setter)                                                                      \
    void HingeJoint_INTERNAL_get_##name(ManagedObjectPtr self, Type* value) { *value = Self<HingeJoint>(self).name; } \
    void HingeJoint_INTERNAL_set_##name(ManagedObjectPtr self, const Type* value) { Self<HingeJoint>(self).Setter(*value); }
// Six pairs; with the two read-only values after them they make the 14 hinge functions.
QUARN_HINGE_BOOL(useSpring, SetUseSpring)
QUARN_HINGE_BOOL(useMotor, SetUseMotor)
QUARN_HINGE_BOOL(useLimits, SetUseLimits)
QUARN_HINGE_RECORD(spring, JointSpring, SetSpring)
QUARN_HINGE_RECORD(motor, JointMotor, SetMotor)
QUARN_HINGE_RECORD(limits, JointLimits, SetLimits)
#undef QUARN_HINGE_BOOL
#undef QUARN_HINGE_RECORD
float HingeJoint_get_angle(ManagedObjectPtr self) { return Self<HingeJoint>(self).GetAngle(); }
// Angle and velocity have no setter, so the table lists each with QUARN_CALL. QUARN_PAIR would
// need a set_ function and fail to compile.
float HingeJoint_get_velocity(ManagedObjectPtr self) { return Self<HingeJoint>(self).GetVelocity(); }

// Both directions use accessors of the spring joint, unlike the hinge getters, which read fields.
#define QUARN_SPRING_FLOAT(name, Getter, Setter)                                                          \
    float SpringJoint_get_##name(ManagedObjectPtr self) { return Self<SpringJoint>(self).Getter(); }      \
    void SpringJoint_set_##name(ManagedObjectPtr self, float value) { Self<SpringJoint>(self).Setter(value); }
QUARN_SPRING_FLOAT(spring, GetSpring, SetSpring)
QUARN_SPRING_FLOAT(damper, GetDamper, SetDamper)
QUARN_SPRING_FLOAT(minDistance, GetMinDistance, SetMinDistance)
QUARN_SPRING_FLOAT(maxDistance, GetMaxDistance, SetMaxDistance)
QUARN_SPRING_FLOAT(tolerance, GetTolerance, SetTolerance)
#undef QUARN_SPRING_FLOAT

// Stored settings of the character and configurable joints, read and written whole;
// a written one is limited to what the world's joint takes (LimitJointSetting) and
// reaches the world's joint at once. A non-finite axis, target or rotation is not
// stored: the world's joint refuses the whole description while one holds it.
namespace
{
// Joint is a template parameter here and hides the class of that name; the callers pass a
// CharacterJoint or a ConfigurableJoint. Type is deduced from field and value alike, so the two
// must have exactly the same type or the call does not compile. The field has to belong to the
// joint passed with it, as that is the joint whose settings are applied.
template <class Joint, class Type>
void StoreJointSetting(Joint& joint, Type& field, const Type& value)
{
    // Stored before applying: ApplySettings receives no value, so it can learn of the change only
    // from the joint itself.
    field = value;
    joint.ApplySettings();
}
// Two overloads under one name let QUARN_STORED_FINITE serve vectors and quaternions with the same
// text.
bool IsFiniteSetting(const Vector3f& value) { return IsFinite(value); }
bool IsFiniteSetting(const Quaternionf& value)
{
    // One NaN or infinite component is enough to refuse the rotation. Only finiteness is tested
    // here, not unit length.
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) && std::isfinite(value.w);
}
} // namespace
// The base of the scalar forms. The limited argument is pasted into the setter as an expression
// and refers to the setter's parameter by the name value, so that parameter cannot be renamed
// alone. For xMotion with last 2 the setter stores int32_t(LimitJointMode(value, 2)). The cast to
// Type gives StoreJointSetting a value of the field's own type.
#define QUARN_STORED_LIMITED(klass, name, Type, limited)                                                    \
    Type klass##_get_##name(ManagedObjectPtr self) { return Type(Self<klass>(self).name); }                \
    void klass##_set_##name(ManagedObjectPtr self, Type value)                                             \
    {                                                                                                       \
        klass& joint = Self<klass>(self);                                                                   \
        StoreJointSetting(joint, joint.name, Type(limited));                                                \
    }
// Modes cross as int32_t. The number given as last is passed to LimitJointMode: 1 for
// rotationDriveMode, 2 for the motions and projectionMode.
#define QUARN_STORED_MODE(klass, name, last) QUARN_STORED_LIMITED(klass, name, int32_t, LimitJointMode(value, last))
#define QUARN_STORED_DISTANCE(klass, name) QUARN_STORED_LIMITED(klass, name, float, LimitJointDistance(value))
// The limiting expression is the bare parameter, so the number is stored as it arrives. The
// projectionAngle of both joint classes takes this form.
#define QUARN_STORED(klass, name, Type) QUARN_STORED_LIMITED(klass, name, Type, value)
// The comparison with 0 yields a bool, which is also what lets the template deduce one type for
// field and value.
#define QUARN_STORED_BOOL(klass, name)                                                                      \
    bool klass##_get_##name(ManagedObjectPtr self) { return Self<klass>(self).name; }                        \
    void klass##_set_##name(ManagedObjectPtr self, uint8_t value) { klass& joint = Self<klass>(self); StoreJointSetting(joint, joint.name, value != 0); }
// The base of the limited records, which come by address, so limited has to dereference value. Its
// result is passed on without a cast and must already be of the field's type.
#define QUARN_STORED_RECORD_LIMITED(klass, name, Type, limited)                                                  \
    void klass##_INTERNAL_get_##name(ManagedObjectPtr self, Type* value) { *value = Self<klass>(self).name; }     \
    void klass##_INTERNAL_set_##name(ManagedObjectPtr self, const Type* value)                                   \
    {                                                                                                             \
        klass& joint = Self<klass>(self);                                                                         \
        StoreJointSetting(joint, joint.name, limited);                                                            \
    }
// Overload resolution on the record type picks the limiting rule, so one macro covers limits,
// limit springs and drives.
#define QUARN_STORED_RECORD(klass, name, Type) QUARN_STORED_RECORD_LIMITED(klass, name, Type, LimitJointSetting(*value))
// linearLimit shares the type SoftJointLimit with the angular limits but passes true as a second
// argument. Declaring it with QUARN_STORED_RECORD would still compile and quietly drop that
// argument.
#define QUARN_STORED_LINEAR_LIMIT(klass, name) QUARN_STORED_RECORD_LIMITED(klass, name, SoftJointLimit, LimitJointSetting(*value, true))
// Refuses where the other record forms limit. Writing a targetPosition of (1, NaN, 0) fails the
// test, so the earlier value stays, ApplySettings is not called and the script gets no error.
#define QUARN_STORED_FINITE(klass, name, Type)                                                                    \
    void klass##_INTERNAL_get_##name(ManagedObjectPtr self, Type* value) { *value = Self<klass>(self).name; }     \
    void klass##_INTERNAL_set_##name(ManagedObjectPtr self, const Type* value)                                   \
    {                                                                                                             \
        klass& joint = Self<klass>(self);                                                                         \
        if (IsFiniteSetting(*value))                                                                              \
            StoreJointSetting(joint, joint.name, *value);                                                         \
    }
// Ten CharacterJoint pairs come first, then 31 of ConfigurableJoint, giving 20 and 62 functions.
// The macro chosen on each line decides how a write is treated, and whether the table needs
// QUARN_PAIR or QUARN_RECORD_PAIR.
QUARN_STORED_FINITE(CharacterJoint, swingAxis, Vector3f)
QUARN_STORED_RECORD(CharacterJoint, twistLimitSpring, SoftJointLimitSpring)
QUARN_STORED_RECORD(CharacterJoint, swingLimitSpring, SoftJointLimitSpring)
QUARN_STORED_RECORD(CharacterJoint, lowTwistLimit, SoftJointLimit)
QUARN_STORED_RECORD(CharacterJoint, highTwistLimit, SoftJointLimit)
QUARN_STORED_RECORD(CharacterJoint, swing1Limit, SoftJointLimit)
QUARN_STORED_RECORD(CharacterJoint, swing2Limit, SoftJointLimit)
QUARN_STORED_BOOL(CharacterJoint, enableProjection)
QUARN_STORED_DISTANCE(CharacterJoint, projectionDistance)
QUARN_STORED(CharacterJoint, projectionAngle, float)
QUARN_STORED_MODE(ConfigurableJoint, xMotion, 2)
QUARN_STORED_MODE(ConfigurableJoint, yMotion, 2)
QUARN_STORED_MODE(ConfigurableJoint, zMotion, 2)
QUARN_STORED_MODE(ConfigurableJoint, angularXMotion, 2)
QUARN_STORED_MODE(ConfigurableJoint, angularYMotion, 2)
QUARN_STORED_MODE(ConfigurableJoint, angularZMotion, 2)
QUARN_STORED_RECORD(ConfigurableJoint, linearLimitSpring, SoftJointLimitSpring)
QUARN_STORED_RECORD(ConfigurableJoint, angularXLimitSpring, SoftJointLimitSpring)
QUARN_STORED_RECORD(ConfigurableJoint, angularYZLimitSpring, SoftJointLimitSpring)
QUARN_STORED_LINEAR_LIMIT(ConfigurableJoint, linearLimit)
QUARN_STORED_RECORD(ConfigurableJoint, lowAngularXLimit, SoftJointLimit)
QUARN_STORED_RECORD(ConfigurableJoint, highAngularXLimit, SoftJointLimit)
QUARN_STORED_RECORD(ConfigurableJoint, angularYLimit, SoftJointLimit)
QUARN_STORED_RECORD(ConfigurableJoint, angularZLimit, SoftJointLimit)
QUARN_STORED_RECORD(ConfigurableJoint, xDrive, JointDrive)
QUARN_STORED_RECORD(ConfigurableJoint, yDrive, JointDrive)
QUARN_STORED_RECORD(ConfigurableJoint, zDrive, JointDrive)
QUARN_STORED_RECORD(ConfigurableJoint, angularXDrive, JointDrive)
QUARN_STORED_RECORD(ConfigurableJoint, angularYZDrive, JointDrive)
QUARN_STORED_RECORD(ConfigurableJoint, slerpDrive, JointDrive)
QUARN_STORED_FINITE(ConfigurableJoint, targetPosition, Vector3f)
QUARN_STORED_FINITE(ConfigurableJoint, targetVelocity, Vector3f)
QUARN_STORED_FINITE(ConfigurableJoint, targetAngularVelocity, Vector3f)
QUARN_STORED_FINITE(ConfigurableJoint, targetRotation, Quaternionf)
QUARN_STORED_FINITE(ConfigurableJoint, secondaryAxis, Vector3f)
QUARN_STORED_MODE(ConfigurableJoint, rotationDriveMode, 1)
QUARN_STORED_MODE(ConfigurableJoint, projectionMode, 2)
QUARN_STORED_DISTANCE(ConfigurableJoint, projectionDistance)
QUARN_STORED(ConfigurableJoint, projectionAngle, float)
QUARN_STORED_BOOL(ConfigurableJoint, configuredInWorldSpace)
QUARN_STORED_BOOL(ConfigurableJoint, swapBodies)
#undef QUARN_STORED
#undef QUARN_STORED_LIMITED
#undef QUARN_STORED_MODE
#undef QUARN_STORED_DISTANCE
#undef QUARN_STORED_BOOL
#undef QUARN_STORED_RECORD
#undef QUARN_STORED_RECORD_LIMITED
#undef QUARN_STORED_LINEAR_LIMIT
#undef QUARN_STORED_FINITE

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
    QUARN_RECORD_PAIR(CharacterJoint, swingAxis),
    QUARN_RECORD_PAIR(CharacterJoint, twistLimitSpring),
    QUARN_RECORD_PAIR(CharacterJoint, swingLimitSpring),
    QUARN_RECORD_PAIR(CharacterJoint, lowTwistLimit),
    QUARN_RECORD_PAIR(CharacterJoint, highTwistLimit),
    QUARN_RECORD_PAIR(CharacterJoint, swing1Limit),
    QUARN_RECORD_PAIR(CharacterJoint, swing2Limit),
    QUARN_PAIR(CharacterJoint, enableProjection),
    QUARN_PAIR(CharacterJoint, projectionDistance),
    QUARN_PAIR(CharacterJoint, projectionAngle),
    QUARN_PAIR(ConfigurableJoint, xMotion),
    QUARN_PAIR(ConfigurableJoint, yMotion),
    QUARN_PAIR(ConfigurableJoint, zMotion),
    QUARN_PAIR(ConfigurableJoint, angularXMotion),
    QUARN_PAIR(ConfigurableJoint, angularYMotion),
    QUARN_PAIR(ConfigurableJoint, angularZMotion),
    QUARN_RECORD_PAIR(ConfigurableJoint, linearLimitSpring),
    QUARN_RECORD_PAIR(ConfigurableJoint, angularXLimitSpring),
    QUARN_RECORD_PAIR(ConfigurableJoint, angularYZLimitSpring),
    QUARN_RECORD_PAIR(ConfigurableJoint, linearLimit),
    QUARN_RECORD_PAIR(ConfigurableJoint, lowAngularXLimit),
    QUARN_RECORD_PAIR(ConfigurableJoint, highAngularXLimit),
    QUARN_RECORD_PAIR(ConfigurableJoint, angularYLimit),
    QUARN_RECORD_PAIR(ConfigurableJoint, angularZLimit),
    QUARN_RECORD_PAIR(ConfigurableJoint, xDrive),
    QUARN_RECORD_PAIR(ConfigurableJoint, yDrive),
    QUARN_RECORD_PAIR(ConfigurableJoint, zDrive),
    QUARN_RECORD_PAIR(ConfigurableJoint, angularXDrive),
    QUARN_RECORD_PAIR(ConfigurableJoint, angularYZDrive),
    QUARN_RECORD_PAIR(ConfigurableJoint, slerpDrive),
    QUARN_RECORD_PAIR(ConfigurableJoint, targetPosition),
    QUARN_RECORD_PAIR(ConfigurableJoint, targetVelocity),
    QUARN_RECORD_PAIR(ConfigurableJoint, targetAngularVelocity),
    QUARN_RECORD_PAIR(ConfigurableJoint, targetRotation),
    QUARN_RECORD_PAIR(ConfigurableJoint, secondaryAxis),
    QUARN_PAIR(ConfigurableJoint, rotationDriveMode),
    QUARN_PAIR(ConfigurableJoint, projectionMode),
    QUARN_PAIR(ConfigurableJoint, projectionDistance),
    QUARN_PAIR(ConfigurableJoint, projectionAngle),
    QUARN_PAIR(ConfigurableJoint, configuredInWorldSpace),
    QUARN_PAIR(ConfigurableJoint, swapBodies),
};
#undef QUARN_CALL
#undef QUARN_PAIR
#undef QUARN_RECORD_PAIR
// The terms are the entries of Joint, HingeJoint, SpringJoint, CharacterJoint and
// ConfigurableJoint, in table order. A new read-write property adds two, making 132. Only the
// number is checked, so a line listed twice in place of another would pass.
static_assert(sizeof(kJointCalls) / sizeof(kJointCalls[0]) == 130, "24 + 14 + 10 + 20 + 62 joint calls");
} // namespace

const InternalCallEntry* JointCalls(size_t& count)
{
    // Counted here because the caller gets a plain pointer, from which the array's length can no
    // longer be taken.
    count = sizeof(kJointCalls) / sizeof(kJointCalls[0]);
    // The table has static storage: the pointer stays valid after the call and the caller must not
    // free it.
    return kJointCalls;
}
} // namespace physics::bindings

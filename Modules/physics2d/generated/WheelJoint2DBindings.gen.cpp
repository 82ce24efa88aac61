// The native side of QuarnEngine.WheelJoint2D: the suspension and the motor (records
// read in place) and the joint's translation, speeds, angle and motor torque.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace WheelJoint2DCalls
{
// The one place that turns the managed object into a WheelJoint2D. The accessors below call it
// afresh each time and keep no reference between calls.
WheelJoint2D& Wheel(ManagedObjectPtr self)
{
    return Self<WheelJoint2D>(self);
}

// The whole suspension record is written to the caller's storage in one assignment, so out must
// point to a complete JointSuspension2D.
void get_suspension_Injected(ManagedObjectPtr self, JointSuspension2D* out) { *out = Wheel(self).GetSuspension(); }
// The caller's record is dereferenced directly, with no local copy made here, so the pointer must
// be valid and stay so during the call. The motor setter has the same needs.
void set_suspension_Injected(ManagedObjectPtr self, const JointSuspension2D* suspension) { Wheel(self).SetSuspension(*suspension); }
bool get_useMotor(ManagedObjectPtr self) { return Wheel(self).GetUseMotor(); }
void set_useMotor(ManagedObjectPtr self, ManagedBool value) { Wheel(self).SetUseMotor(value != 0); }
void get_motor_Injected(ManagedObjectPtr self, JointMotor2D* out) { *out = Wheel(self).GetMotor(); }
void set_motor_Injected(ManagedObjectPtr self, const JointMotor2D* motor) { Wheel(self).SetMotor(*motor); }
// Translation, linear speed, speed and angle have getters only: this table offers no way to write
// them.
float get_jointTranslation(ManagedObjectPtr self) { return Wheel(self).GetJointTranslation(); }
float get_jointLinearSpeed(ManagedObjectPtr self) { return Wheel(self).GetJointLinearSpeed(); }
float get_jointSpeed(ManagedObjectPtr self) { return Wheel(self).GetJointSpeed(); }
float get_jointAngle(ManagedObjectPtr self) { return Wheel(self).GetJointAngle(); }
// Takes the time step from the caller and passes it on unchanged, so the caller decides which step
// the torque refers to.
float GetMotorTorque(ManagedObjectPtr self, float timeStep) { return Wheel(self).GetMotorTorque(timeStep); }

// GetMotorTorque is registered as an ordinary method name, without the get_ prefix of the
// properties, because it takes an argument.
const CallEntry kWheelJoint2DCalls[] = {
    {"QuarnEngine.WheelJoint2D::get_suspension_Injected", Fn(get_suspension_Injected)},
    {"QuarnEngine.WheelJoint2D::set_suspension_Injected", Fn(set_suspension_Injected)},
    {"QuarnEngine.WheelJoint2D::get_useMotor", Fn(get_useMotor)},
    {"QuarnEngine.WheelJoint2D::set_useMotor", Fn(set_useMotor)},
    {"QuarnEngine.WheelJoint2D::get_motor_Injected", Fn(get_motor_Injected)},
    {"QuarnEngine.WheelJoint2D::set_motor_Injected", Fn(set_motor_Injected)},
    {"QuarnEngine.WheelJoint2D::get_jointTranslation", Fn(get_jointTranslation)},
    {"QuarnEngine.WheelJoint2D::get_jointLinearSpeed", Fn(get_jointLinearSpeed)},
    {"QuarnEngine.WheelJoint2D::get_jointSpeed", Fn(get_jointSpeed)},
    {"QuarnEngine.WheelJoint2D::get_jointAngle", Fn(get_jointAngle)},
    {"QuarnEngine.WheelJoint2D::GetMotorTorque", Fn(GetMotorTorque)},
};
} // namespace WheelJoint2DCalls
} // namespace

// The only function here with external linkage; the table and its accessors stay private to this
// unit.
void RegisterBindings_WheelJoint2D()
{
    RegisterTable(WheelJoint2DCalls::kWheelJoint2DCalls);
}

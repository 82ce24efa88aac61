// The native side of QuarnEngine.HingeJoint2D: the motor and angle limits (records
// read in place), the limit state and the joint's angle, speed and motor torque.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace HingeJoint2DCalls
{
HingeJoint2D& Hinge(ManagedObjectPtr self)
{
    return Self<HingeJoint2D>(self);
}

bool get_useMotor(ManagedObjectPtr self) { return Hinge(self).GetUseMotor(); }
void set_useMotor(ManagedObjectPtr self, ManagedBool value) { Hinge(self).SetUseMotor(value != 0); }
bool get_useLimits(ManagedObjectPtr self) { return Hinge(self).GetUseLimits(); }
void set_useLimits(ManagedObjectPtr self, ManagedBool value) { Hinge(self).SetUseLimits(value != 0); }
void get_motor_Injected(ManagedObjectPtr self, JointMotor2D* out) { *out = Hinge(self).GetMotor(); }
void set_motor_Injected(ManagedObjectPtr self, const JointMotor2D* motor) { Hinge(self).SetMotor(*motor); }
void get_limits_Injected(ManagedObjectPtr self, JointAngleLimits2D* out) { *out = Hinge(self).GetLimits(); }
void set_limits_Injected(ManagedObjectPtr self, const JointAngleLimits2D* limits) { Hinge(self).SetLimits(*limits); }
int32_t get_limitState(ManagedObjectPtr self) { return Hinge(self).GetLimitState(); }
float get_referenceAngle(ManagedObjectPtr self) { return Hinge(self).GetReferenceAngle(); }
float get_jointAngle(ManagedObjectPtr self) { return Hinge(self).GetJointAngle(); }
float get_jointSpeed(ManagedObjectPtr self) { return Hinge(self).GetJointSpeed(); }
float GetMotorTorque(ManagedObjectPtr self, float timeStep) { return Hinge(self).GetMotorTorque(timeStep); }

const CallEntry kHingeJoint2DCalls[] = {
    {"QuarnEngine.HingeJoint2D::get_useMotor", Fn(get_useMotor)},
    {"QuarnEngine.HingeJoint2D::set_useMotor", Fn(set_useMotor)},
    {"QuarnEngine.HingeJoint2D::get_useLimits", Fn(get_useLimits)},
    {"QuarnEngine.HingeJoint2D::set_useLimits", Fn(set_useLimits)},
    {"QuarnEngine.HingeJoint2D::get_motor_Injected", Fn(get_motor_Injected)},
    {"QuarnEngine.HingeJoint2D::set_motor_Injected", Fn(set_motor_Injected)},
    {"QuarnEngine.HingeJoint2D::get_limits_Injected", Fn(get_limits_Injected)},
    {"QuarnEngine.HingeJoint2D::set_limits_Injected", Fn(set_limits_Injected)},
    {"QuarnEngine.HingeJoint2D::get_limitState", Fn(get_limitState)},
    {"QuarnEngine.HingeJoint2D::get_referenceAngle", Fn(get_referenceAngle)},
    {"QuarnEngine.HingeJoint2D::get_jointAngle", Fn(get_jointAngle)},
    {"QuarnEngine.HingeJoint2D::get_jointSpeed", Fn(get_jointSpeed)},
    {"QuarnEngine.HingeJoint2D::GetMotorTorque", Fn(GetMotorTorque)},
};
} // namespace HingeJoint2DCalls
} // namespace

void RegisterBindings_HingeJoint2D()
{
    RegisterTable(HingeJoint2DCalls::kHingeJoint2DCalls);
}

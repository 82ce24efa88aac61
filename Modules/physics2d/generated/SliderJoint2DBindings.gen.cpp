// The native side of QuarnEngine.SliderJoint2D: the slide angle, the motor and the
// translation limits (records read in place), the limit state and the joint's
// translation, speed and motor force.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace SliderJoint2DCalls
{
// Shared lookup from the managed joint to the native SliderJoint2D, used by every accessor below.
SliderJoint2D& Slider(ManagedObjectPtr self)
{
    return Self<SliderJoint2D>(self);
}

bool get_autoConfigureAngle(ManagedObjectPtr self) { return Slider(self).GetAutoConfigureAngle(); }
void set_autoConfigureAngle(ManagedObjectPtr self, ManagedBool value) { Slider(self).SetAutoConfigureAngle(value != 0); }
float get_angle(ManagedObjectPtr self) { return Slider(self).GetAngle(); }
// The angle is passed in degrees and is not wrapped or limited here, so 370 reaches the component
// as 370.
void set_angle(ManagedObjectPtr self, float degrees) { Slider(self).SetAngle(degrees); }
bool get_useMotor(ManagedObjectPtr self) { return Slider(self).GetUseMotor(); }
// Switching the motor on or off is separate from describing it: this call sends only the flag, and
// the motor record has its own setter.
void set_useMotor(ManagedObjectPtr self, ManagedBool value) { Slider(self).SetUseMotor(value != 0); }
bool get_useLimits(ManagedObjectPtr self) { return Slider(self).GetUseLimits(); }
void set_useLimits(ManagedObjectPtr self, ManagedBool value) { Slider(self).SetUseLimits(value != 0); }
// The whole record is assigned into the caller's storage, so out must point to a valid
// JointMotor2D.
void get_motor_Injected(ManagedObjectPtr self, JointMotor2D* out) { *out = Slider(self).GetMotor(); }
// The record is replaced as a unit. To change one field, a script reads the motor, edits its copy
// and assigns it back; editing the copy alone leaves the joint as it was.
void set_motor_Injected(ManagedObjectPtr self, const JointMotor2D* motor) { Slider(self).SetMotor(*motor); }
void get_limits_Injected(ManagedObjectPtr self, JointTranslationLimits2D* out) { *out = Slider(self).GetLimits(); }
// Both limits travel together in one record, and their order is not checked here. As with the
// motor, the pointer is dereferenced without a null test.
void set_limits_Injected(ManagedObjectPtr self, const JointTranslationLimits2D* limits) { Slider(self).SetLimits(*limits); }
// The state crosses as a plain integer, so its numbers have to agree with the managed enum's
// values.
int32_t get_limitState(ManagedObjectPtr self) { return Slider(self).GetLimitState(); }
float get_referenceAngle(ManagedObjectPtr self) { return Slider(self).GetReferenceAngle(); }
float get_jointTranslation(ManagedObjectPtr self) { return Slider(self).GetJointTranslation(); }
float get_jointSpeed(ManagedObjectPtr self) { return Slider(self).GetJointSpeed(); }
// The time step is supplied by the script and passed on unchecked, so a zero also reaches the
// component.
float GetMotorForce(ManagedObjectPtr self, float timeStep) { return Slider(self).GetMotorForce(timeStep); }

// The rows from get_limitState to the end have no setters: they report what the joint is doing and
// cannot be assigned by scripts.
const CallEntry kSliderJoint2DCalls[] = {
    {"QuarnEngine.SliderJoint2D::get_autoConfigureAngle", Fn(get_autoConfigureAngle)},
    {"QuarnEngine.SliderJoint2D::set_autoConfigureAngle", Fn(set_autoConfigureAngle)},
    {"QuarnEngine.SliderJoint2D::get_angle", Fn(get_angle)},
    {"QuarnEngine.SliderJoint2D::set_angle", Fn(set_angle)},
    {"QuarnEngine.SliderJoint2D::get_useMotor", Fn(get_useMotor)},
    {"QuarnEngine.SliderJoint2D::set_useMotor", Fn(set_useMotor)},
    {"QuarnEngine.SliderJoint2D::get_useLimits", Fn(get_useLimits)},
    {"QuarnEngine.SliderJoint2D::set_useLimits", Fn(set_useLimits)},
    {"QuarnEngine.SliderJoint2D::get_motor_Injected", Fn(get_motor_Injected)},
    {"QuarnEngine.SliderJoint2D::set_motor_Injected", Fn(set_motor_Injected)},
    {"QuarnEngine.SliderJoint2D::get_limits_Injected", Fn(get_limits_Injected)},
    {"QuarnEngine.SliderJoint2D::set_limits_Injected", Fn(set_limits_Injected)},
    {"QuarnEngine.SliderJoint2D::get_limitState", Fn(get_limitState)},
    {"QuarnEngine.SliderJoint2D::get_referenceAngle", Fn(get_referenceAngle)},
    {"QuarnEngine.SliderJoint2D::get_jointTranslation", Fn(get_jointTranslation)},
    {"QuarnEngine.SliderJoint2D::get_jointSpeed", Fn(get_jointSpeed)},
    {"QuarnEngine.SliderJoint2D::GetMotorForce", Fn(GetMotorForce)},
};
} // namespace SliderJoint2DCalls
} // namespace

void RegisterBindings_SliderJoint2D()
{
    // Hands over the whole table at once, so a new row needs no change here.
    RegisterTable(SliderJoint2DCalls::kSliderJoint2DCalls);
}

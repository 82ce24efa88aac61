// The native side of QuarnEngine.Joint2D and QuarnEngine.AnchoredJoint2D: the bodies,
// collision between them, breaking, the reactions and the anchors.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joint2D.h"
#include "Modules/physics2d/Rigidbody2D.h"

using namespace physics2d_binding;

namespace
{
namespace Joint2DCalls
{
// Serves script calls on a joint by turning the managed receiver into its native joint, calling
// the native getter or setter, and converting bodies, bools and vectors on the way through. Joint
// and Anchored do the receiver step, so a receiver without a native component raises there, before
// any joint is touched. Nothing is cached between calls. The table closing each inner namespace
// pairs script names with these functions, and the two Register functions hand the tables to the
// scripting runtime, which has to happen before a script reaches one of the calls.
Joint2D& Joint(ManagedObjectPtr self)
{
    return Self<Joint2D>(self);
}

ManagedObjectPtr get_attachedRigidbody(ManagedObjectPtr self)
{
    Rigidbody2D* body = Joint(self).GetAttachedRigidbody();
    // A joint without an attached body reads as null in script; the wrapper look-up is made only
    // for a real body.
    return body != nullptr ? scripting::GetManagedWrapper(body) : nullptr;
}
// Works from the stored instance id instead of a pointer, so a connected body that is not loaded
// yet gets loaded by this read.
ManagedObjectPtr get_connectedBody(ManagedObjectPtr self) { return WrapInstanceID<Rigidbody2D>(Joint(self).GetConnectedBodyInstanceID()); }
void set_connectedBody(ManagedObjectPtr self, ManagedObjectPtr body)
{
    Joint2D& joint = Joint(self);
    // A null body and a destroyed body both become id 0 here, so assigning a destroyed body has
    // the same effect as assigning null.
    const int32_t instanceID = InstanceIDArgument(body);
    joint.SetConnectedBody(instanceID != 0 ? PPtr<Rigidbody2D>(instanceID).Get() : nullptr);
}
bool get_enableCollision(ManagedObjectPtr self) { return Joint(self).GetEnableCollision(); }
void set_enableCollision(ManagedObjectPtr self, ManagedBool value) { Joint(self).SetEnableCollision(value != 0); }
float get_breakForce(ManagedObjectPtr self) { return Joint(self).GetBreakForce(); }
void set_breakForce(ManagedObjectPtr self, float value) { Joint(self).SetBreakForce(value); }
float get_breakTorque(ManagedObjectPtr self) { return Joint(self).GetBreakTorque(); }
void set_breakTorque(ManagedObjectPtr self, float value) { Joint(self).SetBreakTorque(value); }
// The property form takes no time step and reads the fixed-step reaction, while
// GetReactionForce_Injected passes on the step its caller gives. The vector is returned through
// out, which must point to writable storage.
void get_reactionForce_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Joint(self).GetFixedStepReactionForce(); }
float get_reactionTorque(ManagedObjectPtr self) { return Joint(self).GetFixedStepReactionTorque(); }
void GetReactionForce_Injected(ManagedObjectPtr self, float timeStep, Vector2f* out) { *out = Joint(self).GetReactionForce(timeStep); }
float GetReactionTorque(ManagedObjectPtr self, float timeStep) { return Joint(self).GetReactionTorque(timeStep); }

// The name on the left has to match the managed method exactly, class and accessor prefix
// included, because the runtime binds by that text. The _Injected entries are the ones whose
// vector crosses by pointer.
const CallEntry kJoint2DCalls[] = {
    {"QuarnEngine.Joint2D::get_attachedRigidbody", Fn(get_attachedRigidbody)},
    {"QuarnEngine.Joint2D::get_connectedBody", Fn(get_connectedBody)},
    {"QuarnEngine.Joint2D::set_connectedBody", Fn(set_connectedBody)},
    {"QuarnEngine.Joint2D::get_enableCollision", Fn(get_enableCollision)},
    {"QuarnEngine.Joint2D::set_enableCollision", Fn(set_enableCollision)},
    {"QuarnEngine.Joint2D::get_breakForce", Fn(get_breakForce)},
    {"QuarnEngine.Joint2D::set_breakForce", Fn(set_breakForce)},
    {"QuarnEngine.Joint2D::get_breakTorque", Fn(get_breakTorque)},
    {"QuarnEngine.Joint2D::set_breakTorque", Fn(set_breakTorque)},
    {"QuarnEngine.Joint2D::get_reactionForce_Injected", Fn(get_reactionForce_Injected)},
    {"QuarnEngine.Joint2D::get_reactionTorque", Fn(get_reactionTorque)},
    {"QuarnEngine.Joint2D::GetReactionForce_Injected", Fn(GetReactionForce_Injected)},
    {"QuarnEngine.Joint2D::GetReactionTorque", Fn(GetReactionTorque)},
};
} // namespace Joint2DCalls

namespace AnchoredJoint2DCalls
{
AnchoredJoint2D& Anchored(ManagedObjectPtr self)
{
    return Self<AnchoredJoint2D>(self);
}

void get_anchor_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Anchored(self).GetAnchor(); }
void set_anchor_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    // The receiver comes first, so a dead joint raises before value is read.
    AnchoredJoint2D& joint = Anchored(self);
    const Vector2f anchor = *value;
    joint.SetAnchor(anchor);
}
void get_connectedAnchor_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Anchored(self).GetConnectedAnchor(); }
void set_connectedAnchor_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    AnchoredJoint2D& joint = Anchored(self);
    const Vector2f anchor = *value;
    joint.SetConnectedAnchor(anchor);
}
bool get_autoConfigureConnectedAnchor(ManagedObjectPtr self) { return Anchored(self).GetAutoConfigureConnectedAnchor(); }
void set_autoConfigureConnectedAnchor(ManagedObjectPtr self, ManagedBool value) { Anchored(self).SetAutoConfigureConnectedAnchor(value != 0); }

// A new anchored-joint call needs a function above and a row here; a function without a row
// compiles but cannot be reached from script.
const CallEntry kAnchoredJoint2DCalls[] = {
    {"QuarnEngine.AnchoredJoint2D::get_anchor_Injected", Fn(get_anchor_Injected)},
    {"QuarnEngine.AnchoredJoint2D::set_anchor_Injected", Fn(set_anchor_Injected)},
    {"QuarnEngine.AnchoredJoint2D::get_connectedAnchor_Injected", Fn(get_connectedAnchor_Injected)},
    {"QuarnEngine.AnchoredJoint2D::set_connectedAnchor_Injected", Fn(set_connectedAnchor_Injected)},
    {"QuarnEngine.AnchoredJoint2D::get_autoConfigureConnectedAnchor", Fn(get_autoConfigureConnectedAnchor)},
    {"QuarnEngine.AnchoredJoint2D::set_autoConfigureConnectedAnchor", Fn(set_autoConfigureConnectedAnchor)},
};
} // namespace AnchoredJoint2DCalls
} // namespace

void RegisterBindings_Joint2D()
{
    // Only the array is passed, with no count and no end marker, so its extent comes from its
    // type. It must stay an array and not decay to a pointer.
    RegisterTable(Joint2DCalls::kJoint2DCalls);
}

void RegisterBindings_AnchoredJoint2D()
{
    RegisterTable(AnchoredJoint2DCalls::kAnchoredJoint2DCalls);
}

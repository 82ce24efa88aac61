// The native side of QuarnEngine.CharacterController.
#include "Modules/physics/CharacterController.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"

namespace physics::bindings
{
namespace
{
// Each entry point below reaches its component through here, so the check that raises on a bad
// self is made before any getter or setter runs and before an out value is written.
CharacterController& Controller(ManagedObjectPtr self)
{
    return Self<CharacterController>(self);
}

// The vector comes in by pointer and is read without a null check, so the managed side must pass
// the address of a real value. The int result is handed back as Move gives it, while SimpleMove
// below yields a bool.
int32_t CharacterController_INTERNAL_CALL_Move(ManagedObjectPtr self, const Vector3f* motion) { return Controller(self).Move(*motion); }
bool CharacterController_INTERNAL_CALL_SimpleMove(ManagedObjectPtr self, const Vector3f* speed) { return Controller(self).SimpleMove(*speed); }
bool CharacterController_get_isGrounded(ManagedObjectPtr self) { return Controller(self).IsGrounded(); }
void CharacterController_INTERNAL_get_velocity(ManagedObjectPtr self, Vector3f* value) { *value = Controller(self).GetVelocity(); }
int32_t CharacterController_get_collisionFlags(ManagedObjectPtr self) { return Controller(self).GetCollisionFlags(); }

// Makes a getter and setter pair: (radius, GetRadius, SetRadius) gives
// CharacterController_get_radius and CharacterController_set_radius. The value is passed on
// unclamped, so any range is up to the component's setter.
#define QUARN_CONTROLLER_FLOAT(name, Getter, Setter)                                                      \
    float CharacterController_get_##name(ManagedObjectPtr self) { return Controller(self).Getter(); }     \
    void CharacterController_set_##name(ManagedObjectPtr self, float value) { Controller(self).Setter(value); }
// The setter takes the managed bool as a byte and counts any nonzero value as true, so 2 arrives
// as true.
#define QUARN_CONTROLLER_BOOL(name, Getter, Setter)                                                       \
    bool CharacterController_get_##name(ManagedObjectPtr self) { return Controller(self).Getter(); }      \
    void CharacterController_set_##name(ManagedObjectPtr self, uint8_t value) { Controller(self).Setter(value != 0); }
QUARN_CONTROLLER_FLOAT(radius, GetRadius, SetRadius)
QUARN_CONTROLLER_FLOAT(height, GetHeight, SetHeight)
QUARN_CONTROLLER_FLOAT(slopeLimit, GetSlopeLimit, SetSlopeLimit)
QUARN_CONTROLLER_FLOAT(stepOffset, GetStepOffset, SetStepOffset)
QUARN_CONTROLLER_FLOAT(skinWidth, GetSkinWidth, SetSkinWidth)
QUARN_CONTROLLER_FLOAT(minMoveDistance, GetMinMoveDistance, SetMinMoveDistance)
QUARN_CONTROLLER_BOOL(detectCollisions, GetDetectCollisions, SetDetectCollisions)
QUARN_CONTROLLER_BOOL(enableOverlapRecovery, GetEnableOverlapRecovery, SetEnableOverlapRecovery)
#undef QUARN_CONTROLLER_FLOAT
#undef QUARN_CONTROLLER_BOOL

void CharacterController_INTERNAL_get_center(ManagedObjectPtr self, Vector3f* value) { *value = Controller(self).GetCenter(); }
void CharacterController_INTERNAL_set_center(ManagedObjectPtr self, const Vector3f* value) { Controller(self).SetCenter(*value); }

// The name serves twice, as registered string and as function suffix: get_radius becomes
// "QuarnEngine.CharacterController::get_radius" and CharacterController_get_radius. Renaming a
// function here thus also renames the call that managed code binds to.
#define QUARN_CALL(name) {"QuarnEngine.CharacterController::" #name, Fn(CharacterController_##name)}
// Pastes get_ and set_ on before QUARN_CALL turns the name into a string, so one line adds two
// entries.
#define QUARN_PAIR(name) QUARN_CALL(get_##name), QUARN_CALL(set_##name)
const InternalCallEntry kControllerCalls[] = {
    QUARN_CALL(INTERNAL_CALL_Move),
    QUARN_CALL(INTERNAL_CALL_SimpleMove),
    QUARN_CALL(get_isGrounded),
    QUARN_CALL(INTERNAL_get_velocity),
    QUARN_CALL(get_collisionFlags),
    QUARN_PAIR(radius),
    QUARN_PAIR(height),
    QUARN_CALL(INTERNAL_get_center),
    QUARN_CALL(INTERNAL_set_center),
    QUARN_PAIR(slopeLimit),
    QUARN_PAIR(stepOffset),
    QUARN_PAIR(skinWidth),
    QUARN_PAIR(minMoveDistance),
    QUARN_PAIR(detectCollisions),
    QUARN_PAIR(enableOverlapRecovery),
};
#undef QUARN_CALL
#undef QUARN_PAIR
// 7 single calls and 8 pairs make 23. An entry dropped or added by accident stops the build; a
// wrong name of the same count does not.
static_assert(sizeof(kControllerCalls) / sizeof(kControllerCalls[0]) == 23, "23 calls of CharacterController");
} // namespace

// The table has static storage, so the pointer stays valid and the caller must not free it. No end
// marker closes the table; count is the only bound.
const InternalCallEntry* CharacterControllerCalls(size_t& count)
{
    count = sizeof(kControllerCalls) / sizeof(kControllerCalls[0]);
    return kControllerCalls;
}
} // namespace physics::bindings

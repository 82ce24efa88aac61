#pragma once

// What the physics binding files share on top of the core bindings' support: the
// direction rule of rays and sweeps, hit records into managed memory and the
// physics module's name tables. Raising never returns and skips destructors, so a
// binding raises before it makes anything that frees itself.

#include "Modules/physics/PhysicsQueries.h"
#include "Modules/physics/bindings/PhysicsBindings.h"
#include "Runtime/Mono/BindingSupport_local.h"

#include <cmath>

namespace physics::bindings
{
using binding::Fn;
using binding::InternalCallEntry;
using binding::NativeOrNull;
using binding::Self;
using binding::Wrap;

// Unless the length is greater than 1e-5 (NaN fails too) nothing is queried; otherwise
// the direction comes back of unit length.
inline bool NormalizeQueryDirection(const Vector3f& direction, Vector3f& unit)
{
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!(length > 1e-5f))
        return false;
    unit = direction / length;
    return true;
}

// A new managed RaycastHit array of the hits, copied in one block, colliders converted.
ManagedArrayPtr CreateManagedRaycastHitArray(const RaycastHit* hits, size_t count);
// A new managed Collider array of the colliders' wrappers.
ManagedArrayPtr CreateManagedColliderArray(Collider* const* colliders, size_t count);

// Each binding file's table, in registration order.
const InternalCallEntry* PhysicsClassCalls(size_t& count);
const InternalCallEntry* RigidbodyCalls(size_t& count);
const InternalCallEntry* ColliderCalls(size_t& count);
const InternalCallEntry* CharacterControllerCalls(size_t& count);
const InternalCallEntry* JointCalls(size_t& count);
} // namespace physics::bindings

// The native side of QuarnEngine.Physics (world settings, stepping, collision
// ignoring and every scene query) and of QuarnEngine.RaycastHit.
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

namespace physics::bindings
{
namespace
{
// Carries script calls on Physics to the physics manager and the scene queries. Settings, stepping
// and ignore rules forward to the manager, while casts, checks and overlaps go to the query
// object. Casts first bring their direction to unit length and report no hit if that fails. Hit
// records are filled with native collider pointers, which must be converted to managed wrappers
// before a script sees them; overlaps wrap their colliders likewise. FillHitBuffer and
// FillColliderBuffer serve the variants that write into a caller's array. PhysicsClassCalls hands
// out the table that binds managed names to these functions.
PhysicsManager& Manager()
{
    // Asked for anew on every use, so no binding holds a manager reference from one script call to
    // the next.
    return GetPhysicsManager();
}

// Settings ------------------------------------------------------------------------
void Physics_INTERNAL_get_gravity(Vector3f* value) { *value = Manager().GetGravity(); }
// Gravity crosses by address in both directions, hence the INTERNAL_ names. The scalar settings
// below cross by value.
void Physics_INTERNAL_set_gravity(const Vector3f* value) { Manager().SetGravity(*value); }
float Physics_get_defaultContactOffset() { return Manager().GetDefaultContactOffset(); }
// This setter and the other float and int ones pass the script's number on unchanged; no range is
// applied at this level.
void Physics_set_defaultContactOffset(float value) { Manager().SetDefaultContactOffset(value); }
float Physics_get_bounceThreshold() { return Manager().GetBounceThreshold(); }
void Physics_set_bounceThreshold(float value) { Manager().SetBounceThreshold(value); }
float Physics_get_sleepThreshold() { return Manager().GetSleepThreshold(); }
void Physics_set_sleepThreshold(float value) { Manager().SetSleepThreshold(value); }
float Physics_get_sleepVelocity() { return Manager().GetSleepVelocity(); }
void Physics_set_sleepVelocity(float value) { Manager().SetSleepVelocity(value); }
float Physics_get_sleepAngularVelocity() { return Manager().GetSleepAngularVelocity(); }
void Physics_set_sleepAngularVelocity(float value) { Manager().SetSleepAngularVelocity(value); }
int32_t Physics_get_defaultSolverIterations() { return Manager().GetDefaultSolverIterations(); }
void Physics_set_defaultSolverIterations(int32_t value) { Manager().SetDefaultSolverIterations(value); }
int32_t Physics_get_defaultSolverVelocityIterations() { return Manager().GetDefaultSolverVelocityIterations(); }
void Physics_set_defaultSolverVelocityIterations(int32_t value) { Manager().SetDefaultSolverVelocityIterations(value); }
bool Physics_get_queriesHitTriggers() { return Manager().GetQueriesHitTriggers(); }
// Bools arrive as a byte, and any non-zero byte means true. The same holds for the other toggles
// and the ignore flags below.
void Physics_set_queriesHitTriggers(uint8_t value) { Manager().SetQueriesHitTriggers(value != 0); }
bool Physics_get_queriesHitBackfaces() { return Manager().GetQueriesHitBackfaces(); }
void Physics_set_queriesHitBackfaces(uint8_t value) { Manager().SetQueriesHitBackfaces(value != 0); }
bool Physics_get_autoSimulation() { return Manager().GetAutoSimulation(); }
void Physics_set_autoSimulation(uint8_t value) { Manager().SetAutoSimulation(value != 0); }
bool Physics_get_autoSyncTransforms() { return Manager().GetAutoSyncTransforms(); }
void Physics_set_autoSyncTransforms(uint8_t value) { Manager().SetAutoSyncTransforms(value != 0); }
float Physics_get_interCollisionDistance() { return Manager().GetInterCollisionDistance(); }
void Physics_set_interCollisionDistance(float value) { Manager().SetInterCollisionDistance(value); }
float Physics_get_interCollisionStiffness() { return Manager().GetInterCollisionStiffness(); }
void Physics_set_interCollisionStiffness(float value) { Manager().SetInterCollisionStiffness(value); }
bool Physics_get_interCollisionSettingsToggle() { return Manager().GetInterCollisionSettingsToggle(); }
void Physics_set_interCollisionSettingsToggle(uint8_t value) { Manager().SetInterCollisionSettingsToggle(value != 0); }
// Settings of an older solver: always 0, set to nothing.
float Physics_get_minPenetrationForPenalty() { return 0.0f; }
// The parameter is unnamed because it is dropped: a script that sets 5 still reads 0. Both halves
// stay in kPhysicsCalls, so the managed property remains bound.
void Physics_set_minPenetrationForPenalty(float) {}
float Physics_get_maxAngularVelocity() { return 0.0f; }
void Physics_set_maxAngularVelocity(float) {}
float Physics_get_penetrationPenaltyForce() { return 0.0f; }
void Physics_set_penetrationPenaltyForce(float) {}

// Stepping and ignoring -------------------------------------------------------------
void Physics_Simulate(float step)
{
    PhysicsManager& manager = Manager();
    // A manual step is accepted only while auto simulation is off, so the world is not stepped
    // from both sides.
    if (manager.GetAutoSimulation())
    {
        // The refusal is logged, not raised: the script carries on after the call with the world
        // unchanged.
        LogMessage("Physics.Simulate(...) was called but auto simulation is active. You should disable auto simulation first before "
                   "calling this function therefore the simulation was not run.",
            0, "", __LINE__, 0x200);
        return;
    }
    manager.Simulate(step);
}

void Physics_SyncTransforms() { Manager().SyncTransforms(); }

void Physics_INTERNAL_CALL_RebuildBroadphaseRegions(const AABB* bounds, int32_t subdivisions)
{
    // One unsigned comparison covers both ends of the range 1 to 16. 1 becomes 0 and 16 becomes
    // 15, which pass; 17 becomes 16 and fails; 0 becomes -1, which as uint32_t is 4294967295 and
    // fails too.
    if (uint32_t(subdivisions - 1) > 15u)
        scripting::RaiseArgumentException(
            "Physics.RebuildBroadphaseRegions requires the subdivisions to be greater than zero and less than 17.");
    // Reached only with 1 to 16, because raising does not return.
    Manager().RebuildBroadphaseRegions(*bounds, subdivisions);
}

// Both layer numbers are handed on as given; this level does not test them.
void Physics_IgnoreLayerCollision(int32_t layer1, int32_t layer2, uint8_t ignore) { Manager().IgnoreLayerCollision(layer1, layer2, ignore != 0); }
bool Physics_GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) { return Manager().GetIgnoreLayerCollision(layer1, layer2); }

void Physics_IgnoreCollision(ManagedObjectPtr collider1, ManagedObjectPtr collider2, uint8_t ignore)
{
    // collider2 is resolved before collider1, so when neither argument is usable the second is the
    // one reported. Reordering these lines changes which error the script sees.
    Collider& second = Self<Collider>(collider2);
    Collider& first = Self<Collider>(collider1);
    // The manager still receives the colliders in the script's order.
    Manager().IgnoreCollision(first, second, ignore != 0);
}

// Queries ---------------------------------------------------------------------------
bool Physics_INTERNAL_CALL_Internal_Raycast(const Vector3f* origin, const Vector3f* direction, RaycastHit* hit, float maxDistance,
    int32_t layerMask, int32_t triggerInteraction)
{
    // Cleared before anything can fail, so both false returns below leave a record without a
    // collider. The other fields are not reset.
    hit->collider = nullptr;
    Vector3f unit;
    // A zero direction counts as a miss, not an error. Otherwise (0, 0, 2) becomes (0, 0, 1), so
    // maxDistance is a plain distance and does not scale with the length the script passed.
    if (!NormalizeQueryDirection(*direction, unit))
        return false;
    // The query writes straight into the caller's record, whose collider slot then holds a native
    // pointer.
    if (!GetPhysicsQueries().Raycast({*origin, unit}, *hit, layerMask, triggerInteraction, maxDistance))
        return false;
    // Must run before returning on a hit: managed code reads this slot as a reference to a managed
    // object, not as a native Collider.
    ConvertRaycastHitToManaged(*hit);
    return true;
}

bool Physics_INTERNAL_CALL_Internal_RaycastTest(const Vector3f* origin, const Vector3f* direction, float maxDistance, int32_t layerMask,
    int32_t triggerInteraction)
{
    Vector3f unit;
    // The && keeps the query from running with unit unset, since NormalizeQueryDirection fills it
    // only when it returns true. No hit record is involved, so there is nothing to convert.
    return NormalizeQueryDirection(*direction, unit) && GetPhysicsQueries().RaycastTest({*origin, unit}, layerMask, triggerInteraction, maxDistance);
}

ManagedArrayPtr Physics_INTERNAL_CALL_RaycastAll(const Vector3f* origin, const Vector3f* direction, float maxDistance, int32_t layerMask,
    int32_t triggerInteraction)
{
    Vector3f unit;
    // An unusable direction gives an empty array, not null, so a script can loop over the result
    // without a test.
    if (!NormalizeQueryDirection(*direction, unit))
        return CreateManagedRaycastHitArray(nullptr, 0);
    const std::vector<RaycastHit>& hits = GetPhysicsQueries().RaycastAll({*origin, unit}, layerMask, triggerInteraction, maxDistance);
    // The array builder also converts the collider slots, which is why ConvertRaycastHitToManaged
    // is not called here.
    return CreateManagedRaycastHitArray(hits.data(), hits.size());
}

// Hits go straight into the caller's buffer; only their collider slots are converted.
int32_t FillHitBuffer(ManagedArrayPtr results, int32_t (*query)(RaycastHit*, int32_t, void*), void* context)
{
    const int32_t capacity = scripting::GetArrayLength(results);
    // Leaves before the address of element 0 is taken, as an empty array has no such element. The
    // query does not run in this case.
    if (capacity == 0)
        return 0;
    // The array's storage is used directly as RaycastHit records with a stride of
    // sizeof(RaycastHit), so the managed struct must have the same size and layout as the native
    // one.
    RaycastHit* buffer = static_cast<RaycastHit*>(scripting::GetArrayElementAddress(results, 0, sizeof(RaycastHit)));
    // The query gets the capacity and must not return more than that, because the loop below
    // trusts count as its bound.
    const int32_t count = query(buffer, capacity, context);
    // Only the first count records are converted. With a buffer of 8 and 3 hits, elements 3 to 7
    // are left alone here, so scripts must go by the returned count.
    for (int32_t i = 0; i < count; ++i)
        ConvertRaycastHitToManaged(buffer[i]);
    return count;
}

int32_t Physics_INTERNAL_CALL_RaycastNonAlloc(const Vector3f* origin, const Vector3f* direction, ManagedArrayPtr results, float maxDistance,
    int32_t layerMask, int32_t triggerInteraction)
{
    Vector3f unit;
    // The caller's buffer is not touched on this path; the 0 alone tells the script there are no
    // hits.
    if (!NormalizeQueryDirection(*direction, unit))
        return 0;
    // FillHitBuffer takes a plain function pointer, which cannot capture, so the arguments travel
    // in this struct behind a void pointer. It lives on the stack, which is enough because the
    // query runs before FillHitBuffer returns.
    struct Context
    {
        Ray3 ray;
        float maxDistance;
        int32_t layerMask, triggerInteraction;
    } context{{*origin, unit}, maxDistance, layerMask, triggerInteraction};
    return FillHitBuffer(results,
        [](RaycastHit* buffer, int32_t capacity, void* data) {
            // The cast must name the very struct whose address was passed as context; the void
            // pointer lets the compiler check nothing.
            const Context& c = *static_cast<const Context*>(data);
            // The query takes the mask and trigger setting before the distance, the reverse of the
            // script's order.
            return GetPhysicsQueries().RaycastNonAlloc(c.ray, buffer, capacity, c.layerMask, c.triggerInteraction, c.maxDistance);
        },
        &context);
}

bool Physics_INTERNAL_CALL_Internal_BoxCast(const Vector3f* center, const Vector3f* halfExtents, const Quaternionf* orientation,
    const Vector3f* direction, RaycastHit* hit, float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    hit->collider = nullptr;
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return false;
    // The query wants direction before orientation, while this entry receives them the other way
    // round. center and halfExtents share a type, so only their order tells them apart.
    if (!GetPhysicsQueries().BoxCast(*center, *halfExtents, unit, *orientation, *hit, layerMask, triggerInteraction, maxDistance))
        return false;
    ConvertRaycastHitToManaged(*hit);
    return true;
}

// Direction comes before orientation here, unlike in the single-hit box cast. Each list follows
// its own managed declaration, so the two should not be aligned with each other.
ManagedArrayPtr Physics_INTERNAL_CALL_BoxCastAll(const Vector3f* center, const Vector3f* halfExtents, const Vector3f* direction,
    const Quaternionf* orientation, float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return CreateManagedRaycastHitArray(nullptr, 0);
    const std::vector<RaycastHit>& hits =
        GetPhysicsQueries().BoxCastAll(*center, *halfExtents, unit, *orientation, layerMask, triggerInteraction, maxDistance);
    return CreateManagedRaycastHitArray(hits.data(), hits.size());
}

int32_t Physics_INTERNAL_CALL_BoxCastNonAlloc(const Vector3f* center, const Vector3f* halfExtents, const Vector3f* direction,
    ManagedArrayPtr results, const Quaternionf* orientation, float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return 0;
    // Initialised by position, so the initialiser must follow the member order. direction receives
    // the normalised unit, not the script's vector.
    struct Context
    {
        Vector3f center, halfExtents, direction;
        Quaternionf orientation;
        float maxDistance;
        int32_t layerMask, triggerInteraction;
    } context{*center, *halfExtents, unit, *orientation, maxDistance, layerMask, triggerInteraction};
    return FillHitBuffer(results,
        [](RaycastHit* buffer, int32_t capacity, void* data) {
            const Context& c = *static_cast<const Context*>(data);
            // The buffer and its capacity sit between direction and orientation in this query.
            return GetPhysicsQueries().BoxCastNonAlloc(
                c.center, c.halfExtents, c.direction, buffer, capacity, c.orientation, c.layerMask, c.triggerInteraction, c.maxDistance);
        },
        &context);
}

bool Physics_INTERNAL_CALL_Internal_CapsuleCast(const Vector3f* point1, const Vector3f* point2, const Vector3f* direction, RaycastHit* hit,
    float radius, float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    // The same contract as the single ray: no collider on a miss, a managed wrapper on a hit.
    hit->collider = nullptr;
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return false;
    // radius moves behind the mask and trigger setting, just ahead of maxDistance. Both are
    // floats, so exchanging them would compile and sweep a capsule of the wrong size.
    if (!GetPhysicsQueries().CapsuleCast(*point1, *point2, unit, *hit, layerMask, triggerInteraction, radius, maxDistance))
        return false;
    ConvertRaycastHitToManaged(*hit);
    return true;
}

ManagedArrayPtr Physics_INTERNAL_CALL_CapsuleCastAll(const Vector3f* point1, const Vector3f* point2, const Vector3f* direction, float radius,
    float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return CreateManagedRaycastHitArray(nullptr, 0);
    // The vector is bound by reference and read at once, so the hits are not copied before they go
    // into the managed array.
    const std::vector<RaycastHit>& hits =
        GetPhysicsQueries().CapsuleCastAll(*point1, *point2, unit, layerMask, triggerInteraction, radius, maxDistance);
    return CreateManagedRaycastHitArray(hits.data(), hits.size());
}

int32_t Physics_INTERNAL_CALL_CapsuleCastNonAlloc(const Vector3f* point1, const Vector3f* point2, const Vector3f* direction,
    ManagedArrayPtr results, float radius, float maxDistance, int32_t layerMask, int32_t triggerInteraction)
{
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return 0;
    // point1, point2 and direction are all Vector3f, as radius and maxDistance are both float, so
    // a swapped initialiser would not be caught by the compiler.
    struct Context
    {
        Vector3f point1, point2, direction;
        float radius, maxDistance;
        int32_t layerMask, triggerInteraction;
    } context{*point1, *point2, unit, radius, maxDistance, layerMask, triggerInteraction};
    return FillHitBuffer(results,
        [](RaycastHit* buffer, int32_t capacity, void* data) {
            const Context& c = *static_cast<const Context*>(data);
            // The order differs from the members': radius and maxDistance come last, after the two
            // ints.
            return GetPhysicsQueries().CapsuleCastNonAlloc(
                c.point1, c.point2, c.direction, buffer, capacity, c.layerMask, c.triggerInteraction, c.radius, c.maxDistance);
        },
        &context);
}

bool Physics_INTERNAL_CALL_CheckSphere(const Vector3f* position, float radius, int32_t layerMask, int32_t triggerInteraction)
{
    // There is no direction, so nothing is rejected up front. The radius goes last; since int and
    // float convert silently, passing the arguments in the script's order would compile and use
    // the radius as a layer mask.
    return GetPhysicsQueries().CheckSphere(*position, layerMask, triggerInteraction, radius);
}

bool Physics_INTERNAL_CALL_CheckCapsule(const Vector3f* start, const Vector3f* end, float radius, int32_t layerMask, int32_t triggerInteraction)
{
    const Vector3f a = *start, b = *end;
    return GetPhysicsQueries().CheckCapsule(a, b, layerMask, triggerInteraction, radius);
}

bool Physics_INTERNAL_CALL_CheckBox(const Vector3f* center, const Vector3f* halfExtents, const Quaternionf* orientation, int32_t layerMask,
    int32_t triggerInteraction)
{
    return GetPhysicsQueries().CheckBox(*center, *halfExtents, *orientation, layerMask, triggerInteraction);
}

ManagedArrayPtr Physics_INTERNAL_CALL_OverlapSphere(const Vector3f* position, float radius, int32_t layerMask, int32_t triggerInteraction)
{
    // The query yields native pointers, and CreateManagedColliderArray turns each into its
    // wrapper. No colliders gives an array of length 0.
    const std::vector<Collider*>& colliders = GetPhysicsQueries().OverlapSphere(*position, layerMask, triggerInteraction, radius);
    return CreateManagedColliderArray(colliders.data(), colliders.size());
}

ManagedArrayPtr Physics_INTERNAL_CALL_OverlapBox(const Vector3f* center, const Vector3f* halfExtents, const Quaternionf* orientation,
    int32_t layerMask, int32_t triggerInteraction)
{
    const std::vector<Collider*>& colliders = GetPhysicsQueries().OverlapBox(*center, *halfExtents, *orientation, layerMask, triggerInteraction);
    return CreateManagedColliderArray(colliders.data(), colliders.size());
}

ManagedArrayPtr Physics_INTERNAL_CALL_OverlapCapsule(const Vector3f* point0, const Vector3f* point1, float radius, int32_t layerMask,
    int32_t triggerInteraction)
{
    // As with the sphere, the radius moves from before the mask to the end.
    const std::vector<Collider*>& colliders = GetPhysicsQueries().OverlapCapsule(*point0, *point1, layerMask, triggerInteraction, radius);
    return CreateManagedColliderArray(colliders.data(), colliders.size());
}

// The caller-buffer overlaps: one temporary pointer array of the buffer's length.
template<class Query>
int32_t FillColliderBuffer(ManagedArrayPtr results, Query&& query)
{
    const int32_t capacity = scripting::GetArrayLength(results);
    // Unlike FillHitBuffer, an empty array still runs the query, with a null buffer and capacity
    // 0, and returns its answer. A query passed in must therefore accept a null buffer.
    if (capacity == 0)
        return query(nullptr, 0);
    // Native pointers cannot be written into the managed array itself, whose elements are object
    // references, so they are gathered here first. A results array of 16 needs 128 bytes with
    // 8-byte pointers.
    Collider** colliders = static_cast<Collider**>(
        MallocWithLabel(sizeof(Collider*) * size_t(capacity), alignof(Collider*), kMemTempAlloc, 0, __FILE__, __LINE__));
    // A failed allocation is reported as 0 colliders, which a script cannot tell from an empty
    // result.
    if (colliders == nullptr)
        return 0;
    const int32_t count = query(colliders, capacity);
    // Each pointer is wrapped and stored through the scripting call. Elements from count on keep
    // what they held before, so the count bounds what a script may read.
    for (int32_t i = 0; i < count; ++i)
        scripting::SetArrayObjectElement(results, i, Wrap(colliders[i]));
    // Freed by hand with the label it was allocated under; no owning object does it, so a return
    // added above this line has to free it as well.
    FreeWithLabel(colliders, kMemTempAlloc);
    return count;
}

int32_t Physics_INTERNAL_CALL_OverlapSphereNonAlloc(const Vector3f* position, ManagedArrayPtr results, float radius, int32_t layerMask,
    int32_t triggerInteraction)
{
    const Vector3f p = *position;
    // Capturing by reference is fine because FillColliderBuffer calls the lambda before returning
    // and does not keep it. Being a template, it accepts a capturing lambda and needs no context
    // struct.
    return FillColliderBuffer(results, [&](Collider** buffer, int32_t capacity) {
        return GetPhysicsQueries().OverlapSphereNonAlloc(p, buffer, capacity, layerMask, triggerInteraction, radius);
    });
}

int32_t Physics_INTERNAL_CALL_OverlapBoxNonAlloc(const Vector3f* center, const Vector3f* halfExtents, ManagedArrayPtr results,
    const Quaternionf* orientation, int32_t layerMask, int32_t triggerInteraction)
{
    // Both are Vector3f and must stay in this order, since the query tells centre from half
    // extents by position alone.
    const Vector3f c = *center, h = *halfExtents;
    const Quaternionf q = *orientation;
    return FillColliderBuffer(results, [&](Collider** buffer, int32_t capacity) {
        return GetPhysicsQueries().OverlapBoxNonAlloc(c, h, q, buffer, capacity, layerMask, triggerInteraction);
    });
}

int32_t Physics_INTERNAL_CALL_OverlapCapsuleNonAlloc(const Vector3f* point0, const Vector3f* point1, ManagedArrayPtr results, float radius,
    int32_t layerMask, int32_t triggerInteraction)
{
    const Vector3f a = *point0, b = *point1;
    return FillColliderBuffer(results, [&](Collider** buffer, int32_t capacity) {
        // The query takes the two points first, then the buffer, and the radius last.
        return GetPhysicsQueries().OverlapCapsuleNonAlloc(a, b, buffer, capacity, layerMask, triggerInteraction, radius);
    });
}

bool Physics_INTERNAL_CALL_ComputePenetration(ManagedObjectPtr colliderA, const Vector3f* positionA, const Quaternionf* rotationA,
    ManagedObjectPtr colliderB, const Vector3f* positionB, const Quaternionf* rotationB, Vector3f* direction, float* distance)
{
    // NativeOrNull is used so that a missing collider raises an exception naming the argument. A
    // is tested before B, so with both missing the script hears of colliderA.
    Collider* a = NativeOrNull<Collider>(colliderA);
    if (a == nullptr)
        scripting::RaiseArgumentNullException("colliderA");
    Collider* b = NativeOrNull<Collider>(colliderB);
    if (b == nullptr)
        scripting::RaiseArgumentNullException("colliderB");
    // Both pointers are non-null by now, because raising does not return. Direction and distance
    // are written through the caller's addresses, and the bool is the query's own answer.
    return GetPhysicsQueries().ComputePenetration(*a, *positionA, *rotationA, *b, *positionB, *rotationB, *direction, *distance);
}

void Physics_INTERNAL_CALL_ClosestPoint(const Vector3f* point, ManagedObjectPtr collider, const Vector3f* position,
    const Quaternionf* rotation, Vector3f* result)
{
    // The same null rule as in ComputePenetration. The point comes first from the script but goes
    // last to the query; position and point are both Vector3f, so a mix-up would compile.
    Collider* native = NativeOrNull<Collider>(collider);
    if (native == nullptr)
        scripting::RaiseArgumentNullException("collider");
    *result = GetPhysicsQueries().ClosestPoint(*native, *position, *rotation, *point);
}

// A missing collider does not raise here: the pointer is handed on even when null, and the
// helper's result is written to the caller's address whatever it is.
void RaycastHit_INTERNAL_CALL_CalculateRaycastTexCoord(Vector2f* result, ManagedObjectPtr collider, const Vector2f* barycentric,
    const Vector3f* point, int32_t faceIndex, int32_t textureChannel)
{
    const Vector2f coordinate = *barycentric;
    *result = CalculateRaycastTexCoord(NativeOrNull<Collider>(collider), coordinate, *point, faceIndex, textureChannel);
}

// Builds the managed name and the function name from one word: Simulate gives
// "QuarnEngine.Physics::Simulate" and Physics_Simulate. The entries have one common type although
// the signatures differ, so a mismatch with the managed declaration is not caught when compiling.
#define QUARN_PHYSICS_CALL(name) {"QuarnEngine.Physics::" #name, Fn(Physics_##name)}
const InternalCallEntry kPhysicsCalls[] = {
    QUARN_PHYSICS_CALL(INTERNAL_get_gravity),
    QUARN_PHYSICS_CALL(INTERNAL_set_gravity),
    QUARN_PHYSICS_CALL(get_defaultContactOffset),
    QUARN_PHYSICS_CALL(set_defaultContactOffset),
    QUARN_PHYSICS_CALL(get_bounceThreshold),
    QUARN_PHYSICS_CALL(set_bounceThreshold),
    QUARN_PHYSICS_CALL(get_sleepThreshold),
    QUARN_PHYSICS_CALL(set_sleepThreshold),
    QUARN_PHYSICS_CALL(get_sleepVelocity),
    QUARN_PHYSICS_CALL(set_sleepVelocity),
    QUARN_PHYSICS_CALL(get_sleepAngularVelocity),
    QUARN_PHYSICS_CALL(set_sleepAngularVelocity),
    QUARN_PHYSICS_CALL(get_defaultSolverIterations),
    QUARN_PHYSICS_CALL(set_defaultSolverIterations),
    QUARN_PHYSICS_CALL(get_defaultSolverVelocityIterations),
    QUARN_PHYSICS_CALL(set_defaultSolverVelocityIterations),
    QUARN_PHYSICS_CALL(get_queriesHitTriggers),
    QUARN_PHYSICS_CALL(set_queriesHitTriggers),
    QUARN_PHYSICS_CALL(get_queriesHitBackfaces),
    QUARN_PHYSICS_CALL(set_queriesHitBackfaces),
    QUARN_PHYSICS_CALL(get_autoSimulation),
    QUARN_PHYSICS_CALL(set_autoSimulation),
    QUARN_PHYSICS_CALL(get_autoSyncTransforms),
    QUARN_PHYSICS_CALL(set_autoSyncTransforms),
    QUARN_PHYSICS_CALL(get_interCollisionDistance),
    QUARN_PHYSICS_CALL(set_interCollisionDistance),
    QUARN_PHYSICS_CALL(get_interCollisionStiffness),
    QUARN_PHYSICS_CALL(set_interCollisionStiffness),
    QUARN_PHYSICS_CALL(get_interCollisionSettingsToggle),
    QUARN_PHYSICS_CALL(set_interCollisionSettingsToggle),
    QUARN_PHYSICS_CALL(get_minPenetrationForPenalty),
    QUARN_PHYSICS_CALL(set_minPenetrationForPenalty),
    QUARN_PHYSICS_CALL(get_maxAngularVelocity),
    QUARN_PHYSICS_CALL(set_maxAngularVelocity),
    QUARN_PHYSICS_CALL(get_penetrationPenaltyForce),
    QUARN_PHYSICS_CALL(set_penetrationPenaltyForce),
    QUARN_PHYSICS_CALL(Simulate),
    QUARN_PHYSICS_CALL(SyncTransforms),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_RebuildBroadphaseRegions),
    QUARN_PHYSICS_CALL(IgnoreLayerCollision),
    QUARN_PHYSICS_CALL(GetIgnoreLayerCollision),
    QUARN_PHYSICS_CALL(IgnoreCollision),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_Internal_Raycast),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_Internal_RaycastTest),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_RaycastAll),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_RaycastNonAlloc),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_Internal_BoxCast),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_BoxCastAll),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_BoxCastNonAlloc),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_Internal_CapsuleCast),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_CapsuleCastAll),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_CapsuleCastNonAlloc),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_CheckSphere),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_CheckCapsule),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_CheckBox),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_OverlapSphere),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_OverlapBox),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_OverlapCapsule),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_OverlapSphereNonAlloc),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_OverlapBoxNonAlloc),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_OverlapCapsuleNonAlloc),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_ComputePenetration),
    QUARN_PHYSICS_CALL(INTERNAL_CALL_ClosestPoint),
    {"QuarnEngine.RaycastHit::INTERNAL_CALL_CalculateRaycastTexCoord", Fn(RaycastHit_INTERNAL_CALL_CalculateRaycastTexCoord)},
};
#undef QUARN_PHYSICS_CALL
// The 63 are 36 setting accessors, 6 for stepping and ignoring, 10 casts, 3 checks, 6 overlaps,
// and the penetration and closest-point calls. Adding a binding means raising the number and the
// text together.
static_assert(sizeof(kPhysicsCalls) / sizeof(kPhysicsCalls[0]) == 64, "63 calls of Physics and one of RaycastHit");
} // namespace

const InternalCallEntry* PhysicsClassCalls(size_t& count)
{
    // An out parameter because the returned pointer carries no length; the number is entries, not
    // bytes.
    count = sizeof(kPhysicsCalls) / sizeof(kPhysicsCalls[0]);
    // Points at static storage owned by this file, valid for as long as the module is loaded.
    return kPhysicsCalls;
}
} // namespace physics::bindings

// The native side of QuarnEngine.Physics2D's settings and world calls: the solver
// iterations, gravity, the query and callback switches, the contact offset, stepping
// by hand, the transform sync, ignored pairs and layers, and the touching tests.
#include "artifacts/generated/common/modules/physics2d/Physics2DBindingSupport_local.h"
#include "artifacts/generated/common/modules/physics2d/Physics2DClassBindings.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"

using namespace physics2d_binding;

namespace
{
namespace Physics2DCalls
{
// Without the settings manager (a player without 2D settings data) the getters
// answer their type's zero and the setters do nothing.
template<class T>
T Read(T (Physics2DSettings::*getter)() const)
{
    // The settings pointer is looked up again for each read and not kept between calls, so a
    // getter follows the manager as it is at that moment.
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // The brackets around settings->*getter are required, because the call operator binds tighter
    // than ->*. T() is value-initialised, so the fallback is 0, false or 0.0f and not an
    // indeterminate value.
    return settings != nullptr ? (settings->*getter)() : T();
}


// T is deduced from the return type of the member function passed in, so one template serves the
// int, bool and float settings. A stored 8 comes back as 8; with no settings the answer is
// int32_t(), which is 0.
int32_t get_velocityIterations() { return Read(&Physics2DSettings::GetVelocityIterations); }
void set_velocityIterations(int32_t value)
{
    // The value is handed on as it came: zero and negative counts also reach
    // SetVelocityIterations, so a limit on the range has to be applied there and not in this
    // layer.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetVelocityIterations(value);
}
int32_t get_positionIterations() { return Read(&Physics2DSettings::GetPositionIterations); }
void set_positionIterations(int32_t value)
{
    // Not clamped here either. The two iteration counts are written independently, so setting one
    // leaves the other to its own call.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetPositionIterations(value);
}
bool get_queriesHitTriggers() { return Read(&Physics2DSettings::GetQueriesHitTriggers); }
// The flag arrives as a ManagedBool and not a C++ bool, and the comparison with 0 normalises it: 0
// gives false, while 1 or another nonzero value such as 2 gives true.
void set_queriesHitTriggers(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetQueriesHitTriggers(value != 0);
}
// A false answer is ambiguous for the caller: the switch may be off, or there may be no settings
// to read it from.
bool get_queriesStartInColliders() { return Read(&Physics2DSettings::GetQueriesStartInColliders); }
void set_queriesStartInColliders(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetQueriesStartInColliders(value != 0);
}
bool get_changeStopsCallbacks() { return Read(&Physics2DSettings::GetChangeStopsCallbacks); }
void set_changeStopsCallbacks(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetChangeStopsCallbacks(value != 0);
}
bool get_callbacksOnDisable() { return Read(&Physics2DSettings::GetCallbacksOnDisable); }
void set_callbacksOnDisable(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetCallbacksOnDisable(value != 0);
}
bool get_autoSyncTransforms() { return Read(&Physics2DSettings::GetAutoSyncTransforms); }
void set_autoSyncTransforms(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetAutoSyncTransforms(value != 0);
}
// Reads false when there are no settings, the same answer as for a project that steps its physics
// by hand through Simulate.
bool get_autoSimulation() { return Read(&Physics2DSettings::GetAutoSimulation); }
void set_autoSimulation(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetAutoSimulation(value != 0);
}
float get_defaultContactOffset() { return Read(&Physics2DSettings::GetDefaultContactOffset); }
// The float goes through unchecked, so a negative number or a NaN from a script reaches
// SetDefaultContactOffset unchanged.
void set_defaultContactOffset(float value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetDefaultContactOffset(value);
}

// The vector is returned through a pointer supplied by the caller, and it is written on both
// paths, so the caller's variable holds (0, 0) and not stale data when there are no settings. The
// pointer itself is not tested and must be valid.
void get_gravity_Injected(Vector2f* out)
{
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    *out = settings != nullptr ? settings->GetGravity() : Vector2f(0.0f, 0.0f);
}
void set_gravity_Injected(const Vector2f* value)
{
    // The vector is read before the settings are looked up, so the pointer must be valid even on a
    // call that ends up changing nothing.
    const Vector2f gravity = *value;
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetGravity(gravity);
}

bool Simulate(float step)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // False has two sources: there is no world manager, or the manager's own Simulate answered
    // false. The step is passed on without a check for zero or negative values.
    return manager != nullptr && manager->Simulate(step);
}

void SyncTransforms()
{
    // Returns nothing, so a script cannot tell a completed sync from a call made while there is no
    // world manager.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->SyncTransforms();
}

void IgnoreCollision(ManagedObjectPtr collider1, ManagedObjectPtr collider2, ManagedBool ignore)
{
    // Both arguments go through Required before the manager is looked up, so they are checked even
    // when there is no world to change. The string is the managed parameter's name and should stay
    // equal to it.
    Collider2D* a = Required<Collider2D>(collider1, "collider1");
    Collider2D* b = Required<Collider2D>(collider2, "collider2");
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->IgnoreCollision(a, b, ignore != 0);
}

// No argument check: a null collider is in no pair.
bool GetIgnoreCollision(ManagedObjectPtr collider1, ManagedObjectPtr collider2)
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // The && stops at a null manager, so the two wrappers are turned into native pointers only
    // when there is a manager to ask. Either pointer may be null, and GetIgnoreCollision has to
    // accept that.
    return manager != nullptr && manager->GetIgnoreCollision(NativeOrNull<Collider2D>(collider1), NativeOrNull<Collider2D>(collider2));
}

void IgnoreLayerCollision_Internal(int32_t layer1, int32_t layer2, ManagedBool ignore)
{
    // The layer numbers are not range-checked here; the settings object receives them as the
    // script gave them.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->IgnoreLayerCollision(layer1, layer2, ignore != 0);
}
bool GetIgnoreLayerCollision_Internal(int32_t layer1, int32_t layer2)
{
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // With no settings the pair counts as not ignored, which agrees with the all-ones mask that
    // GetLayerCollisionMask_Internal gives in the same situation.
    return settings != nullptr && settings->GetIgnoreLayerCollision(layer1, layer2);
}
void SetLayerCollisionMask_Internal(int32_t layer, int32_t mask)
{
    // The cast keeps the 32 bits and only changes how they are read: a script's -1 becomes
    // 0xFFFFFFFF, a mask with every layer bit set.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetLayerCollisionMask(layer, static_cast<uint32_t>(mask));
}
// Every layer collides with every other when there are no settings.
int32_t GetLayerCollisionMask_Internal(int32_t layer)
{
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // The reverse cast of the setter's, so a mask survives the round trip: 0xFFFFFFFE, all layers
    // but layer 0, is returned to the script as -2.
    return settings != nullptr ? static_cast<int32_t>(settings->GetLayerCollisionMask(layer)) : -1;
}

bool IsTouching(ManagedObjectPtr collider1, ManagedObjectPtr collider2)
{
    // Unlike GetIgnoreCollision, this test puts both colliders through Required, and does so
    // before it asks for the manager.
    const Collider2D* a = Required<Collider2D>(collider1, "collider1");
    const Collider2D* b = Required<Collider2D>(collider2, "collider2");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->IsTouching(a, b);
}

bool IsTouching_TwoCollidersWithFilter_Injected(ManagedObjectPtr collider1, ManagedObjectPtr collider2, const QueryFilter2D* filter)
{
    const Collider2D* a = Required<Collider2D>(collider1, "collider1");
    const Collider2D* b = Required<Collider2D>(collider2, "collider2");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // The filter is dereferenced only once a manager has been found, and without a null test, so
    // the caller must pass a valid pointer.
    return manager != nullptr && manager->IsTouchingFiltered(a, b, *filter);
}

// One collider against whatever the filter lets through, where the version above asks about one
// particular pair.
bool IsTouching_SingleColliderWithFilter_Injected(ManagedObjectPtr collider, const QueryFilter2D* filter)
{
    const Collider2D* a = Required<Collider2D>(collider, "collider");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->IsTouchingAnyFiltered(a, *filter);
}

bool IsTouchingLayers(ManagedObjectPtr collider, int32_t layerMask)
{
    const Collider2D* a = Required<Collider2D>(collider, "collider");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // The mask stays a signed int32_t here, without the cast to uint32_t that
    // SetLayerCollisionMask_Internal makes.
    return manager != nullptr && manager->IsTouchingLayers(a, layerMask);
}

// Each row ties a managed method's full name to its native body. The compiler cannot check the
// text, so a renamed managed method needs its row changed by hand. The native names are all
// distinct, with no overloads, so each Fn argument names exactly one function; the filtered
// touching tests therefore carry longer names than plain IsTouching.
const CallEntry kPhysics2DCalls[] = {
    {"QuarnEngine.Physics2D::get_velocityIterations", Fn(get_velocityIterations)},
    {"QuarnEngine.Physics2D::set_velocityIterations", Fn(set_velocityIterations)},
    {"QuarnEngine.Physics2D::get_positionIterations", Fn(get_positionIterations)},
    {"QuarnEngine.Physics2D::set_positionIterations", Fn(set_positionIterations)},
    {"QuarnEngine.Physics2D::get_gravity_Injected", Fn(get_gravity_Injected)},
    {"QuarnEngine.Physics2D::set_gravity_Injected", Fn(set_gravity_Injected)},
    {"QuarnEngine.Physics2D::get_queriesHitTriggers", Fn(get_queriesHitTriggers)},
    {"QuarnEngine.Physics2D::set_queriesHitTriggers", Fn(set_queriesHitTriggers)},
    {"QuarnEngine.Physics2D::get_queriesStartInColliders", Fn(get_queriesStartInColliders)},
    {"QuarnEngine.Physics2D::set_queriesStartInColliders", Fn(set_queriesStartInColliders)},
    {"QuarnEngine.Physics2D::get_changeStopsCallbacks", Fn(get_changeStopsCallbacks)},
    {"QuarnEngine.Physics2D::set_changeStopsCallbacks", Fn(set_changeStopsCallbacks)},
    {"QuarnEngine.Physics2D::get_callbacksOnDisable", Fn(get_callbacksOnDisable)},
    {"QuarnEngine.Physics2D::set_callbacksOnDisable", Fn(set_callbacksOnDisable)},
    {"QuarnEngine.Physics2D::get_autoSyncTransforms", Fn(get_autoSyncTransforms)},
    {"QuarnEngine.Physics2D::set_autoSyncTransforms", Fn(set_autoSyncTransforms)},
    {"QuarnEngine.Physics2D::get_autoSimulation", Fn(get_autoSimulation)},
    {"QuarnEngine.Physics2D::set_autoSimulation", Fn(set_autoSimulation)},
    {"QuarnEngine.Physics2D::get_defaultContactOffset", Fn(get_defaultContactOffset)},
    {"QuarnEngine.Physics2D::set_defaultContactOffset", Fn(set_defaultContactOffset)},
    {"QuarnEngine.Physics2D::Simulate", Fn(Simulate)},
    {"QuarnEngine.Physics2D::SyncTransforms", Fn(SyncTransforms)},
    {"QuarnEngine.Physics2D::IgnoreCollision", Fn(IgnoreCollision)},
    {"QuarnEngine.Physics2D::GetIgnoreCollision", Fn(GetIgnoreCollision)},
    {"QuarnEngine.Physics2D::IgnoreLayerCollision_Internal", Fn(IgnoreLayerCollision_Internal)},
    {"QuarnEngine.Physics2D::GetIgnoreLayerCollision_Internal", Fn(GetIgnoreLayerCollision_Internal)},
    {"QuarnEngine.Physics2D::SetLayerCollisionMask_Internal", Fn(SetLayerCollisionMask_Internal)},
    {"QuarnEngine.Physics2D::GetLayerCollisionMask_Internal", Fn(GetLayerCollisionMask_Internal)},
    {"QuarnEngine.Physics2D::IsTouching", Fn(IsTouching)},
    {"QuarnEngine.Physics2D::IsTouching_TwoCollidersWithFilter_Injected", Fn(IsTouching_TwoCollidersWithFilter_Injected)},
    {"QuarnEngine.Physics2D::IsTouching_SingleColliderWithFilter_Injected", Fn(IsTouching_SingleColliderWithFilter_Injected)},
    {"QuarnEngine.Physics2D::IsTouchingLayers", Fn(IsTouchingLayers)},
};
} // namespace Physics2DCalls
} // namespace

// The bodies and the table sit in an unnamed namespace and cannot be named from other source
// files; this function has external linkage and is the way in to them.
void RegisterBindings_Physics2D()
{
    // The array is passed without a count and has no end marker, so a new row needs no other edit
    // here.
    RegisterTable(Physics2DCalls::kPhysics2DCalls);
}

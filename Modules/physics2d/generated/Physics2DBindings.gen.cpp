// The native side of QuarnEngine.Physics2D's settings and world calls: the solver
// iterations, gravity, the query and callback switches, the solver tolerances and the
// contact offset, the debug display values, stepping by hand, the transform sync,
// ignored pairs and layers, the touching tests and the distance of two colliders.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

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
    // Fetched anew on each call and never kept, so a settings manager that appears or goes away
    // between two script calls is noticed by the next one.
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // T() is 0 for the iteration counts, false for the switches and 0.0f for the tolerances. A
    // script cannot tell such a zero from a stored one.
    return settings != nullptr ? (settings->*getter)() : T();
}

// T is deduced from the setter and from the value, and both must give the same type: a setter
// taking float needs a float argument, and passing an int would not compile.
template<class T>
void Write(void (Physics2DSettings::*setter)(T), T value)
{
    // Without settings the value is dropped without an error. Setting timeToSleep to 0.5 and
    // reading it back then gives 0, because Read finds no settings either.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        (settings->*setter)(value);
}

// The return type picks nothing here; T comes from the getter's own signature, so a getter of
// another type would be converted on return.
int32_t get_velocityIterations() { return Read(&Physics2DSettings::GetVelocityIterations); }
void set_velocityIterations(int32_t value)
{
    // The count is passed on as the script gave it. Any limit on zero or negative counts has to
    // come from the native setter.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetVelocityIterations(value);
}
int32_t get_positionIterations() { return Read(&Physics2DSettings::GetPositionIterations); }
void set_positionIterations(int32_t value)
{
    // Same rule as for the velocity iterations: no range check on this side, and no effect without
    // settings.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetPositionIterations(value);
}
// Without settings this reads false, which means only that there is nothing to read, not that a
// script switched it off.
bool get_queriesHitTriggers() { return Read(&Physics2DSettings::GetQueriesHitTriggers); }
void set_queriesHitTriggers(ManagedBool value)
{
    // The comparison turns the managed value into a real bool: 0 gives false, and any other value,
    // such as 1 or 2, gives true.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetQueriesHitTriggers(value != 0);
}
bool get_queriesStartInColliders() { return Read(&Physics2DSettings::GetQueriesStartInColliders); }
void set_queriesStartInColliders(ManagedBool value)
{
    // Goes through the native setter and not straight to a field, unlike the display flags further
    // down, so whatever the setter does besides storing still happens.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetQueriesStartInColliders(value != 0);
}
bool get_changeStopsCallbacks() { return Read(&Physics2DSettings::GetChangeStopsCallbacks); }
void set_changeStopsCallbacks(ManagedBool value)
{
    // The conversion to bool happens inside the if, so without settings the argument is not looked
    // at.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetChangeStopsCallbacks(value != 0);
}
bool get_callbacksOnDisable() { return Read(&Physics2DSettings::GetCallbacksOnDisable); }
void set_callbacksOnDisable(ManagedBool value)
{
    // The new state is only handed to the settings here; no collider or world is visited by this
    // call.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetCallbacksOnDisable(value != 0);
}
// Concerns the automatic sync only. SyncTransforms below can be called by hand whatever this
// switch says, since it does not look at it.
bool get_autoSyncTransforms() { return Read(&Physics2DSettings::GetAutoSyncTransforms); }
void set_autoSyncTransforms(ManagedBool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetAutoSyncTransforms(value != 0);
}
// Reads false when there are no settings, so a script that steps by hand whenever this is false
// will then call Simulate, which needs the world manager and not the settings.
bool get_autoSimulation() { return Read(&Physics2DSettings::GetAutoSimulation); }
void set_autoSimulation(ManagedBool value)
{
    // Simulate below does not test this switch itself; it passes its step straight to the world
    // manager.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetAutoSimulation(value != 0);
}
// This and the other float tolerances go through Read and Write, so they share one rule for
// missing settings. Values are passed on without a range check here.
float get_velocityThreshold() { return Read(&Physics2DSettings::GetVelocityThreshold); }
void set_velocityThreshold(float value) { Write(&Physics2DSettings::SetVelocityThreshold, value); }
float get_maxLinearCorrection() { return Read(&Physics2DSettings::GetMaxLinearCorrection); }
void set_maxLinearCorrection(float value) { Write(&Physics2DSettings::SetMaxLinearCorrection, value); }
float get_maxAngularCorrection() { return Read(&Physics2DSettings::GetMaxAngularCorrection); }
// Linear and angular limits have setters of the same type, so pairing a call with the wrong one
// would compile. Keep the name in the function and in the member pointer alike.
void set_maxAngularCorrection(float value) { Write(&Physics2DSettings::SetMaxAngularCorrection, value); }
float get_maxTranslationSpeed() { return Read(&Physics2DSettings::GetMaxTranslationSpeed); }
void set_maxTranslationSpeed(float value) { Write(&Physics2DSettings::SetMaxTranslationSpeed, value); }
float get_maxRotationSpeed() { return Read(&Physics2DSettings::GetMaxRotationSpeed); }
void set_maxRotationSpeed(float value) { Write(&Physics2DSettings::SetMaxRotationSpeed, value); }
float get_defaultContactOffset() { return Read(&Physics2DSettings::GetDefaultContactOffset); }
void set_defaultContactOffset(float value)
{
    // Written out instead of using Write, with the same outcome: the setter runs when settings
    // exist, and otherwise nothing happens.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetDefaultContactOffset(value);
}
float get_baumgarteScale() { return Read(&Physics2DSettings::GetBaumgarteScale); }
void set_baumgarteScale(float value) { Write(&Physics2DSettings::SetBaumgarteScale, value); }
// The script name shortens what the native accessor spells out as TimeOfImpact. It is a separate
// value from baumgarteScale, with its own getter and setter.
float get_baumgarteTOIScale() { return Read(&Physics2DSettings::GetBaumgarteTimeOfImpactScale); }
void set_baumgarteTOIScale(float value) { Write(&Physics2DSettings::SetBaumgarteTimeOfImpactScale, value); }
float get_timeToSleep() { return Read(&Physics2DSettings::GetTimeToSleep); }
void set_timeToSleep(float value) { Write(&Physics2DSettings::SetTimeToSleep, value); }
float get_linearSleepTolerance() { return Read(&Physics2DSettings::GetLinearSleepTolerance); }
void set_linearSleepTolerance(float value) { Write(&Physics2DSettings::SetLinearSleepTolerance, value); }
float get_angularSleepTolerance() { return Read(&Physics2DSettings::GetAngularSleepTolerance); }
void set_angularSleepTolerance(float value) { Write(&Physics2DSettings::SetAngularSleepTolerance, value); }

// The debug display values live on the settings as plain fields.
Physics2DSettings* DisplaySettings()
{
    // One place to fetch the settings for the display members. It can return null, so the users
    // below test it before reading or writing a field.
    return GetPhysics2DSettingsOrNull();
}
// Makes a getter and setter pair from one field name. The name is pasted into both function names
// and is also used as the field itself, so the field on the settings must be spelled exactly like
// the script property. Without settings the getter gives false and the setter does nothing.
#define QUARN_DISPLAY_FLAG(name)                                                                                        \
    bool get_##name()                                                                                                   \
    {                                                                                                                   \
        const Physics2DSettings* settings = DisplaySettings();                                                          \
        return settings != nullptr && settings->name;                                                                   \
    }                                                                                                                   \
    void set_##name(ManagedBool value)                                                                                  \
    {                                                                                                                   \
        if (Physics2DSettings* settings = DisplaySettings())                                                            \
            settings->name = value != 0;                                                                                \
    }
// Expands to get_alwaysShowColliders and set_alwaysShowColliders, which read and write
// settings->alwaysShowColliders. The table below names these functions, though a text search for
// their definitions finds only this line.
QUARN_DISPLAY_FLAG(alwaysShowColliders)
QUARN_DISPLAY_FLAG(showColliderSleep)
QUARN_DISPLAY_FLAG(showColliderContacts)
QUARN_DISPLAY_FLAG(showColliderAABB)
#undef QUARN_DISPLAY_FLAG
float get_contactArrowScale()
{
    // Reads the field directly, but the matching setter goes through SetContactArrowScale, so a
    // value read back is whatever that setter chose to store.
    const Physics2DSettings* settings = DisplaySettings();
    return settings != nullptr ? settings->contactArrowScale : 0.0f;
}
void set_contactArrowScale(float value) { Write(&Physics2DSettings::SetContactArrowScale, value); }
// The colour version of the flag macro: colours cross by pointer, so the functions end in
// _Injected. The getter fills out in both cases, with all four channels 0 when there are no
// settings. The setter copies the colour before it looks for settings, so value must be readable
// even when nothing is stored.
#define QUARN_DISPLAY_COLOR(name)                                                                                       \
    void get_##name##_Injected(ColorRGBA* out)                                                                          \
    {                                                                                                                   \
        const Physics2DSettings* settings = DisplaySettings();                                                          \
        *out = settings != nullptr ? settings->name : ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f};                                 \
    }                                                                                                                   \
    void set_##name##_Injected(const ColorRGBA* value)                                                                  \
    {                                                                                                                   \
        const ColorRGBA color = *value;                                                                                 \
        if (Physics2DSettings* settings = DisplaySettings())                                                            \
            settings->name = color;                                                                                     \
    }
// Expands to get_colliderAwakeColor_Injected and set_colliderAwakeColor_Injected. The macro is
// undefined again after the last use, so a new colour has to be added inside this group.
QUARN_DISPLAY_COLOR(colliderAwakeColor)
QUARN_DISPLAY_COLOR(colliderAsleepColor)
QUARN_DISPLAY_COLOR(colliderContactColor)
QUARN_DISPLAY_COLOR(colliderAABBColor)
#undef QUARN_DISPLAY_COLOR

void get_gravity_Injected(Vector2f* out)
{
    // The zero vector is spelled out for missing settings, so out is written on both paths and the
    // script never sees leftover memory.
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    *out = settings != nullptr ? settings->GetGravity() : Vector2f(0.0f, 0.0f);
}
void set_gravity_Injected(const Vector2f* value)
{
    // Copied before the settings are looked up, so the setter works on a local vector and not on
    // the script's memory.
    const Vector2f gravity = *value;
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetGravity(gravity);
}

bool Simulate(float step)
{
    // Stepping depends on the world manager alone; the settings are not consulted here.
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // False covers two cases: there is no world manager, or the manager itself answered false. The
    // step is passed on unchanged, zero and negative values included.
    return manager != nullptr && manager->Simulate(step);
}

void SyncTransforms()
{
    // Without a world manager there are no worlds to bring up to date, so the call does nothing.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->SyncTransforms();
}

void IgnoreCollision(ManagedObjectPtr collider1, ManagedObjectPtr collider2, ManagedBool ignore)
{
    // The arguments are checked in order, before the manager is fetched. With both null the
    // exception names collider1, and a null argument raises even when there is no world manager.
    Collider2D* a = Required<Collider2D>(collider1, "collider1");
    Collider2D* b = Required<Collider2D>(collider2, "collider2");
    // a or b can still be null here, since a wrapper whose collider is gone passes the check
    // above. The manager therefore has to cope with null colliders.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->IgnoreCollision(a, b, ignore != 0);
}

// No argument check: a null collider is in no pair.
bool GetIgnoreCollision(ManagedObjectPtr collider1, ManagedObjectPtr collider2)
{
    // Differs from IgnoreCollision on purpose of its contract: null arguments go on as null
    // instead of raising, and without a manager the pair counts as not ignored.
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->GetIgnoreCollision(NativeOrNull<Collider2D>(collider1), NativeOrNull<Collider2D>(collider2));
}

void IgnoreLayerCollision_Internal(int32_t layer1, int32_t layer2, ManagedBool ignore)
{
    // Layer pairs are kept in the settings, while single collider pairs go to the world manager,
    // so the two ways of ignoring depend on different managers being present. Layer numbers are
    // passed on as given.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->IgnoreLayerCollision(layer1, layer2, ignore != 0);
}
bool GetIgnoreLayerCollision_Internal(int32_t layer1, int32_t layer2)
{
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // Without settings no pair is ignored, which agrees with GetLayerCollisionMask_Internal giving
    // a full mask in that case.
    return settings != nullptr && settings->GetIgnoreLayerCollision(layer1, layer2);
}
void SetLayerCollisionMask_Internal(int32_t layer, int32_t mask)
{
    // The cast keeps the bits and changes only how they are read: a script mask of -1 arrives as
    // 0xFFFFFFFF, with all 32 bits set, and 0 arrives as no bits at all.
    if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
        settings->SetLayerCollisionMask(layer, static_cast<uint32_t>(mask));
}
// Every layer collides with every other when there are no settings.
int32_t GetLayerCollisionMask_Internal(int32_t layer)
{
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    // The way back from unsigned to the script's int: a full mask of 0xFFFFFFFF comes out as -1,
    // the same value that is returned when there are no settings.
    return settings != nullptr ? static_cast<int32_t>(settings->GetLayerCollisionMask(layer)) : -1;
}

bool IsTouching(ManagedObjectPtr collider1, ManagedObjectPtr collider2)
{
    // Both arguments are checked before the manager is asked for, so a null collider raises
    // instead of quietly reading as not touching.
    const Collider2D* a = Required<Collider2D>(collider1, "collider1");
    const Collider2D* b = Required<Collider2D>(collider2, "collider2");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // A destroyed collider reaches the manager as null. Without a manager nothing touches.
    return manager != nullptr && manager->IsTouching(a, b);
}

bool IsTouching_TwoCollidersWithFilter_Injected(ManagedObjectPtr collider1, ManagedObjectPtr collider2, const QueryFilter2D* filter)
{
    const Collider2D* a = Required<Collider2D>(collider1, "collider1");
    const Collider2D* b = Required<Collider2D>(collider2, "collider2");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // The filter is dereferenced only after the manager test, because && stops at the first false.
    // The filter pointer has no check of its own.
    return manager != nullptr && manager->IsTouchingFiltered(a, b, *filter);
}

bool IsTouching_SingleColliderWithFilter_Injected(ManagedObjectPtr collider, const QueryFilter2D* filter)
{
    // The parameter is called collider here, not collider1, and the name in the exception has to
    // follow the managed signature.
    const Collider2D* a = Required<Collider2D>(collider, "collider");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // Asks about contact with any collider that passes the filter, where the two-collider form
    // asks about one given partner.
    return manager != nullptr && manager->IsTouchingAnyFiltered(a, *filter);
}

bool IsTouchingLayers(ManagedObjectPtr collider, int32_t layerMask)
{
    const Collider2D* a = Required<Collider2D>(collider, "collider");
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // The mask stays a signed int on this path, unlike SetLayerCollisionMask_Internal, which
    // converts it to unsigned.
    return manager != nullptr && manager->IsTouchingLayers(a, layerMask);
}

// No settings are read: a collider whose native object is gone measures nothing (an
// invalid result).
void Distance_Internal_Injected(ManagedObjectPtr colliderA, ManagedObjectPtr colliderB, DistanceResult2D* out)
{
    // Null arguments still raise, naming colliderA or colliderB. Only a wrapper whose collider is
    // gone gets as far as the null tests below.
    const Collider2D* a = Required<Collider2D>(colliderA, "colliderA");
    const Collider2D* b = Required<Collider2D>(colliderB, "colliderB");
    // Distance takes references, so both pointers must be tested before they are dereferenced. If
    // the manager or either collider is missing, out receives a default-constructed result, so it
    // is written on every path that returns.
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    *out = manager != nullptr && a != nullptr && b != nullptr ? manager->GetQueries().Distance(*a, *b) : DistanceResult2D();
}

// Row order has no bearing on the pairing, since each row carries its own name. The accessors made
// by the display macros must be listed here too. A property has two rows, and leaving one out
// breaks just that accessor in script.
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
    {"QuarnEngine.Physics2D::get_velocityThreshold", Fn(get_velocityThreshold)},
    {"QuarnEngine.Physics2D::set_velocityThreshold", Fn(set_velocityThreshold)},
    {"QuarnEngine.Physics2D::get_maxLinearCorrection", Fn(get_maxLinearCorrection)},
    {"QuarnEngine.Physics2D::set_maxLinearCorrection", Fn(set_maxLinearCorrection)},
    {"QuarnEngine.Physics2D::get_maxAngularCorrection", Fn(get_maxAngularCorrection)},
    {"QuarnEngine.Physics2D::set_maxAngularCorrection", Fn(set_maxAngularCorrection)},
    {"QuarnEngine.Physics2D::get_maxTranslationSpeed", Fn(get_maxTranslationSpeed)},
    {"QuarnEngine.Physics2D::set_maxTranslationSpeed", Fn(set_maxTranslationSpeed)},
    {"QuarnEngine.Physics2D::get_maxRotationSpeed", Fn(get_maxRotationSpeed)},
    {"QuarnEngine.Physics2D::set_maxRotationSpeed", Fn(set_maxRotationSpeed)},
    {"QuarnEngine.Physics2D::get_defaultContactOffset", Fn(get_defaultContactOffset)},
    {"QuarnEngine.Physics2D::set_defaultContactOffset", Fn(set_defaultContactOffset)},
    {"QuarnEngine.Physics2D::get_baumgarteScale", Fn(get_baumgarteScale)},
    {"QuarnEngine.Physics2D::set_baumgarteScale", Fn(set_baumgarteScale)},
    {"QuarnEngine.Physics2D::get_baumgarteTOIScale", Fn(get_baumgarteTOIScale)},
    {"QuarnEngine.Physics2D::set_baumgarteTOIScale", Fn(set_baumgarteTOIScale)},
    {"QuarnEngine.Physics2D::get_timeToSleep", Fn(get_timeToSleep)},
    {"QuarnEngine.Physics2D::set_timeToSleep", Fn(set_timeToSleep)},
    {"QuarnEngine.Physics2D::get_linearSleepTolerance", Fn(get_linearSleepTolerance)},
    {"QuarnEngine.Physics2D::set_linearSleepTolerance", Fn(set_linearSleepTolerance)},
    {"QuarnEngine.Physics2D::get_angularSleepTolerance", Fn(get_angularSleepTolerance)},
    {"QuarnEngine.Physics2D::set_angularSleepTolerance", Fn(set_angularSleepTolerance)},
    {"QuarnEngine.Physics2D::get_alwaysShowColliders", Fn(get_alwaysShowColliders)},
    {"QuarnEngine.Physics2D::set_alwaysShowColliders", Fn(set_alwaysShowColliders)},
    {"QuarnEngine.Physics2D::get_showColliderSleep", Fn(get_showColliderSleep)},
    {"QuarnEngine.Physics2D::set_showColliderSleep", Fn(set_showColliderSleep)},
    {"QuarnEngine.Physics2D::get_showColliderContacts", Fn(get_showColliderContacts)},
    {"QuarnEngine.Physics2D::set_showColliderContacts", Fn(set_showColliderContacts)},
    {"QuarnEngine.Physics2D::get_showColliderAABB", Fn(get_showColliderAABB)},
    {"QuarnEngine.Physics2D::set_showColliderAABB", Fn(set_showColliderAABB)},
    {"QuarnEngine.Physics2D::get_contactArrowScale", Fn(get_contactArrowScale)},
    {"QuarnEngine.Physics2D::set_contactArrowScale", Fn(set_contactArrowScale)},
    {"QuarnEngine.Physics2D::get_colliderAwakeColor_Injected", Fn(get_colliderAwakeColor_Injected)},
    {"QuarnEngine.Physics2D::set_colliderAwakeColor_Injected", Fn(set_colliderAwakeColor_Injected)},
    {"QuarnEngine.Physics2D::get_colliderAsleepColor_Injected", Fn(get_colliderAsleepColor_Injected)},
    {"QuarnEngine.Physics2D::set_colliderAsleepColor_Injected", Fn(set_colliderAsleepColor_Injected)},
    {"QuarnEngine.Physics2D::get_colliderContactColor_Injected", Fn(get_colliderContactColor_Injected)},
    {"QuarnEngine.Physics2D::set_colliderContactColor_Injected", Fn(set_colliderContactColor_Injected)},
    {"QuarnEngine.Physics2D::get_colliderAABBColor_Injected", Fn(get_colliderAABBColor_Injected)},
    {"QuarnEngine.Physics2D::set_colliderAABBColor_Injected", Fn(set_colliderAABBColor_Injected)},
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
    {"QuarnEngine.Physics2D::Distance_Internal_Injected", Fn(Distance_Internal_Injected)},
};
} // namespace Physics2DCalls
} // namespace

void RegisterBindings_Physics2D()
{
    // Hands over the settings and world calls only; the casts and overlaps of the same managed
    // class are in the query table and have their own registration.
    RegisterTable(Physics2DCalls::kPhysics2DCalls);
}

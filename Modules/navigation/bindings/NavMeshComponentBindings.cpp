// QuarnEngine.AI.OffMeshLink with OffMeshLinkData (19 calls) and
// QuarnEngine.AI.NavMeshObstacle (21 calls). Instance calls check their managed 'this'
// (the null-object exception for a null or unbound component), then read one field or
// call one operation. Booleans arrive as bytes; vectors travel by pointer.
#include "Modules/navigation/bindings/NavigationBindings.h"

#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/objects/Transform.h"

namespace
{
using binding::Self;

// Gives a reference and raises otherwise, so the one-line link calls below need no null check of
// their own. A new instance call should go through here as well.
OffMeshLink& Link(ManagedObjectPtr self)
{
    return Self<OffMeshLink>(self);
}

// The same gateway for the obstacle calls.
NavMeshObstacle& Obstacle(ManagedObjectPtr self)
{
    return Self<NavMeshObstacle>(self);
}

// Starts from an instance id, not from a component, so there is no managed 'this' to check and
// Link is not used.
ManagedObjectPtr OffMeshLinkData_GetOffMeshLinkInternal(int32_t instanceID)
{
    return binding::WrapInstanceID<OffMeshLink>(instanceID);
}

// The ends are read as Transforms: a stored id naming an object of another class (only a
// damaged file holds one) gives null rather than a wrapper of the wrong class where the
// script's declaration promises a Transform.
ManagedObjectPtr OffMeshLink_get_startTransform(ManagedObjectPtr self) { return binding::Wrap(Link(self).GetStartTransform()); }
ManagedObjectPtr OffMeshLink_get_endTransform(ManagedObjectPtr self) { return binding::Wrap(Link(self).GetEndTransform()); }
// A null or unbound Transform clears the end; the component ignores the same one again.
void OffMeshLink_set_startTransform(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    // The two arguments are treated differently: a bad 'this' raises in Link, while a missing
    // transform merely becomes a null pointer through NativeOrNull.
    Link(self).SetStartTransform(binding::NativeOrNull<Transform>(transform));
}
void OffMeshLink_set_endTransform(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    Link(self).SetEndTransform(binding::NativeOrNull<Transform>(transform));
}
float OffMeshLink_get_costOverride(ManagedObjectPtr self) { return Link(self).GetCostOverride(); }
// The value is handed on as it comes; any limit on it is up to the component.
void OffMeshLink_set_costOverride(ManagedObjectPtr self, float value) { Link(self).SetCostOverride(value); }
bool OffMeshLink_get_biDirectional(ManagedObjectPtr self) { return Link(self).GetBiDirectional(); }
// Comparing with 0 turns the byte into a real bool: 1 and 2 both count as true. The other boolean
// setters of the link and the obstacle do the same.
void OffMeshLink_set_biDirectional(ManagedObjectPtr self, uint8_t value) { Link(self).SetBiDirectional(value != 0); }
bool OffMeshLink_get_activated(ManagedObjectPtr self) { return Link(self).GetActivated(); }
void OffMeshLink_set_activated(ManagedObjectPtr self, uint8_t value) { Link(self).SetActivated(value != 0); }
int32_t OffMeshLink_get_area(ManagedObjectPtr self) { return int32_t(Link(self).GetArea()); }
// The managed int becomes unsigned on the way in and signed again in the getter: 3 stays 3, while
// -1 reaches SetArea as 4294967295.
void OffMeshLink_set_area(ManagedObjectPtr self, int32_t value) { Link(self).SetArea(uint32_t(value)); }
bool OffMeshLink_get_autoUpdatePositions(ManagedObjectPtr self) { return Link(self).GetAutoUpdatePositions(); }
void OffMeshLink_set_autoUpdatePositions(ManagedObjectPtr self, uint8_t value) { Link(self).SetAutoUpdatePositions(value != 0); }
// Scripts can only read this; the table below has no setter for it.
bool OffMeshLink_get_occupied(ManagedObjectPtr self) { return Link(self).IsOccupied(); }
void OffMeshLink_UpdatePositions(ManagedObjectPtr self) { Link(self).UpdatePositions(); }

int32_t NavMeshObstacle_get_shape(ManagedObjectPtr self) { return Obstacle(self).GetShape(); }
// The shape crosses as a plain int in both directions, and no range is checked at this level.
void NavMeshObstacle_set_shape(ManagedObjectPtr self, int32_t value) { Obstacle(self).SetShape(value); }
// The vector is written through the pointer only once Obstacle has accepted 'this', so a raised
// exception leaves the caller's vector unchanged. The size and velocity getters work the same way.
void NavMeshObstacle_get_center(ManagedObjectPtr self, Vector3f* out) { *out = Obstacle(self).GetCenter(); }
void NavMeshObstacle_set_center(ManagedObjectPtr self, const Vector3f* value) { Obstacle(self).SetCenter(*value); }
// The component keeps half sizes.
void NavMeshObstacle_get_size(ManagedObjectPtr self, Vector3f* out) { *out = Obstacle(self).GetSize(); }
// The script's full size is halved here: (2, 4, 6) is handed on as extents (1, 2, 3). The getter
// asks for GetSize and not for the extents, so it needs no factor of its own.
void NavMeshObstacle_set_size(ManagedObjectPtr self, const Vector3f* value) { Obstacle(self).SetExtents(*value * 0.5f); }
float NavMeshObstacle_get_radius(ManagedObjectPtr self) { return Obstacle(self).GetRadius(); }
void NavMeshObstacle_set_radius(ManagedObjectPtr self, float value) { Obstacle(self).SetRadius(value); }
float NavMeshObstacle_get_height(ManagedObjectPtr self) { return Obstacle(self).GetHeight(); }
void NavMeshObstacle_set_height(ManagedObjectPtr self, float value) { Obstacle(self).SetHeight(value); }
void NavMeshObstacle_get_velocity(ManagedObjectPtr self, Vector3f* out) { *out = Obstacle(self).GetVelocity(); }
void NavMeshObstacle_set_velocity(ManagedObjectPtr self, const Vector3f* value) { Obstacle(self).SetVelocity(*value); }
bool NavMeshObstacle_get_carving(ManagedObjectPtr self) { return Obstacle(self).GetCarving(); }
void NavMeshObstacle_set_carving(ManagedObjectPtr self, uint8_t value) { Obstacle(self).SetCarving(value != 0); }
bool NavMeshObstacle_get_carveOnlyStationary(ManagedObjectPtr self) { return Obstacle(self).GetCarveOnlyStationary(); }
void NavMeshObstacle_set_carveOnlyStationary(ManagedObjectPtr self, uint8_t value) { Obstacle(self).SetCarveOnlyStationary(value != 0); }
// This function and the three after it carry the script's property names, not the component's
// shorter ones, because the table macro builds the function name from the property name.
float NavMeshObstacle_get_carvingMoveThreshold(ManagedObjectPtr self) { return Obstacle(self).GetMoveThreshold(); }
void NavMeshObstacle_set_carvingMoveThreshold(ManagedObjectPtr self, float value) { Obstacle(self).SetMoveThreshold(value); }
float NavMeshObstacle_get_carvingTimeToStationary(ManagedObjectPtr self) { return Obstacle(self).GetTimeToStationary(); }
void NavMeshObstacle_set_carvingTimeToStationary(ManagedObjectPtr self, float value) { Obstacle(self).SetTimeToStationary(value); }
void NavMeshObstacle_FitExtents(ManagedObjectPtr self) { Obstacle(self).FitExtents(); }

// The name has to be a string literal, as it is joined to the class prefix at compile time:
// "UpdatePositions" becomes "QuarnEngine.AI.OffMeshLink::UpdatePositions".
#define QUARN_LINK_CALL(name, function) {"QuarnEngine.AI.OffMeshLink::" name, binding::Fn(function)}
// Makes two entries from one word: area gives get_area with OffMeshLink_get_area and set_area with
// OffMeshLink_set_area. A property that lacks one of the two functions does not compile here and
// needs QUARN_LINK_CALL, as occupied does.
#define QUARN_LINK_PROPERTY(name) QUARN_LINK_CALL("get_" #name, OffMeshLink_get_##name), QUARN_LINK_CALL("set_" #name, OffMeshLink_set_##name)

// The navMeshLayer entries point at the area functions, so both script names read and write one
// value. This table has no closing null entry, since RegisterTable is given the array itself.
const binding::InternalCallEntry kOffMeshLinkCalls[] = {
    {"QuarnEngine.AI.OffMeshLinkData::GetOffMeshLinkInternal", binding::Fn(OffMeshLinkData_GetOffMeshLinkInternal)},
    QUARN_LINK_PROPERTY(startTransform),
    QUARN_LINK_PROPERTY(endTransform),
    QUARN_LINK_PROPERTY(costOverride),
    QUARN_LINK_PROPERTY(biDirectional),
    QUARN_LINK_PROPERTY(activated),
    QUARN_LINK_PROPERTY(area),
    QUARN_LINK_CALL("get_navMeshLayer", OffMeshLink_get_area),
    QUARN_LINK_CALL("set_navMeshLayer", OffMeshLink_set_area),
    QUARN_LINK_PROPERTY(autoUpdatePositions),
    QUARN_LINK_CALL("get_occupied", OffMeshLink_get_occupied),
    QUARN_LINK_CALL("UpdatePositions", OffMeshLink_UpdatePositions),
};
#undef QUARN_LINK_CALL
#undef QUARN_LINK_PROPERTY
// One lookup, seven properties with two entries each, two for navMeshLayer, get_occupied and
// UpdatePositions: 1 + 14 + 2 + 1 + 1 = 19. A call added or removed has to change this number too.
static_assert(sizeof(kOffMeshLinkCalls) / sizeof(kOffMeshLinkCalls[0]) == 19, "the link's 19 calls");

#define QUARN_OBSTACLE_CALL(name, function) {"QuarnEngine.AI.NavMeshObstacle::" name, binding::Fn(function)}
#define QUARN_OBSTACLE_PROPERTY(name) QUARN_OBSTACLE_CALL("get_" #name, NavMeshObstacle_get_##name), QUARN_OBSTACLE_CALL("set_" #name, NavMeshObstacle_set_##name)
// For the properties that travel by pointer. Only the script name gets the INTERNAL_ prefix:
// INTERNAL_get_center is bound to NavMeshObstacle_get_center.
#define QUARN_OBSTACLE_VECTOR(name) \
    QUARN_OBSTACLE_CALL("INTERNAL_get_" #name, NavMeshObstacle_get_##name), QUARN_OBSTACLE_CALL("INTERNAL_set_" #name, NavMeshObstacle_set_##name)

// Choose the macro by how the value crosses: QUARN_OBSTACLE_VECTOR for a Vector3f,
// QUARN_OBSTACLE_PROPERTY for plain numbers and booleans. The wrong one would register a name
// without the prefix, or with one too many.
const binding::InternalCallEntry kNavMeshObstacleCalls[] = {
    QUARN_OBSTACLE_PROPERTY(shape),
    QUARN_OBSTACLE_VECTOR(center),
    QUARN_OBSTACLE_VECTOR(size),
    QUARN_OBSTACLE_PROPERTY(radius),
    QUARN_OBSTACLE_PROPERTY(height),
    QUARN_OBSTACLE_VECTOR(velocity),
    QUARN_OBSTACLE_PROPERTY(carving),
    QUARN_OBSTACLE_PROPERTY(carveOnlyStationary),
    QUARN_OBSTACLE_PROPERTY(carvingMoveThreshold),
    QUARN_OBSTACLE_PROPERTY(carvingTimeToStationary),
    QUARN_OBSTACLE_CALL("FitExtents", NavMeshObstacle_FitExtents),
};
#undef QUARN_OBSTACLE_CALL
#undef QUARN_OBSTACLE_PROPERTY
#undef QUARN_OBSTACLE_VECTOR
// Seven plain properties and three vectors with two entries each, and FitExtents: 14 + 6 + 1 = 21.
static_assert(sizeof(kNavMeshObstacleCalls) / sizeof(kNavMeshObstacleCalls[0]) == 21, "the obstacle's 21 calls");
} // namespace

// Also registers the OffMeshLinkData lookup, which sits in the same table.
void RegisterOffMeshLinkBindings()
{
    binding::RegisterTable(kOffMeshLinkCalls);
}

// Obstacles have a table of their own, so both registration functions must be called.
void RegisterNavMeshObstacleBindings()
{
    binding::RegisterTable(kNavMeshObstacleCalls);
}

// The native side of QuarnEngine.PolygonCollider2D: the path count, the total point
// count and auto-tiling.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/PolygonCollider2D.h"

using namespace physics2d_binding;

namespace
{
namespace PolygonCollider2DCalls
{
// Gives the native collider for a managed one. Path data is not held here; callers go on through
// GetPaths() to reach it.
PolygonCollider2D& Polygon(ManagedObjectPtr self)
{
    return Self<PolygonCollider2D>(self);
}

// The native count is narrowed to the 32-bit integer that the managed property returns.
int32_t get_pathCount(ManagedObjectPtr self) { return static_cast<int32_t>(Polygon(self).GetPaths().GetPathCount()); }
// A negative count is refused before the paths are touched.
void set_pathCount(ManagedObjectPtr self, int32_t count)
{
    // The collider is resolved before the count is judged, so a problem with self comes up ahead
    // of a bad count.
    PolygonCollider2D& polygon = Polygon(self);
    // Zero passes this test; -1 is the first value refused. There is no return after the raise, so
    // the code relies on it to leave the function.
    if (count < 0)
        scripting::RaiseArgumentException("Path count %d is invalid; a polygon cannot have a negative number of paths.", count);
    polygon.GetPaths().SetPathCount(int64_t(count));
    // SetPathCount works on the path data alone, reached through GetPaths(), so the collider is
    // told separately. The call must come after the change for the collider to see the new count.
    polygon.OnPathsChanged();
}
// Counts points over the whole set of paths, not for one path.
int32_t GetTotalPointCount(ManagedObjectPtr self) { return static_cast<int32_t>(Polygon(self).GetPaths().GetTotalPointCount()); }
bool get_autoTiling(ManagedObjectPtr self) { return Polygon(self).GetAutoTiling(); }
void set_autoTiling(ManagedObjectPtr self, ManagedBool value) { Polygon(self).SetAutoTiling(value != 0); }

const CallEntry kPolygonCollider2DCalls[] = {
    {"QuarnEngine.PolygonCollider2D::get_pathCount", Fn(get_pathCount)},
    {"QuarnEngine.PolygonCollider2D::set_pathCount", Fn(set_pathCount)},
    {"QuarnEngine.PolygonCollider2D::GetTotalPointCount", Fn(GetTotalPointCount)},
    {"QuarnEngine.PolygonCollider2D::get_autoTiling", Fn(get_autoTiling)},
    {"QuarnEngine.PolygonCollider2D::set_autoTiling", Fn(set_autoTiling)},
};
} // namespace PolygonCollider2DCalls
} // namespace

void RegisterBindings_PolygonCollider2D()
{
    RegisterTable(PolygonCollider2DCalls::kPolygonCollider2DCalls);
}

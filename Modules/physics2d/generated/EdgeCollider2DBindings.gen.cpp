// The native side of QuarnEngine.EdgeCollider2D: reset, edge radius and the counts.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/EdgeCollider2D.h"

using namespace physics2d_binding;

namespace
{
namespace EdgeCollider2DCalls
{
EdgeCollider2D& Edge(ManagedObjectPtr self)
{
    return Self<EdgeCollider2D>(self);
}

void Reset(ManagedObjectPtr self) { Edge(self).Reset(); }
float get_edgeRadius(ManagedObjectPtr self) { return Edge(self).GetEdgeRadius(); }
void set_edgeRadius(ManagedObjectPtr self, float radius) { Edge(self).SetEdgeRadius(radius); }
// The point count minus one, so that it is always one less than pointCount: an edge
// loaded without points answers -1 (GetEdgeCount, which counts the chain's edges, says 0).
int32_t get_edgeCount(ManagedObjectPtr self) { return static_cast<int32_t>(Edge(self).GetPoints().size()) - 1; }
int32_t get_pointCount(ManagedObjectPtr self) { return static_cast<int32_t>(Edge(self).GetPoints().size()); }

const CallEntry kEdgeCollider2DCalls[] = {
    {"QuarnEngine.EdgeCollider2D::Reset", Fn(Reset)},
    {"QuarnEngine.EdgeCollider2D::get_edgeRadius", Fn(get_edgeRadius)},
    {"QuarnEngine.EdgeCollider2D::set_edgeRadius", Fn(set_edgeRadius)},
    {"QuarnEngine.EdgeCollider2D::get_edgeCount", Fn(get_edgeCount)},
    {"QuarnEngine.EdgeCollider2D::get_pointCount", Fn(get_pointCount)},
};
} // namespace EdgeCollider2DCalls
} // namespace

void RegisterBindings_EdgeCollider2D()
{
    RegisterTable(EdgeCollider2DCalls::kEdgeCollider2DCalls);
}

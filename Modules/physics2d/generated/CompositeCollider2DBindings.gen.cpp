// The native side of QuarnEngine.CompositeCollider2D: the geometry and generation
// types, the vertex distance and edge radius, generation on request and the counts of
// the generated paths.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/CompositeCollider2D.h"

using namespace physics2d_binding;

namespace
{
namespace CompositeCollider2DCalls
{
CompositeCollider2D& Composite(ManagedObjectPtr self)
{
    return Self<CompositeCollider2D>(self);
}

int32_t get_geometryType(ManagedObjectPtr self) { return Composite(self).GetGeometryType(); }
void set_geometryType(ManagedObjectPtr self, int32_t value) { Composite(self).SetGeometryType(value); }
int32_t get_generationType(ManagedObjectPtr self) { return Composite(self).GetGenerationType(); }
void set_generationType(ManagedObjectPtr self, int32_t value) { Composite(self).SetGenerationType(value); }
float get_vertexDistance(ManagedObjectPtr self) { return Composite(self).GetVertexDistance(); }
void set_vertexDistance(ManagedObjectPtr self, float value) { Composite(self).SetVertexDistance(value); }
float get_edgeRadius(ManagedObjectPtr self) { return Composite(self).GetEdgeRadius(); }
void set_edgeRadius(ManagedObjectPtr self, float value) { Composite(self).SetEdgeRadius(value); }
void GenerateGeometry(ManagedObjectPtr self) { Composite(self).GenerateGeometry(); }
// An index outside the generated paths is refused as the polygon's GetPath refuses it.
int32_t GetPathPointCount_Internal(ManagedObjectPtr self, int32_t index)
{
    const Polygon2D& paths = Composite(self).GetCompositePaths();
    if (index < 0)
        scripting::RaiseArgumentException("Path %d does not exist; negative path index is invalid.", index);
    if (size_t(index) >= paths.GetPathCount())
        scripting::RaiseArgumentException("Path %d does not exist.", index);
    return static_cast<int32_t>(paths.GetPath(size_t(index)).size());
}
int32_t get_pathCount(ManagedObjectPtr self) { return static_cast<int32_t>(Composite(self).GetCompositePaths().GetPathCount()); }
int32_t get_pointCount(ManagedObjectPtr self) { return static_cast<int32_t>(Composite(self).GetCompositePaths().GetTotalPointCount()); }

const CallEntry kCompositeCollider2DCalls[] = {
    {"QuarnEngine.CompositeCollider2D::get_geometryType", Fn(get_geometryType)},
    {"QuarnEngine.CompositeCollider2D::set_geometryType", Fn(set_geometryType)},
    {"QuarnEngine.CompositeCollider2D::get_generationType", Fn(get_generationType)},
    {"QuarnEngine.CompositeCollider2D::set_generationType", Fn(set_generationType)},
    {"QuarnEngine.CompositeCollider2D::get_vertexDistance", Fn(get_vertexDistance)},
    {"QuarnEngine.CompositeCollider2D::set_vertexDistance", Fn(set_vertexDistance)},
    {"QuarnEngine.CompositeCollider2D::get_edgeRadius", Fn(get_edgeRadius)},
    {"QuarnEngine.CompositeCollider2D::set_edgeRadius", Fn(set_edgeRadius)},
    {"QuarnEngine.CompositeCollider2D::GenerateGeometry", Fn(GenerateGeometry)},
    {"QuarnEngine.CompositeCollider2D::GetPathPointCount_Internal", Fn(GetPathPointCount_Internal)},
    {"QuarnEngine.CompositeCollider2D::get_pathCount", Fn(get_pathCount)},
    {"QuarnEngine.CompositeCollider2D::get_pointCount", Fn(get_pointCount)},
};
} // namespace CompositeCollider2DCalls
} // namespace

void RegisterBindings_CompositeCollider2D()
{
    RegisterTable(CompositeCollider2DCalls::kCompositeCollider2DCalls);
}

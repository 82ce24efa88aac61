#pragma once

// Collision data cooked from a Mesh for mesh colliders: its triangles (degenerate ones
// dropped, the remap giving each kept triangle's index in the mesh) or the convex hull
// of at most 64 of its extreme vertices. A Mesh keeps the cooked records until it
// releases them; shapes share the geometry, so a release never pulls it from a shape.

#include "Modules/physics/world/PhysicsWorld.h"

#include <memory>

class Mesh;

namespace physics
{
struct CookedTriangles
{
    std::shared_ptr<const TriangleMesh> mesh;
};

struct CookedConvex
{
    std::shared_ptr<const ConvexMesh> convex;
};

// Null when the mesh has no usable triangles (or too few points for a volume).
CookedTriangles* CookTriangles(const Mesh& mesh);
CookedConvex* CookConvex(const Mesh& mesh);
void ReleaseCooked(CookedTriangles* cooked);
void ReleaseCooked(CookedConvex* cooked);

// The geometry at a scale (the same pointer at scale 1); null for a degenerate scale.
std::shared_ptr<const TriangleMesh> ScaledTriangles(const std::shared_ptr<const TriangleMesh>& mesh, const Vector3f& scale);
std::shared_ptr<const ConvexMesh> ScaledConvex(const std::shared_ptr<const ConvexMesh>& convex, const Vector3f& scale);
} // namespace physics

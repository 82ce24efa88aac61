#pragma once

// Shape geometry of the physics world: rays, signed distances, support points and
// the GJK distance between convex shapes (a sphere is a point, a capsule a segment,
// each with its radius as a margin).

#include "Modules/physics/world/PhysicsWorld.h"

namespace physics
{
// A shape at a world pose, with what the geometry routines need of it.
struct PosedShape
{
    const ShapeDesc* desc = nullptr;
    Pose pose;
};

// Local-space routines ---------------------------------------------------------------
Vector3f CapsuleAxis(int32_t axis);

// Ray against the shape (world space); the ray's origin inside a solid shape hits at
// distance 0 with the normal against the direction. Triangle meshes give the face
// index through the remap and the barycentric (u, v).
bool RayShape(const PosedShape& shape, const Vector3f& origin, const Vector3f& direction, float maxDistance, bool backFaces,
    Hit& hit);

// Signed distance from the point to the shape's surface (negative inside a solid
// shape) with the surface point and the outward normal there.
float SignedDistance(const PosedShape& shape, const Vector3f& point, Vector3f& surfacePoint, Vector3f& normal);

// A convex piece: a core point set (box corners, convex points, a segment, a point
// or a triangle) in world space and a margin.
struct ConvexPiece
{
    Vector3f points[8];
    const std::vector<Vector3f>* many = nullptr; // convex meshes: local points, posed by pose
    Pose pose;
    int32_t count = 0;
    float margin = 0.0f;
    Vector3f Support(const Vector3f& direction) const;
    Vector3f Center() const;
};

// The piece of a non-mesh shape; false for a triangle mesh.
bool ShapePiece(const PosedShape& shape, ConvexPiece& piece);
ConvexPiece TrianglePiece(const Vector3f& a, const Vector3f& b, const Vector3f& c);
ConvexPiece SegmentPiece(const Vector3f& p0, const Vector3f& p1, float radius);
ConvexPiece BoxPiece(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation);

// Distance between two pieces (their margins taken off; 0 when they overlap) and the
// nearest points (on A, on B).
float PieceDistance(const ConvexPiece& a, const ConvexPiece& b, Vector3f& pointA, Vector3f& pointB);

// Distance of a piece to a shape (a mesh: its nearest triangle), nearest points.
float PieceShapeDistance(const ConvexPiece& piece, const PosedShape& shape, Vector3f& pointOnPiece, Vector3f& pointOnShape);

// An approximate penetration of two overlapping pieces: the direction that moves A
// out of B and the depth, tried over the pieces' face axes, their cross products and
// the line between their centres.
bool PiecePenetration(const ConvexPiece& a, const ConvexPiece& b, Vector3f& direction, float& depth);

void ShapeBounds(const PosedShape& shape, Vector3f& boundsMin, Vector3f& boundsMax);
} // namespace physics

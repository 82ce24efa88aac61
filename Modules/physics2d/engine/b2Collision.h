#pragma once

#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2CircleShape;
class b2EdgeShape;
class b2PolygonShape;

// Contact manifolds between shape children. Each routine clears the manifold first
// and leaves it empty when the shapes are apart; none allocates.

enum b2FeatureType : uint8_t
{
    b2FeatureType_Vertex = 0,
    b2FeatureType_Face = 1,
};

// Identifies a contact point across steps; read as one 32-bit key (indexA lowest).
struct b2FeaturePair
{
    uint8_t indexA = 0;
    uint8_t indexB = 0;
    uint8_t typeA = 0;
    uint8_t typeB = 0;

    uint32_t Key() const { return uint32_t(indexA) | (uint32_t(indexB) << 8) | (uint32_t(typeA) << 16) | (uint32_t(typeB) << 24); }
    static b2FeaturePair Make(uint8_t a, uint8_t b, uint8_t ta, uint8_t tb)
    {
        b2FeaturePair f;
        f.indexA = a;
        f.indexB = b;
        f.typeA = ta;
        f.typeB = tb;
        return f;
    }
};

struct b2ManifoldEntry
{
    b2Vec2 point;
    float normalImpulse = 0.0f;
    float tangentImpulse = 0.0f;
    b2FeaturePair feature;
};

enum b2ManifoldType : int32_t
{
    b2ManifoldType_PointPair = 0,
    b2ManifoldType_FaceOfA = 1,
    b2ManifoldType_FaceOfB = 2,
};

struct b2Manifold
{
    b2ManifoldEntry entries[b2_maxManifoldPoints];
    b2Vec2 refNormal;
    b2Vec2 refPoint;
    b2ManifoldType kind = b2ManifoldType_PointPair;
    int32_t entryCount = 0;
};

// World normal (from A to B), points and separations (negative when overlapping).
struct b2WorldManifold
{
    b2Vec2 normal;
    b2Vec2 points[b2_maxManifoldPoints];
    float separations[b2_maxManifoldPoints] = {};

    // Nothing happens for an empty manifold. The radii are the shapes' m_radius.
    void Build(const b2Manifold& manifold, const b2Transform& xfA, float radiusA, const b2Transform& xfB, float radiusB);
};

struct b2ClipPoint
{
    b2Vec2 point;
    b2FeaturePair feature;
};

enum b2ManifoldPointState : int32_t
{
    b2PointState_Null = 0,
    b2PointState_Added = 1,
    b2PointState_Persisted = 2,
    b2PointState_Removed = 3,
};

void b2ClassifyManifoldPoints(b2ManifoldPointState states1[b2_maxManifoldPoints], b2ManifoldPointState states2[b2_maxManifoldPoints],
    const b2Manifold& manifold1, const b2Manifold& manifold2);

int32_t b2ClipSegmentBySide(b2ClipPoint out[2], const b2ClipPoint in[2], const b2Vec2& normal, float offset, int32_t indexA);
// Face of polygon 1 with the largest separation from polygon 2, and that separation.
float b2PolygonMaxSeparation(int32_t* face, const b2PolygonShape& poly1, const b2Transform& xf1, const b2PolygonShape& poly2, const b2Transform& xf2);
void b2PolygonIncidentEdge(b2ClipPoint out[2], const b2PolygonShape& poly1, const b2Transform& xf1, int32_t face1, const b2PolygonShape& poly2, const b2Transform& xf2);

void b2ManifoldCircles(b2Manifold* manifold, const b2CircleShape& circleA, const b2Transform& xfA, const b2CircleShape& circleB, const b2Transform& xfB);
// A two-point polygon A stands for a capsule.
void b2ManifoldPolygonCircle(b2Manifold* manifold, const b2PolygonShape& polygonA, const b2Transform& xfA, const b2CircleShape& circleB, const b2Transform& xfB);
void b2ManifoldPolygons(b2Manifold* manifold, const b2PolygonShape& polygonA, const b2Transform& xfA, const b2PolygonShape& polygonB, const b2Transform& xfB);
void b2ManifoldRoundedPolygons(b2Manifold* manifold, const b2PolygonShape& polygonA, const b2Transform& xfA, const b2PolygonShape& polygonB, const b2Transform& xfB);
void b2ManifoldEdgeCircle(b2Manifold* manifold, const b2EdgeShape& edgeA, const b2Transform& xfA, const b2CircleShape& circleB, const b2Transform& xfB);
void b2ManifoldEdgePolygon(b2Manifold* manifold, const b2EdgeShape& edgeA, const b2Transform& xfA, const b2PolygonShape& polygonB, const b2Transform& xfB);

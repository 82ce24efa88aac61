#pragma once

#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2Shape;

// Closest points of two convex shape children, their overlap, and the time of impact
// of two children moving along their sweeps. Pure functions of their inputs.

// A vertices-plus-radius view of one shape child.
struct b2SupportShape
{
    b2Vec2 buffer[2];
    const b2Vec2* points = nullptr;
    int32_t count = 0;
    float radius = 0.0f;

    b2SupportShape() = default;
    // A copy of a chain child points at its own buffer.
    b2SupportShape(const b2SupportShape& other) { *this = other; }
    b2SupportShape& operator=(const b2SupportShape& other)
    {
        buffer[0] = other.buffer[0];
        buffer[1] = other.buffer[1];
        points = other.points == other.buffer ? buffer : other.points;
        count = other.count;
        radius = other.radius;
        return *this;
    }

    void SetFromShape(const b2Shape& shape, int32_t childIndex);
    int32_t Support(const b2Vec2& d) const;
    const b2Vec2& Point(int32_t index) const { return points[index]; }
};

// Carries the simplex of one pair from one call to the next; start with count 0.
struct b2DistanceCache
{
    float metric = 0.0f;
    uint16_t count = 0;
    uint8_t indexA[3] = {};
    uint8_t indexB[3] = {};
};

struct b2DistanceQuery
{
    b2SupportShape shapeA;
    b2SupportShape shapeB;
    b2Transform transformA;
    b2Transform transformB;
    bool useRadii = false;
};

struct b2DistanceResult
{
    b2Vec2 pointA;
    b2Vec2 pointB;
    float distance = 0.0f;
    int32_t iterations = 0;
};

void b2ShapeDistance(b2DistanceResult* result, b2DistanceCache* cache, const b2DistanceQuery& query);
bool b2ShapesOverlap(const b2Shape& shapeA, int32_t childA, const b2Shape& shapeB, int32_t childB, const b2Transform& xfA, const b2Transform& xfB);

struct b2ImpactQuery
{
    b2SupportShape shapeA;
    b2SupportShape shapeB;
    b2Sweep sweepA;
    b2Sweep sweepB;
    float tMax = 1.0f;
};

enum b2ImpactState : int32_t
{
    b2ImpactState_Undecided = 0,
    b2ImpactState_Failed = 1,
    b2ImpactState_Overlapped = 2,
    b2ImpactState_Touching = 3,
    b2ImpactState_Separated = 4,
};

struct b2ImpactResult
{
    b2ImpactState state = b2ImpactState_Undecided;
    float t = 0.0f;
};

void b2ComputeImpactTime(b2ImpactResult* result, const b2ImpactQuery& query);

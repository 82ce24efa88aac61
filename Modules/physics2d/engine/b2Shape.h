#pragma once

#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2BlockAllocator;

// The five shape kinds of the engine. Every shape carries a rounding radius: edges,
// chains, polygons and capsules start with the skin (the contact offset). A shape
// whose radius is at most the skin is thin (bare geometry plus the skin as a margin);
// a larger radius rounds the geometry by radius minus skin.

enum b2ShapeType : int32_t
{
    b2ShapeType_Circle = 0,
    b2ShapeType_Edge = 1,
    b2ShapeType_Polygon = 2,
    b2ShapeType_Chain = 3,
    b2ShapeType_Capsule = 4,
    b2ShapeType_Count = 5,
};

// The ray p1 + t (p2 - p1) for t in [0, maxFraction].
struct b2RayInput
{
    b2Vec2 p1;
    b2Vec2 p2;
    float maxFraction = 1.0f;
};

struct b2RayHit
{
    b2Vec2 normal;
    float fraction = 0.0f;
};

// Mass, centre (shape coordinates), inertia about the shape origin and area.
struct b2MassProperties
{
    float mass = 0.0f;
    b2Vec2 center;
    float inertia = 0.0f;
    float area = 0.0f;
};

class b2Shape
{
public:
    explicit b2Shape(b2ShapeType type, float radius) : m_type(type), m_radius(radius) {}
    virtual ~b2Shape() = default;

    // A new shape of the same kind in the allocator, every field copied.
    virtual b2Shape* Copy(b2BlockAllocator& allocator) const = 0;
    virtual int32_t ChildCount() const = 0;
    virtual bool ContainsPoint(const b2Transform& xf, const b2Vec2& point) const = 0;
    virtual bool CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const = 0;
    virtual void ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const = 0;
    virtual void ComputeMassProperties(b2MassProperties* mass, float density) const = 0;
    // m_radius for a thin shape, else m_radius minus the skin (circles and capsules:
    // always m_radius).
    virtual float InnerRadius() const;

    b2ShapeType GetType() const { return m_type; }
    // The block size a shape of this kind takes in the block allocator (0 above 4).
    static int32_t SizeOfType(int32_t type);
    // Runs the shape's destructor and returns its block to the allocator.
    static void Destroy(b2Shape* shape, b2BlockAllocator& allocator);

    b2ShapeType m_type;
    float m_radius;
};

// The skin: the global contact offset.
float b2Skin();

b2Vec2 b2ClosestPointOnSegment(const b2Vec2& p, const b2Vec2& a, const b2Vec2& b);
// One-sided ray test against s1-s2 whose normal is (s2.y - s1.y, -(s2.x - s1.x)).
bool b2RayFrontHitsSegment(b2RayHit* hit, const b2RayInput& input, const b2Vec2& s1, const b2Vec2& s2);

class b2CircleShape : public b2Shape
{
public:
    b2CircleShape() : b2Shape(b2ShapeType_Circle, 0.0f) {}

    b2Shape* Copy(b2BlockAllocator& allocator) const override;
    int32_t ChildCount() const override { return 1; }
    bool ContainsPoint(const b2Transform& xf, const b2Vec2& point) const override;
    bool CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const override;
    void ComputeMassProperties(b2MassProperties* mass, float density) const override;
    float InnerRadius() const override { return m_radius; }

    b2Vec2 m_p;
};

// A segment with optional ghost neighbours before m_vertex1 and after m_vertex2; the
// ghosts only steer collision.
class b2EdgeShape : public b2Shape
{
public:
    b2EdgeShape() : b2Shape(b2ShapeType_Edge, b2Skin()) {}

    void SetEndpoints(const b2Vec2& a, const b2Vec2& b);

    b2Shape* Copy(b2BlockAllocator& allocator) const override;
    int32_t ChildCount() const override { return 1; }
    bool ContainsPoint(const b2Transform& xf, const b2Vec2& point) const override;
    bool CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const override;
    void ComputeMassProperties(b2MassProperties* mass, float density) const override;

    b2Vec2 m_vertex1;
    b2Vec2 m_vertex2;
    b2Vec2 m_vertex0;
    b2Vec2 m_vertex3;
    bool m_hasVertex0 = false;
    bool m_hasVertex3 = false;
};

// Convex, counter-clockwise, at most 8 points. Construction: b2PolygonShape.cpp.
class b2PolygonShape : public b2Shape
{
public:
    b2PolygonShape() : b2Shape(b2ShapeType_Polygon, b2Skin()) {}

    // Convex hull of the first eight points, near-identical points welded. Fewer than
    // three usable points, or points all on one line, give the unit box.
    void Set(const b2Vec2* points, int32_t count);
    void SetBox(float hx, float hy);
    void SetOrientedBox(float hx, float hy, const b2Vec2& center, float angle);
    // A two-point polygon standing for a segment (collision temporaries only).
    void SetSegment(const b2Vec2& a, const b2Vec2& b);
    static bool IsValidHull(const b2Vec2* points, int32_t count);

    b2Shape* Copy(b2BlockAllocator& allocator) const override;
    int32_t ChildCount() const override { return 1; }
    bool ContainsPoint(const b2Transform& xf, const b2Vec2& point) const override;
    bool CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const override;
    void ComputeMassProperties(b2MassProperties* mass, float density) const override;

    b2Vec2 m_center;
    b2Vec2 m_points[b2_maxPolygonVertices];
    b2Vec2 m_faceNormals[b2_maxPolygonVertices];
    int32_t m_pointCount = 0;
};

// A polyline whose children are edges. Owns its point array (b2Alloc).
class b2ChainShape : public b2Shape
{
public:
    b2ChainShape() : b2Shape(b2ShapeType_Chain, b2Skin()) {}
    ~b2ChainShape() override;
    b2ChainShape(const b2ChainShape&) = delete;
    b2ChainShape& operator=(const b2ChainShape&) = delete;

    void CreateChain(const b2Vec2* points, int32_t count);
    // Fewer than three points leave the chain unchanged.
    void CreateClosedChain(const b2Vec2* points, int32_t count);
    void SetPrevGhost(const b2Vec2& v);
    void SetNextGhost(const b2Vec2& v);
    void ChildEdge(b2EdgeShape* edge, int32_t index) const;
    void ReleasePoints();

    b2Shape* Copy(b2BlockAllocator& allocator) const override;
    int32_t ChildCount() const override { return m_pointCount - 1; }
    bool ContainsPoint(const b2Transform& xf, const b2Vec2& point) const override;
    bool CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const override;
    void ComputeMassProperties(b2MassProperties* mass, float density) const override;

    b2Vec2* m_points = nullptr;
    int32_t m_pointCount = 0;
    b2Vec2 m_prevVertex;
    b2Vec2 m_nextVertex;
    bool m_hasPrevVertex = false;
    bool m_hasNextVertex = false;
};

// Every point within m_radius of the segment between the two cap centres.
class b2CapsuleShape : public b2Shape
{
public:
    b2CapsuleShape() : b2Shape(b2ShapeType_Capsule, b2Skin()) {}

    void SetVertical(float radius, float length);
    void SetHorizontal(float radius, float length);
    void SetVerticalAt(const b2Vec2& center, float radius, float length, float angle);
    void SetHorizontalAt(const b2Vec2& center, float radius, float length, float angle);
    void SetEnds(const b2Vec2& center1, const b2Vec2& center2, float radius);

    b2Shape* Copy(b2BlockAllocator& allocator) const override;
    int32_t ChildCount() const override { return 1; }
    bool ContainsPoint(const b2Transform& xf, const b2Vec2& point) const override;
    bool CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const override;
    void ComputeMassProperties(b2MassProperties* mass, float density) const override;
    float InnerRadius() const override { return m_radius; }

    b2Vec2 m_center1;
    b2Vec2 m_center2;
};

// Capsule tests shared by the shapes (world centres w1, w2).
bool b2CapsuleContains(const b2Vec2& c1, const b2Vec2& c2, float radius, const b2Vec2& localPoint);
bool b2CapsuleCastRay(b2RayHit* hit, const b2RayInput& input, const b2Vec2& w1, const b2Vec2& w2, float radius);
void b2CapsuleBounds(b2AABB* box, const b2Vec2& w1, const b2Vec2& w2, float radius);

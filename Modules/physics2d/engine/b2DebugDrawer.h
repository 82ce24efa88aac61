#pragma once

#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

struct b2DrawColor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    b2DrawColor() = default;
    constexpr b2DrawColor(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
};

// Drawing interface the world's diagnostics call (b2World::DrawDiagnostics). The
// user of the world implements it; the engine owns no drawer. Flag bits select
// what the world draws.
class b2DebugDrawer
{
public:
    enum : uint32_t
    {
        kShapes = 0x01,
        kJoints = 0x02,
        kBoxes = 0x04,
        kPairs = 0x08,
        kCentersOfMass = 0x10,
    };

    b2DebugDrawer() = default;
    virtual ~b2DebugDrawer() = default;

    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetFlags() const { return m_flags; }
    void AppendFlags(uint32_t flags) { m_flags |= flags; }
    void ClearFlags(uint32_t flags) { m_flags &= ~flags; }

    virtual void DrawPolygon(const b2Vec2* vertices, int32_t count, const b2DrawColor& color) = 0;
    virtual void DrawSolidPolygon(const b2Vec2* vertices, int32_t count, const b2DrawColor& color) = 0;
    virtual void DrawCircle(const b2Vec2& center, float radius, const b2DrawColor& color) = 0;
    virtual void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2DrawColor& color) = 0;
    // A point marker; the engine itself never calls it.
    virtual void DrawPoint(const b2Vec2& /*point*/, float /*size*/, const b2DrawColor& /*color*/) {}
    virtual void DrawSolidCapsule(const b2Vec2& center1, const b2Vec2& center2, float radius, const b2DrawColor& color) = 0;
    virtual void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2DrawColor& color) = 0;
    virtual void DrawTransform(const b2Transform& transform) = 0;

private:
    uint32_t m_flags = 0;
};

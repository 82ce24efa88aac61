/*
 * Gives tests two observers: one counts engine allocations through the global allocation hook, the
 * other stores drawing calls for later comparison. Neither changes what the engine does.
 */
#pragma once

#include "Modules/physics2d/engine/b2DebugDrawer.h"
#include "Modules/physics2d/engine/b2Settings.h"

#include <string>
#include <vector>

// Counts b2Alloc calls while it lives (tests run on one thread).
class b2AllocCounter
{
public:
    // Remembers the hook that was set before, so that the destructor can put it back. Counters
    // must therefore end in the reverse order of their creation.
    b2AllocCounter() { m_previous = b2SetAllocHook(&OnAlloc); Reset(); }
    ~b2AllocCounter() { b2SetAllocHook(m_previous); }
    // A copy would restore the hook a second time, possibly at the wrong moment.
    b2AllocCounter(const b2AllocCounter&) = delete;
    b2AllocCounter& operator=(const b2AllocCounter&) = delete;

    void Reset() { s_count = 0; s_lastSize = 0; }
    int Count() const { return s_count; }
    int32_t LastSize() const { return s_lastSize; }

private:
    // Static because the hook is a plain function without an object. The counts are static for the
    // same reason, so nested counters share them and a Reset in one clears both.
    static void OnAlloc(int32_t size)
    {
        ++s_count;
        s_lastSize = size;
    }
    static inline int s_count = 0;
    static inline int32_t s_lastSize = 0;
    b2AllocHookFunction m_previous = nullptr;
};

// Records every drawing call with its points and colour.
class b2RecordingDrawer : public b2DebugDrawer
{
public:
    struct Call
    {
        std::string kind;
        // Copied from the caller's array, which need not outlive the call.
        std::vector<b2Vec2> points;
        float radius = 0.0f;
        b2DrawColor color;
    };
    std::vector<Call> calls;

    void DrawPolygon(const b2Vec2* vertices, int32_t count, const b2DrawColor& color) override
    {
        calls.push_back({ "polygon", std::vector<b2Vec2>(vertices, vertices + count), 0.0f, color });
    }
    void DrawSolidPolygon(const b2Vec2* vertices, int32_t count, const b2DrawColor& color) override
    {
        calls.push_back({ "solidPolygon", std::vector<b2Vec2>(vertices, vertices + count), 0.0f, color });
    }
    void DrawCircle(const b2Vec2& center, float radius, const b2DrawColor& color) override
    {
        calls.push_back({ "circle", { center }, radius, color });
    }
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2DrawColor& color) override
    {
        // The second point is the axis, a direction and not a position.
        calls.push_back({ "solidCircle", { center, axis }, radius, color });
    }
    void DrawSolidCapsule(const b2Vec2& center1, const b2Vec2& center2, float radius, const b2DrawColor& color) override
    {
        calls.push_back({ "solidCapsule", { center1, center2 }, radius, color });
    }
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2DrawColor& color) override
    {
        calls.push_back({ "segment", { p1, p2 }, 0.0f, color });
    }
    void DrawTransform(const b2Transform& transform) override
    {
        // Only the position is kept; the rotation is not recorded and the colour is a default.
        calls.push_back({ "transform", { transform.p }, 0.0f, b2DrawColor() });
    }
};

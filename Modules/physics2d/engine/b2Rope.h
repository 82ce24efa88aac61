/*
 * Declares the rope and its setup; the rope owns its six arrays, so the destructor frees them and
 * copying is forbidden.
 */
#pragma once

#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2DebugDrawer;

// Initialize copies from points and masses, so both arrays need to hold count elements only during
// that call.
struct b2RopeSetup
{
    const b2Vec2* points = nullptr;
    int32_t count = 0;
    const float* masses = nullptr;
    b2Vec2 gravity;
    float damping = 0.1f;
    float stretchStiffness = 0.9f;
    float bendStiffness = 0.1f;
};

// A stand-alone rope of point masses with stretch and bend constraints, stepped by
// position-based dynamics. Its arrays come from b2Alloc.
class b2Rope
{
public:
    b2Rope() = default;
    ~b2Rope();
    b2Rope(const b2Rope&) = delete;
    b2Rope& operator=(const b2Rope&) = delete;

    void Initialize(const b2RopeSetup& setup);
    // h 0 changes nothing.
    void Step(float h, int32_t iterations);
    void SetAngle(float angle);
    void Draw(b2DebugDrawer& drawer) const;

    int32_t GetPointCount() const { return m_count; }
    // Null for an empty rope, and no longer valid once Initialize runs again.
    const b2Vec2* GetPositions() const { return m_positions; }

private:
    void FreeArrays();
    void SolveStretch();
    void SolveBend();

    int32_t m_count = 0;
    b2Vec2* m_positions = nullptr;
    // Positions at the start of the current step, from which Step works out the new velocities.
    b2Vec2* m_previous = nullptr;
    b2Vec2* m_velocities = nullptr;
    float* m_inverseMasses = nullptr;
    float* m_restLengths = nullptr;
    float* m_restAngles = nullptr;
    b2Vec2 m_gravity;
    float m_damping = 0.0f;
    float m_stretchStiffness = 1.0f;
    float m_bendStiffness = 0.1f;
};

#pragma once

#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

// Local avoidance for one agent at a time: velocity obstacles (moving circles, wall
// segments and moving segments) in a frame centred on the agent, and the velocity of
// smallest penalty found by adaptive angular sampling around the steering velocity.
// A fixed-size object, one per job, refilled per agent.
class VelocitySampler
{
public:
    static constexpr int32_t kMaxEntries = 104;

    struct Circle
    {
        Vector2f position, velocity;
        float radius, weight;
    };
    struct Wall
    {
        Vector2f start, end;
        float timeScale;
    };
    struct Segment
    {
        Vector2f start, end, velocity, midpoint, direction;
        float halfLength, radius, weight;
    };

    void Reset();
    void SetFrame(const Vector3f& position, const Quaternionf& rotation, float radius, float height);
    void AddCircle(const Vector3f& position, const Vector3f& velocity, float radius, float weight);
    void AddWallSegment(const Vector3f& start, const Vector3f& end);
    void AddCapsuleObstacle(const Vector3f& center, const Vector3f& extents, const Vector3f& up, const Vector3f& velocity);
    void AddBoxObstacle(const Vector3f& center, const Vector3f& extents, const Vector3f& axisX, const Vector3f& axisY, const Vector3f& axisZ, const Vector3f& velocity);
    void Prepare(const AvoidanceSettings& settings, float maxSpeed, float horizon);
    float ScoreSample(const Vector2f& candidate, const Vector2f& velocity, const Vector2f& desired) const;
    // The chosen world velocity in out; returns how many candidates were scored.
    int32_t SampleVelocityAdaptive(Vector3f& out, const Vector3f& velocity, const Vector3f& steering, const AvoidanceSettings& settings, float maxSpeed,
        float horizon);

    int32_t GetCircleCount() const { return m_CircleCount; }
    int32_t GetWallCount() const { return m_WallCount; }
    int32_t GetSegmentCount() const { return m_SegmentCount; }
    const Circle& GetCircle(int32_t i) const { return m_Circles[i]; }
    const Wall& GetWall(int32_t i) const { return m_Walls[i]; }

private:
    Vector2f LocalPoint(const Vector3f& p) const;
    Vector2f LocalVector(const Vector3f& v) const;
    void PushCircle(const Vector2f& position, const Vector2f& velocity, float radius, float weight);
    void PushSegment(const Vector2f& start, const Vector2f& end, const Vector2f& velocity, float radius, float weight);

    Circle m_Circles[kMaxEntries];
    Wall m_Walls[kMaxEntries];
    Segment m_Segments[kMaxEntries];
    AvoidanceSettings m_SampleSettings;
    Matrix4x4f m_Frame;
    float m_AgentRadius = 0.0f;
    float m_AgentHeight = 0.0f;
    float m_Horizon = 0.0f;
    float m_InvHorizon = 0.0f;
    float m_InvMaxSpeed = 0.0f;
    int32_t m_CircleCount = 0;
    int32_t m_WallCount = 0;
    int32_t m_SegmentCount = 0;
};

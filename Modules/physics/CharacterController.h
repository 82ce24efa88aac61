#pragma once

#include "Modules/physics/Collider.h"

#include <cstdint>

namespace physics
{
// A capsule moved by sweep and slide rather than by forces: a move climbs what its
// step offset allows, slides along walls and slopes steeper than its limit, keeps its
// skin width from every surface and pushes itself out of overlaps first. The
// collision flags of a move: 1 its sides touched, 2 above, 4 below (grounded).
// Main thread only.
class CharacterController : public Collider
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 143;
    CharacterController(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    enum CollisionFlags : int32_t
    {
        kCollidedSides = 1,
        kCollidedAbove = 2,
        kCollidedBelow = 4,
    };

    int32_t Move(const Vector3f& motion);
    // A move at speed (per second) over the frame's time step with gravity; grounded after it.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & kCollidedBelow) != 0; }
    int32_t GetCollisionFlags() const { return m_CollisionFlags; }
    Vector3f GetVelocity() const { return m_Velocity; }

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    Vector3f GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    // Negative: "Step offset can't be negative" and 0; above the height: "Step offset
    // can't be greater than the height of the character controller" and the height.
    void SetStepOffset(float offset);
    float GetSkinWidth() const { return m_SkinWidth; }
    void SetSkinWidth(float width);
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    void SetMinMoveDistance(float distance);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    bool GetEnableOverlapRecovery() const { return m_EnableOverlapRecovery; }
    void SetEnableOverlapRecovery(bool enable) { m_EnableOverlapRecovery = enable; }

    bool BuildShape(const Vector3f& scale, ShapeDesc& desc) const override;
    // Moved every frame: kept out of the static tree.
    ActorKind OwnActorKind() const override { return ActorKind::kKinematic; }

private:
    // The capsule's segment ends and radius at a centre.
    void Segment(const Vector3f& center, Vector3f& bottom, Vector3f& top, float& radius) const;
    // Moves the centre along motion, sliding (across: along walls only); the flags of
    // the surfaces met and the highest contact point's height.
    int32_t Slide(Vector3f& center, const Vector3f& motion, int32_t iterations, bool horizontal, float* contactHeight = nullptr);
    void RecoverFromOverlaps(Vector3f& center);

    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    Vector3f m_Center;
    float m_SlopeLimit = 45.0f;
    float m_StepOffset = 0.3f;
    float m_SkinWidth = 0.08f;
    float m_MinMoveDistance = 0.001f;
    bool m_DetectCollisions = true;
    bool m_EnableOverlapRecovery = true;
    int32_t m_CollisionFlags = 0;
    Vector3f m_Velocity;
    float m_FallSpeed = 0.0f;
};

void RegisterCharacterControllerType();
} // namespace physics

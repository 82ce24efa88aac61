#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

struct NavMeshCarveShape;

// The Behaviour (class 208) that makes its GameObject an obstacle for navigation: a box
// or an upright capsule in the Transform's space. While it moves (or does not carve) the
// crowd's agents steer around it; a carving obstacle at rest cuts its footprint out of the
// tiles instead. The manager registers it while it is enabled on an active GameObject and
// runs UpdateCarveState once a frame, which decides from the Transform's changes whether
// the obstacle counts as moving and bumps the carve version whenever the carved shape has
// to be refreshed. Main thread only.
class NavMeshObstacle : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 208;
    // The transform-change system of obstacle Transforms; -1 before the class initialiser.
    static int32_t s_TRSInterest;

    enum Shape : int32_t
    {
        kShapeCapsule = 0,
        kShapeBox = 1,
    };

    enum ChangeFlags : uint32_t
    {
        kChangedPosition = 1,
        kChangedRotation = 2,
        kChangedScale = 4,
        kChangedShape = 8,
    };

    NavMeshObstacle(MemoryLabel label, CreationMode mode);
    ~NavMeshObstacle() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    // Any shape but a box becomes a capsule, extents not above 1e-5 (NaN too) become
    // 1e-5, a threshold or time not above 0 becomes 0.
    void CheckConsistency() override;
    void Reset() override;
    void ResetWithContext() override { FitExtents(); }
    // The bit of "OnDidVelocityChange" (whose vector becomes the velocity), so that the
    // message reaches GameObjects that hold an obstacle.
    uint32_t GetSupportedMessages() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();
    static void CleanupClass();

    int32_t GetShape() const { return m_Shape; }
    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtents() const { return m_Extents; }
    Vector3f GetSize() const { return m_Extents * 2.0f; }
    float GetRadius() const { return m_Extents.x; }
    float GetHeight() const { return m_Extents.y * 2.0f; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    bool GetCarving() const { return m_Carve; }
    bool GetCarveOnlyStationary() const { return m_CarveOnlyStationary; }
    float GetMoveThreshold() const { return m_MoveThreshold; }
    float GetTimeToStationary() const { return m_TimeToStationary; }
    uint32_t GetChangeFlags() const { return m_ChangeFlags; }
    bool IsMoving() const { return m_Moving != 0; }
    int32_t GetCarveVersion() const { return m_CarveVersion; }
    int32_t& GetManagerIndex() { return m_ManagerIndex; }
    int32_t GetManagerIndexValue() const { return m_ManagerIndex; }

    void SetShape(int32_t shape);
    void SetCenter(const Vector3f& center);
    void SetExtents(const Vector3f& extents);
    void SetRadius(float radius);
    void SetHeight(float height);
    void SetCarving(bool carve);
    void SetCarveOnlyStationary(bool value);
    void SetMoveThreshold(float threshold);
    void SetTimeToStationary(float seconds);
    void SetVelocity(const Vector3f& velocity) { m_Velocity = velocity; }
    // The shape's centre and extents from the renderers' local bounds (snapped to
    // millimetres), or the defaults without renderers; an unknown shape logs "Unknown
    // NavMeshObstacle shape" and keeps both.
    void FitExtents();

    // The manager's calls: the Transform changed (bits 0-2), and the frame's state step.
    void AddChangeFlags(uint32_t flags) { m_ChangeFlags |= flags; }
    void UpdateCarveState(float dt);
    bool HasMoved(float threshold) const;
    void OnNavMeshCleanup() {}
    void OnNavMeshChanged() {}

    // World geometry: extents scaled by the Transform's world scale (a capsule's radius
    // by the larger of |x| and |z|), the centre and world axes, and the carve shape.
    Vector3f GetScaledExtents() const;
    Vector3f GetWorldCenter() const;
    void GetWorldFrame(Vector3f& center, Vector3f& axisX, Vector3f& axisY, Vector3f& axisZ) const;
    void GetCarveShape(NavMeshCarveShape& shape) const;

private:
    Vector3f ScaledExtents(const Vector3f& scale) const;
    void StoreCarveState();
    void SetInterest(bool interested);

    int32_t m_ManagerIndex = -1;
    int32_t m_Shape = kShapeBox;
    Vector3f m_Center{0, 0, 0};
    Vector3f m_Extents{0.5f, 1.0f, 0.5f};
    bool m_Carve = false;
    bool m_CarveOnlyStationary = true;
    float m_MoveThreshold = 0.1f;
    float m_TimeToStationary = 0.5f;
    Vector3f m_Velocity{0, 0, 0};
    Vector3f m_CarvedPosition{0, 0, 0};
    Quaternionf m_CarvedRotation{0, 0, 0, 1};
    Vector3f m_CarvedScale{1, 1, 1};
    float m_CarvedSizeSquared = 0.0f;
    uint32_t m_ChangeFlags = kChangedShape;
    int32_t m_Moving = 0;
    float m_StationaryTime = 0.0f;
    int32_t m_CarveVersion = 0;
};

void RegisterNavMeshObstacleType();

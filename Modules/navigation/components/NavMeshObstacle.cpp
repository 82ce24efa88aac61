/*
 * Turns an obstacle's settings and Transform into a world-space carve shape and tracks when that
 * shape has to be refreshed. Setters that alter the shape or the carving, and the Transform
 * changes reported through AddChangeFlags, gather as bits in m_ChangeFlags. UpdateCarveState reads
 * those bits, measures the Transform against the last stored carve state, bumps the carve version
 * where needed and stores a new state, which clears the bits. GetCarveShape then builds the
 * geometry from the current Transform. InitializeClass has to run before obstacles are added,
 * because SetInterest does nothing until the transform-change system is registered.
 */
#include "Modules/navigation/components/NavMeshObstacle.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/carving/NavMeshCarveShape.h"
#include "Modules/navigation/carving/ObstacleShapes.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

TypeRecord NavMeshObstacle::s_TypeRecord;
int32_t NavMeshObstacle::s_TRSInterest = -1;

namespace
{
    // Also the floor of both move thresholds in UpdateCarveState, so a threshold of 0 still asks
    // for more than 1e-5 of motion.
    constexpr float kObstacleMinimumSize = 1e-5f;

    // The nearest millimetre.
    float SnapToMillimetre(float value)
    {
        // Adding a half before the floor rounds to the nearest step: 1.2346 becomes 1235.1, then
        // 1235, then 1.235.
        return std::floor(value / 0.001f + 0.5f) * 0.001f;
    }

    Vector3f SnapToMillimetre(const Vector3f& value)
    {
        return Vector3f(SnapToMillimetre(value.x), SnapToMillimetre(value.y), SnapToMillimetre(value.z));
    }

    // Null when the GameObject, its Transform or the hierarchy is absent, so callers need a single
    // test before they read the Transform.
    Transform* ObstacleTransform(const NavMeshObstacle& obstacle)
    {
        GameObject* gameObject = obstacle.GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
        return transform != nullptr && transform->GetHierarchy() != nullptr ? transform : nullptr;
    }
}

NavMeshObstacle::NavMeshObstacle(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
}

NavMeshObstacle::~NavMeshObstacle() = default;

// Version 3. Version 1 stored a capsule as radius and height standing on the origin,
// version 2 a full size; both upgrades turn carve-only-stationary off, as those versions
// had no such setting.
template<class TransferFunction>
void NavMeshObstacle::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    Behaviour::Transfer(transfer);
    int32_t shape = m_Shape;
    transfer.Transfer(shape, "m_Shape");
    m_Shape = shape;
    transfer.Transfer(m_Extents, "m_Extents");
    transfer.Transfer(m_MoveThreshold, "m_MoveThreshold");
    transfer.Transfer(m_Carve, "m_Carve");
    transfer.Transfer(m_CarveOnlyStationary, "m_CarveOnlyStationary");
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_TimeToStationary, "m_TimeToStationary");
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Example: radius 0.5 and height 2 become extents (0.5, 1, 0.5). The centre rises to y =
        // 1, because the stored capsule stood on the origin while the current one is centred on
        // m_Center.
        if (transfer.IsVersion(1))
        {
            float radius = m_Extents.x;
            float height = m_Extents.y * 2.0f;
            transfer.Transfer(radius, "m_Radius");
            transfer.Transfer(height, "m_Height");
            m_Shape = kShapeCapsule;
            m_Extents = Vector3f(radius, height / 2.0f, radius);
            m_Center.y = height / 2.0f;
            m_CarveOnlyStationary = false;
        }
        else if (transfer.IsVersion(2))
        {
            // Example: a box of size (1, 2, 1) becomes extents (0.5, 1, 0.5), as extents are half
            // sizes.
            Vector3f size = m_Extents * 2.0f;
            transfer.Transfer(size, "m_Size");
            if (m_Shape == kShapeCapsule)
            {
                m_Extents = Vector3f(size.x, size.y / 2.0f, size.z);
                m_Center.y = size.y / 2.0f;
            }
            else if (m_Shape == kShapeBox)
                m_Extents = size / 2.0f;
            m_CarveOnlyStationary = false;
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(NavMeshObstacle)

QUARN_INSTANTIATE_TRANSFERS(NavMeshObstacle);

// Only the serialised settings go back to their defaults; the velocity, the stored carve state and
// the change flags stay as they are.
void NavMeshObstacle::Reset()
{
    Behaviour::Reset();
    m_Shape = kShapeBox;
    m_Extents = Vector3f(0.5f, 1.0f, 0.5f);
    m_MoveThreshold = 0.1f;
    m_CarveOnlyStationary = true;
    m_Carve = false;
    m_Center = Vector3f(0, 0, 0);
    m_TimeToStationary = 0.5f;
}

// Written so that NaN fails every test and takes the lower bound.
void NavMeshObstacle::CheckConsistency()
{
    if (m_Shape != kShapeBox)
        m_Shape = kShapeCapsule;
    for (float* value : {&m_Extents.x, &m_Extents.y, &m_Extents.z})
        if (!(*value > kObstacleMinimumSize))
            *value = kObstacleMinimumSize;
    if (!(m_MoveThreshold > 0.0f))
        m_MoveThreshold = 0.0f;
    if (!(m_TimeToStationary > 0.0f))
        m_TimeToStationary = 0.0f;
}

void NavMeshObstacle::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // The settings may differ from those the stored carve state was made with, so the next
    // UpdateCarveState has to bump the version and store afresh.
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetInterest(bool interested)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    Transform* transform = ObstacleTransform(*this);
    if (dispatch == nullptr || s_TRSInterest < 0 || transform == nullptr)
        return;
    dispatch->SetSystemInterested(*transform->GetHierarchy(), transform->GetHierarchyIndex(), s_TRSInterest, interested);
}

void NavMeshObstacle::AddToManager()
{
    SetInterest(true);
    // An index of -1 stands for not registered; the test keeps an obstacle that already has an
    // index from being registered again.
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ManagerIndex == -1)
        manager->RegisterObstacle(*this, m_ManagerIndex);
    // Transform changes made while the obstacle showed no interest were not reported, so the shape
    // bit forces a refresh.
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::RemoveFromManager()
{
    SetInterest(false);
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ManagerIndex != -1)
        manager->UnregisterObstacle(m_ManagerIndex);
    // Cleared even without a manager, so that a later AddToManager registers again.
    m_ManagerIndex = -1;
}

// The bounds' extents are half sizes like m_Extents and are taken over directly. Without bounds a
// box becomes a unit cube, while a capsule is two units tall, like the box that Reset leaves.
void NavMeshObstacle::FitExtents()
{
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    const bool hasBounds = gameObject != nullptr && gameObject->GetRendererLocalBounds(bounds);
    if (m_Shape == kShapeCapsule)
    {
        if (hasBounds)
        {
            m_Center = SnapToMillimetre(bounds.m_Center);
            // A capsule has one radius for both axes, so the wider one decides: bounds extents of
            // (0.3, 0.9, 0.4) give (0.4, 0.9, 0.4).
            const float radius = SnapToMillimetre(std::max(SnapToMillimetre(bounds.m_Extent.x), SnapToMillimetre(bounds.m_Extent.z)));
            m_Extents = Vector3f(radius, SnapToMillimetre(bounds.m_Extent.y), radius);
        }
        else
        {
            m_Center = Vector3f(0, 0, 0);
            m_Extents = Vector3f(0.5f, 1.0f, 0.5f);
        }
    }
    else if (m_Shape == kShapeBox)
    {
        m_Center = hasBounds ? SnapToMillimetre(bounds.m_Center) : Vector3f(0, 0, 0);
        m_Extents = hasBounds ? SnapToMillimetre(bounds.m_Extent) : Vector3f(0.5f, 0.5f, 0.5f);
    }
    else
    {
        LogMessage("Unknown NavMeshObstacle shape", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    m_ChangeFlags |= kChangedShape;
}

// A change of shape refits the centre and the extents and so discards values set earlier. Set the
// shape first, then the centre, extents, radius or height.
void NavMeshObstacle::SetShape(int32_t shape)
{
    if (shape == m_Shape)
        return;
    m_Shape = shape;
    FitExtents();
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetCenter(const Vector3f& center)
{
    m_Center = center;
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetExtents(const Vector3f& extents)
{
    m_Extents = extents;
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetRadius(float radius)
{
    // The comparison is false for NaN, which therefore takes the minimum, as do zero and negative
    // radii.
    const float r = radius > kObstacleMinimumSize ? radius : kObstacleMinimumSize;
    m_Extents.x = r;
    m_Extents.z = r;
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetHeight(float height)
{
    // The height is the full one and the extent holds half of it: a height of 2 stores 1.
    m_Extents.y = (height > kObstacleMinimumSize ? height : kObstacleMinimumSize) / 2.0f;
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetCarving(bool carve)
{
    if (carve == m_Carve)
        return;
    m_Carve = carve;
    // Carving does not alter the geometry, but the shape bit is what makes the next
    // UpdateCarveState bump the version.
    m_ChangeFlags |= kChangedShape;
}

void NavMeshObstacle::SetCarveOnlyStationary(bool value)
{
    if (value == m_CarveOnlyStationary)
        return;
    m_CarveOnlyStationary = value;
    m_ChangeFlags |= kChangedShape;
}

// Stored when different; NaN is never equal, so it is always stored.
void NavMeshObstacle::SetMoveThreshold(float threshold)
{
    // No change flag is raised: UpdateCarveState reads the threshold on each call, and the carved
    // shape does not depend on it.
    if (!(threshold == m_MoveThreshold))
        m_MoveThreshold = threshold;
}

void NavMeshObstacle::SetTimeToStationary(float seconds)
{
    if (!(seconds == m_TimeToStationary))
        m_TimeToStationary = seconds;
}

// Compared with the last stored carve state, not the last frame: motion below the
// threshold adds up until it passes it.
bool NavMeshObstacle::HasMoved(float threshold) const
{
    // The flags spare an untouched obstacle the Transform reads. They survive a false result, so a
    // small motion is measured again on later calls until StoreCarveState clears them.
    if (m_ChangeFlags == 0)
        return false;
    if ((m_ChangeFlags & kChangedShape) != 0)
        return true;
    Transform* transform = ObstacleTransform(*this);
    if (transform == nullptr)
        return false;
    // Squared here so that the distances below can be compared without a square root.
    const float limit = threshold * threshold;
    if ((m_ChangeFlags & kChangedPosition) != 0 && SqrMagnitude(transform->GetPosition() - m_CarvedPosition) > limit)
        return true;
    if ((m_ChangeFlags & kChangedRotation) != 0)
    {
        // The angle is turned into a length by the stored size, so a large obstacle passes the
        // same threshold at a smaller angle than a small one.
        const float angle = QuaternionAngle(m_CarvedRotation, transform->GetRotation());
        if (SqrMagnitude(m_CarvedScale) * m_CarvedSizeSquared * angle * angle > limit)
            return true;
    }
    if ((m_ChangeFlags & kChangedScale) != 0 && SqrMagnitude(transform->GetLossyScale() - m_CarvedScale) * m_CarvedSizeSquared > limit)
        return true;
    return false;
}

// Makes the current Transform the reference for HasMoved. Call it after HasMoved has been
// evaluated, since clearing the flags makes the next test false. Without a Transform the earlier
// position, rotation and scale stay.
void NavMeshObstacle::StoreCarveState()
{
    if (Transform* transform = ObstacleTransform(*this))
    {
        m_CarvedPosition = transform->GetPosition();
        m_CarvedRotation = transform->GetRotation();
        m_CarvedScale = transform->GetLossyScale();
    }
    // Computed after the scale is stored, because it depends on it.
    m_CarvedSizeSquared = SqrMagnitude(ScaledExtents(m_CarvedScale));
    m_ChangeFlags = 0;
}

void NavMeshObstacle::UpdateCarveState(float dt)
{
    // Handled before the motion tests: storing the state clears the flags, so HasMoved is false
    // for the rest of this call and one change does not bump the version twice.
    if ((m_ChangeFlags & kChangedShape) != 0)
    {
        ++m_CarveVersion;
        StoreCarveState();
    }
    const float threshold = std::max(m_MoveThreshold, kObstacleMinimumSize);
    // Starting to move takes the full threshold, staying in motion only a tenth of it. With a
    // threshold of 0.1, an obstacle at rest that creeps 0.004 a frame counts as moving once the
    // sum passes 0.1, and from then on as still moving whenever it has shifted by more than 0.01
    // since the last store.
    const float smallThreshold = std::max(0.1f * m_MoveThreshold, kObstacleMinimumSize);
    if (m_CarveOnlyStationary)
    {
        if (m_Moving == 0)
        {
            if (HasMoved(threshold))
            {
                m_Moving = 1;
                m_StationaryTime = 0.0f;
                // The version changes when motion starts and again when it ends, but not in
                // between, where only the timer restarts.
                ++m_CarveVersion;
                StoreCarveState();
            }
        }
        else if (HasMoved(smallThreshold))
        {
            m_StationaryTime = 0.0f;
            StoreCarveState();
        }
        else
        {
            m_StationaryTime += dt;
            // Rest has to last longer than the set time without a break: with 0.5 seconds and
            // frames of 0.2, the sums 0.2 and 0.4 do not pass and 0.6 does.
            if (m_StationaryTime > m_TimeToStationary)
            {
                // The state is not stored here. The drift still left is within the small threshold
                // and counts towards the next start.
                m_Moving = 0;
                ++m_CarveVersion;
            }
        }
        return;
    }
    // Without the stationary rule, each passing of the full threshold refreshes the shape at once.
    if (HasMoved(threshold))
    {
        ++m_CarveVersion;
        StoreCarveState();
    }
    // Keeps IsMoving false in this mode, also when the setting was switched off in the middle of a
    // motion.
    m_Moving = 0;
    m_StationaryTime = 0.0f;
}

// Absolute values keep the extents positive under a mirrored scale. Extents (0.5, 1, 0.5) with
// scale (-2, 1, 3) give a box (1, 1, 1.5), but a capsule (1.5, 1, 1.5), whose radius comes from
// the x extent alone.
Vector3f NavMeshObstacle::ScaledExtents(const Vector3f& scale) const
{
    if (m_Shape != kShapeCapsule)
        return Vector3f(std::fabs(scale.x) * m_Extents.x, std::fabs(scale.y) * m_Extents.y, std::fabs(scale.z) * m_Extents.z);
    const float radius = m_Extents.x * std::max(std::fabs(scale.x), std::fabs(scale.z));
    return Vector3f(radius, std::fabs(scale.y) * m_Extents.y, radius);
}

Vector3f NavMeshObstacle::GetScaledExtents() const
{
    Transform* transform = ObstacleTransform(*this);
    return ScaledExtents(transform != nullptr ? transform->GetLossyScale() : Vector3f(1, 1, 1));
}

Vector3f NavMeshObstacle::GetWorldCenter() const
{
    Transform* transform = ObstacleTransform(*this);
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

// The axes carry the rotation only; the scale is in GetScaledExtents, so the two have to be used
// together.
void NavMeshObstacle::GetWorldFrame(Vector3f& center, Vector3f& axisX, Vector3f& axisY, Vector3f& axisZ) const
{
    center = GetWorldCenter();
    Transform* transform = ObstacleTransform(*this);
    const Quaternionf rotation = transform != nullptr ? transform->GetRotation() : Quaternionf();
    axisX = RotateVectorByQuat(rotation, Vector3f(1, 0, 0));
    axisY = RotateVectorByQuat(rotation, Vector3f(0, 1, 0));
    axisZ = RotateVectorByQuat(rotation, Vector3f(0, 0, 1));
}

void NavMeshObstacle::GetCarveShape(NavMeshCarveShape& shape) const
{
    shape.m_Shape = m_Shape;
    GetWorldFrame(shape.m_Center, shape.m_XAxis, shape.m_YAxis, shape.m_ZAxis);
    shape.m_Extents = GetScaledExtents();
    // Needs the extents and axes filled in above. The half size is measured along the world axes,
    // so the bounds lie symmetrically around the centre.
    const Vector3f half = m_Shape != kShapeCapsule ? CalculateBoxBoundsExtents(shape.m_Extents, shape.m_XAxis, shape.m_YAxis, shape.m_ZAxis)
                                                   : CalculateCapsuleBoundsExtents(shape.m_Extents, shape.m_YAxis);
    shape.m_Bounds = MinMaxAABB(shape.m_Center - half, shape.m_Center + half);
}

// Carries a pointer to the new velocity.
MessageDescriptor kOnDidVelocityChange("OnDidVelocityChange", MessageOption::OnlyWhenEnabled | MessageOption::TrackedInMask,
    &MessageParameterTypes::Vector3f);

uint32_t NavMeshObstacle::GetSupportedMessages()
{
    // An untracked message or one with a negative index has no bit to offer.
    if ((kOnDidVelocityChange.options & MessageOption::TrackedInMask) == 0 || kOnDidVelocityChange.messageIndex < 0)
        return 0;
    // Indices wrap at 32, so messages 32 apart share a bit: index 37 gives bit 5, the value 32.
    return 1u << (kOnDidVelocityChange.messageIndex % 32);
}

void NavMeshObstacle::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&NavMeshObstacle::s_TypeRecord, kOnDidVelocityChange,
        [](Object* receiver, int32_t, MessageData& data) {
            // The message value is a pointer held as an integer. Null is ignored, and the vector
            // is copied into the obstacle, so the sender's copy need not outlive the call.
            if (const Vector3f* velocity = reinterpret_cast<const Vector3f*>(uintptr_t(data.value)))
                static_cast<NavMeshObstacle*>(receiver)->SetVelocity(*velocity);
        },
        kOnDidVelocityChange.parameterType);
    // Registered once, for position, rotation and scale, since HasMoved tests all three.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch(); dispatch != nullptr && s_TRSInterest < 0)
        s_TRSInterest = dispatch->RegisterSystem("s_NavMeshObstacleTRSInterest",
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale);
}

void NavMeshObstacle::CleanupClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch(); dispatch != nullptr && s_TRSInterest >= 0)
        dispatch->UnregisterSystem(s_TRSInterest);
    // Back to -1, so that SetInterest does nothing from here on and a later InitializeClass can
    // register again.
    s_TRSInterest = -1;
}

void RegisterNavMeshObstacleType()
{
    // Static, so the record outlives this call. The factory, module and class hooks are filled in
    // before the registry receives it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&NavMeshObstacle::s_TypeRecord, &Behaviour::s_TypeRecord, "NavMeshObstacle", "",
        NavMeshObstacle::kClassID, int32_t(sizeof(NavMeshObstacle)), false, false);
    s_Info.factory = ProduceObjectOfClass<NavMeshObstacle>;
    s_Info.module = "AI";
    s_Info.initializeClass = NavMeshObstacle::InitializeClass;
    s_Info.cleanupClass = NavMeshObstacle::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}

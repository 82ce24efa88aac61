// A transform's pose: its local and world position, rotation and scale, stored with
// or without telling the change systems, and the matrices and conversions they give.

#include "Runtime/objects/Transform.h"

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/MathUtility.h"

#include <cmath>

namespace
{
// Every stored rotation: q / sqrt(n) with n the squared length, the identity when n
// is not above 1e-30. The division is exact.
Quaternionf NormalizeRotation(const Quaternionf& q)
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated test so that NaN also ends in the identity. For (0, 0, 0, 2), n is 4
    // and the result is (0, 0, 0, 1).
    if (!(n > 1e-30f))
        return Quaternionf::identity;
    return q / std::sqrt(n);
}

// Half-angle sine and cosine from one polynomial: the angle in turns, folded to a
// quarter turn around the nearest zero crossing.
float PolynomialSineOfTurns(float turns)
{
    // The folded turn d lies in -0.5..0.5 and u in -0.25..0.25. The polynomial approximates the
    // sine of u turns, which equals the cosine of the input: 0 turns give u = 0.25 and about 1,
    // half a turn gives u = -0.25 and about -1.
    const float d = turns - std::nearbyint(turns);
    const float u = 0.25f - std::fabs(d);
    const float u2 = u * u;
    return u * (6.283185f + u2 * (-41.34166f + u2 * (81.60182f + u2 * (-76.56862f + u2 * 39.657032f))));
}

float PolynomialSin(float radians)
{
    // The quarter turn taken off makes a sine of the cosine: a quarter-turn input becomes 0 turns
    // and gives about 1.
    return PolynomialSineOfTurns(radians * (1.0f / (2.0f * kPI)) - 0.25f);
}

float PolynomialCos(float radians)
{
    return PolynomialSineOfTurns(radians * (1.0f / (2.0f * kPI)));
}

// |c| < 2^-23: +0; |c| >= 2^24, infinities and NaN: unchanged; else the integer when
// within 1e-5 of one.
float SnapComponent(float c)
{
    const float a = std::fabs(c);
    if (a < 1.1920929e-7f)
        return 0.0f;
    // The negated test lets NaN out here as well as large values, which have no fraction left to
    // snap.
    if (!(a < 16777216.0f))
        return c;
    // Works on the magnitude and puts the sign back afterwards: -2.999995 has n = 2 and f near
    // 0.999995, so it becomes -3, while 0.5 stays. A small negative such as -5e-6 ends as -0.0.
    const float n = std::floor(a);
    const float f = a - n;
    if (f < 1e-5f)
        return std::copysign(n, c);
    if (f > 0.99999f)
        return std::copysign(n + 1.0f, c);
    return c;
}
}

bool Transform::StoreLocalPosition(const Vector3f& position, uint64_t extra)
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    // An equal value leaves before any flag is set, and the false result lets the setters skip
    // NotifyChangeDispatch.
    if (trs.position == position)
        return false;
    trs.position = position;
    FlagPoseChange(hierarchy->selfChangeSystems | extra, hierarchy->positionChangeSystems, extra);
    return true;
}

bool Transform::StoreLocalRotation(const Quaternionf& rotation, uint64_t extra)
{
    // Normalising before the comparison makes a scaled copy of the stored rotation count as
    // unchanged.
    const Quaternionf normalized = NormalizeRotation(rotation);
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.rotation == normalized)
        return false;
    trs.rotation = normalized;
    // Turning a transform moves its descendants but not itself, so the position systems appear
    // only among the descendants' bits.
    FlagPoseChange(hierarchy->selfChangeSystems | extra, hierarchy->rotationChangeSystems, hierarchy->positionChangeSystems | extra);
    return true;
}

bool Transform::StoreLocalScale(const Vector3f& scale, uint64_t extra)
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.scale == scale)
        return false;
    trs.scale = scale;
    // Has to follow the write above, because the type bits are computed from the stored scale.
    hierarchy->UpdateLocalTransformType(hierarchyIndex);
    // The slot's own position and rotation stay the same. Descendants move with the scale, and a
    // change of its signs can mirror their world rotations.
    FlagPoseChange(hierarchy->selfChangeSystems | extra, hierarchy->scaleChangeSystems,
        hierarchy->positionChangeSystems | hierarchy->rotationChangeSystems | extra);
    return true;
}

Vector3f Transform::WorldToLocalPosition(const Vector3f& position) const
{
    // Slot 0 has parent index -1, which the cast below would turn into a huge index.
    if (hierarchyIndex == 0)
        return position;
    const uint32_t parent = uint32_t(hierarchy->parentIndices[hierarchyIndex]);
    // The walk starts at the parent because a local position is expressed in the parent's space.
    return hierarchy->InverseTransformPoint(parent, position);
}

Quaternionf Transform::WorldToLocalRotation(const Quaternionf& rotation) const
{
    if (hierarchyIndex == 0)
        return rotation;
    const uint32_t parent = uint32_t(hierarchy->parentIndices[hierarchyIndex]);
    return hierarchy->InverseTransformRotation(parent, rotation);
}

bool Transform::StoreWorldPose(const Vector3f& worldPosition, const Quaternionf& worldRotation, const Matrix3x3f& worldScale)
{
    // Position and rotation as SetPositionAndRotation converts them, then the local
    // scale that reproduces the world scale as far as the parent's rotation and scale
    // allow.
    bool changed = StorePositionAndRotation(worldPosition, worldRotation);
    // Stays the identity for a root, whose local and world scale are the same.
    Matrix3x3f parentInverse = Matrix3x3f::identity;
    if (m_Father != nullptr)
    {
        parentInverse = m_Father->hierarchy->GetWorldRotationAndScale(m_Father->hierarchyIndex);
        parentInverse.Invert();
    }
    Matrix3x3f inverseLocalRotation;
    // Reads the local rotation just stored, so the position and rotation step has to come first.
    QuaternionToMatrix3x3(Conjugate(GetLocalRotation()), inverseLocalRotation);
    Matrix3x3f worldRotationMatrix;
    QuaternionToMatrix3x3(worldRotation, worldRotationMatrix);
    // Solves parent * localRotation * localScale = worldRotation * worldScale for the local scale.
    // With an unrotated parent of scale 2 and a wanted world scale of 6 this gives 0.5 * 6 = 3.
    const Matrix3x3f scale = inverseLocalRotation * parentInverse * worldRotationMatrix * worldScale;
    // Only the diagonal fits into a scale vector, so any shear in the product is dropped. The
    // compound assignment runs the store even if the pose has already changed.
    changed |= StoreLocalScale(Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2)), 0);
    return changed;
}

void Transform::SetWorldPose(const Vector3f& worldPosition, const Quaternionf& worldRotation, const Matrix3x3f& worldScale)
{
    if (StoreWorldPose(worldPosition, worldRotation, worldScale))
        NotifyChangeDispatch();
}

bool Transform::StorePositionAndRotation(const Vector3f& worldPosition, const Quaternionf& worldRotation)
{
    Vector3f position = worldPosition;
    Quaternionf rotation = worldRotation;
    if (hierarchyIndex != 0)
    {
        // One walk: the parent's world rotation and position, then both conversions.
        const uint32_t parent = uint32_t(hierarchy->parentIndices[hierarchyIndex]);
        position = hierarchy->InverseTransformPoint(parent, worldPosition);
        rotation = hierarchy->InverseTransformRotation(parent, worldRotation);
    }
    rotation = NormalizeRotation(rotation);
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    // Both comparisons must come before the writes below, which would make them report no change.
    const bool positionChanged = !(trs.position == position);
    const bool rotationChanged = !(trs.rotation == rotation);
    if (!positionChanged && !rotationChanged)
        return false;
    trs.position = position;
    trs.rotation = rotation;
    uint64_t self = hierarchy->selfChangeSystems;
    uint64_t descendants = 0;
    if (positionChanged)
        self |= hierarchy->positionChangeSystems;
    if (rotationChanged)
        self |= hierarchy->rotationChangeSystems;
    // Added in both cases, as moving and turning a transform both move its descendants. After a
    // pure rotation the slot itself gets the self and rotation bits, and its descendants the
    // position and rotation bits.
    descendants |= hierarchy->positionChangeSystems;
    if (rotationChanged)
        descendants |= hierarchy->rotationChangeSystems;
    FlagPoseChange(self, 0, descendants);
    return true;
}

void Transform::SetLocalPosition(const Vector3f& position)
{
    if (StoreLocalPosition(position, 0))
        NotifyChangeDispatch();
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    if (StoreLocalRotation(rotation, 0))
        NotifyChangeDispatch();
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    if (StoreLocalScale(scale, 0))
        NotifyChangeDispatch();
}

void Transform::SetLocalPositionRotationScale(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    // The three stores are separate statements, so an early change doesn't skip the later ones,
    // and the dispatch is notified once for all of them.
    bool changed = StoreLocalPosition(position, 0);
    changed |= StoreLocalRotation(rotation, 0);
    changed |= StoreLocalScale(scale, 0);
    if (changed)
        NotifyChangeDispatch();
}

void Transform::SetPosition(const Vector3f& position)
{
    // Keeps the local rotation and scale; only the position is converted to the parent's space.
    SetLocalPosition(WorldToLocalPosition(position));
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    SetLocalRotation(WorldToLocalRotation(rotation));
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    if (StorePositionAndRotation(position, rotation))
        NotifyChangeDispatch();
}

Vector3f Transform::CalculatePositionOfLocalPoint(const Vector3f& worldPoint, const Vector3f& localPoint) const
{
    // Shifts the current position by the distance the local point still has to go. At x = 10 with
    // the point landing at 12 and wanted at 20, the result is 20 - 12 + 10 = 18.
    return worldPoint - TransformPoint(localPoint) + GetPosition();
}

void Transform::SetPositionOfLocalPoint(const Vector3f& worldPoint, const Vector3f& localPoint)
{
    SetPosition(CalculatePositionOfLocalPoint(worldPoint, localPoint));
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees, RotationOrder order)
{
    SetLocalRotation(EulerToQuaternion(degrees * kDeg2Rad, order));
}

Vector3f Transform::GetLocalEulerAngles(RotationOrder order) const
{
    // Derived from the stored quaternion, so the angles may differ from those last set while
    // describing the same rotation.
    return QuaternionToEuler(GetLocalRotation(), order) * kRad2Deg;
}

void Transform::RotateAroundLocal(const Vector3f& axis, float radians)
{
    const float lengthSquared = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    // An axis shorter than about 0.00316 leaves the transform as it is.
    if (lengthSquared <= 1e-5f)
        return;
    const Vector3f unit = axis / std::sqrt(lengthSquared);
    float s;
    float c;
    // A quaternion holds the half angle: a turn by pi gives s = 1 and c = 0, up to rounding.
    sincosf(radians * 0.5f, &s, &c);
    const Quaternionf turn(unit.x * s, unit.y * s, unit.z * s, c);
    // Multiplying from the left applies the turn after the local rotation, so the axis is read in
    // the parent's space, not in the transform's own.
    SetLocalRotation(turn * GetLocalRotation());
}

void Transform::RotateAround(const Vector3f& axis, float radians)
{
    const float n = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    // The axis is scaled to carry the angle as its length. A negative angle reverses the vector,
    // which gives the same turn with a positive theta. A near-zero axis gives zero, and the turn
    // stays the identity.
    const Vector3f v = n > 1e-30f ? axis * ApproxReciprocalSqrt(n) * radians : Vector3f::zero;
    const float theta = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    Quaternionf turn = Quaternionf::identity;
    if (theta != 0.0f)
    {
        const float s = PolynomialSin(theta * 0.5f);
        // Dividing by the measured length makes u a unit vector again, so the error of the
        // approximate root affects only the angle.
        const Vector3f u = v / theta;
        turn = Quaternionf(u.x * s, u.y * s, u.z * s, PolynomialCos(theta * 0.5f));
    }
    // The product with the world rotation makes this a world-space axis. The position is not
    // changed.
    SetRotation(turn * GetRotation());
}

void Transform::SetLocalPositionNoNotify(const Vector3f& position, uint64_t extra)
{
    // The change bits are still set, and extra reaches the slot and its descendants, but the
    // result is dropped and NotifyChangeDispatch is not called.
    StoreLocalPosition(position, extra);
}

void Transform::SetLocalRotationNoNotify(const Quaternionf& rotation, uint64_t extra)
{
    StoreLocalRotation(rotation, extra);
}

void Transform::SetLocalScaleNoNotify(const Vector3f& scale, uint64_t extra)
{
    StoreLocalScale(scale, extra);
}

void Transform::SetLocalPositionExcluding(const Vector3f& position, uint64_t excludedSystems)
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.position == position)
        return;
    trs.position = position;
    const uint64_t keep = ~excludedSystems;
    // Excluded systems are removed for the slot and its descendants alike. With self bits 0b0001,
    // position bits 0b0110 and 0b0010 excluded, the slot gets 0b0101 and the descendants 0b0100.
    // NotifyChangeDispatch is not called here.
    FlagPoseChange((hierarchy->selfChangeSystems | hierarchy->positionChangeSystems) & keep, 0, hierarchy->positionChangeSystems & keep);
}

void Transform::SetPositionWithoutNotification(const Vector3f& position)
{
    StoreLocalPosition(WorldToLocalPosition(position), 0);
}

void Transform::SetRotationWithoutNotification(const Quaternionf& rotation)
{
    StoreLocalRotation(WorldToLocalRotation(rotation), 0);
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation)
{
    // Without notification still means flagged: the store sets the change bits as
    // SetPositionAndRotation does.
    StorePositionAndRotation(position, rotation);
}

void Transform::SnapLocalPositionAndScale()
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    // Both vectors are built as copies first, so the stores can compare them with the old values
    // and set no bits when nothing was snapped.
    const Vector3f position(SnapComponent(trs.position.x), SnapComponent(trs.position.y), SnapComponent(trs.position.z));
    const Vector3f scale(SnapComponent(trs.scale.x), SnapComponent(trs.scale.y), SnapComponent(trs.scale.z));
    // These floats are never compared, so they are cleared directly without setting change bits.
    trs.positionW = 0.0f;
    trs.scaleW = 0.0f;
    StoreLocalPosition(position, 0);
    StoreLocalScale(scale, 0);
}

void Transform::FlagScaleChanged()
{
    // The same bits as StoreLocalScale sets without extra ones, but with no comparison, so the
    // systems are flagged even if the scale is unchanged.
    FlagPoseChange(hierarchy->selfChangeSystems, hierarchy->scaleChangeSystems,
        hierarchy->positionChangeSystems | hierarchy->rotationChangeSystems);
    NotifyChangeDispatch();
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    hierarchy->GetWorldPositionAndRotation(hierarchyIndex, position, rotation);
}

Matrix3x3f Transform::GetWorldScale() const
{
    return hierarchy->GetWorldScaleMatrix(hierarchyIndex, GetRotation());
}

Vector3f Transform::GetLossyScale() const
{
    // Reads the diagonal and drops any shear. A child turned 90 degrees about z under a parent of
    // scale (2, 1, 1) gets (1, 2, 1), measured along the child's own axes.
    const Matrix3x3f scale = GetWorldScale();
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f out;
    CalculateLocalToWorldMatrix(out, *hierarchy, hierarchyIndex);
    return out;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    return hierarchy->CalculateWorldToLocalMatrix(hierarchyIndex);
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    // Leaves scale out of the axes only: the position still contains the ancestors' scales, and
    // their signs have acted on the rotation.
    GetPositionAndRotation(position, rotation);
    Matrix4x4f out;
    out.SetTR(position, rotation);
    return out;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f out;
    // Built from the same position and rotation as GetLocalToWorldMatrixNoScale, so the two undo
    // each other up to rounding.
    out.SetTRInverse(position, rotation);
    return out;
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    return hierarchy->TransformPoint(hierarchyIndex, point);
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    return hierarchy->InverseTransformPoint(hierarchyIndex, point);
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return hierarchy->TransformDirection(hierarchyIndex, direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return hierarchy->InverseTransformDirection(hierarchyIndex, direction);
}

Vector3f Transform::TransformVector(const Vector3f& vector) const
{
    Vector3f v = vector;
    for (int32_t slot = int32_t(hierarchyIndex); slot >= 0; slot = hierarchy->parentIndices[slot])
    {
        const TransformTRS& trs = hierarchy->localTransforms[slot];
        // Full scales apply, the slot's own included, so the length can change, unlike in
        // TransformDirection. (1, 0, 0) under an own scale of 3 and a parent scale of 2,
        // unrotated, becomes (6, 0, 0).
        v = RotateVectorByQuat(trs.rotation, Vector3f(v.x * trs.scale.x, v.y * trs.scale.y, v.z * trs.scale.z));
    }
    return v;
}

Vector3f Transform::InverseTransformVector(const Vector3f& vector) const
{
    // Undoes TransformVector except along axes of zero scale, where the result is 0.
    return hierarchy->InverseTransformVector(hierarchyIndex, vector);
}

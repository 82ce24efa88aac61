// The world-pose walks of TransformHierarchy: every query composes the local poses
// from the slot up to slot 0. The walks only read the slot arrays.

#include "Runtime/objects/TransformHierarchy.h"

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>

namespace
{
// sign bit of a component: -0.0 counts as negative.
inline bool SignBit(float value)
{
    return std::signbit(value);
}

// Negates q.x when s.y * s.z < 0, q.y when s.x * s.z < 0 and q.z when s.x * s.y < 0,
// judging the signs by sign bits; w stays.
inline Quaternionf FlipForScale(const Quaternionf& q, const Vector3f& s)
{
    // Moving a rotation through a mirroring scale turns its axis. For s = (-1, 1, 1) only nx is
    // set, so y and z change sign and x stays; when all three are negative, nothing changes.
    // Applying the flip twice with the same s restores q.
    const bool nx = SignBit(s.x), ny = SignBit(s.y), nz = SignBit(s.z);
    return Quaternionf((ny != nz) ? -q.x : q.x, (nx != nz) ? -q.y : q.y, (nx != ny) ? -q.z : q.z, q.w);
}

// -1 for components below 0, else +1 (so -0.0 and NaN give +1).
inline Vector3f SignOfScale(const Vector3f& s)
{
    // A zero component gives +1, so a direction keeps its length even under a collapsed scale.
    return Vector3f(s.x < 0.0f ? -1.0f : 1.0f, s.y < 0.0f ? -1.0f : 1.0f, s.z < 0.0f ? -1.0f : 1.0f);
}

inline Vector3f ReciprocalScale(const Vector3f& s)
{
    return Vector3f(ReciprocalOfScale(s.x), ReciprocalOfScale(s.y), ReciprocalOfScale(s.z));
}

// R(q) * diag(s).
inline Matrix3x3f RotationScaleMatrix(const Quaternionf& q, const Vector3f& s)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    for (int row = 0; row < 3; ++row)
    {
        // Scaling columns applies the scale before the rotation, along the slot's own axes.
        m.Get(row, 0) *= s.x;
        m.Get(row, 1) *= s.y;
        m.Get(row, 2) *= s.z;
    }
    return m;
}

// diag(recip(s)) * R(conj(q)).
inline Matrix3x3f InverseRotationScaleMatrix(const Quaternionf& q, const Vector3f& s)
{
    Matrix3x3f m;
    // The conjugate is the inverse only for a unit quaternion, so stored rotations have to be
    // normalised.
    QuaternionToMatrix3x3(Conjugate(q), m);
    const Vector3f r = ReciprocalScale(s);
    for (int column = 0; column < 3; ++column)
    {
        // Undoing rotation and then scale means scaling rows, the counterpart of the columns in
        // RotationScaleMatrix.
        m.Get(0, column) *= r.x;
        m.Get(1, column) *= r.y;
        m.Get(2, column) *= r.z;
    }
    return m;
}

// The slots from slot 0 down to index, for the walks that apply the root first.
// Short chains stay on the stack.
class RootFirstChain
{
public:
    RootFirstChain(const TransformHierarchy& hierarchy, uint32_t index)
        : m_Heap(kMemTempAlloc)
    {
        int32_t* slots = m_Inline;
        // Parent indices lead only upwards, so slots are collected from the start to the root and
        // operator[] turns the order round.
        for (int32_t slot = int32_t(index); slot >= 0; slot = hierarchy.parentIndices[slot])
        {
            // Reached once, when a 65th slot arrives: the 64 stored slots move to the heap list,
            // and the null pointer sends this and later slots there too. A chain of exactly 64
            // stays inline, which matches the test in operator[].
            if (m_Count == kInline)
            {
                m_Heap.assign(m_Inline, m_Inline + kInline);
                slots = nullptr;
            }
            if (slots == nullptr)
                m_Heap.push_back(slot);
            else
                slots[m_Count] = slot;
            ++m_Count;
        }
    }

    size_t Count() const { return m_Count; }
    // Position 0 is slot 0 (the root), the last position the starting slot.
    int32_t operator[](size_t position) const
    {
        // For collected slots 7, 4, 0, position 0 reads entry 2, slot 0, and position 2 reads
        // entry 0, slot 7.
        const size_t fromStart = m_Count - 1 - position;
        return m_Count > kInline ? m_Heap[fromStart] : m_Inline[fromStart];
    }

private:
    static constexpr size_t kInline = 64;
    int32_t m_Inline[kInline];
    dynamic_array<int32_t> m_Heap;
    size_t m_Count = 0;
};
}

// 0 below 1e-9 in magnitude and for an infinite component; a NaN component gives NaN.
float ReciprocalOfScale(float component)
{
    // 5e-10 gives 0 and -4 gives -0.25. NaN fails both tests and passes through the division.
    if (std::fabs(component) < 1e-9f || std::isinf(component))
        return 0.0f;
    return 1.0f / component;
}

Vector3f TransformHierarchy::GetWorldPosition(uint32_t index) const
{
    // The walk starts with the parent, since a slot's own rotation and scale don't move its
    // origin. With local position (1, 0, 0) under an unrotated parent at (10, 0, 0) with scale 2,
    // the result is (12, 0, 0).
    Vector3f p = localTransforms[index].position;
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
    {
        const TransformTRS& trs = localTransforms[a];
        p = RotateVectorByQuat(trs.rotation, Scale(p, trs.scale)) + trs.position;
    }
    return p;
}

Quaternionf TransformHierarchy::GetWorldRotation(uint32_t index) const
{
    Quaternionf q = localTransforms[index].rotation;
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
    {
        const TransformTRS& trs = localTransforms[a];
        // The scale lies between the parent's rotation and the accumulated one, so the flip comes
        // before the product. Only the signs of the scale matter here, not its size.
        q = trs.rotation * FlipForScale(q, trs.scale);
    }
    return q;
}

void TransformHierarchy::GetWorldPositionAndRotation(uint32_t index, Vector3f& position, Quaternionf& rotation) const
{
    Vector3f p = localTransforms[index].position;
    Quaternionf q = localTransforms[index].rotation;
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
    {
        const TransformTRS& trs = localTransforms[a];
        // Both steps match GetWorldPosition and GetWorldRotation; a change to one of those has to
        // be repeated here.
        p = RotateVectorByQuat(trs.rotation, Scale(p, trs.scale)) + trs.position;
        q = trs.rotation * FlipForScale(q, trs.scale);
    }
    position = p;
    rotation = q;
}

Matrix3x3f TransformHierarchy::GetWorldRotationAndScale(uint32_t index) const
{
    Matrix3x3f m = RotationScaleMatrix(localTransforms[index].rotation, localTransforms[index].scale);
    // Parents multiply from the left, as they act after the levels below them.
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
        m = RotationScaleMatrix(localTransforms[a].rotation, localTransforms[a].scale) * m;
    return m;
}

Matrix3x3f TransformHierarchy::GetWorldScaleMatrix(uint32_t index, const Quaternionf& worldRotation) const
{
    Matrix3x3f inverseRotation;
    QuaternionToMatrix3x3(Conjugate(worldRotation), inverseRotation);
    // Removing the rotation from the left leaves a diagonal matrix when there is no shear;
    // otherwise the shear shows in the other elements.
    return inverseRotation * GetWorldRotationAndScale(index);
}

Matrix3x3f TransformHierarchy::CalculateWorldToLocalRotationScale(uint32_t index) const
{
    Matrix3x3f inverse = InverseRotationScaleMatrix(localTransforms[index].rotation, localTransforms[index].scale);
    // The inverse of parent * child is inverse(child) * inverse(parent), so each ancestor goes on
    // the right.
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
        inverse = inverse * InverseRotationScaleMatrix(localTransforms[a].rotation, localTransforms[a].scale);
    return inverse;
}

Matrix4x4f TransformHierarchy::CalculateWorldToLocalMatrix(uint32_t index) const
{
    // Composing per-level inverses turns a zero scale component into a zero row
    // instead of infinities.
    Matrix3x3f inverse = InverseRotationScaleMatrix(localTransforms[index].rotation, localTransforms[index].scale);
    Vector3f translation = -inverse.MultiplyVector3(localTransforms[index].position);
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
    {
        const Matrix3x3f levelInverse = InverseRotationScaleMatrix(localTransforms[a].rotation, localTransforms[a].scale);
        // Must run before inverse takes in this level: the ancestor's offset has to pass through
        // the levels below it only. Unrotated, a slot at x = 1 under a parent at x = 10 with scale
        // 2 gets -1, then -5 - 1 = -6, and the world point 12 maps to 0.5 * 12 - 6 = 0.
        translation = inverse.MultiplyVector3(-levelInverse.MultiplyVector3(localTransforms[a].position)) + translation;
        inverse = inverse * levelInverse;
    }
    Matrix4x4f result(inverse);
    result.SetPosition(translation);
    result.Get(3, 0) = 0.0f;
    result.Get(3, 1) = 0.0f;
    result.Get(3, 2) = 0.0f;
    result.Get(3, 3) = 1.0f;
    return result;
}

Vector3f TransformHierarchy::TransformPoint(uint32_t index, const Vector3f& point) const
{
    Vector3f p = point;
    // Starts at the slot itself, so its own scale and rotation apply as well, unlike in
    // GetWorldPosition.
    for (int32_t s = int32_t(index); s >= 0; s = parentIndices[s])
    {
        const TransformTRS& trs = localTransforms[s];
        p = RotateVectorByQuat(trs.rotation, Scale(p, trs.scale)) + trs.position;
    }
    return p;
}

Vector3f TransformHierarchy::InverseTransformPoint(uint32_t index, const Vector3f& point) const
{
    const RootFirstChain chain(*this, index);
    Vector3f p = point;
    for (size_t i = 0; i < chain.Count(); ++i)
    {
        const TransformTRS& trs = localTransforms[chain[i]];
        // Undoes TransformPoint in reverse: subtract, unrotate, unscale. For x = 12 and a level at
        // 10 with scale 2 this gives (12 - 10) / 2 = 1. An axis with zero scale gives 0, so the
        // original value can't be recovered there.
        p = Scale(RotateVectorByQuat(Conjugate(trs.rotation), p - trs.position), ReciprocalScale(trs.scale));
    }
    return p;
}

Vector3f TransformHierarchy::InverseTransformVector(uint32_t index, const Vector3f& vector) const
{
    const RootFirstChain chain(*this, index);
    Vector3f v = vector;
    for (size_t i = 0; i < chain.Count(); ++i)
    {
        const TransformTRS& trs = localTransforms[chain[i]];
        // No position is subtracted, because a vector is a difference of two points.
        v = Scale(RotateVectorByQuat(Conjugate(trs.rotation), v), ReciprocalScale(trs.scale));
    }
    return v;
}

Vector3f TransformHierarchy::TransformDirection(uint32_t index, const Vector3f& direction) const
{
    Vector3f d = RotateVectorByQuat(localTransforms[index].rotation, direction);
    for (int32_t a = parentIndices[index]; a >= 0; a = parentIndices[a])
    {
        const TransformTRS& trs = localTransforms[a];
        // The slot's own scale has no part, not even its sign; the loop begins at the parent.
        d = RotateVectorByQuat(trs.rotation, Scale(d, SignOfScale(trs.scale)));
    }
    return d;
}

Vector3f TransformHierarchy::InverseTransformDirection(uint32_t index, const Vector3f& direction) const
{
    const RootFirstChain chain(*this, index);
    Vector3f d = direction;
    // Stops before the last entry, the slot itself. Its rotation is undone after the loop without
    // a sign step, mirroring TransformDirection.
    for (size_t i = 0; i + 1 < chain.Count(); ++i)
    {
        const TransformTRS& trs = localTransforms[chain[i]];
        d = Scale(SignOfScale(trs.scale), RotateVectorByQuat(Conjugate(trs.rotation), d));
    }
    return RotateVectorByQuat(Conjugate(localTransforms[index].rotation), d);
}

Quaternionf TransformHierarchy::InverseTransformRotation(uint32_t index, const Quaternionf& rotation) const
{
    const RootFirstChain chain(*this, index);
    Quaternionf q = rotation;
    for (size_t i = 0; i < chain.Count(); ++i)
    {
        const TransformTRS& trs = localTransforms[chain[i]];
        // Reverses a step of GetWorldRotation: unrotate first, then flip, which is its own
        // inverse. The slot's own scale signs count too, as the result is relative to the space
        // its children live in.
        q = FlipForScale(Conjugate(trs.rotation) * q, trs.scale);
    }
    return q;
}

void CalculateLocalToWorldMatrix(Matrix4x4f& out, const TransformHierarchy& hierarchy, uint32_t index)
{
    const TransformTRS& own = hierarchy.localTransforms[index];
    Matrix3x3f m = RotationScaleMatrix(own.rotation, own.scale);
    Vector3f translation = own.position;
    for (int32_t a = hierarchy.parentIndices[index]; a >= 0; a = hierarchy.parentIndices[a])
    {
        const TransformTRS& trs = hierarchy.localTransforms[a];
        const Matrix3x3f level = RotationScaleMatrix(trs.rotation, trs.scale);
        // The offset gathered so far lies in this ancestor's space, so it takes the ancestor's
        // rotation and scale before the position is added.
        translation = level.MultiplyVector3(translation) + trs.position;
        m = level * m;
    }
    out.FromMatrix3x3(m);
    out.SetPosition(translation);
    out.Get(3, 3) = 1.0f;
}

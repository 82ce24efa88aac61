/*
 * Interpolates, compares and builds rotations. The builders go through a 3x3 matrix and convert
 * that to a quaternion, so their results depend on the matrix routines.
 */
#include "Runtime/math/Quaternion.h"

#include "Runtime/math/Matrix3x3.h"

#include <algorithm>

Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t)
{
    float d = Dot(a, b);
    Quaternionf target = b;
    if (d < 0.0f)
    {
        // Take the shorter arc.
        target = -b;
        // d has to change sign together with target, since it is used below as the cosine between
        // a and target.
        d = -d;
    }
    // Below this cosine sin(angle) stays above about 0.31, which keeps the division well away from
    // zero.
    if (d < 0.95f)
    {
        const float angle = std::acos(d);
        const float sinA = std::sin((1.0f - t) * angle);
        const float sinB = std::sin(t * angle);
        return (a * sinA + target * sinB) / std::sin(angle);
    }
    // Nearly parallel: the normalised linear blend (no zero test).
    const Quaternionf blend = a + (target - a) * t;
    return blend / Magnitude(blend);
}

float QuaternionAngle(const Quaternionf& a, const Quaternionf& b)
{
    // The absolute value makes q and -q count as one rotation; the cap stops rounding just above 1
    // from turning acos into NaN.
    return 2.0f * std::acos(std::min(std::fabs(Dot(a, b)), 1.0f));
}

Quaternionf FromToQuaternionUnit(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f rotation;
    FromToRotation(from, to, rotation);
    Quaternionf result;
    MatrixToQuaternion(rotation, result);
    return result;
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to)
{
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    if (fromLength < Vector3f::epsilon || toLength < Vector3f::epsilon)
        return Quaternionf::identity;
    return FromToQuaternionUnit(from / fromLength, to / toLength);
}

bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf& out)
{
    Matrix3x3f rotation;
    if (!LookRotationToMatrix(view, up, rotation))
        return false;
    MatrixToQuaternion(rotation, out);
    return true;
}

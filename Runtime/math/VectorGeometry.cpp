/*
 * Implements the vector routines whose plain formulas break down for short, parallel or opposite
 * inputs. RotateTowards and SlerpVector3 share one scheme: split the vectors into length and
 * direction, find an axis and angle, turn the unit direction with RotateAboutAxis, then multiply
 * by a separately computed length. OrthoNormalVector supplies a substitute wherever a direction is
 * missing, both in the basis routines and as the axis of a half turn.
 */
#include "Runtime/math/VectorGeometry.h"

#include "Runtime/math/Matrix3x3.h"

#include <algorithm>

namespace
{
const float kLengthEpsilon = 1e-5f;
// Corresponds to about 0.0045 radians, or a quarter of a degree. Closer to parallel than that, the
// cross product is too short to give a dependable axis.
const float kParallelCosine = 0.99999f;

Vector3f RotateAboutAxis(const Vector3f& axis, float angle, const Vector3f& v)
{
    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, angle);
    return rotation.MultiplyVector3(v);
}
}

Vector3f OrthoNormalVector(const Vector3f& n)
{
    // The split keeps the square root away from zero: for a unit n, the two components used have
    // squares summing to at least about one half. For example (0, 0, 1) gives (0, -1, 0), and (1,
    // 0, 0) gives (0, 1, 0).
    if (std::fabs(n.z) > 0.70710677f)
    {
        const float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

void OrthoNormalize(Vector3f& u, Vector3f& v)
{
    float length = Magnitude(u);
    if (length > kLengthEpsilon)
        u /= length;
    else
        u = Vector3f(1.0f, 0.0f, 0.0f);

    // Needs u at unit length already, so that the dot product is the length of v's projection.
    // With u = (1, 0, 0), v = (3, 4, 0) becomes (0, 4, 0), then (0, 1, 0).
    v -= u * Dot(u, v);
    length = Magnitude(v);
    if (length < kLengthEpsilon)
        v = OrthoNormalVector(u);
    else
        v /= length;
}

void OrthoNormalize(Vector3f& u, Vector3f& v, Vector3f& w)
{
    float length = Magnitude(u);
    if (length > kLengthEpsilon)
        u /= length;
    else
        u = Vector3f(1.0f, 0.0f, 0.0f);

    // Unlike the two-vector form, a length of exactly epsilon takes the perpendicular.
    v -= u * Dot(u, v);
    length = Magnitude(v);
    if (length > kLengthEpsilon)
        v /= length;
    else
        v = OrthoNormalVector(u);

    // Both projections are taken from the unmodified w before the subtraction, and v must already
    // be final.
    w -= v * Dot(v, w) + u * Dot(u, w);
    length = Magnitude(w);
    if (length > kLengthEpsilon)
        w /= length;
    else
        w = Cross(u, v);
}

void OrthoNormalizeFast(Vector3f& u, Vector3f& v, Vector3f& w)
{
    // The order matters: each projection below assumes that the vectors before it are already unit
    // length.
    u /= Magnitude(u);
    v -= u * Dot(u, v);
    v /= Magnitude(v);
    w -= v * Dot(v, w) + u * Dot(u, w);
    w /= Magnitude(w);
}

void OrthoNormalizeAxes(OrthoNormalAxes& record)
{
    OrthoNormalize(record.axes[0], record.axes[1], record.axes[2]);
}

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistance)
{
    const Vector3f delta = target - current;
    // Comparing squares spares the square root when the target is within reach.
    if (SqrMagnitude(delta) > maxDistance * maxDistance)
    {
        const float length = Magnitude(delta);
        // Reached only when maxDistance is smaller still; a gap this short is not divided by, and
        // current stays put.
        if (length > kLengthEpsilon)
            return current + delta / length * maxDistance;
        return current;
    }
    return target;
}

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadians, float maxMagnitude)
{
    const float currentLength = Magnitude(current);
    const float targetLength = Magnitude(target);
    // Written as a negated test so that a NaN length also takes this branch.
    if (!(currentLength > kLengthEpsilon && targetLength > kLengthEpsilon))
        return MoveTowards(current, target, maxMagnitude);

    const Vector3f a = current / currentLength;
    const Vector3f b = target / targetLength;
    const float cosine = Dot(a, b);
    if (cosine > kParallelCosine)
        return MoveTowards(current, target, maxMagnitude);

    Vector3f axis;
    float angle;
    if (cosine < -kParallelCosine)
    {
        // The cross product of opposite vectors vanishes, so a perpendicular stands in as the
        // axis.
        axis = OrthoNormalVector(a);
        angle = maxRadians;
    }
    else
    {
        axis = Normalize(Cross(a, b));
        // The cosine lies within the parallel limits here, so acos is in its domain; the minimum
        // stops the turn at the target.
        angle = std::min(std::acos(cosine), maxRadians);
    }

    const float difference = targetLength - currentLength;
    // With a maxMagnitude of 1, length 2 heading for 5 becomes 3, and 2 heading for 1.5 becomes
    // 1.5.
    const float length = difference > 0.0f
        ? currentLength + std::min(maxMagnitude, difference)
        : currentLength - std::min(maxMagnitude, -difference);
    return RotateAboutAxis(axis, angle, a) * length;
}

Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t)
{
    const float lengthA = Magnitude(a);
    const float lengthB = Magnitude(b);
    // A vector this short has no usable direction, so the blend is linear.
    if (lengthA < kLengthEpsilon || lengthB < kLengthEpsilon)
        return a * (1.0f - t) + b * t;

    const float cosine = Dot(a, b) / (lengthA * lengthB);
    if (cosine > kParallelCosine)
        return a * (1.0f - t) + b * t;

    const Vector3f unitA = a / lengthA;
    Vector3f axis;
    float angle;
    if (cosine < -kParallelCosine)
    {
        axis = OrthoNormalVector(unitA);
        angle = t * 3.1415927f;
    }
    else
    {
        axis = Normalize(Cross(a, b));
        angle = t * std::acos(cosine);
    }
    // The unit direction is turned first and then given the blended length: 2 and 4 at t = 0.25
    // give 2.5.
    return RotateAboutAxis(axis, angle, unitA) * (lengthB * t + (1.0f - t) * lengthA);
}

Vector3f NormalizeRobust(const Vector3f& v, float& invLength, float epsilon)
{
    Vector3f c;
    for (int i = 0; i < 3; ++i)
        c[i] = std::fabs(v[i]) > epsilon ? v[i] : 0.0f;

    // Ties keep the lower index, since a later component must be strictly larger to win.
    int largest = std::fabs(c.y) > std::fabs(c.x) ? 1 : 0;
    if (std::fabs(c.z) > std::fabs(c[largest]))
        largest = 2;
    const float m = c[largest];
    if (m == 0.0f)
    {
        invLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    const float magnitude = std::fabs(m);
    // p and q are the two remaining indices: 1 and 2, 0 and 2, or 0 and 1.
    const int p = largest == 0 ? 1 : 0;
    const int q = largest == 2 ? 1 : 2;
    const float pr = c[p] / magnitude;
    const float qr = c[q] / magnitude;
    // Neither ratio exceeds 1, so the sum stays between 1 and 3 however large v is. For (3, 0, 4)
    // the ratios are 0.75 and 0, the sum 1.5625 and s 0.8, giving (0.6, 0, 0.8) and invLength 0.2.
    const float sum = pr * pr + qr * qr + 1.0f;
    const float s = float(1.0 / std::sqrt(double(sum)));

    Vector3f result;
    result[p] = pr * s;
    result[q] = qr * s;
    result[largest] = m < 0.0f ? -s : s;
    invLength = s / magnitude;
    return result;
}

Vector3f NormalizeRobust(const Vector3f& v)
{
    float invLength;
    return NormalizeRobust(v, invLength, 1e-5f);
}

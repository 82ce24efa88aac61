/*
 * Converts Euler angles in radians to quaternions and back for six rotation orders, and to a
 * matrix for one fixed order. EulerToQuaternion multiplies three single-axis rotations.
 * QuaternionToEuler forms the component products, tests whether the middle angle is near a quarter
 * turn, and then lets a table choose for each angle an arc-tangent, an arc-sine or zero. The step
 * tables, GimbalTestValue, Atan2Arguments and the product order in EulerToQuaternion describe the
 * same conventions, so a change to an order has to be made in all of them.
 */
#include "Runtime/math/EulerAngles.h"

#include "Runtime/math/Matrix3x3.h"

namespace
{
// How one output angle is obtained; kStepNegativeAsin serves the orders whose test value is minus
// half the sine of the middle angle.
enum EulerStep : uint8_t
{
    kStepAtan2,
    kStepAsin,
    kStepNegativeAsin,
    kStepZero
};

// Per order, the step that produces the x, y and z angle on the regular branch and on
// the gimbal branch (where one arc-tangent is replaced by zero).
const EulerStep kRegularSteps[kRotationOrderCount][3] = {
    { kStepAtan2, kStepNegativeAsin, kStepAtan2 }, // XYZ
    { kStepAtan2, kStepAtan2, kStepAsin },         // XZY
    { kStepAtan2, kStepAtan2, kStepNegativeAsin }, // YZX
    { kStepAsin, kStepAtan2, kStepAtan2 },         // YXZ
    { kStepNegativeAsin, kStepAtan2, kStepAtan2 }, // ZXY
    { kStepAtan2, kStepAsin, kStepAtan2 },         // ZYX
};
// The angle set to zero is the one applied first, the first letter of the order. Each kStepAtan2
// here needs its entries filled by the gimbal branch of Atan2Arguments.
const EulerStep kGimbalSteps[kRotationOrderCount][3] = {
    { kStepZero, kStepNegativeAsin, kStepAtan2 },  // XYZ
    { kStepZero, kStepAtan2, kStepAsin },          // XZY
    { kStepAtan2, kStepZero, kStepNegativeAsin },  // YZX
    { kStepAsin, kStepZero, kStepAtan2 },          // YXZ
    { kStepNegativeAsin, kStepAtan2, kStepZero },  // ZXY
    { kStepAtan2, kStepAsin, kStepZero },          // ZYX
};

// The ten products of the quaternion's components.
struct QuaternionProducts
{
    float xx, yy, zz, ww, xy, xz, xw, yz, yw, zw;
};

// The gimbal test value of an order.
float GimbalTestValue(const QuaternionProducts& p, RotationOrder order)
{
    switch (order)
    {
        case kRotationOrderXYZ: return p.xz - p.yw;
        case kRotationOrderXZY: return p.xy + p.zw;
        case kRotationOrderYZX: return p.xy - p.zw;
        case kRotationOrderYXZ: return p.xw + p.yz;
        case kRotationOrderZXY: return p.yz - p.xw;
        default: return p.xz + p.yw;
    }
}

// Numerator and denominator of the arc-tangent of each component; entries of the
// components that do not use an arc-tangent are left alone.
void Atan2Arguments(const QuaternionProducts& p, float s, RotationOrder order, bool gimbal, float num[3], float den[3])
{
    const float xx = p.xx, yy = p.yy, zz = p.zz, ww = p.ww;
    const float xy = p.xy, xz = p.xz, xw = p.xw, yz = p.yz, yw = p.yw, zw = p.zw;
    switch (order)
    {
        case kRotationOrderXYZ:
            if (!gimbal)
            {
                num[0] = 2.0f * (xw + yz); den[0] = ww - xx - yy + zz;
                num[2] = 2.0f * (xy + zw); den[2] = ww + xx - yy - zz;
            }
            else
            {
                // At a quarter turn the x and z rotations share an axis and just their combination
                // is defined. Angles of 30, 90 and 50 degrees come back as 0, 90 and 20, which is
                // the same rotation.
                num[2] = s * (xw - yz) + (xw + yz) * (xz + yw);
                den[2] = (xw + yz) * (xw - yz) - s * (xz + yw);
            }
            break;
        case kRotationOrderXZY:
            if (!gimbal)
            {
                num[0] = 2.0f * (xw - yz); den[0] = ww - xx + yy - zz;
                num[1] = 2.0f * (yw - xz); den[1] = ww + xx - yy - zz;
            }
            else
            {
                num[1] = s * (xw + yz) + (xw - yz) * (xy - zw);
                den[1] = (xw - yz) * (xw + yz) - s * (xy - zw);
            }
            break;
        case kRotationOrderYZX:
            if (!gimbal)
            {
                num[0] = 2.0f * (xw + yz); den[0] = ww - xx + yy - zz;
                num[1] = 2.0f * (xz + yw); den[1] = ww + xx - yy - zz;
            }
            else
            {
                num[0] = s * (yw - xz) + (xz + yw) * (xy + zw);
                den[0] = (xz + yw) * (yw - xz) - s * (xy + zw);
            }
            break;
        case kRotationOrderYXZ:
            if (!gimbal)
            {
                num[1] = 2.0f * (yw - xz); den[1] = ww - xx - yy + zz;
                num[2] = 2.0f * (zw - xy); den[2] = ww - xx + yy - zz;
            }
            else
            {
                num[2] = s * (yw + xz) + (yw - xz) * (yz - xw);
                den[2] = (yw - xz) * (yw + xz) - s * (yz - xw);
            }
            break;
        case kRotationOrderZXY:
            if (!gimbal)
            {
                num[1] = 2.0f * (xz + yw); den[1] = ww - xx - yy + zz;
                num[2] = 2.0f * (xy + zw); den[2] = ww - xx + yy - zz;
            }
            else
            {
                // The same form as in the other orders, with s written out: xw - yz is -s here.
                num[1] = (xy + zw) * (yz + xw) + (xw - yz) * (xy - zw);
                den[1] = (xw - yz) * (xw + yz) - (xy - zw) * (xy + zw);
            }
            break;
        default: // ZYX
            if (!gimbal)
            {
                num[0] = 2.0f * (xw - yz); den[0] = ww - xx - yy + zz;
                num[2] = 2.0f * (zw - xy); den[2] = ww + xx - yy - zz;
            }
            else
            {
                num[0] = s * (zw + xy) + (zw - xy) * (xz - yw);
                den[0] = (zw - xy) * (zw + xy) - s * (xz - yw);
            }
            break;
    }
}

// Arc-sine in double precision of the argument clamped to -1..1, rounded to float.
float ClampedAsin(float value)
{
    // Rounding can push twice the test value slightly past 1, where asin would give NaN. A NaN
    // argument passes both tests and stays NaN.
    const double clamped = value < -1.0f ? -1.0 : (value > 1.0f ? 1.0 : double(value));
    return float(std::asin(clamped));
}

Quaternionf AxisRotation(int axis, float angle)
{
    // A rotation by angle about a unit axis has the axis times sin(angle / 2) in x, y, z and
    // cos(angle / 2) in w; the other two components stay 0.
    Quaternionf q(0.0f, 0.0f, 0.0f, std::cos(angle * 0.5f));
    q[axis] = std::sin(angle * 0.5f);
    return q;
}
}

Quaternionf EulerToQuaternion(const Vector3f& angles, RotationOrder order)
{
    const Quaternionf qx = AxisRotation(0, angles.x);
    const Quaternionf qy = AxisRotation(1, angles.y);
    const Quaternionf qz = AxisRotation(2, angles.z);
    Quaternionf result;
    // The first letter of the order is the rightmost factor, so that rotation acts first on a
    // vector: XYZ is qz * qy * qx. QuaternionToEuler assumes the same products.
    switch (order)
    {
        case kRotationOrderXYZ: QuaternionMultiply3(qz, qy, qx, result); break;
        case kRotationOrderXZY: QuaternionMultiply3(qy, qz, qx, result); break;
        case kRotationOrderYZX: QuaternionMultiply3(qx, qz, qy, result); break;
        case kRotationOrderYXZ: QuaternionMultiply3(qz, qx, qy, result); break;
        case kRotationOrderZXY: QuaternionMultiply3(qy, qx, qz, result); break;
        default: QuaternionMultiply3(qx, qy, qz, result); break;
    }
    return result;
}

Vector3f QuaternionToEuler(const Quaternionf& q, RotationOrder order)
{
    // Out-of-range orders read as ZYX, as in EulerToQuaternion, instead of past the tables.
    if (order < 0 || order >= kRotationOrderCount)
        order = kRotationOrderZYX;
    // q should have unit length: a scale of k leaves the arc-tangents' ratios alone but multiplies
    // s by k * k, which shifts both the gimbal test and the arc-sine.
    const QuaternionProducts p = {
        q.x * q.x, q.y * q.y, q.z * q.z, q.w * q.w,
        q.x * q.y, q.x * q.z, q.x * q.w, q.y * q.z, q.y * q.w, q.z * q.w };
    const float s = GimbalTestValue(p, order);
    // The limit corresponds to a sine of 0.999998, about 0.11 degrees from a quarter turn. Written
    // as a negation so that a NaN takes the gimbal branch.
    const bool gimbal = !(std::fabs(s) < 0.499999f);

    // Atan2Arguments fills just the entries its branch needs; the steps table must not ask for an
    // arc-tangent of the others, which stay 0.
    float num[3] = {}, den[3] = {};
    Atan2Arguments(p, s, order, gimbal, num, den);

    const EulerStep* steps = gimbal ? kGimbalSteps[order] : kRegularSteps[order];
    Vector3f result;
    for (int i = 0; i < 3; ++i)
    {
        // The arc-sine limits the middle angle to -90..90 degrees, so angles can return in another
        // form: XYZ angles of 0, 120 and 0 degrees come back as 180, 60 and 180.
        switch (steps[i])
        {
            case kStepAtan2: result[i] = std::atan2(num[i], den[i]); break;
            case kStepAsin: result[i] = ClampedAsin(2.0f * s); break;
            case kStepNegativeAsin: result[i] = -ClampedAsin(2.0f * s); break;
            case kStepZero: result[i] = 0.0f; break;
        }
    }
    return result;
}

// The product Ry * Rx * Rz for column vectors, taking Get's arguments as row and column. It
// matches kRotationOrderZXY in EulerToQuaternion; callers with another order can't use it. A
// quarter turn about y gives 1 at (0, 2), -1 at (2, 0) and 1 at (1, 1), with the rest 0 up to
// rounding.
void EulerToMatrix(const Vector3f& angles, Matrix3x3f& out)
{
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    out.Get(0, 0) = cy * cz + sx * sy * sz;
    out.Get(0, 1) = sx * sy * cz - cy * sz;
    out.Get(0, 2) = cx * sy;
    out.Get(1, 0) = cx * sz;
    out.Get(1, 1) = cx * cz;
    out.Get(1, 2) = -sx;
    out.Get(2, 0) = sx * cy * sz - sy * cz;
    out.Get(2, 1) = sx * cy * cz + sy * sz;
    out.Get(2, 2) = cx * cy;
}

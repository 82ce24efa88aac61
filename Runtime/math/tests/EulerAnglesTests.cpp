#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
const RotationOrder kAllOrders[] = { kRotationOrderXYZ, kRotationOrderXZY, kRotationOrderYZX,
    kRotationOrderYXZ, kRotationOrderZXY, kRotationOrderZYX };

// Per order: the component produced by the arc-sine (the middle rotation) and the
// one that the gimbal branch sets to zero.
struct OrderTraits { int asinComponent; int gimbalZeroComponent; };
const OrderTraits kTraits[] = { { 1, 0 }, { 2, 0 }, { 2, 1 }, { 0, 1 }, { 0, 2 }, { 1, 2 } };

// Angles away from the gimbal lock: the middle one within +-1.4, the others within +-3.
const Vector3f kRegularAngles[] = {
    Vector3f(0.3f, -0.7f, 1.2f),
    Vector3f(-2.9f, 1.3f, 0.1f),
    Vector3f(2.5f, -1.39f, -3.0f),
    Vector3f(0.0f, 0.0f, 0.0001f),
    Vector3f(-0.5f, 0.2f, -1.6f),
};

// Near a test value of 0.5 the single-precision arc-sine argument is 1 - 6e-8 at best,
// so the middle angle comes back up to 3.5e-4 radians short of pi/2 (89.98 degrees).
const float kGimbalTolerance = 1e-3f;

Vector3f WithMiddle(const Vector3f& angles, int middle, float value)
{
    Vector3f result = angles;
    result[middle] = value;
    return result;
}

Quaternionf ManualProduct(const Vector3f& e, RotationOrder order)
{
    const Quaternionf qx = AxisAngleToQuaternion(Vector3f::xAxis, e.x);
    const Quaternionf qy = AxisAngleToQuaternion(Vector3f::yAxis, e.y);
    const Quaternionf qz = AxisAngleToQuaternion(Vector3f::zAxis, e.z);
    switch (order)
    {
        case kRotationOrderXYZ: return qz * qy * qx;
        case kRotationOrderXZY: return qy * qz * qx;
        case kRotationOrderYZX: return qx * qz * qy;
        case kRotationOrderYXZ: return qz * qx * qy;
        case kRotationOrderZXY: return qy * qx * qz;
        default: return qx * qy * qz;
    }
}
}

TEST(EulerToQuaternion, MultipliesAxisRotationsInOrderTable)
{
    for (RotationOrder order : kAllOrders)
        for (const Vector3f& e : kRegularAngles)
            EXPECT_TRUE(CompareApproximately(EulerToQuaternion(e, order), ManualProduct(e, order), 1e-6f)) << order << e;
}

TEST(EulerToQuaternion, ZXYAppliesZFirstThenXThenY)
{
    const Quaternionf q = EulerToQuaternion(Vector3f(0.5f * kPI, 0.5f * kPI, 0), kRotationOrderZXY);
    // X turns +Y to +Z, then Y turns +Z to +X.
    EXPECT_TRUE(VectorsNear(RotateVectorByQuat(q, Vector3f::yAxis), Vector3f::xAxis, 1e-6f));
    EXPECT_EQ(kRotationOrderDefault, kRotationOrderZXY);
}

TEST(EulerToMatrix, IsTheZXYRotation)
{
    for (const Vector3f& e : kRegularAngles)
    {
        Matrix3x3f m;
        EulerToMatrix(e, m);
        EXPECT_TRUE(MatricesNear(m, RotationMatrix(EulerToQuaternion(e, kRotationOrderZXY)), 1e-6f)) << e;
    }
}

TEST(QuaternionToEuler, IdentityGivesZeroInEveryOrder)
{
    for (RotationOrder order : kAllOrders)
        EXPECT_EQ(QuaternionToEuler(Quaternionf::identity, order), Vector3f::zero) << order;
}

TEST(QuaternionToEuler, RoundTripsOnRegularBranch)
{
    for (RotationOrder order : kAllOrders)
    {
        const int middle = kTraits[order].asinComponent;
        for (const Vector3f& given : kRegularAngles)
        {
            // The table lists the middle angle second; move it into its component.
            Vector3f angles = given;
            std::swap(angles[1], angles[middle]);
            const Vector3f result = QuaternionToEuler(EulerToQuaternion(angles, order), order);
            EXPECT_TRUE(VectorsNear(result, angles, 2e-5f)) << "order " << order;
        }
    }
}

TEST(QuaternionToEuler, GimbalBranchZeroesOneAngleAndStillRoundTrips)
{
    for (RotationOrder order : kAllOrders)
    {
        const OrderTraits traits = kTraits[order];
        for (float middle : { 0.5f * kPI, -0.5f * kPI })
        {
            for (const Vector3f& given : kRegularAngles)
            {
                const Quaternionf q = EulerToQuaternion(WithMiddle(given, traits.asinComponent, middle), order);
                const Vector3f result = QuaternionToEuler(q, order);
                EXPECT_EQ(result[traits.gimbalZeroComponent], 0.0f) << "order " << order;
                EXPECT_NEAR(result[traits.asinComponent], middle, kGimbalTolerance) << "order " << order;
                EXPECT_TRUE(SameRotation(EulerToQuaternion(result, order), q, kGimbalTolerance)) << "order " << order << result;
            }
        }
    }
}

TEST(QuaternionToEuler, SingleQuarterTurnsOnTheGimbalBranch)
{
    // (0, pi/2, 0) in XYZ: s = -0.5.
    const Vector3f aboutY = QuaternionToEuler(EulerToQuaternion(Vector3f(0, 0.5f * kPI, 0), kRotationOrderXYZ), kRotationOrderXYZ);
    EXPECT_EQ(aboutY.x, 0.0f);
    EXPECT_NEAR(aboutY.y, 0.5f * kPI, kGimbalTolerance);
    EXPECT_NEAR(aboutY.z, 0.0f, 1e-6f);
    // +pi/2 about X alone in ZXY: s = -0.5.
    const Vector3f aboutX = QuaternionToEuler(AxisAngleToQuaternion(Vector3f::xAxis, 0.5f * kPI), kRotationOrderZXY);
    EXPECT_NEAR(aboutX.x, 0.5f * kPI, kGimbalTolerance);
    EXPECT_NEAR(aboutX.y, 0.0f, 1e-6f);
    EXPECT_EQ(aboutX.z, 0.0f);
}

TEST(QuaternionToEuler, BranchChangesOnlyFrom0499999)
{
    // For XYZ, 2s = -sin(y) whatever x and z are; x = 0.3 survives only on the regular branch.
    struct Case { float sinY; bool gimbal; };
    const Case cases[] = { { 0.9998f, false }, { 0.999996f, false }, { 0.999999f, true }, { 0.9999999f, true } };
    for (const Case& c : cases)
    {
        const Vector3f angles(0.3f, std::asin(c.sinY), 0.2f);
        const Quaternionf q = EulerToQuaternion(angles, kRotationOrderXYZ);
        const float s = q.x * q.z - q.y * q.w;
        ASSERT_EQ(std::fabs(s) >= 0.499999f, c.gimbal) << s;
        const Vector3f result = QuaternionToEuler(q, kRotationOrderXYZ);
        if (c.gimbal)
            EXPECT_EQ(result.x, 0.0f);
        else
            EXPECT_NEAR(result.x, 0.3f, 0.03f) << c.sinY;
        EXPECT_TRUE(SameRotation(EulerToQuaternion(result, kRotationOrderXYZ), q, kGimbalTolerance)) << c.sinY;
    }
}

TEST(QuaternionToEuler, AnglesStayInPrincipalRanges)
{
    // Angles outside the ranges come back wrapped, describing the same rotation.
    const Vector3f wide(4.0f, 2.0f, -5.0f);
    for (RotationOrder order : kAllOrders)
    {
        const Quaternionf q = EulerToQuaternion(wide, order);
        const Vector3f result = QuaternionToEuler(q, order);
        for (int i = 0; i < 3; ++i)
        {
            const float limit = i == kTraits[order].asinComponent ? 0.5f * kPI : kPI;
            EXPECT_LE(std::fabs(result[i]), limit + 1e-6f) << order;
        }
        EXPECT_TRUE(SameRotation(EulerToQuaternion(result, order), q, 1e-5f)) << order;
    }
}

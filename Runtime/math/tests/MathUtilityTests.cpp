/*
 * Checks the fast reciprocal square root, normalization with a fallback for tiny lengths, and
 * quaternion inverse and rotation, using the tolerance helpers.
 */
#include "Runtime/math/MathUtility.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ApproxReciprocalSqrt, WithinAFewUlpsOverTheNormalRange)
{
    // Runs from just above the smallest normal float to just below the largest.
    for (float x : { 1.2e-38f, 1e-30f, 1e-10f, 0.25f, 1.0f, 2.0f, 12345.0f, 1e20f, 3e38f })
    {
        // The reference is computed in double so that its own rounding does not use up the
        // tolerance.
        const double exact = 1.0 / std::sqrt(double(x));
        EXPECT_NEAR(ApproxReciprocalSqrt(x) / exact, 1.0, 3e-7) << x;
    }
    EXPECT_EQ(ApproxReciprocalSqrt(0.0f), std::numeric_limits<float>::infinity());
}

TEST(SafeNormalisation, FallsBackBelowEpsilon)
{
    // 9e-6 is short enough for the fallback, zero or the vector passed in, while 2e-5 is still
    // normalized.
    EXPECT_EQ(NormalizeSafe(Vector3f(0, 9e-6f, 0)), Vector3f::zero);
    EXPECT_EQ(NormalizeSafe(Vector3f(0, 9e-6f, 0), Vector3f::yAxis), Vector3f::yAxis);
    EXPECT_TRUE(VectorsNear(NormalizeSafe(Vector3f(0, 2e-5f, 0)), Vector3f::yAxis, 1e-6f));

    EXPECT_EQ(NormalizeSafe(Quaternionf(0, 0, 0, 0)), Quaternionf::identity);
    EXPECT_TRUE(CompareApproximately(NormalizeSafe(Quaternionf(0, 0, 3, 4)), Quaternionf(0, 0, 0.6f, 0.8f), 1e-6f));
}

TEST(QuaternionOperations, InverseConjugateAndRotation)
{
    const Quaternionf q(0.2f, -0.4f, 1.0f, 2.0f);  // not unit length
    EXPECT_TRUE(CompareApproximately(Inverse(q) * q, Quaternionf::identity, 1e-6f));
    EXPECT_TRUE(CompareApproximately(q * Inverse(q), Quaternionf::identity, 1e-6f));

    const Quaternionf unit = Normalize(q);
    const Vector3f v(3, -1, 2);
    // The conjugate undoes a rotation only at unit length, hence the normalized copy.
    EXPECT_TRUE(VectorsNear(RotateVectorByQuat(Conjugate(unit), RotateVectorByQuat(unit, v)), v, 1e-5f));
    EXPECT_TRUE(VectorsNear(RotateVectorByQuat(unit, v), RotationMatrix(unit).MultiplyVector3(v), 0.0f));
}

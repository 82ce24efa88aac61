/*
 * Lets gtest print vectors, quaternions and matrices, and compares them within a tolerance. The
 * comparison helpers return an AssertionResult built with the stream operators, so a failed check
 * shows both values. The functions are inline because several test files include this header.
 */
#pragma once

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const Vector3f& v)
{
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline std::ostream& operator<<(std::ostream& os, const Quaternionf& q)
{
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

// Prints the matrix by rows, as it is written on paper, although the flat index runs down the
// columns.
inline std::ostream& operator<<(std::ostream& os, const Matrix4x4f& m)
{
    for (int row = 0; row < 4; ++row)
        os << (row ? " | " : "[") << m.Get(row, 0) << " " << m.Get(row, 1) << " " << m.Get(row, 2) << " " << m.Get(row, 3);
    return os << "]";
}

inline std::ostream& operator<<(std::ostream& os, const Matrix3x3f& m)
{
    for (int row = 0; row < 3; ++row)
        os << (row ? " | " : "[") << m.Get(row, 0) << " " << m.Get(row, 1) << " " << m.Get(row, 2);
    return os << "]";
}

// Callers pass an epsilon of 0 where the values have to be equal.
inline ::testing::AssertionResult VectorsNear(const Vector3f& actual, const Vector3f& expected, float epsilon)
{
    if (CompareApproximately(actual, expected, epsilon))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected << " by more than " << epsilon;
}

// q and -q describe the same rotation.
inline ::testing::AssertionResult SameRotation(const Quaternionf& actual, const Quaternionf& expected, float epsilon)
{
    // Tries both signs, since the sign of an extracted quaternion is arbitrary.
    if (CompareApproximately(actual, expected, epsilon) || CompareApproximately(actual, -expected, epsilon))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not +-" << expected << " within " << epsilon;
}

inline ::testing::AssertionResult MatricesNear(const Matrix4x4f& actual, const Matrix4x4f& expected, float epsilon)
{
    if (CompareApproximately(actual, expected, epsilon))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected << " by more than " << epsilon;
}

inline ::testing::AssertionResult MatricesNear(const Matrix3x3f& actual, const Matrix3x3f& expected, float epsilon)
{
    // Compares element by element and stops at the first mismatch, but the message prints both
    // matrices in full.
    for (int i = 0; i < 9; ++i)
    {
        if (!CompareApproximately(actual[i], expected[i], epsilon))
            return ::testing::AssertionFailure() << actual << " differs from " << expected << " by more than " << epsilon;
    }
    return ::testing::AssertionSuccess();
}

inline Quaternionf AxisAngle(const Vector3f& axis, float angle)
{
    // Normalizes the axis first, so callers can write one like (1, 2, -0.5). A zero axis has no
    // direction to normalize.
    return AxisAngleToQuaternion(Normalize(axis), angle);
}

inline Matrix3x3f RotationMatrix(const Quaternionf& q)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    return m;
}

inline Matrix3x3f Diagonal(float x, float y, float z)
{
    Matrix3x3f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

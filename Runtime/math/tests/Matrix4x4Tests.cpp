/*
 * Checks 4x4 matrices from construction and products through inversion, scale and rotation
 * extraction to projections and serialization. Expected values mostly come from a second route: a
 * product of separate factors, the scalar multiply, or the inverse multiplied back to the
 * identity. The flat index runs down the columns, so elements 12 to 14 hold the translation and 3,
 * 7, 11 and 15 form the bottom row. One fixed rotation and a table of affine matrices are shared
 * by many tests and never modified.
 */
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Lets a test write its matrix row by row as it reads on paper. Going through Get matters, since
// copying the array straight into the column-ordered storage would transpose it.
Matrix4x4f FromRows(const float rows[4][4])
{
    Matrix4x4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = rows[r][c];
    return m;
}

Matrix4x4f TRS(const Vector3f& p, const Quaternionf& q, const Vector3f& s)
{
    Matrix4x4f m;
    m.SetTRS(p, q, s);
    return m;
}

// Widens a 3x3 basis to a full matrix, so that rotation extraction can be run on skewed or flat
// bases that no TRS call would produce.
Matrix4x4f FromBasis3x3(const Matrix3x3f& basis, const Vector3f& position = Vector3f::zero)
{
    Matrix4x4f m(basis);
    m.SetPosition(position);
    return m;
}

// Has to stay above the table below, whose entries use it: objects in one source file are
// initialized in order of definition.
const Quaternionf kRotation = AxisAngle(Vector3f(1, 2, -0.5f), 1.2f);

// The affine matrices the inversions must undo.
const Matrix4x4f kAffineCases[] = {
    Matrix4x4f::identity,
    TRS(Vector3f(10, -5, 3), kRotation, Vector3f(2, 0.5f, 3)),
    TRS(Vector3f(0, 1, 0), AxisAngle(Vector3f(0, 0, 1), 2.5f), Vector3f(-1, 1, 1)),
    TRS(Vector3f(-100, 20, 7), AxisAngle(Vector3f(-1, 1, 1), -0.3f), Vector3f(0.01f, 0.02f, 0.01f)),
    TRS(Vector3f(3, 3, 3), Quaternionf::identity, Vector3f(1, 1, 1)),
};

// Rotation part R^T A of a decomposition; symmetric when R is the polar factor of A.
Matrix3x3f RemainderAfterRotation(const Quaternionf& q, const Matrix3x3f& a)
{
    // For a rotation the transpose is the inverse, so with A = R S this product gives back S.
    Matrix3x3f rT = RotationMatrix(q);
    rT.Transpose();
    return rT * a;
}

::testing::AssertionResult IsSymmetric(const Matrix3x3f& m, float epsilon)
{
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c)
            if (!CompareApproximately(m.Get(r, c), m.Get(c, r), epsilon))
                return ::testing::AssertionFailure() << m << " is not symmetric";
    return ::testing::AssertionSuccess();
}
}

TEST(Matrix4x4Construction, TRSComposesTranslationRotationScale)
{
    const Vector3f p(1, -2, 3), s(2, 3, -0.5f);
    const Matrix4x4f m = TRS(p, kRotation, s);

    Matrix4x4f t, r, sc;
    t.SetTranslate(p);
    QuaternionToMatrix(kRotation, r);
    sc.SetScale(s);
    // With column vectors the rightmost factor acts first, so the point is scaled, then rotated,
    // then moved.
    EXPECT_TRUE(MatricesNear(m, t * r * sc, 1e-6f));
    // The negative z scale makes this a mirrored matrix, which still counts as a valid TRS.
    EXPECT_TRUE(m.ValidTRS());

    const Vector3f v(0.5f, 4, -1);
    // Points pick up the translation; the direction on the next line does not.
    EXPECT_TRUE(VectorsNear(m.MultiplyPoint3(v), p + RotateVectorByQuat(kRotation, Scale(s, v)), 1e-5f));
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(v), RotateVectorByQuat(kRotation, Scale(s, v)), 1e-5f));

    Matrix4x4f tr;
    tr.SetTR(p, kRotation);
    EXPECT_TRUE(MatricesNear(tr, t * r, 1e-6f));

    Matrix4x4f trInverse;
    trInverse.SetTRInverse(p, kRotation);
    EXPECT_TRUE((trInverse * tr).IsIdentity(1e-5f));
    EXPECT_EQ(trInverse[15], 1.0f);
}

TEST(Matrix4x4Construction, BasesScalesAndTranslations)
{
    const Vector3f x(1, 2, 3), y(4, 5, 6), z(7, 8, 9), p(-1, -2, -3);
    Matrix4x4f m;
    m.SetPositionAndBasis(p, x, y, z);
    EXPECT_EQ(m.GetAxisX(), x);
    EXPECT_EQ(m.GetAxisZ(), z);
    EXPECT_EQ(m.GetPosition(), p);
    EXPECT_EQ(m.GetRow(3), Vector4f(0, 0, 0, 1));

    Matrix4x4f basis, transposed;
    basis.SetBasis(x, y, z);
    transposed.SetBasisTransposed(x, y, z);
    // The transposed form lays the axes out as rows. Element 1 is row 1, column 0, which is y.x =
    // 4, and element 4 is row 0, column 1, which is x.y = 2.
    EXPECT_EQ(transposed[1], y.x);
    EXPECT_EQ(transposed[4], x.y);
    // Transposes a copy, because the original basis is needed again on the next line.
    EXPECT_TRUE(MatricesNear(transposed, Matrix4x4f(basis).Transpose(), 0.0f));
    TransposeMatrix4x4(basis, m);
    EXPECT_TRUE(MatricesNear(m, transposed, 0.0f));

    // Scale and Translate multiply on the right, over all four rows.
    Matrix4x4f projection;
    // A perspective matrix has a bottom row other than (0, 0, 0, 1), so code that updated just the
    // upper three rows would be caught here.
    projection.SetPerspective(60, 1.5f, 0.1f, 50);
    Matrix4x4f scaled = projection, translated = projection, scale, translation;
    scaled.Scale(Vector3f(2, 3, 4));
    scale.SetScale(Vector3f(2, 3, 4));
    EXPECT_TRUE(MatricesNear(scaled, projection * scale, 0.0f));
    translated.Translate(Vector3f(1, -1, 2));
    translation.SetTranslate(Vector3f(1, -1, 2));
    EXPECT_TRUE(MatricesNear(translated, projection * translation, 1e-6f));

    Matrix3x3f rotation = RotationMatrix(kRotation);
    Matrix4x4f expanded;
    // Assigning a 3x3 matrix must also fill in the position and the bottom row, not merely the
    // nine rotation elements.
    expanded = rotation;
    EXPECT_TRUE(MatricesNear(Matrix3x3f(expanded), rotation, 0.0f));
    EXPECT_EQ(expanded.GetPosition(), Vector3f::zero);
    EXPECT_EQ(expanded.GetRow(3), Vector4f(0, 0, 0, 1));

    Matrix4x4f fromTo;
    fromTo.SetFromToRotation(Vector3f::xAxis, Vector3f::yAxis);
    EXPECT_TRUE(VectorsNear(fromTo.MultiplyVector3(Vector3f::xAxis), Vector3f::yAxis, 1e-6f));
    EXPECT_EQ(fromTo[15], 1.0f);
}

TEST(Matrix4x4Products, VectorAndScalarFormsAgree)
{
    Matrix4x4f a = TRS(Vector3f(1, 2, 3), kRotation, Vector3f(1, 2, 3));
    Matrix4x4f b;
    b.SetFrustum(-1, 2, -0.5f, 1, 0.3f, 100);

    Matrix4x4f scalar;
    MultiplyMatrices4x4(a, b, scalar);
    // An epsilon of 0 demands the same result from both forms, so they have to round alike.
    EXPECT_TRUE(MatricesNear(a * b, scalar, 0.0f));

    Matrix4x4f self = a, selfScalar;
    // Here the operand is also the destination. Writing elements before the inputs have been read
    // would spoil the later ones.
    self *= self;
    MultiplyMatrices4x4(a, a, selfScalar);
    EXPECT_TRUE(MatricesNear(self, selfScalar, 0.0f));

    const Matrix4x4f lefts[2] = { a, b }, rights[2] = { b, a };
    Matrix4x4f products[2], withBase[2];
    MultiplyMatrixArray4x4(lefts, rights, products, 2);
    EXPECT_TRUE(MatricesNear(products[0], a * b, 0.0f));
    EXPECT_TRUE(MatricesNear(products[1], b * a, 0.0f));
    MultiplyMatrixArrayWithBase4x4(&kAffineCases[1], lefts, rights, withBase, 2);
    // The grouping is part of the expectation: (base * left) * right and base * (left * right) can
    // round differently.
    EXPECT_TRUE(MatricesNear(withBase[1], (kAffineCases[1] * b) * a, 0.0f));

    // The affine product ignores bottom rows and writes (0, 0, 0, 1).
    Matrix4x4f c = kAffineCases[2], affine;
    MultiplyMatrices3x4(a, c, affine);
    EXPECT_TRUE(MatricesNear(affine, a * c, 1e-5f));
    // Puts a 5 into the bottom row, so that the left factor is no longer affine.
    a[3] = 5.0f;
    MultiplyMatrices3x4(a, c, affine);
    EXPECT_EQ(affine.GetRow(3), Vector4f(0, 0, 0, 1));
}

TEST(Matrix4x4Products, PointAndDirectionArrays)
{
    const Matrix4x4f m = kAffineCases[1];
    const Vector3f points[3] = { Vector3f(0, 0, 0), Vector3f(1, 2, 3), Vector3f(-4, 0.5f, 9) };
    Vector3f out[3];
    TransformPoints3x4(m, points, out, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], m.MultiplyPoint3(points[i]));
    TransformDirections(m, points, out, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], m.MultiplyVector3(points[i]));

    // Interleaved records: position then a float of something else.
    struct Vertex { Vector3f position; float other; };
    // The second member takes the values 7, 8 and 9, so a write that runs into it can be noticed.
    Vertex vertices[3] = { { points[0], 7 }, { points[1], 8 }, { points[2], 9 } };
    Vector3f packed[3];
    // This call has to come before the next one, which overwrites the source positions in place.
    // It also reads and writes with different strides.
    TransformPoints3x4Strided(m, vertices, sizeof(Vertex), packed, sizeof(Vector3f), 3);
    TransformDirectionsStrided(m, vertices, sizeof(Vertex), vertices, sizeof(Vertex), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(packed[i], m.MultiplyPoint3(points[i]));
        EXPECT_EQ(vertices[i].position, m.MultiplyVector3(points[i]));
        EXPECT_EQ(vertices[i].other, 7.0f + i);
    }

    Vector3f untouched[1] = { Vector3f(5, 5, 5) };
    // Counts of 0 and -1 must both leave the output untouched.
    TransformPoints3x4(m, points, untouched, 0);
    TransformDirections(m, points, untouched, -1);
    EXPECT_EQ(untouched[0], Vector3f(5, 5, 5));
}

TEST(Matrix4x4Inversion, BothInversionsUndoAffineMatrices)
{
    for (const Matrix4x4f& m : kAffineCases)
    {
        Matrix4x4f full, general;
        ASSERT_TRUE(InvertMatrix4x4Full(m.m_Data, full.m_Data)) << m;
        ASSERT_TRUE(m.InvertGeneral3D(general)) << m;
        // Multiplying back tests the inverse without needing a second way to compute it.
        EXPECT_TRUE((m * full).IsIdentity(1e-5f)) << m * full;
        EXPECT_TRUE((m * general).IsIdentity(1e-5f)) << m * general;
        // The affine inversion has to write this row exactly, not within a tolerance.
        EXPECT_EQ(general.GetRow(3), Vector4f(0, 0, 0, 1));
    }
}

TEST(Matrix4x4Inversion, FullInversionOfProjectionAndInPlace)
{
    Matrix4x4f projection;
    projection.SetPerspective(75, 1.25f, 1, 20);
    Matrix4x4f inverse = projection;
    // Input and output are the same array, so the inversion may not depend on its input once it
    // starts writing.
    ASSERT_TRUE(InvertMatrix4x4Full(inverse.m_Data, inverse.m_Data));
    EXPECT_TRUE((projection * inverse).IsIdentity(1e-5f));

    // Row pivoting: the first column's only non-zero is in row 3.
    const float rows[4][4] = { { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 }, { 1, 0, 0, 0 } };
    const Matrix4x4f permutation = FromRows(rows);
    // Confirms that the matrix really has its zero pivot at the top before the inversion is judged
    // on it.
    ASSERT_EQ(permutation.GetColumn(0), Vector4f(0, 0, 0, 1));
    ASSERT_TRUE(InvertMatrix4x4Full(permutation.m_Data, inverse.m_Data));
    // The matrix holds just zeros and ones, so the result can be exact.
    EXPECT_TRUE((permutation * inverse).IsIdentity(0.0f));
}

TEST(Matrix4x4Inversion, SingularMatricesFailWithZeroMatrix)
{
    Matrix4x4f zeroColumn = kAffineCases[1];
    zeroColumn.Get(0, 1) = zeroColumn.Get(1, 1) = zeroColumn.Get(2, 1) = 0.0f;
    // Row 1 is twice row 0. A factor of 2 cancels without rounding, which leaves a pivot of
    // exactly 0.
    const float dependentRows[4][4] = { { 1, 2, 3, 4 }, { 2, 4, 6, 8 }, { 0, 1, 0, 1 }, { 1, 0, 1, 0 } };
    const Matrix4x4f singular[] = { Matrix4x4f::zero, zeroColumn, FromRows(dependentRows) };
    for (const Matrix4x4f& m : singular)
    {
        // Starts as the identity, so the zeros expected after a failure must have been written by
        // the call.
        Matrix4x4f out = Matrix4x4f::identity;
        EXPECT_FALSE(InvertMatrix4x4Full(m.m_Data, out.m_Data)) << m;
        EXPECT_TRUE(MatricesNear(out, Matrix4x4f::zero, 0.0f)) << out;

        Matrix4x4f inPlace = m;
        // In place, a failed inversion still replaces the input with zeros, so the original is
        // lost.
        EXPECT_FALSE(InvertMatrix4x4Full(inPlace.m_Data, inPlace.m_Data));
        EXPECT_TRUE(MatricesNear(inPlace, Matrix4x4f::zero, 0.0f));
    }
    Matrix4x4f out = Matrix4x4f::identity;
    EXPECT_FALSE(zeroColumn.InvertGeneral3D(out));
    EXPECT_TRUE(MatricesNear(out, Matrix4x4f::zero, 0.0f));
}

TEST(Matrix4x4Inversion, GeneralInversionDeterminantThreshold)
{
    struct Case { float scale; bool invertible; };
    // det^2 = scale^6 is compared with 1e-25.
    const Case cases[] = { { 1e-4f, true }, { 7.0e-5f, true }, { 6.8e-5f, false }, { 1e-5f, false }, { 0.0f, false } };
    // 7.0e-5 to the sixth power is about 1.18e-25, just over the limit, and 6.8e-5 gives about
    // 9.9e-26, just under it.
    for (const Case& c : cases)
    {
        Matrix4x4f m, out = Matrix4x4f::identity;
        m.SetScale(Vector3f(c.scale, c.scale, c.scale));
        m.SetPosition(Vector3f(1, 2, 3));
        EXPECT_EQ(m.InvertGeneral3D(out), c.invertible) << c.scale;
        // The inverse has to carry the matrix's own position back to the origin; a refused matrix
        // gives zeros instead.
        if (c.invertible)
            EXPECT_TRUE(VectorsNear(out.MultiplyPoint3(Vector3f(1, 2, 3)), Vector3f::zero, 1e-5f));
        else
            EXPECT_TRUE(MatricesNear(out, Matrix4x4f::zero, 0.0f));
    }
    // The full inversion has no threshold.
    Matrix4x4f tiny, out;
    // The general inversion refuses this same scale, since its squared determinant is 1e-30. Here
    // 1 / 1e-5 = 1e5 is expected.
    tiny.SetScale(Vector3f(1e-5f, 1e-5f, 1e-5f));
    EXPECT_TRUE(InvertMatrix4x4Full(tiny.m_Data, out.m_Data));
    EXPECT_FLOAT_EQ(out[0], 1e5f);
}

TEST(Matrix4x4Queries, Determinant)
{
    const float rows[4][4] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 2, 6, 4, 8 }, { 3, 1, 1, 2 } };
    Matrix4x4f diagonal;
    diagonal.SetScale(Vector3f(2, 3, 4));
    // Setting the last element to 5 gives 2 * 3 * 4 * 5 = 120, so the determinant covers the full
    // 4x4 matrix and not just the 3x3 part.
    diagonal[15] = 5.0f;
    EXPECT_FLOAT_EQ(FromRows(rows).GetDeterminant(), 72.0f);
    EXPECT_FLOAT_EQ(diagonal.GetDeterminant(), 120.0f);
    // Rotation and translation leave the determinant alone, so the scales give 2 * 3 * -4 = -24.
    EXPECT_NEAR(TRS(Vector3f(9, 9, 9), kRotation, Vector3f(2, 3, -4)).GetDeterminant(), -24.0f, 1e-4f);
    EXPECT_EQ(Matrix4x4f::zero.GetDeterminant(), 0.0f);
}

TEST(Matrix4x4Queries, IsIdentityAndCompareApproximately)
{
    Matrix4x4f m = Matrix4x4f::identity;
    EXPECT_TRUE(m.IsIdentity(0.0f));
    m[14] = 1e-6f;
    EXPECT_TRUE(m.IsIdentity(Vector3f::epsilon));
    EXPECT_FALSE(m.IsIdentity(0.0f));
    // An error of 2e-5 is too large for the default epsilon but passes at 3e-5 on the line after
    // next.
    m[5] = 1.0f + 2e-5f;
    EXPECT_FALSE(m.IsIdentity(Vector3f::epsilon));
    EXPECT_TRUE(CompareApproximately(m, Matrix4x4f::identity, 3e-5f));
    // NaN has to fail every comparison, even with a tolerance of 1 and even when the matrix is
    // compared with itself.
    m[5] = std::nanf("");
    EXPECT_FALSE(m.IsIdentity(1.0f));
    EXPECT_FALSE(CompareApproximately(m, Matrix4x4f::identity, 1.0f));
    EXPECT_FALSE(CompareApproximately(m, m, 1.0f));
}

TEST(Matrix4x4Queries, ClassifyMatrixScale)
{
    Matrix4x4f zeroColumn = Matrix4x4f::identity;
    zeroColumn[5] = 0.0f;
    struct Case { Matrix4x4f m; int expected; };
    // The result is 0 for unit axes, 1 for equal scaling and 2 for the rest. A sign does not
    // matter, as (0.5, -0.5, 0.5) counts as equal scaling. In the second row 1.000004² is about
    // 1.000008. The zero matrix is 2 although its axes have equal lengths.
    const Case cases[] = {
        { TRS(Vector3f(5, 6, 7), kRotation, Vector3f(1, 1, 1)), 0 },
        { TRS(Vector3f::zero, Quaternionf::identity, Vector3f(1, 1, 1.000004f)), 0 },  // squared lengths within 1 +- eps
        { TRS(Vector3f::zero, kRotation, Vector3f(2, 2, 2)), 1 },
        { TRS(Vector3f::zero, kRotation, Vector3f(0.5f, -0.5f, 0.5f)), 1 },
        { TRS(Vector3f::zero, Quaternionf::identity, Vector3f(1, 1, 2)), 2 },
        { zeroColumn, 2 },
        { Matrix4x4f::zero, 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyMatrixScale(c.m, Vector3f::epsilon), c.expected) << c.m;
}

TEST(Matrix4x4Queries, ValidTRS)
{
    Matrix4x4f perspective, flipped = Matrix4x4f::identity, tilted = Matrix4x4f::identity;
    perspective.SetPerspective(60, 1, 0.1f, 10);
    flipped[15] = -1.0f;
    // Even 1e-30 in the bottom row disqualifies the matrix, so the first three elements there are
    // compared with zero exactly. The last one is not held to 1: the flipped matrix with -1 still
    // passes.
    tilted[7] = 1e-30f;
    EXPECT_FALSE(perspective.ValidTRS());
    EXPECT_TRUE(flipped.ValidTRS());
    EXPECT_FALSE(tilted.ValidTRS());
    EXPECT_TRUE(kAffineCases[1].ValidTRS());
}

TEST(Matrix4x4Queries, LossyScaleNegatesXForAnyMirroredAxis)
{
    struct Case { Vector3f scale, expected; };
    // The matrix does not record which axis was mirrored. An odd number of negative scales is
    // reported as a negative x, and two negatives cancel, so (-2, -3, 4) comes back as (2, 3, 4).
    const Case cases[] = {
        { Vector3f(2, 3, 4), Vector3f(2, 3, 4) },
        { Vector3f(2, 3, -4), Vector3f(-2, 3, 4) },
        { Vector3f(2, -3, 4), Vector3f(-2, 3, 4) },
        { Vector3f(-2, 3, 4), Vector3f(-2, 3, 4) },
        { Vector3f(-2, -3, 4), Vector3f(2, 3, 4) },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorsNear(TRS(Vector3f(1, 1, 1), kRotation, c.scale).GetLossyScale(), c.expected, 1e-5f)) << c.scale;
}

TEST(Matrix4x4GetRotation, RotationsAndScaledRotations)
{
    const Vector3f scales[] = { Vector3f(1, 1, 1), Vector3f(2, 3, 4), Vector3f(0.01f, 5, 1), Vector3f(7, 7, 7) };
    // The scales must not leak into the rotation, even with axis lengths as far apart as 0.01 and
    // 5.
    for (const Vector3f& scale : scales)
        EXPECT_TRUE(SameRotation(TRS(Vector3f(4, 5, 6), kRotation, scale).GetRotation(), kRotation, 1e-5f)) << scale;
}

TEST(Matrix4x4GetRotation, MirroredMatricesGiveProperPolarRotation)
{
    // Distinct scales: the mirror goes to the shortest axis, here x, so the rotation
    // is kRotation followed by a half turn about y.
    const Quaternionf expected = kRotation * Quaternionf(0, 1, 0, 0);
    // diag(2, 3, -4) equals the half turn diag(-1, 1, -1) times diag(-2, 3, 4), which is how the
    // mirror ends up on x.
    const Matrix4x4f mirroredScaled = TRS(Vector3f::zero, kRotation, Vector3f(2, 3, -4));
    EXPECT_TRUE(SameRotation(mirroredScaled.GetRotation(), expected, 1e-4f));

    // Some of these have axes of equal length, where the mirror could go to more than one axis.
    // The loop therefore checks properties, unit length and a symmetric remainder, instead of one
    // expected quaternion.
    const Vector3f mirrors[] = { Vector3f(1, 1, -1), Vector3f(-1, 1, 1), Vector3f(1, -2, 3), Vector3f(-1, -1, -1) };
    for (const Vector3f& scale : mirrors)
    {
        const Matrix4x4f m = TRS(Vector3f::zero, kRotation, scale);
        const Quaternionf q = m.GetRotation();
        EXPECT_NEAR(Magnitude(q), 1.0f, 1e-5f) << scale;
        EXPECT_TRUE(IsSymmetric(RemainderAfterRotation(q, Matrix3x3f(m)), 1e-4f)) << scale;
    }
}

TEST(Matrix4x4GetRotation, SkewedAndDegenerateMatrices)
{
    Matrix3x3f shear = Matrix3x3f::identity;
    shear.Get(0, 1) = 0.5f;
    shear.Get(2, 0) = -0.25f;
    // The shear has determinant 1, so the scaled one has 1.5³ = 3.375. It is positive, so no
    // mirroring is involved.
    shear *= 1.5f;
    const Matrix3x3f skewed = RotationMatrix(kRotation) * shear;
    const Quaternionf q = FromBasis3x3(skewed).GetRotation();
    const Matrix3x3f remainder = RemainderAfterRotation(q, skewed);
    EXPECT_TRUE(IsSymmetric(remainder, 1e-4f));
    // Symmetry alone would also accept a rotation that is off by a half turn about a stretch axis.
    // The positive determinant and diagonal narrow this down.
    EXPECT_GT(remainder.GetDeterminant(), 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(remainder.Get(i, i), 0.0f);

    // One zero column: the rotation is still determined by the other two.
    const Matrix3x3f flat = RotationMatrix(kRotation) * Diagonal(1, 1, 0);
    EXPECT_TRUE(SameRotation(FromBasis3x3(flat).GetRotation(), kRotation, 1e-4f));
    // Now x is the missing axis and the other two have different lengths. Two perpendicular axes
    // fix the third through their cross product.
    const Matrix3x3f flatScaled = RotationMatrix(kRotation) * Diagonal(0, 3, 2);
    EXPECT_TRUE(SameRotation(FromBasis3x3(flatScaled).GetRotation(), kRotation, 1e-4f));

    // Nothing left to determine a rotation: any finite unit quaternion will do.
    const Matrix3x3f degenerate[] = { Matrix3x3f::zero, RotationMatrix(kRotation) * Diagonal(2, 0, 0) };
    for (const Matrix3x3f& m : degenerate)
    {
        const Quaternionf r = FromBasis3x3(m).GetRotation();
        // Dividing by a zero length would give NaN or infinity, so each component is checked
        // before the magnitude.
        EXPECT_TRUE(IsFinite(r.x) && IsFinite(r.y) && IsFinite(r.z) && IsFinite(r.w)) << r;
        EXPECT_NEAR(Magnitude(r), 1.0f, 1e-5f);
    }
}

TEST(Matrix4x4Projection, DecomposeRecoversOrthoAndFrustumArguments)
{
    struct Case { float left, right, bottom, top, zNear, zFar; };
    const Case cases[] = {
        { -1, 1, -1, 1, 0.1f, 100 },
        { -3, 5, -2, 0.5f, 1, 20 },
        { 0, 640, 0, 480, -1, 1 },
    };
    for (const Case& c : cases)
    {
        for (bool ortho : { true, false })
        {
            // A perspective frustum needs a near plane in front of the eye, so the case with zNear
            // = -1 is run as orthographic alone.
            if (!ortho && c.zNear <= 0.0f)
                continue;
            Matrix4x4f m;
            if (ortho)
                m.SetOrtho(c.left, c.right, c.bottom, c.top, c.zNear, c.zFar);
            else
                m.SetFrustum(c.left, c.right, c.bottom, c.top, c.zNear, c.zFar);
            const FrustumPlanes p = DecomposeProjectionMatrix(m);
            // The tolerance grows with the size of the arguments: about 0.01 for the first case
            // and about 0.11 for the one with 640 by 480.
            const float tolerance = 1e-4f * (std::fabs(c.zFar) + std::fabs(c.right) + std::fabs(c.top));
            EXPECT_NEAR(p.left, c.left, tolerance) << ortho;
            EXPECT_NEAR(p.right, c.right, tolerance) << ortho;
            EXPECT_NEAR(p.bottom, c.bottom, tolerance) << ortho;
            EXPECT_NEAR(p.top, c.top, tolerance) << ortho;
            EXPECT_NEAR(p.zNear, c.zNear, tolerance) << ortho;
            EXPECT_NEAR(p.zFar, c.zFar, tolerance) << ortho;
        }
    }
}

TEST(Matrix4x4Projection, DecomposePerspectiveLosesPrecisionOnFarPlane)
{
    Matrix4x4f m;
    m.SetPerspective(60, 16.0f / 9.0f, 0.3f, 1000);
    const FrustumPlanes p = DecomposeProjectionMatrix(m);
    EXPECT_FLOAT_EQ(p.zNear, 0.3f);
    // Element (2, 2) is about -1.0006. Its difference from -1 carries the far distance and keeps
    // few digits in a float, so 1000 comes back as about 1000.13.
    EXPECT_NEAR(p.zFar, 1000.13f, 0.05f);
    EXPECT_EQ(p.left, -p.right);
    EXPECT_EQ(p.bottom, -p.top);
    // The angle of 60 is the full vertical opening in degrees, so half of it, pi / 6, gives 0.3 *
    // tan(30°), about 0.173.
    EXPECT_NEAR(p.top, 0.3f * std::tan(kPI / 6), 1e-6f);
    EXPECT_NEAR(p.right, p.top * 16.0f / 9.0f, 1e-6f);
}

TEST(Matrix4x4Projection, NearAndFarMapToMinusOneAndOne)
{
    const float zNear = 0.5f, zFar = 40;
    Matrix4x4f perspective, cotan, frustum, ortho;
    perspective.SetPerspective(90, 2, zNear, zFar);
    cotan.SetPerspectiveCotan(1, zNear, zFar);
    frustum.SetFrustum(-1, 1, -0.5f, 0.5f, zNear, zFar);
    ortho.SetOrtho(-1, 1, -1, 1, zNear, zFar);
    for (const Matrix4x4f* m : { &perspective, &cotan, &frustum, &ortho })
    {
        for (float depth : { zNear, zFar })
        {
            // The view-space point (0, 0, -depth, 1) after the divide by w.
            const float clipZ = m->Get(2, 2) * -depth + m->Get(2, 3);
            const float clipW = m->Get(3, 2) * -depth + m->Get(3, 3);
            EXPECT_NEAR(clipZ / clipW, depth == zNear ? -1.0f : 1.0f, 1e-5f) << *m;
        }
    }
    // An aspect of 2 halves the horizontal scale, and an opening of 90 degrees gives a vertical
    // scale of 1 / tan(45°) = 1.
    EXPECT_EQ(perspective[0], 0.5f * perspective[5]);
    EXPECT_NEAR(perspective[5], 1.0f, 1e-6f);
    // With 0 in the last element, w comes from the depth alone, which makes the divide a
    // perspective one. The orthographic matrix keeps 1 there.
    EXPECT_EQ(perspective[15], 0.0f);
    EXPECT_EQ(frustum[15], 0.0f);
    EXPECT_EQ(ortho[15], 1.0f);
}

TEST(Matrix4x4Projection, AdjustDepthRangeRewritesOnlyDepthElements)
{
    Matrix4x4f perspective, ortho, expectedPerspective, expectedOrtho;
    perspective.SetFrustum(-1, 2, -1, 1, 0.5f, 10);
    // Of this matrix just the two depth elements serve as a reference: in a frustum the x and y
    // scales depend on the near plane too, and the adjustment leaves those as they were.
    expectedPerspective.SetFrustum(-1, 2, -1, 1, 2, 300);
    ortho.SetOrtho(-1, 2, -1, 1, 0.5f, 10);
    expectedOrtho.SetOrtho(-1, 2, -1, 1, 2, 300);

    const Matrix4x4f before = perspective;
    perspective.AdjustDepthRange(2, 300);
    ortho.AdjustDepthRange(2, 300);
    for (int i = 0; i < 16; ++i)
    {
        // Elements 10 and 14 are row 2 of columns 2 and 3, the depth scale and offset.
        if (i == 10 || i == 14)
            continue;
        EXPECT_EQ(perspective[i], before[i]) << i;
    }
    EXPECT_FLOAT_EQ(perspective[10], expectedPerspective[10]);
    EXPECT_FLOAT_EQ(perspective[14], expectedPerspective[14]);
    // An orthographic x and y do not depend on the depth range, so here the whole matrix can be
    // compared.
    EXPECT_TRUE(MatricesNear(ortho, expectedOrtho, 1e-6f));
}

TEST(Matrix4x4Serialization, FieldsAreWrittenRowByRow)
{
    // Stands in for a serializer: it offers the one Transfer call the matrix needs and notes the
    // name and address of each field in the order received.
    struct Recorder
    {
        std::vector<std::string> names;
        std::vector<const float*> fields;
        void Transfer(float& value, const char* name)
        {
            names.push_back(name);
            fields.push_back(&value);
        }
    };
    Matrix4x4f m;
    Recorder recorder;
    m.Transfer(recorder);
    // Ends the test if the count is wrong, because the loops below index both lists up to 15.
    ASSERT_EQ(recorder.names.size(), 16u);
    EXPECT_STREQ(Matrix4x4f::GetTypeString(), "Matrix4x4f");
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // Serialized order differs from memory order: row 1, column 2 is written as field 6
            // under the name e12, but its flat index is 2 * 4 + 1 = 9.
            const int order = row * 4 + column;
            EXPECT_EQ(recorder.names[order], "e" + std::to_string(row) + std::to_string(column));
            // Compares addresses, not values, which ties each name to one particular element.
            EXPECT_EQ(recorder.fields[order], &m.Get(row, column));
        }
    }
}

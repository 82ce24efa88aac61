/*
 * Checks the rotation code by computing one rotation along several paths (quaternion, 3x3 matrix,
 * 4x4 matrix, axis and angle) and comparing the results with each other or with values worked out
 * by hand. The convention tests fix the turning direction and the order of products, which the
 * later tests build on. After them come the special branches: traces of zero or less, opposite
 * vectors, zero-length input and nearly equal quaternions. Tolerances of 0 and EXPECT_EQ mark
 * results that must match exactly, not just closely.
 */
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// A rotation matrix has trace 1 + 2 cos(angle), so only large angles reach the branches for a
// negative trace: 2.9 radians gives about -0.94. The last entry is a half turn with three equal
// diagonal elements of about -1/3, where w is nearly 0. Entry 2 is also used by index in the 4x4
// test, so keep its position when adding rows.
const Quaternionf kSampleRotations[] = {
    Quaternionf::identity,
    AxisAngle(Vector3f(0, 0, 1), 0.5f * kPI),
    AxisAngle(Vector3f(1, 2, 3), 1.1f),
    AxisAngle(Vector3f(-3, 1, 0.5f), 2.9f),      // trace < 0, x largest
    AxisAngle(Vector3f(0.2f, -1, 0.3f), 3.0f),   // trace < 0, y largest
    AxisAngle(Vector3f(0.1f, 0.3f, -1), 3.1f),   // trace < 0, z largest
    AxisAngle(Vector3f(1, 1, 1), kPI),
};
}

TEST(RotationConventions, QuarterTurnAboutZTakesXToY)
{
    // A positive angle about +Z must take +X to +Y. A transposed matrix or a negated angle would
    // give -Y, so this one vector settles the sign for the quaternion, for the matrix made from it
    // and for the matrix built directly.
    const Quaternionf q = AxisAngle(Vector3f::zAxis, 0.5f * kPI);
    EXPECT_TRUE(VectorsNear(RotateVectorByQuat(q, Vector3f::xAxis), Vector3f::yAxis, 1e-6f));
    EXPECT_TRUE(VectorsNear(RotationMatrix(q).MultiplyVector3(Vector3f::xAxis), Vector3f::yAxis, 1e-6f));

    Matrix3x3f axisAngle;
    axisAngle.SetAxisAngle(Vector3f::zAxis, 0.5f * kPI);
    EXPECT_TRUE(VectorsNear(axisAngle.MultiplyVector3(Vector3f::xAxis), Vector3f::yAxis, 1e-6f));
}

TEST(RotationConventions, MatrixOfProductIsProductOfMatricesWithRightFactorFirst)
{
    // The two axes differ, so the rotations do not commute and swapping the factors would fail. In
    // a * b the right factor b acts on the vector first.
    const Quaternionf a = AxisAngle(Vector3f(1, 2, 3), 0.7f);
    const Quaternionf b = AxisAngle(Vector3f(-1, 0, 2), 1.9f);
    EXPECT_TRUE(MatricesNear(RotationMatrix(a * b), RotationMatrix(a) * RotationMatrix(b), 1e-6f));

    // The vector is about 5.4 long and rounding errors grow with length, hence a looser tolerance
    // than for the matrices.
    const Vector3f v(0.3f, -2, 5);
    EXPECT_TRUE(VectorsNear(RotateVectorByQuat(a * b, v), RotateVectorByQuat(a, RotateVectorByQuat(b, v)), 1e-5f));

    // The three-factor product writes to its last argument and must keep the same order, with c
    // acting first.
    Quaternionf triple;
    const Quaternionf c = AxisAngle(Vector3f(0, 1, 0), -0.4f);
    QuaternionMultiply3(a, b, c, triple);
    EXPECT_TRUE(SameRotation(triple, a * (b * c), 1e-6f));
}

TEST(RotationConventions, SetAxisAngleMatchesQuaternionMatrix)
{
    // SetAxisAngle and AxisAngleToQuaternion are given a unit axis here, whereas AxisAngle also
    // gets axes of other lengths in this file.
    const Vector3f axis = Normalize(Vector3f(2, -1, 0.5f));
    for (float angle : { -2.5f, 0.0f, 0.3f, 1.7f, 3.1f })
    {
        Matrix3x3f m;
        m.SetAxisAngle(axis, angle);
        EXPECT_TRUE(MatricesNear(m, RotationMatrix(AxisAngleToQuaternion(axis, angle)), 1e-6f)) << angle;
    }
}

TEST(MatrixToQuaternion, RoundTripsThroughEveryBranch)
{
    // The magnitude is checked apart from the rotation, so a result that points the right way but
    // has drifted from unit length still fails. The 4x4 path starts from the same q and must meet
    // the same tolerance.
    for (const Quaternionf& q : kSampleRotations)
    {
        Quaternionf back;
        MatrixToQuaternion(RotationMatrix(q), back);
        EXPECT_TRUE(SameRotation(back, q, 2e-6f)) << q;
        EXPECT_NEAR(Magnitude(back), 1.0f, 1e-6f);

        Matrix4x4f m4;
        QuaternionToMatrix(q, m4);
        Matrix4x4ToQuaternion(m4, back);
        EXPECT_TRUE(SameRotation(back, q, 2e-6f)) << q;
    }
}

TEST(MatrixToQuaternion, PicksLargestDiagonalWithTiesToLowerIndex)
{
    // The last row has trace -1 + 0.5 + 0.5 = 0 and expects y, so a trace of exactly zero must go
    // to the largest-diagonal branch and not to the one for positive traces, which would give the
    // identity. The last two matrices are not rotations, yet a unit quaternion is still expected
    // from them.
    struct Case { Matrix3x3f m; Quaternionf expected; };
    const Case cases[] = {
        { Diagonal(1, -1, -1), Quaternionf(1, 0, 0, 0) },   // trace -1, i = 0
        { Diagonal(-1, 1, -1), Quaternionf(0, 1, 0, 0) },
        { Diagonal(-1, -1, 1), Quaternionf(0, 0, 1, 0) },
        { Diagonal(-1, -1, -1), Quaternionf(1, 0, 0, 0) },  // three-way tie: x
        { Diagonal(-1, 0.5f, 0.5f), Quaternionf(0, 1, 0, 0) }, // m11 = m22: y
    };
    for (const Case& c : cases)
    {
        Quaternionf q;
        MatrixToQuaternion(c.m, q);
        EXPECT_EQ(q, c.expected) << c.m;
    }
}

TEST(QuaternionToMatrix, FourByFourHasNoTranslation)
{
    Matrix4x4f m;
    // The matrix starts as zeros, so the 1 in the last row can only come from QuaternionToMatrix.
    m.SetZero();
    QuaternionToMatrix(kSampleRotations[2], m);
    EXPECT_EQ(m.GetPosition(), Vector3f::zero);
    EXPECT_EQ(m.GetRow(3), Vector4f(0, 0, 0, 1));
    // Zero tolerance: the 4x4 and 3x3 conversions must produce identical numbers in the rotation
    // part.
    EXPECT_TRUE(MatricesNear(Matrix3x3f(m), RotationMatrix(kSampleRotations[2]), 0.0f));
}

TEST(FromToRotation, OppositeAndParallelVectors)
{
    // Exactly opposite vectors have no unique rotation axis, because their cross product is zero.
    // These rows fix which half turn is chosen: X flips about Y, while Y and Z flip about X. The
    // inputs are unit length.
    struct Case { Vector3f from, to; Matrix3x3f expected; };
    const Case cases[] = {
        { Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Diagonal(-1, 1, -1) },  // half turn about +Y
        { Vector3f(0, 1, 0), Vector3f(0, -1, 0), Diagonal(1, -1, -1) },  // half turn about +X
        { Vector3f(0, 0, 1), Vector3f(0, 0, -1), Diagonal(1, -1, -1) },
        { Vector3f(0, 0, 1), Vector3f(0, 0, 1), Matrix3x3f::identity },
        { Vector3f(0.6f, 0, 0.8f), Vector3f(0.6f, 0, 0.8f), Matrix3x3f::identity },
    };
    for (const Case& c : cases)
    {
        Matrix3x3f m;
        FromToRotation(c.from, c.to, m);
        EXPECT_TRUE(MatricesNear(m, c.expected, 1e-6f)) << c.from << " -> " << c.to;
    }
}

TEST(FromToRotation, OppositeHalfTurnIsSymmetricRotation)
{
    // A half turn about a unit axis n is 2nn^T - I, which equals its own transpose. The
    // determinant check is needed as well, because a reflection along the vector also maps it to
    // its opposite and is symmetric, but has determinant -1.
    const Vector3f from = Normalize(Vector3f(0.3f, -0.5f, 0.8f));
    Matrix3x3f m;
    FromToRotation(from, -from, m);
    EXPECT_TRUE(VectorsNear(m.MultiplyVector3(from), -from, 1e-6f));
    // A temporary copy is transposed, so m keeps its values for the determinant check below.
    EXPECT_TRUE(MatricesNear(m, Matrix3x3f(m).Transpose(), 0.0f));
    EXPECT_NEAR(m.GetDeterminant(), 1.0f, 1e-5f);
}

TEST(FromToRotation, GeneralPairsMapFromOntoTo)
{
    const Vector3f pairs[][2] = {
        { Vector3f(1, 0, 0), Vector3f(0, 1, 0) },
        { Vector3f(1, 2, 3), Vector3f(-2, 0.5f, 1) },
        { Vector3f(0, 0, 1), Vector3f(0.01f, 0, -1) },  // almost opposite, not within the threshold
        { Vector3f(5, -1, 0), Vector3f(5, -1, 0.05f) },  // almost parallel
    };
    for (const auto& pair : pairs)
    {
        // FromToRotation and FromToQuaternionUnit get unit vectors. FromToQuaternion gets the same
        // directions scaled by 3 and 0.5, and must give the same rotation whatever the lengths.
        const Vector3f from = Normalize(pair[0]), to = Normalize(pair[1]);
        Matrix3x3f m;
        FromToRotation(from, to, m);
        EXPECT_TRUE(VectorsNear(m.MultiplyVector3(from), to, 1e-5f)) << from << " -> " << to;
        EXPECT_NEAR(m.GetDeterminant(), 1.0f, 1e-5f);

        const Quaternionf q = FromToQuaternion(pair[0] * 3.0f, pair[1] * 0.5f);
        EXPECT_TRUE(VectorsNear(RotateVectorByQuat(q, from), to, 1e-5f));
        EXPECT_TRUE(SameRotation(FromToQuaternionUnit(from, to), q, 1e-6f));
    }
}

TEST(FromToQuaternion, ZeroLengthInputGivesIdentity)
{
    EXPECT_EQ(FromToQuaternion(Vector3f::zero, Vector3f(1, 0, 0)), Quaternionf::identity);
    // A length of 9e-6 is not zero but must count as zero, so the cut-off lies above it.
    EXPECT_EQ(FromToQuaternion(Vector3f(1, 0, 0), Vector3f(0, 9e-6f, 0)), Quaternionf::identity);
}

TEST(LookRotation, IdentityFallbacksAndResults)
{
    // The successful rows look along +Z with +Y up, which is the identity as well, so one expected
    // matrix serves both outcomes and the bool tells them apart.
    struct Case { Vector3f view, up; bool result; };
    const Case cases[] = {
        { Vector3f(0, 0, 1), Vector3f(0, 1, 0), true },
        { Vector3f(0, 0, 5), Vector3f(0, 3, 0), true },
        { Vector3f(0, 1, 0), Vector3f(0, 1, 0), false },  // up along view
        { Vector3f(0, 0, 0), Vector3f(0, 1, 0), false },  // zero view
        { Vector3f(0, 0, 1), Vector3f(0, 0, 0), false },  // zero up
    };
    for (const Case& c : cases)
    {
        // The two forms differ on failure. The matrix form overwrites its output with the
        // identity, which the 7s make visible, while the quaternion form leaves its output as it
        // was, which the sentinel shows. A caller of the quaternion form must therefore set q
        // beforehand or check the result.
        Matrix3x3f m = Diagonal(7, 7, 7);
        EXPECT_EQ(LookRotationToMatrix(c.view, c.up, m), c.result) << c.view << " up " << c.up;
        EXPECT_TRUE(MatricesNear(m, Matrix3x3f::identity, 0.0f)) << m;

        const Quaternionf sentinel(1, 2, 3, 4);
        Quaternionf q = sentinel;
        EXPECT_EQ(LookRotationToQuaternion(c.view, c.up, q), c.result);
        EXPECT_EQ(q, c.result ? Quaternionf::identity : sentinel);
    }
}

TEST(LookRotation, ColumnsAreRightUpForward)
{
    // up need not be perpendicular to view: only its part across view counts.
    const Vector3f view(1, 0, 0), up(0.2f, 1, 0);
    // Right is up x view: (0.2, 1, 0) x (1, 0, 0) = (0, 0, -1). The second column is then view x
    // right = (0, 1, 0), which drops the 0.2 that up had along view. The third column is the view
    // itself, already unit length, so it must match exactly.
    Matrix3x3f m;
    ASSERT_TRUE(LookRotationToMatrix(view, up, m));
    EXPECT_TRUE(VectorsNear(m.GetColumn(0), Vector3f(0, 0, -1), 1e-6f));
    EXPECT_TRUE(VectorsNear(m.GetColumn(1), Vector3f(0, 1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(m.GetColumn(2), view, 0.0f));

    Quaternionf q;
    ASSERT_TRUE(LookRotationToQuaternion(view * 4.0f, up, q));
    EXPECT_TRUE(VectorsNear(RotateVectorByQuat(q, Vector3f::zAxis), view, 1e-6f));
}

TEST(Slerp, InterpolatesAndExtrapolates)
{
    // The parameter is not clamped: t = 2 doubles the quarter turn to a half turn and t = -0.5
    // turns back by an eighth. The half angles are pi/4 apart, with cosine 0.707, so these cases
    // stay clear of the blend used for nearly parallel inputs.
    const Quaternionf a = Quaternionf::identity;
    const Quaternionf b = AxisAngle(Vector3f::zAxis, 0.5f * kPI);
    struct Case { float t; float expectedAngle; };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.25f, 0.125f * kPI }, { 0.5f, 0.25f * kPI }, { 1.0f, 0.5f * kPI },
        { 2.0f, kPI }, { -0.5f, -0.25f * kPI } };
    for (const Case& c : cases)
        EXPECT_TRUE(SameRotation(Slerp(a, b, c.t), AxisAngle(Vector3f::zAxis, c.expectedAngle), 1e-6f)) << c.t;
}

TEST(Slerp, TakesTheShorterArcAndReturnsQForItsNegation)
{
    // q and -q are the same rotation with a dot product of -1. Once one of them is negated both
    // ends coincide, so any t must give q with its own sign, even outside 0 to 1.
    const Quaternionf q = AxisAngle(Vector3f(1, -2, 0.5f), 1.3f);
    for (float t : { -1.0f, 0.0f, 0.3f, 1.0f, 2.5f })
        EXPECT_TRUE(CompareApproximately(Slerp(q, -q, t), q, 1e-6f)) << t;

    // b on the far side: the result stays on the short way from a.
    const Quaternionf b = -AxisAngle(Vector3f::xAxis, 0.4f);
    EXPECT_TRUE(SameRotation(Slerp(Quaternionf::identity, b, 0.5f), AxisAngle(Vector3f::xAxis, 0.2f), 1e-6f));
}

TEST(Slerp, NearlyParallelInputsUseNormalisedBlend)
{
    const Quaternionf a = AxisAngle(Vector3f::yAxis, 0.1f);
    const Quaternionf b = AxisAngle(Vector3f::yAxis, 0.3f);  // cosine of the half angles above 0.95
    // A plain average of these two has length cos(0.05), about 0.9988, so the magnitude check
    // would notice a missing normalisation. At t = 0.5 the blend is symmetric and gives the true
    // middle angle, 0.2; another t would match slerp only approximately.
    const Quaternionf q = Slerp(a, b, 0.5f);
    EXPECT_NEAR(Magnitude(q), 1.0f, 1e-6f);
    EXPECT_TRUE(SameRotation(q, AxisAngle(Vector3f::yAxis, 0.2f), 1e-6f));
}

TEST(QuaternionAngle, MeasuresTheRotationBetween)
{
    // Unit quaternions whose squared length rounds to exactly 1.
    for (const Quaternionf& q : { Quaternionf(0.6f, 0, 0, 0.8f), Quaternionf(0.5f, -0.5f, 0.5f, 0.5f), Quaternionf::identity })
    {
        EXPECT_EQ(QuaternionAngle(q, -q), 0.0f) << q;
        EXPECT_EQ(QuaternionAngle(q, q), 0.0f) << q;
    }
    const Quaternionf q = AxisAngle(Vector3f(3, 1, -1), 0.9f);
    EXPECT_NEAR(QuaternionAngle(Quaternionf::identity, AxisAngle(Vector3f::zAxis, 1.2f)), 1.2f, 1e-5f);
    // Multiplying on the right by a 2 radian turn puts the two rotations 2 radians apart, whatever
    // q is.
    EXPECT_NEAR(QuaternionAngle(q, q * AxisAngle(Vector3f::xAxis, 2.0f)), 2.0f, 1e-5f);
}

TEST(Matrix3x3, InvertAndInvertTranspose)
{
    Matrix3x3f m = RotationMatrix(AxisAngle(Vector3f(1, 1, 0), 0.8f));
    // Uneven scale makes the inverse differ from the transpose, so returning the transpose would
    // not pass.
    m.Scale(Vector3f(2, 0.5f, 3));
    Matrix3x3f inverse = m;
    ASSERT_TRUE(inverse.Invert());
    EXPECT_TRUE((m * inverse).IsIdentity(1e-5f));

    Matrix3x3f normal = m;
    ASSERT_TRUE(normal.InvertTranspose());
    EXPECT_TRUE(MatricesNear(normal, inverse.Transpose(), 0.0f));
}

TEST(Matrix3x3, InvertOfSingularMatrixFailsWithZeroMatrix)
{
    Matrix3x3f m;
    // The second column is twice the first, so the determinant is 0. A failed inversion overwrites
    // the matrix with zeros, so a caller that still needs the input must keep a copy.
    m.SetBasis(Vector3f(1, 2, 3), Vector3f(2, 4, 6), Vector3f(0, 1, 0));
    EXPECT_FALSE(m.Invert());
    EXPECT_TRUE(MatricesNear(m, Matrix3x3f::zero, 0.0f));

    Matrix3x3f zeroColumn = Diagonal(1, 0, 1);
    EXPECT_FALSE(zeroColumn.InvertTranspose());
    EXPECT_TRUE(MatricesNear(zeroColumn, Matrix3x3f::zero, 0.0f));
}

TEST(Matrix3x3, BasisScaleAndDeterminant)
{
    Matrix3x3f basis, transposed;
    const Vector3f a(1, 2, 3), b(4, 5, 6), c(7, 8, 10);
    basis.SetBasis(a, b, c);
    transposed.SetBasisTransposed(a, b, c);
    EXPECT_EQ(basis.GetColumn(1), b);
    EXPECT_TRUE(MatricesNear(transposed, Matrix3x3f(basis).Transpose(), 0.0f));
    EXPECT_FLOAT_EQ(basis.GetDeterminant(), -3.0f);
    EXPECT_FLOAT_EQ(transposed.GetDeterminant(), -3.0f);

    // Scale multiplies the columns, so the determinant grows by 2 * 1 * -1 = -2, from -3 to 6.
    basis.Scale(Vector3f(2, 1, -1));
    EXPECT_EQ(basis.GetColumn(0), a * 2.0f);
    EXPECT_EQ(basis.GetColumn(2), -c);
    EXPECT_FLOAT_EQ(basis.GetDeterminant(), 6.0f);

    Matrix3x3f nan = Matrix3x3f::identity;
    // Comparisons with NaN are false, so a check that only looks for differences above the
    // threshold would let it through. Element 4 is the centre of the diagonal in row or column
    // order.
    nan[4] = std::nanf("");
    EXPECT_FALSE(nan.IsIdentity(1.0f));
    EXPECT_TRUE(Matrix3x3f::identity.IsIdentity(0.0f));
    EXPECT_FALSE(Matrix3x3f::zero.IsIdentity());
}

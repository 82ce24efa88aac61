/*
 * Builds, multiplies, inverts and takes apart column-major 4x4 float matrices. The setters fill a
 * matrix in place and return it for chaining, and the array products and operator*= share one SSE
 * kernel that buffers its result. Projections written by the setters can be re-ranged or
 * decomposed later, both of which pick their formulas by testing the bottom row. Rotation
 * extraction tries cheap routes first and falls back on an iterative 3x3 singular value
 * decomposition, built from the Jacobi and Givens helpers. The two inverses differ in reach: one
 * takes affine matrices by cofactors, the other general ones by elimination.
 */
#include "Runtime/math/Matrix4x4.h"

#include "Runtime/math/MathUtility.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <xmmintrin.h>

namespace
{
// out = a b, one column per register: each result column is the combination of a's
// columns weighted by b's column. Reads everything before writing, so out may alias.
inline void MultiplyColumns4x4(const float* a, const float* b, float* out)
{
    // Unaligned loads and stores, because Matrix4x4f promises no more than float alignment.
    const __m128 a0 = _mm_loadu_ps(a + 0);
    const __m128 a1 = _mm_loadu_ps(a + 4);
    const __m128 a2 = _mm_loadu_ps(a + 8);
    const __m128 a3 = _mm_loadu_ps(a + 12);
    __m128 result[4];
    for (int column = 0; column < 4; ++column)
    {
        const float* w = b + column * 4;
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(w[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(w[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(w[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(w[3])));
        result[column] = sum;
    }
    for (int column = 0; column < 4; ++column)
        _mm_storeu_ps(out + column * 4, result[column]);
}

// Exact comparison suffices because SetOrtho writes these elements as literal 0 and 1, while the
// perspective setters put -1 in element 11 and 0 in element 15. An affine matrix passes as well.
bool IsOrthographic(const Matrix4x4f& m)
{
    return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}
}

// Writes the vectors as columns, then mirrors the 3x3 part across its diagonal. The other three
// pairs that Transpose swaps hold only zeros here, so they are left alone.
Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetPositionAndBasis(Vector3f::zero, x, y, z);
    std::swap(m_Data[1], m_Data[4]);
    std::swap(m_Data[2], m_Data[8]);
    std::swap(m_Data[6], m_Data[9]);
    return *this;
}

// Translate multiplies from the right, so column 3 becomes RT(-position) and a point maps to RT(p
// - position). Storing -position directly would skip the rotation: for 90 degrees about z and
// position (1, 0, 0), column 3 must be (0, 1, 0), not (-1, 0, 0). The conjugate is the inverse
// only for a unit quaternion.
Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(Conjugate(rotation), *this);
    Translate(-position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f rotation;
    FromToRotation(from, to, rotation);
    return FromMatrix3x3(rotation);
}

// The angle is the full vertical one; aspect is width over height and narrows x only. With zNear 1
// and zFar 3, elements 10 and 14 are -2 and -3: z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 =
// +1 after the divide by w = -z. zNear and zFar must differ.
Matrix4x4f& Matrix4x4f::SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar)
{
    const float halfAngle = ((fovYDegrees * 0.5f) / 360.0f) * 2.0f * 3.1415927f;
    const float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    *this = zero;
    m_Data[0] = cotangent / aspect;
    m_Data[5] = cotangent;
    m_Data[10] = (zFar + zNear) / (zNear - zFar);
    m_Data[11] = -1.0f;
    m_Data[14] = 2.0f * zNear * zFar / (zNear - zFar);
    return *this;
}

// SetPerspective with the cotangent of the half angle already known and an aspect of 1.
Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    *this = zero;
    m_Data[0] = cotangent;
    m_Data[5] = cotangent;
    m_Data[10] = (zFar + zNear) / (zNear - zFar);
    m_Data[11] = -1.0f;
    m_Data[14] = 2.0f * zNear * zFar / (zNear - zFar);
    return *this;
}

// Scales and shifts each range onto -1..1. For left 0 and right 10, element 0 is 0.2 and element
// 12 is -1, so x = 0 maps to -1 and x = 10 to +1. Element 10 is negative because visible points
// have negative z. Opposite planes must not coincide.
Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    *this = zero;
    m_Data[0] = 2.0f / (right - left);
    m_Data[5] = 2.0f / (top - bottom);
    m_Data[10] = -2.0f / (zFar - zNear);
    m_Data[12] = -(left + right) / (right - left);
    m_Data[13] = -(bottom + top) / (top - bottom);
    m_Data[14] = -(zNear + zFar) / (zFar - zNear);
    m_Data[15] = 1.0f;
    return *this;
}

// The side planes are measured on the near plane. The off-centre terms sit in column 2, not column
// 3, so that they grow with z and survive the divide by w = -z as constant offsets; they are 0 for
// a symmetric frustum.
Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar)
{
    *this = zero;
    m_Data[0] = 2.0f * zNear / (right - left);
    m_Data[5] = 2.0f * zNear / (top - bottom);
    m_Data[8] = (left + right) / (right - left);
    m_Data[9] = (bottom + top) / (top - bottom);
    m_Data[10] = -(zFar + zNear) / (zFar - zNear);
    m_Data[11] = -1.0f;
    m_Data[14] = -(2.0f * zFar * zNear) / (zFar - zNear);
    return *this;
}

// The formulas match those of SetOrtho and SetFrustum. The x and y elements stay, so a perspective
// matrix keeps its field of view while its extents on the near plane change with zNear. The
// perspective branch relies on element 11 being -1.
Matrix4x4f& Matrix4x4f::AdjustDepthRange(float zNear, float zFar)
{
    if (IsOrthographic(*this))
    {
        m_Data[10] = -2.0f / (zFar - zNear);
        m_Data[14] = -(zFar + zNear) / (zFar - zNear);
    }
    else
    {
        m_Data[10] = -(zFar + zNear) / (zFar - zNear);
        m_Data[14] = (zFar * -2.0f * zNear) / (zFar - zNear);
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& m)
{
    MultiplyColumns4x4(m_Data, m.m_Data, m_Data);
    return *this;
}

// Swaps the six pairs r + 4c and c + 4r above and below the diagonal, in place.
Matrix4x4f& Matrix4x4f::Transpose()
{
    std::swap(m_Data[1], m_Data[4]);
    std::swap(m_Data[2], m_Data[8]);
    std::swap(m_Data[3], m_Data[12]);
    std::swap(m_Data[6], m_Data[9]);
    std::swap(m_Data[7], m_Data[13]);
    std::swap(m_Data[11], m_Data[14]);
    return *this;
}

bool Matrix4x4f::IsIdentity(float epsilon) const
{
    for (int i = 0; i < 16; ++i)
    {
        // Written so that a NaN element fails the test.
        if (!(std::fabs(m_Data[i] - identity.m_Data[i]) <= epsilon))
            return false;
    }
    return true;
}

// Each s is a 2x2 minor of rows 0-1 and is paired with the minor of rows 2-3 over the two
// remaining columns: s0 uses columns 0 and 1, c5 columns 2 and 3. The signs in the sum belong to
// this pairing, so the terms cannot be reordered independently.
float Matrix4x4f::GetDeterminant() const
{
    // Widening before multiplying makes each product of two floats exact in double.
    auto a = [this](int row, int column) { return double(Get(row, column)); };
    // Laplace expansion over the 2x2 minors of rows 0-1 and rows 2-3.
    const double s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    const double s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    const double s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    const double s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    const double s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    const double s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const double c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    const double c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    const double c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    const double c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    const double c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    const double c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    return float(s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
}

// Lengths carry no sign, and a mirrored basis does not tell which axis was flipped, so the sign
// goes to x by convention: a scale of (1, -2, 1) reads back as (-1, 2, 1).
Vector3f Matrix4x4f::GetLossyScale() const
{
    Vector3f scale(Magnitude(GetAxisX()), Magnitude(GetAxisY()), Magnitude(GetAxisZ()));
    if (Matrix3x3f(*this).GetDeterminant() < 0.0f)
        scale.x = -scale.x;
    return scale;
}

namespace
{
// One approximate Jacobi conjugation S = QT S Q of the symmetric S on the index pair
// (p, q); Q rotates about axis k (the third index) and is appended to v (v = v Q).
void JacobiConjugation(float s[3][3], Quaternionf& v, int p, int q, int k)
{
    // Half-angle pair of the approximate Givens rotation; the fixed pi/8 pair when the
    // computed angle would exceed it.
    float ch = 2.0f * (s[p][p] - s[q][q]);
    float sh = s[p][q];
    // 5.8284273 is 1 / tan^2(pi/8), so this tests whether the half angle is below pi/8. With equal
    // diagonal elements ch is 0 and the fixed pair is taken, which then zeroes the off-diagonal
    // element exactly. When sh is 0 too, the test also fails and w, taken from a zero, goes
    // unused.
    const bool useComputed = 5.8284273f * sh * sh < ch * ch;
    const float w = ApproxReciprocalSqrt(ch * ch + sh * sh);
    ch = useComputed ? w * ch : 0.9238795f;
    sh = useComputed ? w * sh : 0.38268343f;

    // Dividing by the actual squared length removes the error of the approximate square root, so a
    // and b are a true cosine and sine. For diagonal 3 and 1 with off-diagonal 1, ch : sh is 4 :
    // 1, a = 15/17, b = 8/17, and the off-diagonal element shrinks to about -0.27; later sweeps
    // reduce it further.
    const float scale = ch * ch + sh * sh;
    const float a = (ch * ch - sh * sh) / scale;
    const float b = (2.0f * sh * ch) / scale;

    // Copied first because the assignments below overwrite these elements. s[k][k] is untouched by
    // a rotation about k.
    const float spp = s[p][p], sqp = s[q][p], sqq = s[q][q], skp = s[k][p], skq = s[k][q];
    s[p][p] = a * (a * spp + b * sqp) + b * (a * sqp + b * sqq);
    s[q][p] = s[p][q] = a * (-b * spp + a * sqp) + b * (-b * sqp + a * sqq);
    s[q][q] = -b * (-b * spp + a * sqp) + a * (-b * sqp + a * sqq);
    s[k][p] = s[p][k] = a * skp + b * skq;
    s[k][q] = s[q][k] = -b * skp + a * skq;

    // The sign of sh assumes that (p, q, k) is a cyclic order of (0, 1, 2), as in the calls below;
    // any other order would turn v the opposite way from s.
    Quaternionf rotation(0.0f, 0.0f, 0.0f, ch);
    rotation[k] = sh;
    v = v * rotation;
}

// Half-angle pair of the Givens rotation that zeroes a2 against the diagonal a1.
void QRGivens(float a1, float a2, float& ch, float& sh)
{
    // For a1 = 3 and a2 = 4, rho is 5 and ch : sh is 8 : 4, which QRStep turns into cosine 0.6 and
    // sine 0.8, taking (3, 4) to (5, 0). A negligible pair gets sh = 0, and the floor on rho keeps
    // ch above zero for the normalisation.
    const float rho = std::sqrt(a1 * a1 + a2 * a2);
    sh = rho > 1e-15f ? a2 : 0.0f;
    // Adding |a1| avoids the cancellation that a1 + rho would suffer for negative a1. The swap
    // below then corrects the angle, so the resulting diagonal element is not negative for either
    // sign.
    ch = std::fabs(a1) + std::max(rho, 1e-15f);
    if (a1 < 0.0f)
        std::swap(ch, sh);
    const float w = ApproxReciprocalSqrt(ch * ch + sh * sh);
    ch *= w;
    sh *= w;
}

// b = GT b on rows p < q and u = u G on columns p, q, G being the rotation that zeroes
// b(q, column) against b(column, column).
void QRStep(Matrix3x3f& b, Matrix3x3f& u, int column, int p, int q)
{
    float ch, sh;
    QRGivens(b.Get(column, column), b.Get(q, column), ch, sh);
    // Double-angle formulas: the pair holds the half angle, the rows and columns need the full
    // one.
    const float cosine = 1.0f - 2.0f * sh * sh;
    const float sine = 2.0f * ch * sh;
    for (int c = 0; c < 3; ++c)
    {
        const float bp = b.Get(p, c), bq = b.Get(q, c);
        b.Get(p, c) = cosine * bp + sine * bq;
        b.Get(q, c) = -sine * bp + cosine * bq;
    }
    for (int r = 0; r < 3; ++r)
    {
        const float up = u.Get(r, p), uq = u.Get(r, q);
        u.Get(r, p) = cosine * up + sine * uq;
        u.Get(r, q) = -sine * up + cosine * uq;
    }
}

// Column i takes column j and column j the negated former column i, so that the
// determinant keeps its sign.
void SwapColumnsNegated(Matrix3x3f& m, int i, int j)
{
    const Vector3f former = m.GetColumn(i);
    m.SetColumn(i, m.GetColumn(j));
    m.SetColumn(j, -former);
}

// The orthogonal factor U VT of the singular value decomposition A = U S VT, by the
// approximate-Givens Jacobi method for 3x3 matrices with a fixed five sweeps.
Quaternionf PolarRotation(const Matrix3x3f& a)
{
    // S = AT A. Its eigenvectors are the columns of V, which the sweeps below gather in vq while
    // driving S towards diagonal form.
    float s[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s[i][j] = Dot(a.GetColumn(i), a.GetColumn(j));

    Quaternionf vq = Quaternionf::identity;
    for (int sweep = 0; sweep < 5; ++sweep)
    {
        JacobiConjugation(s, vq, 0, 1, 2);
        JacobiConjugation(s, vq, 1, 2, 0);
        JacobiConjugation(s, vq, 2, 0, 1);
    }

    Matrix3x3f v;
    QuaternionToMatrix3x3(vq, v);
    // B = A V equals U S, so its columns are close to perpendicular and their lengths are the
    // singular values.
    Matrix3x3f b = a * v;

    // Columns by decreasing length.
    float lengths[3] = { SqrMagnitude(b.GetColumn(0)), SqrMagnitude(b.GetColumn(1)), SqrMagnitude(b.GetColumn(2)) };
    static const int kPairs[3][2] = { { 0, 1 }, { 0, 2 }, { 1, 2 } };
    for (const auto& pair : kPairs)
    {
        // The three compare-and-swap steps sort fully: squared lengths 1, 4, 9 become 4, 1, 9,
        // then 9, 1, 4, then 9, 4, 1. Swapping b and v alike preserves B = A V, and the negation
        // keeps v a rotation rather than a reflection.
        const int i = pair[0], j = pair[1];
        if (lengths[i] < lengths[j])
        {
            SwapColumnsNegated(b, i, j);
            SwapColumnsNegated(v, i, j);
            std::swap(lengths[i], lengths[j]);
        }
    }

    // QR decomposition by Givens rotations zeroing (1, 0), (2, 0), (2, 1).
    Matrix3x3f u;
    QRStep(b, u, 0, 0, 1);
    QRStep(b, u, 0, 0, 2);
    // Must come last: rows 1 and 2 already have zeros in column 0, so mixing them keeps those
    // zeros. The first two diagonal elements end up non-negative, so a mirrored input leaves its
    // minus sign in the last and smallest one, not in u.
    QRStep(b, u, 1, 1, 2);

    // A = (U VT)(V S VT), a rotation after a symmetric stretch; leaving out S discards scale and
    // shear.
    Matrix3x3f rotation = u * v.Transpose();
    Quaternionf result;
    MatrixToQuaternion(rotation, result);
    return result;
}
}

// Three attempts, cheapest first: the basis as it stands, the basis with normalised columns, then
// the full decomposition.
Quaternionf Matrix4x4f::GetRotation() const
{
    const Matrix3x3f basis(*this);
    const Vector3f c0 = GetAxisX(), c1 = GetAxisY(), c2 = GetAxisZ();
    Quaternionf result;

    float d = Dot(Cross(c0, c1), c2);
    if (std::fabs(1.0f - d) < 1e-6f)
    {
        MatrixToQuaternion(basis, result);
        return result;
    }
    // A nearly flat basis skips normalisation, which would take the reciprocal root of a zero
    // column. Small scales go the same way: a uniform 0.005 gives d = 1.25e-7 and ends in
    // PolarRotation.
    if (std::fabs(d) > 1e-6f)
    {
        // A scaled rotation comes out right once its columns are normalised.
        const Vector3f n0 = c0 * ApproxReciprocalSqrt(SqrMagnitude(c0));
        const Vector3f n1 = c1 * ApproxReciprocalSqrt(SqrMagnitude(c1));
        const Vector3f n2 = c2 * ApproxReciprocalSqrt(SqrMagnitude(c2));
        // For unit columns the triple product reaches 1 only when they are perpendicular and
        // right-handed. A uniform scale of 2 has d = 8 before and 1 here; a mirrored basis gives
        // -1 and falls through.
        d = Dot(Cross(n0, n1), n2);
        if (std::fabs(1.0f - d) < 1e-6f)
        {
            Matrix3x3f normalized;
            normalized.SetBasis(n0, n1, n2);
            MatrixToQuaternion(normalized, result);
            return result;
        }
    }
    // Skewed, mirrored or degenerate.
    return PolarRotation(basis);
}

bool Matrix4x4f::InvertGeneral3D(Matrix4x4f& out) const
{
    auto a = [this](int row, int column) { return Get(row, column); };

    // Positive and negative products summed apart to limit cancellation.
    const float products[6] = {
        (a(0, 0) * a(1, 1)) * a(2, 2), (a(1, 0) * a(2, 1)) * a(0, 2), (a(2, 0) * a(0, 1)) * a(1, 2),
        (-a(2, 0) * a(1, 1)) * a(0, 2), (-a(1, 0) * a(0, 1)) * a(2, 2), (-a(0, 0) * a(2, 1)) * a(1, 2) };
    float positive = 0.0f, negative = 0.0f;
    for (float product : products)
    {
        if (product >= 0.0f)
            positive += product;
        else
            negative += product;
    }
    const float det = positive + negative;
    // Equivalent to |det| below about 3.2e-13, whatever the sign. The limit depends on scale: a
    // uniform 1e-4 (det 1e-12) still inverts, while 1e-5 (det 1e-15) is rejected.
    if (double(det * det) < 1e-25)
    {
        out.SetZero();
        return false;
    }

    const float inv = 1.0f / det;
    // Transposed cofactors over the determinant. The source is still read while out is being
    // filled, which is why the two must be distinct.
    out.Get(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) * inv;
    out.Get(0, 1) = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1)) * inv;
    out.Get(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) * inv;
    out.Get(1, 0) = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) * inv;
    out.Get(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) * inv;
    out.Get(1, 2) = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0)) * inv;
    out.Get(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) * inv;
    out.Get(2, 1) = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0)) * inv;
    out.Get(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) * inv;

    // The inverse translation is -(inverse 3x3) t, so it needs the nine elements above to be
    // finished.
    for (int row = 0; row < 3; ++row)
        out.Get(row, 3) = -(out.Get(row, 0) * a(0, 3) + out.Get(row, 1) * a(1, 3) + out.Get(row, 2) * a(2, 3));
    out.Get(3, 0) = 0.0f;
    out.Get(3, 1) = 0.0f;
    out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
    return true;
}

// Passes the 3x3 part on as it is; scale is not removed first, as GetRotation does.
void Matrix4x4ToQuaternion(const Matrix4x4f& m, Quaternionf& out)
{
    MatrixToQuaternion(Matrix3x3f(m), out);
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
    {
        if (!CompareApproximately(a[i], b[i], epsilon))
            return false;
    }
    return true;
}

int ClassifyMatrixScale(const Matrix4x4f& m, float epsilon)
{
    // Squared lengths spare the roots in the common unscaled case, and epsilon there bounds the
    // square, about twice the error in length. Only lengths are compared, so mirroring and shear
    // go unnoticed.
    const float sx = SqrMagnitude(m.GetAxisX());
    const float sy = SqrMagnitude(m.GetAxisY());
    const float sz = SqrMagnitude(m.GetAxisZ());
    const float lo = std::min(std::min(sx, sy), sz);
    const float hi = std::max(std::max(sx, sy), sz);
    if (lo >= 1.0f - epsilon && hi <= 1.0f + epsilon)
        return 0;
    // Tested before the division below. Lengths 2, 2, 2 give ratio 1 and class 1; lengths 1, 1, 2
    // give ratio 2 and class 2.
    if (lo == 0.0f)
        return 2;
    return std::sqrt(hi) / std::sqrt(lo) < 1.0f + epsilon ? 1 : 2;
}

bool InvertMatrix4x4Full(const float* in, float* out)
{
    // Four rows of [matrix row | identity row], handled through row pointers that
    // pivoting swaps.
    float rows[4][8];
    // Copying all of in before anything is written to out is what lets the two be the same matrix.
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            rows[i][j] = in[i + j * 4];
            rows[i][4 + j] = i == j ? 1.0f : 0.0f;
        }
    }
    float* r0 = rows[0];
    float* r1 = rows[1];
    float* r2 = rows[2];
    float* r3 = rows[3];

    auto fail = [out]() {
        for (int i = 0; i < 16; ++i)
            out[i] = 0.0f;
        return false;
    };

    // Column 0.
    if (std::fabs(r3[0]) > std::fabs(r2[0])) std::swap(r3, r2);
    // Comparing neighbours from the bottom up carries the largest entry of the column to r0. Each
    // row's identity half moves with its pointer, so no permutation has to be undone at the end.
    if (std::fabs(r2[0]) > std::fabs(r1[0])) std::swap(r2, r1);
    if (std::fabs(r1[0]) > std::fabs(r0[0])) std::swap(r1, r0);
    if (r0[0] == 0.0f)
        return fail();
    {
        // With 2 and 4 at the top of column 0 and zeros below, the row holding 4 becomes r0 and m1
        // = 2 / 4 = 0.5. The loop starts at 1 because the cleared column is never read again.
        const float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
        for (int j = 1; j < 8; ++j)
        {
            const float s = r0[j];
            // A zero in the pivot row's identity half changes nothing below, so the skip merely
            // saves work.
            if (j >= 4 && s == 0.0f)
                continue;
            r1[j] -= m1 * s;
            r2[j] -= m2 * s;
            r3[j] -= m3 * s;
        }
    }

    // Column 1.
    if (std::fabs(r3[1]) > std::fabs(r2[1])) std::swap(r3, r2);
    if (std::fabs(r2[1]) > std::fabs(r1[1])) std::swap(r2, r1);
    if (r1[1] == 0.0f)
        return fail();
    {
        const float m2 = r2[1] / r1[1], m3 = r3[1] / r1[1];
        for (int j = 2; j < 8; ++j)
        {
            const float s = r1[j];
            if (j >= 4 && s == 0.0f)
                continue;
            r2[j] -= m2 * s;
            r3[j] -= m3 * s;
        }
    }

    // Column 2.
    if (std::fabs(r3[2]) > std::fabs(r2[2])) std::swap(r3, r2);
    if (r2[2] == 0.0f)
        return fail();
    {
        const float m3 = r3[2] / r2[2];
        for (int j = 3; j < 8; ++j)
            r3[j] -= m3 * r2[j];
    }

    // The last pivot has no row left to swap with; zero here means the matrix is singular.
    if (r3[3] == 0.0f)
        return fail();

    // Back substitution on the identity half.
    float s = 1.0f / r3[3];
    for (int j = 4; j < 8; ++j)
        r3[j] *= s;

    // Works upwards: r3 is final, so its share is removed from the three rows above, then r2's
    // from two, then r1's from r0. Each row is divided by its pivot only at its last step, and
    // must be final before the rows above use it.
    float m = r2[3];
    s = 1.0f / r2[2];
    for (int j = 4; j < 8; ++j)
        r2[j] = s * (r2[j] - r3[j] * m);
    m = r1[3];
    for (int j = 4; j < 8; ++j)
        r1[j] -= r3[j] * m;
    m = r0[3];
    for (int j = 4; j < 8; ++j)
        r0[j] -= r3[j] * m;

    m = r1[2];
    s = 1.0f / r1[1];
    for (int j = 4; j < 8; ++j)
        r1[j] = s * (r1[j] - r2[j] * m);
    m = r0[2];
    for (int j = 4; j < 8; ++j)
        r0[j] -= r2[j] * m;

    m = r0[1];
    s = 1.0f / r0[0];
    for (int j = 4; j < 8; ++j)
        r0[j] = s * (r0[j] - r1[j] * m);

    // The row whose pivot was in column k now holds row k of the inverse, so the pointers, not the
    // storage order of rows, give the result.
    const float* const result[4] = { r0, r1, r2, r3 };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i + j * 4] = result[i][4 + j];
    return true;
}

FrustumPlanes DecomposeProjectionMatrix(const Matrix4x4f& projection)
{
    const float* m = projection.m_Data;
    FrustumPlanes planes;
    if (IsOrthographic(projection))
    {
        // Solves m10 z + m14 = -1 and +1 with z = -zNear and z = -zFar. The sides solve the same
        // equations for x and y.
        planes.zNear = (m[14] + 1.0f) / m[10];
        planes.zFar = (m[14] - 1.0f) / m[10];
        planes.left = (-1.0f - m[12]) / m[0];
        planes.right = (1.0f - m[12]) / m[0];
        planes.bottom = (-1.0f - m[13]) / m[5];
        planes.top = (1.0f - m[13]) / m[5];
    }
    else
    {
        // Inverts elements 10 and 14: with -2 and -3, zNear = -3 / -3 = 1 and zFar = -3 / -1 = 3.
        // zNear comes first because the side planes are scaled by it. Assumes element 11 is -1.
        planes.zNear = m[14] / (m[10] - 1.0f);
        planes.zFar = m[14] / (m[10] + 1.0f);
        planes.left = planes.zNear * (m[8] - 1.0f) / m[0];
        planes.right = planes.zNear * (m[8] + 1.0f) / m[0];
        planes.bottom = planes.zNear * (m[9] - 1.0f) / m[5];
        planes.top = planes.zNear * (m[9] + 1.0f) / m[5];
    }
    return planes;
}

void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            out.Get(row, column) = a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column)
                + a.Get(row, 2) * b.Get(2, column);
        }
        // b's bottom row is taken as (0, 0, 0, 1), so a's translation enters column 3 with weight
        // 1 and the other columns not at all.
        out.Get(row, 3) += a.Get(row, 3);
    }
    out.Get(3, 0) = 0.0f;
    out.Get(3, 1) = 0.0f;
    out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // Stored at once while later elements still read the inputs, unlike
            // MultiplyColumns4x4, so an aliased out would corrupt the product.
            out.Get(row, column) = a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column)
                + a.Get(row, 2) * b.Get(2, column) + a.Get(row, 3) * b.Get(3, column);
        }
    }
}

void MultiplyMatrixArray4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        MultiplyColumns4x4(a[i].m_Data, b[i].m_Data, out[i].m_Data);
}

void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f* base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        float product[16];
        MultiplyColumns4x4(base->m_Data, a[i].m_Data, product);
        MultiplyColumns4x4(product, b[i].m_Data, out[i].m_Data);
    }
}

void TransposeMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out.Get(column, row) = in.Get(row, column);
}

// Each result is complete before it is stored, so in and out may be the same array. With a partial
// overlap, a write could change points not yet read.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyPoint3(in[i]);
}

void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, size_t inStrideBytes, void* out, size_t outStrideBytes, int count)
{
    // Byte pointers make the strides independent of Vector3f: a stride of 32 visits bytes 0, 32,
    // 64, and whatever lies between the output vectors is left as it was. Every visited address
    // must be suitably aligned for floats.
    const uint8_t* source = static_cast<const uint8_t*>(in);
    uint8_t* destination = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i, source += inStrideBytes, destination += outStrideBytes)
        *reinterpret_cast<Vector3f*>(destination) = m.MultiplyPoint3(*reinterpret_cast<const Vector3f*>(source));
}

// Results are not renormalised, so a scaling matrix changes the lengths of the directions.
void TransformDirections(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}

// Steps through memory as TransformPoints3x4Strided does, with the same alignment needs, but
// leaves out the translation.
void TransformDirectionsStrided(const Matrix4x4f& m, const void* in, size_t inStrideBytes, void* out, size_t outStrideBytes, int count)
{
    const uint8_t* source = static_cast<const uint8_t*>(in);
    uint8_t* destination = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i, source += inStrideBytes, destination += outStrideBytes)
        *reinterpret_cast<Vector3f*>(destination) = m.MultiplyVector3(*reinterpret_cast<const Vector3f*>(source));
}

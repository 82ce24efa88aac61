/*
 * Implements the larger 3x3 matrix operations and the conversions between rotations given as axis
 * and angle, direction pairs, look directions, matrices and quaternions. Inversion is passed on to
 * the 4x4 code and copied back. SetAxisAngle and FromToRotation use their vectors as given and
 * yield a rotation only for unit input, while LookRotationToMatrix normalises its vectors itself.
 */
#include "Runtime/math/Matrix3x3.h"

#include "Runtime/math/Matrix4x4.h"

Matrix3x3f& Matrix3x3f::FromMatrix4x4(const Matrix4x4f& m)
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = m.Get(row, column);
    return *this;
}

// Positive angles turn +X towards +Y about +Z: at 90 degrees about Z, element (1, 0) is 1 and (0,
// 1) is -1.
Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    const Vector3f& u = axis;
    Get(0, 0) = c + t * u.x * u.x;
    Get(1, 1) = c + t * u.y * u.y;
    Get(2, 2) = c + t * u.z * u.z;
    Get(1, 0) = t * u.x * u.y + s * u.z;
    Get(0, 1) = t * u.x * u.y - s * u.z;
    Get(2, 0) = t * u.x * u.z - s * u.y;
    Get(0, 2) = t * u.x * u.z + s * u.y;
    Get(2, 1) = t * u.y * u.z + s * u.x;
    Get(1, 2) = t * u.y * u.z - s * u.x;
    return *this;
}

bool Matrix3x3f::IsIdentity(float epsilon) const
{
    for (int i = 0; i < 9; ++i)
    {
        // Written so that a NaN element fails the test.
        if (!(std::fabs(m_Data[i] - identity.m_Data[i]) <= epsilon))
            return false;
    }
    return true;
}

bool Matrix3x3f::Invert()
{
    Matrix4x4f expanded(*this);
    const bool success = InvertMatrix4x4Full(expanded.m_Data, expanded.m_Data);
    // Copied back on failure as well, so a caller that still needs the old matrix must keep its
    // own copy.
    FromMatrix4x4(expanded);
    return success;
}

bool Matrix3x3f::InvertTranspose()
{
    const bool success = Invert();
    Transpose();
    return success;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& n)
{
    const Matrix3x3f a = *this;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = a.Get(row, 0) * n.Get(0, column) + a.Get(row, 1) * n.Get(1, column) + a.Get(row, 2) * n.Get(2, column);
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix4x4f& n)
{
    return *this *= Matrix3x3f(n);
}

void FromToRotation(const Vector3f& from, const Vector3f& to, Matrix3x3f& out)
{
    // The cosine is formed in single precision; the parallel tests are made in double.
    const float c = Dot(from, to);
    const double cosine = c;
    // Within about 0.08 degrees of parallel the cross product used below nearly vanishes, and h
    // would divide by almost zero.
    if (cosine > 0.9999990000000025)
    {
        out.SetIdentity();
        return;
    }
    if (cosine < -0.9999990000000025)
    {
        // Half turn about w, the part of +X (or +Y when from is almost X) perpendicular
        // to from: with {u, from, w} orthonormal that is w wT - f fT - u uT.
        Vector3f u(0.0f, from.z, -from.y);
        // When from is almost X, the first choice of u is too short to normalise; this one is also
        // perpendicular to from.
        if (from.y * from.y + from.z * from.z < 1e-6f)
            u = Vector3f(-from.z, 0.0f, from.x);
        u = u / Magnitude(u);
        const Vector3f& f = from;
        // For from = +Y, u is (0, 0, -1) and w is +X, so the result is diag(1, -1, -1), which
        // takes +Y to -Y.
        const Vector3f w = Cross(u, f);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                out.Get(row, column) = w[row] * w[column] - f[row] * f[column] - u[row] * u[column];
        return;
    }

    // c I + h v vT + [v]x with v = from x to.
    const Vector3f v = Cross(from, to);
    // Equals 1 / (1 + c) for unit vectors. From +X to +Y, c = 0, v = (0, 0, 1) and h = 1, which
    // gives the quarter turn about Z.
    const float h = (1.0f - c) / Dot(v, v);
    const float hxy = h * v.x * v.y, hxz = h * v.x * v.z, hyz = h * v.y * v.z;
    out.Get(0, 0) = c + h * v.x * v.x;
    out.Get(1, 1) = c + h * v.y * v.y;
    out.Get(2, 2) = c + h * v.z * v.z;
    out.Get(1, 0) = hxy + v.z;
    out.Get(0, 1) = hxy - v.z;
    out.Get(2, 0) = hxz - v.y;
    out.Get(0, 2) = hxz + v.y;
    out.Get(2, 1) = hyz + v.x;
    out.Get(1, 2) = hyz - v.x;
}

bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f& out)
{
    const float viewLength = Magnitude(view);
    if (viewLength < Vector3f::epsilon)
    {
        out.SetIdentity();
        return false;
    }
    const Vector3f z = view / viewLength;
    // The order matters: up cross forward gives right, so view +Z with up +Y yields the identity.
    // Its length shrinks to zero as up nears the view direction.
    Vector3f x = Cross(up, z);
    const float rightLength = Magnitude(x);
    if (rightLength < Vector3f::epsilon)
    {
        out.SetIdentity();
        return false;
    }
    x = x / rightLength;
    const Vector3f y = Cross(z, x);
    // x and z are unit and perpendicular, so y should have length 1 without normalising; a larger
    // error means the basis is too inaccurate to use.
    if (std::fabs(SqrMagnitude(y) - 1.0f) > 1e-6f)
        return false;
    out.SetBasis(x, y, z);
    return true;
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& out)
{
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        // For a rotation, trace + 1 is 4w², so s starts as 2w and then becomes 1 / (4w). The
        // identity has trace 3, s = 2 and w = 1.
        float s = std::sqrt(trace + 1.0f);
        out.w = s * 0.5f;
        s = 0.5f / s;
        out.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        out.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        out.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Largest diagonal element; ties keep the lower index.
        int i = m.Get(1, 1) > m.Get(0, 0) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        static const int kNext[3] = { 1, 2, 0 };
        const int j = kNext[i];
        const int k = kNext[j];
        // Here w may be near zero, so the division uses the largest of x, y and z instead, which
        // keeps s at 1 or more for a rotation. A half turn about X gives s = 2, x = 1 and w = 0.
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        // Indexing from x relies on x, y and z being consecutive floats in Quaternionf.
        float* xyz = &out.x;
        xyz[i] = s * 0.5f;
        s = 0.5f / s;
        out.w = (m.Get(k, j) - m.Get(j, k)) * s;
        xyz[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        xyz[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    // Takes out the length error left when m is not exactly orthonormal.
    out = out / Magnitude(out);
}

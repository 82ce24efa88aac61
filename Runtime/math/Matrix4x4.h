#pragma once

#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

#include <cstddef>

// The six planes of a view frustum as a projection matrix encodes them.
struct FrustumPlanes
{
    float left, right, bottom, top, zNear, zFar;
};

// 4x4 float matrix, column-major: row r, column c at index r + 4c. Columns 0-2 are the
// images of the axes, column 3 (elements 12, 13, 14) the translation and row 3
// (elements 3, 7, 11, 15) the bottom row, (0, 0, 0, 1) when affine. Acts on column
// vectors: points as (p, 1), directions as (d, 0); in A * B, B is applied first.
// Projections look along -z and map near to depth -1, far to +1. Default construction
// gives the identity. Pure value type, allocation-free, safe on any thread.
class Matrix4x4f
{
public:
    static const Matrix4x4f identity;
    static const Matrix4x4f zero;

    constexpr Matrix4x4f() : Matrix4x4f(1.0f) {}
    // The 3x3 expanded with no translation and bottom row (0, 0, 0, 1).
    explicit Matrix4x4f(const Matrix3x3f& m) { FromMatrix3x3(m); }
    explicit Matrix4x4f(const float values[16])
    {
        for (int i = 0; i < 16; ++i)
            m_Data[i] = values[i];
    }
    Matrix4x4f& operator=(const Matrix3x3f& m) { return FromMatrix3x3(m); }

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    float Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector4f GetColumn(int column) const { return Vector4f(m_Data + column * 4); }
    Vector4f GetRow(int row) const { return Vector4f(m_Data[row], m_Data[row + 4], m_Data[row + 8], m_Data[row + 12]); }
    Vector3f GetAxisX() const { return Vector3f(m_Data + 0); }
    Vector3f GetAxisY() const { return Vector3f(m_Data + 4); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data + 8); }
    Vector3f GetPosition() const { return Vector3f(m_Data + 12); }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    // Construction: every one overwrites all sixteen elements.
    Matrix4x4f& SetIdentity() { *this = identity; return *this; }
    Matrix4x4f& SetZero() { *this = zero; return *this; }
    Matrix4x4f& FromMatrix3x3(const Matrix3x3f& m)
    {
        const float* s = m.m_Data;
        m_Data[0] = s[0]; m_Data[1] = s[1]; m_Data[2] = s[2]; m_Data[3] = 0.0f;
        m_Data[4] = s[3]; m_Data[5] = s[4]; m_Data[6] = s[5]; m_Data[7] = 0.0f;
        m_Data[8] = s[6]; m_Data[9] = s[7]; m_Data[10] = s[8]; m_Data[11] = 0.0f;
        m_Data[12] = 0.0f; m_Data[13] = 0.0f; m_Data[14] = 0.0f; m_Data[15] = 1.0f;
        return *this;
    }
    // Columns 0, 1, 2 = x, y, z; no translation.
    Matrix4x4f& SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z)
    {
        return SetPositionAndBasis(Vector3f::zero, x, y, z);
    }
    // Rows 0, 1, 2 of the 3x3 part = x, y, z; no translation.
    Matrix4x4f& SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetPositionAndBasis(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z)
    {
        SetColumn3(0, x, 0.0f); SetColumn3(1, y, 0.0f); SetColumn3(2, z, 0.0f); SetColumn3(3, position, 1.0f);
        return *this;
    }
    Matrix4x4f& SetScale(const Vector3f& s)
    {
        *this = zero;
        m_Data[0] = s.x; m_Data[5] = s.y; m_Data[10] = s.z; m_Data[15] = 1.0f;
        return *this;
    }
    Matrix4x4f& SetTranslate(const Vector3f& t)
    {
        *this = identity;
        SetPosition(t);
        return *this;
    }
    inline Matrix4x4f& SetTR(const Vector3f& position, const Quaternionf& rotation);
    inline Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // The inverse of SetTR: the rotation of the conjugate, translated by -position.
    Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);
    // Rotation taking the unit vector from onto the unit vector to.
    Matrix4x4f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // Projections (all sixteen elements written; see the source for the elements).
    Matrix4x4f& SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    Matrix4x4f& SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar);
    // Rewrites elements 10 and 14 of an orthographic or perspective projection for
    // new clip planes.
    Matrix4x4f& AdjustDepthRange(float zNear, float zFar);

    // M = M diag(s, 1): all four rows of columns 0, 1, 2.
    Matrix4x4f& Scale(const Vector3f& s)
    {
        for (int i = 0; i < 4; ++i)
        {
            m_Data[i] *= s.x; m_Data[4 + i] *= s.y; m_Data[8 + i] *= s.z;
        }
        return *this;
    }
    // M = M T(t): column 3 += M (t, 0) over all four rows.
    Matrix4x4f& Translate(const Vector3f& t)
    {
        for (int i = 0; i < 4; ++i)
            m_Data[12 + i] += m_Data[i] * t.x + m_Data[4 + i] * t.y + m_Data[8 + i] * t.z;
        return *this;
    }
    // M = M m in 4-wide arithmetic; m may be this matrix.
    Matrix4x4f& operator*=(const Matrix4x4f& m);
    Matrix4x4f& Transpose();

    // Rows 0-2 of M (p, 1), no perspective divide.
    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        const float* m = m_Data;
        return Vector3f(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    }
    // The 3x3 part times d.
    Vector3f MultiplyVector3(const Vector3f& d) const
    {
        const float* m = m_Data;
        return Vector3f(m[0] * d.x + m[4] * d.y + m[8] * d.z,
            m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z);
    }

    // Queries.
    // True when the diagonal is within epsilon of 1 and every other element within
    // epsilon of 0; NaN gives false.
    bool IsIdentity(float epsilon = Vector3f::epsilon) const;
    // Full cofactor expansion in double precision, rounded to float once.
    float GetDeterminant() const;
    // Elements 3, 7, 11 exactly 0 and |element 15| exactly 1.
    bool ValidTRS() const
    {
        return m_Data[3] == 0.0f && m_Data[7] == 0.0f && m_Data[11] == 0.0f && std::fabs(m_Data[15]) == 1.0f;
    }
    // Lengths of columns 0-2; x negated when the 3x3 part is mirrored.
    Vector3f GetLossyScale() const;
    // The rotation of an arbitrary matrix, robust to scale, shear, mirroring and
    // degenerate columns (the orthogonal polar factor when the basis is not a scaled
    // rotation).
    Quaternionf GetRotation() const;

    // Affine inverse by cofactors (the bottom row is assumed 0, 0, 0, 1 and not read).
    // A determinant whose square is below 1e-25 gives false and a zero matrix in out.
    // out must not be this matrix.
    bool InvertGeneral3D(Matrix4x4f& out) const;

    static const char* GetTypeString() { return "Matrix4x4f"; }
    // Serialized as sixteen floats "e<row><column>" written row by row ("e00", "e01",
    // ... "e33"), so the stored order differs from the memory order.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {
            "e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
            "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33" };
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(Get(row, column), kNames[row * 4 + column]);
    }

    float m_Data[16];

private:
    constexpr explicit Matrix4x4f(float diagonal)
        : m_Data{ diagonal, 0.0f, 0.0f, 0.0f, 0.0f, diagonal, 0.0f, 0.0f,
                  0.0f, 0.0f, diagonal, 0.0f, 0.0f, 0.0f, 0.0f, diagonal } {}

    void SetColumn3(int column, const Vector3f& v, float last)
    {
        float* c = m_Data + column * 4;
        c[0] = v.x; c[1] = v.y; c[2] = v.z; c[3] = last;
    }
};

// Arrays of it are read and written as plain floats.
static_assert(sizeof(Matrix4x4f) == 64, "Matrix4x4f must stay tightly packed");

inline constexpr Matrix4x4f Matrix4x4f::identity(1.0f);
inline constexpr Matrix4x4f Matrix4x4f::zero(0.0f);

// The unit-quaternion formula without normalising q; zero translation, bottom row
// (0, 0, 0, 1).
inline void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& out)
{
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    float* m = out.m_Data;
    m[0] = 1.0f - (yy + zz); m[1] = xy + wz;          m[2] = xz - wy;            m[3] = 0.0f;
    m[4] = xy - wz;          m[5] = 1.0f - (xx + zz); m[6] = yz + wx;            m[7] = 0.0f;
    m[8] = xz + wy;          m[9] = yz - wx;          m[10] = 1.0f - (xx + yy);  m[11] = 0.0f;
    m[12] = 0.0f;            m[13] = 0.0f;            m[14] = 0.0f;              m[15] = 1.0f;
}

// MatrixToQuaternion of the upper-left 3x3.
void Matrix4x4ToQuaternion(const Matrix4x4f& m, Quaternionf& out);

inline Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(rotation, *this);
    SetPosition(position);
    return *this;
}

inline Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    QuaternionToMatrix(rotation, *this);
    for (int i = 0; i < 3; ++i)
    {
        m_Data[i] *= scale.x; m_Data[4 + i] *= scale.y; m_Data[8 + i] *= scale.z;
    }
    SetPosition(position);
    return *this;
}

inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f result = a;
    result *= b;
    return result;
}

// Copies the sixteen floats in index order.
inline void CopyMatrix4x4(const float* in, float* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = in[i];
}

// Every |a[i] - b[i]| <= epsilon; NaN gives false.
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = Vector3f::epsilon);

// 0 no scale, 1 uniform scale, 2 non-uniform or degenerate (squared column lengths
// within 1 +- epsilon count as no scale).
int ClassifyMatrixScale(const Matrix4x4f& m, float epsilon = Vector3f::epsilon);

// General inversion by Gauss-Jordan elimination with partial pivoting; in and out
// may be the same matrix. Only an exactly zero pivot fails: the result is then false
// and out is the zero matrix.
bool InvertMatrix4x4Full(const float* in, float* out);

// The clip planes of an orthographic or perspective projection (the inverse of
// SetOrtho and SetFrustum).
FrustumPlanes DecomposeProjectionMatrix(const Matrix4x4f& projection);

// Products; out must not alias an input.
// Affine product on rows 0-2; the bottom row of out is (0, 0, 0, 1).
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// Full product a b in scalar arithmetic.
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// out[i] = a[i] b[i].
void MultiplyMatrixArray4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count);
// out[i] = (base a[i]) b[i].
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f* base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count);
void TransposeMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out);

// Array transforms; a count of 0 or less does nothing. Points are (p, 1) without a
// perspective divide, directions use the 3x3 part only. Strides are in bytes.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, size_t inStrideBytes, void* out, size_t outStrideBytes, int count);
void TransformDirections(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
void TransformDirectionsStrided(const Matrix4x4f& m, const void* in, size_t inStrideBytes, void* out, size_t outStrideBytes, int count);

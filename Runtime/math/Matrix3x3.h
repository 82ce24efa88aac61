#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

class Matrix4x4f;

// 3x3 float matrix, column-major: row r, column c at index r + 3c, so the first three
// floats are the first column. Columns are the images of the unit axes and the
// matrix acts on column vectors (M v). Default construction gives the identity.
// Pure value type, safe on any thread.
class Matrix3x3f
{
public:
    static const Matrix3x3f identity;
    static const Matrix3x3f zero;

    constexpr Matrix3x3f() : Matrix3x3f(1.0f) {}
    // Rows 0-2 of columns 0-2 of m.
    explicit Matrix3x3f(const Matrix4x4f& m) { FromMatrix4x4(m); }

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    float Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetColumn(int column) const { return Vector3f(m_Data + column * 3); }
    void SetColumn(int column, const Vector3f& v)
    {
        m_Data[column * 3] = v.x; m_Data[column * 3 + 1] = v.y; m_Data[column * 3 + 2] = v.z;
    }

    // Copies rows 0-2 of columns 0-2.
    Matrix3x3f& FromMatrix4x4(const Matrix4x4f& m);

    Matrix3x3f& SetIdentity() { *this = identity; return *this; }
    Matrix3x3f& SetZero() { *this = zero; return *this; }
    // Columns 0, 1, 2 = a, b, c.
    Matrix3x3f& SetBasis(const Vector3f& a, const Vector3f& b, const Vector3f& c)
    {
        SetColumn(0, a); SetColumn(1, b); SetColumn(2, c);
        return *this;
    }
    // Rows 0, 1, 2 = a, b, c.
    Matrix3x3f& SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c)
    {
        SetBasis(a, b, c);
        Transpose();
        return *this;
    }
    Matrix3x3f& SetScale(const Vector3f& s)
    {
        *this = zero;
        m_Data[0] = s.x; m_Data[4] = s.y; m_Data[8] = s.z;
        return *this;
    }
    // Rotation by angle radians about the unit axis (not normalised here):
    // cos a I + (1 - cos a) u uT + sin a [u]x.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);

    // True when every element is within epsilon of the identity's; NaN gives false.
    bool IsIdentity(float epsilon = Vector3f::epsilon) const;

    // M = M diag(s): column c times component c of s.
    Matrix3x3f& Scale(const Vector3f& s)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_Data[i] *= s.x; m_Data[3 + i] *= s.y; m_Data[6 + i] *= s.z;
        }
        return *this;
    }

    float GetDeterminant() const
    {
        const float* m = m_Data;
        // m(r, c) = m[r + 3c]
        return m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[6] * m[1] * m[5]
            - m[6] * m[4] * m[2] - m[3] * m[1] * m[8] - m[0] * m[7] * m[5];
    }

    Matrix3x3f& Transpose()
    {
        Swap(1, 3); Swap(2, 6); Swap(5, 7);
        return *this;
    }

    // Inverts through the general 4x4 inversion (InvertMatrix4x4Full) and returns its
    // success flag. A singular matrix gives false and leaves the zero matrix.
    bool Invert();
    // Stores the transpose of the inverse (the normal matrix); failure as Invert.
    bool InvertTranspose();

    Matrix3x3f& operator*=(float s)
    {
        for (float& e : m_Data)
            e *= s;
        return *this;
    }
    // M = M n.
    Matrix3x3f& operator*=(const Matrix3x3f& n);
    // M = M (upper-left 3x3 of n).
    Matrix3x3f& operator*=(const Matrix4x4f& n);

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        const float* m = m_Data;
        return Vector3f(m[0] * v.x + m[3] * v.y + m[6] * v.z,
            m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z);
    }
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }

    float m_Data[9];

private:
    constexpr explicit Matrix3x3f(float diagonal)
        : m_Data{ diagonal, 0.0f, 0.0f, 0.0f, diagonal, 0.0f, 0.0f, 0.0f, diagonal } {}

    void Swap(int a, int b) { const float t = m_Data[a]; m_Data[a] = m_Data[b]; m_Data[b] = t; }
};

// Arrays of it are read and written as plain floats.
static_assert(sizeof(Matrix3x3f) == 36, "Matrix3x3f must stay tightly packed");

inline constexpr Matrix3x3f Matrix3x3f::identity(1.0f);
inline constexpr Matrix3x3f Matrix3x3f::zero(0.0f);

inline Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f result = a;
    result *= b;
    return result;
}

// Rotation taking the unit vector from onto the unit vector to. Opposite vectors give
// a half turn about the part of +X (or +Y, when from is almost X) perpendicular to from.
void FromToRotation(const Vector3f& from, const Vector3f& to, Matrix3x3f& out);

// The look-at basis: columns (right, up, forward) with forward along view. A view
// shorter than Vector3f::epsilon, or an up parallel to it (or zero), gives the identity
// and false; a basis that fails the orthonormality check gives false with out untouched.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f& out);

// The unit-quaternion formula, applied without normalising q first.
inline void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out)
{
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    float* m = out.m_Data;
    m[0] = 1.0f - (yy + zz); m[1] = xy + wz;          m[2] = xz - wy;
    m[3] = xy - wz;          m[4] = 1.0f - (xx + zz); m[5] = yz + wx;
    m[6] = xz + wy;          m[7] = yz - wx;          m[8] = 1.0f - (xx + yy);
}

// The unit quaternion of a rotation matrix by the trace method (the result is divided
// by its length).
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& out);

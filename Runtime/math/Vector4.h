/*
 * Extends the vector arithmetic to four floats, treating w like the other components throughout. A
 * Vector3f enters through the constructor that takes a separate w and leaves again through xyz().
 * The length functions are built on the four-component Dot, so w counts towards them as well.
 */
#pragma once

#include "Runtime/math/Vector3.h"

// Four-component float vector: homogeneous points, planes, packed parameters.
// A plain value type; every operation is inline, pure and safe on any thread.
struct Vector4f
{
    float x, y, z, w;

    // Defined after the struct, since a constexpr object of the type needs the complete type.
    static const Vector4f zero;
    static const Vector4f one;

    constexpr Vector4f() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    // By the usual homogeneous convention w is 1 for a point and 0 for a direction; for a plane it
    // holds the constant term beside the normal.
    constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}
    // The pointer must refer to at least four consecutive floats.
    explicit Vector4f(const float* values) : x(values[0]), y(values[1]), z(values[2]), w(values[3]) {}

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }

    // Indices 0 to 3 select x, y, z, w; the caller must stay in that range.
    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), not the projected point (1, 2,
    // 3).
    Vector3f xyz() const { return Vector3f(x, y, z); }

    Vector4f& operator+=(const Vector4f& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    Vector4f& operator-=(const Vector4f& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    Vector4f& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vector4f& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }

    // Exact comparison: -0 equals +0 and NaN equals nothing.
    bool operator==(const Vector4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4f& v) const { return !(*this == v); }

    static const char* GetTypeString() { return "Vector4f"; }
    // Serialized as four floats "x", "y", "z", "w".
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
};

// Arrays of it are read and written as plain floats.
static_assert(sizeof(Vector4f) == 16, "Vector4f must stay tightly packed");

inline constexpr Vector4f Vector4f::zero(0.0f, 0.0f, 0.0f, 0.0f);
inline constexpr Vector4f Vector4f::one(1.0f, 1.0f, 1.0f, 1.0f);

inline Vector4f operator+(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Vector4f operator-(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Vector4f operator-(const Vector4f& v) { return Vector4f(-v.x, -v.y, -v.z, -v.w); }
inline Vector4f operator*(const Vector4f& v, float s) { return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s); }
inline Vector4f operator*(float s, const Vector4f& v) { return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s); }
// Scales w too, so v / v.w turns a homogeneous point into the form with w = 1.
inline Vector4f operator/(const Vector4f& v, float s) { return Vector4f(v.x / s, v.y / s, v.z / s, v.w / s); }

// With a plane and a point whose w is 1 this evaluates the plane equation: (0, 1, 0, -2) and (5,
// 3, 7, 1) give 3 - 2 = 1.
inline float Dot(const Vector4f& a, const Vector4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Vector4f Scale(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }

// Includes w: (3, 4, 0, 1) gives 26, where its xyz part alone would give 25.
inline float SqrMagnitude(const Vector4f& v) { return Dot(v, v); }
inline float Magnitude(const Vector4f& v) { return std::sqrt(Dot(v, v)); }

// w is interpolated as well, and t is not clamped.
inline Vector4f Lerp(const Vector4f& from, const Vector4f& to, float t) { return from + (to - from) * t; }

// The four-float rule of the matrix comparison: every |a[i] - b[i]| <= epsilon,
// NaN giving false.
inline bool CompareApproximately(const Vector4f& a, const Vector4f& b, float epsilon = Vector3f::epsilon)
{
    // The float arguments select the scalar overload. The default tolerance is borrowed from
    // Vector3f, as this struct declares none of its own.
    return CompareApproximately(a.x, b.x, epsilon) && CompareApproximately(a.y, b.y, epsilon)
        && CompareApproximately(a.z, b.z, epsilon) && CompareApproximately(a.w, b.w, epsilon);
}

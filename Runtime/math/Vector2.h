/*
 * Supplies the arithmetic for two-component float vectors as a struct with in-place operators,
 * plus free functions that return new values. The free functions build on one another: Normalize
 * and NormalizeSafe divide by Magnitude, and Lerp is made of the operators. Nothing here clamps or
 * validates its input except NormalizeSafe, which swaps in a fallback for vectors too short to
 * have a direction.
 */
#pragma once

#include "Runtime/math/MathUtility.h"

// Two-component float vector: screen positions, anchors, texture coordinates.
// A plain value type; every operation is inline, pure and safe on any thread.
struct Vector2f
{
    float x, y;

    // Shared default: the length NormalizeSafe must exceed and the per-component tolerance of
    // CompareApproximately.
    static constexpr float epsilon = 1e-5f;

    // Only declared here, because the struct is still incomplete inside its own body and cannot be
    // constructed yet; the constexpr definitions follow it.
    static const Vector2f zero;
    static const Vector2f one;
    static const Vector2f xAxis;
    static const Vector2f yAxis;

    constexpr Vector2f() : x(0.0f), y(0.0f) {}
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}
    // Reads two consecutive floats, so the pointer must refer to at least that many. Being
    // explicit, it keeps a float pointer from turning into a vector unnoticed.
    explicit Vector2f(const float* values) : x(values[0]), y(values[1]) {}

    void Set(float inX, float inY) { x = inX; y = inY; }

    // Index 0 is x and 1 is y; the caller must stay in that range.
    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    Vector2f& operator+=(const Vector2f& v) { x += v.x; y += v.y; return *this; }
    Vector2f& operator-=(const Vector2f& v) { x -= v.x; y -= v.y; return *this; }
    Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2f& operator/=(float s) { x /= s; y /= s; return *this; }

    // Exact comparison: -0 equals +0 and NaN equals nothing.
    bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
    // A vector holding NaN is therefore unequal even to itself.
    bool operator!=(const Vector2f& v) const { return !(*this == v); }

    static const char* GetTypeString() { return "Vector2f"; }
    // Serialized as two floats "x", "y".
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// Arrays of it are read and written as plain floats.
static_assert(sizeof(Vector2f) == 8, "Vector2f must stay tightly packed");

// Inline lets several source files include this header without duplicate definitions.
inline constexpr Vector2f Vector2f::zero(0.0f, 0.0f);
inline constexpr Vector2f Vector2f::one(1.0f, 1.0f);
inline constexpr Vector2f Vector2f::xAxis(1.0f, 0.0f);
inline constexpr Vector2f Vector2f::yAxis(0.0f, 1.0f);

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
inline Vector2f operator-(const Vector2f& v) { return Vector2f(-v.x, -v.y); }
inline Vector2f operator*(const Vector2f& v, float s) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator*(float s, const Vector2f& v) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator/(const Vector2f& v, float s) { return Vector2f(v.x / s, v.y / s); }

inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3D cross product of (a, 0) and (b, 0).
inline float Cross(const Vector2f& a, const Vector2f& b) { return a.x * b.y - a.y * b.x; }
inline Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }

// Avoids the square root, so compare it with a squared limit: (3, 4) gives 25, not 5.
inline float SqrMagnitude(const Vector2f& v) { return v.x * v.x + v.y * v.y; }
inline float Magnitude(const Vector2f& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The length is not tested, so a zero vector divides 0 by 0 and gives NaN.
inline Vector2f Normalize(const Vector2f& v) { return v / Magnitude(v); }
inline Vector2f NormalizeSafe(const Vector2f& v, const Vector2f& fallback = Vector2f::zero)
{
    // A NaN length also fails the comparison and selects the fallback. For (3, 4) the length is 5
    // and the result (0.6, 0.8).
    const float length = Magnitude(v);
    return length > Vector2f::epsilon ? v / length : fallback;
}

// t is not clamped: from (2, 0) to (4, 0) with t = 1.5 gives (5, 0).
inline Vector2f Lerp(const Vector2f& from, const Vector2f& to, float t) { return from + (to - from) * t; }

inline Vector2f Abs(const Vector2f& v) { return Vector2f(std::fabs(v.x), std::fabs(v.y)); }
// Chosen per component, so the result can mix both inputs. A NaN on either side makes the
// comparison false and takes b's component.
inline Vector2f Min(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y); }
inline Vector2f Max(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y); }

inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float epsilon = Vector2f::epsilon)
{
    return CompareApproximately(a.x, b.x, epsilon) && CompareApproximately(a.y, b.y, epsilon);
}

inline bool IsFinite(const Vector2f& v) { return IsFinite(v.x) && IsFinite(v.y); }

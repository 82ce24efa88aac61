/*
 * Supplies the vectors, rotations, transforms, sweeps, boxes and matrices that the physics code
 * computes with, as plain values that own no memory. A rotation keeps its sine and cosine, so
 * turning a vector takes no trigonometric call; transforms build on it, and a sweep produces a
 * transform for a moment within the step. Matrices are stored by column, and their solvers answer
 * a zero determinant with zeros instead of dividing by it.
 */
#pragma once

#include "Modules/physics2d/engine/b2Settings.h"

#include <cfloat>
#include <cmath>

// The engine's 32-bit float value types and their inline operations.

struct b2Vec2
{
    float x = 0.0f;
    float y = 0.0f;

    b2Vec2() = default;
    constexpr b2Vec2(float x_, float y_) : x(x_), y(y_) {}

    void SetZero() { x = 0.0f; y = 0.0f; }
    void Set(float x_, float y_) { x = x_; y = y_; }
    b2Vec2 operator-() const { return b2Vec2(-x, -y); }
    void operator+=(const b2Vec2& v) { x += v.x; y += v.y; }
    void operator-=(const b2Vec2& v) { x -= v.x; y -= v.y; }
    void operator*=(float s) { x *= s; y *= s; }
    float Length() const { return std::sqrt(x * x + y * y); }
    float LengthSquared() const { return x * x + y * y; }
    // Leaves a vector shorter than epsilon unchanged; returns the length either way.
    float Normalize()
    {
        float length = Length();
        // Without this return a zero vector would be scaled by infinity and become NaN.
        if (length < b2_epsilon)
            return length;
        float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        return length;
    }
    bool IsValid() const { return std::isfinite(x) && std::isfinite(y); }
};

struct b2Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    b2Vec3() = default;
    constexpr b2Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    void SetZero() { x = y = z = 0.0f; }
    b2Vec3 operator-() const { return b2Vec3(-x, -y, -z); }
    void operator+=(const b2Vec3& v) { x += v.x; y += v.y; z += v.z; }
    void operator-=(const b2Vec3& v) { x -= v.x; y -= v.y; z -= v.z; }
};

inline b2Vec2 operator+(const b2Vec2& a, const b2Vec2& b) { return b2Vec2(a.x + b.x, a.y + b.y); }
inline b2Vec2 operator-(const b2Vec2& a, const b2Vec2& b) { return b2Vec2(a.x - b.x, a.y - b.y); }
inline b2Vec2 operator*(float s, const b2Vec2& a) { return b2Vec2(s * a.x, s * a.y); }
// Exact comparison without tolerance; a NaN component makes a vector unequal even to itself.
inline bool operator==(const b2Vec2& a, const b2Vec2& b) { return a.x == b.x && a.y == b.y; }
inline b2Vec3 operator+(const b2Vec3& a, const b2Vec3& b) { return b2Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline b2Vec3 operator-(const b2Vec3& a, const b2Vec3& b) { return b2Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline b2Vec3 operator*(float s, const b2Vec3& a) { return b2Vec3(s * a.x, s * a.y, s * a.z); }

inline float b2Dot(const b2Vec2& a, const b2Vec2& b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3D cross product: positive when b lies counter-clockwise of a, as (1, 0)
// and (0, 1) give 1.
inline float b2Cross(const b2Vec2& a, const b2Vec2& b) { return a.x * b.y - a.y * b.x; }
// v turned a quarter turn clockwise and scaled by s; the overload below turns it the other way, so
// the argument order matters.
inline b2Vec2 b2Cross(const b2Vec2& v, float s) { return b2Vec2(s * v.y, -s * v.x); }
// With s an angular velocity and v a lever arm this is the velocity of the arm's end: s = 2 and v
// = (1, 0) give (0, 2).
inline b2Vec2 b2Cross(float s, const b2Vec2& v) { return b2Vec2(-s * v.y, s * v.x); }
inline float b2Dot(const b2Vec3& a, const b2Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline b2Vec3 b2Cross(const b2Vec3& a, const b2Vec3& b)
{
    return b2Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float b2Distance(const b2Vec2& a, const b2Vec2& b) { return (b - a).Length(); }
inline float b2DistanceSquared(const b2Vec2& a, const b2Vec2& b) { return (b - a).LengthSquared(); }
// fmin and fmax as the bounding-box code uses them (a NaN operand yields the other
// one), written out so that they inline instead of calling libm.
inline float b2MinFloat(float a, float b) { return (a < b || b != b) ? a : b; }
inline float b2MaxFloat(float a, float b) { return (a > b || b != b) ? a : b; }
inline b2Vec2 b2Min(const b2Vec2& a, const b2Vec2& b) { return b2Vec2(b2MinFloat(a.x, b.x), b2MinFloat(a.y, b.y)); }
inline b2Vec2 b2Max(const b2Vec2& a, const b2Vec2& b) { return b2Vec2(b2MaxFloat(a.x, b.x), b2MaxFloat(a.y, b.y)); }
inline b2Vec2 b2Abs(const b2Vec2& a) { return b2Vec2(std::fabs(a.x), std::fabs(a.y)); }
// The upper bound first, then the lower one: when low exceeds high (a negative maximum
// given to a motor or friction clamp) the result is always low.
inline float b2Clamp(float a, float low, float high)
{
    // For a maximum of -2 the call is b2Clamp(a, 2, -2): the first line gives at most -2, the
    // second then returns 2.
    float bounded = a < high ? a : high;
    return low > bounded ? low : bounded;
}
// Takes a copy, so the caller's vector stays as it is. A vector shorter than epsilon comes back
// unscaled, so the result is not always of unit length.
inline b2Vec2 b2Normalized(b2Vec2 v)
{
    v.Normalize();
    return v;
}

// Rotation as sine and cosine.
struct b2Rot
{
    float s = 0.0f;
    float c = 1.0f;

    b2Rot() = default;
    explicit b2Rot(float angle) { Set(angle); }
    void Set(float angle)
    {
        s = std::sin(angle);
        c = std::cos(angle);
    }
    void SetIdentity() { s = 0.0f; c = 1.0f; }
    // The angle comes back between -pi and pi; whole turns are lost, which is why b2Sweep keeps
    // its angles as plain floats.
    float GetAngle() const { return std::atan2(s, c); }
    b2Vec2 GetXAxis() const { return b2Vec2(c, s); }
};

inline b2Vec2 b2Rotate(const b2Rot& q, const b2Vec2& v) { return b2Vec2(q.c * v.x - q.s * v.y, q.s * v.x + q.c * v.y); }
// Turns by the opposite angle by flipping the sign of s. This undoes b2Rotate only while s and c
// have a squared sum of 1.
inline b2Vec2 b2RotateBack(const b2Rot& q, const b2Vec2& v) { return b2Vec2(q.c * v.x + q.s * v.y, -q.s * v.x + q.c * v.y); }
// q inverse times r.
inline b2Rot b2RelativeRot(const b2Rot& q, const b2Rot& r)
{
    b2Rot out;
    // The sine and cosine of r's angle minus q's, from the angle difference formulas.
    out.s = q.c * r.s - q.s * r.c;
    out.c = q.c * r.c + q.s * r.s;
    return out;
}

struct b2Transform
{
    // Points are turned by q first and then moved by p: a quarter turn with p = (5, 0) takes (1,
    // 0) to (5, 1).
    b2Vec2 p;
    b2Rot q;

    b2Transform() = default;
    b2Transform(const b2Vec2& position, const b2Rot& rotation) : p(position), q(rotation) {}
    void Set(const b2Vec2& position, float angle)
    {
        p = position;
        q.Set(angle);
    }
    void SetIdentity()
    {
        p.SetZero();
        q.SetIdentity();
    }
};

inline b2Vec2 b2TransformPoint(const b2Transform& t, const b2Vec2& v) { return b2Rotate(t.q, v) + t.p; }
// Undoes the two steps in reverse order, so p is subtracted before turning back.
inline b2Vec2 b2TransformPointBack(const b2Transform& t, const b2Vec2& v) { return b2RotateBack(t.q, v - t.p); }
// A inverse times B: B seen from A.
inline b2Transform b2RelativeTransform(const b2Transform& a, const b2Transform& b)
{
    return b2Transform(b2RotateBack(a.q, b.p - a.p), b2RelativeRot(a.q, b.q));
}

// Motion of a body over one step: centre and angle at the start (c0, a0) and the end.
struct b2Sweep
{
    // The centre of mass in the body's own frame. c0 and c are world positions of that centre, not
    // of the body's origin.
    b2Vec2 localCenter;
    b2Vec2 c0;
    b2Vec2 c;
    float a0 = 0.0f;
    float a = 0.0f;
    // The fraction of the step at which c0 and a0 stand; AdvanceTo moves it forward.
    float alpha0 = 0.0f;

    // beta runs from 0 at c0 and a0 to 1 at c and a, so it is a fraction of the remaining motion,
    // not of the whole step once alpha0 is above 0.
    b2Transform TransformAt(float beta) const
    {
        b2Transform xf;
        xf.p = (1.0f - beta) * c0 + beta * c;
        xf.q.Set((1.0f - beta) * a0 + beta * a);
        // The interpolated point is the centre of mass, and the transform needs the origin. The
        // rotation must already be set, as the offset between the two turns with the body.
        xf.p -= b2Rotate(xf.q, localCenter);
        return xf;
    }
    // Moves the start of the sweep to alpha and leaves its end alone. alpha0 must be below 1, or
    // the division is by zero. From alpha0 = 0.5 to alpha = 0.75, beta is 0.5: half of the
    // remaining motion.
    void AdvanceTo(float alpha)
    {
        float beta = (alpha - alpha0) / (1.0f - alpha0);
        c0 += beta * (c - c0);
        a0 += beta * (a - a0);
        alpha0 = alpha;
    }
    void NormalizeAngles()
    {
        // The same whole turns leave both angles, so the motion a - a0 is kept while a0 falls in
        // the first turn from 0. For a0 = 7 and a = 7.5 one turn goes, leaving about 0.72 and
        // 1.22.
        float d = b2_twoPi * std::floor(a0 * b2_invTwoPi);
        a0 -= d;
        a -= d;
    }
};

struct b2AABB
{
    // A default box is the single point at the origin, not an empty box, so a union with one also
    // takes in the origin.
    b2Vec2 lower;
    b2Vec2 upper;

    b2Vec2 Center() const { return 0.5f * (lower + upper); }
    // Half the width and height, measured from the centre.
    b2Vec2 Extents() const { return 0.5f * (upper - lower); }
    float Perimeter() const { return 2.0f * ((upper.x - lower.x) + (upper.y - lower.y)); }
    // Shared edges count as inside, so a box contains itself.
    bool Contains(const b2AABB& b) const
    {
        return lower.x <= b.lower.x && lower.y <= b.lower.y && b.upper.x <= upper.x && b.upper.y <= upper.y;
    }
};

inline b2AABB b2Union(const b2AABB& a, const b2AABB& b)
{
    b2AABB out;
    out.lower = b2Min(a.lower, b.lower);
    out.upper = b2Max(a.upper, b.upper);
    return out;
}

// Touching boxes overlap.
inline bool b2Overlap(const b2AABB& a, const b2AABB& b)
{
    // A gap on one axis is enough to part the boxes.
    if (b.lower.x - a.upper.x > 0.0f || b.lower.y - a.upper.y > 0.0f)
        return false;
    if (a.lower.x - b.upper.x > 0.0f || a.lower.y - b.upper.y > 0.0f)
        return false;
    return true;
}

struct b2Matrix2
{
    // The columns. The default is the identity, whereas a default b2Matrix3 is all zeros.
    b2Vec2 ex = b2Vec2(1.0f, 0.0f);
    b2Vec2 ey = b2Vec2(0.0f, 1.0f);

    void SetZero()
    {
        ex.SetZero();
        ey.SetZero();
    }
    // A singular matrix gives the zero matrix, so an impulse computed with it is zero.
    b2Matrix2 Inverse() const
    {
        float a = ex.x, b = ey.x, c = ex.y, d = ey.y;
        float det = a * d - b * c;
        if (det != 0.0f)
            det = 1.0f / det;
        b2Matrix2 out;
        out.ex = b2Vec2(det * d, -det * c);
        out.ey = b2Vec2(-det * b, det * a);
        return out;
    }
    // Solves for one right-hand side by Cramer's rule without building the inverse; a singular
    // matrix gives the zero vector.
    b2Vec2 Solve(const b2Vec2& b) const
    {
        float a11 = ex.x, a12 = ey.x, a21 = ex.y, a22 = ey.y;
        float det = a11 * a22 - a12 * a21;
        if (det != 0.0f)
            det = 1.0f / det;
        return b2Vec2(det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x));
    }
};

inline b2Vec2 b2Mul(const b2Matrix2& m, const b2Vec2& v) { return b2Vec2(m.ex.x * v.x + m.ey.x * v.y, m.ex.y * v.x + m.ey.y * v.y); }

struct b2Matrix3
{
    b2Vec3 ex;
    b2Vec3 ey;
    b2Vec3 ez;

    void SetZero()
    {
        ex.SetZero();
        ey.SetZero();
        ez.SetZero();
    }
    b2Vec3 Solve3(const b2Vec3& b) const;
    b2Vec2 Solve2(const b2Vec2& b) const;
    void Inverse2(b2Matrix3* out) const;
    void SymmetricInverse3(b2Matrix3* out) const;
};

inline b2Vec3 b2Mul(const b2Matrix3& m, const b2Vec3& v) { return v.x * m.ex + v.y * m.ey + v.z * m.ez; }
// Uses the upper-left 2x2 block, the part that Solve2 and Inverse2 read.
inline b2Vec2 b2Mul22(const b2Matrix3& m, const b2Vec2& v)
{
    return b2Vec2(m.ex.x * v.x + m.ey.x * v.y, m.ex.y * v.x + m.ey.y * v.y);
}

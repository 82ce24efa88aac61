#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

// Tangent frames for meshes: per-triangle corner contributions, summed per vertex by
// the caller, then one unit tangent with a handedness per vertex. Double precision so
// large meshes of small triangles stay accurate.

struct Vector3d
{
    double x = 0, y = 0, z = 0;

    Vector3d() = default;
    Vector3d(double inX, double inY, double inZ) : x(inX), y(inY), z(inZ) {}
    explicit Vector3d(const Vector3f& v) : x(v.x), y(v.y), z(v.z) {}

    Vector3d operator+(const Vector3d& o) const { return Vector3d(x + o.x, y + o.y, z + o.z); }
    Vector3d operator-(const Vector3d& o) const { return Vector3d(x - o.x, y - o.y, z - o.z); }
    Vector3d operator*(double s) const { return Vector3d(x * s, y * s, z * s); }
    Vector3d& operator+=(const Vector3d& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }

    static double Dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static double Magnitude(const Vector3d& v);
    // v / length when length > 1e-10, else zero.
    static Vector3d Divide(const Vector3d& v, double length);
    // The unit vector (zero when |v| is not above 1e-10); the length goes to outLength.
    static Vector3d Normalize(const Vector3d& v, double* outLength = nullptr);
};

struct TangentAccumulator
{
    Vector3d tangent;
    Vector3d binormal;
};

// Contributions for corners 0, 1 and 2, weighted by the corner angle and the UV area factor.
void ComputeTriangleTangentContribution(const Vector3f* positions, const Vector2f* uvs, TangentAccumulator* outCorners);

// The vertex's unit tangent (xyz) and handedness (w, exactly +1 or -1) from its sums
// and its normal; degenerate sums fall back to a frame built from the normal alone.
Vector4f OrthonormalizeTangentFrame(const TangentAccumulator& accumulator, const Vector3f& normal);

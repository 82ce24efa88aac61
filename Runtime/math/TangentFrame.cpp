/*
 * Builds tangent frames in two stages. The first solves a triangle's UV mapping for its tangent
 * and binormal directions and overwrites three corner records, which have to be summed per vertex
 * before the second stage reduces a sum to a unit tangent and a sign. Directions that cannot be
 * found become zero vectors, and sums that stay too short take the second stage's fallback.
 */
#include "Runtime/math/TangentFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>

double Vector3d::Magnitude(const Vector3d& v)
{
    return std::sqrt(Dot(v, v));
}

Vector3d Vector3d::Divide(const Vector3d& v, double length)
{
    return length > 1e-10 ? Vector3d(v.x / length, v.y / length, v.z / length) : Vector3d();
}

// The length is reported as measured even when the vector comes back as zero, so a caller can
// apply a larger cutoff of its own.
Vector3d Vector3d::Normalize(const Vector3d& v, double* outLength)
{
    const double length = Magnitude(v);
    if (outLength != nullptr)
        *outLength = length;
    return Divide(v, length);
}

void ComputeTriangleTangentContribution(const Vector3f* p, const Vector2f* uv, TangentAccumulator* out)
{
    const Vector3f e1f = p[1] - p[0];
    const Vector3f e2f = p[2] - p[0];
    const Vector3d e1(e1f), e2(e2f);
    const double s1 = double(uv[1].x - uv[0].x), t1 = double(uv[1].y - uv[0].y);
    const double s2 = double(uv[2].x - uv[0].x), t2 = double(uv[2].y - uv[0].y);
    const double det = s1 * t2 - s2 * t1;
    Vector3d tangent, binormal;
    if (std::fabs(det) >= 1e-8)
    {
        // Normalising discards the size of 1 / det but keeps its sign, which is negative for
        // mirrored UVs. The weight put back, |det|, is twice the triangle's UV area.
        tangent = Vector3d::Normalize((e1 * t2 - e2 * t1) * (1.0 / det)) * std::fabs(det);
        binormal = Vector3d::Normalize((e2 * s1 - e1 * s2) * (1.0 / det)) * std::fabs(det);
    }
    static const int kOthers[3][2] = {{2, 1}, {0, 2}, {1, 0}};
    for (int k = 0; k < 3; ++k)
    {
        const Vector3d a = Vector3d::Normalize(Vector3d(p[kOthers[k][0]] - p[k]));
        const Vector3d b = Vector3d::Normalize(Vector3d(p[kOthers[k][1]] - p[k]));
        // Rounding can carry the dot product of two unit vectors just past 1, where acos gives
        // NaN. A collapsed edge normalises to zero, so its angle counts as pi / 2.
        const double angle = std::acos(std::clamp(Vector3d::Dot(a, b), -1.0, 1.0));
        out[k].tangent = tangent * angle;
        out[k].binormal = binormal * angle;
    }
}

namespace
{
float Handedness(const Vector3f& n, const Vector3f& t, const Vector3f& b)
{
    // A triple product of exactly 0 counts as -1, so the sign is never 0.
    return Dot(Cross(n, t), b) > 0.0f ? 1.0f : -1.0f;
}

Vector3f DivideOrZero(const Vector3f& v, float threshold)
{
    const float length = Magnitude(v);
    return length > threshold ? v / length : Vector3f(0, 0, 0);
}
}

Vector4f OrthonormalizeTangentFrame(const TangentAccumulator& acc, const Vector3f& normal)
{
    const Vector3d n(normal);
    // This removes the part along the normal only if the normal has unit length.
    const Vector3d t = acc.tangent - n * Vector3d::Dot(n, acc.tangent);
    double o = 0;
    const Vector3d tUnit = Vector3d::Normalize(t, &o);
    const Vector3d b = acc.binormal - n * Vector3d::Dot(n, acc.binormal) - tUnit * Vector3d::Dot(acc.binormal, t);
    double u = 0;
    const Vector3d bUnit = Vector3d::Normalize(b, &u);
    // The lengths from before normalising decide here; a NaN length fails the test too and takes
    // the fallback.
    if (o > 1e-6 && u > 1e-6)
    {
        const Vector3f tf(float(tUnit.x), float(tUnit.y), float(tUnit.z));
        const Vector3f bf(float(bUnit.x), float(bUnit.y), float(bUnit.z));
        return Vector4f(tf.x, tf.y, tf.z, Handedness(normal, tf, bf));
    }
    // Seeds: the axes least aligned with the normal, ties to the earlier axis.
    const float weights[3] = {std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
    // A stable insertion sort of the three axes: std::stable_sort would take a heap
    // buffer for every vertex that comes here.
    int order[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && weights[order[j]] < weights[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    // For the normal (0, 0, 1) the seeds are x and y, which gives the tangent (1, 0, 0) and w =
    // +1.
    const Vector3f seed1 = axes[order[0]];
    const Vector3f seed2 = axes[order[1]];
    const Vector3f tf = seed1 - normal * Dot(normal, seed1);
    const Vector3f tUnitF = DivideOrZero(tf, 1e-5f);
    const Vector3f bf = seed2 - normal * Dot(normal, seed2) - tUnitF * Dot(seed2, tf);
    const Vector3f bUnitF = DivideOrZero(bf, 1e-5f);
    return Vector4f(tUnitF.x, tUnitF.y, tUnitF.z, Handedness(normal, tUnitF, bUnitF));
}

/*
 * Finds the probe cell around a position by walking from neighbour to neighbour, starting at a
 * hint. In each visited cell the position's corner weights are computed; if none is negative the
 * walk ends, otherwise it crosses the face opposite the most negative one. Inner cells have four
 * probes and a linear solution, while outer cells extrude a hull triangle along its rays and need
 * a cubic or quadratic root first. InterpolateProbe wraps the walk and packs its result into a
 * sample.
 */
#include "Runtime/renderers/LightProbeContext.h"

#include "Runtime/renderers/TextureElementData.h"

#include <cmath>

namespace lightprobe_search
{
// The smallest root of t^3 + a t^2 + b t + c that is 0 or more; the largest root when
// none is.
float SolveCubic(double a, double b, double c)
{
    // Substituting t = y - a/3 removes the square term and leaves y^3 + 3py + 2r = 0, whose
    // discriminant tells one real root from three.
    const double q3 = a / 3.0;
    const double p = b / 3.0 - q3 * q3;
    const double r = c / 2.0 + q3 * q3 * q3 - q3 * b / 2.0;
    const double discriminant = p * p * p + r * r;
    if (discriminant > 0.0)
    {
        const double u = std::sqrt(discriminant) - r;
        // pow gives NaN for a negative base with a fractional exponent, so the cube root is taken
        // of the magnitude and the sign put back. For t^3 - 8, p is 0, r is -4, u is 8 and the
        // root is 2.
        const double y = u <= 0.0 ? -std::pow(-u, 1.0 / 3.0) : std::pow(u, 1.0 / 3.0);
        return float(y - p / y - q3);
    }
    const double m = std::sqrt(-p * p * p);
    if (m == 0.0)
        return float(-q3); // a triple root
    // Three real roots, by the trigonometric form. For t^3 - 6t^2 + 11t - 6, phi is pi/2 and the
    // amplitude about 1.155, giving 3, 1 and 2 in that order; the loop below picks 1.
    const double phi = std::acos(-r / m);
    const double k = std::pow(m, 1.0 / 3.0);
    const double amplitude = k - p / k;
    const double roots[3] = {amplitude * std::cos(phi / 3.0) - q3, amplitude * std::cos((phi + 6.2831854820251465) / 3.0) - q3,
        amplitude * std::cos((phi + 12.566370964050293) / 3.0) - q3};
    double smallestAhead = 0.0;
    bool ahead = false;
    double largest = roots[0];
    for (double root : roots)
    {
        if (root >= 0.0 && (!ahead || root < smallestAhead))
        {
            smallestAhead = root;
            ahead = true;
        }
        if (root > largest)
            largest = root;
    }
    return float(ahead ? smallestAhead : largest);
}

// The root of a t^2 + b t + c taken by the extrusion (0 when there is none).
float SolveQuadratic(float a, float b, float c)
{
    // With almost no square term the division by a would blow up, so the equation is solved as a
    // linear one.
    if (std::fabs(a) < 1e-5f)
        return std::fabs(b) > 1e-5f ? -c / b : 0.0f;
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f)
        return 0.0f;
    return (std::sqrt(discriminant) - b) * (0.5f / a);
}

bool ValidProbe(const LightProbeArrays& data, int32_t index, bool needsRay)
{
    return index >= 0 && index < data.positionCount && (!needsRay || data.hullRays != nullptr);
}

// The weights of an inner cell.
bool InnerWeights(const LightProbeArrays& data, const LightProbeTetrahedron& cell, const Vector3f& position, float w[4])
{
    for (int k = 0; k < 4; ++k)
        if (!ValidProbe(data, cell.indices[k], false))
            return false;
    // Measured from corner 3, the offset times the matrix gives the first three weights, and the
    // fourth completes the sum to 1. At corner 3 itself the offset is zero and the weights are 0,
    // 0, 0, 1.
    const Vector3f d = position - data.positions[cell.indices[3]];
    const Matrix3x4f& e = cell.matrix;
    for (int row = 0; row < 3; ++row)
        w[row] = e.Get(row, 0) * d.x + e.Get(row, 1) * d.y + e.Get(row, 2) * d.z;
    w[3] = 1.0f - w[0] - w[1] - w[2];
    return true;
}

// The weights of an outer cell and its extrusion parameter (or the side test's value
// when the position lies on the inner side of the hull triangle).
bool OuterWeights(const LightProbeArrays& data, const LightProbeTetrahedron& cell, const Vector3f& position, float w[4], float& t)
{
    for (int k = 0; k < 3; ++k)
        if (!ValidProbe(data, cell.indices[k], true))
            return false;
    const Vector3f& p0 = data.positions[cell.indices[0]];
    const Vector3f& p1 = data.positions[cell.indices[1]];
    const Vector3f& p2 = data.positions[cell.indices[2]];
    const Vector3f e1 = p1 - p0;
    const Vector3f e2 = p2 - p0;
    const Vector3f d = position - p0;
    // The dot product of e2 x e1 with the offset. For corners (0,0,0), (1,0,0) and (0,1,0) it
    // equals -d.z, so a position at z = 2 gives -2, the inner side.
    const float side = (e1.z * e2.y - e1.y * e2.z) * d.x + (e1.x * e2.z - e1.z * e2.x) * d.y + (e1.y * e2.x - e1.x * e2.y) * d.z;
    t = side;
    if (side < 0.0f)
    {
        // Makes weight 3 the smallest, which sends the walk through face 3.
        w[0] = w[1] = w[2] = 0.0f;
        w[3] = -1.0f;
        return true;
    }
    const Matrix3x4f& e = cell.matrix;
    float coefficients[3];
    for (int row = 0; row < 3; ++row)
        coefficients[row] = e.Get(row, 0) * position.x + e.Get(row, 1) * position.y + e.Get(row, 2) * position.z + e.Get(row, 3);
    t = cell.indices[3] == -1 ? SolveCubic(coefficients[0], coefficients[1], coefficients[2])
                              : SolveQuadratic(coefficients[0], coefficients[1], coefficients[2]);
    const Vector3f* rays = data.hullRays;
    const Vector3f q0 = p0 + rays[cell.indices[0]] * t;
    const Vector3f q1 = p1 + rays[cell.indices[1]] * t;
    const Vector3f q2 = p2 + rays[cell.indices[2]] * t;
    ComputeTriangleBarycentric(w, q0, q1, q2, position);
    // An outer cell has no fourth probe; zero keeps this weight from failing the inside test.
    w[3] = 0.0f;
    return true;
}
} // namespace lightprobe_search

void LightProbeArrays::FindTetrahedron(const Vector3f& position, int32_t& tetrahedron, float weights[4], float& t) const
{
    // An unusable hint, such as -1 for none, starts the walk at cell 0.
    if (tetrahedron < 0 || tetrahedron >= tetrahedronCount)
        tetrahedron = 0;
    if (tetrahedronCount <= 0 || tetrahedra == nullptr || positions == nullptr)
        return;
    int32_t previous = -1;
    int32_t beforePrevious = -1;
    // The step limit guarantees an end even if the neighbours lead round in a longer circle.
    for (int32_t step = 0; step < tetrahedronCount; ++step)
    {
        const int32_t current = tetrahedron;
        const LightProbeTetrahedron& cell = tetrahedra[current];
        float w[4];
        const bool evaluated = cell.indices[3] >= 0 ? lightprobe_search::InnerWeights(*this, cell, position, w)
                                                    : lightprobe_search::OuterWeights(*this, cell, position, w, t);
        // A cell naming a probe that does not exist ends the walk where it stands.
        if (!evaluated)
            return;
        for (int k = 0; k < 4; ++k)
            weights[k] = w[k];
        // A NaN weight fails the comparison: it counts as outside.
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f)
            return;
        // Stops a walk that bounces between two cells, as rounding at a shared face can cause:
        // going 5, 7, 5, the second visit to 5 matches beforePrevious and ends there, with its
        // slightly negative weights kept.
        if (current == beforePrevious)
            return;
        // Selects the smallest weight; face k lies opposite corner k. Weights 0.6, -0.3, 0.8, -0.1
        // select face 1. On a tie the later index wins, and with all weights NaN face 3 remains.
        int face = 3;
        if (w[0] < w[1] && w[0] < w[2] && w[0] < w[3])
            face = 0;
        else if (w[1] < w[2] && w[1] < w[3])
            face = 1;
        else if (w[3] > w[2])
            face = 2;
        const int32_t next = cell.neighbors[face];
        if (next < 0 || next >= tetrahedronCount)
            return;
        beforePrevious = previous;
        previous = current;
        tetrahedron = next;
    }
}

bool LightProbeContext::InterpolateProbe(const Vector3f& position, int32_t hint, LightProbeSample& out) const
{
    if (probes.tetrahedra == nullptr || probes.tetrahedronCount <= 0)
    {
        ClearSample(-1, out);
        return false;
    }
    // Zeroed first because the walk value is written by outer cells alone; a path through inner
    // cells leaves it at 0.
    out = LightProbeSample();
    int32_t cell = hint;
    probes.FindTetrahedron(position, cell, out.weights, out.walk);
    out.tetrahedron = cell;
    return true;
}

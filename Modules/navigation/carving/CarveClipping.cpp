/*
 * Cuts loops of 3D points by one plane or by a list of them, and separately thins closed 2D
 * outlines. Both volume entry points share one loop over the planes, in which each cut lands in
 * the scratch array and is copied back as the input of the next plane. Labels, when given, are
 * rewritten at each real cut, so they stay in step with the loop.
 */
#include "Modules/navigation/carving/CarveClipping.h"

#include "Runtime/memory/StackOrTempArray.h"

#include <algorithm>
#include <cmath>

// The output is cleared before the input is read, so the two must be different arrays. An empty
// loop returns -1, because the largest distance stays at minus infinity.
int ClipPolygonByPlane(dynamic_array<Vector3f>& out, const dynamic_array<Vector3f>& in, const Plane& plane, dynamic_array<uint8_t>* labels,
    uint8_t planeLabel, float tolerance)
{
    const size_t n = in.size();
    // Short loops stay on the stack; longer ones take temporary memory.
    StackOrTempArray<float, 32 * sizeof(float) + 1> distances(n);
    float largest = -INFINITY;
    float smallest = INFINITY;
    for (size_t i = 0; i < n; ++i)
    {
        float d = plane.a * in[i].x + plane.b * in[i].y + plane.c * in[i].z + plane.d;
        // Snapping to exactly 0 makes the sign tests below treat a near vertex as lying on the
        // plane, so no crossing is created right beside it.
        if (std::fabs(d) < tolerance)
            d = 0.0f;
        distances.data()[i] = d;
        largest = std::max(largest, d);
        smallest = std::min(smallest, d);
    }
    if (largest <= 0.0f)
        return -1;
    // A loop touching the plane from outside has smallest equal to 0 and goes on, leaving just the
    // touching vertices.
    if (smallest > 0.0f)
        return 1;
    const uint8_t onPlane = uint8_t(kPlaneEdgeLabel | planeLabel);
    // Each vertex adds at most two output vertices.
    StackOrTempArray<uint8_t, 41> newLabels(2 * n);
    size_t count = 0;
    out.clear();
    for (size_t i = 0; i < n; ++i)
    {
        const size_t previous = i == 0 ? n - 1 : i - 1;
        const float c = distances.data()[i];
        const float l = distances.data()[previous];
        const uint8_t own = labels != nullptr ? (*labels)[i] : uint8_t(0);
        if (l > 0.0f && c < 0.0f)
        {
            // With c = -1 and l = 3, t is 0.25, measured from the inside vertex. The leaving case
            // measures from the inside end too, so polygons sharing an edge get the same crossing.
            const float t = c / (c - l);
            out.push_back(in[i] + (in[previous] - in[i]) * t);
            newLabels.data()[count++] = onPlane;
            out.push_back(in[i]);
            newLabels.data()[count++] = own;
        }
        else if (l < 0.0f && c > 0.0f)
        {
            const float t = l / (l - c);
            out.push_back(in[previous] + (in[i] - in[previous]) * t);
            newLabels.data()[count++] = own;
        }
        else if (c <= 0.0f)
        {
            out.push_back(in[i]);
            // Arriving from outside at a vertex on the plane, the output edge ending here runs
            // along the cut, so it takes the plane's label.
            newLabels.data()[count++] = l > 0.0f && c == 0.0f ? onPlane : own;
        }
    }
    if (labels != nullptr)
        labels->assign(newLabels.data(), newLabels.data() + count);
    return 0;
}

namespace
{
    void ClipByVolume(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, dynamic_array<uint8_t>* labels,
        float tolerance)
    {
        for (size_t p = 0; p < volume.size() && !loop.empty(); ++p)
        {
            const int side = ClipPolygonByPlane(scratch, loop, volume[p], labels, uint8_t(p & 0x7F), tolerance);
            if (side == 0)
                loop.assign(scratch.begin(), scratch.end());
            else if (side == 1)
            {
                loop.clear();
                if (labels != nullptr)
                    labels->clear();
            }
        }
    }
}

void ClipPolygonByHull(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, dynamic_array<uint8_t>& labels,
    float tolerance)
{
    labels.resize_uninitialized(loop.size());
    for (size_t i = 0; i < loop.size(); ++i)
        labels[i] = uint8_t(i);
    ClipByVolume(loop, volume, scratch, &labels, tolerance);
}

void ClipPolygonByPlanes(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, float tolerance)
{
    ClipByVolume(loop, volume, scratch, nullptr, tolerance);
}

void SimplifyOutline2D(dynamic_array<Vector2f>& outline, float distance)
{
    const float limit = distance * distance;
    size_t i = 0;
    while (outline.size() > 2 && i < outline.size())
    {
        const size_t n = outline.size();
        const Vector2f a = outline[i == 0 ? n - 1 : i - 1];
        const Vector2f q = outline[i];
        const Vector2f b = outline[i + 1 == n ? 0 : i + 1];
        const Vector2f u = b - a;
        const float uu = Dot(u, u);
        float squared;
        // The neighbours coincide, so there is no segment to project on and the division below
        // would be by zero.
        if (uu == 0.0f)
            squared = SqrMagnitude(q - a);
        else
        {
            const float t = std::clamp(Dot(q - a, u) / uu, 0.0f, 1.0f);
            squared = SqrMagnitude(a + u * t - q);
        }
        // After a removal the index stays, so the next point is measured against the same previous
        // neighbour. For neighbours (0,0) and (10,0), point (5,0.05) and distance 0.1, 0.0025 <
        // 0.01 removes the point.
        if (squared < limit)
            outline.erase(outline.begin() + i);
        else
            ++i;
    }
}

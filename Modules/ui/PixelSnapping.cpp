/*
 * Rounds UI points and rectangles to the pixel grid of a canvas, and hit-tests screen points
 * against rectangles. Snapping carries a point from element space into the frame of a
 * pixel-perfect canvas, rounds it there and carries it back; when no such frame applies, the input
 * geometry comes back unchanged. The hit test works on world-space corners, with a ray if a camera
 * is given and in the plane otherwise. No state is kept between calls.
 */
#include "Modules/ui/PixelSnapping.h"

#include "Modules/ui/Canvas.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/RayQueries.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

#include <cmath>
#include <limits>

namespace
{
// Element space to the frame of the highest pixel-perfect canvas, and back.
struct SnapFrame
{
    Matrix4x4f toFrame;
    Matrix4x4f fromFrame;
    // The grid is counted from this corner of the frame's rect, not from the frame's local zero.
    Vector2f origin;
    float scale = 1.0f;
};

Vector3f ProjectPoint(const Matrix4x4f& m, const Vector3f& p)
{
    const float x = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3);
    const float y = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3);
    const float z = m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
    // Written as a negated comparison so that a NaN w also takes this branch instead of reaching
    // the division.
    if (!(std::fabs(w) > 1e-7f))
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f(x / w, y / w, z / w);
}

// Writes to out only once every check has passed; false tells the callers to skip snapping.
bool MakeSnapFrame(Transform* element, Canvas* canvas, SnapFrame& out)
{
    if (canvas == nullptr || element == nullptr || canvas->GetRenderMode() == kCanvasInWorld)
        return false;
    const float scale = canvas->GetRootCanvas()->GetScaleFactor();
    // Snap divides by the scale, so zero has to be refused here.
    if (scale == 0.0f || !canvas->GetPixelPerfect())
        return false;
    Canvas* top = canvas;
    // The climb stops at the first parent that is not pixel-perfect, even if a canvas above that
    // one is.
    while (top->GetParentCanvas() != nullptr && top->GetParentCanvas()->GetPixelPerfect())
        top = top->GetParentCanvas();
    GameObject* topObject = top->GetGameObjectPtr();
    RectTransform* frame = topObject != nullptr ? topObject->QueryComponent<RectTransform>() : nullptr;
    if (frame == nullptr)
        return false;
    MultiplyMatrices4x4(frame->GetWorldToLocalMatrix(), element->GetLocalToWorldMatrix(), out.toFrame);
    // An element flattened to nothing has no inverse: the zero matrix the inversion
    // leaves sends every snapped point to the origin through the projective divide,
    // rather than handing back a point in the frame's coordinates.
    out.toFrame.InvertGeneral3D(out.fromFrame);
    const Rectf rect = frame->GetRect();
    out.origin = Vector2f(rect.x, rect.y);
    out.scale = scale;
    return true;
}

Vector2f Snap(const SnapFrame& frame, const Vector2f& point)
{
    Vector3f q = ProjectPoint(frame.toFrame, Vector3f(point.x, point.y, 0.0f));
    // Halves round up, since floor follows the added 0.5. With origin -50 and scale 2, x = 10.3
    // gives 60.3 * 2 = 120.6, rounds to 121, and returns as 60.5 - 50 = 10.5.
    q.x = std::floor((q.x - frame.origin.x) * frame.scale + 0.5f) / frame.scale + frame.origin.x;
    q.y = std::floor((q.y - frame.origin.y) * frame.scale + 0.5f) / frame.scale + frame.origin.y;
    // q keeps its unrounded z, so a tilted element is mapped back from its own depth in the frame.
    const Vector3f back = ProjectPoint(frame.fromFrame, q);
    return Vector2f(back.x, back.y);
}

float DistanceToSegment(const Vector2f& p, const Vector2f& a, const Vector2f& b)
{
    const Vector2f ab(b.x - a.x, b.y - a.y);
    const Vector2f ap(p.x - a.x, p.y - a.y);
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    if (lengthSquared == 0.0f)
        return std::sqrt(ap.x * ap.x + ap.y * ap.y);
    // t is the projection of p along the segment: below 0 keeps a, above 1 takes b. For a = (0,0),
    // b = (4,0), p = (6,0), t = 24 / 16 = 1.5, so the distance is 2, measured from b.
    const float t = (ap.x * ab.x + ap.y * ab.y) / lengthSquared;
    Vector2f nearest = a;
    if (t > 1.0f)
        nearest = b;
    else if (t >= 0.0f)
        nearest = Vector2f(a.x + ab.x * t, a.y + ab.y * t);
    const float dx = p.x - nearest.x;
    const float dy = p.y - nearest.y;
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, Canvas* canvas)
{
    SnapFrame frame;
    if (!MakeSnapFrame(element, canvas, frame))
        return point;
    return Snap(frame, point);
}

Rectf PixelAdjustRect(RectTransform* element, Canvas* canvas)
{
    if (element == nullptr)
        return Rectf();
    const Rectf rect = element->GetRect();
    SnapFrame frame;
    if (!MakeSnapFrame(element, canvas, frame))
        return rect;
    // Each edge is snapped through its midpoint, and the size comes from the snapped edges. On a
    // unit grid aligned with the element, x = 0.4 and width 10.2 give edges 0 and 11, so width 11
    // rather than 10.
    const Vector2f left = Snap(frame, Vector2f(rect.x, rect.y + rect.height * 0.5f));
    const Vector2f bottom = Snap(frame, Vector2f(rect.x + rect.width * 0.5f, rect.y));
    const Vector2f right = Snap(frame, Vector2f(rect.x + rect.width, rect.y + rect.height * 0.5f));
    const Vector2f top = Snap(frame, Vector2f(rect.x + rect.width * 0.5f, rect.y + rect.height));
    return Rectf{left.x, bottom.y, right.x - left.x, top.y - bottom.y};
}

// Corners must follow the outline in order, in either direction. Returns 0 inside or on the
// border, otherwise the distance to the nearest edge.
float PointInQuadDistance(const Vector2f corners[4], const Vector2f& p)
{
    bool inside = false;
    for (int i = 0; i < 4; ++i)
    {
        const Vector2f& a = corners[i];
        const Vector2f& b = corners[(i + 1) % 4];
        // The half-open test counts a corner level with p once where the outline passes through
        // it, and skips horizontal edges, which keeps the divisor below non-zero.
        if ((a.y > p.y) != (b.y > p.y))
        {
            const float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x)
                inside = !inside;
        }
    }
    if (inside)
        return 0.0f;
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 4; ++i)
        best = std::fmin(best, DistanceToSegment(p, corners[i], corners[(i + 1) % 4]));
    return best;
}

bool RectangleContainsScreenPoint(RectTransform* rect, const Vector2f& screenPoint, Camera* camera)
{
    if (rect == nullptr)
        return false;
    const Rectf r = rect->GetRect();
    const Vector3f local[4] = {Vector3f(r.x, r.y, 0), Vector3f(r.x, r.y + r.height, 0), Vector3f(r.x + r.width, r.y + r.height, 0), Vector3f(r.x + r.width, r.y, 0)};
    Vector3f world[4];
    for (int i = 0; i < 4; ++i)
        world[i] = rect->TransformPoint(local[i]);
    if (camera != nullptr)
    {
        Ray ray;
        camera->ScreenPointToRay(screenPoint, ray.origin, ray.direction);
        // The two triangles share the diagonal from corner 0 to corner 2 and together cover the
        // rectangle.
        return IntersectRayTriangle(ray, world[0], world[1], world[2]) || IntersectRayTriangle(ray, world[0], world[2], world[3]);
    }
    // Without a camera, world x and y are compared directly with the screen point and z is
    // ignored.
    const Vector2f corners[4] = {Vector2f(world[0].x, world[0].y), Vector2f(world[1].x, world[1].y), Vector2f(world[2].x, world[2].y),
        Vector2f(world[3].x, world[3].y)};
    return PointInQuadDistance(corners, screenPoint) == 0.0f;
}

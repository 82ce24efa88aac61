#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"

class Camera;
class Canvas;
class Transform;

// The geometry behind the script class RectTransformUtility: snapping points and
// rectangles to the pixel grid of a pixel-perfect screen-space canvas, and testing
// screen points against a RectTransform's rectangle. Main thread.

// point is in element's local space; the answer too. Unchanged unless the canvas is
// pixel perfect, not in world space and its root's scale factor is not 0.
Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, Canvas* canvas);
// element's rectangle with its edges on the pixel grid (the same rule).
Rectf PixelAdjustRect(RectTransform* element, Canvas* canvas);
// With a camera, the ray through the screen point against the rectangle's two
// triangles; without one, the rectangle's x and y taken as screen coordinates.
bool RectangleContainsScreenPoint(RectTransform* rect, const Vector2f& screenPoint, Camera* camera);
// 0 inside the quadrilateral (even-odd rule), else the distance to its nearest edge.
float PointInQuadDistance(const Vector2f corners[4], const Vector2f& p);

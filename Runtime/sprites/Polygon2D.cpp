/*
 * Rebuilds a polygon from a sprite by dropping its old paths, copying points from one of two
 * sources, and applying the offset last so that one loop serves both.
 */
#include "Runtime/sprites/Polygon2D.h"

#include "Runtime/sprites/Sprite.h"

void Polygon2D::CreateFromSprite(const Sprite& sprite, const Vector2f& offset, uint8_t alphaThreshold, bool holeDetection, float detail)
{
    SetPathCount(0);
    const int32_t shapes = sprite.GetPhysicsShapeCount();
    if (shapes > 0)
    {
        SetPathCount(shapes);
        for (int32_t i = 0; i < shapes; ++i)
        {
            const std::vector<Vector2f>& shape = sprite.GetPhysicsShape(i);
            Path& path = m_Paths[size_t(i)];
            path.assign(shape.data(), shape.data() + shape.size());
        }
    }
    else
    {
        // The outlines live in temporary memory, so their points are copied into the polygon's own
        // paths rather than taken over.
        Sprite::OutlineList outlines(kMemTempAlloc);
        sprite.GenerateOutline(alphaThreshold, holeDetection, outlines, 0, detail);
        SetPathCount(int64_t(outlines.size()));
        for (size_t i = 0; i < outlines.size(); ++i)
            m_Paths[i].assign(outlines[i].begin(), outlines[i].end());
    }
    if (offset.x == 0.0f && offset.y == 0.0f)
        return;
    for (Path& path : m_Paths)
        for (Vector2f& point : path)
            point = Vector2f(point.x + offset.x, point.y + offset.y);
}

/*
 * Answers box queries on a renderer in world space, in the space of its rendering transform, or as
 * eight world corners. An extent of exactly zero on all three axes counts as having no bounds. The
 * box queries write a result even when they fail, while the corner query leaves its array
 * untouched only for a null renderer.
 */
#include "Runtime/renderers/RendererBounds.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/Renderer.h"

namespace
{
// Exact comparison, so a flat box with extent (1, 0, 1) still counts as bounds.
bool IsZero(const Vector3f& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}
} // namespace

bool GetRendererWorldBounds(Renderer* renderer, AABB& out)
{
    if (renderer != nullptr)
    {
        const AABB box = renderer->GetWorldAABB();
        if (!IsZero(box.m_Extent))
        {
            out = box;
            return true;
        }
    }
    out = AABB(Vector3f::zero, Vector3f::zero);
    return false;
}

AABB GetRendererBoundsOrEmpty(Renderer* renderer)
{
    AABB box;
    GetRendererWorldBounds(renderer, box);
    return box;
}

bool CalculateRendererLocalBounds(Renderer* renderer, AABB& out)
{
    if (renderer != nullptr)
    {
        const TransformInfo& info = renderer->GetTransformInfo();
        if (!IsZero(info.localAABB.m_Extent))
        {
            // Applied right to left: local box to world space, then through the renderer's
            // world-to-local matrix.
            const Matrix4x4f toRendering = renderer->GetWorldToLocalMatrix() * info.worldMatrix;
            out = TransformAABB(info.localAABB, toRendering);
            return true;
        }
    }
    out = AABB(Vector3f::zero, Vector3f::zero);
    return false;
}

bool GameObject::GetRendererLocalBounds(AABB& out) const
{
    return CalculateRendererLocalBounds(QueryComponent<Renderer>(), out);
}

bool GameObject::GetRendererWorldCorners(Vector3f* corners) const
{
    Renderer* renderer = QueryComponent<Renderer>();
    if (renderer == nullptr)
        return false;
    AABB box;
    // Skinned meshes keep their bounds in world space already.
    if (renderer->GetRendererType() == kRendererSkinnedMesh)
    {
        box = renderer->GetWorldAABB();
        box.GetCorners(corners);
    }
    else
    {
        const TransformInfo& info = renderer->GetTransformInfo();
        box = info.localAABB;
        box.GetCorners(corners);
        // Corners are carried one by one, so a rotated box keeps its shape instead of growing into
        // an axis-aligned one.
        for (int i = 0; i < 8; ++i)
            corners[i] = info.worldMatrix.MultiplyPoint3(corners[i]);
    }
    return !IsZero(box.m_Extent);
}

#include "Runtime/cameras/shadows/ShadowCasterKeys.h"

#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"

uint64_t MakeShadowCasterSortKey(const ShadowCasterKeyInput& in, const Matrix4x4f& worldToClip)
{
    uint64_t low = 0;
    uint64_t subMesh = 0;
    if (in.staticBatchSubMeshCount != 0)
        low = in.staticBatchFirstSubMesh & 0xFFFFu;
    else
    {
        const Vector3f& c = in.boundsCenter;
        const Vector4f clip = worldToClip.GetColumn(0) * c.x + worldToClip.GetColumn(1) * c.y + worldToClip.GetColumn(2) * c.z +
            worldToClip.GetColumn(3);
        float depth = clip.z / clip.w;
        // A centre on the camera plane (w 0) gives no finite depth: sort it first.
        if (!(depth >= 0.0f))
            depth = 0.0f;
        if (depth > 1.0f)
            depth = 1.0f;
        low = static_cast<uint64_t>(depth * 16383.0f);
        subMesh = static_cast<uint64_t>(static_cast<uint32_t>(in.subMeshIndex) & 0xFFu);
    }
    return low | (subMesh << 16) | (static_cast<uint64_t>(in.batchValue) << 24) |
        (static_cast<uint64_t>(in.materialSortId & 0x7FFFFFu) << 40) | (in.twoSided ? kShadowCasterKeyTwoSidedBit : 0);
}

bool ShadowCasterTouchesCubeFace(const AABB& worldBounds, const Matrix4x4f& faceViewProjection)
{
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(faceViewProjection, planes);
    return IntersectAABBPlaneMask(worldBounds, planes, 15u);
}

/*
 * Packs a shadow caster draw into a 64-bit key, tests caster boxes against a cube face and sorts
 * the keyed entries. RenderShadowCasters makes one entry per draw item, sorts them here and finds
 * its batch breaks by comparing the upper key bits of neighbours. Nothing here keeps state between
 * calls.
 */
#include "Runtime/cameras/shadows/ShadowCasterKeys.h"

#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"

#include <algorithm>
#include <cstring>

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
        // The depth takes 14 bits and stays clear of the sub-mesh at bit 16: 0.5 gives 8191 and 1
        // gives 16383.
        low = static_cast<uint64_t>(depth * 16383.0f);
        subMesh = static_cast<uint64_t>(static_cast<uint32_t>(in.subMeshIndex) & 0xFFu);
    }
    // The material id is cut to 23 bits so that it cannot spill into the two-sided bit above it.
    return low | (subMesh << 16) | (static_cast<uint64_t>(in.batchValue) << 24) |
        (static_cast<uint64_t>(in.materialSortId & 0x7FFFFFu) << 40) | (in.twoSided ? kShadowCasterKeyTwoSidedBit : 0);
}

bool ShadowCasterTouchesCubeFace(const AABB& worldBounds, const Matrix4x4f& faceViewProjection)
{
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(faceViewProjection, planes);
    // 15 is binary 1111, so planes 0 to 3 are tested and the last two are left out.
    return IntersectAABBPlaneMask(worldBounds, planes, 15u);
}

void SortShadowCasterEntries(ShadowCasterSortEntry* entries, size_t count, ShadowCasterSortEntry* scratch)
{
    if (count < 2)
        return;
    // Small runs sort faster by insertion than by eight counting passes.
    if (count <= 64)
    {
        for (size_t i = 1; i < count; ++i)
        {
            const ShadowCasterSortEntry e = entries[i];
            size_t j = i;
            // The strict comparison leaves equal keys in their order, as the radix passes do.
            for (; j > 0 && entries[j - 1].key > e.key; --j)
                entries[j] = entries[j - 1];
            entries[j] = e;
        }
        return;
    }

    // All eight histograms in one pass over the keys.
    uint32_t histograms[8][256];
    std::memset(histograms, 0, sizeof(histograms));
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t key = entries[i].key;
        for (int b = 0; b < 8; ++b)
            ++histograms[b][(key >> (b * 8)) & 0xFF];
    }

    ShadowCasterSortEntry* from = entries;
    ShadowCasterSortEntry* to = scratch;
    for (int b = 0; b < 8; ++b)
    {
        uint32_t* histogram = histograms[b];
        // A byte that every key shares does not reorder anything.
        if (histogram[(from[0].key >> (b * 8)) & 0xFF] == count)
            continue;
        // Turns counts into start offsets: counts 3, 0, 2 become 0, 3, 3.
        uint32_t offset = 0;
        for (int v = 0; v < 256; ++v)
        {
            const uint32_t n = histogram[v];
            histogram[v] = offset;
            offset += n;
        }
        const int shift = b * 8;
        for (size_t i = 0; i < count; ++i)
            to[histogram[(from[i].key >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the sorted run lies in scratch and has to be copied back.
    if (from != entries)
        std::memcpy(entries, from, count * sizeof(ShadowCasterSortEntry));
}

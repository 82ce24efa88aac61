/*
 * Keeps a terrain's heights as 16-bit samples, stored column by column (x * height + y), and
 * derives from them world heights, normals, patch vertices, per-patch error and height bounds, and
 * a physics height field. Patches form a pyramid: level 0 has the finest ones, each level above
 * halves their number per side, and a single patch covers the map at the top. A write goes to the
 * samples first, then to an existing height field and its colliders, then to the patch data, and
 * last the terrain's users are notified. The height field is built on demand and shared by the
 * colliders, which hang in an intrusive list. Loaded data passes through RebuildPatchData, which
 * makes array lengths agree with the level count.
 */
#include "Modules/terrain/Heightmap.h"

#include "Modules/terrain/ArrayAlignedTransfer_local.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float kInverseMaxRaw = 1.0f / float(Heightmap::kMaxRaw);
constexpr uint32_t kVectorMetaFlags = 0x200000;

int32_t ClampIndex(int32_t value, int32_t count)
{
    // A count of 0 gives index 0, so callers have to check for an empty array themselves.
    return std::clamp(value, 0, count > 0 ? count - 1 : 0);
}

// offset(l): the patches of every finer level.
int32_t LevelOffset(int32_t levels, int32_t level)
{
    // With levels = 2 there are 16, 4 and 1 patches, so level 0 starts at 0, level 1 at 16 and
    // level 2 at 20.
    int32_t offset = 0;
    for (int32_t k = 0; k < level; ++k)
    {
        const int32_t perSide = 1 << (levels - k);
        offset += perSide * perSide;
    }
    return offset;
}

void* AllocateSamples(size_t bytes)
{
    // Null is allowed as a result, so that CreateHeightField can log the failure and go on without
    // a height field.
    return MallocWithLabel(bytes, 16, kMemTempAlloc, kMemoryOptionNullAllowed);
}

// One allocator for all heightmaps. Its memory is released with FreeWithLabel under kMemTempAlloc,
// so a replacement has to return memory that fits that call.
Heightmap::SampleAllocator s_AllocateSamples = AllocateSamples;

// Rows run along x and columns along y, matching the sample layout. The description only points at
// the samples, which must stay alive until the physics call has returned.
PxHeightFieldDesc DescribeSamples(uint32_t rows, uint32_t columns, const PxHeightFieldSample* samples, float thickness)
{
    PxHeightFieldDesc desc;
    desc.nbRows = rows;
    desc.nbColumns = columns;
    desc.format = eS16_TM;
    desc.samples = samples;
    desc.stride = 4;
    desc.thickness = -thickness;
    desc.convexEdgeThreshold = 4.0f;
    desc.flags = 0;
    return desc;
}

PxHeightFieldSample MakeSample(int16_t raw)
{
    PxHeightFieldSample sample;
    sample.height = raw;
    // The tessellation bit set, material 0.
    sample.materialIndex0 = 128;
    sample.materialIndex1 = 0;
    return sample;
}

template<typename T>
void Refill(dynamic_array<T>& array, size_t count, T value)
{
    // Clearing first makes every element a new one, so all of them get the value and none keeps
    // its old content.
    array.clear();
    array.resize_initialized(count, value, true);
}

// Turns a 0 to 1 height into a raw sample, rounded to nearest; values outside the range end at 0
// or kMaxRaw.
int16_t ToRaw(float value)
{
    const float rounded = std::floor(value * float(Heightmap::kMaxRaw) + 0.5f);
    // NaN compares false both ways and ends at 0.
    if (!(rounded > 0.0f))
        return 0;
    if (rounded >= float(Heightmap::kMaxRaw))
        return int16_t(Heightmap::kMaxRaw);
    return int16_t(rounded);
}
} // namespace

Heightmap::Heightmap(TerrainData* owner)
    : m_TerrainData(owner)
    , m_Heights(kMemTerrain)
    , m_PrecomputedError(kMemTerrain)
    , m_MinMaxPatchHeights(kMemTerrain)
{
    // The list is circular with this member as its sentinel: an empty list points to itself, so
    // linking and unlinking need no special case for the ends.
    m_Colliders.previous = m_Colliders.next = &m_Colliders;
}

Heightmap::~Heightmap()
{
    // The colliders keep no node pointing into a gone heightmap.
    while (m_Colliders.next != &m_Colliders)
        m_Colliders.next->Unlink();
    ReleaseHeightField();
}

void HeightmapColliderNode::Unlink()
{
    // A null next marks a node that is in no list, which makes a repeated Unlink harmless.
    if (next == nullptr)
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

// Puts the node at the front. Unlinking first also takes it out of another heightmap's list, so a
// node is in one list at most.
void Heightmap::AddCollider(HeightmapColliderNode& node)
{
    // Already at the front: unlinking and linking again would change nothing.
    if (m_Colliders.next == &node)
        return;
    node.Unlink();
    node.previous = &m_Colliders;
    node.next = m_Colliders.next;
    m_Colliders.next->previous = &node;
    m_Colliders.next = &node;
}

// Replaces the content of out; the collider linked last comes first.
void Heightmap::GetColliders(dynamic_array<HeightmapColliderUser*>& out) const
{
    out.clear();
    for (const HeightmapColliderNode* node = m_Colliders.next; node != &m_Colliders; node = node->next)
        out.push_back(node->owner);
}

void Heightmap::NotifyCollidersRecreated()
{
    // A copy: each collider's rebuild links its node anew.
    dynamic_array<HeightmapColliderUser*> colliders(kMemTempAlloc);
    GetColliders(colliders);
    for (HeightmapColliderUser* collider : colliders)
        collider->RecreateOnHeightField();
}

// Null brings back the default allocator. The previous one is returned so that the caller can
// restore it.
Heightmap::SampleAllocator Heightmap::SetSampleAllocator(SampleAllocator allocator)
{
    SampleAllocator previous = s_AllocateSamples;
    s_AllocateSamples = allocator != nullptr ? allocator : AllocateSamples;
    return previous;
}

void Heightmap::ReleaseHeightField()
{
    if (m_HeightField != nullptr)
        m_HeightField->release();
    // Null means not built, which lets the next GetHeightField build it from the current samples.
    m_HeightField = nullptr;
}

// Expects that no height field exists: the pointer is overwritten without a release, so callers
// release first or have checked for null. Without a physics module or samples it stays null.
void Heightmap::CreateHeightField()
{
    PhysicsModuleInterface* physics = GetPhysicsModule();
    if (physics == nullptr || m_Heights.empty())
        return;
    // The buffer is sized from width and height but filled by the length of the array, so the two
    // must agree, as they do after ResetToLevels.
    const size_t bytes = size_t(m_Width) * size_t(m_Height) * sizeof(PxHeightFieldSample);
    PxHeightFieldSample* samples = static_cast<PxHeightFieldSample*>(s_AllocateSamples(bytes));
    if (samples == nullptr)
    {
        LogMessage(FormatString("Insufficient memory for allocating terrain physics data of %lld bytes", (long long)bytes).c_str(), 0, "", __LINE__, 1,
            m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0);
        // The pointer stays null, so a later GetHeightField tries again.
        return;
    }
    for (size_t i = 0; i < m_Heights.size(); ++i)
        samples[i] = MakeSample(m_Heights[i]);
    m_HeightField = physics->CreateHeightField(DescribeSamples(uint32_t(m_Width), uint32_t(m_Height), samples, m_Thickness));
    // The samples are freed as soon as the call returns, so the created height field must not
    // depend on them.
    FreeWithLabel(samples, kMemTempAlloc);
}

// Builds the height field at the first request. The result is null when there is no physics
// module, no sample or no memory.
PxHeightField* Heightmap::GetHeightField()
{
    if (m_HeightField == nullptr)
        CreateHeightField();
    return m_HeightField;
}

// Builds a height field even when there was none before, and has every linked collider take up the
// new one. Does nothing without a physics module.
void Heightmap::RecreateHeightFieldAndNotify()
{
    if (GetPhysicsModule() != nullptr)
    {
        ReleaseHeightField();
        CreateHeightField();
        NotifyCollidersRecreated();
    }
}

// For changes to data the height field was made from. If none was built there is nothing to
// replace, since a later GetHeightField reads the current values anyway.
void Heightmap::RecreateHeightFieldIfPresent()
{
    if (m_HeightField == nullptr)
        return;
    ReleaseHeightField();
    CreateHeightField();
    NotifyCollidersRecreated();
}

void Heightmap::SetThickness(float thickness)
{
    if (thickness == m_Thickness)
        return;
    m_Thickness = thickness;
    RecreateHeightFieldIfPresent();
}

// Coordinates are clamped per axis, so the border samples repeat outward without end. In a 33 x 33
// map (1, 2) reads element 1 * 33 + 2 = 35, and (-1, 2) reads element 2.
int32_t Heightmap::GetRaw(int32_t x, int32_t y) const
{
    if (m_Heights.empty())
        return 0;
    const size_t index = size_t(ClampIndex(x, m_Width)) * size_t(m_Height) + size_t(ClampIndex(y, m_Height));
    // A second bound for an array shorter than width times height.
    return m_Heights[std::min(index, m_Heights.size() - 1)];
}

float Heightmap::GetHeight(int32_t x, int32_t y) const
{
    // Raw to 0 to 1, then to world units; m_Scale.y is the height of a full-range sample.
    return float(GetRaw(x, y)) * m_Scale.y * kInverseMaxRaw;
}

// Interpolates over the two triangles of a cell, split along the diagonal from (x0, y0) to (x0 +
// 1, y0 + 1). With corners h00 = 0, h10 = 10, h11 = 20 and tx = 0.75, ty = 0.25 the first triangle
// gives 0 + 10 * 0.75 + 10 * 0.25 = 10. At u = 1 the neighbour beyond the border is clamped and
// its weight is 0.
float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    const float fx = u * float(m_Width - 1);
    const float fy = v * float(m_Height - 1);
    const int32_t x0 = int32_t(fx);
    const int32_t y0 = int32_t(fy);
    const float tx = fx - float(x0);
    const float ty = fy - float(y0);
    const float h00 = GetHeight(x0, y0);
    const float h11 = GetHeight(x0 + 1, y0 + 1);
    if (tx > ty)
    {
        const float h10 = GetHeight(x0 + 1, y0);
        return h00 + (h10 - h00) * tx + (h11 - h10) * ty;
    }
    const float h01 = GetHeight(x0, y0 + 1);
    return h00 + (h01 - h00) * ty + (h11 - h01) * tx;
}

// Weights of 1, 2, 1 on both sides sum to 4 over a distance of two samples, which is why the
// vertical part is 8. A slope rising by 1 per sample at a spacing of 1 gives dx = 8 and the
// direction (-8, 8, 0), a tilt of 45 degrees. At the map's edge the clamped samples flatten the
// result.
Vector3f Heightmap::ComputeNormal(int32_t x, int32_t y) const
{
    const float dx = (GetHeight(x + 1, y - 1) + 2.0f * GetHeight(x + 1, y) + GetHeight(x + 1, y + 1)) -
        (GetHeight(x - 1, y - 1) + 2.0f * GetHeight(x - 1, y) + GetHeight(x - 1, y + 1));
    const float dy = (GetHeight(x - 1, y + 1) + 2.0f * GetHeight(x, y + 1) + GetHeight(x + 1, y + 1)) -
        (GetHeight(x - 1, y - 1) + 2.0f * GetHeight(x, y - 1) + GetHeight(x + 1, y - 1));
    return Normalize(Vector3f(-dx / m_Scale.x, 8.0f, -dy / m_Scale.z));
}

Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    const float fx = u * float(m_Width - 1);
    const float fy = v * float(m_Height - 1);
    const int32_t x0 = int32_t(fx);
    const int32_t y0 = int32_t(fy);
    const float tx = fx - float(x0);
    const float ty = fy - float(y0);
    const Vector3f a = ComputeNormal(x0, y0);
    const Vector3f b = ComputeNormal(x0 + 1, y0);
    const Vector3f c = ComputeNormal(x0, y0 + 1);
    const Vector3f d = ComputeNormal(x0 + 1, y0 + 1);
    // A blend of unit vectors is shorter than 1 where they differ, so it is normalized again.
    return Normalize((a * (1.0f - tx) + b * tx) * (1.0f - ty) + (c * (1.0f - tx) + d * tx) * ty);
}

float Heightmap::GetSteepness(float u, float v) const
{
    const Vector3f normal = GetInterpolatedNormal(u, v);
    // Rounding can leave normal.y slightly above 1, where acos would return NaN. The result is in
    // degrees: 0 on flat ground, 45 for a normal.y of about 0.707.
    return std::acos(std::clamp(normal.y, -1.0f, 1.0f)) * 0.5f / 3.1415927f * 360.0f;
}

Vector3f Heightmap::GetSize() const
{
    // There is one gap fewer than samples: 33 samples span 32 spacings. This is the inverse of
    // SetSize.
    return Vector3f(float(m_Width - 1) * m_Scale.x, m_Scale.y, float(m_Height - 1) * m_Scale.z);
}

// Gives 0 to 1 heights in rows of y (out[j * width + i]), the transpose of the internal layout.
// out needs width * height floats and is left untouched when the map has no samples.
void Heightmap::GetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, float* out) const
{
    if (m_Heights.empty())
        return;
    const int64_t last = int64_t(m_Heights.size()) - 1;
    for (int32_t j = 0; j < height; ++j)
    {
        for (int32_t i = 0; i < width; ++i)
        {
            const int64_t index = std::clamp(int64_t(xBase + i) * m_Height + (yBase + j), int64_t(0), last);
            out[size_t(j) * size_t(width) + size_t(i)] = float(m_Heights[size_t(index)]) * kInverseMaxRaw;
        }
    }
}

// Gives raw samples in the internal column layout, countY consecutive values per x. A count of
// zero or less gives an empty array, and a map without samples gives zeros.
void Heightmap::GetHeightsRaw(int32_t xBase, int32_t yBase, int32_t countX, int32_t countY, dynamic_array<int16_t>& out) const
{
    out.resize_uninitialized(countX > 0 && countY > 0 ? size_t(countX) * size_t(countY) : 0);
    if (out.empty())
        return;
    if (m_Heights.empty())
    {
        std::fill(out.begin(), out.end(), int16_t(0));
        return;
    }
    const int64_t last = int64_t(m_Heights.size()) - 1;
    for (int32_t i = 0; i < countX; ++i)
    {
        for (int32_t j = 0; j < countY; ++j)
        {
            // Computed in 64 bits and bounded on the flat index, which keeps the read inside the
            // array.
            const int64_t index = std::clamp(int64_t(xBase + i) * m_Height + (int64_t(yBase) + j), int64_t(0), last);
            out[size_t(i) * size_t(countY) + size_t(j)] = m_Heights[size_t(index)];
        }
    }
}

// Snaps a normalized rectangle to whole samples and copies them together with a border of one
// sample wherever the map goes on. With 33 samples, x = 0.25 and width = 0.5 give x0 = 8 and
// countX = 17, samples 8 to 24; borders on both sides make it 19 columns starting at 7.
HeightmapRegion::HeightmapRegion(const Heightmap& map, float x, float y, float width, float height) : samples(kMemTerrain)
{
    const int32_t lastX = map.GetWidth() - 1;
    const int32_t lastY = map.GetHeight() - 1;
    x0 = int32_t(std::floor(x * float(lastX) + 0.5f));
    y0 = int32_t(std::floor(y * float(lastY) + 0.5f));
    // One more than the number of gaps, because both end samples belong to the region.
    countX = int32_t(std::floor(width * float(lastX) + 0.5f)) + 1;
    countY = int32_t(std::floor(height * float(lastY) + 0.5f)) + 1;
    left = x0 > 0 ? 1 : 0;
    below = y0 > 0 ? 1 : 0;
    // x0 + countX is the first sample after the region, so the border exists only if that is still
    // on the map.
    right = lastX >= x0 + countX ? 1 : 0;
    above = lastY >= y0 + countY ? 1 : 0;
    map.GetHeightsRaw(x0 - left, y0 - below, left + countX + right, below + countY + above, samples);
    const Vector3f& scale = map.GetScale();
    // Position and size of the region without its border, relative to the terrain's corner.
    worldRect[0] = float(x0) * scale.x;
    worldRect[1] = float(y0) * scale.z;
    worldRect[2] = float(countX - 1) * scale.x;
    worldRect[3] = float(countY - 1) * scale.z;
}

namespace
{
// Null when there is no neighbour or its data does not resolve to a TerrainData; the caller then
// stays on the map it has.
const Heightmap* HeightmapOf(const TerrainPatchRenderer* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    Object* object = InstanceIDToObject(renderer->GetTerrainDataID());
    return object != nullptr && object->IsDerivedFrom(&TerrainData::s_TypeRecord) ? &static_cast<TerrainData*>(object)->GetHeightmap() : nullptr;
}
} // namespace

// Resolves x first and y second, stepping onto a neighbour's map for each, and reads the height
// there with that map's own scale. Where no neighbour is found the coordinate stays outside and
// GetHeight clamps it to the border.
float Heightmap::GetHeightAcrossNeighbors(int32_t x, int32_t y, const TerrainPatchRenderer* neighbors) const
{
    const Heightmap* map = this;
    const TerrainPatchRenderer* renderer = neighbors;
    if (renderer != nullptr)
    {
        if (x < 0)
        {
            const TerrainPatchRenderer* left = renderer->GetNeighbor(TerrainPatchRenderer::kLeft);
            if (const Heightmap* other = HeightmapOf(left))
            {
                // Adjacent maps share their edge samples, so column 0 here is the neighbour's
                // last: with 33 samples, x = -1 becomes 31, not 32.
                x += other->m_Width - 1;
                map = other;
                // Moving on to the neighbour lets the y step below ask for its neighbours, which
                // is how a diagonal corner is reached.
                renderer = left;
            }
        }
        else if (x >= map->m_Width)
        {
            const TerrainPatchRenderer* right = renderer->GetNeighbor(TerrainPatchRenderer::kRight);
            if (const Heightmap* other = HeightmapOf(right))
            {
                // The same shared edge the other way: with 33 samples, x = 33 becomes 1.
                x += 1 - map->m_Width;
                map = other;
                renderer = right;
            }
        }
        if (y < 0)
        {
            const TerrainPatchRenderer* below = renderer->GetNeighbor(TerrainPatchRenderer::kBottom);
            if (const Heightmap* other = HeightmapOf(below))
            {
                y += other->m_Height - 1;
                map = other;
            }
        }
        else if (y >= map->m_Height)
        {
            const TerrainPatchRenderer* above = renderer->GetNeighbor(TerrainPatchRenderer::kTop);
            if (const Heightmap* other = HeightmapOf(above))
            {
                y += 1 - map->m_Height;
                map = other;
            }
        }
    }
    return map->GetHeight(x, y);
}

// The same filter as ComputeNormal, but reading across the border, so that the normals along a
// shared edge take both sides into account. Away from the border the two give the same result.
Vector3f Heightmap::ComputeNormalAcrossNeighbors(int32_t x, int32_t y, const TerrainPatchRenderer* neighbors) const
{
    auto h = [&](int32_t a, int32_t b) { return GetHeightAcrossNeighbors(a, b, neighbors); };
    const float dx = (h(x + 1, y - 1) + 2.0f * h(x + 1, y) + h(x + 1, y + 1)) - (h(x - 1, y - 1) + 2.0f * h(x - 1, y) + h(x - 1, y + 1));
    const float dy = (h(x - 1, y + 1) + 2.0f * h(x, y + 1) + h(x + 1, y + 1)) - (h(x - 1, y - 1) + 2.0f * h(x, y - 1) + h(x + 1, y - 1));
    return Normalize(Vector3f(-dx / m_Scale.x, 8.0f, -dy / m_Scale.z));
}

// Writes the 17 x 17 vertices of a patch, x in the outer loop and y in the inner one. Each stream
// has its own stride, so they can be separate or interleaved, and a null stream is skipped.
void Heightmap::FillPatchVertices(void* positions, size_t positionStride, void* normals, size_t normalStride, void* uvs, size_t uvStride, int32_t px,
    int32_t py, int32_t level, const TerrainPatchRenderer* neighbors) const
{
    // The distance between vertices in samples. At level 1, patch 1 covers samples 32 to 64 in
    // steps of 2.
    const int32_t s = 1 << level;
    const float du = float(s) / float(m_Width - 1);
    const float dv = float(s) / float(m_Height - 1);
    const float u0 = float(16 * px * s) / float(m_Width - 1);
    const float v0 = float(16 * py * s) / float(m_Height - 1);
    uint8_t* p = static_cast<uint8_t*>(positions);
    uint8_t* n = static_cast<uint8_t*>(normals);
    uint8_t* t = static_cast<uint8_t*>(uvs);
    for (int32_t i = 0; i <= 16; ++i)
    {
        for (int32_t j = 0; j <= 16; ++j)
        {
            const int32_t x = (16 * px + i) * s;
            const int32_t y = (16 * py + j) * s;
            if (p != nullptr)
            {
                const Vector3f position(float(x) * m_Scale.x, GetHeight(x, y), float(y) * m_Scale.z);
                // Copied bytewise because a stride need not keep the target aligned for the type.
                std::memcpy(p, &position, sizeof(position));
                p += positionStride;
            }
            if (n != nullptr)
            {
                const Vector3f normal = ComputeNormalAcrossNeighbors(x, y, neighbors);
                std::memcpy(n, &normal, sizeof(normal));
                n += normalStride;
            }
            if (t != nullptr)
            {
                const float uv[2] = {u0 + float(i) * du, v0 + float(j) * dv};
                std::memcpy(t, uv, sizeof(uv));
                t += uvStride;
            }
        }
    }
}

// Rounds a requested resolution to 16 * 2^levels + 1 with at least one level. 513 gives 513 / 17 =
// 30, next power of two 32, five levels and 513 again; 100 gives 5, then 8, three levels and 129;
// small values end at 33.
int32_t Heightmap::GetAdjustedSize(int32_t resolution)
{
    const int32_t q = resolution / 17;
    // Spreading the highest bit downward and adding 1 gives the next power of two; subtracting 1
    // beforehand keeps exact powers as they are.
    uint32_t p = uint32_t(q) - 1u;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p += 1u;
    if (q <= 0)
        p = 0;
    // __builtin_clz is undefined for 0, hence the separate case, which the minimum of one level
    // then overrides.
    int32_t levels = p == 0 ? -1 : 31 - __builtin_clz(p);
    levels = std::max(levels, 1);
    return 16 * (1 << levels) + 1;
}

// The offset one level past the top is the sum over all levels: 16 + 4 + 1 = 21 for two levels.
int32_t Heightmap::GetPatchCount(int32_t levels)
{
    return LevelOffset(levels, levels + 1);
}

// Position in the error array, and half the position in the min/max array. With two levels, patch
// (1, 1) of level 1 is 16 + 1 * 2 + 1 = 19.
int32_t Heightmap::GetPatchIndex(int32_t px, int32_t py, int32_t level) const
{
    return LevelOffset(m_Levels, level) + py * (1 << (m_Levels - level)) + px;
}

// The inverse of GetPatchIndex, taking off one level's patches at a time: 19 - 16 = 3 lies in
// level 1 with two patches per side, so px = 1 and py = 1. The outputs stay unset when the index
// is past the last patch.
bool Heightmap::GetPatchCoordinates(int32_t index, int32_t& px, int32_t& py, int32_t& level) const
{
    for (int32_t l = 0; l <= m_Levels; ++l)
    {
        const int32_t perSide = 1 << (m_Levels - l);
        if (index < perSide * perSide)
        {
            px = index % perSide;
            py = index / perSide;
            level = l;
            return true;
        }
        index -= perSide * perSide;
    }
    return false;
}

// The stored error is a fraction of the full height range, brought to world units here. A delayed
// patch holds infinity until RecomputeInvalidPatches has run.
float Heightmap::GetPatchError(int32_t px, int32_t py, int32_t level) const
{
    return m_PrecomputedError[size_t(GetPatchIndex(px, py, level))] * m_Scale.y;
}

void Heightmap::GetPatchRect(const float normalized[4], int32_t level, int32_t out[4]) const
{
    // Patches per side at this level: with five levels, level 2 has 8, so a coordinate of 0.3
    // falls in patch 2.
    const double patches = std::ldexp(1.0, m_Levels - level);
    for (int i = 0; i < 4; ++i)
    {
        // Truncated toward zero; a coordinate far outside the map (or NaN) stops at the
        // int range (0).
        const double cells = double(normalized[i]) * patches;
        out[i] = std::isnan(cells) ? 0 : int32_t(std::clamp(cells, -2147483648.0, 2147483647.0));
    }
}

// Uses the stored minimum and maximum, so these must be up to date for the patch.
AABB Heightmap::GetPatchBounds(int32_t px, int32_t py, int32_t level) const
{
    const size_t index = size_t(GetPatchIndex(px, py, level));
    const float span = float(16 << level);
    const float x0 = float(px) * span * m_Scale.x;
    const float x1 = float(px + 1) * span * m_Scale.x;
    const float z0 = float(py) * span * m_Scale.z;
    const float z1 = float(py + 1) * span * m_Scale.z;
    const float y0 = m_MinMaxPatchHeights[2 * index] * m_Scale.y;
    const float y1 = m_MinMaxPatchHeights[2 * index + 1] * m_Scale.y;
    const Vector3f center((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, (z0 + z1) * 0.5f);
    // A completely flat patch still gets a little height, so that its box is never degenerate.
    Vector3f extent((x1 - x0) * 0.5f, std::max((y1 - y0) * 0.5f, 0.0001f), (z1 - z0) * 0.5f);
    if (m_TerrainData != nullptr)
        extent = Scale(extent, m_TerrainData->GetPatchBoundsMultiplier());
    return AABB(center, extent);
}

// The largest distance between the full samples and the surface the patch would show with only
// every d-th sample, as a fraction of the height range. Level 0 uses every sample and has no
// error.
float Heightmap::ComputePatchError(int32_t px, int32_t py, int32_t level) const
{
    if (level == 0)
        return 0.0f;
    const int32_t d = 1 << level;
    const float inverseD = 1.0f / float(d);
    const int32_t x0 = 16 * d * px;
    const int32_t y0 = 16 * d * py;
    float largest = 0.0f;
    // Coarse cells of step d: 16 per side; the last row and column of samples are
    // evaluated in the preceding cell.
    for (int32_t cx = 0; cx < 16; ++cx)
    {
        const int32_t X = x0 + cx * d;
        for (int32_t cy = 0; cy < 16; ++cy)
        {
            const int32_t Y = y0 + cy * d;
            const float c00 = float(GetRaw(X, Y));
            const float c10 = float(GetRaw(X + d, Y));
            const float c01 = float(GetRaw(X, Y + d));
            const float c11 = float(GetRaw(X + d, Y + d));
            const float ax = (c10 - c00) * inverseD;
            const float ay = (c01 - c00) * inverseD;
            // The bilinear term that makes the prediction hit the fourth corner: at gx = gy = d
            // the sum comes out as c11.
            const float axy = (c11 - c01 - c10 + c00) * inverseD * inverseD;
            const int32_t lastGx = cx == 15 ? d : d - 1;
            const int32_t lastGy = cy == 15 ? d : d - 1;
            for (int32_t gx = 0; gx <= lastGx; ++gx)
            {
                for (int32_t gy = 0; gy <= lastGy; ++gy)
                {
                    const float predicted = c00 + float(gx) * ax + float(gy) * ay + float(gx) * float(gy) * axy;
                    // With d = 2 and corners 0 and 10 along an edge the prediction in the middle
                    // is 5; a sample of 9 there gives an error of 4.
                    largest = std::max(largest, std::fabs(predicted - float(GetRaw(X + gx, Y + gy))));
                }
            }
        }
    }
    return largest * kInverseMaxRaw;
}

// True when the array is a full square for the level count. Only then can ComputePatchErrorDirect
// index it without clamping.
bool Heightmap::SamplesMatchLevels() const
{
    const int64_t side = (int64_t(16) << m_Levels) + 1;
    return m_Levels >= 1 && m_Width == side && m_Height == side && m_Heights.size() == size_t(side) * size_t(side);
}

// A faster ComputePatchError, without a clamp per sample. It falls back to the clamping version
// when the map's shape or the patch coordinates do not guarantee that each access is inside the
// array.
float Heightmap::ComputePatchErrorDirect(int32_t px, int32_t py, int32_t level) const
{
    if (level == 0)
        return 0.0f;
    if (!SamplesMatchLevels() || px < 0 || py < 0 || int64_t(px) >= (int64_t(1) << (m_Levels - level)) ||
        int64_t(py) >= (int64_t(1) << (m_Levels - level)))
        return ComputePatchError(px, py, level);
    const int32_t d = 1 << level;
    const float inverseD = 1.0f / float(d);
    const size_t stride = size_t(m_Height);
    const int16_t* samples = m_Heights.data();
    const int32_t x0 = 16 * d * px;
    const int32_t y0 = 16 * d * py;
    float largest = 0.0f;
    // The same cells, corners and prediction as ComputePatchError, term for term; the
    // columns are read as runs of the sample array.
    for (int32_t cx = 0; cx < 16; ++cx)
    {
        const int32_t X = x0 + cx * d;
        const int16_t* left = samples + size_t(X) * stride;
        // X + d is at most the map's last column, since the side is 16 * 2^levels + 1.
        const int16_t* right = samples + size_t(X + d) * stride;
        for (int32_t cy = 0; cy < 16; ++cy)
        {
            const int32_t Y = y0 + cy * d;
            const float c00 = float(left[Y]);
            const float c10 = float(right[Y]);
            const float c01 = float(left[Y + d]);
            const float c11 = float(right[Y + d]);
            const float ax = (c10 - c00) * inverseD;
            const float ay = (c01 - c00) * inverseD;
            const float axy = (c11 - c01 - c10 + c00) * inverseD * inverseD;
            const int32_t lastGx = cx == 15 ? d : d - 1;
            const int32_t lastGy = cy == 15 ? d : d - 1;
            for (int32_t gx = 0; gx <= lastGx; ++gx)
            {
                const int16_t* column = samples + size_t(X + gx) * stride + size_t(Y);
                const float fx = float(gx);
                // The part that does not change along the column. The additions keep the order of
                // the other version, so the float results agree.
                const float base = c00 + fx * ax;
                for (int32_t gy = 0; gy <= lastGy; ++gy)
                {
                    const float fy = float(gy);
                    const float predicted = base + fy * ay + fx * fy * axy;
                    largest = std::max(largest, std::fabs(predicted - float(column[gy])));
                }
            }
        }
    }
    return largest * kInverseMaxRaw;
}

// Level 0 scans its samples; a higher level merges its four children, which must have been updated
// before it.
void Heightmap::RecomputeMinMaxHeights(int32_t px, int32_t py, int32_t level)
{
    const size_t index = size_t(GetPatchIndex(px, py, level));
    float low;
    float high;
    if (level == 0)
    {
        // Starts with the range inverted, so that the first sample sets both ends.
        int32_t rawLow = kMaxRaw;
        int32_t rawHigh = 0;
        // Inclusive at both ends: 17 samples per side, the edge ones shared with the next patch.
        for (int32_t x = 16 * px; x <= 16 * px + 16; ++x)
        {
            for (int32_t y = 16 * py; y <= 16 * py + 16; ++y)
            {
                const int32_t raw = GetRaw(x, y);
                rawLow = std::min(rawLow, raw);
                rawHigh = std::max(rawHigh, raw);
            }
        }
        low = float(rawLow) * kInverseMaxRaw;
        high = float(rawHigh) * kInverseMaxRaw;
    }
    else
    {
        low = std::numeric_limits<float>::max();
        high = -std::numeric_limits<float>::max();
        for (int32_t child = 0; child < 4; ++child)
        {
            // The low bit of child steps in x and the high bit in y.
            const size_t c = size_t(GetPatchIndex(2 * px + (child & 1), 2 * py + (child >> 1), level - 1));
            low = std::min(low, m_MinMaxPatchHeights[2 * c]);
            high = std::max(high, m_MinMaxPatchHeights[2 * c + 1]);
        }
    }
    m_MinMaxPatchHeights[2 * index] = low;
    m_MinMaxPatchHeights[2 * index + 1] = high;
}

// Updates the patches a changed rectangle may touch, at every level. The levels must go upward
// because RecomputeMinMaxHeights reads the level below.
void Heightmap::PrecomputeError(int32_t xBase, int32_t yBase, int32_t width, int32_t height, bool delayLOD)
{
    for (int32_t level = 0; level <= m_Levels; ++level)
    {
        const int32_t perSide = 1 << (m_Levels - level);
        const int64_t span = int64_t(16) << level;
        const int64_t reach = int64_t(17) << level;
        for (int32_t py = 0; py < perSide; ++py)
        {
            // The reach of 17 units is one more than the span, so that patches bordering the
            // rectangle are included. At level 0 with yBase = 20 and height = 5, row 1 is taken
            // (16 + 17 >= 20 and 25 >= 16), while rows 0 (17 < 20) and 2 (25 < 32) are skipped.
            if (!(py * span + reach >= yBase && int64_t(yBase) + height >= py * span))
                continue;
            for (int32_t px = 0; px < perSide; ++px)
            {
                if (!(px * span + reach >= xBase && int64_t(xBase) + width >= px * span))
                    continue;
                const size_t index = size_t(GetPatchIndex(px, py, level));
                if (delayLOD)
                    m_PrecomputedError[index] = std::numeric_limits<float>::infinity();
                else
                    m_PrecomputedError[index] = ComputePatchErrorDirect(px, py, level);
                RecomputeMinMaxHeights(px, py, level);
            }
        }
    }
}

// Finishes what delayed writes left open. The indices of the patches done go to recomputed, and
// the return value is the level count, not the number of patches.
int32_t Heightmap::RecomputeInvalidPatches(dynamic_array<int32_t>& recomputed)
{
    recomputed.clear();
    for (int32_t level = 0; level <= m_Levels; ++level)
    {
        const int32_t perSide = 1 << (m_Levels - level);
        for (int32_t py = 0; py < perSide; ++py)
        {
            for (int32_t px = 0; px < perSide; ++px)
            {
                const int32_t index = GetPatchIndex(px, py, level);
                // Of all the floats only positive infinity passes this test, the mark set by
                // PrecomputeError.
                if (!(m_PrecomputedError[size_t(index)] > std::numeric_limits<float>::max()))
                    continue;
                m_PrecomputedError[size_t(index)] = ComputePatchErrorDirect(px, py, level);
                RecomputeMinMaxHeights(px, py, level);
                recomputed.push_back(index);
            }
        }
    }
    return m_Levels;
}

void Heightmap::NotifyUsers(int32_t flags)
{
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(flags);
}

// values holds 0 to 1 heights in rows of y, the layout GetHeights gives. With delayLOD the patch
// errors are only marked, and RecomputeInvalidPatches has to follow.
void Heightmap::SetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, const float* values, bool delayLOD)
{
    if (m_Heights.empty())
        return;
    // A rectangle without samples writes nothing but is a write all the same: the
    // patch data around it and the users' notification follow as for any other.
    if (width > 0 && height > 0)
        WriteSamples(xBase, yBase, width, height, values);
    // After the samples are written, since errors and bounds are read from them.
    PrecomputeError(xBase, yBase, std::max(width, 0), std::max(height, 0), delayLOD);
    NotifyUsers(delayLOD ? kTerrainHeightmapChangedDelayed : kTerrainHeightmapChanged);
}

// Stores the samples and carries them over into an existing height field. If none has been built
// this can be left out, because a later build reads m_Heights.
void Heightmap::WriteSamples(int32_t xBase, int32_t yBase, int32_t width, int32_t height, const float* values)
{
    const int64_t last = int64_t(m_Heights.size()) - 1;
    for (int32_t j = 0; j < height; ++j)
    {
        for (int32_t i = 0; i < width; ++i)
        {
            const int64_t index = std::clamp(int64_t(xBase + i) * m_Height + (yBase + j), int64_t(0), last);
            m_Heights[size_t(index)] = ToRaw(values[size_t(j) * size_t(width) + size_t(i)]);
        }
    }
    if (m_HeightField != nullptr)
    {
        // One row per x holding height consecutive samples.
        dynamic_array<PxHeightFieldSample> samples(size_t(width) * size_t(height), PxHeightFieldSample(), kMemTempAlloc);
        for (int32_t i = 0; i < width; ++i)
            for (int32_t j = 0; j < height; ++j)
                samples[size_t(i) * size_t(height) + size_t(j)] = MakeSample(ToRaw(values[size_t(j) * size_t(width) + size_t(i)]));
        // The start column comes before the start row, and columns run along y, hence yBase first.
        m_HeightField->modifySamples(yBase, xBase, DescribeSamples(uint32_t(width), uint32_t(height), samples.data(), m_Thickness), false);
        dynamic_array<HeightmapColliderUser*> colliders(kMemTempAlloc);
        GetColliders(colliders);
        // The colliders are refreshed only after the shared height field holds the new samples.
        for (HeightmapColliderUser* collider : colliders)
            collider->RefreshHeightFieldRegion(xBase, yBase, width, height);
    }
}

// Makes a flat square map with matching patch arrays. It touches neither the height field nor the
// users, which is left to the caller.
void Heightmap::ResetToLevels(int32_t levels)
{
    m_Levels = levels;
    m_Width = m_Height = 16 * (1 << levels) + 1;
    const size_t patches = size_t(GetPatchCount(levels));
    Refill(m_Heights, size_t(m_Width) * size_t(m_Height), int16_t(0));
    Refill(m_PrecomputedError, patches, 0.0f);
    Refill(m_MinMaxPatchHeights, 2 * patches, 0.0f);
}

// Discards all heights. The sample spacing in m_Scale stays, so the terrain's world size changes
// with the resolution until SetSize is called.
void Heightmap::SetResolution(int32_t resolution)
{
    const int32_t size = GetAdjustedSize(resolution);
    // Recovers the level count from the adjusted size: 129 gives 128 / 16 = 8, and so 3.
    ResetToLevels(31 - __builtin_clz(uint32_t(size - 1) / 16u));
    RecreateHeightFieldIfPresent();
    NotifyUsers(kTerrainHeightmapChanged);
}

void Heightmap::SetSize(const Vector3f& size)
{
    // The spacing depends on the current resolution: 1000 units over 513 samples are 1000 / 512,
    // about 1.95. y is the height of the full raw range and is not divided.
    m_Scale = Vector3f(size.x / float(m_Width - 1), size.y, size.z / float(m_Height - 1));
    RecreateHeightFieldIfPresent();
    NotifyUsers(kTerrainHeightmapChanged);
}

void Heightmap::RebuildPatchData()
{
    // A stored level count out of range would drive the sample and patch counts past
    // 32 bits, and one that the stored samples do not fill would let a few bytes ask
    // for up to gigabytes of zeros: either way the map becomes a new terrain's 33 x 33
    // zeros.
    const size_t samples = m_Levels >= kMinLevels && m_Levels <= kMaxLevels ? size_t(16 * (1 << m_Levels) + 1) * size_t(16 * (1 << m_Levels) + 1) : 0;
    if (samples == 0 || m_Heights.size() != samples)
    {
        ResetToLevels(kMinLevels);
        return;
    }
    m_Width = m_Height = 16 * (1 << m_Levels) + 1;
    const size_t patches = size_t(GetPatchCount(m_Levels));
    // Patch data whose lengths fit is kept as loaded; otherwise both arrays are resized and
    // computed anew over the whole map.
    if (m_PrecomputedError.size() == patches && m_MinMaxPatchHeights.size() == 2 * patches)
        return;
    m_PrecomputedError.resize_initialized(patches, 0.0f);
    m_MinMaxPatchHeights.resize_initialized(2 * patches, 0.0f);
    PrecomputeError(0, 0, m_Width, m_Height, false);
}

// The order of the calls and their names make up the stored layout, so a change here needs a new
// version and a way to read the old one.
template<class TransferFunction>
void Heightmap::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    // The heights are aligned twice: inside the vector and after it.
    TransferArrayAligned(transfer, m_Heights, "m_Heights");
    transfer.Align();
    TransferArrayAligned(transfer, m_PrecomputedError, "m_PrecomputedError");
    TransferArrayAligned(transfer, m_MinMaxPatchHeights, "m_MinMaxPatchHeights");
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_Levels, "m_Levels");
    transfer.Transfer(m_Scale, "m_Scale", kVectorMetaFlags);
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Heightmaps before version 2 stored no usable patch data: recompute it, but
        // only once the arrays agree with the level count (a short sample array would
        // otherwise be read past its end).
        if (transfer.IsVersionAtMost(1))
        {
            // Emptying both arrays makes the length test in RebuildPatchData fail, which forces
            // the recomputation.
            m_PrecomputedError.clear();
            m_MinMaxPatchHeights.clear();
            RebuildPatchData();
        }
    }
}

// The template's body is in a .cpp file, so every transfer type in use has to be instantiated
// here.
template void Heightmap::Transfer(DirectWriteTransfer&);
template void Heightmap::Transfer(DirectReadTransfer&);
template void Heightmap::Transfer(PPtrRemapTransfer&);
template void Heightmap::Transfer(TypeTreeGenerateTransfer&);
template void Heightmap::Transfer(TypeTreeReadTransfer&);

/*
 * Builds the meshes of sprites drawn sliced or tiled at a size of their own.
 * GenerateTiledSpriteMesh converts the sprite's pixel measures to world units, has the draw size
 * cut into at most nine slices and counts the geometry they need. A count within the limits sizes
 * the mesh at once and leaves the vertices and indices to a job; otherwise a plain quad is written
 * on the spot. Counting and filling both go through ComputeSliceTiling, so the buffers sized from
 * the first fit what the second writes. Whichever path runs, the mesh reference is released and
 * the job's memory freed exactly once.
 */
#include "Runtime/sprites/SpriteTiling.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kLogError = 1;
// Keeps the highest vertex number at 65533, which the 16-bit indices written here can hold.
constexpr uint32_t kMaxTiledVertices = 0xFFFE;
// With 6 indices to 4 vertices the vertex limit is met first: 16383 tiles take 65532 vertices and
// 98298 indices.
constexpr uint32_t kMaxTiledIndices = 0x2FFFC;

// One stretch of an axis, measured both in the sprite (source) and in the drawn rectangle
// (target). Starts count from the rectangle's minimum edge; origin and sign are added later by
// ComputeSpriteSlices.
struct AxisSegment
{
    int32_t kind;
    float sourceStart;
    float targetStart;
    float sourceLength;
    float targetLength;
};

// The kept segments of one axis from their (source, target) lengths, with their starts.
int32_t WalkSegments(const float (&source)[3], const float (&target)[3], AxisSegment (&out)[3])
{
    int32_t kept = 0;
    float sourcePosition = 0.0f;
    float targetPosition = 0.0f;
    for (int32_t kind = 0; kind < 3; ++kind)
    {
        // A segment with no length on either side is dropped, which also keeps zero divisors out
        // of ComputeSliceTiling. Its positive length still moves the position on, so the segments
        // after it stay in place; a negative centre, left when the borders do not fit, moves
        // nothing.
        if (source[kind] <= 0.0f || target[kind] <= 0.0f)
        {
            sourcePosition += std::max(source[kind], 0.0f);
            targetPosition += std::max(target[kind], 0.0f);
            continue;
        }
        out[kept++] = AxisSegment{kind, sourcePosition, targetPosition, source[kind], target[kind]};
        sourcePosition += source[kind];
        targetPosition += target[kind];
    }
    return kept;
}

// Shrinks both borders of an axis by one factor when they do not fit. Borders 1 and 3 drawn over a
// length of 2 give 0.5, so they become 0.5 and 1.5 and fill the length exactly. The test for zero
// keeps a borderless axis from dividing by zero.
float BorderScale(float drawLength, float borderSum)
{
    return borderSum != 0.0f && drawLength < borderSum ? drawLength / borderSum : 1.0f;
}

// Tiles along one axis of an adaptive layout: the whole tiles, one more when the
// fractional part exceeds source length x threshold, at least one.
float AdaptiveTiles(float sourceLength, float targetLength, float threshold)
{
    // Source length 1, target 2.6 and threshold 0.5: q is 2.6, its fraction 0.6 exceeds 0.5, so 3
    // tiles are used. With a target of 2.4 there would be 2.
    const float q = targetLength / sourceLength;
    const float f = std::floor(q);
    const float tiles = sourceLength * threshold < q - f ? f + 1.0f : f;
    return std::max(tiles, 1.0f);
}

// All the job needs, copied in, so that it never goes back to the Sprite. It owns itself and one
// reference to the mesh; RunTiledSpriteMeshJob gives up both.
struct TiledSpriteMeshJob
{
    Vector4f uvRect;
    Vector4f threshold;
    Vector2f rectSize;
    SharedMeshData* mesh;
    int32_t drawMode;
    int32_t sliceCount;
    bool adaptive;
    SpriteSlice slices[kMaxSpriteSlices];
};

// Finds the vertex through each channel's own pointer and stride, so it does not depend on how the
// channels are laid out. The vertex must be below the count the mesh was sized for: nothing is
// checked here.
void WriteVertex(SharedMeshData& mesh, uint32_t vertex, const Vector3f& position, const Vector2f& uv)
{
    VertexData& data = mesh.m_VertexData;
    std::memcpy(data.GetChannelPointer(kShaderChannelVertex) + size_t(vertex) * data.GetChannelStride(kShaderChannelVertex), &position,
        sizeof(position));
    std::memcpy(data.GetChannelPointer(kShaderChannelTexCoord0) + size_t(vertex) * data.GetChannelStride(kShaderChannelTexCoord0), &uv, sizeof(uv));
}

// Fills the mesh slice by slice with four vertices and six indices per tile. It runs on a job
// thread, or directly in GenerateTiledSpriteMesh without a job system, and changes only buffer
// contents, never their sizes.
void RunTiledSpriteMeshJob(void* userData)
{
    TiledSpriteMeshJob& job = *static_cast<TiledSpriteMeshJob*>(userData);
    SharedMeshData& mesh = *job.mesh;
    const uint32_t vertexCapacity = mesh.m_VertexData.GetVertexCount();
    const uint32_t indexCapacity = uint32_t(mesh.m_IndexBuffer.size() / (mesh.m_IndexFormat == kMeshIndexFormat32 ? 4 : 2));
    const float uMin = job.uvRect.x, vMin = job.uvRect.y, uMax = job.uvRect.z, vMax = job.uvRect.w;
    uint32_t vertices = 0;
    uint32_t indices = 0;
    uint16_t* indexOut = reinterpret_cast<uint16_t*>(mesh.m_IndexBuffer.data());
    for (int32_t s = 0; s < job.sliceCount; ++s)
    {
        const SpriteSlice& slice = job.slices[s];
        Vector2f tile, count;
        ComputeSliceTiling(slice, job.drawMode, job.adaptive, tile, count, job.threshold.x);
        // Whole tiles are written (a partial one cropped), so whole tiles are counted.
        const float neededVertices = float(vertices) + 4.0f * std::ceil(count.x) * std::ceil(count.y);
        const float neededIndices = float(indices) + 6.0f * std::ceil(count.x) * std::ceil(count.y);
        // Tested before the slice's first quad, so a slice is written whole or not at all and no
        // write passes the end of the buffers.
        if (neededVertices > float(vertexCapacity) || neededIndices > float(indexCapacity))
        {
            LogMessage(FormatString("Only allocated %d,%d but needs %d, %d for Sprite tiling generation", int(vertexCapacity), int(indexCapacity),
                           int(neededVertices), int(neededIndices))
                           .c_str(),
                0, "", __LINE__, kLogError, 0);
            break;
        }
        // The slice's place in the sprite rectangle is carried over linearly to texture
        // coordinates. In a rectangle 4 wide mapped to u 0 ... 0.5, a slice from 1 to 3 gets su0 =
        // 0.125 and su1 = 0.375.
        const float su0 = uMin + slice.sourceStart.x / job.rectSize.x * (uMax - uMin);
        const float sv0 = vMin + slice.sourceStart.y / job.rectSize.y * (vMax - vMin);
        const float su1 = uMin + (slice.sourceStart.x + slice.sourceSize.x) / job.rectSize.x * (uMax - uMin);
        const float sv1 = vMin + (slice.sourceStart.y + slice.sourceSize.y) / job.rectSize.y * (vMax - vMin);
        const Vector2f position = slice.targetPosition;
        for (int32_t j = 0; float(j) < count.y; ++j)
        {
            // The share of this row that is drawn. A count of 2.25 gives 1, 1 and 0.25; the last
            // row is then a quarter as high and its top coordinate stops a quarter of the way from
            // sv0 to sv1, so the image is cropped and not squeezed. Adaptive counts are whole, so
            // their rows are never cropped.
            const float k = count.y - float(j) > 1.0f || job.adaptive ? 1.0f : count.y - float(j);
            const float topV = sv1 * k + (1.0f - k) * sv0;
            for (int32_t i = 0; float(i) < count.x; ++i)
            {
                const float v = count.x - float(i) > 1.0f || job.adaptive ? 1.0f : count.x - float(i);
                const float rightU = su1 * v + (1.0f - v) * su0;
                const uint32_t b = vertices;
                const float left = float(i) * tile.x + position.x;
                const float right = (float(i) + v) * tile.x + position.x;
                const float bottom = float(j) * tile.y + position.y;
                const float top = (float(j) + k) * tile.y + position.y;
                WriteVertex(mesh, b, Vector3f(left, bottom, 0.0f), Vector2f(su0, sv0));
                WriteVertex(mesh, b + 1, Vector3f(right, bottom, 0.0f), Vector2f(rightU, sv0));
                WriteVertex(mesh, b + 2, Vector3f(right, top, 0.0f), Vector2f(rightU, topV));
                WriteVertex(mesh, b + 3, Vector3f(left, top, 0.0f), Vector2f(su0, topV));
                // Vertices run bottom left, bottom right, top right, top left; the two triangles
                // share the diagonal from b to b + 2 and both wind clockwise with y up.
                const uint16_t quad[6] = {uint16_t(b), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b), uint16_t(b + 3), uint16_t(b + 2)};
                std::memcpy(indexOut + indices, quad, sizeof(quad));
                vertices += 4;
                indices += 6;
            }
        }
    }
    // Gives back the reference taken over from GenerateTiledSpriteMesh. The job's memory goes
    // last, since everything above reads from it, and under the label it was allocated with.
    mesh.Release();
    job.~TiledSpriteMeshJob();
    FreeWithLabel(&job, kMemTempJobAlloc);
}

// The texture coordinates of the sprite bounds' minimum and maximum corners. Packing
// rotations without a defined mirroring (above 3) map as rotation 0 does.
Vector4f SpriteUVRectangle(const Sprite& sprite, const Texture2D& texture, const Vector2f& rectSize)
{
    const SpriteRenderData& data = sprite.GetRenderData();
    const Vector2f& pivot = sprite.GetPivot();
    // Corners relative to the pivot: a 2 x 1 rectangle with pivot (0.25, 0.5) runs from (-0.5,
    // -0.5) to (1.5, 0.5).
    const Vector3f corners[2] = {Vector3f(-pivot.x * rectSize.x, -pivot.y * rectSize.y, 0.0f),
        Vector3f((1.0f - pivot.x) * rectSize.x, (1.0f - pivot.y) * rectSize.y, 0.0f)};
    Vector2f uvs[2];
    SpriteUVRange range;
    range.first = reinterpret_cast<uint8_t*>(uvs);
    range.stride = sizeof(Vector2f);
    range.end = range.first + sizeof(uvs);
    const uint32_t rotation = data.GetPackingRotation() <= 3 ? data.GetPackingRotation() : 0;
    GenerateSpriteUVs(range, reinterpret_cast<const uint8_t*>(corners), sizeof(Vector3f), texture, pivot, sprite.GetRect(), data.downscaleMultiplier,
        data.uvTransform, data.textureRect, data.textureRectOffset, rotation);
    return Vector4f(uvs[0].x, uvs[0].y, uvs[1].x, uvs[1].y);
}

// Leaves exactly one submesh whatever the mesh held before; SpriteRenderer::GetRenderData draws
// the renderer's own mesh only in that case.
void ReplaceSubMesh(SharedMeshData& mesh, uint32_t indexCount, uint32_t vertexCount)
{
    mesh.m_SubMeshes.clear();
    SubMesh subMesh;
    subMesh.indexCount = indexCount;
    subMesh.vertexCount = vertexCount;
    mesh.m_SubMeshes.push_back(subMesh);
}
} // namespace

// Cuts each axis by itself and combines the kept columns and rows, bottom row first. slices needs
// room for kMaxSpriteSlices entries; count is set anew and stays 0 when either axis keeps nothing,
// as with a zero size.
void ComputeSpriteSlices(const Vector4f& borders, const Vector2f& origin, const Vector2f& size, const Vector2f& rectSize, SpriteSlice* slices,
    int32_t& count)
{
    const float left = borders.x, bottom = borders.y, right = borders.z, top = borders.w;
    const float width = std::fabs(size.x);
    const float height = std::fabs(size.y);
    const float sx = BorderScale(width, left + right);
    const float sy = BorderScale(height, bottom + top);
    AxisSegment columns[3];
    AxisSegment rows[3];
    const int32_t columnCount =
        WalkSegments({left, rectSize.x - left - right, right}, {left * sx, width - left - right, right * sx}, columns);
    const int32_t rowCount =
        WalkSegments({bottom, rectSize.y - bottom - top, top}, {bottom * sy, height - bottom - top, top * sy}, rows);
    // Moves the start to the low end of a negative span. Size -2 with pivot 0.5 has its origin at
    // 1; adding -2 starts the slices at -1, and they cover -1 ... 1.
    const Vector2f negative(size.x < 0.0f ? size.x : 0.0f, size.y < 0.0f ? size.y : 0.0f);
    count = 0;
    for (int32_t r = 0; r < rowCount; ++r)
        for (int32_t c = 0; c < columnCount; ++c)
        {
            SpriteSlice& slice = slices[count++];
            slice.index = columns[c].kind + 3 * rows[r].kind;
            slice.sourceStart = Vector2f(columns[c].sourceStart, rows[r].sourceStart);
            slice.sourceSize = Vector2f(columns[c].sourceLength, rows[r].sourceLength);
            slice.targetSize = Vector2f(columns[c].targetLength, rows[r].targetLength);
            slice.targetPosition = Vector2f(columns[c].targetStart + origin.x + negative.x, rows[r].targetStart + origin.y + negative.y);
        }
}

void ComputeSliceTiling(const SpriteSlice& slice, int32_t drawMode, bool adaptive, Vector2f& tileSize, Vector2f& tileCount, float threshold)
{
    if (drawMode != kSpriteDrawModeTiled)
    {
        tileSize = slice.targetSize;
        tileCount = Vector2f(1.0f, 1.0f);
        return;
    }
    if (!adaptive)
    {
        // Continuous tiles keep the source size, and the count carries the fraction. A border of 1
        // shrunk to 0.5 gets a count of 0.5: it is cropped to half, not scaled.
        tileSize = slice.sourceSize;
        tileCount = Vector2f(slice.targetSize.x / slice.sourceSize.x, slice.targetSize.y / slice.sourceSize.y);
        return;
    }
    tileCount = Vector2f(AdaptiveTiles(slice.sourceSize.x, slice.targetSize.x, threshold), AdaptiveTiles(slice.sourceSize.y, slice.targetSize.y, threshold));
    // Whole tiles are stretched or squeezed to fill the target exactly: 3 tiles over 2.6 are about
    // 0.867 long each.
    tileSize = Vector2f(slice.targetSize.x / tileCount.x, slice.targetSize.y / tileCount.y);
}

void CountTiledSpriteGeometry(float threshold, int32_t drawMode, bool adaptive, const SpriteSlice* slices, int32_t sliceCount, uint32_t& indexCount,
    uint32_t& vertexCount)
{
    float vertices = 0.0f;
    float indices = 0.0f;
    for (int32_t s = 0; s < sliceCount; ++s)
    {
        float tiles = 1.0f;
        if (drawMode == kSpriteDrawModeTiled)
        {
            Vector2f tileSize, count;
            ComputeSliceTiling(slices[s], drawMode, adaptive, tileSize, count, threshold);
            tiles = std::ceil(count.x) * std::ceil(count.y);
        }
        vertices += 4.0f * tiles;
        indices += 6.0f * tiles;
    }
    // Sizes far beyond any mesh saturate instead of wrapping.
    vertexCount = vertices < 4294967040.0f ? uint32_t(vertices) : 0xFFFFFFFFu;
    // The bound is the largest float below 2^32, since converting a larger one to uint32_t is
    // undefined. A NaN fails the comparison and saturates too, which puts it over the limits.
    indexCount = indices < 4294967040.0f ? uint32_t(indices) : 0xFFFFFFFFu;
}

bool GenerateTiledSpriteMesh(JobWaitHandle& fence, SharedMeshData* mesh, const Vector2f& size, int32_t drawMode, bool adaptive, const Sprite& sprite,
    float adaptiveThreshold)
{
    const float ppu = sprite.GetPixelsPerUnit();
    const Vector4f& border = sprite.GetBorder();
    const Vector4f borders(border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu);
    const Vector2f rectSize(sprite.GetRect().width / ppu, sprite.GetRect().height / ppu);
    const Vector2f origin(-sprite.GetPivot().x * size.x, -sprite.GetPivot().y * size.y);
    const Texture2D* texture = sprite.GetRenderData().GetTexture();
    const Vector4f uv = texture != nullptr ? SpriteUVRectangle(sprite, *texture, rectSize) : Vector4f(0, 0, 1, 1);

    void* memory = NewWithLabel(sizeof(TiledSpriteMeshJob), kMemTempJobAlloc, 16, __FILE__, __LINE__);
    TiledSpriteMeshJob* job = new (memory) TiledSpriteMeshJob();
    // The slices are computed straight into the job, which is why it is allocated before it is
    // known whether it will run.
    ComputeSpriteSlices(borders, origin, size, rectSize, job->slices, job->sliceCount);
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    CountTiledSpriteGeometry(adaptiveThreshold, drawMode, adaptive, job->slices, job->sliceCount, indexCount, vertexCount);
    if (vertexCount >= 1 && vertexCount <= kMaxTiledVertices && indexCount >= 1 && indexCount <= kMaxTiledIndices)
    {
        job->uvRect = uv;
        job->threshold = Vector4f(adaptiveThreshold, adaptiveThreshold, adaptiveThreshold, adaptiveThreshold);
        job->rectSize = rectSize;
        job->mesh = mesh;
        job->drawMode = drawMode;
        job->adaptive = adaptive;
        // Sizes and submesh are settled here, before scheduling, because the job takes its
        // capacities from the mesh.
        SetSpriteVertexCount(*mesh, vertexCount);
        SetSpriteIndexCount(*mesh, indexCount);
        ReplaceSubMesh(*mesh, indexCount, vertexCount);
        // Without a job system (tools, some tests) the mesh is built at once.
        if (JobQueueExists())
            ScheduleJob(fence, RunTiledSpriteMeshJob, job);
        else
            RunTiledSpriteMeshJob(job);
        return true;
    }
    // Zero counts mean that no slice was kept, which is no error, so only an excess is logged.
    if (indexCount != 0 && vertexCount != 0)
        LogMessage(FormatString("Cannot generate 9 slice most likely because the size is too big. Requires %d vertices and %d indices", int(vertexCount),
                       int(indexCount))
                       .c_str(),
            0, "", __LINE__, kLogError, 0);
    // One quad over the whole draw size with the sprite's full texture rectangle, borders ignored.
    // It uses the signed size, so a negative one mirrors the quad, unlike the slices.
    SetSpriteVertexCount(*mesh, 4);
    SetSpriteIndexCount(*mesh, 6);
    WriteVertex(*mesh, 0, Vector3f(origin.x, origin.y, 0.0f), Vector2f(uv.x, uv.y));
    WriteVertex(*mesh, 1, Vector3f(origin.x, origin.y + size.y, 0.0f), Vector2f(uv.x, uv.w));
    WriteVertex(*mesh, 2, Vector3f(origin.x + size.x, origin.y + size.y, 0.0f), Vector2f(uv.z, uv.w));
    WriteVertex(*mesh, 3, Vector3f(origin.x + size.x, origin.y, 0.0f), Vector2f(uv.z, uv.y));
    const uint16_t quad[6] = {0, 1, 3, 1, 2, 3};
    std::memcpy(mesh->m_IndexBuffer.data(), quad, sizeof(quad));
    ReplaceSubMesh(*mesh, 6, 4);
    // No job took over the reference or the memory on this path, so both are given up here.
    mesh->Release();
    job->~TiledSpriteMeshJob();
    FreeWithLabel(job, kMemTempJobAlloc);
    return false;
}

/*
 * Turns a texture's alpha into sprite geometry. The pixels under the sprite's rectangle are read
 * and handed to a SpriteOutlineTracer, whose result is converted into outlines, a triangle mesh or
 * both. Two adapters share that one generator: one asks for a mesh with optional outlines, the
 * other for outlines alone, and both return without a result when the sprite has no texture.
 * Coordinates pass through three spaces on the way: crop pixels in the tracer, texture pixels for
 * bounds, and units around the pivot for outlines and vertices.
 */
#include "Runtime/sprites/SpriteMeshGenerator.h"

#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteOutlineTracer.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A point of the cropped image (pixels from the crop's corner) in units around the
// pivot.
inline Vector2f ToSpriteUnits(const Vector2f& point, const Vector2f& crop, const Rectf& rect, const Vector2f& offset, float pixelsPerUnit)
{
    // With rect.x 10, width 20, no offset, crop.x 10 and 100 pixels per unit, crop point 15 gives
    // (15 + 10 - 10 - 10) / 100 = 0.05.
    return Vector2f((point.x + crop.x - rect.x - rect.width * 0.5f - offset.x) / pixelsPerUnit,
        (point.y + crop.y - rect.y - rect.height * 0.5f - offset.y) / pixelsPerUnit);
}

void GenerateTightMeshFromTexture(const SpriteRenderData& data, const Rectf& rect, const Vector2f& offset, const SpriteRenderData::TightMeshOptions& options,
    float pixelsPerUnit, SpriteRenderData::OutlineList* outlines, SharedMeshData& mesh, Rectf& outRect, Vector4f& uvTransform)
{
    const Texture2D* texture = data.GetTexture();
    if (texture == nullptr)
        return;
    SpriteMeshOptions meshOptions;
    // The clamp comes before the cast because converting a float outside the byte's range is
    // undefined.
    meshOptions.alphaThreshold = uint8_t(std::clamp(options.alphaThreshold, 0.0f, 255.0f));
    meshOptions.holeDetection = options.holeDetection;
    meshOptions.extrude = options.extrude;
    meshOptions.detail = options.detail;
    GenerateSpriteMesh(*texture, rect, offset, meshOptions, pixelsPerUnit, outlines, &mesh, outRect, uvTransform);
}

void TraceSpriteOutline(const Sprite& sprite, uint8_t alphaThreshold, bool holeDetection, uint32_t extrude, float detail,
    Sprite::OutlineList& outlines)
{
    const Texture2D* texture = sprite.GetRenderData().GetTexture();
    if (texture == nullptr)
        return;
    SpriteMeshOptions options;
    options.alphaThreshold = alphaThreshold;
    options.holeDetection = holeDetection;
    options.extrude = extrude;
    options.detail = detail;
    const Rectf& rect = sprite.GetRect();
    // The pivot is a fraction of the rectangle and the offset is measured from its centre: pivot
    // 0.5 gives 0, pivot 0 on a width of 20 gives -10 pixels.
    const Vector2f offset((sprite.GetPivot().x - 0.5f) * rect.width, (sprite.GetPivot().y - 0.5f) * rect.height);
    Rectf outRect;
    Vector4f uvTransform;
    GenerateSpriteMesh(*texture, rect, offset, options, sprite.GetPixelsPerUnit(), &outlines, nullptr, outRect, uvTransform);
}
} // namespace

void GenerateSpriteMesh(const Texture2D& texture, const Rectf& rect, const Vector2f& offset, const SpriteMeshOptions& options, float pixelsPerUnit,
    SpriteRenderData::OutlineList* outlines, SharedMeshData* mesh, Rectf& outRect, Vector4f& uvTransform)
{
    // The rectangle widened to whole pixels, inside the texture.
    const int32_t textureWidth = texture.GetDataWidth();
    const int32_t textureHeight = texture.GetDataHeight();
    // The inner max keeps the upper limit at 0 or more, since std::clamp needs ordered limits.
    const auto clampX = [&](float v) { return int32_t(std::clamp(v, 0.0f, float(std::max(textureWidth, 0)))); };
    const auto clampY = [&](float v) { return int32_t(std::clamp(v, 0.0f, float(std::max(textureHeight, 0)))); };
    // Floor on the low side and ceil on the high side keep partly covered pixels: x 2.3 with width
    // 4.4 reads columns 2 up to 7, five in all.
    const int32_t x0 = clampX(std::floor(rect.x));
    const int32_t y0 = clampY(std::floor(rect.y));
    const int32_t x1 = clampX(std::ceil(rect.x + rect.width));
    const int32_t y1 = clampY(std::ceil(rect.y + rect.height));
    const int32_t width = std::max(x1 - x0, 0);
    const int32_t height = std::max(y1 - y0, 0);
    // Set before the early returns, so a failed read still reports the widened rectangle.
    outRect = Rectf{float(x0), float(y0), float(width), float(height)};
    if (outlines != nullptr)
        outlines->clear();
    if (!texture.GetIsReadable())
    {
        LogMessage("Sprite outline generation failed - could not read texture pixel data. Did you forget to make the texture readable?", 0, "",
            __LINE__, 0x200, texture.GetInstanceID());
        return;
    }
    // An empty crop skips the read; the tracer then returns no outlines.
    std::vector<ColorRGBA32> pixels(size_t(width) * size_t(height));
    if (!pixels.empty() && !texture.GetPixels32Block(x0, y0, width, height, 0, pixels.data(), 0))
    {
        LogMessage("Sprite outline generation failed - could not read texture pixel data. Did you forget to make the texture readable?", 0, "",
            __LINE__, 0x200, texture.GetInstanceID());
        return;
    }
    // Detail and simplification run opposite ways: detail 0.75 becomes 0.25. A negative detail
    // passes through and selects the tracer's automatic mode.
    const float simplification = options.detail >= 0.0f ? 1.0f - std::clamp(options.detail, 0.0f, 1.0f) : options.detail;
    const uint32_t extrude = std::clamp(options.extrude, 1u, 32u);
    SpriteOutlineTracer tracer;
    tracer.Trace(pixels.data(), width, height, options.alphaThreshold, options.holeDetection, simplification, 1.0f, extrude);

    const Vector2f crop{float(x0), float(y0)};
    Rectf bounds;
    // The tracer works from the crop's corner, so its bounds are moved back into texture pixels.
    if (tracer.GetBounds(bounds))
        outRect = Rectf{bounds.x + crop.x, bounds.y + crop.y, bounds.width, bounds.height};
    if (outlines != nullptr)
        for (size_t i = 0; i < tracer.GetOutlineCount(); ++i)
        {
            const dynamic_array<Vector2f> outline = tracer.GetOutline(i);
            dynamic_array<Vector2f> converted;
            converted.reserve(outline.size());
            for (const Vector2f& point : outline)
                converted.push_back(ToSpriteUnits(point, crop, rect, offset, pixelsPerUnit));
            outlines->push_back(converted);
        }
    if (mesh == nullptr)
        return;

    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    tracer.Tessellate(vertices, indices, options.snap);
    // Without triangles the mesh and uvTransform stay as the caller passed them.
    if (indices.empty())
        return;
    SetSpriteVertexCount(*mesh, uint32_t(vertices.size()));
    SetSpriteIndexCount(*mesh, uint32_t(indices.size()));
    VertexData& data = mesh->m_VertexData;
    uint8_t* position = data.GetChannelPointer(kShaderChannelVertex);
    uint8_t* uv = data.GetChannelPointer(kShaderChannelTexCoord0);
    // Both cursors advance by the position channel's stride, which relies on the two channels
    // being interleaved.
    const uint32_t stride = data.GetChannelStride(kShaderChannelVertex);
    const Vector2f zero(0.0f, 0.0f);
    for (const Vector2f& vertex : vertices)
    {
        const Vector2f local = ToSpriteUnits(vertex, crop, rect, offset, pixelsPerUnit);
        const Vector3f point(local.x, local.y, 0.0f);
        std::memcpy(position, &point, sizeof(point));
        std::memcpy(uv, &zero, sizeof(zero));
        position += stride;
        uv += stride;
    }
    std::memcpy(mesh->m_IndexBuffer.data(), indices.data(), indices.size() * sizeof(uint16_t));
    mesh->m_SubMeshes.clear();
    SubMesh subMesh;
    subMesh.indexCount = uint32_t(indices.size());
    subMesh.vertexCount = uint32_t(vertices.size());
    mesh->m_SubMeshes.push_back(subMesh);
    // The inverse of ToSpriteUnits as scale and shift per axis: with the numbers given there, 0.05
    // * 100 + 20 = 25, which is crop point 15 plus crop.x 10.
    uvTransform = Vector4f(pixelsPerUnit, rect.x + rect.width * 0.5f + offset.x, pixelsPerUnit, rect.y + rect.height * 0.5f + offset.y);
}

void InstallSpriteMeshGenerators()
{
    SpriteRenderData::SetTightMeshGenerator(GenerateTightMeshFromTexture);
    Sprite::SetOutlineTracer(TraceSpriteOutline);
}

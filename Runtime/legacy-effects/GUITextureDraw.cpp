#include "Runtime/legacy-effects/GUITextureDraw.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The three values are set as 4-component vectors, not 4-float arrays: the rounded-rect
// GUI shader declares them as vec4 uniforms, and the sheet finds a property by name and type.
void SetGUIRectProperties(ShaderPropertySheet& sheet, const Rectf& rect, const Vector4f& borderWidths, const Vector4f& cornerRadii)
{
    static const FastPropertyName s_GUIRectName("_Rect");
    static const FastPropertyName s_GUIBorderWidthsName("_BorderWidths");
    static const FastPropertyName s_GUICornerRadiusesName("_CornerRadiuses");
    const float rectValue[4] = {rect.x, rect.y, std::max(rect.width, 0.0f), std::max(rect.height, 0.0f)};
    sheet.SetVector(s_GUIRectName.index, rectValue);
    // No corner rounds further than half the shorter side; a negative radius is square.
    const float half = std::min(rect.height * 0.5f, rect.width * 0.5f);
    float radii[4];
    for (int k = 0; k < 4; ++k)
        radii[k] = cornerRadii[k] < 0.0f ? 0.0f : std::min(half, cornerRadii[k]);
    sheet.SetVector(s_GUICornerRadiusesName.index, radii);
    // All-zero widths mean a filled shape; otherwise each edge is at most as wide as its
    // extent (width for left and right, height for top and bottom) less its corner.
    float widths[4];
    const bool filled = borderWidths == Vector4f::zero;
    for (int k = 0; k < 4; ++k)
    {
        const float extent = (k % 2) == 0 ? rect.width : rect.height;
        widths[k] = filled ? extent : borderWidths[k] < 0.0f ? 0.0f : std::min(extent - radii[k], borderWidths[k]);
    }
    sheet.SetVector(s_GUIBorderWidthsName.index, widths);
}

namespace
{
// The draw's material with its own built sheet, ready to be written: built when it is
// not (or has lost its shader), made private to this material and without recorded
// passes, which would replay the previous draw's properties. Null without a shader.
ShaderPropertySheet* PrepareGUIMaterialSheet(Material& material)
{
    const MaterialSharedState* state = material.GetSharedState();
    if (state == nullptr || !state->IsBuilt() || state->shader == nullptr)
        material.BuildProperties();
    material.UnshareMaterialData();
    MaterialSharedState* prepared = material.GetSharedState();
    if (prepared == nullptr || material.GetShader() == nullptr)
        return nullptr;
    prepared->ReleasePassCaches();
    return &prepared->properties;
}
} // namespace

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, float borderScale, int32_t bottomBorder, uint32_t packedColor, const Vector4f& borderWidths,
    const Vector4f& cornerRadii, Material* material, int32_t pass)
{
    Material* guiMaterial = EnsureGUIMaterials();
    if (texture == nullptr)
    {
        LogMessage("DrawGUITexture: texture is null", 0, "", 0, 1);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (material == nullptr)
        material = guiMaterial;
    if (material == nullptr || buffer == nullptr || context == nullptr)
        return;

    // The texture's own coordinate scale: (1, 1) but for content stored flipped (a
    // negative texel height) or a texel size other than the data's.
    const Vector2f texel = texture->GetTexelSize();
    const Vector2f uvScale(float(texture->GetDataWidth()) * texel.x, float(texture->GetDataHeight()) * texel.y);

    // The rectangle and the inner border corners land on whole pixels (in GUI-matrix
    // space), so that the texels map one to one; the material's rectangle stays as given.
    // The row at the rectangle's y + height carries the source's low v, the row at its y
    // the high v. The borders are screen pixels; the border scale turns them into texels.
    const Rectf r = SnapRectToPixels(screenRect);
    const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    const float uLo = sourceRect.x * uvScale.x, uHi = (sourceRect.x + sourceRect.width) * uvScale.x;
    const float vLo = sourceRect.y * uvScale.y, vHi = (sourceRect.y + sourceRect.height) * uvScale.y;
    const bool nineSlice = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    const uint32_t vertexCount = nineSlice ? 16 : 4;
    const uint32_t indexCount = nineSlice ? 54 : 6;
    GUIVertex vertices[16];
    uint16_t indices[54];
    if (nineSlice)
    {
        const Vector2f a = SnapPointToPixels(Vector2f(x0 + float(leftBorder), y1 - float(bottomBorder)));
        const Vector2f b = SnapPointToPixels(Vector2f(x1 - float(rightBorder), y0 + float(topBorder)));
        const float xs[4] = {x0, a.x, b.x, x1};
        const float us[4] = {uLo, uLo + float(leftBorder) * borderScale * texel.x, uHi - float(rightBorder) * borderScale * texel.x, uHi};
        const float ys[4] = {y1, a.y, b.y, y0};
        const float vs[4] = {vLo, vLo + float(bottomBorder) * borderScale * texel.y, vHi - float(topBorder) * borderScale * texel.y, vHi};
        for (int k = 0; k < 16; ++k)
            vertices[k] = GUIVertex{xs[k % 4], ys[k / 4], 0.0f, packedColor, us[k % 4], vs[k / 4]};
        FillNineSliceIndices(indices);
    }
    else
    {
        vertices[0] = GUIVertex{x0, y1, 0.0f, packedColor, uLo, vLo};
        vertices[1] = GUIVertex{x1, y1, 0.0f, packedColor, uHi, vLo};
        vertices[2] = GUIVertex{x0, y0, 0.0f, packedColor, uLo, vHi};
        vertices[3] = GUIVertex{x1, y0, 0.0f, packedColor, uHi, vHi};
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        std::copy(quad, quad + 6, indices);
    }

    ShaderPropertySheet* sheet = PrepareGUIMaterialSheet(*material);
    if (sheet == nullptr)
        return;
    SetGUITextureProperty(*sheet, *texture);
    SetGUIRectProperties(*sheet, screenRect, borderWidths, cornerRadii);
    Shader* shader = material->GetShader();
    const int32_t passCount = material->GetPassCount();
    if (pass >= passCount)
    {
        char message[512];
        std::snprintf(message, sizeof(message), "Invalid pass number (%d) for Graphics.DrawTexture. Material=%s, npasses=%d", int(pass),
            material->GetName(), int(passCount));
        LogMessage(message, 0, "", 0, 1);
        return;
    }

    // A rectangle that snaps to no width or height is still drawn: its border cells
    // reach past it (an empty bar keeps its frame).
    ChunkHandle chunk;
    if (!buffer->GetChunk(sizeof(GUIVertex), vertexCount, indexCount, kPrimitiveTriangles, chunk))
        return;
    std::copy(vertices, vertices + vertexCount, static_cast<GUIVertex*>(chunk.vertexData));
    std::copy(indices, indices + indexCount, static_cast<uint16_t*>(chunk.indexData));
    buffer->ReleaseChunk(chunk, vertexCount, indexCount);

    // Pass -1 draws the chunk once with every pass, in order; a pass that cannot be set
    // up is skipped. The vertices reach each pass in the layout its vertex program reads.
    for (int32_t i = 0; i < passCount; ++i)
    {
        if (pass >= 0 && i != pass)
            continue;
        const int32_t channels = material->SetPass(i, *context, shader->GetActiveSubShaderIndex(), true);
        if (channels == -1)
            continue;
        buffer->DrawChunk(chunk, uint32_t(channels), kGUIVertexChannels, GetGUIVertexDeclaration(uint32_t(channels)), nullptr, 0);
    }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, float borderScale, int32_t bottomBorder, uint32_t packedColor, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, sourceRect, leftBorder, rightBorder, topBorder, borderScale, bottomBorder, packedColor,
        Vector4f::zero, Vector4f::zero, material, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, int32_t bottomBorder, uint32_t packedColor, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, sourceRect, leftBorder, rightBorder, topBorder, 1.0f, bottomBorder, packedColor, Vector4f::zero,
        Vector4f::zero, material, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder, int32_t topBorder,
    int32_t bottomBorder, uint32_t packedColor, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, leftBorder, rightBorder, topBorder, 1.0f, bottomBorder,
        packedColor, Vector4f::zero, Vector4f::zero, material, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, uint32_t packedColor, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, sourceRect, 0, 0, 0, 1.0f, 0, packedColor, Vector4f::zero, Vector4f::zero, material, pass);
}

void DrawGUITextureSimple(const Rectf& screenRect, Texture* texture, uint32_t packedColor, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, 0, 0, 0, 1.0f, 0, packedColor, Vector4f::zero, Vector4f::zero,
        material, pass);
}

namespace
{
constexpr uint32_t kGUIMaterialHideFlags = 61;
Material* s_GUITextureMaterial = nullptr;

// The GUI vertex layout (the default formats of its three channels, interleaved in 24
// bytes); its shared format comes from the vertex format cache when the graphics start.
struct GUIVertexFormatRecord
{
    ChannelLayout layout = {};
    StaticVertexFormat record;

    GUIVertexFormatRecord()
    {
        BuildInterleavedChannelLayout(int32_t(kGUIVertexChannels), DefaultChannelFormats, layout);
        RegisterStaticVertexFormat(record, kGUIVertexChannels, &layout);
    }
};
GUIVertexFormatRecord s_GUIVertexFormat;

bool GUITextureIsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

Material* EnsureGUIMaterials()
{
    if (s_GUITextureMaterial == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/Internal-GUITexture")) : nullptr;
        if (shader != nullptr)
            s_GUITextureMaterial = Material::CreateMaterial(shader, kGUIMaterialHideFlags);
    }
    return s_GUITextureMaterial;
}

void ForgetGUIMaterials()
{
    s_GUITextureMaterial = nullptr;
}

void SetGUITextureProperty(ShaderPropertySheet& sheet, const Texture& texture, int32_t dataWidth, int32_t dataHeight)
{
    static const FastPropertyName s_GUIMainTexName("_MainTex");
    static const FastPropertyName s_GUIMainTexSTName("_MainTex_ST");
    TexturePropertyName name;
    name.name = s_GUIMainTexName.index;
    sheet.SetTexture(name, &texture);
    if (sheet.FindProperty(name.name, kShaderPropTexture) == -1)
        return;
    const int32_t width = dataWidth >= 0 ? dataWidth : texture.GetDataWidth();
    const int32_t height = dataHeight >= 0 ? dataHeight : texture.GetDataHeight();
    const bool padded = (!GUITextureIsPowerOfTwo(width) || !GUITextureIsPowerOfTwo(height)) && texture.GetDimension() == kTexDim2D &&
        !texture.SupportsNonPowerOfTwo() && texture.GetUsageMode() != 6;
    if (padded)
    {
        const int32_t limit = texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
        const int32_t gpuWidth = texture.GetGPUWidth() >> limit;
        const int32_t gpuHeight = texture.GetGPUHeight() >> limit;
        const float scale[2] = {gpuWidth < 1 ? 1.0f : float(width >> limit) / float(gpuWidth),
            gpuHeight < 1 ? 1.0f : float(height >> limit) / float(gpuHeight)};
        const float offset[2] = {0.0f, 0.0f};
        sheet.SetTextureWithScaleAndOffset(name, &texture, scale, offset);
        return;
    }
    const float st[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    sheet.SetVector(s_GUIMainTexSTName.index, st);
}

VertexDeclaration* GetGUIVertexDeclaration(uint32_t channels)
{
    if (VertexFormat* format = s_GUIVertexFormat.record.format)
        return format->GetVertexDeclaration(channels, nullptr, 0);
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetVertexDeclaration(s_GUIVertexFormat.layout) : nullptr;
}

void FillNineSliceIndices(uint16_t indices[54])
{
    int k = 0;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            const uint16_t i = uint16_t(row * 4 + column);
            const uint16_t cell[6] = {i, uint16_t(i + 4), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 4), uint16_t(i + 5)};
            for (uint16_t index : cell)
                indices[k++] = index;
        }
    }
}

namespace
{
Matrix4x4f s_GUIMatrix = Matrix4x4f::identity;
Matrix4x4f s_GUIMatrixInverse = Matrix4x4f::identity;
bool s_GUIMatrixIsIdentity = true;

// The GUI matrices map the point (x, y, 1, 1): both the third and the fourth column
// are added, as the GUI's own transforms are built for that form.
Vector2f TransformGUIPoint(const Matrix4x4f& m, const Vector2f& p)
{
    return Vector2f(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) + m.Get(0, 3),
        m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) + m.Get(1, 3));
}

Vector2f RoundPoint(const Vector2f& p)
{
    return Vector2f(std::floor(p.x + 0.5f), std::floor(p.y + 0.5f));
}

bool NearlyIdentity(const Matrix4x4f& m)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (std::fabs(m.Get(row, column) - (row == column ? 1.0f : 0.0f)) > 0.00001f)
                return false;
    return true;
}
} // namespace

void SetGUIMatrix(const Matrix4x4f& matrix, const Matrix4x4f& inverse)
{
    s_GUIMatrix = matrix;
    s_GUIMatrixInverse = inverse;
    s_GUIMatrixIsIdentity = NearlyIdentity(matrix);
}

Vector2f SnapPointToPixels(const Vector2f& point)
{
    if (s_GUIMatrixIsIdentity)
        return RoundPoint(point);
    return TransformGUIPoint(s_GUIMatrixInverse, RoundPoint(TransformGUIPoint(s_GUIMatrix, point)));
}

Rectf SnapRectToPixels(const Rectf& rect)
{
    if (s_GUIMatrixIsIdentity)
    {
        const float x = std::floor(rect.x + 0.5f);
        const float y = std::floor(rect.y + 0.5f);
        return Rectf{x, y, std::floor(rect.x + rect.width + 0.5f) - x, std::floor(rect.y + rect.height + 0.5f) - y};
    }
    const Vector2f a = SnapPointToPixels(Vector2f(rect.x, rect.y));
    const Vector2f b = SnapPointToPixels(Vector2f(rect.x + rect.width, rect.y + rect.height));
    return Rectf{a.x, a.y, b.x - a.x, b.y - a.y};
}

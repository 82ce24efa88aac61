#include "Runtime/legacy-effects/GUITextureDraw.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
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

namespace
{
constexpr int kGUITextureQuads = 2;

// The three spans of one axis, in screen units and in texture coordinates: the low
// border, the middle and the high border. Borders wider than the rectangle are cut so
// that the two meet in its middle.
struct GUITextureSpans
{
    float position[4];
    float coordinate[4];
};

GUITextureSpans GUITextureAxis(float start, float size, float sourceStart, float sourceSize, float lowBorder, float highBorder,
    int32_t textureSize)
{
    const float total = lowBorder + highBorder;
    if (total > size && total > 0.0f)
    {
        lowBorder = size * lowBorder / total;
        highBorder = size - lowBorder;
    }
    const float texelSize = textureSize > 0 ? 1.0f / float(textureSize) : 0.0f;
    GUITextureSpans spans{};
    spans.position[0] = start;
    spans.position[1] = start + lowBorder;
    spans.position[2] = start + size - highBorder;
    spans.position[3] = start + size;
    spans.coordinate[0] = sourceStart;
    spans.coordinate[1] = sourceStart + lowBorder * texelSize;
    spans.coordinate[2] = sourceStart + sourceSize - highBorder * texelSize;
    spans.coordinate[3] = sourceStart + sourceSize;
    return spans;
}

void GUITextureVertex(GfxDevice& device, float x, float y, float u, float v)
{
    device.ImmediateTexCoordAll(u, v, 0.0f);
    device.ImmediateVertex(x, y, 0.0f);
}
} // namespace

void SetGUIRectProperties(Material& material, const Rectf& rect, const float borderWidths[4], const float cornerRadii[4])
{
    static const FastPropertyName s_GUIRectName("_Rect");
    static const FastPropertyName s_GUIBorderWidthsName("_BorderWidths");
    static const FastPropertyName s_GUICornerRadiusesName("_CornerRadiuses");
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* borders = borderWidths != nullptr ? borderWidths : zero;
    const float* corners = cornerRadii != nullptr ? cornerRadii : zero;
    const float rectValue[4] = {rect.x, rect.y, std::max(rect.width, 0.0f), std::max(rect.height, 0.0f)};
    material.SetVector(s_GUIRectName.index, rectValue);
    // No corner rounds further than half the shorter side; a negative radius is square.
    const float half = std::min(rect.height * 0.5f, rect.width * 0.5f);
    float radii[4];
    for (int k = 0; k < 4; ++k)
        radii[k] = corners[k] < 0.0f ? 0.0f : std::min(half, corners[k]);
    material.SetVector(s_GUICornerRadiusesName.index, radii);
    // All-zero widths mean a filled shape; otherwise each edge is at most as wide as its
    // extent (width for left and right, height for top and bottom) less its corner.
    float widths[4];
    const bool filled = borders[0] == 0.0f && borders[1] == 0.0f && borders[2] == 0.0f && borders[3] == 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const float extent = (k % 2) == 0 ? rect.width : rect.height;
        widths[k] = filled ? extent : borders[k] < 0.0f ? 0.0f : std::min(extent - radii[k], borders[k]);
    }
    material.SetVector(s_GUIBorderWidthsName.index, widths);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, int32_t bottomBorder, float borderScale, uint32_t packedColor, const float cornerParams[4],
    const float borderParams[4], int32_t pass, Material* material)
{
    if (texture == nullptr)
    {
        LogMessage("DrawGUITexture: texture is null", 0, "", 0, 1);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (material == nullptr)
        material = EnsureGUIMaterials();
    if (material == nullptr || device == nullptr || context == nullptr)
        return;
    static const FastPropertyName s_GUITextureMainTex("_MainTex");
    material->SetTexture(s_GUITextureMainTex.index, texture);
    SetGUIRectProperties(*material, screenRect, borderParams, cornerParams);
    Shader* shader = material->GetShader();
    if (shader == nullptr)
        return;
    const int32_t passCount = material->GetPassCount();
    if (pass >= passCount)
    {
        char message[512];
        std::snprintf(message, sizeof(message), "Invalid pass number (%d) for Graphics.DrawTexture. Material=%s, npasses=%d", int(pass),
            material->GetName(), int(passCount));
        LogMessage(message, 0, "", 0, 1);
        return;
    }

    // The rectangle and the inner border corners land on whole pixels (in GUI-matrix
    // space), so that the texels map one to one; the material's rectangle stays as given.
    // Screen y grows upwards here, so the top border sits at the rectangle's high end.
    const Rectf snapped = SnapRectToPixels(screenRect);
    GUITextureSpans xs = GUITextureAxis(snapped.x, snapped.width, sourceRect.x, sourceRect.width, float(leftBorder) * borderScale,
        float(rightBorder) * borderScale, texture->GetDataWidth());
    GUITextureSpans ys = GUITextureAxis(snapped.y, snapped.height, sourceRect.y, sourceRect.height, float(bottomBorder) * borderScale,
        float(topBorder) * borderScale, texture->GetDataHeight());
    if (leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0)
    {
        const Vector2f low = SnapPointToPixels(Vector2f(xs.position[1], ys.position[1]));
        const Vector2f high = SnapPointToPixels(Vector2f(xs.position[2], ys.position[2]));
        xs.position[1] = low.x;
        ys.position[1] = low.y;
        xs.position[2] = high.x;
        ys.position[2] = high.y;
    }

    // Pass -1 draws the geometry once with every pass, in order; a pass that cannot be
    // set up is skipped.
    for (int32_t i = 0; i < passCount; ++i)
    {
        if (pass >= 0 && i != pass)
            continue;
        // The vertices carry the channels the pass reads, laid out as its vertex program
        // expects them.
        const int32_t channels = material->SetPass(i, *context, shader->GetActiveSubShaderIndex(), true);
        if (channels == -1)
            continue;
        device->ImmediateBegin(kGUITextureQuads, channels);
        device->ImmediateColor(float(packedColor & 0xFF) / 255.0f, float((packedColor >> 8) & 0xFF) / 255.0f,
            float((packedColor >> 16) & 0xFF) / 255.0f, float(packedColor >> 24) / 255.0f);
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 3; ++column)
            {
                if (xs.position[column + 1] <= xs.position[column] || ys.position[row + 1] <= ys.position[row])
                    continue;
                GUITextureVertex(*device, xs.position[column], ys.position[row], xs.coordinate[column], ys.coordinate[row]);
                GUITextureVertex(*device, xs.position[column], ys.position[row + 1], xs.coordinate[column], ys.coordinate[row + 1]);
                GUITextureVertex(*device, xs.position[column + 1], ys.position[row + 1], xs.coordinate[column + 1], ys.coordinate[row + 1]);
                GUITextureVertex(*device, xs.position[column + 1], ys.position[row], xs.coordinate[column + 1], ys.coordinate[row]);
            }
        }
        device->ImmediateEnd();
    }
}

void DrawGUITextureSimple(const Rectf& screenRect, Texture* texture, uint32_t packedColor, Material* material, int32_t pass)
{
    // The quads are laid out from the low corner up: a rectangle given from its other
    // side is turned around first.
    Rectf rect = screenRect;
    if (rect.width < 0.0f)
    {
        rect.x += rect.width;
        rect.width = -rect.width;
    }
    if (rect.height < 0.0f)
    {
        rect.y += rect.height;
        rect.height = -rect.height;
    }
    static const float kNoParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DrawGUITexture(rect, texture, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, 0, 0, 0, 0, 1.0f, packedColor, kNoParams, kNoParams, pass, material);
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

void DrawGUITextureBordered(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder, int32_t topBorder,
    int32_t bottomBorder, float borderScale, uint32_t packedColor, Material* material, int32_t pass)
{
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DrawGUITexture(screenRect, texture, Rectf{0.0f, 0.0f, 1.0f, 1.0f}, leftBorder, rightBorder, topBorder, bottomBorder, borderScale,
        packedColor, zero, zero, pass, material);
}

void SetGUIMatrix(const Matrix4x4f& matrix, const Matrix4x4f& inverse)
{
    s_GUIMatrix = matrix;
    s_GUIMatrixInverse = inverse;
    s_GUIMatrixIsIdentity = NearlyIdentity(matrix);
}

const Matrix4x4f& GetGUIMatrix()
{
    return s_GUIMatrix;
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

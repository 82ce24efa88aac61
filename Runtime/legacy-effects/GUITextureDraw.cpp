#include "Runtime/legacy-effects/GUITextureDraw.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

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

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, int32_t bottomBorder, float borderScale, uint32_t packedColor, const float*, const float*, int32_t pass,
    Material* material)
{
    if (texture == nullptr)
    {
        LogMessage("DrawGUITexture: texture is null", 0, "", 0, 1);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (material == nullptr || device == nullptr || context == nullptr)
        return;
    static const FastPropertyName s_GUITextureMainTex("_MainTex");
    material->SetTexture(s_GUITextureMainTex.index, texture);
    Shader* shader = material->GetShader();
    if (shader == nullptr || material->SetPass(std::max(pass, 0), *context, shader->GetActiveSubShaderIndex(), true) == -1)
        return;

    // Screen y grows upwards here, so the top border sits at the rectangle's high end.
    const GUITextureSpans xs = GUITextureAxis(screenRect.x, screenRect.width, sourceRect.x, sourceRect.width,
        float(leftBorder) * borderScale, float(rightBorder) * borderScale, texture->GetDataWidth());
    const GUITextureSpans ys = GUITextureAxis(screenRect.y, screenRect.height, sourceRect.y, sourceRect.height,
        float(bottomBorder) * borderScale, float(topBorder) * borderScale, texture->GetDataHeight());

    device->ImmediateBegin(kGUITextureQuads);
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

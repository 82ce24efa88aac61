/*
 * Clips GUI drawing through a small alpha texture and a matrix, and hands out the materials that
 * draw with them. A clip rectangle becomes a texture matrix, which is stored among the device's
 * built-in shader values. The texture is made once and bound as a global shader property. The
 * material getters share one helper that also makes the texture, so asking for a material is
 * enough to have the mask in place. File-level pointers cache the results until engine clean-up
 * clears them.
 */
#include "Modules/IMGUI/GUIClipTexture.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// The constants 0.0625 (1/16) and 0.875 (14/16) in MakeGUIClipTextureMatrix follow from this size
// and must change with it.
constexpr int32_t kGUIClipTextureSize = 16;
constexpr int32_t kFormatAlpha8 = 1;
constexpr uint32_t kGUIMaterialHideFlags = 61;

// Null means not made yet. These pointers are caches filled on first use.
Texture2D* s_ClipTexture = nullptr;
Material* s_BlitMaterial = nullptr;
Material* s_ClipMaterial = nullptr;
Material* s_ClipTextMaterial = nullptr;
Material* s_RoundedRectMaterial = nullptr;

// Writes a single byte because the texture has one alpha channel.
void FillGUIClipTexel(Texture2D&, uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t height)
{
    *texel = GUIClipTexel(x, y, width, height);
}

Texture2D* CreateGUIClipTexture()
{
    Texture2D* texture = CreateBuiltinTexture2D("QuarnGUIClip", kGUIClipTextureSize, kGUIClipTextureSize, kFormatAlpha8, FillGUIClipTexel, 0);
    if (texture == nullptr)
        return nullptr;
    s_ClipTexture = texture;
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    // The global sheet binds the texture as the device knows it (its texture id, with
    // its texel size), as any other texture property.
    static const FastPropertyName s_ClipTextureName("_GUIClipTexture");
    // The global context has to exist before its pointer is dereferenced below.
    CreateGlobalShaderPassContext();
    TexturePropertyName property;
    property.name = s_ClipTextureName.index;
    GetDefaultPassContextPtr()->properties.SetTexture(property, texture);
    return texture;
}

// The slot is the caller's static, taken by reference so that the new material is cached there.
// Without a mapper the shader stays null and the material is created anyway.
Material* GetOrCreateGUIMaterial(Material*& slot, const char* shaderName)
{
    if (slot != nullptr)
        return slot;
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader(EngineString(shaderName));
    slot = Material::CreateMaterial(shader, kGUIMaterialHideFlags);
    if (s_ClipTexture == nullptr)
        CreateGUIClipTexture();
    return slot;
}

void ResetGUIStyleStaticsCallback(void*)
{
    ResetGUIStyleStatics();
}
RegisterRuntimeInitializeAndCleanup s_RegisterGUIStyleStatics(nullptr, ResetGUIStyleStaticsCallback, 0);
} // namespace

Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect)
{
    Matrix4x4f m = Matrix4x4f::zero;
    // An empty axis maps every point onto the border texel (u = 0) instead of the
    // infinite scale whose offset would be NaN.
    const float sx = rect.width > 0.0f ? 0.875f / rect.width : 0.0f;
    const float sy = rect.height > 0.0f ? 0.875f / rect.height : 0.0f;
    m.Get(0, 0) = sx;
    m.Get(1, 1) = sy;
    // For x = 100 and width = 200, the scale is 0.004375 and the offset 0.0625 - 0.4375 = -0.375.
    // The left edge 100 then maps to 0.0625 and the right edge 300 to 0.9375.
    m.Get(0, 3) = rect.width > 0.0f ? 0.0625f - rect.x * sx : 0.0f;
    m.Get(1, 3) = rect.height > 0.0f ? 0.0625f - rect.y * sy : 0.0f;
    m.Get(2, 3) = 1.0f;
    m.Get(3, 3) = 1.0f;
    return m;
}

void SetGUIClipRect(const Rectf& rect)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->GetBuiltinParamValues().SetMatrix(kBuiltinMatrixGUIClipTexture, MakeGUIClipTextureMatrix(rect));
}

uint8_t GUIClipTexel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // At 16 x 16, columns and rows 1 to 14 are opaque: 196 texels of 255 inside a ring of 60
    // zeros.
    return x != 0 && y != 0 && x != width - 1 && y != height - 1 ? 255 : 0;
}

Texture2D* EnsureGUIClipTexture()
{
    return s_ClipTexture != nullptr ? s_ClipTexture : CreateGUIClipTexture();
}

Texture2D* GetGUIClipTexture()
{
    // Null until EnsureGUIClipTexture or a material getter has made the texture, and again after a
    // reset.
    return s_ClipTexture;
}

Material* GetGUITextureBlitMaterial()
{
    return GetOrCreateGUIMaterial(s_BlitMaterial, "Hidden/Internal-GUITextureBlit");
}

Material* GetGUITextureClipMaterial()
{
    return GetOrCreateGUIMaterial(s_ClipMaterial, "Hidden/Internal-GUITextureClip");
}

Material* GetGUITextureClipTextMaterial()
{
    return GetOrCreateGUIMaterial(s_ClipTextMaterial, "Hidden/Internal-GUITextureClipText");
}

Material* GetGUIRoundedRectMaterial()
{
    return GetOrCreateGUIMaterial(s_RoundedRectMaterial, "Hidden/Internal-GUIRoundedRect");
}

void ResetGUIStyleStatics()
{
    // With the pointers null, the next getter call builds new objects instead of returning ones
    // from before the clean-up.
    s_ClipTexture = nullptr;
    s_BlitMaterial = s_ClipMaterial = s_ClipTextMaterial = s_RoundedRectMaterial = nullptr;
}

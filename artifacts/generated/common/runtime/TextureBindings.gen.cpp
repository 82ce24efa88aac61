// The native side of the texture classes scripts use: QuarnEngine.Texture (sampler
// settings and the global limits), Texture2D (creation, pixels, raw data, resizing,
// reading the render target back) and RenderTexture (creation, sizes, the active
// target, its surfaces).
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

using namespace binding;

namespace
{
constexpr int32_t kTextureBindingLogError = 1;
constexpr int32_t kTextureBindingAwakeCreated = 4;
// Core class table rows of the colour structs the pixel arrays hold.
constexpr int32_t kTextureBindingCoreClassColor = 39;
constexpr int32_t kTextureBindingCoreClassColor32 = 40;

// ---- Texture ----
int32_t Texture_get_masterTextureLimit() { return Texture::GetMasterTextureLimit(); }
void Texture_set_masterTextureLimit(int32_t limit) { Texture::SetMasterTextureLimit(limit, true); }
int32_t Texture_get_anisotropicFiltering() { return int32_t(Texture::GetAnisoFilteringMode()); }
void Texture_set_anisotropicFiltering(int32_t mode) { Texture::SetAnisotropicFiltering(AnisotropicFilteringMode(mode)); }
void Texture_SetGlobalAnisotropicFilteringLimits(int32_t forcedMinimum, int32_t globalMaximum)
{
    Texture::SetGlobalAnisoLimits(forcedMinimum == -1 ? 9 : forcedMinimum, globalMaximum == -1 ? 16 : globalMaximum);
}

Texture& Tex(ManagedObjectPtr self) { return Self<Texture>(self); }

int32_t Texture_GetWidth(ManagedObjectPtr texture) { return Tex(texture).GetDataWidth(); }
int32_t Texture_GetHeight(ManagedObjectPtr texture) { return Tex(texture).GetDataHeight(); }
int32_t Texture_GetDimension(ManagedObjectPtr texture) { return Tex(texture).GetDimension(); }
void Texture_get_texelSize(ManagedObjectPtr self, Vector2f* out) { *out = Tex(self).GetTexelSize(); }
int32_t Texture_get_filterMode(ManagedObjectPtr self) { return Tex(self).GetSettings().m_FilterMode; }
void Texture_set_filterMode(ManagedObjectPtr self, int32_t mode) { Tex(self).SetFilterMode(mode); }
int32_t Texture_get_anisoLevel(ManagedObjectPtr self) { return Tex(self).GetSettings().m_Aniso; }
void Texture_set_anisoLevel(ManagedObjectPtr self, int32_t level) { Tex(self).SetAnisoLevel(level); }
float Texture_get_mipMapBias(ManagedObjectPtr self) { return Tex(self).GetSettings().m_MipBias; }
void Texture_set_mipMapBias(ManagedObjectPtr self, float bias) { Tex(self).SetMipMapBias(bias); }
int32_t Texture_get_wrapMode(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapU; }
void Texture_set_wrapMode(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapMode(mode); }
int32_t Texture_get_wrapModeU(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapU; }
int32_t Texture_get_wrapModeV(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapV; }
int32_t Texture_get_wrapModeW(ManagedObjectPtr self) { return Tex(self).GetSettings().m_WrapW; }
void Texture_set_wrapModeU(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapModeU(mode); }
void Texture_set_wrapModeV(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapModeV(mode); }
void Texture_set_wrapModeW(ManagedObjectPtr self, int32_t mode) { Tex(self).SetWrapModeW(mode); }
intptr_t Texture_GetNativeTextureID(ManagedObjectPtr self) { return Tex(self).GetNativeTexturePtr(); }
void Texture_GetNativeTexturePtr(ManagedObjectPtr self, intptr_t* out) { *out = Tex(self).GetNativeTexturePtr(); }

// ---- Texture2D ----
// The readability gate of every call that touches CPU pixels.
Texture2D& ReadableTexture2D(ManagedObjectPtr self)
{
    Texture2D& texture = Self<Texture2D>(self);
    if (!texture.GetIsReadable())
        scripting::RaiseQuarnException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the "
                                       "texture readable in the Texture Import Settings.",
            texture.GetName());
    return texture;
}

// The data's format, else the stored one (-1 reads as 5).
int32_t TextureBindingFormat(const Texture2D& texture)
{
    const int32_t format = texture.HasPixelData() ? texture.GetCurrentFormat() : texture.GetTextureFormat();
    return format == -1 ? 5 : format;
}

void Texture2D_Internal_Create(ManagedObjectPtr self, int32_t width, int32_t height, int32_t format, bool mipmap, bool linear, intptr_t nativeTexture)
{
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    const uint32_t flags = (mipmap ? kTexInitMipChain : kTexInitNone) | (nativeTexture != 0 ? kTexInitExternal : kTexInitNone);
    if (!texture->InitTexture(width, height, format, flags, 1, -1, nativeTexture))
    {
        DeleteObject(texture);
        scripting::RaiseQuarnException("Failed to create texture because of invalid parameters.");
    }
    texture->SetStoredColorSpace(linear ? 0 : 1);
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(kTextureBindingAwakeCreated);
}

ManagedObjectPtr Texture2D_get_whiteTexture()
{
    Texture2D* texture = GetBuiltinWhiteTexture();
    return texture != nullptr ? Wrap(texture) : nullptr;
}

ManagedObjectPtr Texture2D_get_blackTexture()
{
    Texture2D* texture = GetBuiltinBlackTexture();
    return texture != nullptr ? Wrap(texture) : nullptr;
}

int32_t Texture2D_get_format(ManagedObjectPtr self) { return TextureBindingFormat(Self<Texture2D>(self)); }
int32_t Texture2D_get_mipmapCount(ManagedObjectPtr self) { return Self<Texture2D>(self).CountMipmaps(); }

void Texture2D_SetPixel(ManagedObjectPtr self, int32_t x, int32_t y, const ColorRGBA* color)
{
    ReadableTexture2D(self).SetPixel(0, x, y, *color);
}

void Texture2D_GetPixel(ManagedObjectPtr self, int32_t x, int32_t y, ColorRGBA* out) { *out = ReadableTexture2D(self).GetPixel(0, x, y); }

void Texture2D_GetPixelBilinear(ManagedObjectPtr self, float u, float v, ColorRGBA* out)
{
    *out = ReadableTexture2D(self).GetPixelBilinear(0, u, v);
}

void Texture2D_SetPixels(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, ManagedArrayPtr colors, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    const int32_t count = scripting::GetArrayLength(colors);
    texture.SetPixels(x, y, width, height, count,
        count > 0 ? static_cast<const ColorRGBA*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA))) : nullptr, mip, 0);
}

// Null for a block whose element count is negative or does not fit 32 bits.
ManagedArrayPtr Texture2D_GetPixels(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    const int64_t count = int64_t(width) * int64_t(height);
    if (width < 0 || height < 0 || count > INT32_MAX)
        return nullptr;
    ManagedArrayPtr array =
        scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassColor), sizeof(ColorRGBA), int32_t(count));
    if (count > 0)
        texture.GetPixels(x, y, width, height, mip, static_cast<ColorRGBA*>(scripting::GetArrayElementAddress(array, 0, sizeof(ColorRGBA))), 0);
    return array;
}

bool TextureBindingMipInRange(const Texture2D& texture, int32_t mip, const char* call)
{
    const int32_t count = texture.CountMipmaps();
    if (mip >= 0 && mip < count)
        return true;
    LogMessage(FormatString("%s failed: invalid miplevel, must be between 0 and %d", call, count).c_str(), 0, "", __LINE__,
        kTextureBindingLogError, texture.GetInstanceID());
    return false;
}

const ColorRGBA32* TextureBindingColors32(ManagedArrayPtr colors)
{
    return scripting::GetArrayLength(colors) > 0
        ? static_cast<const ColorRGBA32*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA32)))
        : nullptr;
}

void Texture2D_SetAllPixels32(ManagedObjectPtr self, ManagedArrayPtr colors, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    if (TextureBindingMipInRange(texture, mip, "SetPixels32"))
        texture.SetAllPixels32(mip, TextureBindingColors32(colors), scripting::GetArrayLength(colors));
}

void Texture2D_SetBlockOfPixels32(ManagedObjectPtr self, int32_t x, int32_t y, int32_t width, int32_t height, ManagedArrayPtr colors, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    if (!TextureBindingMipInRange(texture, mip, "SetPixels32"))
        return;
    const uint64_t count = uint64_t(int64_t(width) * int64_t(height));
    if (count > uint64_t(scripting::GetArrayLength(colors)) || count > uint64_t(INT32_MAX))
    {
        LogMessage("SetPixels32 called with invalid number of pixels in the array", 0, "", __LINE__, kTextureBindingLogError,
            texture.GetInstanceID());
        return;
    }
    texture.SetBlockOfPixels32(x, y, width, height, mip, TextureBindingColors32(colors));
}

ManagedArrayPtr Texture2D_GetPixels32(ManagedObjectPtr self, int32_t mip)
{
    Texture2D& texture = ReadableTexture2D(self);
    if (!TextureBindingMipInRange(texture, mip, "GetPixels32"))
        return nullptr;
    const int32_t minimum = GetMinimumMipSizeForFormat(TextureFormat(TextureBindingFormat(texture)));
    const int32_t count = std::max(texture.GetDataWidth() >> mip, minimum) * std::max(texture.GetDataHeight() >> mip, minimum);
    ManagedArrayPtr array =
        scripting::CreateArray(GetCoreScriptingClasses().Class(kTextureBindingCoreClassColor32), sizeof(ColorRGBA32), count);
    texture.GetPixels32(mip, static_cast<ColorRGBA32*>(scripting::GetArrayElementAddress(array, 0, sizeof(ColorRGBA32))), count);
    return array;
}

void Texture2D_Apply(ManagedObjectPtr self, bool updateMipmaps, bool makeNoLongerReadable)
{
    ReadableTexture2D(self).Apply(updateMipmaps, makeNoLongerReadable);
}

bool Texture2D_Resize(ManagedObjectPtr self, int32_t width, int32_t height, int32_t format, bool mipmap)
{
    return Self<Texture2D>(self).ResizeWithFormat(width, height, format, mipmap);
}

bool Texture2D_Internal_ResizeWH(ManagedObjectPtr self, int32_t width, int32_t height)
{
    Texture2D& texture = ReadableTexture2D(self);
    return texture.ResizeWithFormat(width, height, TextureBindingFormat(texture), texture.CountMipmaps() > 1);
}

void Texture2D_ReadPixels(ManagedObjectPtr self, const Rectf* source, int32_t destinationX, int32_t destinationY, bool recalculateMipMaps)
{
    Texture2D& texture = ReadableTexture2D(self);
    GfxDevice* device = GetGfxDevice();
    const bool flip = device != nullptr && device->IsInsideFrame();
    texture.ReadPixels(0, int32_t(source->x), int32_t(source->y), int32_t(source->width), int32_t(source->height), destinationX, destinationY,
        flip, recalculateMipMaps);
}

ManagedArrayPtr Texture2D_GetRawTextureData(ManagedObjectPtr self)
{
    Texture2D& texture = Self<Texture2D>(self);
    const SharedTextureData* data = texture.GetSharedTextureData();
    const size_t size = data != nullptr ? data->GetDataSize() : 0;
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kByte), 1, int32_t(size));
    if (data != nullptr)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, 1), data->GetData(), size);
    else if (!texture.GetIsReadable())
        LogMessage("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player", 0, "", __LINE__,
            kTextureBindingLogError, texture.GetInstanceID());
    return array;
}

void TextureBindingLoadRaw(Texture2D& texture, const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
    {
        LogMessage("No texture data provided to LoadRawTextureData", 0, "", __LINE__, kTextureBindingLogError, texture.GetInstanceID());
        return;
    }
    if (!texture.LoadRawTextureData(bytes, size))
    {
        const SharedTextureData* data = texture.GetSharedTextureData();
        if (data != nullptr && data->GetDataSize() > size)
            scripting::RaiseQuarnException("LoadRawTextureData: not enough data provided (will result in overread).");
    }
}

void Texture2D_LoadRawTextureData_ImplArray(ManagedObjectPtr self, ManagedArrayPtr bytes)
{
    Texture2D& texture = ReadableTexture2D(self);
    const int32_t size = scripting::GetArrayLength(bytes);
    TextureBindingLoadRaw(texture, size > 0 ? static_cast<const uint8_t*>(scripting::GetArrayElementAddress(bytes, 0, 1)) : nullptr, size_t(size));
}

void Texture2D_LoadRawTextureData_ImplPointer(ManagedObjectPtr self, const uint8_t* bytes, int32_t size)
{
    Texture2D& texture = ReadableTexture2D(self);
    TextureBindingLoadRaw(texture, bytes, size > 0 ? size_t(size) : 0);
}

// ---- RenderTexture ----
RenderTexture& RT(ManagedObjectPtr self) { return Self<RenderTexture>(self); }

void RenderTexture_Internal_CreateRenderTexture(ManagedObjectPtr self)
{
    RenderTexture* texture = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    texture->MarkCreatedFromScript();
    scripting::BindManagedWrapper(self, texture);
    texture->Awake(kTextureBindingAwakeCreated);
}

ManagedObjectPtr RenderTexture_get_active()
{
    RenderTexture* texture = RenderTexture::GetActive(0);
    return texture != nullptr ? Wrap(texture) : nullptr;
}

void RenderTexture_set_active(ManagedObjectPtr texture) { RenderTexture::SetActive(NativeOrNull<RenderTexture>(texture), 0, -1, 0, 0); }

int32_t RenderTexture_GetWidth(ManagedObjectPtr self) { return RT(self).GetWidth(); }
void RenderTexture_SetWidth(ManagedObjectPtr self, int32_t width) { RT(self).SetWidth(width); }
int32_t RenderTexture_GetHeight(ManagedObjectPtr self) { return RT(self).GetHeight(); }
void RenderTexture_SetHeight(ManagedObjectPtr self, int32_t height) { RT(self).SetHeight(height); }
int32_t RenderTexture_GetDimension(ManagedObjectPtr self) { return RT(self).GetDimension(); }
void RenderTexture_SetDimension(ManagedObjectPtr self, int32_t dimension) { RT(self).SetDimension(dimension); }
int32_t RenderTexture_get_format(ManagedObjectPtr self) { return RT(self).GetColorFormat(); }
void RenderTexture_set_format(ManagedObjectPtr self, int32_t format) { RT(self).SetColorFormat(format); }
int32_t RenderTexture_get_antiAliasing(ManagedObjectPtr self) { return RT(self).GetAntiAliasing(); }
void RenderTexture_set_antiAliasing(ManagedObjectPtr self, int32_t samples) { RT(self).SetAntiAliasing(samples); }

// Depth bits to the depth format: none, 16-bit, or 24-bit with stencil.
int32_t RenderTexture_get_depth(ManagedObjectPtr self)
{
    static const int32_t kBits[] = {0, 16, 24};
    const int32_t format = RT(self).GetDepthFormat();
    return format >= 0 && format <= 2 ? kBits[format] : 0;
}

void RenderTexture_set_depth(ManagedObjectPtr self, int32_t bits) { RT(self).SetDepthFormat(bits <= 0 ? 0 : (bits <= 16 ? 1 : 2)); }

bool RenderTexture_Create(ManagedObjectPtr self)
{
    RenderTexture& texture = RT(self);
    return texture.IsCreated() || texture.Create();
}

bool RenderTexture_IsCreated(ManagedObjectPtr self) { return RT(self).IsCreated(); }
void RenderTexture_Release(ManagedObjectPtr self) { RT(self).Release(); }
void RenderTexture_DiscardContents(ManagedObjectPtr self) { RT(self).DiscardContents(); }
void RenderTexture_DiscardContentsSelective(ManagedObjectPtr self, bool color, bool depth) { RT(self).DiscardContentsSelective(color, depth); }
void RenderTexture_MarkRestoreExpected(ManagedObjectPtr self) { RT(self).MarkRestoreExpected(); }
void RenderTexture_GenerateMips(ManagedObjectPtr self) { RT(self).GenerateMips(); }

// A null or dead render texture gives an all-zero buffer.
struct TextureBindingRenderBuffer
{
    int32_t renderTextureInstanceID;
    RenderSurfaceBase* surface;
};

void TextureBindingBuffer(ManagedObjectPtr self, TextureBindingRenderBuffer* out, bool depth)
{
    *out = TextureBindingRenderBuffer{0, nullptr};
    RenderTexture* texture = NativeOrNull<RenderTexture>(self);
    if (texture == nullptr)
        return;
    out->renderTextureInstanceID = texture->GetInstanceID();
    texture->Create();
    out->surface = depth ? texture->GetDepthSurface() : texture->GetColorSurface();
}

void RenderTexture_GetColorBuffer(ManagedObjectPtr self, TextureBindingRenderBuffer* out) { TextureBindingBuffer(self, out, false); }
void RenderTexture_GetDepthBuffer(ManagedObjectPtr self, TextureBindingRenderBuffer* out) { TextureBindingBuffer(self, out, true); }

const InternalCallEntry kTextureCalls[] = {
    {"QuarnEngine.Texture::get_masterTextureLimit", Fn(Texture_get_masterTextureLimit)},
    {"QuarnEngine.Texture::set_masterTextureLimit", Fn(Texture_set_masterTextureLimit)},
    {"QuarnEngine.Texture::get_anisotropicFiltering", Fn(Texture_get_anisotropicFiltering)},
    {"QuarnEngine.Texture::set_anisotropicFiltering", Fn(Texture_set_anisotropicFiltering)},
    {"QuarnEngine.Texture::SetGlobalAnisotropicFilteringLimits", Fn(Texture_SetGlobalAnisotropicFilteringLimits)},
    {"QuarnEngine.Texture::Internal_GetWidth", Fn(Texture_GetWidth)},
    {"QuarnEngine.Texture::Internal_GetHeight", Fn(Texture_GetHeight)},
    {"QuarnEngine.Texture::Internal_GetDimension", Fn(Texture_GetDimension)},
    {"QuarnEngine.Texture::INTERNAL_get_texelSize", Fn(Texture_get_texelSize)},
    {"QuarnEngine.Texture::get_filterMode", Fn(Texture_get_filterMode)},
    {"QuarnEngine.Texture::set_filterMode", Fn(Texture_set_filterMode)},
    {"QuarnEngine.Texture::get_anisoLevel", Fn(Texture_get_anisoLevel)},
    {"QuarnEngine.Texture::set_anisoLevel", Fn(Texture_set_anisoLevel)},
    {"QuarnEngine.Texture::get_mipMapBias", Fn(Texture_get_mipMapBias)},
    {"QuarnEngine.Texture::set_mipMapBias", Fn(Texture_set_mipMapBias)},
    {"QuarnEngine.Texture::get_wrapMode", Fn(Texture_get_wrapMode)},
    {"QuarnEngine.Texture::set_wrapMode", Fn(Texture_set_wrapMode)},
    {"QuarnEngine.Texture::get_wrapModeU", Fn(Texture_get_wrapModeU)},
    {"QuarnEngine.Texture::set_wrapModeU", Fn(Texture_set_wrapModeU)},
    {"QuarnEngine.Texture::get_wrapModeV", Fn(Texture_get_wrapModeV)},
    {"QuarnEngine.Texture::set_wrapModeV", Fn(Texture_set_wrapModeV)},
    {"QuarnEngine.Texture::get_wrapModeW", Fn(Texture_get_wrapModeW)},
    {"QuarnEngine.Texture::set_wrapModeW", Fn(Texture_set_wrapModeW)},
    {"QuarnEngine.Texture::GetNativeTextureID", Fn(Texture_GetNativeTextureID)},
    {"QuarnEngine.Texture::INTERNAL_CALL_GetNativeTexturePtr", Fn(Texture_GetNativeTexturePtr)},
    {"QuarnEngine.Texture2D::Internal_Create", Fn(Texture2D_Internal_Create)},
    {"QuarnEngine.Texture2D::get_whiteTexture", Fn(Texture2D_get_whiteTexture)},
    {"QuarnEngine.Texture2D::get_blackTexture", Fn(Texture2D_get_blackTexture)},
    {"QuarnEngine.Texture2D::get_format", Fn(Texture2D_get_format)},
    {"QuarnEngine.Texture2D::get_mipmapCount", Fn(Texture2D_get_mipmapCount)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_SetPixel", Fn(Texture2D_SetPixel)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_GetPixel", Fn(Texture2D_GetPixel)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear", Fn(Texture2D_GetPixelBilinear)},
    {"QuarnEngine.Texture2D::SetPixels", Fn(Texture2D_SetPixels)},
    {"QuarnEngine.Texture2D::GetPixels", Fn(Texture2D_GetPixels)},
    {"QuarnEngine.Texture2D::SetAllPixels32", Fn(Texture2D_SetAllPixels32)},
    {"QuarnEngine.Texture2D::SetBlockOfPixels32", Fn(Texture2D_SetBlockOfPixels32)},
    {"QuarnEngine.Texture2D::GetPixels32", Fn(Texture2D_GetPixels32)},
    {"QuarnEngine.Texture2D::Apply", Fn(Texture2D_Apply)},
    {"QuarnEngine.Texture2D::Resize", Fn(Texture2D_Resize)},
    {"QuarnEngine.Texture2D::Internal_ResizeWH", Fn(Texture2D_Internal_ResizeWH)},
    {"QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels", Fn(Texture2D_ReadPixels)},
    {"QuarnEngine.Texture2D::GetRawTextureData", Fn(Texture2D_GetRawTextureData)},
    {"QuarnEngine.Texture2D::LoadRawTextureData_ImplArray", Fn(Texture2D_LoadRawTextureData_ImplArray)},
    {"QuarnEngine.Texture2D::LoadRawTextureData_ImplPointer", Fn(Texture2D_LoadRawTextureData_ImplPointer)},
    {"QuarnEngine.RenderTexture::Internal_CreateRenderTexture", Fn(RenderTexture_Internal_CreateRenderTexture)},
    {"QuarnEngine.RenderTexture::get_active", Fn(RenderTexture_get_active)},
    {"QuarnEngine.RenderTexture::set_active", Fn(RenderTexture_set_active)},
    {"QuarnEngine.RenderTexture::Internal_GetWidth", Fn(RenderTexture_GetWidth)},
    {"QuarnEngine.RenderTexture::Internal_SetWidth", Fn(RenderTexture_SetWidth)},
    {"QuarnEngine.RenderTexture::Internal_GetHeight", Fn(RenderTexture_GetHeight)},
    {"QuarnEngine.RenderTexture::Internal_SetHeight", Fn(RenderTexture_SetHeight)},
    {"QuarnEngine.RenderTexture::Internal_GetDimension", Fn(RenderTexture_GetDimension)},
    {"QuarnEngine.RenderTexture::Internal_SetDimension", Fn(RenderTexture_SetDimension)},
    {"QuarnEngine.RenderTexture::get_format", Fn(RenderTexture_get_format)},
    {"QuarnEngine.RenderTexture::set_format", Fn(RenderTexture_set_format)},
    {"QuarnEngine.RenderTexture::get_depth", Fn(RenderTexture_get_depth)},
    {"QuarnEngine.RenderTexture::set_depth", Fn(RenderTexture_set_depth)},
    {"QuarnEngine.RenderTexture::get_antiAliasing", Fn(RenderTexture_get_antiAliasing)},
    {"QuarnEngine.RenderTexture::set_antiAliasing", Fn(RenderTexture_set_antiAliasing)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_Create", Fn(RenderTexture_Create)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_IsCreated", Fn(RenderTexture_IsCreated)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_Release", Fn(RenderTexture_Release)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_DiscardContents", Fn(RenderTexture_DiscardContents)},
    {"QuarnEngine.RenderTexture::DiscardContents", Fn(RenderTexture_DiscardContentsSelective)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_MarkRestoreExpected", Fn(RenderTexture_MarkRestoreExpected)},
    {"QuarnEngine.RenderTexture::INTERNAL_CALL_GenerateMips", Fn(RenderTexture_GenerateMips)},
    {"QuarnEngine.RenderTexture::GetColorBuffer", Fn(RenderTexture_GetColorBuffer)},
    {"QuarnEngine.RenderTexture::GetDepthBuffer", Fn(RenderTexture_GetDepthBuffer)},
};
} // namespace

void RegisterTextureBindings()
{
    RegisterTable(kTextureCalls);
}

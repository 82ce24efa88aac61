/*
 * Keeps a render texture's description consistent before its surfaces exist, derives sizes and
 * capabilities from it, and passes its sampler settings to the device. Values arrive through
 * single setters, through a whole descriptor or through Transfer. The setters check a value on its
 * way in, while Transfer stores what it reads and leaves range repair to NormalizeLoadedFields.
 * The setters for size, formats, dimension and mips change nothing once a colour or depth surface
 * exists, because CreateWithSurfaces has by then turned those fields into surfaces. Size and mip
 * changes also refresh the texel size and mip count that ApplySettings later reads.
 */
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/textures/Image.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

TypeRecord RenderTexture::s_TypeRecord;

namespace
{
// Indexed directly by the colour format, so an index has to be checked against 0-27 first;
// GetRenderTextureFormatBytesPerPixel does that. A new format needs an entry here as well as wider
// range checks in SetColorFormat and NormalizeLoadedFields.
const int32_t kRenderTextureBytesPerTexel[28] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8, 16, 8, 4, 4, 2, 1, 16, 8, 4, 4, 4, 4, 4, 8, 2, 8, 4};
const int32_t kDepthBytesPerTexel[3] = {0, 2, 4};

bool IsDepthColorFormat(int32_t format)
{
    return format == 1 || format == 3;
}

void LogUnattached(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 1);
}

// The second ID is reserved when the texture is constructed, whether or not its depth will ever be
// sampled. A texture can be constructed before there is a device, in which case the ID comes from
// the global allocator.
TextureID NewSecondTextureID()
{
    GfxDevice* device = GetRealGfxDeviceUnchecked();
    return device != nullptr ? device->CreateTextureID() : CreateGlobalTextureID();
}

const char kUnsupportedDimension[] = "Setting unsupported RenderTexture dimension %d (only 2D, Cube, 3D, 2DArray, CubeArray are supported)";
} // namespace

int32_t GetRenderTextureFormatBytesPerPixel(int32_t format)
{
    // An out-of-range format costs 0 bytes instead of reading past the table. GetRuntimeMemorySize
    // relies on this when it passes -1 for a texture without colour storage.
    return format >= 0 && format < 28 ? kRenderTextureBytesPerTexel[format] : 0;
}

int32_t GetDepthFormatBytesPerPixel(int32_t depthFormat)
{
    return depthFormat >= 0 && depthFormat < 3 ? kDepthBytesPerTexel[depthFormat] : 0;
}

int64_t CalculateRenderTextureMemorySize(int32_t width, int32_t height, int32_t volumeDepth, int32_t colorFormat, int32_t depthFormat,
    int32_t dimension, bool useMipMap)
{
    // Widening the first factor makes the whole product 64-bit, so large sizes do not overflow
    // int. For 256 x 256, format 0 (4 bytes), 2D with mips and depth format 2: colour is 262144,
    // mips add 87381, depth adds 262144, together 611669.
    int64_t color = int64_t(width) * height * GetRenderTextureFormatBytesPerPixel(colorFormat);
    if (dimension == kTexDim3D || dimension == kTexDim2DArray || dimension == kTexDimCubeArray)
        color *= volumeDepth;
    else if (dimension == kTexDimCube)
        color *= 6;
    // Each mip level has a quarter of the texels of the one before, and 1/4 + 1/16 + ...
    // approaches 1/3, so a third of the base size stands for the whole chain.
    if (useMipMap)
        color += color / 3;
    return color + int64_t(width) * height * GetDepthFormatBytesPerPixel(depthFormat);
}

RenderTexture::RenderTexture(MemoryLabel label, CreationMode mode) : Texture(label, mode), m_SecondTextureID(NewSecondTextureID())
{
    // Render textures start with clamped wrapping on all three axes; loading or a later change of
    // the settings can replace it, but NormalizeLoadedFields forces it back for colour formats 1
    // and 3.
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = kTexWrapClamp;
}

RenderTexture::RenderTexture() : RenderTexture(kMemBaseObject, CreationMode::Default)
{
}

// Returns true when the caller must stop. Setters that compare with the current value do so before
// calling this, so setting an unchanged value on a created texture stays silent; SetWidth,
// SetHeight, SetColorFormat and SetMipMap have no such test and log even then.
bool RenderTexture::RefuseWhenCreated(const char* message) const
{
    if (!IsCreated())
        return false;
    LogMessage(message, 0, "", __LINE__, 1, GetInstanceID());
    return true;
}

void RenderTexture::UpdateTexelSizeAndMipCount(bool mipMap)
{
    // The count falls back to 1 before the early return, so a texture with a zero side never keeps
    // the mip count of its former size. The return itself avoids dividing by zero and leaves the
    // old texel size in place.
    m_MipCount = 1;
    if (m_Width == 0 || m_Height == 0)
        return;
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
    // Depth is passed as 1, so the volume depth of a 3D texture does not lengthen the mip chain.
    if (mipMap)
        m_MipCount = CalculateMipMapCount3D(m_Width, m_Height, 1);
}

int32_t RenderTexture::GetImageCount() const
{
    // For the array and volume dimensions the count is the volume depth as stored, with no factor
    // of six for cube arrays.
    if (m_Dimension == kTexDim3D || m_Dimension == kTexDim2DArray || m_Dimension == kTexDimCubeArray)
        return m_VolumeDepth;
    return m_Dimension == kTexDimCube ? 6 : 1;
}

RenderTextureDesc RenderTexture::GetRenderTextureDesc() const
{
    RenderTextureDesc desc;
    desc.width = m_Width;
    desc.height = m_Height;
    desc.antiAliasing = m_AntiAliasing;
    desc.volumeDepth = m_VolumeDepth;
    desc.bindMS = m_BindMS;
    desc.colorFormat = m_ColorFormat;
    desc.depthFormat = m_DepthFormat;
    desc.dimension = m_Dimension;
    desc.shadowSamplingMode = m_ShadowSamplingMode;
    desc.vrUsage = m_VRUsage;
    desc.flags = m_Flags;
    desc.memorylessMode = m_MemorylessMode;
    return desc;
}

// Setters -----------------------------------------------------------------------------

void RenderTexture::SetWidth(int32_t width)
{
    if (RefuseWhenCreated("Setting width of already created render texture is not supported!"))
        return;
    m_Width = width;
    // The mip count depends on both sides, so each size setter recomputes it; SetWidth followed by
    // SetHeight passes through a state with the new width and the old height.
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagUseMipMap) != 0);
}

void RenderTexture::SetHeight(int32_t height)
{
    if (RefuseWhenCreated("Setting height of already created render texture is not supported!"))
        return;
    m_Height = height;
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagUseMipMap) != 0);
}

void RenderTexture::SetVolumeDepth(int32_t depth)
{
    if (depth == m_VolumeDepth || RefuseWhenCreated("Setting volume depth of already created render texture is not supported!"))
        return;
    m_VolumeDepth = depth;
}

void RenderTexture::SetAntiAliasing(int32_t samples)
{
    // Only the lower bound is checked here. A count such as 64 is stored as given, and
    // ValidateSampleCount limits it to 32 when the surfaces are made.
    if (samples < 1)
    {
        LogMessage("Invalid antiAliasing value (must be at least 1)", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    if (samples == m_AntiAliasing || RefuseWhenCreated("Setting anti-aliasing of already created render texture is not supported!"))
        return;
    m_AntiAliasing = samples;
}

void RenderTexture::SetBindTextureMS(bool bind)
{
    // Turning the binding on depends on the current dimension, so a caller changing both has to
    // set the dimension first. Turning it off is accepted for every dimension.
    if (bind && m_Dimension != kTexDim2D)
    {
        LogMessage("Invalid operation for this texture type", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    if (int32_t(bind) == m_BindMS || RefuseWhenCreated("Setting bind as Texture2DMS of already created render texture is not supported!"))
        return;
    m_BindMS = bind ? 1 : 0;
}

void RenderTexture::SetColorFormat(int32_t format)
{
    // Format 7 is replaced by the device's default while setting, so the getter reports the real
    // format. Without a device 7 stays stored and is resolved at creation; 9 is kept as 9 here and
    // also resolved at creation.
    if (format == 7)
        if (GfxDevice* device = GetGfxDevice())
            format = device->GetDefaultRenderTextureFormat();
    // The unsigned cast catches negative values with the same comparison: -1 becomes 4294967295,
    // which is above 27.
    if (uint32_t(format) > 27)
    {
        LogUnattached("Invalid RenderTextureFormat!");
        return;
    }
    if (RefuseWhenCreated("Setting color format of already created render texture is not supported!"))
        return;
    m_ColorFormat = format;
    // Depth formats and eye textures are sampled without anisotropic filtering. The eye flag has
    // to be set before the format for this to take effect here, though ApplySettings repeats the
    // rule.
    if (IsDepthColorFormat(format) || (m_Flags & kRTFlagEyeTexture) != 0)
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetDepthFormat(int32_t format)
{
    if (uint32_t(format) > 2)
    {
        LogUnattached("Invalid DepthBufferFormat!");
        return;
    }
    if (format == m_DepthFormat || RefuseWhenCreated("Setting depth format of already created render texture is not supported!"))
        return;
    m_DepthFormat = format;
}

void RenderTexture::SetDimension(int32_t dimension)
{
    if (dimension < kTexDim2D || dimension > kTexDimCubeArray)
    {
        LogMessage(FormatString(kUnsupportedDimension, dimension).c_str(), 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    if (dimension == m_Dimension || RefuseWhenCreated("Setting dimension of already created render texture is not supported!"))
        return;
    m_Dimension = dimension;
}

bool RenderTexture::ClampMipMapToCaps(bool mipMap) const
{
    // The device can only take mips away, never add them. The answer depends on the current
    // dimension, which may change after SetMipMap, so creation and the memory estimate ask again
    // instead of relying on the stored flag.
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasMipMappedRenderTextures || (m_Dimension == kTexDim3D && caps.forbidsMipMapped3DRenderTextures))
        return false;
    return mipMap;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (RefuseWhenCreated("Setting mipmap mode of already created render texture is not supported!"))
        return;
    SetFlag(kRTFlagUseMipMap, ClampMipMapToCaps(mipMap));
    // Reads the flag back rather than using the argument, because the capability check may have
    // turned a request for mips into none.
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagUseMipMap) != 0);
}

void RenderTexture::SetAutoGenerateMips(bool generate)
{
    if (generate == ((m_Flags & kRTFlagAutoGenerateMips) != 0)
        || RefuseWhenCreated("Setting mipmap generation of already created render texture is not supported!"))
        return;
    SetFlag(kRTFlagAutoGenerateMips, generate);
}

void RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    if (sRGB == ((m_Flags & kRTFlagSRGB) != 0) || RefuseWhenCreated("Setting sRGB mode of already created render texture is not supported!"))
        return;
    SetFlag(kRTFlagSRGB, sRGB);
}

void RenderTexture::SetVRUsage(int32_t usage)
{
    if (usage == m_VRUsage || RefuseWhenCreated("Setting XR usage of already created render texture is not supported!"))
        return;
    m_VRUsage = usage;
}

void RenderTexture::SetEyeTexture(bool eyeTexture)
{
    if (eyeTexture == ((m_Flags & kRTFlagEyeTexture) != 0)
        || RefuseWhenCreated("Setting eye texture of already created render texture is not supported!"))
        return;
    SetFlag(kRTFlagEyeTexture, eyeTexture);
}

void RenderTexture::SetAllocateWithVRDevice(bool color, bool depth)
{
    // The two halves are independent: an unchanged colour choice does not stop the depth choice
    // from being stored, and on a created texture two changes log two errors.
    if (color != m_AllocateColorWithVRDevice
        && !RefuseWhenCreated("Setting allocate color with VR device of already created render texture is not supported!"))
        m_AllocateColorWithVRDevice = color;
    if (depth != m_AllocateDepthWithVRDevice
        && !RefuseWhenCreated("Setting allocate depth with VR device of already created render texture is not supported!"))
        m_AllocateDepthWithVRDevice = depth;
}

void RenderTexture::SetEnableRandomWrite(bool enable)
{
    if (enable == ((m_Flags & kRTFlagEnableRandomWrite) != 0)
        || RefuseWhenCreated("Setting random write mode of already created render texture is not supported!"))
        return;
    SetFlag(kRTFlagEnableRandomWrite, enable);
}

void RenderTexture::SetUseDynamicScale(bool enable)
{
    if (enable == ((m_Flags & kRTFlagDynamicScale) != 0)
        || RefuseWhenCreated("Setting dynamic scaling of already created render texture is not supported!"))
        return;
    SetFlag(kRTFlagDynamicScale, enable);
}

void RenderTexture::SetMemorylessMode(uint32_t mode)
{
    if (mode == m_MemorylessMode || RefuseWhenCreated("Setting memoryless of already created render texture is not supported!"))
        return;
    m_MemorylessMode = mode;
}

void RenderTexture::SetShadowSamplingMode(int32_t mode)
{
    // Only colour format 3 has a comparison mode; for other formats the call is ignored without a
    // message. This setter also works on a created texture, which is why it pushes the settings to
    // the device at once.
    if (m_ColorFormat != 3 || mode == m_ShadowSamplingMode)
        return;
    m_ShadowSamplingMode = mode;
    ApplySettings();
}

// Refuses the descriptor as a whole once surfaces exist, so the setters called below do not each
// log the same refusal. The order of the calls matters, since some setters read fields that others
// write.
void RenderTexture::SetRenderTextureDesc(const RenderTextureDesc& desc)
{
    if (RefuseWhenCreated("Setting render texture desc of already created render texture is not supported!"))
        return;
    // Field by field through the setters' checks: a value a setter refuses keeps the
    // previous one, so no table is ever indexed by an unchecked field.
    m_VolumeDepth = desc.volumeDepth;
    m_VRUsage = desc.vrUsage;
    m_MemorylessMode = desc.memorylessMode;
    // These three flags keep their old values in the bulk copy and are applied one by one below.
    // The mip flag needs that most, as it has to pass the capability check. The remaining flags
    // must be in place before SetColorFormat, which reads the eye texture flag.
    const uint32_t checkedFlags = kRTFlagUseMipMap | kRTFlagSRGB | kRTFlagDepthTextureWithMSAA;
    m_Flags = (desc.flags & ~checkedFlags) | (m_Flags & checkedFlags);
    SetWidth(desc.width);
    SetHeight(desc.height);
    SetColorFormat(desc.colorFormat);
    SetDepthFormat(desc.depthFormat);
    SetMipMap((desc.flags & kRTFlagUseMipMap) != 0);
    SetFlag(kRTFlagSRGB, (desc.flags & kRTFlagSRGB) != 0);
    SetFlag(kRTFlagDepthTextureWithMSAA, (desc.flags & kRTFlagDepthTextureWithMSAA) != 0);
    SetAntiAliasing(desc.antiAliasing);
    SetDimension(desc.dimension);
    // Comes after SetDimension because the multisampled binding is accepted for 2D only: going
    // from a cube to a 2D texture with bindMS 1 would be refused the other way round.
    SetBindTextureMS(desc.bindMS != 0);
    // Tests the format that was actually stored, not the one in the descriptor, since
    // SetColorFormat may have refused it. No device update is needed, as creation applies the
    // settings.
    if (m_ColorFormat == 3)
        m_ShadowSamplingMode = desc.shadowSamplingMode;
}

void RenderTexture::SetRenderTextureDescFromScript(const RenderTextureDesc& desc)
{
    SetRenderTextureDesc(desc);
    m_Flags |= kRTFlagScriptCreated;
}

// Derived values -------------------------------------------------------------------

bool RenderTexture::IsSRGBEffective() const
{
    // The sRGB flag has an effect only in linear colour space, and not for the device's default
    // HDR format. Without a device the format cannot be compared, so the flag and colour space
    // decide alone.
    if ((m_Flags & kRTFlagSRGB) == 0 || GetActiveColorSpace() != kLinearColorSpace)
        return false;
    GfxDevice* device = GetGfxDevice();
    return device == nullptr || m_ColorFormat != device->GetDefaultHDRRenderTextureFormat();
}

bool RenderTexture::IsProjectionFlipped() const
{
    // Flipping needs both the texture's own flag and a device that does not use OpenGL texture
    // coordinates; on an OpenGL-style device the flag has no effect.
    return (m_Flags & kRTFlagProjectionFlip) != 0 && !GetGraphicsCaps().usesOpenGLTextureCoords;
}

bool RenderTexture::SupportsStencil(const RenderTexture* texture)
{
    if (texture != nullptr)
        return texture->m_DepthFormat == 2;
    GfxDevice* device = GetGfxDevice();
    const RenderSurfaceBase* depth = device != nullptr ? device->GetBackBufferDepthSurface() : nullptr;
    // The surface record keeps no depth format: the back buffers this player opens
    // carry 24-bit depth with stencil whenever they have depth.
    return depth != nullptr;
}

size_t RenderTexture::GetRuntimeMemorySize() const
{
    // Uses the mips the device would really allocate, not merely those requested.
    const bool mips = ClampMipMapToCaps((m_Flags & kRTFlagUseMipMap) != 0);
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Depth-only targets keep no colour storage on devices that say so.
    const bool noColor =
        (m_ColorFormat == 1 && caps.depthRenderTexturesHaveNoColor) || (m_ColorFormat == 3 && caps.shadowMapRenderTexturesHaveNoColor);
    // Format -1 lies outside the table and so counts as 0 bytes per texel, leaving just the depth
    // part of the sum.
    const int64_t size = CalculateRenderTextureMemorySize(m_Width, m_Height, m_VolumeDepth, noColor ? -1 : m_ColorFormat, m_DepthFormat,
        m_Dimension, mips);
    // Scales by the requested sample count, not the one ValidateSampleCount settles on. For 256 x
    // 256 with format 0, depth format 2, no mips and 4 samples this gives 524288 * 4 = 2097152
    // bytes.
    return size_t(size * (m_AntiAliasing > 0 ? m_AntiAliasing : 1));
}

void RenderTexture::ApplySettings()
{
    // The anisotropy and filter limits have to be in the settings before Apply hands them over.
    // They overwrite the stored values, so they remain after the call.
    if (IsDepthColorFormat(m_ColorFormat) || m_DepthHasTextureID || (m_Flags & kRTFlagEyeTexture) != 0)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.ClampFilterForRenderTextureFormat(m_ColorFormat);
    // A power of two shares no bit with its predecessor: 256 & 255 is 0, while 300 & 299 is 296,
    // so a 300-wide texture counts as non-power-of-two.
    const bool nonPowerOfTwo = !((m_Width & (m_Width - 1)) == 0 && (m_Height & (m_Height - 1)) == 0);
    const int32_t colorSpace = GetActiveTextureColorSpace();
    m_TextureSettings.Apply(m_TexID, GetDimension(), m_MipCount > 1, colorSpace, GetDepthCompareMode(), nonPowerOfTwo);
    // A sampled depth surface has its own texture ID and needs the same settings applied again, or
    // it would keep the ID's previous sampler state.
    if (m_DepthHasTextureID)
        m_TextureSettings.Apply(m_SecondTextureID, GetDimension(), m_MipCount > 1, colorSpace, GetDepthCompareMode(), nonPowerOfTwo);
}

void RenderTexture::NormalizeLoadedFields()
{
    // Sizes and sample counts are corrected silently, while a bad format or dimension is also
    // logged. The limit of 32 samples matches the one in ValidateSampleCount.
    m_Width = m_Width < 1 ? 1 : m_Width;
    m_Height = m_Height < 1 ? 1 : m_Height;
    m_VolumeDepth = m_VolumeDepth < 1 ? 1 : m_VolumeDepth;
    m_AntiAliasing = m_AntiAliasing < 1 ? 1 : (m_AntiAliasing > 32 ? 32 : m_AntiAliasing);
    // Loaded values never met the setters: out-of-range ones index tables later.
    if (uint32_t(m_ColorFormat) > 27)
    {
        LogUnattached("Invalid RenderTextureFormat!");
        m_ColorFormat = 0;
    }
    if (uint32_t(m_DepthFormat) > 2)
    {
        LogUnattached("Invalid DepthBufferFormat!");
        m_DepthFormat = 2;
    }
    if (m_Dimension < kTexDim2D || m_Dimension > kTexDimCubeArray)
    {
        LogMessage(FormatString(kUnsupportedDimension, m_Dimension).c_str(), 0, "", __LINE__, 1, GetInstanceID());
        m_Dimension = kTexDim2D;
    }
    if (IsDepthColorFormat(m_ColorFormat))
    {
        m_Flags &= ~kRTFlagUseMipMap;
        m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = kTexWrapClamp;
    }
    // Runs after the width and dimension have been repaired, so the copied side is at least 1.
    // CreateWithSurfaces refuses a cube whose sides differ.
    if (m_Dimension == kTexDimCube)
        m_Height = m_Width;
}

// Serialization -----------------------------------------------------------------

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_AntiAliasing, "m_AntiAliasing");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    // Four of the flags are stored as separate bools; the other flags are not written, and reading
    // leaves them as they were. The locals start from the current flags so that writing sees the
    // real values.
    bool mipMap = (m_Flags & kRTFlagUseMipMap) != 0;
    bool generateMips = (m_Flags & kRTFlagAutoGenerateMips) != 0;
    bool sRGB = (m_Flags & kRTFlagSRGB) != 0;
    bool dynamicScale = (m_Flags & kRTFlagDynamicScale) != 0;
    bool bindMS = m_BindMS != 0;
    transfer.Transfer(mipMap, "m_MipMap");
    transfer.Transfer(generateMips, "m_GenerateMips");
    transfer.Transfer(sRGB, "m_SRGB");
    transfer.Transfer(dynamicScale, "m_UseDynamicScale");
    transfer.Transfer(bindMS, "m_BindMS");
    // Five one-byte values come before this point. Reader and writer must pad at the same place,
    // so a field added among them belongs before this call.
    transfer.Align();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_Dimension, "m_Dimension");
    transfer.Transfer(m_VolumeDepth, "m_VolumeDepth");
    if constexpr (TransferFunction::IsReading())
    {
        // Stored bytes may hold any value: read them as bytes, not as bools.
        const auto byte = [](const bool& stored) {
            // Copying the byte avoids evaluating a bool that holds something other than 0 or 1,
            // which is undefined behaviour in C++; a stored 2 simply counts as non-zero.
            uint8_t value = 0;
            memcpy(&value, &stored, 1);
            return value;
        };
        SetFlag(kRTFlagUseMipMap, byte(mipMap) != 0);
        SetFlag(kRTFlagAutoGenerateMips, byte(generateMips) != 0);
        SetFlag(kRTFlagSRGB, byte(sRGB) != 0);
        SetFlag(kRTFlagDynamicScale, byte(dynamicScale) != 0);
        m_BindMS = byte(bindMS);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)

// CustomRenderTexture's transfers run these first.
template void RenderTexture::Transfer(DirectWriteTransfer&);
// The template's body is visible only in this source file, so a transfer type used from another
// one has to be instantiated here or the program will not link.
template void RenderTexture::Transfer(DirectReadTransfer&);
template void RenderTexture::Transfer(PPtrRemapTransfer&);
template void RenderTexture::Transfer(TypeTreeGenerateTransfer&);
template void RenderTexture::Transfer(TypeTreeReadTransfer&);

void RegisterRenderTextureType()
{
    // Built on the first call only. Being static, the record keeps its address after the function
    // returns.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &RenderTexture::s_TypeRecord, &Texture::s_TypeRecord, "RenderTexture", "", 84, int32_t(sizeof(RenderTexture)), false, false);
    s_Info.factory = ProduceObjectOfClass<RenderTexture>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}

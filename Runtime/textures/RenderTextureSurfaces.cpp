// A render texture's device surfaces: creation against the device's capabilities,
// destruction, resolve, mips, discards and grabs.
#include "Runtime/textures/RenderTexture.h"

#include "Runtime/textures/TextureHooks.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// Zero has to be excluded explicitly, because 0 & -1 is 0 and would pass the bit test; negative
// sides are excluded with it.
bool IsPowerOfTwoSide(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The device's format for a render-texture format: 7 and 9 stand for its defaults.
int32_t DeviceColorFormat(const GfxDevice& device, int32_t format)
{
    // A 7 can still arrive here although SetColorFormat replaces it: it may have been loaded, or
    // set while there was no device.
    if (format == 7)
        return device.GetDefaultRenderTextureFormat();
    if (format == 9)
        return device.GetDefaultHDRRenderTextureFormat();
    return format;
}

// A template surface is wrapped when it exists and has storage.
bool IsUsableTemplate(const RenderSurfaceBase* surface)
{
    return surface != nullptr && (surface->flags & kSurfaceCreateNoStorage) == 0;
}
} // namespace

int ValidateSampleCount(int samples, bool sRGB, int colorFormat, int depthFormat, int dimension)
{
    // The clamp also keeps the shift below within the 64 bits of the mask.
    samples = std::clamp(samples, 1, 32);
    if (depthFormat == 0)
        return samples;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasMultisampledRenderTextures || (dimension != kTexDim2D && dimension != kTexDim2DArray)
        || (dimension == kTexDim2DArray && !caps.hasMultisampled2DArrayRenderTextures))
        return 1;
    // Rejects formats outside the capability tables before they are used as indices. Callers pass
    // a format already resolved by DeviceColorFormat.
    if (colorFormat < 0 || colorFormat >= kRenderTextureFormatCount || depthFormat < 0 || depthFormat > 2)
        return 1;
    // Bit n of a mask means that n samples are supported, and the AND leaves the counts that
    // colour and depth share. With bits 1, 2 and 4 set, a request for 8 steps down through 7, 6
    // and 5 to 4. The loop ends at 1 even when no bit matches.
    const uint64_t supported = caps.renderTextureSampleCounts[sRGB ? 1 : 0][colorFormat] & caps.depthSampleCounts[depthFormat];
    while (samples > 1 && ((supported >> samples) & 1) == 0)
        --samples;
    return samples;
}

bool RenderTexture::Create()
{
    return CreateWithSurfaces(nullptr, nullptr);
}

RenderTexture* RenderTexture::CreateIfNeeded(RenderTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    if (!texture->IsCreated())
        texture->Create();
    // Judges by the surfaces rather than by Create's result, so a texture that was created earlier
    // and one created just now take the same path.
    return texture->IsCreated() ? texture : nullptr;
}

// Works in four stages: checks that can refuse, adjustments of fields the device cannot honour,
// choice of which surface carries the texture's ID, then creation and registration. No surface
// exists before the checks are over, so a refusal has nothing to release. A size that was halved
// stays halved even if a later check refuses.
bool RenderTexture::CreateWithSurfaces(RenderSurfaceBase* colorTemplate, RenderSurfaceBase* depthTemplate)
{
    if (IsCreated())
        return true;
    const GraphicsCaps& caps = GetGraphicsCaps();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    const auto fail = [this](const char* message) {
        LogMessage(message, 0, "", __LINE__, 1, GetInstanceID());
        return false;
    };

    if (m_Width < 1 || m_Height < 1)
        return fail("RenderTexture.Create failed: width & height must be larger than 0");
    // Computed once and still valid after the halving below, since half of a power of two above 4
    // is again a power of two.
    bool powerOfTwo = IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height);
    if (m_Dimension == kTexDimCube && (!powerOfTwo || m_Width != m_Height))
        return fail("RenderTexture.Create failed: cube maps must be power of two and width must match height");
    if (!device->IsRenderTargetSizeSupported(m_Width, m_Height))
    {
        if (!powerOfTwo)
            return fail("RenderTexture.Create failed: requested size is too large.");
        if (caps.maxRenderTextureSize < 4)
            return fail(FormatString("RenderTexture.Create failed: maxRenderTextureSize(%d) is too small", caps.maxRenderTextureSize).c_str());
        // Halve while the device refuses; a device refusing even 4 x 4 ends it.
        while (!device->IsRenderTargetSizeSupported(m_Width, m_Height))
        {
            // Both sides shrink together until one reaches 4. If the device takes at most 4096,
            // then 16384 x 1024 becomes 8192 x 512 and then 4096 x 256. A side that starts at 4 or
            // less is left alone while the other goes on shrinking.
            if (m_Width <= 4 && m_Height <= 4)
                return fail("RenderTexture.Create failed: requested size is too large.");
            if (m_Width > 4)
                m_Width /= 2;
            if (m_Height > 4)
                m_Height /= 2;
            // The size is written directly rather than through SetWidth and SetHeight, so the
            // texel size and mip count must be refreshed by hand.
            UpdateTexelSizeAndMipCount((m_Flags & kRTFlagUseMipMap) != 0);
        }
    }
    // The range test comes first because the format indexes the capability table; the unsigned
    // cast covers negative values. The stored format is tested here, before 7 and 9 are resolved.
    if (uint32_t(m_ColorFormat) >= uint32_t(kRenderTextureFormatCount) || !caps.supportsRenderTextureFormat[m_ColorFormat])
        return fail(FormatString("RenderTexture.Create failed: format unsupported - %d.", m_ColorFormat).c_str());
    const bool randomWrite = (m_Flags & kRTFlagEnableRandomWrite) != 0;
    if (caps.checksRandomWriteFormats && randomWrite && !caps.supportsRandomWriteOnRenderTextureFormat[m_ColorFormat])
        return fail(FormatString("RenderTexture.Create failed: format unsupported for random writes - %d.", m_ColorFormat).c_str());
    // A support level of 0 refuses such sizes altogether. Any level other than 2 accepts them but
    // drops the mips further down.
    if (!powerOfTwo && caps.npotRenderTextureSupport == 0)
        return fail("RenderTexture.Create failed: non-power-of-two sizes not supported.");
    const bool depthColorFormat = m_ColorFormat == 1 || m_ColorFormat == 3;
    if (m_Dimension == kTexDimCube && (!caps.hasRenderToCubemap || (depthColorFormat && !caps.hasRenderToDepthCubemap)))
        return fail("RenderTexture.Create failed: cubemap not supported.");
    // A device that cannot render into 3D textures may still create one for random writes, since
    // shaders then fill it without binding it as a target.
    if (m_Dimension == kTexDim3D && (!caps.has3DTextures || (!caps.hasRenderTo3DTexture && !randomWrite)))
        return fail("RenderTexture.Create failed: volume texture not supported.");
    if (m_Dimension == kTexDim2DArray && !caps.has2DArrayTextures)
        return fail("RenderTexture.Create failed: 2DArray textures are not supported.");
    if (m_Dimension == kTexDimCubeArray && !caps.hasCubeArrayTextures)
        return fail("RenderTexture.Create failed: CubeArray textures are not supported.");

    // After these two branches the memoryless colour bit survives only on a texture with neither
    // random write nor multisampling. Dropping it for random write is reported, dropping it for
    // multisampling is silent.
    if (randomWrite && (m_MemorylessMode & kRTMemorylessColor) != 0)
    {
        LogMessage("RenderTexture.Create: enableRandomWrite and RenderTextureMemoryless.Color are not compatible, excluding "
                   "RenderTextureMemoryles.Color.",
            0, "", __LINE__, 0x200, GetInstanceID());
        m_MemorylessMode &= ~uint32_t(kRTMemorylessColor);
    }
    else if (!randomWrite && m_AntiAliasing > 1)
        m_MemorylessMode &= ~uint32_t(kRTMemorylessColor);
    // Memoryless multisampling means something only when there are several samples and the device
    // offers it, so the bit is cleared otherwise.
    if (m_AntiAliasing <= 1 || !caps.hasMemorylessMSAA)
        m_MemorylessMode &= ~uint32_t(kRTMemorylessMSAA);

    const bool depthOnly =
        (m_ColorFormat == 1 && caps.depthRenderTexturesHaveNoColor) || (m_ColorFormat == 3 && caps.shadowMapRenderTexturesHaveNoColor);
    // For a depth-only texture the depth surface is the only one with storage, so it cannot go
    // without a depth format. This must precede ValidateSampleCount, which skips the device's
    // sample limits when the depth format is 0.
    if (depthOnly && m_DepthFormat == 0)
    {
        LogMessage("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. Changing to a 16 bit depth buffer.",
            0, "", __LINE__, 0x200, GetInstanceID());
        m_DepthFormat = 1;
    }
    // Only the local value is lowered; the flag stays as requested, so a later creation with a
    // different size or device can still have mips.
    bool mipMap = ClampMipMapToCaps((m_Flags & kRTFlagUseMipMap) != 0);
    if (!powerOfTwo && caps.npotRenderTextureSupport != 2)
        mipMap = false;

    // The resolved format, not the stored one, is used for the sample lookup and the surfaces. The
    // stored field keeps 7 or 9, so the next creation resolves it again.
    const int32_t colorFormat = DeviceColorFormat(*device, m_ColorFormat);
    const bool sRGB = IsSRGBEffective();
    const int samples = ValidateSampleCount(m_AntiAliasing, sRGB, colorFormat, m_DepthFormat, m_Dimension);
    // The multisampled colour surface itself is sampled (no resolve of its own).
    bool colorIsTexture = false;
    // Uses the validated count: a texture asking for 4 samples on a device that allows 1 keeps its
    // mips and takes the single-sample path.
    if (samples > 1)
    {
        mipMap = false;
        colorIsTexture = m_BindMS != 0 || (m_Dimension == kTexDim2D && caps.hasImplicitResolve2D)
            || (m_Dimension == kTexDim2DArray && caps.hasImplicitResolve2DArray);
    }

    // Decides which surface shaders see under m_TexID: the depth surface of a depth-only texture,
    // the colour surface when it can be sampled itself, or else the resolved surface. An ID left
    // at 0 means that the surface is not sampled through this texture.
    TextureID colorID = 0;
    TextureID resolveID = 0;
    TextureID depthID = 0;
    m_DepthHasTextureID = false;
    if (depthOnly)
    {
        // A multisampled depth-only surface gets the ID only if it is bound as multisampled or its
        // flag allows it; otherwise no surface of the texture carries an ID.
        if (samples <= 1 || m_BindMS != 0 || (m_Flags & kRTFlagDepthTextureWithMSAA) != 0)
            depthID = m_TexID;
    }
    else
    {
        if (colorIsTexture || samples <= 1)
            colorID = m_TexID;
        else
            resolveID = m_TexID;
        // Next to a colour surface, depth is sampled under the second ID. That covers
        // single-sampled 2D and 2D array textures, multisampled arrays for VR whose colour is
        // sampled directly, and anything that asks through the depth texture flag.
        const bool sampledDepth = (m_Dimension == kTexDim2D && samples <= 1)
            || (m_Dimension == kTexDim2DArray && (samples <= 1 || (m_VRUsage != 0 && colorIsTexture)))
            || (m_Flags & kRTFlagDepthTexture) != 0;
        if (m_DepthFormat != 0 && caps.canSampleDepthSurfaces && sampledDepth)
        {
            depthID = m_SecondTextureID;
            m_DepthHasTextureID = true;
        }
    }

    const bool dynamicScale = (m_Flags & kRTFlagDynamicScale) != 0 && IsDynamicResolutionSupported();
    uint32_t colorFlags = 0;
    if (mipMap)
        colorFlags |= kSurfaceCreateMipmap;
    if ((m_Flags & kRTFlagAutoGenerateMips) != 0)
        colorFlags |= kSurfaceCreateAutoGenerateMips;
    if (sRGB)
        colorFlags |= kSurfaceCreateSRGB;
    if (randomWrite)
        colorFlags |= kSurfaceCreateRandomWrite;
    if ((m_Flags & kRTFlagProjectionFlip) == 0)
        colorFlags |= kSurfaceCreateNoFlip;
    if ((m_MemorylessMode & (kRTMemorylessColor | kRTMemorylessMSAA)) != 0)
        colorFlags |= kSurfaceCreateMemoryless;
    if (dynamicScale)
        colorFlags |= kSurfaceCreateDynamicScale;
    // A depth-only texture still gets a colour surface, just one without storage, because creation
    // counts as failed further down unless both colour and depth surfaces exist.
    if ((colorID == 0 && samples <= 1) || depthOnly)
        colorFlags |= kSurfaceCreateNoStorage;
    if (m_AllocateColorWithVRDevice)
        colorFlags |= kSurfaceCreateAllocatedByVRDevice;
    if (m_VRUsage != 0)
        colorFlags |= kSurfaceCreateVRUsage;
    if (m_BindMS != 0)
        colorFlags |= kSurfaceCreateMultisampledTexture;

    // A usable template keeps its own storage and is wrapped under this texture's ID. A template
    // without storage is ignored and a surface is created as usual.
    if (IsUsableTemplate(colorTemplate))
        m_ColorSurface = CloneRenderSurfaceWithTextureID(*device, colorID, colorTemplate);
    else
        m_ColorSurface =
            device->CreateRenderColorSurface(colorID, m_Width, m_Height, samples, m_VolumeDepth, m_Dimension, colorFormat, colorFlags);
    // A separate resolved surface is needed only when the colour is multisampled and shaders
    // cannot sample it directly. It is made with one sample and otherwise the same size, format
    // and flags as the colour surface.
    if (!colorIsTexture && samples > 1 && (m_Flags & kRTFlagNoResolveSurface) == 0 && m_BindMS == 0)
        m_ResolvedColorSurface =
            device->CreateRenderColorSurface(resolveID, m_Width, m_Height, 1, m_VolumeDepth, m_Dimension, colorFormat, colorFlags);

    uint32_t depthFlags = 0;
    if (m_ColorFormat == 3)
    {
        // Every creation of a format 3 texture starts with mode 0, whatever was stored before. A
        // different mode has to be set through SetShadowSamplingMode afterwards.
        m_ShadowSamplingMode = 0;
        depthFlags |= kSurfaceCreateShadowMap;
    }
    if ((m_Flags & kRTFlagDepthSurfaceOption) != 0)
        depthFlags |= kSurfaceCreateDepthOption;
    if ((m_Flags & kRTFlagProjectionFlip) == 0)
        depthFlags |= kSurfaceCreateNoFlip;
    if ((m_MemorylessMode & kRTMemorylessDepth) != 0)
        depthFlags |= kSurfaceCreateMemoryless;
    if (dynamicScale)
        depthFlags |= kSurfaceCreateDynamicScale;
    // A texture without depth still gets a depth surface object, marked as having no depth, so the
    // rest of the class can count on both surfaces being there.
    if (m_DepthFormat == 0)
    {
        depthFlags |= kSurfaceCreateNoDepth;
        if (depthID == 0)
            depthFlags |= kSurfaceCreateNoStorage;
    }
    if (m_VRUsage != 0)
    {
        depthFlags |= kSurfaceCreateVRUsage;
        if (m_AllocateDepthWithVRDevice)
            depthFlags |= kSurfaceCreateAllocatedByVRDevice;
    }
    // Reset first, because the texture may have been created before with other options.
    // IsSecondaryBindMultisampled reports this value for the second texture ID.
    m_DepthIsMultisampledTexture = false;
    if (m_BindMS != 0 || ((m_Flags & kRTFlagDepthTexture) != 0 && samples > 1))
    {
        depthFlags |= kSurfaceCreateMultisampledTexture;
        m_DepthIsMultisampledTexture = true;
    }
    if (IsUsableTemplate(depthTemplate))
        m_DepthSurface = CloneRenderSurfaceWithTextureID(*device, depthID, depthTemplate);
    else
        m_DepthSurface =
            device->CreateRenderDepthSurface(depthID, m_Width, m_Height, samples, m_VolumeDepth, m_Dimension, m_DepthFormat, depthFlags);

    // Colour and depth must both exist. The resolved surface is not part of this test, and the
    // methods that use it check it for null.
    if (m_ColorSurface == nullptr || m_DepthSurface == nullptr)
    {
        LogMessage("RenderTexture.Create failed", 0, "", __LINE__, 1, GetInstanceID());
        // Releases whichever surface was made. The memory has not been accounted yet, so
        // m_AccountedMemory is 0 and the statistics do not change.
        DestroySurfaces();
        return false;
    }

    // Stored so that DestroySurfaces subtracts exactly what was added here, even if an answer that
    // GetRuntimeMemorySize depends on has changed by then. It is computed after the halving and
    // the added depth buffer, so it reflects the final fields.
    m_AccountedMemory = int64_t(GetRuntimeMemorySize());
    device->GetFrameStats().renderTextureBytes += m_AccountedMemory;
    TextureIdMap::Insert(m_TexID, this);
    if (m_DepthHasTextureID)
        TextureIdMap::Insert(m_SecondTextureID, this);
    device->SetRenderSurfaceName(m_ColorSurface, GetName());
    device->SetRenderSurfaceName(m_DepthSurface, GetName());
    // The map leads from a surface back to its texture. The resolved surface is not entered, so it
    // cannot be used to find the texture this way.
    RenderTextureSurfaceMap::Insert(m_ColorSurface, this);
    RenderTextureSurfaceMap::Insert(m_DepthSurface, this);
    // Stores the colour space without touching the device, because ApplySettings does that shortly
    // after. The mip count must be updated in between, since ApplySettings reads it.
    SetStoredColorSpaceNoApply(sRGB ? 1 : 0);
    // Passes the lowered value rather than the flag, so a multisampled texture reports one level
    // even when mips were requested.
    UpdateTexelSizeAndMipCount(mipMap);
    ApplySettings();
    return true;
}

void RenderTexture::DestroySurfaces()
{
    // Makes repeated calls harmless: a second one finds no surfaces and does not subtract the
    // memory again.
    if (!IsCreated())
        return;
    // The map entries go before the surfaces do, so a lookup cannot lead from a destroyed surface
    // to this texture.
    RenderTextureSurfaceMap::Erase(m_ColorSurface);
    RenderTextureSurfaceMap::Erase(m_DepthSurface);
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
        device->GetFrameStats().renderTextureBytes -= m_AccountedMemory;
    m_AccountedMemory = 0;
    // Cameras drawing into a surface, or into this texture, let go of it first.
    const auto released = GetTextureHooks().renderSurfaceReleased;
    // For each surface the hook runs while the surface still exists, and only then does the device
    // destroy it. The pointer is cleared even without a device, so the texture counts as not
    // created afterwards.
    for (RenderSurfaceBase** surface : {&m_ColorSurface, &m_ResolvedColorSurface, &m_DepthSurface})
    {
        if (*surface == nullptr)
            continue;
        if (released != nullptr)
            released(*surface, this);
        if (device != nullptr)
            device->DestroyRenderSurface(*surface);
        *surface = nullptr;
    }
}

void RenderTexture::ResolveAntiAliasedSurface(RenderTexture* target)
{
    GfxDevice* device = GetGfxDevice();
    // Does nothing unless both textures hold a colour surface; the target is not created on
    // demand.
    if (device == nullptr || target == nullptr || target->m_ColorSurface == nullptr || m_ColorSurface == nullptr)
        return;
    device->ResolveColorSurface(m_ColorSurface, target->m_ColorSurface, 0);
}

void RenderTexture::ResolveToOwnSurface()
{
    GfxDevice* device = GetGfxDevice();
    // The resolved surface is created after the colour surface and destroyed together with it, so
    // testing this one is enough.
    if (device != nullptr && m_ResolvedColorSurface != nullptr)
        device->ResolveColorSurface(m_ColorSurface, m_ResolvedColorSurface, 0);
}

void RenderTexture::GenerateMips()
{
    // The lambda returns nothing, which lets each check below log and leave in a single return
    // statement.
    const auto fail = [this](const char* message) { LogMessage(message, 0, "", __LINE__, 1, GetInstanceID()); };
    if (m_ColorSurface == nullptr)
        return fail("RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does not have a color surface.");
    if ((m_Flags & kRTFlagUseMipMap) == 0)
        return fail("RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap to true).");
    if ((m_Flags & kRTFlagAutoGenerateMips) != 0)
        return fail("RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated automatically (set "
                    "autoGenerateMips to false to disable that behavior).");
    if (GfxDevice* device = GetGfxDevice())
        device->GenerateMips(m_ColorSurface);
}

void RenderTexture::DiscardContents()
{
    DiscardContentsSelective(true, true);
}

void RenderTexture::DiscardContentsSelective(bool discardColor, bool discardDepth)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !IsCreated())
        return;
    if (discardColor && m_ColorSurface != nullptr)
        device->DiscardContents(m_ColorSurface);
    // Colour means both surfaces here: leaving the resolved copy out would preserve an image the
    // caller no longer wants.
    if (discardColor && m_ResolvedColorSurface != nullptr)
        device->DiscardContents(m_ResolvedColorSurface);
    if (discardDepth && m_DepthSurface != nullptr)
        device->DiscardContents(m_DepthSurface);
}

void RenderTexture::MarkRestoreExpected()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Covers all three surfaces and skips the missing ones, so it can be called on a texture that
    // was never created.
    for (RenderSurfaceBase* surface : {m_ColorSurface, m_DepthSurface, m_ResolvedColorSurface})
        if (surface != nullptr)
            device->MarkSurfaceRestoreExpected(surface);
}

void RenderTexture::ClampGrabRect(const RenderTexture& texture, int& x, int& y, int& width, int& height)
{
    // A negative corner cuts off the part outside: x = -10 with width 100 becomes x = 0 with width
    // 90. With width 5 the result is -5, and GrabIntoSurface ignores such an empty rectangle.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, texture.m_Width);
    height = std::min(height, texture.m_Height);
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (!IsCreated())
        CreateWithSurfaces(nullptr, nullptr);
    // Pixels are copied into a single-sampled surface: the colour surface itself, or the resolved
    // one when more than one sample was requested. Without such a surface, also after a failed
    // creation, nothing is copied.
    RenderSurfaceBase* target = m_AntiAliasing < 2 ? m_ColorSurface : m_ResolvedColorSurface;
    if (target == nullptr)
        return;
    ClampGrabRect(*this, x, y, width, height);
    GrabIntoSurface(target, m_DepthSurface, x, y, width, height);
}

void GrabIntoSurface(RenderSurfaceBase* colorSurface, RenderSurfaceBase* depthSurface, int x, int y, int width, int height)
{
    (void)depthSurface;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || colorSurface == nullptr || width <= 0 || height <= 0)
        return;
    device->GrabIntoRenderTexture(colorSurface, x, y, width, height);
    // The grab is counted only while timing is switched on, and only after the checks above, so
    // rectangles that were skipped do not show up in the statistics.
    GfxDeviceStats& stats = device->GetFrameStats();
    if (stats.timing)
        ++stats.m_Client.grabs;
}

void RenderTexture::SetSurfaceTakenFromPool(uint32_t mask, int first, int second, uint8_t third, float fourth)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // The mask bits are independent and a missing surface is passed over. A mask of 0xA reaches
    // colour and depth, while 0x18 calls the depth hook twice, with selector 0 and then 1.
    if ((mask & 0x2) != 0 && m_ColorSurface != nullptr)
        device->ColorSurfaceReuseHook(m_ColorSurface, first, second, third, fourth);
    if ((mask & 0x4) != 0 && m_ResolvedColorSurface != nullptr)
        device->ColorSurfaceReuseHook(m_ResolvedColorSurface, first, second, third, fourth);
    if ((mask & 0x8) != 0 && m_DepthSurface != nullptr)
        device->DepthSurfaceReuseHook(m_DepthSurface, 0, first, second, third, fourth);
    if ((mask & 0x10) != 0 && m_DepthSurface != nullptr)
        device->DepthSurfaceReuseHook(m_DepthSurface, 1, first, second, third, fourth);
}

void RenderTexture::SetSurfaceReturnedToPool(RenderTexture& texture, bool flag)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Unlike the hand-out hook there is no mask: every surface the texture holds is reported.
    if (texture.m_ColorSurface != nullptr)
        device->ColorSurfacePoolHook(texture.m_ColorSurface, flag);
    if (texture.m_ResolvedColorSurface != nullptr)
        device->ColorSurfacePoolHook(texture.m_ResolvedColorSurface, flag);
    if (texture.m_DepthSurface != nullptr)
        device->DepthSurfacePoolHook(texture.m_DepthSurface, flag);
}

void RenderTexture::SetGlobalShaderProperty(RenderTexture* texture, int32_t propertyName, ShaderPassContext* context)
{
    if (context == nullptr)
        context = GetDefaultPassContextPtr();
    // A null texture leaves the property as it was instead of clearing it.
    if (texture == nullptr || context == nullptr)
        return;
    TexturePropertyName name;
    name.name = propertyName;
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    context->properties.SetTextureWithScaleAndOffset(name, texture, scale, offset);
}

intptr_t RenderTexture::GetNativeDepthBufferPtr() const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return 0;
    // When depth has no ID of its own the texture's main ID is used, which is the one a sampled
    // depth-only texture gives to its depth surface.
    return device->GetNativeTexturePointer(m_DepthHasTextureID ? m_SecondTextureID : m_TexID);
}

int32_t RenderTexture::GetScaledWidth() const
{
    if ((m_Flags & kRTFlagDynamicScale) == 0 || !IsDynamicResolutionSupported())
        return m_Width;
    // Rounding up keeps the last partial texel: 1001 at a factor of 0.5 is 500.5 and becomes 501.
    // It also keeps the width at 1 or more for any positive factor.
    return int32_t(std::ceil(float(m_Width) * GetScalableBufferManager().GetWidthScaleFactor()));
}

int32_t RenderTexture::GetScaledHeight() const
{
    if ((m_Flags & kRTFlagDynamicScale) == 0 || !IsDynamicResolutionSupported())
        return m_Height;
    // Height has its own factor, so the scaled size need not keep the aspect ratio of the full
    // one.
    return int32_t(std::ceil(float(m_Height) * GetScalableBufferManager().GetHeightScaleFactor()));
}

/*
 * Creates, selects, fills and releases the render textures of the two eyes, kept as one texture
 * per eye, one double-wide texture or a two-slice array. CreateEyeTextures decides whether
 * rendering can go straight into the device's texture sets; if not, it adds an intermediate set,
 * and CopyToDeviceTextures later carries the picture across. SelectFrame has to follow creation
 * and precede eye lookups, copies and mirroring, since these work on the set it picks. The back
 * end's request in m_Request supplies sizes, formats, supported layouts and flags.
 */
#include "Modules/xr/EyeTextureManager.h"

#include "Modules/xr/VRBlitUtilities.h"
#include "Modules/xr/VREyeBlit.h"
#include "Runtime/cameras/ScreenManager.h"

#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>

namespace
{
// Bits of the request's m_RequestFlags; kRequestMultiviewArrays further down is one more bit of
// the same field.
constexpr uint32_t kRequestAlwaysIntermediate = 1u << 0;
constexpr uint32_t kRequestFlipBlits = 1u << 1;
constexpr uint32_t kRequestNoSRGBDeviceSets = 1u << 3;
constexpr uint32_t kRequestDeviceKeepsSize = 1u << 4;
constexpr uint32_t kRequestShareDepth = 1u << 6;
// The graphics plug-ins' query: one of them copies the eyes itself.
constexpr int32_t kPluginQueryEyeBlit = 32;

// Half up for non-negative values.
int32_t RoundSize(float x)
{
    float shifted = x + 0.5f;
    // The cast cuts toward zero, so negative values are first pulled down by almost 1: 2.5 gives
    // 3, and -1.7 becomes -1.2, then about -2.2, and gives -2.
    if (shifted < 0.0f)
        shifted -= 0.99999994f;
    return int32_t(shifted);
}

// The depth buffer formats of the request's keys, sorted by key.
struct DepthFormatEntry
{
    int32_t key;
    int32_t format;
};
// Format 2 is also what GetDepthBufferFormat falls back to, so an unknown key acts like key 0 or 1
// plus a logged message.
constexpr DepthFormatEntry kDepthFormats[] = {{0, 2}, {1, 2}, {2, 1}, {3, 0}};
} // namespace

// Reads the device's capabilities except for singlePassLayout, which is fixed at 1: with these
// values stereo rendering path 1 ends in the double-wide layout.
VREyeTextureCapabilities GetVREyeTextureCapabilities()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    VREyeTextureCapabilities out;
    out.singlePassLayout = 1;
    out.textureArrayStereo = caps.has2DArrayTextures;
    out.multisampled2D = caps.hasMultisampledRenderTextures;
    out.multisampledArray = caps.hasMultisampled2DArrayRenderTextures;
    return out;
}

namespace
{
constexpr uint32_t kRequestMultiviewArrays = 1u << 2;

// The layout, and whether its multisampling is the array one.
uint32_t ChooseLayout(int32_t stereoRenderingPath, uint32_t requestFlags, const VREyeTextureCapabilities& caps, bool& arrayMultisampling)
{
    // Stays false on each path but one, so an array layout chosen elsewhere is judged by the plain
    // 2D multisampling capability.
    arrayMultisampling = false;
    if (stereoRenderingPath == 1)
    {
        switch (caps.singlePassLayout)
        {
        case 0:
            return kEyeTextureSeparate;
        case 1:
            return kEyeTextureDoubleWide;
        case 2:
            return kEyeTextureArray;
        case 3:
            // The request decides here: with the multiview bit the eyes share an array and need
            // array multisampling, without it they get separate textures.
            arrayMultisampling = (requestFlags & kRequestMultiviewArrays) != 0;
            return arrayMultisampling ? kEyeTextureArray : kEyeTextureSeparate;
        default:
            return kEyeTextureDoubleWide;
        }
    }
    // Path 2 wants an array and falls back to separate textures on a device without them.
    if (stereoRenderingPath == 2)
        return caps.textureArrayStereo ? kEyeTextureArray : kEyeTextureSeparate;
    return kEyeTextureSeparate;
}
} // namespace

// Shares ChooseLayout with VRChooseEyeTextureSamples, so the layout and the sample count rest on
// the same choice.
uint32_t VRChooseEyeTextureLayout(int32_t stereoRenderingPath, uint32_t requestFlags, const VREyeTextureCapabilities& caps)
{
    bool arrayMultisampling = false;
    return ChooseLayout(stereoRenderingPath, requestFlags, caps, arrayMultisampling);
}

int32_t VRChooseEyeTextureSamples(int32_t stereoRenderingPath, uint32_t requestFlags, int32_t qualityAntiAliasing,
    int32_t tierRenderingPath, const VREyeTextureCapabilities& caps)
{
    bool arrayMultisampling = false;
    // Called for arrayMultisampling alone; the layout it returns is dropped.
    ChooseLayout(stereoRenderingPath, requestFlags, caps, arrayMultisampling);
    const bool multisampled = arrayMultisampling ? caps.multisampledArray : caps.multisampled2D;
    // One sample means no multisampling. A quality setting of 4 gives 4 only if the tier's
    // rendering path is neither 2 nor 3 and the device supports multisampling for the chosen kind
    // of texture.
    if (qualityAntiAliasing <= 0 || tierRenderingPath == 2 || tierRenderingPath == 3 || !multisampled)
        return 1;
    return qualityAntiAliasing;
}

EyeTextureManager::~EyeTextureManager()
{
    // The owner releases the textures first, so this finds nothing then; a manager
    // dropped without that release does not leave its textures behind.
    ReleaseEyeTextures();
}

// Only stores the values; textures that already exist stay as they are until CreateEyeTextures
// runs again. Counts of 0 or less become 1, because the count is used as a sample count and as a
// factor of the memory size.
void EyeTextureManager::SetRenderSettings(uint32_t requestedLayout, bool srgb, int32_t antiAliasing)
{
    m_RequestedLayout = requestedLayout;
    m_SRGB = srgb;
    m_AntiAliasing = antiAliasing > 0 ? antiAliasing : 1;
}

// Chooses the layout of the device sets from the mask of those the back end supports: the
// requested one if possible, then separate textures, then whatever is left.
uint32_t EyeTextureManager::GetEffectiveLayout() const
{
    const uint32_t supported = m_Request.m_SupportedLayouts;
    if (supported == 0)
        return kEyeTextureNone;
    if ((supported & m_RequestedLayout) != 0)
        return supported & m_RequestedLayout;
    if ((supported & kEyeTextureSeparate) != 0)
        return kEyeTextureSeparate;
    // May still hold two bits. CreateEyeTextureSet tests double-wide before array, so double-wide
    // wins there.
    return supported;
}

// Rendering straight into the device's textures needs the requested layout, a back end that does
// not insist on an intermediate set, and matching sizes. At a scale of 0.8 a device that keeps its
// size forces the intermediate set, whereas one without that flag gets scaled textures and can
// still be direct.
bool EyeTextureManager::CanRenderToDeviceTextures() const
{
    return GetEffectiveLayout() == m_RequestedLayout && (m_Request.m_RequestFlags & kRequestAlwaysIntermediate) == 0
        && (std::fabs(m_ResolutionScale - 1.0f) <= 1e-6f || (m_Request.m_RequestFlags & kRequestDeviceKeepsSize) == 0);
}

// With a request of 1000 and a scale of 1.5 the result is 1500, but a device set whose back end
// keeps its size stays at 1000.
int32_t EyeTextureManager::GetEyeWidth(bool device) const
{
    if (device && (m_Request.m_RequestFlags & kRequestDeviceKeepsSize) != 0)
        return RoundSize(float(m_Request.m_Width));
    return RoundSize(float(m_Request.m_Width) * m_ResolutionScale);
}

// Follows the same rule as the width; if the two differed, the eye's proportions would change.
int32_t EyeTextureManager::GetEyeHeight(bool device) const
{
    if (device && (m_Request.m_RequestFlags & kRequestDeviceKeepsSize) != 0)
        return RoundSize(float(m_Request.m_Height));
    return RoundSize(float(m_Request.m_Height) * m_ResolutionScale);
}

int32_t EyeTextureManager::GetDepthBufferFormat() const
{
    for (const DepthFormatEntry& entry : kDepthFormats)
    {
        if (entry.key == m_Request.m_DepthFormatKey)
            return entry.format;
    }
    LogMessage("The assigned VR depth buffer format is invalid.  Defaulting to a 24 bit depth buffer.", 0, "", __LINE__, 0x1);
    return 2;
}

void EyeTextureManager::FillEyeTextureDesc(RenderTextureDesc& out, int32_t width, int32_t height, int32_t colorFormat,
    int32_t depthFormat, uint32_t layout) const
{
    out = RenderTextureDesc();
    out.flags = 130;
    const int32_t scaledWidth = RoundSize(float(m_Request.m_Width) * m_ResolutionScale);
    const int32_t scaledHeight = RoundSize(float(m_Request.m_Height) * m_ResolutionScale);
    // A negative size is a divisor of the scaled eye size: at a scaled width of 1200, -2 gives
    // 600. Zero and above are taken as given.
    out.width = width >= 0 ? width : scaledWidth / -width;
    out.height = height >= 0 ? height : scaledHeight / -height;
    out.colorFormat = colorFormat;
    out.depthFormat = depthFormat;
    if ((layout & kEyeTextureArray) != 0)
    {
        // vrUsage 2 marks one texture that serves both eyes. The array holds them in two slices at
        // one eye's width, while the double-wide texture doubles its width instead.
        out.vrUsage = 2;
        out.volumeDepth = 2;
        out.dimension = 5;
    }
    else if ((layout & kEyeTextureDoubleWide) != 0)
    {
        out.vrUsage = 2;
        out.width *= 2;
    }
    else if ((layout & kEyeTextureSeparate) != 0)
    {
        out.vrUsage = 1;
    }
    out.flags = (m_Request.m_RequestFlags & kRequestFlipBlits) != 0 ? 8u : 136u;
    if (m_SRGB)
        out.flags |= kRTFlagSRGB;
}

// Uses the requested layout, which is the one rendered into in both cases: the intermediate set
// has it, and direct rendering is allowed only when the device sets have it too.
void EyeTextureManager::GetEyeTextureDesc(RenderTextureDesc& out) const
{
    FillEyeTextureDesc(out, RoundSize(float(m_Request.m_Width) * m_ResolutionScale), RoundSize(float(m_Request.m_Height) * m_ResolutionScale),
        m_Request.m_ColorFormat, GetDepthBufferFormat(), m_RequestedLayout);
}

// Computes the bytes for the request's size at this scale with the texture's formats, times the
// sample count. A result of 0 is a refusal, either because no size could be computed or because
// the device cannot make such a target, and CreateEyeRenderTexture then fails.
uint64_t EyeTextureManager::GetEyeTextureMemorySize(const RenderTexture& texture, float scale) const
{
    const int32_t width = int32_t(float(m_Request.m_Width) * scale);
    const int32_t height = int32_t(float(m_Request.m_Height) * scale);
    const int64_t bytes = CalculateRenderTextureMemorySize(
        width, height, texture.GetVolumeDepth(), texture.GetColorFormat(), texture.GetDepthFormat(), texture.GetDimension(), false);
    if (bytes <= 0)
        return 0;
    const uint64_t total = uint64_t(bytes) * uint64_t(m_AntiAliasing);
    if (IsGfxDevice() && !GetGfxDevice()->IsRenderTargetSizeSupported(width, height))
        return 0;
    return total;
}

bool EyeTextureManager::CreateEyeTextures(bool allocateDepthWithDevice, float scale)
{
    // Clamped and stored first, because the choice between direct and intermediate rendering and
    // the texture sizes depend on it: 0 becomes 0.01 and 20 becomes 10.
    m_ResolutionScale = scale < 0.01f ? 0.01f : (scale > 10.0f ? 10.0f : scale);
    const uint32_t layout = GetEffectiveLayout();
    const bool direct = CanRenderToDeviceTextures();
    // Set before the device sets are made: their depth depends on it.
    if (!direct)
        m_UseIntermediate = true;
    // Device textures that only receive copies get a single sample; the multisampling then belongs
    // to the intermediate set.
    bool result = CreateEyeTexturesOfKind(layout, true, direct ? m_AntiAliasing : 1, allocateDepthWithDevice);
    if (!direct && result)
        result = CreateEyeTexturesOfKind(m_RequestedLayout, false, m_AntiAliasing, allocateDepthWithDevice);
    // Runs after a failure as well; textures that got no surfaces are skipped there.
    ClearEyeTextures(kGfxClearAll);
    return result;
}

bool EyeTextureManager::CreateEyeTexturesOfKind(uint32_t layout, bool deviceSets, int32_t antiAliasing, bool allocateDepthWithDevice)
{
    // There is a single intermediate set, always index 0, while the device may ask for several
    // sets to cycle through.
    if (!deviceSets)
        return CreateEyeTextureSet(layout, false, antiAliasing, 0, m_IntermediateSet, m_SRGB, allocateDepthWithDevice);
    ResizeDeviceSets(m_Request.m_DeviceSetCount);
    // The flag takes sRGB away from the device sets alone; the intermediate set follows m_SRGB.
    const bool srgb = (m_Request.m_RequestFlags & kRequestNoSRGBDeviceSets) == 0 && m_SRGB;
    // These surfaces belong to the textures of the previous creation. Left in place, they would be
    // handed to the new first set, which has to make its own.
    for (RenderSurfaceBase*& surface : m_SharedSurfaces)
        surface = nullptr;
    bool result = true;
    // Stops at the first failure. Sets made up to then stay until ReleaseEyeTextures or the next
    // resize drops them.
    for (uint32_t index = 0; index < m_DeviceSetCount && result; ++index)
        result = CreateEyeTextureSet(layout, true, antiAliasing, index, m_DeviceSets[index], srgb, allocateDepthWithDevice);
    return result;
}

void EyeTextureManager::ResizeDeviceSets(uint32_t count)
{
    // Surplus sets go with their textures; the current set keeps pointing at the set of
    // its index when that set is still there, as the storage may move.
    for (uint32_t index = count; index < m_DeviceSets.size(); ++index)
        ReleaseSet(m_DeviceSets[index]);
    // SIZE_MAX stands for a pointer outside the device sets, such as null or the intermediate set;
    // the resize leaves those pointers alone.
    const auto indexOf = [this](const EyeTextureSet* set) -> size_t {
        return set >= m_DeviceSets.begin() && set < m_DeviceSets.end() ? size_t(set - m_DeviceSets.begin()) : SIZE_MAX;
    };
    const size_t current = indexOf(m_CurrentSet);
    const size_t currentDevice = indexOf(m_CurrentDeviceSet);
    m_DeviceSets.resize_initialized(count, true);
    m_DeviceSetCount = count;
    // Going from 3 sets to 2, a current index of 1 is pointed at its set again, while index 2
    // becomes null until the next SelectFrame.
    if (current != SIZE_MAX)
        m_CurrentSet = current < count ? &m_DeviceSets[current] : nullptr;
    if (currentDevice != SIZE_MAX)
        m_CurrentDeviceSet = currentDevice < count ? &m_DeviceSets[currentDevice] : nullptr;
}

// Makes the textures of one set and records the layout it really has, which later lookups and
// copies go by. Separate is tested first, then double-wide, then array, and this order decides
// when the mask holds several bits.
bool EyeTextureManager::CreateEyeTextureSet(uint32_t layout, bool device, int32_t sampleCount, uint32_t index, EyeTextureSet& set,
    bool srgb, bool allocateDepthWithDevice)
{
    const int32_t width = GetEyeWidth(device);
    const int32_t height = GetEyeHeight(device);
    const char* prefix = device ? "Device" : "Quarn";
    if ((layout & kEyeTextureSeparate) != 0)
    {
        set.layout = kEyeTextureSeparate;
        bool result = true;
        const char* eyeNames[2] = {"Left", "Right"};
        for (int eye = 0; eye < 2 && result; ++eye)
        {
            // Gives names such as "RTDeviceEyeTextureLeft0" for device sets and
            // "RTQuarnEyeTextureRight0" for the intermediate one.
            const EngineString name = FormatString("RT%sEyeTexture%s%d", prefix, eyeNames[eye], int(index));
            result = CreateEyeRenderTexture(
                set.textures[eye], device, 1, width, height, sampleCount, srgb, false, eye, name.c_str(), allocateDepthWithDevice);
        }
        return result;
    }
    if ((layout & kEyeTextureDoubleWide) != 0)
    {
        set.layout = kEyeTextureDoubleWide;
        const EngineString name = FormatString("RT%sEyeTextureDoubleWide%d", prefix, int(index));
        // Both eyes share slot 0 side by side, so only the width doubles: 1000 x 1100 per eye
        // makes a 2000 x 1100 texture.
        return CreateEyeRenderTexture(
            set.textures[0], device, 2, width * 2, height, sampleCount, srgb, false, 0, name.c_str(), allocateDepthWithDevice);
    }
    if ((layout & kEyeTextureArray) != 0)
    {
        set.layout = kEyeTextureArray;
        const EngineString name = FormatString("RT%sEyeTextureArray%d", prefix, int(index));
        // The width stays that of one eye; the second eye goes into the array's second slice.
        return CreateEyeRenderTexture(
            set.textures[0], device, 2, width, height, sampleCount, srgb, true, 0, name.c_str(), allocateDepthWithDevice);
    }
    // With no known layout nothing is made, yet this counts as success. Copies and mirroring check
    // for kEyeTextureNone and do nothing.
    set.layout = kEyeTextureNone;
    return true;
}

bool EyeTextureManager::CreateEyeRenderTexture(RenderTexture*& out, bool device, int32_t vrUsage, int32_t width, int32_t height,
    int32_t sampleCount, bool srgb, bool isArray, int32_t eye, const char* name, bool allocateDepthWithDevice)
{
    RenderTexture* texture = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (texture == nullptr)
        return false;
    texture->Reset();
    texture->Awake(kAwakeComponentCreation);
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(m_Request.m_ColorFormat);
    // Device textures that only receive copies of the intermediate set need no depth.
    const int32_t depthFormat = GetDepthBufferFormat();
    texture->SetDepthFormat(!device || !m_UseIntermediate || allocateDepthWithDevice ? depthFormat : 0);
    texture->SetSRGBReadWrite(srgb);
    texture->SetAntiAliasing(sampleCount);
    texture->SetHideFlags(61);
    texture->SetVRUsage(vrUsage);
    texture->SetEyeTexture(true);
    // Depth comes from the VR device only together with the colour, never for the intermediate
    // set.
    texture->SetAllocateWithVRDevice(device, device && allocateDepthWithDevice);
    if ((m_Request.m_RequestFlags & kRequestFlipBlits) != 0)
    {
        // The back end takes its textures without the projection flip.
        RenderTextureDesc desc = texture->GetRenderTextureDesc();
        desc.flags &= ~uint32_t(kRTFlagProjectionFlip);
        texture->SetRenderTextureDesc(desc);
    }
    texture->SetAutoGenerateMips(false);
    if (isArray)
    {
        texture->SetDimension(5);
        texture->SetVolumeDepth(2);
    }
    texture->SetName(name);
    // Handed out before the steps that can fail, so the set holds the texture after a failed
    // creation and ReleaseSet can destroy it.
    out = texture;
    if (GetEyeTextureMemorySize(*texture, m_ResolutionScale) == 0)
        return false;
    if (!device)
        return texture->Create();
    // Later device sets render into the first one's multisampled colour surface and,
    // when the request asks for it, its depth surface. A device that resolves eye
    // textures of this kind itself renders each texture multisampled: nothing to share.
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool multisampledByDevice = isArray ? caps.hasImplicitResolve2DArray : caps.hasImplicitResolve2D;
    // References into m_SharedSurfaces: slots 0 and 1 are the eyes' colour, 2 and 3 their depth. A
    // texture that serves both eyes is created as eye 0 and uses slots 0 and 2.
    RenderSurfaceBase*& sharedColor = m_SharedSurfaces[eye];
    RenderSurfaceBase*& sharedDepth = m_SharedSurfaces[2 + eye];
    // For the first set both are null and the texture makes its own surfaces; later sets receive
    // what was stored below.
    if (!texture->CreateWithSurfaces(sharedColor, sharedDepth))
        return false;
    // Stored only while the slot is null, so the first set stays the source for the others.
    if (sharedColor == nullptr && sampleCount > 1 && !multisampledByDevice)
        sharedColor = texture->GetColorSurface();
    if (sharedDepth == nullptr && (m_Request.m_RequestFlags & kRequestShareDepth) != 0)
        sharedDepth = texture->GetDepthSurface();
    return true;
}

void EyeTextureManager::ClearEyeTexture(RenderTexture* texture, uint32_t clearFlags)
{
    if (texture == nullptr || !IsGfxDevice())
        return;
    // An array is bound with -1 where other textures use 0, so that the clear is not confined to
    // the first eye's slice.
    RenderTexture::SetActive(texture, 0, -1, texture->GetDimension() == 5 ? -1 : 0, 0);
    const ColorRGBAf transparent{0.0f, 0.0f, 0.0f, 0.0f};
    // Without a pass context the device is cleared directly, with the same colour, depth and
    // stencil values.
    if (ShaderPassContext* globals = GetDefaultPassContextPtr())
        ClearCurrentTarget(clearFlags, transparent, 0, *globals, 1.0f);
    else
        GetGfxDevice()->Clear(clearFlags, transparent, 1.0f, 0);
}

void EyeTextureManager::ClearEyeTextures(uint32_t clearFlags)
{
    if (!IsGfxDevice())
        return;
    // Each clear changes the active texture, so the one found here is put back at the end.
    RenderTexture* active = RenderTexture::GetActive(0);
    const auto clearSet = [clearFlags](const EyeTextureSet& set) {
        for (RenderTexture* texture : set.textures)
        {
            if (texture != nullptr && (texture->GetColorSurface() != nullptr || texture->GetDepthSurface() != nullptr))
                ClearEyeTexture(texture, clearFlags);
        }
    };
    for (uint32_t index = 0; index < m_DeviceSetCount; ++index)
        clearSet(m_DeviceSets[index]);
    if (m_UseIntermediate)
        clearSet(m_IntermediateSet);
    RenderTexture::SetActive(active, 0, -1, 0, 0);
}

// Ties a surface made by the device to the eye texture with the same texture id and stores it in
// that slot as colour or depth, where FindDeviceSurface can find it later. The three output
// arguments are written only on a match. In the double-wide and array layouts the match is in slot
// 0, so eye is 0 for both eyes.
bool EyeTextureManager::RegisterDeviceSurface(RenderSurfaceBase* surface, uint32_t& eye, uint32_t& setIndex, bool& alwaysIntermediate)
{
    if (surface == nullptr)
        return false;
    for (uint32_t index = 0; index < m_DeviceSetCount; ++index)
    {
        EyeTextureSet& set = m_DeviceSets[index];
        for (uint32_t slot = 0; slot < 2; ++slot)
        {
            const RenderTexture* texture = set.textures[slot];
            // Id 0 stands for no texture here; without the check such a surface would match a
            // texture whose id is 0 as well.
            if (texture == nullptr || surface->textureID == 0)
                continue;
            if (surface->textureID != texture->GetTextureID() && surface->textureID != texture->GetSecondaryTextureID())
                continue;
            (surface->colorSurface ? set.colorSurfaces : set.depthSurfaces)[slot] = surface;
            eye = slot;
            setIndex = index;
            alwaysIntermediate = (m_Request.m_RequestFlags & kRequestAlwaysIntermediate) != 0;
            return true;
        }
    }
    return false;
}

// Compares pointers with those RegisterDeviceSurface stored, so a surface is unknown before that
// call and again after its set is released. On failure the output arguments keep their values.
bool EyeTextureManager::FindDeviceSurface(const RenderSurfaceBase* surface, uint32_t& eye, uint32_t& setIndex) const
{
    if (surface == nullptr)
        return false;
    for (uint32_t index = 0; index < m_DeviceSetCount; ++index)
    {
        const EyeTextureSet& set = m_DeviceSets[index];
        for (uint32_t slot = 0; slot < 2; ++slot)
        {
            if (set.colorSurfaces[slot] == surface || set.depthSurfaces[slot] == surface)
            {
                eye = slot;
                setIndex = index;
                return true;
            }
        }
    }
    return false;
}

bool EyeTextureManager::GetBlitFlip(const RenderTexture* texture) const
{
    if (texture == nullptr)
        return false;
    const bool unflippedTextures = (m_Request.m_RequestFlags & kRequestFlipBlits) != 0;
    const bool projectionFlip = (texture->GetFlags() & kRTFlagProjectionFlip) != 0;
    const bool storedUpright = GetGraphicsCaps().usesOpenGLTextureCoords;
    // With kRequestFlipBlits, a texture without the projection flip is flipped on devices that do
    // not use OpenGL's texture coordinates, and one that has the flip is left alone. Without the
    // request bit it is the reverse: OpenGL-style devices flip.
    if (unflippedTextures && !projectionFlip)
        return !storedUpright;
    return !unflippedTextures && storedUpright;
}

// Returns whether there was a texture to destroy. The slots are nulled, so releasing the same set
// again returns false.
bool EyeTextureManager::ReleaseSet(EyeTextureSet& set)
{
    bool released = false;
    for (RenderTexture*& texture : set.textures)
    {
        if (texture == nullptr)
            continue;
        DestroyObjectImmediate(texture);
        texture = nullptr;
        released = true;
    }
    // The surfaces went with their textures; a later surface at the same address is
    // none of this set's.
    for (uint32_t slot = 0; slot < 2; ++slot)
        set.colorSurfaces[slot] = set.depthSurfaces[slot] = nullptr;
    set.layout = kEyeTextureNone;
    return released;
}

bool EyeTextureManager::ReleaseEyeTextures()
{
    // Deleting a texture resets the active surfaces that were its own, so the back
    // buffer need not be made active first; the order of the sets does not matter.
    bool released = false;
    // The call stands on the right of |=, which does not short-circuit, so each set is released
    // even after an earlier one returned true.
    for (EyeTextureSet& set : m_DeviceSets)
        released |= ReleaseSet(set);
    released |= ReleaseSet(m_IntermediateSet);
    // The sets themselves remain but are empty; with these pointers null, GetEyeTexture returns
    // null until the next SelectFrame.
    m_CurrentSet = nullptr;
    m_CurrentDeviceSet = nullptr;
    return released;
}

void EyeTextureManager::SelectFrame(uint32_t frameIndex)
{
    // Also keeps the modulo below from dividing by zero.
    if (m_DeviceSetCount == 0)
        return;
    // Frames take the device sets in turn: with 3 sets, frame 7 uses set 1.
    EyeTextureSet* deviceSet = &m_DeviceSets[frameIndex % m_DeviceSetCount];
    if (m_UseIntermediate)
    {
        m_CurrentSet = &m_IntermediateSet;
        m_CurrentDeviceSet = deviceSet;
    }
    else
    {
        // Rendering goes straight into the device's set. m_CurrentDeviceSet is not touched; while
        // it is null, CopyToDeviceTextures returns at once.
        m_CurrentSet = deviceSet;
    }
}

RenderTexture* EyeTextureManager::GetEyeTexture(int32_t eye) const
{
    if (m_CurrentSet == nullptr || eye < 0 || eye > 1)
        return nullptr;
    return m_CurrentSet->textures[GetTextureIndexForEye(eye)];
}

// Double-wide and array textures hold both eyes in slot 0, so the eye is its own slot only with
// separate textures. Without a current set the eye is returned unchanged.
int32_t EyeTextureManager::GetTextureIndexForEye(int32_t eye) const
{
    const uint32_t layout = m_CurrentSet != nullptr ? m_CurrentSet->layout : kEyeTextureNone;
    return (layout & (kEyeTextureDoubleWide | kEyeTextureArray)) != 0 ? 0 : eye;
}

namespace
{
// Where one eye lies in a set of the layout: its slot, rectangle and slice.
struct EyeBlitPlace
{
    // The defaults mean the whole of slot 0 and slice 0; PlaceOfEye changes only what the layout
    // needs.
    int32_t slot = 0;
    int32_t slice = 0;
    Vector2f min{0.0f, 0.0f};
    Vector2f max{1.0f, 1.0f};
};

// The right eye lies at x from 0.5 to 1 of slot 0 when double-wide, in slice 1 of slot 0 in an
// array, and in slot 1 with separate textures.
EyeBlitPlace PlaceOfEye(uint32_t layout, int32_t eye)
{
    EyeBlitPlace place;
    if ((layout & kEyeTextureDoubleWide) != 0)
    {
        place.min.x = eye == 0 ? 0.0f : 0.5f;
        place.max.x = eye == 0 ? 0.5f : 1.0f;
    }
    else if ((layout & kEyeTextureArray) != 0)
        place.slice = eye;
    else
        place.slot = eye;
    return place;
}

// Fills in just the four corners of the blit; slot and slice are left to the caller.
void FitEye(const Vector2f& sourceSize, const Vector2f& destinationSize, const Rectf& viewport, const float region[4], bool letterbox,
    VRMirrorBlit& blit)
{
    const float source[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
    VRComputeAspectFitRects(sourceSize, source, destinationSize, region, letterbox ? 1 : 0, blit.sourceMin, blit.sourceMax,
        blit.destinationMin, blit.destinationMax);
}
} // namespace

// Plans the mirror from its arguments alone, without touching the device, and returns how many
// entries of out are filled. Mode 3 shows both eyes side by side, mode 1 the left eye, and any
// other value the right eye.
int32_t PlanMirrorBlits(uint32_t layout, int32_t mode, bool letterbox, const Vector2f& sourceSize, const Vector2f& destinationSize,
    const Rectf& leftViewport, const Rectf& rightViewport, VRMirrorBlit out[2])
{
    if (layout == kEyeTextureNone)
        return 0;
    const bool isArray = (layout & kEyeTextureArray) != 0;
    const bool separate = (layout & (kEyeTextureDoubleWide | kEyeTextureArray)) == 0;
    if (mode == 3)
    {
        constexpr float kLeftHalf[4] = {0.0f, 0.0f, 0.5f, 1.0f};
        constexpr float kRightHalf[4] = {0.5f, 0.0f, 0.5f, 1.0f};
        out[0] = VRMirrorBlit{};
        FitEye(sourceSize, destinationSize, leftViewport, kLeftHalf, letterbox, out[0]);
        out[1] = VRMirrorBlit{};
        FitEye(sourceSize, destinationSize, rightViewport, kRightHalf, letterbox, out[1]);
        // Separate textures tell the right eye by its slot and arrays by its slice. In a
        // double-wide texture both stay 0, so only rightViewport can select its half.
        out[1].slot = separate ? 1 : 0;
        out[1].sourceSlice = isArray ? 1 : 0;
        return 2;
    }
    constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const bool left = mode == 1;
    out[0] = VRMirrorBlit{};
    FitEye(sourceSize, destinationSize, left ? leftViewport : rightViewport, kWhole, letterbox, out[0]);
    out[0].slot = !left && separate ? 1 : 0;
    out[0].sourceSlice = !left && isArray ? 1 : 0;
    return 1;
}

// Sends the event only when a plug-in answers the query. The event carries the address of params,
// so callers pass members, which outlive the call, and the copy and the mirror each use their own.
void EyeTextureManager::SendPluginEyeBlit(const EyeTextureSet& set, bool rightEyeOnly, PluginEyeBlitParams& params)
{
    if (!InvokeGfxPluginCallbacks(kPluginQueryEyeBlit, kGfxPluginQueryAnyTrue))
        return;
    // With separate textures the id sent is that of the right eye, otherwise that of the shared
    // texture; a missing texture is sent as 0.
    const RenderTexture* source = set.textures[set.layout == kEyeTextureSeparate ? 1 : 0];
    params = PluginEyeBlitParams{};
    params.sourceTextureID = source != nullptr ? uint32_t(source->GetTextureID()) : 0u;
    params.layout = set.layout;
    params.rightEyeOnly = rightEyeOnly ? 1u : 0u;
    IssueRenderingExtEventOnDevice(&params);
}

void EyeTextureManager::CopyToDeviceTextures(bool withDepth)
{
    if (m_CurrentDeviceSet == nullptr)
        return;
    // Comes before the checks on the intermediate set, so the plug-in hears of the frame even when
    // there is nothing to copy here.
    SendPluginEyeBlit(*m_CurrentDeviceSet, false, m_CopyBlitParams);
    if (!m_UseIntermediate || m_CurrentDeviceSet->layout == kEyeTextureNone || m_CurrentSet == nullptr)
        return;
    RenderTexture* active = RenderTexture::GetActive(0);
    // One answer serves both eyes; it is read from slot 0 because each of the layouts uses that
    // slot.
    const bool flip = GetBlitFlip(m_CurrentDeviceSet->textures[0]);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        // The two sets can differ in layout, so each side gets its own place. From separate to
        // double-wide, the right eye goes from the whole of slot 1 into x 0.5 to 1 of slot 0.
        const EyeBlitPlace from = PlaceOfEye(m_CurrentSet->layout, eye);
        const EyeBlitPlace to = PlaceOfEye(m_CurrentDeviceSet->layout, eye);
        RenderTexture* source = m_CurrentSet->textures[from.slot];
        RenderTexture* destination = m_CurrentDeviceSet->textures[to.slot];
        VRBlitColorAndDepth(source, from.min, from.max, destination, to.min, to.max, from.slice, to.slice, flip,
            (m_CurrentSet->layout & kEyeTextureArray) != 0 ? 1 : 0, withDepth);
    }
    RenderTexture::SetActive(active, 0, -1, 0, 0);
}

void EyeTextureManager::ResolveIntoEyeTextures(RenderTexture* left, RenderTexture* right)
{
    if (left == nullptr)
        return;
    RenderTexture::SetActive(left, 0, -1, -1, kRTKeepViewport);
    left->ResolveAntiAliasedSurface(m_CurrentSet != nullptr ? m_CurrentSet->textures[0] : nullptr);
    // When both arguments are the same texture, the first resolve has covered both eyes.
    if (right != nullptr && right != left)
        right->ResolveAntiAliasedSurface(GetEyeTexture(1));
}

void EyeTextureManager::CopyDepthIntoEyeTextures(RenderTexture* left, RenderTexture* right)
{
    // Both textures are required here, whereas ResolveIntoEyeTextures accepts a missing right one.
    if (left == nullptr || right == nullptr)
        return;
    const bool flip = GetBlitFlip(left);
    const Vector2f zero(0.0f, 0.0f);
    const Vector2f one(1.0f, 1.0f);
    RenderTexture* leftEye = m_CurrentSet != nullptr ? m_CurrentSet->textures[0] : nullptr;
    // Array depth is copied slice by slice, left eye to slice 0 and right eye to slice 1, and the
    // right argument is then not needed.
    if (left->GetDimension() == 5)
    {
        VRBlitDepth(left, zero, one, leftEye, zero, one, 0, 0, flip);
        VRBlitDepth(left, zero, one, leftEye, zero, one, 1, 1, flip);
        return;
    }
    VRBlitDepth(left, zero, one, leftEye, zero, one, 0, 0, flip);
    if (right != left)
        VRBlitDepth(right, zero, one, GetEyeTexture(1), zero, one, 0, 0, flip);
}

void EyeTextureManager::MirrorToScreen(const VRDeviceBackendRecord& record, const Rectf& leftViewport, const Rectf& rightViewport)
{
    // The null target stands for the screen, whose size MirrorEyes takes from the screen manager.
    MirrorEyes(record, record.mirrorMode, record.mirrorLetterbox != 0, leftViewport, rightViewport, nullptr);
}

void EyeTextureManager::MirrorEyes(const VRDeviceBackendRecord& record, int32_t mode, bool letterbox, const Rectf& leftViewport,
    const Rectf& rightViewport, RenderTexture* target)
{
    if (m_CurrentSet == nullptr || m_CurrentSet->layout == kEyeTextureNone)
        return;
    Vector2f destinationSize(0.0f, 0.0f);
    if (target != nullptr)
        destinationSize = Vector2f(float(target->GetGPUWidth()), float(target->GetGPUHeight()));
    else if (const ScreenManager* screen = GetScreenManagerPtr())
        destinationSize = screen->GetScreenSize();
    // Without a screen manager the size is still 0 and the mirror ends here, before any aspect
    // ratio is formed from it.
    if (destinationSize.x <= 0.0f || destinationSize.y <= 0.0f)
        return;
    const uint32_t layout = m_CurrentSet->layout;
    // The request's size unscaled; a back end that asks for no size renders at the
    // eyes' own.
    float eyeWidth = float(m_Request.m_Width > 0 ? m_Request.m_Width : uint32_t(GetEyeWidth(false)));
    const float eyeHeight = float(m_Request.m_Height > 0 ? m_Request.m_Height : uint32_t(GetEyeHeight(false)));
    // The source size describes the whole texture, so an eye width of 1000 counts as 2000 when
    // both eyes lie side by side.
    if ((layout & kEyeTextureDoubleWide) != 0)
        eyeWidth *= 2.0f;
    if (eyeWidth <= 0.0f || eyeHeight <= 0.0f)
        return;
    // Sent for each mode, including the mesh path below; only mode 2 tells the plug-in to take the
    // right eye alone.
    SendPluginEyeBlit(*m_CurrentSet, mode == 2, m_MirrorBlitParams);
    if (mode == 4)
    {
        // The eyes as the lenses see them, always into the window.
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        if (IsGfxDevice())
            GetGfxDevice()->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
        // Runs before each draw so that changed distortion is picked up. In the double-wide and
        // array layouts slot 1 holds no texture, so null is passed for the right eye.
        m_MirrorMeshDrawer.Prepare(record);
        m_MirrorMeshDrawer.Draw(m_CurrentSet->textures[0], m_CurrentSet->textures[1], nullptr);
        return;
    }
    VRMirrorBlit blits[2];
    const int32_t count = PlanMirrorBlits(layout, mode, letterbox, Vector2f(eyeWidth, eyeHeight), destinationSize, leftViewport,
        rightViewport, blits);
    // Follows the request bit alone, unlike the copies into device textures, which ask
    // GetBlitFlip.
    const bool flip = (m_Request.m_RequestFlags & kRequestFlipBlits) != 0;
    const int32_t kind = (layout & kEyeTextureArray) != 0 ? 1 : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        // The plan's slot picks the texture and its slice the eye within an array; the destination
        // slice is always 0.
        RenderTexture* source = m_CurrentSet->textures[blits[i].slot];
        VRBlitTexture(source, blits[i].sourceMin, blits[i].sourceMax, target, blits[i].destinationMin, blits[i].destinationMax,
            blits[i].sourceSlice, 0, flip, kind);
    }
}

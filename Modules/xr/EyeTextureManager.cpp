#include "Modules/xr/EyeTextureManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>

namespace
{
constexpr uint32_t kRequestAlwaysIntermediate = 1u << 0;
constexpr uint32_t kRequestNoSRGBDeviceSets = 1u << 3;
constexpr uint32_t kRequestDeviceKeepsSize = 1u << 4;

// Half up for non-negative values.
int32_t RoundSize(float x)
{
    float shifted = x + 0.5f;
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
constexpr DepthFormatEntry kDepthFormats[] = {{0, 2}, {1, 2}, {2, 1}, {3, 0}};
} // namespace

EyeTextureManager::~EyeTextureManager()
{
    ReleaseEyeTextures();
}

void EyeTextureManager::SetRenderSettings(uint32_t requestedLayout, bool srgb, int32_t antiAliasing)
{
    m_RequestedLayout = requestedLayout;
    m_SRGB = srgb;
    m_AntiAliasing = antiAliasing > 0 ? antiAliasing : 1;
}

uint32_t EyeTextureManager::GetEffectiveLayout() const
{
    const uint32_t supported = m_Request.m_SupportedLayouts;
    if (supported == 0)
        return kEyeTextureNone;
    if ((supported & m_RequestedLayout) != 0)
        return supported & m_RequestedLayout;
    if ((supported & kEyeTextureSeparate) != 0)
        return kEyeTextureSeparate;
    return supported;
}

bool EyeTextureManager::CanRenderToDeviceTextures() const
{
    return GetEffectiveLayout() == m_RequestedLayout && (m_Request.m_RequestFlags & kRequestAlwaysIntermediate) == 0
        && (std::fabs(m_ResolutionScale - 1.0f) <= 1e-6f || (m_Request.m_RequestFlags & kRequestDeviceKeepsSize) == 0);
}

int32_t EyeTextureManager::GetEyeWidth(bool device) const
{
    if (device && (m_Request.m_RequestFlags & kRequestDeviceKeepsSize) != 0)
        return RoundSize(float(m_Request.m_Width));
    return RoundSize(float(m_Request.m_Width) * m_ResolutionScale);
}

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
    m_ResolutionScale = scale < 0.01f ? 0.01f : (scale > 10.0f ? 10.0f : scale);
    const uint32_t layout = GetEffectiveLayout();
    const bool direct = CanRenderToDeviceTextures();
    m_DeviceSetCount = m_Request.m_DeviceSetCount < kMaxDeviceSets ? m_Request.m_DeviceSetCount : kMaxDeviceSets;
    const bool deviceSRGB = (m_Request.m_RequestFlags & kRequestNoSRGBDeviceSets) == 0 && m_SRGB;
    bool result = true;
    if (!direct)
        m_UseIntermediate = true;
    for (uint32_t index = 0; index < m_DeviceSetCount && result; ++index)
        result = CreateEyeTextureSet(layout, true, direct ? m_AntiAliasing : 1, index, m_DeviceSets[index], deviceSRGB,
            allocateDepthWithDevice);
    if (!direct && result)
        result = CreateEyeTextureSet(m_RequestedLayout, false, m_AntiAliasing, 0, m_IntermediateSet, m_SRGB, allocateDepthWithDevice);
    return result;
}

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
            const EngineString name = FormatString("RT%sEyeTexture%s%d", prefix, eyeNames[eye], int(index));
            result = CreateEyeRenderTexture(
                set.textures[eye], device, 1, width, height, sampleCount, srgb, false, name.c_str(), allocateDepthWithDevice);
        }
        return result;
    }
    if ((layout & kEyeTextureDoubleWide) != 0)
    {
        set.layout = kEyeTextureDoubleWide;
        const EngineString name = FormatString("RT%sEyeTextureDoubleWide%d", prefix, int(index));
        return CreateEyeRenderTexture(
            set.textures[0], device, 2, width * 2, height, sampleCount, srgb, false, name.c_str(), allocateDepthWithDevice);
    }
    if ((layout & kEyeTextureArray) != 0)
    {
        set.layout = kEyeTextureArray;
        const EngineString name = FormatString("RT%sEyeTextureArray%d", prefix, int(index));
        return CreateEyeRenderTexture(
            set.textures[0], device, 2, width, height, sampleCount, srgb, true, name.c_str(), allocateDepthWithDevice);
    }
    set.layout = kEyeTextureNone;
    return true;
}

bool EyeTextureManager::CreateEyeRenderTexture(RenderTexture*& out, bool device, int32_t vrUsage, int32_t width, int32_t height,
    int32_t sampleCount, bool srgb, bool isArray, const char* name, bool allocateDepthWithDevice)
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
    texture->SetAllocateWithVRDevice(device, device && allocateDepthWithDevice);
    texture->SetAutoGenerateMips(false);
    if (isArray)
    {
        texture->SetDimension(5);
        texture->SetVolumeDepth(2);
    }
    texture->SetName(name);
    out = texture;
    if (GetEyeTextureMemorySize(*texture, m_ResolutionScale) == 0)
        return false;
    return texture->Create();
}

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
    set.layout = kEyeTextureNone;
    return released;
}

bool EyeTextureManager::ReleaseEyeTextures()
{
    bool released = false;
    for (EyeTextureSet& set : m_DeviceSets)
        released |= ReleaseSet(set);
    released |= ReleaseSet(m_IntermediateSet);
    m_CurrentSet = nullptr;
    m_CurrentDeviceSet = nullptr;
    return released;
}

void EyeTextureManager::SelectFrame(uint32_t frameIndex)
{
    if (m_DeviceSetCount == 0)
        return;
    EyeTextureSet* deviceSet = &m_DeviceSets[frameIndex % m_DeviceSetCount];
    if (m_UseIntermediate)
    {
        m_CurrentSet = &m_IntermediateSet;
        m_CurrentDeviceSet = deviceSet;
    }
    else
    {
        m_CurrentSet = deviceSet;
    }
}

RenderTexture* EyeTextureManager::GetEyeTexture(int32_t eye) const
{
    if (m_CurrentSet == nullptr || eye < 0 || eye > 1)
        return nullptr;
    if ((m_CurrentSet->layout & (kEyeTextureDoubleWide | kEyeTextureArray)) != 0)
        return m_CurrentSet->textures[0];
    return m_CurrentSet->textures[eye];
}

#pragma once

#include "Modules/xr/VRDeviceRecords.h"

#include <cstdint>

class RenderTexture;

// The render textures cameras render the two eyes into while an XR device is active.
// The back end's request says how many device sets it consumes in turn (one a frame,
// chosen by the frame index), their size and formats and which layouts it accepts; the
// device picks the layout from the stereo rendering path. When the device sets cannot
// be rendered into directly (another layout, the request asks for it, or the scale must
// be applied while the device textures keep their size) the cameras render into one
// intermediate set instead.
//
// Texture names: "RT<Device|Quarn>EyeTexture<Left|Right><set>" for separate textures,
// "RT<prefix>EyeTextureDoubleWide<set>" and "RT<prefix>EyeTextureArray<set>"; the
// intermediate set is set 0 of prefix "Quarn". Main thread only.
struct EyeTextureSet
{
    RenderTexture* textures[2] = {}; // slot 1 only for separate textures
    uint32_t layout = kEyeTextureNone;
};

class EyeTextureManager
{
public:
    static constexpr uint32_t kMaxDeviceSets = 8;

    EyeTextureManager() = default;
    ~EyeTextureManager();
    EyeTextureManager(const EyeTextureManager&) = delete;
    EyeTextureManager& operator=(const EyeTextureManager&) = delete;

    // An anti-aliasing value of 0 or less becomes 1.
    void SetRenderSettings(uint32_t requestedLayout, bool srgb, int32_t antiAliasing);
    void SetRequest(const EyeTextureRequest& request) { m_Request = request; }
    const EyeTextureRequest& GetRequest() const { return m_Request; }

    // Creates every set for the scale (kept within 0.01..10); false when a texture
    // cannot be created, the ones made so far staying until ReleaseEyeTextures.
    bool CreateEyeTextures(bool allocateDepthWithDevice, float scale);
    // Deletes every texture; true when there was one.
    bool ReleaseEyeTextures();

    void SelectFrame(uint32_t frameIndex);
    RenderTexture* GetEyeTexture(int32_t eye) const;
    uint32_t GetCurrentLayout() const { return m_CurrentSet != nullptr ? m_CurrentSet->layout : kEyeTextureNone; }
    const EyeTextureSet* GetDeviceSet(uint32_t index) const { return index < m_DeviceSetCount ? &m_DeviceSets[index] : nullptr; }
    const EyeTextureSet& GetIntermediateSet() const { return m_IntermediateSet; }
    bool UsesIntermediate() const { return m_UseIntermediate; }

    uint32_t GetEffectiveLayout() const;
    bool CanRenderToDeviceTextures() const;
    float GetResolutionScale() const { return m_ResolutionScale; }
    // Eye size in pixels for device or intermediate textures.
    int32_t GetEyeWidth(bool device) const;
    int32_t GetEyeHeight(bool device) const;
    // The depth buffer format of the request's key (0 none, 1 16-bit, 2 24-bit); an
    // unknown key logs an error and answers 2.
    int32_t GetDepthBufferFormat() const;
    // Bytes of an eye texture like this one at the scale; 0 when it could not be made.
    uint64_t GetEyeTextureMemorySize(const RenderTexture& texture, float scale) const;

private:
    bool CreateEyeTextureSet(uint32_t layout, bool device, int32_t sampleCount, uint32_t index, EyeTextureSet& set, bool srgb,
        bool allocateDepthWithDevice);
    bool CreateEyeRenderTexture(RenderTexture*& out, bool device, int32_t vrUsage, int32_t width, int32_t height,
        int32_t sampleCount, bool srgb, bool isArray, const char* name, bool allocateDepthWithDevice);
    static bool ReleaseSet(EyeTextureSet& set);

    EyeTextureSet m_DeviceSets[kMaxDeviceSets];
    uint32_t m_DeviceSetCount = 0;
    EyeTextureSet m_IntermediateSet;
    EyeTextureSet* m_CurrentSet = nullptr;
    EyeTextureSet* m_CurrentDeviceSet = nullptr;
    uint32_t m_RequestedLayout = kEyeTextureSeparate;
    EyeTextureRequest m_Request = {};
    float m_ResolutionScale = 1.0f;
    int32_t m_AntiAliasing = 1;
    bool m_UseIntermediate = false;
    bool m_SRGB = false;
};

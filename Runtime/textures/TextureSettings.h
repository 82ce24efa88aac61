#pragma once

#include <cstdint>

class GfxDevice;
struct GfxTextureParams;

enum FilterMode : int32_t
{
    kTexFilterPoint = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode : int32_t
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
    kTexWrapMirror = 2,
    kTexWrapMirrorOnce = 3,
};

enum AnisotropicFilteringMode : int32_t
{
    kAnisoDisabled = 0,
    kAnisoEnabled = 1,
    kAnisoForceEnabled = 2,
};

// The sampler settings every texture carries, serialized as "m_TextureSettings".
// Turned into the device's sampler state by Apply, which corrects a copy for the
// global anisotropy limits and what the device can do; the record itself keeps what
// was set.
struct GLTextureSettings
{
    int32_t m_FilterMode = kTexFilterBilinear;
    // 0: never filtered anisotropically, also when anisotropic filtering is forced.
    int32_t m_Aniso = 1;
    float m_MipBias = 0.0f;
    int32_t m_WrapU = kTexWrapRepeat;
    int32_t m_WrapV = kTexWrapRepeat;
    int32_t m_WrapW = kTexWrapRepeat;

    // Filter mode into 0-2 and the wrap modes into 0-3.
    void CheckConsistency();
    // The anisotropy after the global limits: 1 for level 0 or point filtering.
    int32_t GetEffectiveAniso() const;
    // Point filtering for half, float (and depth, for render textures) formats the
    // device cannot filter.
    void ClampFilterForTextureFormat(int32_t textureFormat);
    void ClampFilterForRenderTextureFormat(int32_t renderTextureFormat);

    // The sampler state Apply hands to the device.
    void BuildParams(GfxTextureParams& params, int32_t dimension, bool hasMipMap, int32_t colorSpace, int32_t depthCompareMode,
        bool nonPowerOfTwo) const;
    // On the calling thread's device, or on the given one.
    void Apply(int32_t textureID, int32_t dimension, bool hasMipMap, int32_t colorSpace, int32_t depthCompareMode,
        bool nonPowerOfTwo) const;
    void ApplyOnDevice(GfxDevice& device, int32_t textureID, int32_t dimension, bool hasMipMap, int32_t colorSpace,
        int32_t depthCompareMode, bool nonPowerOfTwo) const;

    static const char* GetTypeString() { return "GLTextureSettings"; }
    // Version 2; a version-1 record has one "m_WrapMode"
    // for all three axes.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The effective anisotropy range (main thread): stored unclamped, with an error for
// a minimum below 1 and a maximum above 16.
void SetAnisoLimits(int32_t minimum, int32_t maximum);
void GetAnisoLimits(int32_t& minimum, int32_t& maximum);

// The global mode and the limits it derives from, without re-applying any texture
// (Texture::SetAnisoFilteringMode re-applies). For start-up and tests.
AnisotropicFilteringMode GetAnisoFilteringModeValue();
void StoreAnisoFilteringMode(AnisotropicFilteringMode mode);
int32_t GetForcedMinAniso();
int32_t GetGlobalMaxAniso();
void StoreGlobalAnisoLimits(int32_t forcedMinimum, int32_t globalMaximum);

template<typename TransferFunction>
void GLTextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            int32_t wrap = m_WrapU;
            transfer.Transfer(wrap, "m_WrapMode");
            m_WrapU = m_WrapV = m_WrapW = wrap;
            return;
        }
    }
    transfer.Transfer(m_WrapU, "m_WrapU");
    transfer.Transfer(m_WrapV, "m_WrapV");
    transfer.Transfer(m_WrapW, "m_WrapW");
}

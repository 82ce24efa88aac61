/*
 * Turns a texture's stored sampler settings into the parameter block a graphics device takes.
 * Apply finds the device and passes on to ApplyOnDevice, which has BuildParams fill a local block
 * and hands that over. The anisotropy in it comes from GetEffectiveAniso, which reads the range in
 * s_Aniso shared by all textures. That range is derived from the global mode and limits, so limits
 * must be stored before the mode that is to use them. A changed range reaches a texture only when
 * its settings are applied again.
 */
#include "Runtime/textures/TextureSettings.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"

namespace
{
// The user pair is the range in force; the forced minimum and global maximum are inputs from which
// StoreAnisoFilteringMode derives it. The initial values agree: enabled mode gives 1 to 16.
struct AnisoState
{
    AnisotropicFilteringMode mode = kAnisoEnabled;
    int32_t forcedMinimum = 9;
    int32_t globalMaximum = 16;
    int32_t userMinimum = 1;
    int32_t userMaximum = 16;
};

AnisoState s_Aniso;

int32_t ClampTo(int32_t value, int32_t top)
{
    return value < 0 ? 0 : (value > top ? top : value);
}

const char kMirrorOnceWarning[] = "Using mirror once texture wrap mode which is not supported by the platform. Using mirror wrap mode "
                                  "instead, check SystemInfo.supportsTextureWrapMirrorOnce before using.\n";
} // namespace

// Values outside go to the nearest end, so a wrap mode of 7 becomes 3 and -1 becomes 0. Anisotropy
// and mip bias stay as they are.
void GLTextureSettings::CheckConsistency()
{
    m_FilterMode = ClampTo(m_FilterMode, kTexFilterTrilinear);
    m_WrapU = ClampTo(m_WrapU, kTexWrapMirrorOnce);
    m_WrapV = ClampTo(m_WrapV, kTexWrapMirrorOnce);
    m_WrapW = ClampTo(m_WrapW, kTexWrapMirrorOnce);
}

int32_t GLTextureSettings::GetEffectiveAniso() const
{
    if (m_Aniso == 0 || m_FilterMode == kTexFilterPoint)
        return 1;
    // With the default forced range of 9 to 16, level 1 gives 9, level 12 stays 12 and level 20
    // gives 16.
    if (m_Aniso < s_Aniso.userMinimum)
        return s_Aniso.userMinimum;
    return m_Aniso < s_Aniso.userMaximum ? m_Aniso : s_Aniso.userMaximum;
}

void GLTextureSettings::ClampFilterForTextureFormat(int32_t textureFormat)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool half = textureFormat >= 15 && textureFormat <= 17;
    const bool floating = textureFormat == 6 || (textureFormat >= 18 && textureFormat <= 20) || textureFormat == 23;
    // This overwrites the record's own filter mode, unlike BuildParams, so the earlier choice is
    // lost.
    if ((half && !caps.hasHalfFloatFiltering) || (floating && !caps.hasFloatFiltering))
        m_FilterMode = kTexFilterPoint;
}

void GLTextureSettings::ClampFilterForRenderTextureFormat(int32_t renderTextureFormat)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t f = renderTextureFormat;
    const bool half = f == 2 || f == 13 || f == 15;
    const bool floating = f == 11 || f == 12 || f == 14;
    if ((half && !caps.hasHalfFloatFiltering) || (floating && !caps.hasFloatFiltering) || (f == 1 && !caps.hasDepthFiltering))
        m_FilterMode = kTexFilterPoint;
}

void GLTextureSettings::BuildParams(GfxTextureParams& params, int32_t dimension, bool hasMipMap, int32_t colorSpace,
    int32_t depthCompareMode, bool nonPowerOfTwo) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t wrap[3] = {ClampTo(m_WrapU, kTexWrapMirrorOnce), ClampTo(m_WrapV, kTexWrapMirrorOnce), ClampTo(m_WrapW, kTexWrapMirrorOnce)};
    // Clamping comes before the mirror-once test, so such a texture raises no warning.
    if (nonPowerOfTwo && caps.npotSupport < 2 && dimension == 2)
        wrap[0] = wrap[1] = wrap[2] = kTexWrapClamp;
    if (!caps.hasMirrorOnceWrap && (wrap[0] == kTexWrapMirrorOnce || wrap[1] == kTexWrapMirrorOnce || wrap[2] == kTexWrapMirrorOnce))
    {
        LogMessage(kMirrorOnceWarning, 0, "", __LINE__, 0x200);
        for (int32_t& mode : wrap)
            if (mode == kTexWrapMirrorOnce)
                mode = kTexWrapMirror;
    }
    params.dimension = dimension;
    // Trilinear blends between mip levels, so without mips it falls back to bilinear.
    params.filterMode = (m_FilterMode == kTexFilterTrilinear && !hasMipMap) ? kTexFilterBilinear : m_FilterMode;
    params.wrapU = wrap[0];
    params.wrapV = wrap[1];
    params.wrapW = wrap[2];
    params.anisoLevel = GetEffectiveAniso();
    params.mipBias = m_MipBias;
    params.hasMipMap = hasMipMap;
    params.colorSpace = colorSpace;
    params.depthCompareMode = depthCompareMode;
}

void GLTextureSettings::Apply(int32_t textureID, int32_t dimension, bool hasMipMap, int32_t colorSpace, int32_t depthCompareMode,
    bool nonPowerOfTwo) const
{
    // Without a device the call does nothing, and nothing is kept for later.
    GfxDevice* device = GetCurrentOrMainGfxDevice();
    if (device != nullptr)
        ApplyOnDevice(*device, textureID, dimension, hasMipMap, colorSpace, depthCompareMode, nonPowerOfTwo);
}

void GLTextureSettings::ApplyOnDevice(GfxDevice& device, int32_t textureID, int32_t dimension, bool hasMipMap, int32_t colorSpace,
    int32_t depthCompareMode, bool nonPowerOfTwo) const
{
    GfxTextureParams params;
    BuildParams(params, dimension, hasMipMap, colorSpace, depthCompareMode, nonPowerOfTwo);
    device.SetTextureParams(textureID, dimension, &params);
}

void SetAnisoLimits(int32_t minimum, int32_t maximum)
{
    // The stored mode is not touched, and the next StoreAnisoFilteringMode overwrites this range.
    s_Aniso.userMinimum = minimum;
    s_Aniso.userMaximum = maximum;
    if (minimum <= 0)
        LogMessage("gUserMinAniso < 1", 0, "", __LINE__, 1);
    if (maximum > 16)
        LogMessage("gUserMaxAniso > 16", 0, "", __LINE__, 1);
}

void GetAnisoLimits(int32_t& minimum, int32_t& maximum)
{
    minimum = s_Aniso.userMinimum;
    maximum = s_Aniso.userMaximum;
}

AnisotropicFilteringMode GetAnisoFilteringModeValue()
{
    return s_Aniso.mode;
}

void StoreAnisoFilteringMode(AnisotropicFilteringMode mode)
{
    s_Aniso.mode = mode;
    // Disabled gives the range 1 to 1, which brings every level down to 1. A value outside the
    // enum gets the enabled range but is stored as given.
    switch (mode)
    {
        case kAnisoDisabled: SetAnisoLimits(1, 1); break;
        case kAnisoForceEnabled: SetAnisoLimits(s_Aniso.forcedMinimum, s_Aniso.globalMaximum); break;
        default: SetAnisoLimits(1, s_Aniso.globalMaximum); break;
    }
}

int32_t GetForcedMinAniso()
{
    return s_Aniso.forcedMinimum;
}

int32_t GetGlobalMaxAniso()
{
    return s_Aniso.globalMaximum;
}

// Leaves the range in force alone; the new limits count from the next StoreAnisoFilteringMode.
void StoreGlobalAnisoLimits(int32_t forcedMinimum, int32_t globalMaximum)
{
    s_Aniso.forcedMinimum = forcedMinimum;
    s_Aniso.globalMaximum = globalMaximum;
}

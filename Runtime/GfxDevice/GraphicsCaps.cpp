/*
 * Keeps the process's single record of what the graphics device can do and answers questions about
 * it. The record is built by the registered start-up step or by the first GetGraphicsCaps call,
 * whichever comes first, and starts from conservative defaults that a back end then overwrites.
 * FinishInitialization has to follow that filling, because it derives flags from the filled fields
 * and then tells the listeners. The format queries share one word of bits per format and can walk
 * from a format to its fallbacks. CheckGPURequirements turns a filled record into a message for
 * the user, or an empty string.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"
#include "platform/linux/MachineIdentity.h"

#include <cstring>
#include <new>

namespace
{
// Both statics have constant initialisers, so they hold their values before constructors of other
// global objects run and possibly ask for the record.
GraphicsCaps* s_Caps = nullptr;
UsedRAMReading s_UsedRAMReading = GetUsedMemoryMB;

// T is deduced from the array and from the value, and the two must agree exactly. That is why
// callers write 0u for unsigned arrays and int64_t(-1) for 64-bit ones.
template<typename T, size_t N>
void Fill(T (&array)[N], T value)
{
    for (T& element : array)
        element = value;
}

void CreateGraphicsCaps(void*)
{
    // GetGraphicsCaps may have built the record before the registered step runs; a second one
    // would leak the first and drop what was filled in.
    if (s_Caps != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(GraphicsCaps), 16, kMemGfxDevice, 0, "", __LINE__);
    // The constructor makes the strings valid, which Reset needs in order to clear them. The plain
    // fields have no initialisers, so they hold nothing usable until Reset has run.
    s_Caps = new (memory) GraphicsCaps;
    s_Caps->Reset();
}

void DestroyGraphicsCaps(void*)
{
    QuarnDelete(s_Caps, kMemGfxDevice);
    // With the pointer back at null, a later GetGraphicsCaps builds a new record instead of
    // returning the destroyed one. References handed out earlier are dead from here on.
    s_Caps = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_GraphicsCapsRegistration(CreateGraphicsCaps, DestroyGraphicsCaps, 0);
}

GraphicsCaps& GetGraphicsCaps()
{
    if (s_Caps == nullptr)
        CreateGraphicsCaps(nullptr);
    return *s_Caps;
}

void SetGraphicsCapsUsedRAMReading(UsedRAMReading reading)
{
    // Null restores the default reading, so FinishInitialization can call through the pointer
    // without a check.
    s_UsedRAMReading = reading != nullptr ? reading : GetUsedMemoryMB;
}

void GraphicsCaps::ClearTexts()
{
    rendererString.clear();
    vendorString.clear();
    driverVersionString.clear();
    fixedVersionString.clear();
    driverLibraryString.clear();
}

// A field added to the struct needs a line here too: creation relies on this function for first
// values, and a repeated Reset would otherwise keep the previous value.
void GraphicsCaps::Reset()
{
    // Field by field: zeroing the record as a block would overwrite the live texts.
    ClearTexts();
    vendorID = 0;
    rendererID = 0;
    Fill(formatCaps, 0u);
    Fill(supportsTextureFormat, false);
    Fill(supportsRenderTextureFormat, false);
    supportsRenderTextureFormat[7] = true;
    supportsRenderTextureFormat[9] = true;
    Fill(supportsBlendingOnRenderTextureFormat, true);
    Fill(secondRenderTextureFormatProperty, true);
    Fill(wrapModeSupport, true);
    Fill(furtherTextureFlags, false);
    hasMultiSampledTextures = true;
    shaderCaps = 1;
    vertexChannelMask = 4;
    // 0xF sets bits 0 to 3, which stand for dimensions 1 to 4.
    Fill(vertexFormatDimensions, 0xFu);
    videoMemoryMB = 16.0f;
    usesOpenGLTextureCoords = false;
    usesReverseZ = false;
    maxSwapInterval = 0;
    maxAnisoLevel = 1;
    maxTexUnits = 8;
    maxConstantBufferSize = 0;
    // The fill has to come before the single entries set below, or it would wipe them. Entry 9
    // stays false, so IsMemorylessSupported answers no until a back end sets it.
    Fill(backendFlags, false);
    backendFlags[1] = true;
    backendFlags[12] = true;
    backendFlags[16] = true;
    backendFlags[18] = true;
    backendFlags[6] = false;
    maxTextureSize = 256;
    maxCubeMapSize = 64;
    maxRenderTextureSize = 128;
    furtherLimit = 1;
    maxMRTs = 1;
    maxRandomWriteTargets = 0;
    npotSupport = 0;
    npotRestrictedExcludesCompressed = false;
    hasHalfFloatFiltering = false;
    hasFloatFiltering = false;
    hasDepthFiltering = false;
    hasMirrorOnceWrap = true;
    hasImmutableTextureStorage = false;
    has3DTextures = false;
    has2DArrayTextures = false;
    hasCubeArrayTextures = false;
    maxTextureArraySlices = 0;
    renderTextureSupportLevel = 0;
    // Entries 1 and 14 stay false, so linear rendering and compute skinning are off until a back
    // end turns them on.
    Fill(featureFlags, false);
    featureFlags[3] = true;
    featureFlags[5] = true;
    featureFlags[7] = true;
    featureFlags[8] = true;
    featureFlags[13] = true;
    featureFlags[16] = true;
    featureFlags[0] = false;
    Fill(limits, 0);
    zeroStrideDefaultVertexStreams = false;
    hasNativeQuads = false;
    has32BitIndices = true;
    hasMapBufferRange = false;
    Fill(twoFurtherFlags, false);
    sparseTextures = 0;
    supportsAsyncCompute = false;
    supportsGPUFence = false;
    isTileBasedGPU = false;
    finishBeforeFirstTextureUpload = false;
    allowsMipLevelsBelowBlockSize = false;
    acceptsArrayNamesWithoutSuffix = false;
    supportsDynamicResolution = false;
    vulkanFlag = false;
    hasNativeRenderPass = false;
    Fill(derivedFlags, false);
    xrFlag = false;
    copyTextureSupport = 0;
    hasSRGBTextures = false;
    hasMotionVectors = false;
    hasRawShadowDepthSampling = true;
    Fill(furtherFlags, false);
    activeTier = 2;
    projectionEpsilonFactor = 1.0f;
    // The loop variable must be a reference: a plain auto would decay each row to a pointer, which
    // Fill cannot take.
    for (auto& mapping : formatMappings)
        Fill(mapping, -1);
    Fill(backendValues, int64_t(-1));
    hasRenderToCubemap = true;
    hasRenderToDepthCubemap = false;
    hasRenderTo3DTexture = false;
    npotRenderTextureSupport = 0;
    hasMipMappedRenderTextures = true;
    hasShaderTextureLod = true;
    forbidsMipMapped3DRenderTextures = false;
    hasMultisampledRenderTextures = false;
    hasMultisampled2DArrayRenderTextures = false;
    hasImplicitResolve2D = false;
    hasImplicitResolve2DArray = false;
    hasMemorylessMSAA = false;
    depthRenderTexturesHaveNoColor = false;
    shadowMapRenderTexturesHaveNoColor = false;
    canSampleDepthSurfaces = false;
    checksRandomWriteFormats = false;
    Fill(supportsRandomWriteOnRenderTextureFormat, false);
    // The bit number is the sample count itself, so 1 << 1 means one sample per texel; four
    // samples would be 1 << 4.
    for (auto& counts : renderTextureSampleCounts)
        Fill(counts, uint64_t(1) << 1);
    Fill(depthSampleCounts, uint64_t(1) << 1);
    clearHonoursViewport = false;
    forceQuadClears = false;
    Fill(cubeFaceQuadNeedsClear, false);
    clearsColorUnderSkybox = false;
    wantsDepthBiasOnRepeatedDepthDraws = false;
    alwaysNeedsFragmentStage = false;
    hasShadowMapTargets = false;
    hasShadowMapSampling = false;
    shadowSupportLevel = 0;
    refusesScreenSpaceShadows = false;
    shadowCapabilityFlags = 0;
    hasGPUSkinning = false;
    hasComputeSkinning = false;
    allowsBufferUpdateMode2 = false;
    Fill(supportedProgramTypes, 0);
    supportedProgramTypeCount = 0;
    // Clearing as a block works here because the back end's block holds only integers, unlike the
    // record around it.
    memset(&backend, 0, sizeof(backend));
    hasSeparateMRTBlend = false;
    hasBlendMinMax = false;
    hasBlendLogicOps = false;
    hasBlendAdvanced = false;
    hasGPUTimerQueries = false;
    hasDeferredShading = false;
    hasPrePassRenderLoop = false;
    grabCapabilityCount = 0;
}

// Every bit of the mask must be present: with shaderCaps at its reset value 1, mask 3 fails
// because 1 & 3 is 1. An empty mask passes.
bool GraphicsCaps::HasShaderCapabilities(uint32_t mask) const
{
    if ((shaderCaps & mask) != mask)
        return false;
    // This bit alone is not enough; sparseTextures must be non-zero as well.
    if ((mask & 0x40000u) != 0 && sparseTextures == 0)
        return false;
    return true;
}

bool GraphicsCaps::HasBitOnChain(int32_t format, uint32_t bit, int fallbackMode) const
{
    if (format < 0 || format >= kGraphicsFormatCount)
        return false;
    if ((formatCaps[format] & bit) != 0)
        return true;
    if (fallbackMode != 1)
        return false;
    // The search returns 0 for "none found", so format 0 can pass only through the direct test
    // above.
    return FindFormatWithBit(format, bit) != 0;
}

// Tests the starting format first, then each fallback in turn. The walk ends at format 0 or at a
// value outside the table, so such a starting format gives 0 without reading the table.
int32_t GraphicsCaps::FindFormatWithBit(int32_t format, uint32_t bit) const
{
    // A chain never holds more formats than the table; the bound also guards
    // against a cycle.
    for (int steps = 0; format > 0 && format < kGraphicsFormatCount && steps <= kGraphicsFormatCount; ++steps)
    {
        if ((formatCaps[format] & bit) != 0)
            return format;
        format = GetGraphicsFormatDesc(GraphicsFormat(format)).fallbackFormat;
    }
    return 0;
}

bool GraphicsCaps::IsFormatSupported(int32_t format, int usage, int fallbackMode) const
{
    // The check keeps the shift inside the usage bits: usage 2 gives bit 6, while -1 would give
    // bit 3, which belongs to kind 3.
    if (usage < 0 || usage > 3)
        return false;
    return HasBitOnChain(format, 1u << (kFormatUsageBit0 + usage), fallbackMode);
}

bool GraphicsCaps::IsFormatSupportedKind1(int32_t format, int fallbackMode) const
{
    // The kind constants are ready masks (2, 4 and 8), whereas kFormatUsageBit0 is a bit position
    // and needs the shift.
    return HasBitOnChain(format, kFormatCapabilityKind1, fallbackMode);
}

bool GraphicsCaps::IsFormatSupportedKind2(int32_t format, int fallbackMode) const
{
    return HasBitOnChain(format, kFormatCapabilityKind2, fallbackMode);
}

bool GraphicsCaps::IsFormatSupportedKind3(int32_t format, int fallbackMode) const
{
    return HasBitOnChain(format, kFormatCapabilityKind3, fallbackMode);
}

int32_t GraphicsCaps::FindFormatWithBit1(int32_t format) const
{
    return FindFormatWithBit(format, kFormatCapabilityKind1);
}

int32_t GraphicsCaps::FindFormatWithBit2(int32_t format) const
{
    return FindFormatWithBit(format, kFormatCapabilityKind2);
}

int32_t GraphicsCaps::FindFormatForUsage(int32_t format, int usage) const
{
    if (usage < 0 || usage > 3)
        return 0;
    return FindFormatWithBit(format, 1u << (kFormatUsageBit0 + usage));
}

void GraphicsCaps::FinishInitialization()
{
    const int32_t usedRAM = s_UsedRAMReading();
    // A reading of 0 does not count against the device; 449 turns both flags off and 450 passes.
    // On a record fresh from Reset both flags end up false, since shaderCaps is 1 and render
    // texture format 1 is unsupported.
    if ((shaderCaps & 0x80u) == 0 || !supportsRenderTextureFormat[1] || (usedRAM != 0 && usedRAM <= 449))
    {
        derivedFlags[0] = false;
        derivedFlags[1] = false;
    }
    else
    {
        derivedFlags[0] = true;
        // The second flag also needs at least four simultaneous render targets.
        derivedFlags[1] = maxMRTs > 3;
    }
    // Invoked last, so that listeners already see the derived flags.
    GetGlobalCallbacks().graphicsCapsInitialized.Invoke();
}

EngineString CheckGPURequirements(const GraphicsCaps& caps)
{
    GfxDevice* device = GetGfxDevice();
    // Without a device the renderer is "none": the linear check below still applies, but no
    // version check does.
    const GfxRendererId renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNone;
    const char* name = caps.rendererString.c_str();
    if (GetActiveColorSpace() == kLinearColorSpace && !caps.HasLinearRendering())
    {
        // The null renderer is exempt from the linear-rendering demand.
        if (renderer == kGfxRendererNull)
            return EngineString();
        return FormatString("Your GPU (%s) or driver doesn't support linear rendering", name);
    }
    const int major = caps.backend.majorVersion;
    const int minor = caps.backend.minorVersion;
    // Packs the version into one number for comparing, so 3.1 becomes 31. The order holds while
    // the minor version is a single digit.
    const int version = major * 10 + minor;
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x)
    {
        const int level = caps.backend.apiLevel;
        if (level == 1 && version < 20)
            return FormatString("OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
        // Version 0 gets a message without numbers, as there is no version to quote; 1 to 29, such
        // as 20 for 2.0, is handled next and names what was found.
        if (level == 2 && version == 0)
            return FormatString("Your GPU (%s) or driver doesn't support OpenGL ES 3", name);
        if (level == 2 && version >= 1 && version <= 29)
            return FormatString("OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
        // 3.0 gives 30 and is refused, 3.1 gives 31 and passes.
        if ((level == 3 || level == 4) && version <= 30)
            return FormatString("OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
        // Reached when the version suffices, and also for API levels outside 1 to 4, which have no
        // minimum here.
        return EngineString();
    }
    // 3.1 gives 31 and is refused, 3.2 gives 32 and passes. Renderers not named in these branches
    // have no version minimum.
    if (renderer == kGfxRendererOpenGLCore && version <= 31)
        return FormatString("OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i", name, major, minor);
    return EngineString();
}

#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

constexpr int kGraphicsFormatCount = 146;
constexpr int kTextureFormatCount = 66;
constexpr int kRenderTextureFormatCount = 28;
// Vertex component formats ("Float" 0 to "SInt32" 12).
constexpr int kVertexFormatCount = 13;

// Bits of a format's capability word.
enum GraphicsFormatCapabilityBits : uint32_t
{
    kFormatCapabilityKind1 = 1u << 1,
    kFormatCapabilityKind2 = 1u << 2,
    kFormatCapabilityKind3 = 1u << 3,
    kFormatUsageBit0 = 4,
};

// The back end's block: its API level, instance limit and version, and what else
// the back end keeps (its meaning belongs to the back end).
// Bit of GraphicsCaps::shadowCapabilityFlags: the device filters soft shadows.
constexpr uint32_t kShadowCapsSoftShadows = 1u << 7;

struct GraphicsCapsBackendBlock
{
    int32_t apiLevel;
    int32_t maxInstanceCount;
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t limits[28];
};

// What the active graphics device can do: one process-wide record, filled by the
// back end while it creates its device, read by everything else.
struct GraphicsCaps
{
    EngineString rendererString;
    EngineString vendorString;
    EngineString driverVersionString;
    EngineString fixedVersionString;
    EngineString driverLibraryString;
    int32_t vendorID;
    int32_t rendererID;
    uint32_t shaderCaps;
    int32_t activeTier;
    uint32_t vertexChannelMask;
    // Per vertex component format, the dimensions the device reads: bit d - 1 for
    // dimension d. Every dimension after Reset; back ends clear what they cannot read.
    uint32_t vertexFormatDimensions[kVertexFormatCount];
    float videoMemoryMB;
    bool usesOpenGLTextureCoords;
    bool usesReverseZ;
    int32_t maxSwapInterval;
    int32_t maxAnisoLevel;
    int32_t maxTexUnits;
    uint32_t maxConstantBufferSize;
    int32_t maxTextureSize;
    int32_t maxCubeMapSize;
    int32_t maxRenderTextureSize;
    int32_t furtherLimit;
    int32_t maxMRTs;
    int32_t maxRandomWriteTargets;
    // The tenth is the memoryless-surface flag.
    bool backendFlags[19];
    bool hasMultiSampledTextures;
    uint32_t formatCaps[kGraphicsFormatCount];
    bool supportsTextureFormat[kTextureFormatCount];
    bool supportsRenderTextureFormat[kRenderTextureFormatCount];
    bool supportsBlendingOnRenderTextureFormat[kRenderTextureFormatCount];
    bool secondRenderTextureFormatProperty[kRenderTextureFormatCount];
    int32_t formatMappings[2][56];
    int64_t backendValues[3];
    // Mirror-once wrapping (the fourth) is read from hasMirrorOnceWrap, 3D textures
    // (the third further flag) from has3DTextures.
    bool wrapModeSupport[4];
    bool furtherTextureFlags[4];
    int32_t npotSupport;
    // Texture sampling and storage: restricted non-power-of-two support leaves out
    // the compressed formats; which formats filter; mirror-once wrapping; immutable
    // texture storage (whose textures get their whole mip chain at creation).
    bool npotRestrictedExcludesCompressed;
    bool hasHalfFloatFiltering;
    bool hasFloatFiltering;
    bool hasDepthFiltering;
    bool hasMirrorOnceWrap;
    bool hasImmutableTextureStorage;
    // Which texture shapes beyond 2D and cubes the device takes.
    bool has3DTextures;
    bool has2DArrayTextures;
    bool hasCubeArrayTextures;
    // Slices of a 2D array texture (a cube array's faces count one each).
    int32_t maxTextureArraySlices;
    int32_t renderTextureSupportLevel;
    // The second is linear-rendering support. Rendering into cube maps, 3D render
    // textures and raw shadow-depth sampling (the 6th, 7th and 9th) are read from
    // hasRenderToCubemap, hasRenderTo3DTexture and hasRawShadowDepthSampling.
    bool featureFlags[20];
    int32_t limits[13];
    bool zeroStrideDefaultVertexStreams;
    // Quads are drawn as they are; when false, dynamic vertex buffers turn them into triangles.
    bool hasNativeQuads;
    // Index buffers of 32-bit indices can be drawn; when false, only 16-bit ones.
    bool has32BitIndices;
    // Ranges of device buffers can be mapped for writing (dynamic vertex buffers pack
    // their chunks into shared buffers then).
    bool hasMapBufferRange;
    bool twoFurtherFlags[2];
    bool supportsAsyncCompute;
    bool supportsGPUFence;
    // Tile-based GPUs load and store each tile of a target: contents that need not be
    // loaded or kept are worth telling them about.
    bool isTileBasedGPU;
    // A driver workaround: glFinish once per process before the first upload into a
    // texture that already has a GL name. The GL detection sets it for no driver of this
    // platform.
    bool finishBeforeFirstTextureUpload;
    // Driver workarounds of the GL back end, never set on this platform's drivers: the
    // texture storage may hold the mip levels smaller than a compressed block (the
    // levels in use stay those down to the block size); a uniform array may be
    // reported without its "[0]" suffix.
    bool allowsMipLevelsBelowBlockSize;
    bool acceptsArrayNamesWithoutSuffix;
    bool supportsDynamicResolution;
    bool vulkanFlag;
    bool hasNativeRenderPass;
    bool derivedFlags[2];
    bool xrFlag;
    int32_t sparseTextures;
    uint32_t copyTextureSupport;
    // Textures stored in sRGB (sampling decodes them); the target motion vectors are
    // drawn into (a two-channel half-float render texture); shadow maps whose raw
    // depth shaders may sample, besides the comparison sampling.
    bool hasSRGBTextures;
    bool hasMotionVectors;
    bool hasRawShadowDepthSampling;
    bool furtherFlags[7];
    // Scales the small epsilon that keeps a projection with its far plane at infinity
    // (the skybox's) off the depth range's end; 1 unless a back end's depth precision
    // asks for more.
    float projectionEpsilonFactor;
    // Program types the back end can create (at most 10), for the GPU program choice.
    int32_t supportedProgramTypes[10];
    int32_t supportedProgramTypeCount;
    GraphicsCapsBackendBlock backend;
    // What the shader runtime's pass checks read: per-target blending, the blend
    // operation families, deferred passes, and grab passes (which need a count above 0).
    bool hasSeparateMRTBlend;
    bool hasBlendMinMax;
    bool hasBlendLogicOps;
    bool hasBlendAdvanced;
    // The device offers GPU timer queries (the profiler's GPU samples need them).
    bool hasGPUTimerQueries;
    bool hasDeferredShading;
    // The light pre-pass path: a normals target and a light buffer the lights blend into.
    bool hasPrePassRenderLoop;
    int32_t grabCapabilityCount;

    // Render textures: the dimensions a device renders into, multisampled targets
    // and how depth-only targets are stored. Reset leaves one sample, 2D and cube-map
    // targets and mipmapped render textures; back ends fill the rest from their API's answers.
    bool hasRenderToCubemap;
    bool hasRenderToDepthCubemap;
    bool hasRenderTo3DTexture;
    // 0 none, 2 full, other values partial (no mips on non-power-of-two targets).
    int32_t npotRenderTextureSupport;
    bool hasMipMappedRenderTextures;
    // Fragment programs can sample a chosen mip level (an extension on OpenGL ES 2.0;
    // Reset: true). Probe textures need it for their mip chain to be of use there.
    bool hasShaderTextureLod;
    bool forbidsMipMapped3DRenderTextures;
    bool hasMultisampledRenderTextures;
    bool hasMultisampled2DArrayRenderTextures;
    // The device resolves multisampled targets itself when they are sampled.
    bool hasImplicitResolve2D;
    bool hasImplicitResolve2DArray;
    bool hasMemorylessMSAA;
    // Depth-format (1) and shadow-map (3) render textures keep no colour storage.
    bool depthRenderTexturesHaveNoColor;
    bool shadowMapRenderTexturesHaveNoColor;
    bool canSampleDepthSurfaces;
    bool checksRandomWriteFormats;
    bool supportsRandomWriteOnRenderTextureFormat[kRenderTextureFormatCount];
    // Bit n set: n samples per texel can be rendered. Per render-texture format
    // ([0] linear, [1] sRGB) and per depth format (0 none, 1 16-bit, 2 24-bit).
    uint64_t renderTextureSampleCounts[2][kRenderTextureFormatCount];
    uint64_t depthSampleCounts[3];
    // The device's clear writes only inside the viewport; clears are always drawn as
    // quads (ClearCurrentTarget).
    bool clearHonoursViewport;
    bool forceQuadClears;
    // Two device quirks, either of which has the cube filters (blend, convolution) clear
    // each face's colour before they draw its quad; the back ends here set neither.
    bool cubeFaceQuadNeedsClear[2];
    // The device must clear colour even where a camera's skybox covers every pixel
    // (no back end here needs it).
    bool clearsColorUnderSkybox;
    // A second program drawing the depth of geometry an earlier one drew can land in
    // front of it on some devices; depth draws repeated that way then want a bias.
    bool wantsDepthBiasOnRepeatedDepthDraws;
    // Every graphics pipeline keeps its fragment stage, even for passes without a
    // colour attachment, where it would otherwise be left out (no back end here needs it).
    bool alwaysNeedsFragmentStage;
    // Shadows: the device renders shadow maps (a shadow-map or depth render texture) and
    // its shaders sample them; the level is 0 without shadows, 1 through depth textures
    // and 2 through native shadow maps. A device may refuse the screen-space collection
    // of directional shadows (the lit passes then sample the map themselves).
    bool hasShadowMapTargets;
    bool hasShadowMapSampling;
    int32_t shadowSupportLevel;
    bool refusesScreenSpaceShadows;
    // What the device's shadow filtering offers: kShadowCapsSoftShadows lets soft
    // (filtered) shadows be drawn soft; without it soft-shadow lights draw hard.
    uint32_t shadowCapabilityFlags;
    // Skinning on the device: the GPU form, the compute form's capability (which also
    // needs feature flag 14) and buffers in update mode 2 for skinned vertices.
    bool hasGPUSkinning;
    bool hasComputeSkinning;
    bool allowsBufferUpdateMode2;
    bool CanSkinWithCompute() const { return hasComputeSkinning && featureFlags[14]; }

    // Every field back to its reset value, the texts emptied. Field by field: the
    // texts stay valid strings throughout.
    void Reset();
    // Empties the five texts (device release).
    void ClearTexts();

    bool HasShaderCapabilities(uint32_t mask) const;
    // The usage (0 to 3) selects bit 4 to 7 of the format's word. Mode 1 follows the
    // format's fallback chain when the format lacks the bit; other modes do not.
    bool IsFormatSupported(int32_t format, int usage, int fallbackMode) const;
    // The same for the three support kinds, bits 1 to 3 of the word.
    bool IsFormatSupportedKind1(int32_t format, int fallbackMode) const;
    bool IsFormatSupportedKind2(int32_t format, int fallbackMode) const;
    bool IsFormatSupportedKind3(int32_t format, int fallbackMode) const;
    // The format, or the first on its chain that has the bit, else 0.
    int32_t FindFormatWithBit1(int32_t format) const;
    int32_t FindFormatWithBit2(int32_t format) const;
    int32_t FindFormatForUsage(int32_t format, int usage) const;

    // After device creation: the derived flags from the RAM in use, the shader bits
    // and the render-texture support, then the capabilities-ready callbacks.
    void FinishInitialization();

    bool IsMemorylessSupported() const { return backendFlags[9]; }
    bool HasLinearRendering() const { return featureFlags[1]; }
    // Frames are presented by blitting the screen's back-buffer texture.
    bool PresentsThroughBackBufferBlit() const { return featureFlags[4]; }

private:
    bool HasBitOnChain(int32_t format, uint32_t bit, int fallbackMode) const;
    int32_t FindFormatWithBit(int32_t format, uint32_t bit) const;
};

// Never null after start-up.
GraphicsCaps& GetGraphicsCaps();

// Empty when the GPU meets the minimum of the calling thread's device's renderer,
// else the message to show.
EngineString CheckGPURequirements(const GraphicsCaps& caps);

// The RAM reading of the finishing step; tests replace it.
typedef int32_t (*UsedRAMReading)();
void SetGraphicsCapsUsedRAMReading(UsedRAMReading reading);

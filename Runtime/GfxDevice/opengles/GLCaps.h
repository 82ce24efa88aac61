#pragma once

#include <cstdint>

class GLCallLayer;
struct GraphicsCaps;

// What the GL context offers, filled once by DetectGLCapabilities when the device
// starts; read-only afterwards. Every optional GL path is chosen by one of these
// flags (or a GraphicsCaps field), never by a null entry point.
struct GLCaps
{
    int32_t level;
    bool forceClamped;
    int32_t maxVertexAttributes;
    int32_t maxSamples;
    int32_t hasVertexTextureUnits;
    int32_t maxUniformBufferBindings;
    int32_t maxTransformFeedbackBuffers;
    int32_t maxShaderStorageBufferBindings;
    int32_t maxAtomicCounterBufferBindings;
    int32_t maxUniformBlockSize;
    int32_t maxVertexUniformComponents;
    uint64_t minBufferSize;
    int32_t instancingBatchLimit;
    int32_t instancingArraySize;
    int32_t glesMajorVersion;
    int32_t shaderProgramTypes[10];
    int32_t shaderProgramTypeCount;
    int32_t backBufferFormatHint;
    int32_t bufferUpdateTarget;
    bool isVideoCore, isPowerVR, isMali, isAdreno, isTegra, isIntel, isNVIDIA, isAMD, isVivante;
    bool isLegacyES2GPU;
    bool adrenoQuirks;
    bool powerVROrMaliQuirks;
    bool hasSRGBDecode, hasSRGBWriteControl, hasTextureView;
    bool hasES3Compatibility, hasES31Compatibility;
    bool hasUniformBuffers;
    bool hasKHRDebug;
    bool hasDebugLabel;
    bool hasBlitFramebuffer;
    bool hasSeparateReadDrawFramebuffers;
    uint32_t framebufferAttachTarget;
    bool hasBlitScaled, hasInvalidateFramebuffer, hasDrawBuffers;
    bool avoidES2CompatibilityOnDesktop;
    bool hasDepth24, hasTextureSwizzle, hasTextureStorage, hasTextureBuffer;
    bool isES;
    bool isNotES2;
    bool hasDirectStateAccess, isDesktopContext, hasES2TextureStorage, hasSamplerObjects;
    bool hasMapBuffer, hasMapBufferRange, hasCopyBuffer, hasMapBufferRangeForUploads, hasVertexArrayObjects;
    bool hasDrawIndirect, hasBaseVertexDraws, hasPackedDepthStencil, hasFenceSync, isDesktopLevel, hasMultiview;
    bool hasClipDistance, hasDepthClamp, hasMultisampledTextures, hasTextureStorageMultisample;
    bool hasFragmentHighPrecision, hasShaderTextureLod;
    bool uniformBuffersDisabled;
    bool adrenoCopy;
    bool isAdreno4xxOrLaterES;
    bool vivanteCopy;
    bool noDepthCubemap;
    bool useOwnBufferTargets;
    // Driver workaround, never detected on this platform: binding an index buffer loses
    // the array-buffer binding, which is bound again at once (GLCallLayer's wrapper).
    bool rebindArrayBufferAfterIndexBind;
    bool isDesktopLevelCopy;
    bool hasES2Compatibility;
    bool hasDisjointTimerQuery;
    bool useES2CompatibilityFunctions;
    bool hasInternalFormatQuery2;
    bool hasDepthNonlinear;
    bool hasCoverageSample;
    bool hasFramebufferRenderMipmap;
    bool hasDepthTextures, hasDepthStencilTextures, hasShadowComparison, hasShadowMaps;
    bool hasMipLevelClamp, hasMirrorOnceWrap, has3DTextures;
    bool hasIndependentBlend, hasBlendMinMax, hasSRGBWrite;
    int32_t majorVersion, minorVersion;

    // Values this back end keeps beside the record: the shader-capability mask, the
    // texture-unit count and a few limits GraphicsCaps keeps under other names.
    uint32_t shaderCapabilities;
    int32_t maxTextureUnits;
    int32_t maxImageUnits;
    int32_t renderTargetCount;
    float graphicsMemoryMB;
    bool hasMSAA;
    bool hasRenderToTextureMSAA;
    // Multisampled multiview attachments (GL_OVR_multiview_multisampled_render_to_texture).
    bool hasMultiviewMSAA;
    bool has32BitIndices;
    bool hasInstancing;
    bool hasPolygonMode;
    bool hasSeamlessCubeMap;
    bool hasProgramPointSize;
    bool hasCompute;
    bool hasTransformFeedback;
    bool hasAdvancedBlend;
    bool hasAdvancedBlendCoherent;

    void Clear();
};

// Random-write targets the device holds at once (textures or buffers).
constexpr int32_t kGLRandomWriteSlots = 8;

// The record of the running device (zero before detection).
GLCaps& GetGLCaps();

// The whole detection, on the thread that owns the new context. The level comes in
// as requested and goes out as granted.
void DetectGLCapabilities(GLCallLayer& layer, GraphicsCaps& caps, int& level);

// True when the renderer string names a GPU of the legacy mobile list.
bool IsLegacyMobileGPU(const char* renderer);

// How detection reads the GLX extension string of the current display (the video
// memory query needs "GLX_MESA_query_renderer" from there). Tests install their own;
// null restores the platform's, which answers null outside an X11 window system.
typedef const char* (*GLXExtensionsReader)();
void SetGLXExtensionsReader(GLXExtensionsReader reader);

// Whole-name search of a blank-separated extension list: every occurrence is
// examined, so a longer name that begins with the wanted one does not hide it.
bool ExtensionListContains(const char* list, const char* name);

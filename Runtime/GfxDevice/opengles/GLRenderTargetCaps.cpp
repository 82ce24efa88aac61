// What the GL context offers render textures: the dimensions it renders into, its
// multisampling per format and how it keeps depth-only targets.
#include "Runtime/GfxDevice/opengles/GLFormatSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"

namespace
{

// Every power of two up to the context's maximum, and one sample.
uint64_t PowerOfTwoSampleCounts(int maxSamples)
{
    uint64_t counts = uint64_t(1) << 1;
    for (int samples = 2; samples <= maxSamples && samples < 64; samples *= 2)
        counts |= uint64_t(1) << samples;
    return counts;
}

// The sample counts GL reports for renderbuffers of the internal format, or the
// fallback when it reports none.
uint64_t QuerySampleCounts(GLCallLayer& layer, uint32_t internalFormat, uint64_t fallback)
{
    if (internalFormat == 0)
        return uint64_t(1) << 1;
    const GLFunctionTable& t = layer.Table();
    GLint count = 0;
    GL_CALL(t, glGetInternalformativ)(GL_RENDERBUFFER, internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
    // OpenGL ES refuses the query for a format it cannot render (GL_INVALID_ENUM): that
    // answer is taken here, so that the error is not left for the next check to report.
    if (t.slots[kGLF_glGetError] != nullptr && GL_CALL(t, glGetError)() != GL_NO_ERROR)
        return fallback;
    if (count <= 0)
        return fallback;
    GLint samples[32] = {};
    if (count > 32)
        count = 32;
    GL_CALL(t, glGetInternalformativ)(GL_RENDERBUFFER, internalFormat, GL_SAMPLES, count, samples);
    uint64_t counts = uint64_t(1) << 1;
    for (GLint i = 0; i < count; ++i)
        if (samples[i] > 1 && samples[i] < 64)
            counts |= uint64_t(1) << samples[i];
    return counts;
}
} // namespace

void DetectGLRenderTargetCaps(GLCallLayer& layer, GraphicsCaps& caps, const GLCaps& gl)
{
    const int L = gl.level;
    const bool es2 = L == kGLLevelES20;
    caps.hasRenderToCubemap = true;
    caps.hasRenderToDepthCubemap = gl.hasDepthTextures && !gl.noDepthCubemap;
    // The texture shapes themselves (3D, 2D arrays, cube arrays) are set with the
    // texture caps. A slice of a 3D texture is attached with glFramebufferTextureLayer (ES 3, GL 3).
    caps.hasRenderTo3DTexture = gl.has3DTextures && !es2;
    caps.npotRenderTextureSupport = caps.npotSupport;
    caps.hasMipMappedRenderTextures = gl.hasFramebufferRenderMipmap;
    caps.hasShaderTextureLod = gl.hasShaderTextureLod;
    caps.forbidsMipMapped3DRenderTextures = false;
    caps.hasMultisampledRenderTextures = (gl.hasMSAA || gl.hasRenderToTextureMSAA) && gl.maxSamples > 1;
    // Multisampled surfaces are 2D renderbuffers or textures here.
    caps.hasMultisampled2DArrayRenderTextures = false;
    caps.hasImplicitResolve2D = gl.hasRenderToTextureMSAA;
    caps.hasImplicitResolve2DArray = false;
    caps.hasMemorylessMSAA = false;
    // A depth-format target's texture is its depth surface; its colour slot has no storage.
    caps.depthRenderTexturesHaveNoColor = gl.hasDepthTextures;
    caps.shadowMapRenderTexturesHaveNoColor = gl.hasShadowMaps;
    caps.canSampleDepthSurfaces = gl.hasDepthTextures;
    caps.checksRandomWriteFormats = false;
    // Nothing checks random-write formats here (checksRandomWriteFormats is off).
    for (bool& supported : caps.supportsRandomWriteOnRenderTextureFormat)
        supported = gl.maxImageUnits > 0;

    const uint64_t fallback = caps.hasMultisampledRenderTextures ? PowerOfTwoSampleCounts(gl.maxSamples) : uint64_t(1) << 1;
    const bool canQuery = caps.hasMultisampledRenderTextures && (L == kGLLevelES30 || L == kGLLevelES31 || L == kGLLevelES31AEP || L >= kGLLevelCore42)
        && layer.Table().slots[kGLF_glGetInternalformativ] != nullptr;
    for (int sRGB = 0; sRGB < 2; ++sRGB)
    {
        for (int format = 0; format < kRenderTextureFormatCount; ++format)
        {
            uint64_t& counts = caps.renderTextureSampleCounts[sRGB][format];
            // The format support arrays are filled later: a format GL has no renderable
            // form of answers no sample counts to the query.
            if (!caps.hasMultisampledRenderTextures)
                counts = uint64_t(1) << 1;
            else if (!canQuery)
                counts = fallback;
            else
                counts = QuerySampleCounts(layer, GetGLFormat(GetGLColorSurfaceFormat(format, sRGB != 0)).internalFormat, fallback);
        }
    }
    // Every depth surface is 24-bit depth with 8-bit stencil on GL.
    const uint64_t depthCounts = canQuery ? QuerySampleCounts(layer, GetGLFormat(89).internalFormat, fallback) : fallback;
    caps.depthSampleCounts[0] = uint64_t(1) << 1;
    caps.depthSampleCounts[1] = depthCounts;
    caps.depthSampleCounts[2] = depthCounts;
}

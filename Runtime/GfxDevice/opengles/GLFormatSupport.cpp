/*
 * Works out what the GL context can do with each graphics format and records it as a usage mask
 * per format in GraphicsCaps. DetectFeatures boils the level, the extension list and GLCaps down
 * to flags, FormatMask turns a format number and those flags into bits, and DetectGLFormatSupport
 * runs it over the whole table and adds image access where compute exists. FillLegacyFormatSupport
 * reads the masks to answer the older texture and render-texture questions, so it has to run
 * afterwards. GLCaps and caps.shaderCaps must be filled in before detection.
 */
#include "Runtime/GfxDevice/opengles/GLFormatSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"

#include <cstring>

namespace
{
// What the context offers per family of formats; each flag decides a group of masks.
struct FormatFeatures
{
    bool sRGB, s3tc, s3tcSRGB, rgtc, bptc, pvrtc, pvrtcSRGB, atc, astc, etc2, etc1;
    bool floatTextures, halfTextures, packedFloatTextures, norm16Textures, rgb10a2Textures, rgTextures;
    // The suffix 12 stands for the one- and two-channel formats, 4 for the four-channel one;
    // three-channel float targets have no flag, as FormatMask grants them on desktop levels only.
    bool floatColorBuffer12, floatColorBuffer4, halfColorBuffer12, halfColorBuffer4;
    // packedFloatColorBuffer decides rendering to format 59, packedFloatRenderTarget to format 60.
    bool packedFloatColorBuffer, packedFloatRenderTarget, snormRenderTarget, norm16RenderTarget;
    bool floatBlend, bgraTextures, sRGBR8, sRGBRG8;
};

// L is the context level: 5 to 12 are desktop GL, 1 is ES 2 and 2 to 4 are later ES levels.
// Desktop levels get many features from the level alone, where ES has to list an extension. fc
// turns off many of the extension-based answers but not all: sRGB textures and snorm and norm16
// rendering, for instance, ignore it.
FormatFeatures DetectFeatures(GLCallLayer& layer, int L, bool fc, const GLCaps& gl)
{
    auto ext = [&layer](const char* name) { return layer.HasExtension(name); };
    auto in = [L](int low, int high) { return L >= low && L <= high; };
    const bool desktop = in(5, 12);
    const bool es = !desktop;
    FormatFeatures f = {};
    f.sRGB = desktop || in(2, 4) || (L == 1 && ext("GL_EXT_sRGB"));
    f.s3tc = desktop
        || (!fc && (ext("GL_EXT_texture_compression_s3tc") || ext("WEBGL_compressed_texture_s3tc") || ext("WEBKIT_WEBGL_compressed_texture_s3tc")));
    f.s3tcSRGB = desktop
        || (!fc && (ext("GL_EXT_sRGB") || ext("GL_NV_sRGB_formats") || gl.isIntel || ext("WEBGL_compressed_texture_s3tc_srgb")));
    f.rgtc = desktop || (!fc && (ext("GL_ARB_texture_compression_rgtc") || ext("GL_EXT_texture_compression_rgtc")));
    f.bptc = in(9, 12) || (!fc && ext("GL_ARB_texture_compression_bptc"));
    f.pvrtc = !fc && (ext("GL_IMG_texture_compression_pvrtc") || ext("WEBGL_compressed_texture_pvrtc"));
    f.pvrtcSRGB = !fc && ext("GL_EXT_pvrtc_sRGB");
    f.atc = !fc && (ext("GL_AMD_compressed_ATC_texture") || ext("GL_ATI_texture_compression_atitc") || ext("WEBGL_compressed_texture_atc"));
    // Level 4 keeps ASTC even under fc, but the extension must still be listed; no level implies
    // it, desktop included.
    f.astc = (!fc || L == 4) && (ext("GL_KHR_texture_compression_astc_ldr") || ext("WEBGL_compressed_texture_astc_ldr"));
    // On AMD, ETC2 is denied whatever the level or the extensions say, so etc1 below then rests on
    // its own extensions.
    if (gl.isAMD)
        f.etc2 = false;
    else
        f.etc2 = in(2, 4) || in(10, 12) || (!fc && (ext("GL_ARB_ES3_compatibility") || ext("WEBGL_compressed_texture_es3")));
    // ETC2 decoders also read ETC1 data, so etc2 alone is enough.
    f.etc1 = f.etc2 || (!fc && (ext("GL_OES_compressed_ETC1_RGB8_texture") || ext("WEBGL_compressed_texture_etc1")));
    if (L == 1)
    {
        f.floatTextures = !fc && ext("GL_OES_texture_float");
        f.halfTextures = !fc && ext("GL_OES_texture_half_float");
        f.packedFloatTextures = !fc && (ext("GL_APPLE_texture_packed_float") || ext("GL_NV_packed_float"));
    }
    else
    {
        f.floatTextures = true;
        f.halfTextures = true;
        f.packedFloatTextures = true;
    }
    f.norm16Textures = in(2, 4) ? ext("GL_EXT_texture_norm16") : true;
    f.rgb10a2Textures = L == 1 ? ext("GL_EXT_texture_type_2_10_10_10_REV") : true;
    f.rgTextures = L == 1 ? ext("GL_EXT_texture_rg") : true;

    const bool colorBufferFloat = ext("GL_EXT_color_buffer_float");
    const bool colorBufferHalf = ext("GL_EXT_color_buffer_half_float");
    f.floatColorBuffer12 = desktop || (!fc && colorBufferFloat);
    f.floatColorBuffer4 = desktop || (!fc && (ext("WEBGL_color_buffer_float") || colorBufferFloat));
    if (desktop)
        f.halfColorBuffer12 = true;
    else if (fc)
        f.halfColorBuffer12 = false;
    else if (colorBufferFloat)
    {
        // Adreno 3xx drivers list the extension but cannot render to one- and
        // two-channel half floats.
        const char* renderer = layer.GetString(1);
        // A missing renderer string counts as no match and leaves these formats renderable.
        f.halfColorBuffer12 = !(gl.isAdreno && es && renderer != nullptr && strstr(renderer, "Adreno (TM) 3") != nullptr);
    }
    else
        f.halfColorBuffer12 = colorBufferHalf && (in(2, 4) || (ext("GL_EXT_texture_rg") && ext("GL_OES_texture_half_float")));
    f.halfColorBuffer4 = desktop || (!fc && (colorBufferFloat || colorBufferHalf));
    f.packedFloatColorBuffer = !fc && (in(2, 4) || ext("GL_APPLE_texture_packed_float")) && ext("GL_APPLE_color_buffer_packed_float");
    // The order matters: levels 4 to 12 have it built in, fc then denies it to the rest, and
    // levels 2 and 3 accept either of two extensions, where level 1 needs both GL_APPLE ones
    // together or GL_NV_packed_float.
    if (in(4, 12))
        f.packedFloatRenderTarget = true;
    else if (fc)
        f.packedFloatRenderTarget = false;
    else if (in(2, 3))
        f.packedFloatRenderTarget = colorBufferFloat || ext("GL_APPLE_color_buffer_packed_float");
    else
        f.packedFloatRenderTarget = (ext("GL_APPLE_texture_packed_float") && ext("GL_APPLE_color_buffer_packed_float")) || ext("GL_NV_packed_float");
    f.snormRenderTarget = desktop || ext("GL_EXT_render_snorm");
    f.norm16RenderTarget = desktop || ext("GL_EXT_texture_norm16");
    // The float-blend extension is listed without the GL_ prefix.
    f.floatBlend = ext("EXT_float_blend");
    f.bgraTextures = gl.hasTextureSwizzle || desktop
        || ext("GL_APPLE_texture_format_BGRA8888") || ext("GL_EXT_texture_format_BGRA8888") || ext("GL_IMG_texture_format_BGRA8888");
    f.sRGBR8 = ext("GL_EXT_texture_sRGB_R8");
    f.sRGBRG8 = ext("GL_EXT_texture_sRGB_RG8");
    return f;
}

uint32_t If(bool condition, uint32_t bits)
{
    return condition ? bits : 0u;
}

// Tests the format number against one range after another; the first match decides, and a number
// in no range gets 0, unsupported. Sampling and rendering are judged apart, so a format can come
// out with only one of the two. Example: format 49 at level 2 with GL_EXT_color_buffer_float,
// without EXT_float_blend and with fc off, gets sample and render but not blend.
uint32_t FormatMask(int format, int L, const FormatFeatures& f, const GLCaps& gl)
{
    const bool desktop = L >= 5 && L <= 12;
    const bool notES2 = L != 1;
    // In the S3TC and PVRTC ranges odd numbers are the sRGB variants: 93 needs s3tcSRGB, 94 needs
    // s3tc.
    const bool odd = (format & 1) != 0;
    constexpr uint32_t all = kGLFormatUsageSampleRenderBlend;
    constexpr uint32_t renderBlend = kGLFormatUsageRender | kGLFormatUsageBlend;
    constexpr uint32_t sample = kGLFormatUsageSample;
    if (format == 1)
        return If(f.sRGBR8, sample);
    if (format == 2)
        return If(f.sRGBRG8, sample);
    if (format == 3 || format == 4)
        return If(f.sRGB, all);
    if (format == 5 || format == 6)
        return If(f.rgTextures, all);
    if (format == 7 || format == 8)
        return all;
    // In this and the other groups of four with separate render rules (21 to 28 and 45 to 52), the
    // third format, here 11, is a render target on desktop levels only, whatever the extensions
    // say.
    if (format >= 9 && format <= 12)
        return If(notES2, sample) | If(format == 11 ? desktop : f.snormRenderTarget, renderBlend);
    if (format >= 13 && format <= 20)
        return If(notES2, all);
    if (format >= 21 && format <= 24)
        return If(f.norm16Textures, sample) | If(format == 23 ? desktop : f.norm16RenderTarget, renderBlend);
    if (format >= 25 && format <= 28)
        return If(f.norm16Textures, sample) | If(format == 27 ? desktop : f.snormRenderTarget, renderBlend);
    if (format >= 29 && format <= 44)
        return If(notES2, all);
    if (format >= 45 && format <= 48)
    {
        const bool render = format <= 46 ? f.halfColorBuffer12 : format == 47 ? desktop : f.halfColorBuffer4;
        // Only 45 and 46 need rgTextures for sampling, which matters at level 1 alone, where it
        // hangs on GL_EXT_texture_rg.
        return If(f.halfTextures && (format >= 47 || f.rgTextures), sample) | If(render, renderBlend);
    }
    if (format >= 49 && format <= 52)
    {
        const bool render = format <= 50 ? f.floatColorBuffer12 : format == 51 ? desktop : f.floatColorBuffer4;
        // Blending needs floatBlend on top of rendering, where the half floats above get both
        // together.
        return If(f.floatTextures && (format >= 51 || f.rgTextures), sample) | If(render, kGLFormatUsageRender)
            | If(render && f.floatBlend, kGLFormatUsageBlend);
    }
    if (format >= 53 && format <= 55)
        return all;
    if (format == 56 || format == 57)
        return If(f.rgb10a2Textures, all);
    if (format == 59)
        return If(f.packedFloatTextures, sample) | If(f.packedFloatColorBuffer, renderBlend);
    if (format == 60)
        return If(f.packedFloatTextures, sample) | If(f.packedFloatRenderTarget, renderBlend);
    // Level 1 takes this format without further conditions; other levels need both rgTextures and
    // texture swizzle.
    if (format == 61)
        return If((f.rgTextures && gl.hasTextureSwizzle) || L == 1, sample);
    if (format == 62)
        return If(f.norm16Textures && gl.hasTextureSwizzle, sample);
    if (format == 63 || format == 65)
        return If(gl.hasTextureSwizzle, sample);
    if (format == 64 || format == 66)
        return If(f.bgraTextures, sample);
    if ((format >= 67 && format <= 74) || format == 76 || format == 77)
        return If(notES2, sample);
    if (format == 87)
        return all;
    if (format == 88)
        return If(gl.hasDepth24, all);
    if (format == 89)
        return If(gl.hasPackedDepthStencil, all);
    if (format >= 90 && format <= 92)
        return If(notES2, all);
    if (format >= 93 && format <= 98)
        return If(odd ? f.s3tcSRGB : f.s3tc, sample);
    if (format >= 99 && format <= 102)
        return If(f.rgtc, sample);
    if (format >= 103 && format <= 106)
        return If(f.bptc, sample);
    if (format >= 107 && format <= 114)
        return If(odd ? f.pvrtcSRGB : f.pvrtc, sample);
    if (format == 115 || format == 116)
        return If(f.atc, sample);
    if (format == 117)
        return If(f.etc1, sample);
    if (format >= 118 && format <= 127)
        return If(f.etc2, sample);
    if (format >= 128 && format <= 139)
        return If(f.astc, sample);
    // Targets only: these get no sampling bit, and 143 and 144 below get render without blend.
    if (format == 141 || format == 142)
        return renderBlend;
    if (format == 143)
        return If(gl.hasDepthTextures, kGLFormatUsageRender);
    if (format == 144)
        return If(gl.hasShadowComparison, kGLFormatUsageRender);
    // 0, 58, 75, 78 to 86, 140, 145.
    return 0;
}

// The formats OpenGL ES 3.1 accepts as images, and those a desktop context adds.
constexpr int kComputeImageFormats[] = {8, 12, 16, 20, 32, 36, 37, 40, 41, 44, 48, 49, 52};
constexpr int kDesktopImageFormats[] = {5, 6, 9, 10, 13, 14, 17, 18, 21, 22, 24, 25, 26, 28, 29, 30, 33, 34, 38, 42, 45, 46, 50, 56, 57, 60};
}

// level and forceClamped are the L and fc of DetectFeatures. The masks are built in a local table
// and copied at the end, so they replace what caps.formatCaps held and are not merged with it.
void DetectGLFormatSupport(GLCallLayer& layer, GraphicsCaps& caps, int level, bool forceClamped)
{
    const GLCaps& gl = GetGLCaps();
    const FormatFeatures features = DetectFeatures(layer, level, forceClamped, gl);
    uint32_t masks[kGraphicsFormatCount];
    for (int format = 0; format < kGraphicsFormatCount; ++format)
        masks[format] = FormatMask(format, level, features, gl);
    const bool compute = (caps.shaderCaps & kShaderCapCompute) != 0;
    if (compute)
    {
        // The image bit is added to whatever FormatMask gave, even to 0, so it does not imply that
        // the format can be sampled or rendered to.
        for (int format : kComputeImageFormats)
            masks[format] |= kGLFormatUsageImage;
        if (level >= 5 && level <= 12)
            for (int format : kDesktopImageFormats)
                masks[format] |= kGLFormatUsageImage;
    }
    memcpy(caps.formatCaps, masks, sizeof(masks));
}

// Searches the format table for the reverse of GetRenderTextureFormat. Where several graphics
// formats map to the same render-texture format, the lowest-numbered one that is not sRGB wins. 0
// means none, also for an argument out of range, and callers test for it before using the result
// as an index.
int32_t GetGraphicsFormatOfRenderTextureFormat(int32_t renderTextureFormat)
{
    if (renderTextureFormat < 0 || renderTextureFormat >= kRenderTextureFormatCount)
        return 0;
    for (int32_t format = 1; format < kGraphicsFormatTableSize; ++format)
        if (GetRenderTextureFormat(format) == renderTextureFormat && !IsSRGBFormat(format))
            return format;
    return 0;
}

void FillLegacyFormatSupport(GraphicsCaps& caps)
{
    for (int32_t textureFormat = 0; textureFormat < kTextureFormatCount; ++textureFormat)
    {
        const int32_t format = GetTextureGraphicsFormat(textureFormat, false);
        // The test for format > 0 comes first, so that a texture format without a counterpart
        // never indexes formatCaps and counts as unsupported.
        caps.supportsTextureFormat[textureFormat] = format > 0 && (caps.formatCaps[format] & kGLFormatUsageSample) != 0;
    }
    for (int32_t renderTextureFormat = 0; renderTextureFormat < kRenderTextureFormatCount; ++renderTextureFormat)
    {
        const int32_t format = GetGraphicsFormatOfRenderTextureFormat(renderTextureFormat);
        caps.supportsRenderTextureFormat[renderTextureFormat] = format > 0 && caps.IsFormatSupported(format, 0, 0);
        caps.supportsBlendingOnRenderTextureFormat[renderTextureFormat] = format > 0 && (caps.formatCaps[format] & kGLFormatUsageBlend) != 0;
        // This property reports image access, a bit that DetectGLFormatSupport sets only with
        // compute.
        caps.secondRenderTextureFormatProperty[renderTextureFormat] = format > 0 && (caps.formatCaps[format] & kGLFormatUsageImage) != 0;
    }
    // Motion vectors are drawn into a two-channel half-float target (format 13).
    caps.hasMotionVectors = caps.supportsRenderTextureFormat[13];
    // Shadow maps are native ones (render-texture format 3) where the context compares
    // depth, else depth textures (format 1); shaders sample them wherever depth textures
    // exist. No context refuses the screen-space collection or asks for a bias on
    // repeated depth draws.
    const bool nativeShadowMaps = caps.supportsRenderTextureFormat[3];
    const bool depthTextures = caps.supportsRenderTextureFormat[1];
    caps.hasShadowMapTargets = nativeShadowMaps || depthTextures;
    // Comes from the context's caps and not from the format masks, so it is independent of
    // hasShadowMapTargets.
    caps.hasShadowMapSampling = GetGLCaps().hasShadowMaps;
    // 2 where native shadow maps exist, even if depth textures do too, 1 for depth textures alone,
    // 0 for neither; it is nonzero exactly when hasShadowMapTargets is true.
    caps.shadowSupportLevel = nativeShadowMaps ? 2 : (depthTextures ? 1 : 0);
    caps.refusesScreenSpaceShadows = false;
    // Every context filters shadow maps in its shaders: soft shadows draw soft.
    caps.shadowCapabilityFlags = kShadowCapsSoftShadows;
    caps.wantsDepthBiasOnRepeatedDepthDraws = false;
}

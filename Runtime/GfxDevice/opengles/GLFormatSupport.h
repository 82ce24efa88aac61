#pragma once

#include <cstdint>

class GLCallLayer;
struct GraphicsCaps;
struct GLCaps;

// Usage bits of a graphics format's capability word, as the GL back end fills them.
enum GLFormatUsage : uint32_t
{
    kGLFormatUsageSample = 0x2,
    kGLFormatUsageImage = 0x4,
    kGLFormatUsageBlend = 0x8,
    kGLFormatUsageRender = 0x10,
    kGLFormatUsageSampleRenderBlend = 0x1a,
};

// The last step of capability detection: decides for every graphics format whether
// this context can sample it, render to it, blend on it and use it as an image, and
// writes the 146 masks into the capability words of GraphicsCaps at once. Reads
// the GL capability record, so it runs after the rest of detection.
void DetectGLFormatSupport(GLCallLayer& layer, GraphicsCaps& caps, int level, bool forceClamped);

// The texture-format and render-texture-format support arrays of GraphicsCaps, from
// the graphics-format capability words.
void FillLegacyFormatSupport(GraphicsCaps& caps);

// The graphics format the support arrays consult for a render-texture format: the
// lowest-numbered linear graphics format of that render-texture format (0 if none).
int32_t GetGraphicsFormatOfRenderTextureFormat(int32_t renderTextureFormat);

// The render-texture capabilities (dimensions, sample counts per format, depth-only
// targets), after the format support: the sample counts are asked per format.
void DetectGLRenderTargetCaps(GLCallLayer& layer, GraphicsCaps& caps, const GLCaps& gl);

#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GLCallLayer;
class GfxDeviceGLES;

// A small GLSL program that draws a texture over a viewport with a full-screen
// triangle; render-target copies use it. Built once by Prepare.
class GLBlitter
{
public:
    // Builds the program for a colour mode (0 opaque, 1 copy with alpha) and sRGB
    // output. False when the driver rejects a shader or the link: the driver's text
    // is logged and no program is kept, so callers take another copy path.
    bool Prepare(GLCallLayer& layer, int colorMode, bool sRGBOutput);
    // The device is needed for its states (made on first use).
    bool Prepare(GfxDeviceGLES& device, int colorMode, bool sRGBOutput);
    void Release(GLCallLayer& layer);
    // Draws the rectangle (x, y, width, height) of a 2D texture of the given size over
    // the destination rectangle of the bound draw framebuffer, with depth test,
    // blending and culling off for the draw (restored afterwards; the viewport is
    // left at the destination rectangle). False when the program cannot be built.
    bool BlitRect(GLCallLayer& layer, uint32_t texture, const int source[4], int sourceWidth, int sourceHeight,
        const int destination[4]);
    uint32_t GetProgram() const { return m_Program; }

    // Draws the texture over the current viewport; uv is offset (x, y) and scale
    // (z, w) of the texture coordinates. Nothing without a prepared program.
    void Draw(GfxDeviceGLES& device, TextureID texture, const float uvOffsetAndScale[4]);
    // Draws a rectangle of a source texture into a destination rectangle; the
    // device's viewport and scissor are restored afterwards.
    void BlitRect(GfxDeviceGLES& device, int sourceWidth, int sourceHeight, TextureID texture, int sourceX, int sourceY, int width,
        int height, const RectInt& destination);

private:
    uint32_t m_Program = 0;
    uint32_t m_VertexBuffer = 0;
    uint32_t m_IndexBuffer = 0;
    int32_t m_TextureLocation = -1;
    int32_t m_UVLocation = -1;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    const DeviceBlendState* m_Blend = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
};

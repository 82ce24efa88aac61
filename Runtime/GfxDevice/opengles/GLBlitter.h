#pragma once

#include <cstdint>

class GLCallLayer;

// A small GLSL program that draws a texture over a viewport with a full-screen
// triangle; render-target copies use it. Built once by Prepare.
class GLBlitter
{
public:
    // Builds the program for a colour mode (0 opaque, 1 copy with alpha) and sRGB
    // output. False when the driver rejects a shader or the link: the driver's text
    // is logged and no program is kept, so callers take another copy path.
    bool Prepare(GLCallLayer& layer, int colorMode, bool sRGBOutput);
    void Release(GLCallLayer& layer);
    // Draws the rectangle (x, y, width, height) of a 2D texture of the given size over
    // the destination rectangle of the bound draw framebuffer, with depth test,
    // blending and culling off for the draw (restored afterwards; the viewport is
    // left at the destination rectangle). False when the program cannot be built.
    bool BlitRect(GLCallLayer& layer, uint32_t texture, const int source[4], int sourceWidth, int sourceHeight,
        const int destination[4]);
    uint32_t GetProgram() const { return m_Program; }

private:
    uint32_t m_Program = 0;
    uint32_t m_Quad = 0;
    int32_t m_UVLocation = -1;
};

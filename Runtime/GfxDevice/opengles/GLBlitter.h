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
    uint32_t GetProgram() const { return m_Program; }

private:
    uint32_t m_Program = 0;
};

#pragma once

#include "Runtime/objects/RectTransform.h"

#include <cstdint>

class Material;
class Texture;

// Draws a texture in screen space (in the coordinates of the matrices loaded, pixels
// after a pixel matrix) as up to nine quads: the corners and edges keep their border
// sizes (in pixels, times borderScale) and the middle stretches. sourceRect is the
// part of the texture drawn, in 0..1 texture coordinates; the packed colour is
// r, g, b, a from the lowest byte up. The two four-float blocks are the texture's
// extra per-draw parameters, carried for the material and unused by the quads. The
// quads are drawn with the material's pass; without a material nothing is drawn (the
// player has no built-in GUI material). A null texture logs "DrawGUITexture: texture
// is null" and draws nothing. Main thread only.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, int32_t bottomBorder, float borderScale, uint32_t packedColor, const float cornerParams[4],
    const float borderParams[4], int32_t pass, Material* material);

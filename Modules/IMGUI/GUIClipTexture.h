#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/RectTransform.h"

#include <cstdint>

class Material;
class Texture2D;

// GUI quads are clipped without scissor state: every GUI shader multiplies its output
// by the 16 x 16 alpha texture "_GUIClipTexture" (transparent outer ring, opaque
// inside), sampled through quarn_GUIClipTextureMatrix, which maps the clip rectangle
// onto the opaque texels. Main thread.

// The texture matrix of a clip rectangle: the rectangle covers [1/16, 15/16]. An empty
// rectangle (width or height not above 0) gets scale 0 and offset 0 on that axis, so
// every point lands on the transparent border texel and nothing shows.
Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect);
// Stores the matrix of the rectangle on the calling thread's device (nothing without one).
void SetGUIClipRect(const Rectf& rect);
// 255 inside, 0 on the outer ring of a width x height texture.
uint8_t GUIClipTexel(int32_t x, int32_t y, int32_t width, int32_t height);

// The clip texture "QuarnGUIClip", made when missing; it becomes the global
// "_GUIClipTexture".
Texture2D* EnsureGUIClipTexture();
Texture2D* GetGUIClipTexture();

// The four built-in GUI materials, each made on its first call (hide flags 61) over its
// built-in shader, which also makes the clip texture. A shader that is missing gives a
// material without one.
Material* GetGUITextureBlitMaterial();
Material* GetGUITextureClipMaterial();
Material* GetGUITextureClipTextMaterial();
Material* GetGUIRoundedRectMaterial();
// Forgets the texture and the materials without destroying them (engine clean-up).
void ResetGUIStyleStatics();

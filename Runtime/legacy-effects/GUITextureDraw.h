#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"

#include <cstdint>

class Material;
class Texture;

// Draws a texture in screen space (in the coordinates of the matrices loaded, pixels
// after a pixel matrix) as up to nine quads: the corners and edges keep their border
// sizes (in pixels, times borderScale) and the middle stretches. sourceRect is the
// part of the texture drawn, in 0..1 texture coordinates; the packed colour is
// r, g, b, a from the lowest byte up. The corner radii and border widths (four floats
// each, or null for zeros) go to the material with the rectangle (SetGUIRectProperties)
// for shaders that round corners or draw outlines; the quads do not use them, and get
// the rectangle as given while the quads' rectangle and inner border corners are
// snapped to whole pixels (SnapRectToPixels, SnapPointToPixels). The quads are drawn
// with the material's pass, or once with each of its passes for pass -1; without a
// material with the GUI material (EnsureGUIMaterials), and nothing is drawn while that
// shader is not there. A null texture logs "DrawGUITexture: texture is null", a pass
// at or past the material's pass count "Invalid pass number (%d) for
// Graphics.DrawTexture. Material=%s, npasses=%d"; neither draws. Main thread only.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, int32_t bottomBorder, float borderScale, uint32_t packedColor, const float cornerParams[4],
    const float borderParams[4], int32_t pass, Material* material);
// Sets the material's "_Rect" (x, y, width and height at least 0), "_CornerRadiuses"
// (each at most half the shorter side, negative as 0) and "_BorderWidths" (all zero: a
// filled shape, the width, height, width and height; else each at most its extent less
// its corner radius, negative as 0), as four-float vectors.
void SetGUIRectProperties(Material& material, const Rectf& rect, const float borderWidths[4], const float cornerRadii[4]);
// The whole texture over the rectangle, without borders. A negative width or height
// makes the rectangle extend left of or below its x or y; the image stays upright.
void DrawGUITextureSimple(const Rectf& screenRect, Texture* texture, uint32_t packedColor, Material* material, int32_t pass);

// DrawGUITexture with the whole texture and the two four-float blocks at zero.
void DrawGUITextureBordered(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder, int32_t topBorder,
    int32_t bottomBorder, float borderScale, uint32_t packedColor, Material* material, int32_t pass);

// The GUI matrix and its inverse (the immediate-mode GUI sets them when its matrix
// changes; the identity at start). Pixel snapping goes through them; a matrix within
// 0.00001 of the identity in every element counts as the identity.
void SetGUIMatrix(const Matrix4x4f& matrix, const Matrix4x4f& inverse);
const Matrix4x4f& GetGUIMatrix();
// Rounded to whole pixels (floor(v + 0.5)) in GUI-matrix space: under a matrix other
// than the identity the point (x, y, 1, 1) is mapped through the matrix, rounded and
// mapped back through the inverse. A rectangle snaps its two corners and keeps their
// difference as its size.
Vector2f SnapPointToPixels(const Vector2f& point);
Rectf SnapRectToPixels(const Rectf& rect);

class ShaderPropertySheet;
class VertexDeclaration;

// The hidden material on "Hidden/Internal-GUITexture" (hide flags 61), found through
// the script mapper and made on the first call; null while the shader is not there
// (the next call looks again). Main thread only.
Material* EnsureGUIMaterials();
// Forgets the material (its destruction is the object system's); the GUITexture
// class's clean-up calls it.
void ForgetGUIMaterials();

// Sets "_MainTex" on the sheet to the texture. When the sheet has that property and
// the texture is a 2D texture stored padded to a power-of-two size (a size that is
// not a power of two, on a device without support for it, usage mode other than 6),
// "_MainTex_ST" scales the coordinates down to the data; otherwise it is (1, 1, 0, 0).
// The data size tested is the texture's unless the caller gives its own cached one.
void SetGUITextureProperty(ShaderPropertySheet& sheet, const Texture& texture, int32_t dataWidth = -1, int32_t dataHeight = -1);

// The GUI vertex: position (three floats), packed colour, one texture coordinate
// pair; 24 bytes. Its channel mask is 13.
struct GUIVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kGUIVertexChannels = (1u << 0) | (1u << 2) | (1u << 3);
// The GUI vertex's declaration for the channels a pass reads.
VertexDeclaration* GetGUIVertexDeclaration(uint32_t channels);
// The indices of the nine cells of a 4 x 4 vertex grid numbered row by row: for the
// cell with lower-left vertex i, (i, i + 4, i + 1) and (i + 1, i + 4, i + 5).
void FillNineSliceIndices(uint16_t indices[54]);

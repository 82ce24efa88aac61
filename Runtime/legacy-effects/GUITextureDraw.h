#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/RectTransform.h"

#include <cstdint>

class Material;
class Texture;

// Draws a texture into a screen rectangle (in the coordinates of the matrices loaded,
// pixels after a pixel matrix), nine-sliced when any border is non-zero: the borders
// are screen pixels, and borderScale times a border is its width in texels. The row at
// screenRect.y + height carries sourceRect's low v, the row at screenRect.y its high v
// (sourceRect is the part of the texture drawn, in 0..1 coordinates, times the
// texture's data size times its texel size: negative v for content stored flipped).
// The rectangle and the inner border corners are snapped to whole pixels
// (SnapRectToPixels, SnapPointToPixels). The geometry is one dynamic-buffer chunk of
// GUI vertices (16 vertices and 54 indices, or a quad of 4 and 6), the packed colour
// r, g, b, a from the lowest byte up; nothing is drawn when no chunk can be had or
// the snapped rectangle has no width or height.
// The material (the GUI material when null, EnsureGUIMaterials) gets the texture
// (SetGUITextureProperty) and the unsnapped rectangle with the border widths and
// corner radii (SetGUIRectProperties) for shaders that round corners or draw
// outlines; the chunk is drawn with its pass, or once with each pass for pass -1.
// A null texture logs "DrawGUITexture: texture is null", a pass at or past the
// material's pass count "Invalid pass number (%d) for Graphics.DrawTexture.
// Material=%s, npasses=%d"; neither draws. Main thread only.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, float borderScale, int32_t bottomBorder, uint32_t packedColor, const Vector4f& borderWidths,
    const Vector4f& cornerRadii, Material* material, int32_t pass);
// The shorter forms draw with zero border widths and corner radii: with a border
// scale; with border scale 1; over the whole texture (0, 0, 1, 1) with borders;
// without borders.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, float borderScale, int32_t bottomBorder, uint32_t packedColor, Material* material, int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder, int32_t rightBorder,
    int32_t topBorder, int32_t bottomBorder, uint32_t packedColor, Material* material, int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder, int32_t topBorder,
    int32_t bottomBorder, uint32_t packedColor, Material* material, int32_t pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, uint32_t packedColor, Material* material, int32_t pass);
// The whole texture over the rectangle, without borders, border scale 1. A negative
// height puts the rectangle's y at its upper edge in a space whose y grows upwards, so
// that the image stands upright there.
void DrawGUITextureSimple(const Rectf& screenRect, Texture* texture, uint32_t packedColor, Material* material, int32_t pass);

class ShaderPropertySheet;

// Sets the sheet's "_Rect" (x, y, width and height at least 0), "_CornerRadiuses"
// (each at most half the shorter side, negative as 0) and "_BorderWidths" (all zero: a
// filled shape, the width, height, width and height; else each at most its extent less
// its corner radius, negative as 0), as four-float vectors.
void SetGUIRectProperties(ShaderPropertySheet& sheet, const Rectf& rect, const Vector4f& borderWidths, const Vector4f& cornerRadii);

// The GUI matrix and its inverse (the immediate-mode GUI sets them when its matrix
// changes; the identity at start). Pixel snapping goes through them; a matrix within
// 0.00001 of the identity in every element counts as the identity.
void SetGUIMatrix(const Matrix4x4f& matrix, const Matrix4x4f& inverse);
// Rounded to whole pixels (floor(v + 0.5)) in GUI-matrix space: under a matrix other
// than the identity the point (x, y, 1, 1) is mapped through the matrix, rounded and
// mapped back through the inverse. A rectangle snaps its two corners and keeps their
// difference as its size.
Vector2f SnapPointToPixels(const Vector2f& point);
Rectf SnapRectToPixels(const Rectf& rect);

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

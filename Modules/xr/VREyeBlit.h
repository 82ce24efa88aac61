#pragma once

#include "Runtime/math/Vector2.h"

#include <cstdint>

class RenderTexture;

// Copies a rectangle of an eye texture into a rectangle of another texture or of the
// window (destination null: the back buffer, which becomes the active target), drawn
// as one quad per pass of the built-in blit material of the kind (0 a 2D copy, 1 one
// slice of an array texture, 4 to 7 the depth: 4 a 2D texture, 5 a multisampled one, 6
// and 7 an array slice of either). The corners are in units of each texture's size,
// (0, 0) its bottom left, and are sampled and placed as given: nothing rescales them for
// the headset's eye viewport, a both-eyes target is drawn once, and only flip turns the
// source upside down. A multisampled colour source is resolved first; without a source
// the material draws with nothing bound. The active target afterwards is the
// destination, its viewport the whole target; the device's single-pass stereo mode is
// as it was. Main thread (the thread that owns the graphics device).
void VRBlitTexture(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip,
    int32_t kind);
// The depth of the source the same way: kind 4, 5 for a multisampled source, 6 or 7 for
// an array.
void VRBlitDepth(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip);
// The depth kind VRBlitDepth draws the source with.
int32_t VRDepthBlitKind(const RenderTexture& source);
// VRBlitTexture with the kind, then, with depth, VRBlitDepth of the same rectangles.
void VRBlitColorAndDepth(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip,
    int32_t kind, bool withDepth);
// Both eyes whole, side by side into the destination (null: the window): the left
// texture into its left half, the right one into its right half, each turned upside
// down when its content is stored flipped (a negative texel height). A missing eye
// leaves its half as it was.
void VRBlitEyesSideBySide(RenderTexture* left, RenderTexture* right, RenderTexture* destination);

// The back end's occlusion mesh (2D points in units of the eye, pairs of floats) as
// triangles of the indices, scaled by scale about the centre (0.5, 0.5) and drawn with
// the built-in clear shader's pass that writes colour (0, 0, 0, 0) and depth, so that the
// pixels the lenses never show stay black and are not drawn into. Nothing for no
// indices or without the clear shader.
void VRDrawMaskMesh(const float* points, const int32_t* indices, int32_t indexCount, float scale);
// Where a mask point lands at the scale.
Vector2f VRMaskMeshPoint(float x, float y, float scale);

#pragma once

#include <cstdint>

class Material;
class RenderTexture;
class Texture;

// The passes of the built-in shader "Hidden/VideoDecode": decoded planes are turned into
// RGBA by blitting them through one of its decode passes, and a finished video texture
// is drawn onto a camera plane or into a render texture through its composite pass.
// Everything is looked up once, on first use, and kept until
// ReleaseVideoDecodeResources. Main thread only.

// A pass of the shader: its index in the first subshader and the shared material;
// {-1, null} when it is not there.
struct VideoDecodePassSlot
{
    int32_t passIndex = -1;
    Material* material = nullptr;
};

// The decode layouts, in table order.
enum VideoDecodePass : int32_t
{
    kVideoDecodeYCbCrToRGB1 = 0,
    kVideoDecodeYCbCrAToRGBAFull = 1,
    kVideoDecodeYCbCrAToRGBA = 2,
    kVideoDecodeFlipRGBAToRGBA = 3,
    kVideoDecodeFlipRGBASplitToRGBA = 4,
    kVideoDecodeFlipSemiPlanarYCbCrToRGB1 = 5,
    kVideoDecodeFlipSemiPlanarYCbCrAToRGBA = 6,
    kVideoDecodePassCount = 7,
    // The table's room: the entries past the decode passes stay empty ({-1, null}).
    kVideoDecodePassTableSize = 13
};

// The table entry of a decode pass (0-6); the whole table is looked up on the first call.
// Null for an index outside the table.
const VideoDecodePassSlot* GetVideoDecodePass(int32_t index);
// Whether the shader and its material exist (the first decode pass has a material).
bool HasVideoDecodeMaterial();

// Blits the luma texture into the target through the decode pass, with the chroma
// planes as "_SecondTex" and (planar passes 0-2) "_ThirdTex". False, with nothing set,
// when the pass is unavailable. The active render texture is kept.
bool BlitVideoPlanes(int32_t pass, Texture* luma, Texture* second, Texture* third, RenderTexture* target);
bool BlitVideoRGBA(int32_t pass, Texture* source, RenderTexture* target, const float scale[2], const float offset[2]);
bool BlitVideoTwoPlanes(int32_t pass, Texture* source, Texture* second, RenderTexture* target);
bool BlitVideoTwoPlanesScaled(int32_t pass, Texture* source, Texture* second, RenderTexture* target, const float scale[2],
    const float offset[2]);

// The quad of a composite draw after its stereo layout (0 none, 1 side by side, 2
// over-under): the texture rectangle the left eye shows and the offset to the right
// eye's half.
struct VideoCompositeQuad
{
    float s0, t0, s1, t1;
    float rightEyeOffset[2];
};
VideoCompositeQuad LayoutVideoComposite(int32_t layout, float s0, float t0, float s1, float t1);

// Looks the shader and the composite pass up (first call only), and registers once
// on the first global callback list (the scene-load one) the reset of the table's
// entries 7 and 8; ReleaseVideoDecodeResources removes it again.
void PrepareVideoComposite();
// Draws the texture as one quad (x0, y0)-(x1, y1) at depth z with texture coordinates
// (s0, t0)-(s1, t1) through the composite pass, on the current target, with the
// opacity and the stereo layout. Always true; nothing is drawn without the pass.
bool DrawVideoComposite(Texture* texture, int32_t layout, float x0, float y0, float x1, float y1, float z, float s0, float t0,
    float s1, float t1, float alpha);

// Draws the texture over the whole current target (the unit quad at depth 0, opacity 1)
// from the cell (uMin, vMin)-(uMax, vMax) of it, turned by the 2x2 orientation (a, b, c,
// d): the target's corner (x, y) samples the cell at (a x + b y, c x + d y).
bool DrawVideoCompositeCell(Texture* texture, float uMin, float vMin, float uMax, float vMax, const float orientation[4]);

// Destroys the material and returns everything to the state before the first use; run
// at engine shut-down.
void ReleaseVideoDecodeResources();

#pragma once

#include <cstdint>

class RenderTexture;
class Texture;

// Copies between textures on the device, with the readable CPU copies kept in step
// where both textures have one, and conversion between formats through a temporary
// render texture. An element is one 2D image: a cubemap face, an array slice, a
// cube-array face (cubemap x 6 + face), a 3D slice. Every operation checks its
// arguments first, in a fixed order, and stops at the first failure with an error
// logged on the texture concerned ("Graphics.CopyTexture called with ...",
// "Graphics.ConvertTexture ...") and false (or null). Main thread; the device calls
// go through the calling thread's device.

bool CopyTexture(Texture* source, Texture* destination);
bool CopyTextureSlice(Texture* source, int32_t sourceElement, int32_t sourceMip, Texture* destination, int32_t destinationElement,
    int32_t destinationMip);
// Every mip level of one element; a failing level stops the copy, the levels before
// it stay copied.
bool CopyTextureSliceAllMips(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement);
// A rectangle of one element's mip level. Compressed formats copy on the device only
// (a warning says so).
bool CopyTextureRegion(Texture* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY, int32_t width,
    int32_t height, Texture* destination, int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
    int32_t destinationY);

// Renders the source into the destination's format, then copies into it.
bool ConvertTexture(Texture* source, Texture* destination);
bool ConvertTextureSlice(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement);
// The source drawn into a temporary render texture of the destination's format (a
// cube for a cubemap source with a cubemap or cube-array destination); the caller
// returns it to the pool. Null on a failed check or when the pool gives none.
RenderTexture* ConvertTextureToTemporary(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement);

// The render-texture format a texture format converts through, 28 (none) for
// formats without one.
int32_t GetConvertRenderTextureFormat(int32_t textureFormat);

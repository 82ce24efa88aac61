#pragma once

#include <cstdint>
#include <vector>

// The Vulkan stages of the built-in clear and blit shaders, written with the
// fixture's SPIR-V module writer (VulkanPrograms.h).

// The clear quad in the unit square: the position at location 0 transformed by
// quarn_ObjectToWorld then quarn_MatrixVP (y turned around for Vulkan's clip space),
// the colour at location 1 passed on to location 0 (the clear fragment stage outputs
// it). Constant buffer at set 0 binding 0, vertex:
//   quarn_ObjectToWorld 0, quarn_MatrixVP 64 (128 bytes)
std::vector<uint32_t> ClearQuadVulkanVertexStage();

// The XR blits' fragment stages over the unlit vertex stage (its UV at location 0):
// _MainTex (set 0 binding 2, a combined image sampler) read at the UV, its layer
// _ArraySliceIndex (set 0 binding 1, fragment: _ArraySliceIndex 0, 16 bytes) when
// `array`. Multisampled sources are fetched at their texel, sample 0. With `toDepth`
// the first channel also becomes the fragment's depth. The colour out is the texel.
std::vector<uint32_t> XRBlitVulkanFragmentStage(bool array, bool multisampled, bool toDepth);

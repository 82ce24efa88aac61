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

#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"

class Shader;
struct RuntimePass;
struct ShaderPassContext;

// Warm-up: an invisible, degenerate triangle drawn with a shader variant before the
// game first needs it, so that the variant has been applied and drawn once on the
// device. Main thread, on the calling thread's device.

// Every variant of every loaded shader, each pass and each program once; prints the
// shader and combination counts and the time taken.
void WarmupAllShaders();

// One warm draw of the pass with the context's keywords (an instanced variant once per
// bucket of instances); false when the pass cannot be applied.
bool WarmupShaderPass(Shader* shader, RuntimePass* pass, ShaderPassContext& context, DynamicVertexBuffer& buffer, const ChunkHandle& chunk);

// The channels of the warm-up vertices: position, normal, colour, texture coordinates
// 0 and 1, tangent.
constexpr uint32_t kWarmupVertexChannels = 159;
constexpr uint32_t kWarmupVertexStride = 60;

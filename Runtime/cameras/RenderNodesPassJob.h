#pragma once

#include "Runtime/cameras/DrawBatcher.h"

#include <cstdint>

class Matrix4x4f;
struct ShaderPassContext;

// A render job that draws every material slot of a queue's nodes with one pass of its
// material's active subshader, batched through a DrawBatcher in the render-job order
// (LOD fade first, then the batch test, on a break the flush, the fade keywords, the
// mirror flag and the pass, then the node). Runs on the calling thread with its
// device; `context` is the job's pass context. Slots without a material, shader or
// such a pass are skipped. Answers what the batcher drew.
DrawBatcher::Stats RenderNodesWithPass(const RenderNodeQueue& queue, const Matrix4x4f& viewMatrix, int32_t passIndex,
    bool dynamicBatching, ShaderPassContext& context);

#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class Material;
class RenderTexture;
class Shader;
struct MaterialSharedState;
struct RenderNode;
struct RenderObjectData;
struct RuntimePass;

// The camera motion-vector pass: a full-screen pass of the camera's motion, then the
// moving opaque objects (and those with their own "MOTIONVECTORS" pass) one by one with
// last frame's object-to-world matrix, into the "_CameraMotionVectorsTexture".

// One object drawn with a per-object motion pass.
struct MotionVectorRecord
{
    MaterialSharedState* material = nullptr;
    Shader* shader = nullptr;
    RuntimePass* pass = nullptr;
    int32_t passIndex = -1;
    int32_t objectIndex = -1;
    Matrix4x4f previousViewProjection;
    Matrix4x4f previousObjectToWorld;
    Matrix4x4f nonJitteredViewProjection;
};

// Depth mode bit 0 and bit 2 (motion vectors) both set.
inline bool WantsMotionVectors(int32_t depthTextureMode)
{
    return (depthTextureMode & 5) == 5;
}
// The motion texture's depth format: 0 (the camera target's depth) for a single-sample
// target texture, else 2 (a depth buffer of its own, drawn with camera pass 2).
int32_t ChooseMotionVectorDepthFormat(const RenderTexture* cameraTarget);

// The records of the objects drawn per object, from the template: every object whose
// mode is not 0 that has last-position data or its own motion pass, or that moved (or
// is forced, mode 2).
void CollectMotionVectorRecords(const dynamic_array<RenderObjectData>& objects, const RenderNode* nodes, const MotionVectorRecord& templ,
    dynamic_array<MotionVectorRecord>& out);
// Layering key, queue, the distance's top byte, the larger subset word, the larger
// distance, the larger draw-order word, the object index.
bool CompareMotionVectorRecords(const MotionVectorRecord& a, const MotionVectorRecord& b, const RenderObjectData* objects, const RenderNode* nodes);
void SortMotionVectorRecords(MotionVectorRecord* first, MotionVectorRecord* last, const RenderObjectData* objects, const RenderNode* nodes);

// The draw jobs' ranges: max(n / workers + 1, 128) records each, at least one job.
void SplitMotionVectorJobs(uint32_t count, uint32_t workers, dynamic_array<uint32_t>& outFirsts);

// The per-draw values of one object: whether it has last-position data, whether it is
// forced to no motion (mode 2), and the depth bias (-0.001 with dynamic batching).
struct MotionVectorDrawValues
{
    float hasLastPositionData;
    float forceNoMotion;
    float depthBias;
};
MotionVectorDrawValues ComputeMotionVectorDrawValues(uint8_t rendererFlags, bool dynamicBatching);

// The motion-vector material of the graphics settings (at least three passes) when it
// is on and supported; null otherwise.
Material* GetMotionVectorMaterial();
// Whether cameras can draw motion vectors here: the graphics settings' motion-vector
// shader is enabled, resolves and is supported, and the device has the target.
bool SupportsMotionVectors();

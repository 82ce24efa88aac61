/*
 * Runs mesh skinning through a compute shader and handles the pose records that feed it. The
 * shader and the records are reached through tables of function pointers installed by other code,
 * kept in atomics because devices may run on several threads. ResolveGfxSkinningShader finds the
 * shader once on the main thread, and SkinOnGPUWithCompute then binds the buffers and dispatches.
 * UpdateSkinBonePoses uploads the bone data beforehand. Both update methods take over the record
 * and release it.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Thread.h"

#include <atomic>

namespace
{
std::atomic<const GfxSkinningRecordAccess*> s_GfxSkinningRecordAccess{nullptr};

// The skinning shader: looked up once, on the main thread (a load elsewhere would race
// the main thread's loading), and read by whichever thread runs a device.
std::atomic<const GfxSkinningShaderAccess*> s_SkinningShaderAccess{nullptr};
std::atomic<void*> s_SkinningShader{nullptr};
// Separate from the shader pointer, so that a lookup that found nothing is remembered and not
// repeated.
std::atomic<bool> s_SkinningShaderLookedUp{false};

// Channel bits of the source stream the kernels read.
constexpr uint32_t kSkinPositions = 0x1;
constexpr uint32_t kSkinNormals = 0x2;
constexpr uint32_t kSkinTangents = 0x80;
constexpr uint32_t kSkinThreadGroupSize = 64;

struct SkinningPropertyNames
{
    FastPropertyName bones{"g_mBones"};
    FastPropertyName sourceVertices{"g_SourceVBO"};
    FastPropertyName sourceSkin{"g_SourceSkin"};
    FastPropertyName outputVertices{"g_MeshVertsOut"};
    FastPropertyName vertexCount{"g_VertCount"};
};

// Interned on first use (a function-local static: one initialisation, any thread).
const SkinningPropertyNames& GetSkinningPropertyNames()
{
    static const SkinningPropertyNames s_Names;
    return s_Names;
}

// A missing buffer is passed on as id 0; the id counter starts at 1, so 0 does not collide with
// the first buffers it hands out.
ComputeBufferID ComputeBufferOf(const GfxBuffer* buffer)
{
    return buffer != nullptr ? ComputeBufferID(buffer->GetDesc().computeBufferID) : 0;
}
}

// New access makes the cached shader stale, so the pointer and the looked-up flag are reset and
// the next resolve on the main thread searches again.
void SetGfxSkinningShaderAccess(const GfxSkinningShaderAccess* access)
{
    s_SkinningShaderAccess.store(access, std::memory_order_release);
    s_SkinningShader.store(nullptr, std::memory_order_release);
    s_SkinningShaderLookedUp.store(false, std::memory_order_release);
}

void ForgetGfxSkinningShader(const void* shader)
{
    void* expected = const_cast<void*>(shader);
    // The exchange succeeds only if this very shader is the cached one; forgetting any other
    // shader changes nothing. Clearing the flag allows a fresh lookup.
    if (shader != nullptr && s_SkinningShader.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        s_SkinningShaderLookedUp.store(false, std::memory_order_release);
}

bool ResolveGfxSkinningShader()
{
    // Other threads only report what is cached, so they get false until the main thread has done
    // the lookup.
    if (s_SkinningShaderLookedUp.load(std::memory_order_acquire) || !CurrentThreadIsMainThread())
        return s_SkinningShader.load(std::memory_order_acquire) != nullptr;
    const GfxSkinningShaderAccess* access = s_SkinningShaderAccess.load(std::memory_order_acquire);
    // The looked-up flag stays false here, so a later call can still succeed once access is
    // installed.
    if (access == nullptr || access->find == nullptr)
        return false;
    void* shader = access->find();
    s_SkinningShader.store(shader, std::memory_order_release);
    s_SkinningShaderLookedUp.store(true, std::memory_order_release);
    // Without the shader the compute form would leave skinned buffers unwritten.
    if (shader == nullptr)
        GetGraphicsCaps().hasComputeSkinning = false;
    return shader != nullptr;
}

uint32_t GfxSkinningKernelIndex(uint32_t bonesPerVertex, bool hasNormals, bool hasTangents)
{
    // Kernels come in groups of four per bone count, with tangents adding 2 and normals adding 1.
    // Bone counts 1, 2 and 4 start at 0, 4 and 8, so four bones with normals and tangents give 8 +
    // 2 + 1 = 11.
    return 4 * (bonesPerVertex / 2) + 2 * (hasTangents ? 1u : 0u) + (hasNormals ? 1u : 0u);
}

void SetGfxSkinningRecordAccess(const GfxSkinningRecordAccess* access)
{
    s_GfxSkinningRecordAccess.store(access, std::memory_order_release);
}

int32_t GetGfxSkinningBoneCount(const SkinningData* record)
{
    const GfxSkinningRecordAccess* access = s_GfxSkinningRecordAccess.load(std::memory_order_acquire);
    return record != nullptr && access != nullptr && access->boneCount != nullptr ? access->boneCount(record) : 0;
}

// Returns null if there is no record or no access function, which UpdateSkinBonePoses takes as
// nothing to upload.
const void* WaitForGfxSkinningPose(SkinningData* record)
{
    const GfxSkinningRecordAccess* access = s_GfxSkinningRecordAccess.load(std::memory_order_acquire);
    return record != nullptr && access != nullptr && access->waitForPose != nullptr ? access->waitForPose(record) : nullptr;
}

void ReleaseGfxSkinningRecord(SkinningData* record)
{
    const GfxSkinningRecordAccess* access = s_GfxSkinningRecordAccess.load(std::memory_order_acquire);
    if (record != nullptr && access != nullptr && access->release != nullptr)
        access->release(record);
}

// The base skins nothing on the GPU: the pose it was handed goes straight back.
void GfxDevice::UpdateSkinSourceData(GPUSkinningInfo*, SkinningData* record)
{
    ReleaseGfxSkinningRecord(record);
}

void GfxDevice::UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record)
{
    const int32_t boneCount = GetGfxSkinningBoneCount(record);
    const void* poses = WaitForGfxSkinningPose(record);
    // Each bone takes 64 bytes, so 10 bones upload 640. The multiplication is done in size_t to
    // avoid 32-bit overflow.
    if (boneBuffer != nullptr && poses != nullptr && boneCount > 0)
        SetComputeBufferData(ComputeBufferID(boneBuffer->GetDesc().computeBufferID), poses, size_t(boneCount) * 64, 0);
    // Released last, because the poses were obtained through the record, and on every path, even
    // when nothing was uploaded.
    ReleaseGfxSkinningRecord(record);
}

void GfxDevice::SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer,
    GfxBuffer* output, uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels)
{
    // The shader's kernels act through the calling thread's device; for another device
    // (the threaded worker's back end) they were not made.
    if (GetGfxDevice() != this || !ResolveGfxSkinningShader())
        return;
    const GfxSkinningShaderAccess* access = s_SkinningShaderAccess.load(std::memory_order_acquire);
    void* shader = s_SkinningShader.load(std::memory_order_acquire);
    if (access == nullptr || shader == nullptr || access->setInt == nullptr || access->setBuffer == nullptr ||
        access->dispatch == nullptr)
        return;
    const SkinningPropertyNames& names = GetSkinningPropertyNames();
    // Positions are required, and normals and tangents are the only extras; any other channel bit
    // ends the call without a dispatch.
    if ((channels & ~(kSkinPositions | kSkinNormals | kSkinTangents)) != 0 || (channels & kSkinPositions) == 0)
        return;
    access->setInt(shader, names.vertexCount, int32_t(vertexCount));
    const uint32_t kernel = GfxSkinningKernelIndex(bonesPerVertex, (channels & kSkinNormals) != 0, (channels & kSkinTangents) != 0);
    access->setBuffer(shader, kernel, names.bones, ComputeBufferOf(boneBuffer));
    access->setBuffer(shader, kernel, names.sourceVertices, ComputeBufferOf(source.vertexBuffer));
    access->setBuffer(shader, kernel, names.sourceSkin, ComputeBufferOf(skinBuffer));
    access->setBuffer(shader, kernel, names.outputVertices, ComputeBufferOf(output));
    // Rounds up to whole groups of 64: 64 vertices need 1 group and 65 need 2. The sum is done in
    // 64 bits so that a vertex count near the 32-bit limit cannot wrap.
    access->dispatch(shader, kernel, uint32_t((uint64_t(vertexCount) + kSkinThreadGroupSize - 1) / kSkinThreadGroupSize), 1, 1);
}

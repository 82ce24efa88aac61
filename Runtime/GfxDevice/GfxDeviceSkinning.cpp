#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>

namespace
{
std::atomic<const GfxSkinningRecordAccess*> s_GfxSkinningRecordAccess{nullptr};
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
    if (boneBuffer != nullptr && poses != nullptr && boneCount > 0)
        SetComputeBufferData(ComputeBufferID(boneBuffer->GetDesc().computeBufferID), poses, size_t(boneCount) * 64, 0);
    ReleaseGfxSkinningRecord(record);
}

#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>

namespace
{
std::atomic<GfxSkinningRecordRelease> s_GfxSkinningRecordRelease{nullptr};
}

void SetGfxSkinningRecordRelease(GfxSkinningRecordRelease release)
{
    s_GfxSkinningRecordRelease.store(release, std::memory_order_release);
}

void ReleaseGfxSkinningRecord(SkinningData* record)
{
    if (record == nullptr)
        return;
    if (GfxSkinningRecordRelease release = s_GfxSkinningRecordRelease.load(std::memory_order_acquire))
        release(record);
}

// The base skins nothing on the GPU: the pose it was handed goes straight back.
void GfxDevice::UpdateSkinSourceData(GPUSkinningInfo*, SkinningData* record)
{
    ReleaseGfxSkinningRecord(record);
}

void GfxDevice::UpdateSkinBonePoses(GfxBuffer*, SkinningData* record)
{
    ReleaseGfxSkinningRecord(record);
}

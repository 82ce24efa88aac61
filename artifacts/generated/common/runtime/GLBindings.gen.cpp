// The registration of the small graphics-facing classes that share one binding file:
// the frame timings (none are measured by this player's devices, so every question
// gets an empty answer) and the dynamic-resolution factors (1.0 unless a scaler
// changed them).
#include "artifacts/generated/common/runtime/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/GfxDevice/FrameTimingManager.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include <algorithm>
#include <cstdint>

using namespace binding;

namespace
{
static_assert(sizeof(FrameTiming) == 56, "FrameTiming is shared with scripts");

// ---- FrameTimingManager: without the manager, nothing either ----
void FrameTimingManager_CaptureFrameTimings()
{
    if (FrameTimingManager* manager = GetFrameTimingManager())
        manager->CaptureFrameTimings();
}

// At most as many timings as the array holds.
uint32_t FrameTimingManager_GetLatestTimings(uint32_t count, ManagedArrayPtr timings)
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    const uint32_t length = timings != nullptr ? uint32_t(scripting::GetArrayLength(timings)) : 0;
    const uint32_t wanted = std::min(count, length);
    if (manager == nullptr || wanted == 0)
        return 0;
    return manager->GetLatestTimings(wanted, static_cast<FrameTiming*>(scripting::GetArrayElementAddress(timings, 0, sizeof(FrameTiming))));
}

float FrameTimingManager_GetVSyncsPerSecond()
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    return manager != nullptr ? float(manager->GetVSyncsPerSecond()) : 0.0f;
}

uint64_t FrameTimingManager_GetGpuTimerFrequency()
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    return manager != nullptr ? manager->GetGpuTimerFrequency() : 0;
}

uint64_t FrameTimingManager_GetCpuTimerFrequency()
{
    const FrameTimingManager* manager = GetFrameTimingManager();
    return manager != nullptr ? manager->GetCpuTimerFrequency() : 0;
}

// ---- ScalableBufferManager: made on first use ----
float ScalableBufferManager_GetWidthScaleFactor() { return GetScalableBufferManager().GetWidthScaleFactor(); }
float ScalableBufferManager_GetHeightScaleFactor() { return GetScalableBufferManager().GetHeightScaleFactor(); }
void ScalableBufferManager_ResizeBuffers(float widthScale, float heightScale) { GetScalableBufferManager().ResizeBuffers(widthScale, heightScale); }

const InternalCallEntry kFrameTimingCalls[] = {
    {"QuarnEngine.ScalableBufferManager::GetWidthScaleFactor", Fn(ScalableBufferManager_GetWidthScaleFactor)},
    {"QuarnEngine.ScalableBufferManager::GetHeightScaleFactor", Fn(ScalableBufferManager_GetHeightScaleFactor)},
    {"QuarnEngine.ScalableBufferManager::ResizeBuffers", Fn(ScalableBufferManager_ResizeBuffers)},
    {"QuarnEngine.FrameTimingManager::CaptureFrameTimings", Fn(FrameTimingManager_CaptureFrameTimings)},
    {"QuarnEngine.FrameTimingManager::GetLatestTimings", Fn(FrameTimingManager_GetLatestTimings)},
    {"QuarnEngine.FrameTimingManager::GetVSyncsPerSecond", Fn(FrameTimingManager_GetVSyncsPerSecond)},
    {"QuarnEngine.FrameTimingManager::GetGpuTimerFrequency", Fn(FrameTimingManager_GetGpuTimerFrequency)},
    {"QuarnEngine.FrameTimingManager::GetCpuTimerFrequency", Fn(FrameTimingManager_GetCpuTimerFrequency)},
};
} // namespace

void RegisterGLBindings()
{
    RegisterTable(kFrameTimingCalls);
}

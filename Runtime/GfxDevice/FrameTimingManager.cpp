/*
 * Holds one timing manager for the process: creating again keeps the existing one, destroying
 * without one does nothing, and every timing query reports zero entries.
 */
#include "Runtime/GfxDevice/FrameTimingManager.h"

namespace
{
FrameTimingManager* s_FrameTimingManager = nullptr;
}

uint32_t FrameTimingManager::GetLatestTimings(uint32_t, FrameTiming*) const
{
    return 0;
}

void CreateFrameTimingManager()
{
    if (s_FrameTimingManager == nullptr)
        s_FrameTimingManager = new FrameTimingManager();
}

void DestroyFrameTimingManager()
{
    delete s_FrameTimingManager;
    s_FrameTimingManager = nullptr;
}

FrameTimingManager* GetFrameTimingManager()
{
    return s_FrameTimingManager;
}

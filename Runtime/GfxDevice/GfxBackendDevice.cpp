/*
 * Refuses main-thread shader binding with a log message and ignores the programs.
 */
#include "Runtime/GfxDevice/GfxBackendDevice.h"

#include "Runtime/threads/Log.h"

void GfxBackendDevice::SetShadersMainThread(const GpuProgramBindings&)
{
    LogMessage("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead", 0, "", 0, 1);
}

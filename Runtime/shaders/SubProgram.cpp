#include "Runtime/shaders/SubProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

SubProgram::~SubProgram()
{
    if (m_GpuProgram == nullptr)
        return;
    if (GfxDevice* device = GetCurrentOrMainGfxDevice())
        device->DestroyGpuProgram(m_GpuProgram);
    m_GpuProgram = nullptr;
}

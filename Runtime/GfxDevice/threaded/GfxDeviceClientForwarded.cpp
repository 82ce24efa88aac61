// Device calls of the client without a command of their own: native handles, timer
// queries, GPU fence objects, texture-update callbacks and stereo state.

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"



// Timer queries and GPU fence objects have no commands and no back end here makes
// them: the real device is asked only while it is the calling thread's, otherwise the
// answers are the device base's (no query, every fence passed).
GfxTimerQuery* GfxDeviceClient::CreateTimerQuery()
{
    GfxDevice* real = RealDeviceOfCallingThread();
    return real != nullptr ? real->CreateTimerQuery() : nullptr;
}

void GfxDeviceClient::DeleteTimerQuery(GfxTimerQuery* query)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->DeleteTimerQuery(query);
}

void GfxDeviceClient::BeginTimerQueries()
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->BeginTimerQueries();
}

void GfxDeviceClient::EndTimerQueries()
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->EndTimerQueries();
}

bool GfxDeviceClient::HasGPUFencePassed(void* fenceObject)
{
    GfxDevice* real = RealDeviceOfCallingThread();
    return real == nullptr || real->HasGPUFencePassed(fenceObject);
}

void GfxDeviceClient::ReleaseGPUFenceObject(void* fenceObject)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->ReleaseGPUFenceObject(fenceObject);
}

// Native handles are the back end's own: the calling thread takes the real device for
// the question (after the worker ran everything recorded before).
void* GfxDeviceClient::GetNativeGfxDevice()
{
    return OnRealDevice([&](GfxDevice& real) { return real.GetNativeGfxDevice(); });
}

intptr_t GfxDeviceClient::GetNativeTexturePointer(TextureID texture)
{
    return OnRealDevice([&](GfxDevice& real) { return real.GetNativeTexturePointer(texture); });
}

void* GfxDeviceClient::GetNativeRenderBufferPointer(RenderSurfaceBase* surface)
{
    return RealSurfaceOf(surface);
}

void GfxDeviceClient::IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->IssueTextureUpdateCallback(callback, update);
        return;
    }
    // The callback fills the record on the device's thread: the record travels as a copy.
    if (update == nullptr)
        return;
    PutCommand(kGfxCmdIssueTextureUpdateCallback);
    PutPointer(callback);
    Put(*update, 8);
    SubmitCommands();
}





void GfxDeviceClient::SetStereoTarget(int eye)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetStereoTarget(eye);
        return;
    }
    PutCommand(kGfxCmdSetStereoTarget);
    Put<int32_t>(eye);
}

void GfxDeviceClient::SetSinglePassStereo(int mode)
{
    if (mode == m_Context.singlePassStereo)
        return;
    GfxDevice::SetSinglePassStereo(mode);
    m_Context.stateChanged = true;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetSinglePassStereo(mode);
        return;
    }
    PutCommand(kGfxCmdSetSinglePassStereo);
    Put<int32_t>(mode);
}

void GfxDeviceClient::SetScalableBufferFactors(const void* scaleRecord)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetScalableBufferFactors(scaleRecord);
        return;
    }
    // The manager's scale record outlives the command.
    PutCommand(kGfxCmdSetScalableBufferFactors);
    PutPointer(scaleRecord);
    SubmitCommands();
}

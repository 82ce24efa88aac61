// Device calls of the client that run on the real device inside an ownership bracket:
// the worker has run everything recorded before, so their place in the order holds.

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"



GfxTimerQuery* GfxDeviceClient::CreateTimerQuery()
{
    return OnRealDevice([&](GfxDevice& real) { return real.CreateTimerQuery(); });
}

void GfxDeviceClient::DeleteTimerQuery(GfxTimerQuery* query)
{
    OnRealDevice([&](GfxDevice& real) { real.DeleteTimerQuery(query); });
}

void GfxDeviceClient::BeginTimerQueries()
{
    OnRealDevice([&](GfxDevice& real) { real.BeginTimerQueries(); });
}

void GfxDeviceClient::EndTimerQueries()
{
    OnRealDevice([&](GfxDevice& real) { real.EndTimerQueries(); });
}

bool GfxDeviceClient::HasGPUFencePassed(void* fenceObject)
{
    if (m_RealDevice == nullptr)
        return true;
    return OnRealDevice([&](GfxDevice& real) { return real.HasGPUFencePassed(fenceObject); });
}

void GfxDeviceClient::ReleaseGPUFenceObject(void* fenceObject)
{
    OnRealDevice([&](GfxDevice& real) { real.ReleaseGPUFenceObject(fenceObject); });
}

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

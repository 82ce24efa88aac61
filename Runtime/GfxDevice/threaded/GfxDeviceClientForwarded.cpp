// Device calls of the client that run on the real device inside an ownership bracket:
// the worker has run everything recorded before, so their place in the order holds.

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

void GfxDeviceClient::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
    ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t requiredChannels)
{
    OnRealDevice([&](GfxDevice& real) {
        VertexDeclaration* realDeclaration = nullptr;
        if (declaration != nullptr)
        {
            ClientVertexDeclaration& record = *static_cast<ClientVertexDeclaration*>(declaration);
            if (record.realDeclaration == nullptr)
                record.realDeclaration = real.GetVertexDeclaration(record.layout);
            realDeclaration = record.realDeclaration;
        }
        real.DrawBuffersIndirect(indexBuffer, streams, streamCount, topology, argumentBuffer, argumentOffset, realDeclaration,
            requiredChannels);
    });
}

void GfxDeviceClient::DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    OnRealDevice([&](GfxDevice& real) { real.DrawNullGeometryIndirect(topology, argumentBuffer, offset); });
}

void GfxDeviceClient::DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount)
{
    OnRealDevice([&](GfxDevice& real) { real.DrawProceduralIndexed(indexBuffer, topology, indexCount, instanceCount); });
}

void GfxDeviceClient::DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer,
    uint32_t offset)
{
    OnRealDevice([&](GfxDevice& real) { real.DrawProceduralIndexedIndirect(indexBuffer, topology, argumentBuffer, offset); });
}

void GfxDeviceClient::SetSamplers(int shaderStage, int count, const GfxSamplerBinding* samplers)
{
    OnRealDevice([&](GfxDevice& real) { real.SetSamplers(shaderStage, count, samplers); });
}

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    OnRealDevice([&](GfxDevice& real) { real.SetTextureName(texture, name); });
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    OnRealDevice([&](GfxDevice& real) { real.SetRenderSurfaceName(RealSurfaceOf(surface), name); });
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    OnRealDevice([&](GfxDevice& real) { real.SetBufferName(buffer, name); });
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    OnRealDevice([&](GfxDevice& real) { real.SetGpuProgramName(program, name); });
}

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

void* GfxDeviceClient::GetNativeBufferPointer(GfxBuffer* buffer)
{
    return OnRealDevice([&](GfxDevice& real) { return real.GetNativeBufferPointer(buffer); });
}

void* GfxDeviceClient::GetNativeRenderBufferPointer(RenderSurfaceBase* surface)
{
    return RealSurfaceOf(surface);
}

void GfxDeviceClient::IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update)
{
    OnRealDevice([&](GfxDevice& real) { real.IssueTextureUpdateCallback(callback, update); });
}

void GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height, int format, int mipCount, int& outTileWidth,
    int& outTileHeight)
{
    outTileWidth = 1;
    outTileHeight = 1;
    OnRealDevice([&](GfxDevice& real) { real.CreateSparseTexture(texture, width, height, format, mipCount, outTileWidth, outTileHeight); });
}

void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size,
    int rowPitch)
{
    OnRealDevice([&](GfxDevice& real) { real.UploadSparseTextureTile(texture, tileX, tileY, mip, data, size, rowPitch); });
}

GPUSkinningInfo* GfxDeviceClient::CreateGPUSkinningInfo()
{
    return OnRealDevice([&](GfxDevice& real) { return real.CreateGPUSkinningInfo(); });
}

void GfxDeviceClient::DeleteGPUSkinningInfo(GPUSkinningInfo* info)
{
    OnRealDevice([&](GfxDevice& real) { real.DeleteGPUSkinningInfo(info); });
}

void GfxDeviceClient::UpdateSkinSourceData(GPUSkinningInfo* info, const SharedMeshData* mesh, uint32_t channelFlags)
{
    OnRealDevice([&](GfxDevice& real) { real.UpdateSkinSourceData(info, mesh, channelFlags); });
}

void GfxDeviceClient::SkinOnGPU(GPUSkinningInfo* info, GfxBuffer* output, const void* boneData, int boneCount)
{
    OnRealDevice([&](GfxDevice& real) { real.SkinOnGPU(info, output, boneData, boneCount); });
}

void GfxDeviceClient::SkinOnGPUWithCompute(GPUSkinningInfo* info, GfxBuffer* output, const void* boneData, int boneCount)
{
    OnRealDevice([&](GfxDevice& real) { real.SkinOnGPUWithCompute(info, output, boneData, boneCount); });
}

void GfxDeviceClient::UpdateSkinBonePoses(GPUSkinningInfo* info, const void* poses, int boneCount)
{
    OnRealDevice([&](GfxDevice& real) { real.UpdateSkinBonePoses(info, poses, boneCount); });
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
    OnRealDevice([&](GfxDevice& real) { real.SetScalableBufferFactors(scaleRecord); });
}

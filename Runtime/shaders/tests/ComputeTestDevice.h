#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"

#include <cstring>
#include <string>
#include <vector>

// The null device with a renderer and compute support of choice, recording the
// compute calls it receives as text ("SetData id=3 bytes=8 offset=0"). It installs
// itself as the calling thread's and the real device while it lives.
class ComputeTestDevice : public NullGfxDevice
{
public:
    explicit ComputeTestDevice(GfxRendererId renderer = GfxRendererId(17), bool compute = true)
        : m_SavedShaderCaps(GetGraphicsCaps().shaderCaps)
    {
        m_Renderer = renderer;
        SetCompute(compute);
        SetGfxDevice(this);
        SetRealGfxDevice(this);
    }
    ~ComputeTestDevice() override
    {
        GetGraphicsCaps().shaderCaps = m_SavedShaderCaps;
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    static void SetCompute(bool compute)
    {
        uint32_t& caps = GetGraphicsCaps().shaderCaps;
        caps = compute ? (caps | 0x4000u) : (caps & ~0x4000u);
    }

    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override
    {
        Record("CreateBuffer size=" + std::to_string(desc.size) + " flags=" + std::to_string(desc.target) + " stride=" +
            std::to_string(desc.stride) + " id=" + std::to_string(desc.computeBufferID));
        return NullGfxDevice::CreateBuffer(desc, initialData);
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        Record("DeleteBuffer");
        NullGfxDevice::DeleteBuffer(buffer);
    }
    void SetComputeBufferData(ComputeBufferID id, const void*, size_t size, size_t offset) override
    {
        Record("SetData id=" + std::to_string(id) + " bytes=" + std::to_string(size) + " offset=" + std::to_string(offset));
    }
    void GetComputeBufferData(ComputeBufferID id, void*, size_t size, size_t offset) override
    {
        Record("GetData id=" + std::to_string(id) + " bytes=" + std::to_string(size) + " offset=" + std::to_string(offset));
    }
    void SetComputeBufferCounterValue(ComputeBufferID id, uint32_t value) override
    {
        Record("SetCounter id=" + std::to_string(id) + " value=" + std::to_string(value));
    }
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override
    {
        Record("CopyCount " + std::to_string(source) + " " + std::to_string(destination) + " " + std::to_string(offset));
    }

    void Record(std::string call) { calls.push_back(std::move(call)); }
    std::vector<std::string> calls;

private:
    uint32_t m_SavedShaderCaps;
};

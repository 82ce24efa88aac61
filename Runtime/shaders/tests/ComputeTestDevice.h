/*
 * Lets tests see what compute code asks of the graphics device without a driver. Calls are kept as
 * text in the order they arrive, programs are dummy handles, and a hook stands in for program
 * reflection. Construction changes global state, namely the compute bit and the two device
 * pointers, and destruction restores the bit but sets the pointers to null. So only one such
 * device should live at a time, and it must outlive the objects that use it.
 */
#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"

#include <functional>
#include <memory>

#include <cstring>
#include <string>
#include <vector>

// The null device with a renderer and compute support of choice, recording the
// compute calls it receives as text ("SetData id=3 bytes=8 offset=0"). It installs
// itself as the calling thread's and the real device while it lives.
class ComputeTestDevice : public NullGfxDevice
{
public:
    // The caps are saved in the initializer, before SetCompute changes them in the body. The
    // renderer is set before the device is installed, so code that asks the installed device finds
    // the chosen one.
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
        // The whole word is put back, which also undoes SetCompute calls made during the test.
        GetGraphicsCaps().shaderCaps = m_SavedShaderCaps;
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    // Static, so it also works with no device; the caller must then restore the caps. It touches
    // only bit 0x4000.
    static void SetCompute(bool compute)
    {
        uint32_t& caps = GetGraphicsCaps().shaderCaps;
        caps = compute ? (caps | 0x4000u) : (caps & ~0x4000u);
    }

    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override
    {
        // Numbers are written in decimal, so flags 0x14 show up as 20.
        Record("CreateBuffer size=" + std::to_string(desc.size) + " flags=" + std::to_string(desc.target) + " stride=" +
            std::to_string(desc.stride) + " id=" + std::to_string(desc.computeBufferID));
        return NullGfxDevice::CreateBuffer(desc, initialData);
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        Record("DeleteBuffer");
        NullGfxDevice::DeleteBuffer(buffer);
    }
    // The bytes themselves are ignored, so nothing can be read back later.
    void SetComputeBufferData(ComputeBufferID id, const void*, size_t size, size_t offset) override
    {
        Record("SetData id=" + std::to_string(id) + " bytes=" + std::to_string(size) + " offset=" + std::to_string(offset));
    }
    // The caller's memory is left as it was; only the request is recorded.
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

    // Compute programs: a handle per non-empty code (null for empty code).
    ComputeProgram* CreateComputeProgram(const uint8_t* code, size_t size) override
    {
        if (code == nullptr || size == 0)
            return nullptr;
        // The handle is the address of a heap counter, used only to be non-null and distinct.
        // Growing the vector moves the owning pointers, not the counters, so earlier handles stay
        // valid.
        m_Programs.push_back(std::make_unique<uint64_t>(++programsCreated));
        return reinterpret_cast<ComputeProgram*>(m_Programs.back().get());
    }
    // Sets the caller's pointer to null, so a second call with it is not counted. The counter's
    // memory stays until the device goes.
    void DestroyComputeProgram(ComputeProgram*& program) override
    {
        if (program == nullptr)
            return;
        ++programsDestroyed;
        program = nullptr;
    }
    void ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& cbs,
        dynamic_array<ComputeProgramUniform>& uniforms, bool resolved) override
    {
        // Without a hook the kernel and both lists stay as the caller passed them.
        if (program != nullptr && resolve)
            resolve(kernel, cbs, uniforms, resolved);
    }
    void SetComputeUniform(ComputeProgram*, const ComputeProgramUniform& uniform, size_t size, const void*) override
    {
        Record("SetUniform " + std::string(uniform.name.GetName()) + " bytes=" + std::to_string(size));
    }
    // out needs room for count ids, each newly drawn so that no two buffers share one.
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* out) override
    {
        std::string call = "CreateCBs";
        for (int i = 0; i < count; ++i)
        {
            out[i] = CreateComputeBufferID();
            call += " " + std::to_string(sizes[i]);
        }
        Record(call);
    }
    void DestroyComputeConstantBuffers(int count, const ComputeBufferID*) override { Record("DestroyCBs " + std::to_string(count)); }
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID*, uint32_t dirtyMask, const uint8_t* data, const uint32_t* sizes,
        const uint32_t* offsets, const int32_t* bindings) override
    {
        std::string call = "UpdateCBs dirty=" + std::to_string(dirtyMask);
        for (int i = 0; i < count; ++i)
            call += " " + std::to_string(bindings[i]);
        Record(call);
        // Offsets are taken to rise, so the last buffer gives the end of the data: 272 + 16 = 288.
        // With a count of 0 there is no last entry to index, and the length is 0.
        lastData.assign(data, data + (count != 0 ? offsets[count - 1] + sizes[count - 1] : 0));
    }
    // Each entry reads id@slot. Outputs show the buffer and the texture side by side, and slots
    // are printed unmasked, so a flag in bit 31 shows in the number.
    void UpdateComputeResources(const ComputeResourceBindings& b) override
    {
        std::string call = "Resources";
        for (int i = 0; i < b.textureCount; ++i)
            call += " t" + std::to_string(b.textures[i]) + "@" + std::to_string(b.textureBindPoints[i]);
        for (int i = 0; i < b.inputCount; ++i)
            call += " in" + std::to_string(b.inputBuffers[i]) + "@" + std::to_string(b.inputBindPoints[i]);
        for (int i = 0; i < b.outputCount; ++i)
            call += " out" + std::to_string(b.outputBuffers[i]) + "/t" + std::to_string(b.outputTextures[i]) + "@" +
                std::to_string(b.outputBindPoints[i]);
        Record(call);
    }
    void DispatchComputeProgram(ComputeProgram*, int x, int y, int z) override
    {
        // The program is not named, so a test tells kernels apart by the bindings recorded before
        // this call.
        Record("Dispatch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    }

    // Optional; a test sets it before the wake to supply the resources a program would report.
    std::function<void(ComputeShaderKernel&, dynamic_array<ComputeShaderCB>&, dynamic_array<ComputeProgramUniform>&, bool)> resolve;
    std::vector<uint8_t> lastData;
    int programsCreated = 0;
    int programsDestroyed = 0;

    void Record(std::string call) { calls.push_back(std::move(call)); }
    // Tests clear this after their set-up to compare only the calls that follow.
    std::vector<std::string> calls;

private:
    uint32_t m_SavedShaderCaps;
    // The handles live as long as the device (objects destroyed without their
    // clean-up keep theirs).
    std::vector<std::unique_ptr<uint64_t>> m_Programs;
};

#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"

#include <cstdint>

struct ComputeProgram;
struct GfxSkinningShaderAccess;

// One kernel's run-time state: its device program and, for each of its tables (16
// entries each), the slots and what is bound there. Entry i belongs to element i of
// the kernel's list; the constant-buffer table is indexed by constant buffer.
struct ComputeKernelState
{
    static constexpr int kMaxEntries = 16;
    ComputeProgram* program = nullptr;
    int32_t cbBindPoints[kMaxEntries];
    int32_t textureBindPoints[kMaxEntries];
    TextureID textures[kMaxEntries];
    int32_t textureDimensions[kMaxEntries];
    uint32_t samplers[kMaxEntries];
    int32_t inputBindPoints[kMaxEntries];
    ComputeBufferCounter inputCounters[kMaxEntries];
    ComputeBufferID inputBuffers[kMaxEntries];
    uint32_t outputBindPoints[kMaxEntries];
    ComputeBufferCounter outputCounters[kMaxEntries];
    ComputeBufferID outputBuffers[kMaxEntries];
    TextureID outputTextures[kMaxEntries];
    int32_t outputTextureDimensions[kMaxEntries];
    dynamic_array<ComputeProgramUniform> uniforms;
};

// The compute shader asset (class 72): kernels per target (a renderer id and, for
// the OpenGL family, its level). Only the variant chosen for the running device is
// used; waking builds one kernel state per kernel of it and one block holding the
// values of all its constant buffers, which the device uploads when a kernel that
// reads a written buffer is prepared. Values, textures and buffers are set by
// property name; kernels are dispatched by index. Loading thread (read), then the
// main thread, without locks.
class ComputeShader : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int kMaxConstantBuffers = 16;

    ComputeShader(MemoryLabel label, CreationMode mode);
    ~ComputeShader() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Rebuilds the run-time state from the active variant, whatever the mode.
    void Awake(int32_t mode) override;
    void CleanupOnMainThread() override { ReleaseDeviceResources(); }

    // The variant for the calling thread's device: for the OpenGL family the one of
    // the device's level, else the highest lower level of the same family (the
    // earlier of equals); for other renderers the first of the renderer. Without one,
    // an empty variant for the target is appended and returned.
    ComputeShaderVariant& GetActiveVariant();
    dynamic_array<ComputeShaderVariant>& GetVariants() { return m_Variants; }

    void CreateRuntimeState();
    void ReleaseDeviceResources();
    void FreeRuntimeState();

    // -1 with "Kernel '%s' not found" when absent; HasKernel is silent.
    int32_t FindKernel(FastPropertyName name);
    bool HasKernel(FastPropertyName name);
    bool GetKernelThreadGroupSizes(uint32_t kernelIndex, uint32_t outSizes[3]);
    // Into the first constant buffer that declares the name, else to every program
    // uniform of the name. Always true.
    bool SetValueParam(FastPropertyName name, int32_t byteCount, const void* data);
    // False (silently) for a kernel index out of range; true otherwise.
    bool SetTexture(uint32_t kernelIndex, FastPropertyName name, TextureID texture, int32_t dimension);
    // False with "Kernel index (%i) out of range"; true otherwise.
    bool SetBuffer(uint32_t kernelIndex, FastPropertyName name, ComputeBufferID buffer);
    bool PrepareKernel(uint32_t kernelIndex);
    bool DispatchComputeShader(uint32_t kernelIndex, uint32_t x, uint32_t y, uint32_t z);
    bool DispatchComputeShaderIndirect(uint32_t kernelIndex, ComputeBufferID argsBuffer, uint32_t argsOffset);

    int32_t GetKernelCount() const { return m_KernelCount; }
    const ComputeKernelState* GetKernelState(int32_t index) const
    {
        return index >= 0 && index < m_KernelCount ? &m_Kernels[index] : nullptr;
    }
    uint32_t GetDirtyMask() const { return m_DirtyMask; }
    const uint8_t* GetConstantData() const { return m_ConstantData; }
    const dynamic_array<ComputeShaderCB>& GetRuntimeConstantBuffers() const { return m_ConstantBuffers; }
    int32_t GetConstantDataSize() const { return m_ConstantDataSize; }

    QUARN_DECLARE_OBJECT_SERIALIZE()

private:
    // Drops what the kernel tables and the constant-buffer table cannot hold, and
    // parameters that do not lie inside their buffer, with an error.
    void LimitConstantBuffers();
    void LogError(const char* text) const;

    dynamic_array<ComputeShaderVariant> m_Variants;
    // The active variant's constant buffers as the run-time state lays them out: a
    // copy, kept within the tables (empty on the OpenGL family, whose programs get
    // their values through uniforms), so that the stored asset stays as it was read.
    dynamic_array<ComputeShaderCB> m_ConstantBuffers;
    ComputeKernelState* m_Kernels = nullptr;
    int32_t m_KernelCount = 0;
    uint8_t* m_ConstantData = nullptr;
    int32_t m_ConstantDataSize = 0;
    uint32_t m_DirtyMask = 0;
    int32_t m_CBOffsets[kMaxConstantBuffers] = {};
    int32_t m_CBSizes[kMaxConstantBuffers] = {};
    ComputeBufferID m_CBHandles[kMaxConstantBuffers] = {};
};

// Also hands the device base its way to the built-in skinning shader.
void RegisterComputeShaderType();
// That way with another finder in place of the built-in resources' look-up (tests).
GfxSkinningShaderAccess MakeSkinningShaderAccess(void* (*find)());

// The kernel, compute constant buffer, resource, fence and prepared-value calls of the
// device client tests, shared by their own test and the one sequence through every
// operation.
#pragma once

#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <string>
#include <vector>

namespace client_kernel_sequence
{
// A fence record as the pool hands it out: one reference, the holder's.
struct HeldFence
{
    HeldFence()
    {
        fence.SetNext(nullptr);
        fence.deviceFence = nullptr;
        fence.referenceCount = 1;
        fence.version = 1;
    }
    GPUFence fence;
};

// One program stage whose values the caller prepares: a scalar, a vector, a matrix, a
// texture and a buffer, so that the stream has every section.
struct PreparedStage
{
    PreparedStage()
    {
        program.m_BackendKind = 1;
        parameters.AddVectorParam("_KernelScale", 0, 0, 0, 1, -1, -1, nullptr);
        parameters.AddVectorParam("_KernelTint", 1, 0, 0, 4, -1, -1, nullptr);
        parameters.AddMatrixParam("_KernelBasis", 2, 0, 0, 4, 4, -1, -1, nullptr);
        parameters.AddTextureParam("_KernelMap", 3, 0, false, 2, nullptr);
        parameters.AddBufferParam("_KernelData", 4, nullptr, -1, -1);
        parameters.FinishAdding();
        GpuProgramBindings programs;
        programs.programs[1] = &program;
        programs.parameters[1] = &parameters;
        const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        sheet.SetVector(FastPropertyName("_KernelTint").index, tint);
        const GfxPropertyValues values = sheet.GetDeviceValues();
        PrepareGpuProgramStageValues(programs, &values, nullptr, stages, prepared);
    }

    PlaceholderGpuProgram program;
    GpuProgramParameters parameters;
    ShaderPropertySheet sheet{kMemTempAlloc};
    GpuProgramBindings stages;
    dynamic_array<uint8_t> prepared{kMemTempAlloc};
};

// A kernel prepared, its constant buffers made, filled and destroyed, its resources
// bound, fences put into the stream and prepared shader values set: what the back
// end received is in its log; answers what came back to the caller.
inline std::vector<std::string> PlayKernelsAndFencesCalls(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    std::vector<std::string> seen;
    HeldFence held;
    device.CreateGPUFence(&held.fence, 2);
    device.WaitOnGPUFence(&held.fence, 1);

    const uint8_t code[4] = {1, 2, 3, 4};
    ComputeProgram* program = device.CreateComputeProgram(code, sizeof(code));
    ComputeShaderKernel kernel;
    dynamic_array<ComputeShaderCB> constantBuffers(kMemTempAlloc);
    dynamic_array<ComputeProgramUniform> uniforms(kMemTempAlloc);
    device.ResolveComputeProgramResources(program, kernel, constantBuffers, uniforms, false);
    device.ResolveComputeProgramResources(nullptr, kernel, constantBuffers, uniforms, true);
    // The back end's answer is in the caller's lists when the call returns.
    seen.push_back("uniforms " + std::to_string(uniforms.size()) + " group " + std::to_string(kernel.threadGroupSize[0]));

    const uint32_t sizes[2] = {32, 16};
    ComputeBufferID buffers[2] = {};
    device.CreateComputeConstantBuffers(2, sizes, buffers);
    uint8_t constants[48];
    for (size_t i = 0; i < sizeof(constants); ++i)
        constants[i] = uint8_t(i * 3 + 1);
    const uint32_t offsets[2] = {0, 32};
    const int32_t bindPoints[2] = {3, -1};
    device.UpdateComputeConstantBuffers(2, buffers, 0x3, constants, sizes, offsets, bindPoints);

    const TextureID textures[2] = {5, 6};
    const int32_t dimensions[2] = {2, 3};
    const int32_t textureBindPoints[2] = {0x10001, 2};
    const uint32_t samplers[1] = {0x20003};
    const ComputeBufferID inputs[1] = {21};
    const int32_t inputBindPoints[1] = {4};
    ComputeBufferCounter inputCounters[1];
    inputCounters[0].bindpoint = 7;
    inputCounters[0].offset = 8;
    const ComputeBufferID outputs[2] = {22, 0};
    const TextureID outputTextures[2] = {0, 9};
    const int32_t outputDimensions[2] = {0, 2};
    const uint32_t outputBindPoints[2] = {1, 0x80000002u};
    const ComputeBufferCounter outputCounters[2];
    ComputeResourceBindings resources;
    resources.textureCount = 2;
    resources.textures = textures;
    resources.textureDimensions = dimensions;
    resources.textureBindPoints = textureBindPoints;
    resources.samplerCount = 1;
    resources.samplers = samplers;
    resources.inputCount = 1;
    resources.inputBuffers = inputs;
    resources.inputBindPoints = inputBindPoints;
    resources.inputCounters = inputCounters;
    resources.outputCount = 2;
    resources.outputBuffers = outputs;
    resources.outputTextures = outputTextures;
    resources.outputTextureDimensions = outputDimensions;
    resources.outputBindPoints = outputBindPoints;
    resources.outputCounters = outputCounters;
    device.UpdateComputeResources(resources);
    device.DispatchComputeProgram(program, 2, 2, 1);
    device.DestroyComputeConstantBuffers(2, buffers);
    device.DestroyComputeProgram(program);

    // Values the caller prepared, set as the pass set-up does for a device that does
    // not prepare them itself.
    PreparedStage stage;
    backEnd.keptStreamBytes = stage.prepared.size();
    if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(&device))
        backend->SetShadersThreadable(stage.stages);
    else
        device.SetShadersMainThread(stage.stages);

    device.FinishRendering();
    seen.push_back("fence references " + std::to_string(held.fence.GetReferenceCount()));
    seen.push_back("cells left " + std::to_string(GetClientComputeConstantBufferCount()));
    seen.push_back(std::vector<uint8_t>(backEnd.lastStageValues[1].begin(), backEnd.lastStageValues[1].end()) ==
                std::vector<uint8_t>(stage.prepared.begin(), stage.prepared.end())
            ? "stage values whole"
            : "stage values differ");
    backEnd.keptStreamBytes = 0;
    return seen;
}
} // namespace client_kernel_sequence

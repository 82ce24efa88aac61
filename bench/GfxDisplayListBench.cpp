#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/DeviceDisplayList.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <benchmark/benchmark.h>

// A pass set-up of 20 device commands (19 state and transform commands and one shader
// set-up whose 4 vector values come from the global sheet, so 4 patches) through the
// device client with its worker thread (mode 2) on the null device:
// - calling the recorded display list with a sheet;
// - baseline: recording the same 20 commands afresh (BeginRecording ... EndRecording,
//   which plays them once), as a pass would without a list.
// Both measure the calling thread: the worker plays the same 20 commands in either
// case, and the ring is drained outside the timed part every 256 iterations so that
// the caller never waits for room.
namespace
{
struct DisplayListBenchPass
{
    DisplayListBenchPass()
    {
        program.m_BackendKind = 1;
        for (const char* name : {"_BenchA", "_BenchB", "_BenchC", "_BenchD"})
            parameters.AddVectorParam(name, int32_t(parameters.valueParams.size()), 0, 0, 4, -1, -1, nullptr);
        parameters.FinishAdding();
        bindings.programs[1] = &program;
        bindings.parameters[1] = &parameters;
        const float value[4] = {0.5f, 0.25f, 1.0f, 2.0f};
        for (const char* name : {"_BenchA", "_BenchB", "_BenchC", "_BenchD"})
            global.SetVector(FastPropertyName(name).index, value);
        matrix.SetIdentity();
    }

    void Record(GfxDevice& device, const DeviceBlendState* blend, const DeviceDepthState* depth, const DeviceRasterState* raster,
        const DeviceStencilState* stencil)
    {
        device.SetBlendState(blend);
        device.SetDepthState(depth);
        device.SetRasterState(raster);
        device.SetStencilState(stencil, 1);
        device.SetViewport(RectInt{0, 0, 640, 480});
        device.SetScissorRect(RectInt{0, 0, 320, 240});
        device.DisableScissor();
        device.SetWorldMatrix(matrix);
        device.SetViewMatrix(matrix);
        device.SetProjectionMatrix(matrix);
        device.UpdateViewProjectionMatrix();
        device.SetInvertCulling(false);
        device.SetForceCullMode(0);
        device.SetSRGBWrite(false);
        device.SetWireframe(false);
        device.SetGlobalDepthBias(0.0f, 0.0f);
        device.SetWorldMatrixMirrored(false);
        device.RenderTargetBarrier();
        device.SetExecutionQueue(0);
        const GfxPropertyValues globalValues = global.GetDeviceValues();
        device.SetShadersWithProperties(bindings, nullptr, &globalValues);
    }

    PlaceholderGpuProgram program;
    GpuProgramParameters parameters;
    GpuProgramBindings bindings;
    ShaderPropertySheet global{kMemTempAlloc};
    Matrix4x4f matrix;
};

template<bool kCallList>
void RunDisplayListBench(benchmark::State& state)
{
    SetGfxThreadingMode(kGfxThreadingThreaded);
    GfxDevice* device = CreateClientGfxDevice(kGfxRendererNull, 0);
    SetGfxDevice(device);
    {
        DisplayListBenchPass pass;
        const DeviceBlendState* blend = device->CreateBlendState(GfxBlendState{});
        const DeviceDepthState* depth = device->CreateDepthState(GfxDepthState{});
        const DeviceRasterState* raster = device->CreateRasterState(GfxRasterState{});
        const DeviceStencilState* stencil = device->CreateStencilState(GfxStencilState{});
        device->BeginRecording();
        pass.Record(*device, blend, depth, raster, stencil);
        DeviceDisplayList* list = nullptr;
        const GfxPropertyValues globalValues = pass.global.GetDeviceValues();
        device->EndRecording(&list, &globalValues);
        uint32_t calls = 0;
        for (auto _ : state)
        {
            if (++calls % 256 == 0)
            {
                state.PauseTiming();
                device->FinishRendering();
                state.ResumeTiming();
            }
            if (kCallList)
            {
                list->Call(&globalValues);
            }
            else
            {
                device->BeginRecording();
                pass.Record(*device, blend, depth, raster, stencil);
                DeviceDisplayList* fresh = nullptr;
                device->EndRecording(&fresh, &globalValues);
                fresh->Release();
            }
        }
        device->FinishRendering();
        if (list != nullptr)
            list->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    DestroyGfxDevice();
    SetGfxThreadingMode(kGfxThreadingDirect);
}

void BM_ClientDisplayListCall(benchmark::State& state)
{
    RunDisplayListBench<true>(state);
}

void BM_ClientDisplayListRecordAfresh(benchmark::State& state)
{
    RunDisplayListBench<false>(state);
}
}

BENCHMARK(BM_ClientDisplayListCall)->UseRealTime();
BENCHMARK(BM_ClientDisplayListRecordAfresh)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ClientDisplayListCall, BM_ClientDisplayListRecordAfresh);

// The worker's side of a kernel's preparation, the compute constant buffers and
// resources, and the GPU fences: client cells are translated to the back end's
// buffers, and a fence's command reference is dropped once the device used it.

#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/WorkerCommandReads.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/threads/CommandRingBuffer.h"

#include <algorithm>

namespace
{
// The client sends at most this many constant buffers, or entries of one resource group.
constexpr uint32_t kWorkerComputeSlots = uint32_t(GfxDeviceClient::kMaxComputeResourceEntries);
static_assert(GfxDeviceClient::kMaxComputeConstantBuffers == GfxDeviceClient::kMaxComputeResourceEntries,
    "one slot count serves constant buffers and resource groups");

// A group's count, never above the worker's slots.
uint32_t ComputeCountFrom(CommandRingBuffer& ring)
{
    return std::min(RecordValueFrom<uint32_t>(ring), kWorkerComputeSlots);
}

// The columns of one resource command, each 16 slots: 32-bit columns start at 0, the
// 64-bit counters at all ones (no counter).
struct WorkerComputeResources
{
    TextureID textures[kWorkerComputeSlots] = {};
    int32_t textureDimensions[kWorkerComputeSlots] = {};
    int32_t textureBindPoints[kWorkerComputeSlots] = {};
    uint32_t samplers[kWorkerComputeSlots] = {};
    ComputeBufferID inputBuffers[kWorkerComputeSlots] = {};
    int32_t inputBindPoints[kWorkerComputeSlots] = {};
    ComputeBufferCounter inputCounters[kWorkerComputeSlots];
    ComputeBufferID outputBuffers[kWorkerComputeSlots] = {};
    TextureID outputTextures[kWorkerComputeSlots] = {};
    int32_t outputTextureDimensions[kWorkerComputeSlots] = {};
    uint32_t outputBindPoints[kWorkerComputeSlots] = {};
    ComputeBufferCounter outputCounters[kWorkerComputeSlots];
};

ComputeBufferCounter UnpackComputeCounter(uint64_t packed)
{
    ComputeBufferCounter counter;
    counter.bindpoint = int32_t(uint32_t(packed));
    counter.offset = int32_t(uint32_t(packed >> 32));
    return counter;
}
} // namespace

void GfxDeviceWorker::RunComputeKernelCommand(int32_t id, CommandRingBuffer& ring)
{
    GfxDevice& device = *m_RealDevice;
    switch (id)
    {
        case kGfxCmdBindComputeKernel:
        {
            const GfxKernelPreparationRecord record = ring.ReadValueType<GfxKernelPreparationRecord>(8);
            device.ResolveComputeProgramResources(RealComputeProgramOf(RecordAddress<ComputeProgram>(record.program)),
                *RecordAddress<ComputeShaderKernel>(record.kernel), *RecordAddress<dynamic_array<ComputeShaderCB>>(record.constantBuffers),
                *RecordAddress<dynamic_array<ComputeProgramUniform>>(record.uniforms), record.resourcesResolved != 0);
            ring.ReadReleaseData();
            SignalReply();
            break;
        }
        case kGfxCmdCreateComputeConstantBuffers:
        {
            const uint32_t count = ComputeCountFrom(ring);
            ClientComputeConstantBuffer* cells[kWorkerComputeSlots] = {};
            uint32_t sizes[kWorkerComputeSlots] = {};
            for (uint32_t i = 0; i < count; ++i)
            {
                cells[i] = RecordPointerFrom<ClientComputeConstantBuffer>(ring);
                sizes[i] = cells[i] != nullptr ? cells[i]->size : 0;
            }
            ComputeBufferID handles[kWorkerComputeSlots] = {};
            device.CreateComputeConstantBuffers(int(count), sizes, handles);
            for (uint32_t i = 0; i < count; ++i)
            {
                if (cells[i] != nullptr)
                    cells[i]->realBuffer = handles[i];
            }
            break;
        }
        case kGfxCmdDestroyComputeConstantBuffers:
        {
            const uint32_t count = ComputeCountFrom(ring);
            ComputeBufferID handles[kWorkerComputeSlots] = {};
            for (uint32_t i = 0; i < count; ++i)
            {
                ClientComputeConstantBuffer* cell = RecordPointerFrom<ClientComputeConstantBuffer>(ring);
                handles[i] = RealComputeConstantBufferOf(cell);
                FreeClientComputeConstantBuffer(cell);
            }
            device.DestroyComputeConstantBuffers(int(count), handles);
            break;
        }
        case kGfxCmdUpdateComputeResources:
        {
            WorkerComputeResources columns;
            ComputeResourceBindings bindings;
            bindings.textureCount = int(ComputeCountFrom(ring));
            for (int i = 0; i < bindings.textureCount; ++i)
            {
                columns.textures[i] = TextureID(RecordValueFrom<uint32_t>(ring));
                columns.textureDimensions[i] = int32_t(RecordValueFrom<uint32_t>(ring));
                columns.textureBindPoints[i] = int32_t(RecordValueFrom<uint32_t>(ring));
            }
            bindings.samplerCount = int(ComputeCountFrom(ring));
            for (int i = 0; i < bindings.samplerCount; ++i)
                columns.samplers[i] = RecordValueFrom<uint32_t>(ring);
            bindings.inputCount = int(ComputeCountFrom(ring));
            for (int i = 0; i < bindings.inputCount; ++i)
            {
                columns.inputBuffers[i] = ComputeBufferID(RecordValueFrom<uint32_t>(ring));
                columns.inputBindPoints[i] = int32_t(RecordValueFrom<uint32_t>(ring));
                columns.inputCounters[i] = UnpackComputeCounter(ring.ReadValueType<uint64_t>(4));
            }
            bindings.outputCount = int(ComputeCountFrom(ring));
            for (int i = 0; i < bindings.outputCount; ++i)
            {
                columns.outputBuffers[i] = ComputeBufferID(RecordValueFrom<uint32_t>(ring));
                columns.outputTextures[i] = TextureID(RecordValueFrom<uint32_t>(ring));
                columns.outputTextureDimensions[i] = int32_t(RecordValueFrom<uint32_t>(ring));
                columns.outputBindPoints[i] = RecordValueFrom<uint32_t>(ring);
                columns.outputCounters[i] = UnpackComputeCounter(ring.ReadValueType<uint64_t>(4));
            }
            bindings.textures = columns.textures;
            bindings.textureDimensions = columns.textureDimensions;
            bindings.textureBindPoints = columns.textureBindPoints;
            bindings.samplers = columns.samplers;
            bindings.inputBuffers = columns.inputBuffers;
            bindings.inputBindPoints = columns.inputBindPoints;
            bindings.inputCounters = columns.inputCounters;
            bindings.outputBuffers = columns.outputBuffers;
            bindings.outputTextures = columns.outputTextures;
            bindings.outputTextureDimensions = columns.outputTextureDimensions;
            bindings.outputBindPoints = columns.outputBindPoints;
            bindings.outputCounters = columns.outputCounters;
            device.UpdateComputeResources(bindings);
            break;
        }
        case kGfxCmdCreateGPUFence:
        case kGfxCmdWaitOnGPUFence:
        {
            GPUFence* fence = RecordPointerFrom<GPUFence>(ring);
            const int stage = int(RecordValueFrom<uint32_t>(ring));
            if (id == kGfxCmdCreateGPUFence)
                device.CreateGPUFence(fence, stage);
            else
                device.WaitOnGPUFence(fence, stage);
            if (fence != nullptr)
                fence->Release();
            ring.ReadReleaseData();
            break;
        }
        default:
            break;
    }
}

// Fuzz target of command-buffer execution: each input is taken as a command stream,
// appended to an empty buffer and executed on the null device with the global pass
// context, the temporary-target pool and a render-node queue of its own. The buffer's
// slot lists are empty, so every recorded object resolves to nothing; objects named
// by instance id in the payloads resolve as they would in a game. Raw pointers
// (compute buffers, fences, plug-in callbacks and data) only ever come from the
// engine's recorders, so the target clears them before the run, and it keeps the
// temporary-target descriptors small so the pool makes textures of test size. Every
// kind must log or do nothing, and nothing may read past the stream.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (streams recorded by the engine's own recorders) into that folder instead of
// fuzzing.

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void StartEngine()
{
    StartFuzzEngine();
    GfxDevice* device = new (MallocWithLabel(sizeof(NullGfxDevice), 16, kMemGfxDevice)) NullGfxDevice;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    CreateGlobalShaderPassContext();
    RenderTextureSurfaceMap::Create();
    CreateRenderBufferManager();
}

template<class T>
void ClearField(uint8_t* payload, size_t offset)
{
    std::memset(payload + offset, 0, sizeof(T));
}

// Clears the raw pointers of the recorded forms and clamps temporary descriptors.
void SanitizeStream(std::vector<uint8_t>& stream)
{
    size_t position = 0;
    RenderCommandView view;
    while (position < stream.size() && ReadRenderCommand(stream.data(), stream.size(), position, view) && view.payload != nullptr)
    {
        uint8_t* payload = stream.data() + (view.payload - stream.data());
        switch (RenderCommandType(view.kind))
        {
            case RenderCommandType::CopyCounterValue:
                ClearField<void*>(payload, offsetof(RenderCommandCopyCounter, source));
                ClearField<void*>(payload, offsetof(RenderCommandCopyCounter, destination));
                break;
            case RenderCommandType::SetRandomWriteTargetBuffer: ClearField<void*>(payload, offsetof(RenderCommandRandomWriteBuffer, buffer)); break;
            case RenderCommandType::IssuePluginEvent:
            case RenderCommandType::BeginSample:
            case RenderCommandType::EndSample:
            case RenderCommandType::CreateGPUFence:
            case RenderCommandType::WaitOnGPUFence:
            case RenderCommandType::IssuePluginCustomBlit:
            case RenderCommandType::IssuePluginCustomTextureUpdate: ClearField<void*>(payload, 0); break;
            case RenderCommandType::IssuePluginEventAndData:
                ClearField<void*>(payload, offsetof(RenderCommandPluginEventAndData, callback));
                ClearField<void*>(payload, offsetof(RenderCommandPluginEventAndData, data));
                break;
            case RenderCommandType::GetTemporaryRT:
            {
                RenderCommandGetTemporaryRT temporary;
                std::memcpy(&temporary, payload, sizeof(temporary));
                temporary.descriptor[0] = 1 + int32_t(uint32_t(temporary.descriptor[0]) % 64);
                temporary.descriptor[1] = 1 + int32_t(uint32_t(temporary.descriptor[1]) % 64);
                temporary.descriptor[2] = 1 << (uint32_t(temporary.descriptor[2]) % 4);
                temporary.descriptor[3] = 1 + int32_t(uint32_t(temporary.descriptor[3]) % 4);
                std::memcpy(payload, &temporary, sizeof(temporary));
                break;
            }
            default: break;
        }
        position = view.next;
    }
}

void RunStream(const uint8_t* data, size_t size)
{
    // The buffer pads the stream to whole words; the pointers are cleared in that form.
    std::vector<uint8_t> stream(data, data + size);
    stream.resize((size + 3) & ~size_t(3), 0);
    SanitizeStream(stream);
    CommandBuffer* buffer = CommandBuffer::Create();
    buffer->AppendRawStream(stream.data(), stream.size());
    {
        RenderNodeQueue nodes(kMemTempAlloc);
        buffer->Execute(*GetDefaultPassContextPtr(), nodes, false, nullptr, data[0] & 1 ? 3 : 0, nullptr);
        buffer->ReleaseAfterExecution();
    }
    buffer->Release();
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

// Streams of every kind, as the script calls record them.
std::vector<std::vector<uint8_t>> RecordSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    auto keep = [&](CommandBuffer& buffer) {
        seeds.emplace_back(buffer.GetStream(), buffer.GetStream() + buffer.GetSizeInBytes());
        buffer.Clear();
    };
    CommandBuffer* buffer = CommandBuffer::Create();
    const float color[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const int32_t rect[4] = {0, 0, 16, 16};
    const float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
    const CommandBufferTarget temporary{0, 7, 0}, active{1, -1, 0}, camera{2, -1, 0}, depth{3, -1, 0};

    buffer->AddGetTemporaryRT(7, 32, 32, 0, 24, 1, 0, 1, false, 0, false);
    buffer->AddSetRenderTarget(temporary, 0, -1, 0);
    buffer->AddClearRenderTarget(7, color, 0, 1.0f);
    buffer->AddSetViewport(rect);
    buffer->AddBlit(temporary, camera, 0, -1, scale, offset);
    buffer->AddSetGlobalTexture(9, temporary);
    buffer->AddReleaseTemporaryRT(7);
    keep(*buffer);

    buffer->AddSetGlobalFloat(3, 1.0f);
    buffer->AddSetGlobalVector(4, color);
    buffer->AddSetGlobalMatrix(5, Matrix4x4f::identity.GetPtr());
    buffer->AddSetGlobalArray(RenderCommandType::SetGlobalVectorArray, 6, color, 1);
    buffer->AddSetShaderKeyword(70, true);
    buffer->AddSetViewProjectionMatrices(&Matrix4x4f::identity, nullptr);
    buffer->AddSetGlobalDepthBias(1.0f, 1.0f);
    buffer->AddSetGlobalBuffer(8, 0);
    keep(*buffer);

    buffer->AddGetTemporaryRTArray(7, 16, 16, 2, 0, 0, 0, 0, 1, true, false);
    buffer->AddGetTemporaryRT(8, 16, 16, 3, 16, 0, 1, 1, false, 0, false);
    const CommandBufferTarget colors[2] = {temporary, active};
    buffer->AddSetRenderTargetMulti(2, colors, sizeof(CommandBufferTarget), depth, 0, -1, 0);
    buffer->AddCopyTexture(temporary, 0, 0, 0, 0, 8, 8, CommandBufferTarget{0, 8, 0}, 0, 0, 0, 0, 4);
    buffer->AddSetShadowSamplingMode(CommandBufferTarget{0, 8, 0}, 1);
    buffer->AddSetRandomWriteTargetTexture(0, temporary);
    buffer->AddClearRandomWriteTargets();
    buffer->AddGenerateMips(0);
    keep(*buffer);

    const uint8_t bytes[12] = {};
    buffer->AddSetComputeParam(0, 3, 12, bytes);
    buffer->AddSetComputeTextureParam(0, 0, 3, temporary);
    buffer->AddSetComputeBufferParam(0, 0, 3, 0);
    buffer->AddDispatchCompute(0, 0, 1, 1, 1);
    buffer->AddDispatchComputeIndirect(0, 0, 1, 0);
    buffer->AddCopyCounterValue(nullptr, nullptr, 0);
    buffer->AddIssuePluginEvent(nullptr, 1);
    buffer->AddIssuePluginEventAndData(nullptr, 1, nullptr);
    buffer->AddIssuePluginCustomBlit(nullptr, 1, temporary, camera, 0, 0);
    buffer->AddIssuePluginCustomTextureUpdate(nullptr, 0, 0);
    buffer->AddBeginSample(nullptr);
    buffer->AddEndSample(nullptr);
    keep(*buffer);

    buffer->AddDrawRenderer(0, 0, 0, -1);
    buffer->AddDrawMesh(Matrix4x4f::identity, 0, 0, 0, 0, nullptr);
    buffer->AddDrawProcedural(Matrix4x4f::identity, 0, -1, 0, 3, 1, nullptr);
    buffer->AddDrawProceduralIndirect(Matrix4x4f::identity, 0, -1, 0, 0, 0, nullptr);
    buffer->AddDrawMeshInstanced(0, 0, 0, 0, &Matrix4x4f::identity, 1, nullptr);
    buffer->AddDrawMeshInstancedIndirect(0, 0, 0, 0, 0, 0, nullptr);
    keep(*buffer);
    buffer->Release();
    return seeds;
}

int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int index = 0;
    for (const std::vector<uint8_t>& seed : RecordSeeds())
    {
        const std::string path = folder + "/recorded-" + std::to_string(index++);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        const bool written = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
        std::fclose(file);
        if (!written)
            return 1;
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    RunStream(data, size);
    return 0;
}

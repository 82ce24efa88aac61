/*
 * Times a command buffer's recording and its execution, each beside a hand-written baseline that
 * handles comparable data. The recording pair needs no engine state: both sides clear their
 * storage and refill it on each iteration. The execution pair shares one ExecuteScene, built on
 * first use, which supplies the runtime, a device if none exists, the global pass context and the
 * name IDs. Its two benchmarks prepare their commands before the timed loop, so only running them
 * is measured.
 */
#include "bench/BenchPairs.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Recording: 1,000,000 SetGlobalFloat commands into a command buffer against the same
// bytes (kind word and payload) memcpy-appended to a std::vector<uint8_t>.
// Execution: 100,000 recorded SetGlobalVector commands run on the null device against
// a switch over the same commands already decoded into structs, each calling
// ShaderPropertySheet::SetVector.

namespace
{
constexpr int kRecordCount = 1000000;
constexpr int kExecuteCount = 100000;
// Distinct names, so the sheet grows as a real frame's globals would.
constexpr int kExecuteNames = 64;

void BM_CommandBufferRecord(benchmark::State& state)
{
    // Created once outside the loop, so creating and releasing the buffer stay out of the timing.
    // Clear at the top of each iteration keeps the stream at one million commands instead of
    // letting it grow from one iteration to the next.
    CommandBuffer* buffer = CommandBuffer::Create();
    for (auto _ : state)
    {
        buffer->Clear();
        for (int i = 0; i < kRecordCount; ++i)
            buffer->AddSetGlobalFloat(i & 255, float(i));
        benchmark::DoNotOptimize(buffer->GetStream());
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
    buffer->Release();
}
BENCHMARK(BM_CommandBufferRecord)->Unit(benchmark::kMillisecond);

void BM_VectorAppend(benchmark::State& state)
{
    // Declared outside the loop because clear() keeps the capacity. Only the first iteration pays
    // for reallocations on the way to 12,000,000 bytes, 12 for each of the million records.
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        bytes.clear();
        for (int i = 0; i < kRecordCount; ++i)
        {
            // The third word only reserves room for the float, which the second memcpy writes over
            // at byte 8. For i = 300 the record ends up as the kind, 300 & 255 = 44, and 300.0f.
            const int32_t record[3] = {int32_t(RenderCommandType::SetGlobalFloat), i & 255, 0};
            float value = float(i);
            const size_t at = bytes.size();
            bytes.resize(at + sizeof(record));
            std::memcpy(bytes.data() + at, record, sizeof(record));
            std::memcpy(bytes.data() + at + 8, &value, sizeof(value));
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecordCount);
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CommandBufferRecord, BM_VectorAppend, 1.5);

struct ExecuteScene
{
    // The steps depend on their order: the runtime initializers run first, then a device is put in
    // place, and only then is the global pass context created.
    ExecuteScene()
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        // A device that is already registered is kept, and the device member then stays null, so
        // use GetGfxDevice() rather than this member to reach the current device.
        if (GetGfxDevice() == nullptr)
        {
            device = new (MallocWithLabel(sizeof(NullGfxDevice), 16, kMemGfxDevice)) NullGfxDevice;
            SetGfxDevice(device);
            SetRealGfxDevice(device);
        }
        CreateGlobalShaderPassContext();
        for (int i = 0; i < kExecuteNames; ++i)
            names[i] = PropertyNameToID(("_BenchVector" + std::to_string(i)).c_str());
    }
    int32_t names[kExecuteNames];
    GfxDevice* device = nullptr;
};

ExecuteScene& GetExecuteScene()
{
    // The function-local static delays engine setup until a benchmark that needs it runs, and both
    // execution benchmarks then see the same name IDs.
    static ExecuteScene s_Scene;
    return s_Scene;
}

void BM_CommandBufferExecuteGlobals(benchmark::State& state)
{
    // Must come before GetDefaultPassContextPtr() below, since the scene's constructor creates the
    // global context.
    ExecuteScene& scene = GetExecuteScene();
    CommandBuffer* buffer = CommandBuffer::Create();
    for (int i = 0; i < kExecuteCount; ++i)
    {
        // Names repeat every 64 commands, so command 64 writes names[0] again with 64.0f in place
        // of 0.0f. Over 100,000 commands each name is set 1,562 or 1,563 times, and nearly all of
        // those writes replace an existing value.
        const float value[4] = {float(i), 1.0f, 2.0f, 3.0f};
        buffer->AddSetGlobalVector(scene.names[i % kExecuteNames], value);
    }
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    RenderNodeQueue nodes(kMemTempAlloc);
    for (auto _ : state)
    {
        // The commands are recorded once and run again on each iteration, so the item count holds
        // only as long as execution leaves the recorded stream in place.
        buffer->Execute(context, nodes, true, nullptr, 3, nullptr);
        buffer->ReleaseAfterExecution();
    }
    state.SetItemsProcessed(state.iterations() * kExecuteCount);
    buffer->Release();
}
BENCHMARK(BM_CommandBufferExecuteGlobals)->Unit(benchmark::kMicrosecond);

// The kind stays in the struct so that the baseline still branches on every command, as an
// interpreter would, while the cost of reading a packed stream is gone.
struct DecodedCommand
{
    int32_t kind;
    RenderCommandGlobalVector vector;
};

void BM_DecodedGlobalsSwitch(benchmark::State& state)
{
    ExecuteScene& scene = GetExecuteScene();
    std::vector<DecodedCommand> commands(kExecuteCount);
    for (int i = 0; i < kExecuteCount; ++i)
        commands[size_t(i)] = DecodedCommand{int32_t(RenderCommandType::SetGlobalVector), {scene.names[i % kExecuteNames], {float(i), 1.0f, 2.0f, 3.0f}}};
    // This is the property sheet of the same default context that the command buffer benchmark
    // executes against. The reference is taken once, after GetExecuteScene() has made sure that
    // the context exists.
    ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
    for (auto _ : state)
    {
        for (const DecodedCommand& command : commands)
        {
            switch (RenderCommandType(command.kind))
            {
                case RenderCommandType::SetGlobalVector: sheet.SetVector(command.vector.nameID, command.vector.value); break;
                default: break;
            }
        }
        // Makes the compiler treat the sheet's memory as observed, so the stores of one iteration
        // can't be dropped because the next one overwrites them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kExecuteCount);
}
BENCHMARK(BM_DecodedGlobalsSwitch)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CommandBufferExecuteGlobals, BM_DecodedGlobalsSwitch, 1.3);
} // namespace

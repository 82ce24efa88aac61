/*
 * Measures reading a stored animator controller back into its object, with a plain copy of the
 * same bytes as the yardstick. Both benchmarks first make sure that the engine runs, then build a
 * LargeController, which assembles the constants, hands them to the asset and writes the asset
 * into a byte array. The read side sends that array through the same VirtualTransfer that produced
 * it. Building and storing the asset happen before the timed loops.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Loading an animator controller asset of about 1 MB: its stored form read into the
// controller (the constant blob into the one block its stored size reserves, the name
// table, clips and behaviour description), against copying the same bytes into a
// fresh block.
namespace
{
// Starts the engine on the first call and answers later calls from the remembered result, so each
// benchmark can call it whatever the run order or filter. The tried flag is set before the start,
// so a start that leaves class ID 91 unregistered is not repeated, and callers then get false.
bool StartEngine()
{
    static bool s_Tried = false;
    static bool s_Ready = false;
    if (s_Tried)
        return s_Ready;
    s_Tried = true;
    StartBenchEngine();
    s_Ready = FindTypeByClassID(91) != nullptr;
    return s_Ready;
}

// One layer over one machine of 5000 single-clip states, each with a transition to the
// next on a float condition; about 1 MB stored.
struct LargeController
{
    AnimatorController* controller = nullptr;
    dynamic_array<uint8_t> bytes{kMemDynamicArray};

    LargeController()
    {
        constexpr uint32_t kStates = 5000;
        // The constants below are all drawn from this allocator, which is local to the
        // constructor, so none of them is destroyed one by one.
        LinearRuntimeAllocator heap(1 << 20, kMemAnimation);
        std::vector<StateConstant*> states;
        ControllerTOS tos;
        for (uint32_t i = 0; i < kStates; ++i)
        {
            // States share sixteen clip slots: state 17 uses slot 1. The clip list further down
            // therefore needs 16 entries, for slots 0 to 15.
            BlendTreeConstant* tree = CreateSingleClipBlendTree(i % 16, heap);
            ConditionConstant* condition = CreateConditionConstant(3, 1, 0.5f, heap);
            // The modulo closes the chain into a ring, so state 4999 leads back to state 0 and no
            // transition points past the last state.
            TransitionConstant* transition =
                CreateTransitionConstant(&condition, 1, (i + 1) % kStates, 0.25f, 0.0f, 0.9f, true, false, 0, false, true, 2000 + i, 3000 + i, 4000 + i, heap);
            states.push_back(
                CreateStateConstant(&transition, 1, 0, true, true, false, 1, 0, 0, 0, 0, &tree, 1, 10000 + i, 20000 + i, 30000 + i, 0, true, heap));
            // Names are entered for the 10000 range only, the first of the three numbers given to
            // the state; state 7 is found under 10007 as "State7".
            tos[10000 + i] = EngineString(("State" + std::to_string(i)).c_str());
        }
        StateMachineConstant* machine = CreateStateMachineConstant(states.data(), kStates, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        const uint32_t types[1] = {kFloatType};
        ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 1, heap);
        // This is the number that each CreateConditionConstant call above received as its second
        // argument. It is set before the defaults and the controller constant are created from
        // these values.
        values->m_ValueArray[0].m_ID = 1;
        ValueArray* defaults = CreateValueArray(values, heap);
        ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap);
        controller = static_cast<AnimatorController*>(
            Object::Produce(&AnimatorController::s_TypeRecord, &AnimatorController::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        controller->SetName("Large");
        dynamic_array<int32_t> clips(kMemDynamicArray);
        clips.resize_initialized(16);
        controller->SetData(*constant, tos, clips);
        // The asset is stored only after SetData has filled it, and bytes is complete only once
        // FinishWriting has run.
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0, -2, 0, 0, false);
        transfer.GetCachedWriter().InitWrite(&cache);
        controller->VirtualTransfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    ~LargeController() { DestroyObjectImmediate(controller); }
};

void BM_ReadControllerBlob(benchmark::State& state)
{
    // The check must come before LargeController, whose constructor produces an engine object.
    // SkipWithError does not leave the function, hence the explicit return.
    if (!StartEngine())
    {
        state.SkipWithError("no object registry");
        return;
    }
    LargeController large;
    for (auto _ : state)
    {
        // Clearing sits inside the loop so that each read fills an emptied controller instead of
        // one that still holds the previous data; its cost counts towards the read.
        large.controller->ClearData();
        ByteArrayCacheReader cache(large.bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.GetCachedReader().InitRead(&cache, 0, large.bytes.size());
        large.controller->VirtualTransfer(transfer);
        benchmark::DoNotOptimize(large.controller->GetControllerConstant());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large.bytes.size()));
    state.counters["bytes"] = double(large.bytes.size());
}

void BM_MemcpyControllerBlob(benchmark::State& state)
{
    if (!StartEngine())
    {
        state.SkipWithError("no object registry");
        return;
    }
    LargeController large;
    for (auto _ : state)
    {
        // Allocating and freeing in every iteration charges the copy for its block, just as the
        // read side pays for its storage.
        void* block = malloc(large.bytes.size());
        memcpy(block, large.bytes.data(), large.bytes.size());
        benchmark::DoNotOptimize(block);
        // Together with DoNotOptimize on the pointer, this makes the compiler treat the copied
        // bytes as used; otherwise it could drop a copy into a block that is freed at once.
        benchmark::ClobberMemory();
        free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large.bytes.size()));
}
} // namespace

BENCHMARK(BM_ReadControllerBlob);
BENCHMARK(BM_MemcpyControllerBlob);
QUARN_BENCHMARK_PAIR(BM_ReadControllerBlob, BM_MemcpyControllerBlob, 3.0);

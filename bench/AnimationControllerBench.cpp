/*
 * Two pairs of timings run here, each on a fixture that builds its animation data in the
 * constructor and frees it in the destructor, outside the timed loops. The blend pair walks the
 * same 64 inputs over equal grid nodes, so the two sides differ only in how the nine weights are
 * found. The restore pair saves a controller memory once before the loop, as a blob image or as a
 * transfer stream, and brings it back in every iteration. DoNotOptimize on a result keeps the
 * compiler from dropping the work that led to it.
 */
#include "bench/BenchPairs.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/blendtree/BlendTreeEvaluation.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The controller runtime's per-frame blend: a cartesian freeform node of nine children
// on a 3 x 3 grid weighted through its precomputed neighbour lists, against the same
// weights from every pair term. And restoring a saved controller memory of ten state
// machines: its blob image copied back, against reading its streamed form.
namespace
{
struct GridNode
{
    HeapRuntimeAllocator heap{kMemAnimation};
    BlendTreeNodeConstant* node = nullptr;
    // Parentheses matter in these two initialisers: std::vector<float>{9} would hold a single 9.0,
    // not nine elements.
    std::vector<Vector2f> coordinates = std::vector<Vector2f>(9);
    std::vector<float> weights = std::vector<float>(9);
    std::vector<Vector2f> inputs;

    GridNode()
    {
        std::vector<Vector2f> positions;
        std::vector<uint32_t> children;
        // y is the outer loop, so the child at (x, y) has index (y + 1) * 3 + (x + 1); the centre
        // (0, 0) is index 4.
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
            {
                positions.push_back(Vector2f(float(x), float(y)));
                // size() is read before the push, so the numbers run from 1 to 9, one above the
                // child's index.
                children.push_back(uint32_t(children.size() + 1));
            }
        node = CreateBlendTreeNode2D(1, 2, kBlend2DFreeformCartesian, 9, children.data(), positions.data(), heap);
        // The inputs lie on a straight line across the grid, from (-1.2, 1.1), just outside one
        // corner, past the centre at i = 32 (-0.016, 0.044), to about (1.13, -0.98) at i = 63.
        for (int i = 0; i < 64; ++i)
            inputs.push_back(Vector2f(-1.2f + 0.037f * float(i), 1.1f - 0.033f * float(i)));
    }
    ~GridNode() { DestroyBlendTreeNode(node, heap); }
};

void BM_FreeformBlendTree(benchmark::State& state)
{
    GridNode grid;
    const Blend2dDataConstant& data = *grid.node->m_Blend2dData;
    for (auto _ : state)
        for (const Vector2f& input : grid.inputs)
        {
            ComputeFreeformCartesianWeights(data, grid.weights.data(), nullptr, grid.coordinates.data(), false, input.x, input.y);
            benchmark::DoNotOptimize(grid.weights.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid.inputs.size()));
}

// A child's weight is the smallest of its pair terms against the other eight children, limited to
// 0..1, and the nine weights are then scaled to sum to 1. It reads the node's precomputed pair
// vectors but no neighbour lists.
void BM_FreeformBlendAllPairs(benchmark::State& state)
{
    GridNode grid;
    const Blend2dDataConstant& data = *grid.node->m_Blend2dData;
    const uint32_t n = data.m_ChildPositionCount;
    for (auto _ : state)
        for (const Vector2f& input : grid.inputs)
        {
            // The offsets are needed before the pair loops, which read coordinates[i] for every j.
            for (uint32_t i = 0; i < n; ++i)
                grid.coordinates[i] = input - data.m_ChildPositionArray[i];
            float sum = 0.0f;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Starting at 1 caps the weight. An input exactly on child i has a zero offset, so
                // each h is 1 and w stays 1.
                float w = 1.0f;
                for (uint32_t j = 0; j < n; ++j)
                {
                    if (j == i)
                        continue;
                    // The pair arrays are laid out with i running fastest: for i = 4, j = 1 and n
                    // = 9 the entry is 13.
                    const uint32_t m = i + j * n;
                    const float h = 1.0f - Dot(data.m_ChildPairVectorArray[m], grid.coordinates[i]) * data.m_ChildPairAvgMagInvArray[m];
                    // w is a running minimum cut off at zero, so once one term is negative no
                    // later j can raise it and the rest of the row can be skipped.
                    if (h < 0.0f)
                    {
                        w = 0.0f;
                        break;
                    }
                    w = w < h ? w : h;
                }
                grid.weights[i] = w;
                sum += w;
            }
            // The division relies on at least one child having kept a positive weight.
            const float inverse = 1.0f / sum;
            for (float& w : grid.weights)
                w *= inverse;
            benchmark::DoNotOptimize(grid.weights.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid.inputs.size()));
}
// A controller of ten machines of two states and its memory.
struct TenMachines
{
    // heap has to stay the first member: the initialiser of tree already allocates from it, and
    // members are initialised in the order of their declaration.
    HeapRuntimeAllocator heap{kMemAnimation};
    // One tree serves all twenty states, which is why the destructor destroys it once, after the
    // states.
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    std::vector<StateConstant*> states;
    std::vector<StateMachineConstant*> machines;
    std::vector<LayerConstant*> layers;
    ValueArrayConstant* values = nullptr;
    ControllerConstant* constant = nullptr;
    ControllerMemory* memory = nullptr;

    TenMachines()
    {
        for (uint32_t m = 0; m < 10; ++m)
        {
            StateConstant* pair[2];
            for (StateConstant*& state : pair)
            {
                // The number built from states.size() differs across machines: machine 0 gets 1
                // and 2, machine 1 gets 3 and 4, up to 20 in the last.
                state = CreateStateConstant(nullptr, 0, 0, true, true, false, 1, 0, 0, 0, 0, &tree, 1, uint32_t(states.size() + 1), 0, 0, 0, true, heap);
                states.push_back(state);
            }
            machines.push_back(CreateStateMachineConstant(pair, 2, 0, nullptr, 0, nullptr, 0, 1, heap));
            layers.push_back(CreateLayerConstant(m, 0, heap));
        }
        const uint32_t types[4] = {kFloatType, kFloatType, kBoolType, kInt32Type};
        values = CreateValueArrayConstantFromTypes(types, 4, heap);
        constant = CreateControllerConstant(10, layers.data(), 10, machines.data(), values, nullptr, heap);
        memory = CreateControllerMemory(*constant, heap);
    }
    // Teardown goes from the user to the used: the memory before the constant it was created from,
    // the constant before its layers, machines and values, the machines before their states, and
    // the states before the shared tree.
    ~TenMachines()
    {
        DestroyControllerMemory(memory, heap);
        DestroyControllerConstant(constant, heap);
        DestroyValueArrayConstant(values, heap);
        for (LayerConstant* layer : layers)
            DestroyLayerConstant(layer, heap);
        for (StateMachineConstant* machine : machines)
            DestroyStateMachineConstant(machine, heap);
        for (StateConstant* state : states)
            DestroyStateConstant(state, heap);
        DestroyBlendTreeConstant(tree, heap);
    }
};

void BM_ControllerMemoryImageRestore(benchmark::State& state)
{
    TenMachines controller;
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(*controller.memory, image);
    // The 16 spare bytes leave room to move the block's start up to a multiple of 16. An address
    // ending in 8 moves by 8, and one already aligned moves by (16 - 0) % 16 = 0, so the shift is
    // at most 15.
    std::vector<uint8_t> storage(image.size() + 16);
    void* block = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
    for (auto _ : state)
    {
        // This copy is the whole restore. The block is used as a ControllerMemory straight
        // afterwards with no fix-up pass, so the references inside the image must hold wherever
        // the block lies.
        memcpy(block, image.data(), image.size());
        benchmark::DoNotOptimize(static_cast<ControllerMemory*>(block)->m_StateMachineMemory[9]->m_CurrentStateIndex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void BM_ControllerMemoryStreamedRestore(benchmark::State& state)
{
    TenMachines controller;
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    {
        // The inner scope ends the writer and its cache before the loop reads bytes, and
        // FinishWriting comes before bytes.size() is used.
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0, -2, 0, 0, false);
        transfer.SetUserData(&controller.heap);
        transfer.GetCachedWriter().InitWrite(&cache);
        controller.memory->Transfer(transfer);
        transfer.GetCachedWriter().FinishWriting();
    }
    std::vector<uint8_t> storage(8192);
    for (auto _ : state)
    {
        // Allocator, cache and transfer are made anew in each iteration, so every restore starts
        // at the beginning of the same 8192 bytes and of the same stream. Their setup is part of
        // the measured time.
        FixedBufferRuntimeAllocator allocator(storage.data(), storage.size());
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.SetUserData(&allocator);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        ControllerMemory read;
        read.Transfer(transfer);
        benchmark::DoNotOptimize(read.m_StateMachineMemory[9]->m_CurrentStateIndex);
    }
    // This counts the streamed size, while the other side counts its image size, so the two should
    // be compared by time per iteration and not by bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
} // namespace

BENCHMARK(BM_ControllerMemoryImageRestore);
BENCHMARK(BM_ControllerMemoryStreamedRestore);
QUARN_BENCHMARK_PAIR(BM_ControllerMemoryImageRestore, BM_ControllerMemoryStreamedRestore, 0.2);
BENCHMARK(BM_FreeformBlendTree);
BENCHMARK(BM_FreeformBlendAllPairs);
QUARN_BENCHMARK_PAIR(BM_FreeformBlendTree, BM_FreeformBlendAllPairs, 0.8);

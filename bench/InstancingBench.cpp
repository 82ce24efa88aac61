/*
 * Times two steps of instanced rendering against plain baselines. The first pair fills a block of
 * per-instance data for 1,000 nodes, through FillInstanceDataFromNodes or a lookup loop; both read
 * the same scene and overwrite the same block. The second pair submits 10,000 objects to a null
 * device, as instanced draws or one draw each. Each pair shares a scene that is built on first use
 * and never destroyed, so pointers between its members hold for the whole run. The thread's device
 * and the threading mode outlive a single benchmark, so order matters for them.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/renderers/InstanceDataFill.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kInstancingBenchNodes = 1000;

// Describes one per-instance array of the buffer. The offset is the byte position of its first
// element, and rows by columns is the shape of one element: 4 by 4 for a matrix, 1 by 4 for a
// vector. The array length is fixed at the node count.
void AddInstancingBenchValue(GpuConstantBuffer& buffer, const char* name, int32_t offset, int32_t rows, int32_t columns)
{
    GpuValueParameter value{};
    value.nameId = FastPropertyName(name).index;
    value.index = offset;
    value.arraySize = int32_t(kInstancingBenchNodes);
    value.type = 0;
    value.rowCount = uint8_t(rows);
    value.columnCount = uint8_t(columns);
    buffer.values.push_back(value);
}

// 1,000 nodes with both matrices, a LOD fade and two per-instance vectors from their
// own sheets (one layout for all, as renderers with per-object colours have); the
// layout's buffer holds 1,000 instances.
struct InstancingBenchScene
{
    NullGfxDevice device;
    GpuProgramParameters program;
    InstancingProps layout;
    ShaderPropertySheet material{kMemTempAlloc};
    RenderNodeQueue queue{kMemTempJobAlloc};
    std::vector<DrawBatcherItem> entries;
    std::vector<uint8_t> block;
    void* data[1] = {};

    InstancingBenchScene()
    {
        StartBenchEngine();
        SetGfxDeviceForThread(&device);
        GpuConstantBuffer& buffer = program.constantBuffers.emplace_back();
        buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
        // An instance takes 164 bytes: two matrices of 64, a fade of 4 and two vectors of 16.
        buffer.size = int32_t(kInstancingBenchNodes * 164);
        buffer.kind = 1;
        const int32_t n = int32_t(kInstancingBenchNodes);
        // The arrays lie one after another, each holding all instances, so an offset is the bytes
        // per instance of the arrays before it times n. With n = 1,000 they start at 0, 64,000,
        // 128,000, 132,000 and 148,000, and the last ends at 164,000, the buffer's size. Adding a
        // value means changing the 164 above as well.
        AddInstancingBenchValue(buffer, "quarn_ObjectToWorldArray", 0, 4, 4);
        AddInstancingBenchValue(buffer, "quarn_WorldToObjectArray", 64 * n, 4, 4);
        AddInstancingBenchValue(buffer, "quarn_LODFadeArray", 128 * n, 1, 1);
        AddInstancingBenchValue(buffer, "_Tint", 132 * n, 1, 4);
        AddInstancingBenchValue(buffer, "_Offset", 148 * n, 1, 4);
        const GpuProgramParameters* programs[] = {&program};
        // Comes after the values are added, since the layout is filled from the program's
        // description of them.
        layout.FillFromPrograms(programs, 1);
        layout.SetMaterialSheet(&material);
        block.resize(size_t(buffer.size));
        // Taken after the resize. Resizing the block again could move its bytes and leave this
        // pointer dangling.
        data[0] = block.data();
        for (uint32_t i = 0; i < kInstancingBenchNodes; ++i)
        {
            ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc);
            const float tint[4] = {float(i), 1, 1, 1};
            const float offset[4] = {0, float(i), 0, 0};
            // Every sheet gets the same four names in the same order, so nodes differ only in
            // their values. These first two have no entry in the buffer; they are there beside the
            // two vectors that do.
            sheet->SetFloat(FastPropertyName("_Glossiness").index, 0.5f);
            sheet->SetFloat(FastPropertyName("_Metallic").index, 0.0f);
            sheet->SetVector(FastPropertyName("_Tint").index, tint);
            sheet->SetVector(FastPropertyName("_Offset").index, offset);
            RenderNode& node = queue.GetNodeArray().emplace_back();
            node.rendererData.customProperties = sheet;
            node.propertySheetHashes[1] = 0x1234;
            // Cycles through the sixteenths from 0 to 0.9375: node 21 gets 5 / 16 = 0.3125.
            node.lodFade = float(i % 16) / 16.0f;
            Matrix4x4f& world = node.rendererData.transformInfo.worldMatrix;
            world = Matrix4x4f::identity;
            // The translation differs per node and the Y scale is 2, so each inverse is a
            // different matrix: for node 3 it has -3 as its x translation and 0.5 as its Y scale.
            world.Get(0, 3) = float(i);
            world.Get(1, 1) = 2.0f;
            entries.push_back({i, 0});
        }
    }
};

InstancingBenchScene& GetInstancingBenchScene()
{
    static InstancingBenchScene* scene = new InstancingBenchScene();
    return *scene;
}

void BM_FillInstanceDataFromNodes(benchmark::State& state)
{
    InstancingBenchScene& scene = GetInstancingBenchScene();
    const InstanceNodeSource source{scene.entries.data(), &scene.queue};
    for (auto _ : state)
    {
        FillInstanceDataFromNodes(scene.layout.GetProperties().data(), scene.layout.GetProperties().size(), scene.data, 0,
            kInstancingBenchNodes, scene.material, source);
        // Exposes the block's address and, with the clobber, makes the compiler assume its bytes
        // are read, so the fill cannot be dropped as unused.
        benchmark::DoNotOptimize(scene.block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstancingBenchNodes);
}
BENCHMARK(BM_FillInstanceDataFromNodes)->Unit(benchmark::kMicrosecond);

// The plain loop: per node and per record the value is looked up in the node's sheet,
// then the material's, and written element by element for its type.
void BM_FillInstanceDataPerNodeLookup(benchmark::State& state)
{
    InstancingBenchScene& scene = GetInstancingBenchScene();
    const dynamic_array<InstancedProperty>& records = scene.layout.GetProperties();
    static const float zeros[16] = {};
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kInstancingBenchNodes; ++i)
        {
            const RenderNode& node = scene.queue.GetNode(scene.entries[i].nodeIndex);
            for (const InstancedProperty& record : records)
            {
                if (record.covered)
                    continue;
                // The offset is where the record's array starts and the stride is the distance
                // between instances: with offset 132,000 and stride 16, node 2 is written at
                // 132,032.
                uint8_t* destination = scene.block.data() + record.offset + i * record.stride;
                // Has room for the largest case, a matrix pair of twice 16 floats.
                float values[32];
                if (record.builtin == kInstancedObjectToWorld || record.builtin == kInstancedWorldToObject
                    || record.builtin == kInstancedMatrixPair)
                {
                    const Matrix4x4f& world = node.rendererData.transformInfo.worldMatrix;
                    // Copied in all three cases. For a pair the inverse goes behind it, at float
                    // 16; for the inverse alone it is overwritten from float 0.
                    memcpy(values, world.GetPtr(), 64);
                    if (record.builtin != kInstancedObjectToWorld)
                    {
                        Matrix4x4f inverse;
                        world.InvertGeneral3D(inverse);
                        memcpy(values + (record.builtin == kInstancedMatrixPair ? 16 : 0), inverse.GetPtr(), 64);
                    }
                }
                else if (record.builtin == kInstancedLODFade)
                {
                    const float fade = node.lodFade;
                    // A positive fade is rounded down to sixteenths and capped at 15 / 16: 0.3
                    // gives int(4.8) = 4 and so 0.25, and 1.0 gives 0.9375. A negative one only
                    // loses its sign, -0.25 becoming 0.25.
                    values[0] = fade > 0 ? float(std::min(int(fade * 16), 15)) * 0.0625f : -fade;
                }
                else
                {
                    int32_t index;
                    uint32_t offset;
                    // The result says which sheet holds the value, and the offset is used only
                    // with a sheet. Otherwise the zeros are copied; they are 16 floats long, so a
                    // record without a value in either sheet may have at most 16 elements.
                    const int where = FindInstancedPropertyValue(record, node.rendererData.customProperties, scene.material, index, offset);
                    const uint8_t* value = where == kInstancedValueOwn ? node.rendererData.customProperties->GetValueBytes() + offset
                        : where == kInstancedValueMaterial ? scene.material.GetValueBytes() + offset
                                                           : reinterpret_cast<const uint8_t*>(zeros);
                    memcpy(values, value, record.elementCount * 4u);
                }
                // Halves are packed 2 bytes apart, the other types 4. The values are floats up to
                // this point, and the cast to an integer drops the fraction, 2.9 becoming 2.
                for (uint32_t e = 0; e < record.elementCount; ++e)
                {
                    switch (record.dataType)
                    {
                    case kInstancedHalf:
                    {
                        const uint16_t half = FloatToHalfFast(values[e]);
                        memcpy(destination + e * 2, &half, 2);
                        break;
                    }
                    case kInstancedInt:
                    {
                        const int32_t integer = int32_t(values[e]);
                        memcpy(destination + e * 4, &integer, 4);
                        break;
                    }
                    default:
                        memcpy(destination + e * 4, &values[e], 4);
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(scene.block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstancingBenchNodes);
}
BENCHMARK(BM_FillInstanceDataPerNodeLookup)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_FillInstanceDataFromNodes, BM_FillInstanceDataPerNodeLookup);

// 10,000 instances on the null device: ten instanced draws of 1,000 matrices (a sheet's
// arrays hold at most 1,023 elements), against one world matrix and one draw per object.
constexpr uint32_t kInstancedBenchDraws = 10;
// Sizes the buffer, its matrix array, the matrix list and the sheet's array alike; 1,000 matrices
// of 64 bytes make a buffer of 64,000.
constexpr uint32_t kInstancedBenchPerDraw = 1000;

// The layout here has the object-to-world array alone. The matrix list serves both sides of the
// pair: it fills the sheet for the instanced draws, and the baseline sends its entries one by one.
struct InstancedDrawBenchScene
{
    NullGfxDevice device;
    GpuProgramParameters program;
    InstancingProps layout;
    ShaderPropertySheet material{kMemTempAlloc};
    ShaderPropertySheet arrays{kMemTempAlloc};
    std::vector<Matrix4x4f> matrices;

    InstancedDrawBenchScene()
    {
        StartBenchEngine();
        SetGfxDeviceForThread(&device);
        SetGfxThreadingMode(kGfxThreadingLegacyJobs);
        GpuConstantBuffer& buffer = program.constantBuffers.emplace_back();
        buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
        buffer.size = int32_t(kInstancedBenchPerDraw * 64);
        buffer.kind = 1;
        // The braces zero the fields not set below, among them the index, so the only array starts
        // at byte 0 of the buffer.
        GpuValueParameter value{};
        value.nameId = kInstancingObjectToWorldArrayName.index;
        value.arraySize = int32_t(kInstancedBenchPerDraw);
        value.rowCount = 4;
        value.columnCount = 4;
        buffer.values.push_back(value);
        const GpuProgramParameters* programs[] = {&program};
        layout.FillFromPrograms(programs, 1);
        layout.SetMaterialSheet(&material);
        for (uint32_t i = 0; i < kInstancedBenchPerDraw; ++i)
        {
            Matrix4x4f m = Matrix4x4f::identity;
            m.Get(0, 3) = float(i);
            matrices.push_back(m);
        }
        arrays.SetArrayProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix, matrices.data(), int32_t(kInstancedBenchPerDraw));
    }
};

InstancedDrawBenchScene& GetInstancedDrawBenchScene()
{
    static InstancedDrawBenchScene* scene = new InstancedDrawBenchScene();
    return *scene;
}

void BM_DrawInstancedFromArrays(benchmark::State& state)
{
    InstancedDrawBenchScene& scene = GetInstancedDrawBenchScene();
    // The scene sets device and mode only when it is built. The other scene's constructor sets a
    // device of its own, and this function leaves the mode at direct when it ends, so a repeated
    // run has to set both again.
    SetGfxDeviceForThread(&scene.device);
    SetGfxThreadingMode(kGfxThreadingLegacyJobs);
    DrawBuffersRange range;
    range.indexCount = 36;
    const MeshBuffers buffers;
    for (auto _ : state)
        for (uint32_t d = 0; d < kInstancedBenchDraws; ++d)
            DrawInstancedFromArrays(scene.layout, scene.arrays, buffers, range, 1);
    SetGfxThreadingMode(kGfxThreadingDirect);
    // Ten draws of 1,000 count as 10,000 items, as in the baseline, so the two rates compare per
    // object.
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstancedBenchDraws * kInstancedBenchPerDraw);
}
BENCHMARK(BM_DrawInstancedFromArrays)->Unit(benchmark::kMicrosecond);

void BM_DrawBuffersPerInstance(benchmark::State& state)
{
    InstancedDrawBenchScene& scene = GetInstancedDrawBenchScene();
    SetGfxDeviceForThread(&scene.device);
    GfxDevice& device = scene.device;
    DrawBuffersRange range;
    range.indexCount = 36;
    range.instanceCount = 1;
    const MeshBuffers buffers;
    for (auto _ : state)
        for (uint32_t d = 0; d < kInstancedBenchDraws; ++d)
            for (uint32_t i = 0; i < kInstancedBenchPerDraw; ++i)
            {
                // The matrix is device state for the draw that follows, so it is set before every
                // draw. The ten passes go over the same 1,000 matrices.
                device.SetWorldMatrix(scene.matrices[i]);
                device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, 1);
            }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstancedBenchDraws * kInstancedBenchPerDraw);
}
BENCHMARK(BM_DrawBuffersPerInstance)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_DrawInstancedFromArrays, BM_DrawBuffersPerInstance);
}

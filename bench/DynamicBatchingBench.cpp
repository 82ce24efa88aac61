/*
 * Measures dynamic batching of 1,000 small meshes through RenderMultipleMeshes against a plain
 * single-threaded transform loop. Both read the same BatchBenchScene, which holds one cube mesh
 * and a render node for each placement. The scene's device derives from the null device and hands
 * out a chunk buffer whose draw does nothing. The engine, message dispatch, job system and thread
 * device are set up before the mesh is created.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshBatchDrawing.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr uint32_t kBatchedMeshes = 1000;

// Chunks in one reused block of memory; drawing them costs nothing, so the figures
// are those of the batching itself.
class BenchChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit BenchChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    // Every request gets the same memory, which only ever grows. A later call may move it or
    // overwrite what an earlier chunk held, so just one chunk can be in use at a time. That works
    // here because DrawChunk never reads the data.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int, ChunkHandle& handle) override
    {
        if (vertices.size() < size_t(vertexStride) * vertexCount)
            vertices.resize(size_t(vertexStride) * vertexCount);
        if (indices.size() < size_t(indexStride) * indexCount)
            indices.resize(size_t(indexStride) * indexCount);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        handle.id = 0;
        return true;
    }
    // Nothing to give back: the two vectors own the memory and keep it for the next chunk.
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override {}
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override {}
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
};

// Overriding this factory is what puts BenchChunkBuffer under the batching code; everything else
// behaves as in the null device.
class BatchBenchDevice : public NullGfxDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(BenchChunkBuffer, kMemGfxDevice)(*this); }
};

// 1,000 cubes (24 vertices with normals, 36 indices) turned and spread on a grid, one
// mesh-renderer node each.
struct BatchBenchScene
{
    BatchBenchDevice device;
    Mesh* mesh = nullptr;
    std::vector<MeshRenderingData> data;
    RenderNodeQueue queue{kMemTempJobAlloc};
    std::vector<DrawBatcherItem> items;
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<uint16_t> indices;

    BatchBenchScene()
    {
        StartBenchEngine();
        // A negative index means that message dispatch hasn't been set up yet. The check, like the
        // one for the job queue below, keeps the scene from repeating setup that the process has
        // already had.
        if (kOnDidModifyMesh.messageIndex < 0)
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        if (!JobQueueExists())
            CreateJobSystem();
        SetGfxDeviceForThread(&device);
        for (int face = 0; face < 6; ++face)
        {
            // Faces come in pairs per axis, positive side first. Face 3 gives axis 1 and sign -1,
            // so n is (0, -1, 0), u runs along z and v along x. Its first corner is then (-0.5,
            // -0.5, -0.5).
            const int axis = face / 2;
            const float sign = face % 2 == 0 ? 1.0f : -1.0f;
            Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
            (&n.x)[axis] = sign;
            (&u.x)[(axis + 1) % 3] = 0.5f;
            (&v.x)[(axis + 2) % 3] = 0.5f;
            // Vertices aren't shared between faces, because each face needs its own normal. Face 3
            // starts at vertex 12 and adds the indices 12, 13, 14, 12, 14, 15.
            const uint16_t base = uint16_t(positions.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
            {
                positions.push_back(n * 0.5f + u * c[0] + v * c[1]);
                normals.push_back(n);
            }
            for (uint16_t i : {0, 1, 2, 0, 2, 3})
                indices.push_back(uint16_t(base + i));
        }
        mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        mesh->SetNormals(normals.data(), uint32_t(normals.size()));
        // SetTriangles is given 32-bit indices here, while the scene keeps the 16-bit ones for the
        // plain loop.
        std::vector<uint32_t> wide(indices.begin(), indices.end());
        mesh->SetTriangles(wide.data(), uint32_t(wide.size()), 0, kPrimitiveTriangles, 0, 0);
        mesh->CreateGPUMesh();

        // Sized in full before the loop, because each node stores a pointer into this vector;
        // growing it later would leave those pointers dangling.
        data.resize(kBatchedMeshes);
        queue.GetNodeArray().resize_initialized(kBatchedMeshes);
        queue.SetNodeCount(kBatchedMeshes);
        for (uint32_t i = 0; i < kBatchedMeshes; ++i)
        {
            data[i].Init(*mesh, nullptr, int32_t(i + 1), nullptr, nullptr);
            RenderNode& node = queue.GetNode(i);
            node.rendererData.typeAndShadowCasting = 1;
            const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.01f * float(i));
            // Lays the cubes out 32 to a row, 2 units apart. Node 33 lands at (2, 2, 10), turned
            // by 0.33 radians about y, and the last row holds only 8 cubes.
            node.rendererData.transformInfo.worldMatrix.SetTR(Vector3f(float(i % 32) * 2, float(i / 32) * 2, 10), turn);
            node.rendererData.transformInfo.transformType = 0;
            // All nodes share one mesh, so they carry the same type word, and they also have the
            // same callback. What differs between them is the transform and the MeshRenderingData.
            node.typeWord = mesh->GetMeshID();
            node.customData = &data[i];
            node.drawCallback = DrawMeshNodeCallback;
            items.push_back({i, 0});
        }
    }
};

BatchBenchScene& GetBatchBenchScene()
{
    // Allocated once and not deleted, so no destructor tears down the mesh, queue or device during
    // process exit.
    static BatchBenchScene* s_Scene = new BatchBenchScene();
    return *s_Scene;
}

constexpr uint32_t kBatchChannels = kShaderChannelMaskVertex | kShaderChannelMaskNormal;

// RenderMultipleMeshes over the 1,000 nodes: world-space vertices written by the
// device's geometry jobs, indices moved by the batch copy, one chunk per batch.
void BM_DynamicBatching(benchmark::State& state)
{
    BatchBenchScene& scene = GetBatchBenchScene();
    // The scene's constructor sets this only when it first runs, so it is repeated here in case
    // another benchmark has changed the thread's device since.
    SetGfxDeviceForThread(&scene.device);
    RenderNodeBatchContext batching;
    batching.dynamicBatching = true;
    for (auto _ : state)
    {
        RenderMultipleMeshes(scene.queue, scene.items.data(), uint32_t(scene.items.size()), batching, kBatchChannels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatchedMeshes);
}
BENCHMARK(BM_DynamicBatching)->Unit(benchmark::kMicrosecond);

// The obvious loop on one thread: every vertex and normal through the world matrix,
// every index moved by the batch's vertex count, into one buffer.
void BM_DynamicBatchingNaiveLoop(benchmark::State& state)
{
    BatchBenchScene& scene = GetBatchBenchScene();
    const size_t vertexCount = scene.positions.size();
    // Two vectors per vertex, position then normal: 2 * 24 * 1,000 = 48,000 entries. The index
    // array holds 36,000.
    std::vector<Vector3f> out(2 * vertexCount * kBatchedMeshes);
    std::vector<uint16_t> outIndices(scene.indices.size() * kBatchedMeshes);
    for (auto _ : state)
    {
        // Both write positions restart in each iteration, so the arrays are overwritten and
        // nothing is allocated inside the timed loop.
        size_t v = 0;
        size_t k = 0;
        uint32_t base = 0;
        for (uint32_t i = 0; i < kBatchedMeshes; ++i)
        {
            // The batch limit of 65,535 vertices starts a new batch.
            if (base + vertexCount > kDynamicBatchMaxVertices)
                base = 0;
            const Matrix4x4f& m = scene.queue.GetNode(i).rendererData.transformInfo.worldMatrix;
            for (size_t p = 0; p < vertexCount; ++p)
            {
                // Positions take the full transform and normals leave out the translation. The
                // matrices hold only rotation and translation, so normals keep unit length without
                // being normalized again.
                out[v++] = m.MultiplyPoint3(scene.positions[p]);
                out[v++] = m.MultiplyVector3(scene.normals[p]);
            }
            for (uint16_t index : scene.indices)
                outIndices[k++] = uint16_t(index + base);
            base += uint32_t(vertexCount);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(outIndices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatchedMeshes);
}
BENCHMARK(BM_DynamicBatchingNaiveLoop)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_DynamicBatching, BM_DynamicBatchingNaiveLoop);
} // namespace

/*
 * Times three pieces of sprite work, each against a simpler loop on the same input: dynamic
 * batching against a plain byte copy, outline tracing against an alpha scan, and corner welding
 * against a linear search. The batching pair shares one scene, built on first use, whose device
 * counts the batched meshes and hands out chunks of plain memory. The other two pairs make their
 * images or corners at the start of each benchmark call, before the timed loop.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteOutlineTracer.h"
#include "Runtime/sprites/SpriteRenderNodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kSprites = 1000;

// Chunks in one reused block of memory; drawing them costs nothing, so the figures are
// those of the batching itself.
class SpriteBenchChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit SpriteBenchChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int, ChunkHandle& handle) override
    {
        // The two blocks only grow, so once the largest request has been met a chunk costs no
        // allocation. Each handle points at the same memory, so a later chunk overwrites an
        // earlier one and a resize can invalidate its pointers: one chunk can be in use at a time.
        if (vertices.size() < size_t(vertexStride) * vertexCount)
            vertices.resize(size_t(vertexStride) * vertexCount);
        if (indices.size() < size_t(indexStride) * indexCount)
            indices.resize(size_t(indexStride) * indexCount);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        handle.id = 0;
        return true;
    }
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override {}
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override {}
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
};

class SpriteBenchDevice : public NullGfxDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(SpriteBenchChunkBuffer, kMemGfxDevice)(*this); }
    void DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex, uint32_t vertexCount,
        const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant) override
    {
        // Counted before the call is passed on, so the benchmark can show how many meshes took the
        // batching path rather than being drawn singly.
        ++batchedMeshes;
        NullGfxDevice::DynamicBatchMesh(mesh, transform, firstVertex, vertexCount, indices, indexCount, flags, constant);
    }
    uint64_t batchedMeshes = 0;
};

// 1,000 four-vertex sprite nodes on the null device, drawn through the sprite range
// draw: every run a dynamic batch built by the device's vertex copy.
struct SpriteBatchScene
{
    SpriteBenchDevice device;
    SpriteRenderData data;
    std::vector<SpriteRenderNodeData> nodeData;
    RenderNodeQueue queue{kMemTempJobAlloc};
    std::vector<DrawBatcherItem> items;

    SpriteBatchScene()
    {
        StartBenchEngine();
        SetGfxDeviceForThread(&device);
        GetGraphicsCaps().vertexChannelMask = 0xFF;
        data.GenerateQuadMesh(Rectf{0, 0, 32, 32}, Vector2f(0, 0), 32);
        // Sized once before the loop, because each render node keeps a pointer to its element in
        // customData; growing the vector later would leave those pointers dangling.
        nodeData.resize(kSprites);
        queue.GetNodeArray().resize_initialized(kSprites);
        queue.SetNodeCount(kSprites);
        for (uint32_t i = 0; i < kSprites; ++i)
        {
            SpriteRenderNodeData& node = nodeData[i];
            node = SpriteRenderNodeData();
            node.color[0] = node.color[1] = node.color[2] = node.color[3] = 1.0f;
            // Neighbouring sprites differ in flip while sharing one mesh, so the vertex data of a
            // batch is not the same for each sprite.
            node.flipX = uint8_t(i % 2);
            node.mesh = data.AcquireSharedMesh();
            node.gpuBuffers = &data.GetGPUBuffers();
            // Takes one reference per node on the single set of GPU buffers that all 1,000 nodes
            // point at.
            node.gpuBuffers->AddRef();
            RenderNode& renderNode = queue.GetNode(i);
            // Lays the sprites out in rows of 32: node 33 sits at (1, 1) and the last, node 999,
            // at (7, 31).
            renderNode.rendererData.transformInfo.worldMatrix.SetTranslate(Vector3f(float(i % 32), float(i / 32), 0));
            renderNode.customData = &node;
            renderNode.drawCallback = DrawSpriteRenderNode;
            renderNode.cleanupCallback = CleanupSpriteRenderNode;
            items.push_back({i, 0});
        }
    }
};

SpriteBatchScene& GetSpriteBatchScene()
{
    // Allocated with new and not deleted, so the device, the nodes and the references they hold
    // are not torn down by a static destructor at exit.
    static SpriteBatchScene* s_Scene = new SpriteBatchScene();
    return *s_Scene;
}

constexpr uint32_t kSpritePassChannels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;

void BM_SpriteDynamicBatch(benchmark::State& state)
{
    SpriteBatchScene& scene = GetSpriteBatchScene();
    // The scene's constructor installs the device on the first call alone, so each run installs it
    // again in case another one has been set for the thread since.
    SetGfxDeviceForThread(&scene.device);
    RenderNodeBatchContext batching;
    batching.dynamicBatching = true;
    for (auto _ : state)
    {
        DrawSpriteRenderNodes(scene.queue, scene.items.data(), uint32_t(scene.items.size()), batching, kSpritePassChannels);
        // Makes the compiler treat memory as observed here, so that writes to the chunk cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
    // Every sprite went through the batch copy.
    state.counters["batched"] = double(scene.device.batchedMeshes) / double(state.iterations());
    // The scene outlives the run and the library may call this function several times with
    // different iteration counts. Without the reset the next average would include meshes batched
    // by earlier runs. With one batch call per sprite the counter reads 1,000.
    scene.device.batchedMeshes = 0;
}
BENCHMARK(BM_SpriteDynamicBatch)->Unit(benchmark::kMicrosecond);

// The same vertex and index bytes copied as they are, into one buffer.
void BM_SpriteVertexMemcpy(benchmark::State& state)
{
    SpriteBatchScene& scene = GetSpriteBatchScene();
    const SharedMeshData& mesh = scene.data.GetSharedMesh();
    // The stride of the position channel stands for the size of a whole vertex, which holds when
    // the channels are interleaved in one stream and so share a stride.
    const size_t vertexBytes = size_t(mesh.m_VertexData.GetVertexCount()) * mesh.m_VertexData.GetChannelStride(kShaderChannelVertex);
    const size_t indexBytes = mesh.m_IndexBuffer.size();
    std::vector<uint8_t> vertices(vertexBytes * kSprites);
    std::vector<uint8_t> indices(indexBytes * kSprites);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kSprites; ++i)
        {
            // Sprite i gets its own slot at i times the mesh's byte size, though the source is the
            // same shared mesh each time. Positions are not transformed and indices are not
            // rebased, so only the cost of moving the bytes is left.
            std::memcpy(vertices.data() + i * vertexBytes, scene.nodeData[i].mesh->m_VertexData.GetDataPtr(), vertexBytes);
            std::memcpy(indices.data() + i * indexBytes, scene.nodeData[i].mesh->m_IndexBuffer.data(), indexBytes);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}
BENCHMARK(BM_SpriteVertexMemcpy)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_SpriteDynamicBatch, BM_SpriteVertexMemcpy, 3.0);
} // namespace

namespace
{
// A disc with a hole and a notch: outer and inner outlines of a few thousand cells.
std::vector<ColorRGBA32> MakeOutlineBenchImage(int32_t size)
{
    std::vector<ColorRGBA32> pixels(size_t(size) * size_t(size));
    const float c = float(size) * 0.5f;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
        {
            const float dx = float(x) - c, dy = float(y) - c;
            const float d = dx * dx + dy * dy;
            // The distances are squared, so 0.8 and 0.1 stand for radii of about 0.894 and 0.316
            // times c. At size 1024, c is 512: the disc reaches about 458 pixels from the centre,
            // the hole about 162, and the notch is 25.6 pixels to either side of the axis. The
            // notch runs right through the ring from the hole to the rim on the positive x side,
            // so the opaque pixels form an open C.
            const bool opaque = d < c * c * 0.8f && d > c * c * 0.1f && !(dx > 0 && std::fabs(dy) < c * 0.05f);
            pixels[size_t(y) * size_t(size) + size_t(x)] = ColorRGBA32(255, 255, 255, opaque ? 255 : 0);
        }
    return pixels;
}

// Outlines of an image at automatic detail, as a tight mesh asks for them.
void BM_SpriteOutlineTrace(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    const std::vector<ColorRGBA32> pixels = MakeOutlineBenchImage(size);
    SpriteOutlineTracer tracer;
    for (auto _ : state)
    {
        tracer.Trace(pixels.data(), size, size, 0, true, -1.0f, 1.0f, 1);
        benchmark::DoNotOptimize(tracer.GetOutlineCount());
    }
    // Read once after the loop; each iteration traces the same pixels with the same settings, so
    // the last trace's count speaks for all of them.
    state.counters["outlines"] = double(tracer.GetOutlineCount());
}
BENCHMARK(BM_SpriteOutlineTrace)->Arg(1024)->Unit(benchmark::kMillisecond);

// The alpha test alone into a bit grid: the least any trace reads and writes.
void BM_AlphaThresholdScan(benchmark::State& state)
{
    const int32_t size = int32_t(state.range(0));
    const std::vector<ColorRGBA32> pixels = MakeOutlineBenchImage(size);
    // Rounded up to whole words: 1024 x 1024 pixels fill 32,768 words exactly, while 33 pixels
    // would need 2.
    std::vector<uint32_t> bits((pixels.size() + 31) / 32);
    for (auto _ : state)
    {
        // The loop below only sets bits, so ones left from the iteration before have to be cleared
        // first. Pixel 37 then lands in word 1, bit 5.
        std::fill(bits.begin(), bits.end(), 0u);
        for (size_t i = 0; i < pixels.size(); ++i)
            bits[i >> 5] |= uint32_t(pixels[i].a > 0) << (i & 31);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AlphaThresholdScan)->Arg(1024)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_SpriteOutlineTrace, BM_AlphaThresholdScan, 25.0);
} // namespace

namespace
{
// Corners as a tessellation of an outline of n points emits them: each vertex used by
// about three triangles, neighbours in turn.
std::vector<Vector2f> MakeWeldBenchCorners(int32_t points)
{
    std::vector<Vector2f> corners;
    // Builds a fan around point 0: n points give n - 2 triangles, so 2048 points give 2046
    // triangles and 6138 corners. Point 0 is in each triangle and most others are in two, which
    // averages to about three uses per point. Fewer than three points give no corners.
    for (int32_t t = 0; t + 2 < points; ++t)
        for (int32_t k : {0, t + 1, t + 2})
        {
            // The angle depends on k alone, so repeated uses of a point have identical
            // coordinates. At 2048 points, neighbours on the circle of radius 400 lie about 1.2
            // apart, far beyond the welding tolerance of 0.00001, so distinct points stay
            // distinct.
            const float a = 6.2831853f * float(k) / float(points);
            corners.push_back(Vector2f(512.0f + 400.0f * std::cos(a), 512.0f + 400.0f * std::sin(a)));
        }
    return corners;
}

// The welding of the tessellation's corners through the cell grid.
void BM_WeldOutlineVertices(benchmark::State& state)
{
    const std::vector<Vector2f> corners = MakeWeldBenchCorners(int32_t(state.range(0)));
    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    for (auto _ : state)
    {
        WeldOutlineVertices(corners.data(), corners.size(), vertices, indices);
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_WeldOutlineVertices)->Arg(2048)->Unit(benchmark::kMicrosecond);

// The same by a search from the first vertex for every corner.
void BM_WeldOutlineVerticesLinear(benchmark::State& state)
{
    const std::vector<Vector2f> corners = MakeWeldBenchCorners(int32_t(state.range(0)));
    std::vector<Vector2f> vertices;
    std::vector<uint16_t> indices;
    for (auto _ : state)
    {
        // Clearing keeps the capacity, so after the first iteration the vectors no longer
        // allocate.
        vertices.clear();
        indices.clear();
        for (const Vector2f& corner : corners)
        {
            // The size of the vector serves as the mark for not found. The search stops at the
            // first match, so corners at point 0 end at once, while a corner not seen before is
            // compared with all vertices kept so far.
            size_t found = vertices.size();
            for (size_t v = 0; v < vertices.size(); ++v)
                if (std::fabs(vertices[v].x - corner.x) <= 0.00001f && std::fabs(vertices[v].y - corner.y) <= 0.00001f)
                {
                    found = v;
                    break;
                }
            if (found == vertices.size())
                vertices.push_back(corner);
            // The cast holds while there are at most 65,536 distinct vertices; the 2048 points
            // used here stay well below that.
            indices.push_back(uint16_t(found));
        }
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_WeldOutlineVerticesLinear)->Arg(2048)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_WeldOutlineVertices, BM_WeldOutlineVerticesLinear);
} // namespace

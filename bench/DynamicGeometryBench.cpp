/*
 * Times three CPU-side paths for dynamic geometry, each beside simpler code doing similar work. A
 * device that keeps its buffers in vectors stands in for a graphics API, so the figures hold
 * buffer management, copying and transforms but no driver cost. The chunk benchmark builds its own
 * vertex buffer on that device, while the two mesh benchmarks go through the device and share one
 * cube and one set of transforms. Frames are advanced by hand: once before each timed loop, then
 * again as the loop uses up its chunks.
 */
#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// Dynamic geometry on the CPU side, against the obvious baselines:
// - a dynamic-vertex-buffer chunk taken and released, against malloc/free of the same bytes;
// - the index copy with a base vertex, against a per-index loop and a plain memcpy;
// - 1,000 small meshes batched into one chunk and one draw, against a chunk and a draw
//   per mesh with a per-vertex transform.
namespace
{
// A device whose buffers are plain memory; draws are counted.
class BenchBuffer : public NullGfxBuffer
{
public:
    // The storage gets its full size here and is not resized afterwards, so pointers handed out by
    // BeginBufferWrite stay valid for the buffer's life.
    explicit BenchBuffer(const GfxBufferDesc& desc) : NullGfxBuffer(desc), bytes(desc.size) {}
    std::vector<uint8_t> bytes;
};

class BenchMemoryDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void*) override
    {
        BenchBuffer* buffer = QUARN_NEW(BenchBuffer, kMemGfxDevice)(desc);
        // Puts the new buffer on this device's resource list, which the device reaches through the
        // buffer's node.
        LinkResourceListNode(*this, &buffer->GetResourceNode());
        return buffer;
    }
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t) override
    {
        // The downcast holds because CreateBuffer makes nothing but BenchBuffer. The offset is in
        // bytes from the start of the storage.
        return static_cast<BenchBuffer*>(buffer)->bytes.data() + offset;
    }
    // Chunks packed into shared buffers, as the GL device makes them.
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override
    {
        // Uses the same three figures as the buffer in BM_DynamicVertexBufferChunk; change them
        // together, or the benchmarks will measure different set-ups.
        return QUARN_NEW(GenericDynamicVertexBuffer, kMemGfxDevice)(*this, 2, 1048576u, 65536u);
    }
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange*, int, VertexDeclaration*,
        uint32_t) override
    {
        // Counting is the only work done for a draw, so a benchmark with many draws pays just for
        // the code leading up to this call.
        ++draws;
    }
    uint64_t draws = 0;
};

// One chunk is 64 * 24 = 1,536 bytes of vertices and 96 * 2 = 192 bytes of indices, the sizes the
// malloc baseline asks for as well.
constexpr uint32_t kChunkVertices = 64;
constexpr uint32_t kChunkIndices = 96;
constexpr uint32_t kChunkStride = 24;
constexpr int kChunksPerFrame = 1000;

void BM_DynamicVertexBufferChunk(benchmark::State& state)
{
    BenchMemoryDevice device;
    GenericDynamicVertexBuffer buffer(device, 2, 1048576u, 65536u);
    // Starts a frame before the first chunk is taken, outside the timed loop.
    buffer.ResetForFrame(AdvanceDynamicBufferFrame());
    int inFrame = 0;
    for (auto _ : state)
    {
        ChunkHandle handle;
        buffer.GetChunk(kChunkStride, kChunkVertices, kChunkIndices, 0, handle);
        // Writes one element of each part, so both pointers are really used; filling the whole
        // chunk would drown the cost of taking and releasing it.
        static_cast<uint8_t*>(handle.vertexData)[0] = 1;
        static_cast<uint16_t*>(handle.indexData)[0] = 1;
        benchmark::DoNotOptimize(handle.vertexData);
        buffer.ReleaseChunk(handle, kChunkVertices, kChunkIndices);
        // The reset is inside the timed loop, but its cost is spread over 1,000 chunks. Without it
        // the chunks of all iterations would pile up in a single frame.
        if (++inFrame == kChunksPerFrame)
        {
            buffer.ResetForFrame(AdvanceDynamicBufferFrame());
            inFrame = 0;
        }
    }
}
BENCHMARK(BM_DynamicVertexBufferChunk);

void BM_MallocFreeChunk(benchmark::State& state)
{
    for (auto _ : state)
    {
        uint8_t* vertices = static_cast<uint8_t*>(malloc(kChunkStride * kChunkVertices));
        uint16_t* indices = static_cast<uint16_t*>(malloc(2 * kChunkIndices));
        vertices[0] = 1;
        indices[0] = 1;
        // Makes the pointers visible to the optimiser as used; otherwise it may remove a malloc
        // and free pair whose memory nobody reads.
        benchmark::DoNotOptimize(vertices);
        benchmark::DoNotOptimize(indices);
        free(indices);
        free(vertices);
    }
}
BENCHMARK(BM_MallocFreeChunk);
QUARN_BENCHMARK_PAIR(BM_DynamicVertexBufferChunk, BM_MallocFreeChunk);

std::vector<uint16_t> MakeIndices(size_t count)
{
    // The values run through 0 to 299 out of order: index 42 gives 294, and index 43 gives 301 %
    // 300 = 1. With the base of 1000 used below, the largest result is 1299, well inside 16 bits.
    std::vector<uint16_t> indices(count);
    for (size_t i = 0; i < count; ++i)
        indices[i] = uint16_t((i * 7) % 300);
    return indices;
}

void BM_CopyIndicesWithBaseVertex(benchmark::State& state)
{
    const std::vector<uint16_t> source = MakeIndices(size_t(state.range(0)));
    std::vector<uint16_t> destination(source.size());
    for (auto _ : state)
    {
        CopyIndicesWithBaseVertex(destination.data(), source.data(), uint32_t(source.size()), 1000);
        benchmark::DoNotOptimize(destination.data());
        // Tells the compiler that memory may be read here, so the copied indices must be stored in
        // every iteration.
        benchmark::ClobberMemory();
    }
    // Each index is 2 bytes, so the run with 1,024 indices counts 2,048 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_CopyIndicesWithBaseVertex)->Arg(36)->Arg(1024)->Arg(32000);

// The per-index loop as it would be written.
__attribute__((noinline)) void CopyIndicesLoop(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t base)
{
    // The sum is formed in 32 bits and then cut to 16. Keeping the function out of line stops the
    // compiler from fitting the loop to the constant base at the call.
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = uint16_t(source[i] + base);
}

void BM_CopyIndicesPerIndexLoop(benchmark::State& state)
{
    const std::vector<uint16_t> source = MakeIndices(size_t(state.range(0)));
    std::vector<uint16_t> destination(source.size());
    for (auto _ : state)
    {
        CopyIndicesLoop(destination.data(), source.data(), uint32_t(source.size()), 1000);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_CopyIndicesPerIndexLoop)->Arg(36)->Arg(1024)->Arg(32000);
QUARN_BENCHMARK_PAIR(BM_CopyIndicesWithBaseVertex, BM_CopyIndicesPerIndexLoop);

void BM_CopyIndicesMemcpy(benchmark::State& state)
{
    const std::vector<uint16_t> source = MakeIndices(size_t(state.range(0)));
    std::vector<uint16_t> destination(source.size());
    for (auto _ : state)
    {
        // Moves the same bytes without adding a base, which shows how much of the time is plain
        // copying.
        memcpy(destination.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_CopyIndicesMemcpy)->Arg(36)->Arg(1024)->Arg(32000);
QUARN_BENCHMARK_PAIR(BM_CopyIndicesWithBaseVertex, BM_CopyIndicesMemcpy);

// A cube of 24 vertices (position and normal, 24 bytes) and 36 indices.
struct BenchMesh
{
    // Six floats per vertex, position first and then normal, so vertex v starts at element v * 6.
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
};

const BenchMesh& Cube()
{
    // Built on the first call and then shared; both mesh benchmarks call Cube before their timed
    // loops, so building it is not measured.
    static const BenchMesh mesh = [] {
        BenchMesh m;
        for (int face = 0; face < 6; ++face)
        {
            for (int corner = 0; corner < 4; ++corner)
            {
                // Bit 0 of the corner picks the side along the first direction and bit 1 along the
                // second, so corners 0 to 3 cover the square.
                const float a = (corner & 1) ? 0.5f : -0.5f, b = (corner & 2) ? 0.5f : -0.5f;
                const float n = (face & 1) ? 0.5f : -0.5f;
                float p[3] = {a, b, n};
                float normal[3] = {0, 0, n * 2};
                const int axis = face / 2;
                // The face is laid out facing z and then turned by swapping z with its own axis.
                // Face 3, corner 1 has axis 1 and n = 0.5: the position {0.5, -0.5, 0.5} becomes
                // {0.5, 0.5, -0.5} and the normal {0, 0, 1} becomes {0, 1, 0}. For axis 2 the swap
                // changes nothing.
                std::swap(p[axis], p[2]);
                std::swap(normal[axis], normal[2]);
                m.vertices.insert(m.vertices.end(), {p[0], p[1], p[2], normal[0], normal[1], normal[2]});
            }
            // Each face owns four vertices, because corners shared between faces need different
            // normals. Face 2 starts at 8 and gives the triangles 8, 9, 10 and 10, 9, 11.
            const uint16_t base = uint16_t(face * 4);
            m.indices.insert(m.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 1),
                uint16_t(base + 3)});
        }
        return m;
    }();
    return mesh;
}

constexpr int kBatchMeshes = 1000;

std::vector<Matrix4x4f> MeshTransforms()
{
    std::vector<Matrix4x4f> transforms(kBatchMeshes, Matrix4x4f::identity);
    for (int i = 0; i < kBatchMeshes; ++i)
    {
        // Column 3 holds the translation, which sets the meshes on a grid 32 wide: mesh 70 lands
        // at x = 6, z = 2.
        transforms[size_t(i)].Get(0, 3) = float(i % 32);
        transforms[size_t(i)].Get(2, 3) = float(i / 32);
    }
    return transforms;
}

void BM_DynamicBatchSmallMeshes(benchmark::State& state)
{
    BenchMemoryDevice device;
    // The device needs a current frame before the first batch takes its chunk.
    device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    const BenchMesh& cube = Cube();
    const std::vector<Matrix4x4f> transforms = MeshTransforms();
    DynamicBatchSource source;
    source.vertices = reinterpret_cast<const uint8_t*>(cube.vertices.data());
    source.stride = 24;
    // The normal follows three position floats, 12 bytes into the 24-byte vertex.
    source.normalOffset = 12;
    for (auto _ : state)
    {
        // Room for the whole batch is asked for at once: 24,000 vertices and 36,000 indices. The
        // highest vertex number, 23,999, still fits a 16-bit index.
        device.BeginDynamicBatching(3, 3, 24, nullptr, 24 * kBatchMeshes, 36 * kBatchMeshes, 0);
        for (const Matrix4x4f& transform : transforms)
            device.DynamicBatchMesh(source, transform, 0, 24, cube.indices.data(), 36, 0, 0);
        device.EndDynamicBatching(0);
        // Each iteration counts as one frame, here and in the naive version, so both pay for the
        // advance.
        device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    }
    benchmark::DoNotOptimize(device.draws);
}
BENCHMARK(BM_DynamicBatchSmallMeshes);

// Each mesh on its own: a chunk, a per-vertex transform, an index copy, a draw.
void BM_NaiveSmallMeshes(benchmark::State& state)
{
    BenchMemoryDevice device;
    device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    DynamicVertexBuffer& buffer = *device.GetDynamicVertexBuffer();
    const BenchMesh& cube = Cube();
    const std::vector<Matrix4x4f> transforms = MeshTransforms();
    for (auto _ : state)
    {
        for (const Matrix4x4f& transform : transforms)
        {
            ChunkHandle handle;
            // A mesh that gets no chunk is left out, and nothing is written or drawn through its
            // handle.
            if (!buffer.GetChunk(24, 24, 36, 0, handle))
                continue;
            float* out = static_cast<float*>(handle.vertexData);
            for (int v = 0; v < 24; ++v)
            {
                const float* in = cube.vertices.data() + v * 6;
                // Positions take the translation and normals must not, hence the two different
                // multiplications.
                const Vector3f p = transform.MultiplyPoint3(Vector3f(in[0], in[1], in[2]));
                const Vector3f n = transform.MultiplyVector3(Vector3f(in[3], in[4], in[5]));
                out[0] = p.x;
                out[1] = p.y;
                out[2] = p.z;
                out[3] = n.x;
                out[4] = n.y;
                out[5] = n.z;
                out += 6;
            }
            memcpy(handle.indexData, cube.indices.data(), 36 * 2);
            // The chunk is released with the counts really written, after the last write and
            // before the draw that uses it.
            buffer.ReleaseChunk(handle, 24, 36);
            // The vertices were already moved by their transform above, so the draw must not apply
            // another one.
            device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
            buffer.DrawChunk(handle, 3, 3, nullptr, nullptr, 0);
        }
        device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    }
    benchmark::DoNotOptimize(device.draws);
}
BENCHMARK(BM_NaiveSmallMeshes);
QUARN_BENCHMARK_PAIR(BM_DynamicBatchSmallMeshes, BM_NaiveSmallMeshes);
}

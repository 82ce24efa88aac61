#include "bench/BenchPairs.h"
#include "bench/OffscreenGL.h"
#include "bench/BenchEngine.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/meshes/CompressedMesh.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include "platform/linux/WindowSystemCalls.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// Mesh uploads and reads, each against the plain operation underneath:
// - Mesh::CreateGPUMesh of one 1 MiB vertex stream (65,536 vertices of position and
//   colour) on the software GL driver against a new GL buffer given the same bytes with
//   glBufferData (both delete their buffer again and end with glFinish);
// - CompressedMesh::Decompress of 65,536 vertices with normals, texture coordinates and
//   a triangle per vertex at the medium level against the read of the same mesh stored
//   uncompressed.
namespace
{
constexpr uint32_t kUploadVertices = 65536;

Mesh* NewBenchMesh()
{
    StartBenchEngine();
    return static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The GL device on a hidden window of its own, made once.
struct UploadDevice
{
    GLContext context;
    GfxDeviceGLES* device = nullptr;

    UploadDevice()
    {
        if (!MakeOffscreenGLContext(64, 64, context))
            return;
        device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
    }
};

GfxDeviceGLES* GetUploadDevice()
{
    // Left to the process at exit, as the driver keeps its objects until then.
    static UploadDevice* s_Device = new UploadDevice;
    if (s_Device->device != nullptr)
    {
        SetRealGfxDevice(s_Device->device);
        SetGfxDevice(s_Device->device);
    }
    return s_Device->device;
}

// Positions and colours in one 16-byte stream.
Mesh* MakeUploadMesh()
{
    Mesh* mesh = NewBenchMesh();
    std::vector<Vector3f> positions(kUploadVertices);
    std::vector<ColorRGBA32> colours(kUploadVertices);
    for (uint32_t i = 0; i < kUploadVertices; ++i)
    {
        positions[i] = Vector3f(std::sin(float(i)), std::cos(float(i)), float(i % 100));
        colours[i] = ColorRGBA32(uint8_t(i), uint8_t(i >> 8), 0, 255);
    }
    mesh->SetVertices(positions.data(), kUploadVertices);
    mesh->SetColors32(colours.data(), kUploadVertices);
    mesh->SetSubMeshCount(0, false);
    return mesh;
}

void BM_MeshCreateGPUMesh1MiB(benchmark::State& state)
{
    GfxDeviceGLES* device = GetUploadDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no GL device");
        return;
    }
    Mesh* mesh = MakeUploadMesh();
    auto finish = reinterpret_cast<decltype(&glFinish)>(device->GetCallLayer().Table().Get(kGLF_glFinish));
    for (auto _ : state)
    {
        mesh->SetVerticesDirty(mesh->GetAvailableChannels());
        mesh->CreateGPUMesh();
        finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * mesh->GetVertexData().GetStream(0).stride * kUploadVertices);
    DeleteObject(mesh);
}
BENCHMARK(BM_MeshCreateGPUMesh1MiB);

void BM_GLBufferData1MiB(benchmark::State& state)
{
    GfxDeviceGLES* device = GetUploadDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no GL device");
        return;
    }
    std::vector<uint8_t> bytes(size_t(kUploadVertices) * 16, 0x5A);
    // Through the call layer's own buffer calls, so that its cached bindings stay true.
    GLCallLayer& layer = device->GetCallLayer();
    auto data = reinterpret_cast<decltype(&glBufferData)>(layer.Table().Get(kGLF_glBufferData));
    auto finish = reinterpret_cast<decltype(&glFinish)>(layer.Table().Get(kGLF_glFinish));
    for (auto _ : state)
    {
        uint32_t buffer = layer.CreateBuffer();
        const uint32_t target = layer.BindBuffer(buffer, kGLBufferArray);
        data(target, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        layer.DeleteBuffer(buffer);
        finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GLBufferData1MiB);
QUARN_BENCHMARK_PAIR(BM_MeshCreateGPUMesh1MiB, BM_GLBufferData1MiB);

// A mesh of kUploadVertices vertices with normals, one texture coordinate set and one
// triangle per vertex, stored at the level.
dynamic_array<uint8_t> StoredMesh(uint8_t level)
{
    Mesh* mesh = NewBenchMesh();
    std::vector<Vector3f> positions(kUploadVertices), normals(kUploadVertices);
    std::vector<Vector2f> uvs(kUploadVertices);
    std::vector<uint32_t> indices(kUploadVertices);
    for (uint32_t i = 0; i < kUploadVertices; ++i)
    {
        positions[i] = Vector3f(std::sin(float(i)) * 10, std::cos(float(i)) * 10, float(i % 100) * 0.1f);
        normals[i] = Normalize(Vector3f(std::sin(float(i) * 0.3f), 1, std::cos(float(i) * 0.3f)));
        uvs[i] = Vector2f(float(i % 256) / 256, float(i / 256) / 256);
        indices[i] = (i * 7919u) % kUploadVertices;
    }
    mesh->SetVertices(positions.data(), kUploadVertices);
    mesh->SetNormals(normals.data(), kUploadVertices);
    mesh->SetUV2D(0, uvs.data(), kUploadVertices);
    mesh->SetIndexFormat(kMeshIndexFormat32);
    mesh->SetTriangles(indices.data(), uint32_t(indices.size() / 3 * 3), 0, kPrimitiveTriangles, 0, 0);
    mesh->SetMeshCompression(level);
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    mesh->VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    DeleteObject(mesh);
    return bytes;
}

void ReadStoredMesh(Mesh& mesh, const dynamic_array<uint8_t>& bytes)
{
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    mesh.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}

void BM_CompressedMeshDecompress(benchmark::State& state)
{
    const dynamic_array<uint8_t> stored = StoredMesh(2);
    Mesh* mesh = NewBenchMesh();
    // The compressed record as the read holds it before decompressing.
    CompressedMesh compressed;
    {
        Mesh* source = NewBenchMesh();
        ReadStoredMesh(*source, stored);
        compressed.Compress(*source, 2);
        DeleteObject(source);
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(compressed.Decompress(*mesh));
        benchmark::DoNotOptimize(mesh->GetVertexData().GetDataPtr());
    }
    DeleteObject(mesh);
}
BENCHMARK(BM_CompressedMeshDecompress)->Unit(benchmark::kMicrosecond);

void BM_MeshReadUncompressed(benchmark::State& state)
{
    const dynamic_array<uint8_t> stored = StoredMesh(0);
    Mesh* mesh = NewBenchMesh();
    for (auto _ : state)
    {
        ReadStoredMesh(*mesh, stored);
        benchmark::DoNotOptimize(mesh->GetVertexData().GetDataPtr());
    }
    DeleteObject(mesh);
}
BENCHMARK(BM_MeshReadUncompressed)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CompressedMeshDecompress, BM_MeshReadUncompressed);
}

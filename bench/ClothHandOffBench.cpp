// The cloth's read-back into a renderer's skinned buffer (positions through the
// welded-particle map, fresh normals) against a plain strided copy of as many
// positions and normals.
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/cloth-vehicles/Cloth.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace cloth_bench
{
// The uv field keeps positions and normals apart as in an interleaved vertex buffer, so both sides
// write with a stride and not into packed arrays.
struct SkinnedVertex
{
    Vector3f position;
    Vector3f normal;
    float uv[2];
};

// A square grid of about n vertices set up as cloth, and its skinned buffer.
struct Banner
{
    Cloth* cloth = nullptr;
    std::vector<SkinnedVertex> buffer;
    int side = 0;

    explicit Banner(int n)
    {
        StartBenchEngine();
        // The root is cut to a whole number, so the grid can hold fewer than n vertices: 10,000
        // gives 100 by 100, and so does 10,050.
        side = int(std::sqrt(double(n)));
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        std::vector<Vector3f> positions;
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column)
                positions.emplace_back(float(column) * 0.1f, -float(row) * 0.1f, 0.0f);
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        std::vector<uint32_t> indices;
        for (int row = 0; row + 1 < side; ++row)
            for (int column = 0; column + 1 < side; ++column)
            {
                // Each cell makes two triangles with the same winding. With side 100 the first
                // cell has a 0, b 1, c 100 and d 101, which yields 0, 1, 100 and 1, 101, 100.
                const uint32_t a = uint32_t(row * side + column), b = a + 1, c = a + uint32_t(side), d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0);
        GameObject* object = CreateGameObjectWithComponents("Banner", "Transform", "Cloth", nullptr);
        cloth = object->QueryComponent<Cloth>();
        cloth->ResizeCoefficients(positions.size());
        cloth->SetupClothFromMesh(*mesh, Vector3f::one);
        cloth->LateUpdateWithDeltaTime(1.0f); // full fade
        buffer.resize(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
            buffer[i] = {positions[i], Vector3f(0.0f, 0.0f, 1.0f), {0.0f, 0.0f}};
        // The cloth gets raw addresses and a stride, and ReadBackParticles is not passed the
        // buffer again. The vector must therefore have its final size here and not be resized
        // afterwards. Taking &buffer[0] also needs n to be at least 1.
        cloth->SetUpSkinnedBuffers(reinterpret_cast<uint8_t*>(&buffer[0].position), reinterpret_cast<uint8_t*>(&buffer[0].normal),
            sizeof(SkinnedVertex), uint32_t(buffer.size()), Vector3f::one, 10.0f);
    }
};

void BM_ClothHandOff(benchmark::State& state)
{
    // Built on the first call and kept, so a second Arg would still run on the first size.
    static Banner s_Banner(int(state.range(0)));
    for (auto _ : state)
    {
        s_Banner.cloth->ReadBackParticles();
        benchmark::DoNotOptimize(s_Banner.buffer.data());
        benchmark::ClobberMemory();
    }
    // Counts the vertices really in the buffer, which can be fewer than the argument after the
    // rounding in Banner.
    state.SetItemsProcessed(state.iterations() * int64_t(s_Banner.buffer.size()));
}
BENCHMARK(BM_ClothHandOff)->Arg(10000);

void BM_StridedMemcpy(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    std::vector<Vector3f> positions(count, Vector3f(1.0f, 2.0f, 3.0f));
    std::vector<Vector3f> normals(count, Vector3f(0.0f, 0.0f, 1.0f));
    std::vector<SkinnedVertex> buffer(count);
    for (auto _ : state)
    {
        for (size_t i = 0; i < count; ++i)
        {
            std::memcpy(&buffer[i].position, &positions[i], sizeof(Vector3f));
            std::memcpy(&buffer[i].normal, &normals[i], sizeof(Vector3f));
        }
        benchmark::DoNotOptimize(buffer.data());
        // Makes the compiler treat the buffer as read, so it cannot drop the stores of one
        // iteration because the next repeats them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_StridedMemcpy)->Arg(10000);
QUARN_BENCHMARK_PAIR(BM_ClothHandOff, BM_StridedMemcpy, 6.0);
} // namespace cloth_bench

/*
 * Times four pieces of terrain work, each against a simple counterpart: blending the base map,
 * choosing and queueing patches for a frame, computing patch errors, and building a detail patch
 * mesh. The inputs are made on first use and kept for the whole run. SceneOfLevels also starts the
 * engine and the intermediate renderer manager, so the detail scene calls it before making its own
 * data. The two frame benchmarks share one patch renderer, and each sets the node states itself in
 * every iteration, so their order does not matter.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/terrain/SplatBasemapBlend.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/Log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr int32_t kLayers = 8;
constexpr int32_t kLayerSide = 256;
constexpr int32_t kWeightSide = 512;
constexpr double kTiles = 33.0;

struct BaseMapInputs
{
    std::vector<std::vector<ColorRGBA32>> layers;
    std::vector<uint8_t> weights;
};

const BaseMapInputs& Inputs()
{
    // The lambda runs once, on the first call, so both blends get the same layers and weights.
    static const BaseMapInputs inputs = [] {
        BaseMapInputs made;
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of a generator of this form repeat after
            // very short periods.
            return uint8_t(seed >> 24);
        };
        made.layers.resize(kLayers);
        for (std::vector<ColorRGBA32>& layer : made.layers)
        {
            layer.resize(size_t(kLayerSide) * kLayerSide);
            for (ColorRGBA32& texel : layer)
                texel = ColorRGBA32(next(), next(), next(), 255);
        }
        made.weights.resize(size_t(kWeightSide) * kWeightSide * kLayers);
        // Two layers share each texel: the usual painted terrain.
        for (size_t p = 0; p < size_t(kWeightSide) * kWeightSide; ++p)
        {
            const uint8_t w = next();
            // Texel p is shared by layers p % 8 and (p + 1) % 8, so texel 7 uses layers 7 and 0.
            // The two weights add up to 255 and the other six stay at the zero that resize gave
            // them.
            made.weights[p * kLayers + p % kLayers] = w;
            made.weights[p * kLayers + (p + 1) % kLayers] = uint8_t(255 - w);
        }
        return made;
    }();
    return inputs;
}

// The fixed-point blend of the base map: 16.16 positions wrapped by masks, integer
// weights, two channels' products per step.
void BM_BaseMapBlend(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const BaseMapInputs& inputs = Inputs();
    std::vector<BasemapLayerSampler> samplers(kLayers);
    std::vector<uint8_t> image(size_t(side) * side * 4);
    ImageReference reference(side, side, side * 4, TextureFormat(4), image.data());
    for (auto _ : state)
    {
        // The samplers are filled and set up again in each iteration, so the figure includes
        // copying eight layers of 65,536 texels as well as the blend.
        for (int32_t l = 0; l < kLayers; ++l)
        {
            samplers[size_t(l)].pixels.assign(inputs.layers[size_t(l)].data(), inputs.layers[size_t(l)].data() + inputs.layers[size_t(l)].size());
            samplers[size_t(l)].Setup(kLayerSide, kLayerSide, kTiles, kTiles, 0.0, 0.0, side);
        }
        BlendBasemap(reference, samplers.data(), samplers.size(), inputs.weights.data(), kWeightSide, false);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_BaseMapBlend)->Arg(1024)->Unit(benchmark::kMillisecond);

// The obvious blend: per texel and layer, float texture coordinates wrapped with fmod,
// float weights, float sums clamped at the end.
void BM_FloatBaseMapBlend(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const BaseMapInputs& inputs = Inputs();
    std::vector<uint8_t> image(size_t(side) * side * 4);
    for (auto _ : state)
    {
        for (int32_t y = 0; y < side; ++y)
        {
            // Samples at the texel's centre, which also keeps the coordinate below 1: at side 1024
            // the last row gives 1023.5 / 1024, which falls in weight row 511 of 512.
            const float v = (float(y) + 0.5f) / float(side);
            for (int32_t x = 0; x < side; ++x)
            {
                const float u = (float(x) + 0.5f) / float(side);
                // The nearest weight texel, without filtering. Its index is multiplied by kLayers
                // below because the weights of one texel lie next to each other.
                const size_t weightTexel = size_t(v * kWeightSide) * kWeightSide + size_t(u * kWeightSide);
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int32_t l = 0; l < kLayers; ++l)
                {
                    const float w = float(inputs.weights[weightTexel * kLayers + size_t(l)]) / 255.0f;
                    // 33 tiles of 256 texels make 8448 across the map. At x = 100 of 1024 the
                    // position is 829.125, which wraps to 61.125 and so reads texel 61.
                    const int32_t tx = int32_t(std::fmod(u * float(kTiles) * kLayerSide, float(kLayerSide)));
                    const int32_t ty = int32_t(std::fmod(v * float(kTiles) * kLayerSide, float(kLayerSide)));
                    const ColorRGBA32 c = inputs.layers[size_t(l)][size_t(ty) * kLayerSide + size_t(tx)];
                    sum[0] += float(c.r) * w;
                    sum[1] += float(c.g) * w;
                    sum[2] += float(c.b) * w;
                    sum[3] += float(c.a) * w;
                }
                uint8_t* out = &image[(size_t(y) * side + size_t(x)) * 4];
                // The weights of a texel add up to about 1, but float rounding can carry a sum
                // past 255, and converting a value that does not fit into uint8_t is undefined.
                // Fractions are cut off, not rounded.
                for (int32_t k = 0; k < 4; ++k)
                    out[k] = uint8_t(std::min(255.0f, sum[k]));
            }
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_FloatBaseMapBlend)->Arg(1024)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_BaseMapBlend, BM_FloatBaseMapBlend, 0.5);

// A 16 x 2^L + 1 map of rolling bumps (every level has errors to weigh), its patch
// renderer and a camera near one corner, looking over it.
struct LODScene
{
    TerrainData* data = nullptr;
    TerrainPatchRenderer* renderer = nullptr;
    ScriptableCullingParameters parameters{};
    PatchLODCamera camera;
    dynamic_array<Material*> materials{kMemDynamicArray};
};

LODScene& SceneOfLevels(int32_t levels)
{
    // Holds pointers, so a reference returned earlier stays valid when the vector grows. Scenes
    // are not deleted, and a later call with the same level count gets the same scene, with
    // whatever state the last benchmark left in it.
    static std::vector<std::pair<int32_t, LODScene*>> scenes;
    for (auto& [l, scene] : scenes)
        if (l == levels)
            return *scene;
    static bool s_Started = false;
    if (!s_Started)
    {
        s_Started = true;
        StartBenchEngine();
        CreateIntermediateRendererManager();
    }
    LODScene* scene = new LODScene();
    // 8 levels give 16 * 256 + 1 = 4097 samples to a side, and 0 levels give 17. The extra sample
    // closes the last cell.
    const int32_t side = 16 * (1 << levels) + 1;
    scene->data = CreateTerrainData();
    Heightmap& map = scene->data->GetHeightmap();
    map.SetResolution(side);
    // The extent equals the number of cells, so samples lie one unit apart.
    map.SetSize(Vector3f(float(side - 1), 200.0f, float(side - 1)));
    std::vector<float> heights(size_t(side) * side);
    // Heights stay between 0.2 and 0.8, as the two waves add at most 0.25 and 0.05 to either side
    // of 0.5. The long wave shapes the coarse levels and the short one the fine ones.
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            heights[size_t(y) * side + x] = 0.5f + 0.25f * std::sin(float(x) * 0.013f) * std::cos(float(y) * 0.017f) +
                                            0.05f * std::sin(float(x + 3 * y) * 0.21f);
    map.SetHeights(0, 0, side, side, heights.data(), false);
    scene->renderer = new TerrainPatchRenderer(scene->data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    scene->camera.position = Vector3f(40.0f, 150.0f, 40.0f);
    scene->camera.screenHeight = 1080.0f;
    scene->parameters.cameraReference.instanceID = 4242;
    scene->parameters.cameraReference.cullingMask = ~0u;
    scene->parameters.sceneMask = ~0ull;
    scene->materials.push_back(nullptr);
    scenes.push_back({levels, scene});
    return *scene;
}

void QueueFrame(LODScene& scene)
{
    PatchRenderContext context;
    // The context only borrows the scene's parameters and materials, so both have to live until
    // Render returns.
    context.cullingParameters = &scene.parameters;
    context.splatMaterials = &scene.materials;
    scene.renderer->Render(context);
    // Drops what Render queued for this camera; otherwise the queued renderers would pile up over
    // the iterations. The id has to be the one in the culling parameters. Clearing is part of both
    // frame timings.
    GetIntermediateRendererManager()->ClearList(scene.parameters.cameraReference.instanceID);
}

// One camera's terrain frame: level choice by projected error, stitching, and one
// queued transient per drawn patch.
void BM_TerrainLODPass(benchmark::State& state)
{
    LODScene& scene = SceneOfLevels(int32_t(state.range(0)));
    for (auto _ : state)
    {
        scene.renderer->SelectLOD(scene.camera, 0, 5.0f, 1000.0f);
        // Comes after SelectLOD, whose choice it adjusts, and before QueueFrame, which draws by
        // the states then in place.
        scene.renderer->EnforceNeighbours();
        QueueFrame(scene);
    }
    state.counters["nodes"] = double(scene.renderer->GetNodes().size());
}
BENCHMARK(BM_TerrainLODPass)->Arg(8)->Unit(benchmark::kMicrosecond);

// The obvious frame: every finest patch queued, no level choice.
void BM_QueueAllFinestPatches(benchmark::State& state)
{
    LODScene& scene = SceneOfLevels(int32_t(state.range(0)));
    for (auto _ : state)
    {
        // Marks the finest nodes as drawn and the coarser ones as split, so that the whole tree is
        // descended. With 8 levels that is 256 x 256 = 65,536 patches out of 87,381 nodes. It
        // replaces any states left by SelectLOD.
        for (PatchNode& node : scene.renderer->GetNodes())
            node.state = node.level == 0 ? PatchNode::kDrawn : PatchNode::kSplit;
        QueueFrame(scene);
    }
    state.counters["nodes"] = double(scene.renderer->GetNodes().size());
}
BENCHMARK(BM_QueueAllFinestPatches)->Arg(8)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TerrainLODPass, BM_QueueAllFinestPatches, 0.5);

// Every patch error of the 4097-sample map as the precomputation makes them (with the
// patches' min/max heights).
void BM_PrecomputeError(benchmark::State& state)
{
    // The argument is the number of samples to a side, not of levels: 4097 selects the scene with
    // 8 levels, and any other value the one with 0 levels and 17 samples.
    LODScene& scene = SceneOfLevels(int32_t(state.range(0) - 1 == 4096 ? 8 : 0));
    Heightmap& map = scene.data->GetHeightmap();
    for (auto _ : state)
    {
        // Covers the whole map, so each iteration computes all errors again and not just those of
        // a changed region.
        map.PrecomputeError(0, 0, map.GetWidth(), map.GetHeight(), false);
        benchmark::DoNotOptimize(map.GetPrecomputedErrors().data());
    }
}
BENCHMARK(BM_PrecomputeError)->Arg(4097)->Unit(benchmark::kMillisecond);

// The described form patch by patch, each sample through the clamped accessor.
void BM_NaivePatchErrors(benchmark::State& state)
{
    LODScene& scene = SceneOfLevels(int32_t(state.range(0) - 1 == 4096 ? 8 : 0));
    const Heightmap& map = scene.data->GetHeightmap();
    std::vector<float> errors(map.GetPrecomputedErrors().size());
    for (auto _ : state)
    {
        // Runs on across the levels, so the errors lie one level after another, finest first. The
        // modulo keeps the index within the vector.
        size_t i = 0;
        for (int32_t level = 0; level <= map.GetLevels(); ++level)
        {
            // The number of patches to a side halves with each level: for 8 levels it goes from
            // 256 at level 0 to 1 at level 8.
            const int32_t perSide = 1 << (map.GetLevels() - level);
            for (int32_t py = 0; py < perSide; ++py)
                for (int32_t px = 0; px < perSide; ++px)
                    errors[i++ % errors.size()] = map.ComputePatchError(px, py, level);
        }
        benchmark::DoNotOptimize(errors.data());
    }
}
BENCHMARK(BM_NaivePatchErrors)->Arg(4097)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_PrecomputeError, BM_NaivePatchErrors, 0.5);

// A patch of 16 x 16 cells of 255 billboards each: the count cuts it to 16,250 quads,
// 65,000 vertices of position, normal, colour, two UVs and corner offsets.
struct DetailScene
{
    TerrainData* data = nullptr;
    size_t vertexBytes = 0;
    size_t indexBytes = 0;
};

DetailScene& DetailSceneAtTheLimit()
{
    static DetailScene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    // Called for its side effects, the start of the engine and of the renderer manager; the small
    // scene it returns is not used.
    SceneOfLevels(0);
    // A device that is already installed is kept, and the null device is made only when there is
    // none.
    if (GetGfxDevice() == nullptr)
    {
        GfxDevice* device = CreateNullGfxDevice();
        SetRealGfxDevice(device);
        SetGfxDevice(device);
    }
    scene = new DetailScene();
    scene->data = CreateTerrainData();
    scene->data->GetHeightmap().SetSize(Vector3f(64.0f, 10.0f, 64.0f));
    DetailDatabase& details = scene->data->GetDetailDatabase();
    // The billboard template as the prototype refresh makes it, without a texture.
    DetailPrototype prototype;
    prototype.renderMode = kDetailBillboard;
    // Vertices 0 and 3 are the foot of the billboard and 1 and 2 its top. Colours and UVs follow
    // the same order, and the two triangles share the diagonal from 0 to 2, so these arrays have
    // to change together.
    const Vector3f positions[4] = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)};
    const ColorRGBA32 colors[4] = {ColorRGBA32(160, 160, 160, 0), ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
        ColorRGBA32(160, 160, 160, 0)};
    const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    const uint16_t triangles[6] = {0, 1, 2, 2, 3, 0};
    prototype.vertices.assign(positions, positions + 4);
    prototype.colors.assign(colors, colors + 4);
    prototype.uvs.assign(uvs, uvs + 4);
    prototype.triangles.assign(triangles, triangles + 6);
    details.m_DetailPrototypes.push_back(prototype);
    // Marks the prototypes as up to date, so that a refresh does not replace the template filled
    // in by hand above.
    details.m_IsPrototypesDirty = false;
    details.SetDetailResolution(1, 16);
    // 256 cells of 255 ask for 65,280 billboards, well above the 16,250 that are kept. At four
    // vertices each, those make 65,000, which 16-bit indices can still address.
    std::vector<int32_t> counts(256, 255);
    details.SetDetailLayer(0, 0, 16, 16, 0, counts.data());
    // 60 bytes per vertex make 3,900,000 bytes, and six two-byte indices for each of 16,250 quads
    // make 195,000 more.
    scene->vertexBytes = size_t(65000) * (12 + 12 + 4 + 8 + 8 + 16);
    scene->indexBytes = size_t(16250) * 6 * sizeof(uint16_t);
    return *scene;
}

// The patch mesh at the vertex limit: count, placement, noise, heights and normals,
// and the mesh filled and bounded.
void BM_DetailPatchMesh65k(benchmark::State& state)
{
    DetailScene& scene = DetailSceneAtTheLimit();
    DetailDatabase& details = scene.data->GetDetailDatabase();
    // The limit's warning is logged with every build; keep it out of the figures.
    LogOutputHook previous = GetLogOutputHook();
    // The hook applies to all logging, so the earlier one is saved first and put back after the
    // loop; otherwise later benchmarks would stay silent.
    SetLogOutputHook([](LogOutputKind, const char*, va_list) { return true; });
    for (auto _ : state)
    {
        Mesh* mesh = details.BuildPatchMesh(0, 0, Vector3f(64.0f, 10.0f, 64.0f), kDetailBillboard, 1.0f);
        benchmark::DoNotOptimize(mesh);
        // Destroyed within the timed loop, since some 4 MB of mesh per iteration would otherwise
        // pile up. The figure therefore includes the destruction.
        DestroyObjectImmediate(mesh);
    }
    SetLogOutputHook(previous);
}
BENCHMARK(BM_DetailPatchMesh65k)->Unit(benchmark::kMicrosecond);

// The least any patch mesh costs: its vertex and index bytes copied once.
void BM_MemcpyDetailPatch65k(benchmark::State& state)
{
    DetailScene& scene = DetailSceneAtTheLimit();
    // Both vectors are written when they are made, so their memory is already in place and the
    // loop times just the copy of 4,095,000 bytes.
    std::vector<uint8_t> source(scene.vertexBytes + scene.indexBytes, 1), destination(source.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyDetailPatch65k)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_DetailPatchMesh65k, BM_MemcpyDetailPatch65k, 4.0);
} // namespace

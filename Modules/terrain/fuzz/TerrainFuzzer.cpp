// Fuzz target of the TerrainData stored form: every input is read into a new TerrainData
// four ways (streamed and through the class's type tree, each in both byte orders, the
// type tree also with its heightmap and detail records as version 1), checked for
// consistency and awoken as loading does; each result then has its heights sampled
// through the terrain manager and one level choice and stitching pass run over it, and
// its patches are queued for a camera, turned into render nodes (buffers built on the
// null device) and drawn.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (flat, ramp and spike maps of 33 and 65 samples a side, with splat and detail
// layers and trees, in both byte orders) into that folder instead of fuzzing.

#include "Modules/terrain/QuadTreeNodeRenderer.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> WriteData(TerrainData& data, bool swap)
{
    return ToVector(WriteFuzzStream(data, swap));
}

void ReadStreamed(TerrainData& data, const std::vector<uint8_t>& stream, bool swap)
{
    ReadFuzzStream(data, stream.data(), stream.size(), swap);
}

TypeTreeIterator FindChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// The class's type tree, and the same with the heightmap and detail database at
// version 1 (the upgrade paths).
const TypeTree& DataTree(bool old)
{
    static TypeTree trees[2];
    static bool made = false;
    if (!made)
    {
        TerrainData* data = ProduceFuzzObject<TerrainData>();
        for (TypeTree& tree : trees)
        {
            TypeTreeGenerateTransfer transfer(tree, 0, data, int32_t(sizeof(TerrainData)));
            data->VirtualTransfer(transfer);
        }
        DeleteObject(data);
        for (const char* name : {"m_Heightmap", "m_DetailDatabase"})
            if (TypeTreeIterator node = FindChild(trees[1].Root(), name))
                node->m_Version = 1;
        made = true;
    }
    return trees[old ? 1 : 0];
}

// Samples heights across the map and runs one level choice and stitching pass.
void Exercise(TerrainData& data)
{
    TerrainManagerModule manager;
    const Heightmap& map = data.GetHeightmap();
    const Vector3f size = map.GetSize();
    float height = 0.0f;
    for (int i = 0; i <= 4; ++i)
        manager.GetHeightAtPosition(&data, Vector3f(0, 0, 0), Vector3f(size.x * float(i) / 4.0f, 0.0f, size.z * float(4 - i) / 4.0f), height);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0, 0, 0));
    PatchLODCamera camera;
    camera.position = Vector3f(size.x * 0.5f, size.y, size.z * 0.25f);
    renderer.SelectLOD(camera, 0, 5.0f, 100.0f);
    renderer.EnforceNeighbours();
    for (const PatchNode& node : renderer.GetNodes())
        if (node.state == PatchNode::kDrawn)
            renderer.ComputeEdgeMask(node);

    // One pass for a camera: two splat materials near, the base map far, the queued
    // patches made into render nodes and drawn, the camera's list emptied.
    constexpr int32_t kCameraID = 77;
    ScriptableCullingParameters parameters{};
    parameters.cameraReference.instanceID = kCameraID;
    parameters.cameraReference.cullingMask = ~0u;
    parameters.sceneMask = ~0ull;
    dynamic_array<Material*> materials(2, nullptr, kMemTempAlloc);
    PatchRenderContext context;
    context.cullingParameters = &parameters;
    context.splatMaterials = &materials;
    renderer.Render(context);
    IntermediateRendererManager* intermediates = GetIntermediateRendererManager();
    IntermediateNodeList* list = intermediates != nullptr ? intermediates->FindList(kCameraID) : nullptr;
    if (list == nullptr)
        return;
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.GetNodeArray().resize_initialized(list->nodes.size());
    uint32_t written = 0;
    for (size_t i = 0; i < list->nodes.size(); ++i)
        if (list->nodes[i].renderer->AddAsRenderNode(queue, 0.0f, int32_t(written)) >= 0)
            ++written;
    queue.SetNodeCount(written);
    for (uint32_t i = 0; i < written; ++i)
        DrawPatchRenderNode(queue, i, kPatchVertexChannelMask, 0);
    intermediates->ClearList(kCameraID);
}

NullGfxDevice* s_Device = nullptr;
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.postInitializers = true});
    if (s_Device == nullptr)
    {
        s_Device = new NullGfxDevice();
        SetGfxDeviceForThread(s_Device);
    }
    CreateIntermediateRendererManager();
    DataTree(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size == 0)
        return 0;
    const std::vector<uint8_t> stream(data, data + size);
    for (int way = 0; way < 6; ++way)
    {
        const bool swap = (way & 1) != 0;
        TerrainData* terrain = ProduceFuzzObject<TerrainData>();
        if (way < 2)
            ReadStreamed(*terrain, stream, swap);
        else
            ReadThroughTree(*terrain, "TerrainData", DataTree(way >= 4), stream, swap ? kSwapEndianess : 0);
        terrain->AwakeOnLoadThread();
        terrain->CheckConsistency();
        terrain->Awake(kAwakeFromLoad);
        Exercise(*terrain);
        DeleteObject(terrain);
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.postInitializers = true});
    int index = 0;
    for (int resolution : {33, 65})
        for (int shape = 0; shape < 3; ++shape)
            for (int swap = 0; swap < 2; ++swap)
            {
                TerrainData* data = ProduceFuzzObject<TerrainData>();
                Heightmap& map = data->GetHeightmap();
                map.SetResolution(resolution);
                map.SetSize(Vector3f(40.0f, 6.0f, 40.0f));
                std::vector<float> heights(size_t(resolution) * size_t(resolution), 0.0f);
                for (int y = 0; y < resolution; ++y)
                    for (int x = 0; x < resolution; ++x)
                        heights[size_t(y) * size_t(resolution) + size_t(x)] =
                            shape == 1 ? float(x) / float(resolution - 1) : (shape == 2 && x == 7 && y == 5 ? 1.0f : 0.0f);
                map.SetHeights(0, 0, resolution, resolution, heights.data(), false);
                if (shape != 0)
                {
                    data->GetSplatDatabase().m_Splats.resize_initialized(2);
                    data->GetDetailDatabase().m_DetailPrototypes.resize_initialized(1);
                    data->GetDetailDatabase().m_PatchCount = 2;
                    data->GetDetailDatabase().m_Patches.resize_initialized(4);
                    data->GetDetailDatabase().m_Patches[1].layerIndices.push_back(0);
                    data->GetDetailDatabase().m_Patches[1].numberOfObjects.push_back(3);
                    data->GetTreeInstanceStore().m_TreeInstances.resize_initialized(3);
                    data->GetTreeInstanceStore().m_TreePrototypes.resize_initialized(2);
                }
                const std::vector<uint8_t> stream = WriteData(*data, swap != 0);
                DeleteObject(data);
                const std::string path = folder + "/seed-" + std::to_string(index++);
                FILE* file = fopen(path.c_str(), "wb");
                if (file == nullptr || fwrite(stream.data(), 1, stream.size(), file) != stream.size() || fclose(file) != 0)
                {
                    fprintf(stderr, "cannot write %s\n", path.c_str());
                    return 1;
                }
            }
    return 0;
}

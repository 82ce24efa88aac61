// Fuzz target of the trees' and wind's stored forms: every input is read, in both byte
// orders and streamed as well as through the class's type tree, as a SpeedTreeWindAsset
// (then awoken, driven by the wind driver at three times and written into a sheet), a
// WindZone (then summed over a box at three times), a Tree (its asset looked up) and a
// TerrainData (its tree records checked as loading does, then drawn by a tree renderer
// with mesh prototypes: placement, batches, near billboards and mesh-tree constants on
// the null device).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each class's stored form from its own writer, default and changed, in both
// byte orders) into that folder instead of fuzzing.

#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> Write(Object& object, bool swap)
{
    return ToVector(WriteFuzzStream(object, swap));
}

void ReadStreamed(Object& object, const std::vector<uint8_t>& stream, bool swap)
{
    ReadFuzzStream(object, stream.data(), stream.size(), swap);
}

template<class T>
const TypeTree& TreeOf()
{
    static TypeTree tree;
    static bool made = false;
    if (!made)
    {
        T* object = NewFuzzObject<T>();
        TypeTreeGenerateTransfer transfer(tree, 0, object, int32_t(sizeof(T)));
        object->VirtualTransfer(transfer);
        DeleteObject(object);
        made = true;
    }
    return tree;
}

// Read one way: 0/1 streamed, 2/3 through the type tree; odd ways swap.
template<class T>
T* Read(const std::vector<uint8_t>& stream, int way, const char* name)
{
    T* object = NewFuzzObject<T>();
    const bool swap = (way & 1) != 0;
    if (way < 2)
        ReadStreamed(*object, stream, swap);
    else
        ReadThroughTree(*object, name, TreeOf<T>(), stream, swap ? kSwapEndianess : 0);
    return object;
}

const AABB kBox(Vector3f(3, 1, -2), Vector3f(2, 4, 2));

void ExerciseWindAsset(SpeedTreeWindAsset& asset)
{
    asset.Awake(kAwakeFromLoad);
    SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver();
    if (driver == nullptr)
        return;
    asset.m_Wind.SetGustingEnabled(true);
    SpeedTreeLocalWind* slot = nullptr;
    SpeedTreeWindPhases phases;
    ShaderPropertySheet full(kMemTempAlloc), reduced(kMemTempAlloc);
    SetupWindPropertyLayout(full, false);
    SetupWindPropertyLayout(reduced, true);
    for (float t : {0.0f, 0.5f, 7.25f})
    {
        driver->Update(driver->GetTime() + t);
        const SpeedTreeWind* wind = driver->GetWindAndPhases(phases, slot, kBox, &asset);
        FillWindProperties(full, false, wind, phases);
        FillWindProperties(reduced, true, wind, phases);
    }
    driver->ReleaseLocalWind(slot);
    asset.m_Wind.Scale(2.0f);
    asset.CleanupOnMainThread();
}

void ExerciseZone(WindZone& zone)
{
    zone.AddToManager();
    for (float t : {0.0f, 1.5f, 60.0f})
        WindZoneRegistry::ComputeWindForceAt(kBox, t);
    WindZoneRegistry::ComputeWind(kBox, 0);
    WindZoneRegistry::ComputeWind(kBox, 1);
    if (SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver())
        driver->Update(driver->GetTime() + 1.0f);
    zone.RemoveFromManager();
}

Mesh* s_TreeMesh = nullptr;

// The records checked as loading does, every prototype drawn as a mesh tree, one pass
// of a camera in the middle of the terrain.
void ExerciseTrees(TerrainData& data)
{
    data.CheckConsistency();
    TreeInstanceStore& store = data.GetTreeInstanceStore();
    store.RemoveInvalidTrees();
    store.m_Prepared.clear();
    for (size_t p = 0; p < store.m_TreePrototypes.size() && p < 64; ++p)
    {
        store.m_Prepared.emplace_back();
        store.m_Prepared.back().m_Kind = 1;
        store.m_Prepared.back().m_Mesh = s_TreeMesh->GetInstanceID();
        store.m_Prepared.back().m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
    }
    if (store.m_Prepared.size() < store.m_TreePrototypes.size())
        return;
    TreeLayerRenderer renderer(&store, Vector3f(-10, 0, -10), false);
    const Vector3f size = data.GetHeightmap().GetSize();
    ScriptableCullingParameters culling{};
    culling.worldToClip.SetScale(Vector3f(1e-3f, 1e-3f, 1e-3f));
    culling.cameraPosition = Vector3f(size.x * 0.5f - 10.0f, 1.0f, size.z * 0.5f - 10.0f);
    culling.viewDirection = Vector3f(0, 0, 1);
    culling.cameraReference.instanceID = 78;
    culling.sceneMask = ~0ull;
    renderer.Render(culling, nullptr, 0, 50, 0, 200.0f, 20.0f, 5.0f);
    dynamic_array<SceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer.CollectSceneNodes(nodes, bounds);
    if (!store.m_TreeInstances.empty())
    {
        store.m_TreeInstances.back().widthScale = 0.0f;
        renderer.OnTreeInstanceChanged(int32_t(store.m_TreeInstances.size() - 1));
    }
    renderer.RebuildBatchTree(500);
    renderer.Render(culling, nullptr, 0, 50, 0, 200.0f, 20.0f, -1.0f);
    if (IntermediateRendererManager* intermediates = GetIntermediateRendererManager())
        intermediates->ClearList(78);
    store.m_Prepared.clear();
}

NullGfxDevice* s_Device = nullptr;
} // namespace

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
    s_TreeMesh = NewFuzzObject<Mesh>();
    const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
    s_TreeMesh->SetVertices(corners, 2);
    s_TreeMesh->RecalculateBounds();
    TreeOf<SpeedTreeWindAsset>();
    TreeOf<WindZone>();
    TreeOf<Tree>();
    TreeOf<TerrainData>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size == 0)
        return 0;
    const std::vector<uint8_t> stream(data, data + size);
    for (int way = 0; way < 4; ++way)
    {
        SpeedTreeWindAsset* asset = Read<SpeedTreeWindAsset>(stream, way, "SpeedTreeWindAsset");
        ExerciseWindAsset(*asset);
        DeleteObject(asset);
        WindZone* zone = Read<WindZone>(stream, way, "WindZone");
        ExerciseZone(*zone);
        DeleteObject(zone);
        Tree* tree = Read<Tree>(stream, way, "Tree");
        tree->GetSpeedTreeWindAsset();
        DeleteObject(tree);
        TerrainData* terrain = Read<TerrainData>(stream, way, "TerrainData");
        ExerciseTrees(*terrain);
        DeleteObject(terrain);
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.postInitializers = true});
    std::vector<std::vector<uint8_t>> seeds;
    for (int swap = 0; swap < 2; ++swap)
    {
        SpeedTreeWindAsset* asset = NewFuzzObject<SpeedTreeWindAsset>();
        seeds.push_back(Write(*asset, swap != 0));
        asset->m_Wind.GetParams().m_fGustFrequency = 50.0f;
        for (int j = 0; j < 10; ++j)
            asset->m_Wind.GetParams().m_afOscillation[3][j] = float(j);
        asset->m_Wind.SetOption(kBranchDirectional1, true);
        asset->m_Wind.SetBranchAnchor(Vector3f(0, 1, 0), 3.0f);
        seeds.push_back(Write(*asset, swap != 0));
        DeleteObject(asset);

        WindZone* zone = NewFuzzObject<WindZone>();
        seeds.push_back(Write(*zone, swap != 0));
        zone->m_Mode = 1;
        zone->m_Radius = 5.0f;
        seeds.push_back(Write(*zone, swap != 0));
        DeleteObject(zone);

        Tree* tree = NewFuzzObject<Tree>();
        seeds.push_back(Write(*tree, swap != 0));
        DeleteObject(tree);

        TerrainData* terrain = NewFuzzObject<TerrainData>();
        terrain->GetHeightmap().SetResolution(33);
        terrain->GetHeightmap().SetSize(Vector3f(40.0f, 6.0f, 40.0f));
        TreeInstanceStore& store = terrain->GetTreeInstanceStore();
        store.m_TreePrototypes.resize_initialized(2);
        for (int i = 0; i < 12; ++i)
        {
            TreeInstance instance;
            instance.position = Vector3f(float(i) / 12.0f, 0.0f, float(i % 3) / 3.0f);
            instance.widthScale = instance.heightScale = 1.0f + 0.1f * float(i);
            instance.index = i % 2;
            store.m_TreeInstances.push_back(instance);
        }
        seeds.push_back(Write(*terrain, swap != 0));
        DeleteObject(terrain);
    }
    int index = 0;
    for (const std::vector<uint8_t>& stream : seeds)
    {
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

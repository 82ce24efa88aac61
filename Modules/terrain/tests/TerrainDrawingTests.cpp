// Terrain patches on the device: vertex buffers built, pooled and reused first in first
// out, the shared index buffers, the transient renderers queued per patch and material,
// the draw of a render node, patch meshes, and the per-camera pass of the manager.
#include "Modules/terrain/CameraFacingTreeLayerRenderer.h"
#include "Modules/terrain/PatchIndexStrips.h"
#include "Modules/terrain/QuadTreeNodeRenderer.h"
#include "Modules/terrain/SplatMaterialSet.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Modules/terrain/TreeRenderers.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/math/StripToTriangles.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
// Records buffer creations, fills and deletions by target, and the draws.
class PatchRecordingDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* data) override
    {
        GfxBuffer* buffer = NullGfxDevice::CreateBuffer(desc, data);
        ++creates[desc.target];
        live[buffer] = desc.target;
        if (desc.target == 2 && data != nullptr)
        {
            const uint16_t* indices = static_cast<const uint16_t*>(data);
            indexData[buffer].assign(indices, indices + desc.size / 2);
        }
        return buffer;
    }
    void UpdateBuffer(GfxBuffer* buffer, const void*, size_t size) override
    {
        ++updates;
        updatedBytes = size;
        lastUpdated = buffer;
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        if (buffer != nullptr)
            ++deletes;
        live.erase(buffer);
        NullGfxDevice::DeleteBuffer(buffer);
    }
    void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
        int rangeCount, VertexDeclaration*, uint32_t) override
    {
        ASSERT_GE(streamCount, 1);
        ASSERT_EQ(1, rangeCount);
        draws.push_back(Draw{indexBuffer, streams[0].buffer, streams[0].stride, ranges[0], streamCount});
    }
    void SetShaderPropertiesReferenced(const GfxPropertyValues&) override { ++propertySets; }
    size_t LiveOf(int32_t target) const
    {
        size_t n = 0;
        for (const auto& entry : live)
            n += entry.second == target ? 1 : 0;
        return n;
    }

    struct Draw
    {
        GfxBuffer* indexBuffer;
        GfxBuffer* vertexBuffer;
        uint32_t stride;
        DrawBuffersRange range;
        int streamCount;
    };
    int propertySets = 0;
    std::map<int32_t, int> creates;
    int updates = 0;
    int deletes = 0;
    size_t updatedBytes = 0;
    GfxBuffer* lastUpdated = nullptr;
    std::map<GfxBuffer*, int32_t> live;
    std::map<GfxBuffer*, std::vector<uint16_t>> indexData;
    std::vector<Draw> draws;
};

constexpr int32_t kVertexTarget = 1;
constexpr int32_t kIndexTarget = 2;
constexpr int32_t kCameraID = 987654;

// Where one cull keeps the tree nodes the terrains leave to it.
struct TreeCullInput
{
    dynamic_array<SceneNode> nodes{kMemTempAlloc};
    dynamic_array<AABB> bounds{kMemTempAlloc};
};

struct TerrainDrawingTest : ::testing::Test
{
    PatchRecordingDevice device;
    GfxDevice* previous = nullptr;
    TerrainManagerModule manager;
    TerrainManagerModuleInterface* previousManager = nullptr;
    std::vector<Object*> assets;
    std::vector<GameObject*> objects;

    void SetUp() override
    {
        previous = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        previousManager = GetTerrainManagerModule();
        SetTerrainManagerModule(&manager);
        CreateIntermediateRendererManager();
    }
    void TearDown() override
    {
        if (IntermediateRendererManager* manager = GetIntermediateRendererManager())
            manager->RemoveList(kCameraID);
        for (GameObject* object : objects)
            DestroyGameObjectHierarchy(*object);
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        SetTerrainManagerModule(previousManager);
        SetGfxDeviceForThread(previous);
        ProcessDeferredDeletes();
    }

    TerrainData& MakeData(int32_t resolution, float size)
    {
        TerrainData* data = CreateTerrainData();
        assets.push_back(data);
        data->GetHeightmap().SetResolution(resolution);
        data->GetHeightmap().SetSize(Vector3f(size, 10.0f, size));
        return *data;
    }
    Terrain& MakeTerrain(TerrainData& data, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f))
    {
        GameObject* object = CreateGameObjectWithComponents("Ground", "Transform", "Terrain", nullptr);
        object->GetTransformPtr()->SetPosition(position);
        objects.push_back(object);
        Terrain& terrain = *object->QueryComponent<Terrain>();
        terrain.SetTerrainData(data.GetInstanceID());
        return terrain;
    }

    static ScriptableCullingParameters Camera(const Vector3f& position, uint32_t cullingMask = ~0u)
    {
        ScriptableCullingParameters parameters{};
        parameters.lodCameraPosition = position;
        parameters.cameraPosition = position;
        parameters.lodFieldOfView = 60.0f;
        parameters.nearClip = 0.3f;
        parameters.lodCameraPixelHeight = 240;
        parameters.cullingMask = cullingMask;
        parameters.sceneMask = kIntermediateDefaultSceneMask;
        parameters.cameraReference.cullingMask = cullingMask;
        parameters.cameraReference.instanceID = kCameraID;
        return parameters;
    }
    // The tree nodes that the last pass for the camera left to its culling, collected
    // into input as the camera's cull does; input keeps them.
    SceneNodeSpan CollectTrees(const ScriptableCullingParameters& parameters, TreeCullInput& input)
    {
        input.nodes.clear();
        input.bounds.clear();
        manager.CollectTreeSceneNodes(parameters.cameraReference.cullingMask, parameters.cameraReference.instanceID, input.nodes, input.bounds);
        return SceneNodeSpan{input.bounds.data(), input.nodes.data(), uint64_t(input.nodes.size())};
    }
    static PatchLODCamera LODCamera(const Vector3f& position)
    {
        PatchLODCamera camera;
        camera.position = position;
        return camera;
    }
    static IntermediateNodeList* Queued()
    {
        IntermediateRendererManager* manager = GetIntermediateRendererManager();
        return manager != nullptr ? manager->FindList(kCameraID) : nullptr;
    }
    static size_t QueuedCount()
    {
        IntermediateNodeList* list = Queued();
        return list != nullptr ? list->nodes.size() : 0;
    }
    // What the camera's render would do with its list: each transient makes its node
    // (building buffers), and the list is emptied.
    static std::vector<int32_t> BuildNodesAndClear(RenderNodeQueue* into = nullptr)
    {
        std::vector<int32_t> written;
        IntermediateNodeList* list = Queued();
        if (list == nullptr)
            return written;
        RenderNodeQueue local(kMemTempJobAlloc);
        RenderNodeQueue& queue = into != nullptr ? *into : local;
        queue.GetNodeArray().resize_initialized(list->nodes.size());
        for (size_t i = 0; i < list->nodes.size(); ++i)
            written.push_back(list->nodes[i].renderer->AddAsRenderNode(queue, 0.0f, int32_t(i)));
        queue.SetNodeCount(uint32_t(list->nodes.size()));
        if (into == nullptr)
            GetIntermediateRendererManager()->ClearList(kCameraID);
        return written;
    }
    // One frame of a renderer alone: level choice, the walk, the nodes built.
    void Frame(TerrainPatchRenderer& renderer, const Vector3f& camera, int32_t maximumLOD, const dynamic_array<Material*>& materials,
        float basemapDistance = 1000.0f)
    {
        renderer.SelectLOD(LODCamera(camera), maximumLOD, 5.0f, basemapDistance);
        renderer.EnforceNeighbours();
        const ScriptableCullingParameters parameters = Camera(camera);
        PatchRenderContext context;
        context.cullingParameters = &parameters;
        context.splatMaterials = &materials;
        renderer.Render(context);
        BuildNodesAndClear();
    }
    static int32_t DrawnCount(const TerrainPatchRenderer& renderer)
    {
        int32_t n = 0;
        for (const PatchNode& node : renderer.GetNodes())
            n += node.state == PatchNode::kDrawn ? 1 : 0;
        return n;
    }
};

const Vector3f kFarAbove(16.0f, 100000.0f, 16.0f);
} // namespace

// Only the root drawn, frame after frame with the same mask: its vertex buffer is made
// and filled once, and the draws keep reading the same two buffers.
TEST_F(TerrainDrawingTest, APatchDrawnAgainKeepsItsBuffersUnfilled)
{
    TerrainData& data = MakeData(33, 32.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    dynamic_array<Material*> materials(1, nullptr, kMemTempAlloc);
    Frame(renderer, kFarAbove, 0, materials);
    const PatchNode& root = renderer.GetNodes().back();
    ASSERT_EQ(PatchNode::kDrawn, root.state);
    GfxBuffer* vertices = root.vertexBuffer;
    GfxBuffer* indices = root.indexBuffer;
    ASSERT_NE(nullptr, vertices);
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(9248u, vertices->GetDesc().size);
    EXPECT_EQ(1, vertices->GetDesc().usage);
    EXPECT_EQ(1, device.updates);
    EXPECT_EQ(9248u, device.updatedBytes);
    for (int frame = 0; frame < 5; ++frame)
        Frame(renderer, kFarAbove, 0, materials);
    EXPECT_EQ(vertices, root.vertexBuffer);
    EXPECT_EQ(indices, root.indexBuffer);
    EXPECT_EQ(1, device.updates);
    EXPECT_EQ(1, device.creates[kVertexTarget]);
    EXPECT_EQ(1, device.creates[kIndexTarget]);
}

// Each mask's device index buffer holds the shared strip of that mask turned into a list,
// the same triangles in the same order as the patch meshes built from the strip; a mask
// above 15 takes the buffer of its low 4 bits.
TEST_F(TerrainDrawingTest, AMasksIndexBufferHoldsItsSharedStripAsAList)
{
    TerrainData& data = MakeData(33, 32.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    for (uint32_t mask : {0u, 5u, 15u})
    {
        GfxBuffer* buffer = renderer.GetIndexBuffer(int32_t(mask));
        ASSERT_NE(nullptr, buffer);
        uint32_t count = 0;
        const uint16_t* strip = GetPatchIndexStrip(mask, count);
        dynamic_array<uint16_t> expected(kMemTempAlloc);
        AppendStripAsTriangles16(strip, count, expected);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(std::vector<uint16_t>(expected.begin(), expected.end()), device.indexData[buffer]) << "mask " << mask;
        EXPECT_EQ(expected.size() * 2, buffer->GetDesc().size);
        EXPECT_EQ(buffer, renderer.GetIndexBuffer(int32_t(mask | 0x10u)));
    }
    renderer.Cleanup();
}

// A root that splits gives its buffer back; the first child takes it from the pool,
// the other three get new ones, and each child keeps one of its own.
TEST_F(TerrainDrawingTest, ASplitPatchsBufferGoesToItsFirstChild)
{
    TerrainData& data = MakeData(33, 32.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    dynamic_array<Material*> materials(1, nullptr, kMemTempAlloc);
    Frame(renderer, kFarAbove, 0, materials);
    GfxBuffer* rootBuffer = renderer.GetNodes().back().vertexBuffer;
    ASSERT_NE(nullptr, rootBuffer);
    // A camera inside the root's box splits it, whatever the error.
    Frame(renderer, Vector3f(8.0f, 0.0f, 8.0f), 0, materials);
    ASSERT_EQ(4, DrawnCount(renderer));
    EXPECT_EQ(nullptr, renderer.GetNodes().back().vertexBuffer);
    EXPECT_EQ(rootBuffer, renderer.GetNodes()[0].vertexBuffer);
    std::vector<GfxBuffer*> seen;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(nullptr, renderer.GetNodes()[size_t(i)].vertexBuffer);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), renderer.GetNodes()[size_t(i)].vertexBuffer), seen.end());
        seen.push_back(renderer.GetNodes()[size_t(i)].vertexBuffer);
    }
    EXPECT_EQ(4, device.creates[kVertexTarget]);
    EXPECT_TRUE(renderer.GetFreeVertexBuffers().empty());
}

// A patch whose error is stale (+infinity after a delayed edit) is refilled every frame
// it is drawn, into the same buffer.
TEST_F(TerrainDrawingTest, AStalePatchIsRefilledEveryFrame)
{
    TerrainData& data = MakeData(33, 32.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    dynamic_array<Material*> materials(1, nullptr, kMemTempAlloc);
    renderer.GetNodes().back().error = std::numeric_limits<float>::infinity();
    for (int frame = 1; frame <= 3; ++frame)
    {
        // Only the root can be drawn: the level limit is the root's.
        Frame(renderer, kFarAbove, 1, materials);
        EXPECT_EQ(frame, device.updates);
    }
    EXPECT_EQ(1, device.creates[kVertexTarget]);
}

// After the device's resources are let go, the next frame makes the index buffers of
// the masks in use again and refills every drawn patch.
TEST_F(TerrainDrawingTest, ReleasedResourcesAreRebuiltAtTheNextFrame)
{
    TerrainData& data = MakeData(65, 64.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    dynamic_array<Material*> materials(1, nullptr, kMemTempAlloc);
    const Vector3f corner(1.0f, 0.0f, 1.0f);
    Frame(renderer, corner, 0, materials);
    const int32_t drawn = DrawnCount(renderer);
    ASSERT_GT(drawn, 1);
    const size_t indexBuffers = device.LiveOf(kIndexTarget);
    ASSERT_GT(indexBuffers, 1u);
    EXPECT_EQ(size_t(drawn), device.LiveOf(kVertexTarget));
    const int fills = device.updates;
    renderer.ReleaseGfxResources();
    EXPECT_EQ(0u, device.live.size());
    Frame(renderer, corner, 0, materials);
    EXPECT_EQ(indexBuffers, device.LiveOf(kIndexTarget));
    EXPECT_EQ(size_t(drawn), device.LiveOf(kVertexTarget));
    EXPECT_EQ(fills + drawn, device.updates);
    // Going away deletes every buffer it holds.
    renderer.Cleanup();
    EXPECT_EQ(0u, device.live.size());
}

// Near patches are queued once per splat material, far ones once with the base-map
// material; a null material draws with id 0 and an empty list draws nothing near.
TEST_F(TerrainDrawingTest, NearPatchesDrawPerSplatMaterialAndFarOnesOnce)
{
    TerrainData& data = MakeData(33, 32.0f);
    Material* basemap = Material::CreateMaterial(nullptr, 61);
    assets.push_back(basemap);
    const struct
    {
        size_t materials;
        float basemapDistance;
        size_t queued;
    } cases[] = {{3, 1000.0f, 3}, {3, 0.0f, 1}, {0, 1000.0f, 0}, {0, 0.0f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.materials << " materials, base map from " << c.basemapDistance);
        TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        dynamic_array<Material*> materials(c.materials, nullptr, kMemTempAlloc);
        renderer.SelectLOD(LODCamera(Vector3f(16.0f, 50.0f, 16.0f)), 1, 5.0f, c.basemapDistance);
        const ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 50.0f, 16.0f));
        PatchRenderContext context;
        context.cullingParameters = &parameters;
        context.splatMaterials = &materials;
        context.basemapMaterial = basemap;
        renderer.Render(context);
        ASSERT_EQ(c.queued, QueuedCount());
        if (c.queued != 0)
        {
            const QuadTreeNodeRenderer* queued = static_cast<const QuadTreeNodeRenderer*>(Queued()->nodes[0].renderer);
            EXPECT_EQ(&renderer.GetNodes().back(), queued->GetNode());
            EXPECT_EQ(c.materials != 0 && c.basemapDistance > 0.0f ? 0 : basemap->GetInstanceID(), queued->GetMaterialInstanceID());
        }
        GetIntermediateRendererManager()->ClearList(kCameraID);
    }
    EXPECT_EQ(0u, QuadTreeNodeRenderer::GetPool().GetLiveCount());
    // The patches' pool is the terrain's memory.
    ASSERT_NE(nullptr, QuadTreeNodeRenderer::GetPool().GetPool());
    EXPECT_EQ(kMemTerrain, QuadTreeNodeRenderer::GetPool().GetPool()->GetLabel());
}

// The render node of a queued patch draws 289 vertices with the mask's whole index
// list, from the node's buffers and the 32-byte stride; without a node it makes none.
TEST_F(TerrainDrawingTest, APatchNodeDrawsItsVerticesWithTheMasksList)
{
    TerrainData& data = MakeData(33, 32.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(5.0f, 0.0f, 7.0f));
    dynamic_array<Material*> materials(1, nullptr, kMemTempAlloc);
    renderer.SelectLOD(LODCamera(Vector3f(0.0f, 100000.0f, 0.0f)), 1, 5.0f, 1000.0f);
    const ScriptableCullingParameters parameters = Camera(Vector3f(0.0f, 100000.0f, 0.0f));
    PatchRenderContext context;
    context.cullingParameters = &parameters;
    context.splatMaterials = &materials;
    context.layer = 9;
    renderer.Render(context);
    ASSERT_EQ(1u, QueuedCount());
    // The box is the root's, placed at the terrain's position.
    const AABB& box = Queued()->bounds[0];
    EXPECT_FLOAT_EQ(5.0f + 16.0f, box.m_Center.x);
    EXPECT_FLOAT_EQ(7.0f + 16.0f, box.m_Center.z);
    EXPECT_EQ(9, Queued()->nodes[0].layer);
    RenderNodeQueue queue(kMemTempJobAlloc);
    const std::vector<int32_t> written = BuildNodesAndClear(&queue);
    ASSERT_EQ(std::vector<int32_t>{0}, written);
    ASSERT_EQ(&DrawPatchRenderNode, queue.GetNode(0).drawCallback);
    DrawPatchRenderNode(queue, 0, kPatchVertexChannelMask, 0);
    ASSERT_EQ(1u, device.draws.size());
    const PatchRecordingDevice::Draw& draw = device.draws[0];
    const PatchNode& root = renderer.GetNodes().back();
    EXPECT_EQ(root.vertexBuffer, draw.vertexBuffer);
    EXPECT_EQ(root.indexBuffer, draw.indexBuffer);
    EXPECT_EQ(32u, draw.stride);
    EXPECT_EQ(289u, draw.range.vertexCount);
    // Every side at full resolution (no neighbour): 512 triangles.
    EXPECT_EQ(15, root.edgeMask);
    EXPECT_EQ(512u * 3u, draw.range.indexCount);
    EXPECT_EQ(0u, draw.range.topology);
    GetIntermediateRendererManager()->ClearList(kCameraID);

    QuadTreeNodeRenderer bare;
    RenderNodeQueue other(kMemTempJobAlloc);
    other.GetNodeArray().resize_initialized(1);
    EXPECT_EQ(-1, bare.AddAsRenderNode(other, 0.0f, 0));
}

// The draw of a patch node hands the device the node's property block, and a shader
// reading a channel the patch layout lacks (vertex colour) gets the device's default
// stream beside the patch's own.
TEST_F(TerrainDrawingTest, APatchDrawAppliesItsBlockAndDefaultsTheChannelsItLacks)
{
    TerrainData& data = MakeData(33, 32.0f);
    ShaderPropertySheet block(kMemTempAlloc);
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    block.SetVector(FastPropertyName("_Tint").index, tint);
    struct Case
    {
        ShaderPropertySheet* block;
        uint32_t channels;
        int propertySets;
        int streams;
    };
    const Case cases[] = {
        {nullptr, kPatchVertexChannelMask, 0, 1},
        {&block, kPatchVertexChannelMask, 1, 1},
        {nullptr, kPatchVertexChannelMask | (1u << kShaderChannelColor), 0, 2},
    };
    for (const Case& c : cases)
    {
        device.draws.clear();
        device.propertySets = 0;
        TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        renderer.SetPropertyBlock(c.block);
        dynamic_array<Material*> materials(1, nullptr, kMemTempAlloc);
        renderer.SelectLOD(LODCamera(kFarAbove), 1, 5.0f, 1000.0f);
        const ScriptableCullingParameters parameters = Camera(kFarAbove);
        PatchRenderContext context;
        context.cullingParameters = &parameters;
        context.splatMaterials = &materials;
        renderer.Render(context);
        RenderNodeQueue queue(kMemTempJobAlloc);
        ASSERT_EQ(std::vector<int32_t>{0}, BuildNodesAndClear(&queue));
        DrawPatchRenderNode(queue, 0, c.channels, 0);
        ASSERT_EQ(1u, device.draws.size());
        EXPECT_EQ(c.propertySets, device.propertySets) << "channels " << c.channels;
        EXPECT_EQ(c.streams, device.draws[0].streamCount) << "channels " << c.channels;
        EXPECT_EQ(renderer.GetNodes().back().vertexBuffer, device.draws[0].vertexBuffer);
        GetIntermediateRendererManager()->ClearList(kCameraID);
    }
}

// A renderer that goes while its patches are still queued leaves transients that
// draw nothing, instead of reading freed nodes.
TEST_F(TerrainDrawingTest, QueuedPatchesOfADestroyedRendererDrawNothing)
{
    TerrainData& data = MakeData(33, 32.0f);
    dynamic_array<Material*> materials(2, nullptr, kMemTempAlloc);
    {
        TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        renderer.SelectLOD(LODCamera(kFarAbove), 1, 5.0f, std::numeric_limits<float>::max());
        const ScriptableCullingParameters parameters = Camera(kFarAbove);
        PatchRenderContext context;
        context.cullingParameters = &parameters;
        context.splatMaterials = &materials;
        renderer.Render(context);
        ASSERT_EQ(2u, QueuedCount());
    }
    const std::vector<int32_t> written = BuildNodesAndClear();
    EXPECT_EQ((std::vector<int32_t>{-1, -1}), written);
    EXPECT_TRUE(device.live.empty());
}

// The finest patches as meshes, row by row in y, named after the data.
TEST_F(TerrainDrawingTest, PatchMeshesAreNamedRowByRow)
{
    TerrainData& data = MakeData(33, 32.0f);
    data.SetName("Ground");
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    dynamic_array<Mesh*> meshes(kMemTempAlloc);
    renderer.CreatePatchMeshes(meshes);
    ASSERT_EQ(4u, meshes.size());
    const char* names[] = {"Ground[0][0]", "Ground[1][0]", "Ground[0][1]", "Ground[1][1]"};
    for (size_t i = 0; i < meshes.size(); ++i)
    {
        ASSERT_NE(nullptr, meshes[i]);
        assets.push_back(meshes[i]);
        EXPECT_STREQ(names[i], meshes[i]->GetName());
        EXPECT_EQ(289u, meshes[i]->GetVertexCount());
        EXPECT_EQ(61u, meshes[i]->GetHideFlags());
    }
    // The manager makes the same for terrain data, and nothing for another object.
    dynamic_array<Mesh*> made(kMemTempAlloc);
    ASSERT_TRUE(manager.CreatePatchMeshes(&data, Vector3f(0.0f, 0.0f, 0.0f), made));
    ASSERT_EQ(4u, made.size());
    for (size_t i = 0; i < made.size(); ++i)
    {
        ASSERT_NE(nullptr, made[i]);
        assets.push_back(made[i]);
        EXPECT_STREQ(names[i], made[i]->GetName());
    }
    EXPECT_FALSE(manager.CreatePatchMeshes(made[0], Vector3f(0.0f, 0.0f, 0.0f), made));
    EXPECT_FALSE(manager.CreatePatchMeshes(nullptr, Vector3f(0.0f, 0.0f, 0.0f), made));
    EXPECT_EQ(4u, made.size());
}

// A patch mesh's box is that of its vertices: the data's patch bounds multiplier widens
// the culling boxes of the drawn patches, not the meshes handed out.
TEST_F(TerrainDrawingTest, APatchMeshKeepsItsVerticesBoxUnderABoundsMultiplier)
{
    TerrainData& data = MakeData(33, 32.0f);
    data.SetPatchBoundsMultiplier(Vector3f(2.0f, 2.0f, 2.0f));
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    Mesh* mesh = renderer.CreatePatchMesh(1, 0, 0);
    ASSERT_NE(nullptr, mesh);
    assets.push_back(mesh);
    const AABB& box = mesh->GetLocalAABB();
    EXPECT_FLOAT_EQ(24.0f, box.m_Center.x);
    EXPECT_FLOAT_EQ(8.0f, box.m_Center.z);
    EXPECT_FLOAT_EQ(8.0f, box.m_Extent.x);
    EXPECT_FLOAT_EQ(8.0f, box.m_Extent.z);
    EXPECT_FLOAT_EQ(0.0f, box.m_Extent.y);
}

// A patch mesh's channels are written in place, without scratch arrays of their own:
// positions, normals and uvs are the heightmap's patch vertices.
TEST_F(TerrainDrawingTest, APatchMeshHoldsThePatchVerticesWrittenInPlace)
{
    TerrainData& data = MakeData(33, 32.0f);
    const std::vector<float> heights = {0.0f, 0.25f, 0.5f, 1.0f};
    data.GetHeightmap().SetHeights(14, 15, 2, 2, heights.data(), false);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    Mesh* mesh = renderer.CreatePatchMesh(0, 0, 0);
    memory.SetLabelCounting(false);
    ASSERT_NE(nullptr, mesh);
    assets.push_back(mesh);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));

    std::vector<Vector3f> positions(289), normals(289);
    std::vector<Vector2f> uvs(289);
    data.GetHeightmap().FillPatchVertices(positions.data(), sizeof(Vector3f), normals.data(), sizeof(Vector3f), uvs.data(), sizeof(Vector2f), 0, 0, 0,
        &renderer);
    const VertexData& vertices = mesh->GetVertexData();
    ASSERT_EQ(289u, vertices.GetVertexCount());
    const struct
    {
        int channel;
        const void* expected;
        size_t size;
    } channels[] = {{kShaderChannelVertex, positions.data(), sizeof(Vector3f)}, {kShaderChannelNormal, normals.data(), sizeof(Vector3f)},
        {kShaderChannelTexCoord0, uvs.data(), sizeof(Vector2f)}};
    for (const auto& c : channels)
    {
        ASSERT_TRUE(vertices.HasChannel(c.channel)) << c.channel;
        const uint8_t* stored = vertices.GetChannelPointer(c.channel);
        const auto* expected = static_cast<const uint8_t*>(c.expected);
        for (size_t v = 0; v < 289; ++v)
            ASSERT_EQ(0, std::memcmp(expected + v * c.size, stored + v * vertices.GetChannelStride(c.channel), c.size)) << c.channel << " vertex " << v;
    }
}

namespace
{
const TerrainCameraRenderers* SetOf(const Terrain& terrain)
{
    for (const TerrainCameraRenderers& set : terrain.GetCameraRenderers())
        if (set.m_CameraInstanceID == kCameraID)
            return &set;
    return nullptr;
}
} // namespace

// The camera's pass queues the patches of the terrains it sees; a terrain on a layer
// the culling run leaves out is not touched at all: no set, its changes still pending.
TEST_F(TerrainDrawingTest, ThePassDrawsOnlyTerrainsOnTheCulledLayers)
{
    ASSERT_NE(nullptr, GetTerrainManagerModule());
    TerrainData& data = MakeData(33, 32.0f);
    Terrain& seen = MakeTerrain(data);
    Terrain& hidden = MakeTerrain(data, Vector3f(100.0f, 0.0f, 0.0f));
    hidden.GetGameObjectPtr()->SetLayer(4);
    hidden.OnTerrainChanged(kTerrainHeightmapChanged);
    const ScriptableCullingParameters parameters = Camera(kFarAbove);
    manager.CullAllTerrains(parameters, ~(1u << 4), kIntermediateDefaultSceneMask);
    ASSERT_NE(nullptr, SetOf(seen));
    EXPECT_EQ(nullptr, SetOf(hidden));
    EXPECT_EQ(uint32_t(kTerrainHeightmapChanged), hidden.GetPendingChanges());
    // The seen terrain's root, once per splat material of its set.
    dynamic_array<Material*> materials(kMemTempAlloc);
    ASSERT_NE(nullptr, seen.GetSplatMaterialSet());
    seen.GetSplatMaterialSet()->GetSplatMaterials(materials);
    EXPECT_EQ(materials.size(), QueuedCount());
    // A scene mask the terrain's scene does not share: nothing more.
    GetIntermediateRendererManager()->ClearList(kCameraID);
    manager.CullAllTerrains(parameters, ~0u, 0);
    EXPECT_EQ(0u, QueuedCount());
}

// The heightmap is drawn only while bit 0 of the render flags is set and the terrain
// draws its heightmap; the set is made either way.
TEST_F(TerrainDrawingTest, TheHeightmapNeedsItsFlagAndDrawHeightmap)
{
    Terrain& terrain = MakeTerrain(MakeData(33, 32.0f));
    terrain.m_DrawTreesAndFoliage = false;
    const ScriptableCullingParameters parameters = Camera(kFarAbove);
    const struct
    {
        int32_t flags;
        bool drawHeightmap;
        bool drawn;
    } cases[] = {{7, true, true}, {1, true, true}, {6, true, false}, {7, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.drawHeightmap);
        terrain.m_EditorRenderFlags = c.flags;
        terrain.m_DrawHeightmap = c.drawHeightmap;
        manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
        ASSERT_NE(nullptr, SetOf(terrain));
        EXPECT_EQ(c.drawn, QueuedCount() > 0);
        GetIntermediateRendererManager()->ClearList(kCameraID);
    }
}

// A moved terrain's sets are built again for the new position; with editor render
// flags 1 no patch is far, whatever the splat distance.
TEST_F(TerrainDrawingTest, AMovedTerrainStartsOverAndFlagOneKeepsPatchesNear)
{
    TerrainData& data = MakeData(65, 64.0f);
    Terrain& terrain = MakeTerrain(data);
    terrain.m_SplatMapDistance = 0.0f;
    // Inside the terrain at both places.
    const ScriptableCullingParameters parameters = Camera(Vector3f(5.0f, 0.0f, 5.0f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_NE(nullptr, SetOf(terrain));
    for (const PatchNode& node : SetOf(terrain)->m_PatchRenderer->GetNodes())
    {
        if (node.state == PatchNode::kDrawn)
        {
            EXPECT_EQ(0, node.flags & PatchNode::kNear);
        }
    }
    GetIntermediateRendererManager()->ClearList(kCameraID);

    terrain.GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(3.0f, 0.0f, 0.0f));
    terrain.m_EditorRenderFlags = 1;
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_NE(nullptr, SetOf(terrain));
    const TerrainPatchRenderer& renderer = *SetOf(terrain)->m_PatchRenderer;
    EXPECT_FLOAT_EQ(3.0f, renderer.GetPosition().x);
    int32_t drawn = 0;
    for (const PatchNode& node : renderer.GetNodes())
    {
        if (node.state != PatchNode::kDrawn)
            continue;
        ++drawn;
        EXPECT_NE(0, node.flags & PatchNode::kNear);
    }
    EXPECT_GT(drawn, 1);
}

// Two terrains naming each other as neighbours with different resolutions each warn
// once and are drawn unlinked; equal resolutions link and stitch across the border.
TEST_F(TerrainDrawingTest, NeighboursLinkOnlyWithEqualLevelCounts)
{
    TerrainData& small = MakeData(33, 32.0f);
    TerrainData& large = MakeData(65, 32.0f);
    Terrain& left = MakeTerrain(small);
    Terrain& right = MakeTerrain(large, Vector3f(32.0f, 0.0f, 0.0f));
    left.m_RightNeighbor = right.GetInstanceID();
    right.m_LeftNeighbor = left.GetInstanceID();
    const ScriptableCullingParameters parameters = Camera(kFarAbove);
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame)
    {
        manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
        GetIntermediateRendererManager()->ClearList(kCameraID);
    }
    EXPECT_EQ(1, log.Count("Right neighbor of the terrain has a different heightmap resolution. Stop neighboring."));
    EXPECT_EQ(1, log.Count("Left neighbor of the terrain has a different heightmap resolution. Stop neighboring."));
    EXPECT_EQ(nullptr, SetOf(left)->m_PatchRenderer->GetNeighbor(TerrainPatchRenderer::kRight));

    right.SetTerrainData(small.GetInstanceID());
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    EXPECT_EQ(SetOf(right)->m_PatchRenderer, SetOf(left)->m_PatchRenderer->GetNeighbor(TerrainPatchRenderer::kRight));
    EXPECT_EQ(SetOf(left)->m_PatchRenderer, SetOf(right)->m_PatchRenderer->GetNeighbor(TerrainPatchRenderer::kLeft));
}

// A template's properties copied into the base-map material keep saved slots for the
// base map and the specular base map, though the template itself has neither.
TEST_F(TerrainDrawingTest, ATemplateCopyKeepsTheBaseMapSlotsSaved)
{
    TerrainData& data = MakeData(33, 32.0f);
    ScriptMapper* mapper =
        static_cast<ScriptMapper*>(Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerScriptMapper, mapper);
    Shader* diffuse = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Shader* own = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mapper->SetShaderName(EngineString("Diffuse"), diffuse->GetInstanceID());
    Material* templateMaterial = Material::CreateMaterial(own, 0);
    ASSERT_EQ(0u, templateMaterial->GetSavedProperties().texEnvs.size());
    {
        SplatMaterialSet set;
        set.Update(&data, templateMaterial, &kTerrainDiffuseShaders, ColorRGBA32(255, 255, 255, 255), 0.5f);
        Material* basemap = set.GetBaseMapMaterial();
        ASSERT_NE(nullptr, basemap);
        const auto& saved = basemap->GetSavedProperties().texEnvs;
        EXPECT_EQ(1u, saved.count(FastPropertyName("_MainTex").index));
        EXPECT_EQ(1u, saved.count(FastPropertyName(set.RequiresMetallic() ? "_MetallicTex" : "_SpecularTex").index));
        set.Cleanup();
    }
    DeleteObject(templateMaterial);
    GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
    DeleteObject(mapper);
    DeleteObject(own);
    DeleteObject(diffuse);
}

// Without the terrain shaders the set falls back to "Diffuse" with one error, and still
// builds one splat material for a terrain without layers (drawn with the error shader);
// with no base-map shader at all there is no base-map material.
TEST_F(TerrainDrawingTest, MissingTerrainShadersAreReportedAndMaterialsStillMade)
{
    TerrainData& data = MakeData(33, 32.0f);
    SplatMaterialSet set;
    LogCapture log;
    set.Update(&data, nullptr, &kTerrainDiffuseShaders, ColorRGBA32(255, 128, 0, 255), 0.5f);
    EXPECT_EQ(1, log.Count("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings."));
    dynamic_array<Material*> materials(kMemTempAlloc);
    set.GetSplatMaterials(materials);
    ASSERT_EQ(1u, materials.size());
    EXPECT_EQ(61u, materials[0]->GetHideFlags());
    EXPECT_EQ(nullptr, set.GetBaseMapMaterial());
    // Unchanged inputs choose no shaders again.
    set.Update(&data, nullptr, &kTerrainDiffuseShaders, ColorRGBA32(255, 128, 0, 255), 0.5f);
    EXPECT_EQ(1, log.Count("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings."));
    // More alphamaps than eight passes: eight materials.
    data.GetSplatDatabase().m_AlphaTextures.resize_initialized(10);
    set.Update(&data, nullptr, &kTerrainDiffuseShaders, ColorRGBA32(255, 128, 0, 255), 0.5f);
    materials.clear();
    set.GetSplatMaterials(materials);
    EXPECT_EQ(8u, materials.size());
    data.GetSplatDatabase().m_AlphaTextures.clear();
}

// Position-only patch meshes for the boxes that overlap finest patches; a box away
// from the terrain gives none.
TEST_F(TerrainDrawingTest, PatchMeshDataCoversOnlyOverlappedPatches)
{
    TerrainData& data = MakeData(65, 64.0f);
    TerrainPatchRenderer renderer(data.GetInstanceID(), Vector3f(100.0f, 0.0f, 0.0f));
    dynamic_array<SharedMeshData*> records(kMemTempAlloc);
    const struct
    {
        AABB box;
        size_t count;
    } cases[] = {
        {AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)), 0},
        {AABB(Vector3f(105.0f, 0.0f, 5.0f), Vector3f(1.0f, 1.0f, 1.0f)), 1},
        {AABB(Vector3f(132.0f, 0.0f, 32.0f), Vector3f(40.0f, 1.0f, 40.0f)), 16},
    };
    for (const auto& c : cases)
    {
        renderer.CollectPatchMeshData(records, c.box);
        ASSERT_EQ(c.count, records.size());
        for (SharedMeshData* record : records)
        {
            EXPECT_EQ(289u, record->m_VertexData.GetVertexCount());
            ASSERT_EQ(1u, record->m_SubMeshes.size());
            EXPECT_EQ(int32_t(kPrimitiveTriangleStrip), record->m_SubMeshes[0].topology);
            EXPECT_EQ(record->m_IndexBuffer.size() / 2, size_t(record->m_SubMeshes[0].indexCount));
            record->Release();
        }
    }
    // The first record of the one-patch box is patch (0, 0): its first vertex is the
    // terrain-local corner.
    renderer.CollectPatchMeshData(records, cases[1].box);
    ASSERT_EQ(1u, records.size());
    const Vector3f* positions = reinterpret_cast<const Vector3f*>(records[0]->m_VertexData.GetChannelPointer(kShaderChannelVertex));
    EXPECT_FLOAT_EQ(0.0f, positions[0].x);
    EXPECT_FLOAT_EQ(0.0f, positions[0].z);
    records[0]->Release();
}

// A terrain data's base maps outlive it until the manager's next pass: an owner going
// inside the engine's clean-up sweep must not delete objects the sweep still holds.
TEST_F(TerrainDrawingTest, BaseMapsOfADestroyedDataGoAtTheNextPass)
{
    TerrainData* data = CreateTerrainData();
    data->GetSplatDatabase().m_BaseMapResolution = 16;
    data->GetSplatDatabase().RecalculateBasemap(false);
    ASSERT_NE(nullptr, data->GetSplatDatabase().m_Basemap);
    const int32_t basemap = data->GetSplatDatabase().m_Basemap->GetInstanceID();
    const int32_t specular = data->GetSplatDatabase().m_SpecularMetallicBasemap->GetInstanceID();
    DestroyObjectImmediate(data);
    EXPECT_NE(nullptr, FindInstanceIDInTable(basemap));
    manager.CullAllTerrains(Camera(kFarAbove), ~0u, kIntermediateDefaultSceneMask);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(basemap));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(specular));
}

// Nav-mesh building finds the active terrains on the layers it builds from (not with
// colliders: terrain colliders are absent) and turns each into the mesh sources of the
// patches that touch the build bounds, placed relative to the terrain.
TEST_F(TerrainDrawingTest, NavMeshBuildingReadsTerrainPatches)
{
    TerrainData& data = MakeData(65, 64.0f);
    Terrain& terrain = MakeTerrain(data, Vector3f(100.0f, 0.0f, 0.0f));
    const AABB everywhere(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1000.0f, 1000.0f, 1000.0f));
    dynamic_array<NavMeshBuildSource> sources(kMemTempAlloc);
    const struct
    {
        int32_t layerMask;
        int32_t geometry;
        size_t count;
    } cases[] = {{~0, kSourceGeometryRenderers, 1}, {~1, kSourceGeometryRenderers, 0}, {~0, kSourceGeometryColliders, 0}};
    for (const auto& c : cases)
    {
        RuntimeNavMeshBuilder::CollectSources(c.layerMask, everywhere, nullptr, false, c.geometry, 0, nullptr, 0, sources);
        size_t terrains = 0;
        for (const NavMeshBuildSource& source : sources)
            terrains += source.shape == kBuildSourceTerrain ? 1 : 0;
        EXPECT_EQ(c.count, terrains) << c.layerMask << " " << c.geometry;
    }
    RuntimeNavMeshBuilder::CollectSources(~0, everywhere, nullptr, false, kSourceGeometryRenderers, 0, nullptr, 0, sources);
    ASSERT_EQ(1u, sources.size());
    EXPECT_EQ(data.GetInstanceID(), sources[0].sourceObjectID);
    EXPECT_EQ(terrain.GetInstanceID(), sources[0].componentID);
    EXPECT_FLOAT_EQ(100.0f, sources[0].transform.GetPosition().x);

    // Bounds around the terrain's first patch (nav mesh at the origin): one mesh source.
    NavMeshBuildState* state = NavMeshBuildState::Create();
    RuntimeNavMeshBuilder::PrepareSources(*state, sources.data(), sources.size(), Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity,
        AABB(Vector3f(104.0f, 0.0f, 4.0f), Vector3f(2.0f, 5.0f, 2.0f)));
    ASSERT_EQ(1u, state->sources.size());
    const PreparedBuildSource& piece = state->sources[0];
    EXPECT_EQ(uint8_t(kBuildSourceMesh), piece.shape);
    ASSERT_NE(nullptr, piece.mesh);
    EXPECT_EQ(289u, piece.mesh->m_VertexData.GetVertexCount());
    EXPECT_FLOAT_EQ(8.0f, piece.meshBounds.m_Center.x);
    NavMeshBuildState::Destroy(state);
}

// Lightmap index shifts: an index at or above its threshold and at most 0xFFFD moves
// by its offset (16-bit), 0xFFFE and 0xFFFF stay; a loaded scene's terrains move all
// their indices up to 0xFFFD; terrains made at run time lose their lightmaps on reset.
TEST_F(TerrainDrawingTest, LightmapIndicesShiftByThresholdAndOffset)
{
    TerrainData& data = MakeData(33, 32.0f);
    Terrain& terrain = MakeTerrain(data);
    const struct
    {
        uint32_t packed;
        uint32_t shifted;
    } cases[] = {
        {0x00020005u, 0x00030009u}, // baked 5 >= 3: + 4; realtime 2 >= 1: + 1
        {0x00000002u, 0x00000002u}, // baked 2 below 3; realtime 0 below 1
        {0xFFFEFFFDu, 0xFFFE0001u}, // 0xFFFD + 4 wraps to 1; 0xFFFE stays
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
    {
        terrain.SetLightmapIndices(c.packed);
        manager.ShiftTerrainLightmapIndices(3, 4, 1, 1);
        EXPECT_EQ(c.shifted, terrain.GetLightmapIndices()) << std::hex << c.packed;
    }
    terrain.SetLightmapIndices(0x00010000u);
    dynamic_array<int32_t> scene(kMemTempAlloc);
    scene.push_back(terrain.GetInstanceID());
    scene.push_back(data.GetInstanceID());
    manager.OffsetLoadedTerrainLightmaps(scene, 2, 5);
    EXPECT_EQ(0x00060002u, terrain.GetLightmapIndices());
    manager.ResetTerrainLightmaps();
    EXPECT_EQ(0xFFFFFFFFu, terrain.GetLightmapIndices());
}

// "Terrain" made by the manager carries the data; the first active terrain is the
// first listed.
TEST_F(TerrainDrawingTest, TheManagerMakesTerrainGameObjects)
{
    TerrainData& data = MakeData(33, 32.0f);
    GameObject* made = manager.CreateTerrainGameObject(&data);
    ASSERT_NE(nullptr, made);
    objects.push_back(made);
    EXPECT_STREQ("Terrain", made->GetName());
    Terrain* terrain = made->QueryComponent<Terrain>();
    ASSERT_NE(nullptr, terrain);
    EXPECT_EQ(data.GetInstanceID(), terrain->GetTerrainDataID());
    EXPECT_EQ(terrain, manager.GetFirstActiveTerrain());
    ASSERT_NE(nullptr, terrain->GetSplatMaterialSet());
    EXPECT_EQ(terrain->GetSplatMaterialSet()->GetBaseMapMaterial(), manager.GetBaseMapMaterial(*terrain));
    EXPECT_FLOAT_EQ(32.0f, manager.GetHeightmapSize(data.GetHeightmap()).x);
}

// The terrain's property block reaches every queued patch of its sets (made before or
// after it was set), a shared block is copied rather than changed, and null drops it.
TEST_F(TerrainDrawingTest, ThePropertyBlockReachesEveryQueuedPatch)
{
    TerrainData& data = MakeData(33, 32.0f);
    Terrain& terrain = MakeTerrain(data);
    ShaderPropertySheet block(kMemTempAlloc);
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    block.SetVector(FastPropertyName("_Tint").index, tint);
    terrain.SetSplatMaterialPropertyBlock(&block);
    ShaderPropertySheet* held = terrain.GetSplatMaterialPropertySheet();
    ASSERT_NE(nullptr, held);
    manager.CullAllTerrains(Camera(kFarAbove), ~0u, kIntermediateDefaultSceneMask);
    ASSERT_GT(QueuedCount(), 0u);
    for (const SceneNode& node : Queued()->nodes)
        EXPECT_EQ(held, static_cast<QuadTreeNodeRenderer*>(node.renderer)->GetRendererData().customProperties);
    // The queued patches share it: a new block goes into a new sheet.
    terrain.SetSplatMaterialPropertyBlock(&block);
    EXPECT_NE(held, terrain.GetSplatMaterialPropertySheet());
    GetIntermediateRendererManager()->ClearList(kCameraID);
    ShaderPropertySheet copy(kMemTempAlloc);
    terrain.GetSplatMaterialPropertyBlock(copy);
    EXPECT_TRUE(copy.HasProperty(FastPropertyName("_Tint").index));
    terrain.SetSplatMaterialPropertyBlock(nullptr);
    EXPECT_EQ(nullptr, terrain.GetSplatMaterialPropertySheet());
    terrain.GetSplatMaterialPropertyBlock(copy);
    EXPECT_FALSE(copy.HasProperty(FastPropertyName("_Tint").index));
}

// Delayed height edits leave stale errors until they are applied; the quad mesh is
// the unit square in x and z.
TEST_F(TerrainDrawingTest, DelayedHeightsApplyAndTheQuadMeshIsAUnitSquare)
{
    TerrainData& data = MakeData(33, 32.0f);
    Terrain& terrain = MakeTerrain(data);
    // A tree standing on the edited sample is re-seated once the edit is applied.
    TreeInstanceStore& trees = data.GetTreeInstanceStore();
    trees.m_TreePrototypes.resize_initialized(1);
    trees.m_TreeInstances.resize_initialized(1);
    trees.m_TreeInstances[0].position = Vector3f(5.0f / 32.0f, 0.0f, 5.0f / 32.0f);
    const float high = 0.5f;
    data.GetHeightmap().SetHeights(5, 5, 1, 1, &high, true);
    const int32_t root = data.GetHeightmap().GetPatchIndex(0, 0, data.GetHeightmap().GetLevels());
    EXPECT_GT(data.GetHeightmap().GetPrecomputedErrors()[size_t(root)], std::numeric_limits<float>::max());
    EXPECT_EQ(0.0f, trees.m_TreeInstances[0].position.y);
    terrain.ApplyDelayedHeightmapModification();
    EXPECT_LT(data.GetHeightmap().GetPrecomputedErrors()[size_t(root)], 1.0f);
    EXPECT_NEAR(0.5f, trees.m_TreeInstances[0].position.y, 1e-3f);
    Mesh* quad = terrain.GetQuadMesh();
    ASSERT_NE(nullptr, quad);
    EXPECT_EQ(quad, terrain.GetQuadMesh());
    EXPECT_EQ(4u, quad->GetVertexCount());
    EXPECT_EQ(61u, quad->GetHideFlags());
}

// What realtime GI draws a terrain with: the terrain's own unit quad (the lightmap UVs of
// a terrain are its normalised position, the quad's first UV set over the whole terrain;
// the META and UV layout passes place vertices by those UVs alone), with the terrain's
// base-map material and its property block. A quad with or without data; nothing for
// another object.
TEST_F(TerrainDrawingTest, RealtimeGIDrawsTheTerrainsUnitQuad)
{
    for (int32_t resolution : {129, 33})
    {
        TerrainData& data = MakeData(resolution, 32.0f);
        Terrain& terrain = MakeTerrain(data);
        Mesh* mesh = manager.GetGIMesh(&terrain);
        ASSERT_NE(nullptr, mesh) << resolution;
        EXPECT_EQ(terrain.GetQuadMesh(), mesh) << resolution;
        EXPECT_EQ(mesh, manager.GetGIMesh(&terrain)) << "made once";
        ASSERT_EQ(4u, mesh->GetVertexCount()) << resolution;
        std::vector<Vector3f> positions(4);
        mesh->GetVertices(positions.data());
        std::vector<float> uvs(8);
        mesh->GetUVs(0, uvs.data(), 2);
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(Vector3f(corners[i][0], 0.0f, corners[i][1]), positions[size_t(i)]) << i;
            EXPECT_EQ(corners[i][0], uvs[size_t(2 * i)]) << i;
            EXPECT_EQ(corners[i][1], uvs[size_t(2 * i + 1)]) << i;
        }
        EXPECT_EQ(12u, mesh->GetSharedMeshData().m_IndexBuffer.size()) << "two triangles of 16-bit indices";
        EXPECT_TRUE(manager.IsTerrain(&terrain));
        EXPECT_EQ(manager.GetBaseMapMaterial(terrain), manager.GetGIMaterial(&terrain));
        EXPECT_EQ(terrain.GetSplatMaterialPropertySheet(), manager.GetTerrainCustomProperties(&terrain));
    }
    EXPECT_STREQ("_MainTex", manager.GetGIMainTexName());
    EXPECT_EQ(manager.GetGIMainTexName(), FastPropertyName::GetNameOf(manager.GetBaseMapTextureName())) << "the module's own answer";
    Terrain& bare = MakeTerrain(MakeData(17, 32.0f));
    bare.SetTerrainData(0);
    EXPECT_EQ(bare.GetQuadMesh(), manager.GetGIMesh(&bare));
    EXPECT_FALSE(manager.IsTerrain(bare.GetGameObjectPtr()));
    EXPECT_EQ(nullptr, manager.GetGIMesh(bare.GetGameObjectPtr()));
    EXPECT_EQ(nullptr, manager.GetGIMaterial(bare.GetGameObjectPtr()));
}

namespace
{
// The pass leaves a terrain's near mesh trees to the camera's culling; seen from far
// away they are billboards and no tree node is handed over.
TEST_F(TerrainDrawingTest, NearMeshTreesReachTheCamerasCulling)
{
    TerrainData& data = MakeData(33, 32.0f);
    Mesh* mesh = NewTestObject<Mesh>();
    assets.push_back(mesh);
    const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
    mesh->SetVertices(corners, 2);
    mesh->RecalculateBounds();
    TreeInstanceStore& store = data.GetTreeInstanceStore();
    store.m_Prepared.emplace_back();
    store.m_Prepared.back().m_Kind = 1;
    store.m_Prepared.back().m_Mesh = mesh->GetInstanceID();
    store.m_Prepared.back().m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
    for (float x : {0.25f, 0.75f})
    {
        TreeInstance instance;
        instance.position = Vector3f(x, 0.0f, 0.5f);
        instance.widthScale = instance.heightScale = 1.0f;
        store.m_TreeInstances.push_back(instance);
    }
    MakeTerrain(data);
    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    TreeCullInput input;
    const SceneNodeSpan near = CollectTrees(parameters, input);
    ASSERT_EQ(2u, near.count);
    ASSERT_NE(nullptr, near.nodes);
    EXPECT_NEAR(8.0f, near.bounds[0].m_Center.x, 1e-4f);
    EXPECT_NEAR(24.0f, near.bounds[1].m_Center.x, 1e-4f);

    parameters = Camera(Vector3f(16.0f, 5.0f, 2000.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    EXPECT_EQ(0u, CollectTrees(parameters, input).count);
}
} // namespace

namespace
{
// A 32-unit terrain data with one mesh tree (a 2 x 4 x 2 box) at its centre.
struct TreeDrawingTest : TerrainDrawingTest
{
    TerrainData& MakeDataWithOneMeshTree()
    {
        TerrainData& data = MakeData(33, 32.0f);
        Mesh* mesh = NewTestObject<Mesh>();
        assets.push_back(mesh);
        const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
        mesh->SetVertices(corners, 2);
        mesh->RecalculateBounds();
        TreeInstanceStore& store = data.GetTreeInstanceStore();
        store.m_Prepared.emplace_back();
        store.m_Prepared.back().m_Kind = 1;
        store.m_Prepared.back().m_Mesh = mesh->GetInstanceID();
        store.m_Prepared.back().m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
        TreeInstance instance;
        instance.position = Vector3f(0.5f, 0.0f, 0.5f);
        instance.widthScale = instance.heightScale = 1.0f;
        store.m_TreeInstances.push_back(instance);
        return data;
    }
};

// Each cull's tree nodes are its own: a second camera culling in between (a reflection
// camera rendered from the first one's culling, or a pipeline culling two cameras before
// it draws the first one's shadows) leaves the first camera's nodes as they were.
TEST_F(TreeDrawingTest, ASecondCullLeavesTheFirstCamerasTreeNodes)
{
    Terrain& near = MakeTerrain(MakeDataWithOneMeshTree());
    TerrainData& crowded = MakeDataWithOneMeshTree();
    for (float x : {0.25f, 0.75f})
    {
        TreeInstance instance = crowded.GetTreeInstanceStore().m_TreeInstances[0];
        instance.position = Vector3f(x, 0.0f, 0.25f);
        crowded.GetTreeInstanceStore().m_TreeInstances.push_back(instance);
    }
    Terrain& other = MakeTerrain(crowded);
    other.GetGameObjectPtr()->SetLayer(1);
    near.GetGameObjectPtr()->SetLayer(0);

    const auto cull = [&](uint32_t layerMask, TreeCullInput& input) {
        GameObject* eye = CreateGameObjectWithComponents("Eye", "Transform", nullptr);
        objects.push_back(eye);
        ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f), layerMask);
        parameters.cameraReference.instanceID = eye->GetInstanceID();
        parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
        manager.CullAllTerrains(parameters, layerMask, kIntermediateDefaultSceneMask);
        return CollectTrees(parameters, input);
    };
    TreeCullInput first, second;
    const SceneNodeSpan a = cull(1u << 0, first);
    ASSERT_EQ(1u, a.count);
    const RendererBase* tree = a.nodes[0].renderer;
    const Vector3f centre = a.bounds[0].m_Center;
    EXPECT_NEAR(16.0f, centre.x, 1e-4f);

    const SceneNodeSpan b = cull(1u << 1, second);
    ASSERT_EQ(3u, b.count);
    EXPECT_EQ(1u, a.count);
    EXPECT_EQ(tree, a.nodes[0].renderer);
    EXPECT_EQ(centre.x, a.bounds[0].m_Center.x);
    EXPECT_EQ(centre.z, a.bounds[0].m_Center.z);
    for (uint64_t i = 0; i < b.count; ++i)
        EXPECT_NE(tree, b.nodes[i].renderer) << i;
}

// A camera's LOD table gets the tree LOD managers of the terrains that draw trees for
// that camera, each at its own index; another camera's, a terrain that has stopped
// drawing trees and a camera without sets add nothing, and entry 0 stays the caller's.
TEST_F(TreeDrawingTest, ACameraRegistersOnlyItsOwnTreeLODManagers)
{
    Terrain& drawing = MakeTerrain(MakeDataWithOneMeshTree());
    Terrain& stopped = MakeTerrain(MakeDataWithOneMeshTree());
    Terrain& elsewhere = MakeTerrain(MakeDataWithOneMeshTree());
    elsewhere.GetGameObjectPtr()->SetLayer(1);
    GameObject* eye = CreateGameObjectWithComponents("Eye", "Transform", nullptr);
    GameObject* otherEye = CreateGameObjectWithComponents("OtherEye", "Transform", nullptr);
    objects.push_back(eye);
    objects.push_back(otherEye);
    const auto cull = [&](GameObject* camera, uint32_t layers) {
        ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f), layers);
        parameters.cameraReference.instanceID = camera->GetInstanceID();
        parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
        manager.CullAllTerrains(parameters, layers, kIntermediateDefaultSceneMask);
    };
    cull(eye, 1u << 0);
    cull(otherEye, 1u << 1);
    stopped.m_DrawTreesAndFoliage = false;
    const auto managerOf = [](Terrain& terrain) -> LODGroupManager* {
        return terrain.GetCameraRenderers().empty() ? nullptr : &terrain.GetCameraRenderers()[0].m_TreeRenderer->GetLODManager();
    };
    ASSERT_NE(nullptr, managerOf(drawing));
    ASSERT_NE(nullptr, managerOf(stopped));
    ASSERT_NE(nullptr, managerOf(elsewhere));
    LODGroupManager* global = GetLODGroupManagerPtr();

    dynamic_array<LODGroupManager*> table(kMemTempAlloc);
    table.push_back(global);
    manager.RegisterTreeLODManagers(1u << 0, eye->GetInstanceID(), table);
    LODGroupManager* own = managerOf(drawing);
    ASSERT_GT(own->GetManagerID(), 0);
    ASSERT_GT(table.size(), size_t(own->GetManagerID()));
    EXPECT_EQ(global, table[0]);
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_EQ(i == size_t(own->GetManagerID()) ? own : nullptr, table[i]) << i;

    // A camera that drew none of them: nothing is added.
    dynamic_array<LODGroupManager*> none(kMemTempAlloc);
    none.push_back(global);
    GameObject* stranger = CreateGameObjectWithComponents("Stranger", "Transform", nullptr);
    objects.push_back(stranger);
    manager.RegisterTreeLODManagers(~0u, stranger->GetInstanceID(), none);
    ASSERT_EQ(1u, none.size());
    EXPECT_EQ(global, none[0]);
}

// Trees are queued only when the render flags hold bit 1, trees and foliage are drawn
// and the tree distance, as a double, passes 0.001 (the float 0.001 does).
TEST_F(TreeDrawingTest, TreesNeedTheirFlagFoliageAndADistance)
{
    Terrain& terrain = MakeTerrain(MakeDataWithOneMeshTree());
    const struct
    {
        int32_t flags;
        bool foliage;
        float distance;
        uint64_t nodes;
    } cases[] = {
        {7, true, 5000.0f, 1}, {7, true, 0.001f, 1}, {5, true, 5000.0f, 0}, {7, false, 5000.0f, 0}, {7, true, 0.0f, 0}, {2, true, 5000.0f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.foliage << " " << c.distance);
        terrain.m_EditorRenderFlags = c.flags;
        terrain.m_DrawTreesAndFoliage = c.foliage;
        terrain.m_TreeDistance = c.distance;
        // The tree stands 0.0005 from the camera's position across the ground.
        ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 0.0f, 16.0005f));
        parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
        manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
        TreeCullInput input;
        EXPECT_EQ(c.nodes, CollectTrees(parameters, input).count);
    }
}

// The tree pass is lit by the directional lights whose culling mask holds the terrain's
// layer, in the light manager's order: a point light and a directional light culling
// the layer away are left out, and the unused slots stay zero.
TEST_F(TreeDrawingTest, TreesAreLitByTheDirectionalLightsOfTheirLayer)
{
    MakeTerrain(MakeDataWithOneMeshTree());

    const bool ownLightManager = GetLightManagerPtr() == nullptr;
    if (ownLightManager)
        CreateLightManager();
    const bool ownPassContext = GetDefaultPassContextPtr() == nullptr;
    if (ownPassContext)
        CreateGlobalShaderPassContext();
    struct LightCase
    {
        int32_t type;
        uint32_t cullingMask;
        ColorRGBA color;
    };
    const LightCase lightCases[] = {
        {kLightDirectional, ~0u, ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f)},
        {kLightDirectional, ~1u, ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f)}, // culls layer 0 away
        {2, ~0u, ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f)}, // a point light
        {kLightDirectional, 1u, ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f)},
    };
    std::vector<GameObject*> lights;
    for (const LightCase& lightCase : lightCases)
    {
        GameObject* object = CreateGameObjectWithComponents("TreeLight", "Transform", "Light", nullptr);
        Light* light = object->QueryComponent<Light>();
        light->SetType(lightCase.type);
        light->SetCullingMask(lightCase.cullingMask);
        light->SetColor(lightCase.color);
        // Pointing down: the direction towards the light is up.
        object->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        lights.push_back(object);
    }
    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);

    const ShaderPropertySheet& globals = GetDefaultPassContextPtr()->properties;
    const int32_t colorIndex = globals.FindProperty(FastPropertyName("_TerrainTreeLightColors").index, kShaderPropVector);
    const int32_t directionIndex = globals.FindProperty(FastPropertyName("_TerrainTreeLightDirections").index, kShaderPropVector);
    ASSERT_GE(colorIndex, 0);
    ASSERT_GE(directionIndex, 0);
    float colors[16], directions[16];
    std::memcpy(colors, globals.GetValue(colorIndex), sizeof(colors));
    std::memcpy(directions, globals.GetValue(directionIndex), sizeof(directions));
    const float expectedColors[16] = {1.0f, 0.5f, 0.25f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(expectedColors[i], colors[i]) << i;
    for (int32_t light = 0; light < 2; ++light)
    {
        EXPECT_NEAR(0.0f, directions[4 * light], 1e-5f);
        EXPECT_NEAR(1.0f, directions[4 * light + 1], 1e-5f);
        EXPECT_NEAR(0.0f, directions[4 * light + 2], 1e-5f);
    }
    for (GameObject* object : lights)
        DestroyGameObjectHierarchy(*object);
    if (ownPassContext)
        DestroyGlobalShaderPassContext();
    if (ownLightManager)
        DestroyLightManager();
}
} // namespace

namespace
{
// A camera's cull of the trees the terrain pass left to it gives each visible SpeedTree
// renderer its wind: the manager's after-culling callback. A cull of other nodes
// touches nothing.
TEST_F(TreeDrawingTest, TheCamerasCullGivesTheVisibleTreesTheirWind)
{
    auto* asset = static_cast<SpeedTreeWindAsset*>(
        Object::Produce(&SpeedTreeWindAsset::s_TypeRecord, &SpeedTreeWindAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    asset->Reset();
    asset->Awake(kAwakeDefault);
    assets.push_back(asset);
    objects.push_back(CreateGameObjectWithComponents("Wind", "Transform", "WindZone", nullptr));
    Material* material = Material::CreateMaterial(nullptr, 0);
    assets.push_back(material);
    material->GetSavedProperties().floats[GetWindQualityPropertyName()] = 2.0f;
    Mesh* mesh = NewTestObject<Mesh>();
    assets.push_back(mesh);
    const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
    mesh->SetVertices(corners, 2);
    mesh->RecalculateBounds();
    // A one-level LOD group whose renderer carries a Tree with the wind asset.
    GameObject* root = CreateGameObjectWithComponents("LODTree", "Transform", "LODGroup", nullptr);
    objects.push_back(root);
    GameObject* level = CreateGameObjectWithComponents("Level", "Transform", "MeshFilter", "MeshRenderer", "Tree", nullptr);
    level->GetTransformPtr()->SetParent(root->GetTransformPtr());
    level->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
    MeshRenderer& source = *level->QueryComponent<MeshRenderer>();
    source.SetMaterialCount(1);
    source.SetMaterialPPtrAt(material->GetInstanceID(), 0);
    level->QueryComponent<Tree>()->SetSpeedTreeWindAssetID(asset->GetInstanceID());
    LOD lods[1];
    lods[0].screenRelativeHeight = 0.01f;
    lods[0].renderers.emplace_back().instanceID = source.GetInstanceID();
    root->QueryComponent<LODGroup>()->SetLODs(lods, 1);

    TerrainData& data = MakeData(33, 32.0f);
    TreeInstanceStore& store = data.GetTreeInstanceStore();
    PreparedTreePrototype& prototype = store.m_Prepared.emplace_back();
    prototype.m_Kind = 2;
    prototype.m_LODGroup = root->QueryComponent<LODGroup>()->GetInstanceID();
    prototype.m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
    TreeInstance instance;
    instance.position = Vector3f(0.5f, 0.0f, 0.5f);
    instance.widthScale = instance.heightScale = 1.0f;
    store.m_TreeInstances.push_back(instance);
    MakeTerrain(data);

    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    TreeCullInput input;
    const SceneNodeSpan trees = CollectTrees(parameters, input);
    const AABB* bounds = trees.bounds;
    const SceneNode* nodes = trees.nodes;
    ASSERT_EQ(1u, trees.count);
    auto* tree = static_cast<TreeIntermediateRenderer*>(nodes[0].renderer);
    ASSERT_EQ(TreeIntermediateRenderer::kLODTreeMesh, tree->GetKind());
    auto& lodTree = *static_cast<LODTreeMeshRenderer*>(tree);
    ASSERT_FALSE(lodTree.IsWindValid());

    int32_t visibleIndex = 0;
    auto cull = [&](const SceneNode* culled, uint64_t culledCount) {
        CullResults results;
        results.sceneCullingParameters.sources[kCullSourceTerrain] = SceneNodeSpan{bounds, culled, culledCount};
        results.visibleLists[kCullSourceTerrain].indices = &visibleIndex;
        results.visibleLists[kCullSourceTerrain].count = 1;
        CallAfterCullingCallbacks(results);
        // The list is the test's own.
        results.visibleLists[kCullSourceTerrain] = IndexList{};
    };
    // Nodes the pass did not leave: nothing.
    const SceneNode copy = nodes[0];
    cull(&copy, 1);
    EXPECT_FALSE(lodTree.IsWindValid());
    EXPECT_EQ(nullptr, lodTree.GetCustomProperties());

    cull(nodes, trees.count);
    EXPECT_TRUE(lodTree.IsWindValid());
    EXPECT_NE(nullptr, lodTree.GetCustomProperties());
}
} // namespace

namespace
{
// The terrain's tree LOD bias multiplier reaches every tree renderer, those made later
// too, and each pass scales the global LOD bias by it for the trees' own LOD manager,
// whose maximum level and cross-fade follow the global manager unchanged.
TEST_F(TreeDrawingTest, TheTreeLODBiasMultiplierScalesTheGlobalBias)
{
    LODGroupManager* global = GetLODGroupManagerPtr();
    ASSERT_NE(nullptr, global);
    Terrain& terrain = MakeTerrain(MakeDataWithOneMeshTree());
    terrain.SetTreeLODBiasMultiplier(2.0f);
    const float bias = global->lodBias;
    const int32_t maximumLevel = global->maximumLODLevel;
    global->lodBias = 1.5f;
    global->maximumLODLevel = 1;
    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
    TreeLayerRenderer* trees = terrain.GetCameraRenderers()[0].m_TreeRenderer;
    ASSERT_NE(nullptr, trees);
    EXPECT_EQ(2.0f, trees->GetLODBiasMultiplier());
    EXPECT_FLOAT_EQ(3.0f, trees->GetLODManager().lodBias);
    EXPECT_EQ(1, trees->GetLODManager().maximumLODLevel);
    EXPECT_EQ(global->crossFadeAnimationDuration, trees->GetLODManager().crossFadeAnimationDuration);

    terrain.SetTreeLODBiasMultiplier(0.5f);
    EXPECT_EQ(0.5f, trees->GetLODBiasMultiplier());
    // The pass may make the set again (its camera is no live Camera): the new tree
    // renderer takes the multiplier too.
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
    trees = terrain.GetCameraRenderers()[0].m_TreeRenderer;
    ASSERT_NE(nullptr, trees);
    EXPECT_EQ(0.5f, trees->GetLODBiasMultiplier());
    EXPECT_FLOAT_EQ(0.75f, trees->GetLODManager().lodBias);
    global->lodBias = bias;
    global->maximumLODLevel = maximumLevel;
}
} // namespace

namespace
{
// Overwriting one instance through the store reaches the terrain's tree renderers at
// once: a width scale of 0 disables the tree's node without a rebuild.
TEST_F(TreeDrawingTest, AnOverwrittenInstanceUpdatesTheTreeRenderers)
{
    TerrainData& data = MakeDataWithOneMeshTree();
    Terrain& terrain = MakeTerrain(data);
    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
    const TreeLayerRenderer* trees = terrain.GetCameraRenderers()[0].m_TreeRenderer;
    ASSERT_NE(nullptr, trees);
    ASSERT_EQ(1u, trees->GetInstanceMap().size());
    const size_t node = size_t(trees->GetInstanceMap()[0]);
    ASSERT_LT(node, trees->GetMeshTreeNodes().size());
    EXPECT_FALSE(trees->IsMeshTreeDisabled(node));

    TreeInstanceStore& store = data.GetTreeInstanceStore();
    TreeInstance changed = store.m_TreeInstances[0];
    changed.widthScale = 0.0f;
    store.SetTreeInstance(0, changed);
    EXPECT_TRUE(trees->IsMeshTreeDisabled(node));
    EXPECT_EQ(trees, terrain.GetCameraRenderers()[0].m_TreeRenderer);
}
} // namespace

namespace
{
// Trees baked into light probes take the scene's probe set under the terrain's hash:
// the first instances of the set's size use its probes one by one; without baking, or
// for a hash no set has, no tree has a fixed probe.
TEST_F(TreeDrawingTest, BakedTreesUseTheScenesProbeSetOfTheTerrainsHash)
{
    Object* previousSettings = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
    auto* settings = NewTestObject<LightmapSettings>();
    assets.push_back(settings);
    GetManagerContext().SetManager(kManagerLightmapSettings, settings);
    auto* probes = NewTestObject<LightProbes>();
    assets.push_back(probes);
    const Hash128 hash(0x1234u, 0x5678u);
    ProbeSetIndex set;
    set.m_Hash = hash;
    set.m_Offset = 5;
    set.m_Size = 10;
    probes->GetWritableData().m_ProbeSets.push_back(set);
    probes->GetWritableData().m_NonTetrahedralizedProbeSetIndexMap.push_back({hash, 0});
    settings->SetLightProbes(probes);

    Terrain& terrain = MakeTerrain(MakeDataWithOneMeshTree());
    terrain.m_ExplicitProbeSetHash = hash;
    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    struct Case
    {
        bool bake;
        Hash128 hash;
        bool fixed;
        int32_t probe;
    };
    for (const Case& c : {Case{true, hash, true, 5}, Case{false, hash, false, -1}, Case{true, Hash128(1u, 2u), false, -1}})
    {
        terrain.m_BakeLightProbesForTrees = c.bake;
        terrain.m_ExplicitProbeSetHash = c.hash;
        manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
        ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
        const TreeLayerRenderer* trees = terrain.GetCameraRenderers()[0].m_TreeRenderer;
        ASSERT_NE(nullptr, trees);
        ASSERT_EQ(1u, trees->GetMeshTreeNodes().size());
        const RendererBase& tree = *trees->GetMeshTreeNodes()[0].renderer;
        EXPECT_EQ(c.fixed, tree.GetFixedLightProbe()) << c.bake;
        EXPECT_EQ(c.probe, tree.GetLightProbeHint()) << c.bake;
    }
    GetManagerContext().SetManager(kManagerLightmapSettings, previousSettings);
}
} // namespace

namespace
{
// Trees added and removed through the terrain reach its renderer sets at once: the
// first tree makes a set's tree renderer anew (with the LOD bias multiplier), later ones
// join the existing renderer, a refused one changes nothing, and a removal rebuilds.
TEST_F(TreeDrawingTest, AddedAndRemovedTreesReachTheSetsAtOnce)
{
    TerrainData& data = MakeDataWithOneMeshTree();
    TreeInstanceStore& store = data.GetTreeInstanceStore();
    store.m_TreePrototypes.resize_initialized(1);
    const TreeInstance first = store.m_TreeInstances[0];
    store.m_TreeInstances.clear();
    Terrain& terrain = MakeTerrain(data);
    terrain.SetTreeLODBiasMultiplier(2.0f);
    // A live object as the camera: its set survives the passes.
    GameObject* eye = CreateGameObjectWithComponents("Eye", "Transform", nullptr);
    objects.push_back(eye);
    ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    parameters.cameraReference.instanceID = eye->GetInstanceID();
    parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
    ASSERT_NE(nullptr, terrain.GetCameraRenderers()[0].m_TreeRenderer);

    ASSERT_TRUE(terrain.AddTreeInstance(first));
    TreeLayerRenderer* trees = terrain.GetCameraRenderers()[0].m_TreeRenderer;
    ASSERT_NE(nullptr, trees);
    EXPECT_FALSE(trees->IsInert());
    EXPECT_EQ(2.0f, trees->GetLODBiasMultiplier());
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    ASSERT_EQ(trees, terrain.GetCameraRenderers()[0].m_TreeRenderer);
    EXPECT_EQ(1u, trees->GetInstanceMap().size());

    TreeInstance second = first;
    second.position = Vector3f(0.25f, 0.0f, 0.25f);
    ASSERT_TRUE(terrain.AddTreeInstance(second));
    EXPECT_EQ(trees, terrain.GetCameraRenderers()[0].m_TreeRenderer);
    EXPECT_EQ(2u, trees->GetInstanceMap().size());
    {
        LogCapture log;
        TreeInstance invalid = first;
        invalid.index = 3;
        EXPECT_FALSE(terrain.AddTreeInstance(invalid));
        EXPECT_EQ(1, log.Count("Cannot add tree instance: invalid prototype index 3"));
    }
    EXPECT_EQ(2u, store.m_TreeInstances.size());
    EXPECT_EQ(2u, trees->GetInstanceMap().size());

    EXPECT_EQ(0, terrain.RemoveTrees(Vector2f(0.9f, 0.9f), -1, 0.05f));
    EXPECT_EQ(1, terrain.RemoveTrees(Vector2f(0.25f, 0.25f), 0, 0.05f));
    EXPECT_EQ(trees, terrain.GetCameraRenderers()[0].m_TreeRenderer);
    manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
    EXPECT_EQ(1u, trees->GetInstanceMap().size());

    // Without data nothing is added or removed.
    terrain.SetTerrainData(0);
    EXPECT_FALSE(terrain.AddTreeInstance(first));
    EXPECT_EQ(0, terrain.RemoveTrees(Vector2f(0.5f, 0.5f), -1, 1.0f));
    EXPECT_EQ(1u, store.m_TreeInstances.size());
}
} // namespace

namespace
{
// An XR device whose active state the test switches, installed for its lifetime.
class SwitchedXRDevice final : public VRDeviceModuleInterface
{
public:
    explicit SwitchedXRDevice(bool active) : active(active) { SetVRDeviceModule(this); }
    ~SwitchedXRDevice() override { SetVRDeviceModule(nullptr); }
    SwitchedXRDevice(const SwitchedXRDevice&) = delete;
    SwitchedXRDevice& operator=(const SwitchedXRDevice&) = delete;
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return active; }
    bool IsStereoEnabled() override { return false; }

    bool active;
};

// A set gets its tree renderer when it is made, plain or camera-facing by the XR state of
// that moment, even while the data holds no trees yet; trees that arrive later, with the
// device switched, are drawn by that same renderer.
TEST_F(TreeDrawingTest, ASetKeepsTheTreeRendererKindItWasMadeWith)
{
    const struct
    {
        bool activeWhenMade;
        bool activeWhenTreesCome;
    } cases[] = {{false, true}, {true, false}, {false, false}, {true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.activeWhenMade << " " << c.activeWhenTreesCome);
        SwitchedXRDevice device(c.activeWhenMade);
        TerrainData& data = MakeDataWithOneMeshTree();
        TreeInstanceStore& store = data.GetTreeInstanceStore();
        store.m_TreePrototypes.resize_initialized(1);
        const TreeInstance tree = store.m_TreeInstances[0];
        store.m_TreeInstances.clear();
        Terrain& terrain = MakeTerrain(data);
        GameObject* eye = CreateGameObjectWithComponents("Eye", "Transform", nullptr);
        objects.push_back(eye);
        ScriptableCullingParameters parameters = Camera(Vector3f(16.0f, 5.0f, 16.0f));
        parameters.cameraReference.instanceID = eye->GetInstanceID();
        parameters.worldToClip.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
        manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
        ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
        const TreeLayerRenderer* made = terrain.GetCameraRenderers()[0].m_TreeRenderer;
        ASSERT_NE(nullptr, made);
        EXPECT_EQ(c.activeWhenMade, dynamic_cast<const CameraFacingTreeLayerRenderer*>(made) != nullptr);

        device.active = c.activeWhenTreesCome;
        store.m_TreeInstances.push_back(tree);
        store.OnTreeInstancesReplaced();
        manager.CullAllTerrains(parameters, ~0u, kIntermediateDefaultSceneMask);
        ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
        EXPECT_EQ(made, terrain.GetCameraRenderers()[0].m_TreeRenderer);
        EXPECT_EQ(1u, made->GetInstanceMap().size());
        terrain.Flush();
    }
}
} // namespace

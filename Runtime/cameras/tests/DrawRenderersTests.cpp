#include "Runtime/cameras/DrawRenderersJob.h"

#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint32_t> s_DrawnNodes;

void RecordDraw(const RenderNodeQueue&, uint32_t node, uint32_t, int32_t)
{
    s_DrawnNodes.push_back(node);
}

void RecordBatch(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext&, uint32_t channels)
{
    for (uint32_t i = 0; i < count; ++i)
        RecordDraw(queue, items[i].nodeIndex, channels, int32_t(items[i].subsetIndex));
}

int32_t Tag(const char* name)
{
    return GetShaderTagID(EngineString(name));
}

// One subshader: a "ForwardBase" pass, a pass without a light mode and a
// "ShadowCaster" pass.
Shader* BuildPassShader(const char* renderType = nullptr)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = "Test/Passes";
    SerializedSubShader sub;
    for (const char* lightMode : {"ForwardBase", "", "ShadowCaster"})
    {
        SerializedPass pass;
        for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
        {
            pass.m_ProgramMask |= 1u << stage;
            SerializedSubProgram program;
            const uint8_t code[] = {'c', 'o', 'd', 'e'};
            program.m_ProgramCode.assign(code, code + sizeof(code));
            program.m_Channels.m_SourceMap = 0xFF;
            pass.m_Programs[stage].m_SubPrograms.push_back(program);
        }
        if (lightMode[0] != 0)
            pass.m_State.m_Tags.tags[Tag("LightMode")] = Tag(lightMode);
        sub.m_Passes.push_back(pass);
    }
    if (renderType != nullptr)
        sub.m_Tags.tags[Tag("RenderType")] = Tag(renderType);
    form.m_SubShaders.push_back(sub);
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

// A camera at (0, 1, -10) looking along +z and renderers ahead of it.
class DrawRenderersTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_DrawnNodes.clear();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        shader = BuildPassShader();
        material = NewTestObject<Material>();
        material->SetShader(shader);
        mesh = NewTestObject<Mesh>();
        const Vector3f positions[3] = {Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0, 0.5f, 0.5f)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        GameObject* eye = Add("camera", Vector3f(0, 1, -10));
        camera = static_cast<Camera*>(AddComponent(*eye, &Camera::s_TypeRecord, nullptr, nullptr));
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        DestroyObjectImmediate(mesh);
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    GameObject* Add(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        return gameObject;
    }
    MeshRenderer* AddRenderer(const Vector3f& position, int32_t layer = 0)
    {
        GameObject* gameObject = Add("renderer", position);
        gameObject->SetLayer(layer);
        auto* filter = static_cast<MeshFilter*>(AddComponent(*gameObject, &MeshFilter::s_TypeRecord, nullptr, nullptr));
        filter->SetSharedMesh(mesh);
        auto* renderer = static_cast<MeshRenderer*>(AddComponent(*gameObject, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
        return renderer;
    }
    // A cull of the camera whose nodes record their draws.
    CullResults* Cull()
    {
        ScriptableCullingParameters parameters{};
        EXPECT_TRUE(camera->GetCullingParameters(false, parameters));
        CullResults* results = CullResults::Cull(context, parameters);
        EXPECT_NE(nullptr, results);
        if (results == nullptr)
            return nullptr;
        context.AddCullResults(results);
        RenderNodeQueue& nodes = results->GetSharedRenderData()->nodes;
        for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
        {
            nodes.GetNode(i).drawCallback = RecordDraw;
            nodes.GetNode(i).drawBatchCallback = RecordBatch;
        }
        return results;
    }
    static DrawRenderersCommand Command(CullResults* results, uint32_t sortFlags, std::vector<const char*> passes = {"ForwardBase"})
    {
        DrawRenderersCommand command{};
        command.cullResults = results;
        for (int32_t& name : command.settings.shaderPassNames)
            name = -1;
        for (size_t i = 0; i < passes.size(); ++i)
            command.settings.shaderPassNames[i] = Tag(passes[i]);
        command.settings.sorting.flags = int32_t(sortFlags);
        command.settings.sorting.cameraPosition = Vector3f(0, 1, -10);
        command.filter.renderQueueMin = 0;
        command.filter.renderQueueMax = 5000;
        command.filter.layerMask = -1;
        return command;
    }
    // The rendererInstanceId of each item's node, in item order.
    static std::vector<int32_t> ItemRenderers(const CullResults& results, const dynamic_array<DrawItem>& items)
    {
        std::vector<int32_t> out;
        const RenderNodeQueue& nodes = results.sharedRenderData->nodes;
        for (const DrawItem& item : items)
            out.push_back(nodes.GetNode(item.nodeIndex).rendererInstanceId);
        return out;
    }

    NullGfxDevice device;
    ScriptableRenderContext context;
    Shader* shader = nullptr;
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    Camera* camera = nullptr;
    std::vector<GameObject*> m_Objects;
    bool m_OwnsPassContext = false;
};
} // namespace

// Without worker threads a draw is still cut into one range (it would otherwise be
// divided by zero jobs and drawn by none); with workers about 256 nodes a range, at most
// one per worker and 16; the items go evenly over the ranges.
TEST(DrawRenderersRanges, EstimateAndSplit)
{
    struct Estimate
    {
        size_t nodes;
        size_t workers;
        int32_t ranges;
    };
    for (const Estimate e : {Estimate{1000, 0, 1}, Estimate{1000, 8, 4}, Estimate{1, 8, 1}, Estimate{100000, 32, 16}, Estimate{5000, 3, 3}})
        EXPECT_EQ(e.ranges, EstimateDrawRanges(e.nodes, e.workers)) << e.nodes << " nodes, " << e.workers << " workers";
    JobRange ranges[DrawRenderersJob::kMaxRanges];
    ASSERT_EQ(4, SplitDrawItems(100, 4, ranges));
    EXPECT_EQ(75u, ranges[3].startIndex);
    EXPECT_EQ(25u, ranges[3].count);
    // Fewer ranges than jobs when the items run out.
    ASSERT_EQ(3, SplitDrawItems(5, 4, ranges));
    EXPECT_EQ(4u, ranges[2].startIndex);
    EXPECT_EQ(1u, ranges[2].count);
}

// Which items a draw builds: the named passes that exist (a pass without a light mode
// answers to "SRPDefaultUnlit"), within the layer mask and the inclusive queue range;
// nothing without pass names or with the override's "no pass" index.
TEST_F(DrawRenderersTest, TheFilterChoosesNodesAndPasses)
{
    MeshRenderer* near = AddRenderer(Vector3f(0, 1, 0));
    AddRenderer(Vector3f(0, 1, 5), 3);
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    const RenderNodeQueue& nodes = results->sharedRenderData->nodes;
    ASSERT_EQ(2u, nodes.GetNodeCount());
    struct Case
    {
        const char* what;
        std::vector<const char*> passes;
        int32_t layerMask;
        int32_t queueMin;
        int32_t queueMax;
        size_t items;
    };
    const Case cases[] = {
        {"one pass", {"ForwardBase"}, -1, 0, 5000, 2},
        {"two passes, one missing", {"SRPDefaultUnlit", "Deferred", "ForwardBase"}, -1, 0, 5000, 4},
        {"no pass names", {}, -1, 0, 5000, 0},
        {"layer 0 only", {"ForwardBase"}, 1, 0, 5000, 1},
        {"the queue is the range's maximum", {"ForwardBase"}, -1, 0, 2000, 2},
        {"above the queue", {"ForwardBase"}, -1, 2001, 5000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DrawRenderersCommand command = Command(results, 0, c.passes);
        command.filter.layerMask = c.layerMask;
        command.filter.renderQueueMin = c.queueMin;
        command.filter.renderQueueMax = c.queueMax;
        dynamic_array<DrawItem> items(kMemTempAlloc);
        BuildDrawItems(nodes, command, nullptr, 0, nodes.GetNodeCount(), items);
        EXPECT_EQ(c.items, items.size());
        for (size_t i = 1; i < items.size(); ++i)
            EXPECT_LE(items[i - 1].nodeIndex, items[i].nodeIndex) << "node, slot and pass order";
    }
    dynamic_array<DrawItem> items(kMemTempAlloc);
    BuildDrawItems(nodes, Command(results, 0, {"SRPDefaultUnlit", "ForwardBase"}), nullptr, 0, 1, items);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(0, items[0].passIndex) << "passes ascending";
    EXPECT_EQ(1, items[1].passIndex);
    EXPECT_EQ(near->GetInstanceID(), nodes.GetNode(items[0].nodeIndex).rendererInstanceId);

    MaterialSharedState* overrideState = material->AcquireSharedMaterialData();
    for (const int32_t pass : {INT_MAX, 3})
    {
        DrawOverrideMaterial override{overrideState, -1, pass};
        items.clear();
        BuildDrawItems(nodes, Command(results, 0), &override, 0, nodes.GetNodeCount(), items);
        EXPECT_TRUE(items.empty()) << "override pass " << pass;
    }
    DrawOverrideMaterial override{overrideState, -1, 0};
    items.clear();
    BuildDrawItems(nodes, Command(results, 0), &override, 0, nodes.GetNodeCount(), items);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(0, items[0].passIndex) << "an index below 1 is pass 0";
    overrideState->Release();
}

// A material slot draws its own sub-mesh; inside a static batch the batch's first one
// plus the slot, and the batch's last for slots past its count, never one of the
// sub-meshes the batch holds for other renderers.
TEST_F(DrawRenderersTest, MaterialSlotsPastAStaticBatchsSubMeshesDrawItsLast)
{
    MeshRenderer* renderer = AddRenderer(Vector3f(0, 1, 0));
    renderer->SetMaterialCount(3);
    for (int32_t slot = 0; slot < 3; ++slot)
        renderer->SetMaterialPPtrAt(material->GetInstanceID(), slot);
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    RenderNodeQueue& nodes = results->GetSharedRenderData()->nodes;
    ASSERT_EQ(1u, nodes.GetNodeCount());
    ASSERT_EQ(3, nodes.GetNode(0).materialCount);
    const struct
    {
        uint32_t first, count;
        std::vector<uint16_t> subMeshes;
    } cases[] = {
        {0, 0, {0, 1, 2}},
        {4, 1, {4, 4, 4}},
        {4, 2, {4, 5, 5}},
        {4, 3, {4, 5, 6}},
    };
    for (const auto& test : cases)
    {
        nodes.GetNode(0).rendererData.staticBatchFirstSubMesh = uint16_t(test.first);
        nodes.GetNode(0).rendererData.staticBatchSubMeshCount = uint16_t(test.count);
        dynamic_array<DrawItem> items(kMemTempAlloc);
        BuildDrawItems(nodes, Command(results, 0), nullptr, 0, 1, items);
        std::vector<uint16_t> subMeshes;
        for (const DrawItem& item : items)
            subMeshes.push_back(item.subMeshIndex);
        EXPECT_EQ(subMeshes, test.subMeshes) << "first " << test.first << ", count " << test.count;
    }
}

// Sorting: flags 0 keep the node order; back to front puts the farthest first; a
// submitted draw runs its items in that order through the nodes' draw callbacks.
TEST_F(DrawRenderersTest, ItemsSortAndASubmittedDrawRunsThemInOrder)
{
    const int32_t near = AddRenderer(Vector3f(0, 1, 0))->GetInstanceID();
    const int32_t far = AddRenderer(Vector3f(0, 1, 20))->GetInstanceID();
    const int32_t middle = AddRenderer(Vector3f(0, 1, 10))->GetInstanceID();
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    const RenderNodeQueue& nodes = results->sharedRenderData->nodes;
    ASSERT_EQ(3u, nodes.GetNodeCount());

    dynamic_array<DrawItem> items(kMemTempAlloc);
    BuildDrawItems(nodes, Command(results, 0), nullptr, 0, nodes.GetNodeCount(), items);
    std::vector<int32_t> byNode = ItemRenderers(*results, items);
    std::vector<int32_t> sorted = byNode;
    std::sort(items.begin(), items.end(),
        [&](const DrawItem& a, const DrawItem& b) { return CompareDrawItems(a, b, nodes.GetNodes(), kDrawSortBackToFront); });
    EXPECT_EQ((std::vector<int32_t>{far, middle, near}), ItemRenderers(*results, items));
    std::sort(items.begin(), items.end(), [&](const DrawItem& a, const DrawItem& b) { return CompareDrawItems(a, b, nodes.GetNodes(), 0); });
    EXPECT_EQ(byNode, ItemRenderers(*results, items)) << "node indices decide last";

    context.DrawRenderers(results, Command(results, kDrawSortBackToFront).settings, Command(results, 0).filter);
    context.Submit();
    std::vector<int32_t> drawn;
    for (uint32_t node : s_DrawnNodes)
        drawn.push_back(nodes.GetNode(node).rendererInstanceId);
    EXPECT_EQ((std::vector<int32_t>{far, middle, near}), drawn);
}

// A draw without cull results is refused with its error and draws nothing.
TEST_F(DrawRenderersTest, ADrawWithoutCullResultsDrawsNothing)
{
    AddRenderer(Vector3f(0, 1, 0));
    ASSERT_NE(nullptr, Cull());
    LogCapture log;
    const DrawRenderersCommand command = Command(nullptr, 0);
    context.DrawRenderers(nullptr, command.settings, command.filter);
    context.Submit();
    EXPECT_EQ(1, log.Count("A valid CullResults must be assigned to DrawRenderers"));
    EXPECT_TRUE(s_DrawnNodes.empty());
}

namespace
{
void RecordExtraNode(const RenderNodeQueue& queue, uint32_t index, ShaderPassContext&)
{
    s_DrawnNodes.push_back(1000u + uint32_t(queue.GetExtraNode(index).renderQueue));
}
} // namespace

// The queue's callback nodes run between the items by render queue: one at 1000 before
// the items of queue 2000, one at 3000 after them, one past the range's maximum never.
TEST_F(DrawRenderersTest, CallbackNodesRunBetweenTheItemsByQueue)
{
    AddRenderer(Vector3f(0, 1, 0));
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    RenderNodeQueue& nodes = results->sharedRenderData->nodes;
    for (int32_t queue : {1000, 3000, 4500})
        nodes.AddExtraNode(RenderExtraNode{1, queue, RecordExtraNode, nullptr});
    DrawRenderersCommand command = Command(results, kDrawSortRenderQueue);
    command.filter.renderQueueMax = 4000;
    context.DrawRenderers(results, command.settings, command.filter);
    context.Submit();
    EXPECT_EQ((std::vector<uint32_t>{2000, 0, 4000}), s_DrawnNodes);
}

namespace
{
RenderStateEntry StateEntry(const char* renderType, uint32_t mask)
{
    RenderStateEntry entry{};
    entry.renderType = renderType != nullptr ? Tag(renderType) : 0;
    std::memcpy(entry.stateBlock + 104, &mask, sizeof(mask));
    const int32_t stencilRef = 7;
    std::memcpy(entry.stateBlock + 100, &stencilRef, sizeof(stencilRef));
    return entry;
}
} // namespace

// Render states by the shader's "RenderType" tag: the first entry of a tag wins, a shader
// whose tag has no entry takes the tag-0 entry, and without one it keeps its own states;
// the mask names the states converted (the stencil with its reference).
TEST_F(DrawRenderersTest, RenderStatesFollowTheShadersRenderType)
{
    Shader* opaque = BuildPassShader("Opaque");
    Shader* transparent = BuildPassShader("Transparent");
    const RenderStateEntry withDefault[] = {StateEntry("Opaque", 1 | 8), StateEntry(nullptr, 4), StateEntry("Opaque", 2), StateEntry(nullptr, 2)};
    RenderStateSets sets;
    BuildRenderStateSets(sets, device, withDefault, std::size(withDefault));
    const RenderStateOverride* set = FindRenderStateSet(sets, opaque);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(9u, set->flags) << "the first Opaque entry";
    EXPECT_NE(nullptr, set->blend);
    EXPECT_NE(nullptr, set->stencil);
    EXPECT_EQ(nullptr, set->depth);
    EXPECT_EQ(7, set->stencilRef);
    set = FindRenderStateSet(sets, transparent);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(4u, set->flags) << "the first tag-0 entry";
    EXPECT_EQ(set, FindRenderStateSet(sets, shader)) << "a shader without the tag";

    const RenderStateEntry withoutDefault[] = {StateEntry("Opaque", 2)};
    RenderStateSets tagged;
    BuildRenderStateSets(tagged, device, withoutDefault, 1);
    EXPECT_EQ(nullptr, FindRenderStateSet(tagged, transparent));
    EXPECT_NE(nullptr, FindRenderStateSet(tagged, opaque));
    DestroyObjectImmediate(opaque);
    DestroyObjectImmediate(transparent);
}

namespace
{
// The draws of a DrawRenderItems run as node groups (a batch's nodes, or one node),
// and whether each was drawn instanced.
std::vector<std::vector<uint32_t>> s_DrawnGroups;
std::vector<bool> s_InstancedGroups;

void RecordGroupSingle(const RenderNodeQueue&, uint32_t node, uint32_t, int32_t)
{
    s_DrawnGroups.push_back({node});
    s_InstancedGroups.push_back(GetActiveInstancingLayout() != nullptr);
}

void RecordGroupBatch(const RenderNodeQueue&, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext&, uint32_t)
{
    std::vector<uint32_t> group;
    for (uint32_t i = 0; i < count; ++i)
        group.push_back(items[i].nodeIndex);
    s_DrawnGroups.push_back(group);
    s_InstancedGroups.push_back(GetActiveInstancingLayout() != nullptr);
}

using DrawnGroups = std::vector<std::vector<uint32_t>>;

// The fixture shader's "ForwardBase" pass drawn instanced through a layout of two
// per-instance matrices, on a device that instances, while it lives.
class InstancedForwardBase
{
public:
    explicit InstancedForwardBase(Shader& shader, Material& material) : m_Material(material)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        m_SavedShaderCaps = caps.shaderCaps;
        m_SavedBufferSize = caps.maxConstantBufferSize;
        caps.shaderCaps |= 0x800;
        caps.maxConstantBufferSize = 65536;
        SetupInstancingCapabilities();
        m_Pass = shader.GetRuntimeShader()->GetSubShader(0).passes[0];
        m_Pass->hasInstancingVariant = true;
        GpuProgramParameters& parameters = m_Pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
        m_Parameters = &parameters;
        GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
        buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
        buffer.size = 128;
        buffer.kind = 1;
        GpuValueParameter matrices{};
        matrices.nameId = FastPropertyName("quarn_ObjectToWorldArray").index;
        matrices.arraySize = 2;
        matrices.rowCount = 4;
        matrices.columnCount = 4;
        buffer.values.push_back(matrices);
        material.SetEnableInstancingVariants(true);
    }
    ~InstancedForwardBase()
    {
        m_Parameters->constantBuffers.clear();
        m_Pass->hasInstancingVariant = false;
        m_Material.SetEnableInstancingVariants(false);
        ResetInstancingCapabilities();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.shaderCaps = m_SavedShaderCaps;
        caps.maxConstantBufferSize = m_SavedBufferSize;
    }

private:
    Material& m_Material;
    RuntimePass* m_Pass = nullptr;
    GpuProgramParameters* m_Parameters = nullptr;
    uint32_t m_SavedShaderCaps = 0;
    uint32_t m_SavedBufferSize = 0;
};
} // namespace

// A run of DrawRenderItems over three renderers in node order: its groups and stats.
struct BatchRun
{
    DrawnGroups groups;
    std::vector<bool> instanced;
    DrawBatcher::Stats stats;
};

namespace
{
BatchRun RunItems(CullResults& results, DrawRenderersCommand command)
{
    RenderNodeQueue& nodes = results.sharedRenderData->nodes;
    for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
    {
        nodes.GetNode(i).drawCallback = RecordGroupSingle;
        nodes.GetNode(i).drawBatchCallback = RecordGroupBatch;
    }
    dynamic_array<DrawItem> items(kMemTempAlloc);
    BuildDrawItems(nodes, command, nullptr, 0, nodes.GetNodeCount(), items);
    s_DrawnGroups.clear();
    s_InstancedGroups.clear();
    BatchRun run;
    run.stats = DrawRenderItems(items.data(), items.size(), *results.sharedRenderData, command, nullptr, 0, *GetDefaultPassContextPtr());
    run.groups = s_DrawnGroups;
    run.instanced = s_InstancedGroups;
    return run;
}
} // namespace

// An instanced batch goes on across property blocks whose values differ when the
// blocks fit its layout; one that does not fit breaks it and is drawn instanced in a
// batch of its own, and without instancing different values break a batch.
TEST_F(DrawRenderersTest, InstancedBatchesGoOnAcrossPropertyBlocksThatFitTheirLayout)
{
    InstancedForwardBase instanced(*shader, *material);
    struct Case
    {
        const char* what;
        int block; // on the middle renderer: 0 none, 1 one float, 2 a float array
        int32_t batching;
        DrawnGroups groups;
        uint32_t instancedBatches;
    };
    const Case cases[] = {
        {"no blocks", 0, 2, {{0, 1, 2}}, 1},
        {"a block that fits", 1, 2, {{0, 1, 2}}, 1},
        {"a block that does not fit", 2, 2, {{0}, {1}, {2}}, 3},
        {"a block without instancing", 1, 1, {{0}, {1}, {2}}, 0},
    };
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
        renderers.push_back(AddRenderer(Vector3f(float(i), 1, 0)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        renderers[1]->ClearPropertyBlock();
        if (c.block != 0)
        {
            ShaderPropertySheet& block = renderers[1]->GetWritableCustomProperties();
            const float values[2] = {2.0f, 3.0f};
            if (c.block == 1)
                block.SetFloat(FastPropertyName("_Glow").index, 2.0f);
            else
                block.SetArrayProperty(FastPropertyName("_Glows").index, kShaderPropFloat, values, 2);
            block.ComputeHash();
        }
        CullResults* results = Cull();
        ASSERT_NE(nullptr, results);
        DrawRenderersCommand command = Command(results, 0);
        command.settings.flags = c.batching;
        const BatchRun run = RunItems(*results, command);
        EXPECT_EQ(c.groups, run.groups);
        EXPECT_EQ(c.instancedBatches, run.stats.instancedBatches);
    }
}

// The keyword bits an instanced batch is opened with must hold for every node it takes:
// a node blended by light probes drops "may be instanced" and breaks it; the node after
// it goes on with that batch, which is not instanced. Probes the context does not use
// change nothing.
TEST_F(DrawRenderersTest, ANodeThatLosesItsInstancingBitBreaksAnInstancedBatch)
{
    InstancedForwardBase instanced(*shader, *material);
    for (int i = 0; i < 3; ++i)
        AddRenderer(Vector3f(float(i), 1, 0));
    struct Case
    {
        const char* what;
        uint32_t contextFlags;
        DrawnGroups groups;
        std::vector<bool> instanced;
    };
    const Case cases[] = {
        {"blended by probes", 2, {{0}, {1}, {2}}, {true, false, false}},
        {"probes the context does not use", 0, {{0, 1, 2}}, {true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CullResults* results = Cull();
        ASSERT_NE(nullptr, results);
        results->sharedRenderData->lightProbeContext.flags = c.contextFlags;
        for (uint32_t i = 0; i < 3; ++i)
        {
            uint8_t& probes = results->sharedRenderData->nodes.GetNode(i).rendererData.probeFlags;
            probes = uint8_t((probes & ~3u) | (i == 1 ? 1u : 0u));
        }
        DrawRenderersCommand command = Command(results, 0);
        command.settings.flags = 2;
        command.settings.rendererConfiguration = kDrawPerObjectLightProbe;
        const BatchRun run = RunItems(*results, command);
        EXPECT_EQ(c.groups, run.groups);
        EXPECT_EQ(c.instanced, run.instanced);
    }
}

// With lightmaps asked for, lightmapped nodes are never instanced; nodes of one
// lightmap batch dynamically while their scale and offset stay the same, and a node
// whose scale and offset differ starts a new batch.
TEST_F(DrawRenderersTest, LightmappedNodesBatchWhileTheirScaleAndOffsetStay)
{
    InstancedForwardBase instanced(*shader, *material);
    for (int i = 0; i < 3; ++i)
        AddRenderer(Vector3f(float(i), 1, 0));
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    RenderNodeQueue& nodes = results->sharedRenderData->nodes;
    for (uint32_t i = 0; i < 3; ++i)
    {
        nodes.GetNode(i).rendererData.lightmapIndex[0] = 0;
        nodes.GetNode(i).rendererData.lightmapST[0] = Vector4f(0.5f, 0.5f, i == 2 ? 0.5f : 0.0f, 0.0f);
    }
    DrawRenderersCommand command = Command(results, 0);
    command.settings.flags = 3;
    command.settings.rendererConfiguration = kDrawPerObjectLightmaps;
    const BatchRun run = RunItems(*results, command);
    EXPECT_EQ((DrawnGroups{{0, 1}, {2}}), run.groups);
    EXPECT_EQ(0u, run.stats.instancedBatches);
    // Without lightmaps asked for the same nodes stay one instanced batch.
    command.settings.rendererConfiguration = 0;
    const BatchRun unlit = RunItems(*results, command);
    EXPECT_EQ((DrawnGroups{{0, 1, 2}}), unlit.groups);
    EXPECT_EQ(1u, unlit.stats.instancedBatches);
}

// Of the transform type only the negative-scale bit keeps nodes apart: scaled and
// unscaled nodes share a batch, a mirrored one starts its own.
TEST_F(DrawRenderersTest, OnlyTheNegativeScaleBitOfTheTransformTypeBreaksABatch)
{
    InstancedForwardBase instanced(*shader, *material);
    for (int i = 0; i < 4; ++i)
        AddRenderer(Vector3f(float(i), 1, 0));
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    RenderNodeQueue& nodes = results->sharedRenderData->nodes;
    const uint32_t types[4] = {kNoScaleTransform, kNonUniformScaleTransform, kOddNegativeScaleTransform | kUniformScaleTransform,
        kOddNegativeScaleTransform};
    for (uint32_t i = 0; i < 4; ++i)
        nodes.GetNode(i).rendererData.transformInfo.transformType = types[i];
    DrawRenderersCommand command = Command(results, 0);
    command.settings.flags = 3;
    const BatchRun run = RunItems(*results, command);
    EXPECT_EQ((DrawnGroups{{0, 1}, {2, 3}}), run.groups);
}

// The job's copy of the render state list is one array under the DynamicArray label.
TEST_F(DrawRenderersTest, TheJobsRenderStateCopyIsOneDynamicArrayBlock)
{
    AddRenderer(Vector3f(0, 1, 0));
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    const RenderStateEntry states[] = {StateEntry("Opaque", 1), StateEntry(nullptr, 2), StateEntry("Opaque", 4)};
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    uint64_t counts[2] = {};
    for (uint32_t stateCount : {0u, 3u})
    {
        DrawRenderersCommand command = Command(results, 0);
        command.stateCount = stateCount;
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        DrawRenderersJob* job = DrawRenderersJob::Prepare(command, states);
        memory.SetLabelCounting(false);
        ASSERT_NE(nullptr, job);
        job->Release();
        counts[stateCount == 0 ? 0 : 1] = memory.GetLabelAllocationCount(kMemDynamicArray);
    }
    EXPECT_EQ(counts[0] + 1, counts[1]);
}

namespace
{
// The vector of the name in a pass context, (-1, -1, -1, -1) when it holds none.
void ReadContextVector(const ShaderPassContext& context, const char* name, float out[4])
{
    const int32_t index = context.properties.FindProperty(FastPropertyName(name).index, kShaderPropVector);
    for (int i = 0; i < 4; ++i)
        out[i] = -1.0f;
    if (index >= 0)
        std::memcpy(out, context.properties.GetValue(index), 4 * sizeof(float));
}

float s_SeenLightmapDecode[4];
float s_SeenDynamicLightmapDecode[4];

void ReadDecodeValues(const RenderNodeQueue&, uint32_t, ShaderPassContext& context)
{
    ReadContextVector(context, "quarn_Lightmap_HDR", s_SeenLightmapDecode);
    ReadContextVector(context, "quarn_DynamicLightmap_HDR", s_SeenDynamicLightmapDecode);
}
} // namespace

// A range draws with the lightmap decode values of the scene's settings in its own copy
// of the pass context; the global context keeps what it held.
TEST_F(DrawRenderersTest, RangesDrawWithTheLightmapDecodeValuesInTheirOwnPassContext)
{
    AddRenderer(Vector3f(0, 1, 0));
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    results->sharedRenderData->nodes.AddExtraNode(RenderExtraNode{1, 1000, ReadDecodeValues, nullptr});
    ShaderPassContext& global = *GetDefaultPassContextPtr();
    const float other[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    global.properties.SetVector(FastPropertyName("quarn_Lightmap_HDR").index, other);
    global.properties.SetVector(FastPropertyName("quarn_DynamicLightmap_HDR").index, other);
    const DrawRenderersCommand command = Command(results, kDrawSortRenderQueue);
    context.DrawRenderers(results, command.settings, command.filter);
    context.Submit();
    Vector4f baked, realtime;
    GetLightmapDecodeValues(baked, realtime);
    float globalBaked[4], globalRealtime[4];
    ReadContextVector(global, "quarn_Lightmap_HDR", globalBaked);
    ReadContextVector(global, "quarn_DynamicLightmap_HDR", globalRealtime);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(baked[i], s_SeenLightmapDecode[i]) << i;
        EXPECT_EQ(realtime[i], s_SeenDynamicLightmapDecode[i]) << i;
        EXPECT_EQ(9.0f, globalBaked[i]) << i;
        EXPECT_EQ(9.0f, globalRealtime[i]) << i;
    }
    EXPECT_NE(9.0f, baked[0]) << "the case needs decode values other than the global's";
}

namespace
{
// Per drawn node, the first motion-vector parameter the device held for its draw.
std::vector<std::pair<uint32_t, float>> s_MotionDraws;
constexpr int32_t kMotionVectorsParamsIndex = 116;

void RecordMotionDraw(const RenderNodeQueue&, uint32_t node, uint32_t, int32_t)
{
    s_MotionDraws.emplace_back(node, GetGfxDevice()->GetBuiltinParamValues().vectors[kMotionVectorsParamsIndex][0]);
}

void RecordMotionBatch(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext&, uint32_t channels)
{
    for (uint32_t i = 0; i < count; ++i)
        RecordMotionDraw(queue, items[i].nodeIndex, channels, int32_t(items[i].subsetIndex));
}
} // namespace

// A motion-vector draw takes the nodes that moved and the ones with last-position data
// (skinned meshes whose vertices moved under a still transform), and tells the shader
// which of them has that data: the parameter follows the node's flag, not its motion.
TEST_F(DrawRenderersTest, MotionVectorDrawsTakeMovedNodesAndNodesWithLastPositions)
{
    for (int i = 0; i < 3; ++i)
        AddRenderer(Vector3f(float(i), 1, 0));
    CullResults* results = Cull();
    ASSERT_NE(nullptr, results);
    RenderNodeQueue& nodes = results->sharedRenderData->nodes;
    ASSERT_EQ(3u, nodes.GetNodeCount());
    for (uint32_t i = 0; i < 3; ++i)
    {
        RenderNode& node = nodes.GetNode(i);
        TransformInfo& transform = node.rendererData.transformInfo;
        transform.prevWorldMatrix = transform.worldMatrix;
        node.rendererData.flags &= uint8_t(~0x0Eu);
        node.drawCallback = RecordMotionDraw;
        node.drawBatchCallback = RecordMotionBatch;
    }
    // Node 0 is still; node 1 has last-position data; node 2 moved.
    nodes.GetNode(1).rendererData.flags |= 2;
    nodes.GetNode(2).rendererData.transformInfo.prevWorldMatrix.Get(0, 3) += 1.0f;

    DrawRenderersCommand command = Command(results, 0);
    command.settings.rendererConfiguration = kDrawPerObjectMotionVectors;
    dynamic_array<DrawItem> items(kMemTempAlloc);
    BuildDrawItems(nodes, command, nullptr, 0, nodes.GetNodeCount(), items);
    std::vector<uint32_t> kept;
    for (const DrawItem& item : items)
        kept.push_back(item.nodeIndex);
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), kept);

    s_MotionDraws.clear();
    DrawRenderItems(items.data(), items.size(), *results->sharedRenderData, command, nullptr, 0, *GetDefaultPassContextPtr());
    EXPECT_EQ((std::vector<std::pair<uint32_t, float>>{{1, 1.0f}, {2, 0.0f}}), s_MotionDraws);
}

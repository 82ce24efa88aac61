// The draw batcher of a render job and the job order over a queue of nodes: which
// nodes are drawn together, what breaks a batch and with which reason, and the LOD
// fade a batch carries.

#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RenderNodesPassJob.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/TexEnv.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// What the nodes' callbacks were asked to draw: one entry per call, the node indices
// of the call and the world matrix's x translation at the time (a single draw's own);
// of a batch call, whether its context allowed dynamic batching.
struct BatcherDrawCall
{
    // In the order the batcher handed the nodes over; the comparisons depend on that order.
    std::vector<uint32_t> nodes;
    // Stays 0 for a batch call, as a batch has no one node whose matrix it could show.
    float worldX;
    bool batched;
    bool dynamicBatching = false;
};
// The draw callbacks are plain functions without a pointer to the test, so they report through
// this global. SetUp empties it, and tests with several cases empty it before each one.
std::vector<BatcherDrawCall> s_DrawCalls;

void RecordSingleDraw(const RenderNodeQueue&, uint32_t nodeIndex, uint32_t, int32_t)
{
    // Row 0, column 3 of the world matrix is the x translation. MakeQueue puts node i at x = i, so
    // the recorded value tells whose matrix was on the device.
    s_DrawCalls.push_back({{nodeIndex}, GetGfxDevice()->GetWorldMatrix().Get(0, 3), false});
}

void RecordBatchDraw(const RenderNodeQueue&, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext& context,
    uint32_t)
{
    BatcherDrawCall call{{}, 0.0f, true, context.dynamicBatching};
    for (uint32_t i = 0; i < count; ++i)
        call.nodes.push_back(items[i].nodeIndex);
    s_DrawCalls.push_back(call);
}

int s_ImmediateDraws = 0;
void CountImmediateDraw(const RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    ++s_ImmediateDraws;
}

// Records just what RecordSingleDraw does. Only its address differs, which is enough to make the
// batcher keep such a node apart from the others.
void OtherSingleDraw(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMesh)
{
    RecordSingleDraw(queue, nodeIndex, channels, subMesh);
}

// Fills in the parsed form by hand instead of loading an asset: one sub-shader with one pass that
// has a vertex and a fragment program. The caller has to destroy the shader.
Shader* BuildOnePassShader(const char* name)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = name;
    SerializedPass pass;
    for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
    {
        // The mask has one bit per stage that has a program, so it grows together with the program
        // lists.
        pass.m_ProgramMask |= 1u << stage;
        SerializedSubProgram program;
        const uint8_t code[] = {'c', 'o', 'd', 'e'};
        program.m_ProgramCode.assign(code, code + sizeof(code));
        // Every vertex channel, so that the pass reads positions.
        program.m_Channels.m_SourceMap = 0xFF;
        pass.m_Programs[stage].m_SubPrograms.push_back(program);
    }
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
    // Both awake steps run after the form is complete, since the tests then use the runtime shader
    // with its sub-shader and pass.
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

class DrawBatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_DrawCalls.clear();
        device = CreateNullGfxDevice();
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        shader = BuildOnePassShader("Test/Batched");
        for (Material*& material : materials)
        {
            // Both materials use the same shader, so a break between their nodes comes from the
            // material and not from a change of shader.
            material = NewTestObject<Material>();
            material->SetShader(shader);
        }
    }
    void TearDown() override
    {
        // The order matters. The nodes hold data acquired from the materials, so the queue goes
        // first, then the materials, then the shader they use. The device is deleted only when
        // neither registry entry names it any more.
        queue.reset();
        for (Material* material : materials)
            DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
    }

    struct NodeSpec
    {
        // The tests fill this struct by position, so the order of the fields counts: NodeSpec{0,
        // 0, 2} means no fade, material 0 and flags 2.
        float lodFade = 0.0f;
        int material = 0;
        uint32_t flags = 1; // dynamically batchable
        uint32_t transformType = 0;
        RenderNodeDrawCallback draw = RecordSingleDraw;
    };
    // A queue of nodes with one material slot each, node i translated to x = i.
    void MakeQueue(const std::vector<NodeSpec>& specs)
    {
        // Replaces the queue of an earlier case and with it its nodes, so references to nodes or
        // to their material data must be fetched again after this call.
        queue.reset(new RenderNodeQueue(kMemTempAlloc));
        dynamic_array<RenderNode>& nodes = queue->GetNodeArray();
        nodes.resize_uninitialized(specs.size());
        for (size_t i = 0; i < specs.size(); ++i)
        {
            RenderNode& node = nodes[i];
            // The array was resized without initializing it, so each node is zeroed first. The
            // renderer data is then constructed in place to get its own defaults; the other way
            // round, the memset would wipe them out.
            memset(static_cast<void*>(&node), 0, sizeof(node));
            new (&node.rendererData) RendererData();
            node.rendererData.transformInfo.worldMatrix.SetIdentity();
            node.rendererData.transformInfo.worldMatrix.Get(0, 3) = float(i);
            node.rendererData.transformInfo.transformType = specs[i].transformType;
            node.lodFade = specs[i].lodFade;
            node.flags = specs[i].flags;
            node.drawCallback = specs[i].draw;
            node.drawBatchCallback = RecordBatchDraw;
            node.materialCount = 1;
            // The slot comes from the queue's own node memory, so the fixture does not free it.
            node.materials = static_cast<RenderNodeMaterial*>(queue->AllocateNodeData(queue->GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
            node.materials[0] = RenderNodeMaterial{materials[specs[i].material]->AcquireSharedMaterialData(), -1};
        }
        queue->SetNodeCount(uint32_t(specs.size()));
    }
    DrawBatcher::Stats RunJob(bool dynamicBatching = true)
    {
        // The view is the identity and the context is the fixture's own, so a test can still read
        // the keywords the job left enabled.
        Matrix4x4f view;
        view.SetIdentity();
        return RenderNodesWithPass(*queue, view, 0, dynamicBatching, context);
    }
    // Gives one inner list per callback call, so {{0, 1}, {2}} means two calls, the first with two
    // nodes. Single and batch calls look alike here; the batched field tells them apart.
    std::vector<std::vector<uint32_t>> DrawnGroups() const
    {
        std::vector<std::vector<uint32_t>> groups;
        for (const BatcherDrawCall& call : s_DrawCalls)
            groups.push_back(call.nodes);
        return groups;
    }
    // Points into the device's live values, so it shows what was set last and not what a
    // particular draw saw.
    const float* LODFadeVector() { return device->GetBuiltinParamValues().vectors[kBuiltinVectorLODFade]; }

    GfxDevice* device = nullptr;
    Shader* shader = nullptr;
    Material* materials[2] = {};
    std::unique_ptr<RenderNodeQueue> queue;
    ShaderPassContext context{kMemTempAlloc};
};

using DrawnNodeGroups = std::vector<std::vector<uint32_t>>;

TEST_F(DrawBatcherTest, FadesOfOneStepShareABatchAndTheNextStepFlushesWithReasonOne)
{
    // The expected groups fit steps of one sixteenth: 0.50 and 0.52 are 8 and 8.32 sixteenths and
    // share step 8, 0.5625 is exactly 9, and 1.0 falls in yet another step.
    MakeQueue({NodeSpec{0.50f}, NodeSpec{0.52f}, NodeSpec{0.5625f}, NodeSpec{1.0f}});
    const DrawBatcher::Stats stats = RunJob();
    EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0, 1}, {2}, {3}}));
    ASSERT_EQ(s_DrawCalls.size(), 3u);
    EXPECT_TRUE(s_DrawCalls[0].batched);
    EXPECT_FALSE(s_DrawCalls[1].batched) << "a batch of one is drawn with the node's own matrix";
    EXPECT_EQ(s_DrawCalls[1].worldX, 2.0f);
    EXPECT_EQ(stats.batches, 3u);
    EXPECT_EQ(stats.drawCalls, 3u);
    EXPECT_EQ(LODFadeVector()[0], 1.0f);
    // The second component holds the step as a fraction. For a fade of 1.0 it is 15/16 and not 1.
    EXPECT_EQ(LODFadeVector()[1], 0.9375f);
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordLODFadeCrossfade));
}

TEST_F(DrawBatcherTest, TheFadeVectorKeepsTheFirstValueOfAStep)
{
    MakeQueue({NodeSpec{0.0f}, NodeSpec{0.50f}});
    DrawBatcher batcher(nullptr, *queue, true, false);
    RenderJobDeviceScope scope(&batcher);
    // The batcher is driven without the job here. The second call is in the same step as the
    // first, so it changes neither the vector, which keeps 0.50, nor the number of recorded
    // overrides.
    batcher.SetLODFade(scope, 0.50f);
    batcher.SetLODFade(scope, 0.52f);
    EXPECT_EQ(LODFadeVector()[0], 0.50f);
    EXPECT_EQ(LODFadeVector()[1], 0.5f);
    EXPECT_EQ(scope.lastLODFade, 0.50f);
    ASSERT_EQ(batcher.GetBatchPropertySheet().GetBuiltinOverrides().size(), 1u) << "recorded with the batch";
    // Another step, so the vector is recorded again, as a second entry. No node was ever added, so
    // the change has no batch to flush and the count stays 0.
    batcher.SetLODFade(scope, -0.3f);
    EXPECT_EQ(batcher.GetBatchPropertySheet().GetBuiltinOverrides().size(), 2u);
    EXPECT_FALSE(batcher.HasPendingDraws());
    EXPECT_EQ(batcher.GetStats().batches, 0u) << "nothing pending, nothing flushed";
}

TEST_F(DrawBatcherTest, MaterialsMirroringAndNodeKindsBreakTheRun)
{
    struct Case
    {
        const char* what;
        std::vector<NodeSpec> nodes;
        DrawnNodeGroups groups;
        int32_t lastReason;
    };
    NodeSpec plain;
    NodeSpec otherMaterial;
    otherMaterial.material = 1;
    NodeSpec mirrored;
    // Bit 2 of the transform type makes the node a mirrored one. Two such nodes still share a
    // batch, as the mirror case shows; only the change from one sort to the other breaks it.
    mirrored.transformType = 1u << 2;
    NodeSpec notBatchable;
    notBatchable.flags = 0;
    NodeSpec staticBatched;
    // Bit 0 stays set, so the node can still be batched, and the break comes from the difference
    // in flags alone.
    staticBatched.flags = 1 | RenderNode::kMeshNotStaticBatched;
    NodeSpec otherCallback;
    otherCallback.draw = OtherSingleDraw;
    const Case cases[] = {
        {"one material", {plain, plain, plain}, {{0, 1, 2}}, kBatchBreakNone},
        {"material change", {plain, plain, otherMaterial, otherMaterial}, {{0, 1}, {2, 3}}, kBatchBreakNone},
        {"mirror", {plain, mirrored, mirrored}, {{0}, {1, 2}}, kBatchBreakNone},
        {"not batchable draws alone", {plain, plain, notBatchable, plain, plain}, {{0, 1}, {2}, {3, 4}}, kBatchBreakNone},
        {"batching word", {plain, plain, staticBatched}, {{0, 1}, {2}}, kBatchBreakNone},
        {"callbacks", {plain, plain, otherCallback}, {{0, 1}, {2}}, kBatchBreakNone},
    };
    for (const Case& c : cases)
    {
        // The callbacks append to a global list, so without this the groups of the previous case
        // would be counted again.
        s_DrawCalls.clear();
        MakeQueue(c.nodes);
        RunJob();
        EXPECT_EQ(DrawnGroups(), c.groups) << c.what;
    }
}

TEST_F(DrawBatcherTest, AddFlushesWithTheReasonOfTheBatchKeyThatChanged)
{
    NodeSpec plain;
    NodeSpec staticBatched;
    staticBatched.flags = 1 | RenderNode::kMeshNotStaticBatched;
    NodeSpec otherCallback;
    otherCallback.draw = OtherSingleDraw;
    struct Case
    {
        NodeSpec second;
        bool mesh;
        uint32_t typeValue;
        int32_t reason;
    };
    const Case cases[] = {
        {staticBatched, true, 0, kBatchBreakMeshFlags},
        {staticBatched, false, 0, kBatchBreakChanged},
        {otherCallback, true, 0, kBatchBreakCallbacks},
        {plain, true, 7, kBatchBreakBatchingWord},
    };
    for (const Case& c : cases)
    {
        MakeQueue({plain, plain, c.second});
        // The value 1 makes the nodes count as meshes and 7 does not. The same difference in flags
        // is then reported as kBatchBreakMeshFlags for meshes and as kBatchBreakChanged otherwise.
        for (uint32_t i = 0; i < 3; ++i)
            queue->GetNode(i).rendererData.typeAndShadowCasting = c.mesh ? 1 : 7;
        queue->GetNode(2).typeValue = c.typeValue;
        DrawBatcher batcher(nullptr, *queue, true, false);
        MaterialSharedState& material = *queue->GetNode(0).materials[0].sharedMaterialData;
        RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
        // ApplyShaderPass returns -1 when there is no usable pass, and nodes added after that are
        // dropped. The checks below would then fail for the wrong reason, so the test stops here.
        ASSERT_NE(batcher.ApplyShaderPass(context, material, shader, pass, 0, 0), -1);
        for (uint32_t i = 0; i < 3; ++i)
            batcher.Add(DrawBatcherItem{i, 0});
        // Read before EndBatch, while the third node is still pending. The first two shared a
        // batch that the third Add flushed; EndBatch draws the third by itself, which makes two
        // batches.
        EXPECT_EQ(batcher.GetStats().lastBreakReason, c.reason);
        EXPECT_TRUE(batcher.HasPendingDraws());
        batcher.EndBatch();
        EXPECT_FALSE(batcher.HasPendingDraws());
        EXPECT_EQ(batcher.GetStats().batches, 2u);
    }
}

TEST_F(DrawBatcherTest, WithoutDynamicBatchingTheCallbackIsToldSoAndWithoutAUsablePassNothingDraws)
{
    MakeQueue({NodeSpec{}, NodeSpec{}, NodeSpec{}});
    const DrawBatcher::Stats stats = RunJob(false);
    // The batch still goes to the batch callback (a static batch merges its ranges
    // whatever the switch says), told not to batch dynamically.
    EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0, 1, 2}}));
    ASSERT_EQ(s_DrawCalls.size(), 1u);
    EXPECT_FALSE(s_DrawCalls[0].dynamicBatching);
    EXPECT_EQ(stats.batches, 1u);
    EXPECT_EQ(stats.drawCalls, 1u);

    // The context rows below call the batcher directly, because RunJob has no argument for the
    // multi-pass switch.
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    MaterialSharedState& material = *queue->GetNode(0).materials[0].sharedMaterialData;
    const struct
    {
        bool batcherSwitch;
        bool multiPass;
        // Dynamic batching is allowed in the one row where the batcher's switch is on and the pass
        // is not one of several. The nodes are grouped the same way in all three rows; only what
        // the callback is told changes.
        bool allowed;
    } contexts[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : contexts)
    {
        s_DrawCalls.clear();
        DrawBatcher batcher(nullptr, *queue, c.batcherSwitch, false);
        batcher.ApplyShaderPass(context, material, shader, pass, 0, 0, c.multiPass);
        batcher.Add(DrawBatcherItem{0, 0});
        batcher.Add(DrawBatcherItem{1, 0});
        batcher.EndBatch();
        ASSERT_EQ(DrawnGroups(), (DrawnNodeGroups{{0, 1}})) << c.batcherSwitch << c.multiPass;
        EXPECT_TRUE(s_DrawCalls[0].batched);
        EXPECT_EQ(s_DrawCalls[0].dynamicBatching, c.allowed) << c.batcherSwitch << c.multiPass;
    }

    s_DrawCalls.clear();
    DrawBatcher batcher(nullptr, *queue, true, false);
    // A null pass gives -1. The Add, the Flush and the EndBatch that follow must all do nothing,
    // so neither a draw nor a batch is counted.
    EXPECT_EQ(batcher.ApplyShaderPass(context, *queue->GetNode(0).materials[0].sharedMaterialData, shader, nullptr, 0, 0), -1);
    batcher.Add(DrawBatcherItem{0, 0});
    batcher.Flush(kBatchBreakMaterial);
    batcher.EndBatch();
    EXPECT_TRUE(s_DrawCalls.empty());
    EXPECT_EQ(batcher.GetStats().batches, 0u);

    // Works on the same batcher although its last ApplyShaderPass failed, since DrawImmediate is
    // given a pass of its own. Node 2 is drawn with its own matrix, hence x = 2.
    batcher.DrawImmediate(context, *queue->GetNode(2).materials[0].sharedMaterialData, shader, pass, 0, 2, 0);
    EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{2}}));
    EXPECT_EQ(s_DrawCalls[0].worldX, 2.0f);

    // A node's immediate-draw callback (a skinned node's draws last frame's vertices
    // too) is taken only when the caller asks for it, as the motion-vector pass does.
    s_ImmediateDraws = 0;
    queue->GetNode(2).drawImmediateCallback = CountImmediateDraw;
    s_DrawCalls.clear();
    batcher.DrawImmediate(context, *queue->GetNode(2).materials[0].sharedMaterialData, shader, pass, 0, 2, 0);
    EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{2}}));
    EXPECT_EQ(0, s_ImmediateDraws);
    batcher.DrawImmediate(context, *queue->GetNode(2).materials[0].sharedMaterialData, shader, pass, 0, 2, 0, true);
    // The list was not cleared after the previous draw, so its one entry is that draw. The last
    // call went only to the immediate callback.
    EXPECT_EQ(1u, s_DrawCalls.size());
    EXPECT_EQ(1, s_ImmediateDraws);
}

// Opens a batch of two pending nodes on the batcher.
void AddTwoPendingNodes(DrawBatcher& batcher, Shader* shader, ShaderPassContext& context, const RenderNodeQueue& queue)
{
    // The single pass that BuildOnePassShader made. If the second node cannot join the first, its
    // Add flushes or draws, so both are left pending only when they can share a batch.
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    batcher.ApplyShaderPass(context, *queue.GetNode(0).materials[0].sharedMaterialData, shader, pass, 0, 0);
    batcher.Add(DrawBatcherItem{0, 0});
    batcher.Add(DrawBatcherItem{1, 0});
}

TEST_F(DrawBatcherTest, TheShadersLODFadeModeKeepsNodesOutOfDynamicBatchesWithReasonEleven)
{
    struct Case
    {
        int32_t mode;
        float fade;
        bool batchable;
        DrawnNodeGroups groups;
        int32_t reason;
    };
    // Node 0 (not fading) and node 1 with the fade given. Mode 1 draws every node
    // alone (nothing is ever pending to flush), mode 2 only a fading one, which flushes
    // the pending node 0 with reason 11; a node that cannot be batched anyway flushes
    // with reason 1.
    const Case cases[] = {
        {0, 0.5f, true, {{0, 1}}, kBatchBreakNone},
        {1, 0.0f, true, {{0}, {1}}, kBatchBreakNone},
        {2, 0.0f, true, {{0, 1}}, kBatchBreakNone},
        {2, 0.5f, true, {{0}, {1}}, kBatchBreakLODFadeMode},
        {2, 0.5f, false, {{0}, {1}}, kBatchBreakChanged},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " fade " << c.fade << (c.batchable ? "" : " not batchable"));
        s_DrawCalls.clear();
        NodeSpec plain;
        NodeSpec second{c.fade};
        second.flags = c.batchable ? 1u : 0u;
        MakeQueue({plain, second});
        // Set before the pass is applied and the nodes are added, so that the mode is in force
        // when the batcher decides about them.
        shader->GetRuntimeShader()->batchingMode = c.mode;
        DrawBatcher batcher(nullptr, *queue, true, false);
        AddTwoPendingNodes(batcher, shader, context, *queue);
        // Taken before EndBatch, so that it shows what the adding of the second node caused and
        // not the closing of the batch.
        const int32_t reason = batcher.GetStats().lastBreakReason;
        batcher.EndBatch();
        EXPECT_EQ(DrawnGroups(), c.groups);
        EXPECT_EQ(reason, c.reason);
    }
    shader->GetRuntimeShader()->batchingMode = 0;
}

TEST_F(DrawBatcherTest, ProbeSettersFlushPendingDrawsWithTheirReasonAndRecordTheirValues)
{
    MakeQueue({NodeSpec{}, NodeSpec{}});
    SphericalHarmonicsL2 sh;
    sh.SetZero();
    sh.AddAmbientLight(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
    ProbeVolumeShaderData volume;
    // The size acts as half the extent: the inverse checked below is 1 / (2 * 2) = 0.25, and the
    // lower bound is -2.
    volume.size = Vector3f(2.0f, 2.0f, 2.0f);
    // Two different ids, so that the texture bound at the end tells which of the two was taken.
    volume.volumeTexture = 5;
    volume.secondTexture = 6;
    ReflectionProbeSampleData sample;
    ClearReflectionProbeSampleData(sample);
    sample.blend = 0.25f;
    struct Case
    {
        const char* what;
        int32_t reason;
        size_t overrides;
        // One signature serves all three setters. The lambdas capture nothing, so they convert to
        // this plain function pointer, and each leaves the parameters it doesn't need unnamed.
        void (*apply)(DrawBatcher&, ShaderPassContext&, const SphericalHarmonicsL2&, const ProbeVolumeShaderData&, const ReflectionProbeSampleData&);
    };
    const Case cases[] = {
        {"SH", kBatchBreakProbeSH, 7, [](DrawBatcher& b, ShaderPassContext& c, const SphericalHarmonicsL2& s, const ProbeVolumeShaderData&,
                                          const ReflectionProbeSampleData&) { ApplyProbeSH(b, c, s, true); }},
        {"probe volume", kBatchBreakChanged, 3, [](DrawBatcher& b, ShaderPassContext&, const SphericalHarmonicsL2&, const ProbeVolumeShaderData& v,
                                                    const ReflectionProbeSampleData&) { ApplyProbeVolume(b, v, 4, true); }},
        {"reflection probes", kBatchBreakReflectionProbes, 8,
            [](DrawBatcher& b, ShaderPassContext&, const SphericalHarmonicsL2&, const ProbeVolumeShaderData&, const ReflectionProbeSampleData& r) {
                ApplyReflectionProbes(b, r);
            }},
    };
    for (const Case& c : cases)
    {
        s_DrawCalls.clear();
        DrawBatcher batcher(nullptr, *queue, true, false);
        AddTwoPendingNodes(batcher, shader, context, *queue);
        // Two nodes are pending, so the setter has to draw them with the old values before it
        // writes its own. The overrides counted afterwards belong to the batch that comes next.
        c.apply(batcher, context, sh, volume, sample);
        EXPECT_EQ(batcher.GetStats().batches, 1u) << c.what;
        EXPECT_EQ(batcher.GetStats().lastBreakReason, c.reason) << c.what;
        EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0, 1}})) << c.what;
        EXPECT_EQ(batcher.GetBatchPropertySheet().GetBuiltinOverrides().size(), c.overrides) << c.what;
        // Without pending draws nothing is flushed.
        c.apply(batcher, context, sh, volume, sample);
        EXPECT_EQ(batcher.GetStats().batches, 1u) << c.what;
    }
    // The cases write to different entries of the device's values, so the results of all three can
    // be checked together after the loop.
    BuiltinShaderParamValues& b = device->GetBuiltinParamValues();
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordLightProbeSH));
    Vector4f constants[7];
    sh.GetShaderConstants(constants);
    // The seven vectors lie next to each other starting at kBuiltinVectorSHAr. Checking the last
    // and the first catches a wrong count or a shift.
    EXPECT_EQ(b.vectors[kBuiltinVectorSHAr + 6][0], constants[6].x);
    EXPECT_EQ(b.vectors[kBuiltinVectorSHAr][3], constants[0].w);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeSizeInv][0], 0.25f);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeMin][1], -2.0f);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeParams][0], 1.0f);
    EXPECT_EQ(b.texEnvs[kBuiltinTexEnvProbeVolumeSH].textureID, 6) << "mode 4 samples the second texture";
    EXPECT_EQ(b.texEnvs[kBuiltinTexEnvProbeVolumeSH].dimension, kTexDim3D);
    EXPECT_EQ(b.vectors[kBuiltinVectorSpecCube0BoxMin][3], 0.25f) << "the blend";
    EXPECT_EQ(b.vectors[kBuiltinVectorSpecCube0BoxMax][3], 1.0f);
    EXPECT_EQ(b.vectors[kBuiltinVectorSpecCube1BoxMin][3], 1.0f);
    EXPECT_EQ(b.texEnvs[kBuiltinTexEnvSpecCube0].dimension, kTexDimCube);
}

TEST_F(DrawBatcherTest, TheJobStatesStartFromTheDefaultsAndAZeroExtentVolumeKeepsUnitScale)
{
    MakeQueue({NodeSpec{}});
    DrawBatcher batcher(nullptr, *queue, true, false);
    BuiltinShaderParamValues& b = device->GetBuiltinParamValues();
    // Puts a non-zero vector and an enabled keyword in place first, so that the init call can be
    // seen to clear both.
    b.SetVector(kBuiltinVectorSHAr, 1, 1, 1, 1);
    context.keywords.Enable(kKeywordLightProbeSH);
    ProbeSHState sh;
    InitProbeSHState(sh, batcher, context, nullptr);
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordLightProbeSH));
    EXPECT_EQ(b.vectors[kBuiltinVectorSHAr][0], 0.0f);

    ProbeVolumeState volumeState;
    InitProbeVolumeState(volumeState, batcher, nullptr);
    EXPECT_EQ(volumeState.volumeIndex, -1);
    EXPECT_EQ(volumeState.mode, 6);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeSizeInv][0], 1.0f);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeParams][0], 0.0f);
    EXPECT_TRUE(batcher.GetBatchPropertySheet().GetBuiltinOverrides().empty()) << "the job states write the block only";

    ProbeVolumeShaderData flat;
    // Inverting an extent of zero would give infinity, so the scale stays at 1. The enabled switch
    // still arrives, as the first component of the params vector shows.
    ApplyProbeVolume(batcher, flat, 0, true);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeSizeInv][0], 1.0f) << "a zero extent keeps (1, 1, 1, 0) even when enabled";
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeSizeInv][3], 0.0f);
    EXPECT_EQ(b.vectors[kBuiltinVectorProbeVolumeParams][0], 1.0f);

    ReflectionProbeState reflections;
    InitReflectionProbeState(reflections, batcher, nullptr);
    // The blend between the two probes starts at 0, in the w component of the first box minimum.
    EXPECT_EQ(b.vectors[kBuiltinVectorSpecCube0BoxMin][3], 0.0f);
    EXPECT_EQ(b.vectors[kBuiltinVectorSpecCube1BoxMax][3], 1.0f);
}

TEST_F(DrawBatcherTest, TheSHStateAppliesOnlyAChangedModeOrChangedValues)
{
    MakeQueue({NodeSpec{}, NodeSpec{}});
    SphericalHarmonicsL2 ambient;
    ambient.SetZero();
    ambient.AddAmbientLight(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
    LightProbeContext probes;
    probes.ambientProbe = ambient;
    // The ambient probe and the one baked probe are the same object, so a change of mode is not
    // accompanied by a change of the values offered.
    probes.probes.bakedCoefficients = &ambient;
    probes.probes.bakedCount = 1;
    RenderNode& node = queue->GetNode(0);
    node.rendererData.flags = 0x20;
    node.lightProbeSample = LightProbeSample();
    node.lightProbeSample.tetrahedron = 0;
    DrawBatcher batcher(nullptr, *queue, true, false);
    ProbeSHState state;
    InitProbeSHState(state, batcher, context, nullptr);
    // Pending nodes make an application visible: applying flushes them and raises the batch count,
    // and skipping leaves the count alone.
    AddTwoPendingNodes(batcher, shader, context, *queue);
    const struct
    {
        int32_t mode;
        // Repeating mode 1 or 2 applies nothing. Mode 3 is applied once and turns the keyword off;
        // going on from there to mode 0 applies nothing more, and neither does mode 0 right after
        // the init.
        bool applied, keyword;
    } steps[] = {{0, false, false}, {1, true, true}, {1, false, true}, {2, true, true}, {2, false, true}, {4, true, true},
        {3, true, false}, {0, false, false}};
    uint32_t batches = 0;
    for (const auto& step : steps)
    {
        state.Apply(probes, node, step.mode);
        batches += step.applied ? 1 : 0;
        EXPECT_EQ(batcher.GetStats().batches, batches) << step.mode;
        EXPECT_EQ(context.keywords.IsEnabled(kKeywordLightProbeSH), step.keyword) << step.mode;
        // Keeps something pending for the next step. After a flush the batch is empty, and the
        // next application would otherwise leave the batch count unchanged.
        batcher.Add(DrawBatcherItem{1, 0});
    }
}

TEST_F(DrawBatcherTest, ProbesOcclusionComesFromTheFixedProbeOrTheCellAndIsFullWithoutData)
{
    MakeQueue({NodeSpec{}});
    LightProbeOcclusion occlusion[2];
    // The mask channel says which output component an entry feeds. Probe 0 has 0.5 for component
    // 2; probe 1 has 1.0 for component 2 and 0.25 for component 0.
    occlusion[0].m_OcclusionMaskChannel[0] = 2;
    occlusion[0].m_Occlusion[0] = 0.5f;
    occlusion[1].m_OcclusionMaskChannel[0] = 2;
    occlusion[1].m_Occlusion[0] = 1.0f;
    occlusion[1].m_OcclusionMaskChannel[1] = 0;
    occlusion[1].m_Occlusion[1] = 0.25f;
    LightProbeTetrahedron cell;
    cell.indices[0] = 0;
    cell.indices[1] = 1;
    cell.indices[2] = 0;
    cell.indices[3] = -1;
    const struct
    {
        const char* what;
        bool uses, fixed, data;
        int32_t probeOrCell;
        // With weights of 0.5 each, component 0 is 0.5 * 0.25 = 0.125, as only probe 1 has it, and
        // component 2 is 0.5 * 0.5 + 0.5 * 1.0 = 0.75. Components 1 and 3, which no probe has,
        // come out as 1 when interpolated but as 0 from a fixed probe.
        float expected[4];
    } cases[] = {
        {"not used", false, true, true, 1, {1, 1, 1, 1}},
        {"fixed probe", true, true, true, 1, {0.25f, 0, 1, 0}},
        {"fixed probe without data", true, true, false, 1, {1, 1, 1, 1}},
        {"interpolated", true, false, true, 0, {0.125f, 1, 0.75f, 1}},
    };
    BuiltinShaderParamValues& b = device->GetBuiltinParamValues();
    for (const auto& c : cases)
    {
        LightProbeContext probes;
        probes.probes.tetrahedra = &cell;
        probes.probes.tetrahedronCount = 1;
        probes.probes.occlusion = c.data ? occlusion : nullptr;
        probes.probes.occlusionCount = c.data ? 2 : 0;
        RenderNode& node = queue->GetNode(0);
        // With flag 0x20 the sample's tetrahedron field is the index of a probe; without it, it is
        // the index of a cell whose corners are blended.
        node.rendererData.flags = c.fixed ? 0x20 : 0;
        node.lightProbeSample = LightProbeSample();
        node.lightProbeSample.tetrahedron = c.probeOrCell;
        node.lightProbeSample.weights[0] = 0.5f;
        node.lightProbeSample.weights[1] = 0.5f;
        DrawBatcher batcher(nullptr, *queue, true, false);
        ProbesOcclusionState state(batcher);
        SetNodeProbesOcclusion(state, probes, node, c.uses);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(b.vectors[kBuiltinVectorProbesOcclusion][i], c.expected[i]) << c.what << " " << i;
    }
}

TEST_F(DrawBatcherTest, EveryLightmappedNodeStartsABatchAndStaticBatchesKeepTheIdentity)
{
    MakeQueue({NodeSpec{}, NodeSpec{}, NodeSpec{}, NodeSpec{}, NodeSpec{}});
    const struct
    {
        uint32_t node;
        uint16_t lightmap;
        uint16_t staticBatchSubMeshes;
        // Nodes 0 and 4 are left without a lightmap. Nodes 1 to 3 use the same lightmap index, so
        // what separates nodes 1 and 2 is not the index, and node 3 belongs to a static batch.
        Vector4f scaleOffset;
    } lit[] = {{1, 0, 0, Vector4f(2, 2, 0.5f, 0.25f)}, {2, 0, 0, Vector4f(3, 3, 0, 0)}, {3, 0, 1, Vector4f(4, 4, 0, 0)}};
    for (const auto& l : lit)
    {
        RendererData& data = queue->GetNode(l.node).rendererData;
        data.lightmapIndex[0] = l.lightmap;
        data.staticBatchSubMeshCount = l.staticBatchSubMeshes;
        data.lightmapST[0] = l.scaleOffset;
    }
    s_DrawCalls.clear();
    DrawBatcher batcher(nullptr, *queue, true, false);
    LightmapSTState state;
    state.Init(batcher, &context);
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    batcher.ApplyShaderPass(context, *queue->GetNode(0).materials[0].sharedMaterialData, shader, pass, 0, 0);
    BuiltinShaderParamValues& b = device->GetBuiltinParamValues();
    const float expectedScale[5] = {1, 2, 3, 1, 1};
    // The matrix takes its offset from the last two components of the vector; row 1, column 3 is
    // the y offset, 0.25 for node 1.
    const float expectedMatrixOffset[5] = {0, 0.25f, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i)
    {
        // Runs before the node is added, because a change flushes the nodes that are pending under
        // the old value.
        state.Apply(queue->GetNode(i));
        SetLightmapMatrixForNode(state, queue->GetNode(i), *device);
        EXPECT_EQ(b.vectors[kBuiltinVectorLightmapST][0], expectedScale[i]) << i;
        EXPECT_EQ(b.matrices[kBuiltinMatrixLightmap].Get(0, 0), expectedScale[i]) << i;
        EXPECT_EQ(b.matrices[kBuiltinMatrixLightmap].Get(1, 3), expectedMatrixOffset[i]) << i;
        batcher.Add(DrawBatcherItem{i, 0});
    }
    // The last break came with node 3, which goes back to the identity. Node 4 finds the identity
    // already set and joins it, so the last batch is {3, 4}.
    EXPECT_EQ(batcher.GetStats().lastBreakReason, kBatchBreakLightmapScaleOffset);
    batcher.EndBatch();
    EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0}, {1}, {2}, {3, 4}}))
        << "two lightmapped nodes never share a batch; the identity comes back once";
}

class ProbeVolumeRenderer : public RendererBase
{
public:
    ProbeVolumeRenderer() : RendererBase(RendererType(1)) {}
};

TEST(ProbeVolumeDataListTest, ThePackedIndexPicksARecordOrTheDefaultsAndTheSwitchNeedsAllThree)
{
    dynamic_array<ProbeVolumeShaderData> volumes(kMemRenderer);
    volumes.resize_initialized(2);
    volumes[0].flag = 7;
    volumes[1].flag = 9;
    const struct
    {
        int32_t index;
        // A flag of 1 marks the default record. The stored records have 7 and 9, so the flag tells
        // where the result came from; -1 and 0xFFFF, which is -1 in 16 bits, both give the
        // defaults.
        int32_t flag;
    } lookups[] = {{-1, 1}, {0xFFFF, 1}, {0, 7}, {1, 9}};
    for (const auto& c : lookups)
    {
        ProbeVolumeShaderData record;
        GetProbeVolumeData(volumes, c.index, record);
        EXPECT_EQ(record.flag, c.flag) << c.index;
    }
    ProbeVolumeShaderData defaults;
    GetProbeVolumeData(volumes, 0xFFFF, defaults);
    const TexEnv* fallback = GetDefaultTexEnv(3, false);
    // The default texture may be missing, in which case the id has to be 0.
    EXPECT_EQ(defaults.volumeTexture, fallback != nullptr ? int32_t(fallback->textureID) : 0);
    EXPECT_EQ(defaults.secondTexture, defaults.volumeTexture);
    EXPECT_EQ(defaults.texelSize, 1.0f);
    EXPECT_TRUE(std::isinf(defaults.size.y) && defaults.size.y > 0.0f);
    EXPECT_EQ(defaults.origin.x, 0.0f);

    GraphicsSettings* settings = NewTestObject<GraphicsSettings>();
    settings->Reset();
    GetManagerContext().SetManager(kManagerGraphicsSettings, settings);
    TierGraphicsSettings& tier = settings->GetTierSettingsForWriting(GetGraphicsCaps().activeTier);
    const struct
    {
        // One row has everything on and each of the others turns off one of the three, so each is
        // shown to be needed.
        bool probes, support, lppv, enabled;
    } switches[] = {{true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
    ProbeVolumeRenderer renderer;
    renderer.SetLightProbeUsage(2);
    for (const auto& c : switches)
    {
        ProbeVolumeDataList frame;
        // Put in so that the emptying by Reset can be seen; the list would otherwise be empty
        // either way.
        frame.volumes.push_back(volumes[0]);
        // Written through the reference into the settings before Reset, which works out the
        // enabled switch from them.
        tier.enableLPPV = c.lppv;
        frame.Reset(c.probes, c.support);
        EXPECT_EQ(frame.enabled, c.enabled) << c.probes << c.support << c.lppv;
        EXPECT_TRUE(frame.volumes.empty());
        EXPECT_EQ(frame.GetVolumeIndex(renderer), -1) << "no volume component and no override: the defaults";
    }
    // The manager table must stop naming the settings before they are destroyed. The last check
    // also relies on the empty slot.
    GetManagerContext().SetManager(kManagerGraphicsSettings, nullptr);
    DestroyObjectImmediate(settings);
    ProbeVolumeDataList unset;
    unset.Reset(true, true);
    EXPECT_FALSE(unset.enabled) << "without graphics settings no tier enables volumes";
}

TEST(ProbeVolumeDataListTest, AssignCopiesIntoExactOwnedStorageAndLeavesBorrowedMemoryAlone)
{
    ProbeVolumeDataList source;
    source.volumes.resize_initialized(3);
    source.volumes[2].flag = 5;
    ProbeVolumeShaderData borrowed[4];
    borrowed[0].flag = 11;
    ProbeVolumeDataList frame;
    // One record in use and room for four. The three source records would fit, so only the rule
    // about borrowed memory makes Assign allocate; a write into it would leave 5 in borrowed[2].
    frame.volumes.assign_external(borrowed, 1, 4);
    frame.Assign(source);
    EXPECT_EQ(borrowed[0].flag, 11) << "memory the array does not own is never written";
    EXPECT_EQ(borrowed[2].flag, 0);
    EXPECT_TRUE(frame.volumes.owns_data());
    EXPECT_EQ(frame.volumes.size(), 3u);
    EXPECT_EQ(frame.volumes.capacity(), 3u);
    EXPECT_EQ(frame.volumes[2].flag, 5);
}
}

namespace
{
bool s_InstancedLayoutSeen = false;
uint32_t s_InstancedLayoutLimit = 0;

void RecordInstancedBatchDraw(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext& context, uint32_t channels)
{
    // The layout is active only while the callback runs and is null again after the job, so it has
    // to be read here.
    const InstancingProps* layout = GetActiveInstancingLayout();
    s_InstancedLayoutSeen = layout != nullptr;
    s_InstancedLayoutLimit = layout != nullptr ? layout->GetMaxInstances() : 0;
    RecordBatchDraw(queue, items, count, context, channels);
}

// The sheets set on the device by reference when each draw callback ran, and whether
// an instancing layout was active then.
int* s_ReferencedSheets = nullptr;
std::vector<int> s_ReferencedSheetsAtDraw;
std::vector<bool> s_LayoutAtDraw;

void RecordSingleDrawWithSheets(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMesh)
{
    // The pointer names a counter inside one test's device and is null elsewhere, in which case 0
    // is recorded.
    s_ReferencedSheetsAtDraw.push_back(s_ReferencedSheets != nullptr ? *s_ReferencedSheets : 0);
    s_LayoutAtDraw.push_back(GetActiveInstancingLayout() != nullptr);
    RecordSingleDraw(queue, nodeIndex, channels, subMesh);
}

void RecordLayoutBatchDraw(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext& context, uint32_t channels)
{
    s_ReferencedSheetsAtDraw.push_back(s_ReferencedSheets != nullptr ? *s_ReferencedSheets : 0);
    s_LayoutAtDraw.push_back(GetActiveInstancingLayout() != nullptr);
    RecordBatchDraw(queue, items, count, context, channels);
}

TEST_F(DrawBatcherTest, AnInstancedMaterialBatchesNodesThroughItsPassLayout)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are global and outlive the test, so the old values are put back at the end, after
    // the instancing capabilities have been reset.
    const uint32_t savedCaps = caps.shaderCaps;
    const uint32_t savedSize = caps.maxConstantBufferSize;
    caps.shaderCaps |= 0x800;
    caps.maxConstantBufferSize = 65536;
    SetupInstancingCapabilities();
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    pass->hasInstancingVariant = true;
    GpuProgramParameters& parameters = pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
    GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
    buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
    // Room for two matrices of 4 * 4 floats, 2 * 64 = 128 bytes. This is where the limit of two
    // instances checked below comes from.
    buffer.size = 128;
    buffer.kind = 1;
    GpuValueParameter matrices{};
    matrices.nameId = FastPropertyName("quarn_ObjectToWorldArray").index;
    matrices.arraySize = 2;
    matrices.rowCount = 4;
    matrices.columnCount = 4;
    buffer.values.push_back(matrices);

    // Nodes that dynamic batching would not join (bit 0 clear) and that may be
    // drawn instanced (bit 1).
    for (bool instanced : {false, true})
    {
        s_DrawCalls.clear();
        s_InstancedLayoutSeen = false;
        materials[0]->SetEnableInstancingVariants(instanced);
        // Flags of 2: bit 0 is clear and bit 1 is set, so the nodes can be joined by instancing
        // and by nothing else.
        MakeQueue({NodeSpec{0, 0, 2}, NodeSpec{0, 0, 2}, NodeSpec{0, 0, 2}});
        for (RenderNode& node : queue->GetNodeArray())
            node.drawBatchCallback = RecordInstancedBatchDraw;
        const DrawBatcher::Stats stats = RunJob();
        if (instanced)
        {
            // One callback call gets all three nodes although two draws are counted. The split at
            // the limit of two, into 2 and 1, shows in the draw count and not in the groups.
            EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0, 1, 2}}));
            EXPECT_TRUE(s_InstancedLayoutSeen);
            EXPECT_EQ(s_InstancedLayoutLimit, 2u);
            EXPECT_EQ(stats.instancedBatches, 1u);
            EXPECT_EQ(stats.drawCalls, 2u) << "three instances at a limit of two: two chunks";
        }
        else
        {
            EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0}, {1}, {2}}));
            EXPECT_FALSE(s_InstancedLayoutSeen);
            EXPECT_EQ(stats.instancedBatches, 0u);
            EXPECT_EQ(stats.drawCalls, 3u);
        }
        EXPECT_EQ(GetActiveInstancingLayout(), nullptr);
    }
    parameters.constantBuffers.clear();
    pass->hasInstancingVariant = false;
    materials[0]->SetEnableInstancingVariants(false);
    ResetInstancingCapabilities();
    caps.shaderCaps = savedCaps;
    caps.maxConstantBufferSize = savedSize;
}

// A pass whose instances carry their own LOD fade takes nodes of any fade (of one
// mode) into one instanced batch; without the per-instance fade each step breaks it.
TEST_F(DrawBatcherTest, AnInstancedPassCarryingTheFadeIsNotBrokenByFadeChanges)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t savedCaps = caps.shaderCaps;
    const uint32_t savedSize = caps.maxConstantBufferSize;
    caps.shaderCaps |= 0x800;
    caps.maxConstantBufferSize = 65536;
    SetupInstancingCapabilities();
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    pass->hasInstancingVariant = true;
    materials[0]->SetEnableInstancingVariants(true);
    GpuProgramParameters& parameters = pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
    for (bool perInstanceFade : {false, true})
    {
        // Starts each round with an empty list, so the second round doesn't end up with two
        // buffers. References to the old buffer end here.
        parameters.constantBuffers.clear();
        GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
        buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
        buffer.size = 1024;
        buffer.kind = 1;
        GpuValueParameter matrices{};
        matrices.nameId = FastPropertyName("quarn_ObjectToWorldArray").index;
        matrices.arraySize = 4;
        matrices.rowCount = 4;
        matrices.columnCount = 4;
        buffer.values.push_back(matrices);
        if (perInstanceFade)
        {
            GpuValueParameter fades{};
            fades.nameId = FastPropertyName("quarn_LODFadeArray").index;
            // The fades start right behind the matrices, at 4 * 64 = 256 bytes, and have as many
            // elements as there are matrices.
            fades.index = 256;
            fades.arraySize = 4;
            fades.rowCount = 1;
            fades.columnCount = 1;
            buffer.values.push_back(fades);
        }
        s_DrawCalls.clear();
        // In sixteenths the fades are 3.2, 8 and 14.4, so no two nodes are in the same step.
        // Without the fade array, each node ends up in a batch by itself.
        MakeQueue({NodeSpec{0.2f, 0, 2}, NodeSpec{0.5f, 0, 2}, NodeSpec{0.9f, 0, 2}});
        for (RenderNode& node : queue->GetNodeArray())
            node.drawBatchCallback = RecordInstancedBatchDraw;
        RunJob();
        if (perInstanceFade)
            EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0, 1, 2}}));
        else
            EXPECT_EQ(DrawnGroups(), (DrawnNodeGroups{{0}, {1}, {2}}));
    }
    parameters.constantBuffers.clear();
    pass->hasInstancingVariant = false;
    materials[0]->SetEnableInstancingVariants(false);
    ResetInstancingCapabilities();
    caps.shaderCaps = savedCaps;
    caps.maxConstantBufferSize = savedSize;
}

// A depth-pass job keeps an instanced batch open across a node whose property block
// has other values when the block fits the pass's per-instance layout; a block that
// does not fit, or a pass that is not instanced, breaks it (reasons 13 and 12). A node
// whose block does not fit starts an instanced batch of its own (the nodes after it
// with the same block join it), drawn with the layout and with its block on the device.
TEST_F(DrawBatcherTest, ADepthPassInstancedBatchGoesOnAcrossBlocksThatFitItsLayout)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t savedCaps = caps.shaderCaps;
    const uint32_t savedSize = caps.maxConstantBufferSize;
    caps.shaderCaps |= 0x800;
    caps.maxConstantBufferSize = 65536;
    SetupInstancingCapabilities();
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    pass->hasInstancingVariant = true;
    GpuProgramParameters& parameters = pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
    GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
    buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
    buffer.size = 512;
    buffer.kind = 1;
    GpuValueParameter matrices{};
    matrices.nameId = FastPropertyName("quarn_ObjectToWorldArray").index;
    matrices.arraySize = 8;
    matrices.rowCount = 4;
    matrices.columnCount = 4;
    buffer.values.push_back(matrices);
    // Counts the property sheets set on the device by reference (a node's own block).
    struct SheetCountingDevice : NullGfxDevice
    {
        // Counts and then passes the values on, so the device still gets them and the draws behave
        // as usual.
        void SetShaderPropertiesReferenced(const GfxPropertyValues& properties) override
        {
            ++referenced;
            SetShaderProperties(properties);
        }
        int referenced = 0;
    } counting;
    // Both registry entries name this local device until the fixture's own is put back at the end.
    // That must happen before the local one goes out of scope.
    SetGfxDevice(&counting);
    SetRealGfxDevice(&counting);
    s_ReferencedSheetsAtDraw = {};
    s_ReferencedSheets = &counting.referenced;

    struct Case
    {
        const char* what;
        bool instanced;
        // Per node: 0 no block, 1 a block with one float (fits), 2 one with a float
        // array (does not fit); the blocks of one kind are the same sheet.
        std::vector<int> blocks;
        DrawnNodeGroups groups;
        // Sheets set by reference before each call.
        std::vector<int> referencedAtDraw;
    };
    // The counts run on from draw to draw. In the second case node 1 sets its block, giving 1, and
    // node 2 has none to set, so it stays at 1. In the third case nodes 1 and 2 share a batch and
    // their block is set once for both.
    const Case cases[] = {
        {"a block that fits", true, {0, 1, 0}, {{0, 1, 2}}, {0}},
        {"a block that does not fit", true, {0, 2, 0}, {{0}, {1}, {2}}, {0, 1, 1}},
        {"two nodes with one block that does not fit", true, {0, 2, 2, 0}, {{0}, {1, 2}, {3}}, {0, 1, 1}},
        {"not instanced", false, {0, 1, 0}, {{0}, {1}, {2}}, {0, 0, 0}},
    };
    ShaderPropertySheet fits(kMemTempAlloc);
    fits.SetFloat(FastPropertyName("_Glow").index, 2.0f);
    // The hash is computed after the values are in, because the nodes copy it below and the
    // batcher compares blocks by the hashes on the nodes.
    fits.ComputeHash();
    ShaderPropertySheet unfit(kMemTempAlloc);
    const float values[2] = {2.0f, 3.0f};
    unfit.SetArrayProperty(FastPropertyName("_Glows").index, kShaderPropFloat, values, 2);
    unfit.ComputeHash();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_DrawCalls.clear();
        s_ReferencedSheetsAtDraw.clear();
        s_LayoutAtDraw.clear();
        counting.referenced = 0;
        materials[0]->SetEnableInstancingVariants(c.instanced);
        MakeQueue(std::vector<NodeSpec>(c.blocks.size(), NodeSpec{0, 0, 2}));
        for (size_t i = 0; i < c.blocks.size(); ++i)
        {
            RenderNode& node = queue->GetNodeArray()[i];
            node.drawCallback = RecordSingleDrawWithSheets;
            node.drawBatchCallback = RecordLayoutBatchDraw;
            if (c.blocks[i] == 0)
                continue;
            ShaderPropertySheet& block = c.blocks[i] == 1 ? fits : unfit;
            // The node only borrows the sheet, which is a local of this test.
            node.rendererData.customProperties = &block;
            // The first hash covers the values and the second the layout, so blocks with other
            // values but the same properties can be told from blocks built differently.
            node.propertySheetHashes[0] = block.GetHash();
            node.propertySheetHashes[1] = block.GetLayoutHash();
        }
        RunJob();
        EXPECT_EQ(DrawnGroups(), c.groups);
        EXPECT_EQ(s_ReferencedSheetsAtDraw, c.referencedAtDraw);
        // An instanced pass draws every batch, one node or more, with its layout.
        EXPECT_EQ(s_LayoutAtDraw, std::vector<bool>(c.groups.size(), c.instanced));
        // A batch of one goes to the batch callback too when the pass is instanced, unlike a
        // dynamic batch of one, which is drawn by the single callback.
        for (const BatcherDrawCall& call : s_DrawCalls)
            EXPECT_EQ(c.instanced, call.batched);
        // The sheets are destroyed when the test body ends, while the queue lives on until
        // TearDown, so the nodes must not keep pointing to them.
        for (RenderNode& node : queue->GetNodeArray())
            node.rendererData.customProperties = nullptr;
    }
    // The counter goes away with the local device, so the callbacks must not be left with its
    // address.
    s_ReferencedSheets = nullptr;
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    parameters.constantBuffers.clear();
    pass->hasInstancingVariant = false;
    materials[0]->SetEnableInstancingVariants(false);
    ResetInstancingCapabilities();
    caps.shaderCaps = savedCaps;
    caps.maxConstantBufferSize = savedSize;
}
}

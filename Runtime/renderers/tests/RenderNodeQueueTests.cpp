/*
 * Checks how a render node queue is filled, from lists of visible scene nodes down to the data of
 * one node. Test renderers of two otherwise unused types split the work: one type has a registered
 * builder that runs in jobs, the other has none and is filled afterwards on the main thread. A
 * small scene helper owns the arrays behind the visible lists and runs the begin and end steps of
 * a preparation in one call. The remaining tests fill single nodes by hand, sizing the node array
 * first and setting the node count once the node is filled. Builder registration and the first
 * built position are shared by the whole process, so the fixture resets them around each test.
 */
#include "Runtime/renderers/RenderNodeQueue.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <iterator>
#include <set>
#include <vector>

namespace
{
// Renderer types no class of the player uses: one with a builder, one without.
constexpr RendererType kBuiltType = RendererType(13);
constexpr RendererType kDefaultType = RendererType(14);

// Hands out its material ids from a plain vector, so a test can change a renderer's materials
// between calls. The index is not checked against the vector's size.
class PlainRenderer : public RendererBase
{
public:
    explicit PlainRenderer(RendererType type) : RendererBase(type) {}
    int32_t GetRendererMaterialCount() const override { return int32_t(materials.size()); }
    int32_t GetRendererMaterial(int32_t index) const override { return materials[size_t(index)]; }
    std::vector<int32_t> materials;
};

// Builds a node for every item at or past this list position, skips the others.
uint32_t s_FirstBuiltPosition = 0;

// Consumes one run of items whose renderers share a type and stops at the first other type or at
// itemLimit. On entry itemIndex must name a valid item, because the type is read before the limit
// is tested.
void BuildFromPosition(RenderNodePrepareJob& job)
{
    const RendererType type = GetRenderNodeJobSceneNode(job).renderer->GetRendererType();
    do
    {
        const SceneNode& node = GetRenderNodeJobSceneNode(job);
        // Only a built node advances writeIndex, while itemIndex moves for skipped items too. A
        // job that skips items therefore leaves fewer nodes than it had items, which is what
        // creates the gaps the queue has to close.
        if (!node.IsRemovalPending() && job.itemIndex >= s_FirstBuiltPosition)
            FillRenderNodeBasicData(*node.renderer, job.nodes[job.writeIndex++], 0.0f);
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit && GetRenderNodeJobSceneNode(job).renderer->GetRendererType() == type);
}

// Scene nodes of renderers of the given types, all visible in list 1.
class PreparedScene
{
public:
    // The span and the list keep raw pointers into the vectors, so they are set after the last
    // push_back; growing a vector later would leave them dangling. Entry i of the visible list is
    // i itself, so list position, scene node and renderer share one index.
    explicit PreparedScene(const std::vector<RendererType>& types)
    {
        for (RendererType type : types)
        {
            renderers.push_back(std::make_unique<PlainRenderer>(type));
            SceneNode node;
            node.renderer = renderers.back().get();
            nodes.push_back(node);
            bounds.push_back(AABB());
            visible.push_back(int32_t(visible.size()));
        }
        sources[kCullSourceDynamic] = SceneNodeSpan{bounds.data(), nodes.data(), uint64_t(nodes.size())};
        lists[kCullSourceDynamic] = IndexList{visible.data(), uint32_t(visible.size()), uint32_t(visible.size())};
    }
    // Begin's result goes straight into End, so the nodes are complete on return. The result is
    // false when no node was made.
    bool Prepare(RenderNodeQueue& queue)
    {
        return EndRenderNodeQueuePrepare(BeginRenderNodeQueuePrepare(queue, sources, lists, nullptr, 0, 0, nullptr));
    }
    std::vector<std::unique_ptr<PlainRenderer>> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<int32_t> visible;
    SceneNodeSpan sources[kCullSourceCount];
    IndexList lists[kCullSourceCount];
};

class RenderNodeQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The same builder is registered in both callback places; kDefaultType gets none, which
        // leaves its nodes to the main thread.
        RegisterRenderNodeCallbacks(kBuiltType, BuildFromPosition, BuildFromPosition, nullptr, nullptr);
        s_FirstBuiltPosition = 0;
    }
    void TearDown() override { RegisterRenderNodeCallbacks(kBuiltType, nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(RenderNodeQueueTest, FiveEmptyListsPrepareNothing)
{
    RenderNodeQueue queue(kMemTempJobAlloc);
    SceneNodeSpan sources[kCullSourceCount];
    IndexList lists[kCullSourceCount];
    EXPECT_EQ(BeginRenderNodeQueuePrepare(queue, sources, lists, nullptr, 0, 0, nullptr), nullptr);
    // End has to accept the null that Begin returns when there is nothing to prepare.
    EXPECT_FALSE(EndRenderNodeQueuePrepare(nullptr));
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    EXPECT_EQ(queue.GetNodeArray().size(), 0u);
}

TEST_F(RenderNodeQueueTest, NodesOfLaterJobsCloseTheGapsAtTheFront)
{
    // Enough items for several jobs wherever there are workers; with none there is
    // one job and the case still holds.
    const size_t total = 2000;
    PreparedScene scene(std::vector<RendererType>(total, kBuiltType));
    JobRange ranges[16];
    // The start of the last range serves as a first built position, so that the items of the
    // ranges before it yield no nodes.
    const size_t jobCount = SplitIntoJobRanges(ranges, total, 128);
    struct Case
    {
        const char* name;
        uint32_t firstBuilt;
    } cases[] = {{"every job", 0}, {"only the last job", uint32_t(ranges[jobCount - 1].startIndex)}, {"the last 7 items", uint32_t(total - 7)},
        {"no job", uint32_t(total)}};
    for (const Case& c : cases)
    {
        s_FirstBuiltPosition = c.firstBuilt;
        RenderNodeQueue queue(kMemTempJobAlloc);
        EXPECT_EQ(scene.Prepare(queue), c.firstBuilt != total) << c.name;
        // For the last 7 items, firstBuilt is 1993 and 2000 - 1993 leaves 7 nodes.
        const uint32_t expected = uint32_t(total - c.firstBuilt);
        ASSERT_EQ(queue.GetNodeCount(), expected) << c.name;
        EXPECT_EQ(queue.GetNodeArray().size(), expected) << c.name;
        // Node order is left open here. The set's size exposes a renderer that appears twice, and
        // the look-ups below expose one that is missing.
        std::set<const RendererBase*> seen;
        for (uint32_t i = 0; i < expected; ++i)
            seen.insert(queue.GetNode(i).renderer);
        EXPECT_EQ(seen.size(), expected) << c.name;
        for (uint32_t i = c.firstBuilt; i < total; ++i)
            EXPECT_EQ(seen.count(scene.renderers[i].get()), 1u) << c.name;
    }
}

TEST_F(RenderNodeQueueTest, MainThreadNodesFollowTheJobNodesAndRemovedNodesGiveNone)
{
    std::vector<RendererType> types;
    // Positions 0, 3, 6 and so on get the type without a builder: 200 of the 600, leaving 400 for
    // the jobs.
    for (int i = 0; i < 600; ++i)
        types.push_back(i % 3 == 0 ? kDefaultType : kBuiltType);
    PreparedScene scene(types);
    // Position 3 is a default-type item and position 4 a built one, so each route loses exactly
    // one node: 199 and 399 remain.
    scene.nodes[3].packed |= SceneNode::kRemovalPendingBit;
    scene.nodes[4].packed |= SceneNode::kRemovalPendingBit;
    RenderNodeQueue queue(kMemTempJobAlloc);
    EXPECT_TRUE(scene.Prepare(queue));
    const uint32_t built = 400 - 1;
    const uint32_t defaulted = 200 - 1;
    ASSERT_EQ(queue.GetNodeCount(), built + defaulted);
    for (uint32_t i = 0; i < built + defaulted; ++i)
    {
        const RendererType type = queue.GetNode(i).renderer->GetRendererType();
        EXPECT_EQ(type, i < built ? kBuiltType : kDefaultType) << i;
        EXPECT_NE(queue.GetNode(i).renderer, scene.renderers[3].get());
        EXPECT_NE(queue.GetNode(i).renderer, scene.renderers[4].get());
    }
    // The deferred items keep their order.
    EXPECT_EQ(queue.GetNode(built).renderer, scene.renderers[0].get());
    // Renderer 3 is pending removal, so the deferred item after renderer 0 is renderer 6.
    EXPECT_EQ(queue.GetNode(built + 1).renderer, scene.renderers[6].get());
}

TEST_F(RenderNodeQueueTest, DefaultFillCopiesTheRendererAndHoldsItsSheet)
{
    PlainRenderer renderer(kDefaultType);
    renderer.GetRendererDataInternal().staticBatchFirstSubMesh = 2;
    renderer.GetRendererDataInternal().staticBatchSubMeshCount = 3;
    renderer.SetLightProbeUsage(2);
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    renderer.GetRendererDataInternal().customProperties = sheet;
    {
        // The inner scope destroys the queue before the renderer, and with it the node's reference
        // to the sheet.
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.GetNodeArray().resize_initialized(1);
        // The return value is the index of the node written, 0 for the first.
        ASSERT_EQ(renderer.AddAsRenderNode(queue, 0.25f, 0), 0);
        queue.SetNodeCount(1);
        const RenderNode& node = queue.GetNode(0);
        EXPECT_EQ(node.renderer, &renderer);
        EXPECT_EQ(node.rendererInstanceId, 0);
        EXPECT_EQ(node.lodMask, 0);
        EXPECT_EQ(node.lodFade, 0.25f);
        EXPECT_EQ(node.rendererData.staticBatchFirstSubMesh, 2);
        EXPECT_EQ(node.rendererData.staticBatchSubMeshCount, 3);
        // Without a proxy volume, usage 2 reaches the node as 1.
        EXPECT_EQ(node.rendererData.probeFlags & 3, 1);
        EXPECT_EQ(node.lightProbeProxyVolumeIndex, RenderNode::kNoProbeIndex);
        EXPECT_EQ(node.materialCount, 0);
        EXPECT_EQ(node.materials, nullptr);
        EXPECT_EQ(node.drawCallback, nullptr);
        EXPECT_EQ(node.cleanupCallback, nullptr);
        // The renderer lets go of its sheet: the node's reference keeps it alive.
        renderer.GetRendererDataInternal().customProperties = nullptr;
        sheet->Release();
        EXPECT_EQ(node.rendererData.customProperties, sheet);
    }
    // The queue dropped the last reference (the leak check sees a sheet left behind).
}

TEST_F(RenderNodeQueueTest, UnloadedOrDirtyMaterialsKeepANodeOffTheJobs)
{
    // No shader is loaded here: the built state is what a shader's properties would
    // give.
    Material* material = Material::CreateMaterial(nullptr, 0);
    // The acquired reference is given back at once, so the test holds none of its own; the next
    // line marks the state as built.
    material->AcquireSharedMaterialData()->Release();
    material->GetSharedState()->flags = MaterialSharedState::kBuilt;
    PlainRenderer renderer(kBuiltType);
    struct Case
    {
        const char* name;
        std::vector<int32_t> materials;
        bool threaded;
    } cases[] = {
        {"no materials", {}, true},
        {"an empty slot", {0}, true},
        {"a built material", {material->GetInstanceID()}, true},
        {"a material that is not loaded", {material->GetInstanceID(), 987654321}, false},
    };
    for (const Case& c : cases)
    {
        renderer.materials = c.materials;
        EXPECT_EQ(CanFillRenderNodeMaterialsThreaded(renderer), c.threaded) << c.name;
    }
    // One look-up kept across renderers, as a preparation job keeps it: every answer
    // is still the renderer's own, in either order of the cases.
    RenderNodeMaterialLookup lookup;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            // The second pass runs backwards, so the case with an unloaded material comes first
            // and must not spoil the remembered answer for the built material they share.
            const Case& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
            renderer.materials = c.materials;
            EXPECT_EQ(CanFillRenderNodeMaterialsThreaded(renderer, lookup), c.threaded) << c.name << " pass " << pass;
        }
    renderer.materials = {material->GetInstanceID()};
    material->EnableKeyword("QUARN_TEST_KEYWORD");
    // Enabling a keyword makes the built state out of date, so the same material that passed above
    // now keeps the node off the jobs.
    EXPECT_FALSE(CanFillRenderNodeMaterialsThreaded(renderer));

    // The main-thread fill takes the material anyway; an empty slot gets the default.
    renderer.materials = {material->GetInstanceID(), 0};
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.GetNodeArray().resize_initialized(1);
    // Works without a preparation by using the queue's own main-thread cursor, the path for nodes
    // the jobs had to leave.
    FillRenderNodeMaterials(queue, renderer, queue.GetMainThreadCursor(), queue.GetNode(0));
    const RenderNode& node = queue.GetNode(0);
    ASSERT_EQ(node.materialCount, 2);
    EXPECT_EQ(node.materials[0].sharedMaterialData, material->GetSharedState());
    EXPECT_EQ(node.materials[0].customRenderQueue, material->GetCustomRenderQueue());
    // The empty slot still counts as a material; the default put there has no custom queue, shown
    // as -1.
    EXPECT_EQ(node.materials[1].customRenderQueue, -1);
    // Setting the count makes the hand-filled node part of the queue, which outlives the material
    // object deleted next.
    queue.SetNodeCount(1);
    DeleteObject(material);
}
} // namespace

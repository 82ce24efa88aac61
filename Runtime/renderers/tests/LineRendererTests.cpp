/*
 * Exercises LineRenderer, and TrailRenderer where the two share code, from script edits, bounds
 * and storage through to the draw. For drawing, a test device hands out chunks that live in plain
 * vectors: PrepareVisibleLines has geometry jobs write the strips there, AddAsRenderNode turns a
 * line into a node of a queue, and the node's callback draws from the chunk while the buffer
 * records what it was asked for. Tests that use this device install it for the thread and put the
 * previous one back at the end. The fixture destroys the lines it created.
 */
#include "Runtime/renderers/LineRenderer.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererBounds.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Runtime/renderers/tests/RendererTestSupport.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Chunks in test memory: the base device's geometry jobs write into them.
class LineTestChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit LineTestChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int topology,
        ChunkHandle& handle) override
    {
        // Assigning replaces the previous contents, so the vectors hold just the latest chunk, and
        // a test that needs an earlier one copies it first. The zero fill gives bytes that no
        // strip covers a fixed value, which the hashes at the end of the file depend on.
        vertices.assign(size_t(vertexStride) * vertexCount, 0);
        indices.assign(size_t(indexStride) * indexCount, 0);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        // A prepared line reports this id through its chunk handle, whereas a line that got no
        // chunk reports -1.
        handle.id = 0;
        lastTopology = topology;
        return true;
    }
    // Giving a chunk back is just counted. The memory stays in the vectors, so tests can read the
    // vertices afterwards.
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override { ++released; }
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset* subsets, int count) override
    {
        // Subsets from all draws go into one list, while the release count is stored once per
        // call. The size of releasedBeforeDraw is therefore the number of draws, and the size of
        // drawn the number of ranges.
        for (int i = 0; i < count; ++i)
            drawn.push_back(subsets[i]);
        releasedBeforeDraw.push_back(released);
    }
    // Chunks the buffer took back, and how many it had when each draw came.
    int released = 0;
    std::vector<int> releasedBeforeDraw;
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    std::vector<ChunkSubset> drawn;
    int lastTopology = -1;
};

class LineTestDevice : public NullGfxDevice
{
public:
    // Chunks() casts the device's dynamic buffer to the test type without a check, and it is this
    // override that makes the cast hold.
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(LineTestChunkBuffer, kMemGfxDevice)(*this); }
    void SetShaderPropertiesReferenced(const GfxPropertyValues& properties) override
    {
        // The call is counted and then passed on, so the base device still sees the properties.
        ++propertySets;
        NullGfxDevice::SetShaderPropertiesReferenced(properties);
    }
    int propertySets = 0;
    LineTestChunkBuffer& Chunks() { return *static_cast<LineTestChunkBuffer*>(GetDynamicVertexBuffer()); }
};

class LineRendererTest : public RendererTest
{
protected:
    void TearDown() override
    {
        // The lines go first, while what the base fixture set up still exists.
        for (LineRenderer* line : m_Lines)
            DestroyRendererObject(line);
        RendererTest::TearDown();
    }
    // The line is remembered for TearDown, so a test must not destroy it itself or it would be
    // destroyed twice. Renderers added directly with AddComponent are not in the list and are the
    // test's own to destroy.
    LineRenderer* AddLine(const char* name = "line")
    {
        GameObject* gameObject = MakeGameObject(name);
        LineRenderer* line = static_cast<LineRenderer*>(AddComponent(*gameObject, &LineRenderer::s_TypeRecord));
        m_Lines.push_back(line);
        return line;
    }
    static std::vector<std::string> Messages(LogCapture& log) { return log.Messages(); }
    std::vector<LineRenderer*> m_Lines;
};
} // namespace

TEST_F(LineRendererTest, NewLineHasTwoPositionsAndDrawsFourVertices)
{
    LineRenderer* line = AddLine();
    ASSERT_NE(nullptr, line);
    ASSERT_EQ(2, line->GetPositionCount());
    EXPECT_EQ(Vector3f(0, 0, 0), line->GetPosition(0));
    EXPECT_EQ(Vector3f(0, 0, 1), line->GetPosition(1));
    EXPECT_TRUE(line->GetUseWorldSpace());
    EXPECT_FALSE(line->GetLoop());
    // Two vertices per position, one on either side of the line, with no corners or caps by
    // default.
    EXPECT_EQ(4u, line->CalculateVertexCount());
    EXPECT_EQ(0, line->GetMotionVectorMode());
    EXPECT_EQ(0, line->GetLightProbeUsage());
    EXPECT_EQ(kRendererLine, line->GetRendererType());
}

// Every camera's cull collects a wanted type's visible renderers: lines and trails are
// wanted only while one of them is in the scene.
TEST_F(LineRendererTest, VisibleListsAreWantedWhileALineOrTrailIsInTheScene)
{
    struct Case
    {
        const TypeRecord* type;
        RendererType rendererType;
    } cases[] = {{&LineRenderer::s_TypeRecord, kRendererLine}, {&TrailRenderer::s_TypeRecord, kRendererTrail}};
    for (const Case& c : cases)
    {
        // This needs a scene without any renderer of the type, so whatever the previous pass added
        // must be gone by now.
        EXPECT_FALSE(HasRendererTypeVisibleCallback(c.rendererType)) << c.type->className;
        Renderer* first = static_cast<Renderer*>(AddComponent(*MakeGameObject("first"), c.type));
        Renderer* second = static_cast<Renderer*>(AddComponent(*MakeGameObject("second"), c.type));
        EXPECT_TRUE(HasRendererTypeVisibleCallback(c.rendererType)) << c.type->className;
        // One of two has left, and the type stays wanted for the other: the callback depends on
        // how many are in the scene, not on the last change.
        DestroyRendererObject(first);
        EXPECT_TRUE(HasRendererTypeVisibleCallback(c.rendererType)) << c.type->className;
        // Deactivating the game object takes the renderer out of the scene without destroying it,
        // and that alone must drop the callback; activating it again must bring the callback back.
        second->GetGameObjectPtr()->Deactivate(1);
        EXPECT_FALSE(HasRendererTypeVisibleCallback(c.rendererType)) << c.type->className;
        second->GetGameObjectPtr()->Activate();
        EXPECT_TRUE(HasRendererTypeVisibleCallback(c.rendererType)) << c.type->className;
        DestroyRendererObject(second);
        EXPECT_FALSE(HasRendererTypeVisibleCallback(c.rendererType)) << c.type->className;
    }
}

TEST_F(LineRendererTest, PositionOperationsReportBadIndicesAndCounts)
{
    LineRenderer* line = AddLine();
    {
        LogCapture log;
        // Index 2 is one past the end of a new line's two positions. The write is refused with a
        // message, and position 1 keeps its value.
        line->SetPosition(2, Vector3f(9, 9, 9));
        EXPECT_EQ(Vector3f(0, 0, 1), line->GetPosition(1));
        // A read with a bad index gives the zero vector and logs, both past the end and below
        // zero.
        EXPECT_EQ(Vector3f(0, 0, 0), line->GetPosition(5));
        EXPECT_EQ(Vector3f(0, 0, 0), line->GetPosition(-1));
        EXPECT_EQ((std::vector<std::string>{ "LineRenderer.SetPosition index out of bounds!", "LineRenderer.GetPosition index out of bounds!",
                      "LineRenderer.GetPosition index out of bounds!" }),
            Messages(log));
    }

    line->SetPositionsCount(3);
    const Vector3f five[5] = { { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 } };
    // SetPositions does not change the count: of five values the first three are stored and the
    // others ignored.
    line->SetPositions(five, 5);
    EXPECT_EQ(3, line->GetPositionCount());
    EXPECT_EQ(Vector3f(3, 0, 0), line->GetPosition(2));
    const Vector3f two[2] = { { 7, 0, 0 }, { 8, 0, 0 } };
    // With fewer values than positions, just the front is overwritten, so position 2 keeps its 3
    // from the call before.
    line->SetPositions(two, 2);
    EXPECT_EQ(Vector3f(8, 0, 0), line->GetPosition(1));
    EXPECT_EQ(Vector3f(3, 0, 0), line->GetPosition(2));

    // Growing from three to four keeps the old positions and adds one at the origin.
    line->SetPositionsCount(4);
    EXPECT_EQ(Vector3f(0, 0, 0), line->GetPosition(3));
    {
        LogCapture log;
        Vector3f out[2];
        // The array is filled as far as it goes and the number written is returned. The message
        // tells the caller that two of the four positions are missing.
        EXPECT_EQ(2, line->GetPositions(out, 2));
        EXPECT_EQ(Vector3f(8, 0, 0), out[1]);
        EXPECT_EQ(std::vector<std::string>{ "LineRenderer.GetPositions array is too small!" }, Messages(log));
    }
    {
        LogCapture log;
        // A negative count is reported and then treated as 0, so the line ends up empty instead of
        // keeping its four positions.
        line->SetPositionsCount(-1);
        EXPECT_EQ(0, line->GetPositionCount());
        EXPECT_EQ(0u, line->CalculateVertexCount());
        EXPECT_EQ(std::vector<std::string>{ "LineRenderer.SetPositionsCount: Vertex count can't be set to negative value!" }, Messages(log));
    }
}

TEST_F(LineRendererTest, SimplifyKeepsThePositionsThatMatter)
{
    LineRenderer* line = AddLine();
    const Vector3f straight[4] = { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 } };
    line->SetPositionsCount(4);
    line->SetPositions(straight, 4);
    // The two inner points lie on the straight line between the ends, so even a tolerance of 0
    // removes them. The count itself shrinks, and index 1 is now the old last point.
    line->Simplify(0.0f);
    ASSERT_EQ(2, line->GetPositionCount());
    EXPECT_EQ(Vector3f(3, 0, 0), line->GetPosition(1));

    const Vector3f bent[3] = { { 0, 0, 0 }, { 1, 1, 0 }, { 2, 0, 0 } };
    // The line has two positions left after the first part, and SetPositions would not make room
    // for the third.
    line->SetPositionsCount(3);
    line->SetPositions(bent, 3);
    line->Simplify(0.5f);
    EXPECT_EQ(3, line->GetPositionCount());
}

TEST_F(LineRendererTest, VertexCountsFollowCornersCapsAndLoop)
{
    struct Case
    {
        int32_t positions, corners, caps;
        bool loop;
        uint32_t expected;
    };
    // A position gives two vertices, a bend two more per corner vertex, and a cap of n > 0 gives
    // 2n + 4. Row two: 8 + 2 bends * 4 + 2 caps * 10 = 36. A loop bends at all four positions and
    // adds a closing pair: 8 + 2 + 4 * 4 = 26. Fewer than two positions give no strip. The last
    // row counts as if both settings were 90: 2 bends * 180 = 360 and 2 caps * 184 = 368.
    const Case cases[] = {
        { 4, 2, 0, true, 26 },
        { 4, 2, 3, false, 36 },
        { 1, 0, 0, false, 0 },
        { 0, 0, 0, true, 0 },
        { 4, INT32_MAX, INT32_MAX, false, 8 + 360 + 368 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        LineRenderer* line = AddLine();
        line->SetPositionsCount(c.positions);
        line->SetLoop(c.loop);
        line->GetWritableParameters().numCornerVertices = c.corners;
        line->GetWritableParameters().numCapVertices = c.caps;
        EXPECT_EQ(c.expected, line->CalculateVertexCount());
        // Scripts store what they write; only the build reads it clamped.
        EXPECT_EQ(c.corners, line->GetParameters().numCornerVertices);
    }
}

TEST_F(LineRendererTest, BoundsInLocalAndWorldSpace)
{
    LineRenderer* line = AddLine();
    Transform* transform = line->GetGameObjectPtr()->GetTransformPtr();
    transform->SetPosition(Vector3f(10, 0, 0));
    transform->SetLocalScale(Vector3f(2, 2, 2));
    const Vector3f positions[2] = { { 0, 0, 0 }, { 2, 0, 0 } };
    line->SetPositions(positions, 2);

    // The positions span 0 to 2 in x and the half width of 0.5 pads the box on all sides, which
    // gives local centre 1 and extent 1.5. Scale 2 and the move by 10 turn that into centre 10 + 2
    // * 1 = 12 and extent 3.
    line->SetUseWorldSpace(false);
    AABB world;
    ASSERT_TRUE(GetRendererWorldBounds(line, world));
    EXPECT_EQ(Vector3f(12, 0, 0), world.m_Center);
    EXPECT_EQ(Vector3f(3, 1, 1), world.m_Extent);
    const AABB local = line->GetTransformInfo().localAABB;
    EXPECT_EQ(Vector3f(1, 0, 0), local.m_Center);
    EXPECT_EQ(Vector3f(1.5f, 0.5f, 0.5f), local.m_Extent);
    // The registry holds bounds of its own by scene handle, and they must agree with the box just
    // returned.
    EXPECT_EQ(12.0f, GetRendererRegistryPtr()->GetBoundsAt(line->GetSceneHandle()).m_Center.x);

    // World space: the positions' box is the world box, carried back for the local one.
    line->SetUseWorldSpace(true);
    ASSERT_TRUE(GetRendererWorldBounds(line, world));
    EXPECT_EQ(Vector3f(1, 0, 0), world.m_Center);
    EXPECT_EQ(Vector3f(1.5f, 0.5f, 0.5f), world.m_Extent);
    // Carried back, the centre is (1 - 10) / 2 = -4.5 and the extent 1.5 / 2 = 0.75. The
    // comparison is approximate because the box passes through the inverse transform.
    EXPECT_NEAR(-4.5f, line->GetTransformInfo().localAABB.m_Center.x, 1e-5f);
    EXPECT_NEAR(0.75f, line->GetTransformInfo().localAABB.m_Extent.x, 1e-5f);
}

TEST_F(LineRendererTest, StartAndEndWidthsAndColours)
{
    LineRenderer* line = AddLine();
    // The default curve has a single key of value 1, which serves as both ends, so both widths
    // read as 1 * 2.
    line->GetWritableParameters().widthMultiplier = 2.0f;
    EXPECT_EQ(2.0f, line->GetStartWidth());
    EXPECT_EQ(2.0f, line->GetEndWidth());
    // Setting the end must not move the start, so a second key is added at time 1. Keys are stored
    // without the multiplier: 1 / 2 = 0.5.
    line->SetEndWidth(1.0f);
    ASSERT_EQ(2, line->GetParameters().widthCurve.GetKeyCount());
    EXPECT_EQ(1.0f, line->GetParameters().widthCurve.GetKey(1).time);
    EXPECT_EQ(0.5f, line->GetParameters().widthCurve.GetKey(1).value);
    // The key becomes 3 / 2 = 1.5; the multiplier stays 2, since changing it would alter the end
    // width too.
    line->SetStartWidth(3.0f);
    EXPECT_EQ(1.5f, line->GetParameters().widthCurve.GetKey(0).value);

    // A curve without keys reads 0 and gains the start key when written.
    line->GetWritableParameters().widthCurve.GetKeysForEditing().clear();
    EXPECT_EQ(0.0f, line->GetStartWidth());
    EXPECT_EQ(0.0f, line->GetEndWidth());
    // The multiplier is still 2 from above, so the new key holds 4 / 2.
    line->SetStartWidth(4.0f);
    ASSERT_EQ(1, line->GetParameters().widthCurve.GetKeyCount());
    EXPECT_EQ(0.0f, line->GetParameters().widthCurve.GetKey(0).time);
    EXPECT_EQ(2.0f, line->GetParameters().widthCurve.GetKey(0).value);

    // Colours are clamped to 0 through 1 and rounded to bytes: 0.5 * 255 = 127.5 becomes 128, and
    // 0.25 * 255 = 63.75 becomes 64. The getter returns those bytes over 255, not the floats that
    // were set.
    line->SetStartColor(ColorRGBA(0.5f, 2.0f, -1.0f, 0.25f));
    EXPECT_EQ(ColorRGBA(128.0f / 255.0f, 1.0f, 0.0f, 64.0f / 255.0f), line->GetStartColor());
    line->SetEndColor(ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f), line->GetEndColor());
}

TEST_F(LineRendererTest, PreparedLinesShareOneChunkAtStrideAlignedOffsets)
{
    LineTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);

    LineRenderer* lit = AddLine("lit");
    lit->SetPositionsCount(5);
    lit->GetWritableParameters().generateLightingData = 1;
    LineRenderer* plain = AddLine("plain");
    LineRenderer* single = AddLine("single");
    single->SetPositionsCount(1);
    ASSERT_EQ(10u, lit->CalculateVertexCount());

    // The line with one position stands between the other two to show that it takes no room in the
    // chunk and does not disturb the line after it.
    LineRenderer* lines[3] = { lit, single, plain };
    LineRenderer::PrepareVisibleLines(lines, 3, Matrix4x4f::identity);
    // The vertices are written by jobs, so the frame is ended before the chunk's bytes are read.
    device.EndGeometryJobFrame();
    EXPECT_EQ(0, lit->GetVertexByteOffset());
    // The lit strip takes 10 vertices of 52 bytes, 520 in all. The plain one has 24-byte vertices
    // and must start at a multiple of 24, so it moves up to 528 = 22 * 24; a draw can then name
    // its start as a whole vertex.
    EXPECT_EQ(528, plain->GetVertexByteOffset());
    EXPECT_TRUE(lit->GetLightingFlag());
    EXPECT_FALSE(plain->GetLightingFlag());
    EXPECT_EQ(-1, single->GetChunkHandle().id);
    EXPECT_EQ(0, plain->GetChunkHandle().id);
    EXPECT_EQ(1, device.Chunks().lastTopology);

    // The plain line's strip: its first vertex is its first position pushed a half width
    // aside, camera-facing.
    ASSERT_GE(device.Chunks().vertices.size(), 528u + 4 * kStripVertexStride);
    float first[3];
    // The chunk is raw bytes, so the three position floats are copied out instead of read through
    // a cast pointer.
    std::memcpy(first, device.Chunks().vertices.data() + 528, sizeof(first));
    EXPECT_NEAR(0.0f, first[2], 1e-6f);
    EXPECT_NEAR(0.5f, std::sqrt(first[0] * first[0] + first[1] * first[1]), 1e-5f);
    // The jobs dropped their references.
    EXPECT_EQ(1, plain->GetParameters().refCount.load());
    // A count back at 1 also means that the next edit of the line can write in place instead of
    // copying the record.
    EXPECT_EQ(1, plain->GetPositionsRecord().refCount.load());

    RenderNodeQueue queue(kMemTempAlloc);
    // The resize leaves the slot's memory unset, so it is zeroed before a node is built in it.
    queue.GetNodeArray().resize_uninitialized(1);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
    // A line without a chunk answers -1 and uses no slot, so the plain line can take slot 0 right
    // after.
    EXPECT_EQ(-1, single->AddAsRenderNode(queue, 0.0f, 0));
    const int32_t index = plain->AddAsRenderNode(queue, 0.0f, 0);
    ASSERT_EQ(0, index);
    queue.SetNodeCount(1);
    const RenderNode& node = queue.GetNode(0);
    EXPECT_EQ(14u, node.typeValue);
    const DynamicGeometryNodeData* record = static_cast<const DynamicGeometryNodeData*>(node.customData);
    ASSERT_NE(nullptr, record);
    // The record counts in vertices, 528 / 24 = 22, and the draw below turns that back into byte
    // 528.
    EXPECT_EQ(528u / kStripVertexStride, record->firstVertex);
    EXPECT_EQ(4u, record->vertexCount);
    EXPECT_FALSE(record->wideVertices);
    // The callback is called by hand, as a camera's draw would, and the test buffer records the
    // range it receives.
    node.drawCallback(queue, 0, 0xFF, 0);
    ASSERT_EQ(1u, device.Chunks().drawn.size());
    EXPECT_EQ(528u, device.Chunks().drawn[0].firstVertexByte);
    EXPECT_EQ(4u, device.Chunks().drawn[0].vertexCount);
    EXPECT_EQ(kStripVertexStride, device.Chunks().drawn[0].vertexStride);
    // The device is a local of this test, so the thread must stop pointing at it before the test
    // returns.
    SetGfxDeviceForThread(previous);
}

TEST_F(LineRendererTest, TheRenderNodeBuildersFillLinesOnJobsAndSkipShortOnes)
{
    EXPECT_EQ(&LineRenderer::PrepareRenderNodes, GetRenderNodeCallbacks(kRendererLine).prepareMainThread);
    EXPECT_EQ(&LineRenderer::PrepareRenderNodesThreaded, GetRenderNodeCallbacks(kRendererLine).prepareThreaded);
    EXPECT_EQ(&TrailRenderer::PrepareRenderNodes, GetRenderNodeCallbacks(kRendererTrail).prepareMainThread);
    EXPECT_EQ(&TrailRenderer::PrepareRenderNodesThreaded, GetRenderNodeCallbacks(kRendererTrail).prepareThreaded);

    // The line to be skipped comes first, so a wrong write index would leave a gap or put the
    // plain line in the second slot.
    LineRenderer* single = AddLine("single");
    single->SetPositionsCount(1);
    LineRenderer* plain = AddLine("plain");
    RendererRegistry& registry = *GetRendererRegistryPtr();
    // The visible list below holds scene handles, which mean something only while the renderer is
    // in the scene.
    ASSERT_TRUE(single->IsInScene() && plain->IsInScene());
    SceneNodeSpan sources[kCullSourceCount];
    // Just the dynamic source is filled in, and the job below is pointed at that one. The handles
    // index its bounds and nodes.
    sources[kCullSourceDynamic] = SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(registry.GetNodeCount())};
    int32_t visible[2] = {single->GetSceneHandle(), plain->GetSceneHandle()};

    // Both entry points get the same job and must give the same node, so a line can be prepared on
    // either thread.
    for (bool threaded : {false, true})
    {
        RenderNodeQueue queue(kMemTempJobAlloc);
        RenderNodePrepareContext context{};
        context.queue = &queue;
        RenderNodePrepareJob job;
        RenderNode nodes[2] = {};
        job.nodes = nodes;
        job.context = &context;
        job.source = &sources[kCullSourceDynamic];
        job.items = visible;
        job.listIndex = kCullSourceDynamic;
        job.itemLimit = 2;
        (threaded ? LineRenderer::PrepareRenderNodesThreaded : LineRenderer::PrepareRenderNodes)(job);
        SCOPED_TRACE(threaded ? "job thread" : "main thread");
        // Two items were read and one node written: the read index moves past the skipped line
        // while the write index stays, which keeps the nodes packed at the front.
        EXPECT_EQ(2u, job.itemIndex);
        ASSERT_EQ(1u, job.writeIndex) << "one position gets no node";
        EXPECT_TRUE(job.deferred.empty()) << "a line without materials is filled on the job";
        EXPECT_EQ(static_cast<RendererBase*>(plain), nodes[0].renderer);
        EXPECT_EQ(14u, nodes[0].typeValue);
        EXPECT_EQ(&DrawDynamicGeometryNodeCallback, nodes[0].drawCallback);
        EXPECT_EQ(&DrawDynamicGeometryNodesBatched, nodes[0].drawBatchCallback);
        const DynamicGeometryNodeData* record = static_cast<const DynamicGeometryNodeData*>(nodes[0].customData);
        ASSERT_NE(nullptr, record);
        // PrepareVisibleLines is not called in this test, so the record and its four vertices come
        // from the prepare callback alone.
        EXPECT_EQ(4u, record->vertexCount);
    }
}

TEST_F(LineRendererTest, AJobsSnapshotSurvivesScriptEdits)
{
    LineRenderer* line = AddLine();
    // What a scheduled job holds.
    LinePositions* positions = const_cast<LinePositions*>(&line->GetPositionsRecord());
    LineParameters* parameters = const_cast<LineParameters*>(&line->GetParameters());
    // With the counts at 2, the edits below have to give the line new records instead of changing
    // the ones held here.
    positions->AddRef();
    parameters->AddRef();

    line->SetPosition(1, Vector3f(5, 5, 5));
    line->GetWritableParameters().numCapVertices = 9;
    EXPECT_EQ(Vector3f(0, 0, 1), positions->positions[1]);
    EXPECT_EQ(0, parameters->numCapVertices);
    EXPECT_EQ(Vector3f(5, 5, 5), line->GetPosition(1));
    EXPECT_EQ(9, line->GetParameters().numCapVertices);
    // The line gave up its reference when it moved to its copy, so the test is the last owner, and
    // the Release below ends the old record.
    EXPECT_EQ(1, positions->refCount.load());
    positions->Release();
    parameters->Release();
}

TEST_F(LineRendererTest, StoredFormRoundTripsThroughTheTypeTree)
{
    LineRenderer* source = AddLine("source");
    source->SetPositionsCount(3);
    source->SetPosition(2, Vector3f(1, 2, 3));
    source->SetLoop(true);
    source->SetUseWorldSpace(false);
    // A value beyond the limit of 90 goes into the stored data, to be clamped on the loaded side
    // further down.
    source->GetWritableParameters().numCornerVertices = 500;
    LineRenderer* loaded = AddLine("loaded");
    // The line's own game object is remembered and set again after the read, so that a reference
    // carried by the stored data does not stay in the loaded line.
    GameObject* own = loaded->GetGameObjectPtr();
    ReadObjectThroughTree(*loaded, GenerateObjectTree(*source), WriteObject(*source));
    loaded->SetGameObjectInternal(own);
    EXPECT_EQ(3, loaded->GetPositionCount());
    EXPECT_EQ(Vector3f(1, 2, 3), loaded->GetPosition(2));
    EXPECT_TRUE(loaded->GetLoop());
    EXPECT_FALSE(loaded->GetUseWorldSpace());
    loaded->CheckConsistency();
    EXPECT_EQ(90, loaded->GetParameters().numCornerVertices);
}

// The stored positions' elements are math nodes of the type tree (meta flag 0x200000,
// down to x, y and z); the line's own record has no version and ends unaligned.
TEST_F(LineRendererTest, TheTypeTreeMarksThePositionsAsMathNodes)
{
    LineRenderer* line = AddLine();
    TypeTree tree = GenerateObjectTree(*line);
    // Looks among the direct children only, by exact name. Without a match it returns an empty
    // iterator, which tests as false, so the caller can assert on it.
    auto child = [](TypeTreeIterator node, const char* name) {
        for (TypeTreeIterator c = node.FirstChild(); c; c = c.NextSibling())
            if (std::strcmp(c.GetName(), name) == 0)
                return c;
        return TypeTreeIterator();
    };
    EXPECT_EQ(1, tree.Root()->m_Version);
    TypeTreeIterator positions = child(tree.Root(), "m_Positions");
    ASSERT_TRUE(bool(positions));
    EXPECT_STREQ("vector", positions.GetTypeName());
    EXPECT_NE(0u, positions->m_MetaFlag & kAlignBytesFlag);
    // A vector is stored as an Array node whose data child describes one element, hence the two
    // steps down.
    TypeTreeIterator element = child(child(positions, "Array"), "data");
    ASSERT_TRUE(bool(element));
    EXPECT_STREQ("Vector3f", element.GetTypeName());
    EXPECT_EQ(0x200000u, element->m_MetaFlag & 0x200000u);
    for (const char* axis : {"x", "y", "z"})
        EXPECT_EQ(0x200000u, child(element, axis)->m_MetaFlag & 0x200000u) << axis;
    EXPECT_EQ(0u, child(positions, "Array")->m_MetaFlag & 0x200000u) << "only the elements";
    // The parameters keep a version of their own inside the line, independent of the root's 1, so
    // their old layouts can be converted without touching the line's.
    EXPECT_EQ(2, child(tree.Root(), "m_Parameters")->m_Version);
    EXPECT_EQ(0u, child(tree.Root(), "m_Loop")->m_MetaFlag & kAlignBytesFlag);
}

TEST_F(LineRendererTest, ALineDrawnBeforeTheFramesEndDrawsItsFilledChunk)
{
    // The last chunk scheduled in a frame is still the device's pending one when the
    // camera draws: the draw must not come before the buffer took the chunk back.
    LineTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    LineRenderer* line = AddLine("line");
    LineRenderer* lines[1] = { line };
    // EndGeometryJobFrame is left out here on purpose, so the chunk is still pending when the node
    // is drawn.
    LineRenderer::PrepareVisibleLines(lines, 1, Matrix4x4f::identity);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(1);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
    ASSERT_EQ(0, line->AddAsRenderNode(queue, 0.0f, 0));
    queue.SetNodeCount(1);
    queue.GetNode(0).drawCallback(queue, 0, 0xFF, 0);
    ASSERT_EQ(1u, device.Chunks().releasedBeforeDraw.size());
    // The draw itself made the buffer take the chunk back first; a 0 here would mean drawing from
    // a chunk still being filled.
    EXPECT_EQ(1, device.Chunks().releasedBeforeDraw[0]);
    device.EndGeometryJobFrame();
    // The draw has already given the chunk back, so ending the frame must find nothing left to
    // release.
    EXPECT_EQ(1, device.Chunks().released) << "taken back once";
    SetGfxDeviceForThread(previous);
}

// Lines batched together draw their strips from the frame's chunk in one draw, one
// range per line at its own vertices, after the buffer took the chunk back.
TEST_F(LineRendererTest, BatchedLinesDrawTheirStripsInOneChunkDraw)
{
    LineTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    LineRenderer* lines[3] = { AddLine("first"), AddLine("second"), AddLine("third") };
    // A third position makes the middle strip six vertices long, so wrong offsets cannot hide
    // behind strips of equal length.
    lines[1]->SetPositionsCount(3);
    LineRenderer::PrepareVisibleLines(lines, 3, Matrix4x4f::identity);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(3);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 3 * sizeof(RenderNode));
    DrawBatcherItem items[3] = {};
    for (int32_t i = 0; i < 3; ++i)
    {
        // The last argument is the slot to fill, and the returned index confirms it.
        ASSERT_EQ(i, lines[i]->AddAsRenderNode(queue, 0.0f, i));
        items[i].nodeIndex = uint32_t(i);
    }
    queue.SetNodeCount(3);
    const RenderNode& first = queue.GetNode(0);
    // One callback is called for the whole batch, which is right only if the three nodes agree on
    // it.
    for (uint32_t i = 1; i < 3; ++i)
        EXPECT_EQ(first.drawBatchCallback, queue.GetNode(i).drawBatchCallback);
    first.drawBatchCallback(queue, items, 3, RenderNodeBatchContext(), 0xFF);
    LineTestChunkBuffer& chunks = device.Chunks();
    ASSERT_EQ(1u, chunks.releasedBeforeDraw.size()) << "one draw for the batch";
    EXPECT_EQ(1, chunks.releasedBeforeDraw[0]);
    // The strips are 4, 6 and 4 vertices long and share one stride, so they lie back to back at
    // vertices 0, 4 and 10, or bytes 0, 96 and 240.
    const uint32_t firstVertices[3] = { 0, 4, 4 + lines[1]->CalculateVertexCount() };
    ASSERT_EQ(3u, chunks.drawn.size());
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(kStripVertexStride, chunks.drawn[i].vertexStride) << i;
        EXPECT_EQ(firstVertices[i] * kStripVertexStride, chunks.drawn[i].firstVertexByte) << i;
        EXPECT_EQ(lines[i]->CalculateVertexCount(), chunks.drawn[i].vertexCount) << i;
        // The vertices are already in strip order, so no indices are drawn.
        EXPECT_EQ(0u, chunks.drawn[i].indexCount) << i;
    }
    device.EndGeometryJobFrame();
    SetGfxDeviceForThread(previous);
}

// A line with a property block of its own draws with it.
TEST_F(LineRendererTest, ALineDrawsWithItsPropertyBlock)
{
    LineTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    LineRenderer* line = AddLine("tinted");
    ShaderPropertySheet block(kMemTempAlloc);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    block.SetVector(FastPropertyName("_Color").index, red);
    // The pass without a block has to come first, because the block stays on the line once it is
    // set.
    for (bool withBlock : {false, true})
    {
        SCOPED_TRACE(withBlock ? "with a block" : "without");
        if (withBlock)
            line->SetPropertyBlock(block);
        LineRenderer* lines[1] = { line };
        LineRenderer::PrepareVisibleLines(lines, 1, Matrix4x4f::identity);
        RenderNodeQueue queue(kMemTempAlloc);
        queue.GetNodeArray().resize_uninitialized(1);
        std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
        ASSERT_EQ(0, line->AddAsRenderNode(queue, 0.0f, 0));
        queue.SetNodeCount(1);
        // Reset right before the draw, so that property sets made while preparing are not counted.
        device.propertySets = 0;
        queue.GetNode(0).drawCallback(queue, 0, 0xFF, 0);
        EXPECT_EQ(withBlock ? 1 : 0, device.propertySets);
        // Ends the frame in each pass, so the second one does not start with the first one's chunk
        // pending.
        device.EndGeometryJobFrame();
    }
    SetGfxDeviceForThread(previous);
}

namespace
{
// 64-bit FNV-1a. The result depends on the order of the bytes, and two inputs of equal length that
// differ in a single byte always hash differently, since each later step is reversible. Empty
// input returns the starting value.
uint64_t StripBytesHash(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes)
    {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Pads to sixteen digits, so two hashes line up when a failed comparison prints them; twenty
// characters leave room for the terminator.
std::string StripHex(uint64_t value)
{
    char text[20];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Every float of the strips laid out one after the other in the chunk, each from a
// multiple of its own stride and given by its renderer (its vertex count and whether its
// vertices carry lighting data): unlit, position, colour and uv; lit, position, normal,
// colour, uv and tangent.
template<class Strip>
::testing::AssertionResult StripFloatsAreFinite(const std::vector<uint8_t>& bytes, const std::vector<Strip*>& strips)
{
    // Byte offsets of the floats in one vertex. The packed colour, at 12 in the unlit and at 24 in
    // the lit layout, is left out because its bytes are not a float: opaque white, all bits set,
    // would read as NaN.
    static constexpr uint32_t kUnlitFloats[] = { 0, 4, 8, 16, 20 };
    static constexpr uint32_t kLitFloats[] = { 0, 4, 8, 12, 16, 20, 28, 32, 36, 40, 44, 48 };
    size_t offset = 0;
    for (size_t s = 0; s < strips.size(); ++s)
    {
        // The layout is taken from the renderers as they are now, so their parameters and
        // positions must not change between the fill and this check.
        const bool lit = strips[s]->GetParameters().generateLightingData != 0;
        const uint32_t stride = lit ? kStripLitVertexStride : kStripVertexStride;
        // Rounds up to the next multiple of the strip's stride, the same placement the prepare
        // step uses. An end at 1056 moves to 1092 = 21 * 52 for a lit strip.
        offset = (offset + stride - 1) / stride * stride;
        for (uint32_t v = 0; v < strips[s]->CalculateVertexCount(); ++v, offset += stride)
        {
            // Checked before the vertex is read, so a chunk that is too short becomes a test
            // failure instead of a read past the vector.
            if (offset + stride > bytes.size())
                return ::testing::AssertionFailure() << "strip " << s << " ends past the chunk at vertex " << v;
            const uint32_t* fields = lit ? kLitFloats : kUnlitFloats;
            const size_t fieldCount = lit ? std::size(kLitFloats) : std::size(kUnlitFloats);
            for (size_t f = 0; f < fieldCount; ++f)
            {
                const uint32_t field = fields[f];
                float value;
                std::memcpy(&value, bytes.data() + offset + field, sizeof(value));
                if (!std::isfinite(value))
                    return ::testing::AssertionFailure() << "strip " << s << ", vertex " << v << ", byte " << field << ": " << value;
            }
        }
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// Lines and trails build their strips through the same polyline preparation: for a
// camera turned off the axes, every byte of the chunk each kind fills (view and
// transform alignment, world and local space, loops, corners, caps, lighting data) is
// what it was before the two kinds shared that code (for the transform-aligned trail,
// since its box holds the points added straight: before, its vertices were all NaN).
TEST_F(LineRendererTest, LinesAndTrailsFillTheirWholeChunksAsBefore)
{
    LineTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    Matrix4x4f worldToCamera;
    worldToCamera.SetTRS(Vector3f(0.5f, -1.0f, 6.0f), AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.7f), Vector3f(1, 1, 1));
    // The points bend in all three axes with uneven spacing, so swapped axes or mixed-up points
    // would show in the bytes.
    const Vector3f points[5] = { Vector3f(0, 0, 0), Vector3f(1, 0.5f, 0), Vector3f(2, 2, 1), Vector3f(2.5f, 1, -1), Vector3f(4, 0, 0) };

    LineRenderer* viewLine = AddLine("view");
    viewLine->SetPositionsCount(5);
    viewLine->SetPositions(points, 5);
    viewLine->GetWritableParameters().numCornerVertices = 3;
    viewLine->GetWritableParameters().numCapVertices = 2;
    viewLine->GetWritableParameters().widthMultiplier = 0.7f;
    LineRenderer* localLine = AddLine("local");
    localLine->SetPositionsCount(4);
    // The local line uses the last four points, so the two strips differ in shape as well as in
    // settings.
    localLine->SetPositions(points + 1, 4);
    localLine->SetUseWorldSpace(false);
    localLine->SetLoop(true);
    localLine->GetWritableParameters().alignment = LineParameters::kAlignmentTransformZ;
    localLine->GetWritableParameters().generateLightingData = 1;
    localLine->GetWritableParameters().textureMode = LineParameters::kTextureTile;
    Transform& localTransform = *localLine->GetGameObjectPtr()->GetTransformPtr();
    localTransform.SetPosition(Vector3f(1, 2, 3));
    localTransform.SetRotation(AxisAngleToQuaternion(Normalize(Vector3f(0, 1, 1)), 1.1f));
    // The uneven scale makes the order of scaling and turning matter for a line in local space.
    localTransform.SetLocalScale(Vector3f(2, 0.5f, 1));
    // The results are dropped: the calls are there for their effect, after the last transform edit
    // and before the lines are prepared.
    localLine->GetTransformInfo();
    viewLine->GetTransformInfo();
    LineRenderer* lines[2] = { viewLine, localLine };
    LineRenderer::PrepareVisibleLines(lines, 2, worldToCamera);
    device.EndGeometryJobFrame();
    // Copied now because the trails' chunk will overwrite the buffer's vector.
    const std::vector<uint8_t> lineBytes = device.Chunks().vertices;

    std::vector<TrailRenderer*> trails;
    for (int i = 0; i < 2; ++i)
    {
        GameObject* gameObject = MakeGameObject(i == 0 ? "view trail" : "plane trail");
        trails.push_back(static_cast<TrailRenderer*>(AddComponent(*gameObject, &TrailRenderer::s_TypeRecord)));
        TrailRenderer& trail = *trails.back();
        Transform& transform = *gameObject->GetTransformPtr();
        transform.SetPosition(Vector3f(-1, 3, 2));
        transform.SetRotation(AxisAngleToQuaternion(Normalize(Vector3f(1, 0, 1)), 0.4f));
        trail.GetTransformInfo();
        // Clears the trail after its transform is set, so the points added below do not follow
        // leftovers from its creation.
        trail.Clear();
        for (const Vector3f& point : points)
            trail.AddPoint(point, 1e9f);
        trail.GetWritableParameters().numCornerVertices = 2;
        trail.GetWritableParameters().numCapVertices = 1;
        // The second trail alone is lit, so one chunk holds both strides and the second strip has
        // to be placed on its own multiple.
        if (i == 1)
        {
            trail.GetWritableParameters().alignment = LineParameters::kAlignmentTransformZ;
            trail.GetWritableParameters().generateLightingData = 1;
        }
    }
    TrailRenderer::PrepareVisibleTrails(trails.data(), trails.size(), worldToCamera);
    device.EndGeometryJobFrame();
    const std::vector<uint8_t> trailBytes = device.Chunks().vertices;
    // A trail's points added straight, with no frame to record its transform, are in its
    // box too: the transform-aligned trail's build plane is lifted by the box's extent.
    EXPECT_TRUE(StripFloatsAreFinite(lineBytes, std::vector<LineRenderer*>(std::begin(lines), std::end(lines))));
    EXPECT_TRUE(StripFloatsAreFinite(trailBytes, trails));
    // The trails were not made through AddLine, so TearDown does not know them.
    for (TrailRenderer* trail : trails)
        DestroyRendererObject(trail);
    SetGfxDeviceForThread(previous);

    // Both sizes divide evenly by either stride: 1872 is 78 * 24 and 36 * 52, and 3120 is 130 * 24
    // and 60 * 52.
    EXPECT_EQ(1872u, lineBytes.size());
    // Compared as text so that a failure prints the new hash in the form of the constant. The
    // value covers the exact bits of each float, so a mere reordering of the arithmetic can change
    // it.
    EXPECT_EQ(StripHex(0x71d103e313b90f1eull), StripHex(StripBytesHash(lineBytes)));
    EXPECT_EQ(3120u, trailBytes.size());
    EXPECT_EQ(StripHex(0x8f4996582f1f1361ull), StripHex(StripBytesHash(trailBytes)));
}

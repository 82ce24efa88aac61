/*
 * Runs trails through their whole life: points go into a ring, expire by age, load from an older
 * stored record, and end up as strip vertices and a render node. The fixture makes each trail on
 * its own game object, clears it, and destroys it before the base teardown. Most tests feed points
 * by hand with explicit times, so distance, expiry and ring order don't depend on a running clock.
 * The drawing test swaps in a device whose chunks are plain memory, prepares the trails, ends the
 * geometry job frame, and only then reads the vertices back.
 */
#include "Runtime/renderers/TrailRenderer.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RendererBounds.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/tests/RendererTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Hands out CPU vectors as the chunk, so a test can read back the bytes that the geometry code
// wrote. Release and draw do nothing, which keeps the contents readable afterwards. Each GetChunk
// replaces the storage of the one before, so only the latest chunk's pointers are valid.
class TrailTestChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit TrailTestChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int, ChunkHandle& handle) override
    {
        // Zero filling makes bytes that no strip wrote predictable.
        vertices.assign(size_t(vertexStride) * vertexCount, 0);
        indices.assign(size_t(indexStride) * indexCount, 0);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        // Zero is a valid id here, as opposed to the -1 that a trail without geometry shows.
        handle.id = 0;
        return true;
    }
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override {}
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset*, int) override {}
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
};

class TrailTestDevice : public NullGfxDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(TrailTestChunkBuffer, kMemGfxDevice)(*this); }
    // The downcast holds because this device's own factory creates no other buffer type.
    TrailTestChunkBuffer& Chunks() { return *static_cast<TrailTestChunkBuffer*>(GetDynamicVertexBuffer()); }
};

// The record as it was stored before widths became a curve and colours a gradient.
struct TrailRendererVersion1
{
    float time = 5.0f;
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    ColorRGBA32 colors[5];
    float minVertexDistance = 0.5f;

    // The type name must be that of the real class, since the record is read back into a
    // TrailRenderer.
    static const char* GetTypeString() { return "TrailRenderer"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "m_Time");
        transfer.Transfer(startWidth, "m_StartWidth");
        transfer.Transfer(endWidth, "m_EndWidth");
        // The colours go through a nested struct so that they form one m_Colors node with five
        // named children, not a plain array. The copy relies on both arrays having the same type
        // and length.
        Colors stored;
        std::memcpy(stored.colors, colors, sizeof(colors));
        transfer.Transfer(stored, "m_Colors");
        transfer.Transfer(minVertexDistance, "m_MinVertexDistance");
    }
    struct Colors
    {
        ColorRGBA32 colors[5];
        static const char* GetTypeString() { return "DeprecatedColors"; }
        template<typename TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The brackets are part of the field names: each colour is a separate field, not an
            // array element.
            const char* names[5] = { "m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]" };
            for (int i = 0; i < 5; ++i)
                transfer.Transfer(colors[i], names[i]);
        }
    };
};

class TrailRendererTest : public RendererTest
{
protected:
    void TearDown() override
    {
        // Trails go first, while what the base fixture tears down is still there.
        for (TrailRenderer* trail : m_Trails)
            DestroyRendererObject(trail);
        RendererTest::TearDown();
    }
    TrailRenderer* AddTrail(const char* name = "trail")
    {
        GameObject* gameObject = MakeGameObject(name);
        TrailRenderer* trail = static_cast<TrailRenderer*>(AddComponent(*gameObject, &TrailRenderer::s_TypeRecord));
        m_Trails.push_back(trail);
        // Drops any point recorded while the component was being added, so each test starts from
        // an empty trail.
        trail->Clear();
        return trail;
    }
    static std::vector<Vector3f> Positions(const TrailRenderer& trail)
    {
        // Sized to the exact count, because a smaller array gives a cut result and logs an error.
        std::vector<Vector3f> out(size_t(trail.GetPositionCount()));
        trail.GetPositions(out.data(), out.size());
        return out;
    }
    std::vector<TrailRenderer*> m_Trails;
};
} // namespace

TEST_F(TrailRendererTest, ResetGivesLifetimeDistanceAndDefaultParameters)
{
    TrailRenderer* trail = AddTrail();
    EXPECT_EQ(5.0f, trail->GetTime());
    EXPECT_EQ(0.1f, trail->GetMinVertexDistance());
    EXPECT_FALSE(trail->GetAutodestruct());
    EXPECT_EQ(0, trail->GetPositionCount());
    // A single key means a constant width along the trail.
    EXPECT_EQ(1, trail->GetParameters().widthCurve.GetKeyCount());
    EXPECT_EQ(kRendererTrail, trail->GetRendererType());
    EXPECT_NE(-1, TrailRenderer::GetAddPointSystem());
}

TEST_F(TrailRendererTest, PointsAreRecordedBeyondTheMinimumDistance)
{
    struct Case
    {
        float minDistance;
        Vector3f second;
        int32_t expected;
    };
    // The distance must be exceeded, not just reached: with a minimum of 0.1, a step of 0.1 is
    // dropped and 0.1001 is kept. A minimum of zero still drops an exact duplicate, while a step
    // of 1e-6 counts as a new point.
    const Case cases[] = {
        { 0.1f, { 0.1f, 0, 0 }, 1 },
        { 0.1f, { 0.1001f, 0, 0 }, 2 },
        { 0.0f, { 0, 0, 0 }, 1 },
        { 0.0f, { 0, 0, 1e-6f }, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.second.x);
        TrailRenderer* trail = AddTrail();
        trail->SetMinVertexDistance(c.minDistance);
        trail->AddPoint(Vector3f(0, 0, 0), 1.0f);
        trail->AddPoint(c.second, 2.0f);
        EXPECT_EQ(c.expected, trail->GetPositionCount());
    }
}

TEST_F(TrailRendererTest, PositionsAreCountedFromTheOldest)
{
    TrailRenderer* trail = AddTrail();
    for (int i = 0; i < 5; ++i)
        trail->AddPoint(Vector3f(float(i), 0, 0), float(i));
    EXPECT_EQ(Vector3f(0, 0, 0), trail->GetPosition(0));
    LogCapture log;
    // Both ends out of range, -1 and one past the last of five points, give the zero vector and
    // log an error instead of reading the ring.
    EXPECT_EQ(Vector3f(0, 0, 0), trail->GetPosition(-1));
    EXPECT_EQ(Vector3f(0, 0, 0), trail->GetPosition(5));
    Vector3f three[3];
    // Five points into room for three: the oldest three are written, the return value is the
    // number written, and the shortfall is logged.
    EXPECT_EQ(3, trail->GetPositions(three, 3));
    EXPECT_EQ(Vector3f(2, 0, 0), three[2]);
    EXPECT_EQ((std::vector<std::string>{ "TrailRenderer.GetPosition index out of bounds!", "TrailRenderer.GetPosition index out of bounds!",
                  "TrailRenderer.GetPositions array is too small!" }),
        log.Messages());
    // The index errors name no object.
    const std::vector<int32_t> contexts = log.ContextIDs();
    ASSERT_EQ(contexts.size(), 3u);
    EXPECT_EQ(contexts[0], 0);
    EXPECT_EQ(contexts[1], 0);
}

TEST_F(TrailRendererTest, PointsExpireAfterTheirLifetime)
{
    TrailRenderer* trail = AddTrail();
    trail->AddPoint(Vector3f(0, 0, 0), 10.0f);
    trail->AddPoint(Vector3f(1, 0, 0), 12.0f);
    // The default lifetime is 5, and a point goes only once its age exceeds it. The point from
    // time 10 is exactly 5 old at 15 and stays; at 15.001 it goes, while the one from 12 remains
    // and becomes index 0.
    trail->RemoveExpiredPoints(15.0f, true);
    EXPECT_EQ(2, trail->GetPositionCount());
    EXPECT_TRUE(trail->HadPoints());
    trail->RemoveExpiredPoints(15.001f, true);
    EXPECT_EQ(1, trail->GetPositionCount());
    EXPECT_EQ(Vector3f(1, 0, 0), trail->GetPosition(0));
    trail->RemoveExpiredPoints(100.0f, true);
    EXPECT_EQ(0, trail->GetPositionCount());
    // Without points there isn't even a head segment, so no vertices are asked for.
    EXPECT_EQ(0u, trail->CalculateVertexCount());

    // A trail that never had a point is not marked for autodestruction.
    TrailRenderer* never = AddTrail("never");
    never->SetAutodestruct(true);
    never->RemoveExpiredPoints(100.0f, true);
    EXPECT_FALSE(never->HadPoints());
}

TEST_F(TrailRendererTest, AFullWrappedRingGrowsInOldestFirstOrder)
{
    TrailRenderer* trail = AddTrail();
    // With a lifetime of 1, the points stamped 0 and 1 are too old at time 2.5, while those
    // stamped 2 and 3 stay.
    trail->SetTime(1.0f);
    std::vector<Vector3f> expected;
    for (int i = 0; i < 4; ++i)
        trail->AddPoint(Vector3f(float(i), 0, 0), float(i));
    // Points 0 and 1 expire; two more points wrap around into their slots.
    trail->RemoveExpiredPoints(2.5f, false);
    trail->AddPoint(Vector3f(4, 0, 0), 3.0f);
    trail->AddPoint(Vector3f(5, 0, 0), 3.0f);
    // The slots now hold points 4, 5, 2, 3. The ring reused the two freed slots without growing,
    // and the oldest point sits at index 2.
    EXPECT_EQ(4u, trail->GetPointBuffer().ring.size());
    EXPECT_EQ(2, trail->GetOldestIndex());
    // Full and wrapped: the ring unrolls and grows by one.
    trail->AddPoint(Vector3f(6, 0, 0), 3.0f);
    EXPECT_EQ(5u, trail->GetPointBuffer().ring.size());
    EXPECT_EQ(0, trail->GetOldestIndex());
    EXPECT_EQ(4, trail->GetNewestIndex());
    EXPECT_EQ((std::vector<Vector3f>{ { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 }, { 6, 0, 0 } }), Positions(*trail));

    // Clear also gives up the ring's storage, so the next point starts a new ring instead of
    // following stale indices.
    trail->Clear();
    EXPECT_EQ(0u, trail->GetPointBuffer().ring.size());
    trail->AddPoint(Vector3f(9, 0, 0), 4.0f);
    EXPECT_EQ((std::vector<Vector3f>{ { 9, 0, 0 } }), Positions(*trail));
}

TEST_F(TrailRendererTest, AJobsPointSnapshotSurvivesNewPoints)
{
    TrailRenderer* trail = AddTrail();
    trail->AddPoint(Vector3f(0, 0, 0), 0.0f);
    // The buffer is shared by reference count and copied on write. The extra reference stands in
    // for a job that is still reading; with it held, AddPoint has to move the trail to a new
    // buffer and leave this one at one point.
    TrailPointBuffer* snapshot = const_cast<TrailPointBuffer*>(&trail->GetPointBuffer());
    snapshot->AddRef();
    trail->AddPoint(Vector3f(1, 0, 0), 0.0f);
    EXPECT_EQ(1u, snapshot->ring.size());
    EXPECT_EQ(2, trail->GetPositionCount());
    EXPECT_NE(snapshot, &trail->GetPointBuffer());
    // The trail has let go of the old buffer, so the reference taken above is the last one and the
    // test must release it.
    EXPECT_EQ(1, snapshot->refCount.load());
    snapshot->Release();
}

TEST_F(TrailRendererTest, VersionOneWidthsAndColoursConvert)
{
    struct Case
    {
        float start, end, multiplier, startKey, endKey;
    };
    // Widths above 1 move their maximum into the multiplier and the keys become fractions: 2 and
    // 0.5 give multiplier 2 with keys 1 and 0.25. When both are at most 1, the multiplier stays 1
    // and the keys keep the stored widths.
    const Case cases[] = { { 2.0f, 0.5f, 2.0f, 1.0f, 0.25f }, { 0.5f, 0.25f, 1.0f, 0.5f, 0.25f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        TrailRendererVersion1 stored;
        stored.startWidth = c.start;
        stored.endWidth = c.end;
        for (int i = 0; i < 5; ++i)
            stored.colors[i] = ColorRGBA32(uint8_t(i * 50), 0, 255, 51);
        TrailRenderer* trail = AddTrail();
        // The old record has no game object field, so the owner is remembered and set again after
        // the read; teardown needs the trail attached.
        GameObject* own = trail->GetGameObjectPtr();
        const TypeTree tree = GenerateTree(stored, "TrailRenderer");
        // The tree describes the old layout, which makes the read go through the conversion by
        // field name instead of assuming the current layout.
        ReadThroughTree(*trail, "TrailRenderer", tree, WriteDirect(stored));
        trail->SetGameObjectInternal(own);
        const LineParameters& params = trail->GetParameters();
        EXPECT_FLOAT_EQ(c.multiplier, params.widthMultiplier);
        ASSERT_EQ(2, params.widthCurve.GetKeyCount());
        EXPECT_FLOAT_EQ(c.startKey, params.widthCurve.GetKey(0).value);
        EXPECT_FLOAT_EQ(c.endKey, params.widthCurve.GetKey(1).value);
        // The stored 0.5 differs from the default of 0.1, so this shows that the value came from
        // the record.
        EXPECT_EQ(0.5f, trail->GetMinVertexDistance());
        ASSERT_EQ(5, params.colorGradient.GetColorKeyCount());
        EXPECT_FLOAT_EQ(200.0f / 255.0f, params.colorGradient.GetKey(4).r);
        EXPECT_FLOAT_EQ(0.2f, params.colorGradient.GetKey(2).a);
        // Key times are 16-bit fractions. Five colours are spaced a quarter apart, so key 1 is at
        // 0.25 * 65535 + 0.5 = 16384.25, cut to 16384.
        EXPECT_EQ(uint16_t(0.25f * 65535 + 0.5f), params.colorGradient.GetColorTime(1));
    }
}

// The packed colours keep their stored byte order in a file of the other byte order:
// only the words of the floats are swapped there.
TEST_F(TrailRendererTest, VersionOneColoursKeepTheirByteOrderInSwappedFiles)
{
    TrailRendererVersion1 stored;
    for (int i = 0; i < 5; ++i)
        stored.colors[i] = ColorRGBA32(uint8_t(i * 50), 0, 255, 51);
    const std::vector<uint8_t> native = WriteDirect(stored);
    // Three floats, five packed colours of 4 bytes and one float: 12 + 20 + 4 = 36. The colours
    // therefore fill bytes 12 to 31, the range that the swap below skips.
    ASSERT_EQ(36u, native.size());
    std::vector<uint8_t> swapped = native;
    for (size_t word = 0; word < swapped.size(); word += 4)
        if (word < 12 || word >= 32)
            std::reverse(swapped.begin() + long(word), swapped.begin() + long(word) + 4);
    for (const bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        TrailRenderer* trail = AddTrail();
        GameObject* own = trail->GetGameObjectPtr();
        const TypeTree tree = GenerateTree(stored, "TrailRenderer");
        ReadThroughTree(*trail, "TrailRenderer", tree, swap ? swapped : native, swap ? uint32_t(kSwapEndianess) : 0u);
        trail->SetGameObjectInternal(own);
        const Gradient& gradient = trail->GetParameters().colorGradient;
        ASSERT_EQ(5, gradient.GetColorKeyCount());
        // All four channels matter here: colour 4 is stored as 200, 0, 255, 51, so a wrongly
        // swapped word would give a red of 51 / 255 instead of 200 / 255.
        EXPECT_FLOAT_EQ(200.0f / 255.0f, gradient.GetKey(4).r);
        EXPECT_FLOAT_EQ(0.0f, gradient.GetKey(4).g);
        EXPECT_FLOAT_EQ(1.0f, gradient.GetKey(4).b);
        EXPECT_FLOAT_EQ(0.2f, gradient.GetKey(2).a);
        EXPECT_FLOAT_EQ(0.5f, trail->GetMinVertexDistance());
    }
}

TEST_F(TrailRendererTest, BoundsSpanThePointsAndTheHead)
{
    TrailRenderer* trail = AddTrail();
    trail->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(4, 2, 0));
    trail->GetWritableParameters().widthMultiplier = 2.0f;
    // The move records a point at the head; after Clear only the head is left.
    trail->GetTransformInfo();
    ASSERT_EQ(1, trail->GetPositionCount());
    trail->Clear();
    trail->BoundsChanged();
    // No points: the origin and the head, widened by half the width.
    AABB world;
    ASSERT_TRUE(GetRendererWorldBounds(trail, world));
    // The box from the origin to (4, 2, 0) has its centre at (2, 1, 0) and half size (2, 1, 0). A
    // width of 2 adds 1 on each axis, z included, which gives (3, 2, 1).
    EXPECT_EQ(Vector3f(2, 1, 0), world.m_Center);
    EXPECT_EQ(Vector3f(3, 2, 1), world.m_Extent);
}

TEST_F(TrailRendererTest, PreparedTrailsDrawFromTheHeadToTheOldestPoint)
{
    TrailTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    // Set before any trail is made, so that all of the geometry goes to the test's chunk buffer.
    SetGfxDeviceForThread(&device);

    TrailRenderer* lit = AddTrail("lit");
    lit->GetWritableParameters().generateLightingData = 1;
    // The very late time stamp keeps the points from reaching their lifetime during the test.
    for (int i = 0; i < 4; ++i)
        lit->AddPoint(Vector3f(float(i), 0, -5), 1e9f);
    TrailRenderer* plain = AddTrail("plain");
    plain->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(0, 3, -5));
    // The move records a point at the head, as in the bounds test; Clear removes it so that only
    // the point added by hand remains.
    plain->GetTransformInfo();
    plain->Clear();
    plain->AddPoint(Vector3f(0, 0, -5), 1e9f);
    TrailRenderer* empty = AddTrail("empty");
    // Each position gives two vertices and the head counts as one more position: 4 points make (4
    // + 1) * 2 = 10, and 1 point makes 4.
    ASSERT_EQ(10u, lit->CalculateVertexCount());
    ASSERT_EQ(4u, plain->CalculateVertexCount());

    // The empty trail sits between the others to show that it is passed over without a chunk and
    // doesn't stop the trail after it.
    TrailRenderer* trails[3] = { lit, empty, plain };
    TrailRenderer::PrepareVisibleTrails(trails, 3, Matrix4x4f::identity);
    // Must come before the checks below: they read vertex memory and reference counts that the
    // geometry jobs use.
    device.EndGeometryJobFrame();
    EXPECT_EQ(0, lit->GetVertexByteOffset());
    EXPECT_EQ(528, plain->GetVertexByteOffset());
    EXPECT_EQ(-1, empty->GetChunkHandle().id);
    // Back to one reference each: the preparation has given up its hold on the parameters and
    // points, so later changes need no copy.
    EXPECT_EQ(1, plain->GetParameters().refCount.load());
    EXPECT_EQ(1, plain->GetPointBuffer().refCount.load());

    // The plain strip: head at y 3 (u 0), the point at y 0 (u 1), half a width aside in x.
    ASSERT_GE(device.Chunks().vertices.size(), 528u + 4 * kStripVertexStride);
    // Six floats reach from the position in 0 to 2 up to the texture coordinates, with u at index
    // 4.
    float head[6];
    float tail[6];
    std::memcpy(head, device.Chunks().vertices.data() + 528, sizeof(head));
    // Skipping two vertices passes the head's left and right pair and lands on the first vertex of
    // the oldest point.
    std::memcpy(tail, device.Chunks().vertices.data() + 528 + 2 * kStripVertexStride, sizeof(tail));
    EXPECT_NEAR(3.0f, head[1], 1e-5f);
    // Only the distance from the centre line is checked, as either side may come first in the
    // pair.
    EXPECT_NEAR(0.5f, std::fabs(head[0]), 1e-5f);
    EXPECT_EQ(0.0f, head[4]);
    EXPECT_NEAR(0.0f, tail[1], 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, tail[4]);

    RenderNodeQueue queue(kMemTempAlloc);
    // The one node slot is made by hand and zeroed, because the resize leaves its memory
    // uninitialised and AddAsRenderNode fills a slot that must already exist.
    queue.GetNodeArray().resize_uninitialized(1);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
    // A trail with nothing to draw returns -1 and uses no slot, so the plain trail still gets
    // index 0.
    EXPECT_EQ(-1, empty->AddAsRenderNode(queue, 0.0f, 0));
    ASSERT_EQ(0, plain->AddAsRenderNode(queue, 0.0f, 0));
    EXPECT_EQ(12u, queue.GetNode(0).typeValue);
    EXPECT_EQ(4u, static_cast<const DynamicGeometryNodeData*>(queue.GetNode(0).customData)->vertexCount);
    // The caller sets the node count; adding a node only returns its index.
    queue.SetNodeCount(1);
    // The test device is a local, so the thread must have its former device back before this scope
    // ends, or it would keep a dangling pointer into teardown.
    SetGfxDeviceForThread(previous);
}

/*
 * Drives the particle renderer from its settings to the draw calls on a device that keeps its
 * chunks in plain memory. The fixture makes a stopped system with its renderer, and Fill places
 * particles by hand. Some tests then prepare a ParticleGeometryJobRecord and call the writers on
 * their own buffers; others go through ScheduleRenderJobs, finish the pending chunk, and read the
 * bytes, the frame state and the render nodes made from it. Mesh references have to be cached with
 * UpdateCachedMesh before BuildVertexLayout, and the layout built before a record is prepared by
 * hand, since each step reads the one before.
 */
#include "Modules/particles/renderer/ParticleSystemRenderer.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleMeshParticles.h"
#include "Modules/particles/renderer/ParticleTrails.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Random.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reads a component's stored bytes into another one, which stays on its own
// GameObject (the bytes name the writer's).
template<typename T>
void ReadComponent(T& component, const std::vector<uint8_t>& bytes)
{
    // Fetched before the read, because the read replaces the component's owner with the one named
    // in the bytes. Putting it back keeps QueryComponent and the destruction in TearDown working
    // on the right object.
    GameObject* own = component.GetGameObjectPtr();
    ReadDirect(component, bytes);
    component.SetGameObjectInternal(own);
}

// The stored bytes after the owner's reference (the first 12 bytes).
std::vector<uint8_t> AfterOwner(const std::vector<uint8_t>& bytes)
{
    // Expects at least 12 bytes. Two components on different GameObjects can be compared once
    // these are gone, as the rest of their stored form does not name the owner.
    return std::vector<uint8_t>(bytes.begin() + 12, bytes.end());
}
// Chunks in test memory: the device's geometry jobs write into them.
class ParticleTestChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    explicit ParticleTestChunkBuffer(GfxDevice& device) : GenericDynamicVertexBuffer(device, 1, 0, 0) {}
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, int topology, ChunkHandle& handle) override
    {
        // Both buffers are refilled for each chunk, so after a schedule that makes two chunks,
        // particles and then trails, they hold the trails alone. Pointers from an earlier chunk
        // end here. The 0xCD filler makes bytes no job has written stand out from zeros.
        vertices.assign(size_t(vertexStride) * vertexCount, 0xCD);
        indices.assign(size_t(indexStride) * indexCount, 0xCD);
        handle.vertexData = vertices.data();
        handle.indexData = indices.data();
        handle.id = 0;
        // Remembers the last request: the tests see 0 for particle quads and meshes, and 1 for the
        // triangle strips of trails.
        lastTopology = topology;
        return true;
    }
    // Leaves the vectors as they are, so a test can read the written bytes after the device has
    // let go of the chunk.
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override {}
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t, VertexDeclaration*, const ChunkSubset* subsets, int count) override
    {
        // Each subset is kept, but the call adds a single 'd' to the events. One batch that draws
        // two renderers therefore shows as two subsets and one draw.
        for (int i = 0; i < count; ++i)
            drawn.push_back(subsets[i]);
        events.push_back('d');
    }
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    // Grows over all draws of the device; a test that checks one batch clears it first, together
    // with the events.
    std::vector<ChunkSubset> drawn;
    // 'p' for a renderer's properties bound, 'd' for a draw, in call order.
    std::string events;
    int lastTopology = -1;
};

class ParticleTestDevice : public NullGfxDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(ParticleTestChunkBuffer, kMemGfxDevice)(*this); }
    // The cast holds because CreateDynamicVertexBuffer above makes the device's buffer with this
    // type. A device that overrode it again would have to return the same kind.
    ParticleTestChunkBuffer& Chunks() { return *static_cast<ParticleTestChunkBuffer*>(GetDynamicVertexBuffer()); }
    void SetShaderPropertiesReferenced(const GfxPropertyValues& properties) override
    {
        // The event is noted before the base class handles the properties, so the order of letters
        // in the string is the order of the calls.
        Chunks().events.push_back('p');
        NullGfxDevice::SetShaderPropertiesReferenced(properties);
    }
};

class ParticleRendererTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Destroys what AddRenderer made, and with each GameObject its system and renderer. A test
        // that destroys one of them itself must first take it out of the list, or it would be
        // destroyed twice.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }
    // A GameObject with a stopped system and its renderer.
    ParticleSystemRenderer* AddRenderer(const char* name = "particles")
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        ParticleSystem* system = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        // Stopped and taken out of the manager, so that no regular update moves, ages or emits
        // particles behind the test's back. What the tests read is what they put into the arrays.
        system->Stop(0);
        GetParticleSystemManagerPtr()->Remove(*system);
        // The system's reset added its renderer.
        ParticleSystemRenderer* renderer = gameObject->QueryComponent<ParticleSystemRenderer>();
        return renderer != nullptr ? renderer : static_cast<ParticleSystemRenderer*>(AddComponent(*gameObject, &ParticleSystemRenderer::s_TypeRecord));
    }
    static ParticleSystem& SystemOf(ParticleSystemRenderer& renderer)
    {
        // Dereferenced without a check: it is meant for renderers from AddRenderer, whose
        // GameObject carries a system.
        return *renderer.GetGameObjectPtr()->QueryComponent<ParticleSystem>();
    }
    // n particles at (i, 0, 0), size 1, white.
    static void Fill(ParticleSystem& system, size_t n)
    {
        ParticleArrays& particles = system.GetParticleArrays();
        // The limit is raised for the plans that need many particles; the same number is passed to
        // BeginAddParticles below.
        system.GetModules().initial.maxNumParticles = 100000;
        size_t requested = n, old = 0;
        // The requested count goes in by reference, so the loop and EndAddParticles go by its
        // value after the call and not by n. The new particles begin at the returned index.
        const size_t start = particles.BeginAddParticles(requested, old, 100000);
        for (size_t i = 0; i < requested; ++i)
        {
            // Ages, seeds and velocities are not set here; a test that depends on them writes them
            // after Fill.
            particles.position[0][start + i] = float(i);
            particles.startSize[0][start + i] = 1.0f;
            particles.color[start + i] = 0xFFFFFFFFu;
            particles.invStartLifetime[start + i] = 1.0f;
        }
        // Closes the addition opened by BeginAddParticles and must get the same start and old
        // count; the particles are written between the two calls.
        particles.EndAddParticles(start, old, requested);
    }
    // A system moving with its transform, filled with three particles (Fill) and updated
    // once with its bounds measured from the particles: the world box it leaves.
    static AABB MeasuredWorldBounds(ParticleSystem& system)
    {
        system.GetSettings().moveWithTransform = 1;
        Fill(system, 3); // at x = 0, 1, 2, size 1
        // The update is called directly, so its record is filled by hand with pointers to the
        // system's own settings and state; changes made through the state after this point are
        // seen by the update.
        ParticleSystemUpdateData data;
        data.system = &system;
        data.settings = &system.GetSettings();
        data.state = &system.GetState();
        system.GetState().playState = 1;
        // Measured from the particles, not derived from the settings.
        system.GetState().proceduralInvalidated = 1;
        // A step of a millisecond is enough to run the bounds code, and particles without velocity
        // keep their places at 0, 1 and 2.
        ParticleSystem::UpdateSystem(data, 0, 0, 0.001f);
        return system.GetWorldBounds();
    }
    std::vector<GameObject*> m_Objects;
};

// The renderer's fields in a version of its own, for reading older data.
struct OldRenderer
{
    int32_t version = 2;
    uint16_t renderMode = 1;
    Vector3f pivot = Vector3f(0.2f, 0.4f, 0.0f);
    int32_t mask = 27;
    bool writeMask = true;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The same function serves for the type tree and for the bytes, so the two describe the
        // same layout. With writeMask off the mask is absent from both, which is how data without
        // that field looks to the reader.
        transfer.SetVersion(version);
        transfer.Transfer(renderMode, "m_RenderMode");
        // Pads after the 16-bit mode, so the pivot starts on a four-byte boundary in the written
        // data.
        transfer.Align();
        transfer.Transfer(pivot, "m_Pivot");
        if (writeMask)
            transfer.Transfer(mask, "m_VertexStreamMask");
    }
};
} // namespace

TEST_F(ParticleRendererTest, DefaultsConsistencyAndTheDefaultStreams)
{
    // The first checks read a renderer as it comes from AddRenderer. The stream list is asked for
    // with room for eight entries, but just the first four are compared, as many as the count says
    // are in use.
    ParticleSystemRenderer* renderer = AddRenderer();
    EXPECT_EQ(0.5f, renderer->m_MaxParticleSize);
    EXPECT_EQ(2.0f, renderer->m_LengthScale);
    EXPECT_EQ(1.0f, renderer->m_NormalDirection);
    int32_t streams[8] = {};
    ASSERT_EQ(4, renderer->GetActiveVertexStreamsCount());
    renderer->GetActiveVertexStreams(streams, 8);
    EXPECT_EQ((std::vector<int32_t> { 0, 1, 3, 4 }), std::vector<int32_t>(streams, streams + 4));
    EXPECT_GE(renderer->GetMaterialCount(), 2) << "slot 0 the particles, slot 1 the trails";

    // Each value is put outside its range: sizes below 0 rise to 0, and a normal direction of 1.5
    // drops to 1. They are written straight to the members, which do no checking of their own, so
    // CheckConsistency has to bring them back.
    renderer->m_MinParticleSize = -1.0f;
    renderer->m_MaxParticleSize = -2.0f;
    renderer->m_NormalDirection = 1.5f;
    renderer->CheckConsistency();
    EXPECT_EQ(0.0f, renderer->m_MinParticleSize);
    EXPECT_EQ(0.0f, renderer->m_MaxParticleSize);
    EXPECT_EQ(1.0f, renderer->m_NormalDirection);

    // A null pointer is fine with a count of 0. Position stays in the list even then, and the
    // renderer now counts as having custom streams. The hash is 0 because no layout has been
    // built.
    renderer->SetActiveVertexStreams(nullptr, 0);
    EXPECT_EQ(1, renderer->GetActiveVertexStreamsCount()) << "Position alone";
    EXPECT_EQ(1, renderer->m_UseCustomVertexStreams);
    EXPECT_EQ(0u, renderer->GetVertexLayoutHash());

    // Written and read back, byte for byte.
    renderer->m_RenderMode = 3;
    renderer->m_Pivot = Vector3f(0.1f, 0.2f, 0.3f);
    // Writing, reading into a second renderer and writing again compares the whole stored form at
    // once, which covers fields the test does not name. The owner's reference is cut off on both
    // sides, since the copy sits on another GameObject.
    const std::vector<uint8_t> bytes = WriteDirect(*renderer);
    ParticleSystemRenderer* copy = AddRenderer("copy");
    ReadComponent(*copy, bytes);
    EXPECT_EQ(AfterOwner(bytes), AfterOwner(WriteDirect(*copy)));
    EXPECT_EQ(3, copy->m_RenderMode);
}

// A particle renderer, made by a script or read from data, neither casts nor receives
// shadows nor takes light or reflection probes until told to; the motion vectors and
// the dynamic occludee keep the renderers' own defaults. Its alignment, pivot and
// custom-stream flag carry their meta flags in the stored layout.
TEST_F(ParticleRendererTest, TheRenderersOwnDefaultsAndTheMetaFlagsOfItsLayout)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    EXPECT_EQ(0, renderer->GetShadowCastingMode());
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(0, renderer->GetLightProbeUsage());
    EXPECT_EQ(0, renderer->GetReflectionProbeUsage());
    EXPECT_EQ(1, renderer->GetMotionVectorMode());
    EXPECT_TRUE(renderer->GetDynamicOccludee());
    // The layout is built first and its strides checked to be non-zero, for otherwise the zeros
    // expected after the reset would hold without the reset doing anything.
    renderer->BuildVertexLayout();
    ASSERT_NE(0u, renderer->GetVertexLayout().vertexStride);
    ASSERT_NE(0u, renderer->GetVertexLayout().extraStreamsStride);
    renderer->Reset();
    EXPECT_EQ(0, renderer->GetShadowCastingMode()) << "a reset keeps them";
    EXPECT_FALSE(renderer->GetReceiveShadows());
    // A reset leaves no built layout behind: hash and both strides are 0 again.
    EXPECT_EQ(0u, renderer->GetVertexLayoutHash());
    EXPECT_EQ(0u, renderer->GetVertexLayout().vertexStride);
    EXPECT_EQ(0u, renderer->GetVertexLayout().extraStreamsStride);

    const TypeTree tree = GenerateObjectTree(*renderer);
    const struct
    {
        const char* name;
        uint32_t flags;
    } expected[] = {
        {"m_RenderAlignment", 0x800000},
        {"m_Pivot", 0x200000},
        {"m_UseCustomVertexStreams", 0x800000},
        {"m_SortingFudge", 0},
        {"m_MaskInteraction", 0},
    };
    for (const auto& e : expected)
    {
        // Walks the top-level fields by name. A name that is not in the tree ends in a null
        // iterator, and the assertion after the loop stops before it is dereferenced.
        TypeTreeIterator field = tree.Root().FirstChild();
        while (!field.IsNull() && std::strcmp(field.GetName(), e.name) != 0)
            field = field.NextSibling();
        ASSERT_FALSE(field.IsNull()) << e.name;
        // The mask keeps just the two flag bits in question, 0x800000 and 0x200000. Other bits the
        // field may carry do not disturb the comparison, and the two fields expected at 0 are
        // shown to have neither.
        EXPECT_EQ(e.flags, field->m_MetaFlag & 0xA00000u) << e.name;
    }
}

TEST_F(ParticleRendererTest, OlderDataRebuildsTheStreamsFromTheMaskAndHalvesAStretchedPivot)
{
    struct Case
    {
        int32_t version;
        uint16_t mode;
        int32_t mask;
        bool writeMask;
        int streams;
        uint8_t custom;
        float pivotX;
        int32_t alignment;
    };
    // Neighbouring rows stand on either side of a version step. A stretched pivot of 0.2 is halved
    // to 0.1 from version 3 and kept from version 4; a mask of 1 marks the streams as custom from
    // version 1 but not from version 2. Version 3 and 4 data keep the four default streams,
    // whatever the mask.
    const Case cases[] = {
        { 2, 0, 27, true, 5, 0, 0.2f, 0 },  // Position, Normal, Color, UV, UV2
        { 2, 0, 0, false, 5, 0, 0.2f, 0 },  // an absent mask is 27
        { 1, 0, 1, true, 1, 1, 0.2f, 0 },   // Position alone, custom from version 1
        { 2, 0, 1, true, 1, 0, 0.2f, 0 },
        { 3, 1, 0, false, 4, 0, 0.1f, 0 },  // stretched: the pivot halves
        { 3, 4, 0, false, 4, 0, 0.2f, 2 },  // meshes: local alignment
        { 4, 1, 0, false, 4, 0, 0.2f, 0 },
    };
    for (const Case& c : cases)
    {
        OldRenderer old;
        old.version = c.version;
        old.renderMode = c.mode;
        old.mask = c.mask;
        old.writeMask = c.writeMask;
        ParticleSystemRenderer* renderer = AddRenderer();
        // The old bytes are read through the tree of the old layout, so fields are matched by name
        // and those the old layout lacks stay at the renderer's defaults. The version in the
        // stream is what sets off the conversions.
        ReadThroughTree(*renderer, "ParticleSystemRenderer", GenerateTree(old, "ParticleSystemRenderer"), WriteDirect(old));
        EXPECT_EQ(c.streams, renderer->GetActiveVertexStreamsCount()) << c.version << " " << c.mask;
        EXPECT_EQ(c.custom, renderer->m_UseCustomVertexStreams) << c.version << " " << c.mask;
        EXPECT_FLOAT_EQ(c.pivotX, renderer->m_Pivot.x) << c.version << " mode " << c.mode;
        EXPECT_EQ(c.alignment, renderer->m_RenderAlignment) << c.version << " mode " << c.mode;
    }
}

TEST(ParticleRenderPlan, BillboardsReserveWholeGroupsAndShareAtMost16384Quads)
{
    struct Case
    {
        uint32_t particles;
        uint32_t vertices;
        uint32_t quads;
    };
    // Quads are reserved in groups of four: 5 particles round up to 8 quads and 32 vertices, while
    // 4 fit exactly. The plan for 20000 is not cut at 16384; splitting into drawable runs is left
    // to AppendParticleDrawRanges, which the next test covers.
    const Case cases[] = { { 5, 32, 8 }, { 4, 16, 4 }, { 20000, 80000, 20000 } };
    for (const Case& c : cases)
    {
        DynamicGeometryJobRecord request;
        // Begins at 0 for each case because the plan takes it by reference, so that one index list
        // can be sized for the largest of several systems.
        uint32_t maxQuads = 0;
        EXPECT_EQ(c.vertices, PlanParticleBillboardRequest(c.particles, 36, request, maxQuads)) << c.particles;
        EXPECT_EQ(c.quads, maxQuads) << c.particles;
        // The plan asks for no indices of its own, since quads use a list shared by all billboard
        // systems in the chunk.
        EXPECT_EQ(0u, request.indexCount);
        EXPECT_EQ(36u, request.vertexStride);
    }
    std::vector<uint16_t> indices(12);
    // Quad n uses the vertices 4n to 4n + 3 in two triangles that share the diagonal from its
    // first to its third corner.
    WriteParticleQuadIndices(indices.data(), 2);
    EXPECT_EQ((std::vector<uint16_t> { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 }), indices);
}

TEST(ParticleRenderPlan, DrawRangesSplitIntoRunsOverTheSharedQuadIndices)
{
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    uint32_t offset = 0;
    for (uint32_t count : { 10u, 20000u, 5u })
    {
        ParticleRenderNodeData data;
        data.frame.particleCount = count;
        data.frame.frameVertexStride = 36;
        data.frame.vertexOffset = offset;
        data.frame.indexOffset = 96;
        AppendParticleDrawRanges(data, ranges);
        // Advances as the jobs do, by whole groups: 10 particles take three groups, 48 vertices,
        // though just 40 of them are drawn.
        offset += (count + 3) / 4 * 16 * 36;
    }
    ASSERT_EQ(4u, ranges.size());
    // A 16-bit index reaches 65536 vertices, which is 16384 quads. The 20000 particles therefore
    // split into 65536 vertices and the remaining 3616 x 4 = 14464; the systems of 10 and 5 need
    // one run each.
    const uint32_t vertices[] = { 40, 65536, 14464, 20 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(vertices[i], ranges[i].vertexCount) << i;
        EXPECT_EQ(vertices[i] / 4 * 6, ranges[i].indexCount) << i;
        EXPECT_EQ(96u, ranges[i].indexByteOffset) << i;
    }
    // The second run moves its vertex offset on instead of its index offset, so both runs can read
    // the same quad indices from the start of the list.
    EXPECT_EQ(ranges[1].vertexByteOffset + 65536u * 36u, ranges[2].vertexByteOffset) << "the run after 16384 particles";

    // Render modes 5 and above add no range, nor does an empty system.
    for (int32_t mode : { 5, 4, 7 })
    {
        ParticleRenderNodeData data;
        data.renderMode = mode;
        data.frame.particleCount = 10;
        EXPECT_EQ(0u, AppendParticleDrawRanges(data, ranges)) << mode;
    }
    ParticleRenderNodeData empty;
    EXPECT_EQ(0u, AppendParticleDrawRanges(empty, ranges));
}

TEST_F(ParticleRendererTest, TheGeometryJobWritesCameraFacingQuadsIntoOneChunkAndDropsItsReference)
{
    ParticleTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    // The device lives on this stack frame, so the earlier one must be put back before the test
    // returns; the objects destroyed in TearDown then no longer meet a device that is gone.
    SetGfxDeviceForThread(&device);

    ParticleSystemRenderer* first = AddRenderer("first");
    ParticleSystemRenderer* second = AddRenderer("second");
    ParticleSystemRenderer* none = AddRenderer("none");
    Fill(SystemOf(*first), 5);
    Fill(SystemOf(*second), 3);
    Fill(SystemOf(*none), 3);
    none->m_RenderMode = 7; // a stored mode above 5 draws as none
    SystemOf(*first).GetSettings().moveWithTransform = 1;
    SystemOf(*second).GetSettings().moveWithTransform = 1;
    // The renderer that draws nothing stands between the other two, so the offset of the second
    // one shows that it takes no space in the chunk.
    RendererBase* renderers[3] = { first, none, second };
    ParticleSystemRenderer::ScheduleRenderJobs(renderers, 3, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
    // Finishes the jobs and gives the chunk back. Before this call the vertex bytes and the
    // particles' reference counts may still be changing.
    device.FinishPendingDynamicChunk();
    EXPECT_EQ(0, device.Chunks().lastTopology);

    EXPECT_EQ(0u, first->GetFrameState().vertexOffset);
    EXPECT_EQ(32u * 36u, second->GetFrameState().vertexOffset) << "two groups of four before it";
    EXPECT_EQ(1, SystemOf(*first).GetParticleArrays().referenceCount.load()) << "the job dropped its reference";
    EXPECT_EQ(1, SystemOf(*none).GetParticleArrays().referenceCount.load()) << "nothing taken for a system that draws nothing";
    // The two systems need 32 and 16 vertices: five particles fill two groups and three fill one.
    ASSERT_GE(device.Chunks().vertices.size(), size_t(48) * 36);
    // The second particle of the first system: size 1 at (1, 0, 0), facing the camera
    // (looking down -z): corner 0 at (-0.5, +0.5) around it, colour white, uv (0, 1).
    float corner[3];
    // Vertex 4 is the first corner of the second quad. Its particle is centred at x = 1, so the
    // corner stands at 1 - 0.5 = 0.5 across and 0.5 up.
    std::memcpy(corner, device.Chunks().vertices.data() + 4 * 36, sizeof(corner));
    EXPECT_NEAR(0.5f, corner[0], 1e-5f);
    EXPECT_NEAR(0.5f, corner[1], 1e-5f);
    EXPECT_NEAR(0.0f, corner[2], 1e-5f);
    uint32_t color = 0;
    // The colour lies at byte 24, behind a position and a normal of 12 bytes each.
    std::memcpy(&color, device.Chunks().vertices.data() + 4 * 36 + 24, 4);
    EXPECT_EQ(0xFFFFFFFFu, color);
    // The shared quad indices: the largest system's groups, after every vertex.
    ASSERT_GE(device.Chunks().indices.size(), size_t(48));
    uint16_t index[6];
    // The last of the eight shared quads: it starts after seven quads of six two-byte indices, at
    // byte 84, and its first vertex is 7 x 4 = 28.
    std::memcpy(index, device.Chunks().indices.data() + 6 * 2 * 7, sizeof(index));
    EXPECT_EQ((std::vector<uint16_t> { 28, 29, 30, 28, 30, 31 }), std::vector<uint16_t>(index, index + 6));

    // The render node draws the ranges from the copied frame state.
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(2);
    // The array was resized without initialising it, so the nodes are zeroed before the renderer
    // fills in its part of them.
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 2 * sizeof(RenderNode));
    ASSERT_EQ(0, first->AddAsRenderNode(queue, 0.0f, 0));
    ASSERT_EQ(1, none->AddAsRenderNode(queue, 0.0f, 1));
    queue.SetNodeCount(2);
    const ParticleRenderNodeData* data = static_cast<const ParticleRenderNodeData*>(queue.GetNode(1).customData);
    ASSERT_NE(nullptr, data);
    // The clamp is applied to the copy in the node; the draw code can then go by the node's mode
    // without knowing of stored values above 5.
    EXPECT_EQ(5, data->renderMode) << "mode 7 is drawn as none";
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    EXPECT_EQ(1u, AppendParticleDrawRanges(*static_cast<const ParticleRenderNodeData*>(queue.GetNode(0).customData), ranges));
    // Five particles draw 20 vertices although the job wrote 32: the spare quads of the last group
    // are kept out of the draw.
    EXPECT_EQ(20u, ranges[0].vertexCount);
    SetGfxDeviceForThread(previous);
}

TEST_F(ParticleRendererTest, MaskInteractionValuesOutsideTheThreeDrawWithoutAMask)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(4);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 4 * sizeof(RenderNode));
    const int32_t values[] = { 0, 1, 2, 27 };
    RenderNodeDrawBatchCallback callbacks[4] = {};
    for (int32_t i = 0; i < 4; ++i)
    {
        // The callback is chosen while the node is added, so a single renderer can fill all four
        // nodes, its setting changed in between, and earlier nodes keep theirs.
        renderer->SetMaskInteraction(values[i]);
        ASSERT_EQ(i, renderer->AddAsRenderNode(queue, 0.0f, i));
        callbacks[i] = queue.GetNode(uint32_t(i)).drawBatchCallback;
        ASSERT_NE(nullptr, callbacks[i]);
    }
    queue.SetNodeCount(4);
    // The callbacks are compared with each other and not with named functions. It is enough that
    // neighbouring settings differ and that an unknown value shares the one used for no mask.
    EXPECT_NE(callbacks[0], callbacks[1]);
    EXPECT_NE(callbacks[1], callbacks[2]);
    EXPECT_EQ(callbacks[0], callbacks[3]) << "27 draws as 0";
    EXPECT_EQ(27, renderer->GetMaskInteraction()) << "the stored value is kept";
}

// Records the stencil states the draws bind (pointers only: they are not read).
class StencilRecordingDevice : public ParticleTestDevice
{
public:
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        bound.push_back(state);
        references.push_back(reference);
    }
    std::vector<const DeviceStencilState*> bound;
    std::vector<int32_t> references;
};

TEST_F(ParticleRendererTest, TheMaskStencilStatesFollowTheGraphicsStartAndTheDevicesReCreation)
{
    StencilRecordingDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    // Kept to compare with later: a second class initialisation must leave the number of entries
    // as it is now.
    const uint32_t initialisedCount = GetGlobalCallbacks().engineGraphicsInitialized.GetCount();
    EXPECT_TRUE(GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateParticleMaskStencilStates));

    // A lost context: the release forgets the states, the re-creation makes them again.
    ClearParticleMaskStencilStates();
    // Cleared first, so that non-null pointers afterwards can come from nowhere but the reload's
    // callbacks.
    ReloadGraphicsResources(0);
    for (int32_t interaction = 0; interaction < 3; ++interaction)
        EXPECT_NE(nullptr, ParticleMaskStencilStates[interaction]) << interaction;

    // After the class clean-up the device no longer calls them; a second initialisation
    // adds no second graphics-initialised entry.
    ParticleSystemRenderer::CleanupClass();
    // Cleared again because the clean-up is to be judged by the reload alone: with the device
    // callbacks gone, the states must stay null.
    ClearParticleMaskStencilStates();
    ReloadGraphicsResources(0);
    EXPECT_EQ(nullptr, ParticleMaskStencilStates[1]);
    EXPECT_TRUE(GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateParticleMaskStencilStates)) << "that entry stays";
    // Besides checking for a double entry, this puts the class back into its initialised state,
    // which later tests in the same process rely on.
    ParticleSystemRenderer::InitializeClass();
    EXPECT_EQ(initialisedCount, GetGlobalCallbacks().engineGraphicsInitialized.GetCount());
    ReloadGraphicsResources(0);
    EXPECT_NE(nullptr, ParticleMaskStencilStates[1]);
    SetGfxDeviceForThread(previous);
}

TEST_F(ParticleRendererTest, MaskedDrawsBindTheRememberedStencilStateWithReferenceOne)
{
    StencilRecordingDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    ParticleSystemRenderer* renderer = AddRenderer();
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(3);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 3 * sizeof(RenderNode));
    // One node per interaction value, added before the stencil pointers are exchanged below. The
    // draws must then look the states up when they run and not when the node is made.
    for (int32_t i = 0; i < 3; ++i)
    {
        renderer->SetMaskInteraction(i);
        ASSERT_EQ(i, renderer->AddAsRenderNode(queue, 0.0f, i));
    }
    queue.SetNodeCount(3);
    // Stand-ins the device never reads: only the recording device sees them.
    alignas(16) static const char kInside[16] = {};
    alignas(16) static const char kOutside[16] = {};
    // The states are global, so they are kept and put back at the end for the tests that follow.
    const DeviceStencilState* const remembered[3] = {ParticleMaskStencilStates[0], ParticleMaskStencilStates[1], ParticleMaskStencilStates[2]};
    // The addresses of two separate arrays tell the states apart; equality of pointers is all the
    // test compares.
    ParticleMaskStencilStates[1] = reinterpret_cast<const DeviceStencilState*>(kInside);
    ParticleMaskStencilStates[2] = reinterpret_cast<const DeviceStencilState*>(kOutside);
    for (uint32_t i = 0; i < 3; ++i)
    {
        DrawBatcherItem item = {};
        item.nodeIndex = i;
        // Calls the node's batch function directly with one item, as the batcher would with a
        // batch of one. Three draws go through here, and two of them bind a state.
        queue.GetNode(i).drawBatchCallback(queue, &item, 1, RenderNodeBatchContext(), 0);
    }
    const std::vector<const DeviceStencilState*> expected = {ParticleMaskStencilStates[1], ParticleMaskStencilStates[2]};
    EXPECT_EQ(expected, device.bound) << "interaction 0 binds none";
    EXPECT_EQ((std::vector<int32_t>{1, 1}), device.references);
    for (int32_t interaction = 0; interaction < 3; ++interaction)
        ParticleMaskStencilStates[interaction] = remembered[interaction];
    SetGfxDeviceForThread(previous);
}

TEST_F(ParticleRendererTest, TheBoundsAreTheParticlesWorldBoxAndTheLocalBoxUndoesTheTransform)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    ParticleSystem& system = SystemOf(*renderer);
    const AABB world = MeasuredWorldBounds(system);
    // Centres at 0, 1 and 2 have their middle at 1 and reach 1 to either side; the particles' own
    // size must push the box beyond that.
    EXPECT_NEAR(1.0f, world.m_Center.x, 1e-5f);
    EXPECT_GT(world.m_Extent.x, 1.0f) << "the size margin around the centres";

    Matrix4x4f scaled = Matrix4x4f::identity;
    scaled.SetScale(Vector3f(2.0f, 2.0f, 2.0f));
    RendererUpdateJobData update {};
    update.frame = 7;
    // Mode 0 takes the whole transform back, so a scale of 2 halves the local extent. Mode 1
    // leaves the scale alone and the local extent equals the world's.
    for (int32_t mode : { 0, 1 })
    {
        system.GetSettings().scalingMode = mode;
        renderer->UpdateTransformAndBounds(update, scaled, Quaternionf::identity, 0);
        const TransformInfo& info = renderer->GetTransformInfoInternal();
        // The scaled matrix given here does not change the world box: it comes from the system as
        // measured, and the local box is derived from it, not the other way round.
        EXPECT_FLOAT_EQ(world.m_Extent.x, info.worldAABB.m_Extent.x) << mode;
        EXPECT_FLOAT_EQ(mode == 0 ? world.m_Extent.x * 0.5f : world.m_Extent.x, info.localAABB.m_Extent.x) << mode;
    }
    // A transform of zero scale inverts to zero: the local box collapses at the origin.
    system.GetSettings().scalingMode = 0;
    Matrix4x4f flat = Matrix4x4f::identity;
    flat.SetScale(Vector3f(0.0f, 0.0f, 0.0f));
    renderer->UpdateTransformAndBounds(update, flat, Quaternionf::identity, 0);
    const TransformInfo& info = renderer->GetTransformInfoInternal();
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), info.localAABB.m_Extent);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), info.localAABB.m_Center);
    // The world box survives the flat transform, so the renderer still has a usable box where the
    // local one has no size.
    EXPECT_FLOAT_EQ(world.m_Extent.x, info.worldAABB.m_Extent.x);
}

// Outside scaling mode 0 only the transform's world position and rotation are undone,
// whatever its scale: a mirrored or flattened transform keeps the box at world size and
// on the same side of its origin.
TEST_F(ParticleRendererTest, OutsideScalingModeZeroTheLocalBoxUndoesOnlyPositionAndRotation)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    ParticleSystem& system = SystemOf(*renderer);
    const AABB world = MeasuredWorldBounds(system);

    // Moved away from the origin so that undoing the position shows: the world centre at x = 1
    // lies at x = -4 as seen from here.
    const Vector3f position(5.0f, 0.0f, 0.0f);
    const Quaternionf quarterTurn = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f);
    struct Case
    {
        const char* name;
        Vector3f scale;
        Quaternionf rotation;
    };
    const Case cases[] = {
        { "mirrored in x", Vector3f(-2.0f, 1.0f, 1.0f), Quaternionf::identity },
        { "flattened", Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity },
        { "turned and flattened", Vector3f(0.0f, 0.0f, 0.0f), quarterTurn },
    };
    RendererUpdateJobData update {};
    update.frame = 3;
    for (int32_t mode : { 1, 2 })
    {
        system.GetSettings().scalingMode = mode;
        for (const Case& c : cases)
        {
            Matrix4x4f transform;
            // The scale goes into the matrix but into none of the expected values, so a local box
            // taken through the full inverse would fail in each case.
            transform.SetTRS(position, c.rotation, c.scale);
            renderer->UpdateTransformAndBounds(update, transform, c.rotation, 0);
            const TransformInfo& info = renderer->GetTransformInfoInternal();
            // The world box taken back through the rigid pose alone.
            const Vector3f centre = RotateVectorByQuat(Inverse(c.rotation), world.m_Center - position);
            EXPECT_NEAR(centre.x, info.localAABB.m_Center.x, 1e-4f) << c.name << ", mode " << mode;
            EXPECT_NEAR(centre.y, info.localAABB.m_Center.y, 1e-4f) << c.name << ", mode " << mode;
            // A quarter turn about z swaps the x and y sides, so the local x extent is the world's
            // y extent. Without the turn the axes match.
            const float extentX = c.rotation == Quaternionf::identity ? world.m_Extent.x : world.m_Extent.y;
            EXPECT_NEAR(extentX, info.localAABB.m_Extent.x, 1e-4f) << c.name << ", mode " << mode;
        }
    }
}

TEST_F(ParticleRendererTest, StretchedParticlesRunBackAlongTheirVelocityAndAStillOneIsAPoint)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->m_RenderMode = kParticleRenderStretch;
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 2); // at (0, 0, 0) and (1, 0, 0), size 1
    ParticleArrays& particles = system.GetParticleArrays();
    // Just the first particle moves; the second keeps a velocity of 0 and serves as the still one.
    particles.velocity[0][0] = 3.0f;
    // The camera 10 units up the z axis, looking down -z.
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    ParticleGeometryJobRecord record;
    // The arrays and modules are attached before the record is prepared, in the order used by each
    // hand-made record here.
    record.particles = &particles;
    record.modules = &system.GetModules();
    PrepareGeometryJobRecord(record, *renderer, system, worldToCamera, cameraToWorld, Vector3f(0.0f, 0.0f, 10.0f));
    ASSERT_EQ(36u, record.vertexStride);
    // Two particles still need 16 vertices, as the writer fills whole groups of four.
    std::vector<uint8_t> chunk(16 * 36);
    WriteParticleBillboards(record, chunk.data());
    auto corner = [&](int particle, int k) {
        float p[3];
        std::memcpy(p, chunk.data() + size_t(particle * 4 + k) * 36, sizeof(p));
        return Vector3f(p[0], p[1], p[2]);
    };
    // Length: size x length scale 2 = 2 back from the head; half a size wide.
    const Vector3f expected[4] = { { 0.0f, -0.5f, 0.0f }, { -2.0f, -0.5f, 0.0f }, { -2.0f, 0.5f, 0.0f }, { 0.0f, 0.5f, 0.0f } };
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected[k][c], corner(0, k)[c], 1e-4f) << "corner " << k << " axis " << c;
    // Without a direction there is neither a length nor a line to be wide across, so the four
    // corners fall on the centre at x = 1.
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(c == 0 ? 1.0f : 0.0f, corner(1, k)[c], 1e-4f) << "the still particle collapses to its centre";
}

TEST_F(ParticleRendererTest, StretchedCornersAreTheOneParticleFormBitForBit)
{
    // Scattered particles under a turned camera, still and moving ones, with and
    // without a pivot: each corner is the head or tail (back along the view-space
    // velocity by size x length scale x scale + velocity scale) plus or minus the half
    // width across that line, in world space.
    for (const Vector3f pivot : { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.3f, -0.2f, 0.0f) })
    {
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = kParticleRenderStretch;
        renderer->m_LengthScale = 1.7f;
        renderer->m_VelocityScale = 0.25f;
        renderer->m_Pivot = pivot;
        renderer->BuildVertexLayout();
        ParticleSystem& system = SystemOf(*renderer);
        system.GetSettings().moveWithTransform = 1;
        // Nine full groups and one particle left over, so the writer's handling of an incomplete
        // group is compared too.
        const size_t n = 37;
        Fill(system, n);
        ParticleArrays& particles = system.GetParticleArrays();
        // A fixed seed gives the same particles in each run, so a mismatch can be reproduced from
        // the particle number in its message.
        Rand random(4242);
        for (size_t i = 0; i < n; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                particles.position[c][i] = random.GetFloat() * 4.0f - 2.0f;
                // Each fifth particle, beginning with the first, stands still and takes the
                // branches for a zero speed below.
                particles.velocity[c][i] = i % 5 == 0 ? 0.0f : random.GetFloat() * 6.0f - 3.0f;
            }
            particles.startSize[0][i] = 0.05f + random.GetFloat() * 0.2f;
        }
        Matrix4x4f cameraToWorld;
        cameraToWorld.SetTR(Vector3f(1.0f, 2.0f, 12.0f), Quaternionf(0.1f, 0.2f, 0.05f, 0.97f));
        Matrix4x4f worldToCamera;
        cameraToWorld.InvertGeneral3D(worldToCamera);
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, worldToCamera, cameraToWorld, cameraToWorld.GetPosition());
        ASSERT_EQ(36u, record.vertexStride);
        // Room for 40 particles: 37 rounded up to whole groups of 16 vertices.
        std::vector<uint8_t> chunk(((n + 3) / 4) * 16 * 36);
        WriteParticleBillboards(record, chunk.data());

        // The camera's axes in world space, the columns of its matrix. They turn the width, worked
        // out in view space, into a world offset without the camera's position.
        const Vector3f columns[3] = { Vector3f(cameraToWorld.Get(0, 0), cameraToWorld.Get(1, 0), cameraToWorld.Get(2, 0)),
            Vector3f(cameraToWorld.Get(0, 1), cameraToWorld.Get(1, 1), cameraToWorld.Get(2, 1)),
            Vector3f(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2)) };
        for (size_t i = 0; i < n; ++i)
        {
            const Vector3f c(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
            const float size = particles.startSize[0][i];
            const float hw = size * 0.5f;
            const Vector3f v = worldToCamera.MultiplyVector3(Vector3f(particles.velocity[0][i], particles.velocity[1][i], particles.velocity[2][i]));
            const float speedSquared = v.x * v.x + v.y * v.y + v.z * v.z;
            // A still particle gets an inverse speed of 0 and not a division by zero, which makes
            // both its pivot shift and its length vanish.
            const float inverse = speedSquared > 1e-30f ? 1.0f / std::sqrt(speedSquared) : 0.0f;
            // The y pivot slides the head along the velocity by twice the pivot times the size; a
            // pivot of -0.2 moves it back by 0.4 of a size.
            const Vector3f head = worldToCamera.MultiplyPoint3(c) + v * (2.0f * pivot.y * size * inverse);
            // The length has two parts: size x 1.7 along the unit direction, and 0.25 of the
            // velocity itself, which grows with speed. The bare factor 1 is the system's scale.
            const Vector3f tail = head - v * (size * 1.7f * 1.0f * inverse + 0.25f);
            // In view space the camera is the origin, so this product is at right angles to both
            // lines of sight. Its x and y give the direction across the streak as it is seen on
            // screen.
            const Vector3f across = Cross(tail, head);
            const float length = std::sqrt(across.x * across.x + across.y * across.y);
            // A streak pointing straight at the camera has no direction across it on screen; its
            // width then becomes 0 instead of a division by a vanishing length.
            const Vector3f w = length > 1e-15f ? Vector3f(across.x / length * hw, across.y / length * hw, 0.0f) : Vector3f(0.0f, 0.0f, 0.0f);
            const Vector3f width = columns[0] * w.x + columns[1] * w.y + columns[2] * w.z;
            const Vector3f headWorld = cameraToWorld.MultiplyPoint3(head + w * (2.0f * pivot.x));
            const Vector3f tailWorld = cameraToWorld.MultiplyPoint3(tail + w * (2.0f * pivot.x));
            // Each corner is taken as an offset from the centre and added back. This looks
            // needless but rounds differently from the plain sum, and the bits are compared, so
            // the order of operations must stay as written.
            const Vector3f expected[4] = { c + (headWorld + width - c), c + (tailWorld + width - c), c + (tailWorld - width - c), c + (headWorld - width - c) };
            for (int k = 0; k < 4; ++k)
            {
                float written[3];
                // The float bits are compared, not the values, so that even a zero of the other
                // sign counts as a difference.
                std::memcpy(written, chunk.data() + (i * 4 + size_t(k)) * 36, sizeof(written));
                for (int axis = 0; axis < 3; ++axis)
                    ASSERT_EQ(0, std::memcmp(&expected[k][axis], &written[axis], 4))
                        << "particle " << i << " corner " << k << " axis " << axis << ": " << expected[k][axis] << " against " << written[axis] << ", pivot x "
                        << pivot.x;
            }
        }
    }
}

namespace
{
// A readable mesh of one triangle in each of its submeshes.
Mesh* MakeMesh(const char* name, int submeshes, bool readable)
{
    // The mesh is not put on the fixture's list: the test that makes it destroys it, as happens at
    // the end of each one that calls this.
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName(name);
    const Vector3f positions[3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    mesh->SetVertices(positions, 3);
    mesh->SetSubMeshCount(uint32_t(submeshes), false);
    const uint16_t triangle[3] = { 0, 1, 2 };
    // The submeshes share the same three vertices and differ by index alone; the count of
    // submeshes is what the mesh cache looks at.
    for (int s = 0; s < submeshes; ++s)
        mesh->SetTriangles(triangle, 3, s, 0, Mesh::kSource16Bit, 0);
    mesh->SetIsReadable(readable);
    return mesh;
}
} // namespace

TEST_F(ParticleRendererTest, TheMeshCacheKeepsUsableMeshesPackedAndDropsUnreadableOnes)
{
    LogCapture log;
    ParticleSystemRenderer* renderer = AddRenderer();
    Mesh* a = MakeMesh("A", 1, true);
    Mesh* b = MakeMesh("B", 1, true);
    Mesh* twoParts = MakeMesh("Two", 2, true);
    Mesh* locked = MakeMesh("Locked", 1, false);
    // Slot 1 stays empty. The cache closes the gap, so B is stored second although its reference
    // is in slot 2: cache indices and slots are not the same.
    renderer->SetMeshID(0, a->GetInstanceID());
    renderer->SetMeshID(2, b->GetInstanceID());
    renderer->UpdateCachedMesh();
    EXPECT_EQ(a, renderer->GetCachedMesh(0));
    EXPECT_EQ(b, renderer->GetCachedMesh(1));
    EXPECT_EQ(nullptr, renderer->GetCachedMesh(2));
    EXPECT_EQ(2, renderer->GetMeshCount());

    // The update decides anew for each slot and treats the two refusals differently: a mesh with
    // two submeshes keeps its reference, so it can come back, while the unreadable one loses its
    // reference and is reported.
    renderer->SetMeshID(1, twoParts->GetInstanceID());
    renderer->SetMeshID(2, locked->GetInstanceID());
    renderer->UpdateCachedMesh();
    EXPECT_EQ(a, renderer->GetCachedMesh(0));
    EXPECT_EQ(nullptr, renderer->GetCachedMesh(1)) << "two submeshes: not cached";
    EXPECT_EQ(twoParts->GetInstanceID(), renderer->GetMeshID(1)) << "but its reference stays";
    EXPECT_EQ(0, renderer->GetMeshID(2)) << "an unreadable mesh's reference is dropped";
    EXPECT_EQ(1, log.Count("No mesh data available for mesh Locked on particle system"));
    EXPECT_EQ(1, log.Count("Make sure Read/Write Enabled is set in the importer to work on the particle system renderer"));
    // The renderer is still alive here with A in its cache, so destroying the meshes before it
    // relies on the mesh telling its users, which a later test checks.
    for (Mesh* mesh : { a, b, twoParts, locked })
        DestroyObjectImmediate(mesh);
}

// Either CPU-data flag keeps a mesh usable: only a mesh with neither is dropped with the
// warning.
TEST_F(ParticleRendererTest, AMeshIsDroppedOnlyWhenNeitherCpuDataFlagIsSet)
{
    struct Case
    {
        bool readable;
        bool keepVertices;
        bool kept;
    };
    const Case cases[] = {
        { true, false, true },
        { false, true, true },
        { true, true, true },
        { false, false, false },
    };
    for (const Case& c : cases)
    {
        // A new log for each case, so that a count of 0 or 1 speaks of this case's mesh alone.
        LogCapture log;
        ParticleSystemRenderer* renderer = AddRenderer();
        Mesh* mesh = MakeMesh("Flags", 1, c.readable);
        // Set after MakeMesh has set the readable flag, so each row fixes both flags and none is
        // left at its default.
        mesh->SetKeepVertices(c.keepVertices);
        renderer->SetMeshID(0, mesh->GetInstanceID());
        renderer->UpdateCachedMesh();
        const std::string label = std::string("readable ") + (c.readable ? "1" : "0") + ", keep vertices " + (c.keepVertices ? "1" : "0");
        EXPECT_EQ(c.kept ? mesh : nullptr, renderer->GetCachedMesh(0)) << label;
        // The reference follows the cached pointer: it goes to 0 just for the mesh with neither
        // flag, while the other three keep their ID.
        EXPECT_EQ(c.kept ? mesh->GetInstanceID() : 0, renderer->GetMeshID(0)) << label;
        EXPECT_EQ(c.kept ? 0 : 1, log.Count("No mesh data available for mesh Flags on particle system")) << label;
        DestroyObjectImmediate(mesh);
    }
}

// A transform moved after the update (a late script) is refreshed before drawing: the
// trail record places world-space trail heads with that same late matrix the particles
// are drawn with, not the one of the update.
TEST_F(ParticleRendererTest, TheTrailRecordCarriesTheLateRefreshedMatrix)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetModules().trail.worldSpace = true;
    Transform& transform = *renderer->GetGameObjectPtr()->GetTransformPtr();
    transform.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    // Stands for the refresh of the regular update. The move after it is then seen by the second
    // call with true, the late refresh before drawing.
    system.RefreshTransform(false);
    transform.SetPosition(Vector3f(3.0f, 2.0f, 0.0f));
    system.RefreshTransform(true);
    ParticleTrailJobRecord record;
    FillParticleTrailJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity);
    // The matrix is tested by what it does to the origin: the result is the position the transform
    // had at the late refresh, (3, 2, 0), and not the (1, 0, 0) of the first.
    const Vector3f head = record.localToWorld.MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(3.0f, head.x);
    EXPECT_FLOAT_EQ(2.0f, head.y);
    // The particles' own matrix must place the origin at the same point, or trails would come
    // loose from their particles by the distance of the late move.
    const Vector3f drawn = system.GetState().spaceMatrix.MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(drawn.x, head.x);
    EXPECT_FLOAT_EQ(drawn.y, head.y);
}

TEST_F(ParticleRendererTest, ADestroyedMeshLeavesTheCacheAndTheRendererLeavesItsMeshes)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    Mesh* a = MakeMesh("A", 1, true);
    Mesh* b = MakeMesh("B", 1, true);
    // A twice (one user entry), then B.
    renderer->SetMeshID(0, a->GetInstanceID());
    renderer->SetMeshID(1, a->GetInstanceID());
    renderer->SetMeshID(3, b->GetInstanceID());
    renderer->UpdateCachedMesh();
    ASSERT_EQ(b, renderer->GetCachedMesh(2));
    // The entries of the destroyed mesh turn null where they are; nothing moves up. B therefore
    // stays at index 2 until the next UpdateCachedMesh packs the cache and puts it at 0.
    DestroyObjectImmediate(a);
    EXPECT_EQ(nullptr, renderer->GetCachedMesh(0));
    EXPECT_EQ(nullptr, renderer->GetCachedMesh(1));
    EXPECT_EQ(b, renderer->GetCachedMesh(2));
    // Rebuilding the cache again and again keeps one user entry: B's destruction tells
    // the renderer once and leaves no pointer behind.
    renderer->UpdateCachedMesh();
    renderer->UpdateCachedMesh();
    EXPECT_EQ(b, renderer->GetCachedMesh(0));
    DestroyObjectImmediate(b);
    EXPECT_EQ(nullptr, renderer->GetCachedMesh(0));

    // A renderer destroyed first leaves the mesh's user list: the mesh's own
    // destruction then reaches no freed renderer (the sanitizer watches).
    ParticleSystemRenderer* second = AddRenderer();
    Mesh* c = MakeMesh("C", 1, true);
    second->SetMeshID(0, c->GetInstanceID());
    second->UpdateCachedMesh();
    GameObject* owner = second->GetGameObjectPtr();
    // Taken off the fixture's list before it is destroyed, since TearDown would otherwise destroy
    // it a second time.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), owner));
    DestroyObjectImmediate(owner);
    // The reverse order of the case above: the renderer is gone by now, and the mesh must no
    // longer hold it as a user.
    DestroyObjectImmediate(c);
}

TEST_F(ParticleRendererTest, TheMeshLayoutFollowsTheFirstMeshTheParticlesAreDrawnWith)
{
    // Two texture sets and tangents: Position, Color, UV, UV2, Tangent (no normals),
    // 8 bytes more to complete the second set.
    Mesh* rich = MakeMesh("Rich", 1, true);
    // The texture sets and tangents are what the layout looks for, so they have to be on the mesh
    // before BuildVertexLayout runs.
    const Vector2f uv[3] = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    rich->SetUV2D(0, uv, 3);
    rich->SetUV2D(1, uv, 3);
    const Vector4f tangents[3] = { { 1, 0, 0, 1 }, { 1, 0, 0, 1 }, { 1, 0, 0, 1 } };
    rich->SetTangents(tangents, 3);
    // Its two submeshes make the cache refuse it, so it occupies the first slot without being
    // drawn.
    Mesh* split = MakeMesh("Split", 2, true);
    const uint8_t expected[] = { kParticleStreamPosition, kParticleStreamColor, kParticleStreamUV, kParticleStreamUV2, kParticleStreamTangent,
        kParticleStreamEnd };
    struct Case
    {
        const char* name;
        int32_t slot0;
    };
    // The rich mesh in slot 1 behind an empty slot or a mesh the cache refuses.
    const Case cases[] = { { "empty first slot", 0 }, { "two-submesh first slot", split->GetInstanceID() } };
    for (const Case& c : cases)
    {
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = kParticleRenderMesh;
        renderer->SetMeshID(0, c.slot0);
        renderer->SetMeshID(1, rich->GetInstanceID());
        renderer->UpdateCachedMesh();
        // Confirms the start of the check: the rich mesh is first in the cache though it is second
        // in the slots. A layout built from slot 0 would lack its tangents and second set.
        ASSERT_EQ(rich, renderer->GetCachedMesh(0)) << c.name;
        renderer->BuildVertexLayout();
        const ParticleVertexLayout& layout = renderer->GetVertexLayout();
        // The end marker is compared too, so an extra stream behind the expected ones is noticed.
        EXPECT_EQ(0, std::memcmp(expected, layout.resolvedStreams, sizeof(expected))) << c.name;
        // 12 bytes of position, 4 of colour, 16 for the two texture sets, 16 of tangent and the 8
        // that complete the second set make 56.
        EXPECT_EQ(12u + 4u + 16u + 16u + 8u, layout.vertexStride) << c.name;
    }
    DestroyObjectImmediate(rich);
    DestroyObjectImmediate(split);
}

TEST_F(ParticleRendererTest, SortedSystemsWriteTheirQuadsInTheDrawOrder)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 3); // at x = 0, 1, 2
    ParticleArrays& particles = system.GetParticleArrays();
    // By age the particles stand in the order x = 0, 2, 1, which is neither the storage order nor
    // its reverse, so each sorting mode gives a sequence of its own.
    const float ages[3] = { 20.0f, 80.0f, 50.0f };
    for (size_t i = 0; i < 3; ++i)
        particles.agePercent[i] = ages[i];
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    struct SortCase
    {
        uint16_t mode;
        float firstX[3];
    };
    // Storage order; newest on top draws the oldest (x = 1) first.
    // A mode past the known ones draws in storage order and is kept.
    const SortCase cases[] = { { 0, { 0.0f, 1.0f, 2.0f } }, { 3, { 1.0f, 2.0f, 0.0f } }, { 2, { 0.0f, 2.0f, 1.0f } }, { 7, { 0.0f, 1.0f, 2.0f } } };
    for (const SortCase& c : cases)
    {
        renderer->m_SortMode = c.mode;
        // A new record per mode, since preparing it reads the renderer's sort mode; one left from
        // the case before would carry the earlier choice.
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, worldToCamera, cameraToWorld, Vector3f(0.0f, 0.0f, 10.0f));
        std::vector<uint8_t> chunk(16 * 36);
        WriteParticleBillboards(record, chunk.data());
        for (int quad = 0; quad < 3; ++quad)
        {
            // The quad's centre: the mean of its four corners.
            float x = 0.0f;
            // The mean of the corners is the centre whatever their order or the quad's facing, so
            // the check depends on which particle was written and on nothing else.
            for (int k = 0; k < 4; ++k)
            {
                float p[3];
                std::memcpy(p, chunk.data() + size_t(quad * 4 + k) * 36, sizeof(p));
                x += p[0] * 0.25f;
            }
            EXPECT_NEAR(c.firstX[quad], x, 1e-4f) << "mode " << c.mode << " quad " << quad;
        }
        EXPECT_EQ(c.mode, renderer->m_SortMode);
    }
}

TEST_F(ParticleRendererTest, AnEnabledSheetGivesEachQuadTheFrameOfItsAge)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 3);
    ParticleArrays& particles = system.GetParticleArrays();
    const float ages[3] = { 10.0f, 30.0f, 80.0f };
    for (size_t i = 0; i < 3; ++i)
        particles.agePercent[i] = ages[i];
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    UVModule& sheet = system.GetModules().uv;
    const auto write = [&](const float* frames) {
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, worldToCamera, cameraToWorld, Vector3f(0.0f, 0.0f, 10.0f));
        // Set after the record is prepared, so that it is the test's choice that the writer sees.
        // A null pointer leaves the evaluation to the writer.
        record.sheetFrames = frames;
        std::vector<uint8_t> chunk(16 * 36);
        WriteParticleBillboards(record, chunk.data());
        return chunk;
    };
    // Taken while the sheet is still disabled, as the reference for what quads look like without
    // animation.
    const std::vector<uint8_t> plain = write(nullptr);
    // A 2 x 2 sheet over the default ramp: the job evaluates the frames itself and
    // draws what a record given the same frames draws.
    sheet.SetEnabled(true);
    sheet.tilesX = 2;
    sheet.tilesY = 2;
    float frames[4] = {};
    sheet.UpdateFrames(particles, frames);
    // At 30 percent of its life the ramp, which ends at 0.9999, stands at 0.3 x 0.9999 = 0.29997.
    EXPECT_NEAR(0.29997f, frames[1], 1e-5f);
    const std::vector<uint8_t> animated = write(nullptr);
    // The bytes of the two chunks are equal, which shows that the writer's own frames match those
    // of UpdateFrames; the next check makes sure that they change the quads at all.
    EXPECT_EQ(write(frames), animated);
    EXPECT_NE(plain, animated);
    // One tile: nothing to step through.
    sheet.tilesX = 1;
    sheet.tilesY = 1;
    EXPECT_EQ(plain, write(nullptr));
}

TEST_F(ParticleRendererTest, StretchedParticlesAtRestTrailTheCameraByItsOwnVelocity)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->m_RenderMode = kParticleRenderStretch;
    renderer->m_CameraVelocityScale = 1.0f;
    // With a length scale of 1 and a velocity scale of 0 a quad of size 1 is 1 long, however fast
    // the camera moves: the cases with speeds 3 and 2 expect the same length.
    renderer->m_LengthScale = 1.0f;
    renderer->m_VelocityScale = 0.0f;
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 1); // at the origin, not moving
    // The camera 10 along z and rolled a quarter turn about its view axis, so the
    // world's x is the view's y: a velocity left in world axes would stretch the quad
    // along the world's y instead.
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetTR(Vector3f(0.0f, 0.0f, 10.0f), AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    struct VelocityCase
    {
        const char* name;
        Vector3f velocity;
        float length; // of the quad from head to tail, along the velocity
    };
    const VelocityCase cases[] = {
        { "a camera at rest leaves a point", Vector3f(0.0f, 0.0f, 0.0f), 0.0f },
        { "moving along the world's x", Vector3f(3.0f, 0.0f, 0.0f), 1.0f },
        { "moving along the world's y", Vector3f(0.0f, -2.0f, 0.0f), 1.0f },
    };
    for (const VelocityCase& c : cases)
    {
        ParticleCameraExtent camera;
        camera.velocity = c.velocity;
        ParticleGeometryJobRecord record;
        record.particles = &system.GetParticleArrays();
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, worldToCamera, cameraToWorld, cameraToWorld.GetPosition(), camera);
        // The record keeps the camera's velocity in view space, as the stretched quads are worked
        // out there. Under the quarter roll a velocity along the world's x must turn up along
        // another axis.
        const Vector3f inView = worldToCamera.MultiplyVector3(c.velocity);
        EXPECT_NEAR(inView.x, record.cameraVelocity.x, 1e-5f) << c.name;
        EXPECT_NEAR(inView.y, record.cameraVelocity.y, 1e-5f) << c.name;
        EXPECT_NEAR(inView.z, record.cameraVelocity.z, 1e-5f) << c.name;
        std::vector<uint8_t> chunk(16 * 36); // the writers fill whole groups of four
        WriteParticleBillboards(record, chunk.data());
        float head[3], tail[3];
        // Corners 0 and 1 are the head and the tail on the same side of the quad, so their
        // difference is the streak's direction and length without any of its width.
        std::memcpy(head, chunk.data(), sizeof(head));
        std::memcpy(tail, chunk.data() + 36, sizeof(tail));
        const Vector3f along(tail[0] - head[0], tail[1] - head[1], tail[2] - head[2]);
        EXPECT_NEAR(c.length, Magnitude(along), 2e-3f) << c.name;
        if (c.length > 0.0f)
        {
            // Seen from a moving camera the particle streaks the way the camera goes.
            EXPECT_NEAR(1.0f, Dot(along, c.velocity) / (Magnitude(along) * Magnitude(c.velocity)), 1e-4f) << c.name;
        }
    }
}

TEST(ParticleSizeLimits, TheCameraTurnsTheScreenSharesIntoLimitsPerDepthOrFixed)
{
    struct LimitCase
    {
        const char* name;
        ParticleCameraExtent camera;
        float minSlope, maxSlope, minOffset, maxOffset;
    };
    // A perspective view 20 wide at distance 10 is 2 wide per unit of depth; half of that is 1,
    // with a minus sign because depth runs along -z. An orthographic view has no slope, and half
    // its width gives a fixed limit of 10.
    const LimitCase cases[] = {
        { "perspective", { 20.0f, 10.0f, false }, 0.0f, -1.0f, 0.0f, 0.0f },
        { "orthographic", { 20.0f, 10.0f, true }, 0.0f, 0.0f, 0.0f, 10.0f },
        { "a far distance of 0", { 20.0f, 0.0f, false }, 0.0f, -1.0f, 0.0f, 0.0f },
        { "no camera", { 0.0f, 0.0f, false }, 0.0f, 0.0f, 0.0f, -1.0f },
    };
    for (const LimitCase& c : cases)
    {
        ParticleGeometryJobRecord record;
        // A smallest share of 0 leaves the lower limit at 0 in each case, so the rows differ in
        // the upper limit alone.
        FillParticleSizeLimits(record, 0.0f, 0.5f, c.camera);
        EXPECT_EQ(c.minSlope, record.minSizeSlope) << c.name;
        EXPECT_EQ(c.maxSlope, record.maxSizeSlope) << c.name;
        EXPECT_EQ(c.minOffset, record.minSizeOffset) << c.name;
        EXPECT_EQ(c.maxOffset, record.maxSizeOffset) << c.name;
    }
}

TEST_F(ParticleRendererTest, BillboardsStayWithinTheirOnScreenSizeLimits)
{
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 3);
    ParticleArrays& particles = system.GetParticleArrays();
    // At 10 in front of the camera: a large one, a tiny one and a dead one.
    const float sizes[3] = { 4.0f, 0.01f, 1.0f };
    for (size_t i = 0; i < 3; ++i)
    {
        particles.position[0][i] = float(i) * 3.0f;
        particles.startSize[0][i] = sizes[i];
    }
    // An age of 100 percent ends the particle. It must collapse to no width, so the lower limit
    // must not lift a dead particle back to 0.5.
    particles.agePercent[2] = 100.0f;
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    cameraToWorld.SetPosition(Vector3f(0.0f, 0.0f, 10.0f));
    Matrix4x4f worldToCamera;
    cameraToWorld.InvertGeneral3D(worldToCamera);
    // A view 20 wide at a far distance of 10: 2 units of width per unit of depth, so at
    // depth 10 the limits 0.025 and 0.05 of the view width are 0.5 and 1.
    renderer->m_MinParticleSize = 0.025f;
    renderer->m_MaxParticleSize = 0.05f;
    ParticleGeometryJobRecord record;
    record.particles = &particles;
    record.modules = &system.GetModules();
    PrepareGeometryJobRecord(record, *renderer, system, worldToCamera, cameraToWorld, Vector3f(0.0f, 0.0f, 10.0f), { 20.0f, 10.0f, false });
    std::vector<uint8_t> chunk(16 * 36);
    WriteParticleBillboards(record, chunk.data());
    // Corners 0 and 1 span an edge along x, since the camera is not turned; the difference of
    // their x values is the drawn size.
    auto width = [&](int quad) {
        float a[3], b[3];
        std::memcpy(a, chunk.data() + size_t(quad * 4 + 0) * 36, sizeof(a));
        std::memcpy(b, chunk.data() + size_t(quad * 4 + 1) * 36, sizeof(b));
        return b[0] - a[0];
    };
    EXPECT_NEAR(1.0f, width(0), 1e-4f) << "held at the largest";
    EXPECT_NEAR(0.5f, width(1), 1e-4f) << "raised to the smallest";
    EXPECT_EQ(0.0f, width(2)) << "a dead particle collapses";
}

namespace
{
// Does nothing: it is there to take up places in the callback list.
void IgnoreVisibleRenderers(RendererBase* const*, size_t, const SceneCullingParameters&) {}
} // namespace

TEST_F(ParticleRendererTest, AFullVisibleCallbackListRefusesTheParticleRenderersWithItsError)
{
    // Adding a particle renderer registers a callback of this type, so the count must begin at 0
    // for the loop to fill the list exactly to its end.
    ASSERT_EQ(0u, GetRendererTypeVisibleCallbackCount(kRendererParticleSystem)) << "no particle renderer in the scene yet";
    // The same function is registered over and over; each time takes a place of its own.
    for (uint32_t i = 0; i < CallbackRegistry::RendererTypeCallbacks::kMaxCallback; ++i)
        RegisterRendererTypeVisibleCallback(kRendererParticleSystem, IgnoreVisibleRenderers);
    {
        LogCapture log;
        // The renderer is created all the same. It reports the refusal in the log and the count
        // after it is unchanged.
        AddRenderer();
        EXPECT_EQ(1, log.Count("Callback registration failed. Increase kMaxCallback."));
    }
    EXPECT_EQ(CallbackRegistry::RendererTypeCallbacks::kMaxCallback, GetRendererTypeVisibleCallbackCount(kRendererParticleSystem));
    // Removes one entry per call, as many as were added, so that renderers in later tests find
    // room again.
    for (uint32_t i = 0; i < CallbackRegistry::RendererTypeCallbacks::kMaxCallback; ++i)
        UnregisterRendererTypeVisibleCallback(kRendererParticleSystem, IgnoreVisibleRenderers);
}

namespace
{
// A readable mesh of count vertices along x (one triangle, or none below three
// vertices), with 32-bit indices when asked.
Mesh* MakeMeshOf(const char* name, uint32_t count, bool wideIndices = false)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName(name);
    std::vector<Vector3f> positions(count);
    for (uint32_t i = 0; i < count; ++i)
        positions[i] = Vector3f(float(i), 0.0f, 0.0f);
    mesh->SetVertices(positions.data(), count);
    mesh->SetSubMeshCount(1, false);
    // The format is chosen before the triangle is set, and the indices passed in stay 16-bit: the
    // width of the source and that of the mesh are separate.
    if (wideIndices)
        mesh->SetIndexFormat(kMeshIndexFormat32);
    const uint16_t triangle[3] = { 0, 1, 2 };
    mesh->SetTriangles(triangle, 3, 0, 0, Mesh::kSource16Bit, 0);
    mesh->SetIsReadable(true);
    return mesh;
}

// Sets what the device record says of 32-bit index buffers, and restores it after a test.
struct IndexWidth
{
    // The earlier value is read before the new one is written, as members are initialised ahead of
    // the constructor's body. The destructor puts it back even when a failed assertion leaves the
    // test early.
    explicit IndexWidth(bool wide) : m_Previous(GetGraphicsCaps().has32BitIndices) { GetGraphicsCaps().has32BitIndices = wide; }
    ~IndexWidth() { GetGraphicsCaps().has32BitIndices = m_Previous; }
    bool m_Previous;
};
} // namespace

TEST_F(ParticleRendererTest, MeshPlansStayBelowTheVertexLimitAndChooseTheirIndexWidth)
{
    struct Case
    {
        const char* name;
        uint32_t meshVertices;
        size_t particles;
        bool wideDevice;
        bool wideMesh;
        bool drawable;
        uint32_t plannedVertices;
        int32_t indexFormat;
        const char* warning;
    };
    // The limit is 65535 vertices, and reaching it counts as passing it: 5 x 13107 is exactly
    // 65535, so four particles are planned, while 65 x 1000 stays below. On a device with 32-bit
    // indices 300 x 300 = 90000 is not cut but changes the index format to 1.
    const Case cases[] = {
        { "65 of 100 on a 16-bit device", 1000, 100, false, false, true, 65000, 0,
            "Mesh particle system has too many vertices - some particles will be ignored (100000 exceeds limit of 65535)" },
        { "a fifth would reach the limit", 13107, 10, false, false, true, 4 * 13107, 0,
            "Mesh particle system has too many vertices - some particles will be ignored (131070 exceeds limit of 65535)" },
        { "32-bit mesh indices on a 16-bit device", 10, 5, false, true, false, 50, 1, nullptr },
        { "300 x 300 goes to 32 bits", 300, 300, true, false, true, 90000, 1, nullptr },
        { "no particles", 300, 0, true, false, true, 0, 0, nullptr },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // Set for the whole case, since both the caching of the mesh and the plan come after it.
        IndexWidth width(c.wideDevice);
        ParticleSystemRenderer* renderer = AddRenderer(c.name);
        Mesh* mesh = MakeMeshOf(c.name, c.meshVertices, c.wideMesh);
        renderer->SetMeshID(0, mesh->GetInstanceID());
        renderer->UpdateCachedMesh();
        Fill(SystemOf(*renderer), c.particles);
        MeshParticleBlock block;
        // The refused 32-bit mesh still gets its counts and format filled in, so the return value
        // has to be looked at and not the block's numbers. An empty system, by contrast, is
        // drawable with a plan of 0.
        EXPECT_EQ(c.drawable, PrepareMeshParticleBlock(block, *renderer, SystemOf(*renderer).GetParticleArrays())) << c.name;
        EXPECT_EQ(1, block.meshCount) << c.name;
        EXPECT_EQ(c.plannedVertices, block.vertexCount) << c.name;
        // Each mesh has one triangle, so the index count is three per planned particle: 65000 /
        // 1000 x 3 = 195 in the first case.
        EXPECT_EQ(c.plannedVertices / c.meshVertices * 3, block.indexCount) << c.name;
        EXPECT_EQ(c.indexFormat, block.indexFormat) << c.name;
        // A case without a warning expects an empty log, not just the absence of one text.
        EXPECT_EQ(c.warning != nullptr ? 1 : 0, c.warning != nullptr ? log.Count(c.warning) : int(log.Messages().size())) << c.name;
        // The block is released while its mesh still exists; the mesh is destroyed right after.
        block.Release();
        DestroyObjectImmediate(mesh);
    }
}

TEST_F(ParticleRendererTest, MeshParticlesAreTransformedCopiesOfTheirMesh)
{
    // One triangle (0, 0, 0), (1, 2, 3), (0, 1, 0) with a grey colour and no normals.
    Mesh* mesh = MakeMeshOf("tri", 3);
    // The vertices are moved off the line that MakeMeshOf puts them on, so that each axis carries
    // a different value and a swapped or turned axis shows.
    const Vector3f positions[3] = { { 0, 0, 0 }, { 1, 2, 3 }, { 0, 1, 0 } };
    mesh->SetVertices(positions, 3);
    const ColorRGBA32 grey[3] = { { 127, 127, 127, 127 }, { 127, 127, 127, 127 }, { 127, 127, 127, 127 } };
    mesh->SetColors32(grey, 3);
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->m_RenderMode = kParticleRenderMesh;
    renderer->SetMeshID(0, mesh->GetInstanceID());
    renderer->UpdateCachedMesh();
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 3); // at x = 0, 1, 2
    ParticleArrays& particles = system.GetParticleArrays();
    particles.color[1] = 0xC8C8C8C8u; // 200 in every channel
    particles.agePercent[2] = 100.0f;  // dead: collapses onto its position
    // Repeats the steps of a mesh draw: prepare the record, plan the block, size both buffers from
    // the plan, write, release. It is a lambda so that the same particles can be built again after
    // a change of rotation or alignment.
    const auto build = [&](std::vector<uint8_t>& vertices, std::vector<uint16_t>& indices) {
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        EXPECT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, particles));
        vertices.assign(size_t(record.meshBlock.vertexCount) * record.vertexStride, 0);
        // Filled with a value no index here has, so a slot left unwritten is seen in the
        // comparison.
        indices.assign(record.meshBlock.indexCount, 0xEEEE);
        const uint32_t written = BuildMeshParticles(record, vertices.data(), indices.data());
        record.meshBlock.Release();
        return written;
    };
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // Three particles of three vertices. The dead one is counted and written too, which keeps the
    // vertices of the others where the indices expect them.
    ASSERT_EQ(9u, build(vertices, indices));
    // Without normals in the mesh: position and colour, 16 bytes.
    ASSERT_EQ(16u, renderer->GetVertexLayout().vertexStride);
    const auto vertex = [&](size_t i, float out[3]) { std::memcpy(out, vertices.data() + i * 16, 3 * sizeof(float)); };
    float v[3];
    // The view alignment with the identity camera keeps x and y and turns z around.
    vertex(4, v);
    EXPECT_EQ((std::vector<float> { 2.0f, 2.0f, -3.0f }), std::vector<float>(v, v + 3)) << "particle 1 + (1, 2, -3)";
    uint8_t color[4];
    // The colour follows the 12 bytes of position. A mesh channel of 127 counts as 128 in the
    // product, so 128 x 200 = 25600, and shifted by 8 that is 100.
    std::memcpy(color, vertices.data() + 4 * 16 + 12, 4);
    EXPECT_EQ((std::vector<uint8_t> { 100, 100, 100, 100 }), std::vector<uint8_t>(color, color + 4)) << "(128 x 200) >> 8";
    for (size_t i = 6; i < 9; ++i)
    {
        vertex(i, v);
        EXPECT_EQ((std::vector<float> { 2.0f, 0.0f, 0.0f }), std::vector<float>(v, v + 3)) << "the dead particle's vertex " << i;
    }
    // The dead particle keeps its indices as well; its triangle has three equal corners and covers
    // nothing.
    EXPECT_EQ((std::vector<uint16_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }), indices);

    // Three-axis rotations are drawn negated when the shape aligns particles.
    renderer->m_RenderAlignment = 1;
    // The streams for the three axes have to exist before the loop writes to all of them.
    particles.Ensure3DRotation();
    // First the negated angles are drawn without alignment, then the positive ones with it. If the
    // shape's alignment negates the rotation, both builds give the same bytes.
    for (int a = 0; a < 3; ++a)
        particles.rotation[a][1] = -0.1f * float(a + 1);
    std::vector<uint8_t> turned;
    build(turned, indices);
    for (int a = 0; a < 3; ++a)
        particles.rotation[a][1] = 0.1f * float(a + 1);
    system.GetModules().shape.SetEnabled(true);
    system.GetModules().shape.alignToDirection = 1;
    std::vector<uint8_t> aligned;
    build(aligned, indices);
    EXPECT_EQ(turned, aligned);
    // Makes sure that the rotations reached the vertices; two builds that both ignored them would
    // be equal as well.
    EXPECT_NE(vertices, aligned);
    DestroyObjectImmediate(mesh);
}

TEST_F(ParticleRendererTest, MeshNonUniformScaleFixTurnsNormalsThroughTheInverseScale)
{
    // One triangle with the normal (1, 1, 0) / sqrt 2 at every vertex, drawn by a
    // particle stretched four times along y. Positions stretch either way; with the fix
    // the normals go through the inverse of the scale, so they stay perpendicular to
    // the stretched surface, and without it they only turn.
    Mesh* mesh = MakeMeshOf("tri", 3);
    const Vector3f positions[3] = { { 0, 0, 0 }, { 1, 2, 3 }, { 0, 1, 0 } };
    mesh->SetVertices(positions, 3);
    // Gives the normal unit length, (0.7071, 0.7071, 0), so the expected result without the flag
    // is the mesh normal itself.
    const float r = 1.0f / std::sqrt(2.0f);
    const Vector3f normals[3] = { { r, r, 0 }, { r, r, 0 }, { r, r, 0 } };
    mesh->SetNormals(normals, 3);
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->m_RenderMode = kParticleRenderMesh;
    renderer->m_RenderAlignment = 1;
    renderer->SetMeshID(0, mesh->GetInstanceID());
    renderer->UpdateCachedMesh();
    renderer->BuildVertexLayout();
    const size_t stride = renderer->GetVertexLayout().vertexStride;
    ASSERT_EQ(28u, stride) << "position, normal and colour";
    ParticleSystem& system = SystemOf(*renderer);
    system.GetSettings().moveWithTransform = 1;
    Fill(system, 1);
    ParticleArrays& particles = system.GetParticleArrays();
    // Separate sizes per axis need their streams first; then y is set to 4 while x and z stay at
    // 1.
    particles.Ensure3DSize();
    particles.startSize[0][0] = 1.0f;
    particles.startSize[1][0] = 4.0f;
    particles.startSize[2][0] = 1.0f;
    struct Case
    {
        bool fix;
        float normal[2]; // x and y; z stays 0
    };
    // The inverse scale turns (1, 1, 0) into (1, 1/4, 0). Divided by its length, the root of 1 +
    // 1/16, that is about (0.970, 0.243, 0).
    const float stretched = 1.0f / std::sqrt(1.0f + 1.0f / 16.0f);
    const Case cases[] = { { false, { r, r } }, { true, { stretched, stretched / 4.0f } } };
    // The flag is global, so its value is kept here and put back after the cases.
    const bool saved = MeshNonUniformScaleFixEnabled;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fix);
        MeshNonUniformScaleFixEnabled = c.fix;
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, particles));
        std::vector<uint8_t> vertices(size_t(record.meshBlock.vertexCount) * stride, 0);
        std::vector<uint16_t> indices(record.meshBlock.indexCount, 0);
        ASSERT_EQ(3u, BuildMeshParticles(record, vertices.data(), indices.data()));
        record.meshBlock.Release();
        float v[6];
        // Begins one stride in, at vertex 1: (1, 2, 3) with y stretched by 4 gives (1, 8, 3), the
        // same with and without the flag. The three floats after it are the normal.
        std::memcpy(v, vertices.data() + stride, sizeof(v));
        EXPECT_EQ((std::vector<float> { 1.0f, 8.0f, 3.0f }), std::vector<float>(v, v + 3)) << "vertex 1 stretched along y";
        for (size_t i = 0; i < 3; ++i)
        {
            std::memcpy(v, vertices.data() + i * stride, sizeof(v));
            EXPECT_NEAR(c.normal[0], v[3], 1e-5f) << "vertex " << i;
            EXPECT_NEAR(c.normal[1], v[4], 1e-5f) << "vertex " << i;
            EXPECT_NEAR(0.0f, v[5], 1e-5f) << "vertex " << i;
        }
    }
    MeshNonUniformScaleFixEnabled = saved;
    DestroyObjectImmediate(mesh);
}

TEST_F(ParticleRendererTest, MeshParticlesCarryTheTextureCoordinatesOfTheirMesh)
{
    // Without them every vertex would sample the texture's corner (a transparent one
    // for the usual round particle texture) and the meshes would not show.
    struct UVCase
    {
        int sets;
        uint32_t stride; // position, colour, the sets (the second with its blend pair)
    };
    // Position and colour take 16 bytes and one set 8 more, which makes 24. The second set needs 8
    // and its blend pair another 8, which makes 40.
    const UVCase cases[] = { { 1, 24 }, { 2, 40 } };
    for (const UVCase& c : cases)
    {
        SCOPED_TRACE(c.sets);
        Mesh* mesh = MakeMeshOf("tri", 3);
        // Twelve different numbers would be best to tell every place apart; here at least the two
        // sets share no pair, so a swapped set or vertex is noticed.
        const Vector2f uvs[2][3] = { { { 0.25f, 0.5f }, { 0.75f, 0.5f }, { 0.5f, 1.0f } }, { { 0.1f, 0.2f }, { 0.3f, 0.4f }, { 0.5f, 0.6f } } };
        for (int set = 0; set < c.sets; ++set)
            mesh->SetUV2D(set, uvs[set], 3);
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = kParticleRenderMesh;
        renderer->SetMeshID(0, mesh->GetInstanceID());
        renderer->UpdateCachedMesh();
        renderer->BuildVertexLayout();
        ASSERT_EQ(c.stride, renderer->GetVertexLayout().vertexStride);
        ParticleSystem& system = SystemOf(*renderer);
        system.GetSettings().moveWithTransform = 1;
        Fill(system, 1);
        ParticleGeometryJobRecord record;
        record.particles = &system.GetParticleArrays();
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, system.GetParticleArrays()));
        std::vector<uint8_t> vertices(size_t(record.meshBlock.vertexCount) * c.stride, 0);
        std::vector<uint16_t> indices(record.meshBlock.indexCount, 0);
        ASSERT_EQ(3u, BuildMeshParticles(record, vertices.data(), indices.data()));
        record.meshBlock.Release();
        for (size_t i = 0; i < 3; ++i)
            for (int set = 0; set < c.sets; ++set)
            {
                float uv[2];
                // The sets begin at byte 16 behind position and colour and follow each other at 8
                // bytes apart, while the blend pair comes behind both.
                std::memcpy(uv, vertices.data() + i * c.stride + 16 + 8 * size_t(set), sizeof(uv));
                EXPECT_EQ(uvs[set][i].x, uv[0]) << "vertex " << i << " set " << set;
                EXPECT_EQ(uvs[set][i].y, uv[1]) << "vertex " << i << " set " << set;
            }
        DestroyObjectImmediate(mesh);
    }
}

TEST_F(ParticleRendererTest, CustomListsTakeTheMeshsSetsByTheirCountOfTextureStreams)
{
    // Set j of the mesh goes to stream UV + j for j below the number of texture streams
    // listed: a list that skips a stream leaves the places past the count unwritten (0).
    const Vector2f uvs[3][3] = { { { 0.25f, 0.5f }, { 0.75f, 0.5f }, { 0.5f, 1.0f } }, { { 0.1f, 0.2f }, { 0.3f, 0.4f }, { 0.5f, 0.6f } },
        { { 0.6f, 0.7f }, { 0.8f, 0.9f }, { 0.2f, 0.3f } } };
    struct Place
    {
        // Counted from the start of a vertex. Position takes the first 12 bytes and each texture
        // stream 8, in the order of the list.
        size_t offset; // in the vertex
        int set;       // -1: left 0
    };
    struct Case
    {
        const char* name;
        std::vector<int32_t> streams;
        uint32_t stride;
        std::vector<Place> places;
    };
    // In "UV, UV3" two texture streams are listed, so sets 0 and 1 are handed out: set 0 goes to
    // UV, set 1 would go to UV2, which is not listed, and UV3 gets nothing. In "UV3, UV" the
    // places swap, but the count rule is the same.
    const Case cases[] = {
        { "UV, UV2, UV3", { kParticleStreamPosition, kParticleStreamUV, kParticleStreamUV2, kParticleStreamUV3 }, 36, { { 12, 0 }, { 20, 1 }, { 28, 2 } } },
        { "UV, UV3", { kParticleStreamPosition, kParticleStreamUV, kParticleStreamUV3 }, 28, { { 12, 0 }, { 20, -1 } } },
        { "UV2 alone", { kParticleStreamPosition, kParticleStreamUV2 }, 20, { { 12, -1 } } },
        { "UV3, UV", { kParticleStreamPosition, kParticleStreamUV3, kParticleStreamUV }, 28, { { 12, -1 }, { 20, 0 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeMeshOf("tri", 3);
        for (int set = 0; set < 3; ++set)
            mesh->SetUV2D(set, uvs[set], 3);
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = kParticleRenderMesh;
        renderer->SetMeshID(0, mesh->GetInstanceID());
        renderer->UpdateCachedMesh();
        // The custom list is set before the layout is built, which takes its order and stride from
        // it.
        renderer->SetActiveVertexStreams(c.streams.data(), int32_t(c.streams.size()));
        renderer->BuildVertexLayout();
        ASSERT_EQ(c.stride, renderer->GetVertexLayout().vertexStride);
        ParticleSystem& system = SystemOf(*renderer);
        system.GetSettings().moveWithTransform = 1;
        Fill(system, 1);
        ParticleGeometryJobRecord record;
        record.particles = &system.GetParticleArrays();
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, system.GetParticleArrays()));
        // Filled with 0xCD and not with 0, so the places expected to be 0 show that the writer
        // clears them.
        std::vector<uint8_t> vertices(size_t(record.meshBlock.vertexCount) * c.stride, 0xCD);
        std::vector<uint16_t> indices(record.meshBlock.indexCount, 0);
        ASSERT_EQ(3u, BuildMeshParticles(record, vertices.data(), indices.data()));
        record.meshBlock.Release();
        for (size_t i = 0; i < 3; ++i)
            for (const Place& place : c.places)
            {
                float uv[2];
                std::memcpy(uv, vertices.data() + i * c.stride + place.offset, sizeof(uv));
                const Vector2f expected = place.set >= 0 ? uvs[place.set][i] : Vector2f(0.0f, 0.0f);
                EXPECT_EQ(expected.x, uv[0]) << "vertex " << i << " at " << place.offset;
                EXPECT_EQ(expected.y, uv[1]) << "vertex " << i << " at " << place.offset;
            }
        DestroyObjectImmediate(mesh);
    }
}

TEST_F(ParticleRendererTest, MeshWritersNeverPassTheirPlan)
{
    // A mesh of 8 indices (a line list, read as triangles) draws two whole triangles:
    // a trailing partial one would shift every later particle's. A plan cut short of the
    // particles (as a different drawing order can make it) stops the writer, and the
    // index slots left over hold degenerate triangles.
    Mesh* mesh = MakeMeshOf("eight", 4);
    const uint16_t eight[8] = { 0, 1, 2, 0, 2, 3, 1, 3 };
    // Eight is no multiple of three, so the indices are stored as a line list; the particle writer
    // reads them as triangles and leaves out the last two.
    ASSERT_TRUE(mesh->SetTriangles(eight, 8, 0, kPrimitiveLines, Mesh::kSource16Bit, 0));
    ParticleSystemRenderer* renderer = AddRenderer();
    renderer->m_RenderMode = kParticleRenderMesh;
    renderer->SetMeshID(0, mesh->GetInstanceID());
    renderer->UpdateCachedMesh();
    renderer->BuildVertexLayout();
    ParticleSystem& system = SystemOf(*renderer);
    Fill(system, 3);
    ParticleGeometryJobRecord record;
    record.particles = &system.GetParticleArrays();
    record.modules = &system.GetModules();
    PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, system.GetParticleArrays()));
    // Two whole triangles for each of three particles make 18 indices. The buffers below have
    // sizes fixed for that plan, so they are used only when it holds; otherwise the failure is
    // reported with the planned numbers.
    if (record.meshBlock.indexCount == 18u)
    {
        EXPECT_EQ(12u, record.meshBlock.vertexCount);
        // Leaves room for two of the three particles, at four vertices each. The index count stays
        // at 18.
        record.meshBlock.vertexCount = 8;
        // As large as the full plan and 64 bytes more, so a writer that ignored the cut would
        // change the filler instead of running out of the buffer.
        std::vector<uint8_t> vertices(12 * size_t(record.vertexStride) + 64, 0xAB);
        std::vector<uint16_t> indices(18, 0xEEEE);
        EXPECT_EQ(8u, BuildMeshParticles(record, vertices.data(), indices.data()));
        // The third particle's six indices are all 0: triangles with three equal corners, which
        // draw nothing, where the 0xEEEE filler would point far outside the vertices.
        EXPECT_EQ((std::vector<uint16_t> { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 0, 0, 0, 0, 0, 0 }), indices);
        EXPECT_EQ(0xAB, vertices[8 * size_t(record.vertexStride)]) << "nothing past the plan's vertices";
    }
    else
    {
        ADD_FAILURE() << "planned " << record.meshBlock.indexCount << " indices, " << record.meshBlock.vertexCount << " vertices";
    }
    record.meshBlock.Release();
    DestroyObjectImmediate(mesh);
}

namespace
{
// The mesh (0 to count - 1) of a particle with this seed among count meshes, by the
// seed's first draw of the engine's generator: the lowest j with j/count <= r <=
// (j + 1)/count.
int ExpectedMeshOf(uint32_t seed, int count)
{
    // One step of a xorshift generator, written out so that the expected mesh does not come from
    // the code under test. The unsigned arithmetic is meant to wrap.
    const uint32_t x = seed - 0x43ADB1A1u;
    const uint32_t w = 0x6AB51B9Du * x + 0x714ACB3Fu;
    const uint32_t t = x ^ (x << 11);
    const uint32_t value = w ^ (w >> 19) ^ t ^ (t >> 8);
    // The low 23 bits fit a float exactly and are scaled to a value between 0 and about 1.
    const float r = float(value & 0x7FFFFFu) * 1.1920930e-7f;
    const float f = 1.0f / float(count);
    int j = 0;
    // With three meshes and r = 0.5 the bound 1/3 is passed and 2/3 is not, so mesh 1 is chosen;
    // an r exactly on a bound goes to the lower mesh. The first condition makes the last mesh take
    // whatever rounding leaves over.
    while (j + 1 < count && !(float(j) * f <= r && r <= float(j + 1) * f))
        ++j;
    return j;
}
} // namespace

TEST_F(ParticleRendererTest, OneAndSeveralMeshSystemsDrawEachParticleWithItsMesh)
{
    // Mesh m: a fan of m + 3 vertices (k, 0, m + 1) drawn with world alignment, no
    // rotation and unit size, so a vertex at the particle's x plus k names its mesh by z.
    ParticleTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    std::vector<Mesh*> meshes;
    for (int m = 0; m < 3; ++m)
    {
        const uint32_t n = uint32_t(m) + 3;
        Mesh* mesh = MakeMeshOf("fan", n);
        // Replaces the vertices MakeMeshOf laid out, this time with the mesh's number in z.
        std::vector<Vector3f> positions;
        std::vector<uint16_t> fan;
        for (uint32_t k = 0; k < n; ++k)
            positions.push_back(Vector3f(float(k), 0.0f, float(m + 1)));
        // A fan of n vertices has n - 2 triangles around vertex 0, so the three meshes differ in
        // index count too: 3, 6 and 9. A wrong mesh would shift everything behind it.
        for (uint32_t k = 1; k + 1 < n; ++k)
            fan.insert(fan.end(), { 0, uint16_t(k), uint16_t(k + 1) });
        mesh->SetVertices(positions.data(), n);
        ASSERT_TRUE(mesh->SetTriangles(fan.data(), uint32_t(fan.size()), 0, 0, Mesh::kSource16Bit, 0));
        meshes.push_back(mesh);
    }
    constexpr size_t kParticles = 12;
    for (int meshCount : { 1, 3 })
    {
        SCOPED_TRACE(meshCount);
        ParticleSystemRenderer* renderer = AddRenderer("meshes");
        renderer->m_RenderMode = kParticleRenderMesh;
        renderer->m_RenderAlignment = 1;
        for (int m = 0; m < meshCount; ++m)
            renderer->SetMeshID(m, meshes[size_t(m)]->GetInstanceID());
        renderer->UpdateCachedMesh();
        ParticleSystem& system = SystemOf(*renderer);
        system.GetSettings().moveWithTransform = 1;
        Fill(system, kParticles);
        ParticleArrays& particles = system.GetParticleArrays();
        std::vector<int> chosen;
        for (size_t i = 0; i < kParticles; ++i)
        {
            // The product is cut to 32 bits, which spreads the seeds; the same seed goes to
            // ExpectedMeshOf on the next line, so both sides start from one value.
            particles.randomSeed[i] = uint32_t(i * 2654435761u + 17u);
            chosen.push_back(meshCount == 1 ? 0 : ExpectedMeshOf(particles.randomSeed[i], meshCount));
        }
        for (int m = 0; m < meshCount; ++m)
        {
            // A mesh no particle chooses would make the comparison below say nothing about it, so
            // the seeds must reach each of them.
            ASSERT_NE(chosen.end(), std::find(chosen.begin(), chosen.end(), m)) << "no particle with mesh " << m;
        }
        RendererBase* renderers[1] = { renderer };
        ParticleSystemRenderer::ScheduleRenderJobs(renderers, 1, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        device.FinishPendingDynamicChunk();
        const ParticleRendererFrameState& frame = renderer->GetFrameState();
        EXPECT_EQ(meshCount, frame.meshCount);
        const uint32_t stride = renderer->GetVertexLayout().vertexStride;
        const std::vector<uint8_t>& vertices = device.Chunks().vertices;
        const std::vector<uint8_t>& indices = device.Chunks().indices;
        // Running positions in the chunk. The particles lie one behind the other in storage order,
        // each taking as many vertices and indices as its own mesh has, so there is no fixed step
        // from one to the next.
        size_t vertex = 0;
        size_t index = 0;
        for (size_t i = 0; i < kParticles; ++i)
        {
            const int m = chosen[i];
            const uint32_t n = uint32_t(m) + 3;
            ASSERT_LE((vertex + n) * stride, vertices.size()) << "particle " << i;
            for (uint32_t k = 0; k < n; ++k)
            {
                float at[3];
                std::memcpy(at, vertices.data() + (vertex + k) * stride, sizeof(at));
                // The x is the particle's place plus the vertex number, and the z names the mesh.
                // Vertex 2 of particle 5 with mesh 1 stands at (7, 0, 2).
                EXPECT_EQ((std::vector<float> { float(i) + float(k), 0.0f, float(m + 1) }), std::vector<float>(at, at + 3))
                    << "particle " << i << " vertex " << k;
            }
            for (uint32_t k = 1; k + 1 < n; ++k)
            {
                uint16_t triangle[3];
                ASSERT_LE((index + 3) * sizeof(uint16_t), indices.size());
                std::memcpy(triangle, indices.data() + index * sizeof(uint16_t), sizeof(triangle));
                // The mesh's own indices are raised by the vertices written before this particle,
                // since the whole system is drawn from one vertex offset.
                EXPECT_EQ((std::vector<uint16_t> { uint16_t(vertex), uint16_t(vertex + k), uint16_t(vertex + k + 1) }),
                    std::vector<uint16_t>(triangle, triangle + 3))
                    << "particle " << i;
                index += 3;
            }
            vertex += n;
            // After a first mismatch the positions behind it would be off as well, so the loop
            // stops instead of reporting each one.
            if (HasFailure())
                break;
        }
        // The frame state must claim exactly what was written, for the draw ranges are made from
        // these two counts.
        EXPECT_EQ(vertex, frame.meshVertexCount);
        EXPECT_EQ(index, frame.meshIndexCount);
    }
    SetGfxDeviceForThread(previous);
    for (Mesh* mesh : meshes)
        DestroyObjectImmediate(mesh);
}

TEST_F(ParticleRendererTest, MeshParticlesOfAnActiveTextureSheetShowTheirFrame)
{
    // A 2 x 2 sheet at frame 0.3 of the whole: F = 1.2, so set 0 shows frame 1 (column 1
    // of the top row) and maps (u, v) to (0.5 + u / 2, 0.5 + v / 2). Without the sheet,
    // or with no texture set taking it, the mesh's own coordinates go out.
    struct Case
    {
        const char* name;
        bool sheet;
        int32_t channelMask;
        float uv[3][2];
    };
    // A mask of -1 lets each texture set take sheet coordinates and 0 none. The last row therefore
    // equals the first although the sheet is enabled.
    const Case cases[] = {
        { "no sheet", false, -1, { { 0, 0 }, { 1, 0 }, { 0, 1 } } },
        { "sheet", true, -1, { { 0.5f, 0.5f }, { 1, 0.5f }, { 0.5f, 1 } } },
        { "sheet on no set", true, 0, { { 0, 0 }, { 1, 0 }, { 0, 1 } } },
    };
    Mesh* mesh = MakeMeshOf("tri", 3);
    const Vector2f uvs[3] = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    mesh->SetUV2D(0, uvs, 3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = kParticleRenderMesh;
        renderer->SetMeshID(0, mesh->GetInstanceID());
        renderer->UpdateCachedMesh();
        ParticleSystem& system = SystemOf(*renderer);
        system.GetSettings().moveWithTransform = 1;
        UVModule& sheet = system.GetModules().uv;
        sheet.SetEnabled(c.sheet);
        sheet.tilesX = 2;
        sheet.tilesY = 2;
        sheet.uvChannelMask = c.channelMask;
        sheet.frameOverTime.Reset(kMinMaxCurveConstant, 0.3f);
        // Rebuilt after the new constant is set, for the curve is to be evaluated with 0.3 and not
        // with its earlier content.
        sheet.frameOverTime.SetOptimized(sheet.frameOverTime.RebuildOptimizedCurves());
        renderer->BuildVertexLayout();
        Fill(system, 1);
        ParticleGeometryJobRecord record;
        record.particles = &system.GetParticleArrays();
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        ASSERT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, system.GetParticleArrays()));
        const uint32_t stride = record.vertexStride;
        std::vector<uint8_t> vertices(size_t(record.meshBlock.vertexCount) * stride, 0);
        std::vector<uint16_t> indices(record.meshBlock.indexCount, 0);
        ASSERT_EQ(3u, BuildMeshParticles(record, vertices.data(), indices.data()));
        record.meshBlock.Release();
        for (size_t i = 0; i < 3; ++i)
        {
            float uv[2];
            // The one texture set starts at byte 16, behind position and colour.
            std::memcpy(uv, vertices.data() + i * stride + 16, sizeof(uv));
            EXPECT_NEAR(c.uv[i][0], uv[0], 1e-6f) << "vertex " << i;
            EXPECT_NEAR(c.uv[i][1], uv[1], 1e-6f) << "vertex " << i;
        }
    }
    DestroyObjectImmediate(mesh);
}

TEST_F(ParticleRendererTest, MeshAndBillboardSystemsShareOneChunkWithTheQuadListAfterTheMeshIndices)
{
    ParticleTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    Mesh* mesh = MakeMeshOf("tri", 3);
    ParticleSystemRenderer* meshes = AddRenderer("meshes");
    meshes->m_RenderMode = kParticleRenderMesh;
    meshes->SetMeshID(0, mesh->GetInstanceID());
    meshes->UpdateCachedMesh();
    ParticleSystemRenderer* quads = AddRenderer("quads");
    Fill(SystemOf(*meshes), 2);
    Fill(SystemOf(*quads), 3);
    RendererBase* renderers[2] = { meshes, quads };
    ParticleSystemRenderer::ScheduleRenderJobs(renderers, 2, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
    device.FinishPendingDynamicChunk();
    const ParticleRendererFrameState& meshFrame = meshes->GetFrameState();
    const ParticleRendererFrameState& quadFrame = quads->GetFrameState();
    EXPECT_EQ(1, meshFrame.meshCount);
    EXPECT_EQ(6u, meshFrame.meshVertexCount);
    EXPECT_EQ(6u, meshFrame.meshIndexCount);
    EXPECT_EQ(0u, meshFrame.indexOffset);
    EXPECT_EQ(12u, quadFrame.indexOffset) << "the quads' indices after the six 16-bit mesh indices";
    // The quads start on a multiple of their own 36-byte vertices.
    EXPECT_EQ((6u * meshes->GetVertexLayout().vertexStride + 35u) / 36u * 36u, quadFrame.vertexOffset);
    EXPECT_EQ(1, SystemOf(*meshes).GetParticleArrays().referenceCount.load()) << "the job dropped its reference";
    // The six mesh indices and the first quad's six are read below, two bytes each.
    ASSERT_GE(device.Chunks().indices.size(), size_t(12 + 12));
    uint16_t meshIndices[6];
    std::memcpy(meshIndices, device.Chunks().indices.data(), sizeof(meshIndices));
    // Two copies of the triangle, the second raised by the three vertices of the first.
    EXPECT_EQ((std::vector<uint16_t> { 0, 1, 2, 3, 4, 5 }), std::vector<uint16_t>(meshIndices, meshIndices + 6));
    uint16_t quadIndices[6];
    std::memcpy(quadIndices, device.Chunks().indices.data() + 12, sizeof(quadIndices));
    // The quad indices begin at 0 again although mesh vertices lie in front: the quads' own vertex
    // offset accounts for those.
    EXPECT_EQ((std::vector<uint16_t> { 0, 1, 2, 0, 2, 3 }), std::vector<uint16_t>(quadIndices, quadIndices + 6));

    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(1);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
    ASSERT_EQ(0, meshes->AddAsRenderNode(queue, 0.0f, 0));
    queue.SetNodeCount(1);
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    ASSERT_EQ(1u, AppendParticleDrawRanges(*static_cast<const ParticleRenderNodeData*>(queue.GetNode(0).customData), ranges));
    EXPECT_EQ(6u, ranges[0].vertexCount);
    EXPECT_EQ(2u, ranges[0].indexStride);
    EXPECT_EQ(6u, ranges[0].indexCount);

    // On a 16-bit platform a 32-bit mesh is refused with its warning and the others
    // still draw.
    {
        LogCapture log;
        // Set before the mesh becomes 32-bit and is cached again, and put back at the end of this
        // block.
        IndexWidth width(false);
        mesh->SetIndexFormat(kMeshIndexFormat32);
        meshes->UpdateCachedMesh();
        ParticleSystemRenderer::ScheduleRenderJobs(renderers, 2, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        device.FinishPendingDynamicChunk();
        EXPECT_EQ(1, log.Count("Trying to render a mesh with 32 bit indices, but only 16 bit indices are supported on this platform."));
        EXPECT_EQ(0, meshes->GetFrameState().meshCount);
        // Without mesh indices in front, the quad list moves to the start of the index data; an
        // offset kept from the frame before would read past it.
        EXPECT_EQ(0u, quads->GetFrameState().indexOffset);
        // A refused system must not keep a reference on its particles, or they would count as in
        // use by a job that was never started.
        EXPECT_EQ(1, SystemOf(*meshes).GetParticleArrays().referenceCount.load());
    }
    SetGfxDeviceForThread(previous);
    DestroyObjectImmediate(mesh);
}

// The draw batcher joins particle nodes with the same batch key; meshes drawn with
// 32-bit indices stay on their own.
TEST_F(ParticleRendererTest, RenderNodesAreBatchableButFor32BitMeshes)
{
    ParticleTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    // With a 16-bit device the wide mesh would not be drawn at all, so the wide case needs this to
    // reach the batching decision.
    IndexWidth width(true);
    Mesh* narrow = MakeMeshOf("narrow", 3);
    Mesh* wide = MakeMeshOf("wide", 3, true);
    const struct
    {
        const char* name;
        Mesh* mesh;
        uint32_t batchable;
    } cases[] = {
        {"billboards", nullptr, 1u},
        {"16-bit meshes", narrow, 1u},
        {"32-bit meshes", wide, 0u},
    };
    for (const auto& c : cases)
    {
        ParticleSystemRenderer* renderer = AddRenderer(c.name);
        if (c.mesh != nullptr)
        {
            renderer->m_RenderMode = kParticleRenderMesh;
            renderer->SetMeshID(0, c.mesh->GetInstanceID());
            renderer->UpdateCachedMesh();
        }
        Fill(SystemOf(*renderer), 2);
        // Scheduled before the node is added, since the node copies the frame state, and with it
        // the index width, as the schedule leaves it.
        RendererBase* renderers[1] = { renderer };
        ParticleSystemRenderer::ScheduleRenderJobs(renderers, 1, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        device.FinishPendingDynamicChunk();
        RenderNodeQueue queue(kMemTempAlloc);
        queue.GetNodeArray().resize_uninitialized(1);
        std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
        ASSERT_EQ(0, renderer->AddAsRenderNode(queue, 0.0f, 0)) << c.name;
        queue.SetNodeCount(1);
        // The lowest flag bit of a node says that it may be batched; the other bits are masked
        // out.
        EXPECT_EQ(c.batchable, queue.GetNode(0).flags & 1u) << c.name;
    }
    SetGfxDeviceForThread(previous);
    DestroyObjectImmediate(narrow);
    DestroyObjectImmediate(wide);
}

// A mesh too big for even one particle below the 16-bit limit draws no meshes, but the
// system's trails still draw; a renderer without a usable mesh draws neither.
TEST_F(ParticleRendererTest, MeshesThatCannotFitLeaveTheTrailsDrawing)
{
    ParticleTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);
    IndexWidth width(false);
    // One copy alone reaches the limit of 65535 vertices for 16-bit indices, so not a single
    // particle can be planned.
    Mesh* big = MakeMeshOf("big", 65535);
    ParticleSystemRenderer* tooBig = AddRenderer("too big");
    tooBig->m_RenderMode = kParticleRenderMesh;
    tooBig->SetMeshID(0, big->GetInstanceID());
    tooBig->UpdateCachedMesh();
    ParticleSystemRenderer* meshless = AddRenderer("meshless");
    // No mesh is set for this one, which separates a mesh that does not fit from having none.
    meshless->m_RenderMode = kParticleRenderMesh;
    for (ParticleSystemRenderer* renderer : { tooBig, meshless })
    {
        ParticleSystem& system = SystemOf(*renderer);
        Fill(system, 3);
        TrailModule& trail = system.GetModules().trail;
        trail.SetEnabled(true);
        trail.mode = TrailModule::kModeRibbon;
    }
    RendererBase* renderers[2] = { tooBig, meshless };
    {
        LogCapture log;
        ParticleSystemRenderer::ScheduleRenderJobs(renderers, 2, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        device.FinishPendingDynamicChunk();
        EXPECT_EQ(0, log.Count("too many vertices"))
            << "nothing is said when not even the first particle fits";
    }
    const ParticleRendererFrameState& frame = tooBig->GetFrameState();
    EXPECT_EQ(0, frame.meshCount);
    EXPECT_EQ(0u, frame.meshIndexCount);
    // Three particles at two vertices each are 6, and with the 2 extra of the single ribbon 8.
    EXPECT_EQ(8u, frame.trailVertexCount) << "2 per particle and 2 for the one ribbon";
    // The particle batch would have left 0 here, so 1 shows that a strip chunk was asked for
    // although no meshes were drawn.
    EXPECT_EQ(1, device.Chunks().lastTopology) << "the trail batch ran";
    EXPECT_EQ(0u, meshless->GetFrameState().trailVertexCount);
    EXPECT_EQ(1, SystemOf(*tooBig).GetParticleArrays().referenceCount.load()) << "the trail job dropped its reference";
    EXPECT_EQ(1, SystemOf(*meshless).GetParticleArrays().referenceCount.load());
    SetGfxDeviceForThread(previous);
    DestroyObjectImmediate(big);
}

TEST_F(ParticleRendererTest, SpriteModeBuildsOneFramePerUsableSpriteAndOverridesTheMainTexture)
{
    Texture2D* atlas = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    atlas->Reset();
    // The atlas is 256 on each side, so the expected coordinates are pixels divided by 256; the
    // other texture has a different size, which its sprite's coordinates would show.
    ASSERT_TRUE(atlas->InitTexture(256, 256, 4));
    Texture2D* other = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    other->Reset();
    ASSERT_TRUE(other->InitTexture(64, 64, 4));
    std::vector<Object*> made = { atlas, other };
    // Makes a sprite from a texture and a rectangle in pixels, adds it to the objects to destroy
    // and returns its instance ID, the form in which the module refers to it.
    const auto sprite = [&](Texture2D* texture, Rectf rect) {
        Sprite* s = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        s->GetWritableRenderData().texture = texture->GetInstanceID();
        s->GetWritableRenderData().textureRect = rect;
        made.push_back(s);
        return s->GetInstanceID();
    };
    const int32_t a = sprite(atlas, Rectf{0, 0, 64, 64});
    const int32_t b = sprite(atlas, Rectf{64, 0, 64, 32});
    const int32_t c = sprite(atlas, Rectf{128, 0, 32, 64});
    const int32_t elsewhere = sprite(other, Rectf{0, 0, 16, 16});

    ParticleSystemRenderer* renderer = AddRenderer();
    UVModule& sheet = SystemOf(*renderer).GetModules().uv;
    sheet.SetEnabled(true);
    sheet.mode = 1;
    // Flattens each record into a list of floats, so that whole sets of records can be compared
    // and printed at once.
    const auto frames = [&]() {
        std::vector<std::vector<float>> out;
        for (const SpriteFrameRecord& r : sheet.spriteFrames)
            out.push_back({ r.uMin, r.vMin, r.uMax, r.vMax, r.pivotOffsetX, r.pivotOffsetY, r.scaleX, r.scaleY });
        return out;
    };
    // Gives the texture that overrides the main one, or -1 when the renderer has no property sheet
    // or the sheet has no such entry. Both mean that the material's own texture is used.
    const auto mainTexture = [&]() {
        const ShaderPropertySheet* properties = renderer->GetCustomProperties();
        if (properties == nullptr)
            return -1;
        const int32_t index = properties->FindProperty(FastPropertyName("_MainTex").index, kShaderPropTexture);
        return index < 0 ? -1 : properties->GetTextureEntry(index).textureID;
    };

    // The default list (one null entry): one empty record, no override.
    sheet.PrepareSpriteFrames(*renderer);
    EXPECT_EQ((std::vector<std::vector<float>> { { 0, 0, 0, 0, 0, 0, 1, 1 } }), frames());
    EXPECT_FALSE(sheet.textureOverridden);

    // Three sprites of one texture, with a null entry and an object that is no sprite.
    sheet.sprites.clear();
    for (int32_t id : { a, 0, atlas->GetInstanceID(), b, c })
        sheet.sprites.push_back(ParticleSpriteData { id });
    // The null entry and the object that is no sprite leave no record, so five entries give three.
    // The second rectangle, 64 x 32 at x = 64, becomes 0.25 to 0.5 by 0 to 0.125, with the scales
    // 1 and 0.5 from its sides.
    sheet.PrepareSpriteFrames(*renderer);
    EXPECT_EQ((std::vector<std::vector<float>> { { 0, 0, 0.25f, 0.25f, 0, 0, 1, 1 }, { 0.25f, 0, 0.5f, 0.125f, 0, 0, 1, 0.5f },
                  { 0.5f, 0, 0.625f, 0.25f, 0, 0, 0.5f, 1 } }),
        frames());
    EXPECT_TRUE(sheet.textureOverridden);
    EXPECT_EQ(atlas->GetTextureID(), mainTexture());
    // The billboards take the records' count and rectangles.
    ParticleGeometryJobRecord record;
    PrepareGeometryJobRecord(record, *renderer, SystemOf(*renderer), Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
    // The record counts the three usable sprites, not the five entries. The value checked next is
    // the right edge of the third one, (128 + 32) / 256 = 0.625.
    EXPECT_EQ(3.0f, record.sheetFrameCount);
    ASSERT_NE(nullptr, record.spriteRects);
    EXPECT_EQ(0.625f, record.spriteRects[2][2]);

    // Sprites on two textures do not animate: every record is the first one's.
    sheet.sprites.clear();
    sheet.sprites.push_back(ParticleSpriteData { b });
    sheet.sprites.push_back(ParticleSpriteData { elsewhere });
    sheet.PrepareSpriteFrames(*renderer);
    // The number of records still equals the number of sprites, which keeps frame numbers in
    // range; it is their content that no longer changes.
    EXPECT_EQ((std::vector<std::vector<float>> { { 0.25f, 0, 0.5f, 0.125f, 0, 0, 1, 0.5f }, { 0.25f, 0, 0.5f, 0.125f, 0, 0, 1, 0.5f } }), frames());

    // Leaving sprite mode takes the override away again.
    sheet.mode = 0;
    // The override is taken back by the next preparation and not by changing the mode, so the call
    // is needed after leaving sprite mode too.
    sheet.PrepareSpriteFrames(*renderer);
    EXPECT_FALSE(sheet.textureOverridden);
    EXPECT_EQ(-1, mainTexture());
    for (Object* object : made)
        DestroyObjectImmediate(object);
}

TEST_F(ParticleRendererTest, TrailsGoIntoAStripChunkOfTheirOwnAndDrawFromTheTrailSlot)
{
    ParticleTestDevice device;
    GfxDevice* previous = GetGfxDevice();
    SetGfxDeviceForThread(&device);

    // Per-particle trails of two particles with two points each, drawn without
    // particles; ribbons of three particles with lighting data.
    ParticleSystemRenderer* plain = AddRenderer("plain");
    plain->m_RenderMode = kParticleRenderNone;
    ParticleSystem& plainSystem = SystemOf(*plain);
    Fill(plainSystem, 2);
    TrailModule& plainTrail = plainSystem.GetModules().trail;
    plainTrail.SetEnabled(true);
    // With no least distance each update adds a point, however little the particle has moved.
    plainTrail.minVertexDistance = 0.0f;
    ParticleArrays& plainParticles = plainSystem.GetParticleArrays();
    // The history needs a place for each particle before UpdateHistory writes to it. The two
    // updates, with a move of 1 up between them, give each trail its two points.
    plainParticles.trailHistory.Cover(2);
    plainTrail.UpdateHistory(plainParticles, 0, 0.1f, nullptr);
    plainParticles.position[1][0] = 1.0f;
    plainParticles.position[1][1] = 1.0f;
    plainTrail.UpdateHistory(plainParticles, 0, 0.1f, nullptr);
    ParticleSystemRenderer* lit = AddRenderer("lit");
    ParticleSystem& litSystem = SystemOf(*lit);
    Fill(litSystem, 3);
    TrailModule& litTrail = litSystem.GetModules().trail;
    litTrail.SetEnabled(true);
    litTrail.mode = TrailModule::kModeRibbon;
    litTrail.generateLightingData = 1;

    RendererBase* renderers[2] = { plain, lit };
    ParticleSystemRenderer::ScheduleRenderJobs(renderers, 2, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
    device.FinishPendingDynamicChunk();
    EXPECT_EQ(1, device.Chunks().lastTopology) << "the trail batch came last, as one triangle strip";
    const ParticleRendererFrameState& plainFrame = plain->GetFrameState();
    const ParticleRendererFrameState& litFrame = lit->GetFrameState();
    // Eight vertices for each of the two equal trails.
    EXPECT_EQ(16u, plainFrame.trailVertexCount);
    EXPECT_EQ(0u, plainFrame.trailVertexOffset);
    EXPECT_EQ(0, plainFrame.trailHasLighting);
    EXPECT_EQ(8u, litFrame.trailVertexCount) << "2 per particle and 2 for the one ribbon";
    // The plain trails end at 16 x 24 = 384 bytes. The lit vertices are 52 bytes, and the next
    // multiple of 52 is 416.
    EXPECT_EQ(8u * 52u, litFrame.trailVertexOffset) << "after 16 plain vertices, on a multiple of 52";
    EXPECT_EQ(1, litFrame.trailHasLighting);
    EXPECT_EQ(0u, plain->m_BatchKeyMask);
    EXPECT_EQ(~0u, lit->m_BatchKeyMask) << "lit trails never batch with the others";
    EXPECT_EQ(1, plainParticles.referenceCount.load()) << "the trail job dropped its reference";
    EXPECT_EQ(1, litSystem.GetParticleArrays().referenceCount.load());
    ASSERT_GE(device.Chunks().vertices.size(), size_t(8 * 52 + 8 * 52));
    float head[3];
    // Reads the position of the second vertex; a plain trail vertex is 24 bytes. The chunk holds
    // the trails by now, as their request came after the particles'.
    std::memcpy(head, device.Chunks().vertices.data() + 24, sizeof(head));
    EXPECT_NEAR(1.0f, head[1], 1e-5f) << "the first trail starts at its particle, at y 1";
    EXPECT_NEAR(0.5f, std::fabs(head[0]), 1e-5f) << "half the width of size 1 across the trail";
    float normal[3];
    // The first lit vertex, with its normal behind the 12 bytes of position. The identity camera
    // gives z = 1.
    std::memcpy(normal, device.Chunks().vertices.data() + 8 * 52 + 12, sizeof(normal));
    EXPECT_EQ(1.0f, normal[2]) << "lit vertices carry the camera's normal";

    // The render nodes: one trail range each, none once the particles are gone.
    RenderNodeQueue queue(kMemTempAlloc);
    queue.GetNodeArray().resize_uninitialized(2);
    std::memset(static_cast<void*>(queue.GetNodes()), 0, 2 * sizeof(RenderNode));
    ASSERT_EQ(0, plain->AddAsRenderNode(queue, 0.0f, 0));
    ASSERT_EQ(1, lit->AddAsRenderNode(queue, 0.0f, 1));
    queue.SetNodeCount(2);
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    EXPECT_EQ(16u, AddParticleTrailDrawRange(*static_cast<const ParticleRenderNodeData*>(queue.GetNode(0).customData), ranges));
    EXPECT_EQ(8u, AddParticleTrailDrawRange(*static_cast<const ParticleRenderNodeData*>(queue.GetNode(1).customData), ranges));
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(24u, ranges[0].vertexStride);
    EXPECT_EQ(52u, ranges[1].vertexStride);
    EXPECT_EQ(8u * 52u, ranges[1].vertexByteOffset);
    // Strips are drawn without indices, straight from the vertices.
    EXPECT_EQ(0u, ranges[1].indexCount);
    dynamic_array<ParticleDrawRange> particleRanges(kMemTempAlloc);
    EXPECT_EQ(0u, AppendParticleDrawRanges(*static_cast<const ParticleRenderNodeData*>(queue.GetNode(0).customData), particleRanges))
        << "render mode none draws only its trails";

    // The batch draws slot 1 as trails.
    device.Chunks().drawn.clear();
    device.Chunks().events.clear();
    // Both items name subset 1, the trail slot, of the nodes 0 and 1. Subset 0 is the particles.
    const DrawBatcherItem items[2] = { { 0, 1 }, { 1, 1 } };
    plain->FillParticleNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(0));
    ASSERT_NE(nullptr, queue.GetNode(0).rendererData.customProperties) << "the mask property lives in the renderer's own sheet";
    ASSERT_NE(nullptr, queue.GetNode(1).rendererData.customProperties);
    queue.GetNode(0).drawBatchCallback(queue, items, 2, RenderNodeBatchContext(), kShaderChannelMaskVertex);
    // Two bindings and then one draw: the trails of both renderers go out together as two subsets,
    // so the second one's properties have to be in place before the draw too.
    EXPECT_EQ("ppd", device.Chunks().events) << "both renderers' properties are bound before their trails draw";
    ASSERT_EQ(2u, device.Chunks().drawn.size());
    EXPECT_EQ(16u, device.Chunks().drawn[0].vertexCount);
    EXPECT_EQ(8u, device.Chunks().drawn[1].vertexCount);

    plainSystem.GetParticleArrays().Clear();
    // Scheduled with the first renderer alone. Without particles its trail count must fall back to
    // 0, or the frame before would be drawn again from a chunk that is gone.
    ParticleSystemRenderer::ScheduleRenderJobs(renderers, 1, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
    device.FinishPendingDynamicChunk();
    EXPECT_EQ(0u, plain->GetFrameState().trailVertexCount);
    SetGfxDeviceForThread(previous);
}

// The sheet-frame stream of a custom list follows the animation whatever texture sets
// take sheet coordinates: with none of them (mask 0) billboards and mesh particles still
// carry each particle's frame position.
TEST_F(ParticleRendererTest, SheetFrameStreamsFollowTheAnimationWithoutSheetCoordinates)
{
    Mesh* mesh = MakeMeshOf("tri", 3);
    struct Case
    {
        const char* name;
        uint16_t renderMode;
        int32_t channelMask;
        size_t verticesPerParticle;
    };
    const Case cases[] = {
        { "billboards, every set", kParticleRenderBillboard, -1, 4 },
        { "billboards, no set", kParticleRenderBillboard, 0, 4 },
        { "meshes, every set", kParticleRenderMesh, -1, 3 },
        { "meshes, no set", kParticleRenderMesh, 0, 3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = c.renderMode;
        renderer->SetMeshID(0, mesh->GetInstanceID());
        renderer->UpdateCachedMesh();
        // The smallest list that carries the frame: 12 bytes of position and 4 for the frame value
        // make the 16 checked below.
        const int32_t streams[2] = { kParticleStreamPosition, kParticleStreamSheetFrame };
        renderer->SetActiveVertexStreams(streams, 2);
        renderer->BuildVertexLayout();
        const size_t stride = renderer->GetVertexLayout().vertexStride;
        ASSERT_EQ(16u, stride) << "position and the frame";
        ParticleSystem& system = SystemOf(*renderer);
        system.GetSettings().moveWithTransform = 1;
        Fill(system, 3);
        ParticleArrays& particles = system.GetParticleArrays();
        const float ages[3] = { 10.0f, 30.0f, 80.0f };
        for (size_t i = 0; i < 3; ++i)
            particles.agePercent[i] = ages[i];
        UVModule& sheet = system.GetModules().uv;
        sheet.SetEnabled(true);
        sheet.tilesX = 2;
        sheet.tilesY = 2;
        sheet.uvChannelMask = c.channelMask;
        float frames[4] = {};
        // Gives the reference values. The curve does not depend on a random draw here, so the
        // writers must reach the same positions on their own.
        sheet.UpdateFrames(particles, frames);
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        // Large enough for either writer: one group of billboards fills 16 vertices, the three
        // mesh particles 9.
        std::vector<uint8_t> vertices(16 * 4 * stride, 0);
        if (c.renderMode == kParticleRenderMesh)
        {
            ASSERT_TRUE(PrepareMeshParticleBlock(record.meshBlock, *renderer, particles));
            std::vector<uint16_t> indices(record.meshBlock.indexCount, 0);
            ASSERT_EQ(9u, BuildMeshParticles(record, vertices.data(), indices.data()));
            record.meshBlock.Release();
        }
        else
            WriteParticleBillboards(record, vertices.data());
        for (size_t p = 0; p < 3; ++p)
        {
            float frame = -1.0f;
            // Looks at the first vertex of each particle, which lies at a different step for quads
            // and for triangles; the frame is behind the position at byte 12.
            std::memcpy(&frame, vertices.data() + p * c.verticesPerParticle * stride + 12, sizeof(frame));
            // The position from 0 to 1 is written in frames of the 2 x 2 sheet: 0.29997 for the
            // particle at 30 percent becomes about 1.19988.
            EXPECT_NEAR(frames[p] * 4.0f, frame, 1e-5f) << "particle " << p;
        }
        // Keeps the comparison from passing with nothing but zeros on both sides.
        EXPECT_LT(0.0f, frames[2]);
    }
    DestroyObjectImmediate(mesh);
}

// Mesh particles turn about their rotation axis: a mesh renderer's record makes sure the
// arrays carry the axis streams (the neutral (0, 1, 0) for particles without one), also
// before any update turned them on; billboards leave the arrays as they are.
TEST_F(ParticleRendererTest, AMeshRecordGivesTheArraysTheirRotationAxes)
{
    struct Case
    {
        uint16_t renderMode;
        bool axes;
    };
    const Case cases[] = { { kParticleRenderBillboard, false }, { kParticleRenderMesh, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.renderMode);
        ParticleSystemRenderer* renderer = AddRenderer();
        renderer->m_RenderMode = c.renderMode;
        renderer->BuildVertexLayout();
        ParticleSystem& system = SystemOf(*renderer);
        Fill(system, 2);
        ParticleArrays& particles = system.GetParticleArrays();
        // The arrays must start without axes, or the mesh case would hold before the record is
        // prepared.
        ASSERT_EQ(0, particles.hasAxisOfRotation);
        ParticleGeometryJobRecord record;
        record.particles = &particles;
        record.modules = &system.GetModules();
        // Preparing a record can thus change the particle arrays themselves, not just the record:
        // for meshes it adds the axis streams and fills them.
        PrepareGeometryJobRecord(record, *renderer, system, Matrix4x4f::identity, Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(c.axes ? 1 : 0, particles.hasAxisOfRotation);
        if (c.axes)
        {
            for (size_t i = 0; i < 2; ++i)
            {
                EXPECT_EQ(0.0f, particles.axisOfRotation[0][i]);
                EXPECT_EQ(1.0f, particles.axisOfRotation[1][i]);
                EXPECT_EQ(0.0f, particles.axisOfRotation[2][i]);
            }
        }
    }
}

// Projectors in the render-node preparation: one node per drawing projector after the
// renderers' nodes, its receivers culled by the projector's frustum and layers, and
// its drawing of the receivers with the projector's material.

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/legacy-effects/Projector.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Makes a shader in memory with one subshader and one pass holding a vertex and a fragment
// program, the single pass that the draw counts below rely on. The flag adds the subshader tag
// that makes material slots with this shader skip projectors. The caller owns the result; the
// fixture destroys both of its shaders in TearDown.
Shader* MakeProjectorTestShader(bool ignoreProjector)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = ignoreProjector ? "Test/IgnoresProjectors" : "Test/Projected";
    SerializedPass pass;
    for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
    {
        // The mask bit and the program entry are set together for a stage, so the pass never
        // claims a stage without a program.
        pass.m_ProgramMask |= 1u << stage;
        SerializedSubProgram program;
        const uint8_t code[] = {'c', 'o', 'd', 'e'};
        program.m_ProgramCode.assign(code, code + sizeof(code));
        program.m_Channels.m_SourceMap = 0xFF;
        pass.m_Programs[stage].m_SubPrograms.push_back(program);
    }
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    // The tag sits on the subshader rather than on the pass, with both its name and its value
    // stored as tag IDs.
    if (ignoreProjector)
        sub.m_Tags.tags[GetShaderTagID(EngineString("IGNOREPROJECTOR"))] = GetShaderTagID(EngineString("true"));
    form.m_SubShaders.push_back(sub);
    // The awake calls come last, so that they see the finished form.
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

// A minimal receiver with a fixed layer, a fixed list of material instance IDs and a box reaching
// 1 to each side of its centre. Its world matrix is a pure translation, so the receiver's origin
// is the centre given here.
class ProjectedRenderer : public RendererBase
{
public:
    ProjectedRenderer(const Vector3f& centre, int32_t layer, std::vector<int32_t> materials)
        : RendererBase(RendererType(14)), m_Layer(layer), m_Materials(std::move(materials))
    {
        m_Data.transformInfo.worldAABB = AABB(centre, Vector3f(1, 1, 1));
        m_Data.transformInfo.worldMatrix.SetTranslate(centre);
    }
    int32_t GetRendererLayer() const override { return m_Layer; }
    int32_t GetRendererMaterialCount() const override { return int32_t(m_Materials.size()); }
    // The index is not checked: it must be below GetRendererMaterialCount.
    int32_t GetRendererMaterial(int32_t index) const override { return m_Materials[size_t(index)]; }

private:
    int32_t m_Layer;
    std::vector<int32_t> m_Materials;
};

// One recorded draw: the receiver's node index in the queue, the submesh drawn, and the texture
// coordinates of the receiver's origin.
struct ProjectedDraw
{
    uint32_t node;
    int32_t subMesh;
    float u, v;
};
// The draw callback is a plain function without a pointer to the test, so its records go through
// this variable. SetUp empties it, and a test that compares several projectors clears it between
// them.
std::vector<ProjectedDraw> s_ProjectedDraws;

// Records the draw and where the receiver's origin falls in the projector's texture.
void RecordProjectedDraw(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t, int32_t subMesh)
{
    // The last column of the matrix is what it makes of the point (0, 0, 0, 1), so column 3 gives
    // the origin's u and v once divided by its w at (3, 3). This works because the matrix set for
    // the draw already includes the receiver's world transform.
    const Matrix4x4f& uv = GetGfxDevice()->GetBuiltinParamValues().matrices[kBuiltinMatrixProjector];
    (void)queue;
    s_ProjectedDraws.push_back({nodeIndex, subMesh, uv.Get(0, 3) / uv.Get(3, 3), uv.Get(1, 3) / uv.Get(3, 3)});
}

// Runs the render-node preparation on a null device with a camera manager of its own. Tests
// register projectors with that manager, call Prepare to build the queue over four fixed
// receivers, then look at the nodes or run their callbacks. Nodes 0 to 3 belong to the receivers,
// and projector nodes start at 4.
class ProjectorTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        device = CreateNullGfxDevice();
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        previousManager = GetCameraManagerPtr();
        // Projector components register themselves with the current manager, so the fixture's own
        // has to be installed before a test adds one. TearDown puts the previous manager back.
        SetCameraManager(&manager);
        projected = MakeProjectorTestShader(false);
        ignoring = MakeProjectorTestShader(true);
        for (Material*& material : materials)
            material = NewTestObject<Material>();
        materials[0]->SetShader(projected);
        materials[1]->SetShader(ignoring);
        // Only materials[0] has a queue of its own. The two materials therefore give projectors
        // different keys, 2450 and 2501, and the tests can check the order.
        materials[0]->SetCustomRenderQueue(2450);
        s_ProjectedDraws.clear();
    }
    void TearDown() override
    {
        // The queue goes first, while the renderers its nodes point to still exist. The device
        // goes last, after the materials and shaders and once neither device pointer refers to it.
        queue.reset();
        SetCameraManager(previousManager);
        for (Material* material : materials)
            DestroyObjectImmediate(material);
        DestroyObjectImmediate(projected);
        DestroyObjectImmediate(ignoring);
        // Only the tests that need a camera create one.
        if (cameraObject != nullptr)
            DestroyObjectImmediate(cameraObject);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
    }

    // Orthographic projectors looking along +z over x and y in [-1, 1].
    static void Frame(Projector& projector)
    {
        projector.SetOrthographic(true);
        projector.SetOrthographicSize(1.0f);
    }

    // The receivers in front of the projectors (0), behind them (1), in front on layer
    // 5 (2) and touching the frustum's x = 1 plane (3), each with a projected slot
    // and a slot whose shader ignores projectors.
    void Prepare()
    {
        // Slot 0 accepts projectors and slot 1 ignores them, so a receiver contributes one draw
        // per projector pass.
        const std::vector<int32_t> slots = {materials[0]->GetInstanceID(), materials[1]->GetInstanceID()};
        renderers.clear();
        renderers.push_back(std::make_unique<ProjectedRenderer>(Vector3f(0, 0, 10), 0, slots));
        renderers.push_back(std::make_unique<ProjectedRenderer>(Vector3f(0, 0, -10), 0, slots));
        renderers.push_back(std::make_unique<ProjectedRenderer>(Vector3f(0, 0, 10), 5, slots));
        renderers.push_back(std::make_unique<ProjectedRenderer>(Vector3f(2, 0, 10), 0, slots));
        // The arrays are members rather than locals because the spans passed to the preparation
        // point into them. They are rebuilt from scratch, so Prepare can be called repeatedly in a
        // test.
        nodes.clear();
        bounds.clear();
        visible.clear();
        for (auto& renderer : renderers)
        {
            SceneNode node;
            node.renderer = renderer.get();
            nodes.push_back(node);
            bounds.push_back(renderer->GetRendererData().transformInfo.worldAABB);
            // The list becomes 0, 1, 2, 3: each receiver counts as visible to the camera, even the
            // one behind the projectors. What is missing from a projector's receivers was
            // therefore left out by the projector's own culling.
            visible.push_back(int32_t(visible.size()));
        }
        SceneNodeSpan sources[kCullSourceCount];
        IndexList lists[kCullSourceCount];
        sources[kCullSourceDynamic] = SceneNodeSpan{bounds.data(), nodes.data(), uint64_t(nodes.size())};
        lists[kCullSourceDynamic] = IndexList{visible.data(), uint32_t(visible.size()), uint32_t(visible.size())};
        queue.reset(new RenderNodeQueue(kMemTempAlloc));
        // The begin call returns the job that the end call completes, so the queue is ready when
        // Prepare returns. The flag asks for projector nodes.
        EndRenderNodeQueuePrepare(BeginRenderNodeQueuePrepare(*queue, sources, lists, nullptr, 0, kRenderNodePrepareProjectors, nullptr));
    }
    // The receivers of projector node `index`, as renderer positions in Prepare.
    std::vector<size_t> Receivers(uint32_t index) const
    {
        // Only a projector node carries this record, so the index must be that of a projector
        // node.
        const ProjectorRenderData& record = *static_cast<const ProjectorRenderData*>(queue->GetNode(index).customData);
        std::vector<size_t> out;
        // The record stores node indices; they are turned into renderer positions so that the
        // expectations do not depend on the order of the nodes.
        for (int32_t r = 0; r < record.receiverCount; ++r)
            out.push_back(RendererPosition(record.receivers[r]));
        return out;
    }
    size_t RendererPosition(uint32_t node) const
    {
        for (size_t i = 0; i < renderers.size(); ++i)
            if (queue->GetNode(node).renderer == renderers[i].get())
                return i;
        // No valid position equals this value, so an unknown node makes the comparison fail
        // instead of passing for receiver 0.
        return size_t(-1);
    }

    GfxDevice* device = nullptr;
    CameraManager* previousManager = nullptr;
    CameraManager manager;
    Shader* projected = nullptr;
    Shader* ignoring = nullptr;
    Material* materials[2] = {};
    GameObject* cameraObject = nullptr;
    std::vector<std::unique_ptr<ProjectedRenderer>> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    std::vector<int32_t> visible;
    std::unique_ptr<RenderNodeQueue> queue;
    // The callbacks need a pass context; the tests pass this one where a render loop would pass
    // its own.
    ShaderPassContext context{kMemTempAlloc};
};
} // namespace

TEST_F(ProjectorTest, EachDrawingProjectorAddsANodeAfterTheRenderersNodes)
{
    // In key order: the 2450 projector ignoring layer 5; without a material (2501, no
    // node); the 2501 one that takes every layer.
    Projector* projectors[3];
    for (Projector*& projector : projectors)
    {
        projector = NewTestObject<Projector>();
        projector->Reset();
        Frame(*projector);
    }
    projectors[0]->SetMaterial(materials[0]);
    projectors[0]->SetIgnoreLayers(1u << 5);
    projectors[2]->SetMaterial(materials[1]);
    // Added in the order 1, 2, 0, so finding the 2450 projector first proves that nodes follow the
    // keys and not the order of adding.
    manager.AddProjector(projectors[1]);
    manager.AddProjector(projectors[2]);
    manager.AddProjector(projectors[0]);
    Prepare();
    // GetNodeCount covers the four receivers only; the two projector nodes are counted apart and
    // stored behind them in the same array, which makes six.
    ASSERT_EQ(queue->GetNodeCount(), 4u);
    ASSERT_EQ(queue->GetProjectorNodeCount(), 2u);
    ASSERT_EQ(queue->GetNodeArray().size(), 6u);
    // In a projector's node the layer field holds its queue key, not a GameObject layer.
    EXPECT_EQ(queue->GetNode(4).layer, 2450);
    EXPECT_EQ(queue->GetNode(5).layer, 2501);
    // This field tells the two kinds of node apart: 1 in the projector's node, 0 in the
    // receiver's.
    EXPECT_EQ(queue->GetNode(4).reserved0, 1u);
    EXPECT_EQ(queue->GetNode(0).reserved0, 0u);
    // Receiver 3 is centred at x = 2 and its box spans 1 to 3, so it meets the frustum only in the
    // plane x = 1. That is enough to be kept.
    EXPECT_EQ(Receivers(4), (std::vector<size_t>{0, 3})) << "behind, on an ignored layer: left out; touching: drawn";
    // This projector's own material has the shader that ignores projectors, yet it has receivers:
    // the tag matters on the receiver's slots, not on the projector. Without ignored layers,
    // receiver 2 on layer 5 comes back.
    EXPECT_EQ(Receivers(5), (std::vector<size_t>{0, 2, 3}));

    // A camera that does not see the projectors' layer, or one that renders with a
    // replacement shader: no projector nodes.
    cameraObject = MakeGameObject("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    manager.SetCurrentCamera(camera);
    // Clears only bit 0. These projectors have no GameObject and count as being on layer 0, so
    // both drop out while the four receiver nodes stay.
    camera->SetCullingMask(~1u);
    Prepare();
    EXPECT_EQ(queue->GetProjectorNodeCount(), 0u);
    EXPECT_EQ(queue->GetNodeArray().size(), 4u);
    camera->SetCullingMask(~0u);
    Prepare();
    EXPECT_EQ(queue->GetProjectorNodeCount(), 2u);
    manager.SetCurrentCamera(nullptr);
    for (Projector* projector : projectors)
    {
        // The manager keeps plain pointers to its projectors, so each one is removed before it is
        // deleted.
        manager.RemoveProjector(projector);
        DeleteObject(projector);
    }
}

TEST_F(ProjectorTest, TheNodeDrawsItsReceiversProjectedSlotsInTextureSpace)
{
    Projector& projector = *NewTestObject<Projector>();
    projector.Reset();
    Frame(projector);
    projector.SetMaterial(materials[0]);
    projector.SetIgnoreLayers(1u << 5);
    manager.AddProjector(&projector);
    Prepare();
    ASSERT_EQ(queue->GetProjectorNodeCount(), 1u);
    // GetNodeCount stops before the projector's node, so only the receivers' callbacks are
    // replaced and node 4 keeps DrawProjectorNode.
    for (uint32_t i = 0; i < queue->GetNodeCount(); ++i)
        queue->GetNode(i).drawCallback = RecordProjectedDraw;
    Matrix4x4f world;
    // A translation of 7 that no receiver uses, so the check at the end can tell a restored matrix
    // from one left behind by a draw.
    world.SetTranslate(Vector3f(7, 0, 0));
    device->SetWorldMatrix(world);

    EXPECT_EQ(queue->GetNode(4).drawCallback, DrawProjectorNode);
    const ProjectorRenderData& record = *static_cast<const ProjectorRenderData*>(queue->GetNode(4).customData);
    EXPECT_EQ(record.passCount, 1);
    // Called with the projector's position in the node array. It runs the draw callback of each
    // receiver for the slots that accept projectors: 2 receivers × 1 slot × 1 pass = 2 draws.
    ProjectorRenderCallback(*queue, 4, context);
    ASSERT_EQ(s_ProjectedDraws.size(), 2u) << "one projected slot of each receiver; the other's shader ignores projectors";
    const uint32_t receivers[2] = {s_ProjectedDraws[0].node, s_ProjectedDraws[1].node};
    EXPECT_EQ(RendererPosition(receivers[0]), 0u);
    EXPECT_EQ(RendererPosition(receivers[1]), 3u);
    for (const ProjectedDraw& draw : s_ProjectedDraws)
        EXPECT_EQ(draw.subMesh, 0);
    // x in [-1, 1] maps to u in [0, 1]: the centre at 0.5, x = 2 at 1.5.
    EXPECT_FLOAT_EQ(s_ProjectedDraws[0].u, 0.5f);
    EXPECT_FLOAT_EQ(s_ProjectedDraws[0].v, 0.5f);
    // u is (x + 1) / 2, so x = 2 gives 1.5. A receiver that only touches the frustum can have its
    // origin outside the texture and is still drawn.
    EXPECT_FLOAT_EQ(s_ProjectedDraws[1].u, 1.5f);
    EXPECT_EQ(device->GetWorldMatrix().Get(0, 3), 7.0f) << "the world matrix is restored";
    manager.RemoveProjector(&projector);
    DeleteObject(&projector);
}

// The render loops draw nothing past the renderers' nodes; a projector's node reaches
// them as a before-queue callback at its render queue, which the loops run when their
// drawing gets there, with the pass context they draw with.
TEST_F(ProjectorTest, EachProjectorNodeIsRunByTheLoopsAtItsRenderQueue)
{
    Projector* projectors[3];
    // Set up like the projectors of the first test, so the expected receivers are the same; here
    // they are reached through the extra nodes.
    for (Projector*& projector : projectors)
    {
        projector = NewTestObject<Projector>();
        projector->Reset();
        Frame(*projector);
    }
    // 2450 without layer 5; no material (no node); 2501.
    projectors[0]->SetMaterial(materials[0]);
    projectors[0]->SetIgnoreLayers(1u << 5);
    projectors[2]->SetMaterial(materials[1]);
    manager.AddProjector(projectors[1]);
    manager.AddProjector(projectors[2]);
    manager.AddProjector(projectors[0]);
    Prepare();
    ASSERT_EQ(queue->GetProjectorNodeCount(), 2u);
    // One extra node per projector node, in the same order, so extra node i belongs to node 4 + i.
    // The projector without a material gets neither.
    ASSERT_EQ(queue->GetExtraNodeCount(), 2u);
    const int32_t queues[2] = {2450, 2501};
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(queue->GetExtraNode(i).type, 1);
        EXPECT_EQ(queue->GetExtraNode(i).renderQueue, queues[i]);
    }
    for (uint32_t i = 0; i < queue->GetNodeCount(); ++i)
        queue->GetNode(i).drawCallback = RecordProjectedDraw;
    const std::vector<size_t> receivers[2] = {{0, 3}, {0, 2, 3}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Each callback is judged on its own draws, so those of the previous projector are dropped
        // first.
        s_ProjectedDraws.clear();
        const RenderExtraNode& extra = queue->GetExtraNode(i);
        ASSERT_NE(extra.callback, nullptr);
        // The index passed is that of the extra node, 0 or 1, not the node index 4 or 5 that
        // ProjectorRenderCallback takes. The callback has to find the projector's node itself.
        extra.callback(*queue, i, context);
        std::vector<size_t> drawn;
        for (const ProjectedDraw& draw : s_ProjectedDraws)
            drawn.push_back(RendererPosition(draw.node));
        // One draw per receiver, since each has a single slot that accepts projectors, and the
        // draws come in the order of the record's receivers.
        EXPECT_EQ(drawn, receivers[i]) << "the receivers of projector node " << 4 + i;
    }

    // No projector node, no callback: nothing runs for a material-less projector alone.
    manager.RemoveProjector(projectors[0]);
    manager.RemoveProjector(projectors[2]);
    // Only the projector without a material is still registered at this point.
    Prepare();
    EXPECT_EQ(queue->GetExtraNodeCount(), 0u);
    for (Projector* projector : projectors)
    {
        // Two of the three were already removed above, so removing a projector that is not in the
        // set must do nothing.
        manager.RemoveProjector(projector);
        DeleteObject(projector);
    }
}

// A projector component is in the camera manager's set while enabled on an active
// GameObject, under its material's render queue; a new material re-keys it, and it
// leaves when disabled or destroyed.
TEST_F(ProjectorTest, AnEnabledProjectorComponentIsInTheSetUnderItsMaterialsQueue)
{
    GameObject* holder = MakeGameObject("projector");
    Projector* projector = static_cast<Projector*>(AddComponent(*holder, &Projector::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(projector, nullptr);
    // Adding the component to an active GameObject is enough to register it; the test does not
    // call AddProjector.
    ASSERT_EQ(manager.GetProjectors().size(), 1u);
    EXPECT_EQ(manager.GetProjectors()[0].key, 2501) << "no material";
    projector->SetMaterial(materials[0]);
    // Changing the material moves the entry from 2501 to 2450 at once. The size of 1 shows that
    // the entry under the old key is gone.
    ASSERT_EQ(manager.GetProjectors().size(), 1u);
    EXPECT_EQ(manager.GetProjectors()[0].key, 2450);
    projector->SetEnabled(false);
    EXPECT_TRUE(manager.GetProjectors().empty());
    projector->SetEnabled(true);
    EXPECT_EQ(manager.GetProjectors().size(), 1u);
    // Added while already in the set: it is moved under its current key, not added twice.
    projector->AddToManager();
    ASSERT_EQ(manager.GetProjectors().size(), 1u);
    EXPECT_EQ(manager.GetProjectors()[0].key, 2450);
    // Destroying the GameObject takes the component with it, and the component leaves the set, so
    // no pointer to it stays in the manager.
    DestroyObjectImmediate(holder);
    EXPECT_TRUE(manager.GetProjectors().empty());
}

// A camera restricted to a scene draws only the projectors whose GameObject belongs to
// that scene (shares a bit of its mask).
TEST_F(ProjectorTest, ACameraRestrictedToASceneDrawsOnlyThatScenesProjectors)
{
    GameObject* holder = MakeGameObject("projector");
    Projector* projector = static_cast<Projector*>(AddComponent(*holder, &Projector::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(projector, nullptr);
    projector->Reset();
    Frame(*projector);
    projector->SetMaterial(materials[0]);
    cameraObject = MakeGameObject("camera");
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    manager.SetCurrentCamera(camera);
    Scene* scene = Scene::Create(kMemSceneManager, 9401, EngineString("Projected.quarn"), EngineString(), -1);
    // From here on the camera is restricted to this scene, and the scene's mask decides which
    // projectors it draws.
    camera->SetScene(scene);
    // Every GameObject of this test belongs to the scene of mask 0x4.
    GameObject::SetSceneCullingMaskQuery([](const GameObject&, uint64_t& mask) {
        // The query answers for whichever GameObject is asked about, so the projector's holder
        // needs no scene of its own.
        mask = 0x4;
        return true;
    });
    // The masks are compared bit by bit with the GameObject's 0x4: 0x3 & 0x4 is 0, so there is no
    // node, while 0x6 & 0x4 is 0x4, so there is one. A single shared bit is enough; the masks need
    // not be equal.
    const struct
    {
        uint64_t sceneMask;
        uint32_t nodes;
    } rows[] = {{0x3, 0u}, {0x6, 1u}};
    for (const auto& row : rows)
    {
        scene->SetCullingMask(row.sceneMask);
        Prepare();
        EXPECT_EQ(queue->GetProjectorNodeCount(), row.nodes) << "scene mask " << row.sceneMask;
    }
    // Without a scene the camera applies no such test, although the query still reports 0x4.
    camera->SetScene(nullptr);
    Prepare();
    EXPECT_EQ(queue->GetProjectorNodeCount(), 1u) << "an unrestricted camera";
    // The query is shared by GameObjects in general and outlives the fixture, so leaving it set
    // would affect later tests.
    GameObject::SetSceneCullingMaskQuery(nullptr);
    manager.SetCurrentCamera(nullptr);
    // The camera let go of the scene above, so the test's own reference can be dropped while the
    // camera object lives on until TearDown.
    scene->Release();
    DestroyObjectImmediate(holder);
}

// The key of a material's queue (up to 2500 becomes 2501, a later queue stays), equal
// keys kept in the order the projectors were added, and the clip and angle corrections.
TEST_F(ProjectorTest, QueueKeysEqualKeysInOrderAndClipCorrections)
{
    materials[1]->SetShader(projected);
    // A queue of 2000 gives the key 2501, whereas the 2450 of materials[0] is kept as it is in the
    // tests above.
    materials[1]->SetCustomRenderQueue(2000);
    Projector* projectors[3];
    for (Projector*& projector : projectors)
    {
        projector = NewTestObject<Projector>();
        projector->Reset();
        projector->SetMaterial(materials[1]);
        manager.AddProjector(projector);
    }
    ASSERT_EQ(3u, manager.GetProjectors().size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(2501, manager.GetProjectors()[i].key);
        // With three equal keys, a new entry has to go behind the ones already there; inserting in
        // front would reverse the order.
        EXPECT_EQ(projectors[i], manager.GetProjectors()[i].projector) << i;
    }
    for (Projector* projector : projectors)
    {
        manager.RemoveProjector(projector);
        DeleteObject(projector);
    }

    // A row gives the clip planes and field of view as set, then as expected after
    // CheckConsistency. A perspective near plane of 0 is raised to 0.01, and a far plane in front
    // of the near one is put 0.01 behind it: 0.01 and 0.005 become 0.01 and 0.02.
    struct Case
    {
        bool orthographic;
        float nearIn, farIn, fovIn;
        // An orthographic far plane may lie on either side of the near one, but at least 0.01
        // away. With near at 5, a far of 5.004 moves out to 5.01 and one of 4.999 to 4.99, each
        // staying on its side. A field of view of 0 becomes 1e-8, so it is never exactly zero.
        float nearOut, farOut, fovOut;
    } cases[] = {
        {false, 0.0f, 100.0f, 60.0f, 0.01f, 100.0f, 60.0f},
        {false, 0.01f, 0.005f, 60.0f, 0.01f, 0.02f, 60.0f},
        {true, 5.0f, 5.004f, 60.0f, 5.0f, 5.01f, 60.0f},
        {true, 5.0f, 4.999f, 60.0f, 5.0f, 4.99f, 60.0f},
        {false, 1.0f, 10.0f, 0.0f, 1.0f, 10.0f, 1e-8f},
    };
    for (const Case& c : cases)
    {
        // A new projector per row, so corrections from one row cannot carry over into the next.
        Projector* projector = NewTestObject<Projector>();
        projector->Reset();
        projector->SetOrthographic(c.orthographic);
        projector->SetNearClipPlane(c.nearIn);
        projector->SetFarClipPlane(c.farIn);
        projector->SetFieldOfView(c.fovIn);
        projector->CheckConsistency();
        EXPECT_FLOAT_EQ(c.nearOut, projector->GetNearClipPlane()) << c.nearIn << " " << c.farIn;
        EXPECT_FLOAT_EQ(c.farOut, projector->GetFarClipPlane()) << c.nearIn << " " << c.farIn;
        // The float comparison allows only a few units in the last place, so it still tells 1e-8
        // from 0.
        EXPECT_FLOAT_EQ(c.fovOut, projector->GetFieldOfView()) << c.fovIn;
        DeleteObject(projector);
    }
}

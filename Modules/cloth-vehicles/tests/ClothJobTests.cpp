// The cloth job of every frame: the schedule stage collects the cloth renderers that
// need an update and starts one job that skins them, steps the cloth scene and reads
// the particles back; the finish stage waits for it and has the renderers upload.
// Main-thread changes to a cloth wait for a job in flight. The frames run on workers of
// the main job queue with injected delta times.
#include "Modules/cloth-vehicles/Cloth.h"
#include "Modules/cloth-vehicles/ClothKit.h"
#include "Modules/cloth-vehicles/ClothModule.h"
#include "Modules/physics/PhysicsManager.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/JobQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
class InvalidStateDevice final : public NullGfxDevice
{
public:
    bool IsValidState() override { return false; }
};

class ClothJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_OwnQueue = !JobQueueExists();
        if (m_OwnQueue)
            CreateMainJobQueue("Cloth Test Jobs", "Cloth Worker", 3);
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&m_Device);
        m_OwnModule = GetClothModule() == nullptr;
        if (m_OwnModule)
            CreateClothModule();
        ReleaseClothScene();
        ResetClothSmoothedDeltaTime();
        SetGraphicsEnabled(true);
    }
    void TearDown() override
    {
        FinishClothSimulationNow();
        for (Object* object : m_Made)
            DestroyObjectImmediate(object);
        ReleaseClothScene();
        ResetClothSmoothedDeltaTime();
        SetGraphicsEnabled(true);
        if (m_OwnModule)
            DestroyClothModule();
        SetGfxDeviceForThread(m_OldDevice);
        if (m_OwnQueue)
            DestroyMainJobQueue();
    }

    // An n × n grid of vertices `spacing` apart lying flat (x-z plane at y = 0), so
    // that it must fall; two triangles per cell.
    Mesh& FlatGrid(int n, float spacing)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Made.push_back(mesh);
        std::vector<Vector3f> positions;
        for (int row = 0; row < n; ++row)
            for (int column = 0; column < n; ++column)
                positions.emplace_back(float(column) * spacing, 0.0f, float(row) * spacing);
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        std::vector<uint32_t> indices;
        for (int row = 0; row + 1 < n; ++row)
            for (int column = 0; column + 1 < n; ++column)
            {
                const uint32_t a = uint32_t(row * n + column);
                const uint32_t b = a + 1, c = a + uint32_t(n), d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        EXPECT_TRUE(mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0));
        return *mesh;
    }

    // A banner whose first row is pinned, drawn by a renderer that updates off screen
    // (so that every frame collects it) and set up through its mesh.
    Cloth& Banner(int n = 5, float spacing = 0.25f)
    {
        GameObject* object = CreateGameObjectWithComponents("Banner", "Transform", "Cloth", nullptr);
        m_Made.insert(m_Made.begin(), object);
        Cloth& cloth = *object->QueryComponent<Cloth>();
        SkinnedMeshRenderer& renderer = *object->QueryComponent<SkinnedMeshRenderer>();
        EXPECT_FALSE(cloth.SetupCloth()); // links the renderer; no mesh yet
        cloth.ResizeCoefficients(size_t(n * n));
        for (int column = 0; column < n; ++column)
            cloth.GetCoefficients()[size_t(column)].maxDistance = 0.0f;
        renderer.SetUpdateWhenOffscreen(true);
        renderer.SetMesh(&FlatGrid(n, spacing));
        EXPECT_TRUE(cloth.IsSetUp());
        // The fade-in over, the read-back shows the simulation alone.
        cloth.LateUpdateWithDeltaTime(1.0f);
        EXPECT_EQ(1.0f, cloth.GetEnabledFade());
        return cloth;
    }
    static SkinnedMeshRenderer& RendererOf(Cloth& cloth) { return *cloth.GetGameObjectPtr()->QueryComponent<SkinnedMeshRenderer>(); }

    // The heights of the renderer's cloth output (positions first in every vertex).
    static std::vector<float> OutputHeights(SkinnedMeshRenderer& renderer)
    {
        const dynamic_array<uint8_t>& output = renderer.GetClothOutput();
        const uint32_t count = renderer.GetMesh()->GetVertexCount();
        std::vector<float> heights;
        if (count == 0 || output.empty())
            return heights;
        const size_t stride = output.size() / count;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3f position;
            std::memcpy(&position, output.data() + stride * i, sizeof(position));
            heights.push_back(position.y);
        }
        return heights;
    }

    static void Frame(float deltaTime)
    {
        ScheduleClothSimulationWithDeltaTime(deltaTime);
        FinishClothSimulation();
    }

    NullGfxDevice m_Device;
    GfxDevice* m_OldDevice = nullptr;
    bool m_OwnQueue = false;
    bool m_OwnModule = false;
    std::vector<Object*> m_Made;
};

TEST_F(ClothJobTest, EachFrameOneJobSkinsStepsAndReadsBackAndTheBannerHangsBelowItsPins)
{
    Cloth& cloth = Banner();
    SkinnedMeshRenderer& renderer = RendererOf(cloth);
    PxScene* scene = FindClothScene();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(1u, scene->getNbActors());
    EXPECT_EQ(cloth.GetKitCloth()->getScene(), scene);

    ScheduleClothSimulationWithDeltaTime(1.0f / 60.0f);
    EXPECT_EQ(1u, GetClothSkinningListSize());
    EXPECT_FALSE(GetClothSimulationFence().IsEmpty());
    FinishClothSimulation();
    EXPECT_TRUE(GetClothSimulationFence().IsEmpty());
    EXPECT_EQ(0u, GetClothSkinningListSize()) << "the finish stage empties the list";
    EXPECT_EQ(1u, scene->getSimulationCount());

    const ClothSimulationCompletionTask& completion = GetClothSimulationCompletionTask();
    const uint32_t completed = completion.GetCompletionCount();
    EXPECT_TRUE(completion.IsComplete());
    EXPECT_EQ(scene, completion.GetScene());

    for (int frame = 1; frame < 300; ++frame)
        Frame(1.0f / 60.0f);
    EXPECT_EQ(300u, scene->getSimulationCount());
    // Each step reported its end to the completion task before the job read back.
    EXPECT_EQ(completed + 299u, completion.GetCompletionCount());
    EXPECT_TRUE(completion.IsComplete());
    // A frame that took no time steps nothing and completes nothing.
    Frame(0.0f);
    EXPECT_EQ(completed + 299u, completion.GetCompletionCount());
    const std::vector<float> heights = OutputHeights(renderer);
    ASSERT_EQ(25u, heights.size());
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(0.0f, heights[size_t(column)]) << "pin " << column;
    // The banner (1 long) fell from flat and hangs: its lowest vertex nearly its length below.
    const float lowest = *std::min_element(heights.begin(), heights.end());
    EXPECT_LT(lowest, -0.8f);
    EXPECT_GT(lowest, -1.05f);
    // The cloth's bounds reached the renderer with the upload.
    EXPECT_EQ(cloth.GetBounds().m_Center, renderer.GetClothWorldBounds().m_Center);
    EXPECT_LT(cloth.GetBounds().m_Center.y, -0.3f);
}

// A mesh without bone weights reaches the cloth through the plain copy; the renderer
// draws the cloth at its root's position and rotation, so the copy keeps the root's
// scale but not its rotation. The pinned row is drawn where the root puts its vertices.
TEST_F(ClothJobTest, ARotatedAndScaledRootDrawsThePinnedRowWhereTheRootPutsIt)
{
    Cloth& cloth = Banner();
    SkinnedMeshRenderer& renderer = RendererOf(cloth);
    Transform& root = *cloth.GetGameObjectPtr()->GetTransformPtr();
    root.SetPosition(Vector3f(3.0f, 1.0f, -2.0f));
    root.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f));
    root.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    cloth.ClearTransformMotion();
    for (int frame = 0; frame < 30; ++frame)
        Frame(1.0f / 60.0f);
    const dynamic_array<uint8_t>& output = renderer.GetClothOutput();
    ASSERT_FALSE(output.empty());
    const size_t stride = output.size() / renderer.GetMesh()->GetVertexCount();
    const Matrix4x4f draw = renderer.GetTransformInfo().worldMatrix;
    for (int column = 0; column < 5; ++column)
    {
        Vector3f local;
        std::memcpy(&local, output.data() + stride * size_t(column), sizeof(local));
        const Vector3f drawn = draw.MultiplyPoint3(local);
        const Vector3f expected = root.TransformPoint(Vector3f(float(column) * 0.25f, 0.0f, 0.0f));
        EXPECT_NEAR(expected.x, drawn.x, 1e-4f) << "pin " << column;
        EXPECT_NEAR(expected.y, drawn.y, 1e-4f) << "pin " << column;
        EXPECT_NEAR(expected.z, drawn.z, 1e-4f) << "pin " << column;
    }
}

TEST_F(ClothJobTest, TheFirstFrameStepsByItsDeltaTimeAndLaterOnesAreSmoothed)
{
    Banner();
    Frame(0.01f);
    EXPECT_EQ(0.01f, GetClothSmoothedDeltaTime());
    Frame(0.02f);
    EXPECT_FLOAT_EQ(0.017f, GetClothSmoothedDeltaTime());
}

TEST_F(ClothJobTest, WithoutGraphicsOrWithAnInvalidDeviceNeitherStageDoesAnything)
{
    Cloth& cloth = Banner();
    PxScene* scene = FindClothScene();
    ASSERT_NE(nullptr, scene);
    InvalidStateDevice invalid;
    struct Case
    {
        const char* name;
        bool graphics;
        GfxDevice* device;
    };
    const Case cases[] = {{"graphics off", false, &m_Device}, {"invalid device", true, &invalid}};
    for (const Case& c : cases)
    {
        SetGraphicsEnabled(c.graphics);
        SetGfxDeviceForThread(c.device);
        const std::vector<float> before = OutputHeights(RendererOf(cloth));
        ScheduleClothSimulationWithDeltaTime(0.02f);
        EXPECT_EQ(0u, GetClothSkinningListSize()) << c.name;
        EXPECT_TRUE(GetClothSimulationFence().IsEmpty()) << c.name;
        EXPECT_EQ(0.0f, GetClothSmoothedDeltaTime()) << c.name;
        FinishClothSimulation();
        EXPECT_EQ(0u, scene->getSimulationCount()) << c.name;
        EXPECT_EQ(before, OutputHeights(RendererOf(cloth))) << c.name;
    }
}

TEST_F(ClothJobTest, ACulledFrameSchedulesAJobThatSkinsStepsAndReadsBackNothing)
{
    Cloth& cloth = Banner();
    PxScene* scene = FindClothScene();
    ASSERT_NE(nullptr, scene);
    Frame(0.02f);
    ASSERT_EQ(1u, scene->getSimulationCount());
    // Neither visible nor updated off screen: the renderer needs no update.
    RendererOf(cloth).SetUpdateWhenOffscreen(false);
    const std::vector<float> before = OutputHeights(RendererOf(cloth));
    ScheduleClothSimulationWithDeltaTime(0.02f);
    EXPECT_EQ(0u, GetClothSkinningListSize());
    FinishClothSimulation();
    EXPECT_TRUE(GetClothSimulationFence().IsEmpty());
    EXPECT_EQ(1u, scene->getSimulationCount());
    EXPECT_EQ(before, OutputHeights(RendererOf(cloth)));
}

TEST_F(ClothJobTest, AFrameOfNoTimeReadsTheParticlesBackWhereTheyAreWithoutAStep)
{
    Cloth& cloth = Banner();
    PxScene* scene = FindClothScene();
    ASSERT_NE(nullptr, scene);
    for (int frame = 0; frame < 30; ++frame)
        Frame(1.0f / 60.0f);
    const std::vector<float> falling = OutputHeights(RendererOf(cloth));
    ASSERT_LT(*std::min_element(falling.begin(), falling.end()), -0.1f);
    Frame(0.0f);
    // No step; the particles are read back where they are.
    EXPECT_EQ(30u, scene->getSimulationCount());
    EXPECT_EQ(falling, OutputHeights(RendererOf(cloth)));
    Frame(1.0f / 60.0f);
    EXPECT_EQ(31u, scene->getSimulationCount());
}

TEST_F(ClothJobTest, AClothLeftWithoutAKitClothMakesTheJobReleaseTheSceneAndTheNextSetUpMakesOneWithTheGravityOfNow)
{
    physics::PhysicsManager& physics = physics::GetPhysicsManager();
    const Vector3f gravity = physics.GetGravity();
    Cloth& cloth = Banner();
    ASSERT_NE(nullptr, FindClothScene());
    // The gravity reaches the existing scene at once.
    physics.SetGravity(Vector3f(0.0f, -3.0f, 0.0f));
    EXPECT_EQ(Vector3f(0.0f, -3.0f, 0.0f), FindClothScene()->getGravity());

    // Every particle pinned: the set-up of a cloth enabled again fails, and the
    // renderer stays linked.
    for (ClothConstrainCoefficients& entry : cloth.GetCoefficients())
        entry.maxDistance = 0.0f;
    LogCapture log;
    cloth.SetEnabled(false);
    cloth.SetEnabled(true);
    EXPECT_FALSE(cloth.IsSetUp());
    EXPECT_EQ(1, log.Count("All cloth particles are fixed so the Cloth component is not initialized"));
    EXPECT_EQ(&cloth, RendererOf(cloth).GetCloth());
    EXPECT_EQ(0u, FindClothScene()->getNbActors());
    Frame(0.02f);
    EXPECT_EQ(nullptr, FindClothScene());

    physics.SetGravity(Vector3f(0.0f, -5.0f, 0.0f));
    cloth.GetCoefficients()[6].maxDistance = Cloth::kUnconstrained;
    EXPECT_TRUE(cloth.SetupCloth());
    ASSERT_NE(nullptr, FindClothScene());
    EXPECT_EQ(Vector3f(0.0f, -5.0f, 0.0f), FindClothScene()->getGravity());
    EXPECT_EQ(1u, FindClothScene()->getNbActors());
    physics.SetGravity(gravity);
}

TEST_F(ClothJobTest, ARendererThatGoesAfterItsClothLetGoIsNotUploadedByTheFinishStage)
{
    // In the frame's window the cloth is disabled (the renderer lets go of it), then
    // the renderer's GameObject goes: the finish stage must not reach the renderer.
    Cloth& cloth = Banner();
    ScheduleClothSimulationWithDeltaTime(0.02f);
    ASSERT_EQ(1u, GetClothSkinningListSize());
    cloth.SetEnabled(false);
    EXPECT_EQ(nullptr, RendererOf(cloth).GetCloth());
    DestroyObjectImmediate(cloth.GetGameObjectPtr());
    m_Made.erase(m_Made.begin());
    EXPECT_EQ(0u, GetClothSkinningListSize());
    FinishClothSimulation();
    EXPECT_TRUE(GetClothSimulationFence().IsEmpty());
}

TEST_F(ClothJobTest, MainThreadChangesWaitForTheJobInFlight)
{
    struct Case
    {
        const char* name;
        void (*change)(Cloth&);
    };
    const Case cases[] = {
        {"disabled", [](Cloth& cloth) { cloth.SetEnabled(false); }},
        {"set up again", [](Cloth& cloth) { cloth.SetupCloth(); }},
    };
    for (const Case& c : cases)
    {
        Cloth& cloth = Banner();
        PxScene* scene = FindClothScene();
        ASSERT_NE(nullptr, scene);
        const uint32_t steps = scene->getSimulationCount();
        ScheduleClothSimulationWithDeltaTime(0.02f);
        c.change(cloth);
        // The job had ended before the change went on: it stepped the scene it owned.
        EXPECT_TRUE(GetClothSimulationFence().IsEmpty()) << c.name;
        EXPECT_EQ(steps + 1, scene->getSimulationCount()) << c.name;
        FinishClothSimulation();
        DestroyObjectImmediate(cloth.GetGameObjectPtr());
        m_Made.erase(m_Made.begin());
    }
}
} // namespace

// The module's interface object is physics memory, like the vehicles module's.
TEST(ClothModuleTest, TheModuleInterfaceIsAllocatedUnderThePhysicsLabel)
{
    const bool had = GetClothModule() != nullptr;
    if (had)
        DestroyClothModule();
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true);
    CreateClothModule();
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemPhysics));
    ASSERT_NE(nullptr, GetClothModule());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(GetClothModule()) % 16);
    DestroyClothModule();
    EXPECT_EQ(nullptr, GetClothModule());
    if (had)
        CreateClothModule();
}

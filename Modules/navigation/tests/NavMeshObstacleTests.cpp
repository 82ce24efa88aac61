// The NavMeshObstacle component: defaults and fitting, setters, the moving and stationary
// state, the stored forms with their upgrades, and the manager's obstacle list.
#include "Modules/navigation/components/NavMeshObstacle.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/carving/NavMeshCarveShape.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Shared ground for the tests that need live obstacles on GameObjects. MakeObject records each
// GameObject it creates, so a test that destroys one itself must also take it off the list, or
// TearDown would destroy it again.
class ObstacleField : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager = GetNavMeshManagerPtr();
        ASSERT_NE(nullptr, m_Manager);
        // A negative value would mean that the obstacle's transform interest was never registered;
        // the tests that move an object and expect the pass to notice depend on it.
        ASSERT_GE(NavMeshObstacle::s_TRSInterest, 0);
    }
    void TearDown() override
    {
        // Newest first. The index is unsigned, so the test and the decrement share one expression:
        // an empty list never enters the body, and the index is not used after passing zero.
        for (size_t i = m_Objects.size(); i-- > 0;)
            DestroyObjectImmediate(m_Objects[i]);
    }

    GameObject* MakeObject(const char* name, const Vector3f& at)
    {
        // The object starts with just a Transform and is not activated here, so a caller can add
        // components first and have them come alive together in Activate.
        GameObject* object = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
        m_Objects.push_back(object);
        object->GetTransformPtr()->SetPosition(at);
        return object;
    }

    // Adding the component already fits the obstacle to its object; activating puts it into the
    // manager's list. The fixture keeps ownership of the GameObject, so callers must not delete
    // the returned pointer.
    NavMeshObstacle* MakeObstacle(const Vector3f& at, bool activate = true)
    {
        GameObject* object = MakeObject("Obstacle", at);
        NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord));
        if (activate)
            object->Activate();
        return obstacle;
    }

    static Transform& TransformOf(NavMeshObstacle* obstacle) { return *obstacle->GetGameObjectPtr()->GetTransformPtr(); }

    // The obstacle pass once; the version it leaves.
    int32_t Frame(NavMeshObstacle* obstacle, float dt = 0.1f)
    {
        // The pass covers the manager's whole list, so the argument just picks whose version is
        // returned. A test with two obstacles can pass either one and still see both updated.
        m_Manager->UpdateObstacles(dt);
        return obstacle->GetCarveVersion();
    }

    NavMeshManager* m_Manager = nullptr;
    std::vector<GameObject*> m_Objects;
};

// An obstacle without a GameObject, for tests of plain values and of the stored form. Nothing fits
// it or registers it with the manager, and the caller must release it with DeleteObject.
NavMeshObstacle* ProduceObstacle()
{
    NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(
        Object::Produce(&NavMeshObstacle::s_TypeRecord, &NavMeshObstacle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    obstacle->Reset();
    return obstacle;
}

// The tolerance is absolute and applies to each component. At 1e-6 it still tells the smallest
// half height in these tests, 0.000005, from zero.
void ExpectVector(const Vector3f& expected, const Vector3f& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-6f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-6f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-6f) << what;
}

// Writes the version 1 layout: a radius and a full height, with no shape or centre. The names
// passed to Transfer matter, because the reader matches the stored fields by name through the type
// tree.
struct ObstacleVersion1
{
    float radius = 0.4f;
    float height = 2.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(radius, "m_Radius");
        transfer.Transfer(height, "m_Height");
    }
};

// Writes the version 2 layout, in which a shape number decides how the size is read. The three
// components differ, so a mix-up of axes or a wrong halving shows in the result.
struct ObstacleVersion2
{
    int32_t shape = 1;
    Vector3f size{2, 4, 6};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(shape, "m_Shape");
        transfer.Transfer(size, "m_Size");
    }
};
}

TEST(NavigationClasses, ObstacleAndLinkRegisterUnderAIWithTheObstacleTransformSystem)
{
    struct Case
    {
        int32_t classID;
        const char* name;
    };
    for (const Case c : {Case{208, "NavMeshObstacle"}, Case{191, "OffMeshLink"}})
    {
        // The class number is what finds the type here, so this pins both the number and the name
        // registered under it.
        const TypeRecord* type = FindTypeByClassID(c.classID);
        ASSERT_NE(nullptr, type) << c.name;
        EXPECT_STREQ(c.name, type->className);
        EXPECT_STREQ("AI", type->module);
        EXPECT_EQ(&Behaviour::s_TypeRecord, type->base);
    }
    EXPECT_GE(NavMeshObstacle::s_TRSInterest, 0);
}

TEST_F(ObstacleField, ANewObstacleIsABoxAndFitsToDefaultsWithoutRenderers)
{
    NavMeshObstacle* produced = ProduceObstacle();
    EXPECT_EQ(NavMeshObstacle::kShapeBox, produced->GetShape());
    ExpectVector(Vector3f(0.5f, 1.0f, 0.5f), produced->GetExtents(), "new");
    DeleteObject(produced);
    // Added to a GameObject it is fitted (to nothing).
    NavMeshObstacle* obstacle = MakeObstacle(Vector3f(8, 0, 8));
    // The fitted size differs from the one after Reset, which is half a unit wide but one unit
    // high. This shows that adding the component ran the fit, even with no renderer to measure.
    ExpectVector(Vector3f(0.5f, 0.5f, 0.5f), obstacle->GetExtents(), "fitted box");
    // Changing the shape fits again, and without renderers the result depends on the shape: half
    // height 0.5 for the box, 1 for the capsule.
    obstacle->SetShape(NavMeshObstacle::kShapeCapsule);
    ExpectVector(Vector3f(0.5f, 1.0f, 0.5f), obstacle->GetExtents(), "fitted capsule");
    ExpectVector(Vector3f(0, 0, 0), obstacle->GetCenter(), "centre");

    // An unknown shape is kept, complains and changes nothing else.
    LogCapture log;
    // A size that no fit would give here, so a refit caused by the unknown shape could not go
    // unnoticed.
    obstacle->SetExtents(Vector3f(1, 2, 3));
    obstacle->SetShape(7);
    EXPECT_EQ(7, obstacle->GetShape());
    EXPECT_EQ(1, log.Count("Unknown NavMeshObstacle shape"));
    ExpectVector(Vector3f(1, 2, 3), obstacle->GetExtents(), "unknown shape");
    // The setter leaves the bad number in place; the consistency check is what replaces it, and it
    // falls back to the capsule, not to the box a new obstacle starts with.
    obstacle->CheckConsistency();
    EXPECT_EQ(NavMeshObstacle::kShapeCapsule, obstacle->GetShape());
}

// The velocity message is tracked in the GameObject's mask while an obstacle is on it,
// and its vector becomes the obstacle's velocity.
TEST_F(ObstacleField, TheVelocityMessageIsTrackedAndSetsTheVelocity)
{
    const MessageDescriptor* velocityChange = nullptr;
    for (MessageDescriptor* descriptor : GetMessageDescriptors())
        if (strcmp(descriptor->name, "OnDidVelocityChange") == 0)
            velocityChange = descriptor;
    ASSERT_NE(nullptr, velocityChange) << "the message is registered";
    EXPECT_EQ(MessageOption::OnlyWhenEnabled | MessageOption::TrackedInMask, velocityChange->options);
    // The index is used as a shift count in a 32-bit mask, so it has to lie in the tracked range
    // before the bit is built.
    ASSERT_LT(velocityChange->messageIndex, GetTrackedMessageCount());
    const uint32_t bit = 1u << velocityChange->messageIndex;

    GameObject* plain = MakeObject("Plain", Vector3f(0, 0, 0));
    // Without an obstacle the bit must be clear; otherwise the next check would pass for any
    // object.
    EXPECT_EQ(0u, plain->GetSupportedMessages() & bit);
    NavMeshObstacle* obstacle = MakeObstacle(Vector3f(2, 0, 2));
    EXPECT_EQ(bit, obstacle->GetGameObjectPtr()->GetSupportedMessages() & bit);

    Vector3f velocity(1.5f, 0, -2);
    MessageData data;
    data.parameterType = velocityChange->parameterType;
    // The message carries the address of the vector, not its value, so the local must stay alive
    // until SendMessage returns.
    data.value = uint64_t(reinterpret_cast<uintptr_t>(&velocity));
    obstacle->GetGameObjectPtr()->SendMessage(*velocityChange, data);
    ExpectVector(velocity, obstacle->GetVelocity(), "sent velocity");
}

TEST_F(ObstacleField, FittingSnapsTheRendererBoundsToMillimetres)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Bounds centre (0.30004, 0.5, -0.1), extent (0.1234, 0.5, 0.2).
    const Vector3f corners[3] = {{0.30004f - 0.1234f, 0.0f, -0.3f}, {0.30004f + 0.1234f, 1.0f, 0.1f}, {0.30004f, 0.5f, -0.1f}};
    // The third corner lies at the centre of the other two. It completes the triangle without
    // widening the bounds.
    mesh->SetVertices(corners, 3);
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    mesh->RecalculateBounds();
    GameObject* object = MakeObject("Fitted", Vector3f(0, 0, 0));
    static_cast<MeshFilter*>(AddComponentWithoutChecks(*object, &MeshFilter::s_TypeRecord))->SetSharedMesh(mesh);
    AddComponentWithoutChecks(*object, &MeshRenderer::s_TypeRecord);
    NavMeshObstacle* obstacle = static_cast<NavMeshObstacle*>(AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord));
    object->Activate();

    // The obstacle was added as a box, so this is a real change and triggers a fresh fit to the
    // renderer.
    obstacle->SetShape(NavMeshObstacle::kShapeCapsule);
    // A capsule has one radius, taken from the larger horizontal extent: x snaps from 0.1234 to
    // 0.123, z is 0.2, so both x and z become 0.2.
    ExpectVector(Vector3f(0.2f, 0.5f, 0.2f), obstacle->GetExtents(), "capsule");
    ExpectVector(Vector3f(0.3f, 0.5f, -0.1f), obstacle->GetCenter(), "capsule centre");
    obstacle->SetShape(NavMeshObstacle::kShapeBox);
    // The box keeps each axis apart. Unsnapped, x would be off by 0.0004, far beyond the tolerance
    // of 1e-6.
    ExpectVector(Vector3f(0.123f, 0.5f, 0.2f), obstacle->GetExtents(), "box");
    // The object goes before the mesh its filter refers to. Clearing the list keeps TearDown from
    // touching the destroyed object, and loses nothing because this test made just the one.
    DestroyObjectImmediate(object);
    m_Objects.clear();
    DestroyObjectImmediate(mesh);
}

TEST_F(ObstacleField, SizeSettersRaiseToTheMinimumAndFlagTheShape)
{
    NavMeshObstacle* obstacle = MakeObstacle(Vector3f(0, 0, 0));
    // The first pass consumes the flags raised by creating the obstacle, so that each case below
    // sees its own flags alone.
    Frame(obstacle);
    ASSERT_EQ(0u, obstacle->GetChangeFlags());
    struct Case
    {
        const char* what;
        void (*apply)(NavMeshObstacle&);
        Vector3f extents;
        bool flagged;
    };
    // The cases run in order on one obstacle and build on each other. Height is a full size: 4
    // gives half height 2, and 0 is raised to 1e-5, giving 0.000005. That half height is still
    // there in the radius case, where -1 becomes 1e-5 on x and z.
    const Case cases[] = {
        {"height 4", [](NavMeshObstacle& o) { o.SetHeight(4); }, {0.5f, 2.0f, 0.5f}, true},
        {"height 0", [](NavMeshObstacle& o) { o.SetHeight(0); }, {0.5f, 0.000005f, 0.5f}, true},
        {"radius -1", [](NavMeshObstacle& o) { o.SetRadius(-1); }, {1e-5f, 0.000005f, 1e-5f}, true},
        {"size as half", [](NavMeshObstacle& o) { o.SetExtents(Vector3f(1, 2, 3)); }, {1, 2, 3}, true},
        {"threshold", [](NavMeshObstacle& o) { o.SetMoveThreshold(-3); }, {1, 2, 3}, false},
        {"velocity", [](NavMeshObstacle& o) { o.SetVelocity(Vector3f(1, 0, 0)); }, {1, 2, 3}, false},
        {"carving", [](NavMeshObstacle& o) { o.SetCarving(true); }, {1, 2, 3}, true},
        {"carving again", [](NavMeshObstacle& o) { o.SetCarving(true); }, {1, 2, 3}, false},
    };
    for (const Case& c : cases)
    {
        c.apply(*obstacle);
        ExpectVector(c.extents, obstacle->GetExtents(), c.what);
        // Just the shape bit is compared. Setting carving to the value it already has must not
        // raise it, since nothing about the shape has changed.
        EXPECT_EQ(c.flagged, (obstacle->GetChangeFlags() & NavMeshObstacle::kChangedShape) != 0) << c.what;
        Frame(obstacle);
    }
    // The setter accepts a negative threshold as it is; the consistency check is what raises it to
    // zero.
    EXPECT_EQ(-3.0f, obstacle->GetMoveThreshold());
    obstacle->CheckConsistency();
    EXPECT_EQ(0.0f, obstacle->GetMoveThreshold());
}

// Small moves add up against the stored state until they pass the threshold.
TEST_F(ObstacleField, MovesCountOnceTheyPassTheThresholdFromTheStoredState)
{
    NavMeshObstacle* obstacle = MakeObstacle(Vector3f(2, 0, 2));
    obstacle->SetCarving(true);
    obstacle->SetCarveOnlyStationary(false);
    const int32_t start = Frame(obstacle);
    Transform& transform = TransformOf(obstacle);
    // The distances from the stored position are 0.04, 0.08 and 0.12, and the third exceeds the
    // threshold of 0.1. Measured from the previous frame, each step would be 0.04 and the carve
    // would never follow.
    const int32_t expected[3] = {start, start, start + 1};
    for (int i = 0; i < 3; ++i)
    {
        transform.SetPosition(Vector3f(2.0f + 0.04f * float(i + 1), 0, 2));
        EXPECT_EQ(expected[i], Frame(obstacle)) << "frame " << i;
    }
    // With carving not limited to rest, a counted move raises the version at once and the obstacle
    // does not enter the moving state.
    EXPECT_FALSE(obstacle->IsMoving());
}

TEST_F(ObstacleField, RotationCountsByTheSizeAndTheAngle)
{
    // By that formula 0.1 rad gives 9 × 0.01 = 0.09, above 0.01, while 0.03 rad gives 9 × 0.0009 =
    // 0.0081, just below. A smaller obstacle would need a larger angle to count.
    struct Case
    {
        float angle;
        bool moved;
    };
    // Half size (1, 1, 1): 3 × 3 × a² against 0.01.
    for (const Case c : {Case{0.1f, true}, Case{0.03f, false}})
    {
        // A new obstacle for each case, so that no rotation is left over from the one before. The
        // earlier one stays in the manager, which does not matter as each version is compared with
        // its own start.
        NavMeshObstacle* obstacle = MakeObstacle(Vector3f(2, 0, 2));
        obstacle->SetExtents(Vector3f(1, 1, 1));
        obstacle->SetCarving(true);
        obstacle->SetCarveOnlyStationary(false);
        const int32_t start = Frame(obstacle);
        TransformOf(obstacle).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), c.angle));
        EXPECT_EQ(start + (c.moved ? 1 : 0), Frame(obstacle)) << c.angle;
    }
}

TEST_F(ObstacleField, ACarveOnlyStationaryObstacleRestsAfterTheTimeWithoutMoves)
{
    NavMeshObstacle* obstacle = MakeObstacle(Vector3f(2, 0, 2));
    obstacle->SetCarving(true);
    const int32_t start = Frame(obstacle);
    Transform& transform = TransformOf(obstacle);
    transform.SetPosition(Vector3f(2.5f, 0, 2));
    // The move of 0.5 passes the threshold, so the version rises once as the obstacle leaves its
    // rest state. Later moves leave the version alone until it rests again.
    EXPECT_EQ(start + 1, Frame(obstacle));
    EXPECT_TRUE(obstacle->IsMoving());
    // A move of 0.02 (over a tenth of the threshold) restarts the clock; moves of 0.005
    // do not, and after more than 0.5 s the obstacle rests.
    transform.SetPosition(Vector3f(2.52f, 0, 2));
    // The 0.3 s of this pass must not count towards the rest time. If it did, the third pass of
    // the loop would reach 0.6 s and end the motion too early.
    Frame(obstacle, 0.3f);
    float x = 2.52f;
    for (int i = 0; i < 5; ++i)
    {
        // Five steps of 0.001 add up to 0.005, still under the 0.01 that would restart the clock.
        // The time reaches 0.5 s on the last of them, which is not yet more than the limit.
        x += 0.001f;
        transform.SetPosition(Vector3f(x, 0, 2));
        Frame(obstacle, 0.1f);
        EXPECT_TRUE(obstacle->IsMoving()) << i;
    }
    EXPECT_EQ(start + 1, obstacle->GetCarveVersion());
    // The sixth quiet pass brings the time to about 0.6 s. Coming to rest raises the version a
    // second time, so that the carve is made at the final place.
    Frame(obstacle, 0.1f);
    EXPECT_FALSE(obstacle->IsMoving());
    EXPECT_EQ(start + 2, obstacle->GetCarveVersion());
}

TEST_F(ObstacleField, GeometryIsInWorldSpace)
{
    NavMeshObstacle* obstacle = MakeObstacle(Vector3f(1, 2, 3));
    Transform& transform = TransformOf(obstacle);
    transform.SetLocalScale(Vector3f(2, 3, 4));
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f / 2.0f));
    obstacle->SetExtents(Vector3f(0.5f, 1, 0.5f));
    // Each half size is multiplied by the scale of its own axis: 0.5 × 2, 1 × 3 and 0.5 × 4. The
    // rotation plays no part in this value.
    ExpectVector(Vector3f(1, 3, 2), obstacle->GetScaledExtents(), "box");
    obstacle->SetShape(NavMeshObstacle::kShapeCapsule);
    // Changing the shape fits size and centre anew, so both are set after it.
    obstacle->SetExtents(Vector3f(0.5f, 1, 0.5f));
    obstacle->SetCenter(Vector3f(0, 1, 0));
    // The radius takes the larger horizontal scale, 0.5 × 4 = 2 on both axes, while the half
    // height is 1 × 3 = 3.
    ExpectVector(Vector3f(2, 3, 2), obstacle->GetScaledExtents(), "capsule");
    NavMeshCarveShape shape;
    obstacle->GetCarveShape(shape);
    EXPECT_EQ(0, shape.m_Shape);
    // The local centre is scaled before the position is added: 1 × 3 + 2 = 5 in y. Rotation about
    // y leaves an offset along y as it is.
    ExpectVector(Vector3f(1, 5, 3), shape.m_Center, "centre");
    ExpectVector(Vector3f(0, 0, -1), shape.m_XAxis, "x axis");
    // The bounds are the centre less and plus the scaled half sizes (2, 3, 2). The quarter turn
    // does not change them, since x and z are equal.
    ExpectVector(Vector3f(-1, 5 - 3, 1), shape.m_Bounds.min, "min");
    ExpectVector(Vector3f(3, 5 + 3, 5), shape.m_Bounds.max, "max");
}

TEST_F(ObstacleField, TheManagerKeepsAvoidanceObstaclesForObstaclesThatDoNotCarveAtRest)
{
    NavMeshObstacle* moving = MakeObstacle(Vector3f(2, 0, 2));
    NavMeshObstacle* carving = MakeObstacle(Vector3f(6, 0, 6));
    carving->SetCarving(true);
    ASSERT_NE(nullptr, m_Manager->GetCrowd());
    Frame(moving);
    // A reference to the manager's own list, so the checks after the next pass see the new state.
    // The index kept by each obstacle must match its place here.
    const auto& entries = m_Manager->GetObstacles();
    ASSERT_EQ(2u, entries.size());
    EXPECT_NE(0u, entries[size_t(moving->GetManagerIndexValue())].m_CrowdHandle);
    EXPECT_EQ(0u, entries[size_t(carving->GetManagerIndexValue())].m_CrowdHandle);
    // Copied by value, because the entry is gone after the removal below, where the old handle
    // must no longer find a crowd obstacle.
    const CrowdHandle handle = entries[size_t(moving->GetManagerIndexValue())].m_CrowdHandle;
    ObstacleSlot* slot = m_Manager->GetCrowd()->GetObstacle(handle);
    ASSERT_NE(nullptr, slot);
    ExpectVector(Vector3f(2, 0, 2), slot->m_ObstaclePosition, "crowd obstacle");
    // Moving the carving one makes it an avoidance obstacle until it rests again.
    TransformOf(carving).SetPosition(Vector3f(7, 0, 6));
    Frame(moving);
    EXPECT_NE(0u, entries[size_t(carving->GetManagerIndexValue())].m_CrowdHandle);
    // Removing the first moves the last into its place.
    moving->GetGameObjectPtr()->Deactivate(0);
    EXPECT_EQ(-1, moving->GetManagerIndexValue());
    ASSERT_EQ(1u, m_Manager->GetObstacles().size());
    EXPECT_EQ(0, carving->GetManagerIndexValue());
    // Removing the obstacle from the list must also release its avoidance obstacle; the old handle
    // then resolves to null.
    EXPECT_EQ(nullptr, m_Manager->GetCrowd()->GetObstacle(handle));
}

TEST_F(ObstacleField, AnAgentAndAnObstacleOnOneObjectWarnFromWhicheverRegistersSecond)
{
    const char* warning = "NavMeshAgent and NavMeshObstacle components are active at the same time.";
    // Both orders are tried because each component has to look for the other when it registers. A
    // check on one side alone would miss the case where that side comes first. Each round has its
    // own capture, so the counts start from zero.
    for (bool obstacleFirst : {true, false})
    {
        LogCapture log;
        GameObject* object = MakeObject("Both", Vector3f(1, 0, 1));
        if (obstacleFirst)
            AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord);
        AddComponentWithoutChecks(*object, &NavMeshAgent::s_TypeRecord);
        if (!obstacleFirst)
            AddComponentWithoutChecks(*object, &NavMeshObstacle::s_TypeRecord);
        object->Activate();
        EXPECT_EQ(1, log.Count(warning)) << obstacleFirst;
        NavMeshObstacle* obstacle = object->QueryComponent<NavMeshObstacle>();
        // Disabling and enabling registers the obstacle again while the agent is still active, so
        // the warning is repeated, not given once per object.
        obstacle->SetEnabled(false);
        obstacle->SetEnabled(true);
        EXPECT_EQ(2, log.Count(warning)) << obstacleFirst;
    }
}

// Version 3 round trips in both byte orders; versions 1 and 2 are upgraded.
TEST(NavMeshObstacleStoredForm, CurrentAndOlderVersions)
{
    NavMeshObstacle* written = ProduceObstacle();
    // The values differ from those of a new obstacle, so a field skipped in writing or reading
    // would show up as its default.
    written->SetShape(NavMeshObstacle::kShapeCapsule);
    written->SetExtents(Vector3f(0.25f, 2, 0.25f));
    written->SetMoveThreshold(0.3f);
    written->SetCarving(true);
    written->SetCarveOnlyStationary(false);
    written->SetCenter(Vector3f(1, 2, 3));
    written->SetTimeToStationary(4);
    for (bool swap : {false, true})
    {
        NavMeshObstacle* read = ProduceObstacle();
        ReadDirect(*read, WriteDirect(*written, 0, swap), 0, swap);
        EXPECT_EQ(0, read->GetShape());
        ExpectVector(Vector3f(0.25f, 2, 0.25f), read->GetExtents(), "extents");
        // Compared exactly: the bits are stored and read back unchanged, also when the bytes are
        // swapped.
        EXPECT_EQ(0.3f, read->GetMoveThreshold());
        EXPECT_TRUE(read->GetCarving());
        EXPECT_FALSE(read->GetCarveOnlyStationary());
        ExpectVector(Vector3f(1, 2, 3), read->GetCenter(), "centre");
        EXPECT_EQ(4.0f, read->GetTimeToStationary());
        DeleteObject(read);
    }
    DeleteObject(written);

    ObstacleVersion1 one;
    NavMeshObstacle* upgraded = ProduceObstacle();
    // The tree describes the old layout under the current type name, so the reader takes the
    // fields by name and then upgrades by the stored version.
    ReadThroughTree(*upgraded, "NavMeshObstacle", GenerateTree(one, "NavMeshObstacle"), WriteDirect(one));
    EXPECT_EQ(NavMeshObstacle::kShapeCapsule, upgraded->GetShape());
    // Radius 0.4 stays as it is and height 2 is halved to 1. The centre moves up by that half
    // height, which keeps the base of the old capsule at the object's origin.
    ExpectVector(Vector3f(0.4f, 1, 0.4f), upgraded->GetExtents(), "version 1");
    ExpectVector(Vector3f(0, 1, 0), upgraded->GetCenter(), "version 1 centre");
    // A new obstacle carves just at rest; data from before that option must come out with it off.
    EXPECT_FALSE(upgraded->GetCarveOnlyStationary());
    DeleteObject(upgraded);

    struct Case
    {
        int32_t shape;
        Vector3f extents;
        float centreY;
    };
    // The stored size is (2, 4, 6) each time. A box halves all three. A capsule halves just the
    // height, keeps x and z, and raises its centre by the half height 2. An unknown shape keeps
    // its number but leaves the default size and centre.
    for (const Case c : {Case{1, {1, 2, 3}, 0}, Case{0, {2, 2, 6}, 2}, Case{5, {0.5f, 1, 0.5f}, 0}})
    {
        ObstacleVersion2 two;
        two.shape = c.shape;
        upgraded = ProduceObstacle();
        ReadThroughTree(*upgraded, "NavMeshObstacle", GenerateTree(two, "NavMeshObstacle"), WriteDirect(two));
        EXPECT_EQ(c.shape, upgraded->GetShape());
        ExpectVector(c.extents, upgraded->GetExtents(), "version 2");
        EXPECT_EQ(c.centreY, upgraded->GetCenter().y) << c.shape;
        EXPECT_FALSE(upgraded->GetCarveOnlyStationary());
        DeleteObject(upgraded);
    }
}

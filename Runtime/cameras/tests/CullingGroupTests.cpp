/*
 * Runs culling groups through their shared manager and checks the distance band and visibility of
 * each sphere, along with the events that report changes. The fixture swaps the event sender for a
 * recorder, so a cull's sender calls land in one global list in call order. A test fills a float
 * array, hands it to a group, culls with shared parameters and a camera id, then reads the group's
 * state or the list. Groups stay registered with the manager until disposed, so each fixture test
 * must start and end with none. The final test needs no manager and compares two band calculations
 * directly.
 */
#include "Runtime/cameras/CullingGroup.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kTargetCamera = 4242;

// One sender call, kept even when it carried no events: the tests count calls as well as events.
struct DeliveredBatch
{
    CullingGroup* group;
    std::vector<CullingGroupEvent> events;
};
std::vector<DeliveredBatch> s_Delivered;

void RecordCullingGroupEvents(CullingGroup& group, const CullingGroupEvent* events, int32_t count)
{
    // The events are copied because the tests read them after later culls have run.
    s_Delivered.push_back(DeliveredBatch{&group, std::vector<CullingGroupEvent>(events, events + count)});
}

// Groups made by a test are disposed with it; events are recorded, not sent.
class CullingGroupTest : public ::testing::Test
{
protected:
    // The manager and the list outlive a single test, so a leftover group or batch would shift the
    // counts and indices checked later.
    void SetUp() override
    {
        ASSERT_NE(GetCullingGroupManagerPtr(), nullptr);
        ASSERT_EQ(GetCullingGroupManagerPtr()->GetGroupCount(), 0u);
        s_Delivered.clear();
        SetCullingGroupEventSender(RecordCullingGroupEvents);
    }
    void TearDown() override
    {
        // Only groups from MakeGroup are listed here. A test that calls Init itself must dispose
        // that group itself, and must not list it as well, or it would be disposed twice.
        for (CullingGroup* group : m_Groups)
            CullingGroup::Dispose(group);
        GetCullingGroupManagerPtr()->FreeQueuedGroups();
        SetCullingGroupEventSender(nullptr);
        EXPECT_EQ(GetCullingGroupManagerPtr()->GetGroupCount(), 0u);
    }
    // The group works on the caller's array in place: a cull sees later edits to it and erasing
    // writes into it. The vector must therefore not be resized or destroyed while the test still
    // culls or erases. Each sphere takes four floats, centre then radius, so 12 floats make 3
    // spheres.
    CullingGroup* MakeGroup(std::vector<float>& spheres)
    {
        CullingGroup* group = CullingGroup::Init(nullptr);
        m_Groups.push_back(group);
        group->SetBoundingSpheres(spheres.data(), int32_t(spheres.size() / 4));
        return group;
    }
    void Cull(int32_t camera = kTargetCamera) { GetCullingGroupManagerPtr()->CullAndUpdate(m_Parameters, camera, nullptr); }

    SceneCullingParameters m_Parameters;
    std::vector<CullingGroup*> m_Groups;
};
} // namespace

TEST_F(CullingGroupTest, BoundingDistancesAreCheckedBeforeTheyChange)
{
    // Measured from the origin, t = 30 * 30 - 1 = 899. Among the distances 0 to 126, the squares
    // up to 29 * 29 = 841 are passed and 30 * 30 = 900 is not, which gives band 30.
    std::vector<float> spheres = {30, 0, 0, 1};
    CullingGroup* group = MakeGroup(spheres);
    group->SetTargetCamera(kTargetCamera);
    std::vector<float> many(128);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = float(i);
    struct Case
    {
        const char* name;
        std::vector<float> distances;
        const char* error;
        int32_t band;
    };
    // The order matters: the two rejected sets expect band 30 because the 127 distances accepted
    // first stay in force. The last set replaces them, and 899 passes 100, 100 and 400, so equal
    // neighbours count separately and give band 3.
    const Case cases[] = {
        {"127 distances", std::vector<float>(many.begin(), many.begin() + 127), nullptr, 30},
        {"128 distances", many, "CullingGroup only supports a maximum of 127 bounding distances.", 30},
        {"a decrease", {1, 5, 3}, "CullingGroup bounding distances must be sorted in ascending order.", 30},
        {"equal neighbours", {10, 10, 20}, nullptr, 3},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        group->SetBoundingDistances(c.distances.data(), int32_t(c.distances.size()));
        Cull();
        if (c.error != nullptr)
            EXPECT_EQ(log.Count(c.error), 1) << c.name;
        else
            EXPECT_TRUE(log.Messages().empty()) << c.name;
        EXPECT_EQ(group->GetDistance(0), c.band) << c.name;
    }
}

TEST_F(CullingGroupTest, DistanceBandsAndTheLastDistance)
{
    // t = |c - p|^2 - r^2: 0 (surface at the reference point), 99, 399, 401, 10000.
    std::vector<float> spheres = {2, 0, 0, 2, 10, 0, 0, 1, 20, 0, 0, 1, 20.05f, 0, 0, 1, 100, 0, 0, 0};
    CullingGroup* group = MakeGroup(spheres);
    group->SetTargetCamera(kTargetCamera);
    const float finite[] = {10, 20};
    group->SetBoundingDistances(finite, 2);
    Cull();
    // The distances compare as squares, 100 and 400: 99 stays in band 0, 399 falls in band 1, 401
    // and 10000 in band 2. Band 2 equals the number of distances, meaning past the last one, hence
    // hidden.
    const int32_t bands[] = {0, 0, 1, 2, 2};
    const bool visible[] = {true, true, true, false, false};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(group->GetDistance(i), bands[i]) << i;
        EXPECT_EQ(group->IsVisible(i), visible[i]) << "beyond the last distance is invisible: " << i;
    }
    // With a third, infinite distance, band 2 is no longer past the end, so the same two spheres
    // keep their band but become visible.
    const float open[] = {10, 20, std::numeric_limits<float>::infinity()};
    group->SetBoundingDistances(open, 3);
    Cull();
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(group->IsVisible(i)) << "an infinite last distance never hides: " << i;
    EXPECT_EQ(group->GetDistance(4), 2);

    int32_t found[5] = {};
    // Option 0 filters by both visibility and band, which leaves spheres 3 and 4.
    EXPECT_EQ(group->QueryIndices(true, 2, 0, found, 0, 5), 2);
    EXPECT_EQ(found[0], 3);
    EXPECT_EQ(found[1], 4);
    EXPECT_EQ(group->QueryIndices(false, 0, 2, nullptr, 0, 0), 0);
    EXPECT_EQ(group->QueryIndices(false, 0, 3, found, 1, 2), 2) << "both ignored: the range [1, 3)";
}

TEST_F(CullingGroupTest, VisibilityFollowsTheTargetCamerasPlanes)
{
    std::vector<float> spheres = {0, 0, 5, 1, 0, 0, -5, 1, 0, 0, -0.5f, 1};
    CullingGroup* group = MakeGroup(spheres);
    group->SetTargetCamera(kTargetCamera);
    // The inside is z >= 0, and a sphere is hidden once its centre lies more than its radius
    // behind the plane: -5 is beyond -1, while -0.5 is not.
    m_Parameters.cullingPlanes[0] = Plane{0, 0, 1, 0};
    m_Parameters.cullingPlaneCount = 1;
    Cull();
    EXPECT_TRUE(group->IsVisible(0));
    EXPECT_FALSE(group->IsVisible(1));
    EXPECT_TRUE(group->IsVisible(2)) << "a sphere reaching over the plane";
    Cull(kTargetCamera + 1);
    EXPECT_FALSE(group->IsVisible(0)) << "another camera's cull clears the visibility";
}

TEST_F(CullingGroupTest, EventsGoOutTwicePerCullOfTheTargetCameraOnly)
{
    std::vector<float> spheres = {0, 0, 5, 1, 0, 0, -5, 1};
    CullingGroup* target = MakeGroup(spheres);
    CullingGroup* untargeted = MakeGroup(spheres);
    target->SetTargetCamera(kTargetCamera);
    m_Parameters.cullingPlanes[0] = Plane{0, 0, 1, 0};
    m_Parameters.cullingPlaneCount = 1;
    Cull();
    // The first call carries spheres that became visible, the second the other changes. Sphere 1
    // starts hidden and stays so, hence the empty second batch.
    ASSERT_EQ(s_Delivered.size(), 2u);
    EXPECT_EQ(s_Delivered[0].group, target);
    ASSERT_EQ(s_Delivered[0].events.size(), 1u) << "the newly visible sphere first";
    EXPECT_EQ(s_Delivered[0].events[0].index, 0);
    EXPECT_EQ(s_Delivered[0].events[0].previousState, 0);
    EXPECT_EQ(s_Delivered[0].events[0].currentState, CullingGroup::kVisibleBit);
    EXPECT_TRUE(s_Delivered[1].events.empty());

    Cull();
    ASSERT_EQ(s_Delivered.size(), 4u) << "both calls also without a change";
    EXPECT_TRUE(s_Delivered[2].events.empty());
    EXPECT_TRUE(s_Delivered[3].events.empty());
    // Moves sphere 0 behind the plane through the shared array, without setting the spheres again.
    spheres[2] = -5;
    Cull();
    ASSERT_EQ(s_Delivered.size(), 6u);
    EXPECT_TRUE(s_Delivered[4].events.empty());
    ASSERT_EQ(s_Delivered[5].events.size(), 1u) << "hidden now";
    EXPECT_EQ(s_Delivered[5].events[0].previousState, CullingGroup::kVisibleBit);
    // Camera 0 reaches neither group, not even the one whose target was never set.
    Cull(0);
    EXPECT_EQ(s_Delivered.size(), 6u);
    for (const DeliveredBatch& batch : s_Delivered)
        EXPECT_NE(batch.group, untargeted);
}

TEST_F(CullingGroupTest, SphereCountAndRemovalAreChecked)
{
    std::vector<float> spheres = {0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1};
    CullingGroup* group = MakeGroup(spheres);
    LogCapture log;
    group->SetBoundingSphereCount(4);
    EXPECT_EQ(log.Count("Bounding sphere count must be less or equal to the bounding sphere array."), 1);
    EXPECT_EQ(group->GetSphereCount(), 3);
    group->EraseSwapBack(3);
    group->EraseSwapBack(-1);
    EXPECT_EQ(log.Count("CullingGroup index is out of bounds"), 2);
    // Float 2 is the z of slot 0. The last sphere, with z = 3, is copied there, so erasing changes
    // the caller's array and the order of its spheres.
    group->EraseSwapBack(0);
    EXPECT_EQ(group->GetSphereCount(), 2);
    EXPECT_EQ(spheres[2], 3.0f) << "the last sphere took the erased slot";
    group->EraseSwapBack(1);
    EXPECT_EQ(group->GetSphereCount(), 1);
    EXPECT_EQ(spheres[2], 3.0f) << "erasing the last one only shrinks";
}

// Erasing moves the last sphere's state and sent state into the slot and only lowers the
// count: a count raised again finds the old last slot's states, so the same sphere there
// raises no event at the next cull.
TEST_F(CullingGroupTest, ARegrownSlotKeepsTheStatesErasingLeftThere)
{
    std::vector<float> spheres = {5, 0, 0, 1, 15, 0, 0, 1, 15, 0, 0, 1};
    CullingGroup* group = MakeGroup(spheres);
    group->SetTargetCamera(kTargetCamera);
    const float distances[] = {10, 20};
    group->SetBoundingDistances(distances, 2);
    Cull();
    ASSERT_EQ(group->GetDistance(2), 1);
    // Sphere 2 (t = 224, band 1) moves into slot 0, which held band 0 (t = 24). Had its states not
    // moved along, the next cull would report a band change there.
    group->EraseSwapBack(0);
    ASSERT_EQ(group->GetSphereCount(), 2);
    group->SetBoundingSphereCount(3);
    EXPECT_EQ(group->GetDistance(2), 1);
    EXPECT_TRUE(group->IsVisible(2));
    s_Delivered.clear();
    Cull();
    ASSERT_EQ(s_Delivered.size(), 2u);
    EXPECT_TRUE(s_Delivered[0].events.empty()) << "nothing became visible";
    EXPECT_TRUE(s_Delivered[1].events.empty()) << "no state changed";
}

TEST_F(CullingGroupTest, ADisposeOffTheMainThreadWaitsForTheNextCull)
{
    std::vector<float> spheres = {0, 0, 0, 1};
    // Made without MakeGroup, since TearDown would otherwise dispose it a second time.
    CullingGroup* group = CullingGroup::Init(nullptr);
    group->SetBoundingSpheres(spheres.data(), 1);
    std::thread finaliser([group] { CullingGroup::Dispose(group); });
    finaliser.join();
    EXPECT_EQ(GetCullingGroupManagerPtr()->GetGroupCount(), 1u) << "still registered while culls may read it";
    Cull();
    EXPECT_EQ(GetCullingGroupManagerPtr()->GetGroupCount(), 0u);
}

namespace
{
CullingGroup* s_DisposedByItsHandler = nullptr;
void DisposeOnFirstEvents(CullingGroup& group, const CullingGroupEvent* events, int32_t count)
{
    RecordCullingGroupEvents(group, events, count);
    if (&group == s_DisposedByItsHandler)
    {
        // Cleared before disposing, so that a further call for this group could not dispose it
        // again.
        s_DisposedByItsHandler = nullptr;
        CullingGroup::Dispose(&group);
    }
}
} // namespace

// A script that disposes its group from the group's own state handler: the group hears
// nothing more and goes once the events are out; the groups after it still get theirs.
TEST_F(CullingGroupTest, AGroupDisposedByItsOwnHandlerGoesAfterTheEvents)
{
    std::vector<float> spheres = {0, 0, 5, 1};
    CullingGroup* disposed = CullingGroup::Init(nullptr);
    disposed->SetBoundingSpheres(spheres.data(), 1);
    disposed->SetTargetCamera(kTargetCamera);
    CullingGroup* next = MakeGroup(spheres);
    next->SetTargetCamera(kTargetCamera);
    s_DisposedByItsHandler = disposed;
    SetCullingGroupEventSender(DisposeOnFirstEvents);
    Cull();
    SetCullingGroupEventSender(RecordCullingGroupEvents);
    // Delivery goes group by group: the disposed group gets its first batch but not its second,
    // then the next group gets both, making three.
    ASSERT_EQ(s_Delivered.size(), 3u);
    EXPECT_EQ(s_Delivered[0].group, disposed);
    EXPECT_EQ(s_Delivered[1].group, next);
    EXPECT_EQ(s_Delivered[2].group, next);
    EXPECT_EQ(GetCullingGroupManagerPtr()->GetGroupCount(), 1u);
}

TEST(CullingGroupBands, FourAtATimeEqualsThePlainLoop)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-50, 50), radius(0, 5);
    const float distances[] = {0, 5, 5, 12, 30, 49.5f};
    std::vector<float> thresholds;
    // Each squared distance is repeated four times, one copy per sphere compared at once: 5
    // becomes 25, 25, 25, 25. The count passed below is the 6 distances, not the 24 floats.
    for (float d : distances)
        for (int c = 0; c < 4; ++c)
            thresholds.push_back(d * d);
    // Covers no spheres, fewer than four, exactly four, and leftovers after full fours: 7 is 4 + 3
    // and 257 is 64 * 4 + 1.
    for (size_t count : {0u, 1u, 3u, 4u, 7u, 257u})
    {
        std::vector<float> spheres;
        for (size_t i = 0; i < count; ++i)
            spheres.insert(spheres.end(), {position(random), position(random), position(random), radius(random)});
        // Both start with the high bit set, which no band from 0 to 6 uses, so a difference in how
        // the two treat that bit also fails the comparison.
        std::vector<uint8_t> fast(count, 0x80), plain(count, 0x80);
        const Vector3f reference(1, 2, 3);
        CalculateCullingGroupBands(spheres.data(), count, reference, thresholds.data(), 6, fast.data());
        CalculateCullingGroupBandsScalar(spheres.data(), count, reference, thresholds.data(), 6, plain.data());
        EXPECT_EQ(fast, plain) << count;
    }
}

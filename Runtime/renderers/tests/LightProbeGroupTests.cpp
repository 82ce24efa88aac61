// The light probe group list and the barycentric weights the probe code uses.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/renderers/LightProbeGroup.h"
#include "Runtime/renderers/TextureElementData.h"
#include "Runtime/textures/TextureElementData.h"

namespace
{
// Checks the circular list that light probe groups join and leave, and the weights
// ComputeTriangleBarycentric gives. The walk starts behind the head link and ends on meeting the
// head again, so the order can be compared with a plain vector. The list is global: the group test
// needs it empty at the start and leaves it empty.
std::vector<LightProbeGroup*> ListedGroups()
{
    std::vector<LightProbeGroup*> groups;
    const LightProbeGroupLink& head = GetLightProbeGroupList();
    for (const LightProbeGroupLink* link = head.next; link != &head; link = link->next)
        groups.push_back(link->owner);
    return groups;
}

TEST(LightProbeGroupTest, GroupsJoinAtTheFrontOnce)
{
    EXPECT_TRUE(ListedGroups().empty());
    LightProbeGroup* first = NewTestObject<LightProbeGroup>();
    LightProbeGroup* second = NewTestObject<LightProbeGroup>();
    first->RemoveFromManager();
    first->AddToManager();
    second->AddToManager();
    EXPECT_EQ(ListedGroups(), (std::vector<LightProbeGroup*>{second, first}));
    // Adding a listed group moves it to the front and makes no second entry.
    first->AddToManager();
    EXPECT_EQ(ListedGroups(), (std::vector<LightProbeGroup*>{first, second}));
    first->RemoveFromManager();
    // Removing an unlisted group changes nothing.
    first->RemoveFromManager();
    EXPECT_EQ(ListedGroups(), (std::vector<LightProbeGroup*>{second}));
    DestroyObjectImmediate(second);
    EXPECT_TRUE(ListedGroups().empty());
    DestroyObjectImmediate(first);
}

TEST(BarycentricTest, WeightsOfCornersCentroidAndOutside)
{
    const Vector3f a(0, 0, 0), b(3, 0, 0), c(0, 3, 0);
    struct Case
    {
        Vector3f point;
        float weights[3];
    };
    // The weights sum to 1 and rebuild the point: (-3, 0, 0) is 2a - b, hence the negative weight
    // outside.
    const Case cases[] = {
        {a, {1, 0, 0}},
        {Vector3f(1, 1, 0), {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {Vector3f(1, 1, 5), {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {Vector3f(-3, 0, 0), {2, -1, 0}},
    };
    for (const Case& c2 : cases)
    {
        float out[3];
        ComputeTriangleBarycentric(out, a, b, c, c2.point);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c2.weights[i], 1e-6f) << i;
    }
    // A triangle facing along x drops x.
    float out[3];
    ComputeTriangleBarycentric(out, Vector3f(0, 0, 0), Vector3f(0, 3, 0), Vector3f(0, 0, 3), Vector3f(7, 1, 1));
    EXPECT_NEAR(out[0], 1.0f / 3, 1e-6f);
    // Neither start value is an expected result, so the call must write both.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    int32_t format = 0;
    GetTextureElementData(nullptr, 0, data, format);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(format, -1);
}
} // namespace

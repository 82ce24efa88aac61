// Tree instances in world space: placement, bounds, instance matrices and the bending
// of trees without SpeedTree wind.
#include "Modules/terrain/TreePlacement.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TreeInstance Instance(const Vector3f& position, float width, float height, float rotation)
{
    TreeInstance instance;
    instance.position = position;
    instance.widthScale = width;
    instance.heightScale = height;
    instance.rotation = rotation;
    return instance;
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f);
    EXPECT_NEAR(expected.y, actual.y, 1e-4f);
    EXPECT_NEAR(expected.z, actual.z, 1e-4f);
}

TEST(TreePlacementTest, InstancesArePlacedAndBoxedOnTheTerrain)
{
    const TreeInstance instance = Instance(Vector3f(0.5f, 0.25f, 1.0f), 2.0f, 3.0f, 0.0f);
    const Vector3f position = GetInstanceWorldPosition(instance, Vector3f(1000, 600, 500), Vector3f(-500, 0, 0));
    ExpectNear(Vector3f(0, 150, 500), position);

    PreparedTreePrototype prototype;
    prototype.m_Bounds = AABB(Vector3f(1, 2, 0), Vector3f(1, 2, 3));
    const AABB local = GetInstanceLocalBounds(instance, prototype);
    ExpectNear(Vector3f(2, 6, 0), local.m_Center);
    ExpectNear(Vector3f(2, 6, 6), local.m_Extent);
    const AABB box = GetInstanceBox(position, instance, prototype);
    // The prototype's centre offset is not added.
    ExpectNear(position, box.m_Center);
    ExpectNear(Vector3f(2, 6, 6), box.m_Extent);
}

// A half turn turns LODGroup trees only; the no-rotation form never turns; the scale
// is the prefab's times (width, height, width).
TEST(TreePlacementTest, OnlyLODGroupTreesTurnWithTheInstance)
{
    const TreeInstance instance = Instance(Vector3f(0, 0, 0), 2.0f, 3.0f, 3.14159265f);
    const Vector3f position(10, 0, 0);
    struct Case
    {
        int32_t kind;
        bool rotationForm;
        Vector3f localX;
    };
    for (const Case& c : {Case{2, true, Vector3f(-2, 0, 0)}, Case{1, true, Vector3f(2, 0, 0)}, Case{2, false, Vector3f(2, 0, 0)}})
    {
        SCOPED_TRACE(c.kind * 10 + c.rotationForm);
        PreparedTreePrototype prototype;
        prototype.m_Kind = c.kind;
        const Matrix4x4f m = c.rotationForm ? prototype.ComputeInstanceMatrix(position, instance) : prototype.ComputeInstanceMatrixNoRotation(position, instance);
        ExpectNear(position + c.localX, m.MultiplyPoint3(Vector3f(1, 0, 0)));
        ExpectNear(position + Vector3f(0, 3, 0), m.MultiplyPoint3(Vector3f(0, 1, 0)));
    }
}

void ExpectIdentityRotation(const Matrix4x4f& m)
{
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(Matrix4x4f::identity.m_Data[i], m.m_Data[i], 1e-6f) << i;
}

TEST(TreePlacementTest, BendingFollowsTheHorizontalWindAndSwaysWithTheTurbulence)
{
    const AABB box(Vector3f(3, 0, 7), Vector3f(1, 2, 1));
    // No zones: the identity and no wind.
    const TreeBending calm = ComputeTreeBending(box, 1.0f, 2.0f);
    ExpectIdentityRotation(calm.bend);
    EXPECT_EQ(0.0f, calm.wind.x + calm.wind.y + calm.wind.z + calm.wind.w);

    // A purely vertical wind does not bend; its turbulence still sways.
    const TreeBending vertical = ComputeTreeBendingForWind(box, Vector4f(0, 5, 0, 0), 1.0f, 2.0f);
    ExpectIdentityRotation(vertical.bend);
    const TreeBending swaying = ComputeTreeBendingForWind(box, Vector4f(0, 5, 0, 10), 1.0f, 2.0f);
    EXPECT_GT(std::fabs(swaying.bend.m_Data[6]) + std::fabs(swaying.bend.m_Data[1]), 1e-4f);

    // Wind along +x bends the top toward +x: about the axis (0, 0, -1) by 7° × strength × 2.
    const TreeBending bent = ComputeTreeBendingForWind(box, Vector4f(2, 0, 0, 0), 1.0f, 0.0f);
    const Vector3f top = bent.bend.MultiplyVector3(Vector3f(0, 1, 0));
    EXPECT_NEAR(std::sin(14.0f * 3.14159265f / 180.0f), top.x, 1e-5f);
    EXPECT_NEAR(std::cos(14.0f * 3.14159265f / 180.0f), top.y, 1e-5f);
    EXPECT_EQ(2.0f, bent.wind.x);
}
} // namespace

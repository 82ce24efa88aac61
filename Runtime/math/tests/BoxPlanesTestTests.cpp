#include "Runtime/math/BoxPlanesTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The six faces of the cube [-1, 1]^3, normals pointing in.
std::vector<Plane> UnitCubePlanes()
{
    return {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
}
} // namespace

TEST(BoxPlanesTest, BoxesInsideTouchingAndBehindThePlanes)
{
    const std::vector<Plane> planes = UnitCubePlanes();
    struct Case
    {
        AABB box;
        bool expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
        // Straddling one face, wholly outside another.
        {AABB(Vector3f(1.2f, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
        {AABB(Vector3f(0, 0, -3), Vector3f(0.5f, 0.5f, 0.5f)), false},
        // Touching the plane exactly (r + s = 0) is not a rejection.
        {AABB(Vector3f(1.5f, 0, 0), Vector3f(0.5f, 0, 0)), true},
        // Zero extent: the centre point.
        {AABB(Vector3f(1.0001f, 0, 0), Vector3f(0, 0, 0)), false},
        {AABB(Vector3f(0.9999f, 0, 0), Vector3f(0, 0, 0)), true},
        {AABB(Vector3f(nan, 0, 0), Vector3f(0, 0, 0)), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, TestBoxAgainstPlanes(planes.data(), int32_t(planes.size()), c.box)) << c.box.m_Center.x;
        // The order of the planes does not change the answer.
        std::vector<Plane> reversed(planes.rbegin(), planes.rend());
        EXPECT_EQ(c.expected, TestBoxAgainstPlanes(reversed.data(), int32_t(reversed.size()), c.box));
    }
    // No planes: every box passes, and the pointer is not read.
    EXPECT_TRUE(TestBoxAgainstPlanes(nullptr, 0, AABB(Vector3f(0, 0, -100), Vector3f(0, 0, 0))));
    EXPECT_TRUE(TestBoxAgainstPlanes(nullptr, -3, AABB(Vector3f(0, 0, -100), Vector3f(0, 0, 0))));
    // A NaN plane does not reject.
    const Plane nanPlane = {nan, 0, 0, -5};
    EXPECT_TRUE(TestBoxAgainstPlanes(&nanPlane, 1, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1))));
}

TEST(BoxPlanesTest, LongListsAreTestedInFull)
{
    // 40 planes that all pass, then one at the end that rejects.
    std::vector<Plane> planes(40, Plane{0, 1, 0, 10});
    planes.push_back(Plane{0, 0, 1, -10});
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(TestBoxAgainstPlanes(planes.data(), int32_t(planes.size()), box));
    EXPECT_TRUE(TestBoxAgainstPlanes(planes.data(), 40, box));
}

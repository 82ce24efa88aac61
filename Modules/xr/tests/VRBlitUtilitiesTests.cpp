// The eye-texture code's rectangle fitting and frustum angle scaling.
#include "Modules/xr/VRBlitUtilities.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(VRBlitUtilitiesTest, AspectFitLetterboxesTheDestinationOrCropsTheSource)
{
    struct Case
    {
        const char* what;
        Vector2f sourceSize;
        float sourceRect[4];
        Vector2f destinationSize;
        float destinationRect[4];
        // In these rows mode 1 shrinks the destination and leaves the source whole, while modes 0
        // and 2 crop the source and fill the destination.
        int32_t mode;
        float sourceMin[2], sourceMax[2], destinationMin[2], destinationMax[2];
    };
    // Worked for the last row: half of 200 by 100 is a square, and in a 160 by 90 window it covers
    // 90 / 160 = 0.5625 of the width. The rest is split evenly, so it runs from 0.4375 / 2 =
    // 0.21875 to 0.78125.
    const Case cases[] = {
        {"equal aspects: both unchanged", {100, 50}, {0, 0, 1, 1}, {200, 100}, {0, 0, 1, 1}, 0, {0, 0}, {1, 1}, {0, 0}, {1, 1}},
        {"2:1 into 1:1, mode 1: destination height halved", {200, 100}, {0, 0, 1, 1}, {100, 100}, {0, 0, 1, 1}, 1, {0, 0}, {1, 1},
            {0, 0.25f}, {1, 0.75f}},
        {"2:1 into 1:1, mode 0: source width halved", {200, 100}, {0, 0, 1, 1}, {100, 100}, {0, 0, 1, 1}, 0, {0.25f, 0}, {0.75f, 1},
            {0, 0}, {1, 1}},
        {"1:2 into 1:1, mode 1: destination width halved", {100, 200}, {0, 0, 1, 1}, {100, 100}, {0, 0, 1, 1}, 1, {0, 0}, {1, 1},
            {0.25f, 0}, {0.75f, 1}},
        {"1:2 into 1:1, mode 2: source height halved", {100, 200}, {0, 0, 1, 1}, {100, 100}, {0, 0, 1, 1}, 2, {0, 0.25f}, {1, 0.75f},
            {0, 0}, {1, 1}},
        // The left half of a double-wide 2:1 texture is 1:1 and shown in a 16:9 window.
        {"a sub-rectangle keeps its own centre", {200, 100}, {0, 0, 0.5f, 1}, {160, 90}, {0, 0, 1, 1}, 1, {0, 0}, {0.5f, 1},
            {0.21875f, 0}, {0.78125f, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Vector2f sourceMin, sourceMax, destinationMin, destinationMax;
        VRComputeAspectFitRects(c.sourceSize, c.sourceRect, c.destinationSize, c.destinationRect, c.mode, sourceMin, sourceMax,
            destinationMin, destinationMax);
        EXPECT_FLOAT_EQ(c.sourceMin[0], sourceMin.x);
        EXPECT_FLOAT_EQ(c.sourceMin[1], sourceMin.y);
        EXPECT_FLOAT_EQ(c.sourceMax[0], sourceMax.x);
        EXPECT_FLOAT_EQ(c.sourceMax[1], sourceMax.y);
        EXPECT_FLOAT_EQ(c.destinationMin[0], destinationMin.x);
        EXPECT_FLOAT_EQ(c.destinationMin[1], destinationMin.y);
        EXPECT_FLOAT_EQ(c.destinationMax[0], destinationMax.x);
        EXPECT_FLOAT_EQ(c.destinationMax[1], destinationMax.y);
    }
}

TEST(VRBlitUtilitiesTest, FrustumAnglesScaleByTheFactorAtTheSameNearDistance)
{
    const float nearDistance = 0.3f;
    // Lopsided on purpose, so scaling the width as a whole would fail. The widest edge is at about
    // 56.3 degrees, and 1.25 times that is 70.4, still below the 90 where the tangent has no
    // value.
    const float original[4] = {-0.3f, 0.3f, -0.15f, 0.45f};
    for (const float factor : {1.0f, 0.5f, 1.25f, 0.0f})
    {
        SCOPED_TRACE(factor);
        // A new copy for each factor, because the edges are scaled in place.
        float edges[4] = {original[0], original[1], original[2], original[3]};
        VRScaleFrustumFov(edges, nearDistance, factor);
        for (int i = 0; i < 4; ++i)
        {
            // The angle of each edge seen from the eye is scaled, its side kept.
            const float angle = std::atan2(original[i], nearDistance);
            EXPECT_NEAR(factor * angle, std::atan2(edges[i], nearDistance), 1e-6f) << i;
        }
    }
    // A 90-degree frustum (edges at +-near) halved becomes 45 degrees wide.
    float square[4] = {-nearDistance, nearDistance, -nearDistance, nearDistance};
    VRScaleFrustumFov(square, nearDistance, 0.5f);
    // Each side is at 45 degrees, halved to 22.5 or pi / 8, so the edge moves from 0.3 to about
    // 0.124. Halving the edge itself would give 0.15.
    EXPECT_NEAR(nearDistance * std::tan(3.14159265f / 8.0f), square[1], 1e-6f);
}
} // namespace

// What the game window shows of the eyes: the eye rectangles the mirror takes (the back
// end's crop, the double-wide halves) and the copies each mirror mode makes.
#include "Modules/xr/EyeTextureManager.h"
#include "Modules/xr/VRDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Checks, by tables of cases, the two calculations behind the mirror view.
// VRComputeMirrorViewports turns the crop, eye viewport and layout into one source rectangle per
// eye, and PlanMirrorBlits turns such rectangles, a mode and the sizes into at most two copies.
// The tests feed each function directly, with no device or textures, so a failure points to one
// calculation. Results are compared with a small tolerance because the fractions are products of
// rounded floats.
void ExpectRect(const Rectf& actual, const float expected[4])
{
    EXPECT_NEAR(actual.x, expected[0], 1e-6f);
    EXPECT_NEAR(actual.y, expected[1], 1e-6f);
    EXPECT_NEAR(actual.width, expected[2], 1e-6f);
    EXPECT_NEAR(actual.height, expected[3], 1e-6f);
}

void ExpectCorner(const Vector2f& actual, const float expected[2])
{
    EXPECT_NEAR(actual.x, expected[0], 1e-6f);
    EXPECT_NEAR(actual.y, expected[1], 1e-6f);
}

// The crop applies within the eye viewport, and double-wide then halves x and width and moves the
// right eye by 0.5. With the crop at 0.15 and 0.7 wide, the left eye starts at 0.075, the right at
// 0.575, and both are 0.35 wide. Uncropped, a viewport at x 0.2 and 0.8 wide gives 0.1 and 0.6,
// each 0.4 wide.
TEST(MirrorViewTest, TheEyeRectanglesFollowTheCropAndTheLayout)
{
    struct Case
    {
        const char* what;
        bool crop;
        Rectf eye;
        uint32_t layout;
        // Halves the rectangles even when the eyes have separate textures.
        bool sideBySide;
        float left[4], right[4];
    };
    // The mock headset's crop rectangle.
    const Case cases[] = {
        {"crop, separate textures: the same part of each eye", true, {0, 0, 1, 1}, kEyeTextureSeparate, false,
            {0.15f, 0.15f, 0.7f, 0.7f}, {0.15f, 0.15f, 0.7f, 0.7f}},
        {"crop, double-wide: the part of each half", true, {0, 0, 1, 1}, kEyeTextureDoubleWide, false,
            {0.075f, 0.15f, 0.35f, 0.7f}, {0.575f, 0.15f, 0.35f, 0.7f}},
        {"crop of a scaled viewport", true, {0, 0, 0.5f, 0.5f}, kEyeTextureSeparate, false, {0.075f, 0.075f, 0.35f, 0.35f},
            {0.075f, 0.075f, 0.35f, 0.35f}},
        {"no crop, separate textures: the whole eye viewport", false, {0, 0, 1, 1}, kEyeTextureSeparate, false, {0, 0, 1, 1},
            {0, 0, 1, 1}},
        {"no crop, double-wide: the halves", false, {0.2f, 0, 0.8f, 1}, kEyeTextureDoubleWide, false, {0.1f, 0, 0.4f, 1},
            {0.6f, 0, 0.4f, 1}},
        {"no crop, eyes side by side in the window: the halves", false, {0, 0, 1, 1}, kEyeTextureSeparate, true,
            {0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VRDeviceBackendRecord record{};
        record.mirrorUsesCropRect = c.crop ? 1 : 0;
        // Filled in for every case, so the cases without a crop show that the flag decides and not
        // the rectangle's contents.
        const float crop[4] = {0.15f, 0.15f, 0.7f, 0.7f};
        std::copy(crop, crop + 4, record.mirrorCropRect);
        Rectf left, right;
        VRComputeMirrorViewports(record, c.eye, c.layout, c.sideBySide, left, right);
        ExpectRect(left, c.left);
        ExpectRect(right, c.right);
    }
}

TEST(MirrorViewTest, EachModeCopiesItsEyesIntoTheirPlaces)
{
    // An expected copy: which texture (slot), which slice of it, and the opposite corners of the
    // source and destination areas as fractions of their full sizes.
    struct Blit
    {
        int32_t slot, slice;
        float sourceMin[2], sourceMax[2], destinationMin[2], destinationMax[2];
    };
    struct Case
    {
        const char* what;
        uint32_t layout;
        int32_t mode;
        bool letterbox;
        // The source size is that of the whole texture: a double-wide 400x100 holds two eyes of
        // 200x100.
        Vector2f sourceSize, destinationSize;
        Rectf left, right;
        // Only this many entries of blits are compared; the rest stay zero.
        int32_t count;
        Blit blits[2];
    };
    const Rectf whole{0, 0, 1, 1};
    const Rectf leftHalf{0, 0, 0.5f, 1}, rightHalf{0.5f, 0, 0.5f, 1};
    // In mode 3 each eye gets half the window, here 100x200. Letterboxed, a 200x100 eye shrinks to
    // 100x50, a quarter of the height, and is centred from 0.375 to 0.625. Cropped, a 100x100 eye
    // keeps only half its width, from 0.25 to 0.75. The right eye is found by slot 1 with separate
    // textures, by slice 1 in an array, and by its source x in double-wide.
    const Case cases[] = {
        // Two 2:1 eyes in a square window: each keeps its aspect with bands above and below.
        {"mode 3, double-wide, letterbox", kEyeTextureDoubleWide, 3, true, {400, 100}, {200, 200}, leftHalf, rightHalf, 2,
            {{0, 0, {0, 0}, {0.5f, 1}, {0, 0.375f}, {0.5f, 0.625f}}, {0, 0, {0.5f, 0}, {1, 1}, {0.5f, 0.375f}, {1, 0.625f}}}},
        // Square eyes in halves twice as tall as wide: the middle of each eye fills its half.
        {"mode 3, separate, cropped", kEyeTextureSeparate, 3, false, {100, 100}, {200, 200}, whole, whole, 2,
            {{0, 0, {0.25f, 0}, {0.75f, 1}, {0, 0}, {0.5f, 1}}, {1, 0, {0.25f, 0}, {0.75f, 1}, {0.5f, 0}, {1, 1}}}},
        {"mode 3, array: one texture, the right eye from slice 1", kEyeTextureArray, 3, false, {100, 100}, {200, 200}, whole,
            whole, 2, {{0, 0, {0.25f, 0}, {0.75f, 1}, {0, 0}, {0.5f, 1}}, {0, 1, {0.25f, 0}, {0.75f, 1}, {0.5f, 0}, {1, 1}}}},
        {"mode 1: the left eye over the whole window", kEyeTextureSeparate, 1, false, {100, 100}, {100, 100}, whole, whole, 1,
            {{0, 0, {0, 0}, {1, 1}, {0, 0}, {1, 1}}}},
        {"mode 2, separate: the right texture", kEyeTextureSeparate, 2, false, {100, 100}, {100, 100}, whole, whole, 1,
            {{1, 0, {0, 0}, {1, 1}, {0, 0}, {1, 1}}}},
        {"mode 2, array: slice 1", kEyeTextureArray, 2, false, {100, 100}, {100, 100}, whole, whole, 1,
            {{0, 1, {0, 0}, {1, 1}, {0, 0}, {1, 1}}}},
        {"mode 2, double-wide: the right half", kEyeTextureDoubleWide, 2, false, {400, 100}, {200, 100}, leftHalf, rightHalf, 1,
            {{0, 0, {0.5f, 0}, {1, 1}, {0, 0}, {1, 1}}}},
        {"no layout: nothing", kEyeTextureNone, 3, false, {100, 100}, {100, 100}, whole, whole, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two entries are enough, as a plan has at most one copy per eye.
        VRMirrorBlit blits[2];
        const int32_t count = PlanMirrorBlits(c.layout, c.mode, c.letterbox, c.sourceSize, c.destinationSize, c.left, c.right, blits);
        // Stops the test on a wrong count, so the loop does not compare entries that the plan did
        // not fill.
        ASSERT_EQ(count, c.count);
        for (int32_t i = 0; i < count; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(blits[i].slot, c.blits[i].slot);
            EXPECT_EQ(blits[i].sourceSlice, c.blits[i].slice);
            ExpectCorner(blits[i].sourceMin, c.blits[i].sourceMin);
            ExpectCorner(blits[i].sourceMax, c.blits[i].sourceMax);
            ExpectCorner(blits[i].destinationMin, c.blits[i].destinationMin);
            ExpectCorner(blits[i].destinationMax, c.blits[i].destinationMax);
        }
    }
}
} // namespace

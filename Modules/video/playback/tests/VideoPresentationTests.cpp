#include "Modules/video/playback/VideoPresentation.h"

#include "Modules/video/playback/VideoPlayer.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <gtest/gtest.h>

#include <array>

TEST(VideoPresentation, PictureRectangleFollowsTheFitMode)
{
    struct Case
    {
        int32_t mode;
        float w, h, W, H, s;
        VideoPictureRect expected;
    };
    // A 1920 x 1080 picture into a 1024 x 1024 target unless stated.
    const Case cases[] = {
        // No scaling: the picture's own pixels, centred (larger than the target here).
        {kVideoAspectNoScaling, 1920, 1080, 1024, 1024, 0, {-0.4375f, -0.02734375f, 1.875f, 1.0546875f}},
        // Fit vertically: the full height, the width cropped on both sides.
        {kVideoAspectFitVertically, 1920, 1080, 1024, 1024, 0, {-0.3888889f, 0.0f, 1.7777778f, 1.0f}},
        // Fit horizontally: the full width, bands above and below.
        {kVideoAspectFitHorizontally, 1920, 1080, 1024, 1024, 0, {0.0f, 0.21875f, 1.0f, 0.5625f}},
        // Fit inside of a wider picture fits horizontally, fit outside vertically.
        {kVideoAspectFitInside, 1920, 1080, 1024, 1024, 0, {0.0f, 0.21875f, 1.0f, 0.5625f}},
        {kVideoAspectFitOutside, 1920, 1080, 1024, 1024, 0, {-0.3888889f, 0.0f, 1.7777778f, 1.0f}},
        // A taller picture: fit inside turns vertical, fit outside horizontal.
        {kVideoAspectFitInside, 512, 1024, 1024, 1024, 0, {0.25f, 0.0f, 0.5f, 1.0f}},
        {kVideoAspectFitOutside, 512, 1024, 1024, 1024, 0, {0.0f, -0.5f, 1.0f, 2.0f}},
        // The same aspect as the target fits inside vertically, outside vertically too.
        {kVideoAspectFitInside, 640, 480, 320, 240, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
        {kVideoAspectFitOutside, 640, 480, 320, 240, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
        {kVideoAspectStretch, 1920, 1080, 1024, 1024, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
        // An eye's stereo shift: widened by |s|, moved left only for a negative shift.
        {kVideoAspectStretch, 1920, 1080, 1024, 1024, -0.25f, {-0.25f, 0.0f, 1.25f, 1.0f}},
        {kVideoAspectStretch, 1920, 1080, 1024, 1024, 0.25f, {0.0f, 0.0f, 1.25f, 1.0f}},
        {kVideoAspectFitVertically, 1024, 1024, 1024, 1024, 0.5f, {0.25f, 0.0f, 1.0f, 1.0f}},
        {kVideoAspectFitHorizontally, 1024, 512, 1024, 1024, -0.5f, {-0.5f, 0.125f, 1.5f, 0.75f}},
        // An unknown mode draws nothing.
        {6, 1920, 1080, 1024, 1024, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
        {-1, 1920, 1080, 1024, 1024, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& test : cases)
    {
        const VideoPictureRect rect = ComputeVideoPictureRect(test.mode, test.w, test.h, test.W, test.H, test.s);
        SCOPED_TRACE(::testing::Message() << "mode " << test.mode << " " << test.w << "x" << test.h << " into " << test.W << "x" << test.H
                                          << " shift " << test.s);
        EXPECT_NEAR(rect.offsetX, test.expected.offsetX, 1e-5f);
        EXPECT_NEAR(rect.offsetY, test.expected.offsetY, 1e-5f);
        EXPECT_NEAR(rect.scaleX, test.expected.scaleX, 1e-5f);
        EXPECT_NEAR(rect.scaleY, test.expected.scaleY, 1e-5f);
    }
}

TEST(VideoPresentation, ThePixelAspectRatioWidensThePictureExceptInARenderTexture)
{
    const struct
    {
        int32_t renderMode;
        uint32_t numerator;
        uint32_t denominator;
        float width;
    } kCases[] = {
        {0, 2, 1, 128.0f}, {1, 4, 3, 64.0f * 4.0f / 3.0f}, {3, 2, 1, 128.0f}, {0, 1, 1, 64.0f},
        // A render texture takes the picture's pixels; no denominator, no ratio.
        {2, 2, 1, 64.0f}, {0, 2, 0, 64.0f},
    };
    for (const auto& row : kCases)
        EXPECT_FLOAT_EQ(row.width, VideoPictureWidth(row.renderMode, 64.0f, row.numerator, row.denominator))
            << row.renderMode << " " << row.numerator << "/" << row.denominator;
}

TEST(VideoPresentation, ProjectionPutsTheUnitQuadOnTheRectangle)
{
    const VideoPictureRect rects[] = {{0.0f, 0.21875f, 1.0f, 0.5625f}, {-0.3888889f, 0.0f, 1.7777778f, 1.0f}, {0.25f, 0.125f, 0.5f, 0.75f}};
    for (const VideoPictureRect& rect : rects)
    {
        float m[16];
        ASSERT_TRUE(VideoPictureProjection(rect, m));
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& corner : corners)
        {
            // Column-major: clip = M * (x, y, z, 1); target units are (clip + 1) / 2.
            const float x = m[0] * corner[0] + m[4] * corner[1] + m[12];
            const float y = m[1] * corner[0] + m[5] * corner[1] + m[13];
            EXPECT_NEAR((x + 1.0f) / 2.0f, rect.offsetX + corner[0] * rect.scaleX, 1e-5f);
            EXPECT_NEAR((y + 1.0f) / 2.0f, rect.offsetY + corner[1] * rect.scaleY, 1e-5f);
        }
        // The far plane's depth (-100) and the near plane's (0.999999) both stay inside.
        for (float z : {-100.0f, 0.99999899f, 0.0f})
        {
            const float depth = m[10] * z + m[14];
            EXPECT_GE(depth, -1.0f - 1e-5f) << z;
            EXPECT_LE(depth, 1.0f + 1e-5f) << z;
        }
    }
    // An unknown fit mode's empty rectangle makes no projection (no division by zero).
    float untouched[16] = {7.0f};
    EXPECT_FALSE(VideoPictureProjection(ComputeVideoPictureRect(9, 64, 48, 64, 48, 0), untouched));
    EXPECT_EQ(untouched[0], 7.0f);
}

// Each eye's shift is where its projection puts the view-space point (0, 0, 1): none
// for a centred frustum, opposite for two eyes' off-centre frusta, the translation of
// an orthographic projection, and none when the point's w vanishes.
TEST(VideoPresentation, StereoShiftOfAnEyesProjection)
{
    // Column-major frustum of left, right (bottom -1, top 1, near 1, far 100).
    const auto frustum = [](float left, float right) {
        std::array<float, 16> m{};
        m[0] = 2.0f / (right - left);
        m[8] = (right + left) / (right - left);
        m[5] = 1.0f;
        m[10] = -101.0f / 99.0f;
        m[11] = -1.0f;
        m[14] = -200.0f / 99.0f;
        return m;
    };
    std::array<float, 16> orthographic{};
    orthographic[0] = orthographic[5] = orthographic[15] = 1.0f;
    orthographic[10] = -1.0f;
    orthographic[12] = 0.3f;
    std::array<float, 16> vanishing = frustum(-1.0f, 1.0f);
    vanishing[11] = 0.0f;
    vanishing[8] = 0.5f;
    struct Case
    {
        std::array<float, 16> projection;
        float shift;
    };
    const Case cases[] = {
        {frustum(-1.0f, 1.0f), 0.0f},
        {frustum(-0.8f, 1.2f), -0.2f},
        {frustum(-1.2f, 0.8f), 0.2f},
        {orthographic, 0.3f},
        {vanishing, 0.0f},
    };
    for (const Case& test : cases)
        EXPECT_NEAR(VideoStereoShift(test.projection.data()), test.shift, 1e-6f) << test.projection[8];
    // A shifted eye moves the fitted picture by half its shift.
    const VideoPictureRect centred = ComputeVideoPictureRect(0, 32, 24, 64, 48, 0.0f);
    const VideoPictureRect shifted = ComputeVideoPictureRect(0, 32, 24, 64, 48, VideoStereoShift(frustum(-1.2f, 0.8f).data()));
    EXPECT_NEAR(shifted.offsetX - centred.offsetX, 0.1f, 1e-6f);
}

TEST(VideoPresentation, CubeLayoutFromThePictureShape)
{
    struct Case
    {
        float width, height;
        VideoCubeLayout layout;
    };
    const Case cases[] = {
        {4096, 3072, kVideoCubeHorizontalCross},
        {1024, 1024, kVideoCubeHorizontalCross},
        {3072, 4096, kVideoCubeVerticalCross},
        {1024, 6144, kVideoCubeVerticalStrip},
        {6144, 1024, kVideoCubeHorizontalStrip},
        // Six squares in a row start the strips; 11/3 lies on the limit.
        {11, 3, kVideoCubeHorizontalStrip},
        {10, 3, kVideoCubeHorizontalCross},
        {1, 3, kVideoCubeVerticalStrip},
        {12, 24, kVideoCubeVerticalCross},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ChooseVideoCubeLayout(test.width / test.height), test.layout) << test.width << "x" << test.height;
}

TEST(VideoPresentation, CubeFacesTakeTheirCellsOfTheGrid)
{
    struct Case
    {
        VideoCubeLayout layout;
        int32_t face;
        VideoCubeFaceCell cell;
    };
    const Case cases[] = {
        // The horizontal cross: +x right of the centre, -z at the far right.
        {kVideoCubeHorizontalCross, 0, {0.5f, 1.0f / 3.0f, 0.75f, 2.0f / 3.0f, {0, 1, 1, 0}}},
        {kVideoCubeHorizontalCross, 5, {0.75f, 1.0f / 3.0f, 1.0f, 2.0f / 3.0f, {0, 1, 1, 0}}},
        {kVideoCubeHorizontalCross, 2, {0.25f, 2.0f / 3.0f, 0.5f, 1.0f, {0, 1, 1, 0}}},
        // The vertical cross's -z in the first row, sampled unturned.
        {kVideoCubeVerticalCross, 5, {1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 0.25f, {1, 0, 0, 1}}},
        {kVideoCubeVerticalCross, 2, {1.0f / 3.0f, 0.75f, 2.0f / 3.0f, 1.0f, {0, 1, 1, 0}}},
        // Strips: one after another, the vertical one from the top down.
        {kVideoCubeHorizontalStrip, 3, {0.5f, 0.0f, 4.0f / 6.0f, 1.0f, {0, 1, 1, 0}}},
        {kVideoCubeVerticalStrip, 0, {0.0f, 5.0f / 6.0f, 1.0f, 1.0f, {0, 1, 1, 0}}},
        {kVideoCubeVerticalStrip, 5, {0.0f, 0.0f, 1.0f, 1.0f / 6.0f, {0, 1, 1, 0}}},
    };
    for (const Case& test : cases)
    {
        const VideoCubeFaceCell cell = GetVideoCubeFaceCell(test.layout, test.face);
        SCOPED_TRACE(::testing::Message() << "layout " << test.layout << " face " << test.face);
        EXPECT_FLOAT_EQ(cell.uMin, test.cell.uMin);
        EXPECT_FLOAT_EQ(cell.vMin, test.cell.vMin);
        EXPECT_FLOAT_EQ(cell.uMax, test.cell.uMax);
        EXPECT_FLOAT_EQ(cell.vMax, test.cell.vMax);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(cell.orientation[i], test.cell.orientation[i]) << i;
    }
}

TEST(VideoPresentation, PlayerRegistersWithItsCameraAtTheRenderModesStage)
{
    GameObject* object = CreateGameObjectWithComponents("video", "Transform", "Camera", "VideoPlayer", nullptr);
    GameObject* other = CreateGameObjectWithComponents("other", "Transform", "Camera", nullptr);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(other, nullptr);
    Camera* camera = object->QueryComponent<Camera>();
    Camera* otherCamera = other->QueryComponent<Camera>();
    VideoPlayer* player = object->QueryComponent<VideoPlayer>();
    player->ResetWithContext();
    const size_t baseline = camera->GetRenderCallbackCount();

    struct Case
    {
        int32_t mode;
        float alpha;
        int32_t stage;
    };
    // Near plane: half transparent at the later stage even for an opaque picture.
    const Case cases[] = {
        {kVideoRenderCameraFarPlane, 1.0f, 0},
        {kVideoRenderCameraNearPlane, 0.5f, 2},
        {kVideoRenderCameraNearPlane, 1.0f, 1},
        {kVideoRenderCameraFarPlane, 0.5f, 0},
        {kVideoRenderRenderTexture, 1.0f, 3},
        {kVideoRenderMaterialOverride, 1.0f, 3},
        {kVideoRenderCameraNearPlane, 1.0f, 1},
    };
    for (const Case& test : cases)
    {
        player->SetTargetCameraAlpha(test.alpha);
        player->SetRenderMode(test.mode);
        SCOPED_TRACE(::testing::Message() << "mode " << test.mode << " alpha " << test.alpha);
        EXPECT_EQ(player->GetRegisteredCameraStage(), test.stage);
        EXPECT_EQ(player->GetRegisteredCameraID(), test.stage != 3 ? camera->GetInstanceID() : 0);
        // Exactly one callback at a time, none once the mode leaves the cameras.
        EXPECT_EQ(camera->GetRenderCallbackCount(), baseline + (test.stage != 3 ? 1u : 0u));
    }

    // Another camera takes the callback over; the first keeps none.
    player->SetTargetCamera(otherCamera->GetInstanceID());
    EXPECT_EQ(player->GetRegisteredCameraID(), otherCamera->GetInstanceID());
    EXPECT_EQ(player->GetRegisteredCameraStage(), 1);
    EXPECT_EQ(camera->GetRenderCallbackCount(), baseline);
    EXPECT_EQ(otherCamera->GetRenderCallbackCount(), baseline + 1);
    // No camera: nothing registered.
    player->SetTargetCamera(0);
    EXPECT_EQ(player->GetRegisteredCameraStage(), 3);
    EXPECT_EQ(otherCamera->GetRenderCallbackCount(), baseline);

    // A dying player leaves no callback behind on its camera.
    player->SetTargetCamera(otherCamera->GetInstanceID());
    EXPECT_EQ(otherCamera->GetRenderCallbackCount(), baseline + 1);
    DestroyObjectImmediate(object);
    EXPECT_EQ(otherCamera->GetRenderCallbackCount(), baseline);
    DestroyObjectImmediate(other);
}

TEST(VideoPresentation, AudioTrackSettings)
{
    GameObject* object = CreateGameObjectWithComponents("video", "Transform", "VideoPlayer", nullptr);
    ASSERT_NE(object, nullptr);
    VideoPlayer* player = object->QueryComponent<VideoPlayer>();
    player->ResetWithContext();
    // A clip source's count follows the clip: a script's count is not taken.
    player->SetControlledAudioTrackCountFromScript(3);
    EXPECT_EQ(player->GetControlledAudioTrackCount(), 1);
    player->SetDataSource(1);
    player->SetControlledAudioTrackCountFromScript(3);
    EXPECT_EQ(player->GetControlledAudioTrackCount(), 3);
    EXPECT_EQ(player->GetAudioTrackArraySize(), 3u);
    player->SetControlledAudioTrackCountFromScript(200);
    EXPECT_EQ(player->GetControlledAudioTrackCount(), 64);
    player->SetControlledAudioTrackCountFromScript(3);

    // One source serves one track: given to track 2 it leaves track 0.
    player->SetTargetAudioSource(0, 1234);
    player->SetTargetAudioSource(1, 77);
    player->SetTargetAudioSource(2, 1234);
    EXPECT_EQ(player->GetTargetAudioSource(0), 0);
    EXPECT_EQ(player->GetTargetAudioSource(1), 77);
    EXPECT_EQ(player->GetTargetAudioSource(2), 1234);
    // Past the end the list grows; reading past it gives none.
    player->SetTargetAudioSource(5, 77);
    EXPECT_EQ(player->GetTargetAudioSource(5), 77);
    EXPECT_EQ(player->GetTargetAudioSource(1), 0);
    EXPECT_EQ(player->GetTargetAudioSource(9), 0);

    // Enable, volume and mute ignore tracks out of range.
    player->EnableAudioTrack(1, false);
    player->EnableAudioTrack(40, true);
    EXPECT_TRUE(player->IsAudioTrackEnabled(0));
    EXPECT_FALSE(player->IsAudioTrackEnabled(1));
    EXPECT_FALSE(player->IsAudioTrackEnabled(40));
    player->SetDirectAudioVolume(2, 0.25f);
    player->SetDirectAudioVolume(40, 0.5f);
    EXPECT_FLOAT_EQ(player->GetDirectAudioVolume(2), 0.25f);
    EXPECT_FLOAT_EQ(player->GetDirectAudioVolume(0), 1.0f);
    EXPECT_FLOAT_EQ(player->GetDirectAudioVolume(40), 0.0f);
    player->SetDirectAudioMute(0, true);
    EXPECT_FALSE(player->GetDirectAudioMute(0));
    // Without playback or clip, no tracks are known.
    EXPECT_EQ(player->GetAudioTrackCount(), 0);
    EXPECT_EQ(player->GetAudioChannelCount(0), 0);
    EXPECT_STREQ(player->GetAudioLanguageCode(0).c_str(), "");
    DestroyObjectImmediate(object);
}

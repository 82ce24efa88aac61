#include "Modules/xr/VREyeBlit.h"

#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureHooks.h"

#include <gtest/gtest.h>

// Without a source the copy still draws its material's quad into the destination, with
// nothing bound as "_MainTex": it neither skips the draw nor copies the current target
// instead.
TEST_F(BlitTest, AnEyeCopyWithoutASourceDrawsTheMaterialIntoTheTarget)
{
    RenderTexture* target = MakeTarget(32, 8);
    device->draws.clear();
    device->grabs.clear();
    VRBlitTexture(nullptr, Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), target, Vector2f(0.0f, 0.0f), Vector2f(0.5f, 1.0f), 0, 0, false,
        kBlitMaterialCopy);
    EXPECT_TRUE(device->grabs.empty()) << "the current target was copied instead";
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(target->GetColorSurface(), device->draws[0].target);
    EXPECT_EQ(0u, device->draws[0].textures.count("_MainTex"));
}

// A copy into a both-eyes texture (one eye's half of a double-wide device texture) is
// one draw into its rectangle: the device is not switched to single-pass stereo, which
// would draw it again per eye into halves of that rectangle.
TEST_F(BlitTest, AnEyeCopyIntoABothEyesTargetIsOnePlainDraw)
{
    RenderTexture* eye = MakeTarget(16, 8);
    eye->SetVRUsage(1);
    RenderTexture* bothEyes = MakeTarget(32, 8);
    bothEyes->SetVRUsage(2);
    device->draws.clear();
    VRBlitTexture(eye, Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), bothEyes, Vector2f(0.5f, 0.0f), Vector2f(1.0f, 1.0f), 0, 0, false,
        kBlitMaterialCopy);
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(0, device->draws[0].stereoMode);
    EXPECT_EQ(0, device->GetSinglePassStereo()) << "the mode does not stay for what renders next";
}

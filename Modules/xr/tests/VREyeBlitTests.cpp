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

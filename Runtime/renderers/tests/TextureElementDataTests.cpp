// The CPU element data of each texture class the copies read.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/textures/TextureElementData.h"

namespace
{
// RGBA32, 4 x 4: 64 bytes a slice.
constexpr int32_t kElementFormat = 4;

TEST(TextureElementDataTest, EachClassGivesItsElementOrNothing)
{
    // The cap changes only allow or raise, so a device with larger limits keeps them. At least 8
    // slices covers the array's 3, and at least 64 texels covers the volume's depth of 8.
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    caps.has2DArrayTextures = true;
    caps.has3DTextures = true;
    caps.maxTextureArraySlices = std::max(caps.maxTextureArraySlices, 8);
    caps.maxTextureSize = std::max(caps.maxTextureSize, 64);
    uint8_t* data = nullptr;
    int32_t format = 0;

    Texture2DArray* array = NewTestObject<Texture2DArray>();
    ASSERT_TRUE(array->InitTexture(4, 4, 3, kElementFormat, false));
    GetTextureElementData(array, 2, data, format);
    // Element 2 starts two whole slices in: 4 x 4 texels of 4 bytes make 64 a slice, so the
    // pointer lies 128 bytes past the pixel data.
    EXPECT_EQ(data, array->GetPixelData() + 2 * array->GetSliceDataSize());
    EXPECT_EQ(array->GetSliceDataSize(), 64u);
    EXPECT_EQ(format, kElementFormat);

    Texture3D* volume = NewTestObject<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(4, 4, 8, kElementFormat, false));
    // A volume is a single element here, so the index doesn't move the pointer: 5 gives the same
    // address as 0.
    uint8_t* first = nullptr;
    GetTextureElementData(volume, 0, first, format);
    GetTextureElementData(volume, 5, data, format);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(data, first);
    EXPECT_EQ(format, kElementFormat);

    // A 2D texture that keeps no pixels: no data, still its format.
    Texture2D* flat = NewTestObject<Texture2D>();
    // A non-null start value proves that the call itself writes null and doesn't just leave the
    // argument alone.
    data = reinterpret_cast<uint8_t*>(1);
    GetTextureElementData(flat, 0, data, format);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(format, flat->GetTextureFormat());

    RenderTexture* target = NewTestObject<RenderTexture>();
    // For a render texture the format is overwritten too: it still holds the 2D texture's format
    // before the call and must come back as -1.
    data = reinterpret_cast<uint8_t*>(1);
    GetTextureElementData(target, 0, data, format);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(format, -1);

    DestroyObjectImmediate(target);
    DestroyObjectImmediate(flat);
    DestroyObjectImmediate(volume);
    DestroyObjectImmediate(array);
    caps = saved;
}
} // namespace

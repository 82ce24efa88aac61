// The texture records a render loop captures before its jobs start, and their binding.

#include "Runtime/cameras/TextureInfo.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/shaders/TextureDecodeValues.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Adds nothing to GameObjectTest; it gives the test below that fixture's set-up under a suite name
// of its own.
class TextureInfoTest : public GameObjectTest
{
};

// The pointer leads into the sheet's own value bytes, so read it before the sheet is changed or
// destroyed. Null means that the sheet holds no vector under that name.
const float* TextureInfoSheetVector(const ShaderPropertySheet& sheet, const char* name)
{
    const int32_t index = sheet.FindProperty(FastPropertyName(name).index, kShaderPropVector);
    return index < 0 ? nullptr : reinterpret_cast<const float*>(sheet.GetValueBytes() + ShaderPropOffset(sheet.GetDescriptor(index)));
}
} // namespace

TEST_F(TextureInfoTest, ACapturedTextureBindsItsIdSizeAndDecodeValuesAndNoneBindsNothing)
{
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(256, 128, 4));
    // Set before the capture, because the expected decode values below are computed for the same
    // mode 2.
    texture->SetUsageModeNoApply(2);
    TextureInfo info;
    CaptureTextureInfo(info, texture);
    EXPECT_EQ(info.textureID, texture->GetTextureID());
    // A nonzero id here is what gives the later check for 0 its meaning: the null capture must
    // really have changed it.
    EXPECT_NE(info.textureID, 0);
    EXPECT_EQ(info.dimension, texture->GetDimension());
    EXPECT_EQ(info.width, 256.0f);
    EXPECT_EQ(info.height, 128.0f);
    EXPECT_FLOAT_EQ(info.texelSize[0], 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(info.texelSize[1], 1.0f / 128.0f);
    const Vector4f decode = GetTextureDecodeValues(2, false);
    EXPECT_EQ(info.decodeValues[0], decode.x);
    EXPECT_EQ(info.decodeValues[1], decode.y);

    ShaderPropertySheet sheet(kMemTempAlloc);
    const int32_t name = FastPropertyName("_InfoTexture").index;
    SetTextureFromInfo(sheet, name, info);
    const int32_t index = sheet.FindProperty(name, kShaderPropTexture);
    ASSERT_GE(index, 0);
    EXPECT_EQ(sheet.GetTextureEntry(index).textureID, info.textureID);
    // Binding also writes a vector under the texture's name plus "_TexelSize"; its last two
    // components hold the size in texels, here 256 and 128.
    const float* texel = TextureInfoSheetVector(sheet, "_InfoTexture_TexelSize");
    ASSERT_NE(texel, nullptr);
    EXPECT_EQ(texel[2], 256.0f);
    EXPECT_EQ(texel[3], 128.0f);

    // A null texture clears the id alone; binding it unbinds the property.
    CaptureTextureInfo(info, nullptr);
    EXPECT_EQ(info.textureID, 0);
    EXPECT_EQ(info.width, 256.0f) << "the other fields are left as they were";
    // The property stays in the sheet at the same index, so the index found earlier still serves;
    // its entry now holds id 0.
    SetTextureFromInfo(sheet, name, info);
    EXPECT_EQ(sheet.GetTextureEntry(index).textureID, 0);
    DestroyObjectImmediate(texture);
}

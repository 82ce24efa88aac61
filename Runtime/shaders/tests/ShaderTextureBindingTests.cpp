#include "Runtime/shaders/ShaderTextureBinding.h"

#include "Runtime/GfxDevice/GfxPropertyValues.h"

#include <gtest/gtest.h>

namespace
{
uint32_t NumberedDefaults(int32_t dimension)
{
    return 700u + uint32_t(dimension);
}

// Puts back whatever source the program had installed.
struct DefaultSourceScope
{
    GfxDefaultTextureSource saved = GetGfxDefaultTextureSource();
    ~DefaultSourceScope() { SetGfxDefaultTextureSource(saved); }
};
} // namespace

// The shaders find the built-in defaults where the textures said they are, and have
// none before they say it.
TEST(ShaderTextureBindingTest, DefaultTextureIDFollowsTheInstalledSource)
{
    DefaultSourceScope scope;
    SetGfxDefaultTextureSource(NumberedDefaults);
    EXPECT_EQ(TextureID(702), GetDefaultTextureID(2));
    EXPECT_EQ(TextureID(704), GetDefaultTextureID(4));
    SetGfxDefaultTextureSource(nullptr);
    EXPECT_EQ(TextureID(0), GetDefaultTextureID(2));
}

// The cursors that scripts set from textures, and the binding that hands them over.
#include "Runtime/Mono/tests/TestRuntime.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/window/Cursors.h"

#include <gtest/gtest.h>

namespace
{
Texture2D* NewCursorTexture()
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->InitTexture(4, 4, 4);
    return texture;
}
} // namespace

TEST(CursorBindings, SoftwareCursorsKeepTheirTextureAndHotspotUntilReplaced)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    CleanupCursors();
    Texture2D* texture = NewCursorTexture();
    EXPECT_EQ(GetCurrentCursorTexture(), nullptr);

    // A hardware entry keeps no texture, so switching the same texture to software
    // makes a software entry instead of reusing it.
    SetCursor(texture, Vector2f(1.0f, 2.0f), kCursorModeAuto);
    EXPECT_EQ(GetCurrentCursorTexture(), nullptr);
    SetCursor(texture, Vector2f(1.0f, 2.0f), kCursorModeForceSoftware);
    EXPECT_EQ(GetCurrentCursorTexture(), texture);
    EXPECT_EQ(GetCursorHotspot().y, 2.0f);
    EXPECT_EQ(GetCurrentCursorHandle(), nullptr);

    // A moved hot spot replaces the entry; no texture goes back to the default cursor.
    SetCursor(texture, Vector2f(1.5f, 2.0f), kCursorModeForceSoftware);
    EXPECT_EQ(GetCursorHotspot().x, 1.5f);
    SetCursor(nullptr, Vector2f(3.0f, 3.0f), kCursorModeForceSoftware);
    EXPECT_EQ(GetCurrentCursorTexture(), nullptr);
    EXPECT_EQ(GetCursorHotspot().x, 0.0f);

    // A software cursor whose texture is gone names no texture.
    SetCursor(texture, Vector2f(0.0f, 0.0f), kCursorModeForceSoftware);
    DestroyObjectImmediate(texture);
    EXPECT_EQ(GetCurrentCursorTexture(), nullptr);
    CleanupCursors();
}

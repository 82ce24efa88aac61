/*
 * Checks which driver names the GL entry-point table asks for, in what order, and which answer
 * ends up in a slot. FakeGL plays the driver: a test sets its extensions, its missing or exported
 * names and its version, runs InitLayer or a direct table Load, and then reads the recorded
 * lookups or compares slots with FakeGL::TokenFor. Names and extensions must be set before the
 * load, since the slots are filled there. The last tests cover the level lookup, its suffixes and
 * the ES 2.0 extension string.
 */
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
bool LookedUp(const FakeGL& fake, const std::string& name)
{
    return std::find(fake.lookups.begin(), fake.lookups.end(), name) != fake.lookups.end();
}

using GLFunctionTableTest = FakeGLTest;

TEST_F(GLFunctionTableTest, CoreNamesAreLookedUpInOrderAndMissingOnesStayNull)
{
    // One absent name is enough to show that a failed lookup leaves its own slot null while
    // others, such as glClear, still resolve.
    fake.missing = {"glTexStorage2D"};
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore45);
    // Other lookups may follow the core ones, so this is a lower bound; it also keeps the indexing
    // in the loop within range.
    ASSERT_GE(fake.lookups.size(), size_t(kGLCoreFunctionCount));
    for (int i = 0; i < kGLCoreFunctionCount; ++i)
        EXPECT_EQ(fake.lookups[size_t(i)], GetGLFunctionName(i)) << i;
    EXPECT_EQ(layer.Table().Get(kGLF_glTexStorage2D), nullptr);
    EXPECT_NE(layer.Table().Get(kGLF_glClear), nullptr);
}

TEST_F(GLFunctionTableTest, ExtFormOfMultisampledStorageWinsOverTheCoreForm)
{
    // Both forms are exported so that the result shows a preference; with one alone, either order
    // would pass.
    fake.exported = {"glRenderbufferStorageMultisample", "glRenderbufferStorageMultisampleEXT"};
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore45);
    EXPECT_EQ(layer.Table().Get(kGLF_glRenderbufferStorageMultisample), FakeGL::TokenFor("glRenderbufferStorageMultisampleEXT"));
}

TEST_F(GLFunctionTableTest, DebugEntryPointsFollowTheLevel)
{
    struct Case
    {
        int level;
        const char* expected;
    };
    for (const Case& c : {Case{kGLLevelES30, "glObjectLabelKHR"}, Case{kGLLevelCore45, "glObjectLabel"}})
    {
        FakeGL local;
        local.mesaStyle = true;
        GLFunctionTable table;
        GLCallLayer layer;
        table.Load(c.level, layer);
        EXPECT_EQ(table.Get(kGLF_glObjectLabel), FakeGL::TokenFor(c.expected)) << c.level;
    }
    // Without a level the two debug slots stay null, yet the EXT label function is still resolved.
    FakeGL none;
    none.mesaStyle = true;
    GLFunctionTable table;
    GLCallLayer layer;
    table.Load(kGLLevelNone, layer);
    EXPECT_EQ(table.Get(kGLF_glObjectLabel), nullptr);
    EXPECT_EQ(table.Get(kGLF_glDebugMessageCallback), nullptr);
    EXPECT_EQ(table.Get(kGLF_glLabelObjectEXT), FakeGL::TokenFor("glLabelObjectEXT"));
}

TEST_F(GLFunctionTableTest, NoExtensionsSkipsGatedFallbacksButKeepsUngatedLookups)
{
    // All three extensions are advertised, so only the switch can keep their fallback names from
    // being looked up.
    fake.extensions = {"GL_ARB_texture_view", "GL_OES_vertex_array_object", "GL_ARB_draw_buffers_blend"};
    {
        ScopedCommandLine commandLine({"-no-extensions"});
        GLCallLayer layer;
        InitLayer(layer, kGLLevelCore41);
        EXPECT_FALSE(LookedUp(fake, "glTextureView"));
        EXPECT_FALSE(LookedUp(fake, "glBindVertexArrayOES"));
        EXPECT_FALSE(LookedUp(fake, "glBlendFuncSeparateiARB"));
        EXPECT_TRUE(LookedUp(fake, "glRenderbufferStorageMultisampleEXT"));
        EXPECT_TRUE(LookedUp(fake, "glFramebufferTexture2DMultisampleIMG"));
        EXPECT_TRUE(LookedUp(fake, "glPushGroupMarkerEXT"));
        EXPECT_TRUE(LookedUp(fake, "glGetQueryObjectui64vNV"));
        EXPECT_TRUE(LookedUp(fake, "glTexStorage2DMultisample"));
    }
    // Emptied so that the hit below can come only from the second load, which runs without the
    // switch.
    fake.lookups.clear();
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore41);
    EXPECT_TRUE(LookedUp(fake, "glTextureView"));
}

TEST_F(GLFunctionTableTest, LevelTableAndSuffixes)
{
    EXPECT_EQ(FindGLLevel(3, 1, true), kGLLevelES31);
    EXPECT_EQ(FindGLLevel(4, 5, false), kGLLevelCore45);
    // 3.1 is known as an ES level only and desktop 4.6 not at all; both give 0.
    EXPECT_EQ(FindGLLevel(3, 1, false), 0);
    EXPECT_EQ(FindGLLevel(4, 6, false), 0);
    EXPECT_EQ(GetGLContextLevelInfo(8).shaderCapabilities, 0x233FFFu);
    EXPECT_EQ(GetGLContextLevelInfo(0).major, 0);
    EXPECT_STREQ(GetGLContextLevelSuffix(12), " <OpenGL 4.5>");
    EXPECT_STREQ(GetGLContextLevelSuffix(0), " <OpenGL>");
    ScopedCommandLine commandLine({"-force-clamped"});
    EXPECT_STREQ(GetGLContextLevelSuffix(4), " <OpenGL ES 3.1 AEP (no extensions)>");
    EXPECT_STREQ(GetGLContextLevelSuffix(0), " <OpenGL>");
}

// On ES 2.0 the extensions come as one string; a longer name that begins with the
// wanted one may come first, and must not hide the exact name after it.
TEST_F(GLFunctionTableTest, ES2ExtensionTestMatchesWholeNamesOverAllOccurrences)
{
    fake.major = 2;
    fake.minor = 0;
    fake.version = "OpenGL ES 2.0 Fake";
    fake.extensionString = "GL_EXT_draw_buffers_indexed GL_EXT_draw_buffers GL_OES_texture_npot";
    GLCallLayer layer;
    InitLayer(layer, kGLLevelES20);
    EXPECT_TRUE(layer.HasExtension("GL_EXT_draw_buffers"));
    EXPECT_TRUE(layer.HasExtension("GL_OES_texture_npot"));
    EXPECT_FALSE(layer.HasExtension("GL_OES_texture"));
    EXPECT_FALSE(layer.HasExtension("draw_buffers"));
    // Changed after InitLayer and without another one: the test reads the current string, which
    // now holds the longer name alone.
    fake.extensionString = "GL_EXT_draw_buffers_indexed";
    EXPECT_FALSE(layer.HasExtension("GL_EXT_draw_buffers"));
}
}

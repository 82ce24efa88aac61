/*
 * Checks that the texture unit cache sends GL only the texture and sampler binds that change
 * something, and still binds when its own record no longer matches GL. Binds go from the cache
 * through a call layer to a recording fake, and the tests count what arrives there. Cache and call
 * layer keep separate records of the units, so a bind or deletion made through one alone has to be
 * allowed for in the other.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLTextureUnits.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

namespace
{
// Records the call and hands out distinct names, each from the fake's running counter plus 100, so
// that a test can match a bound sampler to the one made.
void APIENTRY GenSamplers(GLsizei n, GLuint* names)
{
    FakeGL* fake = FakeGL::Current();
    fake->calls.push_back(FakeGLCall{"glGenSamplers", {double(n)}});
    for (GLsizei i = 0; i < n; ++i)
        names[i] = 100 + fake->nextName++;
}
void APIENTRY SamplerParameteri(GLuint sampler, GLenum name, GLint value)
{
    FakeGL::Current()->calls.push_back(FakeGLCall{"glSamplerParameteri", {double(sampler), double(name), double(value)}});
}

class GLTextureUnitTest : public FakeGLTest
{
protected:
    // The fake's version, limits and sampler functions are set before InitAndReset, so that the
    // layer is set up with them. Resetting the cache as well lets a test call this once per case.
    void Start(int major, int minor, int level)
    {
        fake.major = major;
        fake.minor = minor;
        if (level <= kGLLevelES31AEP)
            fake.version = "OpenGL ES 3.0 X";
        fake.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 16;
        fake.overrides["glGenSamplers"] = reinterpret_cast<GLProc>(&GenSamplers);
        fake.overrides["glSamplerParameteri"] = reinterpret_cast<GLProc>(&SamplerParameteri);
        InitAndReset(layer, level);
        units.Reset();
    }
    size_t BindCalls() const { return fake.Count("glActiveTexture") + fake.Count("glBindTexture") + fake.Count("glBindSampler"); }

    GLCallLayer layer;
    GLTextureUnitCache units;
};

TEST_F(GLTextureUnitTest, SecondBindOfTheSameTextureAndKeyCostsNothing)
{
    Start(4, 5, kGLLevelCore45);
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 3, 0x15);
    // Counts up to the highest unit bound, so unit 3 alone gives 3 + 1 = 4.
    EXPECT_EQ(units.GetUnitsInUse(), 4);
    EXPECT_EQ(fake.Count("glBindTexture"), 1u);
    EXPECT_EQ(fake.Count("glGenSamplers"), 1u);
    // Key 0x15: point filter, wrap S clamp, wrap T clamp, wrap R repeat.
    EXPECT_EQ(fake.Last("glBindSampler")->args, (std::vector<double>{3, double(units.GetSampler(0x15))}));
    const auto parameters = fake.CallsOf("glSamplerParameteri");
    ASSERT_GE(parameters.size(), 4u);
    EXPECT_EQ(parameters[0].args[2], GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameters[1].args[2], GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameters[2].args[2], GL_REPEAT);
    fake.ClearCalls();
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 3, 0x15);
    EXPECT_EQ(BindCalls(), 0u);
    EXPECT_EQ(fake.Count("glGenSamplers"), 0u);

    // A lower unit binds only when its name changes.
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 6, 0x15);
    units.BindTexture(layer, 8, GL_TEXTURE_2D, 2, 0x15);
    // Counted since the last clear: the repeat on unit 3 sent nothing, unit 6 and unit 2 one bind
    // each.
    EXPECT_EQ(fake.Count("glBindTexture"), 2u);
    fake.ClearCalls();
    units.BindTexture(layer, 8, GL_TEXTURE_2D, 2, 0x15);
    EXPECT_EQ(fake.Count("glBindTexture"), 0u);
    units.BindTexture(layer, 9, GL_TEXTURE_2D, 2, 0x15);
    EXPECT_EQ(fake.Count("glBindTexture"), 1u);
}

TEST_F(GLTextureUnitTest, KeysBeyondTheTableBindNoSamplerObject)
{
    Start(4, 5, kGLLevelCore45);
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 1, 0x15);
    fake.ClearCalls();
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 1, 512);
    // Sampler 0 takes the earlier sampler object off unit 1, so the texture's own parameters
    // apply; the cache still records key 512.
    EXPECT_EQ(fake.Last("glBindSampler")->args, (std::vector<double>{1, 0}));
    EXPECT_EQ(fake.Count("glGenSamplers"), 0u);
    EXPECT_EQ(units.GetSamplerKey(1), 512u);
}

TEST_F(GLTextureUnitTest, WithoutComputeNoSamplerObjectIsMadeAndTheKeyIsKept)
{
    Start(3, 0, kGLLevelES30);
    ASSERT_EQ(GetGraphicsCaps().shaderCaps & 0x4000u, 0u);
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 0, 0x15);
    EXPECT_EQ(fake.Count("glGenSamplers"), 0u);
    EXPECT_EQ(fake.Count("glBindSampler"), 0u);
    // The 0x15 passed in is not recorded for the unit, since no sampler object was bound; the
    // texture itself is bound all the same.
    EXPECT_EQ(units.GetSamplerKey(0), 0xFFFFFFFFu);
    EXPECT_EQ(fake.Count("glBindTexture"), 1u);
}

TEST_F(GLTextureUnitTest, ForgottenNamesAreBoundAgainOnEveryUnit)
{
    Start(4, 5, kGLLevelCore45);
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 0, 0);
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 7, 0);
    // Deletion: the call layer unbinds the name, the device cache forgets it.
    layer.UnbindTextureEverywhere(5);
    // GL may give a deleted name to a new texture. If the cache still held 5 for a unit, binding
    // the new 5 there would be skipped and the unit left empty.
    units.ForgetTexture(5);
    EXPECT_EQ(units.GetName(0), 0xFFFFFFFFu);
    EXPECT_EQ(units.GetName(7), 0xFFFFFFFFu);
    fake.ClearCalls();
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 0, 0);
    units.BindTexture(layer, 5, GL_TEXTURE_2D, 7, 0);
    EXPECT_EQ(fake.Count("glBindTexture"), 2u);
    EXPECT_EQ(units.GetSamplerKey(7), 0u);
}
}

// Texture uploads and sampler settings bind on unit 0 through the call layer alone
// (the layer's records are what it has sent GL). The cache binds its texture on its
// unit all the same: when it last bound something on unit 0, and when it last bound
// on another unit and now binds a new name there.
TEST_F(GLTextureUnitTest, BindsStayRightAfterTheCallLayerBoundOnUnitZero)
{
    struct Case
    {
        int unit;
        uint32_t before;
        uint32_t after;
    };
    // Case 1: the cache last bound 5 on unit 0, where the layer now has 9, so 5 must be sent
    // again. Case 2: unit 0 is active, so without a switch to unit 2 the new name 7 would replace
    // 9. Case 3: unit 2 still holds 5, and unit 0 must keep 9.
    const Case cases[] = {{0, 5, 5}, {2, 5, 7}, {2, 5, 5}};
    for (const Case& c : cases)
    {
        Start(4, 5, kGLLevelCore45);
        units.BindTexture(layer, c.before, GL_TEXTURE_2D, c.unit, 0);
        // What an upload of texture 9 does.
        layer.SetActiveTextureUnit(0);
        layer.BindTexture(9, GL_TEXTURE_2D);
        units.BindTexture(layer, c.after, GL_TEXTURE_2D, c.unit, 0);
        EXPECT_EQ(layer.GetBoundTexture(c.unit), c.after) << "unit " << c.unit << ", " << c.before << " then " << c.after;
        if (c.unit != 0)
        {
            EXPECT_EQ(layer.GetBoundTexture(0), 9u) << "unit " << c.unit;
        }
    }
}

/*
 * Checks the layer between the device and GL, which remembers the state it has set and skips calls
 * that would change nothing. A typical test initialises a layer, resets its state so that the
 * cache matches GL, clears the fake's record, makes requests and compares the recorded calls with
 * the layer's cached values. What the driver can do and answers is scripted through the global
 * capabilities and the fake's fields, which are set after the layer is initialised. Bindings that
 * are cached wrongly would leave GL in another state than the layer believes, so several tests
 * check both sides.
 */
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

// Has to stand before the include, since glcorearb.h declares function prototypes only when it is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

namespace
{
using GLCallLayerTest = FakeGLTest;

// Assert-type entries reach the handler with the log's "Assertion failed: " prefix.
std::string Entry(const std::string& text)
{
    return "Assertion failed: " + text;
}

TEST_F(GLCallLayerTest, FreshLayerPassesEveryRequestUntilTheFirstReset)
{
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore45);
    fake.ClearCalls();
    // Program 0 and disabled blending are GL's own defaults, yet both requests go out, and go out
    // twice: before a reset the layer takes nothing about GL's state for granted.
    layer.UseProgram(0, false);
    layer.UseProgram(0, false);
    layer.Disable(kGLCapBlend);
    layer.Disable(kGLCapBlend);
    EXPECT_EQ(fake.Count("glUseProgram"), 2u);
    EXPECT_EQ(fake.Count("glDisable"), 2u);

    layer.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    fake.ClearCalls();
    layer.UseProgram(0, false);
    layer.Disable(kGLCapBlend);
    // After the reset, program 0 and disabled blending are known and skipped. Program 7 is new, so
    // its first request is the single glUseProgram counted below, and the repeat is dropped.
    layer.UseProgram(7, false);
    layer.UseProgram(7, false);
    EXPECT_EQ(fake.Count("glUseProgram"), 1u);
    EXPECT_EQ(fake.Count("glDisable"), 0u);
}

TEST_F(GLCallLayerTest, StateAfterReset)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    EXPECT_TRUE(layer.IsCacheEnabled());
    EXPECT_EQ(layer.GetActiveTextureUnit(), 0);
    // Each unit has a cache slot of its own, so a reset has to bring all 32 to name 0 and the 2D
    // target.
    for (int unit = 0; unit < 32; ++unit)
    {
        EXPECT_EQ(layer.GetBoundTexture(unit), 0u);
        EXPECT_EQ(layer.GetBoundTextureTarget(unit), uint32_t(GL_TEXTURE_2D));
    }
    EXPECT_TRUE(layer.IsEnabledCached(kGLCapDepthTest));
    EXPECT_TRUE(layer.IsEnabledCached(kGLCapCullFace));
    EXPECT_FALSE(layer.IsEnabledCached(kGLCapBlend));
    EXPECT_EQ(layer.GetCullMode(), 2);

    // What GL was told during the reset: depth always with writes off, back faces
    // culled, clockwise front faces.
    GLCallLayer second;
    // Initialising and resetting are separate steps here, so that the record can be cleared in
    // between and hold only what the reset sends.
    InitLayer(second, kGLLevelCore45);
    fake.ClearCalls();
    second.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    EXPECT_EQ(fake.Last("glDepthFunc")->args[0], GL_ALWAYS);
    EXPECT_EQ(fake.Last("glDepthMask")->args[0], 0);
    EXPECT_EQ(fake.Last("glCullFace")->args[0], GL_BACK);
    EXPECT_EQ(fake.Last("glFrontFace")->args[0], GL_CW);
    EXPECT_EQ(fake.Last("glActiveTexture")->args[0], GL_TEXTURE0);
}

TEST_F(GLCallLayerTest, TextureBindingComparesOnlyTheName)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    layer.BindTexture(5, GL_TEXTURE_2D);
    // Skipped although the target differs, because the cached name is the same. In GL a texture
    // keeps the target of its first binding, so one name cannot serve two targets.
    layer.BindTexture(5, GL_TEXTURE_3D);
    EXPECT_EQ(fake.Count("glBindTexture"), 1u);
    layer.SetActiveTextureUnit(3);
    layer.SetActiveTextureUnit(3);
    // Unit 3 has its own slot, still at 0, so the name already bound on unit 0 is sent again here.
    layer.BindTexture(5, GL_TEXTURE_2D);
    EXPECT_EQ(fake.Count("glActiveTexture"), 1u);
    EXPECT_EQ(fake.Count("glBindTexture"), 2u);
    fake.ClearCalls();
    // Texture 5 is bound on units 0 and 3, hence two calls. The active unit has to be 3 again
    // afterwards, or later bindings would land on the wrong unit.
    layer.UnbindTextureEverywhere(5);
    EXPECT_EQ(fake.Count("glBindTexture"), 2u);
    EXPECT_EQ(layer.GetBoundTexture(0), 0u);
    EXPECT_EQ(layer.GetActiveTextureUnit(), 3);
}

TEST_F(GLCallLayerTest, StencilStateSkipsTheSameRecordAndResetForgetsIt)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    GfxStencilState stencil = {};
    stencil.stencilEnable = 1;
    stencil.readMask = 0xFF;
    stencil.writeMask = 0x0F;
    stencil.front = {3, 2, 0, 0};
    stencil.back = {3, 2, 0, 0};
    layer.SetStencilState(&stencil, 1);
    layer.SetStencilState(&stencil, 1);
    // One application makes two calls, one for each face, so a count of 2 means that the second
    // identical request was skipped.
    EXPECT_EQ(fake.Count("glStencilFuncSeparate"), 2u);
    EXPECT_EQ(fake.Last("glStencilFuncSeparate")->args[1], GL_EQUAL);
    EXPECT_EQ(fake.Last("glStencilMask")->args[0], 0x0F);
    // The same record with another reference value is a change: two more calls bring the count to
    // 4.
    layer.SetStencilState(&stencil, 2);
    EXPECT_EQ(fake.Count("glStencilFuncSeparate"), 4u);

    // A reset puts GL's stencil state back to its defaults: the same record must be
    // applied again afterwards.
    layer.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    fake.ClearCalls();
    layer.SetStencilState(&stencil, 2);
    EXPECT_EQ(fake.Count("glStencilFuncSeparate"), 2u);
    // Last gives null when no such call was recorded, so this is asserted before the result is
    // dereferenced.
    ASSERT_NE(fake.Last("glStencilMask"), nullptr);
    EXPECT_EQ(fake.Last("glStencilMask")->args[0], 0x0F);
}

// After plug-in rendering the device resets the state: a binding that matches the
// stale cache must still reach GL while the cache is off.
TEST_F(GLCallLayerTest, FramebufferBindingSkipsOnlyWhileTheCacheIsOn)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    const GLObjectRef target{9, kFakeGLContext};
    layer.BindFramebuffer(0, target);
    layer.BindFramebuffer(0, target);
    EXPECT_EQ(fake.Count("glBindFramebuffer"), 1u);
    // From here on nothing is skipped: the three binds below, two of them identical, raise the
    // count from 1 to 4.
    layer.DisableCache();
    layer.BindFramebuffer(0, target);
    layer.BindFramebuffer(0, GLObjectRef{0, kFakeGLContext});
    layer.BindFramebuffer(0, GLObjectRef{0, kFakeGLContext});
    EXPECT_EQ(fake.Count("glBindFramebuffer"), 4u);
    EXPECT_EQ(fake.Last("glBindFramebuffer")->args[0], GL_DRAW_FRAMEBUFFER);

    // A name recorded for another context is sent as 0xFFFFFFFF.
    layer.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    fake.ClearCalls();
    // Framebuffer objects are not shared between contexts, so name 9 from context 0x2000 would
    // mean a different object here, or none. The record holds arguments as doubles, which
    // represent every 32-bit value exactly.
    layer.BindFramebuffer(0, GLObjectRef{9, 0x2000});
    EXPECT_EQ(fake.Last("glBindFramebuffer")->args[1], double(0xFFFFFFFFu));
}

// A deleted framebuffer never stays in the binding cache: the bound one is replaced by
// the fallback first, and a fallback that is the deleted one itself becomes the window's.
// GL hands a deleted name out again, so a stale record would skip the new one's binding.
TEST_F(GLCallLayerTest, DeletingABoundFramebufferBindsTheFallbackOrTheWindow)
{
    const GLObjectRef other{4, kFakeGLContext};
    struct Case
    {
        const char* what;
        bool fallbackIsItself;
        uint32_t expectedName;
    };
    const Case cases[] = {{"another fallback", false, 4}, {"itself as fallback", true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GLCallLayer layer;
        InitAndReset(layer, kGLLevelCore45);
        GLObjectRef framebuffer{9, kFakeGLContext};
        // DeleteFramebuffer overwrites the name in the variable it is given, so a copy is kept for
        // the comparisons and for binding the same name again.
        const GLObjectRef reused = framebuffer;
        // Index 0 is the draw binding and index 1 the read binding. Both hold the framebuffer, so
        // both have to be replaced.
        layer.BindFramebuffer(0, framebuffer);
        layer.BindFramebuffer(1, framebuffer);
        fake.ClearCalls();
        layer.DeleteFramebuffer(framebuffer, c.fallbackIsItself ? reused : other);
        EXPECT_EQ(framebuffer.name, kInvalidGLName);
        EXPECT_EQ(fake.Count("glDeleteFramebuffers"), 1u);
        for (int index = 0; index < 2; ++index)
        {
            EXPECT_EQ(layer.GetBoundFramebuffer(index).name, c.expectedName);
            EXPECT_FALSE(layer.GetBoundFramebuffer(index) == reused);
        }
        // Exactly one bind for each binding, drawing before reading. Without them the layer's
        // cache would name the fallback while GL had gone back to the window's framebuffer.
        const std::vector<FakeGLCall> binds = fake.CallsOf("glBindFramebuffer");
        ASSERT_EQ(binds.size(), 2u);
        EXPECT_EQ(binds[0].args, (std::vector<double>{GL_DRAW_FRAMEBUFFER, double(c.expectedName)}));
        EXPECT_EQ(binds[1].args, (std::vector<double>{GL_READ_FRAMEBUFFER, double(c.expectedName)}));

        // A new framebuffer under the same name is bound again.
        fake.ClearCalls();
        // The name is the same as before the deletion. Had the cache kept it, this bind would be
        // skipped and drawing would go to the window or the fallback.
        layer.BindFramebuffer(0, reused);
        EXPECT_EQ(fake.Count("glBindFramebuffer"), 1u);
    }
}

// A blit from framebuffer 7 into 8 (9 the intermediate) with 5 bound for drawing and 6
// for reading: its filter follows the sizes and the source's samples, a multisampled
// source scales in two steps where the driver cannot scale a resolve, depth is copied
// with sRGB writes off, and the source's read buffer is set from the index and put back
// on the source itself. Both bindings are given back.
TEST_F(GLCallLayerTest, BlitsChooseFilterPathReadBufferAndSRGBSwitch)
{
    // The filter a scaling resolve has to pass in place of GL_NEAREST or GL_LINEAR.
    constexpr uint32_t kScaledResolve = 0x90BB;
    // The source's read buffer before the blit. It differs from each buffer that the cases select,
    // so putting it back always shows as a call of its own.
    constexpr double kSourceReads = GL_COLOR_ATTACHMENT2;
    // One glBlitFramebuffer call, expected or observed, together with the names bound for drawing
    // and reading when it was made.
    struct Blit
    {
        double drawn, read; // bindings at the call
        std::vector<double> args;
    };
    // The first fields script the driver and the request; blits, readBuffers and srgbSwitched are
    // what has to come out. An empty readBuffers means that glReadBuffer must not be called at
    // all.
    struct Case
    {
        const char* what;
        int samples;
        bool blitScaled;
        bool srgbOn;
        int mask;
        int readBuffer;
        uint32_t sourceName;
        int destinationSize;
        std::vector<Blit> blits;
        std::vector<double> readBuffers;
        bool srgbSwitched;
    };
    const double color = GL_COLOR_BUFFER_BIT, depth = GL_DEPTH_BUFFER_BIT;
    const std::vector<double> same{0, 0, 16, 16, 0, 0, 16, 16};
    const std::vector<double> half{0, 0, 16, 16, 0, 0, 8, 8};
    // The rectangle is taken by value, so same and half stay unchanged. The result is in
    // glBlitFramebuffer's argument order: source corners, destination corners, mask, filter.
    // Adding two masks equals combining them, since their bits differ: 0x4000 + 0x100 = 0x4100.
    const auto with = [](std::vector<double> rect, double mask, double filter) {
        rect.push_back(mask);
        rect.push_back(filter);
        return rect;
    };
    // GL resolves a multisampled source only at equal size, so scaling from 16 to 8 takes two
    // steps: a nearest resolve of 16 by 16 into framebuffer 9, then a linear downscale from 9 into
    // 8. Where scaled resolves exist, one call does both. The window, name 0, has no colour
    // attachments, so colour index 0 becomes GL_BACK there.
    const Case cases[] = {
        {"same size", 0, false, false, kGLBlitColor, kGLReadBufferColor0, 7, 16, {{8, 7, with(same, color, GL_NEAREST)}},
            {GL_COLOR_ATTACHMENT0, kSourceReads}, false},
        {"same-size resolve", 4, false, false, kGLBlitColor, kGLReadBufferColor0 + 1, 7, 16, {{8, 7, with(same, color, GL_NEAREST)}},
            {GL_COLOR_ATTACHMENT1, kSourceReads}, false},
        {"single-sampled downscale", 0, false, false, kGLBlitColor, kGLReadBufferKeep, 7, 8, {{8, 7, with(half, color, GL_LINEAR)}}, {},
            false},
        {"scaled resolve", 4, true, false, kGLBlitColor, kGLReadBufferKeep, 7, 8, {{8, 7, with(half, color, kScaledResolve)}}, {},
            false},
        {"two-step resolve", 4, false, false, kGLBlitColor, kGLReadBufferKeep, 7, 8,
            {{9, 7, with(same, color, GL_NEAREST)}, {8, 9, with(half, color, GL_LINEAR)}}, {}, false},
        {"depth with sRGB writes", 0, false, true, kGLBlitDepth, kGLReadBufferKeep, 7, 16, {{8, 7, with(same, depth, GL_NEAREST)}}, {},
            true},
        {"colour and depth with sRGB writes", 0, false, true, kGLBlitColorAndDepth, kGLReadBufferKeep, 7, 16,
            {{8, 7, with(same, color + depth, GL_NEAREST)}}, {}, true},
        {"colour with sRGB writes", 0, false, true, kGLBlitColor, kGLReadBufferKeep, 7, 16, {{8, 7, with(same, color, GL_NEAREST)}}, {},
            false},
        {"stencil with sRGB writes", 0, false, true, kGLBlitStencil, kGLReadBufferKeep, 7, 16,
            {{8, 7, with(same, GL_STENCIL_BUFFER_BIT, GL_NEAREST)}}, {}, false},
        {"depth without sRGB writes", 0, false, false, kGLBlitDepth, kGLReadBufferKeep, 7, 16, {{8, 7, with(same, depth, GL_NEAREST)}},
            {}, false},
        {"no read buffer", 0, false, false, kGLBlitColor, kGLReadBufferNone, 7, 16, {{8, 7, with(same, color, GL_NEAREST)}},
            {GL_NONE, kSourceReads}, false},
        {"back buffer index", 0, false, false, kGLBlitColor, kGLReadBufferBack, 7, 16, {{8, 7, with(same, color, GL_NEAREST)}},
            {GL_BACK, kSourceReads}, false},
        {"last attachment", 0, false, false, kGLBlitColor, kGLReadBufferColor0 + 7, 7, 16, {{8, 7, with(same, color, GL_NEAREST)}},
            {GL_COLOR_ATTACHMENT7, kSourceReads}, false},
        {"window source", 0, false, false, kGLBlitColor, kGLReadBufferColor0, 0, 16, {{8, 0, with(same, color, GL_NEAREST)}},
            {GL_BACK, kSourceReads}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GLCallLayer layer;
        InitAndReset(layer, kGLLevelCore45);
        // Set after InitAndReset, so that they replace what the initialisation found for this
        // level.
        GetGLCaps().hasBlitScaled = c.blitScaled;
        GetGLCaps().hasSRGBWrite = true;
        GetGLCaps().hasSRGBWriteControl = true;
        if (c.srgbOn)
            layer.Enable(kGLCapFramebufferSRGB);
        const GLObjectRef drawn{5, kFakeGLContext};
        const GLObjectRef read{6, kFakeGLContext};
        layer.BindFramebuffer(0, drawn);
        layer.BindFramebuffer(1, read);
        // The fake gives one answer whichever framebuffer is bound, so these two stand for the
        // source's sample count and its current read buffer.
        fake.integers[GL_SAMPLES] = c.samples;
        fake.integers[GL_READ_BUFFER] = GL_COLOR_ATTACHMENT2;
        fake.ClearCalls();
        layer.Blit(GLObjectRef{c.sourceName, kFakeGLContext}, c.readBuffer, GLObjectRef{8, kFakeGLContext},
            GLObjectRef{9, kFakeGLContext}, 0, 0, 16, 16, 0, 0, c.destinationSize, c.destinationSize, c.mask);

        // The GL bindings at each call, followed through the calls.
        double drawNow = 5, readNow = 6;
        std::vector<Blit> blits;
        std::vector<double> readBuffers;
        std::vector<double> readBufferOwners;
        std::vector<std::string> srgb;
        bool srgbOffAtBlits = true;
        // Replays the record in order. A blit or a read-buffer call does not name the framebuffers
        // it works on, so they have to be followed through the binds before it.
        for (const FakeGLCall& call : fake.calls)
        {
            if (call.name == "glBindFramebuffer")
                (call.args[0] == GL_DRAW_FRAMEBUFFER ? drawNow : readNow) = call.args[1];
            else if (call.name == "glBlitFramebuffer")
            {
                blits.push_back(Blit{drawNow, readNow, call.args});
                // An odd number of switches so far means a disable without its enable, so sRGB
                // writes are off at this blit. Where nothing is switched the count is 0 and the
                // flag turns false, which is why it is checked only for the switching cases.
                srgbOffAtBlits = srgbOffAtBlits && (srgb.size() % 2 == 1);
            }
            else if (call.name == "glReadBuffer")
            {
                readBuffers.push_back(call.args[0]);
                // glReadBuffer changes the framebuffer bound for reading at that moment. If the
                // old value were put back after framebuffer 6 had returned, it would alter 6 and
                // leave the source changed.
                readBufferOwners.push_back(readNow);
            }
            else if ((call.name == "glEnable" || call.name == "glDisable") && call.args[0] == GL_FRAMEBUFFER_SRGB)
                srgb.push_back(call.name);
        }
        ASSERT_EQ(blits.size(), c.blits.size());
        for (size_t i = 0; i < blits.size(); ++i)
        {
            EXPECT_EQ(blits[i].drawn, c.blits[i].drawn) << i;
            EXPECT_EQ(blits[i].read, c.blits[i].read) << i;
            EXPECT_EQ(blits[i].args, c.blits[i].args) << i;
        }
        EXPECT_EQ(readBuffers, c.readBuffers);
        EXPECT_EQ(readBufferOwners, std::vector<double>(c.readBuffers.size(), double(c.sourceName)));
        const std::vector<std::string> switched{"glDisable", "glEnable"};
        // Comparing the whole sequence also rules out a switch that is never undone or one made
        // for a mask without depth.
        EXPECT_EQ(srgb, c.srgbSwitched ? switched : std::vector<std::string>());
        if (c.srgbSwitched)
        {
            EXPECT_TRUE(srgbOffAtBlits);
        }
        EXPECT_EQ(layer.IsEnabledCached(kGLCapFramebufferSRGB), c.srgbOn);
        // The replay shows what GL has bound and the layer's getters what it remembers. Both have
        // to be back at 5 and 6, or a later bind could be skipped wrongly.
        EXPECT_EQ(drawNow, 5);
        EXPECT_EQ(readNow, 6);
        EXPECT_TRUE(layer.GetBoundFramebuffer(0) == drawn);
        EXPECT_TRUE(layer.GetBoundFramebuffer(1) == read);
    }
}

// Whole-surface blits need framebuffer blits.
TEST_F(GLCallLayerTest, WholeBlitsNeedFramebufferBlits)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    for (bool blits : {true, false})
    {
        // Changed on a layer already in use, so the capability has to be consulted at each call.
        // Without it the blit is dropped and no GL call is made.
        GetGLCaps().hasBlitFramebuffer = blits;
        fake.ClearCalls();
        layer.BlitWhole(GLObjectRef{7, kFakeGLContext}, kGLReadBufferKeep, GLObjectRef{8, kFakeGLContext}, 32, 16, kGLBlitColor);
        EXPECT_EQ(fake.Count("glBlitFramebuffer"), blits ? 1u : 0u);
        if (blits)
        {
            // The size serves for source and destination alike, so nothing is scaled and the
            // filter is nearest.
            EXPECT_EQ(fake.Last("glBlitFramebuffer")->args,
                (std::vector<double>{0, 0, 32, 16, 0, 0, 32, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST}));
        }
    }
}

// The bound framebuffer's bits: sample counts only with multisampled targets, coverage
// only with coverage sampling; what is not asked stays 0.
TEST_F(GLCallLayerTest, FramebufferBitsAskOnlyWhatTheDriverHas)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    // Each of the six parameters gets a different answer, 2 to 7, so two fields filled from each
    // other's query would show.
    for (uint32_t parameter = 0x0D52; parameter <= 0x0D57; ++parameter)
        fake.integers[parameter] = int32_t(parameter - 0x0D50); // red 2 ... stencil 7
    fake.integers[GL_SAMPLES] = 4;
    fake.integers[GL_SAMPLE_BUFFERS] = 1;
    fake.integers[0x8ED4] = 8;
    fake.integers[0x8ED3] = 1;
    struct Case
    {
        bool msaa, coverage;
        size_t queries;
    };
    // Six queries are made in any case and two more for each capability: 6, 8, 8 and 10. A query
    // the driver does not know would raise a GL error, so the count matters as much as the values.
    for (const Case& c : {Case{false, false, 6}, Case{true, false, 8}, Case{false, true, 8}, Case{true, true, 10}})
    {
        GetGLCaps().hasMSAA = c.msaa;
        GetGLCaps().hasCoverageSample = c.coverage;
        fake.ClearCalls();
        const GLFramebufferBits bits = layer.GetFramebufferBits();
        EXPECT_EQ(fake.Count("glGetIntegerv"), c.queries);
        const std::vector<int32_t> got{bits.red, bits.green, bits.blue, bits.alpha, bits.depth, bits.stencil, bits.samples,
            bits.sampleBuffers, bits.coverageSamples, bits.coverageBuffers};
        // The fake would answer 4, 1, 8 and 1 whenever asked, so a 0 here shows that the field was
        // left alone.
        const std::vector<int32_t> expected{2, 3, 4, 5, 6, 7, c.msaa ? 4 : 0, c.msaa ? 1 : 0, c.coverage ? 8 : 0, c.coverage ? 1 : 0};
        EXPECT_EQ(got, expected) << c.msaa << " " << c.coverage;
    }
}

TEST_F(GLCallLayerTest, BindingPointsBeyondTheCacheAreRefused)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    LogCapture capture;
    struct Case
    {
        // A pointer to the member function lets one loop check the three kinds of binding point,
        // which differ only in their number of slots.
        bool (GLCallLayer::*bind)(int, uint32_t);
        int lastValid;
    };
    // The caches have 64, 24 and 8 slots, so the last valid indices are 63, 23 and 7.
    const Case cases[] = {{&GLCallLayer::BindUniformBuffer, 63}, {&GLCallLayer::BindShaderStorageBuffer, 23},
        {&GLCallLayer::BindAtomicCounterBuffer, 7}};
    for (const Case& c : cases)
    {
        fake.ClearCalls();
        EXPECT_TRUE((layer.*c.bind)(c.lastValid, 4));
        // One past the end and -1 would both index outside the cache. They are refused with false,
        // and no GL call is made for them.
        EXPECT_FALSE((layer.*c.bind)(c.lastValid + 1, 4));
        EXPECT_FALSE((layer.*c.bind)(-1, 4));
        EXPECT_EQ(fake.Count("glBindBufferBase"), 1u);
    }
    // Two refusals for each of three kinds, each with one message.
    EXPECT_EQ(capture.Messages().size(), 6u);
}

// A change of the bound index buffer is told to the device through the flag it gave
// the layer (the one a program change sets too); a bind the cache skips tells nothing.
TEST_F(GLCallLayerTest, IndexBufferChangesSetTheDevicesChangedFlag)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    bool changed = false;
    // The layer keeps the address of this local, so it has to be taken away again before the local
    // goes out of scope.
    layer.SetIndexBindingChangedFlag(&changed);
    layer.BindIndexBuffer(7);
    EXPECT_TRUE(changed);
    // Lowered by hand, so that the next check sees only what the following call does.
    changed = false;
    layer.BindIndexBuffer(7);
    EXPECT_FALSE(changed) << "the same buffer again";
    uint32_t other = 8;
    layer.DeleteBuffer(other);
    EXPECT_FALSE(changed) << "a buffer that is not the index buffer";
    uint32_t bound = 7;
    layer.DeleteBuffer(bound);
    EXPECT_TRUE(changed) << "deleting the bound index buffer unbinds it";
    layer.SetIndexBindingChangedFlag(nullptr);
    // With no flag registered, a change of the index buffer must not write through the null
    // pointer.
    layer.BindIndexBuffer(9);
}

// A driver that loses the array-buffer binding when an index buffer is bound gets the
// array buffer bound again right after; a state reset forgets the last array buffer.
// Installing twice wraps once.
TEST_F(GLCallLayerTest, TheBindBufferWorkaroundRebindsTheArrayBufferAfterAnIndexBuffer)
{
    GLCallLayer layer;
    InitLayer(layer, kGLLevelCore45);
    // Both capabilities are set before the workaround is installed and before the first bind.
    GetGLCaps().rebindArrayBufferAfterIndexBind = true;
    GetGLCaps().useOwnBufferTargets = true; // the array target as asked, not the update target
    layer.InstallBindBufferWorkaround();
    // Were the wrapper wrapped again, each index-buffer bind would be followed by two array-buffer
    // binds, and the exact sequences below would fail.
    layer.InstallBindBufferWorkaround();
    layer.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    // Lists the glBindBuffer calls with target and name in the order they reached the driver, so
    // the comparisons cover order as well as number.
    auto bindings = [&] {
        std::vector<std::vector<double>> out;
        for (const FakeGLCall& call : fake.CallsOf("glBindBuffer"))
            out.push_back(call.args);
        return out;
    };
    fake.ClearCalls();
    layer.BindIndexBuffer(5);
    // No array buffer has been bound since the reset, so the remembered one is 0 and that is what
    // gets bound again.
    EXPECT_EQ(bindings(), (std::vector<std::vector<double>>{{GL_ELEMENT_ARRAY_BUFFER, 5}, {GL_ARRAY_BUFFER, 0}}));
    fake.ClearCalls();
    layer.BindBuffer(7, kGLBufferArray);
    layer.BindIndexBuffer(6);
    // Buffer 7 appears twice: once as requested, and once after the index buffer because the
    // driver may have lost it.
    EXPECT_EQ(bindings(), (std::vector<std::vector<double>>{{GL_ARRAY_BUFFER, 7}, {GL_ELEMENT_ARRAY_BUFFER, 6}, {GL_ARRAY_BUFFER, 7}}));
    layer.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    fake.ClearCalls();
    // Buffer 7 was the last array buffer before the reset. Binding it again here would bring back
    // a stale name.
    layer.BindIndexBuffer(8);
    EXPECT_EQ(bindings(), (std::vector<std::vector<double>>{{GL_ELEMENT_ARRAY_BUFFER, 8}, {GL_ARRAY_BUFFER, 0}}));
}

TEST_F(GLCallLayerTest, DrawsPickTheirEntryPointFromTheCapabilities)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    layer.DrawElements(0, 0, 6, 12, 1, 4);
    // Argument 4 of glDrawElementsBaseVertex is the base vertex, the 12 passed in.
    EXPECT_EQ(fake.Last("glDrawElementsBaseVertex")->args[4], 12);
    // Four instances of three vertices, so the instanced entry point has to be used.
    layer.DrawArrays(0, 0, 3, 4);
    EXPECT_EQ(fake.Count("glDrawArraysInstanced"), 1u);

    // ES 2.0: no base-vertex draws, no 32-bit indices.
    FakeGL es2;
    es2.major = 2;
    es2.version = "OpenGL ES 2.0 X";
    GLCallLayer small;
    InitLayer(small, kGLLevelES20);
    small.ResetState(GLObjectRef{0, kFakeGLContext}, GLObjectRef{0, kFakeGLContext});
    es2.ClearCalls();
    LogCapture capture;
    // Indices of 2 bytes are within what the context can draw, so the call goes out through plain
    // glDrawElements.
    small.DrawElements(0, 0, 6, 12, 1, 2);
    EXPECT_EQ(es2.Count("glDrawElements"), 1u);
    EXPECT_EQ(es2.Count("glDrawElementsBaseVertex"), 0u);
    // Indices of 4 bytes are not supported here. The count below stays at 1, which shows that the
    // draw was dropped and not sent with wrong indices.
    small.DrawElements(0, 0, 6, 0, 1, 4);
    EXPECT_EQ(es2.Count("glDrawElements"), 1u);
    EXPECT_TRUE(capture.HasMessage("OpenGL: GPU does not support 32 bit mesh index buffers; skipped draw call"));
}

TEST_F(GLCallLayerTest, ErrorsAroundPluginRenderingAreReportedWithACap)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    {
        LogCapture capture;
        // GL can hold several errors at once, and glGetError returns one at a time. CheckErrors
        // has to keep asking until none is left, so three queued errors give three entries in the
        // same order.
        fake.errors = {0x500, 0x501, 0x505};
        EXPECT_FALSE(layer.CheckErrors("OPENGL NATIVE PLUG-IN ERROR", "file", 335));
        ASSERT_EQ(capture.Messages().size(), 3u);
        EXPECT_EQ(capture.Messages()[0].text, Entry("OPENGL NATIVE PLUG-IN ERROR: GL_INVALID_ENUM: enum argument out of range"));
        EXPECT_EQ(capture.Messages()[1].text, Entry("OPENGL NATIVE PLUG-IN ERROR: GL_INVALID_VALUE: Numeric argument out of range"));
        EXPECT_EQ(capture.Messages()[2].text,
            Entry("OPENGL NATIVE PLUG-IN ERROR: GL_OUT_OF_MEMORY: Not enough memory left to execute command"));
        EXPECT_EQ(capture.Messages()[0].mode & 2, 2);
    }
    {
        LogCapture capture;
        fake.ClearCalls();
        // glGetError now never reports that it is done, so without a limit the loop would not end.
        fake.endlessError = 0x502;
        EXPECT_FALSE(layer.CheckErrors("OPENGL NATIVE PLUG-IN ERROR", "file", 340));
        // The limit is 10 and reporting stops once the count exceeds it: the eleventh error is
        // still logged, and there is no twelfth query.
        EXPECT_EQ(capture.Messages().size(), 11u);
        EXPECT_EQ(fake.Count("glGetError"), 11u);
        ASSERT_FALSE(capture.Printed().empty());
        EXPECT_EQ(capture.Printed().back(), "GLES: error count exceeds 10, stop reporting errors\n");
        fake.endlessError = 0;
    }
    {
        LogCapture capture;
        // Null stands for no prefix. The entry for an unknown code further down is then the bare
        // text, without a leading colon.
        EXPECT_TRUE(layer.CheckErrors(nullptr, "file", 1));
        EXPECT_TRUE(capture.Messages().empty());
        fake.errors = {0x7777};
        EXPECT_FALSE(layer.CheckErrors(nullptr, "file", 1));
        EXPECT_EQ(capture.Messages().at(0).text, Entry("Unknown error"));
    }
    // This layer was never initialised and has no entry points to call, so it reports no error
    // instead of asking GL.
    GLCallLayer empty;
    EXPECT_TRUE(empty.CheckErrors("x", "file", 1));
}

TEST_F(GLCallLayerTest, VertexAttributesAndConstants)
{
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    // The same description twice: the second call is skipped as a whole, for the pointer as well
    // as for enabling the array.
    layer.SetVertexAttribute(0, 3, 0, 3, 32, 0);
    layer.SetVertexAttribute(0, 3, 0, 3, 32, 0);
    EXPECT_EQ(fake.Count("glVertexAttribPointer"), 1u);
    EXPECT_EQ(fake.Count("glEnableVertexAttribArray"), 1u);
    // Format 11 goes through the integer entry point, so the shader receives the values
    // unconverted. Attributes 0 and 1 are now enabled, which makes the mask 1 + 2 = 3.
    layer.SetVertexAttribute(1, 3, 11, 1, 4, 0);
    EXPECT_EQ(fake.Count("glVertexAttribIPointer"), 1u);
    EXPECT_EQ(layer.GetEnabledAttributeMask(), 3u);
    // A zero stride disables the array and sets a constant.
    layer.SetVertexAttribute(1, 0, 2, 4, 0, 8);
    // Bit 1 is cleared and bit 0 stays. If the array were left enabled, GL would read from it and
    // ignore the constant.
    EXPECT_EQ(layer.GetEnabledAttributeMask(), 1u);
    const FakeGLCall* constant = fake.Last("glVertexAttrib4fv");
    ASSERT_NE(constant, nullptr);
    // The record starts with the attribute index, followed by the four components: attribute 1 is
    // set to (1, 1, 1, 1), and further down attribute 2 to (0, 0, -1, 0).
    EXPECT_EQ(constant->args, (std::vector<double>{1, 1, 1, 1, 1}));
    layer.SetVertexAttribute(2, 0, 0, 4, 0, 0);
    EXPECT_EQ(fake.Last("glVertexAttrib4fv")->args, (std::vector<double>{2, 0, 0, -1, 0}));
}
}

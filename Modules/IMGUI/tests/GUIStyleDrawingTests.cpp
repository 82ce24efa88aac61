// Style drawing on the recording device through the GUI clip shader: the background's
// rect (fixed sizes and overflow applied) and its colour (halved alpha when the GUI is
// disabled), selections and carets; measuring with a font and images but no laid-out
// text.
#include "Modules/IMGUI/GUIClipTexture.h"
#include "Modules/IMGUI/GUIContext.h"
#include "Modules/IMGUI/GUIDispatcher.h"
#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Runtime/IMGUI/GUIStyle.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Modules/IMGUI/GUIStyleFonts.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{
// The bounds of one drawn batch of quads and the colour of its first vertex.
struct DrawnQuads
{
    Rectf bounds;
    float alpha;
    size_t vertices;
};

// The GUI vertices of one chunk the texture drawing handed the device.
std::vector<GUIVertex> GUIVerticesOf(const RecordingBlitDevice::Draw& draw)
{
    EXPECT_EQ(sizeof(GUIVertex), draw.stride);
    std::vector<GUIVertex> vertices(draw.vertices.size() * sizeof(float) / sizeof(GUIVertex));
    std::memcpy(vertices.data(), draw.vertices.data(), vertices.size() * sizeof(GUIVertex));
    return vertices;
}

Rectf BoundsOf(const std::vector<GUIVertex>& vertices)
{
    float left = vertices[0].x, right = left, top = vertices[0].y, bottom = top;
    for (const GUIVertex& vertex : vertices)
    {
        left = std::min(left, vertex.x);
        right = std::max(right, vertex.x);
        top = std::min(top, vertex.y);
        bottom = std::max(bottom, vertex.y);
    }
    return Rectf{left, top, right - left, bottom - top};
}

class GUIStyleDrawingTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        GUIDispatcher::Create();
        ResetGUIStyleStatics();
        clipShader = MakeFixtureShader(FixtureShaderKind::GUIClip);
        mapper->AddShader(*clipShader);
        background = MakeTexture(8, 8);
    }
    void TearDown() override
    {
        for (Object* object : {static_cast<Object*>(GetGUITextureClipMaterial()), static_cast<Object*>(GetGUIClipTexture())})
            DestroyObjectImmediate(object);
        ResetGUIStyleStatics();
        DeleteObject(clipShader);
        GUIDispatcher::Destroy();
        BlitTest::TearDown();
    }

    std::vector<DrawnQuads> Paint(GUIStyle& style, const Rectf& rect, bool enabled)
    {
        device->draws.clear();
        PushGUIDisplay(0);
        GetGUIContext(0)->properties.enabled = enabled ? 1 : 0;
        PaintGUIStyleWithFlags(style, rect, GUIContent(), false, false, false, false);
        GetGUIContext(0)->properties.enabled = 1;
        PopGUIDisplay();
        std::vector<DrawnQuads> drawn;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
        {
            const std::vector<GUIVertex> vertices = GUIVerticesOf(draw);
            if (vertices.empty())
                continue;
            drawn.push_back({BoundsOf(vertices), float(vertices[0].color >> 24) / 255.0f, vertices.size()});
        }
        return drawn;
    }

    Shader* clipShader = nullptr;
    Texture2D* background = nullptr;
};

// A text module that lays nothing out: its one generator is a token handed back to
// it, and the caret of each string index sits where the test puts it.
class CaretTextModule final : public TextRenderingModuleInterface
{
public:
    TextMeshGenerator* GetTextMeshGenerator(const UTF16String&, Font*, int32_t, int32_t, bool, bool, float, float, float, float, uint32_t,
        int32_t, int32_t) override
    {
        return reinterpret_cast<TextMeshGenerator*>(&m_Token);
    }
    Vector2f GetCursorPosition(TextMeshGenerator*, const Rectf&, int32_t index) override { return carets[index]; }
    int32_t GetCursorIndex(TextMeshGenerator*, const Rectf&, const Vector2f&) override { return 0; }
    void FlushTextMeshGenerators() override {}
    int32_t GetCharacterCountThatFits(Font*, const UTF16String&, int32_t, int32_t, float width) override
    {
        askedWidth = width;
        return fitting;
    }

    std::map<int32_t, Vector2f> carets;
    int32_t fitting = 0;
    float askedWidth = 0.0f;

private:
    char m_Token = 0;
};

// Measuring and text fields (no text to draw, the caret positions given), with a font
// of line height 10 and the built-in white texture.
class GUITextStyleTest : public GUIStyleDrawingTest
{
protected:
    void SetUp() override
    {
        GUIStyleDrawingTest::SetUp();
        InitializeBuiltinTextures();
        font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        font->SetLineSpacing(10.0f);
        SetDefaultStyleFont(font);
        SetTextRenderingModule(&text);
    }
    void TearDown() override
    {
        SetTextRenderingModule(nullptr);
        SetDefaultStyleFont(nullptr);
        DeleteObject(font);
        std::set<Texture*> builtins;
        for (int32_t index = 0; index < kBuiltinTextureCount; ++index)
            if (Texture* texture = GetBuiltinTexture(index))
                builtins.insert(texture);
        CleanupBuiltinTextures();
        for (Texture* texture : builtins)
            DeleteObject(texture);
        GUIStyleDrawingTest::TearDown();
    }
    std::vector<Rectf> Select(GUIStyle& style, const Rectf& rect, int32_t first, int32_t last)
    {
        device->draws.clear();
        PushGUIDisplay(0);
        PaintGUIStyleWithSelection(style, rect, GUIContent(), false, false, false, true, false, first, last, ColorRGBA(1, 1, 1, 1),
            ColorRGBA(0, 0, 1, 1));
        PopGUIDisplay();
        return DrawnRects();
    }
    std::vector<Rectf> DrawnRects()
    {
        std::vector<Rectf> rects;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
        {
            const std::vector<GUIVertex> vertices = GUIVerticesOf(draw);
            if (!vertices.empty())
                rects.push_back(BoundsOf(vertices));
        }
        return rects;
    }

    CaretTextModule text;
    Font* font = nullptr;
};

TEST_F(GUIStyleDrawingTest, TheBackgroundCoversTheRectGrownByTheOverflowAtTheFixedSizes)
{
    struct Case
    {
        const char* name;
        float fixedWidth, fixedHeight;
        RectOffset overflow;
        bool enabled;
        Rectf expected;
        float alpha;
    };
    const Case cases[] = {
        {"plain", 0, 0, {0, 0, 0, 0}, true, {10, 20, 100, 30}, 1.0f},
        {"overflow", 0, 0, {2, 3, 4, 5}, true, {8, 16, 105, 39}, 1.0f},
        {"fixed width 100 of a narrow rect", 100, 0, {0, 0, 0, 0}, true, {10, 20, 100, 30}, 1.0f},
        {"fixed height", 0, 12, {0, 0, 0, 0}, true, {10, 20, 100, 12}, 1.0f},
        {"disabled: half alpha", 0, 0, {0, 0, 0, 0}, false, {10, 20, 100, 30}, 0.5f},
    };
    for (const Case& c : cases)
    {
        GUIStyle style;
        style.m_Normal.m_Background.instanceID = background->GetInstanceID();
        style.m_FixedWidth = c.fixedWidth;
        style.m_FixedHeight = c.fixedHeight;
        style.m_Overflow = c.overflow;
        const Rectf rect{10, 20, c.fixedWidth != 0 ? 40.0f : 100.0f, 30};
        const std::vector<DrawnQuads> drawn = Paint(style, rect, c.enabled);
        ASSERT_EQ(drawn.size(), 1u) << c.name;
        EXPECT_EQ(drawn[0].vertices, 4u) << c.name;
        EXPECT_EQ(drawn[0].bounds, c.expected) << c.name;
        EXPECT_NEAR(drawn[0].alpha, c.alpha, 0.005f) << c.name;
    }
}

// The rect, corner radii and border widths the texture drawing hands the material, for
// the rounded-rect shader: radii within half the shorter side, widths within the edge
// less its corner, negative values 0, and all-zero widths a filled shape.
TEST_F(GUIStyleDrawingTest, TheTextureDrawingGivesTheMaterialItsRectCornersAndBorderWidths)
{
    struct Case
    {
        Rectf rect;
        float corners[4], borders[4];
        float rectOut[4], cornersOut[4], bordersOut[4];
    };
    const Case cases[] = {
        {{10, 20, 100, 60}, {10, 40, -5, 0}, {0, 0, 0, 0}, {10, 20, 100, 60}, {10, 30, 0, 0}, {100, 60, 100, 60}},
        {{10, 20, 100, 60}, {10, 40, -5, 0}, {5, -1, 200, 200}, {10, 20, 100, 60}, {10, 30, 0, 0}, {5, 0, 100, 60}},
        {{0, 0, 40, 80}, {50, 50, 50, 50}, {30, 70, 1, 0}, {0, 0, 40, 80}, {20, 20, 20, 20}, {20, 60, 1, 0}},
    };
    Material* material = GetGUITextureClipMaterial();
    ASSERT_NE(material, nullptr);
    const FastPropertyName rectName("_Rect"), cornersName("_CornerRadiuses"), bordersName("_BorderWidths");
    for (const Case& c : cases)
    {
        DrawGUITexture(c.rect, background, Rectf{0, 0, 1, 1}, 0, 0, 0, 1.0f, 0, 0xFFFFFFFFu, Vector4f(c.borders), Vector4f(c.corners), material, -1);
        float rect[4], corners[4], borders[4];
        material->GetVector(rectName.index, rect);
        material->GetVector(cornersName.index, corners);
        material->GetVector(bordersName.index, borders);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(rect[k], c.rectOut[k]) << c.borders[0] << " rect " << k;
            EXPECT_FLOAT_EQ(corners[k], c.cornersOut[k]) << c.borders[0] << " corner " << k;
            EXPECT_FLOAT_EQ(borders[k], c.bordersOut[k]) << c.borders[0] << " border " << k;
        }
    }
    // Without the two blocks: square corners and a filled shape.
    DrawGUITexture(Rectf{0, 0, 30, 20}, background, Rectf{0, 0, 1, 1}, 0xFFFFFFFFu, material, -1);
    float corners[4], borders[4];
    material->GetVector(cornersName.index, corners);
    material->GetVector(bordersName.index, borders);
    EXPECT_EQ(std::vector<float>(corners, corners + 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(borders, borders + 4), (std::vector<float>{30, 20, 30, 20}));
}

TEST_F(GUIStyleDrawingTest, ABorderedBackgroundIsDrawnInNineSlices)
{
    GUIStyle style;
    style.m_Normal.m_Background.instanceID = background->GetInstanceID();
    style.m_Border = RectOffset{3, 3, 3, 3};
    const std::vector<DrawnQuads> drawn = Paint(style, Rectf{0, 0, 50, 40}, true);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].vertices, 16u);
    EXPECT_EQ(drawn[0].bounds, (Rectf{0, 0, 50, 40}));
    // Without a background nothing is drawn.
    GUIStyle bare;
    EXPECT_TRUE(Paint(bare, Rectf{0, 0, 50, 40}, true).empty());
}

// Content laid out by the text module with a font whose characters advance 7 pixels:
// what an image under a text is drawn with tells the clip in force.
class GUIClippedContentTest : public GUIStyleDrawingTest
{
protected:
    void SetUp() override
    {
        GUIStyleDrawingTest::SetUp();
        font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        font->Reset();
        font->SetFontSize(10);
        font->SetLineSpacing(12.0f);
        font->GetCore().m_Ascent = 8.0f;
        for (int32_t code = 32; code < 127; code++)
        {
            CharacterInfo info;
            info.index = code;
            info.vert = code == ' ' ? Rectf() : Rectf{0.0f, 8.0f, 6.0f, -10.0f};
            info.advance = 7.0f;
            font->GetCore().m_CharacterRects.push_back(info);
        }
        font->Awake(0);
        SetDefaultStyleFont(font);
        InitializeTextRenderingModule();
    }
    void TearDown() override
    {
        CleanupTextRenderingModule();
        SetDefaultStyleFont(nullptr);
        DestroyObjectImmediate(font);
        GUIStyleDrawingTest::TearDown();
    }
    // The clip matrices of the draws of one painted content, and the visible rect's.
    std::vector<Matrix4x4f> PaintContent(GUIStyle& style, const Rectf& rect, const char* text, Rectf& visible)
    {
        device->draws.clear();
        PushGUIDisplay(0);
        // A repaint pass over the whole view, as the dispatcher begins one.
        InputEvent event(0);
        event.type = InputEvent::kRepaint;
        GUIClipStack& clip = GetGUIContext(0)->clip;
        clip.BeginPass(event);
        visible = clip.GetVisibleRect();
        GUIContent content;
        content.text = UTF16String(text);
        content.image = background->GetInstanceID();
        PaintGUIStyleWithFlags(style, rect, content, false, false, false, false);
        clip.EndPass(event);
        PopGUIDisplay();
        std::vector<Matrix4x4f> matrices;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
            matrices.push_back(draw.guiClipMatrix);
        return matrices;
    }
    Font* font = nullptr;
};

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.GetPtr(), b.GetPtr(), 16 * sizeof(float)) == 0;
}

// Text clipping narrows the clip to the content rect only when the content does not fit
// in it; content that fits draws under the visible rect alone, as does overflowing
// content with clipping off.
TEST_F(GUIClippedContentTest, ClippingNarrowsTheClipOnlyForContentThatDoesNotFit)
{
    struct Case
    {
        const char* text;
        int32_t clipping;
        bool narrowed;
    };
    // The 8 x 8 image above the text in a 40 x 40 rect: "ab" is 14 wide and fits,
    // "aaaa bbbb" is 63 wide and does not.
    const Case cases[] = {{"ab", 1, false}, {"aaaa bbbb", 1, true}, {"aaaa bbbb", 0, false}};
    const Rectf rect{10, 10, 40, 40};
    for (const Case& c : cases)
    {
        GUIStyle style;
        style.m_TextClipping = c.clipping;
        style.m_ImagePosition = 1;
        Rectf visible;
        const std::vector<Matrix4x4f> matrices = PaintContent(style, rect, c.text, visible);
        ASSERT_FALSE(matrices.empty()) << c.text << " " << c.clipping << ": the image is drawn";
        const Rectf expected = c.narrowed ? rect : visible;
        EXPECT_TRUE(SameMatrix(matrices.back(), MakeGUIClipTextureMatrix(expected))) << c.text << " " << c.clipping;
        EXPECT_NE(SameMatrix(matrices.back(), MakeGUIClipTextureMatrix(visible)), c.narrowed) << c.text << " " << c.clipping;
    }
}

TEST_F(GUITextStyleTest, ASelectionOverLinesDrawsAQuadPerLineAndNoneForAnEmptyLastPart)
{
    // The content rect (0, 0, 200, 40); line height 10.
    struct Case
    {
        const char* name;
        Vector2f from, to;
        std::vector<Rectf> quads;
    };
    const Case cases[] = {
        {"one line", {20, 0}, {60, 0}, {{20, 0, 41, 10}}},
        {"three lines", {50, 0}, {30, 20}, {{50, 0, 150, 10}, {0, 10, 200, 10}, {0, 20, 31, 10}}},
        {"ending at the left edge", {50, 0}, {0, 20}, {{50, 0, 150, 10}, {0, 10, 200, 10}}},
        // Adjacent lines leave a middle block of no height: it is drawn and covers nothing.
        {"two lines", {50, 0}, {30, 10}, {{50, 0, 150, 10}, {0, 10, 200, 0}, {0, 10, 31, 10}}},
    };
    for (const Case& c : cases)
    {
        text.carets = {{2, c.from}, {5, c.to}};
        GUIStyle style;
        EXPECT_EQ(Select(style, Rectf{0, 0, 200, 40}, 5, 2), c.quads) << c.name;
    }
}

TEST_F(GUITextStyleTest, ACaretAtTheEndOnTheRightEdgeIsDrawnOnePixelLeft)
{
    // Index 0 is the end of the (empty) text.
    struct Case
    {
        float x;
        float drawnX;
    };
    const Case cases[] = {{50, 50}, {99, 99}, {100, 99}, {130, 129}};
    for (const Case& c : cases)
    {
        text.carets = {{0, Vector2f(c.x, 5)}};
        GUIStyle style;
        EXPECT_EQ(Select(style, Rectf{0, 0, 100, 20}, 0, 0), (std::vector<Rectf>{{c.drawnX, 5, 1, 10}})) << c.x;
    }
}

TEST_F(GUITextStyleTest, ADisabledFieldDrawsNeitherCaretNorSelection)
{
    text.carets = {{0, Vector2f(10, 0)}, {3, Vector2f(40, 0)}};
    GUIStyle style;
    GetGUIContext(0)->properties.enabled = 0;
    EXPECT_TRUE(Select(style, Rectf{0, 0, 100, 20}, 0, 3).empty());
    EXPECT_TRUE(Select(style, Rectf{0, 0, 100, 20}, 0, 0).empty());
    GetGUIContext(0)->properties.enabled = 1;
    EXPECT_EQ(Select(style, Rectf{0, 0, 100, 20}, 0, 3).size(), 1u);
}

TEST_F(GUITextStyleTest, MeasuringWithoutTextTakesTheLineHeightTheImageAndTheFontSizeCap)
{
    font->SetLineSpacing(16.0f);
    font->SetFontSize(16);
    GUIStyle padded;
    padded.m_Padding = RectOffset{4, 4, 4, 4};
    EXPECT_EQ(MeasureGUIStyleSize(padded, GUIContent()), Vector2f(8, 24)) << "an empty content is one line high";

    // Line heights scale with the style's font size, sizes above 500 counting as 500.
    struct Case
    {
        int32_t fontSize;
        float lineHeight;
    };
    for (const Case& c : {Case{0, 16}, Case{8, 8}, Case{500, 500}, Case{800, 500}})
    {
        GUIStyle style;
        style.m_FontSize = c.fontSize;
        EXPECT_EQ(ComputeGUIStyleLineHeight(style), c.lineHeight) << c.fontSize;
    }

    // An image left of no text, 64 x 64 under a width of 32, shrinks to 32 x 32.
    Texture2D* image = MakeTexture(64, 64);
    GUIContent content;
    content.image = image->GetInstanceID();
    GUIStyle imageLeft;
    EXPECT_EQ(MeasureGUIStyleSizeWithConstraints(imageLeft, content, Vector2f(32, 0)), Vector2f(32, 32));
    EXPECT_EQ(MeasureGUIStyleSize(imageLeft, content), Vector2f(64, 64));
}

TEST_F(GUITextStyleTest, CharactersFittingAreCountedInsideThePaddingAndTheModulesAnswerIsPassedOn)
{
    GUIStyle style;
    style.m_Padding = RectOffset{5, 7, 0, 0};
    text.fitting = 4;
    EXPECT_EQ(CountGUIStyleCharactersFitting(style, UTF16String("abcdef"), 60.0f), 4);
    EXPECT_EQ(text.askedWidth, 48.0f);
    // A character without an advance: the module's -1 reaches the script as it is.
    text.fitting = -1;
    EXPECT_EQ(CountGUIStyleCharactersFitting(style, UTF16String("abcdef"), 60.0f), -1);
}
} // namespace

/*
 * Checks the style record and the functions that measure it, lay out its image and text, and
 * choose its font. The measuring and layout tests run tables of cases with the expected numbers
 * worked out by hand, and print the case when one fails. The font test depends on its order of
 * steps, because it changes the shared default font and counts log messages as they add up. It
 * clears that default at the end so that no later test inherits it.
 */
#include "Runtime/IMGUI/module/tests/IMGUITestSupport.h"

#include "Runtime/IMGUI/module/GUIStyleDrawing.h"
#include "Runtime/IMGUI/module/GUIStyleFonts.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Modules/TextRendering/Font.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

using GUIStyleTest = IMGUITest;

TEST_F(GUIStyleTest, ANewStyleHasTheDocumentedDefaults)
{
    GUIStyle style;
    EXPECT_TRUE(style.m_RichText);
    EXPECT_TRUE(style.m_StretchWidth);
    EXPECT_FALSE(style.m_StretchHeight);
    EXPECT_EQ(style.m_Font.instanceID, 0);
    // Each state must start with opaque text and no background. Alpha is checked apart from red
    // because the default colour is black with alpha 1, not all zeros.
    for (const GUIStyleState* state : {&style.m_Normal, &style.m_Hover, &style.m_Active, &style.m_Focused, &style.m_OnNormal, &style.m_OnHover,
             &style.m_OnActive, &style.m_OnFocused})
    {
        EXPECT_EQ(state->m_TextColor.a, 1.0f);
        EXPECT_EQ(state->m_TextColor.r, 0.0f);
        EXPECT_EQ(state->m_Background.instanceID, 0);
    }
}

TEST_F(GUIStyleTest, FixedSizesAndPaddingWithoutMeasurableContent)
{
    // No text module or font in this binary: text measures as empty, line height 0.
    struct Case
    {
        float fixedWidth, fixedHeight;
        int32_t imagePosition;
        Vector2f expected;
    };
    // The padding set below is 4 + 4 = 8 across and 3 + 3 = 6 down, which is the whole size while
    // the content measures as empty. A fixed size replaces the total on its axis and is not added
    // to the padding: width 100 stays 100, not 108.
    const Case cases[] = {
        {0, 0, 0, {8, 6}},     // padding only
        {100, 0, 0, {100, 6}}, // fixed width, measured height plus vertical padding
        {0, 30, 3, {8, 30}},
        {100, 30, 0, {100, 30}},
        {0, 0, 2, {8, 6}}, // image only, no image: the padding
    };
    for (const Case& c : cases)
    {
        GUIStyle style;
        style.m_Padding = RectOffset{4, 4, 3, 3};
        style.m_FixedWidth = c.fixedWidth;
        style.m_FixedHeight = c.fixedHeight;
        style.m_ImagePosition = c.imagePosition;
        GUIContent content;
        content.text = UTF16String("ignored without a font");
        EXPECT_EQ(MeasureGUIStyleSize(style, content), c.expected) << c.fixedWidth << " " << c.fixedHeight << " " << c.imagePosition;
    }
    GUIStyle fixedHeight;
    fixedHeight.m_FixedHeight = 42;
    // The fixed height wins whatever width is offered, here 10.
    EXPECT_EQ(MeasureGUIStyleHeight(fixedHeight, GUIContent(), 10), 42.0f);
    // Starting at -1 makes an output that was never written fail the checks below.
    float minWidth = -1, maxWidth = -1;
    GUIStyle fixedWidth;
    fixedWidth.m_FixedWidth = 64;
    MeasureGUIStyleMinMaxWidth(fixedWidth, GUIContent(), minWidth, maxWidth);
    EXPECT_EQ(minWidth, 64.0f);
    EXPECT_EQ(maxWidth, 64.0f);
}

TEST_F(GUIStyleTest, ImagesAndTextAreLaidOutByPositionAndAlignment)
{
    struct Case
    {
        const char* name;
        Rectf content;
        Vector2f image, text;
        int32_t position, alignment;
        Vector2f scaledImage;
        Rectf imageRect, textRect;
    };
    // Tall image: 100 by 100 in a height of 50 scales by 0.5, and the text starts at x 50 + 1 =
    // 51, y (50 - 10) / 2 = 20. Above, centred: the stack is 20 + 10 = 30 high, so the image
    // starts at y (100 - 30) / 2 = 35 and the text right below at 55, with no gap. Lower right:
    // 100 - 20 = 80 and 100 - 10 = 90. Middle left: y is 10 + (40 - 10) / 2 = 25, counted from the
    // content's own origin. An unknown position leaves both rects zero and the image size
    // unchanged.
    const Case cases[] = {
        // A tall image left of the text shrinks to the content height; the text sits one
        // pixel after it, centred vertically.
        {"left, tall image", {0, 0, 200, 50}, {100, 100}, {40, 10}, 0, 0, {50, 50}, {0, 0, 50, 50}, {51, 20, 40, 10}},
        {"above, centred", {0, 0, 100, 100}, {20, 20}, {40, 10}, 1, 4, {20, 20}, {40, 35, 20, 20}, {30, 55, 40, 10}},
        {"image only, lower right", {0, 0, 100, 100}, {20, 10}, {0, 0}, 2, 8, {20, 10}, {80, 90, 20, 10}, {0, 0, 0, 0}},
        {"text only, middle left", {10, 10, 100, 40}, {20, 20}, {30, 10}, 3, 3, {20, 20}, {0, 0, 0, 0}, {10, 25, 30, 10}},
        {"unknown position", {0, 0, 100, 100}, {20, 20}, {30, 10}, 9, 0, {20, 20}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // A copy, because the call writes the scaled size back into it.
        Vector2f image = c.image;
        Rectf imageRect, textRect;
        float w = -1, h = -1;
        LayoutImageAndText(c.content, image, c.text, imageRect, textRect, w, h, c.position, c.alignment, Vector2f(0, 0));
        EXPECT_EQ(image, c.scaledImage) << c.name;
        EXPECT_EQ(imageRect, c.imageRect) << c.name;
        EXPECT_EQ(textRect, c.textRect) << c.name;
    }
}

TEST_F(GUIStyleTest, AStyleWithoutALiveFontDrawsWithTheDefaultStyleFontElseTheBuiltInOne)
{
    // No built-in resources in this binary: the built-in font is missing, reported
    // at every try (the failure is not remembered).
    LogCapture log;
    auto makeFont = [] { return static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)); };
    Font* own = makeFont();
    Font* fallback = makeFont();
    GUIStyle style;
    style.m_Font.instanceID = own->GetInstanceID();
    EXPECT_EQ(ResolveGUIStyleFont(style), own);
    SetDefaultStyleFont(fallback);
    EXPECT_EQ(ResolveGUIStyleFont(style), own) << "the style's own font comes first";
    EXPECT_EQ(ResolveGUIStyleFont(GUIStyle()), fallback);
    // The style still holds the destroyed font's instance id, which no longer leads to an object.
    DeleteObject(own);
    EXPECT_EQ(ResolveGUIStyleFont(style), fallback) << "a destroyed font counts as none";
    // No message so far: each lookup found either the style's own font or the default one.
    EXPECT_EQ(log.Count("Couldn't load default font or font material!"), 0);
    SetDefaultStyleFont(nullptr);
    EXPECT_EQ(GetDefaultStyleFont(), nullptr);
    EXPECT_EQ(ResolveGUIStyleFont(style), nullptr);
    EXPECT_EQ(ResolveGUIStyleFont(GUIStyle()), nullptr);
    // One message for the style with the dead id and one for the fresh style.
    EXPECT_EQ(log.Count("Couldn't load default font or font material!"), 2);
    // A default font destroyed behind the style's back counts as none too.
    SetDefaultStyleFont(fallback);
    DeleteObject(fallback);
    EXPECT_EQ(ResolveGUIStyleFont(GUIStyle()), nullptr);
    SetDefaultStyleFont(nullptr);
}

TEST_F(GUIStyleTest, SkinIndicesOutsideTheTableGiveNothing)
{
    // Index 0 is left out; the loop tries one index below the table and several from 1 upwards.
    for (int32_t index : {-1, 1, 2, 3, 1000})
        EXPECT_EQ(GetBuiltinGUISkin(index), nullptr) << index;
}

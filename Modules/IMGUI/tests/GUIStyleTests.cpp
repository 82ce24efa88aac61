/*
 * Checks what a GUI style settles before anything is drawn: its defaults, its measured size, where
 * image and text go, which font and built-in skin are found, and which of eight states is shown.
 * The larger tests run a table of cases through one function and compare the results exactly.
 * Styles name fonts and textures by instance ID, so a test can delete an object and watch the
 * lookup move on. The default style font and the context's enabled flag outlast a single call, so
 * the tests that change them set them back at the end.
 */
#include "Modules/IMGUI/tests/IMGUITestSupport.h"

#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Modules/IMGUI/GUIStyleFonts.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Modules/TextRendering/Font.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/textures/Texture2D.h"

#include <vector>

using GUIStyleTest = IMGUITest;

TEST_F(GUIStyleTest, ANewStyleHasTheDocumentedDefaults)
{
    GUIStyle style;
    EXPECT_TRUE(style.m_RichText);
    EXPECT_TRUE(style.m_StretchWidth);
    EXPECT_FALSE(style.m_StretchHeight);
    EXPECT_EQ(style.m_Font.instanceID, 0);
    // All eight states must start alike: opaque text with no red in it, and instance ID 0, which
    // stands for no background.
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
        // A fixed size of 0 means not fixed, so that axis is measured from the content and the
        // padding.
        float fixedWidth, fixedHeight;
        int32_t imagePosition;
        Vector2f expected;
    };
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
        // The offsets run left, right, top, bottom, so the padding adds 4 + 4 = 8 across and 3 + 3
        // = 6 down. A fixed size replaces the whole sum on its axis: a fixed width of 100 gives
        // 100, not 108.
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
    EXPECT_EQ(MeasureGUIStyleHeight(fixedHeight, GUIContent(), 10), 42.0f);
    // Neither start value is a possible answer, so an output the call failed to write would show
    // up below. With a fixed width, minimum and maximum are the same.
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
        // Alignment counts in rows of three from the upper left, so 3 is middle left, 4 the centre
        // and 8 the lower right.
        int32_t position, alignment;
        Vector2f scaledImage;
        Rectf imageRect, textRect;
    };
    // In the first case the image is scaled by 50 / 100 to 50 x 50, so the text starts at 50 + 1 =
    // 51 and at (50 - 10) / 2 = 20 down. Stacked, there is no gap: image and text are 20 + 10 = 30
    // high, start at (100 - 30) / 2 = 35, and the text follows at 55. An unknown position leaves
    // both rects empty and the image size as it was.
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
        // The layout takes the image size by reference and shrinks it in place, so each case
        // passes a copy and checks the scaled size afterwards.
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
    // Instance ID 0 has the object given an ID of its own, so the two fonts can be told apart by
    // ID.
    auto makeFont = [] { return static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)); };
    Font* own = makeFont();
    Font* fallback = makeFont();
    GUIStyle style;
    // The style keeps only the ID, and the font is looked up at each resolve. That is why deleting
    // the font further down is enough to make the same style fall back, with no change to the
    // style.
    style.m_Font.instanceID = own->GetInstanceID();
    EXPECT_EQ(ResolveGUIStyleFont(style), own);
    SetDefaultStyleFont(fallback);
    EXPECT_EQ(ResolveGUIStyleFont(style), own) << "the style's own font comes first";
    EXPECT_EQ(ResolveGUIStyleFont(GUIStyle()), fallback);
    DeleteObject(own);
    EXPECT_EQ(ResolveGUIStyleFont(style), fallback) << "a destroyed font counts as none";
    // Nothing is reported yet, because every resolve so far ended at the style's own font or the
    // default one and never reached the built-in font.
    EXPECT_EQ(log.Count("Couldn't load default font or font material!"), 0);
    SetDefaultStyleFont(nullptr);
    EXPECT_EQ(GetDefaultStyleFont(), nullptr);
    EXPECT_EQ(ResolveGUIStyleFont(style), nullptr);
    EXPECT_EQ(ResolveGUIStyleFont(GUIStyle()), nullptr);
    // One report for each of the two resolves above; reading the default font on its own reports
    // nothing.
    EXPECT_EQ(log.Count("Couldn't load default font or font material!"), 2);
    // A default font destroyed behind the style's back counts as none too.
    SetDefaultStyleFont(fallback);
    DeleteObject(fallback);
    EXPECT_EQ(ResolveGUIStyleFont(GUIStyle()), nullptr);
    SetDefaultStyleFont(nullptr);
}

TEST_F(GUIStyleTest, SkinIndicesOutsideTheTableGiveNothing)
{
    // Index 0 is left out because it is the entry that can hold a skin.
    for (int32_t index : {-1, 1, 2, 3, 1000})
        EXPECT_EQ(GetBuiltinGUISkin(index), nullptr) << index;
}

// Whatever index is asked for, the default skin is loaded into entry 0 first: after
// asking for index 1 and 2 (null both) the skin is there for index 0 with no resources
// left to load it from.
TEST_F(GUIStyleTest, IndexOneOrTwoStillLoadsTheDefaultSkinIntoEntryZero)
{
    // The store is created here, and destroyed at the end, only if none existed, so one set up
    // elsewhere survives this test.
    const bool ownStore = GetStoredObjectManagerPtr() == nullptr;
    if (ownStore)
        CreateStoredObjectManager();
    DestroyBuiltinResourceManager();
    CreateBuiltinResourceManager();
    GetBuiltinResourceManager().InitializeResources();
    const int32_t skinID = GetBuiltinResourceManager().FindResourceInstanceID(&MonoBehaviour::s_TypeRecord, EngineString("GameSkin/GameSkin.guiskin"));
    ASSERT_NE(skinID, 0);
    // The skin is produced under the very ID the resource manager gives for its path, so a lookup
    // by path arrives at this living object.
    Object* skin = Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, skinID, kMemBaseObject, CreationMode::Default);
    {
        LogCapture log;
        for (int32_t index : {1, 2})
            EXPECT_EQ(GetBuiltinGUISkin(index), nullptr) << index;
        EXPECT_EQ(log.Count("GameSkin/GameSkin.guiskin could not be loaded"), 0);
    }
    DestroyBuiltinResourceManager();
    EXPECT_EQ(GetBuiltinGUISkin(0), skin);
    EXPECT_EQ(GetDefaultGUISkin(), skin);
    DeleteObject(skin);
    EXPECT_EQ(GetBuiltinGUISkin(0), nullptr) << "a destroyed skin is looked up again, and there is none";
    // Puts a resource manager back for whatever runs next, since the test removed it to prove that
    // entry 0 was already filled.
    CreateBuiltinResourceManager();
    if (ownStore)
        DestroyStoredObjectManager();
}

TEST_F(GUIStyleTest, TheDrawnStateFollowsTheFlagsTheBackgroundsAndTheEnabledFlag)
{
    // Backgrounds by state index (0 none); what a state draws is told by its background.
    struct Case
    {
        const char* name;
        // Only zero or not zero matters here; the texture is picked by position, and the numbers 1
        // to 8 just make the rows readable against the expected state.
        int32_t backgrounds[8];
        bool hover, active, on, keyboardFocus, enabled;
        int32_t drawn;
    };
    // Pressed needs hover as well: active alone stays at 1. Focus without a background of its own
    // tries hover's, even with the mouse elsewhere, and then normal. When disabled, hover, active
    // and focus are ignored and only the on flag counts, giving 1 or 5.
    const Case cases[] = {
        {"plain", {1, 2, 3, 4, 5, 6, 7, 8}, false, false, false, false, true, 1},
        {"hover", {1, 2, 3, 4, 5, 6, 7, 8}, true, false, false, false, true, 2},
        {"hover without a background", {1, 0, 3, 4, 5, 6, 7, 8}, true, false, false, false, true, 1},
        {"pressed", {1, 2, 3, 4, 5, 6, 7, 8}, true, true, false, false, true, 3},
        {"active without hover", {1, 2, 3, 4, 5, 6, 7, 8}, false, true, false, false, true, 1},
        {"focused", {1, 2, 3, 4, 5, 6, 7, 8}, false, false, false, true, true, 4},
        {"focused without its background shows hover away from the mouse", {1, 2, 3, 0, 5, 6, 7, 8}, false, false, false, true, true, 2},
        {"focused with neither", {1, 0, 3, 0, 5, 6, 7, 8}, false, false, false, true, true, 1},
        {"on", {1, 2, 3, 4, 5, 6, 7, 8}, false, false, true, false, true, 5},
        {"on, hover", {1, 2, 3, 4, 5, 6, 7, 8}, true, false, true, false, true, 6},
        {"on without its background", {1, 2, 3, 4, 0, 6, 7, 8}, false, false, true, false, true, 1},
        {"disabled shows normal only", {1, 2, 3, 4, 5, 6, 7, 8}, true, true, false, true, false, 1},
        {"disabled and on shows on-normal", {1, 2, 3, 4, 5, 6, 7, 8}, true, false, true, true, false, 5},
    };
    std::vector<Texture2D*> textures;
    for (int i = 0; i < 8; ++i)
        textures.push_back(static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    PushGUIDisplay(0);
    for (const Case& c : cases)
    {
        GUIStyle style;
        // This order must match the columns of the table and the expected numbers: entry 4,
        // on-normal, is state 5.
        GUIStyleState* states[8] = {&style.m_Normal, &style.m_Hover, &style.m_Active, &style.m_Focused, &style.m_OnNormal, &style.m_OnHover,
            &style.m_OnActive, &style.m_OnFocused};
        for (int i = 0; i < 8; ++i)
        {
            // The red of the text colour carries the state's number, and the check reads it back,
            // so a state is recognised even when it has no background.
            states[i]->m_TextColor.r = float(i + 1);
            states[i]->m_Background.instanceID = c.backgrounds[i] != 0 ? textures[size_t(i)]->GetInstanceID() : 0;
        }
        // The choice takes no enabled argument; it reads the flag from the context, so the flag
        // must be set before the call.
        Context().properties.enabled = c.enabled ? 1 : 0;
        const GUIStyleState& drawn = ChooseGUIStyleDrawState(style, c.hover, c.active, c.on, c.keyboardFocus);
        EXPECT_EQ(drawn.m_TextColor.r, float(c.drawn)) << c.name;
    }
    // The last case leaves the flag at 0, which would make later users of this context see a
    // disabled GUI.
    Context().properties.enabled = 1;
    PopGUIDisplay();
    for (Texture2D* texture : textures)
        DeleteObject(texture);
}

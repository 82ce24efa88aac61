/*
 * Checks what TextGenerator::Populate writes into a TextGeneratorData for a given text, font and
 * settings: vertices, characters, lines, the size used and an error value. An imported font with
 * an advance of 7 gives sums that can be done by hand, while best fit is tried on a dynamic font
 * that can be laid out at many sizes. Several tests populate the same data again, so they also
 * rely on each call replacing the earlier result.
 */
#include "Modules/TextRendering/TextGenerator.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/textures/Texture2D.h"

#include <cmath>

namespace
{
class TextGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Imported = MakeImportedTestFont(); }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        DestroyObjectImmediate(m_Imported);
        // Runs even when an assertion ended the test early, so the root never stays pointed at a
        // temporary tree that is gone.
        SetOSFontRoot(kNoInstalledFontsRoot);
    }
    Font* MakeDejaVu()
    {
        Font* font = MakeDynamicFont({"DejaVu Sans"}, 16, ReadDejaVuFile("DejaVuSans.ttf"));
        Texture2D* atlas = static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        atlas->Reset();
        font->SetTexture(atlas->GetInstanceID());
        font->Awake(0);
        // Teardown destroys these in list order, so the font goes before the texture it refers to.
        m_Objects.push_back(font);
        m_Objects.push_back(atlas);
        return font;
    }
    static void Extent(const TextGeneratorData& data, float& minX, float& maxX, float& minY, float& maxY)
    {
        // The limits start inside out, so the first vertex sets all four. Without vertices the
        // minimum stays above the maximum.
        minX = minY = 1e9f;
        maxX = maxY = -1e9f;
        for (const UIVertex& v : data.vertices)
        {
            minX = std::min(minX, v.position.x);
            maxX = std::max(maxX, v.position.x);
            minY = std::min(minY, v.position.y);
            maxY = std::max(maxY, v.position.y);
        }
    }

    Font* m_Imported = nullptr;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(TextGeneratorTest, PlacementByAnchorAndPivot)
{
    TextGenerationSettings settings;
    settings.anchor = 4;
    settings.pivot = Vector2f(0.5f, 0.5f);
    settings.extents = Vector2f(200.0f, 100.0f);
    TextGeneratorData data;
    // A value other than 0 shows that Populate resets it on success.
    uint32_t errors = 99;
    TextGenerator::Populate(data, EngineString("AB"), &m_Imported->GetCore(), settings, &errors);
    ASSERT_TRUE(data.valid);
    EXPECT_EQ(errors, 0u);
    // Two letters and the final line break take four vertices each, 3 x 4 = 12; the same three
    // slots appear as characters below.
    EXPECT_EQ(data.vertexCount, 12);
    EXPECT_EQ(data.fontSizeUsed, 0);
    float minX, maxX, minY, maxY;
    Extent(data, minX, maxX, minY, maxY);
    // Centred on the origin (whole-pixel offsets), y up.
    EXPECT_FLOAT_EQ(minX, -7.0f);
    EXPECT_FLOAT_EQ(maxX, 7.0f);
    // Whole-pixel offsets can shift the block off exact centre, hence the tolerance; the width of
    // 14 splits evenly into -7 and 7.
    EXPECT_NEAR(minY + maxY, 0.0f, 2.0f);
    ASSERT_EQ(data.characters.size(), 3u);
    EXPECT_FLOAT_EQ(data.characters[1].cursorPos.x - data.characters[0].cursorPos.x, 7.0f);
    EXPECT_FLOAT_EQ(data.characters[0].charWidth, 7.0f);
    ASSERT_EQ(data.lines.size(), 1u);
    EXPECT_FLOAT_EQ(data.lines[0].topY, data.characters[0].cursorPos.y);
    // The default vertex of the slots: normal (0, 0, -1), tangent (1, 0, 0, -1).
    EXPECT_FLOAT_EQ(data.vertices[0].normal.z, -1.0f);
    EXPECT_FLOAT_EQ(data.vertices[0].tangent[3], -1.0f);

    // Anchor 0 with pivot (0, 1): the text's top-left corner at the origin.
    settings.anchor = 0;
    // With y up this pivot puts the origin at the top left corner of the 200 x 100 box, which is
    // also where anchor 0 places the text. The call passes null for the error value, which is
    // optional.
    settings.pivot = Vector2f(0.0f, 1.0f);
    TextGenerator::Populate(data, EngineString("AB"), &m_Imported->GetCore(), settings, nullptr);
    Extent(data, minX, maxX, minY, maxY);
    EXPECT_FLOAT_EQ(minX, 0.0f);
    EXPECT_FLOAT_EQ(maxY, 0.0f);
}

TEST_F(TextGeneratorTest, WithoutAFontNothingIsMade)
{
    TextGeneratorData data;
    uint32_t errors = 0;
    TextGenerator::Populate(data, EngineString("AB"), nullptr, TextGenerationSettings(), &errors);
    // No font is reported through the error value, and the data is marked as not valid.
    EXPECT_EQ(errors, 4u);
    EXPECT_FALSE(data.valid);
    EXPECT_TRUE(data.vertices.empty());
}

TEST_F(TextGeneratorTest, OverflowsAndUpdatedBounds)
{
    TextGenerationSettings settings;
    settings.extents = Vector2f(10.0f, 10.0f);
    settings.horizontalOverflow = 1;
    settings.verticalOverflow = 1;
    // With this set, extentsUsed reports the size the text took, 4 x 7 = 28, not the width of 10
    // given.
    settings.updateBounds = true;
    settings.bestFit = true;
    settings.fontSize = 10; // the imported font's own size
    settings.minSize = 20;
    settings.maxSize = 40;
    TextGeneratorData data;
    TextGenerator::Populate(data, EngineString("AAAA\nA"), &m_Imported->GetCore(), settings, nullptr);
    // Both overflows switch best fit off before the clamp: laid out once at 10, not 20.
    EXPECT_EQ(data.fontSizeUsed, 10);
    EXPECT_FLOAT_EQ(data.extentsUsed.x, 28.0f); // the widest line
    EXPECT_EQ(data.lines.size(), 2u);

    // With the vertical limit the second line is left out.
    settings.verticalOverflow = 0;
    settings.bestFit = false;
    settings.fontSize = 0;
    settings.extents = Vector2f(100.0f, 15.0f);
    TextGenerator::Populate(data, EngineString("AAAA\nA"), &m_Imported->GetCore(), settings, nullptr);
    EXPECT_EQ(data.lines.size(), 1u);
    // "AAAA" and its line break stay, 5 x 4 = 20 vertices; the 'A' on the dropped line has none.
    EXPECT_EQ(data.vertexCount, 20);
}

TEST_F(TextGeneratorTest, BestFitFindsTheLargestSizeThatFits)
{
    TemporaryFontTree tree;
    SetOSFontRoot(tree.Root().c_str());
    Font* font = MakeDejaVu();
    const float ascent16 = font->GetCore().m_Ascent;
    // The ascent is known at size 16, so it is scaled to 27 and rounded to a whole pixel. With an
    // ascent of 15, for example, size 27 gives 25 and size 28 gives 26.
    const float at27 = std::floor(ascent16 * 27.0f / 16.0f + 0.5f);
    // If both sizes rounded to the same height, 28 would fit as well and the expected answer would
    // be wrong, so the test stops here.
    ASSERT_LT(at27, std::floor(ascent16 * 28.0f / 16.0f + 0.5f));
    TextGenerationSettings settings;
    settings.bestFit = true;
    settings.minSize = 10;
    settings.maxSize = 40;
    // Letting the text overflow sideways leaves height as the only limit on the size.
    settings.horizontalOverflow = 1;
    // A single line's bottom is its ascent (the font has no descent): room for 27, not 28.
    settings.extents = Vector2f(100.0f, at27);
    TextGeneratorData data;
    TextGenerator::Populate(data, EngineString("Hi"), &font->GetCore(), settings, nullptr);
    EXPECT_TRUE(data.valid);
    EXPECT_EQ(data.fontSizeUsed, 27);
    EXPECT_EQ(data.lines.size(), 1u);
    // Nothing fits: the smallest size.
    settings.extents = Vector2f(100.0f, 1.0f);
    TextGenerator::Populate(data, EngineString("Hi"), &font->GetCore(), settings, nullptr);
    // The search doesn't go below minSize, even though size 10 is too tall for a height of 1 as
    // well.
    EXPECT_EQ(data.fontSizeUsed, 10);
}

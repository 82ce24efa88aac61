/*
 * Checks where a GUIText lands on a 320 x 240 screen, which font and material it ends up with, and
 * how it is stored. The fixture sets up the screen, an imported font and one game object with the
 * component, and takes them down after each test. The tests change the component through its
 * setters and read back rectangles, font and material, or serialized bytes. The last test also
 * replaces the global built-in resource manager, so it has cleanup of its own.
 */
#include "Modules/TextRendering/GUIText.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/Material.h"

namespace
{
// Reports a constant size, so viewport positions turn into known pixels: x 0.05 is 0.05 x 320 =
// 16.
class SizedScreen : public ScreenManager
{
public:
    SizedScreen(int32_t w, int32_t h) : m_Width(w), m_Height(h) {}
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }

private:
    int32_t m_Width;
    int32_t m_Height;
};

class GUITextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetScreenManager(new SizedScreen(320, 240));
        m_Font = MakeImportedTestFont();
        m_Font->GetCore().m_PixelScale = 1.0f;
        m_Object = CreateGameObjectWithComponents("Score", "Transform", nullptr);
        m_Text = static_cast<GUIText*>(AddComponent(*m_Object, &GUIText::s_TypeRecord));
        m_Text->SetFont(m_Font->GetInstanceID());
        // The longer line "AB" sets the width, 2 x 7; the second line adds only height.
        m_Text->SetText(EngineString("AB\nA")); // 14 x 20
    }
    void TearDown() override
    {
        // Users go before what they use: first the object whose text refers to the font, then
        // whatever the generator holds, then the font itself.
        DestroyObjectImmediate(m_Object);
        TextMeshGenerator::Flush();
        DestroyObjectImmediate(m_Font);
        SetScreenManager(nullptr);
    }
    // The position is in viewport units, so (0.5, 0.5) is pixel (160, 120) on this screen. The
    // scale matters only to the test that turns pixel correctness off.
    void Place(float x, float y, const Vector3f& scale = Vector3f{1.0f, 1.0f, 1.0f})
    {
        Transform* transform = m_Object->GetTransformPtr();
        transform->SetPosition(Vector3f{x, y, 0.0f});
        transform->SetLocalScale(scale);
    }

    Font* m_Font = nullptr;
    GameObject* m_Object = nullptr;
    GUIText* m_Text = nullptr;
};
} // namespace

TEST_F(GUITextTest, ScreenRectanglesOnWholePixels)
{
    struct Case
    {
        int16_t anchor;
        float x, y;
        Rectf expected;
    };
    // Pixel correct: anchored at the position's pixel (y up), the block 14 x 20.
    for (const Case& c : {Case{6, 0.05f, 0.95f, Rectf{16.0f, 228.0f - 20.0f + 20.0f, 14.0f, 20.0f}},
             Case{0, 0.05f, 0.95f, Rectf{16.0f, 228.0f - 20.0f, 14.0f, 20.0f}},
             Case{4, 0.5f, 0.5f, Rectf{160.0f - 7.0f, 120.0f + 10.0f - 20.0f, 14.0f, 20.0f}}})
    {
        m_Text->SetAnchor(c.anchor);
        Place(c.x, c.y);
        // The point (0.05, 0.95) is pixel (16, 228). Anchor 0 hangs the block below it, so its
        // lower edge is 228 - 20 = 208; anchor 6 stands the block on it, at 228. Anchor 4 centres
        // the block on (160, 120), which gives (153, 110).
        const Rectf rect = m_Text->GetScreenRect(Rectf{0.0f, 0.0f, 320.0f, 240.0f});
        EXPECT_EQ(rect, c.expected) << c.anchor << ": " << rect.x << " " << rect.y << " " << rect.width << " " << rect.height;
    }
    // The pixel offset moves it.
    m_Text->SetAnchor(0);
    // The offset is in pixels and y up: 16 + 3 = 19 and 208 - 2 = 206. The empty rectangle passed
    // below doesn't change the result, which follows the screen's size.
    m_Text->SetPixelOffset(Vector2f(3.0f, -2.0f));
    Place(0.05f, 0.95f);
    EXPECT_EQ(m_Text->GetScreenRect(Rectf{}), (Rectf{19.0f, 206.0f, 14.0f, 20.0f}));
}

TEST_F(GUITextTest, ViewportUnitsScaleWithTheTransform)
{
    // With pixel correctness off the block is sized in viewport units: 14 x 0.05 x 320 = 224
    // pixels wide, and 448 at scale 2. The left edge stays at 0.25 x 320 = 80, because anchor 0
    // pins it.
    m_Text->SetPixelCorrect(false);
    m_Text->SetAnchor(0);
    Place(0.25f, 0.5f);
    const Rectf one = m_Text->GetScreenRect(Rectf{});
    Place(0.25f, 0.5f, Vector3f{2.0f, 2.0f, 1.0f});
    const Rectf two = m_Text->GetScreenRect(Rectf{});
    EXPECT_FLOAT_EQ(one.x, 80.0f);
    EXPECT_FLOAT_EQ(two.x, 80.0f);
    EXPECT_FLOAT_EQ(one.width, 14.0f * 0.05f * 320.0f);
    EXPECT_FLOAT_EQ(two.width, 2.0f * one.width);
    EXPECT_FLOAT_EQ(two.height, 2.0f * one.height);
    EXPECT_FLOAT_EQ(one.y + one.height, 120.0f); // anchor 0: the top at the position
}

TEST_F(GUITextTest, EmptyTextAndMissingBuiltIns)
{
    m_Text->SetText(EngineString());
    EXPECT_EQ(m_Text->GetScreenRect(Rectf{}), Rectf());
    // A font without a material and no built-in resources: both messages' first.
    TextLogCapture log;
    Font* font = nullptr;
    Material* material = nullptr;
    m_Text->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(log.Count("Couldn't load default font!"), 1);
    // With a material of its own nothing else is needed.
    Material* own = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    own->Reset();
    m_Font->SetDefaultMaterial(own->GetInstanceID());
    m_Text->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, m_Font);
    EXPECT_EQ(material, own);
    // Count also matches part of a message, so this shorter text covers both the font and the font
    // material message. A total of 1 shows that the second call logged neither.
    EXPECT_EQ(log.Count("Couldn't load default font"), 1);
    // With no material set on the text, GetMaterial falls back to the font's default.
    m_Text->SetMaterial(nullptr);
    EXPECT_EQ(m_Text->GetMaterial(), own);
    // The font must let go of the ID before the material is destroyed.
    m_Font->SetDefaultMaterial(0);
    DestroyObjectImmediate(own);
}

TEST_F(GUITextTest, TheStoredForm)
{
    m_Text->SetAnchor(6);
    m_Text->SetPixelOffset(Vector2f(1.5f, -2.0f));
    m_Text->SetColor(ColorRGBA32(9, 8, 7, 6));
    m_Text->SetPixelCorrect(false);
    const TypeTree tree = GenerateTree(*m_Text, "GUIText");
    std::vector<std::string> fields;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        fields.push_back(child.GetName());
    // Comparing vectors checks the order as well as the names, so moving a field in the stored
    // form fails here.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Text", "m_Anchor", "m_Alignment", "m_PixelOffset",
                          "m_LineSpacing", "m_TabSize", "m_Font", "m_Material", "m_FontSize", "m_FontStyle", "m_Color", "m_PixelCorrect",
                          "m_RichText"}));
    EXPECT_EQ(tree.Root()->m_Version, 3);
    const std::vector<uint8_t> bytes = WriteDirect(*m_Text);
    GUIText* back = static_cast<GUIText*>(Object::Produce(&GUIText::s_TypeRecord, &GUIText::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ReadDirect(*back, bytes);
    EXPECT_EQ(back->GetAnchor(), 6);
    EXPECT_FLOAT_EQ(back->GetPixelOffset().x, 1.5f);
    EXPECT_EQ(back->GetColor(), ColorRGBA32(9, 8, 7, 6));
    EXPECT_FALSE(back->GetPixelCorrect());
    // Writing the copy again covers the fields not read back above, such as the text and the font.
    EXPECT_EQ(WriteDirect(*back), bytes);
    DestroyObjectImmediate(back);
}

// The built-in font without its material: the second message, and nothing drawn; with
// the material present the GUIText takes both from the built-ins.
TEST_F(GUITextTest, BuiltInFontWithoutItsMaterial)
{
    // A store that already exists is used and left alone; only one created here is destroyed at
    // the end.
    const bool ownStore = GetStoredObjectManagerPtr() == nullptr;
    if (ownStore)
        CreateStoredObjectManager();
    DestroyBuiltinResourceManager();
    CreateBuiltinResourceManager();
    GetBuiltinResourceManager().InitializeResources();
    const int32_t fontID = GetBuiltinResourceManager().FindResourceInstanceID(&Font::s_TypeRecord, EngineString("Arial.ttf"));
    const int32_t materialID = GetBuiltinResourceManager().FindResourceInstanceID(&Material::s_TypeRecord, EngineString("Arial.ttf"));
    ASSERT_NE(fontID, 0);
    ASSERT_NE(materialID, 0);
    // Producing the font under its resource ID gives that ID a live object. The material's ID is
    // known to the manager but has no object yet, which is the state that leads to the second
    // message.
    Font* builtin = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, fontID, kMemBaseObject, CreationMode::Default));
    builtin->Reset();
    builtin->SetDefaultMaterial(materialID);
    builtin->Awake(0);
    // Without a font of its own the text has to turn to the built-in one.
    m_Text->SetFont(0);

    TextLogCapture log;
    // Starting from a non-null font shows that the call itself writes null when it fails.
    Font* font = m_Font;
    Material* material = nullptr;
    m_Text->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(log.Count("Couldn't load default font material!"), 1);
    EXPECT_EQ(log.Count("Couldn't load default font!"), 0);

    // Once an object stands behind the material's ID the same call succeeds, with no change to the
    // text.
    Material* builtinMaterial =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, materialID, kMemBaseObject, CreationMode::Default));
    builtinMaterial->Reset();
    m_Text->GetFontAndMaterial(font, material);
    EXPECT_EQ(font, builtin);
    EXPECT_EQ(material, builtinMaterial);
    EXPECT_EQ(log.Count("Couldn't load default font"), 1);

    // The text returns to the fixture's font and the generator is flushed before the built-ins are
    // destroyed, so that TearDown doesn't meet a text that still relies on them.
    m_Text->SetFont(m_Font->GetInstanceID());
    TextMeshGenerator::Flush();
    DestroyObjectImmediate(builtinMaterial);
    DestroyObjectImmediate(builtin);
    DestroyBuiltinResourceManager();
    CreateBuiltinResourceManager();
    if (ownStore)
        DestroyStoredObjectManager();
}

#include "Modules/TextRendering/TextMesh.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/math/AABB.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/Material.h"

namespace
{
class TextMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Font = MakeImportedTestFont();
        m_Font->GetCore().m_PixelScale = 1.0f;
        m_Material = static_cast<Material*>(
            Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Material->Reset();
        m_Font->SetDefaultMaterial(m_Material->GetInstanceID());
        m_Object = CreateGameObjectWithComponents("Text", "Transform", nullptr);
    }
    void TearDown() override
    {
        DestroyObjectImmediate(m_Object);
        TextMeshGenerator::Flush();
        DestroyObjectImmediate(m_Material);
        DestroyObjectImmediate(m_Font);
    }
    TextMesh* AddText(const char* text)
    {
        TextMesh* mesh = static_cast<TextMesh*>(AddComponent(*m_Object, &TextMesh::s_TypeRecord));
        mesh->SetFont(m_Font->GetInstanceID());
        mesh->SetText(EngineString(text));
        return mesh;
    }
    static AABB Bounds(TextMesh& text)
    {
        dynamic_array<Vector3f> positions(text.GetMesh()->GetVertexCount(), kMemTempAlloc);
        text.GetMesh()->GetVertices(positions.data());
        Vector3f low{1e9f, 1e9f, 1e9f};
        Vector3f high{-1e9f, -1e9f, -1e9f};
        for (const Vector3f& p : positions)
        {
            low = Vector3f{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = Vector3f{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        return AABB(Vector3f{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2},
            Vector3f{(high.x - low.x) / 2, (high.y - low.y) / 2, (high.z - low.z) / 2});
    }

    Font* m_Font = nullptr;
    Material* m_Material = nullptr;
    GameObject* m_Object = nullptr;
};
} // namespace

TEST_F(TextMeshTest, AnchorsAndAlignmentPlaceTheBlock)
{
    // "AA\nA": 14 wide, 20 high (baseline to baseline plus the first ascent); its quads,
    // the line break's included, reach from y 0 to 22 in layout space (the glyphs go 2
    // below the second baseline, the font has no descent).
    TextMesh* text = AddText("AA\nA");
    struct Case
    {
        int16_t anchor;
        int16_t alignment;
        float minX, maxX;
        float minY, maxY;
    };
    for (const Case& c : {Case{0, 0, 0.0f, 14.0f, -22.0f, 0.0f}, Case{8, 0, -14.0f, 0.0f, -2.0f, 20.0f}, Case{8, 2, -14.0f, 0.0f, -2.0f, 20.0f},
             Case{4, 1, -7.0f, 7.0f, -12.0f, 10.0f}})
    {
        text->SetAnchor(c.anchor);
        text->SetAlignment(c.alignment);
        const AABB box = Bounds(*text);
        SCOPED_TRACE(testing::Message() << c.anchor << " " << c.alignment);
        EXPECT_FLOAT_EQ(box.m_Center.x - box.m_Extent.x, c.minX);
        EXPECT_FLOAT_EQ(box.m_Center.x + box.m_Extent.x, c.maxX);
        EXPECT_FLOAT_EQ(box.m_Center.y - box.m_Extent.y, c.minY);
        EXPECT_FLOAT_EQ(box.m_Center.y + box.m_Extent.y, c.maxY);
    }
    // Right alignment moves the short line to the block's right edge.
    text->SetAnchor(0);
    text->SetAlignment(2);
    dynamic_array<Vector3f> positions(text->GetMesh()->GetVertexCount(), kMemTempAlloc);
    text->GetMesh()->GetVertices(positions.data());
    EXPECT_FLOAT_EQ(positions[3 * 4 + 0].x, 7.0f);  // the second line's 'A'
}

TEST_F(TextMeshTest, CharacterSizeAndPixelScale)
{
    m_Font->GetCore().m_PixelScale = 0.1f;
    TextMesh* text = AddText("A");
    text->SetCharacterSize(0.1f);
    text->SetOffsetZ(2.0f);
    const AABB box = Bounds(*text);
    EXPECT_NEAR(box.m_Extent.x * 2.0f, 0.07f, 1e-6f) << box.m_Center.x; // the quad 0..6, the break at 7
    EXPECT_NEAR(box.m_Center.z, 2.0f, 1e-6f);
    // y reads upward: the glyph's top (layout y 0) is the highest point.
    EXPECT_NEAR(box.m_Center.y + box.m_Extent.y, 0.0f, 1e-6f);
}

TEST_F(TextMeshTest, RebuildsOnlyOnChanges)
{
    TextMesh* text = AddText("AB");
    EXPECT_EQ(text->GetMesh()->GetVertexCount(), 12u);
    TextMeshGenerator::Flush();
    text->SetText(EngineString("AB"));
    text->SetAnchor(0);
    text->SetColor(ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 0u); // nothing was looked up again
    text->SetText(EngineString("ABC"));
    EXPECT_EQ(text->GetMesh()->GetVertexCount(), 16u);
    EXPECT_EQ(TextMeshGenerator::GetCacheSize(), 1u);
}

TEST_F(TextMeshTest, AMeshRendererAddedLaterGetsTheMeshAndTheFontsMaterial)
{
    // Adding a TextMesh brings its MeshRenderer first; a TextMesh from a stored scene
    // may come without one, and the renderer added later is connected when it arrives.
    TextMesh* text = static_cast<TextMesh*>(AddComponentWithoutChecks(*m_Object, &TextMesh::s_TypeRecord));
    text->SetFont(m_Font->GetInstanceID());
    text->SetText(EngineString("A"));
    MeshRenderer* renderer = static_cast<MeshRenderer*>(AddComponent(*m_Object, &MeshRenderer::s_TypeRecord));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetCachedMeshPPtr(), text->GetMesh()->GetInstanceID());
    // Its empty first slot took the font's material.
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetMaterial(0), m_Material->GetInstanceID());
    // A material of its own stays.
    Material* own = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    own->Reset();
    renderer->SetMaterialPPtrAt(own->GetInstanceID(), 0);
    text->SetupMeshRenderer();
    EXPECT_EQ(renderer->GetMaterial(0), own->GetInstanceID());
    DestroyObjectImmediate(own);
}

TEST_F(TextMeshTest, AddingATextMeshBringsItsRenderer)
{
    TextMesh* text = AddText("A");
    MeshRenderer* renderer = m_Object->QueryComponent<MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetCachedMeshPPtr(), text->GetMesh()->GetInstanceID());
}

TEST_F(TextMeshTest, WithoutAnyFontTheMeshStays)
{
    TextMesh* text = static_cast<TextMesh*>(AddComponent(*m_Object, &TextMesh::s_TypeRecord));
    text->SetText(EngineString("no font"));
    EXPECT_EQ(text->GetFont(), nullptr);
    EXPECT_EQ(text->GetMesh()->GetVertexCount(), 0u);
}

TEST_F(TextMeshTest, TheStoredForm)
{
    TextMesh* text = AddText("Stored");
    text->SetAnchor(7);
    text->SetColor(ColorRGBA32(1, 2, 3, 4));
    text->SetFontStyle(2);
    const TypeTree tree = GenerateTree(*text, "TextMesh");
    std::vector<std::string> fields;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        fields.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
    EXPECT_EQ(fields, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Text:string", "m_OffsetZ:float",
                          "m_CharacterSize:float", "m_LineSpacing:float", "m_Anchor:SInt16", "m_Alignment:SInt16", "m_TabSize:float",
                          "m_FontSize:int", "m_FontStyle:int", "m_RichText:bool", "m_Font:PPtr<Font>", "m_Color:ColorRGBA"}));
    EXPECT_EQ(tree.Root()->m_Version, 3);
    const std::vector<uint8_t> bytes = WriteDirect(*text);
    TextMesh* back = static_cast<TextMesh*>(
        Object::Produce(&TextMesh::s_TypeRecord, &TextMesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const int32_t backID = back->GetInstanceID();
    ReadThroughTree(*back, "TextMesh", tree, bytes);
    EXPECT_STREQ(back->GetText().c_str(), "Stored");
    EXPECT_EQ(back->GetAnchor(), 7);
    EXPECT_EQ(back->GetColor(), ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(back->GetFontStyle(), 2);
    EXPECT_EQ(back->GetFontInstanceID(), m_Font->GetInstanceID());
    EXPECT_EQ(WriteDirect(*back), bytes);
    // The copy names the source's GameObject, which does not list it: a component its
    // GameObject does not list is refused by DestroyObjectImmediate, and would outlive
    // that GameObject (and this test) holding a pointer to it. Taken off first, it goes.
    back->SetGameObjectInternal(nullptr);
    DestroyObjectImmediate(back);
    EXPECT_EQ(nullptr, InstanceIDToObject(backID));
}

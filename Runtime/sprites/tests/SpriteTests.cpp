/*
 * Builds sprites in memory and checks what they hold: the fields stored through the type tree,
 * physics shapes, the quad mesh, ids and the data prepared for drawing. Initialize turns a pixel
 * rectangle, a pivot and a pixels-per-unit scale into geometry in units around the pivot, and the
 * expected numbers follow from that. PrepareRenderData is the later step that needs a texture and
 * leaves the render data ready to draw.
 */
#include "Runtime/sprites/Sprite.h"

#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace
{
// "<depth><type> <name>" for every node below the root, in stored order.
std::vector<std::string> DescribeSpriteTree(const TypeTree& tree)
{
    std::vector<std::string> lines;
    // Node 0 is the root, so the walk starts at 1. The depth becomes the start of the line, which
    // is what the caller filters on.
    for (size_t i = 1; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator node(&tree, i);
        lines.push_back(std::to_string(int(node->m_Depth)) + node.GetTypeName() + " " + node.GetName());
    }
    return lines;
}

TEST(Sprite, StoresItsRectAndRenderDataAndReadsThemBackThroughItsTree)
{
    ASSERT_EQ(FindTypeByClassID(213), &Sprite::s_TypeRecord);
    Sprite* sprite = NewTestObject<Sprite>();
    EXPECT_TRUE(sprite->IsDerivedFrom(&NamedObject::s_TypeRecord));
    sprite->SetName("logo");
    sprite->SetRect(Rectf{2.0f, 4.0f, 96.0f, 48.0f});
    // An object id with no object behind it: it has to survive the round trip as a number, and the
    // last check relies on it resolving to null.
    sprite->GetWritableRenderData().texture = 1234;
    sprite->GetWritableRenderData().textureRect = Rectf{10.0f, 20.0f, 96.0f, 48.0f};

    // The tree describes the layout, not the values, so it can be taken while the tags are still
    // empty and serve below to read an object written after more fields were set.
    const TypeTree tree = GenerateObjectTree(*sprite);
    // The sprite's own fields and the render data's, without the nodes inside them.
    std::vector<std::string> shallow;
    for (const std::string& line : DescribeSpriteTree(tree))
        if (line[0] == '1' || line[0] == '2')
            shallow.push_back(line);
    // The list is in stored order, so a moved, renamed or retyped field fails here. m_FileID and
    // m_PathID show up only for m_SpriteAtlas because that pointer sits at depth 1; inside the two
    // texture pointers they lie at depth 3.
    const std::vector<std::string> expected = {"1string m_Name", "2Array Array", "1Rectf m_Rect", "2float x", "2float y", "2float width",
        "2float height", "1SpriteRenderData m_RD", "2PPtr<Texture2D> texture", "2PPtr<Texture2D> alphaTexture", "2vector m_SubMeshes",
        "2vector m_IndexBuffer", "2VertexData m_VertexData", "2Rectf textureRect", "2Vector2f textureRectOffset", "2Vector2f atlasRectOffset",
        "2unsigned int settingsRaw", "2Vector4f uvTransform", "2float downscaleMultiplier", "1pair m_RenderDataKey", "2GUID first",
        "2SInt64 second", "1vector m_AtlasTags", "2Array Array", "1PPtr<SpriteAtlas> m_SpriteAtlas", "2int m_FileID", "2SInt64 m_PathID", "1bool m_IsPolygon"};
    EXPECT_EQ(shallow, expected);
    sprite->SetRenderDataKey(Sprite::RenderDataKey(GUID(1, 2, 3, 4), -5));
    sprite->GetWritableAtlasTags().push_back(EngineString("heroes"));
    sprite->SetAtlas(4321);
    sprite->SetIsPolygon(true);

    Sprite* read = NewTestObject<Sprite>();
    ReadObjectThroughTree(*read, tree, WriteObject(*sprite));
    EXPECT_STREQ(read->GetName(), "logo");
    EXPECT_EQ(read->GetRect(), (Rectf{2.0f, 4.0f, 96.0f, 48.0f}));
    EXPECT_EQ(read->GetRenderData().texture, 1234);
    EXPECT_EQ(read->GetRenderData().textureRect, (Rectf{10.0f, 20.0f, 96.0f, 48.0f}));
    EXPECT_EQ(read->GetRenderDataKey(), Sprite::RenderDataKey(GUID(1, 2, 3, 4), -5));
    ASSERT_EQ(read->GetAtlasTags().size(), 1u);
    EXPECT_EQ(read->GetAtlasTags()[0], EngineString("heroes"));
    EXPECT_EQ(read->GetAtlas(), 4321);
    EXPECT_TRUE(read->IsPolygon());
    // No texture of that id exists: the sprite has no texture to draw.
    EXPECT_EQ(read->GetRenderData().GetTexture(), nullptr);
    DeleteObject(read);
    DeleteObject(sprite);
}
} // namespace

namespace
{
TEST(Sprite, PhysicsShapesGivenInPixelsAreKeptInUnitsAroundThePivot)
{
    Sprite* sprite = NewTestObject<Sprite>();
    // 200 x 100 pixels, pivot at a quarter of the width, 50 pixels per unit.
    sprite->Initialize(nullptr, Rectf{10, 10, 200, 100}, Vector2f(0.25f, 0.5f), 50.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    sprite->SetPhysicsShapeCount(2);
    const Vector2f points[3] = {Vector2f(0, 0), Vector2f(200, 0), Vector2f(50, 100)};
    sprite->OverridePhysicsShape(points, 3, 1);
    ASSERT_EQ(3, sprite->GetPhysicsShapePointCount(1));
    // The pivot lies at pixel (50, 50), from 0.25 * 200 and 0.5 * 100, and a point becomes (point
    // - pivot) / 50: (200, 0) gives (3, -1) and (50, 100) gives (0, 1). The rectangle's origin of
    // (10, 10) plays no part, as points count from its corner.
    EXPECT_EQ(Vector2f(-1, -1), sprite->GetPhysicsShape(1)[0]);
    EXPECT_EQ(Vector2f(3, -1), sprite->GetPhysicsShape(1)[1]);
    EXPECT_EQ(Vector2f(0, 1), sprite->GetPhysicsShape(1)[2]);
    EXPECT_EQ(0, sprite->GetPhysicsShapePointCount(0));
    // A new count starts again from empty shapes.
    sprite->SetPhysicsShapeCount(2);
    EXPECT_EQ(0, sprite->GetPhysicsShapePointCount(1));
    DeleteObject(sprite);
}

TEST(Sprite, ItsRenderDataIsTheRectanglesQuadAroundThePivotAndPreparesOnlyWithATexture)
{
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(nullptr, Rectf{0, 0, 200, 100}, Vector2f(0, 0), 100.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    const SharedMeshData& mesh = sprite->GetRenderData().GetSharedMesh();
    ASSERT_EQ(4u, mesh.m_VertexData.GetVertexCount());
    ASSERT_EQ(1u, mesh.m_SubMeshes.size());
    Vector3f bottomRight;
    // Vertex 3 starts at byte 60, with 20 bytes per vertex. At 100 pixels per unit the rectangle
    // measures 2 x 1 units, and a pivot in the corner puts the bottom right at (2, 0). The stride
    // is written out here, so a new vertex layout must change it too.
    memcpy(&bottomRight, mesh.m_VertexData.GetChannelPointer(kShaderChannelVertex) + 3 * 20, sizeof(bottomRight));
    EXPECT_EQ(Vector3f(2, 0, 0), bottomRight);
    EXPECT_EQ(Vector4f(100, 0, 100, 0), sprite->GetRenderData().uvTransform);
    // With no texture there is nothing to map coordinates onto, so preparing fails and the
    // coordinates stay marked dirty.
    EXPECT_FALSE(sprite->PrepareRenderData(false));
    EXPECT_TRUE(sprite->GetRenderData().AreUVsDirty());

    // A tight-mesh sprite gets the quad too while nothing traces outlines; initialising
    // again does not add a second submesh.
    sprite->Initialize(nullptr, Rectf{0, 0, 200, 100}, Vector2f(0, 0), 100.0f, 1, 1, Vector4f(0, 0, 0, 0), 0, false);
    EXPECT_EQ(1u, sprite->GetRenderData().GetSharedMesh().m_SubMeshes.size());
    EXPECT_NE(0u, sprite->GetRenderData().settingsRaw & SpriteRenderData::kSettingTightMesh);

    const Vector2f vertices[3] = {Vector2f(0, 0), Vector2f(200, 0), Vector2f(0, 100)};
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(sprite->OverrideGeometry(vertices, 3, indices, 3));
    const SharedMeshData& overridden = sprite->GetRenderData().GetSharedMesh();
    EXPECT_EQ(3u, overridden.m_VertexData.GetVertexCount());
    ASSERT_EQ(1u, overridden.m_SubMeshes.size());
    EXPECT_EQ(3u, overridden.m_SubMeshes[0].indexCount);
    EXPECT_EQ(3u, overridden.m_SubMeshes[0].vertexCount);
    DeleteObject(sprite);
}
} // namespace

namespace
{
TEST(Sprite, AwakeGivesEachSpriteAnIdOnceAndKeepsIt)
{
    Sprite* first = NewTestObject<Sprite>();
    Sprite* second = NewTestObject<Sprite>();
    first->Awake(0);
    const uint32_t id = first->GetSpriteID();
    // A second Awake with another mode must not hand out a new id, or the one read above would no
    // longer match.
    first->Awake(4);
    second->Awake(0);
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, first->GetSpriteID());
    EXPECT_NE(0u, second->GetSpriteID());
    EXPECT_NE(id, second->GetSpriteID());
    DeleteObject(second);
    DeleteObject(first);
}
} // namespace

namespace
{
// A new master texture limit uploads the textures again; every sprite then builds its
// texture coordinates and device buffers anew.
TEST(Sprite, AReloadOfTheTexturesDropsWhatEverySpriteBuiltForDrawing)
{
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 8, 4));
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(texture, Rectf{0, 0, 8, 8}, Vector2f(0.5f, 0.5f), 8.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    // The sprite has to be ready first; otherwise the check after the limit changes would pass
    // without anything having been dropped.
    ASSERT_TRUE(sprite->PrepareRenderData(true));
    ASSERT_TRUE(sprite->GetRenderData().IsReady());

    // The limit is shared by all textures, so the old value is kept and put back at the end for
    // the tests that follow.
    const int32_t limit = Texture::GetMasterTextureLimit();
    Texture::SetMasterTextureLimit(limit + 1, true);
    EXPECT_FALSE(sprite->GetRenderData().IsReady());
    EXPECT_TRUE(sprite->GetRenderData().AreUVsDirty());
    EXPECT_TRUE(sprite->PrepareRenderData(true));
    EXPECT_TRUE(sprite->GetRenderData().IsReady());
    Texture::SetMasterTextureLimit(limit, false);
    DeleteObject(sprite);
    DeleteObject(texture);
}
} // namespace

#include "Runtime/sprites/Sprite.h"

#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// "<depth><type> <name>" for every node below the root, in stored order.
std::vector<std::string> DescribeSpriteTree(const TypeTree& tree)
{
    std::vector<std::string> lines;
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
    sprite->GetWritableRenderData().texture = 1234;
    sprite->GetWritableRenderData().textureRect = Rectf{10.0f, 20.0f, 96.0f, 48.0f};

    const TypeTree tree = GenerateObjectTree(*sprite);
    const std::vector<std::string> expected = {"1string m_Name", "2Array Array", "3int size", "3char data", "1Rectf m_Rect", "2float x",
        "2float y", "2float width", "2float height", "1SpriteRenderData m_RD", "2PPtr<Texture2D> texture", "3int m_FileID",
        "3SInt64 m_PathID", "2Rectf textureRect", "3float x", "3float y", "3float width", "3float height"};
    EXPECT_EQ(DescribeSpriteTree(tree), expected);

    Sprite* read = NewTestObject<Sprite>();
    ReadObjectThroughTree(*read, tree, WriteObject(*sprite));
    EXPECT_STREQ(read->GetName(), "logo");
    EXPECT_EQ(read->GetRect(), (Rectf{2.0f, 4.0f, 96.0f, 48.0f}));
    EXPECT_EQ(read->GetRenderData().texture, 1234);
    EXPECT_EQ(read->GetRenderData().textureRect, (Rectf{10.0f, 20.0f, 96.0f, 48.0f}));
    // No texture of that id exists: the sprite has no texture to draw.
    EXPECT_EQ(read->GetRenderData().GetTexture(), nullptr);
    DeleteObject(read);
    DeleteObject(sprite);
}
} // namespace

// The canvas renderer's state and dirty bits, and the flush of its dirty bits into
// its render instructions.

#include "Modules/ui/tests/UITestSupport.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture2D.h"

#include <cmath>
#include <functional>

namespace
{
// Drives one canvas renderer through its setters and checks two things: which dirty bits each
// change raises, and what UpdateAllCanvases then writes into the renderer's instruction and the
// canvas's totals. Setters add to bits that are still pending, so a test that compares the exact
// flags needs a flush right before the change. The fixture hands over a bound, flushed renderer
// for that purpose. The lifecycle tests at the end build their own objects, because they look at a
// renderer before it is bound to an instruction.
class CanvasRendererTest : public UITest
{
protected:
    // A world-space root canvas with one renderer child, flushed once so that the
    // renderer starts with no pending bits.
    void SetUp() override
    {
        rootObject = MakeUIObject("canvas");
        canvas = Add<Canvas>(rootObject);
        elementObject = MakeUIObject("element", rootObject);
        renderer = Add<CanvasRenderer>(elementObject);
        UpdateAllCanvases();
        // Main reads through this binding, so no test can start unless the first update has bound
        // the renderer. Flags of zero are the baseline for the exact comparisons below.
        ASSERT_TRUE(renderer->GetMainInstruction().IsBound());
        ASSERT_EQ(0, renderer->GetDirtyFlags());
    }
    void TearDown() override
    {
        // The assets from NewAsset are known to this class alone, so it destroys them itself,
        // ahead of the base class's clean-up.
        for (Object* object : m_Owned)
            DestroyObjectImmediate(object);
        UITest::TearDown();
    }
    // Produces an asset from its type record and keeps it in m_Owned until TearDown. A test must
    // not destroy the result itself, or TearDown would destroy it a second time.
    template<class T>
    T* NewAsset()
    {
        T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        object->Reset();
        m_Owned.push_back(object);
        return object;
    }
    // Fetches the instruction through its binding at each call, so a value read after an update is
    // the one that update wrote. The renderer has to be bound.
    const CanvasRenderInstruction& Main() { return renderer->GetMainInstruction().Get(); }

    GameObject* rootObject = nullptr;
    GameObject* elementObject = nullptr;
    Canvas* canvas = nullptr;
    CanvasRenderer* renderer = nullptr;

private:
    std::vector<Object*> m_Owned;
};

TEST_F(CanvasRendererTest, SettersRaiseTheirBitCombinations)
{
    Material* first = NewAsset<Material>();
    Material* second = NewAsset<Material>();
    // The rows share one renderer and build on each other, so their order matters: "same cull"
    // expects 0 just because the row before already set true. Colour is the setter here that
    // raises its bits even for an equal value. Each change that raises anything includes 0x800
    // next to its own bits, as in 0x840 for the colour and 0xa00 for the cull.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        uint16_t raised;
    } cases[] = {
        {"colour", [&] { renderer->SetColor(ColorRGBA(1, 0, 0, 1)); }, 0x840},
        {"same colour again", [&] { renderer->SetColor(ColorRGBA(1, 0, 0, 1)); }, 0x840},
        {"cull", [&] { renderer->SetCull(true); }, 0xa00},
        {"same cull", [&] { renderer->SetCull(true); }, 0},
        {"clip", [&] { renderer->EnableRectClipping(Rectf{1, 2, 3, 4}); }, 0x810},
        {"same clip", [&] { renderer->EnableRectClipping(Rectf{1, 2, 3, 4}); }, 0},
        {"clip off", [&] { renderer->DisableRectClipping(); }, 0x810},
        {"clip off again", [&] { renderer->DisableRectClipping(); }, 0},
        {"material count", [&] { renderer->SetMaterialCount(2); }, 0x808},
        {"same material count", [&] { renderer->SetMaterialCount(2); }, 0},
        {"material", [&] { renderer->SetMaterial(first, 0); }, 0x808},
        {"same material", [&] { renderer->SetMaterial(first, 0); }, 0},
        {"other material", [&] { renderer->SetMaterial(second, 0); }, 0x808},
        {"null over a material", [&] { renderer->SetMaterial(nullptr, 0); }, 0x808},
        {"pop count", [&] { renderer->SetPopMaterialCount(1); }, 0x808},
        {"null mesh", [&] { renderer->SetMesh(nullptr); }, 0x825},
    };
    for (const Case& c : cases)
    {
        // Clears what the row before raised. Without it the bits would pile up, and "cull" would
        // read 0xa40 instead of 0xa00.
        UpdateAllCanvases();
        ASSERT_EQ(0, renderer->GetDirtyFlags()) << c.what;
        c.change();
        EXPECT_EQ(c.raised, renderer->GetDirtyFlags()) << c.what;
    }
    EXPECT_EQ(2, renderer->GetMaterialCount());
    EXPECT_EQ(nullptr, renderer->GetMaterial(0));
    // The count is 2, so 5 and -1 lie outside the lists. Reading there gives null, while writing
    // there logs an error, as the next test shows.
    EXPECT_EQ(nullptr, renderer->GetMaterial(5));
    EXPECT_EQ(nullptr, renderer->GetPopMaterial(-1));
}

TEST_F(CanvasRendererTest, MaterialListsGrowWithZeroesAndRefuseBadIndices)
{
    Material* material = NewAsset<Material>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(material, 0);
    // Growing from 1 to 3 keeps slot 0 and fills the new slots with null.
    renderer->SetMaterialCount(3);
    EXPECT_EQ(material, renderer->GetMaterial(0));
    EXPECT_EQ(nullptr, renderer->GetMaterial(2));
    UpdateAllCanvases();
    LogCapture log;
    // One below the range, one just past the end of three, and one far outside. The pop list was
    // not sized in this test, so it refuses all three as well: three indices through two setters
    // make the six messages.
    for (int32_t index : {-1, 3, 100})
    {
        renderer->SetMaterial(material, index);
        renderer->SetPopMaterial(material, index);
    }
    EXPECT_EQ(6, log.Count("Failed setting material. Index is out of bounds."));
    // A refused index leaves the flags alone, so a failed call costs no rebuild.
    EXPECT_EQ(0, renderer->GetDirtyFlags());
    // Shrinking cuts the list from its end, and the material in slot 0 stays.
    renderer->SetMaterialCount(1);
    EXPECT_EQ(1, renderer->GetMaterialCount());
    EXPECT_EQ(material, renderer->GetMaterial(0));
}

TEST_F(CanvasRendererTest, TexturesRaiseOnANewIdOrAnAlpha8ChangeOnly)
{
    Texture2D* texture = NewAsset<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 4, 4));
    renderer->SetTexture(texture);
    EXPECT_EQ(0x808, renderer->GetDirtyFlags());
    EXPECT_EQ(texture->GetTextureID(), renderer->GetMainTextureID());
    // Elements 2 and 3 of the texel size hold the width and height in texels, here 8 and 4.
    EXPECT_EQ(8.0f, renderer->GetMainTexelSize()[2]);
    EXPECT_EQ(4.0f, renderer->GetMainTexelSize()[3]);
    EXPECT_FALSE(renderer->GetMainTextureIsAlpha8());

    UpdateAllCanvases();
    // Initialising again changes the size but keeps the object and its texture ID. Nothing is
    // raised for that, so code that waits for a dirty bit does not learn of the new size.
    ASSERT_TRUE(texture->InitTexture(16, 2, 4));
    renderer->SetTexture(texture);
    EXPECT_EQ(0, renderer->GetDirtyFlags()) << "same id, same format";
    EXPECT_EQ(16.0f, renderer->GetMainTexelSize()[2]) << "the sizes are refreshed anyway";

    // The ID is still the same; the format alone changed. The instruction carries its own Alpha8
    // mark, so this has to raise the material bits or m_IsAlpha8 would stay old.
    ASSERT_TRUE(texture->InitTexture(16, 2, 1));
    renderer->SetTexture(texture);
    EXPECT_EQ(0x808, renderer->GetDirtyFlags()) << "became Alpha8";
    EXPECT_TRUE(renderer->GetMainTextureIsAlpha8());
    UpdateAllCanvases();
    EXPECT_EQ(1, Main().m_IsAlpha8);
    EXPECT_EQ(texture->GetTextureID(), Main().m_TextureID);

    UpdateAllCanvases();
    renderer->SetAlphaTexture(texture);
    EXPECT_EQ(0x808, renderer->GetDirtyFlags());
    UpdateAllCanvases();
    renderer->SetAlphaTexture(texture);
    EXPECT_EQ(0, renderer->GetDirtyFlags());
    // Null counts as a new ID after a real texture, and it zeroes the texel size instead of
    // leaving the last one.
    renderer->SetTexture(nullptr);
    EXPECT_EQ(0x808, renderer->GetDirtyFlags());
    EXPECT_EQ(0.0f, renderer->GetMainTexelSize()[0]);
}

TEST_F(CanvasRendererTest, MeshesWithTooManySubmeshesWarnOncePerCall)
{
    Mesh* mesh = MakeMesh({3, 3, 3, 3, 3, 3, 3, 3, 3}, "nine");
    LogCapture log;
    renderer->SetMesh(mesh);
    EXPECT_EQ(1, log.Count("Mesh 'nine' has more than the 8 submeshes. Extra submeshes will be ignored."));
    // The warning belongs to the call and not to a change of mesh: setting the same mesh again
    // logs a second time.
    renderer->SetMesh(mesh);
    EXPECT_EQ(2, log.Count("Mesh 'nine' has more than the 8 submeshes."));
    // Nine materials for nine submeshes, so that neither list but the limit of 8 decides the draw
    // count. The vertices follow the same limit: 8 submeshes of 3 give 24, not 27.
    renderer->SetMaterialCount(9);
    UpdateAllCanvases();
    EXPECT_EQ(8, Main().m_DrawCount);
    EXPECT_EQ(24u, canvas->GetRenderData().m_TotalVertexCount) << "only the first 8 submeshes count";
    renderer->SetMesh(MakeMesh({3}));
    EXPECT_EQ(2, log.Count("Mesh 'nine'"));
}

TEST_F(CanvasRendererTest, ClearKeepsPopMaterialsClippingAndCull)
{
    Texture2D* texture = NewAsset<Texture2D>();
    renderer->SetMesh(MakeMesh({3}));
    renderer->SetColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1));
    renderer->SetMaterialCount(2);
    renderer->SetPopMaterialCount(2);
    renderer->SetTexture(texture);
    renderer->SetAlphaTexture(texture);
    renderer->EnableRectClipping(Rectf{0, 0, 5, 5});
    renderer->SetCull(true);
    // Flushes the setters' own bits, among them 0x10 from the clipping and 0x200 from the cull, so
    // that the flags below come from Clear alone.
    UpdateAllCanvases();
    renderer->Clear();
    // The two later terms lie wholly within 0xc6d, so the sum is 0xc6d. Bits 0x10 and 0x200 are
    // missing from it, which fits the clipping and the cull that Clear leaves as they were.
    EXPECT_EQ(0xc6d | 0x825 | 0x808, renderer->GetDirtyFlags());
    EXPECT_EQ(nullptr, renderer->GetMeshData());
    EXPECT_FALSE(renderer->GetLocalBounds().IsValid());
    EXPECT_EQ(1.0f, renderer->GetColor().r);
    EXPECT_EQ(0, renderer->GetMaterialCount());
    EXPECT_EQ(0, renderer->GetMainTextureID());
    EXPECT_EQ(0, renderer->GetAlphaTextureID());
    EXPECT_EQ(2, renderer->GetPopMaterialCount());
    EXPECT_TRUE(renderer->HasRectClipping());
    EXPECT_TRUE(renderer->GetCull());
}

TEST_F(CanvasRendererTest, DrawCountsFollowTheSmallerOfMaterialsAndSubmeshes)
{
    // The draw count is the smallest of the material count, the submesh count and 8. Three
    // materials with two submeshes draw 2, ten of each draw 8, and an empty list stands for a null
    // mesh, which draws 0 whatever the materials.
    const struct
    {
        int32_t materials;
        std::vector<uint32_t> subMeshes;
        int32_t drawn;
    } cases[] = {
        {3, {3, 3}, 2},
        {2, {3, 3, 3, 3, 3}, 2},
        {10, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 8},
        {4, {}, 0},
    };
    // The row with ten submeshes logs the submesh warning, which is captured here and not checked.
    LogCapture quiet;
    for (const auto& c : cases)
    {
        renderer->SetMaterialCount(c.materials);
        renderer->SetMesh(c.subMeshes.empty() ? nullptr : MakeMesh(c.subMeshes));
        UpdateAllCanvases();
        EXPECT_EQ(c.drawn, Main().m_DrawCount) << c.materials << " materials, " << c.subMeshes.size() << " submeshes";
    }
}

TEST_F(CanvasRendererTest, PopInstructionMirrorsTheMainOneAndCountsTwice)
{
    Material* main = NewAsset<Material>();
    Material* pop = NewAsset<Material>();
    renderer->SetMesh(MakeMesh({6, 3}));
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(main, 0);
    renderer->SetPopMaterialCount(1);
    renderer->SetPopMaterial(pop, 0);
    renderer->SetColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1));
    renderer->EnableRectClipping(Rectf{1, 2, 3, 4});
    renderer->SetHasPopInstruction(true);
    // A second instruction changes the canvas's list, so the order has to be rebuilt before the
    // pop instruction can be bound.
    EXPECT_NE(0, canvas->GetRenderData().m_DirtyFlags & CanvasDirtyOrder);
    UpdateAllCanvases();
    ASSERT_TRUE(renderer->GetPopInstruction().IsBound());
    const CanvasRenderInstruction& a = renderer->GetMainInstruction().Get();
    const CanvasRenderInstruction& b = renderer->GetPopInstruction().Get();
    EXPECT_EQ(2, a.m_DrawCount);
    // Each instruction is limited by its own material list: the main one draws both submeshes with
    // two materials, the pop one draws one with its single material.
    EXPECT_EQ(1, b.m_DrawCount);
    EXPECT_EQ(main->GetInstanceID(), a.m_MaterialIDs[0]);
    EXPECT_EQ(pop->GetInstanceID(), b.m_MaterialIDs[0]);
    EXPECT_EQ(a.m_MeshData, b.m_MeshData);
    EXPECT_EQ(a.m_Color.b, b.m_Color.b);
    EXPECT_EQ(a.m_ClipRect, b.m_ClipRect);
    EXPECT_EQ(1, b.m_HasClipRect);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.m_LocalToCanvas.m_Data[i], b.m_LocalToCanvas.m_Data[i]);
    // The mesh has 6 + 3 = 9 vertices and counts once per instruction, so 18. The pop instruction
    // counts all 9 although it draws one submesh, since the totals do not depend on the materials.
    EXPECT_EQ(18u, canvas->GetRenderData().m_TotalVertexCount);
    EXPECT_EQ(18u, canvas->GetRenderData().m_TotalIndexCount);
    // The pop instruction comes after the element's children.
    EXPECT_EQ(0, renderer->GetRelativeDepth());
    EXPECT_EQ(1, renderer->GetPopInstruction().instructionIndex);
}

TEST_F(CanvasRendererTest, CulledElementsKeepTheirInstructionsButCountNothing)
{
    GameObject* secondObject = MakeUIObject("second", rootObject);
    CanvasRenderer* second = Add<CanvasRenderer>(secondObject);
    renderer->SetMesh(MakeMesh({6}));
    second->SetMesh(MakeMesh({9, 3}));
    UpdateAllCanvases();
    // The reference stays in use across the updates, so each check reads the totals of the latest
    // one.
    const CanvasRenderData& data = canvas->GetRenderData();
    EXPECT_EQ(18u, data.m_TotalVertexCount);
    second->SetCull(true);
    UpdateAllCanvases();
    // Without the second renderer's 9 + 3 the total falls from 18 to 6. Its instruction keeps the
    // mesh and is just marked as culled, so taking the cull off brings the 12 back without setting
    // the mesh again.
    EXPECT_EQ(6u, data.m_TotalVertexCount);
    EXPECT_EQ(6u, data.m_TotalIndexCount);
    EXPECT_EQ(1, second->GetMainInstruction().Get().m_Culled);
    EXPECT_NE(nullptr, second->GetMainInstruction().Get().m_MeshData);
    second->SetCull(false);
    UpdateAllCanvases();
    EXPECT_EQ(18u, data.m_TotalVertexCount);
}

TEST_F(CanvasRendererTest, ElementsNearZInTheCanvasCountAsFlat)
{
    renderer->SetMesh(MakeMesh({3}));
    // Two depths on each side of the 0.001 limit: 0.0005 counts as flat and 0.002 does not, with
    // either sign.
    for (float z : {0.0005f, 0.002f, -0.0005f, -0.002f})
    {
        elementObject->GetTransformPtr()->SetLocalPosition(Vector3f(0, 0, z));
        UpdateAllCanvases();
        EXPECT_EQ(std::fabs(z) <= 0.001f ? 1 : 0, Main().m_FlatInCanvas) << z;
        EXPECT_FLOAT_EQ(z, Main().m_CanvasBounds.min.z);
    }
}

TEST_F(CanvasRendererTest, MovingAnElementRewritesItsMatrixAndAsksForBatches)
{
    renderer->SetMesh(MakeMesh({3}));
    UpdateAllCanvases();
    canvas->GetRenderData().m_DirtyFlags = 0;
    elementObject->GetTransformPtr()->SetLocalPosition(Vector3f(10, 20, 0));
    EXPECT_TRUE(renderer->HasMoved()) << "the change systems are drained first";
    // A move raises its bits without any setter being called; 0x813 shares 0x10 with a change of
    // clipping and 0x1 with a change of mesh.
    EXPECT_EQ(0x813, renderer->GetDirtyFlags());
    UpdateAllCanvases();
    // Column 3 of the matrix holds the translation, here x in row 0 and y in row 1.
    EXPECT_EQ(10.0f, Main().m_LocalToCanvas.Get(0, 3));
    EXPECT_EQ(20.0f, Main().m_LocalToCanvas.Get(1, 3));
    EXPECT_FLOAT_EQ(10.0f, Main().m_CanvasBounds.min.x);
    EXPECT_EQ(10.0f, Main().m_OverlapMin.x);
    // The overlap vectors store some edges negated: the right edge sits in the z of the minimum
    // and the bottom edge in the w of the maximum. Code that compares them must keep these signs.
    EXPECT_EQ(-Main().m_CanvasBounds.max.x, Main().m_OverlapMin.z);
    EXPECT_EQ(-Main().m_CanvasBounds.min.y, Main().m_OverlapMax.w);
    EXPECT_FALSE(renderer->HasMoved());
}

TEST_F(CanvasRendererTest, AnElementLeftWithoutACanvasStillReportsThatItMoved)
{
    // Disabling the canvas takes it away from the renderer but leaves the element's object active.
    // The false HasMoved before the move shows that losing the canvas does not count as moving.
    canvas->SetEnabled(false);
    ASSERT_EQ(nullptr, renderer->GetCanvas());
    ASSERT_FALSE(renderer->HasMoved());
    elementObject->GetTransformPtr()->SetLocalPosition(Vector3f(5, 0, 0));
    EXPECT_TRUE(renderer->HasMoved());
    EXPECT_EQ(0x813, renderer->GetDirtyFlags()) << "the bits wait for the next canvas";
}

TEST_F(CanvasRendererTest, InactiveElementsKeepTheirBitsUntilReactivated)
{
    renderer->SetMesh(MakeMesh({3}));
    UpdateAllCanvases();
    elementObject->SetActive(false);
    renderer->SetColor(ColorRGBA(0, 1, 0, 1));
    renderer->SetMaterialCount(1);
    const uint16_t pending = renderer->GetDirtyFlags();
    // The colour's 0x840 and the material count's 0x808 together give 0x848. The mask leaves room
    // for bits that the deactivation itself may raise.
    EXPECT_EQ(0x848, pending & 0x848);
    // For an inactive element a sync does nothing: the bits stay, and the instruction still holds
    // the old red of 1 although the renderer's colour has 0.
    renderer->SyncDirtyState();
    EXPECT_EQ(pending, renderer->GetDirtyFlags());
    EXPECT_EQ(1.0f, Main().m_Color.r);
    elementObject->SetActive(true);
    UpdateAllCanvases();
    EXPECT_EQ(0, renderer->GetDirtyFlags());
    EXPECT_EQ(0.0f, Main().m_Color.r);
    EXPECT_EQ(1, Main().m_DrawCount);
}

TEST_F(CanvasRendererTest, GroupAlphaReachesTheInstructionAndStopsAtTheCanvas)
{
    // The groups sit on the canvas's object and on the element. Multiplied together they would
    // give 0.25; the element gets just its own 0.5, and the canvas reports the other 0.5 as its
    // group alpha.
    CanvasGroup* outer = Add<CanvasGroup>(rootObject);
    CanvasGroup* inner = Add<CanvasGroup>(elementObject);
    outer->SetAlpha(0.5f);
    inner->SetAlpha(0.5f);
    EXPECT_EQ(0x880, renderer->GetDirtyFlags() & 0x880);
    UpdateAllCanvases();
    EXPECT_FLOAT_EQ(0.5f, Main().m_InheritedAlpha) << "the canvas's own group is the canvas's, not the element's";
    EXPECT_FLOAT_EQ(0.5f, canvas->GetGroupAlpha());
}

// Leaves out the canvas and renderer of CanvasRendererTest, whose SetUp has already run an update
// and so hides the states before it.
class CanvasRendererLifecycleTest : public UITest
{
};

TEST_F(CanvasRendererLifecycleTest, DepthsAreMinusOneBeforeTheFirstRebuild)
{
    GameObject* rootObject = MakeUIObject("canvas");
    Canvas* canvas = Add<Canvas>(rootObject);
    CanvasRenderer* renderer = Add<CanvasRenderer>(MakeUIObject("element", rootObject));
    EXPECT_EQ(-1, renderer->GetRelativeDepth());
    EXPECT_EQ(-1, renderer->GetAbsoluteDepth());
    EXPECT_EQ(canvas, renderer->GetCanvas());
    UpdateAllCanvases();
    EXPECT_EQ(0, renderer->GetRelativeDepth());
    EXPECT_EQ(0, renderer->GetAbsoluteDepth());

    // Destroying the renderer unbinds it from the canvas's lists.
    renderer->SetMesh(MakeMesh({3}));
    UpdateAllCanvases();
    DestroyObjectImmediate(renderer);
    EXPECT_NE(0, canvas->GetRenderData().m_DirtyFlags & CanvasDirtyOrder);
    // The destruction empties the slots but does not shorten the lists, so between it and the next
    // update code that walks them meets null entries. The update then rebuilds the lists without
    // the slots.
    EXPECT_EQ(nullptr, canvas->GetRenderData().m_Renderers[0]);
    EXPECT_EQ(nullptr, canvas->GetRenderData().m_Instructions[0].m_MeshData);
    UpdateAllCanvases();
    EXPECT_TRUE(canvas->GetRenderData().m_Instructions.empty());
}

TEST_F(CanvasRendererLifecycleTest, ARendererWithoutACanvasKeepsItsBitsAndJoinsWhenOneAppears)
{
    GameObject* top = MakeUIObject("top");
    CanvasRenderer* renderer = Add<CanvasRenderer>(MakeUIObject("element", top));
    renderer->SetColor(ColorRGBA(0, 0, 1, 1));
    EXPECT_EQ(nullptr, renderer->GetCanvas());
    // Without a canvas nothing flushes the colour's bit, so it waits until the canvas added below
    // binds the renderer and takes the colour over.
    EXPECT_NE(0, renderer->GetDirtyFlags() & 0x40);
    Canvas* canvas = Add<Canvas>(top);
    UpdateAllCanvases();
    EXPECT_EQ(canvas, renderer->GetCanvas());
    ASSERT_TRUE(renderer->GetMainInstruction().IsBound());
    EXPECT_EQ(1.0f, renderer->GetMainInstruction().Get().m_Color.b);
    EXPECT_EQ(0.0f, renderer->GetMainInstruction().Get().m_Color.r);
}
} // namespace

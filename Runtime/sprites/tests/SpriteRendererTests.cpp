/*
 * Exercises a sprite renderer from the outside: the sprite it holds, the size, bounds, mesh and
 * shader properties that follow from it, and the animation binding that can set it. Sprites are
 * given by instance ID, and the renderer looks up what it needs from them.
 * PrepareRenderData(false) brings device buffers and the texture binding up to date, while
 * PrepareRenderData(true) answers false when that work is still to be done. The tests build their
 * objects by hand and destroy each renderer before its sprite, and the sprite before its texture.
 */
#include "Runtime/sprites/SpriteRenderer.h"

#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteBinding.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Keeps the arguments of the latest registration, so that a test can call the binding directly,
// without an animation system.
class RecordingAnimationModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* registeredType, int32_t registeredCustomType, CustomBindingInterface* registered) override
    {
        type = registeredType;
        customType = registeredCustomType;
        binding = registered;
    }
    const TypeRecord* type = nullptr;
    int32_t customType = 0;
    CustomBindingInterface* binding = nullptr;
};

TEST(SpriteRenderer, SetSpriteStoresTheIdTakesTheFirstSpritesSizeAndRefreshesOnlyOnAChange)
{
    // Pins class ID 212 to this type, so a change to either the ID or the registration shows up
    // here.
    ASSERT_EQ(FindTypeByClassID(212), &SpriteRenderer::s_TypeRecord);
    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    Sprite* wide = NewTestObject<Sprite>();
    wide->SetRect(Rectf{0.0f, 0.0f, 4.0f, 2.0f});
    Sprite* tall = NewTestObject<Sprite>();
    tall->SetRect(Rectf{0.0f, 0.0f, 1.0f, 8.0f});
    EXPECT_EQ(0, renderer->GetSprite());

    renderer->SetSprite(wide->GetInstanceID());
    EXPECT_EQ(wide->GetInstanceID(), renderer->GetSprite());
    // The draw size is in units: the rectangle over the pixels per unit (100).
    EXPECT_FLOAT_EQ(0.04f, renderer->GetSize().x);
    EXPECT_FLOAT_EQ(0.02f, renderer->GetSize().y);
    EXPECT_EQ(1u, renderer->GetRefreshCount());
    renderer->SetSprite(wide->GetInstanceID());
    EXPECT_EQ(1u, renderer->GetRefreshCount()) << "the same id changes nothing";
    // A real change, so the refresh count rises to 2, yet the size stays: this sprite's own width
    // would be 1 / 100 = 0.01.
    renderer->SetSprite(tall->GetInstanceID());
    EXPECT_FLOAT_EQ(0.04f, renderer->GetSize().x) << "only a renderer without a sprite takes the new one's size";
    renderer->SetSprite(0);
    EXPECT_EQ(0, renderer->GetSprite());
    // Three changes counted: wide, tall and none. Setting wide a second time added nothing.
    EXPECT_EQ(3u, renderer->GetRefreshCount());
    // A sliced draw at the size a sprite gave covers that sprite's own box.
    renderer->SetSprite(wide->GetInstanceID());
    renderer->SetDrawMode(1);
    // An extent is half a size: 0.04 / 2 = 0.02.
    EXPECT_FLOAT_EQ(0.02f, renderer->GetSpriteBounds().m_Extent.x);
    DestroyObjectImmediate(renderer);
    DestroyObjectImmediate(wide);
    DestroyObjectImmediate(tall);
}

TEST(SpriteRenderer, TheSpriteBindingTakesOnlyObjectReferenceCurvesNamedExactlyMSprite)
{
    RecordingAnimationModule animation;
    AnimationModuleInterface* previous = GetAnimationModule();
    // Withdrawn from the current module before the swap, so that the registration below goes to
    // the recorder.
    UnregisterSpriteBinding();
    SetAnimationModule(&animation);
    RegisterSpriteBinding();
    ASSERT_NE(nullptr, animation.binding);
    EXPECT_EQ(&SpriteRenderer::s_TypeRecord, animation.type);
    EXPECT_EQ(23, animation.customType);
    const CustomBindingInterface& binding = *animation.binding;

    // The attribute must match in case and length, and the curve must be one of object references.
    // The right name on a float curve is refused as well.
    struct Case
    {
        const char* attribute;
        bool pptr;
        bool binds;
    };
    const Case cases[] = {
        {"m_Sprite", true, true},
        {"m_Sprite", false, false},
        {"m_sprite", true, false},
        {"M_Sprite", true, false},
        {"m_Sprite1", true, false},
        {"m_Sprite ", true, false},
        {"m_Sprit", true, false},
    };
    for (const Case& c : cases)
    {
        GenericBinding generic;
        // A marker value. An accepted attribute overwrites it with 0, while a refused one must
        // leave the caller's binding untouched.
        generic.attribute = 0x1234u;
        EXPECT_EQ(c.binds, binding.GenerateBinding(c.attribute, c.pptr, generic)) << c.attribute << " " << c.pptr;
        EXPECT_EQ(c.binds ? 0u : 0x1234u, generic.attribute) << c.attribute;
    }

    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    Sprite* sprite = NewTestObject<Sprite>();
    GenericBinding generic;
    BoundCurve bound;
    // The returned type tells the caller which kind of object the curve refers to: a Sprite, not
    // the renderer it is bound on.
    EXPECT_EQ(&Sprite::s_TypeRecord, binding.BindValue(*renderer, generic, bound));
    EXPECT_EQ(0, binding.GetPPtrValue(bound));
    binding.SetPPtrValue(bound, sprite->GetInstanceID());
    EXPECT_EQ(sprite->GetInstanceID(), renderer->GetSprite());
    EXPECT_EQ(sprite->GetInstanceID(), binding.GetPPtrValue(bound));
    // Float access has no effect on an object reference: the write is ignored, the read gives 0,
    // and the sprite set above stays.
    binding.SetFloatValue(bound, 3.0f);
    EXPECT_EQ(0.0f, binding.GetFloatValue(bound));
    EXPECT_EQ(sprite->GetInstanceID(), renderer->GetSprite());
    EXPECT_EQ("", std::string(binding.PropertyPathToAttributeName(renderer, "m_Sprite").c_str()));
    EXPECT_EQ("", std::string(binding.AttributeToPropertyPath(bound).c_str()));
    binding.SetPPtrValue(bound, 0);
    EXPECT_EQ(0, renderer->GetSprite());

    // The recorder is a local object, so the binding is withdrawn from it and the previous module
    // put back before registering again. In another order the module pointer or the registration
    // could outlast it.
    UnregisterSpriteBinding();
    SetAnimationModule(previous);
    RegisterSpriteBinding();
    DestroyObjectImmediate(renderer);
    DestroyObjectImmediate(sprite);
}

// Every stored interaction is applied as one float of the renderer's own sheet, beside
// a property block's values, with the sheet's hash that of its values.
TEST(SpriteRenderer, TheMaskInteractionIsOneFloatOfTheRenderersOwnProperties)
{
    const int32_t name = FastPropertyName("_MaskInteractionEnabled").index;
    const int32_t other = FastPropertyName("_SpriteTestTint").index;
    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    // There is no sheet until something sets a property. The first case below then expects one
    // even for interaction 0.
    EXPECT_EQ(nullptr, renderer->GetCustomProperties());
    struct Case
    {
        int32_t interaction;
        float enabled;
    };
    // Any non-zero interaction counts as enabled, so -3 gives 1.0 while the getter still returns
    // -3. The repeated 2 covers setting a value that is already stored.
    const Case cases[] = {{0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {2, 1.0f}, {0, 0.0f}, {-3, 1.0f}};
    for (const bool withBlock : {false, true})
    {
        // Starts each pass without a block, so the property count below is 1 without a block and 2
        // with one.
        renderer->ClearPropertyBlock();
        if (withBlock)
        {
            ShaderPropertySheet block(kMemShader);
            block.SetFloat(other, 0.25f);
            renderer->SetPropertyBlock(block);
        }
        for (const Case& c : cases)
        {
            renderer->SetMaskInteraction(c.interaction);
            EXPECT_EQ(c.interaction, renderer->GetMaskInteraction());
            const ShaderPropertySheet* sheet = renderer->GetCustomProperties();
            ASSERT_NE(nullptr, sheet);
            const int32_t index = sheet->FindProperty(name, kShaderPropFloat);
            ASSERT_GE(index, 0) << c.interaction;
            EXPECT_EQ(c.enabled, sheet->GetFloatAtIndex(index)) << c.interaction;
            EXPECT_EQ(withBlock ? 2 : 1, sheet->GetPropertyCount()) << "set again, not added again";

            // Builds the same values from scratch and hashes them, so a sheet whose float changed
            // without its hash being computed again is caught.
            ShaderPropertySheet expected(kMemShader);
            if (withBlock)
                expected.SetFloat(other, 0.25f);
            expected.SetFloat(name, c.enabled);
            expected.ComputeHash();
            EXPECT_EQ(expected.GetHash(), sheet->GetHash()) << c.interaction << " " << withBlock;
        }
    }
    DestroyObjectImmediate(renderer);
}
}

namespace
{
TEST(SpriteRenderer, SlicedAndTiledModesDrawAMeshOfTheirOwnBuiltForTheDrawSize)
{
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 8, 4));
    Sprite* sprite = NewTestObject<Sprite>();
    // 8 x 8 units with borders of 2 units.
    sprite->Initialize(texture, Rectf{0, 0, 8, 8}, Vector2f(0.5f, 0.5f), 1.0f, 1, 0, Vector4f(2, 2, 2, 2), 0, false);
    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    renderer->SetSprite(sprite->GetInstanceID());
    EXPECT_EQ(&sprite->GetRenderData(), renderer->GetRenderData());

    renderer->SetDrawMode(1);
    // With 2-unit borders, a width of 2 leaves no middle column, since 2 - 4 is below zero. The
    // height leaves a middle row of 10 - 4 = 6. Two columns by three rows make six slices, 6 x 4 =
    // 24 vertices.
    renderer->SetSize(Vector2f(2, 10));
    const SpriteRenderData* drawn = renderer->GetRenderData();
    // Sliced drawing uses the renderer's own data, which lets several renderers show one sprite at
    // different sizes without touching its mesh.
    ASSERT_EQ(&renderer->GetTiledRenderData(), drawn);
    EXPECT_FALSE(renderer->IsTilingJobPending());
    // Six slices of one quad each; the sprite's own mesh is untouched.
    EXPECT_EQ(24u, drawn->GetSharedMesh().m_VertexData.GetVertexCount());
    EXPECT_EQ(4u, sprite->GetRenderData().GetSharedMesh().m_VertexData.GetVertexCount());
    EXPECT_EQ(sprite->GetRenderData().texture, drawn->texture);
    // The new mesh has no device buffers yet and the threaded call does not make them, so it
    // answers false. The next call makes them, after which the data are no longer dirty.
    EXPECT_FALSE(renderer->PrepareRenderData(true));
    EXPECT_TRUE(renderer->PrepareRenderData(false));
    EXPECT_FALSE(drawn->IsGPUDirty());

    // Tiled: the side pieces of the middle row take two tiles each (6 / 4 rounded up).
    renderer->SetDrawMode(2);
    // Four corners of one quad and two side pieces of two tiles: 16 + 16 = 32 vertices. A tile is
    // 8 - 2 x 2 = 4 units high, and the row to fill is 6.
    EXPECT_EQ(4u * 4u + 2u * 8u, renderer->GetRenderData()->GetSharedMesh().m_VertexData.GetVertexCount());
    renderer->SetDrawMode(0);
    EXPECT_EQ(&sprite->GetRenderData(), renderer->GetRenderData());
    DestroyObjectImmediate(renderer);
    DeleteObject(sprite);
    DestroyObjectImmediate(texture);
}
} // namespace

namespace
{
// A renderer read from a file holds its sprite without SetSprite: waking it must give
// it the bounds the camera culls by.
TEST(SpriteRenderer, ARendererReadWithItsSpriteHasBoundsOnceAwake)
{
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->SetRect(Rectf{0.0f, 0.0f, 32.0f, 32.0f});
    SpriteRenderer* stored = NewTestObject<SpriteRenderer>();
    stored->SetSprite(sprite->GetInstanceID());
    // Writing and reading back puts the sprite ID straight into the second renderer's fields, so
    // none of the work SetSprite does has run for it.
    const std::vector<uint8_t> bytes = WriteObject(*stored);
    SpriteRenderer* read = NewTestObject<SpriteRenderer>();
    ReadObject(*read, bytes);
    ASSERT_EQ(sprite->GetInstanceID(), read->GetSprite());
    read->Awake(kAwakeFromLoad);
    // The local box is read directly, as this renderer was made without a GameObject to place it
    // in the world.
    const AABB& bounds = read->GetTransformInfoInternal().localAABB;
    EXPECT_GT(bounds.m_Extent.x, 0.0f);
    EXPECT_GT(bounds.m_Extent.y, 0.0f);
    DestroyObjectImmediate(read);
    DestroyObjectImmediate(stored);
    DestroyObjectImmediate(sprite);
}
} // namespace

namespace
{
// The camera draws and culls a sprite renderer by its transform: the world matrix and
// the world bounds follow the GameObject's place, and the bounds are the sprite's own
// (pivot and flips included).
TEST(SpriteRenderer, ItsWorldMatrixAndBoundsFollowItsTransformAndTheSpritesPivot)
{
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(32, 32, 4));
    Sprite* sprite = NewTestObject<Sprite>();
    // 2 x 1 units with the pivot at the lower left corner.
    sprite->Initialize(texture, Rectf{0, 0, 32, 16}, Vector2f(0.0f, 0.0f), 16.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    GameObject* gameObject = MakeGameObject("sprite");
    auto* renderer = static_cast<SpriteRenderer*>(AddComponent(*gameObject, &SpriteRenderer::s_TypeRecord));
    renderer->SetSprite(sprite->GetInstanceID());
    gameObject->GetTransformPtr()->SetPosition(Vector3f(3.0f, -1.0f, 0.0f));
    const TransformInfo& info = renderer->GetTransformInfo();
    // Column 3 of the matrix holds the translation.
    EXPECT_EQ(3.0f, info.worldMatrix.Get(0, 3));
    EXPECT_EQ(-1.0f, info.worldMatrix.Get(1, 3));
    // The pivot is the box's lower left corner, so the box reaches from x 3 to 5 and from y -1 to
    // 0. Its centre is (4, -0.5) and its x extent 1.
    EXPECT_NEAR(4.0f, info.worldAABB.m_Center.x, 1e-5f);
    EXPECT_NEAR(-0.5f, info.worldAABB.m_Center.y, 1e-5f);
    EXPECT_NEAR(1.0f, info.worldAABB.m_Extent.x, 1e-5f);
    renderer->SetFlipX(true);
    // The flip mirrors about the pivot and not about the box's centre: the box now reaches from x
    // 1 to 3, so its centre moves from 4 to 2.
    EXPECT_NEAR(2.0f, renderer->GetTransformInfo().worldAABB.m_Center.x, 1e-5f);
    // The renderer belongs to the GameObject and goes with it, so it is not destroyed separately.
    DeleteGameObjectSubtree(gameObject);
    DestroyObjectImmediate(sprite);
    DestroyObjectImmediate(texture);
}

// A RectTransform reset on a GameObject with a sprite renderer fits its rectangle to the
// sprite: its size in units and the pivot its bounds give; a renderer without a sprite
// gives (1, 1) and keeps the pivot.
TEST(SpriteRenderer, ARectTransformResetFitsItselfToTheRenderersSprite)
{
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(256, 128, 4));
    Sprite* sprite = NewTestObject<Sprite>();
    sprite->Initialize(texture, Rectf{0, 0, 200, 100}, Vector2f(0.25f, 0.0f), 100.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    // The component names end with a null pointer. RectTransform takes the place of the plain
    // transform, which is what makes the cast below valid.
    GameObject* gameObject = CreateGameObjectWithComponents("fitted", "RectTransform", "SpriteRenderer", nullptr);
    ASSERT_NE(nullptr, gameObject);
    auto* rect = static_cast<RectTransform*>(gameObject->GetTransformPtr());
    auto* renderer = gameObject->QueryComponent<SpriteRenderer>();
    ASSERT_NE(nullptr, renderer);

    rect->ResetWithContext();
    EXPECT_NEAR(1.0f, rect->GetSizeDelta().x, 1e-5f);
    EXPECT_NEAR(1.0f, rect->GetSizeDelta().y, 1e-5f);
    // Taken while the renderer has no sprite, to show at the end that the second reset really
    // moved the pivot.
    const Vector2f pivot = rect->GetPivot();
    renderer->SetSprite(sprite->GetInstanceID());
    rect->ResetWithContext();
    // 200 x 100 pixels at 100 per unit give 2 x 1 units.
    EXPECT_NEAR(2.0f, rect->GetSizeDelta().x, 1e-5f);
    EXPECT_NEAR(1.0f, rect->GetSizeDelta().y, 1e-5f);
    // The sprite's box reaches from x -0.5 to 1.5 around its pivot, so the pivot lies 0.5 / 2 =
    // 0.25 of the way across.
    EXPECT_NEAR(0.25f, rect->GetPivot().x, 1e-5f);
    EXPECT_NEAR(0.0f, rect->GetPivot().y, 1e-5f);
    EXPECT_NE(pivot.x, rect->GetPivot().x);
    DestroyObjectImmediate(gameObject);
    DestroyObjectImmediate(sprite);
    DestroyObjectImmediate(texture);
}
} // namespace

namespace
{
// Materials of sprites leave "_MainTex" to the renderer: preparing a renderer binds the
// texture of the render data it draws in its own properties, again after the sprite
// changes, and threaded preparation defers a renderer whose binding is stale.
TEST(SpriteRenderer, PreparingBindsTheDrawnSpritesTextureAsMainTex)
{
    const int32_t mainTex = FastPropertyName("_MainTex").index;
    Texture2D* first = NewTestObject<Texture2D>();
    ASSERT_TRUE(first->InitTexture(8, 8, 4));
    Texture2D* second = NewTestObject<Texture2D>();
    ASSERT_TRUE(second->InitTexture(8, 8, 4));
    // The two sprites differ in their texture alone, so a changed binding can come from nothing
    // else.
    Sprite* a = NewTestObject<Sprite>();
    a->Initialize(first, Rectf{0, 0, 8, 8}, Vector2f(0.5f, 0.5f), 8.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    Sprite* b = NewTestObject<Sprite>();
    b->Initialize(second, Rectf{0, 0, 8, 8}, Vector2f(0.5f, 0.5f), 8.0f, 1, 0, Vector4f(0, 0, 0, 0), 0, false);
    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    renderer->SetSprite(a->GetInstanceID());
    // Gives 0 when there is no sheet or no texture entry for the name, so a missing binding shows
    // up as a failed comparison and not as a bad index.
    auto bound = [&]() {
        const ShaderPropertySheet* sheet = renderer->GetCustomProperties();
        const int32_t index = sheet != nullptr ? sheet->FindProperty(mainTex, kShaderPropTexture) : -1;
        return index < 0 ? 0 : sheet->GetTextureEntry(index).textureID;
    };
    ASSERT_TRUE(renderer->PrepareRenderData(false));
    EXPECT_EQ(first->GetTextureID(), bound());
    // The binding already matches the sprite, so the threaded call has nothing to change and
    // succeeds.
    EXPECT_TRUE(renderer->PrepareRenderData(true));
    renderer->SetSprite(b->GetInstanceID());
    // The new sprite is prepared by itself first, so that the refusal below comes from the
    // renderer's outdated binding.
    b->PrepareRenderData(true);
    EXPECT_FALSE(renderer->PrepareRenderData(true)) << "the binding is the main thread's to change";
    // The same request on the main thread renews the binding, and the sheet then names the second
    // texture.
    ASSERT_TRUE(renderer->PrepareRenderData(false));
    EXPECT_EQ(second->GetTextureID(), bound());
    DestroyObjectImmediate(renderer);
    DestroyObjectImmediate(b);
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(second);
    DestroyObjectImmediate(first);
}
} // namespace

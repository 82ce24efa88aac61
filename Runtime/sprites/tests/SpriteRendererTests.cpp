#include "Runtime/sprites/SpriteRenderer.h"

#include "Runtime/objects/AnimationBindings.h"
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

namespace
{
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
    ASSERT_EQ(FindTypeByClassID(212), &SpriteRenderer::s_TypeRecord);
    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    Sprite* wide = NewTestObject<Sprite>();
    wide->SetRect(Rectf{0.0f, 0.0f, 4.0f, 2.0f});
    Sprite* tall = NewTestObject<Sprite>();
    tall->SetRect(Rectf{0.0f, 0.0f, 1.0f, 8.0f});
    EXPECT_EQ(0, renderer->GetSprite());

    renderer->SetSprite(wide->GetInstanceID());
    EXPECT_EQ(wide->GetInstanceID(), renderer->GetSprite());
    EXPECT_EQ(4.0f, renderer->GetSize().x);
    EXPECT_EQ(2.0f, renderer->GetSize().y);
    EXPECT_EQ(1u, renderer->GetRefreshCount());
    renderer->SetSprite(wide->GetInstanceID());
    EXPECT_EQ(1u, renderer->GetRefreshCount()) << "the same id changes nothing";
    renderer->SetSprite(tall->GetInstanceID());
    EXPECT_EQ(4.0f, renderer->GetSize().x) << "only a renderer without a sprite takes the new one's size";
    renderer->SetSprite(0);
    EXPECT_EQ(0, renderer->GetSprite());
    EXPECT_EQ(3u, renderer->GetRefreshCount());
    DestroyObjectImmediate(renderer);
    DestroyObjectImmediate(wide);
    DestroyObjectImmediate(tall);
}

TEST(SpriteRenderer, TheSpriteBindingTakesOnlyObjectReferenceCurvesNamedExactlyMSprite)
{
    RecordingAnimationModule animation;
    AnimationModuleInterface* previous = GetAnimationModule();
    UnregisterSpriteBinding();
    SetAnimationModule(&animation);
    RegisterSpriteBinding();
    ASSERT_NE(nullptr, animation.binding);
    EXPECT_EQ(&SpriteRenderer::s_TypeRecord, animation.type);
    EXPECT_EQ(23, animation.customType);
    const CustomBindingInterface& binding = *animation.binding;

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
        generic.attribute = 0x1234u;
        EXPECT_EQ(c.binds, binding.GenerateBinding(c.attribute, c.pptr, generic)) << c.attribute << " " << c.pptr;
        EXPECT_EQ(c.binds ? 0u : 0x1234u, generic.attribute) << c.attribute;
    }

    SpriteRenderer* renderer = NewTestObject<SpriteRenderer>();
    Sprite* sprite = NewTestObject<Sprite>();
    GenericBinding generic;
    BoundCurve bound;
    EXPECT_EQ(&Sprite::s_TypeRecord, binding.BindValue(*renderer, generic, bound));
    EXPECT_EQ(0, binding.GetPPtrValue(bound));
    binding.SetPPtrValue(bound, sprite->GetInstanceID());
    EXPECT_EQ(sprite->GetInstanceID(), renderer->GetSprite());
    EXPECT_EQ(sprite->GetInstanceID(), binding.GetPPtrValue(bound));
    binding.SetFloatValue(bound, 3.0f);
    EXPECT_EQ(0.0f, binding.GetFloatValue(bound));
    EXPECT_EQ(sprite->GetInstanceID(), renderer->GetSprite());
    EXPECT_EQ("", std::string(binding.PropertyPathToAttributeName(renderer, "m_Sprite").c_str()));
    EXPECT_EQ("", std::string(binding.AttributeToPropertyPath(bound).c_str()));
    binding.SetPPtrValue(bound, 0);
    EXPECT_EQ(0, renderer->GetSprite());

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
    EXPECT_EQ(nullptr, renderer->GetCustomProperties());
    struct Case
    {
        int32_t interaction;
        float enabled;
    };
    const Case cases[] = {{0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {2, 1.0f}, {0, 0.0f}, {-3, 1.0f}};
    for (const bool withBlock : {false, true})
    {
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
    renderer->SetSize(Vector2f(2, 10));
    const SpriteRenderData* drawn = renderer->GetRenderData();
    ASSERT_EQ(&renderer->GetTiledRenderData(), drawn);
    EXPECT_FALSE(renderer->IsTilingJobPending());
    // Six slices of one quad each; the sprite's own mesh is untouched.
    EXPECT_EQ(24u, drawn->GetSharedMesh().m_VertexData.GetVertexCount());
    EXPECT_EQ(4u, sprite->GetRenderData().GetSharedMesh().m_VertexData.GetVertexCount());
    EXPECT_EQ(sprite->GetRenderData().texture, drawn->texture);
    EXPECT_FALSE(renderer->PrepareRenderData(true));
    EXPECT_TRUE(renderer->PrepareRenderData(false));
    EXPECT_FALSE(drawn->IsGPUDirty());

    // Tiled: the side pieces of the middle row take two tiles each (6 / 4 rounded up).
    renderer->SetDrawMode(2);
    EXPECT_EQ(4u * 4u + 2u * 8u, renderer->GetRenderData()->GetSharedMesh().m_VertexData.GetVertexCount());
    renderer->SetDrawMode(0);
    EXPECT_EQ(&sprite->GetRenderData(), renderer->GetRenderData());
    DestroyObjectImmediate(renderer);
    DeleteObject(sprite);
    DestroyObjectImmediate(texture);
}
} // namespace

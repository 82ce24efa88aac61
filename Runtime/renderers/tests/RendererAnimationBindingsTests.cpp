// The renderer's animation bindings: material slots, material property values in the
// renderer's own sheet (with the realtime-GI notice of emission colours) and the
// receive-shadows flag, reached through a recording animation module.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/math/Color.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/TrailRenderer.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cmath>
#include <map>

namespace
{
// Keeps what each registration hands over, so that a test can fetch a binding by its type number
// and call it directly. The list stands beside the maps because a map sorts by key and holds one
// entry per key: it would hide both the order of registration and a repeated one.
class BindingRecordingAnimationModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* type, int32_t customType, CustomBindingInterface* binding) override
    {
        order.push_back(customType);
        types[customType] = type;
        bindings[customType] = binding;
    }
    std::vector<int32_t> order;
    std::map<int32_t, const TypeRecord*> types;
    std::map<int32_t, CustomBindingInterface*> bindings;
};

// Counts the emission notices and keeps the arguments of the latest one. The count shows whether a
// write was reported at all; the colour shows what the whole property held at that moment.
class EmissionRecordingGIModule final : public EnlightenModuleInterface
{
public:
    bool IsReadyForScene(int32_t, int32_t, Object*, int32_t) override { return true; }
    void SetRendererEmissionColor(Object& renderer, const ColorRGBA& color) override
    {
        ++notices;
        lastRenderer = &renderer;
        lastColor = color;
    }
    int notices = 0;
    Object* lastRenderer = nullptr;
    ColorRGBA lastColor{0, 0, 0, 0};
};

class RendererAnimationBindingsTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        previousAnimation = GetAnimationModule();
        previousGI = GetEnlightenModule();
        // The class initialiser ran without a module: register again with one.
        CleanupRendererAnimationBindings();
        // The module has to be in place before the registration below, which records nothing when
        // there is none.
        SetAnimationModule(&animation);
        RegisterRendererAnimationBindings();
        renderer = MakeRendererObject("animated");
    }
    void TearDown() override
    {
        // The renderer goes before the materials that its slots may refer to.
        DestroyRendererObject(renderer);
        for (Object* object : made)
            DestroyObjectImmediate(object);
        // The recording module is a member of this fixture, so the bindings are taken down while
        // it is still current and the earlier module is put back before the fixture ends.
        CleanupRendererAnimationBindings();
        SetAnimationModule(previousAnimation);
        SetEnlightenModule(previousGI);
        RendererTest::TearDown();
    }

    // Generates and binds the attribute as the animation module does; false when the
    // binding refuses it.
    bool Bind(int32_t type, const char* attribute, bool pptr, BoundCurve& bound, const TypeRecord** valueType = nullptr)
    {
        GenericBinding binding;
        binding.isPPtrCurve = pptr;
        // at() throws for a type that was not registered, so a missing registration fails the test
        // here instead of giving a null binding to call through.
        CustomBindingInterface* object = animation.bindings.at(type);
        if (!object->GenerateBinding(attribute, pptr, binding))
            return false;
        // A refusal can come from either step: GenerateBinding may reject the attribute text, or
        // BindValue may return no type. In the first case valueType is left as the caller set it;
        // in the second it receives null.
        const TypeRecord* bound_type = object->BindValue(*renderer, binding, bound);
        if (valueType != nullptr)
            *valueType = bound_type;
        return bound_type != nullptr;
    }

    // The fixture owns the result through the made list, and TearDown destroys it, so a test must
    // not destroy it as well.
    Material* MakeMaterial()
    {
        Material* material = Material::CreateMaterial(nullptr, 0);
        made.push_back(material);
        return material;
    }

    BindingRecordingAnimationModule animation;
    AnimationModuleInterface* previousAnimation = nullptr;
    EnlightenModuleInterface* previousGI = nullptr;
    TestRenderer* renderer = nullptr;
    std::vector<Object*> made;
};

TEST_F(RendererAnimationBindingsTest, TheThreeBindingsRegisterInOrderOnlyWithAnAnimationModule)
{
    EXPECT_EQ(animation.order, (std::vector<int32_t>{21, 22, 26}));
    for (int32_t type : animation.order)
        EXPECT_EQ(animation.types[type], &Renderer::s_TypeRecord) << type;
    // The second half registers with no module and then again with one. The list is emptied in
    // between, so the final count of 3 comes from the last registration alone and would be 6 if
    // the one without a module had been kept and replayed.
    CleanupRendererAnimationBindings();
    SetAnimationModule(nullptr);
    animation.order.clear();
    RegisterRendererAnimationBindings();
    EXPECT_TRUE(animation.order.empty());
    SetAnimationModule(&animation);
    RegisterRendererAnimationBindings();
    EXPECT_EQ(animation.order.size(), 3u);
}

TEST_F(RendererAnimationBindingsTest, MaterialSlotsBindOnObjectReferenceCurves)
{
    struct Case
    {
        const char* attribute;
        bool pptr;
        bool binds;
        uint32_t index;
    };
    // The index is read leniently but its frame is not: "[x]" has no digits and binds as slot 0,
    // while a negative index, a missing closing bracket or a different array name is refused. The
    // first two rows share one text, so the kind of curve alone decides between them.
    const Case cases[] = {
        {"m_Materials.Array.data[2]", true, true, 2},
        {"m_Materials.Array.data[2]", false, false, 0},
        {"m_Materials.Array.data[-1]", true, false, 0},
        {"m_Materials.Array.data[x]", true, true, 0},
        {"m_Materials.Array.data[3", true, false, 0},
        {"m_Material.Array.data[1]", true, false, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh curve for each case keeps an index from an earlier row out of the next check.
        BoundCurve bound;
        const TypeRecord* type = nullptr;
        EXPECT_EQ(Bind(kRendererMaterialBindingType, c.attribute, c.pptr, bound, &type), c.binds) << c.attribute;
        if (c.binds)
        {
            EXPECT_EQ(bound.boundAttribute, c.index) << c.attribute;
            EXPECT_EQ(type, &Material::s_TypeRecord);
        }
    }
    renderer->SetMaterialCount(2);
    const CustomBindingInterface& binding = *animation.bindings.at(kRendererMaterialBindingType);
    // These curves are filled in by hand (slot index, target, binding type), which allows a slot
    // that the renderer does not have.
    BoundCurve slot1{1, renderer, kRendererMaterialBindingType};
    BoundCurve slot5{5, renderer, kRendererMaterialBindingType};
    binding.SetPPtrValue(slot1, 4321);
    // Slot 5 lies past the count of 2. The write must be dropped without growing the array, and
    // the read below answers 0 rather than reaching past the end.
    binding.SetPPtrValue(slot5, 99);
    EXPECT_EQ(renderer->GetMaterial(1), 4321);
    EXPECT_EQ(binding.GetPPtrValue(slot1), 4321);
    EXPECT_EQ(binding.GetPPtrValue(slot5), 0);
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
}

TEST_F(RendererAnimationBindingsTest, MaterialPropertyAttributesNameAKindAndAComponent)
{
    struct Case
    {
        const char* attribute;
        bool binds;
        uint32_t component;
        uint32_t kind;
    };
    // The last letter picks the component and its letter set picks the kind: r and x are both
    // component 0, but r gives kind 1 and x kind 0. A name without a suffix is kind 2. The suffix
    // has to be one lower-case letter of either set, so "rgb", "q", "R" and a bare dot are
    // refused.
    const Case cases[] = {
        {"material._EmissionColor.r", true, 0, 1},
        {"material._EmissionColor.b", true, 2, 1},
        {"material._EmissionColor.x", true, 0, 0},
        {"material._EmissionColor.w", true, 3, 0},
        {"material._Glossiness", true, 0, 2},
        {"material._EmissionColor.rgb", false, 0, 0},
        {"material._EmissionColor.q", false, 0, 0},
        {"material._EmissionColor.R", false, 0, 0},
        {"material._EmissionColor.", false, 0, 0},
        {"materials._Glossiness", false, 0, 0},
    };
    const int32_t emission = PropertyNameToID("_EmissionColor");
    for (const Case& c : cases)
    {
        BoundCurve bound;
        EXPECT_EQ(Bind(kRendererMaterialPropertyBindingType, c.attribute, false, bound), c.binds) << c.attribute;
        if (!c.binds)
            continue;
        // One 32-bit attribute packs three values: the property id in bits 0 to 27, the component
        // in bits 28 and 29, and the kind in bits 30 and 31. For "_EmissionColor.b" that is kind 1
        // and component 2, so the top four bits are 0110 and the whole is 0x60000000 plus the id.
        // The component needs the mask because the kind sits above it.
        EXPECT_EQ((bound.boundAttribute >> 28) & 3, c.component) << c.attribute;
        EXPECT_EQ(bound.boundAttribute >> 30, c.kind) << c.attribute;
        // The row of kind 2 names _Glossiness, whose id is not the one looked up above.
        if (c.kind != 2)
        {
            EXPECT_EQ(int32_t(bound.boundAttribute & 0x0FFFFFFF), emission) << c.attribute;
        }
    }
    BoundCurve bound;
    // The same attribute binds in the table above as a float curve, so it is the object-reference
    // flag that causes the refusal.
    EXPECT_FALSE(Bind(kRendererMaterialPropertyBindingType, "material._Glossiness", true, bound)) << "object-reference curve";
}

TEST_F(RendererAnimationBindingsTest, ValuesGoToTheRenderersOwnSheetAndReadBackFromMaterials)
{
    const CustomBindingInterface& binding = *animation.bindings.at(kRendererMaterialPropertyBindingType);
    BoundCurve glossiness;
    BoundCurve alpha;
    BoundCurve offsetY;
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._Glossiness", false, glossiness));
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._Tint.a", false, alpha));
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._Offset.y", false, offsetY));

    // Without a sheet: the first material slot that has the property answers.
    renderer->SetMaterialCount(3);
    Material* plain = MakeMaterial();
    Material* tinted = MakeMaterial();
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.6f};
    tinted->SetColor(PropertyNameToID("_Tint"), tint);
    // Slot 0 is given no material here and slot 1 gets one on which _Tint was not set, so the
    // search has to pass both before slot 2 answers with 0.6.
    renderer->SetMaterialPPtrAt(plain->GetInstanceID(), 1);
    renderer->SetMaterialPPtrAt(tinted->GetInstanceID(), 2);
    // Confirms that the two reads below cannot come from a sheet, and that binding the curves did
    // not create one.
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(alpha), 0.6f);
    // A property that is found nowhere reads as 0.
    EXPECT_EQ(binding.GetFloatValue(glossiness), 0.0f);

    // Writing creates the renderer's sheet, which then answers first.
    binding.SetFloatValue(glossiness, 0.75f);
    // Writing one component stores a whole vector. The checks below find _Offset as a vector
    // property with x at 0 and y at -2.
    binding.SetFloatValue(offsetY, -2.0f);
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(glossiness), 0.75f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(offsetY), -2.0f);
    const ShaderPropertySheet& sheet = *renderer->GetCustomProperties();
    const int32_t offset = sheet.FindProperty(PropertyNameToID("_Offset"), kShaderPropVector);
    // FindProperty gives a negative index for a missing property, which must not reach
    // GetColorAtIndex.
    ASSERT_GE(offset, 0);
    float value[4];
    sheet.GetColorAtIndex(offset, value);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(value[1], -2.0f);
    // The hash is worked out again on a copy, because doing it on the sheet itself would overwrite
    // the stored value under test. A write that left the old hash behind would make the two
    // differ.
    ShaderPropertySheet copy(kMemTempAlloc);
    copy.CopyFrom(sheet);
    copy.ComputeHash();
    EXPECT_EQ(copy.GetHash(), sheet.GetHash()) << "the sheet's hash is kept current";
}

TEST_F(RendererAnimationBindingsTest, OnlyBlueEmissionWritesOfRealtimeLitRenderersReachRealtimeGI)
{
    EmissionRecordingGIModule gi;
    SetEnlightenModule(&gi);
    const CustomBindingInterface& binding = *animation.bindings.at(kRendererMaterialPropertyBindingType);
    BoundCurve red, green, blue, otherBlue;
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._EmissionColor.r", false, red));
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._EmissionColor.g", false, green));
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._EmissionColor.b", false, blue));
    // This curve has the same component and kind as blue but another property, so it shows that
    // the notice depends on the name as well as on the component.
    ASSERT_TRUE(Bind(kRendererMaterialPropertyBindingType, "material._Color.b", false, otherBlue));
    struct Case
    {
        int32_t realtimeIndex;
        int notices;
    };
    // Index 3 leads to one notice; 0xFFFE and -1 lead to none, although the same values are
    // written in each pass.
    for (const Case& c : {Case{3, 1}, Case{0xFFFE, 0}, Case{-1, 0}})
    {
        gi.notices = 0;
        renderer->SetLightmapIndex(c.realtimeIndex, 1);
        binding.SetFloatValue(red, 0.5f);
        binding.SetFloatValue(green, 0.25f);
        binding.SetFloatValue(otherBlue, 1.0f);
        // Red and green are stored without a notice. The blue write then reports the colour as a
        // whole, so it has to come after the other two for their new values to be included.
        EXPECT_EQ(gi.notices, 0) << c.realtimeIndex;
        binding.SetFloatValue(blue, 0.125f);
        EXPECT_EQ(gi.notices, c.notices) << c.realtimeIndex;
    }
    // The loop ended on index -1, so an index that gives notices is set again. Red is not written
    // here: the 0.5 checked below was stored by the loop, which shows that the notice carries the
    // whole stored colour and not just the component written.
    renderer->SetLightmapIndex(3, 1);
    binding.SetFloatValue(blue, 0.125f);
    EXPECT_EQ(gi.lastRenderer, renderer);
    EXPECT_FLOAT_EQ(gi.lastColor.r, 0.5f);
    EXPECT_FLOAT_EQ(gi.lastColor.b, 0.125f);
}

TEST_F(RendererAnimationBindingsTest, ReceiveShadowsFollowsTheCurveOutsideATolerance)
{
    const CustomBindingInterface& binding = *animation.bindings.at(kRendererPropertiesBindingType);
    BoundCurve bound;
    const TypeRecord* type = nullptr;
    ASSERT_TRUE(Bind(kRendererPropertiesBindingType, "m_ReceiveShadows", false, bound, &type));
    EXPECT_EQ(type, &MessageParameterTypes::Bool);
    EXPECT_FALSE(Bind(kRendererPropertiesBindingType, "m_CastShadows", false, bound));
    // The refused attribute was given the same curve, so it is bound again before the writes below
    // rely on it.
    ASSERT_TRUE(Bind(kRendererPropertiesBindingType, "m_ReceiveShadows", false, bound));
    // The size of the value counts, not its sign: -0.5 switches the flag on. The limit lies
    // between 0.0005 and 0.002, and NaN gives off. The expected results alternate, so from the
    // second row on a write that did nothing would be caught.
    const struct
    {
        float value;
        bool receives;
    } cases[] = {{1.0f, true}, {0.0005f, false}, {-0.5f, true}, {NAN, false}, {0.002f, true}};
    for (const auto& c : cases)
    {
        binding.SetFloatValue(bound, c.value);
        EXPECT_EQ(renderer->GetReceiveShadows(), c.receives) << c.value;
        // The curve value itself is not kept: after 0.002 the flag reads back as 1.
        EXPECT_EQ(binding.GetFloatValue(bound), c.receives ? 1.0f : 0.0f) << c.value;
    }
}
// Lines (29) and trails (30) offer their width multiplier; a write gives the renderer its
// own copy of parameters that a job still reads.
TEST_F(RendererAnimationBindingsTest, LinesAndTrailsAnimateTheirWidthMultiplierOnTheirOwnParameters)
{
    // SetUp renews only the three bindings of the renderer itself, so those of lines and trails
    // are registered with the recording module here.
    CleanupLineRendererAnimationBindings();
    CleanupTrailRendererAnimationBindings();
    RegisterLineRendererAnimationBindings();
    RegisterTrailRendererAnimationBindings();
    EXPECT_EQ(&LineRenderer::s_TypeRecord, animation.types.at(kLineRendererBindingType));
    EXPECT_EQ(&TrailRenderer::s_TypeRecord, animation.types.at(kTrailRendererBindingType));

    LineRenderer* line = NewTestObject<LineRenderer>();
    TrailRenderer* trail = NewTestObject<TrailRenderer>();
    const std::pair<int32_t, Object*> targets[] = {{kLineRendererBindingType, line}, {kTrailRendererBindingType, trail}};
    for (const auto& [type, target] : targets)
    {
        const CustomBindingInterface& binding = *animation.bindings.at(type);
        GenericBinding generic;
        EXPECT_FALSE(binding.GenerateBinding("m_Parameters.widthCurve", false, generic)) << type;
        ASSERT_TRUE(binding.GenerateBinding("m_Parameters.widthMultiplier", false, generic)) << type;
        BoundCurve bound;
        EXPECT_EQ(&MessageParameterTypes::Float, binding.BindValue(*target, generic, bound)) << type;
        const LineParameters& before = type == kLineRendererBindingType ? line->GetParameters() : trail->GetParameters();
        // A job in flight holds the record.
        LineParameters* held = const_cast<LineParameters*>(&before);
        // With this extra reference the record has more than one holder, and so the write below
        // must move the renderer to a copy instead of changing the record in place.
        held->AddRef();
        binding.SetFloatValue(bound, 2.5f);
        EXPECT_EQ(2.5f, binding.GetFloatValue(bound)) << type;
        EXPECT_EQ(1.0f, held->widthMultiplier) << "the shared record stays as the job saw it";
        // Once the renderer has its own copy this may be the last reference, so the record must
        // not be read after this call.
        held->Release();
    }
    // The parameters are fetched again because the reference taken in the loop names the old
    // record.
    EXPECT_EQ(2.5f, line->GetParameters().widthMultiplier);
    EXPECT_EQ(2.5f, trail->GetParameters().widthMultiplier);
    // These two are not in the made list, so TearDown would not destroy them.
    DestroyObjectImmediate(line);
    DestroyObjectImmediate(trail);
    CleanupLineRendererAnimationBindings();
    CleanupTrailRendererAnimationBindings();
}
} // namespace

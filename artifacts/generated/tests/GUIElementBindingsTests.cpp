// Rectangle offsets, gizmos, grid swizzles and procedural materials, driven from the bindings tests' scripts
// (GUIElementProbe.cs, ProceduralProbe.cs).
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "artifacts/generated/tests/RegistrationRecording.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/legacy-effects/GUIElement.h"
#include "Runtime/math/GridSwizzle.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/SubstanceInput.h"
#include "Runtime/textures/ProceduralTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
ManagedClassPtr GUIElementProbeClass(const char* name = "GUIElementProbe")
{
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", name);
    if (probe != nullptr || !EnsureTestRuntime())
        return probe;
    EnsureTestTypes();
    LoadBindingProbeAssemblies();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", name);
}

std::string CallGUIElementProbe(const char* method, const char* probe = "GUIElementProbe", ManagedObjectPtr argument = nullptr)
{
    ManagedClassPtr klass = GUIElementProbeClass(probe);
    if (klass == nullptr)
        return "no probe class";
    RegisterAllInternalCalls();
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    if (argument != nullptr)
        call.AddObject(argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// The element file's entry registers its 25 names, offsets first; the gizmos' entry its
// 14 alone.
TEST(GUIElementBindings, EachEntryRegistersItsOwnFileInOrder)
{
    ASSERT_NE(GUIElementProbeClass(), nullptr);
    std::vector<std::string> elements;
    for (const auto& [name, function] : RecordRegistrations(RegisterGUIElementBindings))
    {
        EXPECT_NE(function, nullptr) << name;
        elements.push_back(name);
    }
    ASSERT_EQ(elements.size(), 25u);
    EXPECT_EQ(elements[0], "QuarnEngine.RectOffset::Init");
    EXPECT_EQ(elements[1], "QuarnEngine.RectOffset::Cleanup");
    EXPECT_EQ(elements[13], "QuarnEngine.RectOffset::INTERNAL_CALL_Remove");
    EXPECT_EQ(elements[14], "QuarnEngine.GUIElement::INTERNAL_CALL_HitTest");
    EXPECT_EQ(elements[24], "QuarnEngine.GUILayer::INTERNAL_CALL_HitTest");
    const auto gizmos = RecordRegistrations(RegisterGizmosBindings);
    ASSERT_EQ(gizmos.size(), 14u);
    for (const auto& [name, function] : gizmos)
        EXPECT_EQ(name.rfind("QuarnEngine.Gizmos::", 0), 0u) << name;
    EXPECT_EQ(gizmos.front().first, "QuarnEngine.Gizmos::INTERNAL_CALL_DrawLine");
    EXPECT_EQ(gizmos.back().first, "QuarnEngine.Gizmos::INTERNAL_CALL_DrawFrustum");
}

TEST(GUIElementBindings, OffsetsGrowAndShrinkRectanglesAndNeedTheirRecord)
{
    EXPECT_EQ(CallGUIElementProbe("Offsets"),
        "9,7,103,107|11,13,97,93|3 7|System.NullReferenceException:GetRef|System.NullReferenceException:GetRef");
}

// A 200 x 100 screen.
class GUIElementBindingScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 200; }
    int32_t GetHeight() const override { return 100; }
};

// The element set joins the layer's search once a layer renders, between the two
// script halves.
TEST(GUIElementBindings, ElementsMeasureAgainstTheirCameraOrTheScreenAndTheLayerFindsThemOnceRendered)
{
    ASSERT_NE(nullptr, GUIElementProbeClass());
    NullGfxDevice device;
    SetGfxDevice(&device);
    const bool ownsCameras = GetCameraManagerPtr() == nullptr;
    if (ownsCameras)
        CreateCameraManager();
    const bool ownsScreen = GetScreenManagerPtr() == nullptr;
    if (ownsScreen)
        SetScreenManager(new GUIElementBindingScreen);
    const bool ownsElements = GetGUIElementManagerPtr() == nullptr;
    if (ownsElements)
        CreateGUIElementManager();

    EXPECT_EQ(CallGUIElementProbe("Elements"),
        "90,40,20,20 40,40,20,20 -10,-10,20,20 | True False True False | 50 50 50 200 | True True True | 0 0 9 1 2 3 4 | "
        "System.NullReferenceException:GetRef System.NullReferenceException:GetRef | True");
    ShaderPassContext context(kMemDefault);
    GUILayer::Render(~0u, context, Rectf{0.0f, 0.0f, 200.0f, 100.0f});
    EXPECT_EQ(CallGUIElementProbe("LayerAfterRender"),
        "True True True | System.NullReferenceException: System.NullReferenceException: System.NullReferenceException:");

    if (ownsElements)
        DestroyGUIElementManager();
    if (ownsScreen)
        SetScreenManager(nullptr);
    if (ownsCameras)
        DestroyCameraManager();
    SetGfxDevice(nullptr);
}

TEST(GizmosBindings, ColourAndMatrixReadTheirDefaultsWhateverIsSet)
{
    EXPECT_EQ(CallGUIElementProbe("GizmoState"), "True True");
}

// The processor usage is the generation system's: 1 until set.
TEST(ProceduralMaterialBindings, SupportedWithTheSystemsProcessorUsageAndNoMaterialToReach)
{
    EXPECT_EQ(CallGUIElementProbe("WithoutAGenerationSystem", "ProceduralProbe"),
        "True 1 2|System.NullReferenceException:|System.NullReferenceException:|System.NullReferenceException:");
}

TEST(ProceduralMaterialBindings, ABoundMaterialAnswersFromItsFieldsAndRefusesOnceFrozen)
{
    ASSERT_NE(GUIElementProbeClass("ProceduralProbe"), nullptr);
    auto* material = static_cast<ProceduralMaterial*>(Object::Produce(
        &ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(material, nullptr);
    material->SetName("Rock");
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(material);
    ASSERT_NE(wrapper, nullptr);
    const std::string frozen = "System.InvalidOperationException:ProceduralMaterial Rock has been frozen with FreezeAndReleaseSourceData() and ";
    EXPECT_EQ(CallGUIElementProbe("BoundMaterial", "ProceduralProbe", wrapper),
        "True 1 42 False False False|False 0 17 True|True|" + frozen + "RebuildTextures() cannot be used anymore.|" + frozen +
            "ClearCache() cannot be used anymore.|" + frozen + "animationUpdateRate() cannot be used anymore.|17");
    DeleteObject(material);
}

// One description per input, in input order, filled from the input.
TEST(ProceduralMaterialBindings, PropertyDescriptionsListEveryInputInOrder)
{
    ASSERT_NE(GUIElementProbeClass("ProceduralProbe"), nullptr);
    auto* material = static_cast<ProceduralMaterial*>(Object::Produce(
        &ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(material, nullptr);
    SubstanceInput roughness;
    roughness.name = "roughness";
    roughness.label = "Roughness";
    roughness.group = "Surface";
    roughness.type = 0;
    roughness.minimum = 0.0f;
    roughness.maximum = 1.0f;
    roughness.step = 0.25f;
    roughness.componentLabels = {EngineString("R")};
    roughness.SetFlag(kSubstanceInputHasRange, true);
    SubstanceInput pattern;
    pattern.name = "pattern";
    pattern.label = "Pattern";
    pattern.type = 4;
    pattern.minimum = -2.0f;
    pattern.maximum = 3.0f;
    for (const char* option : {"Bricks", "Tiles"})
    {
        SubstanceEnumItem item;
        item.text = option;
        pattern.enumValues.push_back(item);
    }
    material->GetInputs() = {roughness, pattern};
    EXPECT_EQ(CallGUIElementProbe("PropertyDescriptions", "ProceduralProbe", scripting::GetManagedWrapper(material)),
        "2 ProceduralPropertyDescription|roughness Roughness Surface 0 True 0 100 25 [] [R]|pattern Pattern  4 False -200 300 0 [Bricks,Tiles] []");
    DeleteObject(material);
}

// Scripts get one generated texture per output record, null where the record's texture
// is gone or is no procedural texture.
TEST(ProceduralMaterialBindings, GeneratedTexturesKeepTheirSlotsWithNullForAMissingTexture)
{
    ASSERT_NE(GUIElementProbeClass("ProceduralProbe"), nullptr);
    auto* material = static_cast<ProceduralMaterial*>(Object::Produce(
        &ProceduralMaterial::s_TypeRecord, &ProceduralMaterial::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    auto* texture = static_cast<ProceduralTexture*>(Object::Produce(
        &ProceduralTexture::s_TypeRecord, &ProceduralTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    for (int32_t id : {0, texture->GetInstanceID(), material->GetInstanceID()})
    {
        ProceduralOutputRecord record;
        record.texture = id;
        material->GetData().outputs.push_back(record);
    }
    EXPECT_EQ(CallGUIElementProbe("GeneratedTextureSlots", "ProceduralProbe", scripting::GetManagedWrapper(material)), "3 True False True");
    DeleteObject(texture);
    DeleteObject(material);
}
} // namespace

namespace
{
TEST(GridBindings, EachSwizzleIsUndoneByItsInverse)
{
    const Vector3f v(1, 2, 3);
    const float expected[7][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}, {1, 2, 3}};
    const int32_t swizzles[7] = {0, 1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 7; ++i)
    {
        const Vector3f s = GridSwizzle(swizzles[i], v);
        EXPECT_EQ(s.x, expected[i][0]) << swizzles[i];
        EXPECT_EQ(s.y, expected[i][1]) << swizzles[i];
        EXPECT_EQ(s.z, expected[i][2]) << swizzles[i];
        const Vector3f back = GridInverseSwizzle(swizzles[i], s);
        EXPECT_EQ(back.x, 1) << swizzles[i];
        EXPECT_EQ(back.y, 2) << swizzles[i];
        EXPECT_EQ(back.z, 3) << swizzles[i];
    }
}
} // namespace

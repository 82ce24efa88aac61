// The text classes as scripts reach them through "QuarnEngine.TextRenderingModule.dll".

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextRenderingBindings.h"
#include "Modules/TextRendering/tests/TextTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture2D.h"

#include <set>
#include <string>
#include <vector>

namespace
{
ManagedClassPtr s_Probe = nullptr;
std::vector<std::string> s_TextNames;

bool EnsureTextScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void*) { s_TextNames.push_back(name); });
    RegisterTextRenderingInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.UIModule.dll", "QuarnEngine.TextRenderingModule.dll"}, "TextProbe.dll", false);
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the text test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("TextProbe.dll", "QuarnTests", "TextProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

std::string Probe(const char* method, Object* argument)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    call.AddObject(scripting::GetManagedWrapper(argument));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class TextScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureTextScriptRuntime());
        m_Object = CreateGameObjectWithComponents("Text", "Transform", nullptr);
    }
    void TearDown() override
    {
        if (m_Object != nullptr)
            DestroyObjectImmediate(m_Object);
    }
    // A dynamic font on DejaVu Sans with its own atlas, awake; with a managed wrapper
    // made before its awakening when wrapped.
    Font* MakeDejaVuFont(bool wrapped = false)
    {
        Font* font = MakeDynamicFont({"DejaVu Sans"}, 16, ReadDejaVuFile("DejaVuSans.ttf"));
        Texture2D* atlas =
            static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        atlas->Reset();
        font->SetTexture(atlas->GetInstanceID());
        if (wrapped)
            scripting::GetManagedWrapper(font);
        font->Awake(0);
        return font;
    }
    void DestroyDejaVuFont(Font* font)
    {
        Object* atlas = FindInstanceIDInTable(font->GetTexture());
        DestroyFont(font);
        DestroyObjectImmediate(atlas);
    }
    GameObject* m_Object = nullptr;
};

TEST_F(TextScriptTest, TheCallsAreRegisteredOnceEachInTheirOrder)
{
    ASSERT_EQ(78u, s_TextNames.size());
    EXPECT_EQ(std::set<std::string>(s_TextNames.begin(), s_TextNames.end()).size(), s_TextNames.size());
    const std::pair<size_t, const char*> marks[] = {
        {0, "QuarnEngine.GUIText::get_text"},
        {23, "QuarnEngine.GUIText::INTERNAL_set_color"},
        {24, "QuarnEngine.TextMesh::get_text"},
        {47, "QuarnEngine.TextMesh::INTERNAL_set_color"},
        {48, "QuarnEngine.Font::GetOSInstalledFontNames"},
        {63, "QuarnEngine.Font::get_fontSize"},
        {64, "QuarnEngine.TextGenerator::Init"},
        {65, "QuarnEngine.TextGenerator::Dispose_cpp"},
        {77, "QuarnEngine.TextGenerator::get_fontSizeUsedForBestFit"},
    };
    for (const auto& mark : marks)
        EXPECT_EQ(mark.second, s_TextNames[mark.first]) << "call " << mark.first + 1;
}

TEST_F(TextScriptTest, ScriptColoursPackClampedAndRoundedHalfUp)
{
    const struct
    {
        float r, g, b, a;
        ColorRGBA32 packed;
    } cases[] = {
        {1.2f, -0.5f, 0.5f, 1.0f, ColorRGBA32(255, 0, 128, 255)},
        {0.0f, 1.0f, 0.25f, 0.75f, ColorRGBA32(0, 255, 64, 191)},
        {0.998f, 0.002f, -100.0f, 100.0f, ColorRGBA32(254, 1, 0, 255)},
    };
    for (const auto& c : cases)
    {
        const ColorRGBA32 packed = PackScriptColor(c.r, c.g, c.b, c.a);
        EXPECT_EQ(c.packed.GetUInt32(), packed.GetUInt32()) << c.r << " " << c.g << " " << c.b << " " << c.a;
    }
}

TEST_F(TextScriptTest, ScriptsSetTextMeshesAndGUITexts)
{
    TextMesh* mesh = static_cast<TextMesh*>(AddComponent(*m_Object, &TextMesh::s_TypeRecord));
    EXPECT_EQ("1.000,0.000,0.502,1.000 Quarn LowerRight 0.5 False", Probe("TextMeshCase", mesh));
    EXPECT_EQ(ColorRGBA32(255, 0, 128, 255).GetUInt32(), mesh->GetColor().GetUInt32());
    EXPECT_EQ(8, mesh->GetAnchor());
    EXPECT_STREQ("Quarn", mesh->GetText().c_str());

    GUIText* text = static_cast<GUIText*>(AddComponent(*m_Object, &GUIText::s_TypeRecord));
    EXPECT_EQ("1.000,0.000,0.502,1.000 3,-4 Score 1 Right BoldAndItalic", Probe("GUITextCase", text));
    EXPECT_EQ(ColorRGBA32(255, 0, 128, 255).GetUInt32(), text->GetColor().GetUInt32());
    EXPECT_EQ(2, text->GetAlignment());
    EXPECT_EQ(3, text->GetFontStyle());
}

// The generator's counts are 0 until a population; a null list is refused; the list
// keeps its larger array; a population without a font raises and keeps the last
// result; after Dispose every call raises "GetRef" and a second Dispose does nothing.
TEST_F(TextScriptTest, GeneratorsPopulateFillListsAndRefuseUseAfterDispose)
{
    Font* font = MakeDejaVuFont();
    EXPECT_EQ("0,0,0,0 ArgumentException(The results list cannot be null) True 56,14,1 14,64 56,56,1 NullReferenceException() 56 "
              "NullReferenceException(GetRef) NullReferenceException(GetRef) none",
        Probe("GeneratorCase", font));
    DestroyDejaVuFont(font);
}

TEST_F(TextScriptTest, FontCharactersAsScriptsSeeThem)
{
    Font* font = MakeDejaVuFont();
    EXPECT_EQ("False,77 True,90,16,True True True True 16", Probe("FontCase", font));
    EXPECT_EQ(0, font->GetDefaultMaterial());
    DestroyDejaVuFont(font);
}

TEST_F(TextScriptTest, ComponentsWithoutTheirObjectRaiseNullReference)
{
    TextMesh* mesh = static_cast<TextMesh*>(AddComponent(*m_Object, &TextMesh::s_TypeRecord));
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(mesh);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "DetachedCase");
    call.AddObject(wrapper);
    DestroyObjectImmediate(m_Object);
    m_Object = nullptr;
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    EXPECT_EQ(nullptr, exception);
    EXPECT_STREQ("NullReferenceException()", result.c_str());
}
} // namespace

namespace
{
// The module's class cache: every entry found in the text assembly, UIVertex being the
// UI module's one type (forwarded by name).
TEST_F(TextScriptTest, TheScriptingClassesAreTheAssemblysOwn)
{
    const TextRenderingScriptingClasses& classes = GetTextRenderingScriptingClasses();
    EXPECT_NE(classes.characterInfo, nullptr);
    EXPECT_NE(classes.invokeTextureRebuilt, nullptr);
    EXPECT_NE(classes.textGenerator, nullptr);
    EXPECT_NE(classes.uiCharInfo, nullptr);
    EXPECT_NE(classes.uiLineInfo, nullptr);
    ASSERT_NE(classes.uiVertex, nullptr);
    EXPECT_EQ(classes.uiVertex, scripting::FindClass("QuarnEngine.UIModule.dll", "QuarnEngine", "UIVertex"));
}

// A dynamic font's first texture reset (at its awakening) is heard by the scripts once
// when the font already has a managed object; a font that scripts never touched is not
// given one and nothing is heard. Characters that fit change nothing.
TEST_F(TextScriptTest, ScriptsHearEachRebuildOfAFontTexture)
{
    ASSERT_EQ("subscribed", Probe("Subscribe", m_Object));
    Font* untouched = MakeDejaVuFont();
    EXPECT_EQ(untouched->GetManagedReference().GetTarget(), nullptr);
    Font* font = MakeDejaVuFont(true);
    EXPECT_EQ("1 1", Probe("RebuildCase", font));
    DestroyDejaVuFont(font);
    DestroyDejaVuFont(untouched);
}
// Character tables replaced by scripts rebuild the lookups; names of an imported font
// are refused; a script's dynamic font of size below 1 is made at size 1.
TEST_F(TextScriptTest, ScriptsReadAndReplaceFontCharacters)
{
    Font* font = MakeImportedTestFont();
    TextLogCapture log;
    EXPECT_EQ("95 32,7 122,9,True True 0 False Made,False True,1,DejaVu Sans 0", Probe("ImportedFontCase", font));
    EXPECT_EQ(log.Count("Font.names can only be set for dynamic fonts."), 1);
    EXPECT_EQ(font->GetCore().m_CharacterRects.back().scale, 1.0f);
    DestroyFont(font);
}
// Reading a GUIText's material gives an instance of the material it draws with (here its
// font's), kept as the GUIText's own; the font's material is left as it was.
TEST_F(TextScriptTest, AGUITextsMaterialIsItsOwnInstance)
{
    Font* font = MakeImportedTestFont();
    Material* shared = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shared->Reset();
    font->SetDefaultMaterial(shared->GetInstanceID());
    GUIText* text = static_cast<GUIText*>(AddComponent(*m_Object, &GUIText::s_TypeRecord));
    text->SetFont(font->GetInstanceID());
    EXPECT_EQ("True True", Probe("MaterialCase", text));
    Material* own = text->GetMaterial();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(font->GetDefaultMaterial(), shared->GetInstanceID());
    DestroyObjectImmediate(m_Object);
    m_Object = nullptr;
    DestroyObjectImmediate(own);
    DestroyObjectImmediate(shared);
    DestroyFont(font);
}
} // namespace

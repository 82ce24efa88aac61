#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

MonoManager* GetLoadedTestMonoManager();

namespace
{
MonoScript* NewScript()
{
    EnsureTestTypes();
    return static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

std::string Text(const EngineString& text)
{
    return std::string(text.c_str(), text.size());
}

class MonoScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        // Earlier cases may have dropped images with a partial mask.
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        ASSERT_NE(nullptr, scripting::FindClass("GameScripts.dll", "Game", "PlainStart"));
    }

    MonoScript* Named(const char* className, const char* nameSpace, const char* assembly)
    {
        MonoScript* script = NewScript();
        script->Init(EngineString(), className, nameSpace, assembly, false);
        return script;
    }

    void Destroy(MonoScript* script)
    {
        script->CleanupOnMainThread();
        DeleteObject(script);
    }

    MonoManager* manager = nullptr;
};

// The old form: the assembly named by an identifier.
struct OldMonoScript
{
    EngineString name{"old"};
    int32_t order = 3;
    EngineString className{"Mover"};
    EngineString nameSpace;
    EngineString identifier;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(order, "m_ExecutionOrder");
        transfer.Transfer(className, "m_ClassName");
        transfer.Transfer(nameSpace, "m_Namespace");
        transfer.Transfer(identifier, "m_AssemblyIdentifier");
    }
};
} // namespace

TEST_F(MonoScriptTest, BindingResolvesTheClassOrHoldsTheMissingClassCache)
{
    const struct
    {
        const char* className;
        const char* nameSpace;
        const char* assembly;
        bool found;
    } kCases[] = {
        {"PlainStart", "Game", "GameScripts.dll", true},
        {"PlainStart", "Game", "GameScripts", true},        // the image name of a run-time script
        {"Outer/Middle/Inner", "Game", "GameScripts.dll", true},
        {"NoSuchScript", "Game", "GameScripts.dll", false},
        {"PlainStart", "Game", "NoSuchAssembly.dll", false},
        {"PlainStart", "", "GameScripts.dll", false},
    };
    for (const auto& entry : kCases)
    {
        MonoScript* script = Named(entry.className, entry.nameSpace, entry.assembly);
        EXPECT_EQ(kScriptTypeNotInitialized, script->GetScriptType());
        // Loaded from disk: bound on the loading thread, not by Awake.
        script->Awake(kAwakeFromLoad);
        EXPECT_EQ(nullptr, script->GetScriptCache());
        script->Awake(kAwakeDefault);
        ASSERT_NE(nullptr, script->GetScriptCache()) << entry.className;
        if (entry.found)
        {
            EXPECT_NE(nullptr, script->GetClass()) << entry.className;
            EXPECT_STREQ(std::strrchr(entry.className, '/') != nullptr ? "Inner" : entry.className,
                scripting::GetClassName(script->GetClass()));
            EXPECT_EQ(kScriptTypeMonoBehaviour, script->GetScriptType());
        }
        else
        {
            EXPECT_EQ(nullptr, script->GetClass()) << entry.className << " " << entry.assembly;
            EXPECT_EQ(kScriptTypeClassMissing, script->GetScriptType());
        }
        script->CleanupOnMainThread();
        EXPECT_EQ(nullptr, script->GetScriptCache());
        EXPECT_EQ(kScriptTypeNotInitialized, script->GetScriptType());
        DeleteObject(script);
    }
}

TEST_F(MonoScriptTest, ScriptsOfOneClassShareOneCacheAndRebindingReplacesIt)
{
    MonoScript* first = Named("PlainStart", "Game", "GameScripts.dll");
    MonoScript* second = Named("PlainStart", "Game", "GameScripts.dll");
    first->AwakeOnLoadThread();
    second->AwakeOnLoadThread();
    MonoScriptCache* cache = first->GetScriptCache();
    ASSERT_NE(nullptr, cache);
    EXPECT_EQ(cache, second->GetScriptCache());
    EXPECT_EQ(3, cache->GetRefCount());
    // Rebinding releases the held reference before taking one again.
    first->Rebuild();
    EXPECT_EQ(cache, first->GetScriptCache());
    EXPECT_EQ(3, cache->GetRefCount());
    Destroy(first);
    EXPECT_EQ(2, cache->GetRefCount());
    Destroy(second);

    MonoScript* missingA = Named("Gone", "Game", "GameScripts.dll");
    MonoScript* missingB = Named("AlsoGone", "", "Elsewhere.dll");
    missingA->Awake(kAwakeDefault);
    missingB->Awake(kAwakeDefault);
    EXPECT_EQ(missingA->GetScriptCache(), missingB->GetScriptCache());
    Destroy(missingA);
    Destroy(missingB);
}

TEST_F(MonoScriptTest, ARunTimeScriptNamesANestedClassOutermostFirstAndIsBound)
{
    MonoClass* inner = scripting::FindClass("GameScripts.dll", "Game", "Outer/Middle/Inner");
    ASSERT_NE(nullptr, inner);
    EngineString appended("x:");
    AppendNestedClassName(inner, appended);
    EXPECT_EQ("x:Outer/Middle/Inner", Text(appended));

    MonoScript* script = CreateMonoScriptForClass(inner);
    EXPECT_NE(0, script->GetInstanceID());
    EXPECT_EQ("Outer/Middle/Inner", Text(script->GetScriptClassName()));
    EXPECT_EQ("Game", Text(script->GetNameSpace()));
    EXPECT_EQ("GameScripts", Text(script->GetAssemblyName()));
    EXPECT_EQ("Game.Outer/Middle/Inner", Text(script->GetScriptFullClassName()));
    EXPECT_FALSE(script->IsEditorScript());
    EXPECT_FALSE(script->GetPropertiesHash().IsValid());
    EXPECT_EQ(inner, script->GetClass());
    Destroy(script);

    MonoScript* global = Named("Loose", "", "GameScripts.dll");
    EXPECT_EQ("Loose", Text(global->GetScriptFullClassName()));
    DeleteObject(global);
}

TEST(MonoScriptStreamTest, TheSixFieldsRoundTripAndTheTextIsNeverStored)
{
    MonoScript* source = NewScript();
    source->SetName("Mover");
    source->Init(EngineString("class Mover {}"), "Mover", "Game", "GameScripts.dll", true);
    source->SetExecutionOrder(-20);
    Hash128 hash;
    for (int i = 0; i < 16; ++i)
        hash.bytes[i] = uint8_t(i + 1);
    source->SetPropertiesHash(hash);

    const std::vector<uint8_t> bytes = WriteDirect(*source);
    std::vector<uint8_t> expected;
    auto i32 = [&](int32_t value) {
        expected.insert(expected.end(), reinterpret_cast<uint8_t*>(&value), reinterpret_cast<uint8_t*>(&value) + 4);
    };
    auto text = [&](const std::string& value) {
        i32(int32_t(value.size()));
        expected.insert(expected.end(), value.begin(), value.end());
        while (expected.size() % 4 != 0)
            expected.push_back(0);
    };
    text("Mover");
    i32(-20);
    expected.insert(expected.end(), hash.bytes, hash.bytes + 16);
    text("Mover");
    text("Game");
    text("GameScripts.dll");
    expected.push_back(1);
    EXPECT_EQ(expected, bytes);

    MonoScript* back = NewScript();
    back->SetScriptText(EngineString("kept"));
    EXPECT_EQ(bytes.size(), ReadDirect(*back, bytes));
    EXPECT_STREQ("Mover", back->GetName());
    EXPECT_EQ(-20, back->GetExecutionOrder());
    EXPECT_EQ(hash, back->GetPropertiesHash());
    EXPECT_EQ("Mover", Text(back->GetScriptClassName()));
    EXPECT_EQ("Game", Text(back->GetNameSpace()));
    EXPECT_EQ("GameScripts.dll", Text(back->GetAssemblyName()));
    EXPECT_TRUE(back->IsEditorScript());
    EXPECT_EQ("kept", Text(back->GetScriptText()));

    const TypeTree tree = GenerateTree(*source, "MonoScript");
    EXPECT_EQ(4, tree.Root()->m_Version);
    DeleteObject(back);
    DeleteObject(source);
}

TEST(MonoScriptStreamTest, OldDataNamingTheAssemblyByIdentifierIsUpgraded)
{
    const struct
    {
        const char* identifier;
        const char* assembly;
        const char* nameSpace;
    } kCases[] = {
        {"Quarn Engine Special", "QuarnEngine.dll", "QuarnEngine"},
        {"Quarn Editor Special", "QuarnEditor.dll", "QuarnEditor"},
        {"MyLib", "Assembly - MyLib.dll", "Kept"},
        {"quarn engine special", "Assembly - quarn engine special.dll", "Kept"},
    };
    for (const auto& entry : kCases)
    {
        OldMonoScript old;
        old.nameSpace = "Kept";
        old.identifier = entry.identifier;
        const TypeTree stored = GenerateTree(old, "MonoScript");
        MonoScript* script = NewScript();
        ReadThroughTree(*script, "MonoScript", stored, WriteDirect(old));
        EXPECT_EQ(entry.assembly, Text(script->GetAssemblyName())) << entry.identifier;
        EXPECT_EQ(entry.nameSpace, Text(script->GetNameSpace())) << entry.identifier;
        EXPECT_EQ("Mover", Text(script->GetScriptClassName()));
        EXPECT_EQ(3, script->GetExecutionOrder());
        DeleteObject(script);
    }
}

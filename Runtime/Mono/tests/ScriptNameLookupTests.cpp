#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptNameLookups.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/utilities/ScriptingStringServices.h"
#include "Runtime/utilities/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Strings of the test's own: a "managed string" is a pointer to one of these.
struct LookupTestString
{
    std::vector<uint16_t> units;
};

class LookupTestStringServices final : public ScriptingStringServices
{
public:
    EngineString ConvertStringToUTF8(ManagedStringPtr string) override
    {
        ++conversions;
        EngineString text;
        const LookupTestString* s = reinterpret_cast<const LookupTestString*>(string);
        UTF16ToUTF8String(s->units.data(), int32_t(s->units.size()), text);
        return text;
    }
    void MarshalStringArgument(EngineString& output, ManagedStringPtr string) override { output = ConvertStringToUTF8(string); }
    ManagedStringPtr CreateString(const char*) override { return nullptr; }
    const uint16_t* GetStringChars(ManagedStringPtr string) override
    {
        return reinterpret_cast<const LookupTestString*>(string)->units.data();
    }
    int32_t GetStringLength(ManagedStringPtr string) override
    {
        return int32_t(reinterpret_cast<const LookupTestString*>(string)->units.size());
    }
    int conversions = 0;
};

ManagedStringPtr AsManaged(LookupTestString& string)
{
    return reinterpret_cast<ManagedStringPtr>(&string);
}

LookupTestString Ascii(const std::string& text)
{
    LookupTestString string;
    for (char c : text)
        string.units.push_back(uint16_t(uint8_t(c)));
    return string;
}

// A manager whose assembly table the test fills. A manager takes the runtime
// manager's slot while it lives; the one it displaced gets it back.
class AssemblyTableManager : public ManagedRuntimeManager
{
public:
    explicit AssemblyTableManager(Object* displaced) : ManagedRuntimeManager(kMemBaseObject, CreationMode::Default), m_Displaced(displaced) {}
    ~AssemblyTableManager() override { GetManagerContext().SetManager(kManagerMonoManager, m_Displaced); }
    void Add(const char* name, int32_t kind, bool loaded)
    {
        m_AssemblyNames.push_back(EngineString(name));
        m_AssemblyTypes.push_back(kind);
        m_AssemblyImages.push_back(loaded ? reinterpret_cast<MonoImage*>(this) : nullptr);
    }

private:
    Object* m_Displaced;
};
} // namespace

TEST(ScriptNameLookupTest, PropertyIDsOfShortAsciiAndOtherNamesAgree)
{
    // The runtime's start makes the property name registry; names interned before it
    // would wait for it.
    ASSERT_TRUE(EnsureTestRuntime());
    LookupTestStringServices services;
    ScriptingStringServices& saved = GetScriptingStringServices();
    SetScriptingStringServices(&services);

    EXPECT_EQ(-1, ScriptStringToPropertyID(nullptr));
    LookupTestString s255 = Ascii(std::string(255, 'p'));
    const int32_t id255 = ScriptStringToPropertyID(AsManaged(s255));
    EXPECT_EQ(0, services.conversions) << "255 ASCII units take the stack";
    FastPropertyName direct(std::string(255, 'p').c_str());
    EXPECT_EQ(direct.index, id255);

    LookupTestString s256 = Ascii(std::string(256, 'q'));
    const int32_t id256 = ScriptStringToPropertyID(AsManaged(s256));
    EXPECT_EQ(1, services.conversions);
    EXPECT_EQ(FastPropertyName(std::string(256, 'q').c_str()).index, id256);

    LookupTestString accented = Ascii("_Colour");
    accented.units[3] = 0xF6; // "_Coöour": one unit above 127
    const int32_t idAccented = ScriptStringToPropertyID(AsManaged(accented));
    EXPECT_EQ(2, services.conversions);
    EXPECT_EQ(FastPropertyName("_Co\xC3\xB6our").index, idAccented);

    LookupTestString again = Ascii("_MainTex");
    LookupTestString same = Ascii("_MainTex");
    EXPECT_EQ(ScriptStringToPropertyID(AsManaged(again)), ScriptStringToPropertyID(AsManaged(same)));
    LookupTestString empty;
    EXPECT_EQ(FastPropertyName("").index, ScriptStringToPropertyID(AsManaged(empty)));
    EXPECT_NE(id255, id256);
    SetScriptingStringServices(&saved);
}

TEST(ScriptNameLookupTest, OnlyLoadedUserAssembliesAreListed)
{
    AssemblyTableManager manager(GetManagerContext().GetManagerOrNull(kManagerMonoManager));
    manager.Add("QuarnEngine.CoreModule.dll", 0, true);
    manager.Add("GameScripts.dll", 1, true);
    manager.Add("", 1, true);
    manager.Add("NotLoaded.dll", 1, false);
    manager.Add("Other.dll", 2, true);
    manager.Add("More.dll", 1, true);
    dynamic_array<EngineString> names;
    names.push_back(EngineString("stale"));
    GetAllUserAssemblyNames(manager, names);
    ASSERT_EQ(2u, names.size());
    EXPECT_STREQ("GameScripts.dll", names[0].c_str());
    EXPECT_STREQ("More.dll", names[1].c_str());
    EXPECT_EQ(kMemDynamicArray, names.get_memory_label());
}

/*
 * Checks yes/no preferences kept in a file, the answers of the application info object, and the
 * queueing of advertising identifier requests. Fakes take the place of the outside parts: a
 * key=value table for the file format, integers for managed handles, and a global for the clock. A
 * preference write passes through load, set and save of a whole table, which is why unrelated keys
 * survive it. The info object and the identifier provider are fetched after
 * CreateApplicationInfoObjects, and tests that install hooks set them back to null.
 */
#include "Runtime/files/ApplicationInfo.h"

#include "Runtime/files/VirtualFileSystem.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A stand-in of the preferences file: "key=value" lines; a file that starts with
// "#corrupt" cannot be parsed.
struct FakeTable
{
    std::map<std::string, std::string> values;
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

const PreferencesFileFunctions kFakePreferences = {
    []() -> void* { return new FakeTable(); },
    [](void* table) { delete static_cast<FakeTable*>(table); },
    [](void* table, const char* path) {
        std::ifstream in(path);
        // A missing file and a corrupt one both answer false, so the caller cannot tell them apart
        // by this result.
        if (!in)
            return false;
        std::string line;
        if (std::getline(in, line) && line.rfind("#corrupt", 0) == 0)
            return false;
        // The first line was consumed by the check above and may hold a key, so reading starts
        // over.
        in.seekg(0);
        while (std::getline(in, line))
        {
            // The split is at the first equals sign: "a=b=c" gives key a and value "b=c". A line
            // without one is dropped, and a repeated key keeps its last value.
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                static_cast<FakeTable*>(table)->values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return true;
    },
    [](void* table, const char* key, EngineString& value) {
        auto& values = static_cast<FakeTable*>(table)->values;
        // find adds nothing to the map; indexing with a missing key would insert an empty value
        // that the next save writes out.
        auto found = values.find(key);
        if (found == values.end())
            return false;
        value = found->second.c_str();
        return true;
    },
    [](void* table, const char* key, const char* value) { static_cast<FakeTable*>(table)->values[key] = value; },
    [](void* table, const char* path) {
        // The table replaces the whole file, so whatever was not loaded into it is gone after a
        // save.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& [key, value] : static_cast<FakeTable*>(table)->values)
            out << key << "=" << value << "\n";
    },
};

class GlobalPreferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/quarn-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        // Only a file system made here is destroyed in TearDown; one that already existed is left
        // running.
        if (!VirtualFileSystemExists())
        {
            CreateVirtualFileSystem();
            m_CreatedFileSystem = true;
        }
        m_SavedDirectory = VirtualFileSystem::SetCurrentDirectory(m_Root.c_str()).c_str();
        SetPreferencesFileFunctions(&kFakePreferences);
    }
    void TearDown() override
    {
        SetPreferencesFileFunctions(nullptr);
        VirtualFileSystem::SetCurrentDirectory(m_SavedDirectory.c_str());
        if (m_CreatedFileSystem)
            DestroyVirtualFileSystem();
        // FTW_DEPTH hands over a folder's contents before the folder, so remove finds it empty;
        // FTW_PHYS reports links themselves rather than following them.
        nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string PrefsPath() const { return m_Root + "/global.prefs"; }

    std::string m_Root;
    std::string m_SavedDirectory;
    bool m_CreatedFileSystem = false;
};

TEST_F(GlobalPreferenceTest, FlagsAreExactlyYesOrNoAndOtherKeysSurviveAWrite)
{
    EXPECT_TRUE(GetGlobalBoolPreference("flag", true));
    EXPECT_FALSE(GetGlobalBoolPreference("flag", false));
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next read.
    std::ofstream(PrefsPath()) << "other=kept\nloud=YES\nquiet=no\n";
    EXPECT_FALSE(GetGlobalBoolPreference("loud", false));
    // Asked with both defaults, "YES" gives back each of them, so it counts as neither yes nor no.
    EXPECT_TRUE(GetGlobalBoolPreference("loud", true));
    EXPECT_FALSE(GetGlobalBoolPreference("quiet", true));
    SetGlobalBoolPreference("flag", true);
    EXPECT_TRUE(GetGlobalBoolPreference("flag", false));
    SetGlobalBoolPreference("flag", false);
    EXPECT_FALSE(GetGlobalBoolPreference("flag", true));
    EXPECT_NE(ReadWhole(PrefsPath()).find("other=kept"), std::string::npos);
}

TEST_F(GlobalPreferenceTest, AMissingFileIsCreatedButAnUnreadableOneIsLeftAsItIs)
{
    SetGlobalBoolPreference("fresh", true);
    EXPECT_EQ(ReadWhole(PrefsPath()), "fresh=yes\n");

    const std::string unreadable = "#corrupt\nprecious=1\n";
    std::ofstream(PrefsPath(), std::ios::trunc) << unreadable;
    SetGlobalBoolPreference("flag", true);
    // Saving a table that failed to load would wipe out precious=1, so the write has to be given
    // up.
    EXPECT_EQ(ReadWhole(PrefsPath()), unreadable);
    EXPECT_FALSE(GetGlobalBoolPreference("flag", false));
}

TEST(GlobalPreferenceWithoutFormatTest, FlagsGiveTheirDefaults)
{
    SetPreferencesFileFunctions(nullptr);
    SetGlobalBoolPreference("flag", true);
    EXPECT_FALSE(GetGlobalBoolPreference("flag", false));
}

EngineString FakeBundleVersion() { return EngineString("1.2.3"); }

TEST(ApplicationInfoTest, AnswersAsThisPlatformDoes)
{
    CreateApplicationInfoObjects();
    ApplicationInfo* info = GetApplicationInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetInstallMode(), 0);
    EXPECT_EQ(info->GetSandboxType(), 0);
    EXPECT_TRUE(info->GetInstallerName().empty());
    EXPECT_TRUE(info->GetApplicationIdentifier().empty());
    EXPECT_EQ(info->GetInstallerName().get_memory_label(), kMemString);
    EXPECT_TRUE(info->GetApplicationVersion().empty());
    SetApplicationVersionReader(FakeBundleVersion);
    EXPECT_EQ(info->GetApplicationVersion(), "1.2.3");
    SetApplicationVersionReader(nullptr);
    DestroyApplicationInfoObjects();
    EXPECT_EQ(GetApplicationInfo(), nullptr);
}

// Handles of the managed runtime, faked: handle n refers to object n.
const ScriptingHandleFunctions kFakeHandles = {
    [](ManagedObjectPtr object) { return uint32_t(reinterpret_cast<uintptr_t>(object)); },
    [](ManagedObjectPtr object) { return uint32_t(reinterpret_cast<uintptr_t>(object)); },
    [](uint32_t) {},
    [](uint32_t handle) { return reinterpret_cast<ManagedObjectPtr>(uintptr_t(handle)); },
    [](ManagedObjectPtr, void*) {},
    [](uint32_t) { return true; },
    [](ManagedObjectPtr) -> void* { return nullptr; },
};

std::vector<uintptr_t> g_Invoked;
double g_Now = 0;

struct CountingListener : AdvertisingIdentifierListener
{
    int calls = 0;
    void OnAdvertisingIdentifier(AdvertisingIdentifierProvider*, bool, const EngineString&) override { ++calls; }
};

TEST(AdvertisingIdentifierTest, RequestsWaitWithoutAResultAndAFreshOneAnswersInOrder)
{
    SetScriptingHandleFunctions(&kFakeHandles);
    SetAdvertisingIdentifierDelegateInvoker([](ManagedObjectPtr delegate, const char*, bool, const char*) {
        g_Invoked.push_back(reinterpret_cast<uintptr_t>(delegate));
    });
    SetApplicationInfoTimeSource([] { return g_Now; });
    CreateApplicationInfoObjects();
    AdvertisingIdentifierProvider* provider = GetAdvertisingIdentifierProvider();
    ASSERT_NE(provider, nullptr);
    // The pointer is only a number: the fake handles turn 0x10 into handle 16 and back without
    // reading through it.
    EXPECT_FALSE(RequestAdvertisingIdentifierAsync(provider, reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x10))));
    EXPECT_FALSE(RequestAdvertisingIdentifierAsync(provider, reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x20))));
    EXPECT_EQ(provider->GetManagedCallbackCount(), 2u);
    EXPECT_EQ(provider->state, 1);
    EXPECT_TRUE(g_Invoked.empty());
    CountingListener listener;
    EXPECT_FALSE(RequestAdvertisingIdentifierForListener(provider, &listener));
    EXPECT_EQ(provider->GetNativeListenerCount(), 1u);

    // A result held by a platform that had one: fresh up to 120 seconds.
    provider->resultValid = true;
    provider->resultTime = 100.0f;
    provider->state = 0;
    // 220 - 100 is exactly 120 seconds, which still counts as fresh; 220.5 below makes it 120.5
    // and too old.
    g_Now = 220.0;
    EXPECT_TRUE(RequestAdvertisingIdentifierAsync(provider, reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x30))));
    EXPECT_EQ(g_Invoked, (std::vector<uintptr_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(provider->GetManagedCallbackCount(), 0u);
    EXPECT_TRUE(RequestAdvertisingIdentifierForListener(provider, &listener));
    // One call is for the request that was left waiting, the other for the one just made.
    EXPECT_EQ(listener.calls, 2);
    g_Now = 220.5;
    EXPECT_FALSE(RequestAdvertisingIdentifierAsync(provider, reinterpret_cast<ManagedObjectPtr>(uintptr_t(0x40))));
    EXPECT_FALSE(provider->resultValid);
    EXPECT_EQ(provider->GetManagedCallbackCount(), 1u);

    // Request 0x40 is still waiting here, and the objects go while the handle functions are still
    // installed.
    DestroyApplicationInfoObjects();
    SetApplicationInfoTimeSource(nullptr);
    SetAdvertisingIdentifierDelegateInvoker(nullptr);
    SetScriptingHandleFunctions(nullptr);
}
}

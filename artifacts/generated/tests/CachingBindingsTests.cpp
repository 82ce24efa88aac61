// The Caching and Cache calls, driven from the bindings tests' scripts (CachingProbe.cs)
// over caches in a folder of the test's own and a caching root under a temporary
// XDG_CACHE_HOME.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/files/UserFolders.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <fstream>
#include <string>

namespace
{
// The probe class, loaded with the engine's assemblies and "BindingProbe.dll" by a
// scripting manager as a game's scripts are (the one another test made, if it has it).
ManagedClassPtr CachingProbeClass()
{
    // The lookup comes first, so the assemblies are loaded only when the class isn't found yet.
    // The result is null when the runtime cannot start.
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "CachingProbe");
    if (probe != nullptr || !EnsureTestRuntime())
        return probe;
    EnsureTestTypes();
    LoadBindingProbeAssemblies();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "CachingProbe");
}

// Runs a probe method that takes no arguments and returns its text. A missing class or an escaped
// exception becomes a fixed word, so the caller's comparison fails with a readable value.
std::string CallCachingProbe(const char* method)
{
    ManagedClassPtr klass = CachingProbeClass();
    if (klass == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // The returned std::string copies the characters before the local result is destroyed.
    return exception != nullptr ? "exception" : result.c_str();
}

// Creates the parent folders first, because an output stream does not make them. The temporary
// stream closes at the end of its statement, so the bytes are written before the function returns.
void WriteFile(const std::string& path, const std::string& text)
{
    CreateDirectoryRecursive(GetParentFolder(EngineString(path.c_str())));
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh temporary root and points the process-wide environment at it. The folder
// caches and the caching manager outlive a test, so both are reset along with the root.
class CachingBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place; m_Root is taken only
        // afterwards.
        char pattern[] = "/tmp/quarn-caching-bindings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        setenv("XDG_CACHE_HOME", (m_Root + "/home").c_str(), 1);
        setenv("QUARN_CACHING_PROBE_FOLDER", (m_Root + "/probe").c_str(), 1);
        // Must follow the setenv calls, so that folders looked up from here on come from the new
        // root.
        ResetUserFolderCaches();
        ASSERT_TRUE(EnsureTestRuntime());
        RegisterAllInternalCalls();
        // The manager of an earlier test is made anew under this root.
        if (CachingManager* manager = GetCachingManagerPtr())
            manager->Reset();
    }
    void TearDown() override
    {
        // Clears the manager while its files and variables still exist. The pointer can be null
        // here, as TearDown also runs after a failed assertion in SetUp.
        if (CachingManager* manager = GetCachingManagerPtr())
            manager->Clear();
        unsetenv("QUARN_CACHING_PROBE_FOLDER");
        unsetenv("XDG_CACHE_HOME");
        ResetUserFolderCaches();
        // FTW_DEPTH visits a folder's contents before the folder, which remove needs because it
        // only deletes empty ones. FTW_PHYS keeps the walk from following symbolic links out of
        // the root.
        nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string m_Root;
};

TEST_F(CachingBindingsTest, AnUnknownHandleIsInvalid)
{
    const std::string invalid = "System.InvalidOperationException:Cache is invalid.";
    // The answer is 13 fields joined by "|": two plain values, then the same exception text eleven
    // times.
    std::string expected = "False|-1";
    for (int i = 0; i < 11; ++i)
        expected += "|" + invalid;
    EXPECT_EQ(CallCachingProbe("UnknownHandle"), expected);
}

TEST_F(CachingBindingsTest, TheManagerChecksIndicesHandlesAndPaths)
{
    // The read-only message quotes the full path, so the expected text has to be built from this
    // run's root.
    const std::string readOnly = m_Root + "/probe/readonly";
    EXPECT_EQ(CallCachingProbe("ManagerChecks"),
        "System.IndexOutOfRangeException:Invalid input cache index 1|System.IndexOutOfRangeException:Invalid input cache index -1|True|"
        "System.ArgumentException:Cache src is invalid.|System.ArgumentException:Cache dst is invalid.|none|"
        "System.ArgumentException:Invalid empty input cache path.|System.ArgumentException:Invalid empty input cache path.|False|"
        "System.InvalidOperationException:Input cache is invalid.|False|"
        "System.InvalidOperationException:The input cache is invalid.|"
        "System.InvalidOperationException:The input cache '" +
            readOnly + "' is readonly.|True|True|1|False");
}

TEST_F(CachingBindingsTest, SettingsOfTheCacheForWriting)
{
    EXPECT_EQ(CallCachingProbe("Settings"), "12960000|12960000|0|0|1000|False|path|False");
}

TEST_F(CachingBindingsTest, CachedVersionsFromScripts)
{
    const int64_t now = GetSystemTimeSeconds();
    for (const char* digits : {"01000000000000000000000000000000", "02000000000000000000000000000000", "03000000000000000000000000000000"})
    {
        // Each of the three versions gets its own folder holding a bundle and an __info file, all
        // on disk before the script is called.
        const std::string folder = m_Root + "/probe/versions/Level/" + digits;
        WriteFile(folder + "/Level.bundle", "bytes");
        WriteFile(folder + "/__info", "-1\n" + std::to_string(now) + "\n1\nLevel.bundle\n");
    }
    // The game's own caches read their indexes in the background; the script's answer
    // for "ready" is read once they (and the script's own cache) are done.
    while (!GetCachingManager().IsReady())
        Thread::Sleep(0);
    EXPECT_EQ(CallCachingProbe("Versions"), "3|3|True|1|True|3|System.ArgumentNullException:Value cannot be null.\nParameter name: outCachedVersions|"
                                            "True|False|True|True|1|True|0|True");
}

TEST_F(CachingBindingsTest, TheCacheIndexListsTheCachingRoot)
{
    const int64_t now = GetSystemTimeSeconds();
    const std::string game = m_Root + "/home/quarn3d/GameB";
    // The first line is 1000 seconds ahead of now.
    WriteFile(game + "/__info", std::to_string(now + 1000) + "\n1\n0\n");
    WriteFile(game + "/Level/0a/Level.bundle", "12345");
    WriteFile(game + "/Level/0a/__info", "-1\n" + std::to_string(now) + "\n1\nLevel.bundle\n");
    // Length of the version's __info: 3 for "-1\n", 1 for the newline after the time, 2 for "1\n"
    // and 13 for "Level.bundle\n" make 19, plus the digits of the time. Ten digits give 29, and
    // with the 5 bundle bytes the script reports 34. The __info in GameB itself is not part of
    // that sum.
    const int infoSize = int(std::to_string(now).size()) + 19;
    CachingManager& manager = GetCachingManager();
    manager.Reset();
    // The listed caches read their indexes in the background: the script sees them read.
    for (Cache* cache : manager.GetCacheIndexList())
        while (!cache->IsReady())
            Thread::Sleep(0);
    // Searched for GameB's entry instead of compared whole, so other listed caches do not matter.
    const std::string index = CallCachingProbe("Index");
    EXPECT_NE(index.find("GameB:" + std::to_string(5 + infoSize) + ":expires"), std::string::npos) << index;
}
}

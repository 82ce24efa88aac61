/*
 * Runs the caching manager against real folders under a temporary root and checks both its answers
 * and what is left on disk. The fixture redirects XDG_CACHE_HOME and the company and product names
 * before a test builds a manager, so that Reset resolves its folders inside that root. The tests
 * then lay out versions with the inherited helpers, call the manager and look at the files again.
 * The manager becomes ready some time after Reset or AddCache, so tests that depend on that spin
 * in WaitUntilReady first. The last test works on the process-wide manager instead of a local one.
 */
#include "Runtime/serialization/caching/CachingManager.h"

#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/tests/CachingTestSupport.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/MachineIdentity.h"
#include "platform/linux/files/UserFolders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace
{
void ProvideCachingTestNames(EngineString& company, EngineString& product)
{
    company = "Acme";
    product = "Demo";
}

// A caching root of its own under a temporary XDG_CACHE_HOME, for the game Acme_Demo.
class CachingManagerTest : public CacheFolderTest
{
protected:
    // The base set-up comes first because m_Root is used to build every path below. The caching
    // root is created by hand so that tests can fill it before a manager exists.
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        const char* previous = getenv("XDG_CACHE_HOME");
        // Being unset is remembered apart from the value, so that TearDown can tell an unset
        // variable from an empty one. The text is copied because setenv may invalidate the pointer
        // getenv returned.
        m_HadCacheHome = previous != nullptr;
        if (m_HadCacheHome)
            m_PreviousCacheHome = previous;
        setenv("XDG_CACHE_HOME", m_Root.c_str(), 1);
        // Comes after the variable is changed, here and in TearDown, so that a folder looked up
        // under the earlier value does not stay in use.
        ResetUserFolderCaches();
        SetCompanyProductNamesProvider(ProvideCachingTestNames);
        m_CachingRoot = m_Root + "/quarn3d";
        mkdir(m_CachingRoot.c_str(), 0755);
    }
    // The environment and the names provider belong to the process, not the fixture, and would
    // reach later tests if they were left as they are.
    void TearDown() override
    {
        SetCompanyProductNamesProvider(nullptr);
        if (m_HadCacheHome)
            setenv("XDG_CACHE_HOME", m_PreviousCacheHome.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        ResetUserFolderCaches();
        CacheFolderTest::TearDown();
    }
    std::string Root(const std::string& relative) const { return m_CachingRoot + "/" + relative; }
    // Hides the base class's overload for a single Cache, so within these tests the unqualified
    // name takes a manager.
    static void WaitUntilReady(const CachingManager& manager)
    {
        while (!manager.IsReady())
            Thread::Sleep(0);
    }
    // Gives the text that names a version's folder. It is copied into a std::string while the
    // temporary EngineString is still alive.
    static std::string Digits(const Hash128& hash) { return Hash128ToString(hash).c_str(); }

    std::string m_CachingRoot;
    std::string m_PreviousCacheHome;
    bool m_HadCacheHome = false;
};

TEST_F(CachingManagerTest, StartingCleansTheCachingRoot)
{
    const int64_t now = GetSystemTimeSeconds();
    MakeVersion(Root("GameA/b/v"), now);
    // The first number of a cache's __info decides its fate: 1000 is long past, so GameA goes,
    // while now + 1000 in GameB is still ahead, so it stays.
    WriteText(Root("GameA/__info"), "1000\n1\n0\n");
    MakeVersion(Root("GameB/b/v"), now);
    WriteText(Root("GameB/__info"), std::to_string(now + 1000) + "\n1\n0\n");
    MakeVersion(Root("GameC/b/v"), now);
    WriteText(Root("GameC/__info"), "1000\n1\n0\n");
    // A time of -1 writes no version info file, so the folders under Temp hold only file0 and, in
    // some cases, a lock file.
    MakeVersion(Root("Temp/abandoned"), -1);
    MakeVersion(Root("Temp/unlocked"), -1);
    // A lock file that no process holds protects nothing: what counts is the flock on it, not that
    // the file exists.
    WriteText(Root("Temp/unlocked/__lock"), "");
    MakeVersion(Root("Temp/writing"), -1);
    WriteText(Root("Temp/stray-file"), "x");
    {
        // Both children hold their locks once their constructors return, so Reset already meets
        // them. They are declared before the manager and therefore release the locks only after it
        // is destroyed.
        LockingChild gameC(Root("GameC/b/v/__lock"));
        LockingChild download(Root("Temp/writing/__lock"));
        // Without both locks the expectations below would describe a different situation, so the
        // test stops here.
        ASSERT_TRUE(gameC.IsHolding() && download.IsHolding());
        CachingManager manager;
        manager.Reset();
        EXPECT_FALSE(Exists(Root("GameA")));
        EXPECT_TRUE(Exists(Root("GameB/b/v/file0")));
        // Expired, but another player holds one of its versions.
        EXPECT_TRUE(Exists(Root("GameC/b/v/file0")));
        EXPECT_FALSE(Exists(Root("Temp/abandoned")));
        EXPECT_FALSE(Exists(Root("Temp/unlocked")));
        EXPECT_FALSE(Exists(Root("Temp/stray-file")));
        EXPECT_TRUE(Exists(Root("Temp/writing")));
        // Only the default cache is an input cache; the others are listed in the index.
        ASSERT_EQ(manager.GetCacheCount(), 1);
        Cache* cache = manager.GetDefaultCache();
        EXPECT_EQ(cache, manager.GetCurrentCache());
        EXPECT_STREQ(cache->GetName().c_str(), "Acme_Demo");
        EXPECT_EQ(cache->GetPath().c_str(), Root("Acme_Demo"));
        EXPECT_EQ(cache->GetMaximumDiskSpaceAvailable(), INT64_MAX);
        EXPECT_TRUE(manager.GetCompressionEnabled());
        const dynamic_array<Cache*>& index = manager.GetCacheIndexList();
        std::vector<std::string> names;
        for (Cache* listed : index)
            names.push_back(listed->GetName().c_str());
        // GameC is still on disk but is not listed, and neither is the default cache.
        EXPECT_EQ(names, (std::vector<std::string>{"GameB"}));
        // Both calls return the same array, so a reference kept by a caller shows the manager's
        // current list and not a copy.
        EXPECT_EQ(&index, &manager.GetCacheIndexList());
        WaitUntilReady(manager);
    }
}

TEST_F(CachingManagerTest, TheListOfInputCaches)
{
    SerializationLogCapture log;
    CachingManager manager;
    manager.Reset();
    Cache* defaultCache = manager.GetDefaultCache();
    const int32_t windows = manager.AddCache(EngineString("C:\\x\\y"), false);
    Cache* added = manager.FindCacheByHandle(windows);
    ASSERT_NE(added, nullptr);
    // The path has its backslashes turned into slashes, while the name keeps the text exactly as
    // it was passed in.
    EXPECT_STREQ(added->GetPath().c_str(), "C:/x/y");
    EXPECT_STREQ(added->GetName().c_str(), "C:\\x\\y");
    const int32_t data = manager.AddCache(EngineString((m_Root + "/data/cache").c_str()), true);
    Cache* readOnly = manager.FindCacheByHandle(data);
    EXPECT_TRUE(readOnly->IsReadOnly());
    // Lookup by path ignores case, and the next line shows that it also accepts either kind of
    // slash.
    EXPECT_EQ(manager.FindCacheByPath(EngineString((m_Root + "/Data/Cache").c_str())), readOnly);
    EXPECT_EQ(manager.FindCacheByPath(EngineString("c:\\X\\y")), added);
    EXPECT_EQ(manager.FindCacheByPath(EngineString("/nowhere")), nullptr);
    // A handle stays with its cache while an index is a position: the default cache is at 0, the
    // first added at 1 and this one at 2. An unknown handle gives -1.
    EXPECT_EQ(manager.GetCacheIndexByHandle(data), 2);
    EXPECT_EQ(manager.GetCacheIndexByHandle(-5), -1);

    auto order = [&] {
        std::vector<Cache*> caches;
        for (int32_t i = 0; i < manager.GetCacheCount(); ++i)
            caches.push_back(manager.GetCacheAt(i));
        return caches;
    };
    // Moving a cache next to itself, or naming a cache that is not in the list on either side,
    // must leave the order alone.
    manager.MoveCacheBefore(readOnly, readOnly);
    Cache stranger(kMemDefault);
    manager.MoveCacheBefore(&stranger, added);
    manager.MoveCacheAfter(added, &stranger);
    EXPECT_EQ(order(), (std::vector<Cache*>{defaultCache, added, readOnly}));
    // Even the default cache can be pushed off index 0. Moving readOnly after added then turns
    // readOnly, default, added back into default, added, readOnly.
    manager.MoveCacheBefore(readOnly, defaultCache);
    EXPECT_EQ(order(), (std::vector<Cache*>{readOnly, defaultCache, added}));
    manager.MoveCacheAfter(readOnly, added);
    EXPECT_EQ(order(), (std::vector<Cache*>{defaultCache, added, readOnly}));

    // Relies on the moves above having put the default cache back at index 0.
    EXPECT_FALSE(manager.RemoveCache(0));
    EXPECT_EQ(log.CountExact("Cannot remove the default cache."), 1);
    // Removing the current cache must not leave the manager without one: the default cache takes
    // over.
    manager.SetCurrentCache(added);
    EXPECT_TRUE(manager.RemoveCache(1));
    EXPECT_EQ(manager.GetCurrentCache(), defaultCache);
    EXPECT_EQ(order(), (std::vector<Cache*>{defaultCache, readOnly}));
    WaitUntilReady(manager);
    EXPECT_TRUE(manager.IsReady());
}

TEST_F(CachingManagerTest, VersionsAreFoundMarkedAndCleared)
{
    SerializationLogCapture log;
    const Hash128 first = TestHash(11);
    const Hash128 second = TestHash(12);
    CachingManager manager;
    manager.Reset();
    const int32_t extraHandle = manager.AddCache(EngineString((m_Root + "/extra").c_str()), false);
    WaitUntilReady(manager);
    Cache* extra = manager.FindCacheByHandle(extraHandle);
    // Lies 100 seconds back so that a refreshed last use can be told from the original one.
    const int64_t lastUse = GetSystemTimeSeconds() - 100;
    // These versions appear on disk after the caches became ready, so the lookups below have to
    // find them in the folders themselves.
    MakeVersion(Root("Acme_Demo/Level/" + Digits(first)), lastUse);
    MakeVersion(m_Root + "/extra/Level/" + Digits(first), lastUse);
    MakeVersion(m_Root + "/extra/Level/" + Digits(second), lastUse);

    EXPECT_FALSE(manager.IsVersionCached(EngineString(), EngineString("Missing"), first));
    EXPECT_FALSE(manager.MarkAsUsed(EngineString(), EngineString("Missing"), first));
    EXPECT_FALSE(Exists(Root("Acme_Demo/Missing")));
    // With no name given, the name Level comes from the url's last part without its extension.
    // Only the extra cache has this version, so the search has to go past the default one.
    EXPECT_TRUE(manager.IsVersionCached(EngineString("http://host/Level.data"), EngineString(), second));

    const std::string marked = m_Root + "/extra/Level/" + Digits(second);
    // The folder was made after indexing, so it is entered by hand to give MarkAsUsed an index
    // entry to update.
    extra->AddFolderToIndex(EngineString(marked.c_str()), 10);
    // Equals the clock reading taken for lastUse, which the new time cannot precede.
    const int64_t before = lastUse + 100;
    EXPECT_TRUE(manager.MarkAsUsed(EngineString(), EngineString("Level.bundle"), second));
    int64_t time = 0;
    dynamic_array<EngineString> names(kMemTempAlloc);
    ASSERT_TRUE(ReadVersionInfoFile(EngineString(marked.c_str()), &time, &names));
    EXPECT_GE(time, before);
    // The version info file and the index entry must carry the same time.
    EXPECT_EQ(extra->GetIndexSnapshot().back().m_LastAccessTime, time);

    dynamic_array<Hash128> versions(kMemTempAlloc);
    manager.GetCachedVersions(EngineString("Level"), versions);
    // Three folders give two versions, because the first hash lies in both caches and is reported
    // once. The result is sorted in ascending order.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_TRUE(versions[0] < versions[1]);

    // The walk stops at the first cache with the version in use.
    manager.GetDefaultCache()->LockFolder(EngineString(Root("Acme_Demo/Level/" + Digits(first)).c_str()));
    // The default cache comes first and its version is locked, so the call fails before the extra
    // cache's copy is touched.
    EXPECT_FALSE(manager.ClearCachedVersions(EngineString("Level"), second, false));
    EXPECT_TRUE(Exists(m_Root + "/extra/Level/" + Digits(first)));
    EXPECT_EQ(log.Count("is still in use. "), 1);
    // The lock was taken through the cache and is released through the manager by path. A second
    // release finds nothing to unlock and returns false.
    EXPECT_TRUE(manager.UnlockFolder(EngineString(Root("Acme_Demo/Level/" + Digits(first)).c_str())));
    EXPECT_FALSE(manager.UnlockFolder(EngineString(Root("Acme_Demo/Level/" + Digits(first)).c_str())));
    // With the lock gone the walk reaches both caches; the version passed in is kept and the other
    // one is deleted.
    EXPECT_TRUE(manager.ClearCachedVersions(EngineString("Level"), second, true));
    EXPECT_FALSE(Exists(m_Root + "/extra/Level/" + Digits(first)));
    EXPECT_TRUE(Exists(marked));
    EXPECT_TRUE(manager.ClearCachedVersion(EngineString("Level"), second));
    EXPECT_FALSE(Exists(marked));
    EXPECT_TRUE(manager.ClearCache(0));
    EXPECT_TRUE(manager.ClearCache());
}

TEST_F(CachingManagerTest, AVersionUnderItsOldNameMovesIntoTheCurrentCache)
{
    const Hash128 hash = TestHash(21);
    CachingManager manager;
    manager.Reset();
    const int32_t currentHandle = manager.AddCache(EngineString((m_Root + "/current").c_str()), false);
    Cache* current = manager.FindCacheByHandle(currentHandle);
    manager.SetCurrentCache(current);
    WaitUntilReady(manager);
    const EngineString url("http://host/files/Level.data?token=1");
    const EngineString oldName = BuildLegacyCacheName(url, hash);
    // The old name is the SHA-1 of the url's last part without its query, here the 10 characters
    // of Level.data, followed by the version's digits. A default-constructed hash adds no digits.
    EXPECT_EQ(oldName, ComputeSHA1HexDigest("Level.data", 10) + Hash128ToString(hash));
    EXPECT_EQ(BuildLegacyCacheName(url, Hash128()), ComputeSHA1HexDigest("Level.data", 10));
    // Old folders lie directly under the cache root, not in a folder per name. This one is put in
    // the default cache while another cache is current.
    MakeVersion(Root("Acme_Demo/" + std::string(oldName.c_str())), 100, {4});

    Cache* found = nullptr;
    EngineString path;
    dynamic_array<EngineString> names(kMemTempAlloc);
    ASSERT_TRUE(manager.FindCachedVersion(url, EngineString(), hash, &found, path, names));
    // The lookup reports the place after the move, so the cache is the current one and not the one
    // that held the old folder.
    EXPECT_EQ(found, current);
    EXPECT_EQ(path.c_str(), m_Root + "/current/Level/" + Digits(hash));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(Exists(m_Root + "/current/Level/" + Digits(hash) + "/file0"));
    EXPECT_FALSE(Exists(Root("Acme_Demo/" + std::string(oldName.c_str()))));
    // Found at its new place from now on, also without the url.
    EXPECT_TRUE(manager.IsVersionCached(EngineString(), EngineString("Level"), hash));
}

// Marking a version of a cache added read-only as used finds it without rewriting
// its version info file; a read-only current cache takes no version moved from its
// old name.
TEST_F(CachingManagerTest, UsingAVersionDoesNotWriteIntoAReadOnlyCache)
{
    const Hash128 hash = TestHash(31);
    CachingManager manager;
    manager.Reset();
    const std::string version = m_Root + "/shipped/Level/" + Digits(hash);
    MakeVersion(version, GetSystemTimeSeconds() - 100);
    Cache* shipped = manager.FindCacheByHandle(manager.AddCache(EngineString((m_Root + "/shipped").c_str()), true));
    WaitUntilReady(manager);
    // The stored last use is 100 seconds old, so rewriting the file would change this text.
    const std::string info = ReadText(version + "/__info");
    EXPECT_TRUE(manager.MarkAsUsed(EngineString(), EngineString("Level.bundle"), hash));
    EXPECT_EQ(ReadText(version + "/__info"), info);

    const EngineString url("http://host/files/Old.data");
    const std::string oldFolder = Root("Acme_Demo/" + std::string(BuildLegacyCacheName(url, hash).c_str()));
    MakeVersion(oldFolder, 100);
    // The old folder lies in the writable default cache, but a move would go to the current one.
    // As that is read-only, the lookup fails and the folder stays where it was.
    manager.SetCurrentCache(shipped);
    Cache* found = nullptr;
    EngineString path;
    dynamic_array<EngineString> names(kMemTempAlloc);
    EXPECT_FALSE(manager.FindCachedVersion(url, EngineString(), hash, &found, path, names));
    EXPECT_TRUE(Exists(oldFolder));
    EXPECT_FALSE(Exists(m_Root + "/shipped/Old"));
}

TEST_F(CachingManagerTest, TemporaryFoldersForDownloads)
{
    SerializationLogCapture log;
    CachingManager manager;
    manager.Reset();
    const EngineString first = manager.GetCachingTempDirectory();
    const EngineString second = manager.GetCachingTempDirectory();
    EXPECT_TRUE(IsDirectoryCreated(first));
    EXPECT_NE(first, second);
    EXPECT_EQ(GetParentFolder(first).c_str(), Root("Temp"));
    EXPECT_EQ(GetLastPathNameComponent(first).size(), 32u);

    // A file in the way of "Temp".
    DeleteFileOrDirectory(EngineString(Root("Temp").c_str()));
    // With a plain file under this name no folder can be created below it. The caller gets an
    // empty string and one log message.
    WriteText(Root("Temp"), "not a folder");
    EXPECT_TRUE(manager.GetCachingTempDirectory().empty());
    EXPECT_EQ(log.CountExact("Failed to get Caching Temp directory!"), 1);
}

TEST_F(CachingManagerTest, TheProcessWideManager)
{
    CachingManager& manager = GetCachingManager();
    EXPECT_EQ(&manager, GetCachingManagerPtr());
    EXPECT_EQ(&manager, &GetCachingManager());
    ASSERT_NE(manager.GetDefaultCache(), nullptr);
    WaitUntilReady(manager);
    // Clear drops even the default cache, which RemoveCache refuses to do. With no caches left the
    // manager still reports ready, so a waiting loop would end.
    manager.Clear();
    EXPECT_EQ(manager.GetCacheCount(), 0);
    EXPECT_EQ(manager.GetDefaultCache(), nullptr);
    EXPECT_TRUE(manager.IsReady());
}
}

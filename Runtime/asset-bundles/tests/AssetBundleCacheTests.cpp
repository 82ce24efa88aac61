#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/files/archive/tests/ArchiveBytes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/files/UserFolders.h"
#include "tools/quarn-fixture/BundleFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void ProvideBundleCacheNames(EngineString& company, EngineString& product)
{
    company = "Acme";
    product = "Bundles";
}

// The fixture writer's bundle "cached" (its one serialized file at "CAB-cached", in
// LZ4 chunks), as bytes.
std::vector<uint8_t> CachedBundleBytes(const std::string& folder)
{
    FixtureBundleDescription description;
    description.name = "cached";
    description.node = "CAB-cached";
    description.compression = kCompressionLz4;
    const std::string path = folder + "/cached.bundle";
    EXPECT_TRUE(WriteFixtureBundle(description, path));
    std::vector<uint8_t> bytes;
    FILE* stream = fopen(path.c_str(), "rb");
    for (int c; stream != nullptr && (c = fgetc(stream)) != EOF;)
        bytes.push_back(uint8_t(c));
    if (stream != nullptr)
        fclose(stream);
    return bytes;
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    FILE* stream = fopen(path.c_str(), "rb");
    for (int c; stream != nullptr && (c = fgetc(stream)) != EOF;)
        text.push_back(char(c));
    if (stream != nullptr)
        fclose(stream);
    return text;
}

size_t EntriesIn(const std::string& folder)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return 0;
    size_t count = 0;
    while (dirent* entry = readdir(directory))
        count += strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 ? 1 : 0;
    closedir(directory);
    return count;
}

bool Exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// A caching root of its own under a temporary XDG_CACHE_HOME.
class BundleCacheTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        const char* previous = getenv("XDG_CACHE_HOME");
        m_HadCacheHome = previous != nullptr;
        if (m_HadCacheHome)
            m_PreviousCacheHome = previous;
        setenv("XDG_CACHE_HOME", m_Root.c_str(), 1);
        ResetUserFolderCaches();
        SetCompanyProductNamesProvider(ProvideBundleCacheNames);
        mkdir((m_Root + "/quarn3d").c_str(), 0755);
        GetCachingManager().Reset();
        m_Bytes = CachedBundleBytes(m_Root);
        m_Key = BuildCachedBundlePath(EngineString(kURL), EngineString("cached"), kHash).c_str();
        m_Folder = std::string(GetCachingManager().GetCurrentCache()->GetPath().c_str()) + "/" + m_Key;
    }
    void TearDown() override
    {
        UnloadAllAssetBundles(true);
        GetCachingManager().Clear();
        SetCompanyProductNamesProvider(nullptr);
        if (m_HadCacheHome)
            setenv("XDG_CACHE_HOME", m_PreviousCacheHome.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        ResetUserFolderCaches();
        StoredObjectTest::TearDown();
    }

    // A download of the bundle: from the cache when a version is there, else fed in
    // pieces of 100 bytes. The bundle's id, 0 on failure; fed tells whether data went in.
    int32_t Download(uint32_t crc, bool* fed = nullptr) { return Download("cached", kHash, m_Bytes, crc, fed); }
    int32_t Download(const char* name, const Hash128& hash, const std::vector<uint8_t>& bytes, uint32_t crc, bool* fed = nullptr)
    {
        AssetBundleCachedDownloadOperation* operation =
            QUARN_NEW(AssetBundleCachedDownloadOperation, kMemDefault)(kMemDefault, EngineString(name), EngineString(kURL), hash);
        operation->SetCRC(crc);
        const bool cached = operation->TryLoadFromCache();
        if (fed != nullptr)
            *fed = !cached && operation->GetResult() == 0;
        if (!cached)
        {
            bool feeding = true;
            for (size_t at = 0; feeding && at < bytes.size(); at += 100)
                feeding = operation->FeedData(bytes.data() + at, std::min<size_t>(100, bytes.size() - at));
            if (feeding)
                operation->FinishData();
        }
        operation->Complete();
        const int32_t id = operation->GetAssetBundleInstanceID();
        operation->Release();
        return id;
    }

    AssetBundle* BundleOf(int32_t id) { return static_cast<AssetBundle*>(FindObjectByInstanceID(id, true)); }
    std::string Temp() const { return m_Root + "/quarn3d/Temp"; }

    static constexpr const char* kURL = "https://example.invalid/bundles/cached.bundle?v=3";
    static constexpr Hash128 kHash{0x1122334455667788ull, 0x99aabbccddeeff00ull};
    std::vector<uint8_t> m_Bytes;
    std::string m_Key;
    std::string m_Folder;
    bool m_HadCacheHome = false;
    std::string m_PreviousCacheHome;
};
}

TEST_F(BundleCacheTest, ADownloadIsKeptInTheCacheAndLoadedFromThereNextTime)
{
    bool fed = false;
    const int32_t first = Download(0, &fed);
    ASSERT_NE(first, 0);
    EXPECT_TRUE(fed);
    AssetBundle* bundle = BundleOf(first);
    EXPECT_TRUE(bundle->m_DataInCache);
    EXPECT_STREQ(bundle->m_DataPath.c_str(), m_Folder.c_str());
    EXPECT_TRUE(Exists(m_Folder + "/__data"));
    EXPECT_TRUE(Exists(m_Folder + "/__info"));
    EXPECT_EQ(EntriesIn(Temp()), 0u);
    UnloadAssetBundleFiles(*bundle, true, true);
    // Once the bundle no longer uses it, the version is its data and header alone.
    EXPECT_FALSE(Exists(m_Folder + "/__lock"));
    EXPECT_EQ(EntriesIn(m_Folder), 2u);

    // The next download of this version transfers nothing.
    const int32_t second = Download(0, &fed);
    ASSERT_NE(second, 0);
    EXPECT_FALSE(fed);
    EXPECT_STREQ(BundleOf(second)->m_DataPath.c_str(), m_Folder.c_str());
    UnloadAssetBundleFiles(*BundleOf(second), true, true);

    // Another CRC: the kept version is deleted and the load fails.
    SerializationLogCapture log;
    EXPECT_EQ(Download(0x12345678u, &fed), 0);
    EXPECT_FALSE(fed);
    EXPECT_FALSE(Exists(m_Folder));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].rfind("CRC Mismatch. Provided 12345678, calculated ", 0), 0u) << log.Messages()[0];
}

// A version folder whose header does not read is not a version: the look-up from the
// cache deletes it, so it does not stay on disk when no download follows.
TEST_F(BundleCacheTest, AVersionFolderWithABadHeaderIsDeletedByTheLookUp)
{
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directories(m_Folder, error)) << error.message();
    for (const char* name : {"/__info", "/__data"})
    {
        FILE* file = fopen((m_Folder + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs("not a header", file);
        fclose(file);
    }
    AssetBundleCachedDownloadOperation* operation =
        QUARN_NEW(AssetBundleCachedDownloadOperation, kMemDefault)(kMemDefault, EngineString("cached"), EngineString(kURL), kHash);
    EXPECT_FALSE(operation->TryLoadFromCache());
    operation->Complete(); // no download follows
    operation->Release();
    EXPECT_FALSE(Exists(m_Folder));
}

TEST_F(BundleCacheTest, WithoutRoomTheBundleLoadsFromMemory)
{
    GetCachingManager().GetCurrentCache()->SetMaximumDiskSpaceAvailable(16);
    SerializationLogCapture log;
    const int32_t id = Download(0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Not enough space in cache to write file '" + m_Folder + "'."});
    EXPECT_FALSE(BundleOf(id)->m_DataInCache);
    EXPECT_EQ(std::string(BundleOf(id)->m_DataPath.c_str()).rfind("mem:/CAB-cached", 0), 0u);
    EXPECT_FALSE(Exists(m_Folder));
}

TEST_F(BundleCacheTest, AFailedDownloadLeavesNoTemporaryFolderAndALinkAtTheKeyIsRemovedAlone)
{
    // Something outside the cache, reached through a link where the version would go.
    const std::string outside = m_Root + "/outside";
    mkdir(outside.c_str(), 0755);
    FILE* kept = fopen((outside + "/keep").c_str(), "wb");
    ASSERT_NE(kept, nullptr);
    fclose(kept);
    ASSERT_TRUE(CreateDirectoryRecursive(EngineString(m_Folder.substr(0, m_Folder.rfind('/')).c_str())));
    ASSERT_EQ(symlink(outside.c_str(), m_Folder.c_str()), 0);

    // The data arrives but fails its CRC before it is moved into the cache.
    SerializationLogCapture log;
    EXPECT_EQ(Download(0x12345678u), 0);
    EXPECT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(EntriesIn(Temp()), 0u);
    EXPECT_FALSE(Exists(m_Folder));
    EXPECT_TRUE(Exists(outside + "/keep"));
}

namespace
{
// A download of about 2.7 KB whose tables state a hundred streamed blocks of 4 GiB each
// (400 GiB of output) for one serialized file.
std::vector<uint8_t> BundleStatingFourHundredGiB()
{
    archive_test::ArchiveBytes archive;
    const std::string junk = "\x5d\x00\x00\x10\x00" + std::string(11, '\x7f');
    for (int i = 0; i < 100; ++i)
        archive.blocks.push_back(archive_test::Block{junk, 0xFFFFFFFFu, 0x41});
    archive.nodes = {{0, 16, 4, "CAB-huge"}};
    const std::string bytes = archive.Build();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
}

TEST_F(BundleCacheTest, ADownloadStatingMoreThanEvictionCanFreeLeavesTheCachedVersions)
{
    ASSERT_NE(Download(0), 0);
    UnloadAllAssetBundles(true);
    ASSERT_TRUE(Exists(m_Folder + "/__data"));
    Cache* cache = GetCachingManager().GetCurrentCache();
    cache->SetMaximumDiskSpaceAvailable(int64_t(1) << 30);
    const int64_t used = cache->GetBytesUsed();
    ASSERT_GT(used, 0);

    const std::vector<uint8_t> huge = BundleStatingFourHundredGiB();
    ASSERT_LT(huge.size(), 3000u);
    const Hash128 hugeHash(7, 8);
    const std::string hugeFolder = std::string(cache->GetPath().c_str()) + "/huge/" + Hash128ToString(hugeHash).c_str();
    SerializationLogCapture log;
    EXPECT_EQ(Download("huge", hugeHash, huge, 0), 0);
    EXPECT_EQ(log.CountExact("Not enough space in cache to write file '" + hugeFolder + "'."), 1);
    // Nothing was evicted for the room that could never be made.
    EXPECT_TRUE(Exists(m_Folder + "/__data"));
    EXPECT_EQ(cache->GetBytesUsed(), used);
    EXPECT_FALSE(Exists(hugeFolder));
    EXPECT_EQ(EntriesIn(Temp()), 0u);
}

// A cache added read-only is read and never written: its versions keep their info files,
// take no lock file while loaded, and one that fails the caller's CRC stays.
TEST_F(BundleCacheTest, AReadOnlyCacheKeepsAVersionThatFailsItsCRC)
{
    ASSERT_NE(Download(0), 0);
    UnloadAllAssetBundles(true);
    const std::string shipped = m_Root + "/shipped";
    const std::string folder = shipped + "/" + m_Key;
    ASSERT_TRUE(CreateDirectoryRecursive(EngineString(GetParentFolder(EngineString(folder.c_str())))));
    ASSERT_EQ(rename(m_Folder.c_str(), folder.c_str()), 0);
    dynamic_array<EngineString> names(kMemTempAlloc);
    names.push_back(EngineString("__data"));
    ASSERT_TRUE(WriteVersionInfoFile(EngineString(folder.c_str()), names, GetSystemTimeSeconds() - 100));
    const std::string info = ReadFile(folder + "/__info");
    Cache* shippedCache = GetCachingManager().FindCacheByHandle(GetCachingManager().AddCache(EngineString(shipped.c_str()), true));
    while (!GetCachingManager().IsReady())
        Thread::Sleep(0);

    {
        SerializationLogCapture log;
        bool fed = true;
        EXPECT_EQ(Download(0x12345678u, &fed), 0);
        EXPECT_FALSE(fed);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].rfind("CRC Mismatch. Provided 12345678, calculated ", 0), 0u) << log.Messages()[0];
    }
    EXPECT_TRUE(Exists(folder + "/__data"));
    EXPECT_EQ(ReadFile(folder + "/__info"), info);

    bool fed = true;
    const int32_t id = Download(0, &fed);
    ASSERT_NE(id, 0);
    EXPECT_FALSE(fed);
    EXPECT_STREQ(BundleOf(id)->m_DataPath.c_str(), folder.c_str());
    EXPECT_FALSE(Exists(folder + "/__lock"));
    UnloadAssetBundleFiles(*BundleOf(id), true, true);
    EXPECT_EQ(ReadFile(folder + "/__info"), info);
    EXPECT_EQ(EntriesIn(folder), 2u);

    // Made the cache for writing by the engine's own call (scripts are refused it), it
    // still takes no download: the bundle loads from memory.
    GetCachingManager().SetCurrentCache(shippedCache);
    const Hash128 other(5, 6);
    const int32_t fromMemory = Download("cached", other, m_Bytes, 0);
    ASSERT_NE(fromMemory, 0);
    EXPECT_FALSE(BundleOf(fromMemory)->m_DataInCache);
    EXPECT_FALSE(Exists(shipped + "/cached/" + Hash128ToString(other).c_str()));
    EXPECT_EQ(EntriesIn(shipped + "/cached"), 1u);
}

// A second download of a version, begun before the first was committed, finds the
// first's folder in use by its loaded bundle: the folder stays as it is (its lock too)
// and the second load's data goes to memory.
TEST_F(BundleCacheTest, ASecondDownloadLeavesAVersionInUseWhereItIs)
{
    AssetBundleCachedDownloadOperation* second =
        QUARN_NEW(AssetBundleCachedDownloadOperation, kMemDefault)(kMemDefault, EngineString("cached"), EngineString(kURL), kHash);
    ASSERT_FALSE(second->TryLoadFromCache());
    const int32_t first = Download(0);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(Exists(m_Folder + "/__lock"));

    SerializationLogCapture log;
    bool feeding = true;
    for (size_t at = 0; feeding && at < m_Bytes.size(); at += 100)
        feeding = second->FeedData(m_Bytes.data() + at, std::min<size_t>(100, m_Bytes.size() - at));
    if (feeding)
        second->FinishData();
    second->Complete();
    second->Release();
    EXPECT_TRUE(Exists(m_Folder + "/__lock"));
    EXPECT_TRUE(Exists(m_Folder + "/__data"));
    EXPECT_STREQ(BundleOf(first)->m_DataPath.c_str(), m_Folder.c_str());
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0], "Couldn't remove existing cached file '" + m_Folder + "'.");
    EXPECT_EQ(EntriesIn(Temp()), 0u);
}

// The cache's folder went away while the download ran and cannot be made again (a file
// lies in its place): the commit fails without a code of its own, so the load ends as a
// failed conversion, not as a cache folder that could not be made.
TEST_F(BundleCacheTest, ACacheFolderThatCannotBeMadeAgainEndsTheLoadAsAFailedConversion)
{
    SerializationLogCapture log;
    AssetBundleCachedDownloadOperation* operation =
        QUARN_NEW(AssetBundleCachedDownloadOperation, kMemDefault)(kMemDefault, EngineString("cached"), EngineString(kURL), kHash);
    bool feeding = true;
    for (size_t at = 0; feeding && at < m_Bytes.size(); at += 100)
        feeding = operation->FeedData(m_Bytes.data() + at, std::min<size_t>(100, m_Bytes.size() - at));
    ASSERT_TRUE(feeding);
    const std::string cacheFolder = GetCachingManager().GetCurrentCache()->GetPath().c_str();
    std::filesystem::remove_all(cacheFolder);
    FILE* blocker = fopen(cacheFolder.c_str(), "wb");
    ASSERT_NE(blocker, nullptr);
    fclose(blocker);
    EXPECT_FALSE(operation->FinishData());
    EXPECT_EQ(operation->GetResult(), kAssetBundleLoadDecompressionFailed);
    operation->Complete();
    EXPECT_EQ(operation->GetAssetBundleInstanceID(), 0);
    operation->Release();
    for (const std::string& message : log.Messages())
        EXPECT_EQ(message.find("Couldn't create cache folder"), std::string::npos) << message;
    std::filesystem::remove(cacheFolder);
}

// Something already lies where the version goes (here a file, which the output's
// preparation leaves alone): the move into place refuses it, reports both the move and
// the caching failure, and leaves what was there.
TEST_F(BundleCacheTest, ACommitOntoSomethingAlreadyInPlaceFailsAndReportsTheMove)
{
    ASSERT_TRUE(CreateDirectoryRecursive(EngineString(m_Folder.substr(0, m_Folder.rfind('/')).c_str())));
    FILE* other = fopen(m_Folder.c_str(), "wb");
    ASSERT_NE(other, nullptr);
    fputs("other", other);
    fclose(other);

    SerializationLogCapture log;
    AssetBundleCachedDownloadOperation* operation =
        QUARN_NEW(AssetBundleCachedDownloadOperation, kMemDefault)(kMemDefault, EngineString("cached"), EngineString(kURL), kHash);
    bool feeding = true;
    for (size_t at = 0; feeding && at < m_Bytes.size(); at += 100)
        feeding = operation->FeedData(m_Bytes.data() + at, std::min<size_t>(100, m_Bytes.size() - at));
    ASSERT_TRUE(feeding);
    operation->FinishData();
    operation->Complete();
    EXPECT_EQ(operation->GetAssetBundleInstanceID(), 0);
    operation->Release();
    const std::string moved = "' to '" + m_Folder + "': destination exists";
    size_t refused = 0, failed = 0;
    for (const std::string& message : log.Messages())
    {
        refused += message.rfind("Unable to move cache file '", 0) == 0 && message.find(moved) != std::string::npos ? 1 : 0;
        failed += message.rfind("Couldn't move cache data '", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(refused, 1u) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(failed, 1u) << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(ReadFile(m_Folder), "other");
}

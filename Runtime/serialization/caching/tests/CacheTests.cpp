/*
 * Checks the info-file parsing and the asset-bundle cache against real folders on disk: text
 * parsing first, then expiration, locking and clearing, then the index with its byte count,
 * eviction and expiry, and last the meeting of the index thread with other threads. The cache
 * tests lay out version folders under m_Root and bring them into the index by AddFolderToIndex,
 * with a size the test states, or by Initialize(true), which scans the root in the background.
 * Results are read from the index snapshot, the byte count and the folders left on disk. After
 * starting a scan, a test must call WaitUntilReady before it compares these.
 */
#include "Runtime/serialization/caching/Cache.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/CacheInfoFiles.h"
#include "Runtime/serialization/caching/tests/CachingTestSupport.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace
{
// Copies the names into standard strings, so that a whole list can be compared at once, order
// included, with one written in braces.
std::vector<std::string> Strings(const dynamic_array<EngineString>& names)
{
    std::vector<std::string> out;
    for (const EngineString& name : names)
        out.push_back(name.c_str());
    return out;
}

TEST(BuildCachedBundlePathTest, NamesTheVersionFolder)
{
    const Hash128 hash = TestHash(0x1122334455667788ull);
    const std::string digits = Hash128ToString(hash).c_str();
    struct Case
    {
        const char* url;
        const char* name;
        std::string expected;
    };
    // The check has to follow the cutting of the extension: "...?x=1" loses its query and then its
    // last dot, which leaves "..", a way out of the root, so the result is empty. ".." is cut to
    // ".", which stays inside the root and is accepted.
    const Case cases[] = {
        {"http://host/path/My.Bundle.data?x=1", "", "My.Bundle/" + digits},
        {"C:\\files\\My.Bundle.data", "", "My.Bundle/" + digits},
        {"http://host/other.data", "sub/Bundle.dat", "sub/Bundle/" + digits},
        {"", "", digits},
        // Names that would leave the cache root name nothing.
        {"", "../outside", ""},
        {"", "sub/../../outside.dat", ""},
        {"", "/etc/passwd", ""},
        {"http://host/...?x=1", "", ""},
        {"http://host/..", "", "./" + digits},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildCachedBundlePath(EngineString(c.url), EngineString(c.name), hash).c_str(), c.expected) << c.url << " " << c.name;
}

// The layout is a "-1" line, the time, the number of names, then one name to a line. Blank lines
// are dropped before the lines are counted, and the last line needs no line break, as the second
// case shows.
TEST(VersionInfoTest, ReadsTheLinesItWasGiven)
{
    struct Case
    {
        const char* text;
        bool result;
        // Checked for failures too: a file whose names fall short still yields its time, so a
        // false result does not mean that no time was read. It is 0 when the first line is not
        // "-1" or the time is no number.
        int64_t time;
        std::vector<std::string> names;
    };
    // In the case with 4294967295, the low 32 bits are all ones, which read as a signed number are
    // -1.
    const Case cases[] = {
        {"-1\n123\n2\nA\nB\n", true, 123, {"A", "B"}},
        {"-1\n\n123\n\n\n2\nA\nB", true, 123, {"A", "B"}},
        {"-1\n123\n1\nA\nB\n", true, 123, {"A"}},
        // More names announced than follow: the names read, no more.
        {"-1\n123\n3\nA\nB\n", false, 123, {"A", "B"}},
        {"-1\n123\n2147483647\nA\n", false, 123, {"A"}},
        // A count below 1: no names; true when a fourth line exists.
        {"-1\n123\n-5\nA\n", true, 123, {}},
        {"-1\n123\n-5\n", false, 123, {}},
        {"-1\n123\n2\n", false, 123, {}},
        {"-1\n-7\n0\nA\n", true, -7, {}},
        // Times are the low 32 bits, sign-extended.
        {"-1\n4294967295\n1\nA\n", true, -1, {"A"}},
        {"5\n123\n2\nA\nB\n", false, 0, {}},
        {"-1\n", false, 0, {}},
        {"", false, 0, {}},
        {"some text\nmore\n", false, 0, {}},
        {"-1\nsoon\n1\nA\n", false, 0, {}},
        // A name leading out of its folder makes the file a damaged one.
        {"-1\n123\n1\n../../evil\n", false, 123, {}},
    };
    for (const Case& c : cases)
    {
        InfoFileLines lines;
        SplitInfoFileText(c.text, strlen(c.text), lines);
        int64_t time = 0;
        dynamic_array<EngineString> names(kMemTempAlloc);
        EXPECT_EQ(ParseVersionInfo(lines, &time, &names), c.result) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
        // With fewer than three lines there is no count line, so the names are not compared.
        if (lines.size() >= 3)
        {
            EXPECT_EQ(Strings(names), c.names) << c.text;
        }
    }
    // Without a names output three lines suffice.
    InfoFileLines lines;
    // 7 is the length of the text without its terminator. A file of this shape, with a count of 2
    // and no name after it, is refused above when names are asked for; with null outputs it
    // passes.
    SplitInfoFileText("-1\n9\n2\n", 7, lines);
    EXPECT_TRUE(ParseVersionInfo(lines, nullptr, nullptr));
}

// One sign is allowed, then digits to the end; a space, a letter or a lone sign refuses the text.
// Too large a number is not refused but wraps to its low 32 bits: 2147483648 is 2^31 and becomes
// -2^31, and 99999999999999999999 leaves 1661992959, which is below 2^31 and so stays positive.
TEST(VersionInfoTest, ParsesNumbersStrictly)
{
    struct Case
    {
        const char* text;
        bool result;
        int64_t value;
    };
    const Case cases[] = {{"123", true, 123}, {"-5", true, -5}, {"+7", true, 7}, {"2147483648", true, -2147483647 - 1},
        {"12a", false, 0}, {"-", false, 0}, {" 1", false, 0}, {"99999999999999999999", true, int64_t(int32_t(uint32_t(1661992959u)))}};
    for (const Case& c : cases)
    {
        int64_t value = 0;
        EXPECT_EQ(ParseInfoNumber(EngineString(c.text), value), c.result) << c.text;
        // The output is compared for accepted texts alone; nothing here fixes what it holds after
        // a refusal.
        if (c.result)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Adds nothing to its base; it gives these tests a suite name of their own while the root folder
// and its helpers come from CacheFolderTest.
class CacheTest : public CacheFolderTest
{
};

TEST_F(CacheTest, VersionInfoFilesRoundTrip)
{
    const std::string folder = Path("bundle/0123");
    MakeVersion(folder, 987654, {3, 4});
    // The literal text pins the layout on disk. A change made alike in the writer and the reader
    // would still pass the round trip below, yet leave the files of existing caches unreadable.
    EXPECT_EQ(ReadText(folder + "/__info"), "-1\n987654\n2\nfile0\nfile1\n");
    int64_t time = 0;
    dynamic_array<EngineString> names(kMemTempAlloc);
    EXPECT_TRUE(ReadVersionInfoFile(EngineString(folder.c_str()), &time, &names));
    EXPECT_EQ(time, 987654);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"file0", "file1"}));
    EXPECT_FALSE(ReadVersionInfoFile(EngineString(Path("missing").c_str()), &time, &names));
}

// The first line alone gives the expiration time, with or without a line break after it. When that
// line is absent or no number, the cache falls back to the present time plus the maximum delay.
TEST_F(CacheTest, TheCacheInfoFileSetsTheExpirationTime)
{
    struct Case
    {
        const char* text;
        bool fromFile;
        int64_t expected;
    };
    const Case cases[] = {{"123\n", true, 123}, {"123", true, 123}, {"77\n1\n5\n", true, 77}, {"", false, 0}, {"text\n", false, 0}, {"\n\n", false, 0}};
    for (const Case& c : cases)
    {
        WriteText(Path("__info"), c.text);
        // Taken before the cache exists, so that the lower bound holds even if the clock moves on
        // while the cache is made.
        const int64_t before = GetSystemTimeSeconds();
        Cache* cache = NewCacheAt(m_Root);
        if (c.fromFile)
            EXPECT_EQ(cache->GetExpirationTime(), c.expected) << c.text;
        else
            EXPECT_GE(cache->GetExpirationTime(), before + Cache::kMaximumExpirationDelay) << c.text;
        cache->Release();
    }
}

// A delay above the maximum is cut to it and reported: 20000000 seconds become 12960000, which is
// 150 days. A negative delay is stored as given, without a message.
TEST_F(CacheTest, ExpirationDelayIsCappedAndWritten)
{
    SerializationLogCapture log;
    Cache* cache = NewCacheAt(m_Root);
    cache->SetExpirationDelay(20000000);
    EXPECT_EQ(cache->GetExpirationDelay(), 12960000);
    EXPECT_EQ(log.CountExact("Cache expiration may not be higher then 12960000"), 1);
    // Built from the cache's own expiration time rather than from a new reading of the clock,
    // which could be a second later.
    const std::string expected = std::to_string(cache->GetExpirationTime()) + "\n1\n0\n";
    EXPECT_EQ(ReadText(Path("__info")), expected);
    log.Clear();
    cache->SetExpirationDelay(-3);
    EXPECT_EQ(cache->GetExpirationDelay(), -3);
    EXPECT_TRUE(log.Messages().empty());
    cache->Release();

    // The file written above has to go first, or its presence at the end would say nothing about
    // the read-only cache, which takes the new delay in memory and writes no file.
    unlink(Path("__info").c_str());
    Cache* readOnly = NewCacheAt(m_Root);
    readOnly->SetReadOnly(true);
    readOnly->SetExpirationDelay(100);
    EXPECT_EQ(readOnly->GetExpirationDelay(), 100);
    EXPECT_FALSE(Exists(Path("__info")));
    readOnly->Release();
}

// Locks are not counted: after two LockFolder calls a single UnlockFolder removes the lock file,
// and a second one finds nothing to release and returns false. Two users of one folder in the same
// cache therefore share one lock.
TEST_F(CacheTest, OneLockPerFolder)
{
    const std::string folder = Path("b/v");
    MakeVersion(folder, 5);
    Cache* cache = NewCacheAt(m_Root);
    const EngineString path(folder.c_str());
    cache->LockFolder(path);
    cache->LockFolder(path);
    EXPECT_TRUE(Exists(folder + "/__lock"));
    EXPECT_TRUE(IsFileLocked(path));
    EXPECT_TRUE(cache->UnlockFolder(path));
    EXPECT_FALSE(Exists(folder + "/__lock"));
    EXPECT_FALSE(IsFileLocked(path));
    EXPECT_FALSE(cache->UnlockFolder(path));
    // The destruction releases what is still held.
    cache->LockFolder(path);
    cache->Release();
    EXPECT_FALSE(Exists(folder + "/__lock"));
}

// The results need care: true can also mean that nothing was deleted, because the cache is
// read-only or the version was already gone. False comes back here when a version in use stops the
// deletion.
TEST_F(CacheTest, ClearingSparesReadOnlyCachesAndVersionsInUse)
{
    SerializationLogCapture log;
    const Hash128 hash = TestHash(7);
    const std::string version = Path("Game/" + std::string(Hash128ToString(hash).c_str()));
    MakeVersion(version, GetSystemTimeSeconds() - 10);
    Cache* cache = NewCacheAt(m_Root);
    cache->AddFolderToIndex(EngineString(version.c_str()), 10);

    // The read-only part comes first because the later steps need the version still on disk.
    cache->SetReadOnly(true);
    EXPECT_TRUE(cache->ClearCache());
    EXPECT_TRUE(cache->ClearCache(0));
    EXPECT_TRUE(cache->ClearCachedVersion(EngineString("Game"), hash));
    EXPECT_TRUE(cache->ClearCachedVersions(EngineString("Game"), hash, false));
    EXPECT_TRUE(Exists(version));
    cache->SetReadOnly(false);

    cache->LockFolder(EngineString(version.c_str()));
    EXPECT_FALSE(cache->ClearCache());
    // "Game.bundle" loses its extension and so reaches the folder "Game" made above, while the
    // warning quotes the name as it was passed.
    EXPECT_FALSE(cache->ClearCachedVersion(EngineString("Game.bundle"), hash));
    const std::string warning = "AssetBundle 'Game.bundle' with hash '" + std::string(Hash128ToString(hash).c_str()) + "' is still in use. ";
    EXPECT_EQ(log.CountExact(warning), 1);
    EXPECT_TRUE(Exists(version));
    EXPECT_TRUE(cache->UnlockFolder(EngineString(version.c_str())));

    EXPECT_TRUE(cache->ClearCachedVersion(EngineString("Game.bundle"), hash));
    EXPECT_FALSE(Exists(version));
    EXPECT_TRUE(cache->ClearCachedVersion(EngineString("Game.bundle"), hash));
    // A name that leads out of the cache deletes nothing there.
    const std::string rootName = GetLastPathNameComponent(EngineString(m_Root.c_str())).c_str();
    // A sibling of the root: from inside it, "../" with the root's name and "-outside" leads
    // exactly here, so a plain joining of paths would find this version and delete it.
    const std::string outside = m_Root + "-outside/" + Hash128ToString(hash).c_str();
    MakeVersion(outside, 5);
    EXPECT_TRUE(cache->ClearCachedVersions(EngineString(("../" + rootName + "-outside").c_str()), hash, false));
    EXPECT_TRUE(cache->ClearCachedVersion(EngineString(("../" + rootName + "-outside").c_str()), hash));
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(cache->ClearCache());
    EXPECT_TRUE(Exists(m_Root));
    EXPECT_FALSE(Exists(Path("Game")));
    cache->Release();
    // The sibling lies beside m_Root, not below it, so the test deletes it itself.
    DeleteFileOrDirectory(EngineString((m_Root + "-outside").c_str()));
}

// The lock is held outside this cache, which has no record of it from LockFolder and must find it
// through the lock file in the version's folder.
TEST_F(CacheTest, AVersionLockedByAnotherProcessIsRefused)
{
    SerializationLogCapture log;
    const Hash128 kept = TestHash(1);
    const Hash128 locked = TestHash(2);
    const Hash128 other = TestHash(3);
    for (const Hash128& hash : {kept, locked, other})
        MakeVersion(Path("Game/" + std::string(Hash128ToString(hash).c_str())), 5);
    const std::string lockedFolder = Path("Game/" + std::string(Hash128ToString(locked).c_str()));
    Cache* cache = NewCacheAt(m_Root);
    {
        // Holds the lock until the end of this block; the same clearing is repeated after it and
        // then succeeds.
        LockingChild child(lockedFolder + "/__lock");
        ASSERT_TRUE(child.IsHolding());
        EXPECT_FALSE(cache->ClearCachedVersion(EngineString("Game"), locked));
        const std::string warning = "AssetBundle 'Game' with hash '" + std::string(Hash128ToString(locked).c_str()) + "' is still in use. ";
        EXPECT_EQ(log.CountExact(warning), 1);
        EXPECT_FALSE(cache->ClearCache());
        // The walk keeps the version asked for, and stops at the locked one.
        EXPECT_FALSE(cache->ClearCachedVersions(EngineString("Game"), kept, true));
        // The third version is not checked here: whether it is gone already depends on the order
        // in which the walk meets the folders.
        EXPECT_TRUE(Exists(lockedFolder));
        EXPECT_TRUE(Exists(Path("Game/" + std::string(Hash128ToString(kept).c_str()))));
    }
    EXPECT_TRUE(cache->ClearCachedVersions(EngineString("Game"), kept, true));
    EXPECT_FALSE(Exists(lockedFolder));
    EXPECT_FALSE(Exists(Path("Game/" + std::string(Hash128ToString(other).c_str()))));
    std::set<Hash128> versions;
    cache->GetCachedVersions(EngineString("Game.bundle"), versions);
    EXPECT_EQ(versions, (std::set<Hash128>{kept}));
    cache->Release();
}

// The index -------------------------------------------------------------------------

TEST_F(CacheTest, TheIndexListsVersionFoldersByLastUse)
{
    const int64_t now = GetSystemTimeSeconds();
    MakeVersion(Path("A/v1"), now - 100, {10, 5});
    MakeVersion(Path("A/v2"), now - 200, {7});
    // A time of -1 makes a version without an "__info" file. The index then gives it the time 0,
    // and its size is that of its data alone.
    MakeVersion(Path("B/v1"), -1, {3});
    MakeVersion(Path("B/v2"), -1, {4});
    MakeVersion(Path("B/old"), 1000, {50});
    WriteText(Path("__info"), "9999999999\n1\n0\n");
    WriteText(Path("A/loose"), "12");

    // The path has to be set before Initialize(true), because the scan started there reads from
    // it.
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(EngineString(m_Root.c_str()));
    cache->Initialize(true);
    WaitUntilReady(*cache);
    const std::vector<CachedFolderInfo> index = cache->GetIndexSnapshot();
    std::vector<std::string> order;
    for (const CachedFolderInfo& entry : index)
        order.push_back(GetLastPathNameComponent(entry.m_Path).c_str() + std::string(":") + std::to_string(entry.m_Size));
    // Time 0 first (in path order), then by time; the expired version is gone; a
    // bundle folder holding a file is an entry of its own; the info files count.
    const size_t info = ReadText(Path("A/v1/__info")).size();
    const size_t info2 = ReadText(Path("A/v2/__info")).size();
    // Of the dated versions, A/v2 was used at now - 200 and so precedes A/v1 at now - 100. Their
    // sizes are 7 and 10 + 5 bytes, each with its own info file added; "A:2" is the two bytes of
    // the loose file.
    EXPECT_EQ(order, (std::vector<std::string>{"A:2", "v1:3", "v2:4", "v2:" + std::to_string(7 + info2), "v1:" + std::to_string(15 + info)}));
    EXPECT_FALSE(Exists(Path("B/old")));
    EXPECT_EQ(cache->GetBytesUsed(), int64_t(2 + 3 + 4 + 7 + info2 + 15 + info));
    // The finished index is recorded in the cache info file.
    EXPECT_EQ(ReadText(Path("__info")), std::to_string(cache->GetExpirationTime()) + "\n1\n0\n");

    // The first path is a file and not an entry of the index, which the call must tolerate. The
    // second is an entry with time 0; dated now, it is later than all the others and moves to the
    // end.
    cache->UpdateTimestamp(EngineString(Path("A/loose").c_str()), 5);
    cache->UpdateTimestamp(EngineString(Path("A").c_str()), now);
    EXPECT_EQ(cache->GetIndexSnapshot().back().m_Path, Path("A").c_str());
    cache->Release();
}

// Three GiB are 3221225472 bytes, more than the 2147483647 a signed 32-bit count can hold, so a
// narrowing anywhere between the measuring and the byte count would show.
TEST_F(CacheTest, FolderSizesAreCountedInSixtyFourBits)
{
    const std::string folder = Path("Big/v1");
    MakeVersion(folder, -1, {});
    const int descriptor = open((folder + "/data").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    const int64_t threeGiB = int64_t(3) << 30;
    // Gives the file its length without writing the data. The folder has no info file, so the
    // measured size is exactly this length.
    ASSERT_EQ(ftruncate(descriptor, threeGiB), 0);
    close(descriptor);
    FolderSizeSet sizes;
    ASSERT_TRUE(CollectFolderSizes(EngineString(m_Root.c_str()), sizes, true));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes.begin()->second, threeGiB);

    Cache* cache = NewCacheAt(m_Root);
    cache->SetMaximumDiskSpaceAvailable(int64_t(4) << 30);
    cache->AddFolderToIndex(EngineString(folder.c_str()), sizes.begin()->second);
    EXPECT_EQ(cache->GetBytesUsed(), threeGiB);
    EXPECT_EQ(cache->GetSpaceFree(), int64_t(1) << 30);
    cache->Release();
}

// The index's scan lists a version a download has just moved in, and the download adds
// it too: one entry, counted once, whichever comes first. A folder gone by the time the
// scan's entry arrives is not counted.
TEST_F(CacheTest, AVersionTheScanAndItsDownloadBothBringIsCountedOnce)
{
    const std::string folder = Path("Twice/v1");
    MakeVersion(folder, -1, {20});
    Cache* cache = NewCacheAt(m_Root);
    cache->SetMaximumDiskSpaceAvailable(1 << 20);
    // The folder holds 20 bytes but 25 are stated: the index counts the figure it is given and
    // does not measure the folder again.
    cache->AddFolderToIndex(EngineString(folder.c_str()), 25);
    cache->AddFolderToIndex(EngineString(folder.c_str()), 25);
    EXPECT_EQ(cache->GetBytesUsed(), 25);
    ASSERT_EQ(cache->GetIndexSnapshot().size(), 1u);

    cache->AddFolderToIndex(EngineString(Path("Twice/gone").c_str()), 40);
    EXPECT_EQ(cache->GetBytesUsed(), 25);
    EXPECT_EQ(cache->GetIndexSnapshot().size(), 1u);
    cache->Release();
}

// Four folders of 30 bytes stand against a maximum of 100, so the cache starts above its limit and
// every byte asked for must come from eviction.
TEST_F(CacheTest, EvictionTakesTheLeastRecentlyUsedFoldersNotInUse)
{
    const int64_t now = GetSystemTimeSeconds();
    Cache* cache = NewCacheAt(m_Root);
    cache->SetMaximumDiskSpaceAvailable(100);
    const char* names[] = {"b/first", "a/second", "c/third", "d/fourth"};
    const int64_t times[] = {0, 0, now - 50, now - 10};
    for (int i = 0; i < 4; ++i)
    {
        // A time of 0 in the table stands for a version without an info file, which the index
        // takes as the oldest.
        MakeVersion(Path(names[i]), times[i] == 0 ? -1 : times[i]);
        cache->AddFolderToIndex(EngineString(Path(names[i]).c_str()), 30);
    }
    // The 20 bytes above the maximum do not make the free space negative; both figures stop at 0.
    EXPECT_EQ(cache->GetBytesUsed(), 120);
    EXPECT_EQ(cache->GetAvailableSpace(), 0);
    EXPECT_EQ(cache->GetSpaceFree(), 0);

    // Being above the maximum is no reason to evict: a request for 0 bytes takes nothing.
    EXPECT_TRUE(cache->FreeSpace(0));
    EXPECT_EQ(cache->GetIndexSnapshot().size(), 4u);
    // Equal times go in the order they entered; the one in use is skipped.
    cache->LockFolder(EngineString(Path("b/first").c_str()));
    // Nothing is available, so 40 bytes must be freed. "b/first" is locked and passed over,
    // "a/second" gives 30, which is too little, and "c/third" brings it to 60, so the newest
    // folder stays.
    EXPECT_TRUE(cache->FreeSpace(40));
    EXPECT_TRUE(Exists(Path("b/first")));
    EXPECT_FALSE(Exists(Path("a/second")));
    EXPECT_FALSE(Exists(Path("c/third")));
    EXPECT_TRUE(Exists(Path("d/fourth")));
    EXPECT_EQ(cache->GetBytesUsed(), 60);
    // Nothing left to take but the folder in use.
    cache->LockFolder(EngineString(Path("d/fourth").c_str()));
    EXPECT_FALSE(cache->FreeSpace(100));
    // Needs no eviction: 60 of the 100 bytes are used, so 40 are available already, although both
    // remaining folders are locked.
    EXPECT_TRUE(cache->FreeSpace(40));
    EXPECT_EQ(cache->GetIndexSnapshot().size(), 2u);
    cache->Release();
}

// A writer asking for more than eviction can free gets nothing: the folders stay, so
// that one download stating an absurd size does not empty the cache for nothing.
TEST_F(CacheTest, EvictionThatCannotMakeTheRoomEvictsNothing)
{
    struct Case
    {
        const char* name;
        int64_t bytes;
        bool freed;
        // The folders expected to remain, in the index as well as on disk.
        size_t left;
    };
    // A maximum of 100, four folders of 30 (none available), one of them in use: 90
    // bytes can be freed.
    const Case cases[] = {{"one byte past what can be freed", 91, false, 4},
        {"400 GiB", int64_t(400) << 30, false, 4},
        {"a size past the signed range", -1, false, 4},
        {"exactly what can be freed", 90, true, 1}};
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a root of its own, since the refused ones leave their folders on disk.
        const std::string root = Path("case" + std::to_string(round++));
        Cache* cache = NewCacheAt(root);
        cache->SetMaximumDiskSpaceAvailable(100);
        const std::string names[] = {root + "/a/v1", root + "/b/v1", root + "/c/v1", root + "/d/v1"};
        for (const std::string& name : names)
        {
            MakeVersion(name, -1);
            cache->AddFolderToIndex(EngineString(name.c_str()), 30);
        }
        // Locks a folder in the middle of the eviction order, so that eviction has to step over it
        // and go on rather than stop there.
        cache->LockFolder(EngineString(names[1].c_str()));
        EXPECT_EQ(cache->FreeSpace(c.bytes), c.freed);
        EXPECT_EQ(cache->GetIndexSnapshot().size(), c.left);
        EXPECT_EQ(cache->GetBytesUsed(), int64_t(c.left) * 30);
        size_t onDisk = 0;
        for (const std::string& name : names)
            onDisk += Exists(name) ? 1 : 0;
        EXPECT_EQ(onDisk, c.left);
        EXPECT_TRUE(Exists(names[1]));
        cache->Release();
    }
}

// The player never writes or deletes below a cache added read-only: reading its index
// keeps expired versions, eviction takes nothing and a version in use gets no lock file.
TEST_F(CacheTest, AReadOnlyCacheIsNeitherExpiredNorEvictedNorLocked)
{
    const std::string expired = Path("Game/old");
    const std::string recent = Path("Game/recent");
    MakeVersion(expired, 1000);
    MakeVersion(recent, GetSystemTimeSeconds() - 10);
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(EngineString(m_Root.c_str()));
    // Has to come before Initialize(true): the scan starts there, and in a writable cache it
    // deletes expired versions such as the one last used at second 1000.
    cache->SetReadOnly(true);
    cache->SetMaximumDiskSpaceAvailable(10);
    cache->Initialize(true);
    WaitUntilReady(*cache);
    EXPECT_TRUE(Exists(expired));
    EXPECT_EQ(cache->GetIndexSnapshot().size(), 2u);

    EXPECT_FALSE(cache->FreeSpace(5));
    EXPECT_TRUE(Exists(expired));
    EXPECT_TRUE(Exists(recent));
    EXPECT_EQ(cache->GetIndexSnapshot().size(), 2u);

    // The call is without effect here: no lock file appears, and UnlockFolder finds no lock to
    // release.
    cache->LockFolder(EngineString(recent.c_str()));
    EXPECT_FALSE(Exists(recent + "/__lock"));
    EXPECT_FALSE(cache->UnlockFolder(EngineString(recent.c_str())));
    // A writable cache records its finished index in this file; a read-only one must not, even
    // after a complete scan.
    EXPECT_FALSE(Exists(Path("__info")));
    cache->Release();
}

// With an age of 500 the limit is now - 500: the undated folder and the one at now - 1000 go. The
// one at now - 900 is also past it but locked, and unlike in ClearCache() without an age, a folder
// in use does not make the result false.
TEST_F(CacheTest, ExpiryByAgeDeletesOldFoldersNotInUse)
{
    const int64_t now = GetSystemTimeSeconds();
    Cache* cache = NewCacheAt(m_Root);
    const char* names[] = {"a/none", "a/old", "a/used", "a/recent"};
    const int64_t times[] = {0, now - 1000, now - 900, now + 1000};
    for (int i = 0; i < 4; ++i)
    {
        MakeVersion(Path(names[i]), times[i] == 0 ? -1 : times[i]);
        cache->AddFolderToIndex(EngineString(Path(names[i]).c_str()), 10);
    }
    cache->LockFolder(EngineString(Path("a/used").c_str()));
    EXPECT_TRUE(cache->ClearCache(500));
    EXPECT_FALSE(Exists(Path("a/none")));
    EXPECT_FALSE(Exists(Path("a/old")));
    EXPECT_TRUE(Exists(Path("a/used")));
    EXPECT_TRUE(Exists(Path("a/recent")));
    EXPECT_EQ(cache->GetBytesUsed(), 20);
    // An age of 0 puts the limit at the present. "a/recent" is dated 1000 seconds ahead and stays,
    // and "a/used" is still locked.
    EXPECT_TRUE(cache->ClearCache(0));
    EXPECT_TRUE(Exists(Path("a/recent")));
    EXPECT_EQ(cache->GetIndexSnapshot().size(), 2u);
    cache->Release();
}

TEST_F(CacheTest, DamagedInfoFilesReadAsAbsent)
{
    // Cut, empty, text and absurd counts: none allocates past the file's own lines.
    const char* texts[] = {"", "-", "-1", "-1\n12", "-1\n12\n2147483647\n", "-1\n12\n-2147483648\nA\n", "\xff\xfe\n\n", "-1\n123\n5\nA\nB"};
    for (const char* text : texts)
    {
        // The same text is put in the place of both kinds of info file, so that one list of
        // damaged texts serves both readers.
        WriteText(Path("v/__info"), text);
        WriteText(Path("__info"), text);
        dynamic_array<EngineString> names(kMemTempAlloc);
        int64_t time = 0;
        if (strlen(text) == 0 || text[0] != '-' || strlen(text) < 5)
        {
            EXPECT_FALSE(ReadVersionInfoFile(EngineString(Path("v").c_str()), &time, &names)) << text;
        }
        EXPECT_LE(names.size(), 2u) << text;
        Cache* cache = NewCacheAt(m_Root);
        InfoFileLines lines;
        int64_t expiration = 0;
        SplitInfoFileText(text, strlen(text), lines);
        // Where the parser refuses the text, the cache must fall back to an expiration that is not
        // in the past. What an accepted text gives is not compared here.
        if (!ParseCacheInfo(lines, expiration))
        {
            EXPECT_GE(cache->GetExpirationTime(), GetSystemTimeSeconds()) << text;
        }
        cache->Release();
    }
}

// Several threads on one cache while its index is read; the destructor stops it.
TEST_F(CacheTest, TheIndexIsReadWhileOtherThreadsAddEvictAndClear)
{
    const int64_t now = GetSystemTimeSeconds();
    // The scan meets both groups of folders, while the threads add the second group as well, so
    // the same folder can arrive from two sides and be evicted in between.
    for (int i = 0; i < 40; ++i)
        MakeVersion(Path("disk/v" + std::to_string(i)), now - i, {8});
    for (int i = 0; i < 30; ++i)
        MakeVersion(Path("added/v" + std::to_string(i)), now - 1000 - i, {8});
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(EngineString(m_Root.c_str()));
    cache->SetMaximumDiskSpaceAvailable(1 << 30);
    cache->Initialize(true);
    struct Work
    {
        Cache* cache;
        std::string root;
        // 0 adds folders. 1 asks for 2^30 - 64 of the 2^30 bytes allowed, so it evicts until no
        // more than 64 are used. 2 deletes by age and changes times.
        int kind;
    };
    // Captures nothing, so it can be passed as a plain function; its state comes through the
    // pointer.
    auto run = [](void* data) -> void* {
        Work& work = *static_cast<Work*>(data);
        for (int i = 0; i < 30; ++i)
        {
            const EngineString folder((work.root + "/added/v" + std::to_string(i)).c_str());
            if (work.kind == 0)
                work.cache->AddFolderToIndex(folder, 8);
            else if (work.kind == 1)
                work.cache->FreeSpace(int64_t(1 << 30) - 64);
            else
            {
                work.cache->ClearCache(2000);
                // Dates the folder to the first seconds of the clock, far beyond the age of 2000,
                // so that a later round's ClearCache finds it expired. With its original time of
                // about now - 1000 it would be kept.
                work.cache->UpdateTimestamp(folder, i);
                (void)work.cache->GetAvailableSpace();
            }
        }
        return nullptr;
    };
    Work works[3] = {{cache, m_Root, 0}, {cache, m_Root, 1}, {cache, m_Root, 2}};
    Thread threads[3];
    for (int i = 0; i < 3; ++i)
        threads[i].Run(run, &works[i]);
    for (Thread& thread : threads)
        thread.WaitForExit(false);
    // The scan can outlast the three threads. Without this wait, an entry added between the
    // snapshot and the byte count would make the two differ.
    WaitUntilReady(*cache);
    // Which folders survive depends on how the threads interleave, so the test checks what must
    // hold in any case: the byte count equals the sum of the entries' sizes.
    int64_t sum = 0;
    for (const CachedFolderInfo& entry : cache->GetIndexSnapshot())
        sum += entry.m_Size;
    EXPECT_EQ(sum, cache->GetBytesUsed());
    cache->Release();

    // Destroyed while its index is still being read: the thread is stopped and joined.
    Cache* early = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    early->SetPath(EngineString(m_Root.c_str()));
    early->Initialize(true);
    early->Release();
}
}

namespace
{
// The index thread's scan measures every folder, then reads each one's version info
// file in path order: FIFOs in the place of the first two hold the scan between its
// measure and its entries, the first until the test opens it, the second until the
// test has done what a writer does meanwhile.
TEST_F(CacheTest, AFolderAWriterIndexedWhileTheScanRanKeepsTheWritersFigure)
{
    const std::string first = Path("A/v1"), second = Path("B/v1"), written = Path("C/v1");
    for (const std::string& held : {first, second})
    {
        MakeVersion(held, -1, {3});
        // The FIFO can take this name because a version made with the time -1 has no info file
        // yet.
        ASSERT_EQ(mkfifo((held + "/__info").c_str(), 0644), 0);
    }
    MakeVersion(written, GetSystemTimeSeconds(), {10});
    const int64_t info = int64_t(ReadText(written + "/__info").size());

    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(EngineString(m_Root.c_str()));
    cache->Initialize(true);
    // Returns once the scan, every size taken, opens the first FIFO; it then waits at
    // the second.
    const int firstEnd = open((first + "/__info").c_str(), O_WRONLY);
    ASSERT_GE(firstEnd, 0);
    // Meanwhile a writer finishes the third folder and indexes it with what it wrote.
    WriteText(written + "/file0", std::string(30, 'x'));
    // The writer's figure is 30 bytes and the info file, where the scan measured 10 and the info
    // file before the data grew.
    cache->AddFolderToIndex(EngineString(written.c_str()), 30 + info);
    // Returns when the scan reaches the second folder, by which time the writer's entry is in the
    // index. The third folder follows in path order, so the scan's own entry for it arrives later
    // and meets the writer's.
    const int secondEnd = open((second + "/__info").c_str(), O_WRONLY);
    ASSERT_GE(secondEnd, 0);
    close(firstEnd);
    close(secondEnd);
    WaitUntilReady(*cache);
    // The scan's earlier measure (10 bytes of data) does not replace the writer's.
    EXPECT_EQ(cache->GetBytesUsed(), 3 + 3 + 30 + info);
    std::vector<std::string> sizes;
    for (const CachedFolderInfo& entry : cache->GetIndexSnapshot())
        sizes.push_back(std::string(entry.m_Path.c_str()) + ":" + std::to_string(entry.m_Size));
    // Sorted by path, since the order of last use is not what is tested here.
    std::sort(sizes.begin(), sizes.end());
    // The FIFOs add nothing to the sizes, so the first two folders count just their 3 bytes of
    // data.
    EXPECT_EQ(sizes, (std::vector<std::string>{first + ":3", second + ":3", written + ":" + std::to_string(30 + info)}));
    cache->Release();
}

// A folder indexed again (a version downloaded anew) changes the bytes used in one
// step: a reader meanwhile, a script asking how much the cache holds, never sees the
// folder uncounted. Taken out and put back in two steps, a reader on another thread
// saw the count without it.
TEST_F(CacheTest, ReadersNeverSeeAFolderUncountedWhileItIsIndexedAgain)
{
    const std::string folder = Path("Again/v1");
    MakeVersion(folder, -1, {20});
    Cache* cache = NewCacheAt(m_Root);
    cache->AddFolderToIndex(EngineString(folder.c_str()), 20);
    // The flags are atomic because both threads use them while running. The two counters are
    // plain: the reading thread alone writes them, and the test reads them after that thread has
    // ended.
    struct Reader
    {
        Cache* cache;
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        uint64_t reads = 0;
        uint64_t wrong = 0;
    } reader{cache};
    auto read = [](void* data) -> void* {
        Reader& reader = *static_cast<Reader*>(data);
        reader.started.store(true);
        while (!reader.stop.load())
        {
            reader.wrong += reader.cache->GetBytesUsed() != 20 ? 1 : 0;
            ++reader.reads;
        }
        return nullptr;
    };
    Thread thread;
    thread.Run(read, &reader);
    // Without this wait, the 2000 calls below could be over before the other thread runs at all.
    while (!reader.started.load())
        Thread::Sleep(0);
    // The size given is the one already counted, so any other value a reader sees is a state
    // between two steps of the update.
    for (int i = 0; i < 2000; ++i)
        cache->AddFolderToIndex(EngineString(folder.c_str()), 20);
    reader.stop.store(true);
    thread.WaitForExit(false);
    // Shows that the count was read at all; without a single read, the check for wrong values
    // would pass and prove nothing.
    EXPECT_GT(reader.reads, 0u);
    EXPECT_EQ(reader.wrong, 0u);
    EXPECT_EQ(cache->GetBytesUsed(), 20);
    cache->Release();
}
}

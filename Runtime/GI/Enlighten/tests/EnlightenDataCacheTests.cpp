/*
 * Checks SortedHashSet on its own, then EnlightenDataCache against files written into the
 * fixture's folder. The cache tests follow one path: write a system or probe set, load its parts
 * by hash, then look at the record and at the sets of new and loaded hashes. Parts loaded under
 * one hash gather in one record, and a commit moves that hash from the new set to the loaded one.
 * The set tests compare content hashes with a chain computed here, and the cache tests then use
 * such hashes to tell whether two sets hold the same items.
 */
#include "Runtime/GI/Enlighten/EnlightenDataCache.h"
#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"
#include "Runtime/GI/Enlighten/EnlightenDataWriter.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/SpookyHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <unistd.h>

using EnlightenDataCacheTest = GIFolderTest;

namespace
{
// The two words of the running hash go in as seeds and come back as the result, so each step
// depends on all earlier ones and the order of items matters. An empty vector skips the loop and
// returns a default Hash128, which is what an empty set has to match.
Hash128 HashOfSorted(const std::vector<Hash128>& sorted)
{
    Hash128 hash;
    for (const Hash128& item : sorted)
        SpookyHash::Hash128(&item, sizeof(item), &hash.u64[0], &hash.u64[1]);
    return hash;
}

// Uses &= rather than &&, so all four loaders run even after one has failed; the result is true
// only if every one succeeded.
bool LoadSystem(EnlightenDataCache& cache, const EngineString& folder, const Hash128& hash)
{
    bool ok = cache.LoadSystemInputWorkspace(folder, hash);
    ok &= cache.LoadSystemVisibility(folder, hash);
    ok &= cache.LoadSystemCoreData(folder, hash);
    ok &= cache.LoadSystemMaterialData(folder, hash);
    return ok;
}
} // namespace

// The radix route of large sets sorts as std::sort does: random words, duplicates,
// runs of one first word told apart by the second, every item sharing its high bytes,
// and sets on both sides of the threshold; the content hash is the described chain over
// the sorted, de-duplicated items.
TEST(SortedHashSet, LargeSetsSortAndHashAsSmallOnesDo)
{
    // A fixed seed makes each run produce the same sequence. It must not be zero, because shifts
    // and xors of zero stay zero. The lambda holds the seed by reference, so the state carries on
    // from case to case.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // The duplicates case cycles through 700 values, so 3000 inserts must leave a set of 700. The
    // runs case spreads 2000 items over 13 first words, about 154 in each run, which leaves the
    // order inside a run to the second word.
    const struct
    {
        const char* what;
        size_t count;
        std::function<Hash128(size_t)> make;
    } cases[] = {
        {"random", 5000, [&](size_t) { return Hash128(next(), next()); }},
        {"duplicates", 3000, [&](size_t i) { return Hash128(uint64_t(i % 700) * 0x0101010101ull, 7); }},
        {"runs of one first word", 2000, [&](size_t i) { return Hash128(i % 13, ~next()); }},
        {"shared high bytes", 1000, [&](size_t i) { return Hash128(0xABCD000000000000ull | (next() & 0xFFFF), i); }},
        {"just below the threshold", kRadixSortMinimum - 1, [&](size_t) { return Hash128(next(), next()); }},
        {"at the threshold", kRadixSortMinimum, [&](size_t) { return Hash128(next() & 0xFF00FF, next()); }},
    };
    for (const auto& entry : cases)
    {
        std::vector<Hash128> items;
        for (size_t i = 0; i < entry.count; ++i)
            items.push_back(entry.make(i));
        std::vector<Hash128> expected = items;
        std::sort(expected.begin(), expected.end());
        std::vector<Hash128> sorted = items;
        SortHash128s(sorted.data(), sorted.size());
        EXPECT_EQ(sorted, expected) << entry.what;

        SortedHashSet set;
        for (const Hash128& item : items)
            set.Insert(item);
        // std::unique only drops equal neighbours, so this relies on the sort above. It comes
        // after the comparison with the sorted array, which still has to contain the duplicates.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(set.GetContentHash(), HashOfSorted(expected)) << entry.what;
        EXPECT_EQ(set.size(), expected.size()) << entry.what;
    }
}

TEST(SortedHashSet, DuplicatesVanishAndTheEmptySetHashesToZero)
{
    SortedHashSet set;
    EXPECT_EQ(set.GetContentHash(), Hash128());
    const Hash128 a(1, 2);
    const Hash128 b(1, 3);
    const Hash128 c(0, 9);
    set.Insert(b);
    set.Insert(a);
    set.Insert(b);
    set.Insert(c);
    // The first word decides and the second breaks ties: c (0, 9) comes before a (1, 2), and a
    // before b (1, 3). The second insert of b adds nothing.
    EXPECT_EQ(set.GetContentHash(), HashOfSorted({c, a, b}));
    EXPECT_EQ(set.size(), 3u);
    // Removing an item that was never inserted leaves the set as it was.
    set.Remove(Hash128(5, 5));
    EXPECT_EQ(set.size(), 3u);
    set.Remove(a);
    set.Remove(b);
    set.Remove(c);
    // A set emptied by removals hashes like one that was never filled.
    EXPECT_EQ(set.GetContentHash(), Hash128());

    SortedHashSet mine;
    SortedHashSet other;
    mine.Insert(a);
    mine.Insert(b);
    other.Insert(b);
    other.Insert(c);
    dynamic_array<Hash128> toAdd;
    dynamic_array<Hash128> toRemove;
    // The result counts both directions: c is only in the other set and must be added, a is only
    // in this one and must be removed, and the shared b appears in neither list.
    EXPECT_EQ(mine.Difference(other, toAdd, toRemove), 2u);
    ASSERT_EQ(toAdd.size(), 1u);
    EXPECT_EQ(toAdd[0], c);
    ASSERT_EQ(toRemove.size(), 1u);
    EXPECT_EQ(toRemove[0], a);
}

TEST_F(EnlightenDataCacheTest, SystemsArriveAsNewThenLoadedAndLeaveWhenNotRequired)
{
    const Hash128 first(0x10, 1);
    const Hash128 second(0x20, 2);
    for (const Hash128& hash : {first, second})
    {
        GISystemFileDescription system;
        system.hash = hash;
        ASSERT_TRUE(WriteGISystemFiles(Folder(), system));
    }
    EnlightenDataCache cache;
    ASSERT_TRUE(LoadSystem(cache, Folder(), first));
    ASSERT_TRUE(LoadSystem(cache, Folder(), second));
    EXPECT_EQ(cache.GetNewSystems().size(), 2u);
    RadiosityData copy;
    ASSERT_TRUE(cache.GetRadiosityData(first, copy));
    // Four load calls fill six parts, so a single call can bring in more than one file's data.
    EXPECT_TRUE(copy.HasInputWorkspace() && copy.HasVisibilityData() && copy.HasRadSystemCore() && copy.HasMaterialData()
        && copy.HasRGBXTexture() && copy.HasTexelMap());

    cache.CommitNewEntries();
    EXPECT_TRUE(cache.GetNewSystems().empty());
    EXPECT_EQ(cache.GetLoadedSystems().size(), 2u);
    // A commit with nothing new changes nothing.
    const Hash128 before = cache.GetLoadedSystems().GetContentHash();
    cache.CommitNewEntries();
    EXPECT_EQ(cache.GetLoadedSystems().GetContentHash(), before);

    SortedHashSet required;
    required.Insert(second);
    cache.RemoveSystemsNotIn(required);
    EXPECT_EQ(cache.FindRadiosityData(first), nullptr);
    EXPECT_NE(cache.FindRadiosityData(second), nullptr);
    // Equal content hashes show that the loaded set was trimmed together with the records.
    EXPECT_EQ(cache.GetLoadedSystems().GetContentHash(), required.GetContentHash());

    // Removing an absent hash still clears it from both sets.
    cache.GetNewSystems().Insert(first);
    cache.RemoveSystem(first);
    EXPECT_TRUE(cache.GetNewSystems().empty());

    // The callback answers false for every hash, so no system counts as used and the remaining
    // record goes too.
    cache.UnloadUnusedSystems([](void*, const Hash128&) { return false; }, nullptr);
    EXPECT_EQ(cache.GetSystemCount(), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(EnlightenDataCacheTest, AMissingTexelMapOrPositionsFileRemovesWhatWasLoadedBefore)
{
    const Hash128 hash(0x30, 3);
    GISystemFileDescription system;
    system.hash = hash;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), system));
    unlink(Path(BuildGIFilePath(hash, EngineString("ecm")).c_str()).c_str());
    EnlightenDataCache cache;
    // The other core data file is still on disk, yet the call fails as a whole: neither a record
    // nor an entry in the new set may stay behind.
    EXPECT_FALSE(cache.LoadSystemCoreData(Folder(), hash));
    EXPECT_EQ(cache.FindRadiosityData(hash), nullptr);
    EXPECT_TRUE(cache.GetNewSystems().empty());

    // A failed input workspace leaves the other blobs in place.
    unlink(Path(BuildGIFilePath(hash, EngineString("iws.sse")).c_str()).c_str());
    EXPECT_FALSE(cache.LoadSystemInputWorkspace(Folder(), hash));
    EXPECT_TRUE(cache.LoadSystemVisibility(Folder(), hash));
    ASSERT_NE(cache.FindRadiosityData(hash), nullptr);
    EXPECT_TRUE(cache.FindRadiosityData(hash)->HasVisibilityData());

    const Vector3f positions[2] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), hash, positions, 2));
    unlink(Path(BuildGIFilePath(hash, EngineString("pos")).c_str()).c_str());
    // Only the positions file is gone. A probe set needs both of its files, so nothing of it is
    // kept.
    EXPECT_FALSE(cache.LoadProbeSet(Folder(), hash));
    EXPECT_EQ(cache.FindProbeSetData(hash), nullptr);
    EXPECT_TRUE(cache.GetNewProbeSets().empty());
    cache.UnloadUnusedSystems([](void*, const Hash128&) { return false; }, nullptr);
}

TEST_F(EnlightenDataCacheTest, WorkingBuffersNeedMaterialDataAndAreRemadeZeroed)
{
    const Hash128 hash(0x40, 4);
    GISystemFileDescription system;
    system.hash = hash;
    system.outputWidth = 8;
    system.outputHeight = 4;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), system));
    EnlightenDataCache cache;
    ASSERT_TRUE(cache.LoadSystemInputWorkspace(Folder(), hash));
    ASSERT_TRUE(cache.LoadSystemCoreData(Folder(), hash));
    // This pointer is used across the material load and the buffer release below, so the record
    // must stay at its address while parts are added or buffers dropped.
    RadiosityData* record = cache.FindRadiosityData(hash);
    ASSERT_NE(record, nullptr);
    // Asking twice shows that a refused request leaves nothing half made that a second call would
    // hand out.
    for (int call = 0; call < 2; ++call)
    {
        EXPECT_EQ(record->GetAlbedoBuffer(), nullptr);
        EXPECT_EQ(record->GetAlbedoTextureData(), nullptr);
        EXPECT_EQ(record->GetDynamicMaterialWorkspace(), nullptr);
    }
    ASSERT_TRUE(cache.LoadSystemMaterialData(Folder(), hash));
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(record->GetAlbedoTextureSize(width, height));
    // The albedo texture has half the output size in each direction: 8 by 4 becomes 4 by 2.
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    uint8_t* albedo = record->GetAlbedoTextureData();
    ASSERT_NE(albedo, nullptr);
    // Marks one byte inside the eight texels, so that a reused buffer could be told from a fresh
    // one later.
    albedo[5] = 99;
    // Only albedo was requested, yet the emissive data exists as well: the buffers are made
    // together. The Peek calls report what is there without creating it.
    EXPECT_NE(record->PeekEmissiveTextureData(), nullptr);
    cache.ReleaseAllBuffers();
    EXPECT_EQ(record->PeekAlbedoTextureData(), nullptr);
    // Asking for the albedo buffer also brings back the texture data, and byte 5 then reads 0
    // instead of 99.
    ASSERT_NE(record->GetAlbedoBuffer(), nullptr);
    ASSERT_NE(record->PeekAlbedoTextureData(), nullptr);
    EXPECT_EQ(record->PeekAlbedoTextureData()[5], 0);
    cache.UnloadUnusedSystems([](void*, const Hash128&) { return false; }, nullptr);
}

// The stored-object manager's path table, remapping and streams, and the instance-id
// remapper with its reference conversions.
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/serialization/InstanceIDRemapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace
{
using StoredObjectManagerTest = StoredObjectTest;

// An object with a local id and a value alone; the last two fields of the description stay empty,
// so files built from it hold no references.
FixtureObjectDescription Asset(int64_t localID, int32_t value)
{
    return FixtureObjectDescription{localID, value, {}, {}};
}
}

TEST_F(StoredObjectManagerTest, PathsAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    m_Manager->LockFiles();
    // The flag says whether an unknown path may be appended. With false the call is a lookup: it
    // finds a known path under another spelling, and gives -1 for an unknown one.
    const int32_t index = m_Manager->AddStreamPathInternal("Assets/A.asset", true);
    EXPECT_EQ(index, m_Manager->AddStreamPathInternal("assets/a.ASSET", false));
    EXPECT_EQ("Assets/A.asset", std::string(m_Manager->GetStreamPath(index).c_str()));
    EXPECT_EQ(-1, m_Manager->AddStreamPathInternal("assets/b.asset", false));
    const int32_t next = m_Manager->AddStreamPathInternal("assets/c.asset", true);
    EXPECT_EQ(index + 1, next) << "the refused lookup appended nothing";
    const StoredObjectManager::ExternalFileReference external = m_Manager->GetStreamExternalReference(index);
    EXPECT_EQ("Assets/A.asset", std::string(external.pathName.c_str()));
    EXPECT_EQ(0, external.type);
    m_Manager->UnlockFiles();
}

// Remaps are keyed without regard to case, so the second call hits the entry of the first and its
// target "/other" is dropped. To change a target, the entry has to be removed first with an empty
// one.
TEST_F(StoredObjectManagerTest, TheFirstRemapStaysAndAnEmptyTargetRemoves)
{
    m_Manager->AddPathRemap("library/x", "/data/x");
    m_Manager->AddPathRemap("LIBRARY/X", "/other");
    EXPECT_EQ("/data/x", std::string(m_Manager->RemapPath("Library/X").c_str()));
    m_Manager->AddPathRemap("library/x", "");
    // With the entry gone, RemapPath falls back to the absolute path, which depends on the current
    // directory that SetUp moved to the test folder.
    EXPECT_EQ(std::string(GetAbsolutePath("library/x").c_str()), std::string(m_Manager->RemapPath("library/x").c_str()));
}

// A file that does not exist is an ordinary outcome, unlike a file that fails to parse: the stream
// is null, but there is no error text and no log line, and loading all its objects still reports
// success.
TEST_F(StoredObjectManagerTest, AMissingFileStaysClosedWithoutALoadError)
{
    SerializationLogCapture log;
    const EngineString path(Path("missing.assets").c_str());
    EXPECT_EQ(nullptr, m_Manager->GetStreamFile(path));
    EXPECT_FALSE(m_Manager->IsStreamOpen(path));
    EXPECT_EQ("", std::string(m_Manager->GetStreamLoadError(path).c_str()));
    EXPECT_TRUE(log.Messages().empty());
    LoadProgress progress;
    EXPECT_TRUE(m_Manager->LoadStreamObjects(path, nullptr, nullptr, -1, false, progress));
}

TEST_F(StoredObjectManagerTest, LoadErrorsNameThePath)
{
    const EngineString good = WriteFile("good.assets", {}, {Asset(1, 1)});
    std::vector<uint8_t> bytes = ReadBytes(good.c_str());

    // Thirty bytes keep the file size field of the header (bytes 4 to 7) but lose what follows, so
    // the loader can still compare the stated size with the real one.
    std::vector<uint8_t> broken(bytes.begin(), bytes.begin() + 30);
    WriteBytes(Path("broken.assets"), broken);
    const EngineString brokenPath(Path("broken.assets").c_str());
    EXPECT_EQ(nullptr, m_Manager->GetStreamFile(brokenPath));
    EXPECT_EQ("Failed to load '" + Path("broken.assets") + "' because the file ends before its stated size.",
        std::string(m_Manager->GetStreamLoadError(brokenPath).c_str()));

    // The header's version field (big-endian, bytes 8 to 11) raised past the newest.
    std::vector<uint8_t> newer = bytes;
    // Byte 11 is the lowest byte of the big-endian version, so raising it alone gives the newest
    // version plus one. This holds while the current version is below 255.
    newer[11] = uint8_t(kSerializedFileCurrentVersion + 1);
    WriteBytes(Path("newer.assets"), newer);
    const EngineString newerPath(Path("newer.assets").c_str());
    EXPECT_EQ(nullptr, m_Manager->GetStreamFile(newerPath));
    EXPECT_EQ("Failed to load '" + Path("newer.assets") +
                  "' because its serialized file version is higher than what this version of Quarn supports.",
        std::string(m_Manager->GetStreamLoadError(newerPath).c_str()));

    // The two failures above belong to their own paths; a file that opens has an empty error text
    // even after them.
    EXPECT_NE(nullptr, m_Manager->GetStreamFile(good));
    EXPECT_EQ("", std::string(m_Manager->GetStreamLoadError(good).c_str()));
}

// A file that ends before its stated size is refused with the corrupted-file message
// naming it, once however often it is asked for again, and its load error says why;
// a file broken otherwise keeps the unknown error and no such message.
TEST_F(StoredObjectManagerTest, AFileCutShortIsRefusedOnceWithAMessageNamingIt)
{
    const EngineString good = WriteFile("whole.assets", {}, {Asset(1, 1), Asset(2, 2)});
    const std::vector<uint8_t> bytes = ReadBytes(good.c_str());
    const std::vector<uint8_t> half(bytes.begin(), bytes.begin() + bytes.size() / 2);
    WriteBytes(Path("cut.assets"), half);
    const EngineString cut(Path("cut.assets").c_str());
    // The log line is expected with the path as RemapPath gives it, while the load error further
    // down names the path as it was asked for. The sizes come from the two byte arrays, so the
    // test does not depend on the exact length of a fixture file.
    const std::string message = "The file '" + std::string(m_Manager->RemapPath(cut).c_str()) +
                                "' is corrupted! Remove it and launch quarn again!\n[The file has " + std::to_string(half.size()) +
                                " bytes; its header states " + std::to_string(bytes.size()) + "]";

    SerializationLogCapture log;
    // Three requests reach the cut file: two for the stream and one for its local ids. The counts
    // below allow one message for all of them, so the refusal has to be remembered per path and
    // not logged at each attempt.
    EXPECT_EQ(nullptr, m_Manager->GetStreamFile(cut));
    EXPECT_EQ(nullptr, m_Manager->GetStreamFile(cut));
    dynamic_array<int64_t> ids(kMemTempAlloc);
    m_Manager->GetLocalIDsOfStream(cut, ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ("Failed to load '" + Path("cut.assets") + "' because the file ends before its stated size.",
        std::string(m_Manager->GetStreamLoadError(cut).c_str()));
    EXPECT_EQ(1, log.CountExact(message));
    // The total is checked besides the exact match, so a second line with other wording would fail
    // the test too.
    EXPECT_EQ(1, int(log.Messages().size()));

    // The header's file size set to all ones: broken, but not cut short.
    std::vector<uint8_t> broken = bytes;
    // The stated size now reads 0xFFFFFFFF, far more than the file holds, and still the file must
    // not be reported as cut short. A plain comparison of stated and real size would give the
    // wrong message here.
    broken[4] = broken[5] = broken[6] = broken[7] = 0xFF;
    WriteBytes(Path("broken.assets"), broken);
    const EngineString brokenPath(Path("broken.assets").c_str());
    // The capture still holds the message about the cut file, which would spoil the count of zero
    // below.
    log.Clear();
    EXPECT_EQ(nullptr, m_Manager->GetStreamFile(brokenPath));
    EXPECT_EQ("Unknown error occurred while loading '" + Path("broken.assets") + "'.",
        std::string(m_Manager->GetStreamLoadError(brokenPath).c_str()));
    EXPECT_EQ(0, log.Count("is corrupted!"));
}

// Both files have the same contents, so the option bit 0x1000000 can come only from the name the
// stream is asked for by. The remap is added in lower case and requested in mixed case, which must
// reach the same entry.
TEST_F(StoredObjectManagerTest, BuiltinResourcesOpenWithTheBuiltinOption)
{
    const EngineString resources = WriteFile("builtin.assets", {}, {Asset(1, 1)});
    const EngineString plain = WriteFile("plain.assets", {}, {Asset(1, 1)});
    m_Manager->AddPathRemap("library/quarn default resources", resources);
    SerializedFile* builtin = m_Manager->GetStreamFile("Library/Quarn Default Resources");
    ASSERT_NE(nullptr, builtin);
    EXPECT_EQ(0x1000000u, builtin->GetOptions() & 0x1000000u);
    SerializedFile* other = m_Manager->GetStreamFile(plain);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(0u, other->GetOptions() & 0x1000000u);
}

TEST_F(StoredObjectManagerTest, ExplicitStreamsOpenOnceAndLeaveTheSetWhenUnloaded)
{
    const EngineString file = WriteFile("bundle.data", {}, {Asset(1, 1)});
    // The first argument is the name the stream is known by and the second the file that is read,
    // so the name need not exist on disk.
    EXPECT_TRUE(m_Manager->OpenStreamFromFile("archive:/bundle/cab", file, 0x100, 0, -1));
    EXPECT_TRUE(m_Manager->IsExplicitStream("archive:/bundle/cab"));
    EXPECT_TRUE(m_Manager->IsStreamOpen("archive:/bundle/cab"));
    {
        SerializationLogCapture log;
        // The refused second open must leave the first one as it was; the check after this block
        // confirms that the stream is still open.
        EXPECT_FALSE(m_Manager->OpenStreamFromFile("archive:/bundle/cab", file, 0x100, 0, -1));
        EXPECT_EQ(1, log.CountExact("Tryng to load a stream which is already loaded."));
    }
    EXPECT_TRUE(m_Manager->IsStreamOpen("archive:/bundle/cab"));
    m_Manager->UnloadStream("archive:/bundle/cab", true);
    EXPECT_FALSE(m_Manager->IsExplicitStream("archive:/bundle/cab"));
    EXPECT_FALSE(m_Manager->IsStreamOpen("archive:/bundle/cab"));
}

// One stream for each reason to stay open and one without a reason. Of the three open files only
// the plain one goes, which gives the "1" and the "2" in the printed line.
TEST_F(StoredObjectManagerTest, UnusedStreamsCloseUnlessExplicitOrHoldingDestroyedObjects)
{
    const EngineString explicitFile = WriteFile("explicit.data", {}, {Asset(1, 1)});
    const EngineString destroyedFile = WriteFile("destroyed.assets", {}, {Asset(1, 1), Asset(2, 2)});
    const EngineString plainFile = WriteFile("plain.assets", {}, {Asset(1, 1)});
    ASSERT_TRUE(m_Manager->OpenStreamFromFile("explicit", explicitFile, 0x100, 0, -1));
    Object* destroyed = InstanceIDToObject(IDOf(destroyedFile, 2));
    ASSERT_NE(nullptr, destroyed);
    // After this no object of the file is in memory: object 1 was never loaded and object 2 is
    // deleted. What keeps the file open is the destroyed object alone.
    DeleteObject(destroyed);
    ASSERT_NE(nullptr, m_Manager->GetStreamFile(plainFile));

    // The capture starts after the files were opened, as its constructor empties the list and the
    // comparison below expects exactly one line, with its line break.
    PrintedLineCapture printed;
    m_Manager->UnloadUnusedStreams();
    EXPECT_EQ(std::vector<std::string>{"Unloading 1 Unused Serialized files (Serialized files now loaded: 2)\n"}, printed.Lines());
    EXPECT_TRUE(m_Manager->IsStreamOpen("explicit"));
    EXPECT_TRUE(m_Manager->IsExplicitStream("explicit"));
    EXPECT_TRUE(m_Manager->IsStreamOpen(destroyedFile));
    EXPECT_FALSE(m_Manager->IsStreamOpen(plainFile));
}

TEST_F(StoredObjectManagerTest, DestroyedObjectsLeaveTheListOfTheirFile)
{
    const EngineString file = WriteFile("three.assets", {}, {Asset(1, 1), Asset(2, 2), Asset(3, 3)});
    Object* second = InstanceIDToObject(IDOf(file, 2));
    ASSERT_NE(nullptr, second);
    DeleteObject(second);
    dynamic_array<int64_t> ids;
    m_Manager->GetLocalIDsOfStream(file, ids);
    // The remaining ids come in ascending order, and the gap left by 2 is not closed: object 3
    // keeps its local id.
    EXPECT_EQ((std::vector<int64_t>{1, 3}), std::vector<int64_t>(ids.begin(), ids.end()));
    EXPECT_EQ(nullptr, InstanceIDToObject(IDOf(file, 2))) << "a destroyed local id is not loaded again";
    // Neither object 3 nor object 1 has been loaded at this point, so their types have to come
    // from the file's object list. The first lookup goes by path and local id, the second by
    // instance id.
    EXPECT_EQ(&FixtureAsset::s_TypeRecord, m_Manager->FindStreamObjectType(file, 3));
    EXPECT_EQ(&FixtureAsset::s_TypeRecord, m_Manager->GetStoredObjectType(IDOf(file, 1)));
}

// Remapper --------------------------------------------------------------------------------

TEST_F(StoredObjectManagerTest, IdsAreEvenFromTwoAndSurviveUnloading)
{
    const EngineString file = WriteFile("ids.assets", {}, {Asset(1, 1), Asset(2, 2)});
    EXPECT_EQ(2, IDOf(file, 1));
    EXPECT_EQ(4, IDOf(file, 2));
    EXPECT_EQ(2, IDOf(file, 1));
    ASSERT_NE(nullptr, m_Manager->GetStreamFile(file));
    // The mapping is held apart from the open file, so closing the stream must not renumber its
    // objects; ids kept elsewhere would otherwise point to other objects after a reload.
    m_Manager->UnloadStream(file, true);
    EXPECT_EQ(4, IDOf(file, 2));
    // A file index of -1 names no file, so the identifier gets 0, the null id, and no mapping.
    EXPECT_EQ(0, m_Manager->GetRemapper().IdentifierToInstanceID(StoredObjectIdentifier{-1, 5}));
}

// In a stored reference, file id 0 means the file itself and n means its external number n,
// counted from 1. With the externals x and y, file id 2 leads to y and 3 lies past the end. A path
// id of 0 is null whatever the file id says, as in {5, 0}.
TEST_F(StoredObjectManagerTest, ReadReferencesResolveThroughTheFilesExternals)
{
    const EngineString file = WriteFile("refs.assets", {"x.assets", "y.assets"}, {Asset(1, 1)});
    ASSERT_NE(nullptr, m_Manager->GetStreamFile(file));
    // IndexOf takes and releases the file lock itself, so both indices are fetched before the lock
    // below. The capital Y must find the entry that opening the file made for "y.assets".
    const int32_t own = IndexOf(file);
    const int32_t y = IndexOf("Y.assets");
    m_Manager->LockFiles();
    struct Case
    {
        int32_t fileID;
        int64_t pathID;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 0, 0},
        {0, 0, 0},
        {0, 7, m_Manager->GetRemapper().IdentifierToInstanceID({own, 7})},
        {2, 7, m_Manager->GetRemapper().IdentifierToInstanceID({y, 7})},
        {3, 7, 0},
        {-1, 7, 0},
    };
    for (const Case& c : cases)
    {
        // The id starts at -1 so that an expected 0 shows the call wrote its result and did not
        // just leave the variable alone.
        int32_t id = -1;
        LocalFileReference reference{c.fileID, c.pathID};
        m_Manager->FileReferenceToInstanceIDInFile(own, reference, id);
        EXPECT_EQ(c.expected, id) << c.fileID << ", " << c.pathID;
    }
    // Without an active read file every reference reads as 0.
    int32_t id = -1;
    m_Manager->FileReferenceToInstanceID(LocalFileReference{0, 7}, id);
    EXPECT_EQ(0, id);
    m_Manager->UnlockFiles();
}

TEST_F(StoredObjectManagerTest, ReservedRangesAnswerByArithmeticAndForgetAfterwards)
{
    InstanceIDRemapper remapper;
    // Fifty identifiers take the even ids 2 to 100, so the next free id is 102.
    for (int i = 0; i < 50; ++i)
        remapper.IdentifierToInstanceID({1, i + 1});
    ASSERT_EQ(100, remapper.GetHighestInstanceID());
    int32_t first = 0;
    int32_t last = 0;
    // A range for file 3 with the highest local id 10 holds eleven ids, as local id 0 counts too:
    // 102 + 2 * 0 up to 102 + 2 * 10 = 122.
    ASSERT_TRUE(remapper.ReserveRange(10, 3, first, last));
    EXPECT_EQ(102, first);
    EXPECT_EQ(122, last);
    // Inside the range the id is computed and not looked up: 102 + 2 * 4 = 110. The way back gives
    // (110 - 102) / 2 = 4.
    EXPECT_EQ(110, remapper.IdentifierToInstanceID({3, 4}));
    StoredObjectIdentifier identifier;
    ASSERT_TRUE(remapper.InstanceIDToIdentifier(110, identifier));
    EXPECT_EQ((StoredObjectIdentifier{3, 4}), identifier);
    // Identifiers of the range's file outside [0, L] never leave the range.
    EXPECT_EQ(0, remapper.IdentifierToInstanceID({3, 11}));
    EXPECT_EQ(0, remapper.IdentifierToInstanceID({3, -1}));
    // The low 32 bits of this local id are all zero, so narrowing it before the range check would
    // turn it into local id 0 and answer 102.
    EXPECT_EQ(0, remapper.IdentifierToInstanceID({3, int64_t(1) << 40}));
    EXPECT_EQ(2, remapper.IdentifierToInstanceID({1, 1})) << "other files keep their mappings";
    // Clearing drops the answers but does not give the ids back: the same identifier then gets an
    // ordinary mapping above 122, so an id from the range cannot come to mean another object.
    remapper.ClearRange();
    EXPECT_FALSE(remapper.InstanceIDToIdentifier(110, identifier));
    EXPECT_EQ((StoredObjectIdentifier{-1, 0}), identifier);
    EXPECT_GT(remapper.IdentifierToInstanceID({3, 4}), 122);
    // A range that would pass the largest positive id is refused.
    EXPECT_FALSE(remapper.ReserveRange(int64_t(1) << 40, 3, first, last));
    // A refused reservation must not leave a range half set, or later lookups for file 3 would be
    // answered from it.
    EXPECT_FALSE(remapper.IsRangeActive());
}

// The ids are given out in the order c = 2, other = 4, a = 6, b = 8, while the local ids run a, b,
// c. The expected result 6, 8, 2 therefore tells local-id order apart from both id order and
// insertion order.
TEST_F(StoredObjectManagerTest, RemoveStreamForgetsOneFileInLocalIdOrder)
{
    InstanceIDRemapper remapper;
    const int32_t c = remapper.IdentifierToInstanceID({4, 30});
    const int32_t other = remapper.IdentifierToInstanceID({5, 10});
    const int32_t a = remapper.IdentifierToInstanceID({4, 10});
    const int32_t b = remapper.IdentifierToInstanceID({4, 20});
    dynamic_array<int32_t> removed;
    remapper.RemoveStream(4, removed);
    EXPECT_EQ((std::vector<int32_t>{a, b, c}), std::vector<int32_t>(removed.begin(), removed.end()));
    StoredObjectIdentifier identifier;
    for (int32_t id : {a, b, c})
        EXPECT_FALSE(remapper.InstanceIDToIdentifier(id, identifier));
    EXPECT_EQ(1u, remapper.GetMappingCount());
    EXPECT_EQ(other, remapper.IdentifierToInstanceID({5, 10}));
}

// A file's identifiers live in an array by local id or, when they come negative or
// far ahead of the rest, in the hash map; one mapped before a later run of ids reached
// it keeps its id, and removal takes both kinds in local-id order.
TEST_F(StoredObjectManagerTest, IdsMappedAheadOfTheirFilesRunKeepTheirIds)
{
    InstanceIDRemapper remapper;
    // This identifier takes id 2 and the negative one id 4, so the run that follows gets 6 for
    // local id 1 up to 4004 for local id 2000.
    const int32_t ahead = remapper.IdentifierToInstanceID({0, 3000});
    const int32_t negative = remapper.IdentifierToInstanceID({0, -4});
    std::vector<int32_t> run;
    for (int64_t localID = 1; localID <= 2000; ++localID)
        run.push_back(remapper.IdentifierToInstanceID({0, localID}));
    const int32_t other = remapper.IdentifierToInstanceID({1, 1});
    EXPECT_EQ(ahead, remapper.IdentifierToInstanceID({0, 3000}));
    EXPECT_EQ(negative, remapper.IdentifierToInstanceID({0, -4}));
    EXPECT_EQ(run[499], remapper.IdentifierToInstanceID({0, 500}));
    // Local id 2500 lies between the run and 3000, where nothing was mapped. IsMapped only asks;
    // had it created a mapping, the count below would be off by one.
    EXPECT_FALSE(remapper.IsMapped({0, 2500}));
    // 2000 of the run, the two mapped before it and one of file 1 make 2003. The repeated lookups
    // above added nothing.
    EXPECT_EQ(2003u, remapper.GetMappingCount());

    // run[9] belongs to local id 10, since the run starts at 1. Both directions of the mapping
    // have to go, while the neighbours stay.
    remapper.RemoveInstanceID(run[9]);
    EXPECT_FALSE(remapper.IsMapped({0, 10}));
    StoredObjectIdentifier identifier;
    EXPECT_FALSE(remapper.InstanceIDToIdentifier(run[9], identifier));
    ASSERT_TRUE(remapper.InstanceIDToIdentifier(ahead, identifier));
    EXPECT_EQ((StoredObjectIdentifier{0, 3000}), identifier);

    // The expected order is -4, then 1 to 2000 without the removed 10, then 3000. Both ends were
    // mapped before the run, so their place follows from the local id and not from their age.
    std::vector<int32_t> expected{negative};
    for (size_t i = 0; i < run.size(); ++i)
        if (i != 9)
            expected.push_back(run[i]);
    expected.push_back(ahead);
    dynamic_array<int32_t> removed;
    remapper.RemoveStream(0, removed);
    EXPECT_EQ(expected, std::vector<int32_t>(removed.begin(), removed.end()));
    EXPECT_EQ(1u, remapper.GetMappingCount());
    EXPECT_EQ(other, remapper.IdentifierToInstanceID({1, 1}));
    EXPECT_GT(remapper.IdentifierToInstanceID({0, 3000}), other) << "a forgotten identifier gets a new id";

    // A file index far past any path table maps as well, without a record for it.
    const int32_t far = remapper.IdentifierToInstanceID({INT32_MAX, 1});
    EXPECT_EQ(far, remapper.IdentifierToInstanceID({INT32_MAX, 1}));
    // Emptied so that the comparison below sees the ids of this removal alone.
    removed.clear();
    remapper.RemoveStream(INT32_MAX, removed);
    EXPECT_EQ(std::vector<int32_t>{far}, std::vector<int32_t>(removed.begin(), removed.end()));
}

TEST_F(StoredObjectManagerTest, WrittenReferencesIntoUnlistedFilesAddOneExternal)
{
    const EngineString written = WriteFile("written.assets", {}, {Asset(1, 1)});
    SerializedFile* file = m_Manager->GetStreamFile(written);
    ASSERT_NE(nullptr, file);
    const int32_t index = IndexOf(written);
    // Asking for an id enters "target.assets" in the path table though no such file exists;
    // writing a reference needs the path only. The ids and the index are taken before LockFiles,
    // as IndexOf locks by itself.
    const int32_t target = IDOf("target.assets", 3);
    const int32_t sibling = IDOf("target.assets", 8);
    const int32_t own = IDOf(written, 1);
    m_Manager->LockFiles();
    // References are written relative to the active write file, so the same instance id can give
    // different file indices for different files.
    m_Manager->SetActiveWriteFile(index);
    LocalFileReference reference;
    m_Manager->InstanceIDToFileReference(target, reference);
    // The target file becomes the first external, entry 0 of the list, and is referred to as 1,
    // because 0 stands for the written file itself.
    EXPECT_EQ(1, reference.localFileIndex);
    EXPECT_EQ(3, reference.localIdentifierInFile);
    EXPECT_EQ(1u, file->GetExternalCount());
    EXPECT_EQ("target.assets", std::string(file->GetExternal(0).pathName.c_str()));
    // A second object of the same target finds the external already listed; without that search
    // the list would grow with every reference.
    m_Manager->InstanceIDToFileReference(sibling, reference);
    EXPECT_EQ(1, reference.localFileIndex);
    EXPECT_EQ(8, reference.localIdentifierInFile);
    EXPECT_EQ(1u, file->GetExternalCount());
    m_Manager->InstanceIDToFileReference(own, reference);
    EXPECT_EQ(0, reference.localFileIndex);
    EXPECT_EQ(1, reference.localIdentifierInFile);
    // No stored identifier belongs to -12, so the reference is written as null, {0, 0}. The struct
    // still holds the values of the call before, so this also shows that both fields are
    // overwritten.
    m_Manager->InstanceIDToFileReference(-12, reference);
    EXPECT_EQ(0, reference.localFileIndex);
    EXPECT_EQ(0, reference.localIdentifierInFile);
    // Reset while the lock is still held, so that no later write takes this file as its base.
    m_Manager->SetActiveWriteFile(-1);
    m_Manager->UnlockFiles();
}

TEST_F(StoredObjectManagerTest, CollectedIdsOfAStreamCoverItsObjects)
{
    const EngineString file = WriteFile("collect.assets", {}, {Asset(1, 1), Asset(2, 2)});
    std::set<int32_t> loaded;
    m_Manager->CollectLoadedInstanceIDsOfStream(file, loaded);
    // Collecting the loaded ids must not load anything itself: before the first object is
    // requested the set stays empty, and after object 2 is loaded it holds that one alone.
    EXPECT_TRUE(loaded.empty());
    std::set<int32_t> all;
    m_Manager->CollectInstanceIDsOfStream(file, all);
    EXPECT_EQ((std::set<int32_t>{IDOf(file, 1), IDOf(file, 2)}), all);
    ASSERT_NE(nullptr, InstanceIDToObject(IDOf(file, 2)));
    m_Manager->CollectLoadedInstanceIDsOfStream(file, loaded);
    EXPECT_EQ((std::set<int32_t>{IDOf(file, 2)}), loaded);
    EXPECT_TRUE(m_Manager->ForgetStreamMappings(file));
    EXPECT_FALSE(m_Manager->ForgetStreamMappings("never.assets"));
    StoredObjectIdentifier identifier;
    // The two objects took the ids 2 and 4, so 4 had an identifier until the mappings were
    // forgotten. One object is still in memory, which does not keep its mapping alive.
    EXPECT_FALSE(m_Manager->InstanceIDToIdentifier(4, identifier));
}

// The pending table and the identifier map hash runs of ids into neighbouring
// buckets; whatever the pattern of keys, they must answer as a plain map does.
TEST_F(StoredObjectManagerTest, ReservedPendingTableTakesABulkLoadWithoutGrowing)
{
    typedef StoredObjectManager::PendingObject Entry;
    StoredObjectManager::PendingObjectTable table(kMemManager);
    // 1024 buckets would allow 1024 * 2 / 3 = 682 entries, too few for 1000; 2048 allow 1365.
    table.Reserve(1000);
    EXPECT_EQ(2048u, table.bucket_count()) << "smallest doubling of 64 holding 1000 within two thirds";
    for (int32_t i = 0; i < 1000; ++i)
        table.FindOrInsert(2 + 2 * i, Entry{nullptr, 2 + 2 * i, false, false, true});
    EXPECT_EQ(2048u, table.bucket_count());
    // The budget is the number of inserts left before the table must be rebuilt: 1365 - 1000 =
    // 365.
    EXPECT_EQ(int32_t(2048 * 2 / 3 - 1000), table.insert_budget());
    table.Reserve(500);
    EXPECT_EQ(2048u, table.bucket_count()) << "fewer than held: nothing to do";
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_NE(nullptr, table.Find(2 + 2 * i)) << i;

    // Deleted buckets spend the budget: reserving then rebuilds at the same size.
    StoredObjectManager::PendingObjectTable worn(kMemManager);
    // An unreserved table has 64 buckets and room for 64 * 2 / 3 = 42 entries, so these inserts
    // use up the budget exactly without growing it.
    for (int32_t i = 0; i < 42; ++i)
        worn.FindOrInsert(2 + 2 * i, Entry{nullptr, 2 + 2 * i, false, false, true});
    for (int32_t i = 0; i < 40; ++i)
        worn.Erase(2 + 2 * i);
    EXPECT_EQ(64u, worn.bucket_count());
    // Only two entries are alive, yet the budget stays 0, since an erased bucket still counts as
    // used until a rebuild.
    EXPECT_EQ(0, worn.insert_budget());
    worn.Reserve(10);
    EXPECT_EQ(64u, worn.bucket_count());
    // The rebuild drops the 40 erased buckets and keeps the two live entries, 2 + 2 * 40 = 82 and
    // 2 + 2 * 41 = 84, so 40 inserts are free again.
    EXPECT_EQ(42 - 2, worn.insert_budget());
    EXPECT_NE(nullptr, worn.Find(82));
    EXPECT_NE(nullptr, worn.Find(84));
    EXPECT_EQ(nullptr, worn.Find(2));
}

// The pending table places ids by Jenkins' hash of the whole id, as the instance-id
// table does: integrating everything pending (an object-list load) wakes the objects
// of one class in that order.
TEST_F(StoredObjectManagerTest, PendingIdsAreVisitedInTheOrderOfTheirJenkinsHash)
{
    typedef StoredObjectManager::PendingObject Entry;
    // The starts cover low ids, a higher run and negative ids, which run-time objects use.
    for (int32_t first : {2, 1000, -4000})
    {
        StoredObjectManager::PendingObjectTable table(kMemManager);
        // The plain map with its default hash supplies the expected order. Both tables get the
        // same keys in the same sequence, because the place of a key after a collision depends on
        // what was inserted before it.
        OpenHashMap<int32_t, Entry> plain(kMemManager);
        for (int32_t i = 0; i < 40; ++i)
        {
            const int32_t id = first + 2 * i;
            table.FindOrInsert(id, Entry{nullptr, id, false, false, true});
            plain.FindOrInsert(id, Entry{nullptr, id, false, false, true});
        }
        std::vector<int32_t> visited, expected;
        table.ForEach([&](const auto& bucket) { visited.push_back(bucket.key); });
        plain.ForEach([&](const auto& bucket) { expected.push_back(bucket.key); });
        EXPECT_EQ(expected, visited) << first;
    }
}

TEST_F(StoredObjectManagerTest, GroupedHashesAnswerAsAPlainMapForEveryKeyPattern)
{
    // Each stride puts the keys a fixed distance apart, which groups them differently in the
    // buckets; the negative one runs through 0 into negative ids. The largest key, 2 + 2999 *
    // 65536, still fits in 32 bits.
    const int32_t strides[] = {2, 1, 32, 1024, 65536, -2};
    for (int32_t stride : strides)
    {
        StoredObjectManager::PendingObjectTable table(kMemManager);
        std::map<int32_t, int32_t> reference;
        for (int32_t i = 0; i < 3000; ++i)
        {
            const int32_t id = 2 + i * stride;
            table.FindOrInsert(id, StoredObjectManager::PendingObject{nullptr, id, false, false, true});
            reference[id] = id;
            if (i % 3 == 0)
            {
                // Each third step erases the key of index i / 2, which is already in the table:
                // index 0 at i = 0, 1 at i = 3, 3 at i = 6. No index comes twice, so 1000 of the
                // 3000 keys go while the table is still growing.
                const int32_t gone = 2 + (i / 2) * stride;
                EXPECT_EQ(reference.erase(gone) == 1, table.Erase(gone)) << stride << " " << gone;
            }
        }
        EXPECT_EQ(reference.size(), size_t(table.size())) << stride;
        for (int32_t i = 0; i < 3000; ++i)
        {
            const int32_t id = 2 + i * stride;
            const StoredObjectManager::PendingObject* found = table.Find(id);
            ASSERT_EQ(reference.count(id) == 1, found != nullptr) << stride << " " << id;
            if (found != nullptr)
            {
                EXPECT_EQ(id, found->instanceID);
            }
        }
        // Under stride 1 the key 3 was inserted at i = 1 and erased at i = 3; under the other
        // strides it was never a key.
        EXPECT_EQ(nullptr, table.Find(3)) << "odd neighbours are other keys";
    }

    // Strides of 2^32 and 2^36 give local ids whose low 32 bits are all the same, so a hash or
    // comparison that used only those bits would mix them up.
    const int64_t localStrides[] = {1, 16, 4096, int64_t(1) << 32, int64_t(1) << 36, -7};
    for (int64_t stride : localStrides)
    {
        InstanceIDRemapper remapper;
        std::map<StoredObjectIdentifier, int32_t> reference;
        for (int64_t i = 0; i < 2000; ++i)
        {
            const StoredObjectIdentifier identifier{int32_t(i % 3), 1 + i * stride};
            const int32_t id = remapper.IdentifierToInstanceID(identifier);
            auto inserted = reference.emplace(identifier, id);
            EXPECT_EQ(inserted.first->second, id);
        }
        for (const auto& [identifier, id] : reference)
        {
            EXPECT_EQ(id, remapper.IdentifierToInstanceID(identifier));
            StoredObjectIdentifier back;
            ASSERT_TRUE(remapper.InstanceIDToIdentifier(id, back));
            EXPECT_EQ(identifier, back);
        }
        // All identifiers are distinct, so the count is 2000; a larger one would mean that asking
        // a second time had made new mappings.
        EXPECT_EQ(reference.size(), remapper.GetMappingCount()) << stride;
    }
}

/*
 * Checks loading, querying and unloading of asset bundles end to end, with real archives written
 * to the test's folder. The tests take one path: bytes of a serialized file become an archive
 * node, the archive is loaded from a file, an offset or memory, and the resulting instance id
 * leads to the bundle object, whose assets, files and log messages are then compared. The
 * synchronous tests share a fixture that unloads what is still loaded; the asynchronous ones build
 * on it with a background job queue and the preload queue. State outside the tests, such as type
 * queries, hooks, upload access and the job system, is global, so a test that replaces it puts it
 * back before it ends.
 */
#include "Runtime/asset-bundles/AssetBundleLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleRequest.h"
#include "Runtime/asset-bundles/AssetBundleTypeQueries.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/files/archive/ArchiveRedirectFileSystem.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "tools/quarn-fixture/BundleFixtures.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/MeshFilter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One file to put into a test archive. In these tests a node with flags 4 holds a serialized file
// and one with flags 0 holds plain resource data, so an archive of flags 0 nodes alone is refused
// as having no serialized data.
struct ArchiveNodeData
{
    std::string path;
    uint32_t flags;
    std::vector<uint8_t> data;
};

// The serialized file of a bundle of the fixture's writer: the AssetBundle named
// bundleName at 1 (unless left out) and a fixture asset of value 5 at 2, its main
// asset "assets/config.asset".
std::vector<uint8_t> BundleFileBytes(const char* bundleName, bool withBundleObject)
{
    // A failed write is reported but does not stop the test, so the caller then gets whatever
    // bytes were produced. The copy into a std::vector lets the result be stored in an
    // ArchiveNodeData.
    FixtureBundleDescription description;
    description.name = bundleName;
    description.withBundleObject = withBundleObject;
    dynamic_array<uint8_t> out;
    EXPECT_TRUE(WriteFixtureBundleFile(description, out));
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Fixture for the synchronous loads. It writes archives into the test's folder and hands back
// their paths; a test may leave its bundles loaded, since the teardown takes them.
class AssetBundleLoadTest : public StoredObjectTest
{
protected:
    // Bundles are unloaded with their objects before the base fixture is torn down, because their
    // streams and objects live in the manager that the base fixture supplies. This also covers a
    // test that stopped early at a failed ASSERT.
    void TearDown() override
    {
        UnloadAllAssetBundles(true);
        StoredObjectTest::TearDown();
    }

    // Writes an archive with the engine's writer; crc receives the CRC-32 of its
    // uncompressed data.
    EngineString WriteArchive(const std::string& name, const std::vector<ArchiveNodeData>& nodes, int32_t compression, uint32_t* crc = nullptr)
    {
        // The calls follow the writer's order: open, begin the block, add every node, finish. Each
        // chunk covers 0x20000 bytes (131072) of uncompressed data, a size the checksum test below
        // counts on.
        const std::string path = Path(name);
        ArchiveFileWriter writer;
        EXPECT_TRUE(writer.Open(path.c_str(), true));
        EXPECT_TRUE(writer.BeginChunkedBlock(compression, 0, 0x20000));
        for (const ArchiveNodeData& node : nodes)
            EXPECT_TRUE(writer.AddNodeWithData(node.path.c_str(), node.flags, node.data.data(), node.data.size()));
        uint32_t written = 0;
        EXPECT_TRUE(writer.Finish(&written));
        if (crc != nullptr)
            *crc = written;
        // The path is returned even if a step above failed; the EXPECT lines have marked the test
        // as failed by then.
        return EngineString(path.c_str());
    }

    // Writes a bundle named "config" with a single serialized file. The node's path decides where
    // it is mounted ("CAB-test" becomes "archive:/CAB-test/CAB-test"), so two bundles that are to
    // be loaded at the same time need different node names.
    EngineString WriteBundle(const std::string& name, int32_t compression, uint32_t* crc = nullptr, const char* node = "CAB-test")
    {
        return WriteArchive(name, {{node, 4, BundleFileBytes("config", true)}}, compression, crc);
    }
};

// The whole file as bytes, or an empty vector when it cannot be opened. Callers that go on to
// index or checksum the result rely on the file having been written just before.
std::vector<uint8_t> FileBytes(const EngineString& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (file == nullptr)
        return bytes;
    // An int, not a char: fgetc returns bytes as 0 to 255 and EOF as a negative value, so a byte
    // of 0xFF is not mistaken for the end of the file.
    int c;
    while ((c = fgetc(file)) != EOF)
        bytes.push_back(uint8_t(c));
    fclose(file);
    return bytes;
}
}

// Follows one file through load, refused second load, unload without objects, and load and unload
// with objects. The steps build on each other: the later loads succeed only because the unload
// before them released the archive's files.
TEST_F(AssetBundleLoadTest, APlainBundleLoadsItsAssetsAndASecondLoadOfItsFilesIsRefused)
{
    const EngineString path = WriteBundle("plain.bundle", kCompressionNone);
    SerializationLogCapture log;
    // The second argument is the expected CRC, where 0 asks for no comparison, and the third is
    // the byte offset at which the archive starts in the file. The result is the bundle's instance
    // id, 0 on failure.
    const int32_t id = LoadAssetBundleFromFileNow(path, 0, 0);
    ASSERT_NE(id, 0);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(GetAssetBundleManager()->FindBundleByName(EngineString("config"), false), bundle);
    Object* main = bundle->GetMainAsset();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(static_cast<FixtureAsset*>(main)->m_Value, 5);
    // The name appears twice because the archive is mounted in a folder named after its node, and
    // the node's own path follows inside that folder.
    EXPECT_TRUE(FileEntry("archive:/CAB-test/CAB-test").Exists());

    EXPECT_EQ(LoadAssetBundleFromFileNow(path, 0, 0), 0);
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"The AssetBundle 'plain.bundle' can't be loaded because another AssetBundle with the same files is already loaded."});
    // The refused load must not disturb the first one: the same object is still found under its id
    // and under its name.
    EXPECT_EQ(FindObjectByInstanceID(id, true), bundle);
    EXPECT_EQ(GetAssetBundleManager()->FindBundleByName(EngineString("config"), false), bundle);

    // Unloading without the objects keeps the asset; its files are gone.
    const int32_t mainID = main->GetInstanceID();
    // The first flag says whether the loaded objects go too, the second whether the identities of
    // the files are forgotten. The asset's id was read beforehand so that it can be looked up
    // afterwards.
    UnloadAssetBundleFiles(*bundle, false, true);
    EXPECT_EQ(FindObjectByInstanceID(id, true), nullptr);
    EXPECT_EQ(FindObjectByInstanceID(mainID, true), main);
    EXPECT_FALSE(FileEntry("archive:/CAB-test/CAB-test").Exists());
    EXPECT_FALSE(m_Manager->IsStreamOpen(EngineString("archive:/CAB-test/CAB-test")));
    // The unload left this asset alive, so the test deletes it itself before the same files are
    // loaded again.
    DeleteObject(main);

    // Loaded again and unloaded with its objects.
    const int32_t again = LoadAssetBundleFromFileNow(path, 0, 0);
    ASSERT_NE(again, 0);
    AssetBundle* reloaded = static_cast<AssetBundle*>(FindObjectByInstanceID(again, true));
    // Read before the unload, which destroys both the bundle and its asset; after it neither
    // pointer may be used.
    const int32_t assetID = reloaded->GetMainAsset()->GetInstanceID();
    UnloadAssetBundleFiles(*reloaded, true, true);
    EXPECT_EQ(FindObjectByInstanceID(assetID, true), nullptr);
}

// Unloading a bundle closes its files' streams with their lists of destroyed objects
// whether or not it forgets the files' identities (a patch keeps them): an object
// destroyed before is made again when the same files are loaded again.
TEST_F(AssetBundleLoadTest, AnUnloadThatKeepsIdentitiesStillDropsTheDestroyedList)
{
    const EngineString path = WriteBundle("patched.bundle", kCompressionNone);
    const int32_t id = LoadAssetBundleFromFileNow(path, 0, 0);
    ASSERT_NE(id, 0);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    Object* main = bundle->GetMainAsset();
    ASSERT_NE(main, nullptr);
    m_Manager->DetachObjectFromStream(main->GetInstanceID(), 1); // destroyed: never loaded again from this stream
    DeleteObject(main);
    // Neither the objects nor the identities are taken here. Because the identities stay, the next
    // load meets the same ids as before, and a leftover entry in the destroyed list would block
    // the main asset.
    UnloadAssetBundleFiles(*bundle, false, false);

    const int32_t again = LoadAssetBundleFromFileNow(path, 0, 0);
    ASSERT_NE(again, 0);
    AssetBundle* reloaded = static_cast<AssetBundle*>(FindObjectByInstanceID(again, true));
    Object* reloadedMain = reloaded->GetMainAsset();
    ASSERT_NE(reloadedMain, nullptr) << "the destroyed list outlived the stream";
    EXPECT_EQ(static_cast<FixtureAsset*>(reloadedMain)->m_Value, 5);
    UnloadAssetBundleFiles(*reloaded, true, true);
}

// A bundle's serialized files are streams of the bundle's own: the sweep of unused
// files leaves them open, so that a second load of the same files is still refused.
TEST_F(AssetBundleLoadTest, ABundlesFilesStayOpenThroughTheUnusedFileSweepUntilItIsUnloaded)
{
    const EngineString path = WriteBundle("kept.bundle", kCompressionNone);
    const int32_t id = LoadAssetBundleFromFileNow(path, 0, 0);
    ASSERT_NE(id, 0);
    const EngineString file("archive:/CAB-test/CAB-test");
    // Checked before the sweep, so that a failure tells whether the stream was opened without the
    // mark or was closed in spite of it.
    EXPECT_TRUE(m_Manager->IsExplicitStream(file));
    m_Manager->UnloadUnusedStreams();
    EXPECT_TRUE(m_Manager->IsStreamOpen(file));

    SerializationLogCapture log;
    EXPECT_EQ(LoadAssetBundleFromFileNow(path, 0, 0), 0);
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"The AssetBundle 'kept.bundle' can't be loaded because another AssetBundle with the same files is already loaded."});

    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    ASSERT_NE(bundle, nullptr);
    UnloadAssetBundleFiles(*bundle, true, true);
    // The unload has to remove the mark as well as close the stream. A mark left behind would
    // still cover this path when another bundle mounts a file there.
    EXPECT_FALSE(m_Manager->IsExplicitStream(file));
    EXPECT_FALSE(m_Manager->IsStreamOpen(file));
}

TEST_F(AssetBundleLoadTest, TheCRCCoversTheUncompressedDataOfTheArchive)
{
    uint32_t dataCRC = 0;
    const EngineString path = WriteBundle("lz4.bundle", kCompressionLz4, &dataCRC);
    const std::vector<uint8_t> raw = FileBytes(path);
    const uint32_t rawCRC = uint32_t(crc32(0, raw.data(), uInt(raw.size())));
    // Guards the test itself: if the CRC of the file's stored bytes equalled that of its
    // uncompressed data, the two loads below could not show which of them is compared.
    ASSERT_NE(rawCRC, dataCRC);
    SerializationLogCapture log;
    EXPECT_EQ(LoadAssetBundleFromFileNow(path, rawCRC, 0), 0);
    char expected[256];
    // The message prints both values as plain hexadecimal, without leading zeros, and names the
    // bundle by its file name without the folder. The rejected value comes first, the calculated
    // one second.
    snprintf(expected, sizeof(expected), "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle 'lz4.bundle'", rawCRC, dataCRC);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{expected});
    EXPECT_FALSE(FileEntry("archive:/CAB-test/CAB-test").Exists());

    // zlib's CRC over the payload the writer compressed is the one that loads.
    const int32_t id = LoadAssetBundleFromFileNow(path, dataCRC, 0);
    EXPECT_NE(id, 0);
    // The capture spans both loads, so a count that is still one shows that the matching CRC
    // logged nothing.
    EXPECT_EQ(log.Messages().size(), 1u);
}

// An archive of many blocks is checksummed in runs of blocks on the job system, the
// runs' checksums joined: the checksum of the whole data, and where a block cannot be
// decoded, that of the data before it, where one pass over the data stops.
TEST_F(AssetBundleLoadTest, ChecksumsOfRunsOfBlocksJoinIntoTheChecksumOfTheData)
{
    // Another test or the program's start may have set up the job system already. Only a system
    // created here is destroyed at the end.
    const bool ownJobs = !JobQueueExists();
    if (ownJobs)
        CreateJobSystem();
    // Has to equal the chunk size that WriteArchive passes to the writer, because the expected
    // checksums below are taken over whole multiples of it.
    constexpr size_t kBlockBytes = 0x20000;
    // 6 MiB is 6291456 bytes, which at 131072 bytes a block makes 48 blocks, comfortably above the
    // 40 asserted further down.
    std::vector<uint8_t> payload(6u << 20);
    // A fixed seed makes the payload the same on every run. About a quarter of the bytes come from
    // the generator and the rest from a pattern of letters held for seven bytes each (index 0 to 6
    // gives 'a', 7 to 13 gives 'b'), so the blocks compress but are not trivial.
    uint32_t state = 99;
    for (size_t i = 0; i < payload.size(); ++i)
    {
        state = state * 1103515245u + 12345u;
        payload[i] = (state >> 16) % 4 == 0 ? uint8_t(state >> 8) : uint8_t('a' + (i / 7) % 26);
    }
    uint32_t written = 0;
    const EngineString path = WriteArchive("many.bundle", {{"CAB-many", 4, payload}}, kCompressionLz4, &written);
    // The reference value is computed in one pass by zlib over the original payload, independently
    // of the writer and of the loader.
    const uint32_t whole = uint32_t(crc32(0, payload.data(), uInt(payload.size())));
    ASSERT_EQ(written, whole);

    // The bytes' checksum, as a mismatch message reports it; the failing block's first
    // stored bytes zeroed (a match at offset 0, which no decoder accepts).
    auto calculated = [&](const EngineString& file) {
        AssetBundleLoadOperation* operation = QUARN_NEW(AssetBundleLoadOperation, kMemDefault)(kMemDefault);
        // A deliberately wrong expectation: the mismatch message is the way to get at the
        // calculated checksum. It works as long as the data's real checksum is not 1.
        operation->SetCRC(1);
        SerializationLogCapture log;
        // Opens only the archive instead of loading a bundle, because the payload is no serialized
        // file and a full load would fail for that reason. The CRC check makes the call return -1.
        EXPECT_EQ(operation->TryOpenArchive(file, 0), -1);
        // Copied into a std::string because the operation that holds the message is released
        // before the text is parsed.
        const std::string message = operation->GetErrorMessage().c_str();
        operation->Release();
        operation->Release();
        unsigned provided = 0, value = 0;
        // A result of 2 means that both numbers were found. With any other message the value stays
        // 0 and the text is printed.
        EXPECT_EQ(sscanf(message.c_str(), "CRC Mismatch. Provided %x, calculated %x", &provided, &value), 2) << message;
        return uint32_t(value);
    };
    EXPECT_EQ(calculated(path), whole);

    // A second reader on the intact file, used for its block table alone. The table is held by
    // reference, so the reader must stay alive until the loop over the failing blocks is done.
    ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
    ASSERT_EQ(reader->ReadHeader(path.c_str(), 0), 0);
    const dynamic_array<ArchiveBlock>& blocks = reader->GetBlocks();
    ASSERT_GE(blocks.size(), size_t(40));
    std::vector<uint8_t> bytes = FileBytes(path);
    // The cases are the first block, where no data comes before the failure, the second, one in
    // the middle and the last. With 48 blocks, the last has index 47 and leaves 6160384 bytes
    // before it.
    for (const size_t failing : {size_t(0), size_t(1), size_t(23), blocks.size() - 1})
    {
        // The blocks lie one after another from the data base on, so a block's place in the file
        // is that base plus the compressed sizes of the blocks before it. For block 0 nothing is
        // added.
        uint64_t stored = reader->GetDataBase();
        for (size_t b = 0; b < failing; ++b)
            stored += blocks[b].m_CompressedSize;
        // A fresh copy for each round, so that exactly one block is damaged at a time.
        std::vector<uint8_t> corrupt = bytes;
        // In LZ4 the first zero is a token with no literals, and the next two bytes are the match
        // offset, here 0. Three bytes are therefore enough to make the block fail at its first
        // sequence.
        std::fill(corrupt.begin() + ptrdiff_t(stored), corrupt.begin() + ptrdiff_t(stored) + 3, uint8_t(0));
        const std::string corruptPath = Path("corrupt.bundle");
        FILE* file = fopen(corruptPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fwrite(corrupt.data(), 1, corrupt.size(), file), corrupt.size());
        fclose(file);
        // The expected value covers the blocks before the failing one only. For block 23 that is
        // 23 * 131072 = 3014656 bytes; for block 0 it is the checksum of no bytes, which zlib
        // gives as 0.
        EXPECT_EQ(calculated(EngineString(corruptPath.c_str())), uint32_t(crc32(0, payload.data(), uInt(failing * kBlockBytes)))) << failing;
    }
    // Done after the loop, since the block table read in it belongs to this reader.
    reader->ReleaseFile();
    reader->Release();
    if (ownJobs)
        DestroyJobSystem();
}

TEST_F(AssetBundleLoadTest, EveryFailureHasItsMessageAndLeavesNothingMountedOrOpen)
{
    struct Case
    {
        const char* name;
        std::vector<ArchiveNodeData> nodes;
        const char* message;
        // The path at which the node would be reachable had it been mounted. It must neither exist
        // as a file nor be open as a stream after the failure.
        const char* leftClosed;
    };
    // A valid serialized file, shared by the cases with bad node paths, so that the path is the
    // one thing that can make them fail.
    const std::vector<uint8_t> file = BundleFileBytes("config", true);
    // The cases fail at successively later stages: no usable serialized file, a node flagged as
    // one whose eight bytes do not parse, and a file that parses but holds no AssetBundle object.
    // The messages name the bundle by its file name.
    const Case cases[] = {
        {"resources.bundle", {{"CAB-res.resS", 0, {1, 2, 3}}},
            "The AssetBundle 'resources.bundle' can't be loaded because it doesn't have serialized data.", "archive:/CAB-res/CAB-res.resS"},
        // Node paths that would leave the mount point are neither mounted nor opened.
        {"parent.bundle", {{"../CAB-up", 4, file}}, "The AssetBundle 'parent.bundle' can't be loaded because it doesn't have serialized data.",
            "archive:/../CAB-up"},
        {"inner.bundle", {{"CAB-in/../../x", 4, file}}, "The AssetBundle 'inner.bundle' can't be loaded because it doesn't have serialized data.",
            "archive:/CAB-in/CAB-in/../../x"},
        {"absolute.bundle", {{"/tmp/CAB-abs", 4, file}}, "The AssetBundle 'absolute.bundle' can't be loaded because it doesn't have serialized data.",
            "archive://tmp/CAB-abs"},
        {"backslash.bundle", {{"CAB-b\\..\\x", 4, file}},
            "The AssetBundle 'backslash.bundle' can't be loaded because it doesn't have serialized data.", "archive:/CAB-b\\..\\x"},
        {"garbage.bundle", {{"CAB-bad", 4, {1, 2, 3, 4, 5, 6, 7, 8}}},
            "The AssetBundle 'garbage.bundle' can't be loaded because it was not built with the right version or build target.", "archive:/CAB-bad/CAB-bad"},
        {"nobundle.bundle", {{"CAB-none", 4, BundleFileBytes("config", false)}},
            "The AssetBundle 'nobundle.bundle' could not be loaded because it is not compatible with this newer version of the Quarn runtime. Rebuild "
            "the AssetBundle to fix this error.",
            "archive:/CAB-none/CAB-none"},
    };
    for (const Case& c : cases)
    {
        const EngineString path = WriteArchive(c.name, c.nodes, kCompressionNone);
        // A capture for each case, so that the comparison demands exactly one message and nothing
        // carried over from the case before.
        SerializationLogCapture log;
        EXPECT_EQ(LoadAssetBundleFromFileNow(path, 0, 0), 0) << c.name;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_FALSE(FileEntry(c.leftClosed).Exists()) << c.name;
        EXPECT_FALSE(m_Manager->IsStreamOpen(EngineString(c.leftClosed))) << c.name;
        // No bundle may remain registered either, including one whose object was already made when
        // the load failed.
        std::vector<AssetBundle*> loaded;
        GetAllLoadedAssetBundles(loaded);
        EXPECT_TRUE(loaded.empty()) << c.name;
    }

    // A missing file: only the archive reader's report.
    SerializationLogCapture log;
    const EngineString missing(Path("missing.bundle").c_str());
    EXPECT_EQ(LoadAssetBundleFromFileNow(missing, 0, 0), 0);
    // This message carries the full path, unlike those above, which give the file name alone.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{std::string("Unable to open archive file: ") + missing.c_str()});
}

TEST_F(AssetBundleLoadTest, ABundleLoadsFromAnOffsetIntoItsFile)
{
    const EngineString path = WriteBundle("inner.bundle", kCompressionLz4);
    // A hundred filler bytes come before the archive, so its header sits at byte 100, the offset
    // given to the load. Reading from byte 0 would find 0xAB instead of a header.
    std::vector<uint8_t> bytes(100, 0xAB);
    const std::vector<uint8_t> archive = FileBytes(path);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    const std::string outer = Path("outer.bin");
    WriteBytes(outer, bytes);
    const int32_t id = LoadAssetBundleFromFileNow(EngineString(outer.c_str()), 0, 100);
    ASSERT_NE(id, 0);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    ASSERT_NE(bundle, nullptr);
    // The asset is read through the mounted archive, so this also shows that block positions are
    // taken relative to the offset and not to the start of the outer file.
    EXPECT_NE(bundle->GetMainAsset(), nullptr);
}

namespace
{
// Folders left in the in-memory file system.
size_t MemoryFolderCount()
{
    // The memory file system is held for the length of the enumeration and given back afterwards,
    // which leaves the number of its holders as it was.
    GetFileSystem()->AcquireMemoryFileSystem();
    FileInfoList list;
    GetFileSystem()->EnumerateDirectory("mem:/", list, false, 0xFFFFFFFFu);
    const size_t count = list.size();
    GetFileSystem()->ReleaseMemoryFileSystem();
    return count;
}

std::string Prefix(const EngineString& text, size_t length)
{
    // Limited to the text's own size, so a path shorter than expected compares as different
    // instead of being read past its end.
    return std::string(text.c_str(), std::min(text.size(), length));
}

// An archive of one LZMA-streamed block, as the build tools write stream-compressed
// bundles (the player has no LZMA encoder; the tests' generator uses the SDK's).
EngineString WriteLzmaBundle(const std::string& path, const std::vector<ArchiveNodeData>& nodes)
{
    // The nodes' contents are joined into one run of bytes, and each node records its offset and
    // size in it. The offset is taken before the node's data is appended: the first node starts at
    // 0, the second at the size of the first.
    archive_test::ArchiveBytes archive;
    std::string data;
    for (const ArchiveNodeData& node : nodes)
    {
        archive.nodes.push_back({data.size(), node.data.size(), node.flags, node.path});
        data.append(node.data.begin(), node.data.end());
    }
    archive.blocks.push_back(archive_test::LzmaBlock(data, true));
    const std::string bytes = archive.Build();
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return EngineString(path.c_str());
}
}

TEST_F(AssetBundleLoadTest, AStreamCompressedBundleIsConvertedIntoMemoryAndGoneAfterItsUnload)
{
    const EngineString path = WriteLzmaBundle(Path("lzma.bundle"), {{"CAB-test", 4, BundleFileBytes("config", true)}});
    const int32_t id = LoadAssetBundleFromFileNow(path, 0, 0);
    ASSERT_NE(id, 0);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    ASSERT_NE(bundle, nullptr);
    const EngineString folder = bundle->m_DataPath;
    // "mem:/" has 5 characters and "CAB-test" has 8, hence the 13. The size check below asks for
    // 32 more characters after them, 45 in all.
    EXPECT_EQ(Prefix(folder, 13), "mem:/CAB-test");
    EXPECT_EQ(folder.size(), 13u + 32u);
    EXPECT_FALSE(bundle->m_DataInCache);
    // The mounted archive is the converted copy in the memory folder; the bundle no longer reads
    // from the file it was loaded from.
    EXPECT_STREQ(bundle->m_ArchiveReader->GetPath(), AppendPathName(folder, EngineString("__data")).c_str());
    EXPECT_GT(FileEntry(AppendPathName(folder, EngineString("__data")).c_str()).Size(), 0u);
    ASSERT_NE(bundle->GetMainAsset(), nullptr);
    EXPECT_EQ(static_cast<FixtureAsset*>(bundle->GetMainAsset())->m_Value, 5);
    UnloadAssetBundleFiles(*bundle, true, true);
    // Unloading has to delete the folder along with the bundle, or the converted data would stay
    // in memory for as long as the process runs.
    EXPECT_EQ(MemoryFolderCount(), 0u);
}

// The conversion reads the file from the bundle's offset on: also through a layer whose
// files keep their own positions (here the memory layer), not only on disk.
TEST_F(AssetBundleLoadTest, AStreamCompressedBundleAtAnOffsetInAMemoryFileIsConvertedFromThere)
{
    const EngineString path = WriteLzmaBundle(Path("lzma.bundle"), {{"CAB-test", 4, BundleFileBytes("config", true)}});
    std::vector<uint8_t> bytes(100, 0xAB);
    const std::vector<uint8_t> archive = FileBytes(path);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    // The test's own hold on the memory file system. It keeps the outer file available through
    // writing, loading and unloading, and is matched by the release at the end.
    GetFileSystem()->AcquireMemoryFileSystem();
    {
        // The accessor lives in its own scope, so it is gone before the load opens the same path
        // for reading.
        FileAccessor file;
        ASSERT_TRUE(file.Open("mem:/outer.bin", kFileWrite, 0));
        uint64_t written = 0;
        ASSERT_TRUE(file.Write(bytes.size(), bytes.data(), &written));
        ASSERT_EQ(written, bytes.size());
    }
    const int32_t id = LoadAssetBundleFromFileNow(EngineString("mem:/outer.bin"), 0, 100);
    ASSERT_NE(id, 0);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(bundle->GetMainAsset(), nullptr);
    EXPECT_EQ(static_cast<FixtureAsset*>(bundle->GetMainAsset())->m_Value, 5);
    UnloadAssetBundleFiles(*bundle, true, true);
    // The unload takes the bundle's own folder but not this source file, which the test made. It
    // is deleted while the memory file system is still held.
    GetFileSystem()->DeletePath("mem:/outer.bin", false);
    GetFileSystem()->ReleaseMemoryFileSystem();
}

TEST_F(AssetBundleLoadTest, BytesInMemoryAreAlwaysConvertedAndFailuresNameMemory)
{
    uint32_t crc = 0;
    const EngineString plain = WriteBundle("plain.bundle", kCompressionNone, &crc);
    const std::vector<uint8_t> bytes = FileBytes(plain);
    const int32_t id = LoadAssetBundleFromMemoryNow(bytes.data(), bytes.size(), crc);
    ASSERT_NE(id, 0);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
    // The archive is uncompressed and could be read as it is, yet the data path lies in the memory
    // file system: loads from bytes go through the conversion whatever the compression.
    EXPECT_EQ(Prefix(bundle->m_DataPath, 13), "mem:/CAB-test");
    UnloadAssetBundleFiles(*bundle, true, true);

    // The first node's path names the folder only when it stays inside "mem:/".
    const EngineString escaping =
        WriteArchive("escaping.bundle", {{"../../escape", 0, {1, 2, 3}}, {"CAB-ok", 4, BundleFileBytes("config", true)}}, kCompressionNone);
    const std::vector<uint8_t> escapingBytes = FileBytes(escaping);
    const int32_t escaped = LoadAssetBundleFromMemoryNow(escapingBytes.data(), escapingBytes.size(), 0);
    ASSERT_NE(escaped, 0);
    AssetBundle* contained = static_cast<AssetBundle*>(FindObjectByInstanceID(escaped, true));
    // The first node's path climbs out of the folder, so a fixed name stands in for it: 5
    // characters of "mem:/" and 16 of "QuarnAssetBundle" make the 21. The load itself still
    // succeeds through the second node.
    EXPECT_EQ(Prefix(contained->m_DataPath, 21), "mem:/QuarnAssetBundle");
    UnloadAssetBundleFiles(*contained, true, true);

    const EngineString resources = WriteArchive("resources.bundle", {{"CAB-res.resS", 0, {1, 2, 3}}}, kCompressionNone);
    const std::vector<uint8_t> resourceBytes = FileBytes(resources);
    const uint8_t garbage[64] = {1, 2, 3};
    char mismatch[200];
    // The wrong CRC is the right one plus one, so the message has to show both values in this
    // order. With no path to name, the bundle is called 'Memory'.
    snprintf(mismatch, sizeof(mismatch), "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle 'Memory'", crc + 1, crc);
    struct Case
    {
        const char* what;
        const void* data;
        uint64_t size;
        uint32_t crc;
        const char* message;
    };
    // The empty case passes a valid pointer with size 0. The third case converts without trouble
    // and fails only afterwards, because its one node is no serialized file, which is why its
    // message differs from the first two.
    const Case cases[] = {
        {"empty", bytes.data(), 0, 0, "Failed to decompress data for the AssetBundle 'Memory'."},
        {"no archive", garbage, sizeof(garbage), 0, "Failed to decompress data for the AssetBundle 'Memory'."},
        {"no serialized file", resourceBytes.data(), resourceBytes.size(), 0, "The 'Memory' file is not a valid AssetBundle."},
        {"another CRC", bytes.data(), bytes.size(), crc + 1, mismatch},
    };
    for (const Case& c : cases)
    {
        SerializationLogCapture log;
        EXPECT_EQ(LoadAssetBundleFromMemoryNow(c.data, c.size, c.crc), 0) << c.what;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message}) << c.what;
        // Checked after each failure, since some of these loads fail after data was already fed
        // into a folder in memory.
        EXPECT_EQ(MemoryFolderCount(), 0u) << c.what;
        EXPECT_FALSE(FileEntry("archive:/CAB-test/CAB-test").Exists()) << c.what;
    }
}

namespace
{
// Adds what asynchronous loads need: a background job queue for the work off the main thread. The
// preload queue that finishes the loads is drained in the teardown.
class AsyncBundleLoadTest : public AssetBundleLoadTest
{
protected:
    void SetUp() override
    {
        AssetBundleLoadTest::SetUp();
        // The queue is created only when there is none, and the flag remembers that, so a queue
        // belonging to someone else outlives the test.
        if (GetBackgroundJobQueue() == nullptr)
        {
            CreateBackgroundJobQueue();
            m_OwnsJobQueue = true;
        }
    }
    void TearDown() override
    {
        // The order matters: queued operations may still depend on jobs, so they are finished
        // before the job queue goes, and bundles they produce are then unloaded by the base
        // teardown.
        GetPreloadQueue().FinishAllQueuedOperations();
        if (m_OwnsJobQueue)
            DestroyBackgroundJobQueue();
        AssetBundleLoadTest::TearDown();
    }

    // Starts the load and returns at once. The caller owns a reference and has to release it after
    // reading the results.
    AssetBundleFromFileOperation* StartLoad(const EngineString& path)
    {
        AssetBundleFromFileOperation* operation = QUARN_NEW(AssetBundleFromFileOperation, kMemDefault)(kMemDefault);
        operation->SetPath(path);
        operation->LoadAsync();
        return operation;
    }

    bool m_OwnsJobQueue = false;
};
}

TEST_F(AsyncBundleLoadTest, LoadsInJobsAtOnceFinishOnTheMainThread)
{
    // Different node names keep the two archives from being refused as the same files. One is read
    // as it is and the other has to be converted, so both kinds of load run side by side.
    const EngineString plain = WriteBundle("plain.bundle", kCompressionLz4, nullptr, "CAB-plain");
    const EngineString lzma = WriteLzmaBundle(Path("lzma.bundle"), {{"CAB-lzma", 4, BundleFileBytes("other", true)}});
    SerializationLogCapture log;
    AssetBundleFromFileOperation* first = StartLoad(plain);
    AssetBundleFromFileOperation* second = StartLoad(lzma);
    // While the unused assets are collected, as a frame may do meanwhile.
    dynamic_array<int32_t> pending(kMemTempAlloc);
    // The collected ids are not examined. The call is made here to run while the two loads are
    // still under way.
    GetAssetBundleManager()->CollectRequestedInstanceIDs(pending);
    const int32_t firstID = first->WaitForAssetBundle();
    const int32_t secondID = second->WaitForAssetBundle();
    ASSERT_NE(firstID, 0);
    ASSERT_NE(secondID, 0);
    EXPECT_EQ(first->GetProgress(), 1.0f);
    EXPECT_EQ(GetAssetBundleManager()->FindBundleByName(EngineString("config"), false), FindObjectByInstanceID(firstID, true));
    EXPECT_EQ(GetAssetBundleManager()->FindBundleByName(EngineString("other"), false), FindObjectByInstanceID(secondID, true));
    first->Release();
    second->Release();

    // Bytes in memory: fed at once, converted in a job; the caller's copy may go.
    std::vector<uint8_t>* bytes = new std::vector<uint8_t>(FileBytes(WriteLzmaBundle(Path("third.bundle"), {{"CAB-third", 4, BundleFileBytes("third", true)}})));
    AssetBundleFromMemoryOperation* memory = QUARN_NEW(AssetBundleFromMemoryOperation, kMemDefault)(kMemDefault);
    memory->LoadAsync(bytes->data(), bytes->size());
    // Deleted straight after the start, before anything waits for the load, so a load that went on
    // reading the caller's buffer would read freed memory.
    delete bytes;
    const int32_t thirdID = memory->WaitForAssetBundle();
    ASSERT_NE(thirdID, 0);
    EXPECT_EQ(GetAssetBundleManager()->FindBundleByName(EngineString("third"), false), FindObjectByInstanceID(thirdID, true));
    memory->Release();

    // The same files again: refused when the queue integrates the load.
    AssetBundleFromFileOperation* again = StartLoad(plain);
    EXPECT_EQ(again->WaitForAssetBundle(), 0);
    // The wait has already reported 0; draining the queue makes sure that the operation is
    // integrated before its result code is read.
    GetPreloadQueue().FinishAllQueuedOperations();
    EXPECT_EQ(again->GetResult(), kAssetBundleLoadAlreadyLoaded);
    again->Release();
    // One capture covers the whole test, so this also states that the three successful loads
    // logged nothing.
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"The AssetBundle 'plain.bundle' can't be loaded because another AssetBundle with the same files is already loaded."});
}

// Filled by the close hook below. It lives outside the test because the hook is a lambda without
// captures; the test clears it first, as it keeps its contents from one run to the next.
std::vector<std::string> s_ClosedFiles;

// Every file of the archive, its resource files too, is closed for the other systems
// under its full path while the bundle unloads; an unload without an archive closes
// nothing.
TEST_F(AssetBundleLoadTest, UnloadingClosesEveryFileOfTheArchive)
{
    const EngineString path =
        WriteArchive("resources.bundle", {{"CAB-res", 4, BundleFileBytes("res", true)}, {"CAB-res.resS", 0, std::vector<uint8_t>(64, 7)}}, kCompressionNone);
    AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(LoadAssetBundleFromFileNow(path, 0, 0), true));
    ASSERT_NE(bundle, nullptr);
    s_ClosedFiles.clear();
    // The hook is global, so the one in place is kept and put back as soon as the unloads are
    // done.
    const AssetBundleFileCloseHook previous = GetAssetBundleFileCloseHook();
    SetAssetBundleFileCloseHook([](const EngineString& file) { s_ClosedFiles.push_back(file.c_str()); });
    AssetBundle* empty = static_cast<AssetBundle*>(
        Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Unloaded first and with the hook installed: had it closed anything, the name would stand at
    // the front of the list compared below.
    UnloadAssetBundleFiles(*empty, true, true);
    UnloadAssetBundleFiles(*bundle, true, true);
    SetAssetBundleFileCloseHook(previous);
    DeleteObject(empty);
    // The order is compared too: the files are closed in the order of the archive's nodes.
    EXPECT_EQ(s_ClosedFiles, (std::vector<std::string>{"archive:/CAB-res/CAB-res", "archive:/CAB-res/CAB-res.resS"}));
}

// A GameObject of a bundle given a component at run time: unloading the bundle with
// its objects destroys that component (it belongs to no file) and the GameObject;
// without them both stay.
TEST_F(AssetBundleLoadTest, UnloadingWithObjectsTakesComponentsAddedAtRunTime)
{
    for (const bool withObjects : {true, false})
    {
        // These two objects only serve as the source to write from. They are deleted before the
        // bundle is loaded, so whatever is found later was read from the file.
        GameObject* stored = static_cast<GameObject*>(
            Object::Produce(&GameObject::s_TypeRecord, &GameObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        Transform* transform =
            static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        stored->AppendComponentEntry(transform);
        FixtureBundleDescription description;
        description.name = "prefab";
        description.node = "CAB-prefab";
        // Two container entries share one asset path, as a prefab's objects do, with one entry for
        // each of the two objects written below.
        description.assets = {{"assets/thing.prefab", 0}, {"assets/thing.prefab", 0}};
        description.objects = {stored, transform};
        bool written = false;
        {
            // Gives the objects their ids in the file, 2 and 3. The mapping is limited to this
            // scope, so it is gone before the objects it refers to are deleted.
            LocalFileIdentifiers references({{stored->GetInstanceID(), 2}, {transform->GetInstanceID(), 3}});
            written = WriteFixtureBundle(description, Path("prefab.bundle"));
        }
        DeleteObject(transform);
        DeleteObject(stored);
        // Asserted only after the source objects are deleted, so that a failed write does not
        // leave them behind for the tests that follow.
        ASSERT_TRUE(written);
        AssetBundle* bundle =
            static_cast<AssetBundle*>(FindObjectByInstanceID(LoadAssetBundleFromFileNow(EngineString(Path("prefab.bundle").c_str()), 0, 0), true));
        ASSERT_NE(bundle, nullptr);
        // Local id 2 is the GameObject in the mapping above. The manager turns the file's path and
        // that id into an instance id without the object having to be loaded yet.
        const int32_t gameObjectID = m_Manager->GetInstanceIDFromPathAndLocalID(EngineString("archive:/CAB-prefab/CAB-prefab"), 2);
        Object* loaded = LoadObjectFromPersistence(gameObjectID);
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->IsDerivedFrom(&GameObject::s_TypeRecord));
        GameObject& gameObject = *static_cast<GameObject*>(loaded);
        // Only the stored Transform at this point, so the component added next is the one that has
        // no counterpart in the file.
        ASSERT_EQ(gameObject.GetComponentCount(), 1);
        Component* added =
            static_cast<Component*>(Object::Produce(&MeshFilter::s_TypeRecord, &MeshFilter::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        gameObject.AddComponentInternal(added);
        // Both ids are kept because in the round with objects the unload destroys what the
        // pointers refer to.
        const int32_t addedID = added->GetInstanceID();
        UnloadAssetBundleFiles(*bundle, withObjects, true);
        // Compared with the flag itself: with objects the look-up must be null, without them it
        // must not be.
        EXPECT_EQ(FindObjectByInstanceID(addedID, true) == nullptr, withObjects);
        EXPECT_EQ(FindObjectByInstanceID(gameObjectID, true) == nullptr, withObjects);
        // In the round without objects the GameObject and its components survive the bundle, so
        // the test destroys them itself.
        if (!withObjects)
            DestroyGameObjectHierarchy(gameObject);
    }
}

TEST_F(AssetBundleLoadTest, UnloadingAllBundlesTakesTheLoadedOnesInNameOrder)
{
    FixtureBundleDescription zeta;
    zeta.name = "zeta";
    zeta.node = "CAB-zeta";
    FixtureBundleDescription alpha;
    alpha.name = "alpha";
    alpha.node = "CAB-alpha";
    ASSERT_TRUE(WriteFixtureBundle(zeta, Path("zeta.bundle")));
    ASSERT_TRUE(WriteFixtureBundle(alpha, Path("alpha.bundle")));
    // The names are loaded in the reverse of their alphabetical order, so that the order found
    // below cannot be the order of loading.
    const int32_t zetaID = LoadAssetBundleFromFileNow(EngineString(Path("zeta.bundle").c_str()), 0, 0);
    const int32_t alphaID = LoadAssetBundleFromFileNow(EngineString(Path("alpha.bundle").c_str()), 0, 0);
    std::vector<AssetBundle*> loaded;
    GetAllLoadedAssetBundles(loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->GetInstanceID(), alphaID);
    EXPECT_EQ(loaded[1]->GetInstanceID(), zetaID);
    Object* asset = loaded[1]->GetMainAsset();
    ASSERT_NE(asset, nullptr);

    // Without their objects: the assets stay usable.
    UnloadAllAssetBundles(false);
    // The vector still holds the two bundles from before; it comes back empty only if the call
    // replaces its contents instead of adding to them.
    GetAllLoadedAssetBundles(loaded);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(FindObjectByInstanceID(zetaID, true), nullptr);
    EXPECT_EQ(static_cast<FixtureAsset*>(asset)->m_Value, 5);
    DeleteObject(asset);

    // A bundle whose files are gone already only reports it.
    AssetBundle* empty =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    empty->m_AssetBundleName = "empty";
    // Registered by hand, without any archive, to stand for a loaded bundle whose files are gone.
    GetAssetBundleManager()->AddAssetBundle(*empty);
    SerializationLogCapture log;
    UnloadAssetBundleFiles(*empty, true, true);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Resource file has already been unloaded."});
    // Even with nothing to close, the unload has to remove the bundle from the manager. The object
    // itself remains and is deleted by the test.
    EXPECT_EQ(GetAssetBundleManager()->FindBundleByName(EngineString("empty"), false), nullptr);
    DeleteObject(empty);
}

namespace
{
// Type queries without a managed runtime: the requested "type object" is a native
// class, matched by derivation.
bool NativeStoredClassMatches(const TypeRecord* stored, ManagedObjectPtr type)
{
    // The cast reverses the one in TypeOf, so a pointer that does not come from there must not be
    // passed in. A null type matches nothing instead of standing for every type.
    return type != nullptr && stored->IsDerivedFrom(reinterpret_cast<const TypeRecord*>(type));
}
bool NativeObjectMatches(Object& object, ManagedObjectPtr type)
{
    return type != nullptr && object.IsDerivedFrom(reinterpret_cast<const TypeRecord*>(type));
}
// Lives for the whole program, since the setter is given its address.
const AssetBundleTypeQueries kNativeTypeQueries = {NativeStoredClassMatches, NativeObjectMatches};

ManagedObjectPtr TypeOf(const TypeRecord& type)
{
    // The const is cast away only to fit the pointer type; both matchers above turn the pointer
    // back into a const TypeRecord.
    return reinterpret_cast<ManagedObjectPtr>(const_cast<TypeRecord*>(&type));
}

// Loads the bundle "typed" of three fixture assets (values 20, 10, 30 under
// assets/b.asset, assets/a.asset and assets/sub/a.prefab) written to path; null when
// it does not load.
AssetBundle* LoadTypedBundle(const std::string& path)
{
    // The assets are described in an order that is not sorted by path, with values that tell them
    // apart. Results in container order are therefore 10, 20, 30 and not the 20, 10, 30 given
    // here.
    FixtureBundleDescription description;
    description.name = "typed";
    description.node = "CAB-typed";
    description.assets = {{"assets/b.asset", 20}, {"assets/a.asset", 10}, {"assets/sub/a.prefab", 30}};
    if (!WriteFixtureBundle(description, path))
        return nullptr;
    return static_cast<AssetBundle*>(FindObjectByInstanceID(LoadAssetBundleFromFileNow(EngineString(path.c_str()), 0, 0), true));
}
}

TEST_F(AssetBundleLoadTest, AssetsLoadByNameAndTypeWithWhatTheyNeed)
{
    const AssetBundleTypeQueries* previous = GetAssetBundleTypeQueries();
    SetAssetBundleTypeQueries(&kNativeTypeQueries);
    AssetBundle* typed = LoadTypedBundle(Path("typed.bundle"));
    ASSERT_NE(typed, nullptr);
    AssetBundle& bundle = *typed;
    // Casts each object without a check, which holds here because the bundle's container names
    // fixture assets only.
    const auto values = [](const dynamic_array<Object*>& objects) {
        std::vector<int32_t> out;
        for (Object* object : objects)
            out.push_back(static_cast<FixtureAsset*>(object)->m_Value);
        return out;
    };

    struct Case
    {
        const char* name;
        const TypeRecord* type;
        std::vector<int32_t> all;
    };
    // The name "a" finds both assets/a.asset and assets/sub/a.prefab, so neither folder nor
    // extension is needed. "Assets\\B.asset" finds assets/b.asset despite its capitals and
    // backslash. Asking for AssetBundle objects named "a" finds the entries by name but drops them
    // by type.
    const Case cases[] = {
        // An empty name: every asset, in container order.
        {"", &Object::s_TypeRecord, {10, 20, 30}},
        {"a", &FixtureAsset::s_TypeRecord, {10, 30}},
        {"Assets\\B.asset", &FixtureAsset::s_TypeRecord, {20}},
        {"a", &AssetBundle::s_TypeRecord, {}},
        {"missing", &Object::s_TypeRecord, {}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        bundle.LoadAssetWithSubAssets(EngineString(c.name), TypeOf(*c.type), objects);
        EXPECT_EQ(values(objects), c.all) << c.name;
        // One asset is looked up by name only: an empty name finds none.
        Object* first = bundle.LoadAsset(EngineString(c.name), TypeOf(*c.type));
        // When anything is expected, it is the first entry of the full list: for "a", with 10 and
        // 30, that is the asset of value 10.
        EXPECT_EQ(first, objects.empty() || c.name[0] == '\0' ? nullptr : objects[0]) << c.name;
    }
    SetAssetBundleTypeQueries(previous);
}

TEST_F(AsyncBundleLoadTest, AssetRequestsLoadOnThePreloadThreadAndKeepTheirIdsPending)
{
    const AssetBundleTypeQueries* previous = GetAssetBundleTypeQueries();
    SetAssetBundleTypeQueries(&kNativeTypeQueries);
    AssetBundle* bundle = LoadTypedBundle(Path("typed.bundle"));
    ASSERT_NE(bundle, nullptr);
    // Reads the asset's id from the first container entry for a path. The path has to exist in the
    // bundle, as the entry is used without a check.
    const auto idOf = [&](const char* path) { return bundle->FindAssetRange(EngineString(path)).first->second.asset; };

    // Held from before the requests are queued until their ids were collected.
    GetPreloadQueue().GetPauseMutex().Lock();
    AssetBundleRequest* both = CreateAssetBundleRequest(bundle, EngineString("a"), TypeOf(FixtureAsset::s_TypeRecord), true);
    AssetBundleRequest* all = CreateAssetBundleRequest(bundle, EngineString(), TypeOf(Object::s_TypeRecord), true);
    dynamic_array<int32_t> pending(kMemTempAlloc);
    // An entry from before the call. It must stay in front, showing that the ids are appended to
    // the array.
    pending.push_back(-5);
    // The ids are gathered in temporary memory, never on the general heap.
    MemoryManager& memory = GetMemoryManager();
    // The counts are reset before counting starts, and only this thread is counted, so allocations
    // made meanwhile by other threads cannot upset the expected 0.
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    GetAssetBundleManager()->CollectRequestedInstanceIDs(pending);
    memory.SetLabelCounting(false);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemNewDelete), 0u);
    // The two requests overlap: a.asset and sub/a.prefab are wanted by both, yet each id is
    // expected once. The sort leaves the -5 out because it is not part of the collected ids, which
    // come in ascending order.
    std::vector<int32_t> expected{-5, idOf("assets/a.asset"), idOf("assets/b.asset"), idOf("assets/sub/a.prefab")};
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(std::vector<int32_t>(pending.begin(), pending.end()), expected);
    GetPreloadQueue().GetPauseMutex().Unlock();

    // Asking before the request is done waits for the queue.
    dynamic_array<Object*> objects(kMemTempAlloc);
    both->GetAllAssets(objects);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(static_cast<FixtureAsset*>(objects[0])->m_Value, 10);
    EXPECT_EQ(static_cast<FixtureAsset*>(objects[1])->m_Value, 30);
    EXPECT_TRUE(both->IsDone());
    // For a request of several assets, the single result is the first of them.
    EXPECT_EQ(both->GetAsset(), objects[0]);
    all->GetAllAssets(objects);
    EXPECT_EQ(objects.size(), 3u);
    AssetBundleRequest* none = CreateAssetBundleRequest(bundle, EngineString("missing"), TypeOf(Object::s_TypeRecord), false);
    EXPECT_EQ(none->GetAsset(), nullptr);
    for (AssetBundleRequest* request : {both, all, none})
        request->Release();

    // A bundle unloaded before its request is performed: no results, the manager's warning.
    SerializationLogCapture log;
    // With the queue paused, the request cannot be performed until the bundle is gone, which makes
    // the order of the two certain.
    GetPreloadQueue().GetPauseMutex().Lock();
    AssetBundleRequest* late = CreateAssetBundleRequest(bundle, EngineString("a"), TypeOf(FixtureAsset::s_TypeRecord), true);
    UnloadAssetBundleFiles(*bundle, true, true);
    GetPreloadQueue().GetPauseMutex().Unlock();
    EXPECT_EQ(late->GetAsset(), nullptr);
    EXPECT_EQ(log.CountExact("Asset bundle was already unloaded."), 2);
    late->Release();
    pending.clear();
    GetAssetBundleManager()->CollectRequestedInstanceIDs(pending);
    // Requests that are finished or came to nothing must no longer contribute ids, or their assets
    // would be held back from collection.
    EXPECT_TRUE(pending.empty());
    SetAssetBundleTypeQueries(previous);
}

namespace
{
// Every fixture asset has an upload in flight until released.
class PendingAssetUploads : public AsyncUploadAccess
{
public:
    // The 3 is only a value to hand back, since the pending query below ignores both of its
    // arguments. Objects of other types get a null entry, which means no upload.
    PendingUpload GetPendingUpload(Object& object) override
    {
        if (object.IsDerivedFrom(&FixtureAsset::s_TypeRecord))
            return PendingUpload{this, 3};
        return PendingUpload{nullptr, 0};
    }
    // Read atomically because loading may ask from another thread than the one that clears the
    // flag. The acquire pairs with the release store in the test.
    bool IsUploadStillPending(void*, uint32_t) override { return __atomic_load_n(&busy, __ATOMIC_ACQUIRE); }
    bool busy = true;
};
}

// A request finishes its objects as every object-list load does: an asset whose upload
// is still in flight keeps the request from finishing, and nothing of it enters the
// instance-id table meanwhile.
TEST_F(AsyncBundleLoadTest, AssetRequestsWaitForTheUploadsOfWhatTheyLoaded)
{
    const AssetBundleTypeQueries* previous = GetAssetBundleTypeQueries();
    SetAssetBundleTypeQueries(&kNativeTypeQueries);
    AssetBundle* bundle = LoadTypedBundle(Path("typed.bundle"));
    ASSERT_NE(bundle, nullptr);
    const int32_t asset = bundle->FindAssetRange(EngineString("assets/a.asset")).first->second.asset;
    PendingAssetUploads uploads;
    // Installed before the request is created, so that its objects are met by the pending uploads
    // from the start.
    SetAsyncUploadAccess(&uploads);
    AssetBundleRequest* request = CreateAssetBundleRequest(bundle, EngineString("a"), TypeOf(FixtureAsset::s_TypeRecord), false);
    // Drives the queue until the request has left the queued state. Only then do the checks below
    // see a request that is held by its uploads and not one that is still waiting for its turn.
    while (request->GetState() == PreloadOperation::kQueued)
        GetPreloadQueue().IntegrateNext(0, 1000);
    // Tried both directly and through the queue: neither way may finish the request while an
    // upload is pending, even with time to spare.
    EXPECT_FALSE(request->IntegrateTimeSliced(1000));
    EXPECT_FALSE(GetPreloadQueue().IntegrateNext(0, 1000));
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(FindInstanceIDInTable(asset), nullptr);

    // Cleared before the result is asked for, because GetAsset waits for the request, and the
    // request cannot finish while the upload counts as pending.
    __atomic_store_n(&uploads.busy, false, __ATOMIC_RELEASE);
    Object* loaded = request->GetAsset();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetInstanceID(), asset);
    EXPECT_TRUE(request->IsDone());
    request->Release();
    // The access object is a local of this test, so the global pointer to it must be withdrawn
    // before the test returns.
    SetAsyncUploadAccess(nullptr);
    SetAssetBundleTypeQueries(previous);
}

// Waiting for a load runs whole integration passes: an asset request ahead of it in the
// queue, whose objects are finished in slices of the frame's budget, does not hold it.
TEST_F(AsyncBundleLoadTest, WaitingForALoadIntegratesTheRequestsAheadOfIt)
{
    const AssetBundleTypeQueries* previous = GetAssetBundleTypeQueries();
    SetAssetBundleTypeQueries(&kNativeTypeQueries);
    AssetBundle* bundle = LoadTypedBundle(Path("typed.bundle"));
    ASSERT_NE(bundle, nullptr);
    // Queued before the load, so it stands ahead of it. Nothing in the test waits for this request
    // itself; that it is done at the end follows from waiting for the load.
    AssetBundleRequest* request = CreateAssetBundleRequest(bundle, EngineString("a"), TypeOf(FixtureAsset::s_TypeRecord), true);
    AssetBundleFromFileOperation* load = StartLoad(WriteBundle("plain.bundle", kCompressionLz4, nullptr, "CAB-plain"));
    EXPECT_NE(load->WaitForAssetBundle(), 0);
    EXPECT_TRUE(request->IsDone());
    load->Release();
    request->Release();
    SetAssetBundleTypeQueries(previous);
}

/*
 * Writes serialized files in memory, damages some of them, and checks what SerializedFile makes of
 * them: the open result, the tables, the objects read back and the exact log messages. Most tests
 * take the same path: a SerializedFileWriter fills a byte vector, OpenBytes stores it under a new
 * name in the temporary folder and opens it as m_File, and Load produces an object and reads it.
 * The fixture owns the open file and the kept objects until TearDown. Tests that patch bytes rely
 * on the header words being big-endian and on the metadata following the 20-byte header, and find
 * a field by counting from either end of the metadata.
 */
#include "Runtime/serialization/SerializedFile.h"

#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/tests/SerializationTestClasses.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CommonStringTable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
// A printf format compared as a whole message, so the line breaks, including the last one, have to
// match the report exactly.
const char* const kBuildTargetMessage =
    "The file can not be loaded because it was created for another build target that is not compatible with this platform.\nPlease make sure "
    "to build AssetBundles using the build target platform that it is used by.\nFile's Build target is: %d\n";

struct FileLayout
{
    uint32_t version;
    bool bigEndian;
    bool typeTrees;
};

std::string Describe(const FileLayout& layout)
{
    return "version " + std::to_string(layout.version) + (layout.bigEndian ? " big-endian" : " little-endian") +
           (layout.typeTrees ? " with trees" : " without trees");
}

// Every layout the tests write: versions 9, 14, 15, 16 and 17, both byte orders,
// with and (from 14) without type trees.
std::vector<FileLayout> AllLayouts()
{
    std::vector<FileLayout> layouts;
    for (uint32_t version : {9u, 14u, 15u, 16u, 17u})
        for (bool bigEndian : {false, true})
            for (bool typeTrees : {true, false})
                if (typeTrees || version >= 14)
                    layouts.push_back(FileLayout{version, bigEndian, typeTrees});
    return layouts;
}

SerializedFileWriteSettings SettingsFor(const FileLayout& layout)
{
    SerializedFileWriteSettings settings;
    settings.version = layout.version;
    settings.bigEndian = layout.bigEndian;
    settings.typeTrees = layout.typeTrees;
    return settings;
}

// Keeps one open file and a list of objects to delete. Objects made in a loop therefore live until
// the end of the test, not of the iteration.
class SerializedFileTest : public TemporaryFolderTest
{
protected:
    void TearDown() override
    {
        // Objects go first, then the file, and the base class last, because it deletes the folder
        // that holds the file on disk.
        for (Object* object : m_Objects)
            DeleteObject(object);
        if (m_File != nullptr)
            m_File->Release();
        TemporaryFolderTest::TearDown();
    }

    // Opens the file at the path (replacing the one open before).
    int32_t Open(const std::string& path, uint32_t options = 0)
    {
        // The new file stays in m_File even when InitializeRead fails, so a test can still ask a
        // refused file for its stated and present sizes.
        if (m_File != nullptr)
            m_File->Release();
        m_File = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
        ResourceImageGroup images;
        return m_File->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, options);
    }

    int32_t OpenBytes(const std::vector<uint8_t>& bytes, uint32_t options = 0)
    {
        // The counter gives each call a new name. The bytes are written before Open releases the
        // previous file, so reusing a name would overwrite a file that is still open.
        const std::string path = Path("file" + std::to_string(m_FileCounter++) + ".assets");
        WriteBytes(path, bytes);
        m_LastPath = path;
        return Open(path, options);
    }

    int32_t OpenWritten(const SerializedFileWriter& writer, uint32_t options = 0) { return OpenBytes(Bytes(writer), options); }

    static std::vector<uint8_t> Bytes(const SerializedFileWriter& writer)
    {
        dynamic_array<uint8_t> bytes;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void. After a failure the test goes on with whatever bytes were written.
        EXPECT_TRUE(writer.WriteToBytes(bytes));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Produces the stored object through the registry and reads it.
    template<typename T>
    T* Load(int64_t localID, bool* readThroughTree = nullptr)
    {
        // Null means that the identifier has no creation info or that its class could not be
        // produced. The cast to T at the end is unchecked, so the caller has to name the class the
        // file really yields for this identifier.
        const TypeRecord* type = nullptr;
        SerializedFile::ScriptReference script;
        MemoryLabel label;
        if (!m_File->GetObjectCreationInfo(localID, type, script, label))
            return nullptr;
        Object* object = Object::Produce(&T::s_TypeRecord, type, 0, label, CreationMode::Default);
        if (object == nullptr)
            return nullptr;
        // Stored in the list before reading, so the object is deleted in TearDown even if a later
        // assertion ends the test.
        m_Objects.push_back(object);
        TypeTree* stored = nullptr;
        bool throughTree = false;
        m_File->ReadObject(localID, 1, true, &stored, &throughTree, *object);
        if (readThroughTree != nullptr)
            *readThroughTree = throughTree;
        return static_cast<T*>(object);
    }

    // Hands ownership to the fixture and returns the same pointer, so it can wrap a call in place.
    // An object must be kept only once, and one returned by Load not at all, or TearDown would
    // delete it twice.
    template<typename T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

    SerializedFile* m_File = nullptr;
    std::vector<Object*> m_Objects;
    std::string m_LastPath;
    int m_FileCounter = 0;
};

// Without a layout change, objects are read directly even when the file holds trees. The same four
// seeds are used for every layout, so a failure in one of them points at the layout named in the
// trace.
TEST_F(SerializedFileTest, EveryLayoutRoundTripsDirectly)
{
    for (const FileLayout& layout : AllLayouts())
    {
        SCOPED_TRACE(Describe(layout));
        SerializationLogCapture log;
        SerializedFileWriter writer(SettingsFor(layout));
        std::vector<SampleObject*> sources;
        // The identifiers are out of order on purpose of the checks below: the highest, 9, is
        // neither first nor last, and each object is found by its identifier rather than by its
        // position.
        for (int64_t id : {5, 1, 9, 3})
        {
            SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
            source->Fill(int(id));
            writer.AddObject(id, *source);
            sources.push_back(source);
        }
        ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
        EXPECT_EQ(m_File->HasTypeTrees(), layout.typeTrees);
        EXPECT_EQ(m_File->GetEndianness(), layout.bigEndian ? 1 : 0);
        // The settings leave the platform alone, so 24 is the writer's default.
        EXPECT_EQ(m_File->GetTargetPlatform(), 24);
        EXPECT_EQ(m_File->GetObjectTable().size(), 4u);
        EXPECT_EQ(m_File->GetHighestLocalID(), 9);
        int index = 0;
        for (int64_t id : {5, 1, 9, 3})
        {
            // Starts as true, so the check for false also shows that Load got as far as storing
            // its answer.
            bool throughTree = true;
            SampleObject* back = Load<SampleObject>(id, &throughTree);
            ASSERT_NE(back, nullptr);
            EXPECT_FALSE(throughTree);
            // The identifiers are visited in the same order as when writing, so index steps
            // through sources in parallel.
            EXPECT_TRUE(back->SameFields(*sources[index++])) << id;
            EXPECT_TRUE(back->IsPersistent());
            // Reading a stored object must not call Reset; SampleObject counts those calls.
            EXPECT_EQ(back->resetCount, 0);
        }
        // Read after the loads: 0 stands for a type with a tree that matched and was read
        // directly, -1 for a type that has no tree to compare.
        EXPECT_EQ(m_File->GetTypeTable()[0].m_ReadMode, layout.typeTrees ? 0 : -1);
        // The streamed part is evaluated only when the expectation fails, so the first element is
        // not accessed while the list is empty.
        EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    }
}

// A formless object adds an entry to the object table but has no fields. The sample object sits
// between two of them, so a wrong offset or size for either neighbour would spoil its fields.
TEST_F(SerializedFileTest, ObjectsOfClassesWithoutAStoredFormKeepTheFileReadable)
{
    for (const FileLayout& layout : AllLayouts())
    {
        SCOPED_TRACE(Describe(layout));
        SerializationLogCapture log;
        SerializedFileWriter writer(SettingsFor(layout));
        SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
        source->Fill(4);
        writer.AddObject(1, *Keep(NewSerializationTestObject<FormlessObject>()));
        writer.AddObject(2, *source);
        writer.AddObject(3, *Keep(NewSerializationTestObject<FormlessObject>()));
        ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
        EXPECT_EQ(m_File->GetObjectTable().size(), 3u);
        EXPECT_EQ(m_File->GetTypeTable().size(), 2u) << "both formless objects share one type";
        EXPECT_NE(Load<FormlessObject>(1), nullptr);
        SampleObject* back = Load<SampleObject>(2);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->SameFields(*source));
        EXPECT_NE(Load<FormlessObject>(3), nullptr);
        EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    }
}

TEST_F(SerializedFileTest, ChangedLayoutsAreReadThroughTheStoredTree)
{
    // Registered before any file is opened. Without the rename the stored m_OldCount would have no
    // counterpart and m_Count would keep its default 0 instead of 12.
    RegisterRenamedSerializedField("LayoutObjectV2", "m_OldCount", "m_Count");
    for (uint32_t version : {9u, 14u, 15u, 17u})
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(Describe(FileLayout{version, bigEndian, true}));
            SerializationLogCapture log;
            LayoutObjectV1* old = Keep(NewSerializationTestObject<LayoutObjectV1>());
            old->m_Speed = 1.25f;
            old->m_Removed = "no longer read";
            old->m_OldCount = 12;
            // Does not fit the single byte of the new layout: converting keeps the low eight bits,
            // 300 - 256 = 44, which is what the test expects below.
            old->m_Level = 300;
            // Lengths from one to six give elements of different stored sizes, so the reader
            // cannot reach a later name by multiplying an element size.
            for (const char* name : {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"})
                old->m_Names.push_back(EngineString(name));
            old->m_Anchor = SamplePoint{3.5f, -1};
            for (int32_t id : {10, 20, 30})
                old->m_Ids.push_back(id);
            SerializedFileWriter writer(SettingsFor(FileLayout{version, bigEndian, true}));
            // Stores the data and tree of the old layout under the type of the new one. Loading
            // then produces a LayoutObjectV2 whose fields have to be looked up by name in a tree
            // that does not match its own.
            writer.AddObject(1, *old, &LayoutObjectV2::s_TypeRecord);
            ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);

            bool throughTree = false;
            LayoutObjectV2* read = Load<LayoutObjectV2>(1, &throughTree);
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(throughTree);
            EXPECT_EQ(read->m_Anchor.x, 3.5f);
            ASSERT_EQ(read->m_Ids.size(), 3u);
            EXPECT_EQ(read->m_Ids[2], 30);
            EXPECT_EQ(read->m_Count, 12);
            // The field is not in the stored tree, so it keeps the value from its initialiser.
            EXPECT_EQ(read->m_Added, -7);
            // 1.25 is exact as a float and as a double, so the widened value can be compared with
            // equality.
            EXPECT_EQ(read->m_Speed, 1.25);
            ASSERT_EQ(read->m_Names.size(), 6u);
            EXPECT_EQ(read->m_Names[4], "eeeee");
            EXPECT_EQ(read->m_Level, 44);
            EXPECT_EQ(m_File->GetTypeTable()[0].m_ReadMode, 1);
            EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
        }
    }
}

// Changes one header word at a time in a file that is otherwise sound. The words are big-endian:
// metadata size at 0, file size at 4, version at 8, data offset at 12, with the endianness byte at
// 16.
TEST_F(SerializedFileTest, OpenResultsForHeaderFaults)
{
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
    source->Fill(2);
    writer.AddObject(1, *source);
    const std::vector<uint8_t> good = Bytes(writer);
    // Takes the vector by value and returns the changed copy, so the sound bytes stay intact for
    // the next case. With the value 18, the four bytes become 0, 0, 0, 18.
    auto setWord = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        bytes[at] = uint8_t(value >> 24);
        bytes[at + 1] = uint8_t(value >> 16);
        bytes[at + 2] = uint8_t(value >> 8);
        bytes[at + 3] = uint8_t(value);
        return bytes;
    };
    const uint32_t fileSize = uint32_t(good.size());
    // cutShort: the header is sound but states more bytes than the file has.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t result;
        bool cutShort;
    };
    std::vector<uint8_t> extraByte = good;
    // Nineteen bytes are one too few for a header, so that case is invalid without counting as cut
    // short: no stated size can be read. The header alone is complete and states a larger size, so
    // it does count.
    const Case cases[] = {
        {"valid", good, kSerializedFileOpened, false},
        {"19 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 19), kSerializedFileInvalid, false},
        {"version 18", setWord(good, 8, 18), kSerializedFileNewerVersion, false},
        {"version 1", setWord(good, 8, 1), kSerializedFileInvalid, false},
        {"metadata size all ones", setWord(good, 0, 0xFFFFFFFF), kSerializedFileInvalid, false},
        {"file size 0", setWord(good, 4, 0), kSerializedFileInvalid, false},
        {"file size all ones", setWord(good, 4, 0xFFFFFFFF), kSerializedFileInvalid, false},
        {"file size past the bytes", setWord(good, 4, fileSize + 1), kSerializedFileInvalid, true},
        {"data offset past the file size", setWord(good, 12, fileSize + 4), kSerializedFileInvalid, false},
        {"metadata past the data offset", setWord(good, 0, fileSize), kSerializedFileInvalid, false},
        {"metadata one byte short", setWord(good, 0, ((good[0] << 24) | (good[1] << 16) | (good[2] << 8) | good[3]) - 1), kSerializedFileInvalid,
            false},
        {"endianness 2", [&] { std::vector<uint8_t> b = good; b[16] = 2; return b; }(), kSerializedFileInvalid, false},
        {"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1), kSerializedFileInvalid, true},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), kSerializedFileInvalid, true},
        {"the header alone", std::vector<uint8_t>(good.begin(), good.begin() + kSerializedFileHeaderSize), kSerializedFileInvalid, true},
    };
    for (const Case& c : cases)
    {
        SerializationLogCapture log;
        EXPECT_EQ(OpenBytes(c.bytes), c.result) << c.what;
        // The open result is the same for damaged and shortened files; this flag is what tells
        // them apart.
        EXPECT_EQ(m_File->EndsBeforeStatedSize(), c.cutShort) << c.what;
        if (c.cutShort)
        {
            // Only one case alters the stated size, to one more than the bytes present. The other
            // short cases keep the original size in the header and lose bytes from the end
            // instead.
            EXPECT_EQ(m_File->GetStatedSize(), c.what == std::string("file size past the bytes") ? fileSize + 1 : fileSize) << c.what;
            EXPECT_EQ(m_File->GetPresentSize(), c.what == std::string("file size past the bytes") ? fileSize : c.bytes.size()) << c.what;
        }
        // The reader itself says nothing: the stored-object manager reports the file.
        EXPECT_TRUE(log.Messages().empty()) << c.what;
    }
}

// Files of the old layouts (metadata at the end) and a file's range inside a larger
// one are cut short too when they end before the size their header states.
TEST_F(SerializedFileTest, FilesOfOldLayoutsAndRangesEndingEarlyAreCutShort)
{
    for (uint32_t version : {5u, 8u, 17u})
    {
        SerializedFileWriteSettings settings;
        settings.version = version;
        SerializedFileWriter writer(settings);
        SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
        source->Fill(3);
        writer.AddObject(1, *source);
        const std::vector<uint8_t> bytes = Bytes(writer);
        // Versions 5 and 8 lose the end of their metadata here, version 17 the end of its data,
        // yet all three have to report the size the header states.
        EXPECT_EQ(OpenBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 8)), kSerializedFileInvalid) << version;
        EXPECT_TRUE(m_File->EndsBeforeStatedSize()) << version;
        EXPECT_EQ(m_File->GetStatedSize(), bytes.size()) << version;

        // The same file at offset 16 of a larger one, read through a range that ends 8
        // bytes early, then through one that holds it whole.
        std::vector<uint8_t> outer(16, 0xEE);
        outer.insert(outer.end(), bytes.begin(), bytes.end());
        // These bytes follow the inner file, so the disk file is long enough in both runs. With
        // the early end it is the range alone that cuts the inner file short.
        outer.insert(outer.end(), 32, 0xEE);
        const std::string path = Path("outer" + std::to_string(version) + ".bin");
        WriteBytes(path, outer);
        for (const uint32_t end : {uint32_t(16 + bytes.size() - 8), uint32_t(16 + bytes.size())})
        {
            // Opens by hand, since Open has no parameters for a range. The old file is released
            // first and m_File set at once, so TearDown still has a single file to release.
            m_File->Release();
            m_File = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
            ResourceImageGroup images;
            const int32_t result = m_File->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, 0, 16, end);
            const bool whole = end == 16 + bytes.size();
            EXPECT_EQ(result, whole ? kSerializedFileOpened : kSerializedFileInvalid) << version << " " << end;
            EXPECT_EQ(m_File->EndsBeforeStatedSize(), !whole) << version << " " << end;
        }
    }
}

// The metadata size in the header also tells where the metadata starts, counted back from the end
// of the file. A size of zero leaves none, and a size larger than the file would start before its
// first byte.
TEST_F(SerializedFileTest, OldVersionsKeepTheirMetadataAtTheEnd)
{
    for (uint32_t version : {5u, 8u})
    {
        SerializedFileWriteSettings settings;
        settings.version = version;
        SerializedFileWriter writer(settings);
        SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
        source->Fill(4);
        writer.AddObject(7, *source);
        std::vector<uint8_t> bytes = Bytes(writer);
        ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened) << version;
        SampleObject* back = Load<SampleObject>(7);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->SameFields(*source));

        std::vector<uint8_t> noMetadata = bytes;
        noMetadata[0] = noMetadata[1] = noMetadata[2] = noMetadata[3] = 0;
        EXPECT_EQ(OpenBytes(noMetadata), kSerializedFileInvalid);
        std::vector<uint8_t> largeMetadata = bytes;
        // Only the top byte changes, which makes the size at least 0x7F000000, or 2130706432
        // bytes, far more than the file has.
        largeMetadata[0] = 0x7F;
        EXPECT_EQ(OpenBytes(largeMetadata), kSerializedFileInvalid);
    }
}

TEST_F(SerializedFileTest, MetadataWithABytePastItsEndIsInvalid)
{
    SerializedFileWriteSettings settings;
    settings.userInformation = "info";
    // The short metadata is followed by padding up to the aligned data offset, so a size larger by
    // one still ends before the data. The file is then refused for the byte left over, not for
    // overlapping the data.
    settings.dataAlignment = 4096;
    SerializedFileWriter writer(settings);
    std::vector<uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened);
    // One more byte in the metadata block, after the user information.
    const uint32_t metadataSize = (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]) + 1;
    // Two bytes are enough while the size stays below 65536. The upper one is rewritten as well
    // because of the carry: 0x00FF becomes 0x0100.
    bytes[3] = uint8_t(metadataSize);
    bytes[2] = uint8_t(metadataSize >> 8);
    EXPECT_EQ(OpenBytes(bytes), kSerializedFileInvalid);
}

// The files have no types at all. Version 15 refuses an empty type table and versions 16 and 17
// accept it, so the log shared by the three runs holds the message once.
TEST_F(SerializedFileTest, TypeCountRulesDependOnTheVersion)
{
    SerializationLogCapture log;
    for (uint32_t version : {15u, 16u, 17u})
    {
        SerializedFileWriteSettings settings;
        settings.version = version;
        SerializedFileWriter writer(settings);
        const int32_t expected = version <= 15 ? kSerializedFileInvalid : kSerializedFileOpened;
        EXPECT_EQ(OpenWritten(writer), expected) << version;
    }
    EXPECT_EQ(log.CountExact("Unable to load type information from this file."), 1);
}

TEST_F(SerializedFileTest, FilesWithoutTreesMustComeFromThisEngineVersion)
{
    struct Case
    {
        const char* engineVersion;
        uint32_t options;
        int32_t result;
    };
    // The engine version is compared only for files without trees. A different version passes when
    // the text goes on with a line break and 2, but not with 3, and the built-in option skips the
    // comparison altogether.
    const Case cases[] = {
        {"1.8.3k2", 0, kSerializedFileOpened},
        {"1.8.4f1", 0, kSerializedFileInvalid},
        {"1.8.4f1\n2", 0, kSerializedFileOpened},
        {"1.8.4f1\n3", 0, kSerializedFileInvalid},
        {"1.8.4f1", kBuiltinResourceFile, kSerializedFileOpened},
    };
    for (const Case& c : cases)
    {
        SerializationLogCapture log;
        SerializedFileWriteSettings settings;
        settings.typeTrees = false;
        settings.engineVersion = c.engineVersion;
        SerializedFileWriter writer(settings);
        SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
        writer.AddObject(1, *source);
        EXPECT_EQ(OpenWritten(writer, c.options), c.result) << c.engineVersion;
        const std::string message = "Invalid serialized file version. File: \"" + m_LastPath +
                                    "\". Expected version: 1.8.3k2. Actual version: " + c.engineVersion + ".";
        EXPECT_EQ(log.CountExact(message), c.result == kSerializedFileOpened ? 0 : 1) << c.engineVersion;
    }
    // A built-in resource file gives every object all six low hide flags.
    ASSERT_EQ(m_File->GetOptions() & kBuiltinResourceFile, uint32_t(kBuiltinResourceFile));
    // Uses the file left open by the last case, so the case with the built-in option has to stay
    // at the end of the table. The expected value is 0b111111 = 63.
    SampleObject* back = Load<SampleObject>(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetHideFlags(), 63u);
}

TEST_F(SerializedFileTest, ForeignBuildTargetIsRefused)
{
    for (int32_t platform : {2, 3, 4, 5, 17, 19, 21, 24, 25, 27, 1, 13, 28})
    {
        SerializationLogCapture log;
        SerializedFileWriteSettings settings;
        settings.targetPlatform = platform;
        SerializedFileWriter writer(settings);
        // The expectation comes from the engine's own predicate. The test thus checks that loading
        // and message agree with it for each number, not which numbers it accepts.
        const bool accepted = IsAcceptedTargetPlatform(platform);
        EXPECT_EQ(OpenWritten(writer), accepted ? kSerializedFileOpened : kSerializedFileInvalid) << platform;
        char message[512];
        snprintf(message, sizeof(message), kBuildTargetMessage, platform);
        EXPECT_EQ(log.CountExact(message), accepted ? 0 : 1) << platform;
    }
}

// Objects whose class reads a different number of bytes than were stored.
TEST_F(SerializedFileTest, SizeMismatchesAreReportedByClass)
{
    struct Case
    {
        int32_t classID;
        std::string message;
    };
    // The class id of the type entry alone chooses the wording: a registered class is named, -1
    // has no id to show, an unregistered id is printed, and 114 gets the text for scripts.
    const Case cases[] = {
        {SingleIntObject::kClassID, "Mismatched serialization in the builtin class 'SingleIntObject'. (Read 4 bytes but expected 8 bytes)"},
        {-1, "Mismatched serialization in an unknown class. (Read 4 bytes but expected 8 bytes)"},
        {987001, "Mismatched serialization in the unknown class with type id '987001'. (Read 4 bytes but expected 8 bytes)"},
        {114, "A script behaviour (script unknown or not yet loaded) has a different serialization layout when loading. (Read 4 bytes but "
              "expected 8 bytes)\nDid you #ifdef QUARN_EDITOR a section of your serialized properties in any of your scripts?"},
    };
    for (const Case& c : cases)
    {
        SerializationLogCapture log;
        SerializedFileWriteSettings settings;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        SingleIntObject* source = Keep(NewSerializationTestObject<SingleIntObject>());
        source->m_Value = 41;
        source->m_WriteExtra = true;
        dynamic_array<uint8_t> data;
        // One int and the extra int make 8 bytes. They are written apart from the type, so the
        // same data can be stored under class ids that have nothing to do with SingleIntObject.
        SerializedFileWriter::WriteObjectData(*source, false, data);
        ASSERT_EQ(data.size(), 8u);
        writer.AddObjectData(3, writer.AddType(c.classID, nullptr), data.data(), data.size());
        ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened) << c.classID;
        SingleIntObject* back = Keep(NewSerializationTestObject<SingleIntObject>());
        // Reads into an object made here instead of using Load, because not all of these class ids
        // can be produced. The int is still read correctly; only the count of consumed bytes
        // differs.
        m_File->ReadObject(3, 1, true, nullptr, nullptr, *back);
        EXPECT_EQ(back->m_Value, 41);
        EXPECT_EQ(log.CountExact(c.message), 1) << c.classID;
        EXPECT_EQ(log.Messages().size(), 1u);
    }

    // Read through a stored tree, consuming fewer bytes is not reported.
    SerializationLogCapture log;
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    SampleObject* sample = Keep(NewSerializationTestObject<SampleObject>());
    sample->Fill(3);
    // Stored with the tree of SampleObject but typed as SingleIntObject. The tree has no m_Value,
    // so the reader takes nothing from the many fields stored, and the log stays empty.
    writer.AddObject(2, *sample, &SingleIntObject::s_TypeRecord);
    ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
    bool throughTree = false;
    SingleIntObject* fewer = Load<SingleIntObject>(2, &throughTree);
    ASSERT_NE(fewer, nullptr);
    EXPECT_TRUE(throughTree);
    EXPECT_TRUE(log.Messages().empty());

    // An identifier not in the table changes nothing.
    SingleIntObject* untouched = Keep(NewSerializationTestObject<SingleIntObject>());
    untouched->m_Value = 5;
    // True beforehand, so the check for false proves that ReadObject writes the flag even when it
    // finds no object.
    bool readThrough = true;
    m_File->ReadObject(77, 1, true, nullptr, &readThrough, *untouched);
    EXPECT_EQ(untouched->m_Value, 5);
    EXPECT_FALSE(readThrough);
    EXPECT_FALSE(untouched->IsPersistent());
    EXPECT_TRUE(log.Messages().empty());
}

// Inside an object's data, counts beyond the bytes left read as past the end.
TEST_F(SerializedFileTest, CorruptCountsInsideObjectsAreBoundedAndReported)
{
    // Reads the header's data offset, which is big-endian whatever the order of the body. The file
    // holds one object, so its data starts right there.
    auto dataOffsetOf = [](const std::vector<uint8_t>& bytes) {
        return size_t(bytes[12]) << 24 | size_t(bytes[13]) << 16 | size_t(bytes[14]) << 8 | bytes[15];
    };
    {
        // Read directly: m_Values' count follows m_Int, m_Float, m_Flag (aligned) and
        // m_Name ("object 1").
        SerializationLogCapture log;
        SerializedFileWriteSettings settings;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
        source->Fill(1);
        writer.AddObject(1, *source);
        std::vector<uint8_t> bytes = Bytes(writer);
        // m_Int and m_Float take 8 bytes and the aligned flag 4, which makes 12; then come the
        // 4-byte length of m_Name and its 8 characters. The count is at 24 and is 2 for seed 1.
        const size_t countAt = dataOffsetOf(bytes) + 12 + 4 + 8;
        ASSERT_EQ(bytes[countAt], 2u);
        // The count becomes 0x40000002. Times four bytes that is 0x100000008, whose low 32 bits
        // are 8, exactly the size of the two real elements, so a product kept in 32 bits would
        // look valid.
        bytes[countAt + 3] = 0x40;
        ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened);
        SampleObject* back = Load<SampleObject>(1);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->m_Values.empty());
        EXPECT_TRUE(back->m_Tags.empty());
        EXPECT_EQ(back->m_Large, 0);
        // 24 bytes before the count and the 4 of the count itself make 28; nothing after it is
        // counted as read.
        EXPECT_EQ(log.Count("Mismatched serialization in the builtin class 'SampleObject'. (Read 28 bytes but expected"), 1);
        EXPECT_EQ(log.CountExact(OutOfBoundsMessage(m_LastPath)), 1);
    }
    {
        // Read through the stored tree: m_Names' count follows m_Speed, an empty
        // m_Removed, m_OldCount and m_Level.
        SerializationLogCapture log;
        SerializedFileWriter writer(SerializedFileWriteSettings{});
        LayoutObjectV1* old = Keep(NewSerializationTestObject<LayoutObjectV1>());
        old->m_Names.push_back(EngineString("only"));
        old->m_Ids.push_back(5);
        writer.AddObject(1, *old, &LayoutObjectV2::s_TypeRecord);
        std::vector<uint8_t> bytes = Bytes(writer);
        // m_Speed, the zero length of m_Removed, m_OldCount and m_Level take four bytes each,
        // which puts the count of m_Names at 16.
        const size_t countAt = dataOffsetOf(bytes) + 16;
        ASSERT_EQ(bytes[countAt], 1u);
        // The third byte of a little-endian count: 1 becomes 0x100001, or 1048577 names. m_Anchor
        // and m_Ids are stored behind them, so finding either means stepping over names that are
        // not there.
        bytes[countAt + 2] = 0x10;
        ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened);
        LayoutObjectV2* back = Load<LayoutObjectV2>(1);
        ASSERT_NE(back, nullptr);
        // Every stored field after the corrupt count lies past the object's range.
        EXPECT_TRUE(back->m_Names.empty());
        EXPECT_TRUE(back->m_Ids.empty());
        EXPECT_EQ(log.Count("Mismatched serialization in the builtin class 'LayoutObjectV2'."), 1);
        // One skip past the range and the file: reported once per violated test.
        EXPECT_GE(log.CountExact(OutOfBoundsMessage(m_LastPath)), 1);
    }
}

// Objects stored under a retired class id come back with the id of its successor: 243 as 273 and
// 1012 as 319. The fourth object has a current class and shows that others are left alone.
TEST_F(SerializedFileTest, RetiredClassesGetTheirCurrentClassAndOwnTypeEntry)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    SerializedFileWriter writer(settings);
    SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
    writer.AddObject(1, *source, FindOrCreateTypeByClassID(243));
    writer.AddObject(2, *source, FindOrCreateTypeByClassID(243));
    writer.AddObject(3, *source, FindOrCreateTypeByClassID(1012));
    writer.AddObject(4, *source);
    ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
    const SerializedFile::ObjectEntry* objects = m_File->GetObjectTable().data();
    EXPECT_EQ(m_File->GetObjectClassIfPresent(1)->persistentTypeID, 273);
    EXPECT_EQ(m_File->GetObjectClassIfPresent(3)->persistentTypeID, 319);
    EXPECT_EQ(m_File->GetObjectClassIfPresent(4), &SampleObject::s_TypeRecord);
    // Both objects have the same stored class, yet each gets a type entry of its own when it is
    // upgraded.
    EXPECT_NE(objects[0].typeIndex, objects[1].typeIndex);
    // The writer stored three types, at indices 0 to 2, so an entry added while loading has index
    // 3 or more.
    EXPECT_GE(objects[0].typeIndex, 3);
    // The upgraded entries keep the stored tree (the writer stores type hashes).
    EXPECT_NE(m_File->GetTypeTable()[objects[0].typeIndex].m_StoredTree, nullptr);
    EXPECT_TRUE(IsRetiredClassID(FindOrCreateTypeByClassID(1046)));
    EXPECT_FALSE(IsRetiredClassID(&SampleObject::s_TypeRecord));
    EXPECT_FALSE(IsRetiredClassID(nullptr));
    // The upgraded entries are producible once their current classes are registered
    // with a factory: class 243's AudioMixerGroup (the audio module) and class 1012's
    // avatar mask, 319 (the animation module).
    dynamic_array<int64_t> producible;
    m_File->CollectProducibleObjectIDs(producible);
    // Built from the factories that are registered in this binary, so the test holds with and
    // without the modules that supply them. The order follows the object table.
    std::vector<int64_t> expected;
    if (m_File->GetObjectClassIfPresent(1)->factory != nullptr)
        expected.insert(expected.end(), {1, 2});
    if (m_File->GetObjectClassIfPresent(3)->factory != nullptr)
        expected.push_back(3);
    expected.push_back(4);
    EXPECT_EQ(expected, std::vector<int64_t>(producible.begin(), producible.end()));
}

// A script component whose script is object 12000 of the built-in resources turns into class 218.
// The resources are recognised by path or, under another path, by GUID; 12001 in the same external
// stays an ordinary script component.
TEST_F(SerializedFileTest, BuiltinTerrainScriptBecomesTheTerrainClass)
{
    for (bool byPath : {true, false})
    {
        SerializedFileWriteSettings settings;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        const uint32_t builtinGUID[4] = {0, 0, 14, 0};
        writer.AddExternal(byPath ? "library/quarn default resources" : "elsewhere", byPath ? nullptr : builtinGUID);
        // File index 1 names the first external, so the external is added before its scripts.
        const int16_t script = int16_t(writer.AddScriptType(1, 12000));
        const int16_t other = int16_t(writer.AddScriptType(1, 12001));
        const int32_t terrainType = writer.AddType(114, nullptr, script);
        const int32_t scriptType = writer.AddType(114, nullptr, other);
        const uint8_t data[4] = {};
        writer.AddObjectData(1, terrainType, data, 4);
        writer.AddObjectData(2, scriptType, data, 4);
        ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
        EXPECT_EQ(m_File->GetObjectClassIfPresent(1)->persistentTypeID, 218);
        EXPECT_EQ(m_File->GetObjectClassIfPresent(2)->persistentTypeID, 114);
        const TypeRecord* type = nullptr;
        SerializedFile::ScriptReference reference;
        MemoryLabel label;
        ASSERT_TRUE(m_File->GetObjectCreationInfo(2, type, reference, label));
        // The object that was not converted still hands out its script reference, made of file
        // index and identifier, together with its class.
        EXPECT_EQ(reference.fileIndex, 1);
        EXPECT_EQ(reference.localID, 12001);
        EXPECT_EQ(label, kMemSerialization);
        ASSERT_EQ(m_File->GetExternalCount(), 1u);
        // The path case was written without a GUID and has to stay that way: recognising the path
        // must not fill one in.
        EXPECT_EQ(m_File->GetExternal(0).guid[2], byPath ? 0u : 14u);
    }
}

TEST_F(SerializedFileTest, DifferingStrippedFlagsWithinOneTypeAreInvalid)
{
    SerializationLogCapture log;
    SerializedFileWriteSettings settings;
    settings.version = 16;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    const int32_t plain = writer.AddType(SingleIntObject::kClassID, nullptr);
    const uint8_t data[4] = {};
    writer.AddObjectData(1, plain, data, 4);
    writer.AddObjectData(2, plain, data, 4);
    std::vector<uint8_t> bytes = Bytes(writer);
    // The stripped flag is the last byte of the second object entry.
    const uint32_t metadataSize = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // Counted back from the end of the metadata: 1 byte for the empty user information, 4 for the
    // external count, 4 for the script count, then the flag itself.
    const size_t strippedAt = 20 + metadataSize - 1 - 4 - 4 - 1;
    ASSERT_EQ(bytes[strippedAt], 0);
    // Both objects use the same type, but now one is flagged and the other is not, so no single
    // flag can describe the type.
    bytes[strippedAt] = 1;
    EXPECT_EQ(OpenBytes(bytes), kSerializedFileInvalid);
    EXPECT_EQ(log.CountExact("Invalid serialized file. File: \"" + m_LastPath + "\""), 1);
}

// Indices, counts and offsets of the metadata are bounded by the tables and bytes.
TEST_F(SerializedFileTest, OutOfRangeIndicesAndCountsMakeTheFileInvalid)
{
    struct Case
    {
        const char* what;
        void (*build)(SerializedFileWriter&);
        uint32_t version;
    };
    // Each builder names one index that its tables do not have: the files hold no script types in
    // the first two cases and no externals in the last two. Lambdas without captures convert to
    // the plain function pointer in Case.
    const Case cases[] = {
        {"type script index past the script types", [](SerializedFileWriter& w) { w.AddType(SingleIntObject::kClassID, nullptr, 3); }, 17},
        {"object script index past the script types",
            [](SerializedFileWriter& w) {
                const uint8_t data[4] = {};
                w.AddObjectData(1, w.AddType(SingleIntObject::kClassID, nullptr, 2), data, 4);
            },
            15},
        {"script file index past the externals", [](SerializedFileWriter& w) { w.AddScriptType(2, 5); }, 17},
        {"negative script file index", [](SerializedFileWriter& w) { w.AddScriptType(-1, 5); }, 17},
    };
    for (const Case& c : cases)
    {
        SerializedFileWriteSettings settings;
        settings.version = c.version;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        c.build(writer);
        EXPECT_EQ(OpenWritten(writer), kSerializedFileInvalid) << c.what;
    }

    // A version 16 object naming a type index past the type table.
    SerializedFileWriteSettings settings;
    settings.version = 16;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    const uint8_t data[4] = {};
    writer.AddObjectData(1, writer.AddType(SingleIntObject::kClassID, nullptr), data, 4);
    std::vector<uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened);
    const uint32_t metadataSize = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // User information, external count, script count, tail of the entry, type.
    const size_t typeAt = 20 + metadataSize - 1 - 4 - 4 - 3 - 4;
    ASSERT_EQ(bytes[typeAt], 0);
    // The type table has a single entry, so index 1 is the first one out of range. The unchanged
    // bytes were opened above, which leaves this byte as the only cause of the refusal.
    bytes[typeAt] = 1;
    EXPECT_EQ(OpenBytes(bytes), kSerializedFileInvalid);

    // Counts far beyond the bytes: no allocation, just an invalid file.
    std::vector<uint8_t> counts = Bytes(SerializedFileWriter(SerializedFileWriteSettings{}));
    // Header 20, version text with its terminator, platform 4 and tree flag 1. With the seven
    // characters of 1.8.3k2 the type count is at 20 + 8 + 4 + 1 = 33.
    const size_t typeCountAt = 20 + strlen(kSerializedFileEngineVersion) + 1 + 4 + 1;
    ASSERT_EQ(counts[typeCountAt], 0);
    // The top byte of a little-endian count: 0 becomes 0x7F000000, more than two billion types in
    // a file with none.
    counts[typeCountAt + 3] = 0x7F;
    EXPECT_EQ(OpenBytes(counts), kSerializedFileInvalid);
}

TEST_F(SerializedFileTest, ObjectRangesMustLieInsideTheFile)
{
    SerializedFileWriteSettings settings;
    settings.version = 17;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    const uint8_t data[8] = {};
    writer.AddObjectData(1, writer.AddType(SingleIntObject::kClassID, nullptr), data, 8);
    const std::vector<uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened);
    const uint32_t metadataSize = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // The entry: local id (8), byte start (4), byte size (4), type (4); then 4 + 4 + 1.
    const size_t sizeAt = 20 + metadataSize - 1 - 4 - 4 - 4 - 4;
    // 9 is one byte more than the object has. 0xFFFFFFF8 tests the arithmetic: added to the data
    // offset in 32 bits it would wrap to 8 below that offset and seem to lie inside the file.
    for (uint32_t size : {9u, 0xFFFFFFF8u})
    {
        std::vector<uint8_t> broken = bytes;
        // Copied in host byte order, which suits these files on a little-endian machine, as their
        // metadata is little-endian by default.
        memcpy(&broken[sizeAt], &size, 4);
        EXPECT_EQ(OpenBytes(broken), kSerializedFileInvalid) << size;
    }
    std::vector<uint8_t> start = bytes;
    // The same wrap for the start, whose word comes directly before the size: the data offset plus
    // 0xFFFFFFF0 is 16 below the offset in 32 bits, although the real sum lies past the file.
    const uint32_t farStart = 0xFFFFFFF0u;
    memcpy(&start[sizeAt - 4], &farStart, 4);
    EXPECT_EQ(OpenBytes(start), kSerializedFileInvalid);
}

// Covers both limits on trees stored node by node, the number of children and the depth, each with
// the last accepted value and the first refused one. Both refusals give the same header message.
TEST_F(SerializedFileTest, PerNodeTreesAllowFiveThousandChildren)
{
    for (uint32_t children : {5000u, 5001u})
    {
        SerializationLogCapture log;
        TypeTree tree;
        tree.SetName(tree.Root(), CommonString::Base());
        tree.SetTypeName(tree.Root(), "Wide");
        for (uint32_t i = 0; i < children; ++i)
        {
            TypeTreeIterator child = tree.AddChild(tree.Root());
            tree.SetName(child, CommonString::Data());
            tree.SetTypeName(child, CommonString::UInt8());
            child->m_ByteSize = 1;
        }
        SerializedFileWriteSettings settings;
        settings.version = 9;
        SerializedFileWriter writer(settings);
        writer.AddType(SingleIntObject::kClassID, &tree);
        const int32_t expected = children == 5000 ? kSerializedFileOpened : kSerializedFileInvalid;
        EXPECT_EQ(OpenWritten(writer), expected) << children;
        EXPECT_EQ(log.CountExact("Fatal error while reading file. Header is invalid!"), children == 5000 ? 0 : 1);
    }

    // Nesting: 50 levels read, 51 do not.
    for (int levels : {50, 51})
    {
        SerializationLogCapture log;
        TypeTree deep;
        TypeTreeIterator node = deep.Root();
        deep.SetName(node, CommonString::Base());
        deep.SetTypeName(node, "Deep");
        // The root is level one, so the loop adds levels - 1 nodes: 49 for the tree that opens and
        // 50 for the one that does not.
        for (int level = 1; level < levels; ++level)
        {
            node = deep.AddChild(node);
            deep.SetName(node, CommonString::Data());
            deep.SetTypeName(node, "Deep");
        }
        SerializedFileWriteSettings settings;
        settings.version = 11;
        SerializedFileWriter writer(settings);
        writer.AddType(SingleIntObject::kClassID, &deep);
        EXPECT_EQ(OpenWritten(writer), levels == 50 ? kSerializedFileOpened : kSerializedFileInvalid) << levels;
        EXPECT_EQ(log.CountExact("Fatal error while reading file. Header is invalid!"), levels == 50 ? 0 : 1);
    }
}

TEST_F(SerializedFileTest, BrokenBlobTreesMakeTheFileInvalid)
{
    TypeTree tree;
    tree.SetName(tree.Root(), CommonString::Base());
    tree.SetTypeName(tree.Root(), "Broken");
    // The writer stores the node as it is, so the bad offset reaches the reader. The string buffer
    // holds little more than the one type name, which is far shorter than 400 bytes.
    tree.m_Nodes[0].m_TypeNameOffset = 400; // past its buffer
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    writer.AddType(SingleIntObject::kClassID, &tree);
    EXPECT_EQ(OpenWritten(writer), kSerializedFileInvalid);
}

// A stored tree whose names all come from the common string table has an empty
// string buffer, which the format allows: the file opens and its object reads.
TEST_F(SerializedFileTest, TreesWithOnlyCommonNamesOpen)
{
    TypeTree tree;
    tree.SetName(tree.Root(), CommonString::Base());
    tree.SetTypeName(tree.Root(), FindCommonString(GetCommonStringTable(), "GameObject"));
    TypeTreeIterator field = tree.AddChild(tree.Root());
    tree.SetName(field, FindCommonString(GetCommonStringTable(), "m_Index"));
    tree.SetTypeName(field, FindCommonString(GetCommonStringTable(), "int"));
    field->m_ByteSize = 4;
    tree.Root()->m_ByteSize = 4;
    // A precondition of the test: a name missing from the common table would be put in the tree's
    // own buffer, and the case of an empty buffer would go untested.
    ASSERT_TRUE(tree.m_StringBuffer.empty());
    for (bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        const int32_t data = 5;
        // The int is stored in host order for both files and its value is not checked. What
        // matters is that the object reads through the tree, as its field m_Value is not the
        // stored m_Index.
        writer.AddObjectData(1, writer.AddType(SingleIntObject::kClassID, &tree), &data, 4);
        ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened) << bigEndian;
        ASSERT_EQ(1u, m_File->GetTypeTable().size());
        const TypeTree* stored = m_File->GetTypeTable()[0].m_StoredTree;
        ASSERT_NE(nullptr, stored);
        EXPECT_TRUE(stored->m_StringBuffer.empty());
        EXPECT_STREQ("m_Index", stored->Root().FirstChild().GetName());
        bool throughTree = false;
        SingleIntObject* object = Load<SingleIntObject>(1, &throughTree);
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(throughTree);
    }
}

TEST_F(SerializedFileTest, ScriptReferencesOfOldFilesComeFromTheObjectData)
{
    // A version 9 script component whose m_Script follows one int.
    struct ScriptData
    {
        int32_t enabled;
        int32_t fileID;
        int32_t pathID;
    };
    TypeTree tree;
    tree.SetName(tree.Root(), CommonString::Base());
    tree.SetTypeName(tree.Root(), "MonoBehaviour");
    TypeTreeIterator enabled = tree.AddChild(tree.Root());
    tree.SetName(enabled, "m_Enabled");
    tree.SetTypeName(enabled, CommonString::Int());
    enabled->m_ByteSize = 4;
    TypeTreeIterator script = tree.AddChild(tree.Root());
    tree.SetName(script, "m_Script");
    tree.SetTypeName(script, "PPtr<MonoScript>");
    // Two 32-bit ints, fileID and pathID. The field before it has a fixed size of 4, so the
    // reference can be found at offset 4 of every object.
    script->m_ByteSize = 8;
    for (bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.version = 9;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        const int32_t type = writer.AddType(114, &tree);
        writer.AddExternal("scripts.assets");
        for (int64_t id = 1; id <= 3; ++id)
        {
            // Objects 1 and 2 name script 400 and object 3 names 500. Equal references are merged,
            // so the file ends up with two, and the second one is 500.
            ScriptData data{1, 1, int32_t(id == 3 ? 500 : 400)};
            // AddObjectData takes raw bytes, so the ints are swapped here to match the byte order
            // that the settings promise.
            if (bigEndian)
            {
                SwapEndianBytes(data.enabled);
                SwapEndianBytes(data.fileID);
                SwapEndianBytes(data.pathID);
            }
            writer.AddObjectData(id, type, &data, sizeof(data));
        }
        ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
        ASSERT_EQ(m_File->GetScriptReferences().size(), 2u);
        EXPECT_EQ(m_File->GetScriptReferences()[1].localID, 500);
        const TypeRecord* classRecord = nullptr;
        SerializedFile::ScriptReference reference;
        MemoryLabel label;
        ASSERT_TRUE(m_File->GetObjectCreationInfo(3, classRecord, reference, label));
        EXPECT_EQ(reference.fileIndex, 1);
        EXPECT_EQ(reference.localID, 500);
    }
}

// An old script component whose script reference cannot be found in its data makes
// the file invalid with one "Script extraction failure".
TEST_F(SerializedFileTest, ScriptReferencesThatCannotBeFoundAreReported)
{
    struct Case
    {
        const char* name;
        bool withScriptField;
        bool variableFieldFirst;
        size_t dataSize;
    };
    // Why each reference is out of reach: the tree lacks the field; a size of -1 before it hides
    // its offset; 4 bytes cannot hold the 8 of a reference; and with 8 bytes a reference at offset
    // 4 would end at 12.
    const Case cases[] = {
        {"no m_Script field", false, false, 12},
        {"a field of variable size before it", true, true, 12},
        {"data shorter than a reference", true, false, 4},
        {"reference past the object's data", true, false, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TypeTree tree;
        tree.SetName(tree.Root(), CommonString::Base());
        tree.SetTypeName(tree.Root(), "MonoBehaviour");
        TypeTreeIterator first = tree.AddChild(tree.Root());
        tree.SetName(first, "m_Enabled");
        tree.SetTypeName(first, CommonString::Int());
        first->m_ByteSize = c.variableFieldFirst ? -1 : 4;
        if (c.withScriptField)
        {
            TypeTreeIterator script = tree.AddChild(tree.Root());
            tree.SetName(script, "m_Script");
            tree.SetTypeName(script, "PPtr<MonoScript>");
            script->m_ByteSize = 8;
        }
        SerializedFileWriteSettings settings;
        settings.version = 9;
        SerializedFileWriter writer(settings);
        const int32_t type = writer.AddType(114, &tree);
        const int32_t data[3] = {1, 1, 400};
        writer.AddObjectData(1, type, data, c.dataSize);
        // Created after the file has been built, so only messages from opening it are counted.
        SerializationLogCapture log;
        EXPECT_NE(OpenWritten(writer), kSerializedFileOpened);
        EXPECT_EQ(log.CountExact("Script extraction failure"), 1);
    }
}

TEST_F(SerializedFileTest, FilesBeyondFourGigabytesAreRefused)
{
    // 0xFFFFFFFF is the largest size allowed and 0x100000000 the first one refused. Both print as
    // 4.00 GB, so the byte counts in the message are what tell them apart.
    for (uint64_t size : {0xFFFFFFFFull, 0x100000000ull})
    {
        SerializationLogCapture log;
        const std::string path = Path("huge" + std::to_string(size));
        const int descriptor = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        // Extends the file without writing data, which on most file systems takes almost no disk
        // space. The contents read as zeros, so the smaller file need not open; it just must not
        // be called too large.
        ASSERT_EQ(ftruncate(descriptor, off_t(size)), 0);
        close(descriptor);
        const int32_t result = Open(path);
        if (size == 0xFFFFFFFFull)
            EXPECT_NE(result, kSerializedFileTooLarge);
        else
        {
            EXPECT_EQ(result, kSerializedFileTooLarge);
            const std::string message = "Serialized file size of 4.00 GB (4294967296 bytes) exceeds maximum. File name: " + path +
                                        ".  Serialized files over 4.00 GB (4294967295 bytes) cannot be loaded by the player.  Some likely ways to "
                                        "reduce this are utilizing asset bundles, re-balancing asset locations, or limiting their serialized size "
                                        "e.g. limiting the maximum texture sizes.";
            EXPECT_EQ(log.CountExact(message), 1);
        }
        m_File->Release();
        // Cleared after the release, or the next Open or TearDown would release the same file
        // again.
        m_File = nullptr;
        unlink(path.c_str());
    }
}

// Adding a type returns the index of a matching entry if there is one and appends otherwise. The
// calls build on each other: the expected indices depend on the entries made before.
TEST_F(SerializedFileTest, AddTypeEntryReusesMatchingEntries)
{
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
    writer.AddObject(1, *source);
    ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
    EXPECT_EQ(m_File->AddTypeEntry(&SampleObject::s_TypeRecord, false, -1, -1), 0);
    const int32_t added = m_File->AddTypeEntry(&SingleIntObject::s_TypeRecord, false, -1, 0);
    EXPECT_EQ(added, 1);
    // The file was written with trees, so an entry added for a running class gets a tree as well.
    EXPECT_NE(m_File->GetTypeTable()[1].m_StoredTree, nullptr);
    EXPECT_EQ(m_File->AddTypeEntry(&SingleIntObject::s_TypeRecord, false, -1, -1), 1);
    // The second argument is part of the match and the last one is not: 0 and -1 both led to entry
    // 1, while true in second place gives a new entry.
    EXPECT_EQ(m_File->AddTypeEntry(&SingleIntObject::s_TypeRecord, true, -1, -1), 2);
    SerializedFile::ExternalFileReference external;
    external.pathName = "other.assets";
    m_File->AppendExternal(external);
    EXPECT_EQ(m_File->GetExternalCount(), 1u);
    EXPECT_EQ(m_File->GetExternal(0).pathName, "other.assets");
}
}

namespace
{
TEST_F(SerializedFileTest, ObjectEntriesOfVersion14AndLaterAreAlignedToFour)
{
    SerializedFileWriteSettings settings;
    settings.version = 14;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    const uint8_t data[4] = {1, 2, 3, 4};
    writer.AddObjectData(0x0102030405060708, writer.AddType(SingleIntObject::kClassID, nullptr), data, 4);
    const std::vector<uint8_t> bytes = Bytes(writer);
    // Version text (8), platform (4), tree flag (1), type count (4), one type entry
    // (class id and type hash, 20): the object count ends at metadata offset 41, so
    // the first entry begins at 44.
    const size_t metadata = 20;
    int32_t objectCount;
    memcpy(&objectCount, &bytes[metadata + 37], 4);
    // The count occupies offsets 37 to 40, as 8 + 4 + 1 + 4 + 20 = 37. Three zero bytes then lead
    // up to the entry at 44.
    EXPECT_EQ(objectCount, 1);
    EXPECT_EQ(bytes[metadata + 41], 0);
    EXPECT_EQ(bytes[metadata + 43], 0);
    int64_t localID;
    memcpy(&localID, &bytes[metadata + 44], 8);
    EXPECT_EQ(localID, 0x0102030405060708);
    ASSERT_EQ(OpenBytes(bytes), kSerializedFileOpened);
    // The identifier uses all eight bytes, each with a different value, so a truncated or
    // misaligned read would not find it.
    EXPECT_TRUE(m_File->HasObject(0x0102030405060708));
}

TEST_F(SerializedFileTest, FilesInsideLargerFilesOpenAtTheirOffset)
{
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
    source->Fill(6);
    writer.AddObject(2, *source);
    const std::vector<uint8_t> file = Bytes(writer);
    std::vector<uint8_t> container(64, 0xCC);
    container.insert(container.end(), file.begin(), file.end());
    container.resize(container.size() + 32, 0xDD);
    const std::string path = Path("container.bin");
    WriteBytes(path, container);
    // Assigned directly, since no file has been opened in this test yet and there is none to
    // release.
    m_File = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    // The range runs from 64 to 64 plus the file's size. Offsets inside the file count from its
    // own start, so a reader that ignored the base would meet the filler bytes instead of a
    // header.
    ASSERT_EQ(m_File->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, 0, 64, uint32_t(64 + file.size())),
        kSerializedFileOpened);
    SampleObject* back = Load<SampleObject>(2);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->SameFields(*source));

    // An end before the serialized file's own size is invalid.
    SerializedFile* cut = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    EXPECT_EQ(cut->InitializeRead(path.c_str(), images, FileCacheReader::kSerializedFileBlockSize, false, 0, 64, uint32_t(64 + file.size() - 1)),
        kSerializedFileInvalid);
    cut->Release();
}

TEST_F(SerializedFileTest, RenamesRegisteredForDerivedClassesReachEachClass)
{
    RegisterRenamedSerializedFieldForDerivedClasses("SampleObject", "m_Old", "m_Int");
    // The named class itself receives the rename too, not only classes derived from it. For a name
    // that is not registered there is no class to attach a rename to, so nothing is stored.
    EXPECT_NE(FindRenamedSerializedFields(GetRenamedSerializedFields(), "SampleObject", "m_Int"), nullptr);
    RegisterRenamedSerializedFieldForDerivedClasses("NoSuchClass", "m_Old", "m_New");
    EXPECT_EQ(FindRenamedSerializedFields(GetRenamedSerializedFields(), "NoSuchClass", "m_New"), nullptr);
}

// Two readers work on one cached file: the outer one stops at m_Point, and the inner one starts
// from that field as if it were a root of its own. Afterwards the outer reader has to be able to
// close its fields normally.
TEST_F(SerializedFileTest, ASecondReaderReadsTheCurrentField)
{
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    SampleObject* source = Keep(NewSerializationTestObject<SampleObject>());
    source->Fill(2);
    writer.AddObject(1, *source);
    ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
    // References into the tables of m_File, so the file must stay open and its tables unchanged
    // while they are used.
    const SerializedFile::TypeEntry& type = m_File->GetTypeTable()[0];
    const SerializedFile::ObjectEntry& entry = m_File->GetObjectTable()[0];
    // Declared before both readers and therefore destroyed after them, as they read through it.
    FileCacheReader cache(kMemSerialization, m_LastPath.c_str(), FileCacheReader::kSerializedFileBlockSize, false);
    TypeTreeReadTransfer outer;
    outer.Init(type.m_StoredTree->Root(), entry.dataStart, entry.dataSize, 0, kMemTempAlloc).InitRead(&cache, entry.dataStart, entry.dataSize);
    ASSERT_EQ(outer.BeginTransfer(CommonString::Base(), "SampleObject", nullptr, true), 1);
    ASSERT_EQ(outer.BeginTransfer("m_Point", "SamplePoint", nullptr, false), 2);
    TypeTreeReadTransfer inner;
    // Has to happen while the outer reader is inside m_Point, because the current field supplies
    // the inner reader's root.
    inner.InitFromCurrentField(outer);
    SamplePoint point;
    ASSERT_EQ(inner.BeginTransfer("m_Point", "SamplePoint", nullptr, true), 1);
    point.Transfer(inner);
    inner.EndTransfer();
    // The inner reader gives up its cached access before the outer one goes on.
    inner.GetCachedReader().End();
    EXPECT_EQ(point.x, source->m_Point.x);
    EXPECT_EQ(point.y, source->m_Point.y);
    // One call for each open field, innermost first: m_Point, then the root.
    outer.EndTransfer();
    outer.EndTransfer();
    outer.GetCachedReader().End();
}
}

namespace
{
// In version 15 an object names its type by class id, so two entries of one class cannot be told
// apart; the search settles on the later one, index 1.
TEST_F(SerializedFileTest, OldFilesNameTypesByClassIDAndTheLaterEntryWins)
{
    SerializedFileWriteSettings settings;
    settings.version = 15;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    writer.AddType(SingleIntObject::kClassID, nullptr);
    const int32_t later = writer.AddType(SingleIntObject::kClassID, nullptr);
    const uint8_t data[4] = {};
    writer.AddObjectData(1, later, data, 4);
    ASSERT_EQ(OpenWritten(writer), kSerializedFileOpened);
    EXPECT_EQ(m_File->GetObjectTable()[0].typeIndex, 1);
    EXPECT_EQ(m_File->GetObjectClassIfPresent(1), &SingleIntObject::s_TypeRecord);

    // An object whose own class id differs from its type's gets a type entry of its
    // own, which is not compared with the running code.
    SerializedFileWriter mixed(settings);
    const int32_t type = mixed.AddType(SingleIntObject::kClassID, nullptr);
    // The last argument gives the object a class id of its own. The table had only entry 0, so the
    // entry made for SampleObject while loading is number 1.
    mixed.AddObjectData(1, type, data, 4, SampleObject::kClassID);
    ASSERT_EQ(OpenWritten(mixed), kSerializedFileOpened);
    EXPECT_EQ(m_File->GetObjectClassIfPresent(1), &SampleObject::s_TypeRecord);
    EXPECT_EQ(m_File->GetObjectTable()[0].typeIndex, 1);
    EXPECT_FALSE(m_File->GetTypeTable()[1].m_IsDirectReadCandidate);
}
}

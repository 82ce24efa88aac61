/*
 * Checks the byte layout of a PreloadData, its refusal of bad counts, and the collecting of its
 * asset ids from a serialized file. The stream tests wrap an object in ObjectData, write it with
 * WriteDirect or fill it with ReadDirect, and compare bytes or members. The file test goes through
 * SerializedFileWriter and a file on disk instead.
 */
#include "Runtime/serialization/PreloadData.h"

#include "Runtime/serialization/tests/ObjectStreamSupport.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The caller owns the result and hands it to DeleteObject.
PreloadData* MakePreloadData()
{
    return static_cast<PreloadData*>(
        Object::Produce(&PreloadData::s_TypeRecord, &PreloadData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

TEST(PreloadData, AnEmptyListIsTheNameAndTwoZeroCounts)
{
    PreloadData* data = MakePreloadData();
    ObjectData stream{*data};
    const std::vector<uint8_t> written = WriteDirect(stream);
    EXPECT_EQ(written, std::vector<uint8_t>(12, 0));
    ExpectReferenceStream("PreloadData.bytes", written);
    DeleteObject(data);
}

TEST(PreloadData, NamesArePaddedToFourAndEverythingReadsBack)
{
    PreloadData* data = MakePreloadData();
    data->m_Assets.push_back(1234);
    data->m_Assets.push_back(1236);
    data->m_Dependencies.push_back(EngineString("abcde"));
    data->m_Dependencies.push_back(EngineString("wxyz"));
    ObjectData stream{*data};
    const std::vector<uint8_t> written = WriteDirect(stream);
    // name, 2 references, then 4 + 5 + 3 padding and 4 + 4.
    ASSERT_EQ(written.size(), 4u + 4 + 24 + 4 + 12 + 8);
    // Offset 36 is the length of the first dependency: "abcde" fills 40 to 44, zero padding 45 to
    // 47, and the next length sits at 48. "wxyz" needs no padding, so the stream ends at 56.
    const size_t names = 4 + 4 + 24 + 4;
    EXPECT_EQ(written[names], 5);
    EXPECT_EQ(std::string(written.begin() + names + 4, written.begin() + names + 9), "abcde");
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + names + 9, written.begin() + names + 12), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(written[names + 12], 4);

    PreloadData* read = MakePreloadData();
    ObjectData readStream{*read};
    // Equal sizes show that the reader consumed the padding too and stopped exactly at the end.
    EXPECT_EQ(ReadDirect(readStream, written), written.size());
    dynamic_array<int32_t> ids;
    read->CopyAssetInstanceIDs(ids);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{1234, 1236}));
    ASSERT_EQ(read->m_Dependencies.size(), 2u);
    EXPECT_STREQ(read->m_Dependencies[1].c_str(), "wxyz");
    DeleteObject(read);
    DeleteObject(data);
}

TEST(PreloadData, CountsPastTheDataAreRefusedWithoutAllocating)
{
    // Both counts are 0x7FFFFFFF, stored low byte first. The first stream puts it in the asset
    // count after an empty name; the second has zero assets and puts it in the dependency count.
    const std::vector<std::vector<uint8_t>> streams = {
        {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
        {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
    };
    for (const std::vector<uint8_t>& stream : streams)
    {
        SerializationLogCapture log;
        PreloadData* read = MakePreloadData();
        ObjectData readStream{*read};
        bool outOfBounds = false;
        ReadDirect(readStream, stream, 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds);
        EXPECT_GE(log.Count("[Position out of bounds!]"), 1);
        EXPECT_TRUE(read->m_Assets.empty());
        EXPECT_TRUE(read->m_Dependencies.empty());
        DeleteObject(read);
    }
}

class PreloadDataLoadTest : public StoredObjectTest
{
};

TEST_F(PreloadDataLoadTest, OnlyAPreloadDataAtLocalIdOneContributesAssets)
{
    const EngineString a = WriteSet("pair", "a.assets");
    dynamic_array<int32_t> ids;
    EXPECT_FALSE(CollectPreloadDataAssets(a, ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(CollectPreloadDataAssets(EngineString(Path("absent.assets").c_str()), ids));

    // A file whose local id 1 is a PreloadData (with two references to nothing).
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    SerializedFileWriter writer(settings);
    PreloadData* data = MakePreloadData();
    data->m_Assets.push_back(0);
    data->m_Assets.push_back(0);
    writer.AddObject(1, *data);
    // Deleting before WriteToFile relies on AddObject having already taken what it needs from the
    // object.
    DeleteObject(data);
    const std::string path = Path("preload.assets");
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    EXPECT_TRUE(CollectPreloadDataAssets(EngineString(path.c_str()), ids));
    // Null references count as well: two zero ids give two entries, neither dropped nor merged.
    EXPECT_EQ(ids.size(), 2u);
}
}

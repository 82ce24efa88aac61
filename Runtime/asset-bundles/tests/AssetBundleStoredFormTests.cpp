/*
 * Feeds the AssetBundle reader hand-built streams in which one element count is negative or too
 * large, and checks that the read is reported as damaged with the containers left empty.
 * StreamWithCount builds the stored form up to the chosen count, and the test tries four bad
 * values in each of four counts. A complete stream is read last, which shows that the hand-built
 * layout matches the reader.
 */
#include "Runtime/asset-bundles/AssetBundle.h"

#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct BundleFields
{
    AssetBundle& bundle;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bundle.Transfer(transfer);
    }
};

// The streamed form up to one count, which is replaced by the given value.
std::vector<uint8_t> StreamWithCount(int field, int32_t count)
{
    std::vector<uint8_t> bytes;
    const auto value = [&](int32_t v) {
        uint8_t raw[4];
        memcpy(raw, &v, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    };
    // False means the replaced count was just written. The stream then ends there, so no bytes are
    // left and even a count of 64 is too large.
    const auto countOr = [&](int index, int32_t valid) {
        value(index == field ? count : valid);
        return index != field;
    };
    value(0); // empty name
    if (!countOr(0, 0))
        return bytes;
    if (!countOr(1, 0))
        return bytes;
    for (int i = 0; i < 5; ++i)
        value(0); // main asset: index, size, file id, path id (8 bytes)
    value(1);     // runtime compatibility
    value(0);     // bundle name
    if (!countOr(2, 0))
        return bytes;
    value(0); // scene flag and padding
    value(0); // explicit layout
    value(3); // path flags
    // The result is not needed, since the stream ends after this count either way.
    countOr(3, 0);
    return bytes;
}
}

TEST(AssetBundleStoredForm, ACountLargerThanTheBytesLeftIsRefusedBeforeAnythingIsReserved)
{
    const char* fields[] = {"m_PreloadTable", "m_Container", "m_Dependencies", "m_SceneHashes"};
    for (int field = 0; field < 4; ++field)
        for (int32_t count : {-1, 0x7fffffff, 0x01000000, 64})
        {
            AssetBundle* bundle =
                static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            BundleFields data{*bundle};
            bool damaged = false;
            ReadDirect(data, StreamWithCount(field, count), 0, false, &damaged);
            EXPECT_TRUE(damaged) << fields[field] << " " << count;
            // Capacity, unlike size, would also reveal memory that was reserved and then left
            // unused.
            EXPECT_EQ(bundle->m_PreloadTable.capacity(), 0u) << fields[field] << " " << count;
            EXPECT_TRUE(bundle->m_Container.empty()) << fields[field] << " " << count;
            EXPECT_EQ(bundle->m_Dependencies.capacity(), 0u) << fields[field] << " " << count;
            EXPECT_TRUE(bundle->m_SceneHashes.empty()) << fields[field] << " " << count;
            EXPECT_TRUE(bundle->m_AssetInfoLookup.empty()) << fields[field] << " " << count;
            DeleteObject(bundle);
        }

    // The same stream with every count 0 reads whole.
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    BundleFields data{*bundle};
    // Starts true so that the reader itself has to clear it; the loop above starts from false for
    // the opposite reason.
    bool damaged = true;
    const std::vector<uint8_t> whole = StreamWithCount(3, 0);
    EXPECT_EQ(ReadDirect(data, whole, 0, false, &damaged), whole.size());
    EXPECT_FALSE(damaged);
    // This 3 sits near the end of the stream, so reading it back shows the earlier fields lined
    // up.
    EXPECT_EQ(bundle->m_PathFlags, 3);
    DeleteObject(bundle);
}

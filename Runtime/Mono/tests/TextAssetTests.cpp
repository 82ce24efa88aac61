#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TextAsset* NewTextAsset()
{
    EnsureTestTypes();
    return static_cast<TextAsset*>(
        Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

std::vector<uint8_t> Stored(const std::string& name, const std::string& contents)
{
    std::vector<uint8_t> bytes;
    auto put = [&](const std::string& text) {
        const int32_t count = int32_t(text.size());
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    put(name);
    put(contents);
    return bytes;
}
} // namespace

TEST(TextAssetTest, ContentsOfEveryLengthRoundTripWithTheirPadding)
{
    TextAsset* asset = NewTextAsset();
    TextAsset* back = NewTextAsset();
    asset->SetName("notes");
    const struct
    {
        std::string contents;
        size_t streamSize;
    } kCases[] = {
        {std::string(), 12 + 4},
        {std::string("a"), 12 + 8},
        {std::string("abc"), 12 + 8},
        {std::string("abcd"), 12 + 8},
        {std::string("a\0b\0\0c", 6), 12 + 12},
        {std::string(40, 'x'), 12 + 44},
    };
    for (const auto& entry : kCases)
    {
        asset->SetScriptText(EngineString(entry.contents.data(), entry.contents.size()));
        const std::vector<uint8_t> bytes = WriteDirect(*asset);
        EXPECT_EQ(Stored("notes", entry.contents), bytes) << entry.contents.size();
        EXPECT_EQ(entry.streamSize, bytes.size());
        EXPECT_EQ(bytes.size(), ReadDirect(*back, bytes));
        EXPECT_EQ(entry.contents, std::string(back->GetScriptText().c_str(), back->GetScriptText().size()));
        EXPECT_STREQ("notes", back->GetName());
    }
    DeleteObject(asset);
    DeleteObject(back);
}

TEST(TextAssetTest, AHostileCountReadsAsEmptyAndOutsideTextIsNotFreed)
{
    TextAsset* asset = NewTextAsset();
    std::vector<uint8_t> bytes = Stored("n", "abcd");
    bytes[8] = 0xff;
    bytes[9] = 0xff;
    bytes[10] = 0xff;
    bytes[11] = 0x7f;
    bool outOfBounds = false;
    ReadDirect(*asset, bytes, 0, false, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    EXPECT_TRUE(asset->GetScriptText().empty());

    // Text that the asset only refers to stays its owner's.
    static const char kOutside[] = "text owned elsewhere, longer than fifteen bytes";
    asset->SetScriptText(EngineString::CreateReference(kOutside, sizeof(kOutside) - 1));
    EXPECT_EQ(kOutside, asset->GetScriptText().c_str());
    DeleteObject(asset);
    EXPECT_STREQ("text owned elsewhere, longer than fifteen bytes", kOutside);
}

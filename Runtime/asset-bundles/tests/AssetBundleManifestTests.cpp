/*
 * Checks the manifest's lookups by name, its dependency walks and its stored form. The tests build
 * a byte stream by hand, read it into a manifest through the manifest's own Transfer, and then
 * query it, write it back or read it again through a type tree. Queries turn a name into an index;
 * dependencies are stored as indices and come back as names. The stream builder fixes the layout
 * the tests rely on, including the offset at which one of them plants damaged counts.
 */
#include "Runtime/asset-bundles/AssetBundleManifest.h"

#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Gives the serialisation helpers a Transfer to call. It holds only a reference, so the manifest
// must outlive it.
struct ManifestFields
{
    AssetBundleManifest& manifest;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        manifest.Transfer(transfer);
    }
};

AssetBundleManifest* MakeManifest()
{
    return static_cast<AssetBundleManifest*>(
        Object::Produce(&AssetBundleManifest::s_TypeRecord, &AssetBundleManifest::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

struct StoredInfo
{
    int32_t index;
    // Only the first hash byte varies; ManifestStream fills the other fifteen with 1 to 15, so
    // 0xb0 stands for the bytes b0 01 02 up to 0f.
    uint8_t firstHashByte;
    std::vector<int32_t> dependencies;
};

// The streamed form, with the tables in the order given (not necessarily sorted).
std::vector<uint8_t> ManifestStream(const std::vector<std::pair<int32_t, std::string>>& names, const std::vector<int32_t>& variants,
    const std::vector<StoredInfo>& infos)
{
    std::vector<uint8_t> bytes;
    const auto value = [&](int32_t v) {
        uint8_t raw[4];
        memcpy(raw, &v, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    };
    // Length, characters, then zeros up to a multiple of 4. "manifest" takes 4 + 8 = 12 bytes and
    // no padding, while "ab" takes 4 + 2 and two zeros. Padding by the size of the whole stream
    // works because the other parts are multiples of 4 as well.
    const auto text = [&](const std::string& t) {
        value(int32_t(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    text("manifest");
    value(int32_t(names.size()));
    for (const auto& name : names)
    {
        value(name.first);
        text(name.second);
    }
    value(int32_t(variants.size()));
    for (int32_t variant : variants)
        value(variant);
    value(int32_t(infos.size()));
    for (const StoredInfo& info : infos)
    {
        value(info.index);
        for (int i = 0; i < 16; ++i)
            bytes.push_back(i == 0 ? info.firstHashByte : uint8_t(i));
        value(int32_t(info.dependencies.size()));
        for (int32_t dependency : info.dependencies)
            value(dependency);
    }
    return bytes;
}

std::vector<std::string> Strings(const std::vector<EngineString>& names)
{
    std::vector<std::string> out;
    for (const EngineString& name : names)
        out.emplace_back(name.c_str());
    return out;
}

struct Answers
{
    std::vector<std::string> direct;
    std::vector<std::string> all;
};

Answers Ask(const AssetBundleManifest& manifest, const char* name)
{
    std::vector<EngineString> direct;
    std::vector<EngineString> all;
    manifest.GetDirectDependencies(EngineString(name), direct);
    manifest.GetAllDependencies(EngineString(name), all);
    return Answers{Strings(direct), Strings(all)};
}

// a → b → c → a; d lists b twice and itself; e is listed as a dependency without a
// name; f depends on e. Index 9 reuses the name "b". The tables are stored out of
// index order.
const std::vector<std::pair<int32_t, std::string>> kNames = {{2, "c"}, {0, "a"}, {1, "b"}, {3, "d"}, {9, "b"}, {5, "f"}, {6, "Upper"}};
// Index 4 is depended on but has neither a name nor an entry here; 6 and 9 have names but no
// entry.
const std::vector<StoredInfo> kInfos = {
    {3, 0xd0, {1, 3, 1}},
    {0, 0xa0, {1}},
    {1, 0xb0, {2}},
    {2, 0xc0, {0}},
    {5, 0xf0, {4}},
};
}

TEST(AssetBundleManifest, DependenciesFollowCyclesOnceAndListSorted)
{
    AssetBundleManifest* manifest = MakeManifest();
    ManifestFields fields{*manifest};
    const std::vector<uint8_t> bytes = ManifestStream(kNames, {5, 4, 0}, kInfos);
    // Starts as true, so the check below proves that the reader cleared it.
    bool damaged = true;
    EXPECT_EQ(ReadDirect(fields, bytes, 0, false, &damaged), bytes.size());
    EXPECT_FALSE(damaged);

    struct Case
    {
        const char* name;
        std::vector<std::string> direct;
        std::vector<std::string> all;
    };
    // The full list is sorted, free of repeats and leaves out the bundle asked about, even where a
    // cycle leads back to it. The direct list is sorted too but keeps repeats and the bundle
    // itself, as d shows. f leads to index 4, which has no name and gives an empty string. "Upper"
    // finds nothing because the request is lowered to "upper" while the stored name keeps its
    // capital.
    const Case cases[] = {
        {"a", {"b"}, {"b", "c"}},
        {"B", {"c"}, {"a", "c"}},
        {"c", {"a"}, {"a", "b"}},
        {"d", {"b", "b", "d"}, {"a", "b", "c"}},
        {"f", {""}, {""}},
        {"upper", {}, {}},
        {"Upper", {}, {}},
        {"missing", {}, {}},
    };
    for (const Case& c : cases)
    {
        const Answers answers = Ask(*manifest, c.name);
        EXPECT_EQ(answers.direct, c.direct) << c.name;
        EXPECT_EQ(answers.all, c.all) << c.name;
    }

    // "b" resolves to the smaller of its two indices.
    EXPECT_EQ(manifest->FindBundleIndex(EngineString("b")), 1);
    EXPECT_EQ(manifest->GetAssetBundleHash(EngineString("B")).bytes[0], 0xb0);
    std::vector<EngineString> names;
    manifest->GetAllAssetBundlesWithVariant(names);
    // The indices 5, 4 and 0 turn into f, the empty name and a, which are then sorted.
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"", "a", "f"}));
    manifest->GetAllAssetBundles(names);
    // The vector still held three names, so ending with exactly seven shows that the call replaces
    // the contents. b appears twice, for the indices 1 and 9.
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Upper", "a", "b", "b", "c", "d", "f"}));

    SerializationLogCapture log;
    for (int call = 0; call < 2; ++call)
    {
        // The message quotes the name as given, capitals and backslash included, and comes once
        // per call.
        const Hash128 hash = manifest->GetAssetBundleHash(EngineString("Missing\\One"));
        EXPECT_FALSE(hash.IsValid());
    }
    EXPECT_EQ(log.CountExact("AssetBundle with name \"Missing\\One\" doesn't exist in the AssetBundleManifest."), 2);
    // Asking for the dependencies of an unknown name is silent, so the count stays at two.
    Ask(*manifest, "missing");
    EXPECT_EQ(log.Messages().size(), 2u);
    DeleteObject(manifest);
}

TEST(AssetBundleManifest, NamesAreFoundInTheirLowerCaseFormAndListInByteOrder)
{
    AssetBundleManifest* manifest = MakeManifest();
    ManifestFields fields{*manifest};
    const std::vector<uint8_t> bytes =
        ManifestStream({{0, "b"}, {1, "a/b"}, {2, "a"}, {3, "B"}, {4, "ab"}, {5, "textures/common"}}, {}, {{5, 0x77, {}}});
    ReadDirect(fields, bytes);
    std::vector<EngineString> names;
    manifest->GetAllAssetBundles(names);
    // '/' (0x2f) is less than 'b' (0x62), so "a/b" comes before "ab".
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"B", "a", "a/b", "ab", "b", "textures/common"}));
    // Both case and separator are normalised: the request becomes "textures/common", index 5.
    EXPECT_EQ(manifest->GetAssetBundleHash(EngineString("Textures\\Common")).bytes[0], 0x77);
    EXPECT_EQ(manifest->FindBundleIndex(EngineString("A\\B")), 1);
    // The request is lowered to "b" and finds index 0; the stored capital B at index 3 is listed
    // but not reached by its own name.
    EXPECT_EQ(manifest->FindBundleIndex(EngineString("B")), 0);
    DeleteObject(manifest);
}

TEST(AssetBundleManifest, TheStoredFormRoundTripsAndDamagedCountsReserveNothing)
{
    AssetBundleManifest* manifest = MakeManifest();
    ManifestFields fields{*manifest};
    // Ordered by index, the tables are in the form the writer is expected to produce.
    std::vector<std::pair<int32_t, std::string>> sorted = kNames;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StoredInfo> sortedInfos = kInfos;
    std::sort(sortedInfos.begin(), sortedInfos.end(), [](const StoredInfo& a, const StoredInfo& b) { return a.index < b.index; });
    ReadDirect(fields, ManifestStream(kNames, {5}, kInfos));
    // Read sorted, written back in index order, the hash as its 16 bytes.
    EXPECT_EQ(WriteDirect(fields), ManifestStream(sorted, {5}, sortedInfos));

    const TypeTree tree = GenerateTree(fields, "AssetBundleManifest");
    std::vector<std::string> top;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        top.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
    EXPECT_EQ(top, (std::vector<std::string>{"m_Name:string", "AssetBundleNames:map", "AssetBundlesWithVariant:set", "AssetBundleInfos:map"}));
    // Goes to the fourth top-level field, two levels down and on to the second child, which is the
    // element of the infos map.
    TypeTreeIterator info = tree.Root().FirstChild().NextSibling().NextSibling().NextSibling().FirstChild().FirstChild().NextSibling();
    EXPECT_STREQ(info.GetTypeName(), "pair");
    // The second half of the pair is the info, and the hash is its first field.
    TypeTreeIterator hash = info.FirstChild().NextSibling().FirstChild();
    EXPECT_STREQ(hash.GetName(), "AssetBundleHash");
    EXPECT_STREQ(hash.GetTypeName(), "Hash128");
    int bytes = 0;
    // The hash appears as sixteen separate byte fields, bytes[0] to bytes[15], and the loop checks
    // each name against its position.
    for (TypeTreeIterator byte = hash.FirstChild(); byte; byte = byte.NextSibling(), ++bytes)
    {
        EXPECT_EQ(std::string(byte.GetName()), "bytes[" + std::to_string(bytes) + "]");
        EXPECT_STREQ(byte.GetTypeName(), "UInt8");
    }
    EXPECT_EQ(bytes, 16);
    // Through the tree the same fields read back, also out of order.
    AssetBundleManifest* throughTree = MakeManifest();
    ManifestFields treeFields{*throughTree};
    ReadThroughTree(treeFields, "AssetBundleManifest", tree, ManifestStream(kNames, {5}, kInfos));
    EXPECT_EQ(Ask(*throughTree, "a").all, (std::vector<std::string>{"b", "c"}));
    DeleteObject(throughTree);

    // A count past what the stream holds reads as damaged and leaves the table empty.
    for (int32_t count : {-1, 0x7fffffff, 1000})
    {
        // An empty manifest is 24 bytes long: 12 for the name and three counts of 4. Offset 12
        // holds the count of names, with 8 bytes after it, far too few for 1000 entries.
        std::vector<uint8_t> damagedStream = ManifestStream({}, {}, {});
        memcpy(damagedStream.data() + 12, &count, 4);
        AssetBundleManifest* damaged = MakeManifest();
        ManifestFields damagedFields{*damaged};
        bool outOfBounds = false;
        ReadDirect(damagedFields, damagedStream, 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << count;
        EXPECT_TRUE(damaged->m_AssetBundleNames.empty()) << count;
        // Zero capacity shows that the count was turned down before memory was set aside for it.
        EXPECT_EQ(damaged->m_AssetBundleNames.capacity(), 0u) << count;
        std::vector<EngineString> names;
        damaged->GetAllAssetBundles(names);
        EXPECT_TRUE(names.empty());
        DeleteObject(damaged);
    }
    DeleteObject(manifest);
}

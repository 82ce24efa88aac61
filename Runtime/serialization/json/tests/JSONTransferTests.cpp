/*
 * Pins down how JSONReadTransfer turns JSON nodes into fields and how JSONWriteTransfer prints
 * fields as JSON, using short literal texts. Tests of single values go through two helpers that
 * wrap the value as member x of an object; the others hold a transfer themselves and run
 * structures, containers or hand-made BeginTransfer and EndTransfer pairs through it. Written text
 * is compared byte for byte, so a change in member order, number form or spacing fails here. Tests
 * that provoke a complaint capture the log first and count the exact message.
 */
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
std::string ToText(const JSONWriteTransfer& transfer, bool pretty = false)
{
    EngineString text;
    transfer.OutputToString(text, pretty);
    return std::string(text.c_str(), text.size());
}

// Reads the field x of the text into value; returns whether the member was found.
template<typename T>
bool ReadX(const std::string& text, T& value, uint32_t metaFlags = 0)
{
    JSONReadTransfer transfer(text.c_str(), 0, kMemTempAlloc);
    // A text that does not parse is reported but does not stop the helper, so the message names
    // the bad text and the caller's own checks still run.
    EXPECT_EQ(transfer.GetParseResult().code, 0) << text;
    // Cleared just before the field is read, so the returned flag speaks for x alone.
    transfer.ClearMemberFound();
    transfer.Transfer(value, "x", metaFlags);
    return transfer.MemberFound();
}

// Takes the value by copy so that callers can pass literals, while Transfer still gets a variable
// it can bind to.
template<typename T>
std::string WriteX(T value, uint32_t metaFlags = 0)
{
    JSONWriteTransfer transfer;
    transfer.Transfer(value, "x", metaFlags);
    return ToText(transfer);
}

TEST(JSONReadTransfer, IntegerFieldsConvertEveryNodeKind)
{
    // Numbers lose their fraction toward zero and a string of digits is converted, but true, null,
    // objects and arrays all give 0. For 4294967297.5 the fraction goes first, leaving 2^32 + 1,
    // whose low 32 bits are 1.
    const std::pair<const char*, int32_t> cases[] = {
        {"3.9", 3}, {"-3.9", -3}, {"\"42\"", 42}, {"\"abc\"", 0}, {"true", 0}, {"{}", 0}, {"null", 0}, {"[1]", 0},
        // No 64-bit integer holds these: 0 rather than an undefined conversion.
        {"NaN", 0}, {"Infinity", 0}, {"-Infinity", 0}, {"1e300", 0}, {"-1e300", 0},
        // Beyond int32 the value truncates through 64 bits and keeps the low ones.
        {"4294967296", 0}, {"4294967297", 1}, {"4294967297.5", 1}, {"2147483648", INT32_MIN},
    };
    for (const auto& [member, expected] : cases)
    {
        // No case expects 7, so a result of 0 proves the field was written and not just skipped.
        int32_t value = 7;
        EXPECT_TRUE(ReadX(std::string("{\"x\":") + member + "}", value)) << member;
        EXPECT_EQ(value, expected) << member;
    }
    // An absent member differs from a null one: it reports not found and leaves the field alone,
    // where null stores 0.
    int32_t kept = 7;
    EXPECT_FALSE(ReadX("{\"y\":1}", kept));
    EXPECT_EQ(kept, 7);

    uint32_t unsignedValue = 0;
    ReadX("{\"x\":-1}", unsignedValue);
    EXPECT_EQ(unsignedValue, 0xFFFFFFFFu);
    // 1e19 is above the int64 range but still below 2^64 (about 1.84e19), so it converts; 2e19 is
    // beyond both and gives 0.
    ReadX("{\"x\":1e19}", unsignedValue);
    EXPECT_EQ(unsignedValue, 2313682944u);  // 10^19 keeps its low 32 bits
    ReadX("{\"x\":2e19}", unsignedValue);
    EXPECT_EQ(unsignedValue, 0u);
    // Narrow fields keep their low bits too: 65537 is 65536 + 1 and gives 1, and -129 is -256 +
    // 127 and gives 127.
    uint16_t narrow = 0;
    ReadX("{\"x\":65537}", narrow);
    EXPECT_EQ(narrow, 1);
    int8_t small = 0;
    ReadX("{\"x\":-129}", small);
    EXPECT_EQ(small, 127);
}

TEST(JSONReadTransfer, BooleansBytesAndFloats)
{
    // With the boolean flag a byte accepts true as 1. Without it the byte is a plain integer, for
    // which true counts as 0.
    uint8_t flagByte = 9;
    ReadX("{\"x\":true}", flagByte, kJsonBooleanByteMetaFlag);
    EXPECT_EQ(flagByte, 1);
    ReadX("{\"x\":true}", flagByte);
    EXPECT_EQ(flagByte, 0);

    // A string is true only if the whole of it spells true in any case. 0.5 being true shows that
    // a number is compared with zero before any truncation to an integer.
    const std::pair<const char*, bool> booleans[] = {
        {"\"true\"", true}, {"\"TRUE\"", true}, {"\"True\"", true}, {"\"yes\"", false}, {"\"truex\"", false},
        {"2", true}, {"0", false}, {"0.5", true}, {"false", false}, {"true", true}, {"null", false},
    };
    for (const auto& [member, expected] : booleans)
    {
        // Starts as the opposite of the expected result, so a read that stores nothing fails.
        bool value = !expected;
        ReadX(std::string("{\"x\":") + member + "}", value);
        EXPECT_EQ(value, expected) << member;
    }

    // A float taken from a string stops at the exponent and gives 1.5, while the same characters
    // as a number node give 1500.
    float number = 0;
    ReadX("{\"x\":\"1.5e3\"}", number);
    EXPECT_EQ(number, 1.5f);
    ReadX("{\"x\":1.5e3}", number);
    EXPECT_EQ(number, 1500.0f);
    double wide = 0;
    ReadX("{\"x\":NaN}", wide);
    EXPECT_TRUE(std::isnan(wide));
}

TEST(JSONReadTransfer, SixtyFourBitFieldsReadOnlyWhatTheNodeHolds)
{
    // The hex form lists the bytes lowest first, so 1 becomes 01 followed by seven 00 pairs.
    EXPECT_EQ(WriteX(uint64_t(1), kJsonHexInt64MetaFlag), "{\"x\":\"0100000000000000\"}");
    EXPECT_EQ(WriteX(int64_t(-2)), "{\"x\":-2}");
    // Stricter than the narrower integers: without the hex flag a string gives 0, and 2.5 gives 0
    // instead of 2. A hex string that is too short or holds a bad digit gives 0 as a whole, never
    // a partial value.
    const struct
    {
        const char* member;
        uint32_t metaFlags;
        uint64_t expected;
    } cases[] = {
        {"\"0100000000000000\"", kJsonHexInt64MetaFlag, 1},
        {"\"FFFFFFFFFFFFFF7F\"", kJsonHexInt64MetaFlag, 0x7FFFFFFFFFFFFFFFull},
        {"\"01000000\"", kJsonHexInt64MetaFlag, 0},
        {"\"01000000000000zz\"", kJsonHexInt64MetaFlag, 0},
        {"\"0100000000000000\"", 0, 0},
        {"18446744073709551615", 0, ~0ull},
        {"-1", 0, ~0ull},
        {"2.5", 0, 0},
        {"true", 0, 0},
        {"{}", kJsonHexInt64MetaFlag, 0},
    };
    for (const auto& c : cases)
    {
        uint64_t value = 99;
        EXPECT_TRUE(ReadX(std::string("{\"x\":") + c.member + "}", value, c.metaFlags));
        EXPECT_EQ(value, c.expected) << c.member;
    }
}

TEST(JSONReadTransfer, StringFieldsTakeTheTextOfAnyNode)
{
    // Doubles are printed with six decimals, hence 0.500000. Nodes without a text form give an
    // empty string, and an embedded NUL ends the text, so only the a before it remains.
    const std::pair<const char*, const char*> cases[] = {
        {"7", "7"}, {"-7", "-7"}, {"3000000000", "3000000000"}, {"-5000000000", "-5000000000"},
        {"18446744073709551615", "18446744073709551615"}, {"0.5", "0.500000"}, {"false", "false"},
        {"null", ""}, {"[1]", ""}, {"\"a\\u0000b\"", "a"}, {"\"text\"", "text"},
    };
    for (const auto& [member, expected] : cases)
    {
        // The label differs from the kMemTempAlloc given to the transfer, so the check below shows
        // that reading keeps the string's own label. The old text shows that null and arrays clear
        // the string.
        EngineString value(kMemSerialization);
        value = "old";
        ReadX(std::string("{\"x\":") + member + "}", value);
        EXPECT_STREQ(value.c_str(), expected) << member;
        EXPECT_EQ(value.get_memory_label(), kMemSerialization);
    }
}

TEST(JSONWriteTransfer, BasicValuesTakeTheirJsonForms)
{
    EXPECT_EQ(WriteX(true), "{\"x\":true}");
    // The flag reduces the byte to a boolean, so 3 is written as true and would be read back as 1.
    EXPECT_EQ(WriteX(uint8_t(3), kJsonBooleanByteMetaFlag), "{\"x\":true}");
    EXPECT_EQ(WriteX(uint8_t(3)), "{\"x\":3}");
    EXPECT_EQ(WriteX(int16_t(-3)), "{\"x\":-3}");
    EXPECT_EQ(WriteX(uint32_t(4000000000u)), "{\"x\":4000000000}");
    // The float is widened to double before printing, which exposes the digits of its nearest
    // binary value.
    EXPECT_EQ(WriteX(0.1f), "{\"x\":0.10000000149011612}");
    EXPECT_EQ(WriteX(-0.0), "{\"x\":0.0}");
    EXPECT_EQ(WriteX(INFINITY), "{\"x\":Infinity}");
    EngineString text("a\"b");
    EXPECT_EQ(WriteX(text), "{\"x\":\"a\\\"b\"}");

    // The writer appends members without looking for an earlier one of that name, so both stay in
    // the text; a reader then takes the first.
    JSONWriteTransfer twice;
    int32_t a = 1, b = 2;
    twice.Transfer(a, "a");
    twice.Transfer(b, "a");
    const std::string written = ToText(twice);
    EXPECT_EQ(written, "{\"a\":1,\"a\":2}");
    int32_t read = 0;
    ReadX("{\"x\":1,\"x\":2}", read);
    EXPECT_EQ(read, 1);
}

struct JsonInner
{
    static const char* GetTypeString() { return "JsonInner"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Makes the writer put serializedVersion, as a string, ahead of the fields; JsonOuter sets
        // no version and gets no such member.
        transfer.SetVersion(2);
        transfer.Transfer(count, "count");
        transfer.Transfer(name, "name");
    }
    int32_t count = 0;
    EngineString name;
};

struct JsonOuter
{
    static const char* GetTypeString() { return "JsonOuter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(scale, "scale");
        transfer.Transfer(inner, "inner");
        transfer.Transfer(items, "items");
        transfer.Transfer(numbers, "numbers");
    }
    float scale = 1;
    JsonInner inner;
    dynamic_array<JsonInner> items{kMemTempAlloc};
    dynamic_array<int32_t> numbers{kMemTempAlloc};
};

TEST(JSONWriteTransfer, StructuresAndContainersRoundTrip)
{
    JsonOuter original;
    original.scale = 2.5f;
    original.inner.count = 3;
    original.inner.name = "in";
    // Element 0 stays at its defaults, so the text also covers a zero count and an empty name.
    original.items.resize_initialized(2, true);
    original.items[1].count = 9;
    original.numbers.push_back(4);
    original.numbers.push_back(-5);

    JSONWriteTransfer writer;
    writer.Transfer(original, "outer");
    const std::string text = ToText(writer);
    EXPECT_EQ(text,
        "{\"outer\":{\"scale\":2.5,\"inner\":{\"serializedVersion\":\"2\",\"count\":3,\"name\":\"in\"},"
        "\"items\":[{\"serializedVersion\":\"2\",\"count\":0,\"name\":\"\"},{\"serializedVersion\":\"2\",\"count\":9,\"name\":\"\"}],"
        "\"numbers\":[4,-5]}}");

    JsonOuter copy;
    JSONReadTransfer reader(text.c_str(), 0, kMemTempAlloc);
    reader.Transfer(copy, "outer");
    EXPECT_TRUE(reader.MemberFound());
    EXPECT_EQ(copy.scale, 2.5f);
    EXPECT_EQ(copy.inner.count, 3);
    EXPECT_STREQ(copy.inner.name.c_str(), "in");
    ASSERT_EQ(copy.items.size(), 2u);
    EXPECT_EQ(copy.items[1].count, 9);
    ASSERT_EQ(copy.numbers.size(), 2u);
    EXPECT_EQ(copy.numbers[1], -5);

    // Members the text leaves out keep their values; an element that is no object
    // keeps its element.
    JsonOuter partial;
    // 8 and not the default 1, so that a scale reset by the read would show.
    partial.scale = 8;
    partial.items.resize_initialized(1, true);
    partial.items[0].count = 6;
    // The array grows from one element to two. The number 5 cannot fill a structure, so element 0
    // keeps its count of 6, while element 1 is new and takes its name.
    JSONReadTransfer sparse("{\"outer\":{\"inner\":{\"count\":4},\"items\":[5,{\"name\":\"n\"}]}}", 0, kMemTempAlloc);
    sparse.Transfer(partial, "outer");
    EXPECT_EQ(partial.scale, 8.0f);
    EXPECT_EQ(partial.inner.count, 4);
    ASSERT_EQ(partial.items.size(), 2u);
    EXPECT_EQ(partial.items[0].count, 6);
    EXPECT_STREQ(partial.items[1].name.c_str(), "n");
}

TEST(JSONReadTransfer, ContainersFromNullAndFromOtherNodes)
{
    SerializationLogCapture log;
    dynamic_array<int32_t> numbers(kMemTempAlloc);
    numbers.push_back(1);
    // A node that is neither array nor null logs one message and leaves the elements; null empties
    // the array without a second read of its contents.
    ReadX("{\"x\":7}", numbers);
    EXPECT_EQ(numbers.size(), 1u);
    EXPECT_EQ(log.CountExact("Unexpected node type."), 1);
    ReadX("{\"x\":null}", numbers);
    EXPECT_TRUE(numbers.empty());

    // With this transfer flag, a marked container is still written but as an empty array, while a
    // marked plain value vanishes together with its name.
    JSONWriteTransfer leaveOut(kJsonLeaveOutTransferFlag);
    dynamic_array<int32_t> written(kMemTempAlloc);
    written.push_back(1);
    leaveOut.Transfer(written, "list", kJsonLeaveOutMetaFlag);
    int32_t hidden = 3;
    leaveOut.Transfer(hidden, "hidden", kJsonLeaveOutMetaFlag);
    EXPECT_EQ(ToText(leaveOut), "{\"list\":[]}");
}

TEST(JSONReadTransfer, DataVersionsComeFromTheSerializedVersionMember)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"{\"v\":{\"serializedVersion\":\"2\"}}", 2},
        {"{\"v\":{\"serializedVersion\":3}}", 3},
        {"{\"v\":{\"serializedVersion\":\"3\"}}", 3},
        {"{\"v\":{}}", 1},
    };
    for (const auto& [text, expected] : cases)
    {
        JSONReadTransfer transfer(text, 0, kMemTempAlloc);
        // The version is taken from the current node, so v has to be entered first. String and
        // number forms both count, and a missing member means version 1.
        transfer.BeginTransfer("v");
        EXPECT_EQ(transfer.GetDataVersion(), expected) << text;
        transfer.EndTransfer();
    }
}

TEST(JSONReadTransfer, FormerFieldNamesAreFoundThroughTheRenamedFieldTable)
{
    RenamedFieldTable table(kMemSerialization, true);
    // The type name is the string JsonInner::GetTypeString returns. The text holds only the former
    // name, so 12 can arrive only through the table.
    table.Add("JsonInner", "m_OldCount", "count");
    JSONReadTransfer transfer("{\"inner\":{\"m_OldCount\":12}}", 0, kMemTempAlloc);
    transfer.SetRenamedFieldTable(&table);
    JsonInner inner;
    transfer.Transfer(inner, "inner");
    EXPECT_EQ(inner.count, 12);
}

TEST(JSONReadTransfer, HandNavigationWalksObjectsAndArrays)
{
    JSONReadTransfer transfer("{\"list\":[{\"a\":1},{\"a\":2},3]}", 0, kMemTempAlloc);
    transfer.BeginTransfer("list");
    EXPECT_EQ(transfer.GetArraySize(), 3u);
    int32_t a = 0;
    // Inside an array a null name means the next element, so each BeginTransfer and EndTransfer
    // pair moves on by one.
    transfer.BeginTransfer(nullptr);
    transfer.Transfer(a, "a");
    transfer.EndTransfer();
    EXPECT_EQ(a, 1);
    transfer.BeginTransfer(nullptr);
    transfer.Transfer(a, "a");
    transfer.EndTransfer();
    EXPECT_EQ(a, 2);
    // A plain Transfer with a null name also takes the next element, here the bare 3.
    transfer.Transfer(a, nullptr);
    EXPECT_EQ(a, 3);
    transfer.EndTransfer();
    EXPECT_EQ(transfer.GetCurrentNode(), transfer.GetRoot());
    // Back at the root, which is an object, so it has no array size.
    EXPECT_EQ(transfer.GetArraySize(), 0u);
}

TEST(JSONWriteTransfer, HandBuildingAndRootReplacement)
{
    SerializationLogCapture log;
    JSONWriteTransfer transfer;
    transfer.BeginTransfer("outer");
    transfer.BeginTransfer("inner");
    int32_t x = 1;
    transfer.Transfer(x, "x");
    transfer.EndTransfer();
    transfer.EndTransfer();
    transfer.BeginTransfer("list");
    // Turns the node into an array. The 2 adds no elements of its own, as the output holds just
    // the one transferred, and names given inside an array are dropped.
    transfer.SetArrayValue(2);
    transfer.Transfer(x, "ignored");
    transfer.EndTransfer();
    EXPECT_EQ(ToText(transfer), "{\"outer\":{\"inner\":{\"x\":1}},\"list\":[1]}");
    EXPECT_EQ(ToText(transfer, true), "{\n    \"outer\": {\n        \"inner\": {\n            \"x\": 1\n        }\n    },\n    \"list\": [\n        1\n    ]\n}");

    // A name that is not found leaves the document as it was; a found member becomes the whole
    // document, even when it is an array.
    transfer.ReplaceRootByMember("missing");
    EXPECT_EQ(ToText(transfer), "{\"outer\":{\"inner\":{\"x\":1}},\"list\":[1]}");
    transfer.ReplaceRootByMember("list");
    EXPECT_EQ(ToText(transfer), "[1]");

    JsonAllocator allocator;
    // A number cannot take members, so the append is refused with a message. The value must still
    // be an object afterwards, since a rapidjson move would have left it null.
    JsonValue number(5);
    JsonValue value(rapidjson::kObjectType);
    JSONAppendValue(number, "n", value, allocator);
    EXPECT_EQ(log.CountExact("Unexpected node type."), 1);
    EXPECT_TRUE(value.IsObject());
}
} // namespace

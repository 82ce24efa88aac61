/*
 * Checks the JSON document layer from both ends: text goes in through JSONReadTransfer, from a
 * string, a writable buffer or a file stream, and comes out through PrintJson, JsonStreamWriter or
 * JSONWriteTransfer. Most parsing tests look at the parse result first and read the tree once its
 * code is 0. The printer is the yardstick for the stream writer, whose text must equal the printed
 * text of a document holding the same values. In the same way, file output is held against string
 * output.
 */
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The string is built from pointer and size, so it needs no terminator in the array.
std::string PrintedJson(const JsonValue& value, bool pretty = false)
{
    dynamic_array<char> text(kMemTempAlloc);
    PrintJson(value, pretty, text);
    return std::string(text.data(), text.size());
}

// Nested(2) gives "[[]]". The brackets always balance, so for a positive depth only the nesting
// bound can make the parse fail.
std::string Nested(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

struct ParseErrorCase
{
    std::string text;
    int32_t code;
    const char* message;
};

// Each text is parsed twice, once from constant text and once in place, and both roads must report
// the same code. Codes 12, 16, 17, 18 and -1 are only looked up in the message table.
TEST(JsonDocument, EveryParseErrorCodeFromASmallTextGivesItsMessage)
{
    // The code tells what the parser expected when it stopped. "[1,]" needs a value after the
    // comma and gives 3, while "{\"a\":1,}" needs a name there and gives 4. 1e400 is well formed
    // but beyond the largest double, about 1.8e308, so it gives 13.
    const ParseErrorCase cases[] = {
        {"", 1, "The document is empty."},
        {" \n \n ", 1, "The document is empty."},
        {"{} x", 2, "The document root must not follow by other values."},
        {"[1,]", 3, "Invalid value."},
        {"// comment\n{}", 3, "Invalid value."},
        {"[Infinite]", 3, "Invalid value."},
        {"[Nan]", 3, "Invalid value."},
        {Nested(600), 3, "Invalid value."},
        {"{\"a\":1,}", 4, "Missing a name for object member."},
        {"{\"a\" 1}", 5, "Missing a colon after a name of object member."},
        {"{\"a\":1 \"b\":2}", 6, "Missing a comma or '}' after an object member."},
        {"[1 2]", 7, "Missing a comma or ']' after an array element."},
        {"[\"\\u00G0\"]", 8, "Incorrect hex digit after \\u escape in string."},
        {"[\"\\uD800x\"]", 9, "The surrogate pair in string is invalid."},
        {"[\"a\tb\"]", 10, "Invalid escape character in string."},
        {"[\"\\q\"]", 10, "Invalid escape character in string."},
        {"[\"abc", 11, "Missing a closing quotation mark in string."},
        {"[1e400]", 13, "Number too big to be stored in double."},
        {"[1.]", 14, "Miss fraction part in number."},
        {"[1e+]", 15, "Miss exponent in number."},
    };
    for (const ParseErrorCase& c : cases)
    {
        // Only Nested(600), 1200 characters long, reaches the limit of 40, so its brackets stay
        // out of the failure messages.
        SCOPED_TRACE(c.text.size() < 40 ? c.text : "deep nesting");
        JSONReadTransfer copy(c.text.c_str(), 0, kMemTempAlloc);
        EXPECT_EQ(copy.GetParseResult().code, c.code);
        EXPECT_STREQ(GetJsonParseErrorMessage(copy.GetParseResult().code), c.message);
        // A failed parse still leaves a root to look at, and that root is null rather than a
        // half-built tree.
        EXPECT_TRUE(copy.GetRoot()->IsNull());

        // In-place parsing writes into its buffer, so it gets a copy of its own and the table
        // entry stays as it is.
        std::vector<char> buffer(c.text.begin(), c.text.end());
        // The vector takes over the characters only. The parser finds the end of its text by the
        // NUL, so it has to be added by hand; for the empty text it is the whole buffer.
        buffer.push_back('\0');
        JSONReadTransfer insitu(buffer.data(), 0, kMemTempAlloc, true);
        EXPECT_EQ(insitu.GetParseResult().code, c.code);
    }
    EXPECT_STREQ(GetJsonParseErrorMessage(12), "Invalid encoding in string.");
    EXPECT_STREQ(GetJsonParseErrorMessage(16), "Terminate parsing due to Handler error.");
    EXPECT_STREQ(GetJsonParseErrorMessage(17), "Unspecific syntax error.");
    EXPECT_STREQ(GetJsonParseErrorMessage(18), "Unknown error.");
    EXPECT_STREQ(GetJsonParseErrorMessage(-1), "Unknown error.");
}

// The bound is inclusive: exactly kJsonMaximumNestingDepth arrays parse, and one more gives code
// 3, the code of an invalid value.
TEST(JsonDocument, NestingUpToTheBoundParsesAndTheTextAfterANulIsNotRead)
{
    JSONReadTransfer deep(Nested(kJsonMaximumNestingDepth).c_str(), 0, kMemTempAlloc);
    EXPECT_EQ(deep.GetParseResult().code, 0);
    JSONReadTransfer tooDeep(Nested(kJsonMaximumNestingDepth + 1).c_str(), 0, kMemTempAlloc);
    EXPECT_EQ(tooDeep.GetParseResult().code, 3);

    // The array goes on after the embedded NUL. Reading past it would find more text behind the
    // finished root and give code 2 instead of 0.
    const char text[] = "{}\0garbage";
    JSONReadTransfer afterNul(text, 0, kMemTempAlloc);
    EXPECT_EQ(afterNul.GetParseResult().code, 0);
    EXPECT_TRUE(afterNul.GetRoot()->IsObject());
}

TEST(JsonDocument, NaNAndTheInfinitiesAreReadAndWrittenUnquoted)
{
    // The short spelling -Inf is accepted but printed as -Infinity, and the sign of -NaN is lost
    // in printing.
    JSONReadTransfer transfer("[NaN, -Inf, Infinity, -NaN]", 0, kMemTempAlloc);
    ASSERT_EQ(transfer.GetParseResult().code, 0);
    const JsonValue& root = *transfer.GetRoot();
    ASSERT_EQ(root.Size(), 4u);
    // NaN is unequal to itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(root[0].GetDouble()));
    EXPECT_EQ(root[1].GetDouble(), -INFINITY);
    EXPECT_EQ(root[2].GetDouble(), INFINITY);
    EXPECT_TRUE(std::isnan(root[3].GetDouble()));
    EXPECT_EQ(PrintedJson(root), "[NaN,-Infinity,Infinity,NaN]");
}

TEST(JsonDocument, DoublesPrintAsTheShortestTextThatReadsBack)
{
    // Widening 0.1f to double keeps the float's rounding error, so 17 digits are needed to read it
    // back. Whole numbers keep a ".0", and the exponent form is used for 1e-7 but not yet for
    // 0.000001. Negative zero loses its sign, which the comparison after reading back accepts
    // because -0.0 equals 0.0.
    const std::pair<double, const char*> cases[] = {
        {double(0.1f), "0.10000000149011612"},
        {-0.0, "0.0"},
        {0.0, "0.0"},
        {1e21, "1e21"},
        {123456.0, "123456.0"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {12.34, "12.34"},
        {-1.234e30, "-1.234e30"},
    };
    for (const auto& [value, text] : cases)
    {
        JsonValue node(value);
        EXPECT_EQ(PrintedJson(node), text) << value;
        JSONReadTransfer back(text, 0, kMemTempAlloc);
        ASSERT_EQ(back.GetParseResult().code, 0);
        EXPECT_EQ(back.GetRoot()->GetDouble(), value);
    }
}

TEST(JsonDocument, StringsKeepTheirBytesAndPrintWithTheEscapesOfTheFormat)
{
    JSONReadTransfer transfer("{\"b\":\"\\u00e9/\\u001f\",\"a\":1,\"a\":2,\"\\u0000z\":true}", 0, kMemTempAlloc);
    ASSERT_EQ(transfer.GetParseResult().code, 0);
    JsonValue& root = *transfer.GetRoot();
    EXPECT_EQ(std::string(root["b"].GetString(), root["b"].GetStringLength()), "\xC3\xA9/\x1F");
    // With two members of one name the lookup returns the first, so 1 and not 2.
    EXPECT_EQ(JSONGetMember(transfer, &root, "a")->GetInt(), 1);
    // Member order and duplicates are kept; the escaped NUL of a name is printed back.
    EXPECT_EQ(PrintedJson(root), "{\"b\":\"\xC3\xA9/\\u001F\",\"a\":1,\"a\":2,\"\\u0000z\":true}");
    JsonAllocator allocator;
    // The length counts eight bytes, the last being 0x7F, which is printed as it is while the
    // seven before it get a backslash escape.
    const JsonValue escaped("\b\t\n\f\r\"\\\x7F", 8, allocator);
    EXPECT_EQ(PrintedJson(escaped), "\"\\b\\t\\n\\f\\r\\\"\\\\\x7F\"");
}

TEST(JsonDocument, ShortAndLongNamesCompareAndPrintTheSame)
{
    // The shorter name is a prefix of the longer one and comes first in the object. A comparison
    // that stopped at the shorter length would return 1 for both lookups.
    const std::string fifteen(15, 'n');
    const std::string sixteen(16, 'n');
    const std::string text = "{\"" + fifteen + "\":1,\"" + sixteen + "\":2}";
    JSONReadTransfer transfer(text.c_str(), 0, kMemTempAlloc);
    ASSERT_EQ(transfer.GetParseResult().code, 0);
    EXPECT_EQ(transfer.GetChild(fifteen.c_str())->GetInt(), 1);
    EXPECT_EQ(transfer.GetChild(sixteen.c_str())->GetInt(), 2);
    EXPECT_EQ(PrintedJson(*transfer.GetRoot()), text);
}

// The stream writer writes what the printer prints for a document of the same values,
// over a text already in the array; nested objects, the plain and escaped roads for
// names and strings, the integer limits and the printer's special doubles.
TEST(JsonDocument, TheStreamWriterWritesThePrintersText)
{
    const char* const texts[] = {"", "plain", "q\"uote", "back\\slash", "tab\there", "\x01\x1f", "/\x7f\xC3\xA9\xE2\x82\xAC", "long enough to grow the array"};
    // There is one double for each of the eight texts, picked by the same loop counter, so the two
    // arrays must grow together.
    const double doubles[] = {0.0, -0.0, 1.5, -2.5e300, 5e-324, std::nan(""), INFINITY, -INFINITY};
    // The document is created and destroyed by a matching pair of functions. The values built
    // below take their memory from its allocator, so none of them may be used after the destroy
    // call.
    JsonDocument& document = *CreateJsonDocument();
    document.SetObject();
    JsonAllocator& allocator = document.GetAllocator();
    dynamic_array<char> written(kMemTempAlloc);
    // One byte put in beforehand shows that the writer appends and does not start the array anew.
    written.push_back('>');
    {
        JsonStreamWriter writer(written);
        writer.StartObject();
        int index = 0;
        for (const char* text : texts)
        {
            // Each text is used as a name and as a value, so both must be escaped in the same way.
            writer.Key(text);
            writer.String(text);
            document.AddMember(JsonValue(text, allocator), JsonValue(text, allocator), allocator);
            // The counter goes up here, so the names run from n0 to n7 while index runs from 1 to
            // 8 in the lines below. That is why the double is taken at index - 1.
            const std::string number = "n" + std::to_string(index++);
            writer.Key(number.c_str());
            writer.StartObject();
            // A fresh object is needed in each pass, because RapidJSON's AddMember moves the value
            // into its parent and leaves the source null.
            JsonValue inner(rapidjson::kObjectType);
            writer.Key("i");
            // An odd index takes the upper limit, so the first pass writes INT32_MAX and the
            // second INT32_MIN. The document line below must use the same condition.
            writer.Int(index % 2 == 0 ? INT32_MIN : INT32_MAX);
            inner.AddMember("i", JsonValue(index % 2 == 0 ? INT32_MIN : INT32_MAX), allocator);
            writer.Key("u");
            writer.Uint(UINT32_MAX - uint32_t(index));
            inner.AddMember("u", JsonValue(UINT32_MAX - uint32_t(index)), allocator);
            writer.Key("l");
            // These values lie above the signed 64-bit range; the first pass writes
            // 18446744073709551614, which would come out negative if printed as signed.
            writer.Uint64(UINT64_MAX - uint64_t(index));
            inner.AddMember("l", JsonValue(uint64_t(UINT64_MAX - uint64_t(index))), allocator);
            writer.Key("d");
            writer.Double(doubles[index - 1]);
            inner.AddMember("d", JsonValue(doubles[index - 1]), allocator);
            writer.Key("b");
            writer.Bool(index % 3 == 0);
            inner.AddMember("b", JsonValue(index % 3 == 0), allocator);
            writer.EndObject();
            document.AddMember(JsonValue(number.c_str(), allocator), inner, allocator);
        }
        writer.EndObject();
    }
    // What was in the array stays in front.
    EXPECT_EQ(">" + PrintedJson(document), std::string(written.data(), written.size()));
    DestroyJsonDocument(&document);
}

TEST(JsonDocument, PrettyOutputIndentsByFourSpaces)
{
    // Empty containers stay on one line as [] and {}, even inside an indented one. The elements of
    // "z" sit three levels deep and so get twelve spaces.
    JSONReadTransfer transfer("{\"x\":[],\"y\":{\"z\":[1,{}]}}", 0, kMemTempAlloc);
    ASSERT_EQ(transfer.GetParseResult().code, 0);
    EXPECT_EQ(PrintedJson(*transfer.GetRoot(), true),
        "{\n    \"x\": [],\n    \"y\": {\n        \"z\": [\n            1,\n            {}\n        ]\n    }\n}");
}

TEST(JsonDocument, InsituParsingDecodesTheTextInPlace)
{
    // This must be a writable array, and it must outlive the transfer, because the decoded strings
    // point into it.
    char text[] = "{\"name\":\"a\\nb\",\"list\":[\"x\"]}";
    const std::string original = text;
    JSONReadTransfer transfer(text, 0, kMemTempAlloc, true);
    ASSERT_EQ(transfer.GetParseResult().code, 0);
    // The escape \n takes two characters in the text and one once decoded, so the buffer cannot
    // stay unchanged.
    EXPECT_NE(std::string(text, original.size()), original);
    const JsonValue* name = transfer.GetChild("name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->GetString(), "a\nb");
    // A pointer inside the array proves that the name's value was decoded where it stood and not
    // copied elsewhere.
    EXPECT_GE(name->GetString(), text);
    EXPECT_LT(name->GetString(), text + sizeof(text));
}

TEST(JsonDocument, ArrayMembersAreReturnedInOrderThenNull)
{
    JSONReadTransfer transfer("[10,20]", 0, kMemTempAlloc);
    JsonValue* root = transfer.GetRoot();
    // On an array the name plays no part, whether it is a word or null. Repeated calls step
    // through the elements, 10 and then 20, and return null after the last.
    EXPECT_EQ(transfer.GetMember(root, "ignored")->GetInt(), 10);
    EXPECT_EQ(transfer.GetMember(root, nullptr)->GetInt(), 20);
    EXPECT_EQ(transfer.GetMember(root, nullptr), nullptr);
}

class JsonFileStreamTest : public TemporaryFolderTest
{
};

TEST_F(JsonFileStreamTest, AFileOfOneWholeBlockIsReadToItsEnd)
{
    // A string that makes the text exactly one buffer long, then one byte longer.
    for (size_t size : {JsonFileReadStream::kBufferSize, JsonFileReadStream::kBufferSize + 1})
    {
        // The brackets and quotes take four characters, so size - 4 letters make the text exactly
        // size bytes long. With the longer size, the closing bracket alone falls beyond the first
        // full buffer.
        std::string text = "[\"" + std::string(size - 4, 'q') + "\"]";
        const std::string path = Path("block.json");
        WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));

        JsonFileReadStream bytes(path.c_str(), kMemTempAlloc);
        size_t count = 0;
        // The stream reports its end as a NUL, which works as a loop condition because the text
        // holds no such byte.
        while (bytes.Peek() != '\0')
        {
            ASSERT_EQ(bytes.Take(), text[count]);
            ++count;
        }
        EXPECT_EQ(count, size);
        EXPECT_EQ(bytes.Tell(), size);

        // The first stream has been read to its end, so the parser gets a new one on the same
        // file.
        JsonFileReadStream stream(path.c_str(), kMemTempAlloc);
        JSONReadTransfer transfer(stream, 0, kMemTempAlloc);
        ASSERT_EQ(transfer.GetParseResult().code, 0);
        EXPECT_EQ((*transfer.GetRoot())[0].GetStringLength(), size - 4);
    }

    // A file that cannot be opened still gives a stream that can be parsed. It behaves like an
    // empty text and yields code 1.
    JsonFileReadStream missing(Path("missing.json").c_str(), kMemTempAlloc);
    EXPECT_FALSE(missing.IsOpen());
    JSONReadTransfer empty(missing, 0, kMemTempAlloc);
    EXPECT_EQ(empty.GetParseResult().code, 1);
}

TEST_F(JsonFileStreamTest, FileOutputEqualsTheStringOutput)
{
    JSONWriteTransfer transfer;
    std::string big(100000, 'w');
    EngineString value(big.c_str());
    transfer.Transfer(value, "text");
    int32_t number = -5;
    transfer.Transfer(number, "number");
    // One transfer is written out four times in all, so producing output must not use up or change
    // its document.
    for (bool pretty : {false, true})
    {
        const std::string path = Path(pretty ? "pretty.json" : "compact.json");
        {
            // The stream's life ends with this block, before the file is read back, so the
            // comparison does not depend on text still held in the stream.
            JsonFileWriteStream stream(path.c_str(), kMemTempAlloc);
            transfer.OutputToFile(stream, pretty);
        }
        EngineString expected;
        transfer.OutputToString(expected, pretty);
        const std::vector<uint8_t> written = ReadBytes(path);
        EXPECT_EQ(std::string(written.begin(), written.end()), std::string(expected.c_str(), expected.size()));
    }
}
} // namespace

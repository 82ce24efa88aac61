/*
 * Checks the conversions between UTF-8, UTF-16 and UTF-32 at two levels. The cursor functions
 * advance a source and a target pointer and report why they stopped, while the buffer, array and
 * string forms convert a whole text and return success or failure. Tables of cases run the same
 * input through several forms, so a difference between them shows up under the case's name. The
 * expectations fix behaviour at the edges: cut sequences, surrogates, values beyond Unicode and
 * full targets.
 */
#include "Runtime/utilities/UTF8.h"

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;
typedef std::vector<uint16_t> CodeUnits;
typedef std::vector<uint32_t> CodePoints;

// One input with the results expected from the four decoding forms and from the well-formedness
// check. The two verdicts are separate because the functions disagree: a sequence cut off at the
// end decodes but is not well formed, while an encoded surrogate fails to decode and still passes
// the check.
struct DecodeCase
{
    const char* name;
    Bytes input;
    bool decodes;          // buffer and array forms succeed
    // Not used when decodes is false; the test then expects empty output.
    CodeUnits utf16;       // when it decodes
    CodePoints utf32;      // when it decodes
    bool wellFormed;       // IsWellFormedUTF8Text
};

// Expected values follow from the payload bits. E2 82 AC carries 2, 02 and 2C, giving 0x2000 +
// 0x80 + 0x2C = 0x20AC. The overlong cases spell a small value with too many bytes: E0 9F BF would
// be 0x7FF, which fits in two.
const DecodeCase kDecodeCases[] = {
    {"empty", {}, true, {}, {}, true},
    {"ascii", {0x41, 0x7A, 0x00, 0x7F}, true, {0x41, 0x7A, 0x00, 0x7F}, {0x41, 0x7A, 0x00, 0x7F}, true},
    {"two-byte", {0xC3, 0xA9}, true, {0xE9}, {0xE9}, true},
    {"three-byte", {0xE2, 0x82, 0xAC}, true, {0x20AC}, {0x20AC}, true},
    {"largest BMP", {0xEF, 0xBF, 0xBF}, true, {0xFFFF}, {0xFFFF}, true},
    // Code points above U+FFFF become one U+FFFD unit, not a surrogate pair.
    {"non-BMP", {0x41, 0xF0, 0x9F, 0x98, 0x80}, true, {0x41, 0xFFFD}, {0x41, 0x1F600}, true},
    {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, true, {0xFFFD}, {0x10FFFF}, true},
    // A sequence cut off at the end is dropped; what came before it stays.
    {"cut three-byte", {0x61, 0x62, 0xE2, 0x82}, true, {0x61, 0x62}, {0x61, 0x62}, false},
    {"cut four-byte", {0x41, 0xF0, 0x9F}, true, {0x41}, {0x41}, false},
    {"cut five-byte lead", {0xFF}, true, {}, {}, false},
    // Ill-formed sequences.
    {"encoded surrogate", {0xED, 0xA0, 0x80}, false, {}, {}, true},
    {"overlong zero", {0xC0, 0x80}, false, {}, {}, false},
    {"overlong two-byte", {0xC1, 0xBF}, false, {}, {}, false},
    {"overlong three-byte", {0xE0, 0x80, 0x80}, false, {}, {}, false},
    {"overlong three-byte max", {0xE0, 0x9F, 0xBF}, false, {}, {}, false},
    {"overlong four-byte", {0xF0, 0x80, 0x80, 0x80}, false, {}, {}, false},
    {"overlong four-byte max", {0xF0, 0x8F, 0xBF, 0xBF}, false, {}, {}, false},
    {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false, {}, {}, true},
    {"lead F5", {0xF5, 0x80, 0x80, 0x80}, false, {}, {}, true},
    {"lone trailing byte", {0x41, 0x80, 0x41}, false, {}, {}, false},
    {"bad trailing byte", {0xE2, 0x28, 0xA1}, false, {}, {}, false},
    {"ascii as trailing byte", {0xE2, 0x82, 0x41}, false, {}, {}, false},
    {"five-byte lead", {0xF8, 0x88, 0x80, 0x80, 0x80}, false, {}, {}, false},
    {"six-byte lead", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, false, {}, {}, false},
    {"ill-formed after good text", {0x61, 0xC3, 0xA9, 0xC0, 0x80}, false, {}, {}, false},
};

// The bytes carry no terminator, so a length has to go along with the pointer.
const char* AsChars(const Bytes& bytes)
{
    return reinterpret_cast<const char*>(bytes.data());
}

TEST(UTF8, DecodingAndWellFormednessCases)
{
    for (const DecodeCase& c : kDecodeCases)
    {
        const int32_t count = int32_t(c.input.size());

        // No sequence yields more units than it has bytes, so the input size is enough room. The
        // extra element keeps the vector from being empty for the empty input.
        CodeUnits units(c.input.size() + 1, 0xBEEF);
        // The -1 must be overwritten even when decoding fails, since the resize below uses the
        // count.
        int32_t unitCount = -1;
        EXPECT_EQ(UTF8ToUTF16Buffer(AsChars(c.input), count, units.data(), unitCount), c.decodes) << c.name;
        units.resize(size_t(unitCount));
        // Failure discards everything: 61 C3 A9 C0 80 starts with two good characters but gives no
        // units at all.
        EXPECT_EQ(units, c.decodes ? c.utf16 : CodeUnits()) << c.name;

        dynamic_array<uint16_t> unitArray;
        unitArray.push_back(0x1234); // replaced, not appended to
        EXPECT_EQ(UTF8ToUTF16Array(AsChars(c.input), count, unitArray), c.decodes) << c.name;
        EXPECT_EQ(CodeUnits(unitArray.begin(), unitArray.end()), c.decodes ? c.utf16 : CodeUnits()) << c.name;

        CodePoints points(c.input.size() + 1, 0xBEEF);
        int32_t pointCount = -1;
        EXPECT_EQ(UTF8ToUTF32Buffer(AsChars(c.input), count, points.data(), pointCount), c.decodes) << c.name;
        points.resize(size_t(pointCount));
        EXPECT_EQ(points, c.decodes ? c.utf32 : CodePoints()) << c.name;

        dynamic_array<uint32_t> pointArray;
        // The string is built with an explicit size, so the zero byte inside the ascii case does
        // not end it early.
        EXPECT_EQ(UTF8ToUTF32Array(EngineString(AsChars(c.input), c.input.size()), pointArray), c.decodes) << c.name;
        EXPECT_EQ(CodePoints(pointArray.begin(), pointArray.end()), c.decodes ? c.utf32 : CodePoints()) << c.name;

        EXPECT_EQ(IsWellFormedUTF8Text(AsChars(c.input), count), c.wellFormed) << c.name;
    }
}

TEST(UTF8, DecodeCursorsStopOnTheLeadByte)
{
    // Here consumed counts source bytes and produced counts target elements, which is the same
    // number for UTF-16 and UTF-32 in these inputs.
    struct Case
    {
        Bytes input;
        UTFConversionResult result;
        size_t consumed;
        size_t produced;
    };
    const Case cases[] = {
        {{0x61, 0xC3, 0xA9}, UTFConversion_Ok, 3, 2},
        {{0x61, 0x62, 0xE2, 0x82}, UTFConversion_SourceExhausted, 2, 2},
        {{0x61, 0xC0, 0x80, 0x62}, UTFConversion_SourceIllegal, 1, 1},
        {{0xF8, 0x88}, UTFConversion_SourceExhausted, 0, 0}, // the count check comes first
    };
    for (const Case& c : cases)
    {
        uint16_t units[8];
        // The decoder moves both cursors through references, so every call needs fresh ones and
        // the start of the input is kept separately.
        const uint8_t* source = c.input.data();
        uint16_t* target = units;
        EXPECT_EQ(DecodeUTF8IntoUTF16(source, c.input.data() + c.input.size(), target, units + 8, UTFConversion_Strict), c.result);
        // In 61 62 E2 82 the lead byte E2 announces three bytes but two remain, so the source
        // stays at offset 2. A caller can go on from there once more bytes have arrived.
        EXPECT_EQ(size_t(source - c.input.data()), c.consumed);
        EXPECT_EQ(size_t(target - units), c.produced);

        uint32_t points[8];
        const uint8_t* source32 = c.input.data();
        uint32_t* target32 = points;
        // The same stops are expected in lenient mode as in the strict call above.
        EXPECT_EQ(DecodeUTF8IntoUTF32(source32, c.input.data() + c.input.size(), target32, points + 8, UTFConversion_Lenient), c.result);
        EXPECT_EQ(size_t(source32 - c.input.data()), c.consumed);
        EXPECT_EQ(size_t(target32 - points), c.produced);
    }
}

TEST(UTF8, EncodingUTF16WritesUnpairedSurrogatesOnTheirOwn)
{
    struct Case
    {
        const char* name;
        CodeUnits input;
        Bytes expected;
    };
    // A pair joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 for D83D DE00. An unpaired
    // surrogate is written as an ordinary three-byte value, so D83D alone gives ED A0 BD. With two
    // high surrogates in a row, the first stands alone and the second pairs with the low one.
    const Case cases[] = {
        {"empty", {}, {}},
        {"length boundaries", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {"mixed", {0x41, 0xE9, 0x20AC}, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {"surrogate pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {"largest pair", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
        {"high surrogate last", {0xD83D}, {0xED, 0xA0, 0xBD}},
        {"high surrogate then letter", {0xD83D, 0x41}, {0xED, 0xA0, 0xBD, 0x41}},
        {"lone low surrogate", {0xDE00, 0x41}, {0xED, 0xB8, 0x80, 0x41}},
        {"two high surrogates", {0xD800, 0xD83D, 0xDE00}, {0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 0x80}},
    };
    for (const Case& c : cases)
    {
        // One unit needs at most three bytes and a pair needs four for two units, so four per unit
        // always suffices.
        Bytes output(4 * c.input.size() + 1, 0xEE);
        int32_t byteCount = -1;
        EXPECT_TRUE(UTF16ToUTF8Buffer(c.input.data(), int32_t(c.input.size()), reinterpret_cast<char*>(output.data()), byteCount)) << c.name;
        output.resize(size_t(byteCount));
        EXPECT_EQ(output, c.expected) << c.name;

        EngineString text(kMemTempAlloc);
        EXPECT_TRUE(UTF16ToUTF8String(c.input.data(), int32_t(c.input.size()), text)) << c.name;
        EXPECT_EQ(Bytes(text.begin(), text.end()), c.expected) << c.name;
        EXPECT_EQ(text.c_str()[text.size()], '\0');
        // The conversion fills the string it is given and must not change its memory label.
        EXPECT_EQ(text.get_memory_label(), kMemTempAlloc);
    }
}

TEST(UTF8, StrictEncodingRejectsUnpairedSurrogates)
{
    struct Case
    {
        CodeUnits input;
        UTFConversionResult result;
        size_t consumed;
        size_t written;
    };
    // Strict mode stops on the bad surrogate and keeps what came before: in the first case only 41
    // is written and the source points at D83D. The third case writes one byte for 41 and three
    // for the final surrogate, four in all.
    const Case cases[] = {
        {{0x41, 0xD83D, 0x42}, UTFConversion_SourceIllegal, 1, 1},
        {{0x41, 0xDE00}, UTFConversion_SourceIllegal, 1, 1},
        {{0x41, 0xD83D}, UTFConversion_Ok, 2, 4}, // a high surrogate as the last unit is written
        {{0xD83D, 0xDE00}, UTFConversion_Ok, 2, 4},
    };
    for (const Case& c : cases)
    {
        uint8_t bytes[16];
        const uint16_t* source = c.input.data();
        uint8_t* target = bytes;
        EXPECT_EQ(EncodeUTF16IntoUTF8(source, c.input.data() + c.input.size(), target, bytes + sizeof(bytes), UTFConversion_Strict), c.result);
        EXPECT_EQ(size_t(source - c.input.data()), c.consumed);
        EXPECT_EQ(size_t(target - bytes), c.written);
    }
}

TEST(UTF8, EncodingStopsBeforeASequenceThatDoesNotFit)
{
    const uint16_t units[] = {0x41, 0x20AC, 0x42};
    // The letter takes one byte and leaves two, but 20AC needs three. The encoder stops there and
    // does not try 42, although that would fit.
    uint8_t bytes[3];
    const uint16_t* source = units;
    uint8_t* target = bytes;
    EXPECT_EQ(EncodeUTF16IntoUTF8(source, units + 3, target, bytes + 3, UTFConversion_Lenient), UTFConversion_TargetExhausted);
    EXPECT_EQ(source, units + 1);
    EXPECT_EQ(target, bytes + 1);

    // The pair needs four bytes and the target has three. Moving past the first surrogate would
    // split the character for a caller that continues with a new buffer.
    const uint16_t pair[] = {0xD83D, 0xDE00};
    source = pair;
    target = bytes;
    EXPECT_EQ(EncodeUTF16IntoUTF8(source, pair + 2, target, bytes + 3, UTFConversion_Lenient), UTFConversion_TargetExhausted);
    EXPECT_EQ(source, pair); // before the whole pair
    EXPECT_EQ(target, bytes);

    const uint32_t points[] = {0x41, 0x1F600};
    const uint32_t* source32 = points;
    target = bytes;
    EXPECT_EQ(EncodeUTF32IntoUTF8(source32, points + 2, target, bytes + 3, UTFConversion_Lenient), UTFConversion_TargetExhausted);
    // After the letter two bytes are left for a value that needs four, so the source stays on
    // 1F600.
    EXPECT_EQ(source32, points + 1);
    EXPECT_EQ(target, bytes + 1);
}

TEST(UTF8, EncodingCodePoints)
{
    struct Case
    {
        uint32_t value;
        Bytes expected;
    };
    // The values sit around the length limits: 7FF is the last to fit in two bytes, and 1FFFFF
    // fills the 21 payload bits of a four-byte sequence.
    const Case cases[] = {
        {0x41, {0x41}},
        {0x7FF, {0xDF, 0xBF}},
        {0xD800, {0xED, 0xA0, 0x80}}, // no surrogate check
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}}, // four bytes up to U+1FFFFF
        {0x200000, {0xEF, 0xBF, 0xBD}},       // beyond: U+FFFD
        {0xFFFFFFFF, {0xEF, 0xBF, 0xBD}},
    };
    for (const Case& c : cases)
    {
        // Four bytes are the longest output for one value; the replacement character takes three.
        char output[4];
        int32_t byteCount = -1;
        EXPECT_TRUE(UTF32ToUTF8Buffer(&c.value, 1, output, byteCount));
        EXPECT_EQ(Bytes(output, output + byteCount), c.expected) << std::hex << c.value;

        EngineString text;
        EXPECT_TRUE(UTF32ToUTF8String(&c.value, 1, text));
        EXPECT_EQ(Bytes(text.begin(), text.end()), c.expected) << std::hex << c.value;
    }
}

TEST(UTF8, ArraysRoundTripThroughEngineStrings)
{
    // The literal is split after 9f because a hex escape takes in every hex digit that follows,
    // and the letter e is one.
    const EngineString original("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac 100, a long enough text to leave the inline buffer");
    dynamic_array<uint16_t> units(kMemTempAlloc);
    ASSERT_TRUE(UTF8ToUTF16Array(original, units));
    EXPECT_EQ(units.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(units[2], 0xFC);
    // Two characters shrink from two bytes to one unit and the third from three bytes to one, so 1
    // + 1 + 2 = 4 fewer.
    EXPECT_EQ(units.size(), original.size() - 4); // three multi-byte characters

    EngineString back;
    ASSERT_TRUE(UTF16ToUTF8String(units, back));
    EXPECT_EQ(back, original);

    dynamic_array<uint32_t> points;
    ASSERT_TRUE(UTF8ToUTF32Array(original, points));
    EngineString back32;
    ASSERT_TRUE(UTF32ToUTF8String(points.data(), int32_t(points.size()), back32));
    EXPECT_EQ(back32, original);
}
}

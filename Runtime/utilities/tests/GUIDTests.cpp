/*
 * Checks the text form, parsing, ordering and generation of GUIDs, and the shape of the build
 * identity strings. Most GUID tests rest on one convention: the 32 hex digits follow the words in
 * order, each word starting from its lowest four bits. Parsing, the less-than operator and the
 * dashed form must all agree with it, so fixed values pin the layout and generated ones test the
 * agreement more widely.
 */
#include "Runtime/utilities/GUID.h"

#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/internal/GUIDGeneration.h"
#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
// Copies the four words out as raw memory, so index counts bytes as stored, not digits of the text
// form.
uint8_t ByteOf(const GUID& guid, int index)
{
    uint8_t bytes[16];
    memcpy(bytes, guid.data, sizeof(bytes));
    return bytes[index];
}

// Version 4 has binary 0100 in the high half of byte 6 and binary 10 at the top of byte 8. The
// masks ignore the remaining bits: byte 8 may be anything from 0x80 to 0xBF.
void ExpectVersion4Bits(const GUID& guid)
{
    EXPECT_EQ(ByteOf(guid, 6) & 0xF0, 0x40);
    EXPECT_EQ(ByteOf(guid, 8) & 0xC0, 0x80);
}
} // namespace

TEST(GUID, EmptyGUIDPrintsAsZerosAndZerosParseToIt)
{
    const GUID empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(Text(GUIDToString(empty)), std::string(32, '0'));
    EXPECT_EQ(StringToGUID(std::string(32, '0').c_str(), 32), empty);
}

TEST(GUID, TextFormWritesEachWordFromItsLowestBitsAndParsesBack)
{
    // The lowest four bits of 0x2A are 0xA and the next are 2, so the text begins "a2", not "2a".
    const GUID guid(0x2A, 0, 0, 0);
    const EngineString text = GUIDToString(guid);
    EXPECT_EQ(Text(text), "a2" + std::string(30, '0'));
    EXPECT_EQ(text.get_memory_label(), kMemString);
    EXPECT_EQ(StringToGUID(text), guid);
    EXPECT_EQ(Text(GUIDToDashedString(guid)), "a2000000-0000-0000-0000-000000000000");

    const GUID mixed(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    EXPECT_EQ(Text(GUIDToString(mixed)), "76543210fedcba9889abcdef01234567");
    EXPECT_EQ(Text(GUIDToDashedString(mixed)), "76543210-fedc-ba98-89ab-cdef01234567");

    // The 33rd character is a guard: GUIDToCharacters writes 32 characters and no terminator,
    // which is why the string below is built with an explicit length.
    char characters[33];
    memset(characters, '#', sizeof(characters));
    GUIDToCharacters(mixed, characters);
    EXPECT_EQ(std::string(characters, 32), "76543210fedcba9889abcdef01234567");
    EXPECT_EQ(characters[32], '#');

    // Every generated GUID survives the round trip, in either case.
    for (int i = 0; i < 64; ++i)
    {
        const GUID generated = GenerateGUID();
        std::string lower = Text(GUIDToString(generated));
        EXPECT_EQ(StringToGUID(lower.c_str(), lower.size()), generated);
        std::string upper = lower;
        for (char& c : upper)
            c = char(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(StringToGUID(EngineString(upper.c_str())), generated);
    }
}

TEST(GUID, MalformedTextParsesToTheEmptyGUID)
{
    const std::string valid = "a2" + std::string(30, '0');
    // The base text must parse to a non-empty GUID first; otherwise the empty results below would
    // prove nothing about the damage done to it.
    ASSERT_FALSE(StringToGUID(valid.c_str(), valid.size()).IsEmpty());

    std::string bad[] = {valid.substr(0, 31), valid + "0", valid, valid, valid, valid, std::string()};
    bad[2][31] = 'g';
    bad[3][5] = ' ';
    // 0xE1 is 'a' with the top bit set, so a parser that masked the byte to seven bits would
    // wrongly accept it.
    bad[4][0] = char(0xE1);
    // The explicit length carries this zero byte and the digits after it into the parser, so the
    // text still counts as 32 characters.
    bad[5][2] = 0;
    for (const std::string& text : bad)
        EXPECT_TRUE(StringToGUID(text.c_str(), text.size()).IsEmpty()) << text;
}

TEST(GUID, OrderFollowsTheTextForm)
{
    const GUID a(0, 0x1, 0, 0);
    const GUID b(0, 0x10, 0, 0);
    EXPECT_FALSE(a < a);
    // data[1] of b is written "01000000", of a "10000000": b's text is smaller.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    // Earlier words decide before later ones.
    EXPECT_TRUE(GUID(0, 0xFFFFFFFF, 0, 0) < GUID(1, 0, 0, 0));

    // Comparing the strings is a fair reference because '0' to '9' sort before 'a' to 'f' in
    // ASCII, so character order equals digit order.
    for (int i = 0; i < 32; ++i)
    {
        const GUID x = GenerateGUID();
        const GUID y = GenerateGUID();
        EXPECT_EQ(x < y, Text(GUIDToString(x)) < Text(GUIDToString(y)));
    }
}

TEST(GUID, GeneratedGUIDsAreVersion4AndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 256; ++i)
    {
        const GUID guid = GenerateGUID();
        ExpectVersion4Bits(guid);
        seen.insert(Text(GUIDToString(guid)));
    }
    // Six of the 128 bits are fixed by the version, which leaves 122 to vary, so a repeat among
    // 256 values points to a broken generator rather than to chance.
    EXPECT_EQ(seen.size(), 256u);

    GUID out;
    GenerateGUID(out);
    EXPECT_FALSE(out.IsEmpty());
}

TEST(GUID, VersionBitsAreSetWithoutKernelBytes)
{
    for (int i = 0; i < 16; ++i)
    {
        uint8_t bytes[16] = {};
        ExpectVersion4Bits(MixRandomBytesIntoGUID(bytes));
    }
    // All bits set is the opposite extreme to the zeros above: the version bits must come out the
    // same whatever bytes are passed in.
    uint8_t ones[16];
    memset(ones, 0xFF, sizeof(ones));
    const GUID guid = MixRandomBytesIntoGUID(ones);
    ExpectVersion4Bits(guid);
}

TEST(BuildIdentity, FormsOfTheBuildValues)
{
    const std::string withRevision = GetEngineVersionWithRevision();
    const std::string andRevision = GetEngineVersionAndRevision();
    const std::string branch = GetEngineBranch();

    // "version (rrrrrrrrrrrr)" and "version_rrrrrrrrrrrr" over the same two parts.
    const size_t space = withRevision.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::string version = withRevision.substr(0, space);
    // The space, two brackets and 12 digits make up the 15 characters after the version. This has
    // to hold before the fixed offsets below are used.
    ASSERT_EQ(withRevision.size(), space + 15);
    EXPECT_EQ(withRevision[space + 1], '(');
    EXPECT_EQ(withRevision.back(), ')');
    const std::string revision = withRevision.substr(space + 2, 12);
    for (char c : revision)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << revision;
    EXPECT_EQ(andRevision, version + "_" + revision);

    // The branch starts with the first two numbers of the version.
    const size_t firstDot = version.find('.');
    const size_t secondDot = version.find('.', firstDot + 1);
    // For a version such as "1.2.3" this gives "1.2", and the branch must then start with "1.2/"
    // and have at least one character after it.
    const std::string majorMinor = version.substr(0, secondDot);
    EXPECT_EQ(branch.substr(0, majorMinor.size() + 1), majorMinor + "/");
    EXPECT_GT(branch.size(), majorMinor.size() + 1);

    // Six hex digits are 24 bits, so the number is the first half of the 12-digit revision and
    // stays below the limit checked next.
    EXPECT_EQ(GetRevisionNumber(), uint32_t(std::stoul(revision.substr(0, 6), nullptr, 16)));
    EXPECT_LT(GetRevisionNumber(), 1u << 24);
    // Built after 2020-01-01.
    EXPECT_GT(GetBuildTime(), 1577836800u);
}

/*
 * Checks how a UTF-16 string gets its text and who owns it: converted from UTF-8, copied, taken
 * over from a raw buffer, or converted or borrowed from a managed string. The tests compare code
 * units, buffer addresses, ownership and memory labels. FakeScriptingStrings supplies the managed
 * strings and records the text of those the string class asks it to create.
 */
#include "Runtime/utilities/UTF16String.h"

#include "Runtime/utilities/tests/FakeScriptingStrings.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Goes by the length, not by a terminator. An empty string has a null pointer and length 0, so
// both ends are null and the vector is empty.
std::vector<uint16_t> Units(const UTF16String& s)
{
    return std::vector<uint16_t>(s.GetText(), s.GetText() + s.GetLength());
}

void ExpectEmptyWithoutUnits(const UTF16String& s)
{
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetText(), nullptr);
    EXPECT_FALSE(s.OwnsText());
}

TEST(UTF16String, FromUTF8)
{
    // Seven units come out: the bytes C3 A9 become E9, and the four-byte U+1F600 becomes the
    // single unit FFFD instead of a surrogate pair.
    UTF16String text("h\xc3\xa9llo \xf0\x9f\x98\x80");
    EXPECT_EQ(Units(text), (std::vector<uint16_t>{'h', 0xE9, 'l', 'l', 'o', ' ', 0xFFFD}));
    EXPECT_TRUE(text.OwnsText());
    EXPECT_EQ(text.GetMemoryLabel(), kMemUTF16String);

    ExpectEmptyWithoutUnits(UTF16String(""));
    ExpectEmptyWithoutUnits(UTF16String(static_cast<const char*>(nullptr)));

    // Ill-formed text leaves an owned buffer of length 0.
    UTF16String bad("ab\xc0\x80");
    EXPECT_EQ(bad.GetLength(), 0);
    EXPECT_TRUE(bad.OwnsText());
}

TEST(UTF16String, CopiesOwnTheirUnitsUnderTheirLabel)
{
    const UTF16String original("copy me", kMemFont);
    const UTF16String copy(original);
    EXPECT_EQ(copy.GetMemoryLabel(), kMemFont);
    EXPECT_EQ(Units(copy), Units(original));
    // Different addresses show that each string has a buffer of its own, so destroying one leaves
    // the other intact.
    EXPECT_NE(copy.GetText(), original.GetText());
    EXPECT_TRUE(copy.OwnsText());

    const UTF16String relabelled(original, kMemUTF16String);
    EXPECT_EQ(relabelled.GetMemoryLabel(), kMemUTF16String);
    EXPECT_EQ(Units(relabelled), Units(original));

    UTF16String target("old text");
    target = original;
    EXPECT_EQ(target.GetMemoryLabel(), kMemUTF16String); // assignment keeps the target's label
    EXPECT_EQ(Units(target), Units(original));

    const uint16_t* before = target.GetText();
    UTF16String& self = target;
    // Assigning a string to itself must leave its buffer in place; freeing the old text first
    // would destroy the source.
    target = self;
    EXPECT_EQ(target.GetText(), before);
    EXPECT_EQ(Units(target), Units(original));

    target = UTF16String();
    ExpectEmptyWithoutUnits(target);
}

TEST(UTF16String, AssignFromUTF8ReplacesTheText)
{
    UTF16String text("first");
    text = "second";
    EXPECT_EQ(Units(text), (std::vector<uint16_t>{'s', 'e', 'c', 'o', 'n', 'd'}));
    text = "";
    ExpectEmptyWithoutUnits(text);
}

TEST(UTF16String, TakeOwnership)
{
    // The buffer is allocated under the label a string has by default, because the string takes
    // over its release.
    uint16_t* units = static_cast<uint16_t*>(MallocWithLabel(3 * sizeof(uint16_t), 16, kMemUTF16String));
    units[0] = 'x';
    units[1] = 'y';
    units[2] = 'z';
    UTF16String text("replaced");
    text.TakeOwnership(units, 3);
    EXPECT_EQ(text.GetText(), units);
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_TRUE(text.OwnsText());
}

TEST(UTF16String, ManagedStrings)
{
    FakeScriptingStrings scripting;

    const UTF16String converted(scripting.Make(u"caf\u00e9 \U0001F600"));
    EXPECT_EQ(Units(converted), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9, ' ', 0xFFFD}));
    EXPECT_TRUE(converted.OwnsText());
    ExpectEmptyWithoutUnits(UTF16String(ManagedStringPtr(nullptr)));

    // Borrowing looks at the managed characters without copying them.
    const ManagedStringPtr managed = scripting.Make(u"borrowed \U0001F600");
    UTF16String borrowed("owned before");
    borrowed.BorrowManagedString(managed);
    EXPECT_EQ(borrowed.GetText(), scripting.GetStringChars(managed));
    // Nine units of text plus two surrogates make 11, whereas converting the same characters would
    // give 10 units.
    EXPECT_EQ(borrowed.GetLength(), 11); // the pair stays a pair here
    EXPECT_FALSE(borrowed.OwnsText());

    borrowed.BorrowManagedString(scripting.Make(u""));
    ExpectEmptyWithoutUnits(borrowed);
    borrowed.BorrowManagedString(nullptr);
    ExpectEmptyWithoutUnits(borrowed);

    EXPECT_EQ(UTF16String().CreateManagedString(), nullptr);
    // Make leaves createdFrom alone; the list holds only what CreateManagedString asked for, and
    // an empty string asks for nothing.
    EXPECT_TRUE(scripting.createdFrom.empty());

    const ManagedStringPtr created = UTF16String("na\xc3\xafve").CreateManagedString();
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(scripting.createdFrom.size(), 1u);
    EXPECT_EQ(scripting.createdFrom[0], "na\xc3\xafve");
    EXPECT_EQ(FakeScriptingStrings::Text(created), u"na\u00efve");
}

TEST(UTF16String, WithoutAScriptingRuntime)
{
    // The built-in services know no managed strings.
    EXPECT_EQ(UTF16String("text").CreateManagedString(), nullptr);
}
}

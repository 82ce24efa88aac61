/*
 * Checks how tagged text becomes formatting. ParseFormatChanges turns the text into records, each
 * with a position, a length and flags, and a TextFormatStack takes such records and keeps the
 * current format on top. The tests look at the records' extents, then at the values they carry,
 * then call the tag name and value readers in the order a tag needs them. The last one feeds the
 * stack with records made by hand.
 */
#include "Modules/TextRendering/RichText.h"

#include "Runtime/utilities/UTF16String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
FormatChangeList Parse(const char* utf8)
{
    UTF16String text(utf8);
    FormatChangeList changes;
    ParseFormatChanges(text.GetText(), text.GetLength(), changes);
    return changes;
}

// "position:length:flags" of every record.
std::string Describe(const FormatChangeList& changes)
{
    std::string out;
    for (const FormatChange& change : changes)
        out += (out.empty() ? "" : " ") + std::to_string(change.position) + ":" + std::to_string(change.length) + ":" +
               std::to_string(change.flags);
    return out;
}
} // namespace

TEST(RichText, TagsAndTheirExtent)
{
    struct Case
    {
        const char* text;
        const char* records;
    };
    // A closing record has 32768 added to the flags of its opening one: 1 for <b>, 32769 for </b>.
    // In the first case <b> starts at 6 and is 3 long, and </b> follows the five letters at 14.
    // Unbalanced tags give no records at all, so the crossed case loses all four. A quad gets an
    // opening record over its whole tag, with flags 32 + 16 + 8 = 56, and an empty closing one.
    const Case cases[] = {
        {"Hello <b>World</b>", "6:3:1 14:4:32769"},
        {"<B>x</b>", "0:3:1 4:4:32769"},                       // names ignore case
        {"<i><b>x</b></i>", "0:3:2 3:3:1 7:4:32769 11:4:32770"},
        {"<size=20>x</size>", "0:9:8 10:7:32776"},
        {"<material=2>x</material>", "0:12:16 13:11:32784"},
        {"<b=1>x</b>", "0:3:1 6:4:32769"},                     // '1' and '>' stay visible
        {"<quad material=1 size=20 x=0.5 y=0 width=0.5 height=1>", "0:54:56 0:0:32824"},
        {"<b>x", ""},                                          // left open
        {"x</b>", ""},                                         // closed without opening
        {"<b><i>x</b></i>", ""},                               // crossed
        {"<x>a</x>", ""},                                      // attribute names are no tags
        {"<quad></quad>", ""},                                 // a quad closes itself
        {"<bold>x", ""},                                       // not a tag: plain text, no records
        {"a < b > c", ""},
        {"<", ""},
        {"<color=#ff0000", ""},                                // left open (ends inside the tag)
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Parse(c.text)), c.records) << c.text;
}

TEST(RichText, TagValues)
{
    struct Case
    {
        const char* text;
        ColorRGBA32 color;
        int32_t size;
    };
    // Eight hex digits include alpha, so 80 becomes 128; three digits are doubled, so 0F0 becomes
    // 00FF00 with full alpha. An unknown colour name gives white, and a size that can't be read
    // gives 0.
    const Case cases[] = {
        {"<color=#ff000080>x</color>", ColorRGBA32(255, 0, 0, 128), 0},
        {"<color='red'>x</color>", ColorRGBA32(255, 0, 0, 255), 0},
        {"<color=\"#0F0\">x</color>", ColorRGBA32(0, 255, 0, 255), 0},
        {"<color=nonsense>x</color>", ColorRGBA32(255, 255, 255, 255), 0},
        {"<size=0>x</size>", ColorRGBA32(255, 255, 255, 255), 0},
        {"<size=abc>x</size>", ColorRGBA32(255, 255, 255, 255), 0},
        {"<size=24>x</size>", ColorRGBA32(255, 255, 255, 255), 24},
    };
    for (const Case& c : cases)
    {
        const FormatChangeList changes = Parse(c.text);
        // Each text yields an opening and a closing record, and the values are on the opening one.
        // The assertion also guards the indexing below.
        ASSERT_EQ(changes.size(), 2u) << c.text;
        EXPECT_EQ(changes[0].color, c.color) << c.text;
        EXPECT_EQ(changes[0].size, c.size) << c.text;
    }

    const FormatChangeList quad = Parse("<quad material=1 size=20 x=0.5 y=0 width=0.5 height=1 color=#00f>");
    ASSERT_EQ(quad.size(), 2u);
    EXPECT_EQ(quad[0].material, 1);
    EXPECT_EQ(quad[0].size, 20);
    EXPECT_FLOAT_EQ(quad[0].quadX, 0.5f);
    EXPECT_FLOAT_EQ(quad[0].quadY, 0.0f);
    EXPECT_FLOAT_EQ(quad[0].quadWidth, 0.5f);
    EXPECT_FLOAT_EQ(quad[0].quadHeight, 1.0f);
    EXPECT_EQ(quad[0].color, ColorRGBA32(0, 0, 255, 255));
    // Colour, size and material each raise a flag; x, y, width and height are stored without one.
    EXPECT_EQ(quad[0].flags, uint32_t(kFormatQuad | kFormatColor | kFormatSize | kFormatMaterial));
    EXPECT_EQ(quad[1].length, 0);
    // Unreadable quad numbers keep their defaults.
    const FormatChangeList defaults = Parse("<quad x=left width=>");
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_FLOAT_EQ(defaults[0].quadX, 0.0f);
    EXPECT_FLOAT_EQ(defaults[0].quadWidth, 1.0f);
}

TEST(RichText, ATagEndingWithTheTextReachesOnePastIt)
{
    UTF16String text("<b></b><size=12");
    FormatChangeList changes;
    // "<b></b>" takes up positions 0 to 6, so 7 is the '<' of the size tag. Matching the name
    // moves the position to the '=' at 12, and reading the value moves it to 15, the text's
    // length.
    int32_t position = 7;
    // Starts as true so that the check below proves the call writes it.
    bool closing = true;
    EXPECT_EQ(MatchTagName(text.GetText(), text.GetLength(), position, closing), kRichTextSize);
    EXPECT_FALSE(closing);
    EXPECT_EQ(position, 12);
    EXPECT_STREQ(ReadTagValue(text.GetText(), text.GetLength(), position, false).c_str(), "12");
    EXPECT_EQ(position, text.GetLength());
}

TEST(RichText, TheFormatStack)
{
    TextFormatStack stack;
    stack.Init(ColorRGBA32(1, 2, 3, 4), 16, 0);
    FormatChange bold;
    bold.flags = kFormatBold;
    FormatChange color;
    color.flags = kFormatColor;
    color.color = ColorRGBA32(9, 9, 9, 9);
    FormatChange size;
    // One record may set several things and still adds a single entry.
    size.flags = kFormatSize | kFormatItalic;
    size.size = 30;
    stack.Push(bold);
    stack.Push(color);
    stack.Push(size);
    // Styles add up as bits, bold 1 and italic 2, and an entry inherits what its record doesn't
    // set, here the colour.
    EXPECT_EQ(stack.Top().style, 3u);
    EXPECT_EQ(stack.Top().color, ColorRGBA32(9, 9, 9, 9));
    EXPECT_EQ(stack.Top().size, 30);
    FormatChange close;
    close.flags = kFormatClosing | kFormatSize;
    // A closing record removes the top entry whatever its flags say: the second of these two takes
    // away the colour entry, although it is marked as a size. Base and bold remain.
    stack.Push(close);
    stack.Push(close);
    EXPECT_EQ(stack.Top().style, 1u);
    EXPECT_EQ(stack.Top().size, 16);
    EXPECT_FLOAT_EQ(stack.Top().values[2], 1.0f);
    stack.Push(close);
    stack.Push(close); // never below the first entry
    EXPECT_EQ(stack.GetDepth(), 1u);
    EXPECT_EQ(stack.Top().color, ColorRGBA32(1, 2, 3, 4));
}

/*
 * Finds inline formatting tags in UTF-16 text and turns them into a list of changes, which a
 * format stack can then replay. Parsing goes character by character: a tag name is matched, its
 * value or attributes are read, and the shared position moves on to the character that ended the
 * tag. The finished list is checked for proper nesting and emptied if the check fails, so one
 * misplaced tag turns off all formatting in that text. The stack has to be initialized before
 * anything reads or pushes on it.
 */
#include "Modules/TextRendering/RichText.h"

#include "Runtime/math/ColorUtility.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstdio>
#include <cstring>

namespace
{
// Indexed by RichTextName, as is the flag table below, so the enum and both tables must keep the
// same order. Names must be lower case, because only the text's side is lowered when comparing.
const char* const kNames[kRichTextNameCount] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height"};
const uint32_t kTagFlags[kRichTextNameCount] = {kFormatBold, kFormatItalic, kFormatColor, kFormatSize, kFormatMaterial, kFormatQuad, 0, 0, 0, 0};

uint16_t LowerAscii(uint16_t c)
{
    return c >= 'A' && c <= 'Z' ? uint16_t(c - 'A' + 'a') : c;
}

// The name's length when the text at `position` spells it (ASCII case ignored), else 0.
int32_t MatchName(const uint16_t* text, int32_t length, int32_t position, const char* name)
{
    int32_t i = 0;
    for (; name[i] != '\0'; i++)
    {
        if (position + i >= length || LowerAscii(text[position + i]) != uint16_t(name[i]))
            return 0;
    }
    return i;
}

int32_t ReadInt(const uint16_t* text, int32_t length, int32_t& position)
{
    return StringToInt(ReadTagValue(text, length, position, false).c_str());
}

// Leaves the output alone when no number can be read, so a quad keeps its default width and height
// of 1.
void ReadFloat(const EngineString& value, float& out)
{
    float parsed = 0.0f;
    if (std::sscanf(value.c_str(), "%f", &parsed) == 1)
        out = parsed;
}
} // namespace

// Returns the name's index, or -1 with the position unmoved. The closing flag may have been
// written even when no name matches.
int32_t MatchTagName(const uint16_t* text, int32_t length, int32_t& position, bool& closing)
{
    if (position + 1 >= length || text[position] != '<')
        return -1;
    closing = text[position + 1] == '/';
    const int32_t start = position + (closing ? 2 : 1);
    for (int32_t name = 0; name < kRichTextNameCount; name++)
    {
        const int32_t matched = MatchName(text, length, start, kNames[name]);
        // A name that runs to the very end of the text is no tag, since a character after it is
        // needed to tell how it ends.
        if (matched == 0 || start + matched >= length)
            continue;
        const uint16_t next = text[start + matched];
        // This check rejects longer words: "<big>" matches "b", but the next character is "i". A
        // value after "=" is accepted on opening tags only, and a space only after "quad", whose
        // attributes follow it.
        if ((next == '=' && !closing) || next == '>' || (next == ' ' && name == kRichTextQuad))
        {
            position = start + matched;
            return name;
        }
    }
    return -1;
}

int32_t MatchAttributeName(const uint16_t* text, int32_t length, int32_t position)
{
    for (int32_t name = 0; name < kRichTextNameCount; name++)
    {
        const int32_t matched = MatchName(text, length, position, kNames[name]);
        if (matched != 0 && position + matched < length && text[position + matched] == '=')
            return name;
    }
    return -1;
}

// Returns an empty string and leaves the position alone when there is no "=" at it, as with
// "<size>".
EngineString ReadTagValue(const uint16_t* text, int32_t length, int32_t& position, bool stopAtSpace)
{
    EngineString value(kMemString);
    if (position >= length || text[position] != '=')
        return value;
    position++;
    while (position < length && text[position] != '>' && !(stopAtSpace && text[position] == ' '))
        value.push_back(char(uint8_t(text[position++])));
    // Quotes go only when they match and enclose something: "red" in quotes loses them, while a
    // bare pair of quotes stays as it is.
    if (value.size() > 2 && (value[0] == '\'' || value[0] == '"') && value[value.size() - 1] == value[0])
        value = EngineString(value.c_str() + 1, value.size() - 2, kMemString);
    return value;
}

// Starts right after the name and ends on ">" or at the end of the text. In "<quad size=20
// width=2>" the space matches no attribute and is stepped over, then "size" takes 20 up to the
// next space, and "width" takes 2.
void ParseQuadAttributes(const uint16_t* text, int32_t length, int32_t& position, FormatChange& change)
{
    while (position < length && text[position] != '>')
    {
        const int32_t name = MatchAttributeName(text, length, position);
        if (name < 0)
        {
            position++;
            continue;
        }
        position += int32_t(std::strlen(kNames[name]));
        const EngineString value = ReadTagValue(text, length, position, true);
        switch (name)
        {
            // The colour, size and material bits are set as soon as the attribute appears, so
            // TextFormatStack::Push applies the value stored in the change.
            case kRichTextColor:
                change.flags |= kFormatColor;
                ParseHtmlColor(value, &change.color);
                break;
            case kRichTextSize:
                change.flags |= kFormatSize;
                change.size = StringToInt(value.c_str());
                break;
            case kRichTextMaterial:
                change.flags |= kFormatMaterial;
                change.material = StringToInt(value.c_str());
                break;
            case kRichTextX: ReadFloat(value, change.quadX); break;
            case kRichTextY: ReadFloat(value, change.quadY); break;
            case kRichTextWidth: ReadFloat(value, change.quadWidth); break;
            case kRichTextHeight: ReadFloat(value, change.quadHeight); break;
            default: break;
        }
    }
}

void ParseFormatChanges(const uint16_t* text, int32_t length, FormatChangeList& changes)
{
    changes.clear();
    for (int32_t p = 0; p < length; p++)
    {
        // A copy, because matching moves it while p must still mark the "<" for the position and
        // length.
        int32_t position = p;
        bool closing = false;
        const int32_t name = MatchTagName(text, length, position, closing);
        if (name < 0)
            continue;
        FormatChange change;
        change.position = p;
        // Attribute names such as "x" have no kind bit. Written as a tag, "<x>" is marked closing
        // and can match no open tag, so the nesting check fails and the list is emptied.
        change.flags = kTagFlags[name] | (closing || kTagFlags[name] == 0 ? uint32_t(kFormatClosing) : 0u);
        if (!closing && name == kRichTextColor)
        {
            const EngineString value = ReadTagValue(text, length, position, false);
            ParseHtmlColor(value, &change.color);
        }
        else if (!closing && (name == kRichTextSize || name == kRichTextMaterial))
            (name == kRichTextSize ? change.size : change.material) = ReadInt(text, length, position);
        else if (!closing && name == kRichTextQuad)
            ParseQuadAttributes(text, length, position, change);
        // The last character read is the one the name or the value stopped at.
        change.length = position + 1 - p;
        changes.push_back(change);
        if (name == kRichTextQuad)
        {
            // A quad has no closing tag of its own, so a zero-length closer is added at once.
            // Being a copy, it carries the same kind bits, attribute bits included, as the nesting
            // check demands.
            FormatChange closer = change;
            closer.flags |= kFormatClosing;
            closer.length = 0;
            changes.push_back(closer);
        }
        // Resumes on the tag's last character; the loop's increment then steps past it.
        p = position;
    }
    if (!ValidateFormatNesting(changes))
        changes.clear();
}

bool ValidateFormatNesting(const FormatChangeList& changes)
{
    dynamic_array<uint32_t> open(kMemTempAlloc);
    for (const FormatChange& change : changes)
    {
        if (!change.IsClosing())
        {
            open.push_back(change.flags);
            continue;
        }
        // The kind bits must equal those of the innermost open tag. "<b><i></b></i>" fails at
        // "</b>", where italic (2) is on top and bold (1) is being closed.
        if (open.empty() || open[open.size() - 1] != (change.flags & ~uint32_t(kFormatClosing)))
            return false;
        open.pop_back();
    }
    return open.empty();
}

TextFormatStack::TextFormatStack()
    : m_Entries(kMemDynamicArray)
{
}

// Lays down the base entry that Top reads, so it must run before Push or Top. Calling it again
// drops whatever an earlier text left behind.
void TextFormatStack::Init(ColorRGBA32 color, int32_t size, uint32_t style)
{
    m_Entries.clear();
    TextFormat first;
    first.style = style;
    first.color = color;
    first.size = size;
    m_Entries.push_back(first);
}

void TextFormatStack::Push(const FormatChange& change)
{
    if (change.IsClosing())
    {
        // The first entry stays: a list that nests never closes more than it opened.
        if (m_Entries.size() > 1)
            m_Entries.pop_back();
        return;
    }
    // Starting from a copy of the top lets nested tags add up: italic inside bold gives style 3.
    // Popping the entry brings back the earlier format without undoing single fields.
    TextFormat next = Top();
    if (change.flags & kFormatBold)
        next.style |= 1;
    if (change.flags & kFormatItalic)
        next.style |= 2;
    if (change.flags & kFormatColor)
        next.color = change.color;
    if (change.flags & kFormatSize)
        next.size = change.size;
    if (change.flags & kFormatMaterial)
        next.material = change.material;
    m_Entries.push_back(next);
}

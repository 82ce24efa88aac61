#include "Runtime/services/PreferenceStore.h"

#include "Runtime/utilities/FormatString.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

bool PreferenceStore::KeyLess::operator()(const EngineString& a, const EngineString& b) const
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int order = memcmp(a.c_str(), b.c_str(), common);
    if (order != 0)
        return order < 0;
    return a.size() < b.size();
}

void PreferenceStore::Store(const EngineString& key, PreferenceValue&& value)
{
    m_Values[key] = static_cast<PreferenceValue&&>(value);
    m_DeletedKeys.erase(key);
    m_Dirty = true;
}

void PreferenceStore::SetInt(const EngineString& key, int32_t value)
{
    PreferenceValue record;
    record.kind = PreferenceValue::kInt;
    record.intValue = value;
    Store(key, static_cast<PreferenceValue&&>(record));
}

void PreferenceStore::SetFloat(const EngineString& key, float value)
{
    PreferenceValue record;
    record.kind = PreferenceValue::kFloat;
    record.floatValue = value;
    Store(key, static_cast<PreferenceValue&&>(record));
}

void PreferenceStore::SetString(const EngineString& key, const EngineString& value)
{
    PreferenceValue record;
    record.kind = PreferenceValue::kString;
    record.stringValue = value;
    Store(key, static_cast<PreferenceValue&&>(record));
}

int32_t PreferenceStore::GetInt(const EngineString& key, int32_t defaultValue) const
{
    const auto found = m_Values.find(key);
    return found != m_Values.end() && found->second.kind == PreferenceValue::kInt ? found->second.intValue : defaultValue;
}

float PreferenceStore::GetFloat(const EngineString& key, float defaultValue) const
{
    const auto found = m_Values.find(key);
    return found != m_Values.end() && found->second.kind == PreferenceValue::kFloat ? found->second.floatValue : defaultValue;
}

EngineString PreferenceStore::GetString(const EngineString& key, const EngineString& defaultValue) const
{
    const auto found = m_Values.find(key);
    return found != m_Values.end() && found->second.kind == PreferenceValue::kString ? found->second.stringValue : defaultValue;
}

bool PreferenceStore::HasKey(const EngineString& key) const
{
    return m_Values.find(key) != m_Values.end();
}

void PreferenceStore::DeleteKey(const EngineString& key)
{
    if (m_Values.erase(key) == 0)
        return;
    m_DeletedKeys.insert(key);
    m_Dirty = true;
}

void PreferenceStore::DeleteAll()
{
    if (m_Values.empty())
        return;
    m_Values.clear();
    m_DeletedKeys.clear();
    m_DeletedAll = true;
    m_Dirty = true;
}

namespace
{
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Keys are escaped as XML text. Every "&" is escaped, so a key that holds something
// looking like a character reference reads back as written.
void AppendEscaped(EngineString& out, const EngineString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    const char* chars = text.c_str();
    size_t plainStart = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(chars[i]);
        const bool plain = c >= 32 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
        if (plain)
            continue;
        out.append(chars + plainStart, i - plainStart);
        plainStart = i + 1;
        switch (c)
        {
            case '&': out.append("&amp;", 5); break;
            case '<': out.append("&lt;", 4); break;
            case '>': out.append("&gt;", 4); break;
            case '"': out.append("&quot;", 6); break;
            case '\'': out.append("&apos;", 6); break;
            default:
            {
                const char reference[] = {'&', '#', 'x', kHex[c >> 4], kHex[c & 15], ';'};
                out.append(reference, sizeof(reference));
                break;
            }
        }
    }
    out.append(chars + plainStart, text.size() - plainStart);
}

// A float's text: leading white space, an optional sign, then a decimal number with
// optional fraction and exponent, or "inf" or "nan" as the writer gives non-finite
// values; the text stops at the first other character. Hexadecimal text reads as its
// leading 0, text that is no number as 0, and a number beyond the range of a double
// as an infinity or 0, as strtod gives it.
float ParseDecimalFloat(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // from_chars takes no "+" and, after a sign of its own, no second one.
    if (*text == '+' || *text == '-')
        return 0.0f;
    const char* end = text + strlen(text);
    double value = 0.0;
    const std::from_chars_result parsed = std::from_chars(text, end, value, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range)
        value = strtod(text, nullptr);
    else if (parsed.ec != std::errc())
        value = 0.0;
    return float(negative ? -value : value);
}

void AppendValue(EngineString& out, const PreferenceValue& value)
{
    char number[64];
    switch (value.kind)
    {
        case PreferenceValue::kInt:
            out.append(number, size_t(std::to_chars(number, number + sizeof(number), value.intValue).ptr - number));
            break;
        case PreferenceValue::kFloat:
            // Nine significant digits give back every float exactly; the text is
            // printf's "%.9g" of the widened value.
            out.append(number, size_t(std::to_chars(number, number + sizeof(number), double(value.floatValue), std::chars_format::general, 9).ptr - number));
            break;
        case PreferenceValue::kString:
            AppendBase64(out, value.stringValue.c_str(), value.stringValue.size());
            break;
        default:
            break;
    }
}

const char* KindName(int32_t kind)
{
    switch (kind)
    {
        case PreferenceValue::kInt: return "int";
        case PreferenceValue::kFloat: return "float";
        default: return "string";
    }
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a;
        char y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

int ReadVersion(const TiXmlElement* root, const char* name)
{
    const char* text = root->Attribute(name);
    int version = 0;
    if (text == nullptr || sscanf(text, "%d", &version) != 1)
        return 0;
    return version;
}

// Visits the entries of a parsed document; false when it holds no element.
template<class Visit>
bool ForEachEntry(const TiXmlDocument& document, Visit visit)
{
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr)
        return false;
    const bool base64 = ReadVersion(root, "version_major") >= 1 && ReadVersion(root, "version_minor") >= 1;
    for (const TiXmlElement* element = root->FirstChildElement("pref"); element != nullptr; element = element->NextSiblingElement("pref"))
    {
        const char* name = element->Attribute("name");
        const char* type = element->Attribute("type");
        if (name == nullptr || type == nullptr)
            continue;
        const TiXmlNode* first = element->FirstChild();
        const char* text = first != nullptr && first->ToText() != nullptr ? first->Value() : nullptr;
        PreferenceValue value;
        if (EqualsIgnoringAsciiCase(type, "int"))
        {
            if (text == nullptr)
                continue;
            value.kind = PreferenceValue::kInt;
            value.intValue = int32_t(strtol(text, nullptr, 10));
        }
        else if (EqualsIgnoringAsciiCase(type, "float"))
        {
            if (text == nullptr)
                continue;
            value.kind = PreferenceValue::kFloat;
            value.floatValue = ParseDecimalFloat(text);
        }
        else if (EqualsIgnoringAsciiCase(type, "string"))
        {
            // An element without text is an empty string.
            value.kind = PreferenceValue::kString;
            if (text != nullptr)
                value.stringValue = base64 ? DecodeBase64(text) : EngineString(text);
        }
        else
        {
            continue;
        }
        visit(EngineString(name), static_cast<PreferenceValue&&>(value));
    }
    return true;
}

// The parser's white space: isspace and the byte-order marks it skips with it.
size_t SkipXmlWhiteSpace(const unsigned char* text, size_t length, size_t at)
{
    while (at < length)
    {
        if (at + 2 < length && text[at] == 0xef &&
            ((text[at + 1] == 0xbb && text[at + 2] == 0xbf) || (text[at + 1] == 0xbf && (text[at + 2] == 0xbe || text[at + 2] == 0xbf))))
            at += 3;
        else if (isspace(text[at]))
            ++at;
        else
            break;
    }
    return at;
}

bool IsXmlNameStart(unsigned char c)
{
    return c >= 127 || isalpha(c) || c == '_';
}

bool IsXmlNameChar(unsigned char c)
{
    return c >= 127 || isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

size_t FindXml(const unsigned char* text, size_t length, size_t at, const char* what)
{
    const size_t size = strlen(what);
    for (; at + size <= length; ++at)
        if (memcmp(text + at, what, size) == 0)
            return at + size;
    return length;
}

bool StartsXml(const unsigned char* text, size_t length, size_t at, const char* what, bool ignoreCase = false)
{
    for (size_t i = 0; what[i] != '\0'; ++i)
        if (at + i >= length || (ignoreCase ? tolower(text[at + i]) != what[i] : text[at + i] != what[i]))
            return false;
    return true;
}

// One attribute of a tag from its name on, as the parser reads it: the position after
// it, or length when the parser would fail on it.
size_t SkipXmlAttribute(const unsigned char* text, size_t length, size_t at)
{
    if (at >= length || !IsXmlNameStart(text[at]))
        return length;
    while (at < length && IsXmlNameChar(text[at]))
        ++at;
    at = SkipXmlWhiteSpace(text, length, at);
    if (at >= length || text[at] != '=')
        return length;
    at = SkipXmlWhiteSpace(text, length, at + 1);
    if (at < length && (text[at] == '"' || text[at] == '\''))
    {
        const unsigned char* close = static_cast<const unsigned char*>(memchr(text + at + 1, text[at], length - at - 1));
        return close != nullptr ? size_t(close - text) + 1 : length;
    }
    while (at < length && !isspace(text[at]) && text[at] != '/' && text[at] != '>')
    {
        if (text[at] == '"' || text[at] == '\'')
            return length;
        ++at;
    }
    return at;
}

// An upper bound of how deep the parser nests elements when it reads the text: its
// grammar followed construct by construct (comments, character data, declarations and
// other "<!"/"<?" nodes, quoted attribute values, empty-element tags, end tags). Where
// the parser would fail, every later element start is counted and nothing closes,
// which can only overstate the depth of a text the parser refuses anyway.
int XmlElementDepthBound(const unsigned char* text, size_t length)
{
    int depth = 0;
    int deepest = 0;
    bool failed = false;
    size_t at = 0;
    while (at < length)
    {
        if (text[at] != '<')
        {
            ++at;
            continue;
        }
        if (failed)
        {
            if (at + 1 < length && IsXmlNameStart(text[at + 1]))
                deepest = std::max(deepest, ++depth);
            ++at;
            continue;
        }
        if (StartsXml(text, length, at, "</") && depth > 0)
        {
            --depth;
            at = FindXml(text, length, at + 2, ">");
        }
        else if (StartsXml(text, length, at, "<?xml", true))
        {
            at += 5;
            while (at < length && text[at] != '>')
            {
                at = SkipXmlWhiteSpace(text, length, at);
                if (StartsXml(text, length, at, "version", true) || StartsXml(text, length, at, "encoding", true) ||
                    StartsXml(text, length, at, "standalone", true))
                {
                    at = SkipXmlAttribute(text, length, at);
                    failed = at == length;
                }
                else
                {
                    while (at < length && text[at] != '>' && !isspace(text[at]))
                        ++at;
                }
            }
        }
        else if (StartsXml(text, length, at, "<!--"))
            at = FindXml(text, length, at + 4, "-->");
        else if (StartsXml(text, length, at, "<![CDATA["))
            at = FindXml(text, length, at + 9, "]]>");
        else if (at + 1 < length && IsXmlNameStart(text[at + 1]))
        {
            ++at;
            while (at < length && IsXmlNameChar(text[at]))
                ++at;
            for (;;)
            {
                at = SkipXmlWhiteSpace(text, length, at);
                if (at >= length)
                {
                    failed = true;
                    break;
                }
                if (text[at] == '/')
                {
                    // An empty-element tag, or a failure of the parser.
                    failed = at + 1 >= length || text[at + 1] != '>';
                    at += 2;
                    break;
                }
                if (text[at] == '>')
                {
                    deepest = std::max(deepest, ++depth);
                    ++at;
                    break;
                }
                at = SkipXmlAttribute(text, length, at);
                if (at == length)
                {
                    failed = true;
                    break;
                }
            }
        }
        else
        {
            // Any other node ("<!DOCTYPE", "<?name", an end tag outside every
            // element) ends at its first '>'.
            at = FindXml(text, length, at + 1, ">");
        }
    }
    return deepest;
}

bool NestsTooDeep(const char* text, size_t length)
{
    return XmlElementDepthBound(reinterpret_cast<const unsigned char*>(text), length) > PreferenceStore::kMaxElementDepth;
}

// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const EngineString& path, std::string& out)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[16384];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.append(buffer, read);
    const bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}

bool LoadDocument(TiXmlDocument& document, const EngineString& path, EngineString* error)
{
    // The depth is bounded from the file's text before the parser reads it on its own.
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;
    if (NestsTooDeep(text.data(), text.size()))
    {
        if (error != nullptr)
            *error = FormatString("elements nested deeper than %d levels", PreferenceStore::kMaxElementDepth);
        return false;
    }
    if (document.LoadFile(path.c_str()))
        return true;
    if (error != nullptr)
        *error = FormatString("it is no preferences file (%s, line %d)", document.ErrorDesc(), document.ErrorRow());
    return false;
}
} // namespace

EngineString EncodeBase64(const char* data, size_t length)
{
    EngineString out;
    AppendBase64(out, data, length);
    return out;
}

void AppendBase64(EngineString& out, const char* data, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        const char chars[] = {kBase64Alphabet[group >> 18], kBase64Alphabet[(group >> 12) & 63], kBase64Alphabet[(group >> 6) & 63], kBase64Alphabet[group & 63]};
        out.append(chars, 4);
    }
    if (length - i == 1)
    {
        const uint32_t group = uint32_t(bytes[i]) << 16;
        const char chars[] = {kBase64Alphabet[group >> 18], kBase64Alphabet[(group >> 12) & 63], '=', '='};
        out.append(chars, 4);
    }
    else if (length - i == 2)
    {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        const char chars[] = {kBase64Alphabet[group >> 18], kBase64Alphabet[(group >> 12) & 63], kBase64Alphabet[(group >> 6) & 63], '='};
        out.append(chars, 4);
    }
}

EngineString DecodeBase64(const char* text)
{
    EngineString out;
    uint32_t group = 0;
    int count = 0;
    for (const char* c = text; *c != 0; ++c)
    {
        const int digit = Base64Digit(*c);
        if (digit < 0)
            break;
        group = (group << 6) | uint32_t(digit);
        if (++count == 4)
        {
            const char bytes[] = {char(group >> 16), char(group >> 8), char(group)};
            out.append(bytes, 3);
            group = 0;
            count = 0;
        }
    }
    if (count == 3)
    {
        const char bytes[] = {char(group >> 10), char(group >> 2)};
        out.append(bytes, 2);
    }
    else if (count == 2)
    {
        out.push_back(char(group >> 4));
    }
    return out;
}

EngineString PreferenceStore::BuildFileText() const
{
    EngineString text;
    // Room for the usual entry; the string grows by doubling past that.
    text.reserve(64 + m_Values.size() * 64);
    text.append("<quarn_prefs version_major=\"1\" version_minor=\"1\">\n");
    for (const auto& entry : m_Values)
    {
        text.append("\t<pref name=\"");
        AppendEscaped(text, entry.first);
        text.append("\" type=\"");
        text.append(KindName(entry.second.kind));
        text.append("\">");
        AppendValue(text, entry.second);
        text.append("</pref>\n");
    }
    text.append("</quarn_prefs>");
    return text;
}

namespace
{
// True when the path is a regular file holding exactly these bytes: rewriting it
// would change nothing but its time stamps.
bool FileHoldsExactly(const EngineString& path, const EngineString& text)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    bool same = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && uint64_t(status.st_size) == text.size();
    char block[4096];
    for (size_t done = 0; same && done < text.size();)
    {
        const ssize_t count = read(descriptor, block, sizeof(block));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || done + size_t(count) > text.size() || memcmp(block, text.c_str() + done, size_t(count)) != 0)
            same = false;
        else
            done += size_t(count);
    }
    close(descriptor);
    return same;
}

// The file a write replaces: the path itself, or, when the path is a symbolic link,
// the file it leads to (which may not exist yet), so that the link stays and its
// target gets the text, as a rewrite in place would.
EngineString ReplacedFile(const EngineString& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    if (char* resolved = realpath(path.c_str(), nullptr))
    {
        EngineString target(resolved);
        free(resolved);
        return target;
    }
    // A link to a file not yet made: its target, relative to the link's folder.
    char link[4096];
    const ssize_t length = readlink(path.c_str(), link, sizeof(link) - 1);
    if (length <= 0)
        return path;
    link[length] = '\0';
    if (link[0] == '/')
        return EngineString(link);
    const char* slash = strrchr(path.c_str(), '/');
    EngineString target = slash != nullptr ? EngineString(path.c_str(), size_t(slash - path.c_str()) + 1) : EngineString();
    target.append(link);
    return target;
}

// The mode the replacement gets: the replaced file's own, or for a new file what
// creating it would give (0666 less the process's umask, read without changing it).
mode_t ReplacementMode(const EngineString& file)
{
    struct stat status;
    if (stat(file.c_str(), &status) == 0)
        return status.st_mode & 07777;
    mode_t mask = 022;
    if (FILE* self = fopen("/proc/self/status", "re"))
    {
        char line[256];
        while (fgets(line, sizeof(line), self) != nullptr)
        {
            if (strncmp(line, "Umask:", 6) == 0)
            {
                mask = mode_t(strtoul(line + 6, nullptr, 8)) & 0777;
                break;
            }
        }
        fclose(self);
    }
    return 0666 & ~mask;
}
} // namespace

bool PreferenceStore::WriteFile(const EngineString& path, EngineString* error) const
{
    const EngineString text = BuildFileText();
    // The player syncs at every quit, and its screen settings mark the store changed
    // at every start even when they store the values it read: a file that already
    // holds the text is left as it is rather than replaced and flushed to the disk
    // again (the flush dominates the player's quit).
    if (FileHoldsExactly(path, text))
        return true;
    const EngineString file = ReplacedFile(path);
    const mode_t mode = ReplacementMode(file);
    EngineString temporary = file;
    temporary.append(".XXXXXX");
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
    {
        if (error != nullptr)
            *error = strerror(errno);
        return false;
    }
    bool written = true;
    for (size_t done = 0; written && done < text.size();)
    {
        const ssize_t count = write(descriptor, text.c_str() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            written = false;
        else
            done += size_t(count);
    }
    written = written && fchmod(descriptor, mode) == 0 && fsync(descriptor) == 0;
    int savedErrno = errno;
    if (close(descriptor) != 0 && written)
    {
        written = false;
        savedErrno = errno;
    }
    if (written && rename(temporary.c_str(), file.c_str()) != 0)
    {
        written = false;
        savedErrno = errno;
    }
    if (!written)
    {
        unlink(temporary.c_str());
        if (error != nullptr)
            *error = strerror(savedErrno != 0 ? savedErrno : EIO);
    }
    return written;
}

bool PreferenceStore::ReadText(const char* text)
{
    if (NestsTooDeep(text, strlen(text)))
        return false;
    TiXmlDocument document;
    document.Parse(text);
    if (document.Error())
        return false;
    return ForEachEntry(document, [this](const EngineString& key, PreferenceValue&& value) { m_Values[key] = static_cast<PreferenceValue&&>(value); });
}

bool PreferenceStore::ReadFile(const EngineString& path, EngineString* error)
{
    TiXmlDocument document;
    if (!LoadDocument(document, path, error))
        return false;
    if (ForEachEntry(document, [this](const EngineString& key, PreferenceValue&& value) { m_Values[key] = static_cast<PreferenceValue&&>(value); }))
        return true;
    if (error != nullptr)
        *error = "it holds no element";
    return false;
}

bool PreferenceStore::ReadFileUnderChanges(const EngineString& path)
{
    PreferenceStore file;
    if (!file.ReadFile(path))
        return false;
    if (m_DeletedAll)
        return true;
    for (auto& entry : file.m_Values)
    {
        if (m_Values.count(entry.first) == 0 && m_DeletedKeys.count(entry.first) == 0)
            m_Values.emplace(entry.first, static_cast<PreferenceValue&&>(entry.second));
    }
    return true;
}

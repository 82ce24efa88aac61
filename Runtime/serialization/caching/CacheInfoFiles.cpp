/*
 * Turns the small text files of a cache into numbers and names, and formats them back.
 * ReadInfoFileLines loads a file and SplitInfoFileText cuts it into lines; the parsers then
 * address that list by position, with ParseInfoNumber doing each conversion. No state is kept
 * between calls.
 */
#include "Runtime/serialization/caching/CacheInfoFiles.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

void SplitInfoFileText(const char* text, size_t length, InfoFileLines& lines)
{
    lines.clear();
    size_t start = 0;
    // Runs one step past the last character so that a final line without a line feed is stored
    // too: "-1\n5" gives "-1" at i = 2 and "5" at i = 4.
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && text[i] != '\n')
            continue;
        if (i > start)
            lines.push_back(EngineString(text + start, i - start));
        start = i + 1;
    }
}

bool ReadInfoFileLines(const EngineString& path, InfoFileLines& lines)
{
    lines.clear();
    EngineString text;
    if (!IsFileCreated(path) || !ReadTextFile(text, path))
        return false;
    SplitInfoFileText(text.c_str(), text.size(), lines);
    return true;
}

bool ParseInfoNumber(const EngineString& line, int64_t& value)
{
    const char* text = line.c_str();
    const size_t length = line.size();
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Refuses both an empty line and a lone sign.
    if (i == length)
        return false;
    // Only the low 32 bits are kept, so wrapping arithmetic on them is exact.
    uint32_t low = 0;
    for (; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        low = low * 10u + uint32_t(text[i] - '0');
    }
    if (negative)
        low = 0u - low;
    // Written only on success, so the caller's initial value survives a failed parse. 4294967295
    // leaves all 32 bits set and comes out as -1.
    value = int64_t(int32_t(low));
    return true;
}

bool ParseCacheInfo(const InfoFileLines& lines, int64_t& expirationTime)
{
    return !lines.empty() && ParseInfoNumber(lines[0], expirationTime);
}

bool ParseVersionInfo(const InfoFileLines& lines, int64_t* time, dynamic_array<EngineString>* names)
{
    int64_t format = 0;
    if (lines.empty() || !ParseInfoNumber(lines[0], format) || format >= 0 || lines.size() < 2)
        return false;
    int64_t lastUse = 0;
    if (!ParseInfoNumber(lines[1], lastUse))
        return false;
    // Delivered before the count and the names are checked: the caller can receive a time although
    // the result is false.
    if (time != nullptr)
        *time = lastUse;
    int64_t count = 0;
    if (lines.size() < 3 || !ParseInfoNumber(lines[2], count))
        return false;
    if (names == nullptr)
        return true;
    // The count is the file's word: the names never outgrow the lines that follow it.
    const size_t available = lines.size() - 3;
    const size_t wanted = count < 1 ? 0 : size_t(count);
    // With a count of 3 and two lines left, wanted is 3 and taken is 2: both names are delivered,
    // but the result is false.
    const size_t taken = wanted < available ? wanted : available;
    names->resize_initialized(taken);
    for (size_t i = 0; i < taken; ++i)
    {
        // A name that leads out of its version folder makes the file a damaged one.
        if (!IsRelativePathInsideFolder(lines[3 + i]))
        {
            names->clear();
            return false;
        }
        (*names)[i] = lines[3 + i];
    }
    // A file without names fails even when its count is 0, where taken and wanted would agree.
    if (available == 0)
        return false;
    return taken == wanted;
}

int64_t ParseVersionInfoTime(const InfoFileLines& lines)
{
    int64_t format = 0;
    int64_t time = 0;
    // The 0 returned for a damaged file also keeps its folder from expiring in
    // Cache::AddFolderToIndex, which asks for a time above 0.
    if (lines.size() < 2 || !ParseInfoNumber(lines[0], format) || format >= 0 || !ParseInfoNumber(lines[1], time))
        return 0;
    return time;
}

EngineString FormatCacheInfo(int64_t expirationTime, int64_t leastRecentlyUsed)
{
    return FormatString("%llu\n%d\n%llu\n", (unsigned long long)expirationTime, 1, (unsigned long long)leastRecentlyUsed);
}

EngineString FormatVersionInfo(const dynamic_array<EngineString>& names, int64_t time)
{
    EngineString text = FormatString("%d\n%d\n%d\n", -1, int32_t(time), int32_t(names.size()));
    for (const EngineString& name : names)
    {
        text += name;
        text += "\n";
    }
    return text;
}

bool IsRelativePathInsideFolder(const EngineString& path)
{
    const char* text = path.c_str();
    const size_t length = path.size();
    if (length == 0 || text[0] == '/')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && text[i] != '/' && text[i] != '\\')
            continue;
        // Only a component of exactly two dots is refused: "a/../b" fails at i = 4 with start = 2,
        // while "a..b" passes.
        if (i - start == 2 && text[start] == '.' && text[start + 1] == '.')
            return false;
        start = i + 1;
    }
    return true;
}

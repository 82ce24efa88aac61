// Event blocks mirrored on disk: one folder per block with its events, header text,
// group key and dispatched flag, and the line form of the events file.
#include "Modules/web/cloud/SessionEventBlock.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"

#include <xxhash.h>

#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kHeaderHashSeed = 0x8F37154Bu;
constexpr uint32_t kArchiveFileFlags = 0x0A;
constexpr int32_t kOpenRead = 0;
constexpr int32_t kOpenReadWrite = 2;

// Creates the file when missing, gives it the archive's flags and opens it for
// reading and writing at its start.
bool OpenArchiveFile(FileAccessor& file, const EngineString& folder, const char* name)
{
    const EngineString path = AppendPathName(folder, name);
    if (!CreateEmptyFileAtPath(path.c_str()))
        return false;
    // The outcome is not checked: a file that does not take the flags is still opened and used.
    SetFileFlags(path, kArchiveFileFlags, kArchiveFileFlags);
    return file.Open(path.c_str(), kOpenReadWrite, 0);
}

// Writing nothing counts as success and does not touch the file; a write that stops short counts
// as failure.
bool WriteBytes(FileAccessor& file, const char* bytes, size_t size)
{
    uint64_t written = 0;
    return size == 0 || (file.Write(size, bytes, &written) && written == size);
}

// Writes the whole string and ends the file after it.
bool RewriteFile(FileAccessor& file, const EngineString& text)
{
    const bool written = WriteBytes(file, text.c_str(), text.size());
    // Needed when the new text is shorter than the old: 60 bytes written over a file of 100 would
    // otherwise leave the last 40 old bytes behind them.
    file.Truncate(file.Position());
    return written;
}

// An empty file gives false and leaves text as it was. After a short read the text is cut to the
// bytes received, and the result is still false.
bool ReadFileToString(EngineString& text, FileAccessor& file)
{
    const uint64_t size = file.Size();
    if (size == 0)
        return false;
    text.resize(size_t(size));
    uint64_t read = 0;
    const bool ok = file.Read(size, text.data(), &read);
    text.resize(size_t(read));
    return ok && read == size;
}

bool ReadArchiveFile(EngineString& text, const EngineString& folder, const char* name)
{
    FileAccessor file;
    if (!file.Open(AppendPathName(folder, name).c_str(), kOpenRead, 0))
        return false;
    const bool read = ReadFileToString(text, file);
    file.Close();
    return read;
}

// Deleted recursively; success when no directory is left at the path.
bool DeleteFolderTree(const EngineString& path)
{
    // The call's own result is ignored and the path is looked at instead, so a folder that was
    // already missing counts as deleted.
    DeleteFileOrDirectoryAtPath(path.c_str(), true);
    return !IsDirectoryCreated(path);
}

// A missing file counts as deleted. If the first attempt fails, the lock state is noted, the first
// byte is overwritten and the delete is tried once more. The value of locked stays 1 even when
// that second attempt succeeds.
bool DeleteArchiveFile(const EngineString& folder, const char* name, uint8_t& locked)
{
    locked = 0;
    const EngineString path = AppendPathName(folder, name);
    if (!IsFileCreated(path))
        return true;
    if (DeleteFileOrDirectoryAtPath(path.c_str(), false))
        return true;
    locked = IsFileLocked(path) ? 1 : 0;
    FileAccessor file;
    if (file.Open(path.c_str(), kOpenReadWrite, 0))
    {
        // Replaces one byte and does not shorten the file. Should "e" survive, a first line
        // {"a":1} reads back as an empty line and then "a":1}, which IsValid rejects, so that
        // event is not sent.
        WriteBytes(file, "\n", 1);
        file.Close();
    }
    return DeleteFileOrDirectoryAtPath(path.c_str(), false);
}
} // namespace

// The hash is padded to eight digits, so 0xBEEF is written as 0000beef. Load takes only the id
// from the name and does not compare the hash with the header.
EngineString MakeBlockFolderName(uint64_t blockId, const EngineString& headerText)
{
    return FormatString("%llu.%08x", static_cast<unsigned long long>(blockId), XXH32(headerText.c_str(), headerText.size(), kHeaderHashSeed));
}

// Flags 3 and text {"a":1} become the line (3){"a":1}. A record's text must hold no newline, since
// reading back would split it into two records. An empty list cuts the file to nothing and returns
// false.
bool EventRecordList::WriteLines(FileAccessor& file) const
{
    EngineString line(kMemTempAlloc);
    for (size_t i = 0; i < m_Size; ++i)
    {
        const EventRecord& record = *m_Records[i];
        line.clear();
        if (record.dispatchFlags != 0)
            line = FormatString("(%u)", record.dispatchFlags);
        line.append(record.text);
        line.append("\n", 1);
        WriteBytes(file, line.c_str(), line.size());
    }
    file.Truncate(file.Position());
    return m_Size != 0;
}

// An unusable buffer is refused before Clear, so the list keeps its records. Later failures do not
// restore them: an empty file leaves the list empty, and a read that fails midway leaves the lines
// parsed so far.
bool EventRecordList::ReadFile(FileAccessor& file, char* buffer, size_t bufferSize)
{
    if (buffer == nullptr || bufferSize == 0)
        return false;
    Clear();
    uint64_t remaining = file.Size();
    if (remaining == 0)
        return false;
    EngineString pending(kMemTempAlloc);
    while (remaining != 0)
    {
        const uint64_t want = remaining < bufferSize ? remaining : bufferSize;
        uint64_t read = 0;
        // A read of 0 bytes has to stop the loop, because remaining would not shrink any more.
        if (!file.Read(want, buffer, &read) || read == 0)
            return false;
        ParseChunk(buffer, size_t(read), pending);
        // The subtraction is capped so that the unsigned count cannot wrap below zero.
        remaining -= read < remaining ? read : remaining;
    }
    return true;
}

// pendingLine carries an unfinished line from one chunk to the next. With the chunks {"a": and
// 1}\n{"b" the first is only stored; the second completes and parses {"a":1}, then leaves {"b"
// waiting.
void EventRecordList::ParseChunk(const char* bytes, size_t count, EngineString& pendingLine)
{
    const char* end = bytes + count;
    while (bytes < end)
    {
        const char* newline = static_cast<const char*>(memchr(bytes, '\n', size_t(end - bytes)));
        if (newline == nullptr)
        {
            pendingLine.append(bytes, size_t(end - bytes));
            return;
        }
        pendingLine.append(bytes, size_t(newline - bytes));
        ParseLine(pendingLine);
        pendingLine.clear();
        bytes = newline + 1;
    }
}

// For (3){"a":1} the bracket closes at index 2, so flags become 3 and the remaining 10 - 3 = 7
// characters are the text. A line without such a prefix is kept whole with flags 0. The text is
// not checked here; the batch builders skip invalid records.
bool EventRecordList::ParseLine(const EngineString& line)
{
    if (line.empty())
        return false;
    EventRecord* record = EventRecord::Create(nullptr, 0);
    const char* text = line.c_str();
    const char* close = text[0] == '(' ? static_cast<const char*>(memchr(text, ')', line.size())) : nullptr;
    unsigned flags = 0;
    if (close != nullptr && sscanf(text, "(%u)", &flags) == 1)
    {
        record->dispatchFlags = flags;
        record->text.assign(close + 1, line.size() - size_t(close + 1 - text));
    }
    else
        record->text.assign(text, line.size());
    // Hands over the reference from Create, so no Release follows. The flags must be set by now,
    // because Append counts bit 0.
    Append(record);
    return true;
}

EngineString SessionEventBlock::FolderPath(const char* folder) const
{
    return AppendPathName(archiveRoot, EngineString(folder));
}

bool SessionEventBlock::WriteEvents(const EngineString& folder)
{
    FileAccessor file;
    if (!OpenArchiveFile(file, folder, "e"))
        return false;
    const bool written = events.WriteLines(file);
    file.Close();
    return written;
}

bool SessionEventBlock::Save()
{
    // The name is fixed at the first save. A header changed afterwards is rewritten in the same
    // folder, whose name keeps the old hash.
    if (folderName.empty())
    {
        if (blockId == 0)
            AssignId();
        folderName = MakeBlockFolderName(blockId, headerText);
    }
    const EngineString folder = FolderPath(folderName.c_str());
    if (!CreateDirectoryAtPath(folder.c_str(), false))
        return false;
    bool headerResult = true;
    if (flags[kHeaderDirty])
    {
        FileAccessor file;
        headerResult = OpenArchiveFile(file, folder, "s") && RewriteFile(file, headerText);
        file.Close();
        // The group key is saved only along with the header, and a failure here does not change
        // the result.
        if (!groupKey.empty())
        {
            FileAccessor group;
            if (OpenArchiveFile(group, folder, "g"))
                RewriteFile(group, groupKey);
            group.Close();
        }
    }
    const bool eventsResult = WriteEvents(folder);
    if (eventsResult || headerResult)
        flags[kEventsDirty] = flags[kHeaderDirty] = false;
    return eventsResult || headerResult;
}

// False means either nothing to save or a failed write. Unlike Save, this neither names nor
// creates the folder, so Save or Load has to have set folderName before.
bool SessionEventBlock::SaveEventsIfDirty()
{
    if (!flags[kEventsDirty])
        return false;
    const bool written = WriteEvents(FolderPath(folderName.c_str()));
    if (written)
        flags[kEventsDirty] = false;
    return written;
}

// A missing or empty "s" or "g" leaves the matching string as it was, so a reused block needs
// Reset first. folderName is kept, which makes a later Save write back to the same folder.
bool SessionEventBlock::Load(const char* folder, char* buffer, size_t bufferSize)
{
    blockId = ParseBlockId(folder, idSeconds, idCounter);
    folderName.assign(folder);
    const EngineString path = FolderPath(folder);
    bool eventsResult = false;
    {
        FileAccessor file;
        if (file.Open(AppendPathName(path, "e").c_str(), kOpenRead, 0))
        {
            eventsResult = events.ReadFile(file, buffer, bufferSize);
            file.Close();
        }
    }
    const bool headerResult = ReadArchiveFile(headerText, path, "s");
    ReadArchiveFile(groupKey, path, "g");
    if (eventsResult || headerResult)
        flags[kEventsDirty] = flags[kHeaderDirty] = false;
    return eventsResult || headerResult;
}

// The mark is the mere existence of "d"; nothing is written into it, and IsDispatched looks only
// for the file.
void SessionEventBlock::SetDispatched(const char* folder) const
{
    // Every file of the archive carries its flags, the dispatched mark included.
    const EngineString path = AppendPathName(FolderPath(folder), "d");
    if (CreateEmptyFileAtPath(path.c_str()))
        SetFileFlags(path, kArchiveFileFlags, kArchiveFileFlags);
}

bool SessionEventBlock::IsDispatched(const EngineString& root, const char* folder)
{
    return IsFileCreated(AppendPathName(AppendPathName(root, EngineString(folder)), "d"));
}

bool SessionEventBlock::DeleteFolder(const char* folder)
{
    const EngineString path = FolderPath(folder);
    // Cleared first, so no result of an earlier attempt can end up in a later report.
    for (uint8_t& result : deleteResults)
        result = 0;
    if (DeleteFolderTree(path) || DeleteFolderTree(path))
        return true;
    if (IsDirectoryCreated(path))
    {
        deleteResults[kFolderLocked] = IsFileLocked(path) ? 1 : 0;
        deleteResults[kEventsDeleted] = DeleteArchiveFile(path, "e", deleteResults[kEventsLocked]) ? 1 : 0;
        deleteResults[kHeaderDeleted] = DeleteArchiveFile(path, "s", deleteResults[kHeaderLocked]) ? 1 : 0;
    }
    // The single deletes above cover only "e" and "s"; "g", "d" and the folder itself are left to
    // this last recursive attempt.
    return DeleteFolderTree(path);
}

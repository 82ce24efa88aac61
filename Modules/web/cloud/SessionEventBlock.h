#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class FileAccessor;

// The text of one service event as the queue stores and the dispatcher sends it.
// Shared by atomic counts: a new record holds 1; the release to 0 frees it.
struct EventRecord
{
    EngineString text;
    EngineString name;
    uint32_t dispatchFlags = 0;
    void* owner = nullptr;
    int32_t groupKind = 0;
    int32_t referenceCount = 1;

    // Allocated under "CloudService".
    static EventRecord* Create(const char* text, uint32_t dispatchFlags);
    void AddRef() { __atomic_add_fetch(&referenceCount, 1, __ATOMIC_RELAXED); }
    void Release();

    // Sendable: non-empty, "{" first and "}" last.
    bool IsValid() const;

private:
    EventRecord();
    ~EventRecord() = default;
};

// An ordered list of shared records that keeps count of those with dispatch bit 0.
class EventRecordList
{
public:
    EventRecordList() = default;
    ~EventRecordList() { Destroy(); }
    EventRecordList(const EventRecordList&) = delete;
    EventRecordList& operator=(const EventRecordList&) = delete;

    // Takes over the caller's reference.
    void Append(EventRecord* record);
    // Takes a reference of its own; true.
    bool AppendShared(EventRecord* record);
    void Clear();
    void Destroy();
    void RemoveFirst(size_t n);

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    EventRecord* operator[](size_t index) const { return m_Records[index]; }
    uint64_t GetBitZeroCount() const { return m_BitZeroCount; }

    // The first n records' valid texts, one per line / as a JSON array; invalid ones
    // are skipped and counted. The valid count.
    size_t BuildLineBody(size_t n, EngineString& output, uint64_t& bitZeroCount, uint64_t& skipped) const;
    size_t BuildArrayBody(size_t n, EngineString& output, uint64_t& bitZeroCount, uint64_t& skipped) const;

    // The archive's "e" file: a record with flags 0 is its text and a newline, any
    // other "(flags)text" and a newline. WriteLines is true when it wrote a record.
    bool WriteLines(FileAccessor& file) const;
    // Replaces the list with the file's lines, read through the caller's buffer only;
    // a final line without newline is dropped. False for no buffer, an empty file or a
    // failed read.
    bool ReadFile(FileAccessor& file, char* buffer, size_t bufferSize);
    void ParseChunk(const char* bytes, size_t count, EngineString& pendingLine);
    bool ParseLine(const EngineString& line);

private:
    EventRecord** m_Records = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
    uint64_t m_BitZeroCount = 0;
};

// The records of one batch with the header text sent in front of them, and what the
// archive needs to keep the block on disk. No lock: its queue or dispatcher serialises
// its use.
class SessionEventBlock
{
public:
    enum Flag
    {
        kInUse,
        kEventsDirty,
        kHeaderDirty,
        kKeep,
        kTimerArmed,
        kFlushRequested,
        kFlagCount
    };
    enum DeleteResult
    {
        kFolderLocked,
        kEventsDeleted,
        kEventsLocked,
        kHeaderDeleted,
        kHeaderLocked,
        kDeleteResultCount
    };

    SessionEventBlock();

    void AssignId();
    bool AddEvent(EventRecord* record);
    void ClearEvents();
    void RemoveFirstEvents(size_t n);
    void Reset();

    // The number of events written; the output is untouched when it is 0.
    size_t BuildLineBatch(size_t n, const char* headerKey, EngineString& output, uint64_t& bitZeroCount, uint64_t& skipped) const;
    size_t BuildObjectBatch(size_t n, const char* headerKey, const char* eventsKey, EngineString& output, uint64_t& bitZeroCount,
        uint64_t& skipped) const;
    bool BuildDeleteFailedLineBatch(const char* headerKey, EngineString& output) const;
    bool BuildDeleteFailedObjectBatch(const char* headerKey, const char* eventsKey, EngineString& output) const;

    // The block's folder in its archive root, "<id>.<xxHash32 of the header>", holds
    // "e" (events), "s" (header text), "g" (group key) and the flag file "d". Save
    // names and creates the folder on first use, rewrites the header files when the
    // header is dirty and "e" always; true when either part was written.
    bool Save();
    bool SaveEventsIfDirty();
    // Reads a block folder back (the id from its name); true when events or header
    // were read. Only the buffer given is used for "e".
    bool Load(const char* folder, char* buffer, size_t bufferSize);
    void SetDispatched(const char* folder) const;
    static bool IsDispatched(const EngineString& root, const char* folder);
    // Deletes the folder (twice, then file by file, overwriting a locked one); fills
    // the delete results; true when the folder is gone.
    bool DeleteFolder(const char* folder);

    EngineString archiveRoot;
    EngineString folderName;
    void* owner = nullptr;
    EngineString groupKey;
    EngineString headerText;
    EventRecordList events;
    bool flags[kFlagCount] = {};
    uint64_t blockId = 0;
    uint16_t index = 0;
    uint32_t idSeconds = 0;
    uint16_t idCounter = 0;
    uint8_t deleteResults[kDeleteResultCount] = {};

private:
    void AppendHeaderLine(EngineString& output, const char* headerKey) const;
    void AppendObjectBatch(EngineString& output, const char* headerKey, const char* eventsKey, const EngineString& body) const;
    EngineString FolderPath(const char* folder) const;
    bool WriteEvents(const EngineString& folder);
};

// The folder name of a block: "%llu.%08x" of the id and the header's xxHash32.
EngineString MakeBlockFolderName(uint64_t blockId, const EngineString& headerText);

// Block ids: Unix seconds x 100000 + a process-wide 16-bit counter.
uint64_t MakeBlockId(uint32_t seconds, uint16_t counter);
void SplitBlockId(uint64_t id, uint32_t& seconds, uint16_t& counter);
// From the leading digits of a folder name ("<id>.<hash>").
uint64_t ParseBlockId(const char* folderName, uint32_t& seconds, uint16_t& counter);

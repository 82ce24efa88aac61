#pragma once

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/utilities/dynamic_array.h"

// One directory entry as a listing reports it.
struct FileInfo
{
    // Full path of the entry, at most kMaxFilePathLength characters.
    char m_Path[kFilePathBufferSize];
    DateTime m_LastModified;
    bool m_IsDirectory;
    bool m_IsSymLink;
    // The name begins with '.'.
    bool m_IsHidden;
};

// What Enumerate fills: records kept in blocks of 32 so that adding one never moves
// the others. The block table and the blocks live under the DynamicArray label; a
// block is reserved for all 32 records at once. The list owns its blocks and frees
// them when destroyed. Not thread-safe.
class FileInfoList
{
public:
    static constexpr size_t kRecordsPerBlock = 32;

    FileInfoList();
    ~FileInfoList();
    FileInfoList(const FileInfoList&) = delete;
    FileInfoList& operator=(const FileInfoList&) = delete;

    size_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    FileInfo& operator[](size_t index) { return m_Blocks[index / kRecordsPerBlock][index % kRecordsPerBlock]; }
    const FileInfo& operator[](size_t index) const { return m_Blocks[index / kRecordsPerBlock][index % kRecordsPerBlock]; }

    // Appends a record: the path cut to kMaxFilePathLength characters and the values given.
    FileInfo& Add(const char* path, DateTime lastModified, bool isDirectory, bool isSymLink, bool isHidden);
    // Frees every block; the list is empty afterwards.
    void Clear();

private:
    dynamic_array<FileInfo*> m_Blocks;
    size_t m_Count;
};

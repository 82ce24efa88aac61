/*
 * Appends listing records to separately allocated blocks and grows only the pointer table, so a
 * reference returned by Add holds until Clear or destruction.
 */
#include "Runtime/files/FileInfoList.h"

#include <cstring>

FileInfoList::FileInfoList()
    : m_Blocks(kMemDynamicArray), m_Count(0)
{
}

FileInfoList::~FileInfoList()
{
    Clear();
}

FileInfo& FileInfoList::Add(const char* path, DateTime lastModified, bool isDirectory, bool isSymLink, bool isHidden)
{
    // Full when the count equals the capacity: with 2 blocks and 64 records, the next Add
    // allocates a third block and uses its slot 0 (64 / 32 = 2, 64 % 32 = 0).
    if (m_Count == m_Blocks.size() * kRecordsPerBlock)
    {
        void* block = MallocWithLabel(sizeof(FileInfo) * kRecordsPerBlock, alignof(FileInfo), kMemDynamicArray, 0, "", __LINE__);
        m_Blocks.push_back(static_cast<FileInfo*>(block));
    }
    FileInfo& info = (*this)[m_Count++];
    size_t length = strlen(path);
    if (length > kMaxFilePathLength)
        length = kMaxFilePathLength;
    // No constructor ran on the block, so each field is assigned here, the terminator included.
    memcpy(info.m_Path, path, length);
    info.m_Path[length] = '\0';
    info.m_LastModified = lastModified;
    info.m_IsDirectory = isDirectory;
    info.m_IsSymLink = isSymLink;
    info.m_IsHidden = isHidden;
    return info;
}

void FileInfoList::Clear()
{
    for (FileInfo* block : m_Blocks)
        FreeWithLabel(block, kMemDynamicArray);
    m_Blocks.clear();
    m_Blocks.shrink_to_fit();
    m_Count = 0;
}

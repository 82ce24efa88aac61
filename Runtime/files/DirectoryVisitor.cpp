/*
 * Walks folders by listing each one through the virtual file system and letting a callback choose
 * which subfolders to enter; a search path list repeats that walk for each stored path.
 */
#include "Runtime/files/DirectoryVisitor.h"

#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"

void VisitDirectory(const char* path, VisitDirectoryCallback callback, void* userData, uint32_t filterFlags)
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return;
    FileInfoList list;
    if (!fileSystem->EnumerateDirectory(path, list, false, filterFlags))
        return;

    const size_t count = list.size();
    // One byte per entry holds the callback's answer, so the whole listing is reported before any
    // subfolder is entered. If the callback accepts folder a, file b and folder c, the bytes are
    // 1, 0, 1: a, b and c are reported first, then a's contents, then c's.
    uint8_t* descend = count != 0 ? static_cast<uint8_t*>(MallocWithLabel(count, 16, kMemTempAlloc, 0, "", __LINE__)) : nullptr;
    for (size_t i = 0; i < count; ++i)
        descend[i] = callback(list[i], userData) && list[i].m_IsDirectory;
    for (size_t i = 0; i < count; ++i)
    {
        if (descend[i])
            VisitDirectory(list[i].m_Path, callback, userData, filterFlags);
    }
    FreeWithLabel(descend, kMemTempAlloc);
}

void SearchPathList::Add(const EngineString& path, FileSystemLayer* layer)
{
    if (layer == nullptr && GetFileSystem() != nullptr)
        layer = GetFileSystem()->GetLocalFileSystem();
    m_Items.push_back(Item{path, layer});
}

bool SearchPathList::VisitAll(VisitDirectoryCallback callback, void* userData, uint32_t filterFlags)
{
    for (const Item& item : m_Items)
        VisitDirectory(item.m_Path.c_str(), callback, userData, filterFlags);
    return true;
}

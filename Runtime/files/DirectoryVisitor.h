#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FileSystemLayer;
struct FileInfo;

// Called once per listed entry; true descends into the entry when it is a directory.
typedef bool (*VisitDirectoryCallback)(const FileInfo& info, void* userData);

// Lists the directory (not recursive, with the filter bits) and calls the callback
// for every entry in order; then visits, in order, the directories the callback chose.
// A directory that cannot be listed contributes nothing.
void VisitDirectory(const char* path, VisitDirectoryCallback callback, void* userData, uint32_t filterFlags);

// An ordered list of folders to visit. Each path is bound through the
// VirtualFileSystem when visited; the stored layer is kept for callers only.
class SearchPathList
{
public:
    struct Item
    {
        EngineString m_Path;
        FileSystemLayer* m_Layer;
    };

    SearchPathList() : m_Items(kMemDynamicArray) {}

    // Without a layer the local layer is stored.
    void Add(const EngineString& path, FileSystemLayer* layer = nullptr);
    // VisitDirectory on every stored path in order; true.
    bool VisitAll(VisitDirectoryCallback callback, void* userData, uint32_t filterFlags);

    size_t size() const { return m_Items.size(); }
    const Item& operator[](size_t index) const { return m_Items[index]; }

private:
    dynamic_array<Item> m_Items;
};

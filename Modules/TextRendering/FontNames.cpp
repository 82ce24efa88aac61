/*
 * Keeps two process-wide string lists: fixed family names, and the directories met by the latest
 * font search. Both query functions create the lists on demand, and one destroy call frees them
 * together. A search has two phases: a directory walk records paths in the shared list, then each
 * recorded directory is listed and its entries are filtered by extension. Because the walk reports
 * through that shared list, two searches must not overlap.
 */
#include "Modules/TextRendering/FontNames.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/SortedPathSet.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <ftw.h>

#include <cstring>
#include <new>

namespace
{
dynamic_array<EngineString>* s_FallbackNames = nullptr;
dynamic_array<EngineString>* s_FontDirectories = nullptr;

const char* const kFallbackFamilies[] = {"Arial", "Arial Unicode MS", "Helvetica Neue", "Microsoft Sans Serif", "Microsoft YaHei",
    "Malgun Gothic", "Gulim", "MS Gothic", "Nirmala UI", "FreeSans", "Droid Sans", "DejaVu Sans", "Liberation Sans",
    "WenQuanYi Micro Hei", "HYSong", "NanumGothic", "TakaoGothic", "Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans CJK SC",
    "Noto Sans CJK TC", "Droid Sans Fallback", "LastResort"};

// Allocation and construction are separate steps here, so a list must be released through
// DeleteList, which runs the destructor by hand and frees the block under the same label.
dynamic_array<EngineString>* NewList()
{
    void* block = MallocWithLabel(sizeof(dynamic_array<EngineString>), 16, kMemFont);
    return new (block) dynamic_array<EngineString>(kMemFont);
}

// The pointer is taken by reference and ends up null, so a second call does nothing and
// CreateFontNameLists can build the list again.
void DeleteList(dynamic_array<EngineString>*& list)
{
    if (list == nullptr)
        return;
    list->~dynamic_array<EngineString>();
    FreeWithLabel(list, kMemFont);
    list = nullptr;
}

// The walk reports every entry; only directories are kept, and it always goes on.
int CollectDirectory(const char* path, const struct stat*, int kind)
{
    // ftw hands its callback no user data, which is why the directories go into a file-level list.
    if (kind == FTW_D && s_FontDirectories != nullptr)
        s_FontDirectories->push_back(EngineString(path, std::strlen(path), kMemFont));
    return 0;
}

// Takes a copy, so lower-casing "TTF" to "ttf" leaves the caller's string as it was.
bool IsFontFileExtension(EngineString extension)
{
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return extension == "ttf" || extension == "ttc" || extension == "otf" || extension == "dfont";
}
} // namespace

void CreateFontNameLists()
{
    if (s_FallbackNames == nullptr)
        s_FallbackNames = NewList();
    if (s_FontDirectories == nullptr)
        s_FontDirectories = NewList();
}

void DestroyFontNameLists()
{
    DeleteList(s_FallbackNames);
    DeleteList(s_FontDirectories);
}

const dynamic_array<EngineString>& GetDefaultFallbackFontNames()
{
    // Asked for before the engine made the lists (a test, a tool): made here.
    CreateFontNameLists();
    // Filling only an empty list keeps later calls from appending the names again. The returned
    // reference holds until DestroyFontNameLists.
    if (s_FallbackNames->empty())
    {
        for (const char* family : kFallbackFamilies)
            s_FallbackNames->push_back(EngineString(family, std::strlen(family), kMemFont));
    }
    return *s_FallbackNames;
}

void GetOSFontFiles(const EngineString& root, dynamic_array<EngineString>& files)
{
    CreateFontNameLists();
    files.clear();
    s_FontDirectories->clear();
    s_FontDirectories->shrink_to_fit();
    // The 16 caps how many directories ftw keeps open at once. It reports a directory before its
    // contents, so parents come first in the list.
    ftw(root.c_str(), CollectDirectory, 16);
    for (const EngineString& directory : *s_FontDirectories)
    {
        // Absolute names: FreeType opens them by the process's own directory, which the
        // file system's current directory need not be.
        SortedPathSet entries;
        // A directory that can't be listed is skipped and the search goes on with the next.
        if (!GetFolderContentsAtPath(directory, entries, kPathNameAbsolute, EngineString()))
            continue;
        for (const EngineString& entry : entries)
        {
            if (IsFontFileExtension(GetPathNameExtension(entry)))
                files.push_back(entry);
        }
    }
}

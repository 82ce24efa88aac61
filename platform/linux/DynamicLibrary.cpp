#include "platform/linux/DynamicLibrary.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstring>

namespace
{
struct LoadedLibrary
{
    EngineString m_Path;
    void* m_Handle;
};

// The remembered libraries, ordered by path (byte order, shorter first on a common
// prefix). Only successfully opened libraries are entered.
struct LoadedDynamicLibraries
{
    dynamic_array<LoadedLibrary> m_Libraries{kMemManager};
};

LoadedDynamicLibraries* s_Libraries = nullptr;

LoadedDynamicLibraries& Libraries()
{
    if (s_Libraries == nullptr)
        s_Libraries = QUARN_NEW(LoadedDynamicLibraries, kMemManager)();
    return *s_Libraries;
}

int ComparePaths(const EngineString& a, const EngineString& b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int result = memcmp(a.c_str(), b.c_str(), common);
    if (result != 0)
        return result;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

size_t LowerBound(const dynamic_array<LoadedLibrary>& libraries, const EngineString& path)
{
    size_t low = 0;
    size_t high = libraries.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (ComparePaths(libraries[middle].m_Path, path) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Index of the path, or -1.
ptrdiff_t Find(const dynamic_array<LoadedLibrary>& libraries, const EngineString& path)
{
    const size_t index = LowerBound(libraries, path);
    if (index < libraries.size() && ComparePaths(libraries[index].m_Path, path) == 0)
        return static_cast<ptrdiff_t>(index);
    return -1;
}

void Remember(const EngineString& path, void* handle)
{
    dynamic_array<LoadedLibrary>& libraries = Libraries().m_Libraries;
    const size_t index = LowerBound(libraries, path);
    LoadedLibrary library = {EngineString(path.c_str(), path.size()), handle};
    libraries.insert(libraries.begin() + index, library);
}

void ReportSymbolError(const EngineString& name, const char* error)
{
    const EngineString message = FormatString("Could not load symbol %s : %s\n", name.c_str(), error != nullptr ? error : "");
    LogMessage(message.c_str(), 0, "", 200, 0x1);
}

void CreateLibraryList(void*)
{
    Libraries();
}

// Forgets every library without closing it: code of a library may still run while
// the process ends.
void DestroyLibraryList(void*)
{
    QuarnDelete(s_Libraries, kMemManager);
    s_Libraries = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_LibraryListRegistration(CreateLibraryList, DestroyLibraryList);
} // namespace

void* LoadDynamicLibrary(const EngineString& path, bool global)
{
    dynamic_array<LoadedLibrary>& libraries = Libraries().m_Libraries;
    const ptrdiff_t found = Find(libraries, path);
    if (found >= 0)
        return libraries[found].m_Handle;
    void* handle = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : 0));
    if (handle == nullptr)
        return nullptr;
    Remember(path, handle);
    return handle;
}

void* FindLoadedDynamicLibrary(const EngineString& path)
{
    dynamic_array<LoadedLibrary>& libraries = Libraries().m_Libraries;
    const ptrdiff_t found = Find(libraries, path);
    if (found >= 0)
        return libraries[found].m_Handle;
    void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_NOW);
    if (handle != nullptr)
        Remember(path, handle);
    return handle;
}

void* LookupSymbol(void* handle, const EngineString& name, bool optional)
{
    dlerror();
    void* symbol = dlsym(handle, name.c_str());
    if (optional)
        return symbol;
    if (symbol == nullptr)
        ReportSymbolError(name, dlerror());
    else if (const char* error = dlerror())
        ReportSymbolError(name, error);
    return symbol;
}

void* LookupSymbolInLibrary(const EngineString& path, const EngineString& name)
{
    void* handle = LoadDynamicLibrary(path, false);
    if (handle == nullptr)
        return nullptr;
    return LookupSymbol(handle, name, false);
}

bool LoadDynamicLibrarySymbols(const char* path, ...)
{
    va_list args;
    va_start(args, path);
    bool result = true;
    while (const char* name = va_arg(args, const char*))
    {
        void** slot = va_arg(args, void**);
        void* handle = LoadDynamicLibrary(path, false);
        *slot = handle != nullptr ? LookupSymbol(handle, name, false) : nullptr;
        if (*slot == nullptr)
        {
            result = false;
            break;
        }
    }
    va_end(args);
    return result;
}

void UnloadDynamicLibrary(void* handle)
{
    if (s_Libraries == nullptr)
        return;
    dynamic_array<LoadedLibrary>& libraries = s_Libraries->m_Libraries;
    for (size_t i = 0; i < libraries.size(); ++i)
    {
        if (libraries[i].m_Handle == handle)
        {
            dlclose(handle);
            libraries.erase(libraries.begin() + i);
            return;
        }
    }
}

void UnloadDynamicLibraryByPath(const EngineString& path)
{
    if (s_Libraries == nullptr)
        return;
    dynamic_array<LoadedLibrary>& libraries = s_Libraries->m_Libraries;
    const ptrdiff_t found = Find(libraries, path);
    if (found < 0)
        return;
    if (libraries[found].m_Handle != nullptr)
        dlclose(libraries[found].m_Handle);
    libraries.erase(libraries.begin() + found);
}

EngineString MakeDynamicLibraryFileName(const EngineString& name)
{
    EngineString result(name.c_str(), name.size(), name.get_memory_label());
    result += ".so";
    return result;
}

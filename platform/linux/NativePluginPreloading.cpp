#include "platform/linux/NativePluginPreloading.h"

#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>

#include <set>
#include <string>
#include <vector>

namespace
{
// A shared library by its name: "x.so", or a versioned "x.so.1"; never a ".meta"
// file beside one.
bool IsLibraryPath(const std::string& path)
{
    const bool library = EndsWith(path.c_str(), path.size(), ".so", 3) || (path.size() >= 4 && path.find(".so.") != std::string::npos);
    return library && !EndsWithCaseInsensitive(path.c_str(), path.size(), ".meta", 5);
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

EngineString GetNativePluginsFolder()
{
    return AppendPathName(GetDataFolder(), "Plugins");
}

bool PreloadNativePlugins()
{
    const EngineString folder = GetNativePluginsFolder();
    VirtualFileSystem* files = GetFileSystem();
    FileInfoList entries;
    if (files == nullptr || !files->EnumerateDirectory(folder.c_str(), entries, true, 0))
        return false;
    std::set<std::string> candidates;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].m_IsDirectory && IsLibraryPath(entries[i].m_Path))
            candidates.insert(entries[i].m_Path);

    bool loadedAny = false;
    while (!candidates.empty())
    {
        std::vector<std::string> loaded;
        for (const std::string& path : candidates)
        {
            if (dlopen(path.c_str(), RTLD_NOW) == nullptr)
                continue;
            PrintToLog("Preloaded '%s'\n", FileName(path).c_str());
            loaded.push_back(path);
        }
        if (loaded.empty())
            break;
        loadedAny = true;
        for (const std::string& path : loaded)
            candidates.erase(path);
    }
    if (!candidates.empty())
    {
        PrintToLog("Unable to preload the following plugins:\n");
        for (const std::string& path : candidates)
            PrintToLog("\t%s\n", FileName(path).c_str());
    }
    return loadedAny;
}

EngineString FindNativePluginPath(const char* name)
{
    EngineString path(name != nullptr ? name : "");
    ConvertPathSeparatorsToPlatform(path);
    const size_t slash = path.rfind('/');
    const EngineString folderPart = slash == EngineString::npos ? EngineString() : path.substr(0, slash);
    const EngineString filePart = slash == EngineString::npos ? path : path.substr(slash + 1);

    const EngineString pluginFolder = GetNativePluginsFolder();
    const EngineString architectureFolder = pluginFolder + "/x86_64";
    const EngineString searchFolders[] = {IsDirectoryCreated(architectureFolder) ? architectureFolder : pluginFolder, pluginFolder};
    for (const EngineString& folder : searchFolders)
    {
        for (const char* prefix : {"lib", ""})
        {
            const EngineString candidate = AppendPathName(AppendPathName(folder, folderPart), EngineString(prefix) + filePart + ".so");
            if (IsFileCreated(candidate))
                return candidate;
        }
    }
    return EngineString(name != nullptr ? name : "");
}

#include "Runtime/Mono/ScriptingRuntimeDomain.h"

#include "Runtime/Mono/AssetBundleScriptTypes.h"
#include "Runtime/Mono/CrashSignalHandler.h"
#include "Runtime/Mono/ManagedProfilerHooks.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/services/DebuggerWait.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// A little-endian field of a file's first bytes, 0 past their end.
uint32_t ReadLittleEndian(const unsigned char* bytes, size_t size, size_t at, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= at + i < size ? uint32_t(bytes[at + i]) << (8 * i) : 0u;
    return value;
}

// Whether the file is a whole portable executable: its headers are there and every
// section's data lies within the file. The runtime ends the process when its core
// library does not load, so what it needs is looked at before it starts.
bool IsWholeAssemblyFile(const char* path, uint64_t& fileSize)
{
    fileSize = 0;
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    unsigned char headers[4096];
    const size_t read = fread(headers, 1, sizeof(headers), file);
    struct stat status;
    const bool sized = fstat(fileno(file), &status) == 0;
    fclose(file);
    if (!sized)
        return false;
    fileSize = uint64_t(status.st_size);
    if (read < 0x40 || headers[0] != 'M' || headers[1] != 'Z')
        return false;
    const size_t pe = ReadLittleEndian(headers, read, 0x3C, 4);
    if (pe > read - 24 || memcmp(headers + pe, "PE\0\0", 4) != 0)
        return false;
    const size_t sectionCount = ReadLittleEndian(headers, read, pe + 6, 2);
    const size_t sections = pe + 24 + ReadLittleEndian(headers, read, pe + 20, 2);
    if (sectionCount == 0 || sections + sectionCount * 40 > read)
        return false;
    for (size_t i = 0; i < sectionCount; ++i)
    {
        const uint64_t size = ReadLittleEndian(headers, read, sections + i * 40 + 16, 4);
        const uint64_t offset = ReadLittleEndian(headers, read, sections + i * 40 + 20, 4);
        if (offset + size > fileSize)
            return false;
    }
    return true;
}


NativePluginFinder s_NativePluginFinder = nullptr;

// Non-null from the beginning of the domain start on.
struct RuntimeStartedRecord
{
    int32_t startCount;
};

RuntimeStartedRecord* s_RuntimeStarted = nullptr;
dynamic_array<EngineString>* s_AssemblySearchPaths = nullptr;
// Where FallbackLoadLibrary looks; set once by the domain start, never freed.
char* s_FallbackLibraryFolder = nullptr;
int32_t s_ClassUserDataOffset = 0;

const dynamic_array<EngineString>& EmptyFolderList()
{
    static const dynamic_array<EngineString> empty;
    return empty;
}
} // namespace

bool IsScriptingRuntimeInitialized()
{
    return s_RuntimeStarted != nullptr;
}

const dynamic_array<EngineString>& GetAssemblySearchPaths()
{
    return s_AssemblySearchPaths != nullptr ? *s_AssemblySearchPaths : EmptyFolderList();
}

int32_t GetClassUserDataOffset()
{
    return s_ClassUserDataOffset;
}

void SetAssemblySearchPaths(const dynamic_array<EngineString>& folders, const EngineString& configFolder)
{
    for (size_t i = 0; i < folders.size(); ++i)
        PrintToLog("Mono path[%d] = '%s'\n", static_cast<int>(i), folders[i].c_str());
    PrintToLog("Mono config path = '%s'\n", configFolder.c_str());

    EngineString first = folders.empty() ? EngineString() : folders[0];
    EngineString config = configFolder;
    ConvertPathSeparatorsToPlatform(first);
    ConvertPathSeparatorsToPlatform(config);
    mono_set_dirs(first.c_str(), config.c_str());

    // Every folder followed by a NUL, and one more NUL after the last.
    EngineString buffer(kMemTempAlloc);
    for (const EngineString& folder : folders)
    {
        buffer.append(folder.c_str(), folder.size());
        buffer.push_back('\0');
    }
    buffer.push_back('\0');
    mono_set_assemblies_path_null_separated(buffer.c_str());

    if (s_AssemblySearchPaths == nullptr)
        s_AssemblySearchPaths = QUARN_NEW(dynamic_array<EngineString>, kMemMono)(kMemMono);
    s_AssemblySearchPaths->clear();
    for (const EngineString& folder : folders)
        s_AssemblySearchPaths->push_back(folder);
}

void ConfigureRuntimeSecurity()
{
    mono_security_set_core_clr_platform_callback(IsPlatformImagePath);
    mono_security_set_mode(0);
    mono_verifier_set_mode(0);
    mono_quarn_socket_security_enabled_set(0);
}

const char* FindPluginCallback(const char* name)
{
    return s_NativePluginFinder != nullptr ? s_NativePluginFinder(name) : nullptr;
}

void SetNativePluginFinder(NativePluginFinder finder)
{
    s_NativePluginFinder = finder;
}

void* FallbackLoadLibrary(const char* name, int, char** errorText, void*)
{
    if (name == nullptr || IsAbsoluteFilePath(EngineString(name)))
        return nullptr;
    const EngineString path = AppendPathName(s_FallbackLibraryFolder != nullptr ? s_FallbackLibraryFolder : "", name);
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr && errorText != nullptr)
        PrintToLog("Fallback handler could not load library %s\n", path.c_str());
    return handle;
}

void* FallbackLoadSymbol(void* handle, const char* name, char** errorText, void*)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr && errorText != nullptr)
        PrintToLog("Fallback handler could not load symbol %s\n", name);
    return symbol;
}

void* FallbackCloseLibrary(void* handle, void*)
{
    dlclose(handle);
    return nullptr;
}

int IsPlatformImagePath(const char* imagePath)
{
    EngineString path(imagePath != nullptr ? imagePath : "");
    ConvertBackslashesToSlashes(path);
    const EngineString parent = GetParentFolder(path);
    struct stat parentStatus;
    if (stat(parent.c_str(), &parentStatus) != 0)
        return 0;
    for (const EngineString& folder : GetAssemblySearchPaths())
    {
        struct stat folderStatus;
        if (stat(folder.c_str(), &folderStatus) != 0)
            continue;
        if (folderStatus.st_dev == parentStatus.st_dev && folderStatus.st_ino == parentStatus.st_ino)
            return 1;
    }
    return 0;
}

bool InitializeScriptingRuntimeDomain(const dynamic_array<EngineString>& assemblyFolders,
    const EngineString& configFolder, const EngineString& dataFolder, int32_t argc, const char** argv, void*)
{
    mono_set_find_plugin_callback(FindPluginCallback);
    s_FallbackLibraryFolder = strdup(GetMonoLibraryFolder().c_str());
    mono_dl_fallback_register(FallbackLoadLibrary, FallbackLoadSymbol, FallbackCloseLibrary, nullptr);
    s_ClassUserDataOffset = mono_class_get_userdata_offset();

    if (s_RuntimeStarted == nullptr)
        s_RuntimeStarted = QUARN_NEW(RuntimeStartedRecord, kMemMono)();
    if (s_AssemblySearchPaths == nullptr)
        s_AssemblySearchPaths = QUARN_NEW(dynamic_array<EngineString>, kMemMono)(kMemMono);

    WaitForNativeDebugger();

    const EngineString overrideFolder = GetFirstValueForCommandLineArgument("overrideMonoSearchPath");
    if (!overrideFolder.empty() && IsDirectoryCreated(overrideFolder))
    {
        dynamic_array<EngineString> folders(kMemTempAlloc);
        folders.push_back(overrideFolder);
        for (const EngineString& folder : assemblyFolders)
            folders.push_back(folder);
        SetAssemblySearchPaths(folders, configFolder);
    }
    else
    {
        SetAssemblySearchPaths(assemblyFolders, configFolder);
    }

    InstallCrashSignalHandlers();
    mono_set_defaults(0, static_cast<uint32_t>(mono_parse_default_optimizations(nullptr)));

    static const char* kEmptyArguments[] = {""};
    mono_quarn_runtime_set_main_args(argc, argv != nullptr ? argv : kEmptyArguments);
    mono_quarn_set_data_dir(dataFolder.c_str());

    const char* version = GetScriptingRuntimeKind() == kScriptingRuntimeLatest ? "v4.0.30319" : "v2.0.50727";
    MonoDomain* domain = mono_jit_init_version("Quarn Root Domain", version);
    if (domain == nullptr)
        return false;

    mono_config_parse(nullptr);
    mono_thread_set_main(mono_thread_current());

    VirtualFileSystem* fileSystem = GetFileSystem();
    const EngineString baseFolder = fileSystem != nullptr ? fileSystem->GetApplicationFolder() : EngineString();
    const EngineString configFile =
        (fileSystem != nullptr ? fileSystem->GetApplicationPath() : EngineString()) + ".config";
    mono_quarn_domain_set_config(domain, baseFolder.c_str(), configFile.c_str());
    mono_quarn_set_embeddinghostname("Quarn");
    mono_runtime_unhandled_exception_policy_set(0);
    // The core's strings, handles and safety checks now reach the runtime, and the
    // asset bundles' script-type questions.
    scripting::InstallCoreHooks();
    InstallAssetBundleScriptQueries();

    RegisterAllInternalCalls();
    WaitForManagedDebugger();
    ManagedProfilerHooks::Create();
    return true;
}

void ReleaseScriptingRuntimeDomainState()
{
    if (s_AssemblySearchPaths != nullptr)
    {
        QuarnDelete(s_AssemblySearchPaths, kMemMono);
        s_AssemblySearchPaths = nullptr;
    }
    if (s_RuntimeStarted != nullptr)
    {
        QuarnDelete(s_RuntimeStarted, kMemMono);
        s_RuntimeStarted = nullptr;
    }
}

EngineString ScriptingCoreLibraryProblem(const dynamic_array<EngineString>& folders, bool latest)
{
    const char* versionFolder = latest ? "4.5" : "2.0";
    dynamic_array<EngineString> candidates(kMemTempAlloc);
    for (const EngineString& folder : folders)
        candidates.push_back(AppendPathName(folder, "mscorlib.dll"));
    for (const EngineString& folder : folders)
        candidates.push_back(AppendPathName(AppendPathName(AppendPathName(folder, "mono"), versionFolder), "mscorlib.dll"));
    for (const EngineString& candidate : candidates)
    {
        struct stat status;
        if (stat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        uint64_t size = 0;
        if (IsWholeAssemblyFile(candidate.c_str(), size))
            return EngineString();
        return FormatString("%s is cut short or damaged (%llu bytes, not a whole assembly)", candidate.c_str(), static_cast<unsigned long long>(size));
    }
    if (folders.empty())
        return EngineString("no folder to look for mscorlib.dll in");
    return FormatString("there is no mscorlib.dll in %s (%s)", folders[0].c_str(), IsDirectoryCreated(folders[0]) ? "nor in its mono folder" : "the folder is missing");
}

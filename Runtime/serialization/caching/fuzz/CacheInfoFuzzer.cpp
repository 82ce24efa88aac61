// Fuzz target of the asset-bundle caches' info files: every input is read as a
// version info file (with and without the names, and for the index's last-use time)
// and as a cache info file, both from the text and from a file on disk as a cache
// reads it. A version read must hold no more names than the input has lines, and a
// successful read must hold exactly the names it announced.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (files of WriteVersionInfoFile and Cache::WriteCacheInfo) into that folder
// instead of fuzzing.

#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CacheInfoFiles.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void StartEngine()
{
    StartFuzzRuntime();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
}

char s_FuzzFolder[] = "/tmp/quarn-cache-fuzz-XXXXXX";

void RemoveFuzzFolder()
{
    const std::string folder = s_FuzzFolder;
    unlink((folder + "/__info").c_str());
    rmdir(folder.c_str());
}

// A folder of this process for the files the target reads, removed at exit.
EngineString FuzzFolder()
{
    static bool s_Made = false;
    if (!s_Made)
    {
        if (mkdtemp(s_FuzzFolder) == nullptr)
            abort();
        s_Made = true;
        atexit(RemoveFuzzFolder);
    }
    return EngineString(s_FuzzFolder);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& corpus);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InfoFileLines lines;
    SplitInfoFileText(reinterpret_cast<const char*>(data), size, lines);
    int64_t time = 0;
    dynamic_array<EngineString> names(kMemTempAlloc);
    const bool read = ParseVersionInfo(lines, &time, &names);
    if (names.size() > lines.size())
        abort();
    int64_t count = 0;
    if (read && lines.size() >= 3 && ParseInfoNumber(lines[2], count) && count > 0 && names.size() != size_t(count))
        abort();
    ParseVersionInfo(lines, nullptr, nullptr);
    (void)ParseVersionInfoTime(lines);
    int64_t expiration = 0;
    (void)ParseCacheInfo(lines, expiration);

    // The same bytes as the files a cache reads.
    const EngineString folder = FuzzFolder();
    const EngineString info = AppendPathName(folder, EngineString("__info"));
    if (!WriteBytesToFile(data, size, info))
        abort();
    dynamic_array<EngineString> fileNames(kMemTempAlloc);
    if (ReadVersionInfoFile(folder, &time, &fileNames) != read || fileNames.size() != names.size())
        abort();
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(folder);
    cache->Initialize(false);
    cache->Release();
    return 0;
}

static int WriteSeedCorpus(const std::string& corpus)
{
    StartEngine();
    const EngineString folder = FuzzFolder();
    const EngineString info = AppendPathName(folder, EngineString("__info"));
    int written = 0;
    auto keep = [&](const char* name) {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        if (!ReadFileToArray(info, bytes))
            abort();
        const std::string path = corpus + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            abort();
        fclose(file);
        ++written;
    };
    dynamic_array<EngineString> names(kMemTempAlloc);
    if (!WriteVersionInfoFile(folder, names, 0))
        abort();
    keep("version-empty");
    names.push_back(EngineString("Level.bundle"));
    names.push_back(EngineString("Level.bundle.resS"));
    if (!WriteVersionInfoFile(folder, names, 1700000000))
        abort();
    keep("version-two-files");
    if (!WriteVersionInfoFile(folder, names, -5))
        abort();
    keep("version-negative-time");
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(folder);
    cache->Initialize(false);
    cache->WriteCacheInfo(true);
    keep("cache-info");
    cache->AddFolderToIndex(folder, 10);
    cache->WriteCacheInfo(false);
    keep("cache-info-indexed");
    cache->Release();
    DeleteFileOrDirectory(folder);
    printf("%d seeds written\n", written);
    return 0;
}

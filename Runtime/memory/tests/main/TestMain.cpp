// The main of the test binaries. With QUARN_TEST_ALLOCATOR=system in the
// environment the memory manager is set up with the system-heap allocators (as
// with "-systemallocator") before any test runs, so that every block the engine
// hands out is a block of the C library's heap and the sanitizers check each one.
// The children of death tests start as the test itself asks (several start a
// fresh manager of their own), so they are left alone.
// Each test process writes its temporary files (testing::TempDir) into a folder of
// its own, removed at the end: the shards of one binary run side by side and write
// files of the same names.

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
// A sanitizer's heap gives each size class a region of its own, so the
// system-heap allocators soon reach beyond their five fixed regions and note it
// in the log, once each. Live blocks of every size class under each allocator's
// labels make that note come now rather than inside a test that captures the log
// (a capture that allocates while it holds its lock would wait on itself).
// The sanitizer's size classes end at 128 KiB; larger blocks are mapped one by
// one, so one block of each of two large sizes stands for them.
void TouchEverySizeClass()
{
    static void* blocks[512];
    for (MemoryLabel label : {kMemDefault, kMemBaseObject, kMemTexture, kMemProfiler})
    {
        int count = 0;
        for (size_t size = 16; size <= (size_t(128) << 10) && count < 510; size += size < 1024 ? 16 : size / 16)
            blocks[count++] = MallocWithLabel(size, 16, label);
        blocks[count++] = MallocWithLabel(size_t(256) << 10, 16, label);
        blocks[count++] = MallocWithLabel(size_t(4) << 20, 16, label);
        for (int i = 0; i < count; ++i)
            FreeWithLabel(blocks[i], label);
    }
}

// Points TEST_TMPDIR (which testing::TempDir reads) at a new folder under the
// system's temporary folder, unless the caller chose one; the folder made, or empty.
std::string MakeProcessTempDir()
{
    const char* chosen = getenv("TEST_TMPDIR");
    if (chosen != nullptr && chosen[0] != '\0')
        return std::string();
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/quarn-tests-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string();
    setenv("TEST_TMPDIR", pattern.c_str(), 1);
    return pattern;
}
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    const char* allocator = getenv("QUARN_TEST_ALLOCATOR");
    const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    if (allocator != nullptr && strcmp(allocator, "system") == 0 && !deathTestChild)
    {
        static const char* arguments[] = {argv[0], "-systemallocator"};
        SetupCommandLine(2, arguments);
        GetMemoryManager().InitializeMainThread();
        // The tests see the command line they would see without the switch.
        SetupCommandLine(0, nullptr);
        TouchEverySizeClass();
    }
    // Death-test children inherit the folder of their parent.
    const std::string tempDir = MakeProcessTempDir();
    const int result = RUN_ALL_TESTS();
    // A test that started the job system leaves it running; its workers are joined
    // here, before the leak check at exit, so that blocks they hold while ending are
    // never taken for leaks.
    DestroyJobSystem();
    if (!tempDir.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(tempDir, ignored);
    }
    return result;
}

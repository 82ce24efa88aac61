/*
 * Checks the start of the scripting domain, the crash report, the fallback library loader and the
 * platform image test. The start on the recording fake and the three crashes run in child
 * processes: a helper from the anonymous namespace sets up its own runtime, provokes the outcome
 * and ends the process, and the parent judges it by exit code, or by signal and standard error.
 * The remaining tests run in the test process on the runtime that EnsureTestRuntime provides. They
 * compare whole log texts, so a message too many fails as surely as a missing one.
 */
#include "Runtime/Mono/ScriptingRuntimeDomain.h"

#include "Runtime/Mono/CrashSignalHandler.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/plugins/NativePlugins.h"
#include "Runtime/threads/Log.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
// In a child: the domain start on the recording fake, whose root domain cannot be
// created. Prints the fake's call record and the log, exits 0 when both are right.
void StartDomainOnRecordingFake(ScriptingRuntimeKind kind, const char** argv, const char* expectedVersion)
{
    CreateVirtualFileSystem();
    // The kind has to be set before the start, since it decides the version string handed to
    // mono_jit_init_version: v4.0.30319 for the latest kind, v2.0.50727 for the legacy one.
    SetScriptingRuntimeKind(kind);
    dynamic_array<EngineString> folders;
    folders.push_back("/first");
    folders.push_back("/second");
    CapturedLog log;
    InstallCoreBindingRegistrations();
    const bool started = InitializeScriptingRuntime(folders, "/config", "/data", QUARN_FAKE_RUNTIME, 3, argv, nullptr);
    // The record is fetched from the library that the start itself opened. If the symbol is not
    // found, the record counts as empty and the comparison below fails, rather than a null
    // function being called.
    auto record = reinterpret_cast<const char* (*)()>(dlsym(GetScriptingRuntimeLibrary(), "fake_runtime_log"));
    const std::string calls = record != nullptr ? record() : "";
    // The whole record is compared, so an added, dropped or reordered call fails. mono_set_dirs
    // gets just the first folder, while the assemblies path carries both. The argument count stays
    // 3 even when argv is null; only the recorded name changes, from 'player' to ''.
    const std::string expected = std::string("mono_set_find_plugin_callback\n"
                                             "mono_dl_fallback_register\n"
                                             "mono_class_get_userdata_offset\n"
                                             "mono_set_dirs: /first /config\n"
                                             "mono_set_assemblies_path_null_separated: /first|/second||\n"
                                             "mono_set_signal_chaining\n"
                                             "mono_parse_default_optimizations\n"
                                             "mono_set_defaults: 0 0\n") +
                                 (argv == nullptr ? "mono_quarn_runtime_set_main_args: 3 ''\n"
                                                  : "mono_quarn_runtime_set_main_args: 3 'player'\n") +
                                 "mono_quarn_set_data_dir: /data\n"
                                 "mono_jit_init_version: Quarn Root Domain " +
                                 expectedVersion + "\n";
    const bool logged = log.Text() == "Mono path[0] = '/first'\nMono path[1] = '/second'\n"
                                      "Mono config path = '/config'\nmono: initialization failed\n";
    // Printed before the verdict because the parent's pattern is empty: this text decides nothing,
    // but it is what a failed run shows.
    fprintf(stderr, "%s----\n%s", calls.c_str(), log.Text().c_str());
    // The start must return false, as no root domain was made, and yet
    // IsScriptingRuntimeInitialized must answer true. _exit leaves at once, without static
    // destructors or exit handlers.
    _exit(!started && calls == expected && logged && IsScriptingRuntimeInitialized() ? 0 : 1);
}

// In a child: a native fault once the runtime runs; the log is the standard error.
void CrashInNativeCode()
{
    // Code 3 tells a runtime that did not come up from code 4, a fault that did not end the
    // process. Neither satisfies the parent, which waits for a signal.
    if (!EnsureTestRuntime())
        _exit(3);
    // A death test matches its pattern against standard error alone, so descriptor 1 is pointed
    // there too and output written to it is seen.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // Address 16 lies in the lowest page, which is not mapped, so the store faults close to null.
    // The volatile qualifiers keep the compiler from dropping the store or reasoning about the
    // constant address.
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    _exit(4);
}

// In a child: a native fault inside an internal call, below a managed frame.
void CrashBelowManagedCode()
{
    if (!EnsureTestRuntime())
        _exit(3);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    MonoObject* exception = nullptr;
    // Entering through a managed method puts a managed frame and its managed-to-native wrapper on
    // the stack between this function and the fault.
    mono_runtime_invoke(scripting::FindMethod(TestClass("Faults"), "CrashFromManaged", 0), nullptr, nullptr, &exception);
    _exit(4);
}

bool CrashWhileLogging(LogOutputKind, const char*, va_list)
{
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    return true;
}

// In a child: a fault inside the log's own output, which the handler must not need.
void CrashInsideTheLog()
{
    if (!EnsureTestRuntime())
        _exit(3);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The hook goes in after the runtime is up, so that messages from the start do not run into
    // it; the next PrintToLog does.
    SetLogOutputHook(CrashWhileLogging);
    PrintToLog("this write faults\n");
    _exit(4);
}
} // namespace

TEST(ScriptingRuntimeDomainDeathTest, TheDomainStartCallsTheRuntimeInItsOrder)
{
    // In the threadsafe style each EXPECT_EXIT runs the test binary afresh up to that statement,
    // so the child does not inherit a runtime or threads from tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartDomainOnRecordingFake(kScriptingRuntimeLatest, nullptr, "v4.0.30319"), testing::ExitedWithCode(0), "");
    static const char* arguments[] = {"player", "-a", "b"};
    EXPECT_EXIT(StartDomainOnRecordingFake(kScriptingRuntimeLegacy, arguments, "v2.0.50727"), testing::ExitedWithCode(0), "");
}

TEST(ScriptingRuntimeDomainDeathTest, ANativeCrashPrintsTheBacktraceAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CrashInNativeCode(), testing::KilledBySignal(SIGABRT),
        // (AddressSanitizer may note the walk's stack switch in between.)
        "Receiving unhandled NULL exception\n.*#0  0x[0-9a-f]+ in [^\n]+\n#1  0x[0-9a-f]+ in ");
}

TEST(ScriptingRuntimeDomainDeathTest, ManagedFramesOfANativeCrashAreNamedByTheRuntime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // [^\n]* keeps the match within one line, so the wrapper mark and the method name must stand
    // in the same frame.
    EXPECT_EXIT(CrashBelowManagedCode(), testing::KilledBySignal(SIGABRT),
        "Receiving unhandled NULL exception\n.*#[0-9]+ +0x[0-9a-f]+ in [^\n]*wrapper managed-to-native[^\n]*QuarnTests.Faults:CrashNative");
}

TEST(ScriptingRuntimeDomainDeathTest, ACrashInsideTheLogStillReportsAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook's frame may have any number, but it must be listed: the report has to come out
    // although the log's own output is what faulted.
    EXPECT_EXIT(CrashInsideTheLog(), testing::KilledBySignal(SIGABRT),
        "Receiving unhandled NULL exception\n.*#0  0x[0-9a-f]+ in .*\n#[0-9]+ +0x[0-9a-f]+ in [^\n]*CrashWhileLogging");
}

TEST(ScriptingRuntimeDomain, AManagedNullDereferenceStaysAManagedException)
{
    ASSERT_TRUE(EnsureTestRuntime());
    MonoObject* exception = nullptr;
    MonoObject* result =
        mono_runtime_invoke(scripting::FindMethod(TestClass("Faults"), "NullDereference", 0), nullptr, nullptr, &exception);
    // The managed method returns the exception's type name as its result, so nothing escapes
    // through the exception slot. The test reads the name from the result.
    EXPECT_EQ(nullptr, exception);
    EXPECT_STREQ("NullReferenceException", scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(result)).c_str());
}

TEST(ScriptingRuntimeDomain, TheFallbackLoaderOpensRelativeNamesFromTheDataFoldersRuntimeFolder)
{
    ASSERT_TRUE(EnsureTestRuntime());
    CapturedLog log;
    // The null slot asks for no message, and the exact log text checked below proves that this
    // failure leaves none.
    EXPECT_EQ(nullptr, FallbackLoadLibrary("/usr/lib/libmonoboehm-2.0.so.1", 0, nullptr, nullptr));
    void* library = FallbackLoadLibrary("libquarnfallback.so", 0, nullptr, nullptr);
    ASSERT_NE(nullptr, library);
    char* error = nullptr;
    EXPECT_NE(nullptr, FallbackLoadSymbol(library, "fake_runtime_log", &error, nullptr));
    // A failure is logged when the caller passes an error slot and kept quiet when that slot is
    // null. Hence missing_symbol and libnothere.so appear in the log below, while missing_quietly
    // and libquiet.so do not.
    EXPECT_EQ(nullptr, FallbackLoadSymbol(library, "missing_symbol", &error, nullptr));
    EXPECT_EQ(nullptr, FallbackLoadSymbol(library, "missing_quietly", nullptr, nullptr));
    EXPECT_EQ(nullptr, FallbackCloseLibrary(library, nullptr));
    EXPECT_EQ(nullptr, FallbackLoadLibrary("libnothere.so", 0, &error, nullptr));
    EXPECT_EQ(nullptr, FallbackLoadLibrary("libquiet.so", 0, nullptr, nullptr));
    EXPECT_EQ("Fallback handler could not load symbol missing_symbol\n"
              "Fallback handler could not load library " + TestDataFolder() + "/Mono/x86_64/libnothere.so\n",
        log.Text());
    // The plug-in loader's answer, unchanged: a name no folder holds comes back as given.
    const char* answer = FindPluginCallback("quarn_unheld_plugin");
    EXPECT_STREQ("quarn_unheld_plugin", answer);
    EXPECT_EQ(LoadNativePlugin("quarn_unheld_plugin", nullptr), answer);
}

TEST(ScriptingRuntimeDomain, PlatformImagesLieInASearchFolderHoweverTheFolderIsWritten)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_EQ(1u, GetAssemblySearchPaths().size());
    const std::string managed = TestDataFolder() + "/Managed";
    EXPECT_EQ(managed, GetAssemblySearchPaths()[0].c_str());
    // The last separator is a backslash here, and the file must still count as lying in the
    // Managed folder.
    std::string backslashed = managed + "\\mscorlib.dll";
    EXPECT_TRUE(IsPlatformImagePath(backslashed.c_str()));
    const std::string link = std::string(QUARN_MONO_FIXTURE) + "/ManagedLink";
    // A link left over from an interrupted run would make symlink fail because the name exists, so
    // it is removed first.
    unlink(link.c_str());
    ASSERT_EQ(0, symlink(managed.c_str(), link.c_str()));
    // As text this path does not begin with the search folder; it matches only once the link is
    // followed to Managed.
    EXPECT_TRUE(IsPlatformImagePath((link + "/QuarnTests.dll").c_str()));
    unlink(link.c_str());
    // boot.config sits one level above Managed, so being near a search folder is not enough.
    EXPECT_FALSE(IsPlatformImagePath((TestDataFolder() + "/boot.config").c_str()));
    EXPECT_FALSE(IsPlatformImagePath("/nonexistent/folder/a.dll"));
    EXPECT_TRUE(IsScriptingRuntimeInitialized());
}

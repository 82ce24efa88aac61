/*
 * Checks how the runtime library is bound to the table of function pointers, and how the boot
 * option picks the runtime kind. The first test inspects the table that EnsureTestRuntime leaves
 * filled. The binding tests load fake or absent libraries in child processes, because a binding
 * writes a table shared by the whole process and a failed one would spoil it for other tests. Each
 * child compares the captured log and reports through its exit code.
 */
#include "Runtime/Mono/ScriptingRuntime.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/services/BootConfig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Entry i is the address of the function pointer whose exported name is kMonoFunctionNames[i], so
// one dereference gives the bound function. Both arrays must keep the same order.
extern void** const kMonoFunctionSlots[kMonoFunctionCount];

TEST(ScriptingRuntimeBinding, EveryEntryPointResolvesAndTheMovingCollectorIsNeverLoaded)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(nullptr, GetScriptingRuntimeLibrary());
    for (int i = 0; i < kMonoFunctionCount; ++i)
    {
        EXPECT_NE(nullptr, *kMonoFunctionSlots[i]) << kMonoFunctionNames[i];
        // Being non-null is not enough: a slot paired with the wrong name would pass that check,
        // but not this comparison with a fresh lookup.
        EXPECT_EQ(*kMonoFunctionSlots[i], dlsym(GetScriptingRuntimeLibrary(), kMonoFunctionNames[i]))
            << kMonoFunctionNames[i];
    }
    // The maps file lists every file mapped into the process, so a collector library pulled in as
    // a dependency would show up as well.
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("libmonoboehm-2.0.so.1"));
    EXPECT_EQ(std::string::npos, text.str().find("libmonosgen"));
    EXPECT_NE(nullptr, mono_get_root_domain());
    // The packaged runtime has the raw internal-call registration, which the physics
    // bindings use.
    EXPECT_NE(nullptr, mono_dangerous_add_raw_internal_call);
}

namespace
{
// In a child process: a failed binding forgets the library handle.
void BindUnopenableRuntimeAndCheck()
{
    CapturedLog log;
    const bool bound = LoadScriptingRuntimeLibrary("/nonexistent/libmonobdwgc-2.0.so");
    const bool reported = log.Text() == "Unable to load mono library from /nonexistent/libmonobdwgc-2.0.so\n";
    fprintf(stderr, "%s", log.Text().c_str());
    // The process is fresh, so mono_domain_get still being null shows that the failed open wrote
    // nothing to that slot.
    _exit(!bound && reported && mono_domain_get == nullptr ? 0 : 1);
}

// Runs in a child process: the failed binding leaves the table half written.
void BindLackingRuntimeAndCheck()
{
    std::string text;
    {
        CapturedLog log;
        const bool bound = LoadScriptingRuntimeLibrary(QUARN_FAKE_RUNTIME_LACKING);
        text = log.Text();
        // A binding with missing names must both fail and give up its library handle. Code 2 marks
        // a breach of that, code 1 a wrong log.
        if (bound || GetScriptingRuntimeLibrary() != nullptr)
            _exit(2);
    }
    const std::string first = "mono: function mono_thread_pool_cleanup not found\n";
    const std::string second = "mono: function mono_class_get_name not found\n";
    const size_t symbolOne = text.find("Could not load symbol mono_thread_pool_cleanup : ");
    const size_t one = text.find(first);
    const size_t symbolTwo = text.find("Could not load symbol mono_class_get_name : ");
    const size_t two = text.find(second);
    const size_t end = text.find("mono: function lookup failed\n");
    // find returns npos, the largest size_t, for a text that is absent, so a missing message
    // breaks the chain at the comparison that follows it. Nothing follows end, which is why it
    // needs its own check. The last search starts behind the second message and rules out a third
    // missing name.
    const bool ordered = symbolOne < one && one < symbolTwo && symbolTwo < two && two < end &&
                         end != std::string::npos && text.find("not found", two + second.size()) == std::string::npos;
    fprintf(stderr, "%s", text.c_str());
    _exit(ordered ? 0 : 1);
}
// In a child: binds the recording runtime at the path, then registers one raw internal
// call; the binding says nothing and the registration reaches the expected entry point.
void BindAndRegisterARawCall(const char* library, const char* expectedEntryPoint)
{
    std::string text;
    bool bound = false;
    {
        CapturedLog log;
        bound = LoadScriptingRuntimeLibrary(library);
        text = log.Text();
    }
    if (!bound)
    {
        fprintf(stderr, "%s", text.c_str());
        _exit(2);
    }
    // Any function address will do as the target, since the fake records the registration and the
    // call is not made here.
    scripting::RegisterRawInternalCall("QuarnTests.Probe::Raw", reinterpret_cast<const void*>(&BindAndRegisterARawCall));
    auto record = reinterpret_cast<const char* (*)()>(dlsym(GetScriptingRuntimeLibrary(), "fake_runtime_log"));
    const std::string calls = record != nullptr ? record() : "";
    fprintf(stderr, "%s----\n%s", text.c_str(), calls.c_str());
    // The log must be empty even for the library without the raw entry point: its absence is
    // accepted silently, and only the recorded name shows which way was taken.
    _exit(text.empty() && calls == std::string(expectedEntryPoint) + ": QuarnTests.Probe::Raw\n" ? 0 : 1);
}
} // namespace

// The raw registration is not one of the names a runtime must export: a runtime without
// it binds, and its raw calls are registered the common way.
TEST(ScriptingRuntimeBindingDeathTest, ARuntimeWithoutTheRawRegistrationBindsAndRegistersTheCommonWay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* library;
        const char* entryPoint;
    };
    const Case cases[] = {
        {QUARN_FAKE_RUNTIME, "mono_dangerous_add_raw_internal_call"},
        {QUARN_FAKE_RUNTIME_WITHOUT_RAW_CALLS, "mono_add_internal_call"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(BindAndRegisterARawCall(c.library, c.entryPoint), testing::ExitedWithCode(0), "") << c.library;
}

TEST(ScriptingRuntimeBindingDeathTest, AnUnopenableLibraryIsReportedWithoutAnyLookup)
{
    // Each child begins with an unbound table, which the check for a null mono_domain_get relies
    // on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BindUnopenableRuntimeAndCheck(), testing::ExitedWithCode(0), "");
}

TEST(ScriptingRuntimeBindingDeathTest, EveryMissingNameIsReportedInLookupOrderThenTheBindingFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BindLackingRuntimeAndCheck(), testing::ExitedWithCode(0), "");
}

TEST(ScriptingRuntimeVersionOption, ChoosesTheRuntimeKindIgnoringCase)
{
    struct Case
    {
        const char* value;
        ScriptingRuntimeKind before;
        ScriptingRuntimeKind after;
        bool invalid;
    };
    // Valid rows start from the opposite kind, so a reader that does nothing would fail them:
    // "LATEST" has to turn legacy into latest. "bleeding" keeps the legacy kind and logs a
    // message. A null value stands for an option that is not set, which keeps the kind and logs
    // nothing.
    const Case cases[] = {
        {"latest", kScriptingRuntimeLegacy, kScriptingRuntimeLatest, false},
        {"LATEST", kScriptingRuntimeLegacy, kScriptingRuntimeLatest, false},
        {"Legacy", kScriptingRuntimeLatest, kScriptingRuntimeLegacy, false},
        {"bleeding", kScriptingRuntimeLegacy, kScriptingRuntimeLegacy, true},
        {"", kScriptingRuntimeLatest, kScriptingRuntimeLatest, true},
        {nullptr, kScriptingRuntimeLatest, kScriptingRuntimeLatest, false},
    };
    const ScriptingRuntimeKind original = GetScriptingRuntimeKind();
    for (const Case& c : cases)
    {
        // The boot options outlive a round of the loop; without the clearing, the row with the
        // null value would read the option set by the row before it.
        BootConfig::Clear();
        if (c.value != nullptr)
            BootConfig::Set("scripting-runtime-version", c.value);
        SetScriptingRuntimeKind(c.before);
        // Capturing starts after the kind has been set, so the comparison covers only what reading
        // the option logs.
        CapturedLog log;
        ReadScriptingRuntimeVersionOption();
        EXPECT_EQ(c.after, GetScriptingRuntimeKind()) << (c.value ? c.value : "(none)");
        const std::string message = std::string("Invalid argument '") + (c.value ? c.value : "") +
                                    "' specified for boot config option 'scripting-runtime-version'\n";
        EXPECT_EQ(c.invalid ? message : std::string(), log.Text());
    }
    // Options and kind are shared by the whole process, so both are put back for the tests that
    // follow.
    BootConfig::Clear();
    SetScriptingRuntimeKind(original);
}

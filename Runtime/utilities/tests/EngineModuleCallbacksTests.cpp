#include "Runtime/utilities/EngineModuleCallbacks.h"

#include "Modules/ModuleRegistration.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    constexpr uint32_t kEngineModuleCount = 49;

    int g_ModulesRegisteredRuns = 0;
    EngineModuleCallbacks* g_ModulesRegisteredArgument = nullptr;

    void CountModulesRegistered(EngineModuleCallbacks& callbacks)
    {
        g_ModulesRegisteredRuns++;
        g_ModulesRegisteredArgument = &callbacks;
    }
}

TEST(EngineModuleCallbacksTest, RunOnceRegistersEveryModuleOnce)
{
    EngineModuleCallbacks* callbacks = GetEngineModuleCallbacks();
    ASSERT_NE(nullptr, callbacks);
    EXPECT_EQ(callbacks, GetEngineModuleCallbacks());

    // Another test of this process may have run the modules already.
    const bool firstRun = !callbacks->hasRunOnce;
    if (firstRun)
    {
        EXPECT_EQ(0u, callbacks->initialize.GetCount());
        g_ModulesRegisteredRuns = 0;
        callbacks->modulesRegistered.Register(CountModulesRegistered);
    }

    SetEngineModuleRegistration(RegisterAllEngineModules);
    RunEngineModuleCallbacksOnce(*callbacks);
    RunEngineModuleCallbacksOnce(*callbacks);

    EXPECT_TRUE(callbacks->hasRunOnce);
    EXPECT_EQ(kEngineModuleCount, callbacks->registerBindings.GetCount());
    EXPECT_EQ(kEngineModuleCount, callbacks->initialize.GetCount());
    EXPECT_EQ(kEngineModuleCount, callbacks->cleanup.GetCount());
    if (firstRun)
    {
        EXPECT_EQ(1, g_ModulesRegisteredRuns);
        EXPECT_EQ(callbacks, g_ModulesRegisteredArgument);
    }
}

// The run-time clean-up frees the record; the next request builds a fresh one.
// Checked in a child process because the clean-up run reaches every subsystem.
TEST(EngineModuleCallbacksDeathTest, CleanupFreesRecordAndNextUseStartsEmpty)
{
    EXPECT_EXIT({
        EngineModuleCallbacks* callbacks = GetEngineModuleCallbacks();
        SetEngineModuleRegistration(RegisterAllEngineModules);
        RunEngineModuleCallbacksOnce(*callbacks);
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        EngineModuleCallbacks* fresh = GetEngineModuleCallbacks();
        const bool empty = fresh != nullptr && !fresh->hasRunOnce && fresh->initialize.IsEmpty()
            && fresh->registerBindings.IsEmpty() && fresh->cleanup.IsEmpty() && fresh->modulesRegistered.IsEmpty();
        _exit(empty ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}

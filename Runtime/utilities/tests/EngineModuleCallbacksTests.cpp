#include "Runtime/utilities/EngineModuleCallbacks.h"

#include "Modules/ModuleRegistration.h"
#include "Modules/RegisterCoreModuleTypes.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
    // Modules hook only the lists they have work in: of the 49 modules, these many
    // register script calls, start-up work and clean-up work.
    constexpr uint32_t kBindingRegistrars = 40;
    constexpr uint32_t kInitializers = 34;
    constexpr uint32_t kCleanups = 34;

    int g_ModulesRegisteredRuns = 0;
    EngineModuleCallbacks* g_ModulesRegisteredArgument = nullptr;

    void CountModulesRegistered(EngineModuleCallbacks& callbacks)
    {
        g_ModulesRegisteredRuns++;
        g_ModulesRegisteredArgument = &callbacks;
    }

    // Messages of a class registered twice or lost.
    int g_RegistrationErrors = 0;

    bool CountRegistrationErrors(LogOutputKind, const char* format, va_list args)
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), format, args);
        if (std::strstr(text, "conflicts with that of another class") != nullptr || std::strstr(text, "registered before the type registry") != nullptr)
            ++g_RegistrationErrors;
        return false;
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
    EXPECT_EQ(kBindingRegistrars, callbacks->registerBindings.GetCount());
    EXPECT_EQ(kInitializers, callbacks->initialize.GetCount());
    EXPECT_EQ(kCleanups, callbacks->cleanup.GetCount());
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

// The scripting runtime's start runs the modules' registration when it comes first,
// which in a program that starts scripting first is before the runtime's initialisers
// have made the type registry: the modules' classes must reach the registry all the
// same, each once. Checked in a fresh copy of the program, whose module record has
// not run.
TEST(EngineModuleCallbacksDeathTest, ModulesRegisteredBeforeTheRuntimeInitialisersKeepTheirClasses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        SetLogOutputHook(CountRegistrationErrors);
        RunEngineModuleCallbacksOnce(*GetEngineModuleCallbacks()); // as the scripting runtime's start
        RegisterCoreModuleTypes();
        // AudioSource and Rigidbody, registered by their modules, and the core's Transform.
        const bool registered = GetTypeRegistry() != nullptr && FindTypeByClassID(82) != nullptr
            && FindTypeByClassID(54) != nullptr && FindTypeByClassID(4) != nullptr;
        _exit(registered && g_RegistrationErrors == 0 ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}

// A module registers the callbacks it has and no empty ones for form's sake: what each
// of these registration functions adds to the three lists. Each row runs in a fresh
// child, whose lists hold nothing of the other rows.
TEST(EngineModuleCallbacksDeathTest, ModulesRegisterOnlyTheCallbacksTheyHave)
{
    const struct
    {
        const char* name;
        void (*registerModule)();
        uint32_t bindings;
        uint32_t initialize;
        uint32_t cleanup;
    } rows[] = {
        {"UI", RegisterUIModule, 1, 0, 0},
        {"AR", RegisterModule_AR, 0, 0, 0},
        {"AssetBundlePatching", RegisterModule_AssetBundlePatching, 1, 0, 0},
        {"PatchReinit", RegisterPatchReinitModule, 0, 0, 0},
        {"ImageConversion", RegisterImageConversionModule, 1, 0, 0},
        {"WebRequestAudio", RegisterModule_WebRequestAudio, 1, 0, 0},
        {"WebRequestTexture", RegisterModule_WebRequestTexture, 1, 0, 0},
        {"WebRequestWWW", RegisterModule_WebRequestWWW, 1, 0, 0},
        {"Umbra", RegisterModule_Umbra, 0, 1, 1},
        {"QNetTransport", RegisterQNetTransportModule, 1, 0, 0},
        {"TransportHosts", RegisterModule_TransportHosts, 0, 0, 0},
        {"AudioBindings", RegisterModule_AudioBindings, 0, 0, 0},
        {"SpriteMask", RegisterModule_SpriteMask, 0, 0, 0},
        {"GridLayout", RegisterModule_GridLayout, 0, 0, 0},
        {"Jobs", RegisterModule_Jobs, 0, 0, 0},
        {"SpriteMaskBindings", RegisterModule_SpriteMaskBindings, 0, 0, 0},
    };
    for (const auto& row : rows)
    {
        EXPECT_EXIT({
            EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
            const uint32_t bindings = callbacks.registerBindings.GetCount();
            const uint32_t initialize = callbacks.initialize.GetCount();
            const uint32_t cleanup = callbacks.cleanup.GetCount();
            row.registerModule();
            const bool added = callbacks.registerBindings.GetCount() == bindings + row.bindings
                && callbacks.initialize.GetCount() == initialize + row.initialize && callbacks.cleanup.GetCount() == cleanup + row.cleanup;
            _exit(added ? 0 : 1);
        }, ::testing::ExitedWithCode(0), "") << row.name;
    }
}

#include "Runtime/utilities/EngineModuleCallbacks.h"

#include "Modules/ModuleRegistration.h"
#include "Modules/RegisterCoreModuleTypes.h"

#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// The unused-asset collector does not follow the references of textures, meshes, the
// script records and the managers that hold only data: their classes, whichever area or
// module registers them, carry the attribute that says so. Checked in a fresh copy of the
// program, where every module registers its classes.
namespace
{
    // How many classes answer wrongly; each is named on the error stream.
    int CountWrongReferenceAttributes()
    {
        RunEngineModuleCallbacksOnce(*GetEngineModuleCallbacks());
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        const char* const withoutReferences[] = {"AssetBundle", "TagManager", "Texture", "Texture2D", "Texture2DArray", "Texture3D",
            "Cubemap", "CubemapArray", "SparseTexture", "RenderTexture", "BaseVideoTexture", "WebCamTexture",
            "LowerResBlitTexture", "Mesh", "ResourceManager", "NetworkManager", "PreloadData", "MonoScript"};
        int wrong = 0;
        for (const char* name : withoutReferences)
        {
            const TypeRecord* type = FindTypeByName(name);
            if (type == nullptr || !TypeHoldsNoReferences(type))
            {
                std::fprintf(stderr, "%s: %s\n", name, type == nullptr ? "not registered" : "references followed");
                ++wrong;
            }
        }
        // Classes that hold references keep them followed.
        const char* const withReferences[] = {"Material", "GameObject", "MovieTexture", "TextAsset", "CustomRenderTexture"};
        for (const char* name : withReferences)
        {
            const TypeRecord* type = FindTypeByName(name);
            if (type != nullptr && TypeHoldsNoReferences(type))
            {
                std::fprintf(stderr, "%s: references not followed\n", name);
                ++wrong;
            }
        }
        std::fflush(stderr);
        return wrong;
    }
}

TEST(EngineModuleCallbacksDeathTest, ClassesWithoutReferencesToFollowSayItWhereverTheyRegister)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(CountWrongReferenceAttributes() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Every native message of the player, whichever area or module declares it, is
// numbered: the tracked ones first, then the rest in byte order. Checked in a fresh
// copy of the program, where every module registers its messages.
namespace
{
    // How many expectations fail; each is named on the error stream.
    int CountMisnumberedMessages()
    {
        RunEngineModuleCallbacksOnce(*GetEngineModuleCallbacks());
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        const dynamic_array<MessageDescriptor*>& messages = GetMessageDescriptors();
        int wrong = 0;
        if (messages.size() != 72 || GetTrackedMessageCount() != 11)
        {
            std::fprintf(stderr, "%zu messages, %d tracked\n", messages.size(), GetTrackedMessageCount());
            ++wrong;
        }
        const struct
        {
            size_t index;
            const char* name;
        } expected[] = {{0, "OnAnimatorIK"}, {10, "OnWillRenderObject"}, {11, "ForceRecreateCollider"}, {70, "kOnTilemapTileChanged"},
            {71, "kOnTilemapTilePreChange"}};
        for (const auto& entry : expected)
        {
            if (entry.index >= messages.size() || std::strcmp(messages[entry.index]->name, entry.name) != 0)
            {
                std::fprintf(stderr, "%zu: %s expected\n", entry.index, entry.name);
                ++wrong;
            }
        }
        // The options decide who receives a message: a disabled script is skipped only
        // for the messages that say "only when enabled".
        const struct
        {
            const char* name;
            int options;
        } expectedOptions[] = {{"OnPostRender", 5}, {"OnPreCull", 5}, {"OnPreRender", 5}, {"OnCollisionEnter", 9},
            {"OnCollisionExit", 9}, {"OnCollisionStay", 9}, {"OnCollisionEnter2D", 9}, {"OnCollisionExit2D", 9},
            {"OnCollisionStay2D", 9}, {"OnTriggerStay", 9}, {"OnDidVelocityChange", 12}, {"OnAnimatorIK", 13},
            {"OnAnimatorMove", 13}, {"OnWillRenderObject", 13}};
        for (const auto& entry : expectedOptions)
        {
            const auto found = std::find_if(messages.begin(), messages.end(),
                [&](const MessageDescriptor* message) { return std::strcmp(message->name, entry.name) == 0; });
            const int options = found == messages.end() ? -1 : (*found)->options;
            if (options != entry.options)
            {
                std::fprintf(stderr, "%s: options %d, %d expected\n", entry.name, options, entry.options);
                ++wrong;
            }
        }
        std::fflush(stderr);
        return wrong;
    }
}

TEST(EngineModuleCallbacksDeathTest, EveryMessageOfThePlayerIsNumbered)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(CountMisnumberedMessages() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

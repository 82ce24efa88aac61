#include "Runtime/Mono/tests/TestRuntime.h"

#include "Runtime/Mono/tests/TestInternalCalls.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace
{
MonoImage* s_TestImage = nullptr;
std::string s_Captured;
int s_CaptureDepth = 0;

bool Capture(LogOutputKind, const char* format, va_list args)
{
    char buffer[16384];
    vsnprintf(buffer, sizeof(buffer), format, args);
    s_Captured += buffer;
    return false;
}
} // namespace

std::string TestDataFolder()
{
    return std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
}

std::string TestShimPath()
{
    return TestDataFolder() + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so";
}

bool EnsureTestRuntime()
{
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state == 0)
    {
        state = -1;
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        VirtualFileSystem::SetApplicationPath((std::string(QUARN_MONO_FIXTURE) + "/Player").c_str());
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
        const EngineString managed((TestDataFolder() + "/Managed").c_str());
        dynamic_array<EngineString> folders;
        folders.push_back(managed);
        const EngineString config((TestDataFolder() + "/MonoBleedingEdge/etc").c_str());
        InstallCoreBindingRegistrations();
        if (InitializeScriptingRuntime(folders, config, managed, EngineString(TestShimPath().c_str()), 0, nullptr, nullptr))
        {
            MonoAssembly* assembly =
                mono_domain_assembly_open(mono_domain_get(), (TestDataFolder() + "/Managed/QuarnTests.dll").c_str());
            if (assembly != nullptr)
            {
                s_TestImage = mono_assembly_get_image(assembly);
                RegisterTestInternalCalls();
                state = 1;
            }
        }
    }
    if (state != 1)
        ADD_FAILURE() << "the scripting runtime did not start";
    return state == 1;
}

namespace
{
std::vector<void (*)()>& ScriptTestTypeRegistrations()
{
    static std::vector<void (*)()> s_Registrations;
    return s_Registrations;
}
} // namespace

ScriptTestTypeRegistration::ScriptTestTypeRegistration(void (*registration)())
{
    ScriptTestTypeRegistrations().push_back(registration);
}

void EnsureTestTypes()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    // The runtime's start runs the static initialisers, the type registry's among them.
    EnsureTestRuntime();
    CreateTypeRegistry();
    // With the engine modules' classes: the audio module's abstract AudioBehaviour and
    // the classes below it serve the script requirement tests.
    RegisterCoreModuleTypes();
    for (void (*registration)() : ScriptTestTypeRegistrations())
        registration();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    // The class initialisers make the update lists and register message handlers.
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
}

MonoManager* MakeTestMonoManager(std::initializer_list<const char*> modules, const char* probe, bool padded)
{
    MonoManager* manager = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (manager == nullptr)
        return nullptr;
    std::vector<EngineString>& names = manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    for (const char* module : modules)
        names.push_back(module);
    if (padded)
        for (int i = int(names.size()); i < 47; ++i)
            names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("mscorlib.dll");
    if (probe != nullptr)
        names.push_back(probe);
    return manager;
}

ManagedClassPtr TestClass(const char* name)
{
    return s_TestImage != nullptr ? mono_class_from_name(s_TestImage, "QuarnTests", name) : nullptr;
}

ManagedClassPtr CoreClass(const char* nameSpace, const char* name)
{
    return mono_class_from_name(mono_get_corlib(), nameSpace, name);
}

CapturedLog::CapturedLog()
{
    if (s_CaptureDepth++ == 0)
    {
        s_Captured.clear();
        SetLogOutputHook(Capture);
    }
}

CapturedLog::~CapturedLog()
{
    if (--s_CaptureDepth == 0)
        SetLogOutputHook(nullptr);
}

const std::string& CapturedLog::Text() const
{
    return s_Captured;
}

size_t CapturedLog::Count(const std::string& text) const
{
    size_t count = 0;
    for (size_t at = s_Captured.find(text); at != std::string::npos; at = s_Captured.find(text, at + text.size()))
        ++count;
    return count;
}

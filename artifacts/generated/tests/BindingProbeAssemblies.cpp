/*
 * Fills a new manager's assembly list, then loads the scripts with one reload; the ensure function
 * does this only while no manager exists, so repeated calls share one.
 */
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/FormatString.h"

#include <vector>

void LoadBindingProbeAssemblies()
{
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    std::vector<EngineString>& names = manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    // Adds 45 names, Missing2 to Missing46, which keeps mscorlib.dll and BindingProbe.dll 47 and
    // 48 places after QuarnEngine.dll.
    for (int i = 2; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("mscorlib.dll");
    names.push_back("BindingProbe.dll");
    manager->ReloadAssembly();
}

bool EnsureBindingProbeAssemblies()
{
    if (!EnsureTestRuntime())
        return false;
    EnsureTestTypes();
    if (GetMonoManagerPtr() == nullptr)
        LoadBindingProbeAssemblies();
    return true;
}

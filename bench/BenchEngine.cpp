/*
 * Gathers the registration functions that static initialisers hand in and runs them inside a
 * one-time start-up sequence. The start reads the list after the core module's classes and before
 * the types are initialised, so a class has to be in the list by then.
 */
#include "bench/BenchEngine.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <vector>

namespace
{
std::vector<BenchClassRegistration>& Registrations()
{
    // Built on first use, so static initialisers in other source files can add to it in whatever
    // order they run.
    static std::vector<BenchClassRegistration> s_Registrations;
    return s_Registrations;
}
} // namespace

BenchClasses::BenchClasses(BenchClassRegistration registration)
{
    Registrations().push_back(registration);
}

void StartBenchEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    // Set before the work begins, so a registration that calls back into the start returns at
    // once.
    s_Started = true;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterCoreModuleTypes();
    // A registration must not construct another BenchClasses here: growing the vector would
    // invalidate the loop's iterators.
    for (BenchClassRegistration registration : Registrations())
        registration();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetMessageHandler().BuildSupportTable();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    if (GetAsyncReadManager() == nullptr)
        CreateAsyncReadManager();
    RegisterAllTypeConversions();
}

/*
 * Brings the engine's core up once before the first test and takes it down after the last, through
 * an environment that is registered with GoogleTest during static initialisation. The steps depend
 * on their order: types are registered before they are initialised, and the message support table
 * is built last.
 */
#include "Runtime/shaders/tests/ShaderTestSupport.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

namespace
{
// The runtime's start-up (registries) and the object core, once for the binary, in
// the order of the engine's start-up.
class ShaderTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        CreateJobSystem();
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
    }
    void TearDown() override
    {
        // The job system was created after the initialisations, so it goes before their cleanup,
        // in reverse order.
        DestroyJobSystem();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ShaderTestEnvironment);
} // namespace

#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshSettings.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

namespace
{
    class NavigationTestEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            GetMemoryManager().InitializeMainThread();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            CreateJobSystem();
            RegisterCoreModuleTypes();
            RegisterNavMeshProjectSettingsType();
            RegisterNavMeshDataType();
            RegisterNavMeshSettingsType();
            GetTypeRegistry()->InitializeAllTypes();
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
            GetManagerContext().InitializeTypes();
            GetTypeRegistry()->CallClassInitializers();
            GetTypeRegistry()->CallClassPostInitializers();
            GetMessageHandler().BuildSupportTable();
        }
        void TearDown() override
        {
            GetTypeRegistry()->CallClassCleanups();
            DestroyJobSystem();
        }
    };

    ::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new NavigationTestEnvironment);
}


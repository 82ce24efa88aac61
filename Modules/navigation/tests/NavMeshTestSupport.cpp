/*
 * Prepares the runtime once for the whole test program and lets a test count log messages. A
 * global gtest environment sets up memory, the job system, the registered types and message
 * dispatch before the first test runs. A LogCapture listens from construction to destruction and
 * stores each message under a mutex, which the count takes as well.
 */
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
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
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
            // The scripting runtime's set-up may have registered the module already.
            if (FindTypeByClassID(NavMeshProjectSettings::kClassID) == nullptr)
                RegisterNavMeshProjectSettingsType();
            if (FindTypeByClassID(238) == nullptr)
                RegisterNavMeshDataType();
            if (FindTypeByClassID(NavMeshSettings::kClassID) == nullptr)
                RegisterNavMeshSettingsType();
            // All types have to be registered by now, since the steps from here on work on the
            // complete registry.
            GetTypeRegistry()->InitializeAllTypes();
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
            GetManagerContext().InitializeTypes();
            GetTypeRegistry()->CallClassInitializers();
            GetTypeRegistry()->CallClassPostInitializers();
            GetMessageHandler().BuildSupportTable();
        }
        void TearDown() override
        {
            // Class cleanups run first, while the job system still exists.
            GetTypeRegistry()->CallClassCleanups();
            DestroyJobSystem();
        }
    };

    ::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new NavigationTestEnvironment);
}


LogCapture::LogCapture() { GetGlobalCallbacks().logMessage.Register(&LogCapture::Receive, this); }
// Passes the same function and pointer as the constructor, so that no callback reaches a destroyed
// object.
LogCapture::~LogCapture() { GetGlobalCallbacks().logMessage.Unregister(&LogCapture::Receive, this); }

// Counts messages, not occurrences: one that contains the text twice adds 1.
int LogCapture::Count(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const std::string& m : m_Messages)
        n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// The callback carries no object of its own, so the instance arrives as the pointer given at
// registration.
void LogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    LogCapture* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    // A null message is stored as an empty string, because building a std::string from null is
    // undefined.
    capture->m_Messages.push_back(record.m_Message != nullptr ? record.m_Message : "");
}

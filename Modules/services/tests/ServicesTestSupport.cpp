#include "Modules/services/tests/ServicesTestSupport.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

namespace
{
class ServicesTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        // With the background queue, whose main-thread jobs the tests run.
        CreateJobSystem();
        RegisterCoreModuleTypes();
        // The module registration registers it in the player; here only when missing.
        if (FindTypeByClassID(QuarnConnectSettings::kClassID) == nullptr)
            RegisterQuarnConnectSettingsType();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
    }

    void TearDown() override
    {
        RunMainThreadJobs();
        DestroyJobSystem();
    }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ServicesTestEnvironment);
} // namespace

ServicesLogCapture::ServicesLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&ServicesLogCapture::Receive, this);
}

ServicesLogCapture::~ServicesLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&ServicesLogCapture::Receive, this);
}

int ServicesLogCapture::Count(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& entry : m_Messages)
        count += entry == message ? 1 : 0;
    return count;
}

void ServicesLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    ServicesLogCapture* capture = static_cast<ServicesLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    capture->m_Messages.push_back(record.m_Message);
}

void RunMainThreadJobs()
{
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
}

/*
 * Starts the engine core once for the whole test binary, through a global googletest environment,
 * and gives the tests a log capture and a loader for real scenes. The capture and the loader work
 * on process-wide managers, so both undo in their destructors what their constructors set up. The
 * loader writes small scene files to a temporary folder and passes them to the scene manager. Jobs
 * meant for the main thread run only when a test asks for it, or once more at the end, before the
 * job system is destroyed.
 */
#include "Modules/services/tests/ServicesTestSupport.h"

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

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
        // Works on the types registered so far, so a further type has to be registered above this
        // line. The class initializers follow only after the types, the message dispatch and the
        // manager types are set up.
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
    }

    void TearDown() override
    {
        // Leftover jobs are run while their queue still exists; the next call destroys the job
        // system.
        RunMainThreadJobs();
        DestroyJobSystem();
    }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ServicesTestEnvironment);
} // namespace

ServicesLogCapture::ServicesLogCapture()
{
    // The object's address is the callback's user data, so the object must stay where it is until
    // the destructor unregisters the same pair of function and pointer.
    GetGlobalCallbacks().logMessage.Register(&ServicesLogCapture::Receive, this);
}

ServicesLogCapture::~ServicesLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&ServicesLogCapture::Receive, this);
}

int ServicesLogCapture::Count(const std::string& message)
{
    // Messages can be logged from job threads while a test is counting, so both this and Receive
    // take the mutex.
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& entry : m_Messages)
        count += entry == message ? 1 : 0;
    return count;
}

// Static, because the callback is a plain function with a user pointer. The log type is ignored: a
// warning and an error with the same text count as two.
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

ServicesSceneLoader::ServicesSceneLoader()
{
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal. If it fails, the folder name stays empty and Load returns null.
    char pattern[] = "/tmp/quarn-services-scenes-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        m_Folder = pattern;
    // The file system and the read manager may exist already. The flags record which of them were
    // made here, so that the destructor leaves the others alone.
    if (!VirtualFileSystemExists())
    {
        CreateVirtualFileSystem();
        m_MadeFileSystem = true;
    }
    if (GetAsyncReadManager() == nullptr)
    {
        CreateAsyncReadManager();
        m_MadeReadManager = true;
    }
    CreateStoredObjectManager();
    // Starts from a new scene manager, so scenes left by an earlier test cannot affect a load.
    DestroySceneManager();
    CreateSceneManager();
    GetSceneManager().CreateAndActivateScene();
}

ServicesSceneLoader::~ServicesSceneLoader()
{
    // Pending loads are finished first, as they still use the scene manager, the stored objects
    // and the reads that are taken down below.
    GetPreloadQueue().FinishAllQueuedOperations();
    StopPreloading();
    DestroyPreloadQueue();
    SceneManager& manager = GetSceneManager();
    for (int32_t i = 0; i < manager.GetSceneCount(); ++i)
    {
        manager.GetSceneAt(i)->DestroyRoots();
        manager.GetSceneAt(i)->DestroyLevelManagers();
    }
    manager.GetDontDestroyOnLoadScene().DestroyRoots();
    DestroySceneManager();
    // Leaves an empty scene manager behind in place of the used one, so later code still finds
    // one.
    CreateSceneManager();
    DestroyStoredObjectManager();
    if (m_MadeReadManager)
        DestroyAsyncReadManager();
    if (m_MadeFileSystem)
        DestroyVirtualFileSystem();
    // rmdir removes only an empty folder, so the files have to go first.
    for (const std::string& file : m_Files)
        unlink(file.c_str());
    if (!m_Folder.empty())
        rmdir(m_Folder.c_str());
}

Scene* ServicesSceneLoader::Load(const char* name, int32_t buildIndex, int32_t loadMode)
{
    if (m_Folder.empty())
        return nullptr;
    // Noted before the write, so that a file left by a failed write is deleted too.
    m_Files.push_back(m_Folder + "/" + name);
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    if (!writer.WriteToFile(m_Files.back().c_str()))
        return nullptr;
    // The scene's path and the file it is read from differ: for the name "a" the scene is
    // "Assets/a.quarn", while its data comes from the file "a" in the temporary folder.
    const std::string path = std::string("Assets/") + name + ".quarn";
    return GetSceneManager().LoadScene(EngineString(path.c_str()), EngineString(m_Files.back().c_str()), EngineString(), buildIndex, loadMode);
}

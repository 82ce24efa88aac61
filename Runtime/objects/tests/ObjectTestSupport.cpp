#include "Runtime/objects/tests/ObjectTestSupport.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/MemoryManager.h"

#include <sched.h>

TypeRecord TestComponent::s_TypeRecord;
TypeRecord TestDerivedComponent::s_TypeRecord;
TypeRecord TestAsset::s_TypeRecord;
TypeRecord TestLargeComponent::s_TypeRecord;
TypeRecord TestAnalyticsManager::s_TypeRecord;
int TestComponent::s_CleanupCount = 0;

namespace
{
std::vector<TestTypeRegistration>& Registrations()
{
    static std::vector<TestTypeRegistration> registrations;
    return registrations;
}

std::vector<std::string> s_StartupLog;
int32_t s_FirstIDs[2];

// One job held on every worker of a queue at once. A worker thread makes its own
// allocations when it starts (its temporary allocator), and the queue's constructor
// does not wait for that: a test that counts the allocations of its frames would
// otherwise count a worker that happened to start late. The calling thread only
// yields while the jobs gather, so no thread but the queue's own can take one, and
// as many held jobs as workers means each worker took one.
void WaitUntilEveryWorkerRuns(JobQueue& queue)
{
    struct RollCall
    {
        unsigned arrived = 0;
        bool released = false;
        static void Answer(void* data)
        {
            RollCall* call = static_cast<RollCall*>(data);
            __atomic_add_fetch(&call->arrived, 1, __ATOMIC_ACQ_REL);
            while (!__atomic_load_n(&call->released, __ATOMIC_ACQUIRE))
                sched_yield();
        }
    };
    RollCall call;
    const unsigned workers = queue.GetWorkerCount();
    const std::vector<JobFunctionAndData> jobs(workers, JobFunctionAndData{&RollCall::Answer, &call});
    JobWaitHandle handle = queue.KickGroup(queue.CreateDifferentJobsGroup(jobs.data(), workers, JobWaitHandle()), 1);
    while (__atomic_load_n(&call.arrived, __ATOMIC_ACQUIRE) < workers)
        sched_yield();
    __atomic_store_n(&call.released, true, __ATOMIC_RELEASE);
    WaitForJobs(handle);
}

void RegisterTestClasses()
{
    static TypeRegistrationInfo s_Component = MakeTypeRegistrationInfo(&TestComponent::s_TypeRecord, &Component::s_TypeRecord,
        "TestComponent", "", 1000001, int32_t(sizeof(TestComponent)), false, false);
    s_Component.factory = ProduceObjectOfClass<TestComponent>;
    TypeRegistry::RegisterType(s_Component);

    static TypeRegistrationInfo s_Derived = MakeTypeRegistrationInfo(&TestDerivedComponent::s_TypeRecord, &TestComponent::s_TypeRecord,
        "TestDerivedComponent", "", 1000002, int32_t(sizeof(TestDerivedComponent)), false, false);
    s_Derived.factory = ProduceObjectOfClass<TestDerivedComponent>;
    TypeRegistry::RegisterType(s_Derived);

    static TypeRegistrationInfo s_Large = MakeTypeRegistrationInfo(&TestLargeComponent::s_TypeRecord, &TestComponent::s_TypeRecord,
        "TestLargeComponent", "", 1000005, int32_t(sizeof(TestLargeComponent)), false, false);
    s_Large.factory = ProduceObjectOfClass<TestLargeComponent>;
    TypeRegistry::RegisterType(s_Large);

    static const TypeAttribute kAssetAttributes[] = {{&g_NoReferencesAttributeType, nullptr}};
    static TypeRegistrationInfo s_Asset = MakeTypeRegistrationInfo(
        &TestAsset::s_TypeRecord, &NamedObject::s_TypeRecord, "TestAsset", "", 1000003, int32_t(sizeof(TestAsset)), false, false);
    s_Asset.factory = ProduceObjectOfClass<TestAsset>;
    s_Asset.attributes = kAssetAttributes;
    s_Asset.attributeCount = 1;
    TypeRegistry::RegisterType(s_Asset);

    static TypeRegistrationInfo s_Manager = MakeTypeRegistrationInfo(&TestAnalyticsManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "QuarnAnalyticsManager", "", 1000004, int32_t(sizeof(TestAnalyticsManager)), false, true);
    s_Manager.factory = ProduceObjectOfClass<TestAnalyticsManager>;
    TypeRegistry::RegisterType(s_Manager);
}

// Starts the engine's object core once, in the order of the engine's start-up.
class ObjectTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        s_FirstIDs[0] = GenerateInstanceID();
        s_FirstIDs[1] = GenerateInstanceID();
        GetMemoryManager().InitializeMainThread();
        LogCapture capture;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        CreateJobSystem();
        WaitUntilEveryWorkerRuns(GetJobQueue());
        WaitUntilEveryWorkerRuns(GetBackgroundJobQueue()->GetQueue());
        RegisterCoreModuleTypes();
        RegisterTestClasses();
        for (TestTypeRegistration registration : Registrations())
            registration();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
        s_StartupLog = capture.Messages();
    }

    void TearDown() override { DestroyJobSystem(); }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new ObjectTestEnvironment);
}

TestTypeRegistrar::TestTypeRegistrar(TestTypeRegistration registration)
{
    Registrations().push_back(registration);
}

const std::vector<std::string>& GetStartupLog()
{
    return s_StartupLog;
}

int32_t GetFirstGeneratedInstanceID(int index)
{
    return s_FirstIDs[index];
}

LogCapture::LogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&LogCapture::Receive, this);
}

LogCapture::~LogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&LogCapture::Receive, this);
}

std::vector<std::string> LogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

std::vector<int32_t> LogCapture::ContextIDs()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ContextIDs;
}

int LogCapture::Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        if (message.find(fragment) != std::string::npos)
            ++count;
    return count;
}

void LogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    LogCapture* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    capture->m_Messages.emplace_back(record.m_Message);
    capture->m_ContextIDs.push_back(record.m_InstanceID);
}

Transform* NewTransform(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    Transform* transform = static_cast<Transform*>(
        Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    transform->Reset();
    transform->Awake(kAwakeComponentCreation);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    transform->SetLocalScale(scale);
    return transform;
}

Transform* NewChild(Transform* parent, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    Transform* child = NewTransform(position, rotation, scale);
    child->SetParent(parent, Transform::kLocalPositionStays);
    return child;
}

std::vector<Transform*> CollectSubtree(Transform* transform)
{
    std::vector<Transform*> out;
    std::vector<Transform*> pending{transform};
    while (!pending.empty())
    {
        Transform* t = pending.back();
        pending.pop_back();
        out.push_back(t);
        for (size_t i = t->GetChildrenCount(); i-- > 0;)
            pending.push_back(&t->GetChild(i));
    }
    return out;
}

void DestroyTransformTree(Transform* transform)
{
    const std::vector<Transform*> subtree = CollectSubtree(transform);
    transform->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
    for (Transform* t : subtree)
        DeleteObject(t);
}

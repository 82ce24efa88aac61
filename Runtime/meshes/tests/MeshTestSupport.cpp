#include "Runtime/meshes/tests/MeshTestSupport.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

TypeRecord TestMeshUser::s_TypeRecord;

namespace
{
void Record(Object* receiver, const char* what)
{
    TestMeshUser* user = static_cast<TestMeshUser*>(receiver);
    user->received.push_back(what);
    if (user->journal != nullptr)
        user->journal->push_back(std::string(what) + ":" + std::to_string(user->GetInstanceID()));
}

void InitializeMeshUser()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&TestMeshUser::s_TypeRecord, kOnDidModifyMesh,
        [](Object* r, int32_t, MessageData&) {
            Record(r, "modify");
            TestMeshUser* user = static_cast<TestMeshUser*>(r);
            if (user->unlinkOnModify)
                user->node.Unlink();
        },
        nullptr);
    table.RegisterMessageCallback(&TestMeshUser::s_TypeRecord, kOnDidModifyMeshBounds,
        [](Object* r, int32_t, MessageData&) { Record(r, "bounds"); }, nullptr);
    table.RegisterMessageCallback(&TestMeshUser::s_TypeRecord, kOnDidModifyMeshDelete,
        [](Object* r, int32_t, MessageData& d) {
            TestMeshUser* user = static_cast<TestMeshUser*>(r);
            user->linkedAtDelete = user->node.IsLinked() && d.GetObject() != nullptr;
            Record(r, "delete");
        },
        &Mesh::s_TypeRecord);
}

void RegisterMeshTestClasses()
{
    static TypeRegistrationInfo s_User = MakeTypeRegistrationInfo(&TestMeshUser::s_TypeRecord, &Component::s_TypeRecord,
        "TestMeshUser", "", 1000201, int32_t(sizeof(TestMeshUser)), false, false);
    s_User.factory = ProduceObjectOfClass<TestMeshUser>;
    s_User.initializeClass = InitializeMeshUser;
    TypeRegistry::RegisterType(s_User);
}

// Starts the object core once for the whole binary, in the order of the engine's start-up.
class MeshTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        CreateJobSystem();
        RegisterCoreModuleTypes();
        RegisterMeshTestClasses();
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
    }

    void TearDown() override { DestroyJobSystem(); }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new MeshTestEnvironment);
}

MeshLogCapture::MeshLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&MeshLogCapture::Receive, this);
}

MeshLogCapture::~MeshLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&MeshLogCapture::Receive, this);
}

std::vector<std::string> MeshLogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

int MeshLogCapture::Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        if (message.find(fragment) != std::string::npos)
            ++count;
    return count;
}

void MeshLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    MeshLogCapture* capture = static_cast<MeshLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    capture->m_Messages.emplace_back(record.m_Message);
}

TestFormats::TestFormats()
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = DefaultChannelFormats[c];
}

TestFormats& TestFormats::Set(int channel, uint8_t format, uint8_t dimension)
{
    formats[channel] = VertexFormatPair{format, dimension};
    return *this;
}

void MakeVertexData(VertexData& data, uint32_t vertexCount, uint32_t channels, const TestFormats& formats, const uint32_t* streamMasks)
{
    const uint32_t single[kMaxVertexStreams] = {kShaderChannelsAll, 0, 0, 0};
    data.Resize(vertexCount, channels, 0, streamMasks != nullptr ? streamMasks : single, formats.formats);
}

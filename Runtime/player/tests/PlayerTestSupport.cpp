/*
 * Brings up the engine services the player tests need and supplies objects and a log capture that
 * tests can inspect. The environment is handed to googletest during static initialization and runs
 * once before the tests, starting with memory and ending with the stored-object manager. The
 * recording classes append their mark to a list when destroyed, so a test can read back the order
 * of destruction. Captured log text lands in one buffer that the captures share.
 */
#include "Runtime/player/tests/PlayerTestSupport.h"

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdarg>
#include <cstdio>

TypeRecord RecordingManager::s_TypeRecord;
TypeRecord RecordingObject::s_TypeRecord;

RecordingManager::~RecordingManager()
{
    Destroyed().push_back(mark);
}

std::vector<int32_t>& RecordingManager::Destroyed()
{
    static std::vector<int32_t> destroyed;
    return destroyed;
}

RecordingObject::~RecordingObject()
{
    Destroyed().push_back(mark);
}

void RecordingObject::CleanupOnMainThread()
{
    Object::CleanupOnMainThread();
    // The owned object is looked up by id, so one that has already left the table is skipped and
    // not deleted twice.
    if (Object* object = owned != 0 ? FindInstanceIDInTable(owned) : nullptr)
        DeleteObject(object);
    owned = 0;
}

std::vector<int32_t>& RecordingObject::Destroyed()
{
    static std::vector<int32_t> destroyed;
    return destroyed;
}

namespace
{
std::string s_Captured;

bool Capture(LogOutputKind, const char* format, va_list args)
{
    char text[4096];
    // A message longer than 4095 characters is cut to fit the buffer.
    vsnprintf(text, sizeof(text), format, args);
    s_Captured += text;
    s_Captured += '\n';
    return false;
}

class PlayerTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterCoreModuleTypes();
        static TypeRegistrationInfo manager = MakeTypeRegistrationInfo(&RecordingManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
            "RecordingManager", "", 40601, int32_t(sizeof(RecordingManager)), false, false);
        manager.factory = ProduceObjectOfClass<RecordingManager>;
        TypeRegistry::RegisterType(manager);
        static TypeRegistrationInfo object = MakeTypeRegistrationInfo(
            &RecordingObject::s_TypeRecord, &Object::s_TypeRecord, "RecordingObject", "", 40602, int32_t(sizeof(RecordingObject)), false, false);
        object.factory = ProduceObjectOfClass<RecordingObject>;
        TypeRegistry::RegisterType(object);
        // The two recording types must be registered before this call to take part in it.
        GetTypeRegistry()->InitializeAllTypes();
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        CreateAsyncReadManager();
        CreateStoredObjectManager();
    }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new PlayerTestEnvironment);
} // namespace

PlayerLogCapture::PlayerLogCapture() : m_Saved(GetLogOutputHook())
{
    // Starting a capture empties the shared buffer, so a nested capture would wipe the outer one's
    // text.
    s_Captured.clear();
    SetLogOutputHook(Capture);
}

PlayerLogCapture::~PlayerLogCapture()
{
    SetLogOutputHook(m_Saved);
}

const std::string& PlayerLogCapture::Text() const
{
    return s_Captured;
}

/*
 * Starts the engine once for the whole test binary through a gtest environment, and gives the
 * fixture its helpers for building, stepping and destroying scenes in the one shared 2D world.
 * Messages delivered to a recorder component pass through RecordMessage into two file-level lists,
 * which the accessors hand out by reference and the fixture's SetUp empties. Log text takes its
 * own path: a capture object is registered as a log callback for as long as it lives. The helpers
 * at the end run an object's VirtualTransfer against a writer, a tree generator or a reader, so
 * the output of Stream and TreeOf can be fed to ReadThrough.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>

TypeRecord MessageRecorder2D::s_TypeRecord;

namespace
{
std::vector<std::string> s_Recorded;
std::vector<ColliderPairRecord> s_RecordedCollisions;

// Registered for the recorder's type only, which is what makes the cast of the receiver valid. The
// entry is stored before onMessage runs, so a hook that looks at the list finds its own message
// already there. A message without an object is recorded with "?" as the other side.
void RecordMessage(Object* receiver, int32_t messageIndex, MessageData& data)
{
    MessageRecorder2D& recorder = *static_cast<MessageRecorder2D*>(receiver);
    const char* name = GetMessageDescriptor(messageIndex).name;
    std::string other = "?";
    if (data.parameterType == &MessageParameterTypes::Collision2D)
    {
        // A collision message carries a ColliderPairRecord behind GetObject, not an Object, so the
        // parameter type has to be tested before the generic branch may call GetName.
        const ColliderPairRecord& record = *reinterpret_cast<const ColliderPairRecord*>(data.GetObject());
        // First and second do not depend on which side is being told, so the other collider is
        // found by comparing with the receiver: if the receiver is the second, the other is the
        // first.
        const Collider2D* otherCollider = record.receiver == record.firstCollider ? record.secondCollider : record.firstCollider;
        other = otherCollider->GetName();
        s_RecordedCollisions.push_back(record);
    }
    else if (data.GetObject() != nullptr)
        other = data.GetObject()->GetName();
    s_Recorded.push_back(recorder.label + " " + name + " " + other);
    if (recorder.onMessage != nullptr)
        recorder.onMessage(recorder, name, data.GetObject());
}

void InitializeRecorder()
{
    MessageDispatchTable& table = GetMessageHandler();
    for (MessageDescriptor* message : {&kOnCollisionEnter2D, &kOnCollisionExit2D, &kOnCollisionStay2D, &kOnTriggerEnter2D, &kOnTriggerExit2D, &kOnJointBreak2D,
             &kOnTriggerStay2D})
        table.RegisterMessageCallback(&MessageRecorder2D::s_TypeRecord, *message, RecordMessage, message->parameterType);
}

// A function-local static is built on first use, so registrars in other translation units can push
// into it whatever order the static initialisers run in.
std::vector<void (*)()>& TestClassRegistrations()
{
    static std::vector<void (*)()> s_Registrations;
    return s_Registrations;
}

void RegisterPhysics2DTestClasses()
{
    for (void (*registration)() : TestClassRegistrations())
        registration();
    static TypeRegistrationInfo s_Recorder = MakeTypeRegistrationInfo(&MessageRecorder2D::s_TypeRecord, &Component::s_TypeRecord,
        "MessageRecorder2D", "", 1000301, int32_t(sizeof(MessageRecorder2D)), false, false);
    s_Recorder.factory = ProduceObjectOfClass<MessageRecorder2D>;
    s_Recorder.initializeClass = InitializeRecorder;
    TypeRegistry::RegisterType(s_Recorder);
}

// gtest runs this SetUp once before the first test, so types, manager and world are shared and
// each fixture has to bring them back to a known state.
class Physics2DTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        CreateJobSystem();
        RegisterCoreModuleTypes();
        RegisterPhysics2DTestClasses();
        // Registration has to be complete by here, the test classes included.
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        CreatePhysics2DWorldManager();
        // The class initialisers include InitializeRecorder, which adds callbacks to the message
        // table. They therefore run after the dispatch is initialised and before the support table
        // is built from it.
        GetTypeRegistry()->CallClassInitializers();
        GetTypeRegistry()->CallClassPostInitializers();
        GetMessageHandler().BuildSupportTable();
        Object* settings = Object::Produce(&Physics2DSettings::s_TypeRecord, &Physics2DSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
        settings->Reset();
        settings->Awake(kAwakeDefault);
        // Installed only after Reset and Awake, so the slot receives settings that already hold
        // their defaults.
        GetManagerContext().SetManager(kManagerPhysics2DSettings, settings);
    }

    void TearDown() override { DestroyJobSystem(); }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Physics2DTestEnvironment);
} // namespace

// Only stores the function, because static initialisers run before the type registry is set up. A
// registrar constructed after the environment's SetUp would never have its function called.
Physics2DTestClassRegistrar::Physics2DTestClassRegistrar(void (*registration)())
{
    TestClassRegistrations().push_back(registration);
}

std::vector<std::string>& Recorded2DMessages()
{
    return s_Recorded;
}

std::vector<ColliderPairRecord>& Recorded2DCollisions()
{
    return s_RecordedCollisions;
}

// The address of this object is the callback's user data, which is why the class cannot be copied.
// Messages logged earlier are not seen.
Physics2DLogCapture::Physics2DLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&Physics2DLogCapture::Receive, this);
}

// Must name the same function and user data as the constructor; a callback left behind would write
// into a destroyed object.
Physics2DLogCapture::~Physics2DLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&Physics2DLogCapture::Receive, this);
}

// Counts messages, not occurrences: a message that holds the fragment twice adds one.
int Physics2DLogCapture::Count(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int count = 0;
    for (const std::string& message : m_Messages)
        count += message.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// Returns a copy made under the lock, so the caller can walk it while further messages arrive.
std::vector<std::string> Physics2DLogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

void Physics2DLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    Physics2DLogCapture& capture = *static_cast<Physics2DLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture.m_Mutex);
    capture.m_Messages.emplace_back(record.m_Message);
}

// The lists are cleared here and not in TearDown, so messages sent while the previous test's
// objects were being destroyed do not reach this test.
void Physics2DComponentTest::SetUp()
{
    Settings().Reset();
    Settings().Awake(kAwakeDefault);
    s_Recorded.clear();
    s_RecordedCollisions.clear();
}

void Physics2DComponentTest::TearDown()
{
    // Destroying a root takes its children with it. A child is made after its parent, so the
    // reverse walk meets it first, while it is still alive, and skips it; a forward walk would
    // later read children already gone.
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        if ((*it)->GetTransformPtr() == nullptr || (*it)->GetTransformPtr()->GetParent() == nullptr)
            DestroyObjectImmediate(*it);
    m_Objects.clear();
    Manager().RecreateWorldIfEmpty();
    EXPECT_TRUE(Manager().IsWorldEmpty());
    EXPECT_EQ(0u, Manager().GetPairCount());
}

GameObject* Physics2DComponentTest::MakeObject(const char* name, const Vector3f& position, GameObject* parent, const Quaternionf& rotation)
{
    GameObject* gameObject = CreateGameObjectWithComponents(name, "Transform", nullptr);
    Transform* transform = gameObject->GetTransformPtr();
    if (parent != nullptr)
        transform->SetParent(parent->GetTransformPtr());
    // Applied after parenting, so attaching to the parent cannot shift the pose that was asked
    // for.
    transform->SetPositionAndRotation(position, rotation);
    m_Objects.push_back(gameObject);
    return gameObject;
}

// EXPECT does not end the test, so on failure the null pointer is returned to the caller.
Component* Physics2DComponentTest::AddComponentOfType(GameObject* gameObject, const TypeRecord* type)
{
    EngineString error;
    Component* component = AddComponent(*gameObject, type, nullptr, &error);
    EXPECT_NE(nullptr, component) << error.c_str();
    return component;
}

MessageRecorder2D* Physics2DComponentTest::AddRecorder(GameObject* gameObject, const char* label)
{
    MessageRecorder2D* recorder = Add<MessageRecorder2D>(gameObject);
    recorder->label = label;
    return recorder;
}

GameObject* Physics2DComponentTest::MakeBall(const char* name, const Vector3f& position, float radius)
{
    GameObject* ball = MakeObject(name, position);
    Add<Rigidbody2D>(ball);
    Add<CircleCollider2D>(ball)->SetRadius(radius);
    return ball;
}

// Without a rigid body the box is static. A size of (20, 1) at the default position puts its top
// at y = 0.5.
GameObject* Physics2DComponentTest::MakeGround(const char* name, const Vector2f& size, const Vector3f& position)
{
    GameObject* ground = MakeObject(name, position);
    Add<BoxCollider2D>(ground)->SetSize(size);
    return ground;
}

void Physics2DComponentTest::StepTimes(int count, float step)
{
    for (int i = 0; i < count; ++i)
        Manager().Step(step);
}

void Physics2DComponentTest::DestroyNow(GameObject* gameObject)
{
    // Left in the list, the pointer would be used again by TearDown. Only this one entry is
    // removed, so the object should have no children from MakeObject.
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), gameObject), m_Objects.end());
    DestroyObjectImmediate(gameObject);
}

dynamic_array<uint8_t> Stream(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    // Has to come before the return, so that the array holds everything the writer was given.
    transfer.GetCachedWriter().FinishWriting();
    return bytes;
}

TypeTree TreeOf(Object& object)
{
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, 0, &object, 0);
    object.VirtualTransfer(transfer);
    return tree;
}

// Looks at direct children of the root only; a name further down is not found and gives a default
// iterator.
TypeTreeIterator FindField(const TypeTree& tree, const char* name)
{
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        if (strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// The tree describes the bytes, not the object, so a test can edit the tree to present data in an
// older layout.
void ReadThrough(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& bytes)
{
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    object.VirtualTransfer(transfer);
    transfer.GetCachedReader().End();
}


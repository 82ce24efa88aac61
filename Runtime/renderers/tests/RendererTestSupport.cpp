/*
 * Makes two test-only component types known to the engine and supplies the helpers and fixture
 * that the renderer tests build on. A static registrar receives the function that registers both
 * types, and their class initialisers then connect one to the update manager and the other to the
 * message table. A recorder gets its entries by two routes, messages through the table and object
 * events through the callback added to the renderer, and both append to the same log, so their
 * relative order can be tested. The fixture requires an empty registry before each test and checks
 * that it is empty again afterwards.
 */
#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RendererUpdateManager.h"

TypeRecord TestRenderer::s_TypeRecord;
TypeRecord VisibilityRecorder::s_TypeRecord;

// Adds no fields of its own, so the stored form is exactly that of Renderer and the byte offsets
// used in the tests are those of the base class.
template<class TransferFunction>
void TestRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(TestRenderer)

namespace
{
void InitializeTestRenderer()
{
    // The update function and the three job data functions are registered together for this
    // renderer type. Without them the manager would have no function to bring a TestRenderer's
    // world box up to date.
    GetRendererUpdateManagerPtr()->RegisterDispatchUpdate(kRendererParticle, RendererUpdateManager::UpdateRenderersOfType<kRendererParticle>,
        CreateRendererUpdateJobData, CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
}

void RecordMessage(Object* receiver, const char* what)
{
    // The cast is unchecked. It holds because the callbacks that lead here are registered for
    // VisibilityRecorder's type record.
    static_cast<VisibilityRecorder*>(receiver)->log.push_back(what);
}

void InitializeVisibilityRecorder()
{
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&VisibilityRecorder::s_TypeRecord, kOnBecameVisible,
        [](Object* r, int32_t, MessageData&) { RecordMessage(r, "visible"); }, nullptr);
    table.RegisterMessageCallback(&VisibilityRecorder::s_TypeRecord, kOnBecameInvisible,
        [](Object* r, int32_t, MessageData&) { RecordMessage(r, "invisible"); }, nullptr);
    table.RegisterMessageCallback(&VisibilityRecorder::s_TypeRecord, kOnWillRenderObject,
        [](Object* r, int32_t, MessageData&) {
            // Recorded before the hook runs, so whatever the hook triggers, such as "invisible",
            // comes later in the log. The hook is optional, and calling an empty std::function
            // would throw.
            RecordMessage(r, "will render");
            if (static_cast<VisibilityRecorder*>(r)->onWillRender)
                static_cast<VisibilityRecorder*>(r)->onWillRender();
        },
        nullptr);
}

void RegisterRendererTestClasses()
{
    // Static storage keeps the registration info alive after this function returns. The factory
    // and the class initialiser are filled in before RegisterType sees it.
    static TypeRegistrationInfo s_Renderer = MakeTypeRegistrationInfo(&TestRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "TestRenderer", "",
        1000301, int32_t(sizeof(TestRenderer)), false, false);
    s_Renderer.factory = ProduceObjectOfClass<TestRenderer>;
    s_Renderer.initializeClass = InitializeTestRenderer;
    TypeRegistry::RegisterType(s_Renderer);
    static TypeRegistrationInfo s_Recorder = MakeTypeRegistrationInfo(&VisibilityRecorder::s_TypeRecord, &Component::s_TypeRecord,
        "VisibilityRecorder", "", 1000302, int32_t(sizeof(VisibilityRecorder)), false, false);
    s_Recorder.factory = ProduceObjectOfClass<VisibilityRecorder>;
    s_Recorder.initializeClass = InitializeVisibilityRecorder;
    TypeRegistry::RegisterType(s_Recorder);
}

const TestTypeRegistrar s_RendererTestClasses(RegisterRendererTestClasses);

void RecordEvent(void* userData, Object*, int32_t kind)
{
    static_cast<VisibilityRecorder*>(userData)->log.push_back("event " + std::to_string(kind));
}
} // namespace

TestRenderer* MakeRendererObject(const char* name, GameObject* parent, bool active)
{
    GameObject* gameObject = MakeGameObject(name, parent, active);
    // The component is attached before its box is set, so an active object's renderer is already
    // in the scene when SetLocalBounds reports the change. An extent of 1 reaches from -1 to 1 on
    // each axis.
    TestRenderer* renderer = static_cast<TestRenderer*>(AddComponent(*gameObject, &TestRenderer::s_TypeRecord));
    renderer->SetLocalBounds(AABB(Vector3f::zero, Vector3f(1, 1, 1)));
    return renderer;
}

void DestroyRendererObject(Renderer* renderer)
{
    // Takes the whole GameObject, so a recorder attached to it goes too, and pointers to either
    // are invalid afterwards.
    DestroyObjectImmediate(renderer->GetGameObjectPtr());
}

VisibilityRecorder* AddVisibilityRecorder(Renderer& renderer)
{
    VisibilityRecorder* recorder = static_cast<VisibilityRecorder*>(AddComponent(*renderer.GetGameObjectPtr(), &VisibilityRecorder::s_TypeRecord));
    // The recorder is passed as a raw pointer and has to live as long as the renderer can raise
    // events. Both sit on the same GameObject.
    renderer.AddEvent(RecordEvent, recorder);
    return recorder;
}

void RendererTest::SetUp()
{
    // These are fatal checks: a missing manager or a node left by an earlier test stops the test
    // before its body runs.
    ASSERT_NE(GetRendererRegistryPtr(), nullptr);
    ASSERT_EQ(GetRendererRegistryPtr()->GetNodeCount(), 0);
    ASSERT_NE(GetRendererUpdateManagerPtr(), nullptr);
}

void RendererTest::TearDown()
{
    RendererRegistry* registry = GetRendererRegistryPtr();
    // Clears the lock even if a test stopped early while holding it, once or several times. The
    // flush has to follow, because removals made under the lock still count as nodes until then.
    while (registry->IsLocked())
        registry->SetLocked(false);
    registry->ApplyPendingChanges();
    EXPECT_EQ(registry->GetNodeCount(), 0);
}

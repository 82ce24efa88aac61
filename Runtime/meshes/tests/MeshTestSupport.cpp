/*
 * Registers a component class that logs the mesh messages it receives, and builds vertex data for
 * the mesh tests. The registrar constant takes the registration function; the type record it
 * registers names a class initializer, which binds one callback for each of three mesh messages.
 * The callbacks share one recorder, so a user's own list and the shared journal stay in step.
 */
#include "Runtime/meshes/tests/MeshTestSupport.h"

#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

TypeRecord TestMeshUser::s_TypeRecord;

namespace
{
// The journal entry carries the instance ID so that order across users can be checked: "bounds"
// for user 12 becomes "bounds:12" there and plain "bounds" in the user's own list.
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
            // Recorded first, so the message that causes the unlinking still counts. The node
            // leaves the list while the mesh is notifying its users.
            if (user->unlinkOnModify)
                user->node.Unlink();
        },
        nullptr);
    table.RegisterMessageCallback(&TestMeshUser::s_TypeRecord, kOnDidModifyMeshBounds,
        [](Object* r, int32_t, MessageData&) { Record(r, "bounds"); }, nullptr);
    table.RegisterMessageCallback(&TestMeshUser::s_TypeRecord, kOnDidModifyMeshDelete,
        [](Object* r, int32_t, MessageData& d) {
            TestMeshUser* user = static_cast<TestMeshUser*>(r);
            // Read inside the handler, because the nodes are unlinked by the time the deletion has
            // finished.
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

// The object tests' environment starts the engine and registers the mesh test classes.
const TestTypeRegistrar s_MeshTestClasses(RegisterMeshTestClasses);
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

// The mesh calls, driven through the core assembly's Mesh class.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A class of the core assembly, loaded by a scripting manager as the player does, with
// the tests' scripts (the one another test of this binary made, if any).
ManagedClassPtr EngineClass(const char* name)
{
    // An existing manager is reused, so the assemblies are loaded once for the whole test binary.
    if (GetMonoManagerPtr() == nullptr)
        LoadBindingProbeAssemblies();
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// A script Mesh together with the native mesh behind it. The script constructor creates the native
// object and this struct destroys it. When mesh is null, failure may say why, so tests print it
// with their first assertion.
struct ManagedMesh
{
    ManagedObjectPtr wrapper = nullptr;
    Mesh* mesh = nullptr;
    std::string failure;

    ManagedMesh()
    {
        // Registration comes before construction because the script constructor calls into native
        // code to make the mesh.
        RegisterMeshBindings();
        ManagedClassPtr meshClass = EngineClass("Mesh");
        if (meshClass == nullptr)
        {
            failure = "no class";
            return;
        }
        ManagedObjectPtr exception = nullptr;
        wrapper = scripting::CreateObjectAndConstruct(meshClass, &exception);
        // The native pointer is read only after a construction that raised nothing; otherwise mesh
        // stays null and the exception's class name becomes the failure text.
        if (exception == nullptr && wrapper != nullptr)
            mesh = static_cast<Mesh*>(scripting::GetWrapperNativePointer(wrapper));
        else if (exception != nullptr)
            failure = scripting::GetClassName(scripting::GetObjectClass(exception));
        else
            failure = wrapper == nullptr ? "no wrapper" : "no native object";
    }
    ~ManagedMesh()
    {
        // Mesh is null when construction failed, and then there is nothing to destroy.
        if (mesh != nullptr)
            DestroyObjectImmediate(mesh);
    }

    // Calls a method of the wrapper with the arguments the filler adds; the name of
    // a raised exception's class, or empty.
    template<class Fill>
    std::string Call(const char* method, Fill fill, ManagedArrayPtr* outArray = nullptr, int32_t* outInt = nullptr)
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(wrapper, method);
        // Several tests raise exceptions on purpose and compare the returned class name, so these
        // are kept out of the log.
        call.SetLogExceptions(false);
        fill(call);
        ManagedObjectPtr exception = nullptr;
        // The out pointers choose how the method is invoked: an array result goes first, then an
        // int, and with neither the call is void. The result is assigned even when the method
        // raised, so check the returned name before using it.
        if (outArray != nullptr)
            *outArray = call.InvokeReturningArray(&exception);
        else if (outInt != nullptr)
            *outInt = call.InvokeReturningInt(&exception);
        else
            call.InvokeVoid(&exception);
        return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : "";
    }
};

// The filler for methods without parameters, as Call always runs one.
void NoArguments(ManagedMethodCall&) {}

// The cast is unchecked, so the wrapper must be that of a Mesh; a null wrapper gives null.
Mesh* NativeOrNullMesh(ManagedObjectPtr wrapper)
{
    return wrapper != nullptr ? static_cast<Mesh*>(scripting::GetWrapperNativePointer(wrapper)) : nullptr;
}

// Collects the text of each message logged during its lifetime, whatever the type. The callback is
// registered with this object's address, so the object must stay in place until its destructor
// unregisters the same function and pointer.
struct LogLines
{
    std::vector<std::string> lines;
    LogLines() { GetGlobalCallbacks().logMessage.Register(&LogLines::Receive, this); }
    ~LogLines() { GetGlobalCallbacks().logMessage.Unregister(&LogLines::Receive, this); }
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        static_cast<LogLines*>(self)->lines.emplace_back(record.m_Message);
    }
};
} // namespace

TEST(MeshBindings, ScriptsSetAndReadVerticesAndTriangles)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ManagedMesh managed;
    ASSERT_NE(nullptr, managed.mesh) << managed.failure;
    // A new mesh already has one submesh, before any triangles are set.
    EXPECT_EQ(1, managed.mesh->GetSubMeshCount());

    // The element size passed here must equal the script struct's size, because the corners are
    // copied in as one block of 4 * sizeof(Vector3f) bytes and the script side reads them in
    // place.
    ManagedArrayPtr positions = scripting::CreateArray(EngineClass("Vector3"), sizeof(Vector3f), 4);
    const Vector3f quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::memcpy(scripting::GetArrayElementAddress(positions, 0, sizeof(Vector3f)), quad, sizeof(quad));
    EXPECT_EQ("", managed.Call("set_vertices", [&](ManagedMethodCall& c) { c.AddArray(positions); }));
    EXPECT_EQ(4u, managed.mesh->GetVertexCount());

    ManagedArrayPtr indices = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kInt32), 4, 6);
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(scripting::GetArrayElementAddress(indices, 0, 4), triangles, sizeof(triangles));
    EXPECT_EQ("", managed.Call("set_triangles", [&](ManagedMethodCall& c) { c.AddArray(indices); }));
    // Two triangles of three indices each, all in submesh 0.
    EXPECT_EQ(6u, managed.mesh->GetTotalIndexCount());

    ManagedArrayPtr readTriangles = nullptr;
    EXPECT_EQ("", managed.Call("get_triangles", NoArguments, &readTriangles));
    ASSERT_EQ(6, scripting::GetArrayLength(readTriangles));
    // Comparing the bytes checks both the values and their order after the trip through the native
    // mesh.
    EXPECT_EQ(0, std::memcmp(triangles, scripting::GetArrayElementAddress(readTriangles, 0, 4), sizeof(triangles)));
    ManagedArrayPtr readPositions = nullptr;
    EXPECT_EQ("", managed.Call("get_vertices", NoArguments, &readPositions));
    ASSERT_EQ(4, scripting::GetArrayLength(readPositions));
    EXPECT_EQ(0, std::memcmp(quad, scripting::GetArrayElementAddress(readPositions, 0, sizeof(Vector3f)), sizeof(quad)));

    int32_t count = -1;
    EXPECT_EQ("", managed.Call("get_subMeshCount", NoArguments, nullptr, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ("", managed.Call("GetTopology", [](ManagedMethodCall& c) { c.AddInt(0); }, nullptr, &count));
    EXPECT_EQ(0, count);
    // With one submesh, index 1 is the first one past the end.
    EXPECT_EQ("IndexOutOfRangeException", managed.Call("GetIndexCount", [](ManagedMethodCall& c) { c.AddInt(1); }, nullptr, &count));

    // Capture starts here, so the count of one below belongs to the refused submesh count alone.
    LogLines log;
    EXPECT_EQ("", managed.Call("set_subMeshCount", [](ManagedMethodCall& c) { c.AddInt(-1); }));
    // A negative count is logged and ignored rather than raised as an exception.
    EXPECT_EQ(1, managed.mesh->GetSubMeshCount());
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ("subMeshCount can't be set to negative value", log.lines[0]);

    // A normals array of the wrong size changes nothing; none removes the channel.
    ManagedArrayPtr three = scripting::CreateArray(EngineClass("Vector3"), sizeof(Vector3f), 3);
    // Three normals do not fit four vertices. The setter raises nothing and logs one line, which
    // makes two in the capture together with the earlier refusal.
    EXPECT_EQ("", managed.Call("set_normals", [&](ManagedMethodCall& c) { c.AddArray(three); }));
    EXPECT_FALSE(managed.mesh->HasChannel(kShaderChannelNormal));
    EXPECT_EQ(2u, log.lines.size());
}

TEST(MeshBindings, CombiningAndBufferIndicesFromScripts)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ManagedMesh source, target;
    ASSERT_NE(nullptr, source.mesh);
    ASSERT_NE(nullptr, target.mesh);
    const Vector3f quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    source.mesh->SetVertices(quad, 4);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(source.mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));

    // Two entries of the same quad, the second moved along x.
    ManagedClassPtr entryClass = EngineClass("CombineInstance");
    ASSERT_NE(nullptr, entryClass);
    // Each record takes 104 bytes, with the mesh's instance id at offset 0 and the transform at
    // offset 8. Bytes the loop does not write keep the zeros a new managed array starts with.
    // These offsets must follow the script struct's layout.
    ManagedArrayPtr entries = scripting::CreateArray(entryClass, 104, 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        uint8_t* entry = static_cast<uint8_t*>(scripting::GetArrayElementAddress(entries, i, 104));
        const int32_t id = source.mesh->GetInstanceID();
        std::memcpy(entry, &id, 4);
        Matrix4x4f transform = Matrix4x4f::identity;
        // Row 0, column 3 is the translation along x: 0 for the first entry and 2 for the second.
        transform.Get(0, 3) = float(2 * i);
        std::memcpy(entry + 8, &transform, 64);
    }
    EXPECT_EQ("", target.Call("CombineMeshes", [&](ManagedMethodCall& c) { c.AddArray(entries); }));
    // Two copies of the quad: 2 * 4 vertices and 2 * 6 indices.
    EXPECT_EQ(8u, target.mesh->GetVertexCount());
    EXPECT_EQ(12u, target.mesh->GetTotalIndexCount());
    std::vector<Vector3f> positions(8);
    target.mesh->GetVertices(positions.data());
    // Vertices 4 to 7 belong to the second copy, so 5 is its corner (1, 0, 0) moved by 2, giving x
    // = 3.
    EXPECT_EQ(3.0f, positions[5].x);

    // A buffer index outside the streams raises the argument exception.
    EXPECT_EQ("ArgumentException", target.Call("GetNativeVertexBufferPtr", [](ManagedMethodCall& c) { c.AddInt(-1); }));
}

TEST(MeshBindings, BlendShapesAndSkinFromScripts)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ManagedMesh managed;
    ASSERT_NE(nullptr, managed.mesh);
    const Vector3f triangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    managed.mesh->SetVertices(triangle, 3);

    ManagedClassPtr vector3 = EngineClass("Vector3");
    ManagedArrayPtr deltas = scripting::CreateArray(vector3, sizeof(Vector3f), 3);
    // Vertex 1 alone moves, by 1 along z; the other two deltas stay zero.
    static_cast<Vector3f*>(scripting::GetArrayElementAddress(deltas, 0, sizeof(Vector3f)))[1] = Vector3f(0, 0, 1);
    // One delta short for a mesh of three vertices, so that the call has to refuse it.
    ManagedArrayPtr two = scripting::CreateArray(vector3, sizeof(Vector3f), 2);
    // Adds one frame with position deltas and passes null for the two arrays after them, which the
    // call accepts.
    const auto add = [&](const char* name, float weight, ManagedArrayPtr positions) {
        return managed.Call("AddBlendShapeFrame", [&](ManagedMethodCall& c) {
            c.AddString(name);
            c.AddFloat(weight);
            c.AddArray(positions);
            c.AddNullObject();
            c.AddNullObject();
        });
    };
    EXPECT_EQ("", add("lift", 100, deltas));
    EXPECT_EQ("ArgumentException", add("lift", 50, deltas)); // weights must grow
    EXPECT_EQ("ArgumentException", add("other", 100, two));
    int32_t value = -1;
    EXPECT_EQ("", managed.Call("get_blendShapeCount", NoArguments, nullptr, &value));
    // The two refused calls leave nothing behind: neither a second frame on "lift" nor a shape
    // called "other".
    EXPECT_EQ(1, value);
    // Shape 0 is the single shape, so index 1 is out of range. Here that raises ArgumentException,
    // unlike the submesh index of GetIndexCount.
    EXPECT_EQ("ArgumentException", managed.Call("GetBlendShapeFrameCount", [](ManagedMethodCall& c) { c.AddInt(1); }, nullptr, &value));

    // The out array must be made by the caller, with one element per vertex; the call fills it in
    // place.
    ManagedArrayPtr out = scripting::CreateArray(vector3, sizeof(Vector3f), 3);
    EXPECT_EQ("", managed.Call("GetBlendShapeFrameVertices", [&](ManagedMethodCall& c) {
        c.AddInt(0);
        c.AddInt(0);
        c.AddArray(out);
        c.AddNullObject();
        c.AddNullObject();
    }));
    // The delta comes back as it was given, at the same vertex.
    EXPECT_EQ(Vector3f(0, 0, 1), static_cast<Vector3f*>(scripting::GetArrayElementAddress(out, 0, sizeof(Vector3f)))[1]);
    // Shape 0 has frame 0 only, as the frame of weight 50 was refused, so frame 1 raises.
    EXPECT_EQ("ArgumentException", managed.Call("GetBlendShapeFrameVertices", [&](ManagedMethodCall& c) {
        c.AddInt(0);
        c.AddInt(1);
        c.AddArray(out);
        c.AddNullObject();
        c.AddNullObject();
    }));

    // Bone weights go in and come back as 32-byte records.
    ManagedArrayPtr weights = scripting::CreateArray(EngineClass("BoneWeight"), sizeof(BoneWeights4), 3);
    for (int32_t i = 0; i < 3; ++i)
        static_cast<BoneWeights4*>(scripting::GetArrayElementAddress(weights, i, sizeof(BoneWeights4)))->weight[0] = 1.0f;
    EXPECT_EQ("", managed.Call("set_boneWeights", [&](ManagedMethodCall& c) { c.AddArray(weights); }));
    EXPECT_TRUE(managed.mesh->IsSkinned());
    ManagedArrayPtr back = nullptr;
    EXPECT_EQ("", managed.Call("get_boneWeights", NoArguments, &back));
    ASSERT_EQ(3, scripting::GetArrayLength(back));
    // Reading the last record also checks the element size, since a wrong stride would miss the
    // weight most clearly there.
    EXPECT_EQ(1.0f, static_cast<BoneWeights4*>(scripting::GetArrayElementAddress(back, 2, sizeof(BoneWeights4)))->weight[0]);
    // Into a given array: as many as both hold.
    ManagedArrayPtr given = scripting::CreateArray(EngineClass("BoneWeight"), sizeof(BoneWeights4), 2);
    EXPECT_EQ("", managed.Call("GetBoneWeights", [&](ManagedMethodCall& c) { c.AddArray(given); }));
    EXPECT_EQ(1.0f, static_cast<BoneWeights4*>(scripting::GetArrayElementAddress(given, 1, sizeof(BoneWeights4)))->weight[0]);
}

TEST(MeshBindings, CountsReadableFlagAndBoundsFromScripts)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    RegisterMeshBindings();
    // Besides checking the class, this call loads the probe assembly when no scripting manager
    // exists yet, so it has to come before the lookup in BindingProbe.dll.
    ASSERT_NE(nullptr, EngineClass("Mesh"));
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "MeshProbe");
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "CountsAndBounds");
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // The streamed text is evaluated only when the assertion fails, so the class of a null
    // exception is never asked for.
    ASSERT_EQ(nullptr, exception) << scripting::GetClassName(scripting::GetObjectClass(exception));
    EXPECT_STREQ("3 2 True 1,2,4 2,2,2 False False", result.c_str());
}

TEST(MeshBindings, ScriptsFillListsOfIndices)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    RegisterMeshBindings();
    ASSERT_NE(nullptr, EngineClass("Mesh"));
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "MeshProbe");
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    // The script does the work and returns one text, in which each part starts with the list's
    // count. With a base vertex of 2, the quad's indices 0 1 2 0 2 3 read as 2 3 4 2 4 5.
    call.ConstructForMethodByName(probe, "ListForms");
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);
    // With base vertex, without it, by default with it; a null list, a submesh past
    // the count; an unreadable mesh empties the list.
    EXPECT_STREQ("6: 2 3 4 2 4 5 | 6: 0 1 2 0 2 3 | 6: 2 3 4 2 4 5 | ArgumentNullException IndexOutOfRangeException | 0:",
        result.c_str());
}

TEST(MeshBindings, ScriptsUseTheFiltersAndTheRenderersMeshes)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    RegisterMeshBindings();
    // The probe also uses components outside the mesh calls, so their bindings have to be
    // registered before it is invoked.
    RegisterRendererFurtherBindings();
    RegisterLightFurtherBindings();
    ASSERT_NE(nullptr, EngineClass("MeshFilter"));
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "MeshProbe");
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "MeshComponents");
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // Checked before the text, because the exception expected at the end of it is caught inside
    // the script; one that reaches this point is a failure.
    ASSERT_EQ(nullptr, exception);
    EXPECT_STREQ("True True True True True True True True True NullReferenceException", result.c_str());
}

namespace
{
// A mesh of the given corners and one triangle fan over them.
void FillFan(Mesh& mesh, const std::vector<Vector3f>& corners)
{
    mesh.SetVertices(corners.data(), uint32_t(corners.size()));
    std::vector<uint16_t> indices;
    // Each step adds the triangle 0, i, i + 1: four corners give 0 1 2 and 0 2 3, three give 0 1
    // 2. Adding to i instead of subtracting from the size keeps an empty list from wrapping
    // around. Indices are 16-bit, so at most 65536 corners fit.
    for (uint16_t i = 1; size_t(i) + 1 < corners.size(); ++i)
        indices.insert(indices.end(), {0, i, uint16_t(i + 1)});
    // A failure here marks the test as failed but returns from this helper only; the calling test
    // goes on.
    ASSERT_TRUE(mesh.SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
}

// Calls a static method of a core assembly class and returns its object. The raised text is
// overwritten on each call, so one string can serve several calls; it is empty when nothing was
// raised. Check it before using the result.
ManagedObjectPtr CallStatic(const char* className, const char* method, const std::function<void(ManagedMethodCall&)>& fill,
    std::string& raised)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(EngineClass(className), method);
    call.SetLogExceptions(false);
    fill(call);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.InvokeReturningObject(&exception);
    raised = exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : "";
    return result;
}
} // namespace

TEST(MeshBindings, StaticBatchingCombinesWholeMeshesThenTheirSubmeshes)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ManagedMesh quad, triangle;
    ASSERT_NE(nullptr, quad.mesh) << quad.failure;
    ASSERT_NE(nullptr, triangle.mesh) << triangle.failure;
    FillFan(*quad.mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    FillFan(*triangle.mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});

    // The whole meshes: the quad in place, an entry of no mesh, the triangle moved
    // along x by 10.
    constexpr size_t kMeshRecord = 108, kSubMeshRecord = 80;
    ManagedArrayPtr meshes = scripting::CreateArray(EngineClass("StaticBatchMeshInstance"), kMeshRecord, 3);
    // The entry with id 0 stands between the two real ones to show that it adds no vertices and
    // does not stop the combining.
    const int32_t ids[3] = {quad.mesh->GetInstanceID(), 0, triangle.mesh->GetInstanceID()};
    for (int32_t i = 0; i < 3; ++i)
    {
        uint8_t* record = static_cast<uint8_t*>(scripting::GetArrayElementAddress(meshes, i, kMeshRecord));
        // In this record the id is at offset 0 and the transform at offset 12, unlike the 8 of
        // CombineInstance.
        std::memcpy(record, &ids[i], 4);
        Matrix4x4f transform = Matrix4x4f::identity;
        transform.Get(0, 3) = i == 2 ? 10.0f : 0.0f;
        std::memcpy(record + 12, &transform, 64);
    }
    std::string raised;
    ManagedObjectPtr wrapper = CallStatic("StaticBatchingHelper", "InternalCombineVertices", [&](ManagedMethodCall& c) {
        c.AddArray(meshes);
        c.AddString("Batch");
    }, raised);
    ASSERT_EQ("", raised);
    Mesh* combined = NativeOrNullMesh(wrapper);
    ASSERT_NE(nullptr, combined);
    EXPECT_STREQ("Batch", combined->GetName());
    // 4 vertices of the quad, none for the empty entry and 3 of the triangle.
    ASSERT_EQ(7u, combined->GetVertexCount());
    std::vector<Vector3f> positions(7);
    combined->GetVertices(positions.data());
    // The triangle's vertices start at 4, so 5 is its corner (1, 0, 0) moved by 10.
    EXPECT_EQ(Vector3f(11, 0, 0), positions[5]);

    // Their submeshes, one combined submesh each at its mesh's vertex offset; the
    // triangle mirrored, so its winding turns.
    ManagedArrayPtr submeshes = scripting::CreateArray(EngineClass("StaticBatchSubMeshInstance"), kSubMeshRecord, 2);
    // Where each mesh's vertices begin in the combined mesh: the quad at 0, the triangle after its
    // four.
    const int32_t offsets[2] = {0, 4};
    for (int32_t i = 0; i < 2; ++i)
    {
        uint8_t* record = static_cast<uint8_t*>(scripting::GetArrayElementAddress(submeshes, i, kSubMeshRecord));
        const int32_t id = i == 0 ? ids[0] : ids[2];
        std::memcpy(record, &id, 4);
        // The vertex offset follows the id, and the transform starts at offset 16.
        std::memcpy(record + 4, &offsets[i], 4);
        Matrix4x4f transform = Matrix4x4f::identity;
        // A scale of -1 along x makes the transform's determinant negative, which is what calls
        // for the turned winding.
        transform.Get(0, 0) = i == 1 ? -1.0f : 1.0f;
        std::memcpy(record + 16, &transform, 64);
    }
    CallStatic("StaticBatchingHelper", "InternalCombineIndices", [&](ManagedMethodCall& c) {
        c.AddArray(submeshes);
        c.AddObject(wrapper);
    }, raised);
    ASSERT_EQ("", raised);
    ASSERT_EQ(2, combined->GetSubMeshCount());
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    combined->GetTriangles(indices, 0, true);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 2, 3}), std::vector<uint32_t>(indices.begin(), indices.end()));
    combined->GetTriangles(indices, 1, true);
    // The triangle's 0 1 2 becomes 4 5 6 with its offset of 4, then 6 5 4 with the winding turned.
    // The reused array holds just these three, so each read replaces the earlier content.
    EXPECT_EQ((std::vector<uint32_t>{6, 5, 4}), std::vector<uint32_t>(indices.begin(), indices.end()));
    // Combining the indices ends with the mesh closed to script reads, although the native
    // GetTriangles calls above still work.
    EXPECT_FALSE(combined->IsReadable());

    // No combined mesh: the null-reference exception, nothing read.
    CallStatic("StaticBatchingHelper", "InternalCombineIndices", [&](ManagedMethodCall& c) {
        c.AddArray(submeshes);
        c.AddNullObject();
    }, raised);
    EXPECT_EQ("NullReferenceException", raised);
    // The combined mesh was created by the script call and no ManagedMesh owns it, so the test
    // destroys it itself.
    DestroyObjectImmediate(combined);
}

/*
 * Sets up, once per process, the type registry, the internal calls and a scripting manager that
 * physics tests share, and offers calls into two probe classes and a small test mesh.
 * EnsurePhysicsTestRuntime comes first: it records the names, creates the manager and loads the
 * assemblies through ReloadPhysicsTestDomain, which fails while there is no manager. The manager,
 * the names and the main probe class live in file-level variables, so a reload changes the class
 * that the next CallPhysicsProbe uses.
 */
#include "Modules/physics/tests/PhysicsTestSupport.h"

#include "Modules/physics/CharacterController.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/Joints.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

namespace
{
// A multiset, so a name registered twice is counted twice and a test can see it.
std::multiset<std::string> s_Names;
MonoManager* s_Manager = nullptr;
ManagedClassPtr s_Probe = nullptr;

// Searching with rfind from position 0 is a starts-with test. No prefix begins another, so one
// registration adds at most one entry.
void RecordPhysicsName(const char* name, const void*)
{
    const std::string text = name;
    for (const char* prefix : {"QuarnEngine.Physics::", "QuarnEngine.Rigidbody::", "QuarnEngine.ConstantForce::", "QuarnEngine.Collider::",
             "QuarnEngine.BoxCollider::", "QuarnEngine.SphereCollider::", "QuarnEngine.CapsuleCollider::", "QuarnEngine.MeshCollider::",
             "QuarnEngine.PhysicMaterial::", "QuarnEngine.RaycastHit::", "QuarnEngine.ContactPoint::", "QuarnEngine.CharacterController::",
             "QuarnEngine.Joint::", "QuarnEngine.HingeJoint::", "QuarnEngine.SpringJoint::", "QuarnEngine.CharacterJoint::",
             "QuarnEngine.ConfigurableJoint::"})
        if (text.rfind(prefix, 0) == 0)
            s_Names.insert(text);
}

// A collider kind that takes no physic material, as a vehicle's wheel.
class TestWheelCollider : public physics::Collider
{
public:
    static TypeRecord s_TypeRecord;
    TestWheelCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    bool SupportsMaterial() const override { return false; }
    bool BuildShape(const Vector3f&, physics::ShapeDesc&) const override { return false; }
};
TypeRecord TestWheelCollider::s_TypeRecord;

// The order matters: the registry exists before types go in, a base is registered before its
// derived type, and the initialisers and dispatch tables run once the set of types is complete.
void RegisterTypes()
{
    CreateTypeRegistry();
    RegisterCoreModuleTypes();
    physics::RegisterPhysicsManagerType();
    physics::RegisterColliderTypes();
    physics::RegisterRigidbodyTypes();
    physics::RegisterPhysicMaterialType();
    physics::RegisterCharacterControllerType();
    physics::RegisterJointTypes();
    // Static, so the registration data outlives this call.
    static TypeRegistrationInfo s_Wheel = MakeTypeRegistrationInfo(&TestWheelCollider::s_TypeRecord, &physics::Collider::s_TypeRecord,
        "TestWheelCollider", "", 1000146, int32_t(sizeof(TestWheelCollider)), false, true);
    s_Wheel.factory = ProduceObjectOfClass<TestWheelCollider>;
    TypeRegistry::RegisterType(s_Wheel);
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
}
} // namespace

bool EnsurePhysicsTestRuntime()
{
    // 0 is not tried yet, 1 ready, 2 failed.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked failed before the work starts, so each early return below leaves that answer for
    // later calls and nothing is registered a second time.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterTypes();
    // The observer is set just around the registration, so the names come from this one pass.
    scripting::SetInternalCallRegistrationObserver(RecordPhysicsName);
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    s_Manager = static_cast<MonoManager*>(
        Object::Produce(&MonoManager::s_TypeRecord, &MonoManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    std::vector<EngineString>& names = s_Manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    names.push_back("QuarnEngine.PhysicsModule.dll");
    // Fills positions 3 to 46 with 44 placeholder names, so that "mscorlib.dll" is the 48th name
    // pushed and the probe the 49th.
    for (int i = 3; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("mscorlib.dll");
    names.push_back("PhysicsProbe.dll");
    if (!ReloadPhysicsTestDomain())
        return false;
    s_State = 1;
    return true;
}

bool ReloadPhysicsTestDomain()
{
    if (s_Manager == nullptr || s_Manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the physics test assemblies did not load";
        return false;
    }
    // Looked up again after each successful reload, because the class pointer belongs to the
    // domain it was found in.
    s_Probe = scripting::FindClass("PhysicsProbe.dll", "QuarnTests", "PhysicsProbe");
    return s_Probe != nullptr;
}

const std::multiset<std::string>& RegisteredPhysicsNames()
{
    return s_Names;
}

namespace
{
// A missing class and a thrown exception come back as plain text, so a caller's string comparison
// shows them. The returned std::string copies the characters before the local result is destroyed.
std::string CallProbeClass(ManagedClassPtr probe, const char* method)
{
    if (probe == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

std::string CallPhysicsProbe(const char* method)
{
    return CallProbeClass(s_Probe, method);
}

// Finds the class on each call, so there is no pointer to refresh after a reload.
std::string CallCollisionProbe(const char* method)
{
    return CallProbeClass(scripting::FindClass("PhysicsProbe.dll", "QuarnTests", "CollisionProbe"), method);
}

void InstallPhysicsModuleForTests()
{
    SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
}

Mesh* MakeQuadMesh(bool withTextureCoordinates)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const Vector3f positions[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    mesh->SetVertices(positions, 4);
    if (withTextureCoordinates)
    {
        const Vector2f uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        mesh->SetUV2D(0, uvs, 4);
        // The corner order gives normals along +y: for 0, 2, 1 the edges (2, 0, 2) and (2, 0, 0)
        // have the cross product (0, 4, 0).
        const uint32_t triangles[] = {0, 2, 1, 0, 3, 2};
        mesh->SetTriangles(triangles, 6, 0, kPrimitiveTriangles, 0, 0);
    }
    else
    {
        // The first triangle repeats corner 0 and has no area, so the two real triangles are
        // numbers 1 and 2 instead of 0 and 1.
        const uint32_t triangles[] = {0, 0, 1, 0, 2, 1, 0, 3, 2};
        mesh->SetTriangles(triangles, 9, 0, kPrimitiveTriangles, 0, 0);
    }
    return mesh;
}

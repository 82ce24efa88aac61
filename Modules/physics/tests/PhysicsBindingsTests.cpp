// The physics bindings, driven from scripts of the physics module's assembly, and
// the components under them.
#include "Modules/physics/CharacterController.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/Joints.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/PhysicsQueries.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/bindings/PhysicsBindings.h"
#include "Modules/physics/tests/PhysicsTestSupport.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace physics;

// Checks the physics module by two routes: probe methods in the scripting assembly, whose answers
// come back as one string that is compared whole, and components built on game objects and stepped
// through the physics manager. Each test first makes sure the test runtime is up. The manager, its
// world and the scripting class table are shared by the tests, so game objects, materials and
// meshes made here in native code are destroyed before a test ends, and a table entry that was
// swapped is put back. Physics messages are checked with a log capture that has to exist before
// the call that writes them.
TEST(PhysicsBindingRegistration, RegistersEveryNameOnceWithTheCountsOfEachClass)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    const std::multiset<std::string>& names = RegisteredPhysicsNames();
    // The names are held in a multiset, so one registered twice is still there twice and its count
    // is 2. A plain set would hide the duplicate.
    for (const std::string& name : names)
        EXPECT_EQ(names.count(name), 1u) << name;
    // Each prefix ends in "::" so that it matches one whole class name: without it, a class whose
    // name merely starts with the same letters would be counted too. A binding that is added or
    // removed changes its class's number here and the sum at the end of the test.
    const std::map<std::string, size_t> expected = {
        {"QuarnEngine.Physics::", 63},
        {"QuarnEngine.Rigidbody::", 70},
        {"QuarnEngine.ConstantForce::", 8},
        {"QuarnEngine.Collider::", 15},
        {"QuarnEngine.BoxCollider::", 4},
        {"QuarnEngine.SphereCollider::", 4},
        {"QuarnEngine.CapsuleCollider::", 8},
        {"QuarnEngine.MeshCollider::", 8},
        {"QuarnEngine.PhysicMaterial::", 15},
        {"QuarnEngine.RaycastHit::", 1},
        {"QuarnEngine.ContactPoint::", 1},
        {"QuarnEngine.CharacterController::", 23},
        {"QuarnEngine.Joint::", 24},
        {"QuarnEngine.HingeJoint::", 14},
        {"QuarnEngine.SpringJoint::", 10},
        {"QuarnEngine.CharacterJoint::", 20},
        {"QuarnEngine.ConfigurableJoint::", 62},
    };
    size_t total = 0;
    for (const auto& [prefix, count] : expected)
    {
        size_t found = 0;
        for (const std::string& name : names)
            found += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        EXPECT_EQ(found, count) << prefix;
        total += count;
    }
    // The loop above sees only classes that have a row. Comparing the sum of the rows with the
    // number of registered names also catches a name under a class that has none: one such name
    // would make 351 against 350.
    EXPECT_EQ(names.size(), total);
    EXPECT_EQ(total, 350u);
}

// Short calls are entered raw (no collector-safe switch); the world step and the mesh shape
// rebuilds, which run long, take the common entry so a collection never waits for them.
TEST(PhysicsBindingRegistration, OnlyTheShortCallsAreEnteredRaw)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    const std::multiset<std::string>& names = RegisteredPhysicsNames();
    const struct
    {
        const char* name;
        bool raw;
    } rows[] = {
        {"QuarnEngine.Physics::Simulate", false},
        {"QuarnEngine.Physics::SyncTransforms", false},
        {"QuarnEngine.MeshCollider::set_sharedMesh", false},
        {"QuarnEngine.MeshCollider::set_convex", false},
        {"QuarnEngine.MeshCollider::set_cookingOptions", false},
        {"QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast", true},
        {"QuarnEngine.Rigidbody::INTERNAL_get_velocity", true},
        {"QuarnEngine.MeshCollider::get_convex", true},
    };
    for (const auto& row : rows)
    {
        // Checked before the entry kind, so that a row whose name is misspelt or no longer
        // registered fails for that reason, whatever the entry lookup answers for a name it
        // doesn't know.
        EXPECT_EQ(1u, names.count(row.name)) << row.name;
        EXPECT_EQ(row.raw, PhysicsCallEntersRaw(row.name)) << row.name;
    }
}

// Every internal call the physics assembly declares is registered under its name.
TEST(PhysicsBindingRegistration, EveryInternalCallOfTheAssemblyResolves)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    // The probe joins the names with line breaks into one string, and the loop below cuts it up
    // again.
    const std::string declared = CallPhysicsProbe("InternalCallNames");
    size_t start = 0, checked = 0;
    std::set<std::string> seen;
    while (start < declared.size())
    {
        // The last name may have no line break after it, so the end of the string closes it. With
        // "A\nB" the first pass takes A and sets start to 2; the second finds no break, takes B
        // and sets start to 4, past the size of 3, which ends the loop.
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        // A name can be declared more than once, as overloads are, yet it is registered once.
        // Repeats are skipped so that the number checked counts distinct names.
        if (name.empty() || !seen.insert(name).second)
            continue;
        ++checked;
        EXPECT_EQ(RegisteredPhysicsNames().count(name), 1u) << name;
    }
    // This is the opposite direction: each declared name was found once, so equal totals mean that
    // nothing is registered which the assembly does not declare.
    EXPECT_EQ(checked, RegisteredPhysicsNames().size());
}

TEST(PhysicsBindingRegistration, ClassTableHoldsTheRecordsAndIsRebuiltAfterADomainReload)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    const PhysicsScriptingClasses* table = GetPhysicsScriptingClasses();
    ASSERT_NE(table, nullptr);
    for (int32_t slot = 0; slot < kPhysicsScriptingClassCount; ++slot)
        EXPECT_NE(table->handles[slot], nullptr) << slot;
    // The instance size of a value type's class includes the object header of its boxed form.
    // Taking that off leaves the bytes of the fields alone, 48 for a hit and 36 for a contact
    // point. The native records are read straight from managed memory, so a changed field has to
    // change on both sides.
    EXPECT_EQ(scripting::GetClassInstanceSize(table->Class(kPhysicsClassRaycastHit)) - int32_t(kManagedObjectHeaderSize), 48);
    EXPECT_EQ(scripting::GetClassInstanceSize(table->Class(kPhysicsClassContactPoint)) - int32_t(kManagedObjectHeaderSize), 36);
    // A slot cleared by hand comes back only if the reload looked the classes up again.
    GetPhysicsScriptingClasses()->handles[kPhysicsClassCollider] = nullptr;
    ASSERT_TRUE(ReloadPhysicsTestDomain());
    // The table is asked for again after the reload, and the pointer taken before it is not used
    // any more.
    const PhysicsScriptingClasses* rebuilt = GetPhysicsScriptingClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->handles[kPhysicsClassCollider], nullptr);
}

// Native code reaches the managed Physics.Raycast and Physics.RaycastAll through the
// class table: the ray form crosses as one Ray. An exception the caller takes is not
// logged; one it leaves to the call is.
TEST(PhysicsBindings, NativeCallersRaycastThroughTheManagedMethods)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    GameObject* box = CreateGameObjectWithComponents("Box", "Transform", "BoxCollider", nullptr);
    Collider* collider = box->QueryComponent<BoxCollider>();
    GetPhysicsManager().SyncTransforms();
    const Vector3f origin(0.0f, 10.0f, 0.0f), down(0.0f, -1.0f, 0.0f);

    RaycastHit hit;
    ManagedObjectPtr exception = nullptr;
    EXPECT_TRUE(InvokeManagedRaycast(origin, down, hit, 100.0f, -1, &exception));
    EXPECT_EQ(nullptr, exception);
    // The ray starts at y = 10 and the default box is 1 high about the origin, so its top is at
    // 0.5 and the distance is 10 - 0.5 = 9.5.
    EXPECT_NEAR(9.5f, hit.distance, 1e-4f);
    // A hit that came through the managed method carries the managed wrapper in its collider
    // field. A hit straight from the native queries carries the native collider, as the mesh
    // collider test further down compares it.
    EXPECT_EQ(scripting::GetManagedWrapper(collider), hit.collider);
    // The mask -1 has every layer bit set. A mask of 0 has none, so the same ray passes the box
    // by.
    EXPECT_FALSE(InvokeManagedRaycast(origin, down, hit, 100.0f, 0, &exception));

    ManagedArrayPtr hits = InvokeManagedRaycastAll(origin, down, 100.0f, -1, &exception);
    EXPECT_EQ(nullptr, exception);
    ASSERT_NE(nullptr, hits);
    ASSERT_EQ(1, scripting::GetArrayLength(hits));
    // Hits are structs stored inline in the managed array, so an element is read in place, without
    // unboxing. This holds only while the native record is as large as the managed one.
    const RaycastHit* first = static_cast<const RaycastHit*>(scripting::GetArrayElementAddress(hits, 0, sizeof(RaycastHit)));
    EXPECT_NEAR(9.5f, first->distance, 1e-4f);
    EXPECT_EQ(scripting::GetManagedWrapper(collider), first->collider);
    // A ray that hits nothing gives an empty array and not null, so its length can be read
    // directly.
    EXPECT_EQ(0, scripting::GetArrayLength(InvokeManagedRaycastAll(origin, -down, 100.0f, -1, nullptr)));

    // A reference to the table's own entry: assigning to it redirects each native caller that
    // looks the method up, until the saved value is written back.
    void*& slot = GetPhysicsScriptingClasses()->handles[kPhysicsMethodRaycast];
    void* const raycast = slot;
    slot = scripting::FindMethodByNames("PhysicsProbe.dll", "QuarnTests", "PhysicsProbe", "ThrowingRaycast");
    ASSERT_NE(nullptr, slot);
    {
        // Each of the two cases has its own capture, so the message logged by one can't be seen by
        // the other.
        CapturedLog log;
        EXPECT_FALSE(InvokeManagedRaycast(origin, down, hit, 100.0f, -1, &exception));
        EXPECT_NE(nullptr, exception);
        EXPECT_FALSE(log.Contains("raycast refused")) << log.Text();
    }
    {
        CapturedLog log;
        EXPECT_FALSE(InvokeManagedRaycast(origin, down, hit, 100.0f, -1, nullptr));
        EXPECT_TRUE(log.Contains("raycast refused")) << log.Text();
    }
    // The table outlives this test. Left as it was, the throwing method would answer the managed
    // raycasts of later tests.
    slot = raycast;
    DestroyObjectImmediate(box);
}

TEST(PhysicsBindings, HitRecordsReachScriptsFieldByField)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    // The probe writes all that it read into a single string, so the order of the fields and the
    // two decimals are part of the comparison. A change to the probe's format has to be made here
    // as well.
    EXPECT_EQ(CallPhysicsProbe("HitFields"), "True (3.00,0.00,0.00) (0.00,1.00,0.00) -1 3.00 (1.00,0.00,0.00) Ground");
}

TEST(PhysicsBindings, DegenerateDirectionsQueryNothing)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    EXPECT_EQ(CallPhysicsProbe("DegenerateDirections"), "Ground False null 0 False 0");
}

TEST(PhysicsBindings, CallerBuffersAreFilledFromTheStartAndNeverGrow)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    EXPECT_EQ(CallPhysicsProbe("NonAllocBuffers"), "3 2 True True 0 5 5 2 True");
}

// The caller-buffer ray allocates nothing, native or managed.
TEST(PhysicsBindings, RaycastNonAllocAllocatesNothing)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    // The object made here stays in the scene between probe calls: the thousand rays of the calls
    // below are cast at it, and ClearAll at the end takes it away.
    ASSERT_EQ(CallPhysicsProbe("MakeGround"), "ground");
    // A first run before the total is read, so that whatever is set up on first use is already
    // there and does not count as an allocation of the ray itself.
    EXPECT_EQ(CallPhysicsProbe("RaycastNonAllocThousand"), "1000");
    const uint64_t before = GetMemoryManager().GetTotalAllocatedMemory();
    EXPECT_EQ(CallPhysicsProbe("RaycastNonAllocThousand"), "1000");
    EXPECT_EQ(GetMemoryManager().GetTotalAllocatedMemory(), before);
    // The total above comes from the native memory manager and says nothing about the managed
    // heap, so the probe answers for that side with the 0 after its count.
    EXPECT_EQ(CallPhysicsProbe("RaycastNonAllocAllocates"), "1000 0");
    EXPECT_EQ(CallPhysicsProbe("ClearAll"), "clear");
}

TEST(PhysicsBindings, JointRecordsConnectionsAndDestroyedJoints)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    // Cases that throw are written as the exception's type, a colon and its message. For the null
    // references at the end nothing follows the colon.
    EXPECT_EQ(CallPhysicsProbe("JointCases"), "-10.00,20.00,0.50,0.25,0.75|True,True|Locked,2.00,Free|70.00|"
                                              "System.NullReferenceException:|System.NullReferenceException:");
}

// A character or configurable joint keeps a setting limited to what the world's joint
// takes (springs, dampers, distances and forces not negative, bounciness within 0 to 1,
// limits finite, motions and modes in their range); a non-finite axis is not taken.
TEST(PhysicsBindings, JointSettingsAreStoredWithinTheWorldJointsRange)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    EXPECT_EQ(CallPhysicsProbe("JointSettingLimits"), "0.00,0.00,0.00,1.00,0.00,0.00,1.00|2,0,1,0.00,0.50,-30.00,0.00,4.00,0.00,0.00");
}

TEST(PhysicsBindings, SettingsLimitsAndTheirMessages)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    CapturedLog log;
    // Subdivisions from 1 to 16 are accepted. The text stands twice at the start of the expected
    // string because two of the probe's cases are refused with it.
    const char* kSubdivisions = "System.ArgumentException:Physics.RebuildBroadphaseRegions requires the subdivisions to be greater than zero and less than 17.";
    EXPECT_EQ(CallPhysicsProbe("SettingsCases"), std::string(kSubdivisions) + "|" + kSubdivisions +
            "|none|none|0.000.000.000.00|1,255|0.01|False,True,True|System.ArgumentNullException:Value cannot be null.\nParameter name: colliderA");
    // These two refusals don't throw: they go to the log, so they have to be looked for there and
    // not among the exceptions in the probe's string.
    EXPECT_TRUE(log.Contains("The default contact offset must be greater than zero")) << log.Text();
    EXPECT_TRUE(log.Contains("layer numbers must be between 0 and 31")) << log.Text();
}

TEST(PhysicsBindings, SimulateUnderAutomaticSimulationWarnsAndDoesNotStep)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    CapturedLog log;
    EXPECT_EQ(CallPhysicsProbe("SimulateUnderAutoSimulation"), "5.00 True True");
    // Counted and not merely searched for, so a warning that is repeated for the one refused call
    // fails as well.
    EXPECT_EQ(log.Count("Physics.Simulate(...) was called but auto simulation is active."), 1u) << log.Text();
}

TEST(PhysicsBindings, RigidbodyLimitsStubsAndDestroyedBodies)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    CapturedLog log;
    EXPECT_EQ(CallPhysicsProbe("BodyCases"),
        "True,True|1,255|False|1.00|(1.00,2.00,3.00)(0.00,0.00,0.00)|none|System.NullReferenceException:|System.NullReferenceException:");
    // The exact count matters: a refusal that logs nothing, or one that logs twice, would both get
    // past a plain search for the text.
    EXPECT_EQ(log.Count("Rotation quaternions must be unit length."), 2u) << log.Text();
}

TEST(PhysicsBindings, ColliderMaterialsRaysClosestPointsAndContactColliders)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    CapturedLog log;
    EXPECT_EQ(CallPhysicsProbe("ColliderCases"),
        "True Rubber (Instance) True|True|0.01|0.000.00|System.NullReferenceException:|True True|(0.50,0.00,0.00)|(3.00,0.00,0.00)|True True True");
    EXPECT_TRUE(log.Contains("Contact offset must be greater than zero")) << log.Text();
    EXPECT_TRUE(log.Contains("Physics.ClosestPoint can only be used with a BoxCollider, SphereCollider, CapsuleCollider and a convex MeshCollider."))
        << log.Text();
}

// Only box, sphere, capsule and convex mesh colliders have a closest point: every other
// kind (a character controller, a wheel-like kind) is refused with the error and the
// query answers the point it was given.
TEST(PhysicsComponents, OnlyPrimitiveAndConvexKindsAnswerAClosestPoint)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    const char* kRefusal = "Physics.ClosestPoint can only be used with a BoxCollider, SphereCollider, CapsuleCollider and a convex MeshCollider.";
    const struct
    {
        const char* component;
        bool answers;
    } cases[] = {
        {"BoxCollider", true},
        {"SphereCollider", true},
        {"CapsuleCollider", true},
        {"CharacterController", false},
        {"TestWheelCollider", false},
    };
    const Vector3f point(10.0f, 0.0f, 0.0f);
    for (const auto& test : cases)
    {
        GameObject* gameObject = CreateGameObjectWithComponents(test.component, "Transform", test.component, nullptr);
        // Asked for by the base class, since the kind is known only by its name in the table. The
        // same line then serves each row.
        const Collider* collider = gameObject->QueryComponent<Collider>();
        ASSERT_NE(nullptr, collider) << test.component;
        // A fresh capture in each round, so that the counts of 0 and 1 belong to one kind and
        // don't add up over the table.
        CapturedLog log;
        // The pose is passed in, so the answer is for a collider at the origin whatever its
        // Transform says. The point lies at x = 10, well outside each of the default shapes.
        const Vector3f closest = GetPhysicsQueries().ClosestPoint(*collider, Vector3f::zero, Quaternionf::identity, point);
        EXPECT_EQ(log.Count(kRefusal), test.answers ? 0u : 1u) << test.component << ": " << log.Text();
        // A loose bound that suits box, sphere and capsule alike: the surface of a default box
        // facing the point is at x = 0.5, far below 2, while a query that merely handed the point
        // back would give 10.
        if (test.answers)
            EXPECT_LT(closest.x, 2.0f) << test.component;
        else
            EXPECT_EQ(closest, point) << test.component;
        DestroyObjectImmediate(gameObject);
    }
}

TEST(PhysicsComponents, OnlyKindsThatTakeAMaterialAcceptOne)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicMaterial* rubber = CreatePhysicMaterial("Rubber");
    ASSERT_NE(nullptr, rubber);
    GameObject* box = CreateGameObjectWithComponents("Box", "Transform", "BoxCollider", nullptr);
    GameObject* wheel = CreateGameObjectWithComponents("Wheel", "Transform", "TestWheelCollider", nullptr);
    Collider* boxCollider = box->QueryComponent<BoxCollider>();
    Collider* wheelCollider = wheel->QueryComponent<Collider>();
    ASSERT_NE(nullptr, wheelCollider);
    {
        CapturedLog log;
        boxCollider->SetMaterialID(rubber->GetInstanceID());
        EXPECT_EQ(rubber->GetInstanceID(), boxCollider->GetMaterialID());
        EXPECT_FALSE(log.Contains("Setting the Material property")) << log.Text();
    }
    // Clearing with 0 is refused just like setting a material. Each call logs its own message,
    // even though 0 is what the collider already holds.
    for (const int32_t id : {rubber->GetInstanceID(), 0})
    {
        CapturedLog log;
        wheelCollider->SetMaterialID(id);
        EXPECT_EQ(0, wheelCollider->GetMaterialID());
        EXPECT_EQ(1u, log.Count("Setting the Material property is not supported for Colliders of type TestWheelCollider."))
            << log.Text();
    }
    // The colliders go before the material that one of them still refers to.
    DestroyObjectImmediate(wheel);
    DestroyObjectImmediate(box);
    DestroyObjectImmediate(rubber);
}

// A collider's own material is an object like any other (label BaseObject, as the
// materials scripts create), named after the shared one whatever its length, with the
// shared one's settings; the second request answers the same copy.
TEST(PhysicsComponents, AColliderOwnMaterialCopiesTheSharedOneAsAnObject)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    // Long enough that a fixed-size buffer used to put the name together would cut it short.
    const std::string longName(12000, 'm');
    PhysicMaterial* shared = CreatePhysicMaterial(longName.c_str());
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(kMemBaseObject, shared->GetMemoryLabel());
    shared->SetBounciness(0.25f);
    GameObject* box = CreateGameObjectWithComponents("Box", "Transform", "BoxCollider", nullptr);
    Collider* collider = box->QueryComponent<BoxCollider>();
    collider->SetMaterialID(shared->GetInstanceID());

    PhysicMaterial* own = collider->GetMaterialInstance();
    ASSERT_NE(nullptr, own);
    EXPECT_NE(shared, own);
    const std::string name = own->GetName();
    // Compared inside a plain truth check so that a failure prints a length, 12000 + 11 = 12011
    // when right, and not two strings of that size.
    EXPECT_TRUE(name == longName + " (Instance)") << name.size() << " characters";
    EXPECT_EQ(kMemBaseObject, own->GetMemoryLabel());
    EXPECT_EQ(0.25f, own->bounciness);
    // The first request also puts the copy's ID in place of the shared one on the collider. That
    // is how the second request finds a material of its own and makes no further copy.
    EXPECT_EQ(own->GetInstanceID(), collider->GetMaterialID());
    EXPECT_EQ(own, collider->GetMaterialInstance());
    DestroyObjectImmediate(box);
    // Destroying the box leaves its material copy alive, so the copy has to be destroyed
    // separately.
    DestroyObjectImmediate(own);
    DestroyObjectImmediate(shared);
}

// A face index that scripts pass is checked against the mesh, and a channel it lacks
// gives (0, 0).
TEST(PhysicsBindings, RaycastTexCoordChecksTheFaceAndTheChannel)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    InstallPhysicsModuleForTests();
    Mesh* mesh = MakeQuadMesh(true);
    GameObject* gameObject = CreateGameObjectWithComponents("Quad", "Transform", "MeshCollider", nullptr);
    MeshCollider* collider = gameObject->QueryComponent<MeshCollider>();
    ASSERT_NE(collider, nullptr);
    collider->SetSharedMeshID(mesh->GetInstanceID());
    // Without a shape the collider has not taken the mesh, and the coordinates below would be
    // wrong for a reason other than the one tested.
    ASSERT_NE(collider->GetShape(), kInvalidId);

    struct Case
    {
        int32_t face, channel;
        Vector2f expected;
    };
    // The weights 0.5 and 0.25 passed below leave 1 - 0.5 - 0.25 = 0.25 for the third corner, and
    // the expected coordinates are sums of these: 0.75 = 0.5 + 0.25. Indices such as -1 and
    // 1000000 try both ends of the range, because scripts can pass any number.
    const Case cases[] = {
        {0, 0, Vector2f(0.75f, 0.5f)},
        {1, 0, Vector2f(0.25f, 0.75f)},
        {2, 0, Vector2f()},
        {-1, 0, Vector2f()},
        {1000000, 0, Vector2f()},
        {0, 1, Vector2f()},
    };
    for (const Case& c : cases)
    {
        const Vector2f uv = CalculateRaycastTexCoord(collider, Vector2f(0.5f, 0.25f), Vector3f::zero, c.face, c.channel);
        EXPECT_FLOAT_EQ(uv.x, c.expected.x) << c.face << " " << c.channel;
        EXPECT_FLOAT_EQ(uv.y, c.expected.y) << c.face << " " << c.channel;
    }
    DestroyObjectImmediate(gameObject);
    DestroyObjectImmediate(mesh);
}

TEST(PhysicsComponents, MeshCollidersHitTheirTrianglesThroughTheRemap)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    InstallPhysicsModuleForTests();
    Mesh* mesh = MakeQuadMesh(false);
    GameObject* gameObject = CreateGameObjectWithComponents("Quad", "Transform", "MeshCollider", nullptr);
    MeshCollider* collider = gameObject->QueryComponent<MeshCollider>();
    collider->SetSharedMeshID(mesh->GetInstanceID());
    ASSERT_NE(collider->GetShape(), kInvalidId);
    RaycastHit hit;
    // The quad's first triangle has no area and is dropped: the hit face is still 2.
    ASSERT_TRUE(GetPhysicsQueries().Raycast({{-0.5f, 2, 0.25f}, {0, -1, 0}}, hit, -1, 0, 10.0f));
    // The face ID counts the triangles of the mesh and not those kept in the shape. With triangle
    // 0 dropped, the later ones move down in the shape, so the index found there has to be mapped
    // back before scripts use it to look up the mesh.
    EXPECT_EQ(hit.faceID, 2);
    EXPECT_EQ(hit.collider, collider);
    // A flat mesh has no convex hull: as a convex collider it has no shape at all.
    collider->SetConvex(true);
    EXPECT_EQ(collider->GetShape(), kInvalidId);
    // The same ray as above, which hit the triangle mesh: with no shape left there is nothing to
    // hit.
    EXPECT_FALSE(GetPhysicsQueries().Raycast({{-0.5f, 2, 0.25f}, {0, -1, 0}}, hit, -1, 0, 10.0f));
    DestroyObjectImmediate(gameObject);
    DestroyObjectImmediate(mesh);
}

TEST(PhysicsComponents, ADroppedCrateRestsOnTheGroundThroughTheManager)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider", nullptr);
    // With a height of 1 the ground's top lies at y = 0, so a crate of size 1 comes to rest with
    // its centre at 0.5.
    ground->GetTransformPtr()->SetPosition(Vector3f(0, -0.5f, 0));
    ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
    GameObject* crate = CreateGameObjectWithComponents("Crate", "Transform", "BoxCollider", "Rigidbody", nullptr);
    crate->GetTransformPtr()->SetPosition(Vector3f(0, 3, 0));
    PhysicsManager& manager = GetPhysicsManager();
    // FixedUpdate is the automatic path, so automatic simulation is switched on before it is used.
    // Tests that call Simulate on the manager step the world directly.
    manager.SetAutoSimulation(true);
    // 100 steps of 0.02 are 2 seconds. The crate falls 2.5 m in about 0.7 seconds, which leaves
    // the rest for it to settle and fall asleep.
    for (int i = 0; i < 100; ++i)
        manager.FixedUpdate(0.02f);
    EXPECT_NEAR(crate->GetTransformPtr()->GetPosition().y, 0.5f, 1e-3f);
    EXPECT_TRUE(crate->QueryComponent<Rigidbody>()->IsSleeping());
    // Moving the ground by its Transform reaches the world before the next query.
    ground->GetTransformPtr()->SetPosition(Vector3f(0, -2.5f, 0));
    RaycastHit hit;
    // Cast at x = 4, beside the crate but still over the ground, which reaches to x = 5. Its top
    // is now at -2.5 + 0.5 = -2, so from y = 3 the distance is 5. No step runs between the move
    // and the ray.
    ASSERT_TRUE(GetPhysicsQueries().Raycast({{4, 3, 0}, {0, -1, 0}}, hit, -1, 0, 100.0f));
    EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
    DestroyObjectImmediate(crate);
    DestroyObjectImmediate(ground);
    // Counts the shapes of the whole shared world, so a collider left behind by another test fails
    // here too.
    EXPECT_EQ(manager.GetWorld().GetShapeCount(), 0u);
}

TEST(PhysicsComponents, BadSizesAndPosesCrashNothingAndLeaveOthersFinite)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider", nullptr);
    ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
    GameObject* crate = CreateGameObjectWithComponents("Crate", "Transform", "BoxCollider", "Rigidbody", nullptr);
    crate->GetTransformPtr()->SetPosition(Vector3f(0, 2, 0));
    GameObject* bad = CreateGameObjectWithComponents("Bad", "Transform", "SphereCollider", "Rigidbody", nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bad->QueryComponent<SphereCollider>()->SetRadius(nan);
    // Negative zero is not less than zero, so a check for negative values alone lets it through,
    // and the radius may then be exactly zero.
    bad->QueryComponent<SphereCollider>()->SetRadius(-0.0f);
    bad->GetTransformPtr()->SetPosition(Vector3f(nan, 1, 0));
    bad->QueryComponent<Rigidbody>()->SetVelocity(Vector3f(std::numeric_limits<float>::infinity(), 0, 0));
    bad->QueryComponent<Rigidbody>()->AddForce(Vector3f(nan, 0, 0), 0);
    // Goes through a size with no volume and back, so the ground has to become a usable shape
    // again after a degenerate one.
    ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(0, 0, 0));
    ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
    PhysicsManager& manager = GetPhysicsManager();
    // 20 steps are 0.4 seconds, in which the crate falls about 0.8 m from y = 2. It is in motion
    // all that time, in the same world as the bad body, so a NaN spreading through shared data
    // would show in its pose or velocity.
    for (int i = 0; i < 20; ++i)
        manager.Simulate(0.02f);
    // Only the healthy crate is checked. Nothing is promised here about the pose or velocity of
    // the body that was given the bad values.
    EXPECT_TRUE(IsFinite(crate->GetTransformPtr()->GetPosition()));
    EXPECT_TRUE(IsFinite(crate->QueryComponent<Rigidbody>()->GetVelocity()));
    DestroyObjectImmediate(bad);
    DestroyObjectImmediate(crate);
    DestroyObjectImmediate(ground);
}

namespace
{
GameObject* StaticBox(const char* name, const Vector3f& position, const Vector3f& size)
{
    GameObject* box = CreateGameObjectWithComponents(name, "Transform", "BoxCollider", nullptr);
    box->GetTransformPtr()->SetPosition(position);
    box->QueryComponent<BoxCollider>()->SetSize(size);
    return box;
}

// A controller of height 2 and radius 0.5 standing on the plane y = 0 at x.
CharacterController* StandingController(float x, float stepOffset)
{
    GameObject* gameObject = CreateGameObjectWithComponents("Walker", "Transform", "CharacterController", nullptr);
    CharacterController* controller = gameObject->QueryComponent<CharacterController>();
    controller->SetStepOffset(stepOffset);
    // Half the height of 2 puts the feet at y = 0, and the skin width on top leaves the gap a
    // controller keeps from what it stands on. Height and radius are the component's defaults, so
    // changing those means changing this line.
    gameObject->GetTransformPtr()->SetPosition(Vector3f(x, 1.0f + controller->GetSkinWidth(), 0.0f));
    return controller;
}
} // namespace

TEST(PhysicsComponents, ControllersGroundWallsAndSteps)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    GameObject* ground = StaticBox("Ground", Vector3f(0, -0.5f, 0), Vector3f(40, 1, 40));
    // The wall spans x from -5.5 to -4.5. The step below spans x from 5 to 9 with its top at 0.2,
    // so walker and climbers meet them on opposite sides of the start.
    GameObject* wall = StaticBox("Wall", Vector3f(-5, 2, 0), Vector3f(1, 4, 4));
    GameObject* step = StaticBox("Step", Vector3f(7, 0.1f, 0), Vector3f(4, 0.2f, 4));

    CharacterController* walker = StandingController(0.0f, 0.3f);
    // The downward part of the move closes the gap to the ground. The whole flag value is
    // compared, so touching anything other than the ground fails as well.
    EXPECT_EQ(walker->Move(Vector3f(0, -0.1f, 0)), CharacterController::kCollidedBelow);
    EXPECT_TRUE(walker->IsGrounded());
    // Into the wall (its face at x = -4.5): stopped a skin width short, sides touched.
    const int32_t flags = walker->Move(Vector3f(-6, -0.1f, 0));
    // The move also presses down, so the ground's bit may be set beside the one for the sides.
    // Only the latter is tested.
    EXPECT_NE(flags & CharacterController::kCollidedSides, 0);
    // The face at -4.5 plus the radius of 0.5 gives -4.0. The move asked for 6 units at once,
    // which would end beyond the wall if only the end position were tested for overlap.
    EXPECT_NEAR(walker->GetGameObjectPtr()->GetTransformPtr()->GetPosition().x, -4.0f + walker->GetSkinWidth(), 0.02f);

    struct Case
    {
        float stepOffset;
        float risesBy;
    };
    for (const Case& c : {Case{0.3f, 0.2f}, Case{0.1f, 0.0f}})
    {
        // The climber's front starts at x = 4 and the step's edge is at 5. Ten moves of 0.2 would
        // carry its centre to 5.5, over the step. An offset of 0.3 clears the height of 0.2 and
        // lifts it by that much; 0.1 does not, and it stays at ground level.
        CharacterController* climber = StandingController(3.5f, c.stepOffset);
        const float before = climber->GetGameObjectPtr()->GetTransformPtr()->GetPosition().y;
        for (int i = 0; i < 10; ++i)
            climber->Move(Vector3f(0.2f, -0.05f, 0));
        const float after = climber->GetGameObjectPtr()->GetTransformPtr()->GetPosition().y;
        EXPECT_NEAR(after - before, c.risesBy, 0.02f) << c.stepOffset;
        DestroyObjectImmediate(climber->GetGameObjectPtr());
    }

    CapturedLog log;
    // Values out of range are limited and not dropped: -1 becomes 0 and 5 becomes the controller's
    // height, each with its message, and the earlier offset is not kept.
    walker->SetStepOffset(-1.0f);
    EXPECT_EQ(walker->GetStepOffset(), 0.0f);
    walker->SetStepOffset(5.0f);
    EXPECT_EQ(walker->GetStepOffset(), walker->GetHeight());
    walker->SetMinMoveDistance(-1.0f);
    EXPECT_EQ(walker->GetMinMoveDistance(), 0.0f);
    EXPECT_TRUE(log.Contains("Step offset can't be negative")) << log.Text();
    EXPECT_TRUE(log.Contains("Step offset can't be greater than the height of the character controller")) << log.Text();
    DestroyObjectImmediate(walker->GetGameObjectPtr());
    DestroyObjectImmediate(step);
    DestroyObjectImmediate(wall);
    DestroyObjectImmediate(ground);
}

TEST(PhysicsComponents, AHingedBodyHangsAtItsAnchorAndJointsRefuseTheirOwnBody)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    GameObject* bob = CreateGameObjectWithComponents("Bob", "Transform", "SphereCollider", "Rigidbody", "HingeJoint", nullptr);
    bob->GetTransformPtr()->SetPosition(Vector3f(0, 5, 0));
    Rigidbody* body = bob->QueryComponent<Rigidbody>();
    body->SetMass(2.0f);
    HingeJoint* hinge = bob->QueryComponent<HingeJoint>();
    // The anchor is in the body's own space, so the pivot is at (0, 6, 0), straight above the
    // ball. With no connected body the hinge holds it to the world, and hanging below the pivot it
    // is already at rest.
    hinge->SetAnchor(Vector3f(0, 1, 0));
    PhysicsManager& manager = GetPhysicsManager();
    for (int i = 0; i < 100; ++i)
        manager.Simulate(0.02f);
    EXPECT_NEAR(bob->GetTransformPtr()->GetPosition().y, 5.0f, 1e-3f);
    Vector3f force, torque;
    hinge->GetCurrentForces(force, torque);
    // At rest the joint carries the full weight, 2 * 9.81 = 19.62, and the force it reports points
    // up, against gravity.
    EXPECT_NEAR(force.y, 2.0f * 9.81f, 0.05f);
    EXPECT_NEAR(hinge->GetAngle(), 0.0f, 0.1f);

    CapturedLog log;
    hinge->SetConnectedBodyID(body->GetInstanceID());
    // An ID of 0 means no connected body: the refused call leaves the joint tied to the world as
    // before.
    EXPECT_EQ(hinge->GetConnectedBodyID(), 0);
    EXPECT_TRUE(log.Contains("A joint can't connect the body to itself.")) << log.Text();
    GameObject* sprung = CreateGameObjectWithComponents("Sprung", "Transform", "Rigidbody", "SpringJoint", nullptr);
    SpringJoint* spring = sprung->QueryComponent<SpringJoint>();
    spring->SetMinDistance(-1.0f);
    spring->SetTolerance(0.0f);
    EXPECT_EQ(spring->GetMinDistance(), 0.0f);
    // A tolerance of zero is raised to a tiny positive number, so it is never exactly zero, while
    // the minimum distance is limited to zero itself.
    EXPECT_EQ(spring->GetTolerance(), 1e-20f);
    DestroyObjectImmediate(sprung);
    DestroyObjectImmediate(bob);
}

TEST(PhysicsComponents, JointSettingsReachTheWorldBeforeTheNextStep)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsManager& manager = GetPhysicsManager();
    // A 1 kg ball 1 m beside its pivot: with nothing to hold it, it falls.
    const auto makeArm = [](const char* kind) {
        GameObject* arm = CreateGameObjectWithComponents("Arm", "Transform", "SphereCollider", "Rigidbody", kind, nullptr);
        arm->GetTransformPtr()->SetPosition(Vector3f(1, 5, 0));
        Joint* joint = arm->QueryComponent<Joint>();
        // Turning about z keeps the swing in the x-y plane, where gravity acts on it.
        joint->SetAxis(Vector3f(0, 0, 1));
        // Given in the ball's own space: one unit to its left puts the pivot at (0, 5, 0), level
        // with the ball, so gravity has its full lever at the start. The checks below measure from
        // that pivot.
        joint->SetAnchor(Vector3f(-1, 0, 0));
        return joint;
    };

    // A hinge's limits, set on the component, stop the swing at -30 degrees.
    HingeJoint* hinge = static_cast<HingeJoint*>(makeArm("HingeJoint"));
    // Limits that are set have no effect until their use is switched on, so both are needed for
    // the swing to stop.
    hinge->SetUseLimits(true);
    JointLimits limits;
    limits.min = -30.0f;
    limits.max = 30.0f;
    hinge->SetLimits(limits);
    for (int i = 0; i < 100; ++i)
        manager.Simulate(0.02f);
    // The ball starts at the positive x side and falls, which is a turn in the negative sense
    // about z. It therefore comes to rest on the lower limit, and the upper one plays no part.
    EXPECT_NEAR(hinge->GetAngle(), -30.0f, 1.0f);
    EXPECT_FALSE(hinge->IsBroken());
    // Over its break force it lets go: the ball falls and the joint pulls no more.
    hinge->SetBreakForce(1.0f);
    for (int i = 0; i < 50; ++i)
        manager.Simulate(0.02f);
    EXPECT_TRUE(hinge->IsBroken());
    EXPECT_LT(hinge->GetGameObjectPtr()->GetTransformPtr()->GetPosition().y, 3.0f);
    Vector3f force, torque;
    hinge->GetCurrentForces(force, torque);
    // Compared exactly: a broken joint reports no force at all, not a small remainder.
    EXPECT_EQ(force, Vector3f::zero);

    // A configurable joint with every motion locked holds the ball where it is; with
    // its turns free it swings down about the anchor, which stays put.
    for (int32_t angularMotion : {0, 2})
    {
        ConfigurableJoint* configurable = static_cast<ConfigurableJoint*>(makeArm("ConfigurableJoint"));
        configurable->xMotion = configurable->yMotion = configurable->zMotion = 0;
        configurable->angularXMotion = configurable->angularYMotion = configurable->angularZMotion = angularMotion;
        // The motions are written straight into the fields, so this call has to follow the last of
        // them to pass them on to the world's joint.
        configurable->ApplySettings();
        for (int i = 0; i < 25; ++i)
            manager.Simulate(0.02f);
        const Vector3f position = configurable->GetGameObjectPtr()->GetTransformPtr()->GetPosition();
        if (angularMotion == 0)
            EXPECT_LT(Magnitude(position - Vector3f(1, 5, 0)), 2e-3f);
        else
            EXPECT_LT(position.y, 4.5f);
        // Holds in both rounds. Locked or swinging, the ball stays 1 from the pivot at (0, 5, 0),
        // which shows that the anchor is kept even when the turns are free.
        EXPECT_NEAR(Magnitude(position - Vector3f(0, 5, 0)), 1.0f, 0.02f) << angularMotion;
        DestroyObjectImmediate(configurable->GetGameObjectPtr());
    }
    // A character joint twisting about z stops at its low twist limit of -20 degrees.
    CharacterJoint* character = static_cast<CharacterJoint*>(makeArm("CharacterJoint"));
    for (int i = 0; i < 100; ++i)
        manager.Simulate(0.02f);
    const Vector3f twisted = character->GetGameObjectPtr()->GetTransformPtr()->GetPosition();
    // The factor 0.0174533 turns degrees into radians. An arm of length 1 lowered by 20 degrees
    // ends at y = 5 - 0.342 = 4.658 and x = 0.940. The limit is the component's default, since
    // nothing here sets it.
    EXPECT_NEAR(twisted.y, 5.0f - std::sin(20.0f * 0.0174533f), 0.02f);
    EXPECT_NEAR(twisted.x, std::cos(20.0f * 0.0174533f), 0.02f);
    DestroyObjectImmediate(character->GetGameObjectPtr());
    DestroyObjectImmediate(hinge->GetGameObjectPtr());
}

TEST(PhysicsComponents, InterpolatedBodiesShowTheirPoseBetweenStepsAndKeepTheirOwn)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsManager& manager = GetPhysicsManager();
    // Bodies gliding at 1 m/s along x, no gravity; half a step after the last one.
    struct Case
    {
        int32_t mode;
        float expectedX; // after steps at x 0.02 and 0.04
    } cases[] = {{0, 0.04f}, {1, 0.03f}, {2, 0.05f}};
    for (const Case& c : cases)
    {
        GameObject* glider = CreateGameObjectWithComponents("Glider", "Transform", "SphereCollider", "Rigidbody", nullptr);
        Rigidbody* body = glider->QueryComponent<Rigidbody>();
        // Gravity and drag are both off so that the position is simply speed times time: 0.02,
        // 0.04 and 0.06 after the three steps.
        body->SetUseGravity(false);
        body->SetDrag(0.0f);
        body->SetInterpolation(c.mode);
        body->SetVelocity(Vector3f(1, 0, 0));
        manager.Simulate(0.02f);
        manager.Simulate(0.02f);
        // 0.01 is half of a step. Mode 0 shows the last pose, 0.04; mode 1 lies halfway between
        // the last two, 0.02 + 0.01 = 0.03; mode 2 goes on from the last at the body's speed, 0.04
        // + 0.01 = 0.05.
        manager.InterpolateBodies(0.01f);
        EXPECT_NEAR(glider->GetTransformPtr()->GetPosition().x, c.expectedX, 1e-4f) << c.mode;
        // The shown pose is not taken for a move: the next step goes on from the body's.
        manager.Simulate(0.02f);
        // The same for each mode. Had the shown pose been written back to the body, mode 1 would
        // arrive at 0.03 + 0.02 = 0.05 and mode 2 at 0.07.
        EXPECT_NEAR(glider->GetTransformPtr()->GetPosition().x, 0.06f, 1e-4f) << c.mode;
        DestroyObjectImmediate(glider);
    }
}

// A collider's contact offset is its shape's: while it has one, a script's value reaches
// the world (contacts are made that far out and the value outlives a rebuild of the
// shape); without a shape the setter does nothing at all, not even its refusal.
TEST(PhysicsComponents, AContactOffsetReachesTheShapeAndNothingHappensWithoutOne)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsManager& manager = GetPhysicsManager();
    World& world = manager.GetWorld();
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider", nullptr);
    ground->GetTransformPtr()->SetPosition(Vector3f(0, -0.5f, 0));
    ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
    // A ball held 0.1 above the ground: outside the default offset of 0.01.
    GameObject* ball = CreateGameObjectWithComponents("Ball", "Transform", "SphereCollider", "Rigidbody", nullptr);
    ball->GetTransformPtr()->SetPosition(Vector3f(0, 0.6f, 0));
    // Without gravity the ball stays at its height over the steps, so the gap of 0.6 - 0.5 = 0.1
    // is the same each time the pairs are counted and only the offset changes the result.
    ball->QueryComponent<Rigidbody>()->SetUseGravity(false);
    Collider& collider = *ball->QueryComponent<Collider>();
    ASSERT_NE(collider.GetShape(), kInvalidId);
    // Takes one step and counts the contact pairs of the shared world after it, so other colliders
    // left near each other would be counted as well.
    const auto pairsAfterAStep = [&] {
        manager.SetAutoSimulation(true);
        manager.FixedUpdate(0.02f);
        return world.GetContactPairs().size();
    };
    EXPECT_EQ(pairsAfterAStep(), 0u);
    EXPECT_FLOAT_EQ(world.GetShapeContactOffset(collider.GetShape()), manager.GetDefaultContactOffset());

    collider.SetContactOffset(0.2f);
    EXPECT_FLOAT_EQ(collider.GetContactOffset(), 0.2f);
    EXPECT_FLOAT_EQ(world.GetShapeContactOffset(collider.GetShape()), 0.2f);
    // The gap of 0.1 has not changed, but it is now within the offset of 0.2, so ball and ground
    // form a pair without touching.
    EXPECT_EQ(pairsAfterAStep(), 1u) << "the ball's contacts reach 0.2 out";
    collider.SetIsTrigger(false); // rebuilds the shape
    // The shape is asked for again and not remembered from before, since a rebuild may give the
    // collider a different one.
    EXPECT_FLOAT_EQ(world.GetShapeContactOffset(collider.GetShape()), 0.2f);
    {
        CapturedLog log;
        collider.SetContactOffset(0.0f);
        EXPECT_EQ(log.Count("Contact offset must be greater than zero"), 1u) << log.Text();
        // Zero is refused and the value stored before it stays, unlike the joint and controller
        // settings above, which are limited to the nearest allowed value.
        EXPECT_FLOAT_EQ(collider.GetContactOffset(), 0.2f);
    }

    // Disabled, the collider has no shape: neither a value nor a refusal.
    collider.SetEnabled(false);
    ASSERT_EQ(collider.GetShape(), kInvalidId);
    {
        CapturedLog log;
        // First a value that would be accepted and then one that would be refused. Without a shape
        // both end in the same way, with 0.2 still stored and nothing logged.
        collider.SetContactOffset(0.5f);
        collider.SetContactOffset(-1.0f);
        EXPECT_FALSE(log.Contains("Contact offset must be greater than zero")) << log.Text();
        EXPECT_FLOAT_EQ(collider.GetContactOffset(), 0.2f);
    }
    collider.SetEnabled(true);
    ASSERT_NE(collider.GetShape(), kInvalidId);
    EXPECT_FLOAT_EQ(world.GetShapeContactOffset(collider.GetShape()), 0.2f) << "a new shape keeps the collider's offset";
    DestroyObjectImmediate(ball);
    DestroyObjectImmediate(ground);
}

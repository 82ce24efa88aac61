// The module's colliders as nav-mesh build geometry: each kind's world placement and
// size, the colliders of a hierarchy, and the overlap query over the whole scene.
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsCooking.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/tests/PhysicsTestSupport.h"
#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace physics;

namespace
{
// Makes an object with one collider, optionally under a parent. The position is set after the
// parenting, so the change of parent cannot shift it. The caller destroys the object, or the top
// of its hierarchy.
GameObject* ColliderObject(const char* name, const char* collider, const Vector3f& position, GameObject* parent = nullptr)
{
    // The component names are a variable argument list, which the null pointer ends.
    GameObject* gameObject = CreateGameObjectWithComponents(name, "Transform", collider, nullptr);
    if (parent != nullptr)
        gameObject->GetTransformPtr()->SetParent(parent->GetTransformPtr(), Transform::kWorldPositionStays);
    gameObject->GetTransformPtr()->SetPosition(position);
    return gameObject;
}

// Keeps the reported colliders in the order in which they arrive, without owning them. The list
// grows over several queries, so a test that reuses the collector clears it in between.
class ListCollector final : public OverlapColliderCallback
{
public:
    void AddCollider(Component* collider) override { found.push_back(collider); }
    std::vector<Component*> found;
};

// Compares axis by axis with a tolerance of 1e-5, so a failure names the axis and the test carries
// on.
void ExpectNear(const Vector3f& a, const Vector3f& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}
} // namespace

TEST(PhysicsSceneGeometry, EachColliderKindIsPlacedAndSizedInTheWorld)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsModuleInterface& module = GetPhysicsModuleImplementation();
    Mesh* mesh = MakeQuadMesh(true);

    GameObject* box = ColliderObject("box", "BoxCollider", Vector3f(1, 0, 0));
    // The scale of 2 along x acts on both the centre offset and the size: the centre lands at 1 +
    // 1 * 2 = 3 and the width becomes 2 * 2 = 4, while y and z keep their values.
    box->GetTransformPtr()->SetLocalScale(Vector3f(2, 1, 1));
    box->QueryComponent<BoxCollider>()->SetCenter(Vector3f(1, 1, 0));
    box->QueryComponent<BoxCollider>()->SetSize(Vector3f(2, 1, 2));
    GameObject* sphere = ColliderObject("sphere", "SphereCollider", Vector3f(0, 5, 0));
    // A sphere cannot be stretched, so the largest of the three scales counts for each axis: 3,
    // giving (3, 3, 3) in the table below.
    sphere->GetTransformPtr()->SetLocalScale(Vector3f(1, 3, 2));
    GameObject* capsule = ColliderObject("capsule", "CapsuleCollider", Vector3f(0, 0, 5));
    // Direction 0 lays the capsule along x. Its size is still reported as (1, 4, 1), with the
    // height on y, and the rotation checked at the end turns that onto x.
    capsule->QueryComponent<CapsuleCollider>()->SetDirection(0);
    capsule->QueryComponent<CapsuleCollider>()->SetHeight(4);
    GameObject* meshed = ColliderObject("mesh", "MeshCollider", Vector3f(3, 0, 0));
    // For a mesh the reported size is the transform's scale, not the extent of its vertices, since
    // the mesh itself is passed along with it.
    meshed->GetTransformPtr()->SetLocalScale(Vector3f(2, 3, 4));
    meshed->QueryComponent<MeshCollider>()->SetSharedMeshID(mesh->GetInstanceID());
    // A mesh collider without a mesh has no geometry, so the call must return false for it, as it
    // does for a transform and for null.
    GameObject* meshless = ColliderObject("no mesh", "MeshCollider", Vector3f(0, 0, 0));

    const struct
    {
        Component* collider;
        bool described;
        int32_t kind;
        Vector3f position, size;
    } cases[] = {
        {box->QueryComponent<Collider>(), true, ColliderBuildGeometry::kBox, Vector3f(3, 1, 0), Vector3f(4, 1, 2)},
        {sphere->QueryComponent<Collider>(), true, ColliderBuildGeometry::kSphere, Vector3f(0, 5, 0), Vector3f(3, 3, 3)},
        {capsule->QueryComponent<Collider>(), true, ColliderBuildGeometry::kCapsule, Vector3f(0, 0, 5), Vector3f(1, 4, 1)},
        {meshed->QueryComponent<Collider>(), true, ColliderBuildGeometry::kMesh, Vector3f(3, 0, 0), Vector3f(2, 3, 4)},
        {meshless->QueryComponent<Collider>(), false, 0, Vector3f(), Vector3f()},
        {box->GetTransformPtr(), false, 0, Vector3f(), Vector3f()}, // not a collider
        {nullptr, false, 0, Vector3f(), Vector3f()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.collider != nullptr ? c.collider->GetName() : "null");
        ColliderBuildGeometry geometry;
        // A fatal check, because the fields of the geometry are compared just for components that
        // were described.
        ASSERT_EQ(module.GetColliderBuildGeometry(c.collider, geometry), c.described);
        if (!c.described)
            continue;
        EXPECT_EQ(geometry.collider, c.collider);
        EXPECT_EQ(geometry.kind, c.kind);
        ExpectNear(geometry.position, c.position);
        ExpectNear(geometry.size, c.size);
        // The mesh pointer must be null for the other kinds, so that a reader cannot mistake a
        // leftover pointer for a mesh.
        EXPECT_EQ(geometry.mesh, c.kind == ColliderBuildGeometry::kMesh ? mesh : nullptr);
    }
    // The capsule along x: the source's y axis is turned onto it.
    ColliderBuildGeometry geometry;
    ASSERT_TRUE(module.GetColliderBuildGeometry(capsule->QueryComponent<Collider>(), geometry));
    const Vector3f axis = RotateVectorByQuat(geometry.rotation, Vector3f(0, 1, 0));
    // A capsule looks the same from both ends, so a turn onto -x is as good as one onto +x, and
    // the sign is dropped.
    EXPECT_NEAR(std::fabs(axis.x), 1.0f, 1e-5f);

    // The objects go first and the mesh last, since the mesh collider still refers to it.
    for (GameObject* gameObject : {box, sphere, capsule, meshed, meshless})
        DestroyObjectImmediate(gameObject);
    DestroyObjectImmediate(mesh);
}

TEST(PhysicsSceneGeometry, BoxAndMeshCollidersMadeBesideAMeshFilterFitItsMesh)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    Mesh* mesh = MakeQuadMesh(true);
    GameObject* fitted = CreateGameObjectWithComponents("fitted", "Transform", "MeshFilter", nullptr);
    // The filter needs its mesh before the colliders are added, as the fitting takes place when a
    // collider is made beside it.
    fitted->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
    BoxCollider* box = static_cast<BoxCollider*>(AddComponentByName(*fitted, "BoxCollider"));
    MeshCollider* meshCollider = static_cast<MeshCollider*>(AddComponentByName(*fitted, "MeshCollider"));
    ASSERT_NE(nullptr, box);
    ASSERT_NE(nullptr, meshCollider);
    // The quad is flat, so the fitted box keeps a height of 0 and is not padded to some minimum.
    ExpectNear(box->GetSize(), Vector3f(2, 0, 2));
    ExpectNear(box->GetCenter(), Vector3f(0, 0, 0));
    EXPECT_EQ(meshCollider->GetSharedMeshID(), mesh->GetInstanceID());

    // Without a mesh filter the colliders keep their defaults.
    GameObject* bare = CreateGameObjectWithComponents("bare", "Transform", "BoxCollider", "MeshCollider", nullptr);
    ExpectNear(bare->QueryComponent<BoxCollider>()->GetSize(), Vector3f(1, 1, 1));
    // An id of 0 stands for no mesh.
    EXPECT_EQ(bare->QueryComponent<MeshCollider>()->GetSharedMeshID(), 0);

    for (GameObject* gameObject : {fitted, bare})
        DestroyObjectImmediate(gameObject);
    DestroyObjectImmediate(mesh);
}

TEST(PhysicsSceneGeometry, HierarchiesListEnabledCollidersOfActiveObjectsAndOverlapsReachTheWholeScene)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsModuleInterface& module = GetPhysicsModuleImplementation();
    GameObject* root = ColliderObject("root", "BoxCollider", Vector3f(1000, 0, 0));
    GameObject* disabled = ColliderObject("disabled", "SphereCollider", Vector3f(0, 0, 0), root);
    // Just the collider is disabled; its object stays active, so the search must leave this
    // collider out and still go on to the grandchild.
    disabled->QueryComponent<Collider>()->SetEnabled(false);
    GameObject* grandchild = ColliderObject("grandchild", "CapsuleCollider", Vector3f(-5e5f, 0, 0), disabled);
    GameObject* inactive = ColliderObject("inactive", "BoxCollider", Vector3f(0, 0, 0), root);
    // The pointer is not kept, because this object goes with the root at the end.
    ColliderObject("below inactive", "BoxCollider", Vector3f(0, 0, 0), inactive);
    // Switching off the parent also takes out the object below it, whose own collider is enabled.
    inactive->SetActive(false);
    GameObject* layered = ColliderObject("layer 4", "BoxCollider", Vector3f(0, 0, 3e6f));
    // The layer reaches the world with a new shape.
    layered->SetLayer(4);
    // Switching the collider off and on makes it a new shape, which is made with the layer set
    // above.
    layered->QueryComponent<Collider>()->SetEnabled(false);
    layered->QueryComponent<Collider>()->SetEnabled(true);

    dynamic_array<Component*> listed(kMemTempAlloc);
    module.GetCollidersInHierarchy(*root, false, false, listed);
    const std::vector<Component*> expected = {root->QueryComponent<Collider>(), grandchild->QueryComponent<Collider>()};
    // The two lists are compared unsorted, so parents before children is part of what is required.
    EXPECT_EQ(std::vector<Component*>(listed.begin(), listed.end()), expected);
    listed.clear();
    module.GetCollidersInHierarchy(*root, true, true, listed);
    // With both flags set, disabled colliders and inactive objects count too: root, disabled,
    // grandchild, inactive and the one below it make five.
    EXPECT_EQ(listed.size(), 5u);

    // Far-flung colliders all lie inside the 1e10 box; the layer mask still filters.
    GetPhysicsManager().SyncTransforms();
    ListCollector collector;
    // The mask has every bit but that of layer 4. As the box covers the whole scene, a collider
    // left behind by another test would turn up here and fail the comparison.
    module.OverlapBox(Vector3f(0, 0, 0), Vector3f(1e10f, 1e10f, 1e10f), Quaternionf(0, 0, 0, 1), ~(1 << 4), 0, collector);
    std::vector<Component*> found = collector.found;
    std::vector<Component*> sortedExpected = expected;
    // The order in which an overlap reports its hits is not part of the check, so both lists are
    // sorted by address before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(found, sortedExpected);
    collector.found.clear();
    // The mask -1 has all bits set. The same collider that the last query filtered out is found
    // now, which shows that the mask and not its distance had kept it out.
    module.OverlapBox(Vector3f(0, 0, 3e6f), Vector3f(1, 1, 1), Quaternionf(0, 0, 0, 1), -1, 0, collector);
    EXPECT_EQ(collector.found, std::vector<Component*>{layered->QueryComponent<Collider>()});

    DestroyObjectImmediate(root);
    DestroyObjectImmediate(layered);
}

TEST(PhysicsSceneGeometry, CookedDataFromAFileIsRefusedAndTheMeshCooksItsOwn)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    InstallPhysicsModuleForTests();
    Mesh* mesh = MakeQuadMesh(false);
    const uint8_t baked[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The same made-up bytes are offered twice, once for each kind of cooked data. Both pointers
    // must stay null afterwards.
    mesh->GetCollisionData().AdoptBakedData(baked, sizeof(baked), baked, sizeof(baked));
    EXPECT_EQ(mesh->GetCollisionData().convexMesh, nullptr);
    EXPECT_EQ(mesh->GetCollisionData().triangleMesh, nullptr);
    // Refused data must not leave the mesh without collision: asking for the triangle mesh cooks
    // one from the mesh's own vertices.
    EXPECT_NE(mesh->GetCookedTriangleMesh(), nullptr);
    DestroyObjectImmediate(mesh);
}

namespace
{
// A unit cube as a render mesh stores it: four vertices of its own per face, so
// each corner position appears three times.
Mesh* MakeFacetedCubeMesh()
{
    // The corners go round the face in order, so 0-1-2 and 0-2-3 are its two halves.
    static const float kCorners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    std::vector<Vector3f> positions;
    std::vector<uint32_t> triangles;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float side : {-0.5f, 0.5f})
        {
            // The index of the face's first vertex: 0 for the first face, 4 for the second and so
            // on, since faces share no vertices.
            const uint32_t first = uint32_t(positions.size());
            for (const float* corner : kCorners)
            {
                float p[3];
                p[axis] = side;
                // The two other axes are taken in cyclic order, so for axis 1 they are z and x.
                // This keeps the turning sense of the corners the same about each axis, and the
                // winding has to differ only by side.
                p[(axis + 1) % 3] = corner[0];
                p[(axis + 2) % 3] = corner[1];
                positions.push_back(Vector3f(p[0], p[1], p[2]));
            }
            // Wound outwards on both sides of the axis.
            const uint32_t outwards[] = {0, 1, 2, 0, 2, 3};
            const uint32_t inwards[] = {0, 2, 1, 0, 3, 2};
            // On the negative side the same corners are seen from behind, so the second and third
            // index of each triangle are swapped. Both arrays have six entries, which the choice
            // between them in one expression needs.
            for (uint32_t index : side > 0 ? outwards : inwards)
                triangles.push_back(first + index);
        }
    }
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Vertices are set before the triangles that index them. The caller owns the mesh and destroys
    // it.
    mesh->SetVertices(positions.data(), uint32_t(positions.size()));
    mesh->SetTriangles(triangles.data(), uint32_t(triangles.size()), 0, kPrimitiveTriangles, 0, 0);
    return mesh;
}
} // namespace

TEST(PhysicsSceneGeometry, CookingWeldsTheMeshsCornersIntoSharedVertices)
{
    // The 24 vertices of a faceted cube become its 8 corners in the cooked
    // triangles, every index pointing into them; the convex hull is the same cube.
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    Mesh* mesh = MakeFacetedCubeMesh();
    // Three axes, two sides and four corners make 24. Checking this first shows that the welding
    // below is done by the cooking and not already by the mesh.
    ASSERT_EQ(24u, mesh->GetVertexCount());
    CookedTriangles* triangles = CookTriangles(*mesh);
    ASSERT_NE(nullptr, triangles);
    EXPECT_EQ(8u, triangles->mesh->vertices.size());
    // Six faces of two triangles with three indices each make 36, so welding merges vertices
    // without losing a triangle.
    EXPECT_EQ(36u, triangles->mesh->indices.size());
    // The old indices ran up to 23; one that had not been renumbered would point past the eight
    // vertices that are left.
    for (uint32_t index : triangles->mesh->indices)
        EXPECT_LT(index, triangles->mesh->vertices.size());
    // Cooked data is released with its own call, separately from the mesh it was made from.
    ReleaseCooked(triangles);
    CookedConvex* convex = CookConvex(*mesh);
    ASSERT_NE(nullptr, convex);
    EXPECT_EQ(8u, convex->convex->points.size());
    ReleaseCooked(convex);
    DestroyObjectImmediate(mesh);
}

TEST(PhysicsSceneGeometry, TheModulesGravityIsTheManagers)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsModuleInterface& module = GetPhysicsModuleImplementation();
    PhysicsManager& manager = GetPhysicsManager();
    // The manager is shared by the tests, so its gravity is kept and put back at the end.
    const Vector3f previous = manager.GetGravity();
    manager.SetGravity(Vector3f(1.0f, -2.0f, 3.0f));
    EXPECT_EQ(Vector3f(1.0f, -2.0f, 3.0f), module.GetGravity());
    manager.SetGravity(previous);
    EXPECT_EQ(previous, module.GetGravity());
}

TEST(PhysicsSceneGeometry, TheRigidBodyMotionIsThatOfTheNearestBodyUpTheHierarchy)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsModuleInterface& module = GetPhysicsModuleImplementation();
    GameObject* parent = CreateGameObjectWithComponents("body", "Transform", "Rigidbody", nullptr);
    parent->GetTransformPtr()->SetPosition(Vector3f(2, 0, 0));
    Rigidbody& body = *parent->QueryComponent<Rigidbody>();
    body.SetVelocity(Vector3f(0, 3, 0));
    GameObject* child = ColliderObject("child", "BoxCollider", Vector3f(2, 1, 0), parent);
    GameObject* alone = ColliderObject("alone", "BoxCollider", Vector3f(0, 0, 0));

    // Starts as true so that the false expected below has to be written by the call.
    bool kinematic = true;
    Vector3f velocity, position;
    // The child has no body of its own, so the search goes up to the parent. The position that
    // comes back is the body's, (2, 0, 0), not the child's (2, 1, 0).
    ASSERT_TRUE(module.GetRigidbodyMotion(*child, kinematic, velocity, position));
    EXPECT_FALSE(kinematic);
    ExpectNear(Vector3f(0, 3, 0), velocity);
    ExpectNear(Vector3f(2, 0, 0), position);
    body.SetIsKinematic(true);
    // Asked of the body's own object, the search begins there and not at its parent.
    ASSERT_TRUE(module.GetRigidbodyMotion(*parent, kinematic, velocity, position));
    EXPECT_TRUE(kinematic);
    // With no body on the object or above it the call reports false.
    EXPECT_FALSE(module.GetRigidbodyMotion(*alone, kinematic, velocity, position));

    DestroyObjectImmediate(alone);
    // The child goes with its parent.
    DestroyObjectImmediate(parent);
}

// The state legacy networking carries of a body: read and applied through the module;
// any other component has none.
TEST(PhysicsSceneGeometry, ARigidBodysNetworkStateIsReadAndApplied)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsModuleInterface& module = GetPhysicsModuleImplementation();
    GameObject* object = CreateGameObjectWithComponents("body", "Transform", "Rigidbody", nullptr);
    Rigidbody& body = *object->QueryComponent<Rigidbody>();
    // A quarter turn about y: the sine and cosine of half the angle, 45 degrees, are both 0.7071.
    const Quaternionf turned(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    ASSERT_TRUE(module.SetRigidbodyNetworkState(body, Vector3f(1, 2, 3), turned, Vector3f(0, -4, 0), Vector3f(0, 0, 5)));
    Vector3f position, velocity, angularVelocity;
    Quaternionf rotation;
    // Read back without a physics step in between, so the state must be visible at once and not
    // yet moved on by the velocities.
    ASSERT_TRUE(module.GetRigidbodyNetworkState(body, position, rotation, velocity, angularVelocity));
    ExpectNear(Vector3f(1, 2, 3), position);
    ExpectNear(Vector3f(0, -4, 0), velocity);
    ExpectNear(Vector3f(0, 0, 5), angularVelocity);
    EXPECT_NEAR(turned.y, rotation.y, 1e-5f);
    EXPECT_NEAR(turned.w, rotation.w, 1e-5f);
    Transform& transform = *object->GetTransformPtr();
    // A transform is a component but not a rigid body, so both directions must refuse it.
    EXPECT_FALSE(module.GetRigidbodyNetworkState(transform, position, rotation, velocity, angularVelocity));
    EXPECT_FALSE(module.SetRigidbodyNetworkState(transform, position, rotation, velocity, angularVelocity));
    DestroyObjectImmediate(object);
}

// The velocity audio sources move with: only a body on the GameObject itself counts.
TEST(PhysicsSceneGeometry, TheRigidBodyVelocityIsThatOfTheObjectsOwnBody)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicsModuleInterface& module = GetPhysicsModuleImplementation();
    GameObject* parent = CreateGameObjectWithComponents("body", "Transform", "Rigidbody", nullptr);
    parent->QueryComponent<Rigidbody>()->SetVelocity(Vector3f(0, 3, 0));
    GameObject* child = ColliderObject("child", "BoxCollider", Vector3f(2, 1, 0), parent);

    // Filled with 9s so that a value written by the call can be told from one left alone.
    Vector3f velocity(9, 9, 9);
    ASSERT_TRUE(module.GetRigidbodyVelocity(*parent, velocity));
    ExpectNear(Vector3f(0, 3, 0), velocity);
    velocity = Vector3f(9, 9, 9);
    // The parent has a moving body, yet the child reports none: unlike GetRigidbodyMotion, this
    // call does not climb the hierarchy. It must also leave the caller's value as it was, which
    // the next line checks.
    EXPECT_FALSE(module.GetRigidbodyVelocity(*child, velocity));
    ExpectNear(Vector3f(9, 9, 9), velocity);

    DestroyObjectImmediate(parent);
}

// The world's shapes keep a copy of their material: a material changed after its
// colliders joined the world reaches their shapes at once, and script combine modes
// land on the world's modes of the same name.
TEST(PhysicsSceneGeometry, AChangedMaterialReachesTheShapesOfItsColliders)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    GameObject* sphere = ColliderObject("sphere", "SphereCollider", Vector3f(0, 0, 0));
    GameObject* other = ColliderObject("other", "BoxCollider", Vector3f(5, 0, 0));
    Collider& collider = *sphere->QueryComponent<Collider>();
    PhysicMaterial* material = CreatePhysicMaterial("rubber");
    ASSERT_NE(material, nullptr);
    collider.SetMaterialID(material->GetInstanceID());
    const World& world = GetPhysicsManager().GetWorld();
    // Looks the shape up afresh on each call and returns a copy of its material, so no pointer
    // into the world is held while the material changes.
    auto shapeMaterial = [&](const Collider& c) { return world.GetShape(c.GetShape())->desc.material; };
    // Must come before the first use of shapeMaterial, which reads through the shape without
    // testing it.
    ASSERT_NE(world.GetShape(collider.GetShape()), nullptr);

    // The material is already in use here, so a new value must be passed on to the shape and not
    // merely wait for the next shape to be made.
    material->SetBounciness(0.75f);
    material->SetDynamicFriction(0.25f);
    material->SetStaticFriction(0.5f);
    EXPECT_FLOAT_EQ(shapeMaterial(collider).bounciness, 0.75f);
    EXPECT_FLOAT_EQ(shapeMaterial(collider).dynamicFriction, 0.25f);
    EXPECT_FLOAT_EQ(shapeMaterial(collider).staticFriction, 0.5f);
    // A collider on the default material is left alone.
    EXPECT_FLOAT_EQ(shapeMaterial(*other->QueryComponent<Collider>()).bounciness, 0.0f);

    // Scripts use the numbers 0 to 3, which are mapped to the world's modes by meaning. The last
    // row, 7, is outside that range: it falls back to the average and also reads back as 0, so the
    // odd number is not stored.
    const struct
    {
        int32_t script;
        Combine world;
        int32_t readBack;
    } modes[] = {{0, Combine::kAverage, 0}, {1, Combine::kMultiply, 1}, {2, Combine::kMinimum, 2}, {3, Combine::kMaximum, 3},
        {7, Combine::kAverage, 0}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.script);
        material->SetFrictionCombine(mode.script);
        material->SetBounceCombine(mode.script);
        EXPECT_EQ(shapeMaterial(collider).frictionCombine, mode.world);
        EXPECT_EQ(shapeMaterial(collider).bounceCombine, mode.world);
        EXPECT_EQ(material->GetFrictionCombine(), mode.readBack);
        EXPECT_EQ(material->GetBounceCombine(), mode.readBack);
    }

    // Out of range: negative frictions become 0, bounciness is held to 0..1.
    material->SetDynamicFriction(-1.0f);
    // The value 3 is brought down to 1, both in the material and in the copy held by the shape,
    // where it is read.
    material->SetBounciness(3.0f);
    EXPECT_FLOAT_EQ(shapeMaterial(collider).dynamicFriction, 0.0f);
    EXPECT_FLOAT_EQ(shapeMaterial(collider).bounciness, 1.0f);

    DestroyObjectImmediate(sphere);
    DestroyObjectImmediate(other);
    // The material goes last, after the collider that uses it.
    DestroyObjectImmediate(material);
}

// Every collider kind stores its GameObject, its physic material and its trigger flag,
// then its enabled flag; a stored material and trigger flag come back.
TEST(PhysicsSceneGeometry, CollidersStoreTheirMaterialAndTriggerFlagBeforeTheEnabledFlag)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    PhysicMaterial* material = CreatePhysicMaterial("ice");
    ASSERT_NE(material, nullptr);
    for (const char* kind : {"BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider"})
    {
        SCOPED_TRACE(kind);
        GameObject* source = ColliderObject("source", kind, Vector3f(0, -50, 0));
        GameObject* target = ColliderObject("target", kind, Vector3f(0, -60, 0));
        Collider& written = *source->QueryComponent<Collider>();
        Collider& read = *target->QueryComponent<Collider>();
        written.SetMaterialID(material->GetInstanceID());
        written.SetIsTrigger(true);
        const TypeTree tree = GenerateTree(written, kind);
        std::vector<std::string> names;
        // Walks the direct children of the root and leaves out what lies inside them, so a
        // reference counts as one field.
        for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
            names.push_back(std::string(child.GetName()) + ":" + child.GetTypeName());
        EXPECT_EQ((std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Material:PPtr<PhysicMaterial>", "m_IsTrigger:bool", "m_Enabled:UInt8"}),
            names);
        std::vector<uint8_t> bytes = WriteDirect(written);
        // Each reference takes 12 bytes and each flag one, 12 + 12 + 1 + 1 = 26, which is padded
        // to a multiple of four.
        EXPECT_EQ(28u, bytes.size()) << "two references, two flags, aligned";
        // The target keeps its own GameObject: the stored reference is replaced by its own.
        std::memcpy(bytes.data(), std::vector<uint8_t>(WriteDirect(read)).data(), 12);
        // The count read must equal the count written; a smaller one would mean that reading and
        // writing disagree about the layout.
        EXPECT_EQ(bytes.size(), ReadDirect(read, bytes));
        EXPECT_EQ(material->GetInstanceID(), read.GetMaterialID());
        EXPECT_TRUE(read.GetIsTrigger());
        DestroyObjectImmediate(source);
        DestroyObjectImmediate(target);
    }
    DestroyObjectImmediate(material);
}

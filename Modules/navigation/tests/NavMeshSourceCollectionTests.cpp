// Collecting build sources from the scene: colliders through the physics module's
// queries, mesh renderers from the registry or a root's subtree, and the layer, bounds
// and markup rules over both.
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"

#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{
// A physics module that answers from a list: each entry's "collider" is a component
// of a scene GameObject, with the geometry the test gives it.
class ListedPhysicsModule final : public PhysicsModuleInterface
{
public:
    struct Entry
    {
        Component* collider;
        ColliderBuildGeometry geometry;
        // When false, the collider is still reported by both listing queries, but asking for its
        // geometry fails.
        bool describable;
    };
    std::vector<Entry> entries;
    // Counts calls across the module's lifetime, so tests set it back to 0 before the call they
    // want to measure.
    int overlapQueries = 0;
    Vector3f queriedCentre, queriedExtents;
    Quaternionf queriedRotation;
    // The option starts at -1 so that a recorded 0 must have come from a query.
    int32_t queriedMask = 0, queriedOption = -1;
    std::vector<GameObject*> hierarchyRoots;

    ManagedObjectPtr ConvertCollisionToManaged(void*) override { return nullptr; }
    // Records the arguments, then reports every entry whatever the box or the mask. Any entry
    // absent from the results was therefore dropped by the code under test and not by this query.
    void OverlapBox(const Vector3f& centre, const Vector3f& halfExtents, const Quaternionf& rotation, int32_t layerMask, int32_t queryOption,
        OverlapColliderCallback& collector) override
    {
        ++overlapQueries;
        queriedCentre = centre, queriedExtents = halfExtents, queriedRotation = rotation;
        queriedMask = layerMask, queriedOption = queryOption;
        for (const Entry& entry : entries)
            collector.AddCollider(entry.collider);
    }
    // The first entry with this collider answers, so a component should be listed once. The
    // geometry is written even when the entry is not describable, and its collider is always set
    // to the one asked for, so tests need not fill that in.
    bool GetColliderBuildGeometry(Component* collider, ColliderBuildGeometry& geometry) override
    {
        for (const Entry& entry : entries)
            if (entry.collider == collider)
            {
                geometry = entry.geometry;
                geometry.collider = collider;
                return entry.describable;
            }
        return false;
    }
    // Lists only the entries on the given GameObject itself, not those on its children, and
    // appends to the output. The two expectations hold the caller to asking for active objects and
    // enabled colliders only.
    void GetCollidersInHierarchy(GameObject& gameObject, bool includeInactive, bool includeDisabled, dynamic_array<Component*>& out) override
    {
        EXPECT_FALSE(includeInactive);
        EXPECT_FALSE(includeDisabled);
        hierarchyRoots.push_back(&gameObject);
        for (const Entry& entry : entries)
            if (entry.collider->GetGameObjectPtr() == &gameObject)
                out.push_back(entry.collider);
    }
};

// Installs a module for the length of a test and puts the previous one back. Declare the module
// before the scope: locals are destroyed in reverse order, so the module then outlives its
// installation.
class PhysicsModuleScope
{
public:
    // The initialiser reads the current module before the body replaces it; the other way round
    // the scope would restore its own module.
    explicit PhysicsModuleScope(PhysicsModuleInterface* module) : m_Old(GetPhysicsModule()) { SetPhysicsModule(module); }
    ~PhysicsModuleScope() { SetPhysicsModule(m_Old); }

private:
    PhysicsModuleInterface* m_Old;
};

GameObject* MakeObject(const char* name, const Vector3f& position, uint32_t layer = 0, GameObject* parent = nullptr)
{
    // The null pointer ends the variable list of component names.
    GameObject* gameObject = CreateGameObjectWithComponents(name, "Transform", nullptr);
    gameObject->SetLayer(layer);
    if (parent != nullptr)
        gameObject->GetTransformPtr()->SetParent(parent->GetTransformPtr(), Transform::kWorldPositionStays);
    // Set after parenting, so that the given position is a world position whatever the parent's
    // own transform.
    gameObject->GetTransformPtr()->SetPosition(position);
    return gameObject;
}

// Makes a flat square from -1 to 1 in x and z at y = 0, as two triangles that share the diagonal
// from corner 0 to corner 2. Both are wound so that the cross product of their edges points along
// +y. The caller owns the mesh and destroys it at the end of the test.
Mesh* MakeQuad()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const Vector3f corners[4] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}};
    mesh->SetVertices(corners, 4);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    EXPECT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    mesh->RecalculateBounds();
    return mesh;
}

// A terrain module that lists given components as its active terrains, each with its
// data object, a 10-unit box above its position and that position.
class ListedTerrains final : public TerrainManagerModuleInterface
{
public:
    struct Entry
    {
        Component* terrain;
        Object* data;
    };
    std::vector<Entry> entries;

    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    // Replaces what the output held, in list order; the terrain test relies on that order when it
    // compares without sorting.
    void GetActiveTerrainIDs(dynamic_array<int32_t>& out) const override
    {
        out.clear();
        for (const Entry& entry : entries)
            out.push_back(entry.terrain->GetInstanceID());
    }
    // Matches by pointer identity and gives null for a terrain that is not listed.
    Object* GetTerrainData(Object* terrain) const override
    {
        for (const Entry& entry : entries)
            if (entry.terrain == terrain)
                return entry.data;
        return nullptr;
    }
    // Centre and half extents: a terrain at (20, 0, 0) gets a box from 20 to 30 in x and from 0 to
    // 10 in y and z.
    AABB GetTerrainBounds(Object* terrain) const override
    {
        return AABB(GetTerrainPosition(terrain) + Vector3f(5, 5, 5), Vector3f(5, 5, 5));
    }
    // Does not consult the list: the cast is valid for any Component, which is why a MeshFilter
    // can stand for a terrain.
    Vector3f GetTerrainPosition(Object* terrain) const override
    {
        return static_cast<Component*>(terrain)->GetGameObjectPtr()->GetTransformPtr()->GetPosition();
    }
};

// Leaves no terrain module installed at the end, where PhysicsModuleScope restores the earlier
// one.
struct TerrainListScope
{
    explicit TerrainListScope(TerrainManagerModuleInterface* module) { SetTerrainManagerModule(module); }
    ~TerrainListScope() { SetTerrainManagerModule(nullptr); }
};

// A placeholder for calls that pass useBounds as false.
const AABB kNoBounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0));

// The translation is the fourth column of the matrix, in its first three rows.
void ExpectTranslation(const Matrix4x4f& m, const Vector3f& t)
{
    EXPECT_FLOAT_EQ(m.Get(0, 3), t.x);
    EXPECT_FLOAT_EQ(m.Get(1, 3), t.y);
    EXPECT_FLOAT_EQ(m.Get(2, 3), t.z);
}
} // namespace

TEST(NavMeshSourceCollection, CollidersWithoutARootComeFromAnOverlapBoxOfTheBoundsOrTheWholeScene)
{
    ListedPhysicsModule physics;
    PhysicsModuleScope scope(&physics);
    GameObject* box = MakeObject("box", Vector3f(1, 2, 3));
    // The transform serves as the collider: the fake only compares the pointer, and the test only
    // reads its instance ID.
    physics.entries.push_back({box->GetTransformPtr(), {}, true});
    physics.entries.back().geometry.kind = ColliderBuildGeometry::kBox;
    physics.entries.back().geometry.position = Vector3f(1, 2, 3);
    physics.entries.back().geometry.size = Vector3f(2, 1, 2);

    // Both rows pass the same bounds to the call; only the flag differs. Without it the query box
    // is centred on the origin with half extents of 1e10, with it the box is the bounds
    // themselves.
    const struct
    {
        bool useBounds;
        Vector3f centre, extents;
    } cases[] = {
        {false, Vector3f(0, 0, 0), Vector3f(1e10f, 1e10f, 1e10f)},
        {true, Vector3f(5, 6, 7), Vector3f(1, 2, 3)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.useBounds);
        // The module is shared by both rows, so the count of the first must not carry into the
        // second.
        physics.overlapQueries = 0;
        dynamic_array<NavMeshBuildSource> results(kMemTempAlloc);
        // The collider lies outside the bounds: colliders get no bounds test of their own.
        ASSERT_TRUE(RuntimeNavMeshBuilder::CollectSources(0x7fffffff, AABB(Vector3f(5, 6, 7), Vector3f(1, 2, 3)), nullptr, c.useBounds,
            kSourceGeometryColliders, 4, nullptr, 0, results));
        EXPECT_EQ(physics.overlapQueries, 1);
        EXPECT_EQ(physics.queriedCentre, c.centre);
        EXPECT_EQ(physics.queriedExtents, c.extents);
        EXPECT_EQ(physics.queriedRotation, Quaternionf(0, 0, 0, 1));
        EXPECT_EQ(physics.queriedMask, 0x7fffffff);
        EXPECT_EQ(physics.queriedOption, 0);
        // Fatal on failure, since the first element is read below.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].shape, kBuildSourceBox);
        EXPECT_EQ(results[0].area, 4);
        EXPECT_EQ(results[0].size, Vector3f(2, 1, 2));
        EXPECT_EQ(results[0].componentID, box->GetTransformPtr()->GetInstanceID());
        ExpectTranslation(results[0].transform, Vector3f(1, 2, 3));
    }
    EXPECT_TRUE(physics.hierarchyRoots.empty());
    DestroyObjectImmediate(box);
}

TEST(NavMeshSourceCollection, ColliderGeometryBecomesSourcesByKindLayerAndMarkup)
{
    ListedPhysicsModule physics;
    PhysicsModuleScope scope(&physics);
    Mesh* mesh = MakeQuad();
    GameObject* root = MakeObject("root", Vector3f(0, 0, 0));
    GameObject* kept = MakeObject("kept", Vector3f(0, 0, 0), 0, root);
    GameObject* ignored = MakeObject("ignored", Vector3f(0, 0, 0), 0, root);
    GameObject* otherLayer = MakeObject("layer 3", Vector3f(0, 0, 0), 3, root);
    GameObject* outside = MakeObject("outside", Vector3f(0, 0, 0));
    // 1.5707964 radians is a quarter turn, which makes the expected matrix entries plain zeros and
    // signed scales.
    const Quaternionf quarter = AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f);

    // What each listed collider gives; the components are only identities here.
    struct Case
    {
        GameObject* owner;
        Component* collider;
        int32_t kind;
        bool describable;
        int32_t shape; // -1: no source
    };
    // Two more components are needed because kept and root each own two listed colliders, and the
    // geometry lookup tells colliders apart only by pointer.
    MeshFilter* extra = static_cast<MeshFilter*>(AddComponent(*kept, &MeshFilter::s_TypeRecord));
    MeshFilter* undescribed = static_cast<MeshFilter*>(AddComponent(*root, &MeshFilter::s_TypeRecord));
    // Row order matters: the fake reports the colliders in this order, and the results are
    // compared with the rows index by index.
    const Case cases[] = {
        {kept, kept->GetTransformPtr(), ColliderBuildGeometry::kMesh, true, kBuildSourceMesh},
        {kept, extra, ColliderBuildGeometry::kSphere, true, kBuildSourceSphere},
        {root, root->GetTransformPtr(), ColliderBuildGeometry::kCapsule, true, kBuildSourceCapsule},
        {outside, outside->GetTransformPtr(), 7, true, kBuildSourceBox}, // unknown kinds are boxes
        {root, undescribed, ColliderBuildGeometry::kBox, false, -1},
        {ignored, ignored->GetTransformPtr(), ColliderBuildGeometry::kBox, true, -1},
        {otherLayer, otherLayer->GetTransformPtr(), ColliderBuildGeometry::kBox, true, -1},
    };
    for (const Case& c : cases)
    {
        ColliderBuildGeometry geometry;
        geometry.kind = c.kind;
        geometry.position = Vector3f(1, 2, 3);
        geometry.rotation = quarter;
        // For a mesh collider the size is a scale and ends up in the source's transform; for the
        // other kinds it is copied to the source's size.
        geometry.size = c.kind == ColliderBuildGeometry::kMesh ? Vector3f(2, 3, 4) : Vector3f(1, 2, 1);
        geometry.mesh = c.kind == ColliderBuildGeometry::kMesh ? mesh : nullptr;
        physics.entries.push_back({c.collider, geometry, c.describable});
    }
    // The first markup drops whatever belongs to the ignored object, the second gives area 9 to
    // the sources of the kept one. Both name the object by the instance ID of its Transform, not
    // of its GameObject.
    const NavMeshBuildMarkup markups[2] = {
        {0, 0, 1, ignored->GetTransformPtr()->GetInstanceID()},
        {1, 9, 0, kept->GetTransformPtr()->GetInstanceID()},
    };

    dynamic_array<NavMeshBuildSource> results(kMemTempAlloc);
    // The mask leaves out layer 3 only. The fake reports that collider regardless, so its absence
    // from the results shows that the layer is tested again after the overlap query.
    ASSERT_TRUE(RuntimeNavMeshBuilder::CollectSources(~(1 << 3), kNoBounds, nullptr, false, kSourceGeometryColliders, 2, markups, 2, results));
    // Four of the seven rows give a source: the mesh, the sphere, the capsule and the unknown
    // kind.
    std::vector<const Case*> expected;
    for (const Case& c : cases)
        if (c.shape >= 0)
            expected.push_back(&c);
    ASSERT_EQ(results.size(), expected.size());
    for (size_t i = 0; i < results.size(); ++i)
    {
        const Case& c = *expected[i];
        const NavMeshBuildSource& source = results[i];
        SCOPED_TRACE(c.owner->GetName());
        EXPECT_EQ(source.shape, c.shape);
        EXPECT_EQ(source.componentID, c.collider->GetInstanceID());
        // 2 is the default area passed to the call, which applies wherever no markup sets another.
        EXPECT_EQ(source.area, c.owner == kept ? 9 : 2);
        ExpectTranslation(source.transform, Vector3f(1, 2, 3));
        // The quarter turn about y takes x onto -z; a mesh collider's scale rides on it.
        const float xScale = c.shape == kBuildSourceMesh ? 2.0f : 1.0f;
        // Column 0 is where the x axis goes: (0, 0, -1) for the unscaled shapes and (0, 0, -2) for
        // the mesh, whose scale in x is 2.
        EXPECT_NEAR(source.transform.Get(2, 0), -xScale, 1e-5f);
        EXPECT_NEAR(source.transform.Get(0, 0), 0.0f, 1e-5f);
        EXPECT_EQ(source.sourceObjectID, c.shape == kBuildSourceMesh ? mesh->GetInstanceID() : 0);
        // The mesh source has no size of its own, as its scale is already in the transform.
        EXPECT_EQ(source.size, c.shape == kBuildSourceMesh ? Vector3f(0, 0, 0) : Vector3f(1, 2, 1));
    }

    // With a root: its hierarchy only, through the module, and still no bounds test.
    physics.overlapQueries = 0;
    // The bounds around x = 100 are switched on, yet the capsule at (1, 2, 3) still comes back.
    // The results array still holds the four sources of the first call, so a size of 1 also shows
    // that a call replaces earlier contents.
    ASSERT_TRUE(RuntimeNavMeshBuilder::CollectSources(-1, AABB(Vector3f(100, 0, 0), Vector3f(1, 1, 1)), root->GetTransformPtr(), true,
        kSourceGeometryColliders, 2, markups, 2, results));
    EXPECT_EQ(physics.overlapQueries, 0);
    ASSERT_EQ(physics.hierarchyRoots.size(), 1u);
    EXPECT_EQ(physics.hierarchyRoots[0], root);
    ASSERT_EQ(results.size(), 1u); // the root's own capsule; the fake lists no descendants
    EXPECT_EQ(results[0].shape, kBuildSourceCapsule);

    // Takes its children kept, ignored and otherLayer with it; outside has no parent and needs a
    // call of its own.
    DestroyObjectImmediate(root);
    DestroyObjectImmediate(outside);
    DestroyObjectImmediate(mesh);
}

TEST(NavMeshSourceCollection, MeshRenderersComeFromTheRegistryOrTheRootsActiveSubtree)
{
    ASSERT_NE(GetRendererRegistryPtr(), nullptr);
    Mesh* mesh = MakeQuad();
    struct Shown
    {
        const char* name;
        Vector3f position;
        uint32_t layer;
        bool enabled, withMesh, active;
        // Filled in by the set-up loop, so the table rows leave it out.
        GameObject* gameObject = nullptr;
    };
    // The markups, the roots and the expected lists below refer to these rows by index, so a new
    // row belongs at the end. Each of the last five rows fails exactly one condition for being
    // collected.
    Shown shown[] = {
        {"near", Vector3f(2, 0, 0), 0, true, true, true},
        {"far", Vector3f(60, 0, 0), 0, true, true, true},    // outside the bounds
        {"disabled", Vector3f(0, 0, 2), 0, false, true, true},
        {"no mesh", Vector3f(0, 0, -2), 0, true, false, true},
        {"layer 5", Vector3f(-2, 0, 0), 5, true, true, true},
        {"inactive", Vector3f(0, 0, 0), 0, true, true, false},
        {"ignored", Vector3f(0, 0, 4), 0, true, true, true},
    };
    GameObject* root = MakeObject("root", Vector3f(0, 0, 0));
    for (Shown& s : shown)
    {
        // Every object hangs under root, so the registry and the root's subtree offer the same
        // candidates.
        s.gameObject = MakeObject(s.name, s.position, s.layer, root);
        AddComponent(*s.gameObject, &MeshFilter::s_TypeRecord);
        AddComponent(*s.gameObject, &MeshRenderer::s_TypeRecord);
        if (s.withMesh)
            s.gameObject->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
        s.gameObject->QueryComponent<MeshRenderer>()->SetEnabled(s.enabled);
        s.gameObject->SetActive(s.active);
    }
    // Row 6 is ignored and row 1 gets area 6, again by the instance IDs of their Transforms.
    const NavMeshBuildMarkup markups[2] = {
        {0, 0, 1, shown[6].gameObject->GetTransformPtr()->GetInstanceID()},
        {1, 6, 0, shown[1].gameObject->GetTransformPtr()->GetInstanceID()},
    };
    // Reaches 10 units from the origin on each axis: the quad at x = 2 is inside, while the one at
    // x = 60 covers 59 to 61 and is outside.
    const AABB bounds(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    const struct
    {
        Transform* root;
        bool useBounds;
        std::vector<int> expected; // indices into shown, in collection order
    } cases[] = {
        {nullptr, true, {0}},
        {nullptr, false, {0, 1}},
        {root->GetTransformPtr(), false, {0, 1}},
        {shown[5].gameObject->GetTransformPtr(), false, {}}, // an inactive root
        {shown[1].gameObject->GetTransformPtr(), true, {}},  // bounds still cull under a root
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.root != nullptr ? c.root->GetName() : "registry") << " " << c.useBounds);
        dynamic_array<NavMeshBuildSource> results(kMemTempAlloc);
        // Leaves out layer 5 only, which drops the fifth row; the default area 3 goes to each
        // source without an area markup.
        ASSERT_TRUE(RuntimeNavMeshBuilder::CollectSources(~(1 << 5), bounds, c.root, c.useBounds, kSourceGeometryRenderers, 3, markups, 2, results));
        // The registry's order is its own: compare by component.
        std::vector<int> found;
        for (const NavMeshBuildSource& source : results)
            for (int i = 0; i < int(std::size(shown)); ++i)
                if (source.componentID == shown[i].gameObject->QueryComponent<MeshRenderer>()->GetInstanceID())
                {
                    found.push_back(i);
                    EXPECT_EQ(source.shape, kBuildSourceMesh);
                    EXPECT_EQ(source.sourceObjectID, mesh->GetInstanceID());
                    EXPECT_EQ(source.size, Vector3f(0, 0, 0));
                    EXPECT_EQ(source.area, i == 1 ? 6 : 3);
                    ExpectTranslation(source.transform, shown[i].position);
                }
        // Equal only if each source matched a row, so a stray renderer from elsewhere in the
        // registry fails the test instead of passing unnoticed.
        EXPECT_EQ(found.size(), results.size());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
    // Also destroys the shown objects, which are all its children.
    DestroyObjectImmediate(root);
    DestroyObjectImmediate(mesh);
}

TEST(NavMeshSourceCollection, TerrainsComeWithEitherGeometryAndWithCollidersOnlyThroughTheirCollectedTerrainCollider)
{
    // Looked up by class ID, so the test needs no terrain physics header, but the type has to be
    // registered before it runs.
    const TypeRecord* terrainCollider = FindTypeByClassID(154);
    ASSERT_NE(terrainCollider, nullptr) << "the terrain physics module registers TerrainCollider";
    ListedPhysicsModule physics;
    PhysicsModuleScope physicsScope(&physics);
    ListedTerrains terrains;
    TerrainListScope terrainScope(&terrains);
    // Stands for the terrain data of all three terrains, since only its instance ID is compared.
    Mesh* data = MakeQuad();
    // Terrain 0 has a TerrainCollider the physics module reports, terrain 1 none, and
    // terrain 2 one the physics module does not report.
    GameObject* objects[3];
    for (int i = 0; i < 3; ++i)
    {
        // Spaced 20 units apart, at x = 0, 20 and 40, so that each source's transform identifies
        // its terrain.
        objects[i] = MakeObject("terrain", Vector3f(float(20 * i), 0, 0));
        terrains.entries.push_back({static_cast<Component*>(AddComponent(*objects[i], &MeshFilter::s_TypeRecord)), data});
    }
    Component* reported = static_cast<Component*>(AddComponentWithoutChecks(*objects[0], terrainCollider));
    // Never added to the physics entries: having the component is not enough, it must also be
    // among the collected colliders.
    AddComponentWithoutChecks(*objects[2], terrainCollider);
    ASSERT_NE(reported, nullptr);
    // A heightfield has no build geometry of its own: the terrain source stands for it.
    physics.entries.push_back({reported, {}, false});

    // With renderers all three terrains come, collider or not. With colliders only terrain 0 does,
    // as its collider is reported even though it has no describable geometry.
    const struct
    {
        int32_t geometry;
        std::vector<int> expected;
    } cases[] = {
        {kSourceGeometryRenderers, {0, 1, 2}},
        {kSourceGeometryColliders, {0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.geometry);
        dynamic_array<NavMeshBuildSource> results(kMemTempAlloc);
        ASSERT_TRUE(RuntimeNavMeshBuilder::CollectSources(0x7fffffff, kNoBounds, nullptr, false, c.geometry, 2, nullptr, 0, results));
        std::vector<int> found;
        for (const NavMeshBuildSource& source : results)
        {
            // No other shape may appear: the undescribable collider must not become a box next to
            // its terrain.
            ASSERT_EQ(source.shape, kBuildSourceTerrain);
            EXPECT_EQ(source.sourceObjectID, data->GetInstanceID());
            EXPECT_EQ(source.area, 2);
            for (int i = 0; i < 3; ++i)
                if (source.componentID == terrains.entries[size_t(i)].terrain->GetInstanceID())
                {
                    found.push_back(i);
                    ExpectTranslation(source.transform, Vector3f(float(20 * i), 0, 0));
                }
        }
        // Compared without sorting, so the sources have to follow the order of the active terrain
        // list.
        EXPECT_EQ(found, c.expected);
    }
    for (GameObject* object : objects)
        DestroyObjectImmediate(object);
    DestroyObjectImmediate(data);
}

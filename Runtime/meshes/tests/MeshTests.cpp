/*
 * Exercises the mesh object through its public calls: copy on write of its reference-counted
 * records, messages to users and callbacks, cached collision data, mesh IDs, per-owner instances
 * and the type check of a serialized copy. The tests make their objects with NewMeshTestObject and
 * delete them by hand, so the order of deletion is part of what they check. Small helpers supply
 * positions, a journal of callbacks and a counting physics module.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/CopySerialized.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>

namespace
{
// Writes to a journal it holds by reference, so the journal has to be declared before the
// callbacks and outlive them.
class RecordingCallbacks : public MeshCallbacks
{
public:
    RecordingCallbacks(std::vector<std::string>& journal, const char* name) : m_Journal(journal), m_Name(name) { node.owner = this; }
    void OnMeshDeleted() override { m_Journal.push_back(std::string("deleted:") + m_Name); }
    void OnMeshBoundsChanged() override { m_Journal.push_back(std::string("bounds:") + m_Name); }
    MeshUserNode node;

private:
    std::vector<std::string>& m_Journal;
    const char* m_Name;
};

// Points along x, one unit apart, so a vertex can be told by its x: Positions(6, 10) gives x from
// 10 to 15.
std::vector<Vector3f> Positions(int count, float offset = 0)
{
    std::vector<Vector3f> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back(Vector3f(float(i) + offset, 0, 0));
    return positions;
}

// Puts the counting module in place of the current one and restores the old one at the end. Meshes
// that cooked collision data inside the scope should be deleted inside it, or their release calls
// would go to another module.
class PhysicsScope
{
public:
    PhysicsScope() : m_Old(GetPhysicsModule()) { SetPhysicsModule(&physics); }
    ~PhysicsScope() { SetPhysicsModule(m_Old); }
    CountingPhysicsModule physics;

private:
    PhysicsModuleInterface* m_Old;
};
}

TEST(Mesh, NewMeshState)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    EXPECT_EQ(1, mesh->GetSubMeshCount());
    EXPECT_EQ(0u, mesh->GetVertexCount());
    EXPECT_EQ(kMeshIndexFormat16, mesh->GetIndexFormat());
    EXPECT_TRUE(mesh->IsReadable());
    // Both flags start set although there is no data yet, so a new mesh counts as not uploaded.
    EXPECT_EQ(Mesh::kVerticesChanged | Mesh::kIndicesChanged, mesh->GetChangeFlags());
    EXPECT_EQ(Vector3f::zero, mesh->GetLocalAABB().m_Extent);
    // Zero means no ID: one is given out by Awake, which has not run here.
    EXPECT_EQ(0u, mesh->GetMeshID());
    EXPECT_EQ(nullptr, mesh->GetSubMeshIndexData(0));
    EXPECT_STREQ("Mesh", mesh->GetType()->className);
    DeleteObject(mesh);
}

// Any thread may drop the last reference to a mesh's records, so they live under the
// memory manager's cross-thread form of the mesh's label (BaseObject's is Thread with
// the engine's allocators); the vertex data and submeshes stay under the mesh's own.
TEST(Mesh, SharedRecordsUseTheCrossThreadFormOfTheMeshLabel)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    const MemoryLabel label = mesh->GetMemoryLabel();
    const MemoryLabel crossThread = GetMemoryManager().GetCrossThreadLabel(label);
    EXPECT_EQ(crossThread, mesh->GetSharedMeshData().m_MemLabel);
    EXPECT_EQ(crossThread, mesh->GetGPUBuffers().GetMemoryLabel());
    EXPECT_EQ(label, mesh->GetSharedMeshData().m_VertexData.GetOwnerLabel());

    // A copy made on write keeps the record's label.
    const std::vector<Vector3f> positions = Positions(3);
    mesh->SetVertices(positions.data(), 3);
    // The extra reference makes the record shared, so the next SetVertices has to write to a fresh
    // copy instead of the one held here.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    mesh->SetVertices(positions.data(), 3);
    EXPECT_NE(held, &mesh->GetSharedMeshData());
    EXPECT_EQ(crossThread, mesh->GetSharedMeshData().m_MemLabel);
    EXPECT_EQ(label, mesh->GetSharedMeshData().m_VertexData.GetOwnerLabel());
    held->Release();
    DeleteObject(mesh);
}

TEST(Mesh, AcquiredRecordSurvivesEditsAndIsFreedOnAnotherThread)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    const std::vector<Vector3f> first = Positions(4);
    mesh->SetVertices(first.data(), 4);
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    // One reference is the mesh's own, the other is the one just acquired.
    EXPECT_EQ(2, held->GetRefCount());

    const std::vector<Vector3f> second = Positions(6, 10);
    mesh->SetVertices(second.data(), 6);
    EXPECT_NE(held, &mesh->GetSharedMeshData());
    EXPECT_EQ(1, mesh->GetSharedMeshData().GetRefCount());
    ASSERT_EQ(4u, held->m_VertexData.GetVertexCount());
    const float* p = reinterpret_cast<const float*>(held->m_VertexData.GetChannelPointer(kShaderChannelVertex));
    // The record holds positions only, three floats each, so p[9] is the x of vertex 3. It is
    // still 3 from the first set, where the second set would give 13.
    EXPECT_EQ(3.0f, p[9]);
    // The mesh let go of its reference when it moved to the copy, which leaves the test as the
    // sole holder.
    EXPECT_EQ(1, held->GetRefCount());

    // The last reference dropped elsewhere frees the record there (the leak check sees it).
    std::thread([held] { held->Release(); }).join();
    EXPECT_EQ(6u, mesh->GetVertexCount());

    // The GPU buffers follow the same pattern, but here the split is asked for directly rather
    // than caused by an edit.
    MeshGPUBuffers* gpu = mesh->AcquireGPUBuffers();
    mesh->UnshareGPUBuffersIfShared();
    EXPECT_NE(gpu, &mesh->GetGPUBuffers());
    gpu->Release();
    DeleteObject(mesh);
}

TEST(Mesh, UsersAreNotifiedAndMayUnlinkThemselves)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    TestMeshUser* users[3] = {NewMeshTestObject<TestMeshUser>(), NewMeshTestObject<TestMeshUser>(), NewMeshTestObject<TestMeshUser>()};
    for (TestMeshUser* user : users)
        mesh->AddUser(user->node);
    users[0]->unlinkOnModify = true;
    // The first call reaches all three users, and users[0] unlinks itself in its handler. The
    // second reaches the other two, hence the counts 1, 2 and 2. It also shows that removing the
    // current node does not cut the walk short for those behind it.
    mesh->SetVerticesDirty(kShaderChannelMaskNormal);
    mesh->SetVerticesDirty(kShaderChannelMaskNormal);
    EXPECT_EQ(1u, users[0]->received.size());
    EXPECT_EQ(2u, users[1]->received.size());
    EXPECT_EQ(2u, users[2]->received.size());
    EXPECT_FALSE(users[0]->node.IsLinked());

    std::vector<std::string> journal;
    RecordingCallbacks a(journal, "a");
    RecordingCallbacks b(journal, "b");
    mesh->AddCallbacks(a.node);
    mesh->AddCallbacks(b.node);
    // Only users[1] writes to the journal; users[2] gets the same messages without leaving an
    // entry.
    users[1]->journal = &journal;
    mesh->NotifyBoundsChanged();
    // Users first, in the order they joined; callbacks newest first.
    EXPECT_EQ((std::vector<std::string>{"bounds:" + std::to_string(users[1]->GetInstanceID()), "bounds:b", "bounds:a"}), journal);

    journal.clear();
    DeleteObject(mesh);
    EXPECT_EQ((std::vector<std::string>{"delete:" + std::to_string(users[1]->GetInstanceID()), "deleted:b", "deleted:a"}), journal);
    // The delete message goes out while the nodes are still linked, and the unlinking follows, as
    // the next checks show.
    EXPECT_TRUE(users[1]->linkedAtDelete);
    EXPECT_TRUE(users[2]->linkedAtDelete);
    EXPECT_FALSE(users[1]->node.IsLinked());
    // The callbacks live on the stack and outlast the mesh, so their nodes must not stay in the
    // list of a mesh that is gone.
    EXPECT_FALSE(a.node.IsLinked());
    for (TestMeshUser* user : users)
        DeleteObject(user);
}

TEST(Mesh, PositionChangesDropCollisionAndBoneBounds)
{
    PhysicsScope scope;
    Mesh* mesh = NewMeshTestObject<Mesh>();
    EXPECT_NE(nullptr, mesh->GetCookedTriangleMesh());
    // The second request is answered from the cache, so the cook count stays at 1.
    EXPECT_NE(nullptr, mesh->GetCookedTriangleMesh());
    EXPECT_EQ(1, scope.physics.cooks[0]);
    // Two entries are enough to see whether the cache survives a change or is emptied by it.
    mesh->GetCachedBonesBoundsStorage().resize_initialized(2);

    mesh->SetVerticesDirty(kShaderChannelMaskNormal);
    EXPECT_EQ(0, mesh->GetCollisionData().changed);
    EXPECT_EQ(2u, mesh->GetCachedBonesBoundsStorage().size());
    // The position bit makes the difference: the normal bit alone left both caches as they were,
    // and adding positions marks the collision data as changed and empties the bone bounds.
    mesh->SetVerticesDirty(kShaderChannelMaskVertex | kShaderChannelMaskNormal);
    EXPECT_EQ(1, mesh->GetCollisionData().changed);
    EXPECT_TRUE(mesh->GetCachedBonesBoundsStorage().empty());

    mesh->SetMeshUsageFlags(2 | 4);
    mesh->AwakeOnLoadThread();
    // With these usage flags the load-thread step cooks the second kind, and the count for the
    // first kind stays at 1.
    EXPECT_EQ(1, scope.physics.cooks[1]);
    EXPECT_EQ(1, scope.physics.cooks[0]);
    DeleteObject(mesh);
    // Deleting the mesh gives back each cooked form once, through the release call of its own
    // kind.
    EXPECT_EQ(1, scope.physics.releasedTriangle);
    EXPECT_EQ(1, scope.physics.releasedConvex);
}

TEST(Mesh, MeshIDsOfDestroyedMeshesAreReused)
{
    Mesh* a = NewMeshTestObject<Mesh>();
    a->Awake(kAwakeDefault);
    const uint32_t id = a->GetMeshID();
    EXPECT_NE(0u, id);
    Mesh* b = NewMeshTestObject<Mesh>();
    b->Awake(kAwakeDefault);
    EXPECT_NE(id, b->GetMeshID());
    // This has to come before c wakes: it frees the first ID while b still holds its own, so c is
    // given the freed one.
    DeleteObject(a);
    Mesh* c = NewMeshTestObject<Mesh>();
    c->Awake(kAwakeDefault);
    EXPECT_EQ(id, c->GetMeshID());
    DeleteObject(b);
    DeleteObject(c);
}

TEST(Mesh, InstantiatedMeshesBelongToTheirOwner)
{
    TestMeshUser* owner = NewMeshTestObject<TestMeshUser>();
    Mesh* shared = NewMeshTestObject<Mesh>();
    shared->SetName("Rock");
    const Vector3f positions[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shared->SetVertices(positions, 3);
    const uint16_t triangle[] = {0, 1, 2};
    ASSERT_TRUE(shared->SetTriangles(triangle, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
    TestMeshUser* user = NewMeshTestObject<TestMeshUser>();
    // The user joins the source mesh, to show later that instancing leaves it linked.
    shared->AddUser(user->node);

    // A mesh with CPU vertices is copied; the copy is the owner's from then on.
    Mesh* copy = Mesh::GetInstantiatedMesh(shared, *owner);
    ASSERT_NE(shared, copy);
    EXPECT_STREQ("Rock Instance", copy->GetName());
    EXPECT_EQ(owner->GetInstanceID(), copy->GetInstanceOwner());
    EXPECT_EQ(3u, copy->GetVertexCount());
    EXPECT_EQ(3u, copy->GetTotalIndexCount());
    EXPECT_NE(0u, copy->GetMeshID()); // awoken
    EXPECT_EQ(0, shared->GetInstanceOwner());
    EXPECT_TRUE(user->node.IsLinked());
    // Asking again with the same owner gives the instance back unchanged, so repeated calls do not
    // pile up copies.
    EXPECT_EQ(copy, Mesh::GetInstantiatedMesh(copy, *owner));

    // A mesh without CPU vertices is taken over in place; none gives a new mesh.
    Mesh* empty = NewMeshTestObject<Mesh>();
    EXPECT_EQ(empty, Mesh::GetInstantiatedMesh(empty, *owner));
    // Neither the mesh nor its owner was named, and the mesh ends up with the owner's class name.
    EXPECT_STREQ("TestMeshUser", empty->GetName());
    EXPECT_EQ(owner->GetInstanceID(), empty->GetInstanceOwner());
    Mesh* fresh = Mesh::GetInstantiatedMesh(nullptr, *owner);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(owner->GetInstanceID(), fresh->GetInstanceOwner());
    EXPECT_EQ(0u, fresh->GetVertexCount());

    // Unlinked first, so the user is no longer in the list when the shared mesh is deleted ahead
    // of it.
    user->node.Unlink();
    for (Object* object : std::initializer_list<Object*>{fresh, empty, copy, shared, user, owner})
        DeleteObject(object);
}

TEST(Mesh, CopySerializedRefusesObjectsOfAnotherType)
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    const Vector3f positions[1] = {{1, 2, 3}};
    mesh->SetVertices(positions, 1);
    TestMeshUser* other = NewMeshTestObject<TestMeshUser>();
    // The capture has to exist before the copy is tried, as the refusal shows only as a logged
    // message.
    MeshLogCapture log;
    CopySerialized(*mesh, *other);
    EXPECT_EQ(1, log.Count("Source and Destination Types do not match"));
    DeleteObject(other);
    DeleteObject(mesh);
}

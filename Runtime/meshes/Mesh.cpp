/*
 * Manages a mesh's life: its vertex and index data, GPU buffers, cooked collision shapes and the
 * objects that must hear of changes. Data and buffers are reference counted and may be held by
 * others, so code that rewrites them first makes this mesh the sole holder. Edits set change
 * flags, drop results derived from the geometry and notify the linked users; Awake then uploads
 * and gives the mesh its ID. CleanupOnMainThread tells users and callbacks of the deletion,
 * unlinks them and releases everything, which leaves the destructor little to do.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/CopySerialized.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/VersionedIndexAllocator.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"

#include <cstring>
#include <string>

TypeRecord Mesh::s_TypeRecord;

MessageDescriptor kOnDidModifyMesh("OnDidModifyMesh", 0);
MessageDescriptor kOnDidModifyMeshBounds("OnDidModifyMeshBounds", 0);
MessageDescriptor kOnDidModifyMeshDelete("OnDidModifyMeshDelete", 0, &Mesh::s_TypeRecord);

namespace
{
// Null before InitializeMeshIDGenerator and after CleanupMeshIDGenerator. Awake and
// CleanupOnMainThread test for that, so a mesh woken outside this span keeps ID 0.
VersionedIndexAllocator* s_MeshIDGenerator = nullptr;

RegisterRuntimeInitializeAndCleanup s_MeshIDGeneratorCallbacks(
    [](void*) { Mesh::InitializeMeshIDGenerator(); }, [](void*) { Mesh::CleanupMeshIDGenerator(); });

// The lists are circular with the head as a sentinel: an empty list is a head linked to itself.
// Linking and unlinking therefore need no null checks, and a walk ends on returning to the head.
void InitEmptyList(MeshUserNode& head)
{
    head.previous = &head;
    head.next = &head;
}

void AppendNode(MeshUserNode& head, MeshUserNode& node)
{
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
}

void PrependNode(MeshUserNode& head, MeshUserNode& node)
{
    node.previous = &head;
    node.next = head.next;
    head.next->previous = &node;
    head.next = &node;
}

void UnlinkAll(MeshUserNode& head)
{
    MeshUserNode* node = head.next;
    while (node != &head)
    {
        // Read before the links are cleared, or the walk would lose the rest of the list. Detached
        // nodes end with null links instead of pointers into the mesh.
        MeshUserNode* next = node->next;
        node->previous = nullptr;
        node->next = nullptr;
        node = next;
    }
    InitEmptyList(head);
}

PhysicsModuleInterface* GetPhysics()
{
    return GetPhysicsModule();
}
}

// Fills only the slots that are still empty, so a shape already cooked or adopted is not replaced
// and leaked. A size of 0 means no baked data of that kind, and without a physics module nothing
// is adopted.
void MeshCollisionData::AdoptBakedData(const uint8_t* convexData, size_t convexSize, const uint8_t* triangleData, size_t triangleSize)
{
    PhysicsModuleInterface* physics = GetPhysics();
    if (physics == nullptr)
        return;
    if (convexMesh == nullptr && convexSize != 0)
        convexMesh = physics->CreateCollisionMeshFromBakedData(true, convexData, convexSize);
    if (triangleMesh == nullptr && triangleSize != 0)
        triangleMesh = physics->CreateCollisionMeshFromBakedData(false, triangleData, triangleSize);
}

// Clears the pointers even when the physics module is gone, so a second call does nothing. Both
// CleanupOnMainThread and the destructor rely on that.
void MeshCollisionData::Release()
{
    PhysicsModuleInterface* physics = GetPhysics();
    if (triangleMesh != nullptr)
    {
        if (physics != nullptr)
            physics->ReleaseTriangleMesh(triangleMesh);
        triangleMesh = nullptr;
    }
    if (convexMesh != nullptr)
    {
        if (physics != nullptr)
            physics->ReleaseConvexMesh(convexMesh);
        convexMesh = nullptr;
    }
}

void Mesh::InitializeMeshIDGenerator()
{
    if (s_MeshIDGenerator == nullptr)
        s_MeshIDGenerator = QUARN_NEW(VersionedIndexAllocator, kMemBaseObject)(kMemBaseObject);
}

void Mesh::CleanupMeshIDGenerator()
{
    if (s_MeshIDGenerator == nullptr)
        return;
    s_MeshIDGenerator->Destroy();
    QuarnDelete(s_MeshIDGenerator, kMemBaseObject);
    s_MeshIDGenerator = nullptr;
}

Mesh::Mesh(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_SharedData(SharedMeshData::Create(label, GetMemoryManager().GetCrossThreadLabel(label)))
    , m_GPUBuffers(MeshGPUBuffers::Create(GetMemoryManager().GetCrossThreadLabel(label)))
    , m_Shapes(label)
    , m_BoneNameHashes(label)
    , m_CachedBonesAABB(label)
{
    // The heads now hold their own addresses, so a mesh must stay at one place in memory while it
    // lives.
    InitEmptyList(m_Users);
    InitEmptyList(m_Callbacks);
}

Mesh::~Mesh()
{
    m_CollisionData.Release();
    // Resets the heads without visiting any nodes; detaching users and callbacks is the work of
    // CleanupOnMainThread.
    InitEmptyList(m_Users);
    InitEmptyList(m_Callbacks);
    m_CachedBonesAABB.Deallocate();
    m_BoneNameHashes.Deallocate();
    m_Shapes.Clear();
    // Reached without CleanupOnMainThread only for meshes that were never published.
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    if (m_GPUBuffers != nullptr)
        m_GPUBuffers->Release();
}

// The caller gets its own reference and must release it. While it is held the count is above 1, so
// MakeMeshDataUnique gives the mesh a fresh copy before a write and the caller goes on reading the
// old data.
SharedMeshData* Mesh::AcquireSharedMeshData()
{
    m_SharedData->AddRef();
    return m_SharedData;
}

MeshGPUBuffers* Mesh::AcquireGPUBuffers()
{
    m_GPUBuffers->AddRef();
    return m_GPUBuffers;
}

void Mesh::MakeMeshDataUnique()
{
    if (m_SharedData->GetRefCount() != 1)
        UnshareMeshData();
}

// The copy is made before the old reference is dropped, as that may be the last one. Pointers and
// references into the former data no longer belong to this mesh afterwards.
void Mesh::UnshareMeshData()
{
    SharedMeshData* copy = SharedMeshData::Clone(*m_SharedData);
    m_SharedData->Release();
    m_SharedData = copy;
}

void Mesh::UnshareGPUBuffersIfShared()
{
    if (m_GPUBuffers->GetRefCount() != 1)
        UnshareGPUBuffers();
}

void Mesh::UnshareGPUBuffers()
{
    MeshGPUBuffers* copy = MeshGPUBuffers::CloneTakingBuffers(*m_GPUBuffers);
    m_GPUBuffers->Release();
    m_GPUBuffers = copy;
}

// submesh must be a valid index, as it is not checked. Null is returned when there are no indices
// or the submesh starts at or past the end of the buffer.
const uint8_t* Mesh::GetSubMeshIndexData(int submesh) const
{
    const dynamic_array<uint8_t>& indices = m_SharedData->m_IndexBuffer;
    const uint32_t firstByte = m_SharedData->m_SubMeshes[submesh].firstByte;
    if (indices.empty() || firstByte >= indices.size())
        return nullptr;
    return indices.data() + firstByte;
}

void Mesh::GetStreamsLayout(uint32_t* outMasks) const
{
    // Skinned meshes and those with blend shapes get a fixed layout with position, normal and
    // tangent together in stream 0. Other meshes keep their present layout, and channels they do
    // not have yet are assigned to stream 0.
    if (!m_SharedData->m_BoneWeights.empty() || !m_Shapes.IsEmpty())
    {
        outMasks[0] = kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTangent;
        outMasks[1] = 0x7C;
        outMasks[2] = 0;
        outMasks[3] = 0;
        return;
    }
    m_SharedData->m_VertexData.GetStreamMasks(outMasks);
    // Channels in none of streams 1 to 3 land in stream 0.
    outMasks[0] = kShaderChannelsAll & ~(outMasks[1] | outMasks[2] | outMasks[3]);
}

void Mesh::ApplyStreamsLayout()
{
    uint32_t masks[kMaxVertexStreams];
    GetStreamsLayout(masks);
    VertexData& vertexData = m_SharedData->m_VertexData;
    uint32_t current[kMaxVertexStreams];
    vertexData.GetStreamMasks(current);
    const uint32_t channels = vertexData.GetChannelMask();
    // Only channels the mesh has are compared, because the wanted masks also name absent ones. If
    // they match, the function returns before it clones shared data for nothing.
    bool same = true;
    for (int s = 0; s < kMaxVertexStreams; ++s)
        same &= (masks[s] & channels) == current[s];
    if (same)
        return;
    MakeMeshDataUnique();
    // Fetched again because MakeMeshDataUnique may have replaced the shared data, leaving the
    // earlier reference on the old copy.
    VertexData& writable = m_SharedData->m_VertexData;
    writable.Resize(writable.GetVertexCount(), 0, 0, masks, DefaultChannelFormats);
}

// Collision shapes and the cached bone bounds derive from positions and triangles, so callers use
// this when either changes, but not for a change to colours or texture coordinates alone.
void Mesh::InvalidateGeometry()
{
    m_CollisionData.MarkChanged();
    m_CachedBonesAABB.Deallocate();
}

void Mesh::SetVerticesDirty(uint32_t channels)
{
    if (channels != 0)
        m_ChangeFlags |= kVerticesChanged;
    if ((channels & kShaderChannelMaskVertex) != 0)
        InvalidateGeometry();
    NotifyUsers(kOnDidModifyMesh);
}

void Mesh::SetIndicesDirty(uint32_t channels)
{
    if (channels != 0)
        m_ChangeFlags |= kVerticesChanged;
    m_ChangeFlags |= kIndicesChanged;
    InvalidateGeometry();
    NotifyUsers(kOnDidModifyMesh);
}

// Handles vertex and index changes with a single message; calling SetVerticesDirty and
// SetIndicesDirty in turn would notify each user twice.
void Mesh::SetChannelsDirty(uint32_t channels, bool indicesChanged)
{
    if (channels != 0)
        m_ChangeFlags |= kVerticesChanged;
    if (indicesChanged)
        m_ChangeFlags |= kIndicesChanged;
    if (indicesChanged || (channels & kShaderChannelMaskVertex) != 0)
        InvalidateGeometry();
    NotifyUsers(kOnDidModifyMesh);
}

void Mesh::NotifyBoundsChanged()
{
    NotifyUsers(kOnDidModifyMeshBounds);
    for (MeshUserNode* node = m_Callbacks.next; node != &m_Callbacks;)
    {
        // Read first so that a callback can unlink its own node. It must not unlink the node after
        // it, which the walk visits next.
        MeshUserNode* next = node->next;
        static_cast<MeshCallbacks*>(node->owner)->OnMeshBoundsChanged();
        node = next;
    }
}

void Mesh::NotifyUsers(const MessageDescriptor& message)
{
    for (MeshUserNode* node = m_Users.next; node != &m_Users;)
    {
        // Read ahead: a user may unlink itself while handling the message.
        MeshUserNode* next = node->next;
        MessageData data;
        data.SetObject(&Mesh::s_TypeRecord, this);
        SendMessageToObject(*static_cast<Object*>(node->owner), message, data);
        node = next;
    }
}

// The node's owner must be an Object, because NotifyUsers casts it to one. The node must not be in
// a list already: linking overwrites its pointers and would break the other list.
void Mesh::AddUser(MeshUserNode& node)
{
    AppendNode(m_Users, node);
}

// Users join the tail of their list; callbacks (the queued draws) join the head, so the
// newest draw hears of a change first.
void Mesh::AddCallbacks(MeshUserNode& node)
{
    // Here the owner must be a MeshCallbacks, the type that NotifyBoundsChanged and
    // CleanupOnMainThread cast it to.
    PrependNode(m_Callbacks, node);
}

// Kind 0 cooks the triangle mesh and 1 the convex one. The result is null without a physics
// module; otherwise the caller stores it in m_CollisionData, which releases it.
void* Mesh::CookCollisionMesh(int32_t kind)
{
    PhysicsModuleInterface* physics = GetPhysics();
    if (physics == nullptr)
        return nullptr;
    return physics->CookCollisionMesh(this, kind, 14, Matrix4x4f::identity, 0, 0);
}

// Cooks on first use and keeps the result. A null result is not remembered as a failure, so the
// next call tries again.
void* Mesh::GetCookedTriangleMesh()
{
    if (m_CollisionData.triangleMesh == nullptr)
        m_CollisionData.triangleMesh = CookCollisionMesh(0);
    return m_CollisionData.triangleMesh;
}

void* Mesh::GetCookedConvexMesh()
{
    if (m_CollisionData.convexMesh == nullptr)
        m_CollisionData.convexMesh = CookCollisionMesh(1);
    return m_CollisionData.convexMesh;
}

// Bit 4 of the usage flags asks for the triangle mesh and bit 2 for the convex one, so flags of 6
// cook both. Shapes already present, such as adopted baked data, are kept.
void Mesh::PrebakeCollisionFromUsageFlags()
{
    if (m_CollisionData.triangleMesh == nullptr && (m_MeshUsageFlags & 4) != 0)
        m_CollisionData.triangleMesh = CookCollisionMesh(0);
    if (m_CollisionData.convexMesh == nullptr && (m_MeshUsageFlags & 2) != 0)
        m_CollisionData.convexMesh = CookCollisionMesh(1);
}

void Mesh::AwakeOnLoadThread()
{
    PrebakeCollisionFromUsageFlags();
}

void Mesh::Awake(int32_t mode)
{
    (void)mode;
    // Can run more than once for a mesh, as ReloadGPUData calls it again. The ID is therefore
    // allocated only while it is 0, and stays the same until cleanup.
    m_CollisionData.OnAwake();
    UploadMeshData(!m_IsReadable);
    if (m_MeshID == 0 && s_MeshIDGenerator != nullptr)
        m_MeshID = s_MeshIDGenerator->Allocate();
}

void Mesh::ReloadGPUData()
{
    // Both flags are set first so that the next upload treats vertices and indices as changed,
    // whichever path below leads to it.
    m_ChangeFlags |= kVerticesChanged | kIndicesChanged;
    if (m_IsReadable || m_SharedData->m_VertexData.GetDataPtr() != nullptr)
    {
        Awake(0);
        return;
    }
    // The CPU copy went after the last upload: read the mesh again from its file
    // (the read ends with the mesh's Awake, which uploads it).
    if (IsPersistent())
        if (StoredObjectManager* manager = GetStoredObjectManagerPtr())
            manager->RereadObjectFromStream(*this);
}

void Mesh::ReleaseGPUBuffers()
{
    // ReleaseAll must act on an object that this mesh alone holds, so a shared one is replaced
    // first.
    UnshareGPUBuffersIfShared();
    m_GPUBuffers->ReleaseAll();
    GfxDevice* device = GetGfxDevice();
    for (GfxBuffer*& buffer : m_SkinBuffers)
    {
        if (buffer != nullptr && device != nullptr)
            device->DeleteBuffer(buffer);
        // Cleared even when there is no device to delete the buffer, so that no stale pointer is
        // used later. The change flags set below mark the whole mesh for upload again.
        buffer = nullptr;
    }
    m_ChangeFlags |= kVerticesChanged | kIndicesChanged;
}

void Mesh::CleanupOnMainThread()
{
    // Users are told while the mesh still has its data; the lists are emptied and the resources
    // released only afterwards. The pointers end up null, which is how the destructor knows there
    // is nothing left to release.
    NotifyUsers(kOnDidModifyMeshDelete);
    UnlinkAll(m_Users);
    for (MeshUserNode* node = m_Callbacks.next; node != &m_Callbacks;)
    {
        MeshUserNode* next = node->next;
        static_cast<MeshCallbacks*>(node->owner)->OnMeshDeleted();
        node = next;
    }
    UnlinkAll(m_Callbacks);
    m_CollisionData.Release();
    // ReleaseGPUBuffers reads the reference count through m_GPUBuffers, so it has to run before
    // that pointer is released and cleared.
    if (m_GPUBuffers != nullptr)
        ReleaseGPUBuffers();
    if (m_SharedData != nullptr)
    {
        m_SharedData->Release();
        m_SharedData = nullptr;
    }
    if (m_GPUBuffers != nullptr)
    {
        m_GPUBuffers->Release();
        m_GPUBuffers = nullptr;
    }
    if (m_MeshID != 0)
    {
        if (s_MeshIDGenerator != nullptr)
            s_MeshIDGenerator->Free(m_MeshID);
        m_MeshID = 0;
    }
}

void RegisterMeshType()
{
    // Static, so the record is built on the first call and outlives this function.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Mesh::s_TypeRecord, &NamedObject::s_TypeRecord, "Mesh", "", 43, int32_t(sizeof(Mesh)), false, false);
    s_Info.factory = ProduceObjectOfClass<Mesh>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}

// Gives the owner a mesh of its own to modify. A mesh already marked with this owner's ID is
// returned as it is, so repeated calls do not pile up copies.
Mesh* Mesh::GetInstantiatedMesh(Mesh* mesh, Object& owner)
{
    const int32_t ownerID = owner.GetInstanceID();
    if (mesh != nullptr && mesh->m_InstanceOwner == ownerID)
        return mesh;
    if (!IsWorldPlaying())
        LogMessage("Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. Please use "
                   "MeshFilter.sharedMesh instead.",
            0, "", __LINE__, 1, ownerID);
    const auto produce = [] {
        return static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    };
    // Copying needs vertex data on the CPU. The copy of "Rock" is named "Rock Instance" and marked
    // with the owner's ID, so passing it in again returns it at once.
    if (mesh != nullptr && mesh->GetVertexData().GetDataPtr() != nullptr)
    {
        Mesh* copy = produce();
        CopySerialized(*mesh, *copy);
        copy->SetName((std::string(mesh->GetName()) + " Instance").c_str());
        copy->m_InstanceOwner = ownerID;
        return copy;
    }
    // With nothing to copy, a null mesh leads to a new empty one, while a mesh without vertex data
    // is itself reset, renamed after the owner and claimed. The caller may thus get back the mesh
    // it passed in.
    Mesh* target = mesh != nullptr ? mesh : produce();
    target->Reset();
    target->SetName(owner.GetName());
    target->m_InstanceOwner = ownerID;
    target->Awake(kAwakeComponentCreation);
    return target;
}

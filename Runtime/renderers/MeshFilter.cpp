/*
 * Holds one mesh reference as an instance ID and hands it to the MeshRenderer on the same
 * GameObject when the filter wakes, is assigned a mesh, makes its own instance or is destroyed.
 * These paths update the renderer first and send the change message after it, so a receiver
 * already finds the renderer on the new mesh. Without a GameObject there is nobody to tell, and
 * the ID just stays in m_Mesh until a later assignment pass. The ID is resolved to a Mesh object
 * only to make an instance.
 */
#include "Runtime/renderers/MeshFilter.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

MessageDescriptor kOnMeshFilterChanged("OnMeshFilterChanged", 0);

TypeRecord MeshFilter::s_TypeRecord;

namespace
{
inline constexpr char kMeshReferenceString[] = "PPtr<Mesh>";
using FilterMeshReference = ReferenceByID<kMeshReferenceString>;

MeshRenderer* FindMeshRenderer(const GameObject* gameObject)
{
    return gameObject != nullptr ? gameObject->QueryComponent<MeshRenderer>() : nullptr;
}

// Null for ID 0, for an ID that resolves to nothing and for an object that is not a Mesh, so the
// cast is reached only by a real Mesh.
Mesh* ResolveMesh(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
}
} // namespace

MeshFilter::MeshFilter(MemoryLabel label, CreationMode mode) : Component(label, mode) {}

MeshFilter::~MeshFilter() = default;

void MeshFilter::SendMeshFilterChanged()
{
    MessageData data;
    Component::SendMessage(*this, kOnMeshFilterChanged, data);
}

void MeshFilter::Awake(int32_t mode)
{
    Component::Awake(mode);
    AssignMeshToRenderer();
}

void MeshFilter::AssignMeshToRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    MeshRenderer* renderer = FindMeshRenderer(gameObject);
    // The renderer's setter resolves the mesh again and recomputes bounds, so an equal ID skips
    // that work.
    if (renderer != nullptr && renderer->GetCachedMeshPPtr() != m_Mesh)
        renderer->SetSharedMesh(m_Mesh);
    SendMeshFilterChanged();
}

void MeshFilter::SetSharedMesh(int32_t meshInstanceID)
{
    // Stored before the GameObject test, so an unattached filter keeps the ID for
    // AssignMeshToRenderer.
    m_Mesh = meshInstanceID;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    if (MeshRenderer* renderer = FindMeshRenderer(gameObject))
        renderer->SetSharedMesh(m_Mesh);
    SendMeshFilterChanged();
}

void MeshFilter::SetSharedMesh(Mesh* mesh)
{
    SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* instance = Mesh::GetInstantiatedMesh(ResolveMesh(m_Mesh), *this);
    const int32_t instanceID = instance != nullptr ? instance->GetInstanceID() : 0;
    // An equal ID means the filter already refers to this mesh, so the renderer and the message
    // receivers have nothing to learn.
    if (instanceID == m_Mesh)
        return instance;
    GameObject* gameObject = GetGameObjectPtr();
    MeshRenderer* renderer = FindMeshRenderer(gameObject);
    m_Mesh = instanceID;
    if (renderer != nullptr)
    {
        // Giving the renderer another mesh clears its static batch range, so both numbers are
        // copied to locals first and put back at the end. A range of first 4, count 2 is again 4
        // and 2 on the new mesh.
        const RendererData& data = renderer->GetRendererData();
        const int32_t first = data.staticBatchFirstSubMesh;
        const int32_t count = data.staticBatchSubMeshCount;
        renderer->SetSharedMesh(m_Mesh);
        SendMeshFilterChanged();
        renderer->SetStaticBatchInfo(first, count);
    }
    else if (gameObject != nullptr)
        SendMeshFilterChanged();
    return instance;
}

void MeshFilter::OnWillDestroy()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    MeshRenderer* renderer = FindMeshRenderer(gameObject);
    // The renderer may outlive the filter, so it is given ID 0; m_Mesh itself is left as it was.
    if (renderer != nullptr && renderer->GetCachedMeshPPtr() != 0)
        renderer->SetSharedMesh(0);
    SendMeshFilterChanged();
}

void MeshFilter::InitializeClass()
{
    RegisterRenamedSerializedField("MeshFilter", "m_LodMesh", "m_Mesh");
    // Repeats the assignment when a component is added, so a renderer that joins after the filter
    // woke still gets the mesh.
    GetMessageHandler().RegisterMessageCallback(&MeshFilter::s_TypeRecord, kOnDidAddComponent,
        [](Object* receiver, int32_t, MessageData&) { static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer(); },
        &Component::s_TypeRecord);
}

// Serves reading and writing alike: the copy back changes m_Mesh only when the transfer replaced
// the ID. The renderer is not told here; Awake does that.
template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    FilterMeshReference mesh;
    mesh.instanceID = m_Mesh;
    transfer.Transfer(mesh, "m_Mesh");
    m_Mesh = mesh.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)

QUARN_INSTANTIATE_TRANSFERS(MeshFilter);

namespace
{
// The unused-asset collection follows the mesh alone.
void VisitMeshFilterReferences(Object& object, bool persistent, UnusedAssetCollectionState& state)
{
    MarkPersistentComponentsGameObject(object, persistent, state);
    MarkInstanceIDReachable(static_cast<MeshFilter&>(object).GetSharedMeshPPtr(), state);
}
} // namespace

void RegisterMeshFilterType()
{
    RegisterUnusedAssetReferenceVisitor(&MeshFilter::s_TypeRecord, VisitMeshFilterReferences);
    // An ID other than -1 marks a type that is already registered, so a repeated call stops here.
    if (MeshFilter::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &MeshFilter::s_TypeRecord, &Component::s_TypeRecord, "MeshFilter", "", MeshFilter::kClassID, int32_t(sizeof(MeshFilter)), false, false);
    s_Info.factory = ProduceObjectOfClass<MeshFilter>;
    s_Info.initializeClass = [] { MeshFilter::InitializeClass(); };
    TypeRegistry::RegisterType(s_Info);
}

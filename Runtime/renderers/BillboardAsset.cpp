/*
 * Keeps a billboard's geometry in a reference-counted record that the asset can share with render
 * nodes. A write goes through MakeDataUnique first, so a node that acquired the record keeps the
 * values it started with. Renderers join a circular linked list headed by m_Users, and
 * NotifyChanged and CleanupOnMainThread walk it to tell them of changes and of the asset's end.
 * Setting the size notifies by itself; setting the arrays does not, and loading leaves the call to
 * Awake.
 */
#include "Runtime/renderers/BillboardAsset.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cstring>
#include <new>

TypeRecord BillboardAsset::s_TypeRecord;

namespace
{
inline constexpr char kBillboardMaterialReferenceString[] = "PPtr<Material>";
using BillboardMaterialReference = ReferenceByID<kBillboardMaterialReferenceString>;

template<class T>
void BillboardAssignArray(dynamic_array<T>& array, const T* values, size_t count)
{
    // The old contents are overwritten in full, so the resize leaves new elements uninitialised.
    // The check below keeps memcpy from getting a null pointer when count is 0.
    array.resize_uninitialized(count);
    if (count != 0)
        std::memcpy(array.data(), values, count * sizeof(T));
}
} // namespace

BillboardAssetData::BillboardAssetData(MemoryLabel label)
    : memoryLabel(label)
    , referenceCount(1)
    , imageTexCoords(label)
    , vertices(label)
    , indices(label)
{
}

// The new record starts with a count of 1, which belongs to the caller and must be given up
// through Release.
BillboardAssetData* BillboardAssetData::Create(MemoryLabel label)
{
    return new (MallocWithLabel(sizeof(BillboardAssetData), 16, label)) BillboardAssetData(label);
}

void BillboardAssetData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Acquire-release order makes the other holders' accesses finish before the record is
    // destroyed.
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label lives inside the record, so it is copied out before the destructor runs and the
    // memory goes back.
    const MemoryLabel label = memoryLabel;
    this->~BillboardAssetData();
    FreeWithLabel(this, label);
}

BillboardAsset::BillboardAsset(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_Data(BillboardAssetData::Create(label))
{
    // An empty list is the sentinel pointing at itself, so linking and unlinking need no null
    // checks.
    m_Users.previous = m_Users.next = &m_Users;
}

BillboardAsset::~BillboardAsset()
{
    m_Users.previous = m_Users.next = &m_Users;
    // Null after CleanupOnMainThread, which has then already released the record.
    if (m_Data != nullptr)
        m_Data->Release();
}

void BillboardAsset::CleanupOnMainThread()
{
    for (BillboardAssetUserLink* link = m_Users.next; link != &m_Users;)
    {
        // Read before the link is cleared below, otherwise the walk would lose its way.
        BillboardAssetUserLink* next = link->next;
        if (link->target != nullptr)
            link->target->AssetDestroyed();
        // Clearing the pointers makes IsLinked false, so a later RemoveUser by the renderer
        // returns early instead of writing into this asset's list.
        link->previous = link->next = nullptr;
        link = next;
    }
    m_Users.previous = m_Users.next = &m_Users;
    m_Data->Release();
    m_Data = nullptr;
    NamedObject::CleanupOnMainThread();
}

void BillboardAsset::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    NotifyChanged();
}

void BillboardAsset::Reset()
{
    NamedObject::Reset();
    MakeDataUnique();
    m_Data->width = m_Data->height = m_Data->bottom = 0.0f;
    m_Data->imageTexCoords.Deallocate();
    m_Data->vertices.Deallocate();
    m_Data->indices.Deallocate();
}

// Must run before any write to the record. A count of 1 means no node holds it, and it is reused;
// otherwise the asset moves to a copy and the old record lives until its last node releases it.
void BillboardAsset::MakeDataUnique()
{
    if (m_Data->referenceCount.load(std::memory_order_acquire) == 1)
    {
        // The caller is about to change the geometry, so the cached answer of
        // IsBillboardDataDrawable no longer holds. A copy starts at 0 by itself.
        m_Data->drawable.store(0, std::memory_order_relaxed);
        return;
    }
    BillboardAssetData* copy = BillboardAssetData::Create(m_Data->memoryLabel);
    copy->width = m_Data->width;
    copy->height = m_Data->height;
    copy->bottom = m_Data->bottom;
    copy->imageTexCoords.reserve(m_Data->imageTexCoords.size());
    copy->imageTexCoords.assign(m_Data->imageTexCoords.begin(), m_Data->imageTexCoords.end());
    copy->vertices.reserve(m_Data->vertices.size());
    copy->vertices.assign(m_Data->vertices.begin(), m_Data->vertices.end());
    copy->indices.reserve(m_Data->indices.size());
    copy->indices.assign(m_Data->indices.begin(), m_Data->indices.end());
    m_Data->Release();
    m_Data = copy;
}

void BillboardAsset::NotifyChanged()
{
    for (BillboardAssetUserLink* link = m_Users.next; link != &m_Users; link = link->next)
        if (link->target != nullptr)
            link->target->AssetChanged();
}

void BillboardAsset::SetWidth(float value)
{
    // An unchanged value returns before MakeDataUnique, which avoids a needless copy and
    // notification.
    if (value == m_Data->width)
        return;
    MakeDataUnique();
    m_Data->width = value;
    NotifyChanged();
}

void BillboardAsset::SetHeight(float value)
{
    if (value == m_Data->height)
        return;
    MakeDataUnique();
    m_Data->height = value;
    NotifyChanged();
}

void BillboardAsset::SetBottom(float value)
{
    if (value == m_Data->bottom)
        return;
    MakeDataUnique();
    m_Data->bottom = value;
    NotifyChanged();
}

void BillboardAsset::SetImageTexCoords(const Vector4f* values, size_t count)
{
    MakeDataUnique();
    BillboardAssignArray(m_Data->imageTexCoords, values, count);
}

void BillboardAsset::SetVertices(const Vector2f* values, size_t count)
{
    MakeDataUnique();
    BillboardAssignArray(m_Data->vertices, values, count);
}

void BillboardAsset::SetIndices(const uint16_t* values, size_t count)
{
    MakeDataUnique();
    BillboardAssignArray(m_Data->indices, values, count);
}

BillboardAssetData* BillboardAsset::AcquireData()
{
    // The raised count makes the next write copy the record, so the caller's geometry stays as it
    // is now.
    m_Data->AddRef();
    return m_Data;
}

void BillboardAsset::AddUser(BillboardAssetUserLink& link)
{
    // A link can be in one list at a time; removing it first also lets a user move here from
    // another asset.
    RemoveUser(link);
    link.previous = m_Users.previous;
    link.next = &m_Users;
    m_Users.previous->next = &link;
    m_Users.previous = &link;
}

// Needs no asset, since the neighbours are enough to unlink. Calling it on an unlinked link does
// nothing.
void BillboardAsset::RemoveUser(BillboardAssetUserLink& link)
{
    if (!link.IsLinked())
        return;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.previous = link.next = nullptr;
}

AABB CalculateBillboardAABB(const BillboardAsset& asset)
{
    const float width = asset.GetWidth();
    const float height = asset.GetHeight();
    // Half the width serves both horizontal axes, so the box holds the outline whichever way it
    // turns about the vertical. Width 2, height 4 and bottom -1 give centre (0, 1, 0) and extent
    // (1, 2, 1), so y runs from -1 to 3.
    return AABB(Vector3f(0.0f, asset.GetBottom() + height * 0.5f, 0.0f), Vector3f(width * 0.5f, height * 0.5f, width * 0.5f));
}

template<class TransferFunction>
void BillboardAsset::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    NamedObject::Transfer(transfer);
    // Reading overwrites the record in place, so it must not be shared; writing leaves it shared.
    if constexpr (TransferFunction::IsReading())
        MakeDataUnique();
    BillboardAssetData& data = *m_Data;
    transfer.Transfer(data.width, "width");
    transfer.Transfer(data.bottom, "bottom");
    transfer.Transfer(data.height, "height");
    transfer.Transfer(data.imageTexCoords, "imageTexCoords");
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Older data kept a flag per image instead of negative extents.
        dynamic_array<uint8_t> rotated(kMemTempAlloc);
        transfer.Transfer(rotated, "rotated");
        // The two arrays may differ in length; images without a flag keep their extents.
        const size_t count = std::min(rotated.size(), data.imageTexCoords.size());
        for (size_t i = 0; i < count; ++i)
        {
            if (rotated[i] != 0)
            {
                data.imageTexCoords[i].z = -data.imageTexCoords[i].z;
                data.imageTexCoords[i].w = -data.imageTexCoords[i].w;
            }
        }
    }
    transfer.Transfer(data.vertices, "vertices");
    transfer.Align();
    transfer.Transfer(data.indices, "indices");
    transfer.Align();
    BillboardMaterialReference material;
    material.instanceID = m_Material;
    transfer.Transfer(material, "material");
    m_Material = material.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(BillboardAsset)

QUARN_INSTANTIATE_TRANSFERS(BillboardAsset);

void RegisterBillboardAssetType()
{
    // A type ID other than -1 means the type is already registered, so repeated calls do nothing.
    if (BillboardAsset::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&BillboardAsset::s_TypeRecord, &NamedObject::s_TypeRecord, "BillboardAsset",
        "", BillboardAsset::kClassID, int32_t(sizeof(BillboardAsset)), false, true);
    s_Info.factory = ProduceObjectOfClass<BillboardAsset>;
    TypeRegistry::RegisterType(s_Info);
}

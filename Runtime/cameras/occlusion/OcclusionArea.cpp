/*
 * Keeps a box in the local space of its game object and works out its world centre and half
 * extents on request. Both queries look up the transform on each call and store nothing, so they
 * follow the object as it moves. The box and its view-volume flag are also the data that Transfer
 * stores after the base component's.
 */
#include "Runtime/cameras/occlusion/OcclusionArea.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <cmath>

TypeRecord OcclusionArea::s_TypeRecord;

OcclusionArea::OcclusionArea(MemoryLabel label, CreationMode mode) : Component(label, mode) {}

OcclusionArea::~OcclusionArea() = default;

void OcclusionArea::Reset()
{
    Component::Reset();
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f(0, 0, 0);
    m_IsViewVolume = true;
}

Vector3f OcclusionArea::GetWorldCenter() const
{
    // Without a game object or transform, the local centre is returned unchanged.
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

Vector3f OcclusionArea::GetWorldExtents() const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // A missing transform counts as scale 1. The result is a half size: size 4 under scale -2
    // gives |-2 * 4 * 0.5| = 4, and the absolute value keeps a mirrored axis from yielding a
    // negative extent.
    const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f(1, 1, 1);
    return Vector3f(std::fabs(scale.x * m_Size.x * 0.5f), std::fabs(scale.y * m_Size.y * 0.5f), std::fabs(scale.z * m_Size.z * 0.5f));
}

template<class TransferFunction>
void OcclusionArea::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Component::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_IsViewVolume, "m_IsViewVolume");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(OcclusionArea)

template void OcclusionArea::Transfer(DirectWriteTransfer& transfer);
template void OcclusionArea::Transfer(DirectReadTransfer& transfer);
template void OcclusionArea::Transfer(TypeTreeGenerateTransfer& transfer);
template void OcclusionArea::Transfer(TypeTreeReadTransfer& transfer);

void RegisterOcclusionAreaType()
{
    // An id other than -1 means the type is registered already, so repeated calls do nothing.
    if (OcclusionArea::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&OcclusionArea::s_TypeRecord, &Component::s_TypeRecord, "OcclusionArea", "",
        OcclusionArea::kClassID, int32_t(sizeof(OcclusionArea)), false, false);
    s_Info.factory = ProduceObjectOfClass<OcclusionArea>;
    TypeRegistry::RegisterType(s_Info);
}

/*
 * Passes a portal's open state on to its gate and keeps the live portals in a circular, doubly
 * linked list. SetOpen, Awake and Deactivate all reach the gate through SendGateState, which does
 * nothing until a gate index has been assigned. Awake links the portal; Deactivate and the
 * destructor unlink it. The list's head is shared by all portals and has no lock.
 */
#include "Runtime/cameras/occlusion/OcclusionPortal.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord OcclusionPortal::s_TypeRecord;

namespace
{
// The live-portal list's head: the newest portal (null when empty).
OcclusionPortal* s_FirstLivePortal = nullptr;
} // namespace

OcclusionPortal::OcclusionPortal(MemoryLabel label, CreationMode mode) : Component(label, mode) {}

OcclusionPortal::~OcclusionPortal()
{
    // Does nothing for a portal that was never linked or has already been deactivated.
    Unlink();
}

OcclusionPortal* OcclusionPortal::FirstLivePortal()
{
    return s_FirstLivePortal;
}

OcclusionPortal* OcclusionPortal::NextLivePortal() const
{
    // The oldest portal points back to the head, which ends the walk. Unlink clears m_Next, so a
    // loop that unlinks portals must fetch the next one first.
    return m_Next != s_FirstLivePortal ? m_Next : nullptr;
}

void OcclusionPortal::Link()
{
    if (s_FirstLivePortal == nullptr)
    {
        // A lone portal points to itself, so a non-null m_Next can stand for being in the list.
        m_Previous = this;
        m_Next = this;
    }
    else
    {
        // Inserts between the oldest portal and the head, then moves the head: adding C to A, B
        // gives C, A, B. The old tail must be read from the head before the head's m_Previous is
        // overwritten.
        m_Next = s_FirstLivePortal;
        m_Previous = s_FirstLivePortal->m_Previous;
        m_Previous->m_Next = this;
        m_Next->m_Previous = this;
    }
    s_FirstLivePortal = this;
}

void OcclusionPortal::Unlink()
{
    if (m_Next == nullptr)
        return;
    if (m_Next == this)
        s_FirstLivePortal = nullptr;
    else
    {
        m_Previous->m_Next = m_Next;
        m_Next->m_Previous = m_Previous;
        if (s_FirstLivePortal == this)
            s_FirstLivePortal = m_Next;
    }
    // Null links mark the portal as outside the list, so a later Awake can link it again.
    m_Next = nullptr;
    m_Previous = nullptr;
}

bool OcclusionPortal::GetEffectiveOpen() const
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return true;
    return m_Open;
}

void OcclusionPortal::SendGateState(bool open)
{
    if (m_GateIndex == -1)
        return;
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        SetOcclusionGateState(*registry, m_GateIndex, open);
}

void OcclusionPortal::SetOpen(bool open)
{
    m_Open = open;
    SendGateState(GetEffectiveOpen());
}

void OcclusionPortal::Awake(int32_t mode)
{
    Component::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    // Awake may run on a portal that is already linked; linking it twice would break the ring.
    if (!IsInPortalList() && gameObject != nullptr && gameObject->IsActive())
        Link();
    SendGateState(GetEffectiveOpen());
}

void OcclusionPortal::Deactivate(int32_t mode)
{
    Component::Deactivate(mode);
    // Opens the gate without consulting m_Open or the GameObject. The flag itself is kept, so the
    // next Awake sends the stored state again.
    SendGateState(true);
    Unlink();
}

template<class TransferFunction>
void OcclusionPortal::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Open, "m_Open");
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Size, "m_Size");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(OcclusionPortal)

template void OcclusionPortal::Transfer(DirectWriteTransfer& transfer);
template void OcclusionPortal::Transfer(DirectReadTransfer& transfer);
template void OcclusionPortal::Transfer(TypeTreeGenerateTransfer& transfer);
template void OcclusionPortal::Transfer(TypeTreeReadTransfer& transfer);

void RegisterOcclusionPortalType()
{
    if (OcclusionPortal::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&OcclusionPortal::s_TypeRecord, &Component::s_TypeRecord, "OcclusionPortal", "",
        OcclusionPortal::kClassID, int32_t(sizeof(OcclusionPortal)), false, false);
    s_Info.factory = ProduceObjectOfClass<OcclusionPortal>;
    TypeRegistry::RegisterType(s_Info);
}

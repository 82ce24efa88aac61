/*
 * Keeps light probe groups in a global circular, doubly linked list, using a link embedded in each
 * group so that joining and leaving allocate nothing. The destructor unlinks the group as well.
 */
#include "Runtime/renderers/LightProbeGroup.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord LightProbeGroup::s_TypeRecord;

namespace
{
struct LightProbeGroupListHead
{
    // A head that points to itself spares insertion and removal any null test for the ends.
    LightProbeGroupListHead()
    {
        head.next = &head;
        head.prev = &head;
    }
    // At process exit the head forgets the groups (they are gone by then).
    ~LightProbeGroupListHead()
    {
        head.next = nullptr;
        head.prev = nullptr;
    }
    LightProbeGroupLink head;
};

LightProbeGroupListHead s_LightProbeGroups;
} // namespace

LightProbeGroupLink& GetLightProbeGroupList()
{
    return s_LightProbeGroups.head;
}

LightProbeGroup::LightProbeGroup(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
    m_Link.owner = this;
    m_Enabled = 1;
    m_IsAddedToManager = 0;
}

void LightProbeGroup::AddToManager()
{
    // Relinking a listed node without this would leave its old neighbours pointing at it.
    if (m_Link.IsInList())
        RemoveFromManager();
    LightProbeGroupLink& head = GetLightProbeGroupList();
    m_Link.prev = &head;
    m_Link.next = head.next;
    // The old first link is reached through head.next, so it must be patched before head.next is
    // overwritten.
    head.next->prev = &m_Link;
    head.next = &m_Link;
}

void LightProbeGroup::RemoveFromManager()
{
    if (!m_Link.IsInList())
        return;
    m_Link.next->prev = m_Link.prev;
    m_Link.prev->next = m_Link.next;
    // IsInList tests next for null, which makes a repeated removal harmless.
    m_Link.next = nullptr;
    m_Link.prev = nullptr;
}

template<class TransferFunction>
void LightProbeGroup::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LightProbeGroup)

void RegisterLightProbeGroupType()
{
    // An assigned type ID means the type is registered already.
    if (LightProbeGroup::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LightProbeGroup::s_TypeRecord, &Behaviour::s_TypeRecord, "LightProbeGroup",
        "", LightProbeGroup::kClassID, int32_t(sizeof(LightProbeGroup)), false, false);
    s_Info.factory = ProduceObjectOfClass<LightProbeGroup>;
    TypeRegistry::RegisterType(s_Info);
}

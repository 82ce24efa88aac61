/*
 * Turns the begin, pre-solve and end of physics contacts into calls and records for the effector
 * of the touching colliders' GameObject, and decides which pairs its collider mask lets touch. A
 * contact's begin stores one record for each side that has an active effector and then calls that
 * effector's hook; pre-solve builds a passing record and stores nothing. Records hold raw pointers
 * to bodies, fixtures and the contact, so RemoveContactRecords has to run before a contact is
 * destroyed. Derived effectors work through the same records in UpdateEffector, and a changed mask
 * goes through RefreshEffector, which has the colliders refresh their contacts.
 */
#include "Modules/physics2d/Effector2D.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <type_traits>

TypeRecord Effector2D::s_TypeRecord;

namespace
{
// The stored collider mask: one unsigned "m_Bits" in a "BitField" of version 2.
struct EffectorColliderMask
{
    // Bit n admits colliders on layer n, so a value of 5 admits layers 0 and 2.
    uint32_t bits;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // Through a stored layout the serializer's own bit-field read widens older masks
        // (16-bit ones with their sign, version 1 ones with layer 5), where a plain
        // integer conversion would leave layers 16 to 31 out.
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            transfer.TransferBitField(bits);
        else
            transfer.Transfer(bits, "m_Bits", 0x400001);
    }
};

// The user data is cast without a check: whatever makes a fixture has to store its Collider2D
// there, or null.
Collider2D* EffectorColliderOf(b2Fixture* fixture)
{
    return fixture != nullptr ? static_cast<Collider2D*>(fixture->m_userData) : nullptr;
}

// The effector that takes part in contacts of the collider, if any.
Effector2D* ActiveEffectorOf(const Collider2D* collider)
{
    // Having an effector is not enough: AttachToColliders hands it to every collider of the
    // GameObject, also to those not used by effector.
    return collider != nullptr && collider->GetUsedByEffector() ? collider->GetEffector() : nullptr;
}

// Sorts the contact's A and B sides into own and other, so that an effector needs ownIsA only for
// the direction of the normal. Neither fixture may be null, as both are asked for their body.
EffectorContactRecord MakeRecord(b2Contact* contact, bool ownIsA)
{
    b2Fixture* own = ownIsA ? contact->GetFixtureA() : contact->GetFixtureB();
    b2Fixture* other = ownIsA ? contact->GetFixtureB() : contact->GetFixtureA();
    EffectorContactRecord record;
    record.ownCollider = EffectorColliderOf(own);
    record.otherCollider = EffectorColliderOf(other);
    record.ownBody = own->GetBody();
    record.otherBody = other->GetBody();
    record.ownFixture = own;
    record.otherFixture = other;
    record.ownChildIndex = ownIsA ? contact->GetChildIndexA() : contact->GetChildIndexB();
    record.otherChildIndex = ownIsA ? contact->GetChildIndexB() : contact->GetChildIndexA();
    record.contact = contact;
    record.ownIsA = ownIsA;
    return record;
}

// A collider on layer 5 tests bit 1 << 5 = 32, so a mask of 33 (layers 0 and 5) admits it. An
// effector that refuses masked contacts admits nothing, whatever its mask.
bool MaskAdmits(const Effector2D& effector, const Collider2D& other)
{
    if (effector.RefusesMaskedContacts())
        return false;
    const GameObject* gameObject = other.GetGameObjectPtr();
    // The modulo keeps the shift below 32, as a wider shift of a 32-bit value is undefined. A
    // collider without a GameObject counts as layer 0.
    const uint32_t layer = gameObject != nullptr ? gameObject->GetLayer() % 32u : 0u;
    return (effector.GetColliderMask() & (1u << layer)) != 0;
}
} // namespace

// Each word is made from the one before, which relies on the members being declared in the order
// X, Y, Z, W. The + 1 keeps a seed of 0 from giving four zero words, a state that xorshift never
// leaves.
EffectorRand::EffectorRand(uint32_t seed)
    : m_X(seed)
    , m_Y(m_X * 1812433253u + 1u)
    , m_Z(m_Y * 1812433253u + 1u)
    , m_W(m_Z * 1812433253u + 1u)
{
}

float EffectorRand::GetFloat()
{
    const uint32_t t = m_X ^ (m_X << 11);
    m_X = m_Y;
    m_Y = m_Z;
    m_Z = m_W;
    m_W = m_W ^ (m_W >> 19) ^ t ^ (t >> 8);
    // The low 23 bits give 0 to 8388607. The factor is one float step above 2^-23, so the largest
    // product rounds to exactly 1, which is why the upper end is included.
    return float(m_W & 0x7FFFFFu) * 1.1920930e-7f;
}

Effector2D::Effector2D(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_Records(kMemPhysics2D)
{
    m_EffectorNode.owner = this;
}

Effector2D::~Effector2D()
{
    // CleanupOnMainThread unlinks as well, so Unlink has to accept a node that is already out of
    // its list.
    m_EffectorNode.Unlink();
}

void Effector2D::CleanupOnMainThread()
{
    m_EffectorNode.Unlink();
    Behaviour::CleanupOnMainThread();
}

void Effector2D::Deactivate(int32_t mode)
{
    // Every component of the GameObject is still alive here, also when the GameObject
    // goes as a whole: the colliders forget the effector (they find it again when they
    // wake), and the records of contacts that end unseen are dropped.
    if (GameObject* gameObject = GetGameObjectPtr())
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component* component = gameObject->GetComponentAtIndex(i);
            // Only colliders that still point here are cleared; one that holds another effector
            // keeps it.
            if (component != nullptr && component->IsDerivedFrom(&Collider2D::s_TypeRecord) &&
                static_cast<Collider2D*>(component)->GetEffector() == this)
                static_cast<Collider2D*>(component)->SetEffector(nullptr);
        }
    m_Records.clear();
    Behaviour::Deactivate(mode);
}

void Effector2D::Reset()
{
    Behaviour::Reset();
    m_UseColliderMask = true;
    m_ColliderMask = 0xFFFFFFFFu;
}

template<class TransferFunction>
void Effector2D::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_UseColliderMask, "m_UseColliderMask");
    NormalizeStoredBools(transfer, m_UseColliderMask);
    transfer.Align();
    // The wrapper carries the current mask into a write, and brings the stored one back from a
    // read.
    EffectorColliderMask mask{m_ColliderMask};
    transfer.Transfer(mask, "m_ColliderMask");
    m_ColliderMask = mask.bits;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Effector2D)
QUARN_INSTANTIATE_TRANSFERS(Effector2D);

void Effector2D::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    // The new effector is handed to every collider on the GameObject without asking whether they
    // already have one. This comes before the refresh, so that refreshed contacts are judged with
    // this effector in place.
    if (gameObject != nullptr && (mode & kAwakeComponentCreation) != 0)
        AttachToColliders(*gameObject, this);
    if (mode == kAwakeDefault || (mode & (kAwakeComponentCreation | 16)) != 0)
        RefreshEffector();
}

void Effector2D::AddToManager()
{
    if (UsesContactRecords())
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->AddEffector(*this);
}

void Effector2D::RemoveFromManager()
{
    // UsesContactRecords has to answer as it did in AddToManager, or the effector would stay in
    // the manager's list.
    if (UsesContactRecords())
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->RemoveEffector(*this);
}

void Effector2D::SetUseColliderMask(bool value)
{
    m_UseColliderMask = value;
    RefreshEffector();
}

void Effector2D::SetColliderMask(uint32_t mask)
{
    m_ColliderMask = mask;
    RefreshEffector();
}

// A disabled effector, or one with no enabled, effector-used collider that has shapes, leaves
// everything alone and wakes no body either.
void Effector2D::RefreshEffector()
{
    if (!GetEnabled())
        return;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    // The walk over the components ends before the first RefreshContacts call, so nothing that
    // call does can disturb the loop.
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&Collider2D::s_TypeRecord))
            continue;
        Collider2D* collider = static_cast<Collider2D*>(component);
        if (collider->GetUsedByEffector() && collider->GetEnabled() && collider->HasShapes())
            colliders.push_back(collider);
    }
    if (colliders.empty())
        return;
    for (Collider2D* collider : colliders)
        collider->RefreshContacts();
    WakeContactBodies();
}

void Effector2D::WakeContactBodies()
{
    for (EffectorContactRecord& record : m_Records)
        record.otherBody->WakeUp();
}

// The pointer order means nothing beyond bringing equal bodies together, and it can differ from
// run to run. Records of two children of one fixture compare equal and may end up in either order.
void Effector2D::GroupRecordsByBody()
{
    std::sort(m_Records.begin(), m_Records.end(), [](const EffectorContactRecord& a, const EffectorContactRecord& b) {
        if (a.otherBody != b.otherBody)
            return a.otherBody < b.otherBody;
        return a.otherFixture < b.otherFixture;
    });
}

// Needs grouped records and a valid first index. With other bodies P, P, Q, a first of 0 gives 1
// and a first of 2 gives 2; the callers go on at last + 1.
size_t Effector2D::FindLastRecordOfBody(size_t first) const
{
    size_t last = first;
    while (last + 1 < m_Records.size() && m_Records[last + 1].otherBody == m_Records[first].otherBody)
        ++last;
    return last;
}

// The factor 1 / (1 + drag * deltaTime) stays above 0, so a strong drag slows a body but cannot
// turn it back: a drag of 5 over 0.02 s leaves 1 / 1.1, about 0.909 of the velocity. A body left
// with no velocity is not woken.
void Effector2D::ApplyVelocityDrag(b2Body& body, float drag, float angularDrag, float deltaTime)
{
    if (body.GetType() == b2BodyType_Static)
        return;
    if (drag > 0.0f)
    {
        body.m_linearVelocity = (1.0f / (drag * deltaTime + 1.0f)) * body.m_linearVelocity;
        if (body.m_linearVelocity.LengthSquared() > 0.0f)
            body.WakeUp();
    }
    if (angularDrag > 0.0f && (body.m_flags & b2Body::kFixedRotation) == 0)
    {
        body.m_angularVelocity *= 1.0f / (angularDrag * deltaTime + 1.0f);
        if (body.m_angularVelocity * body.m_angularVelocity > 0.0f)
            body.WakeUp();
    }
}

// Runs once for each side: when both colliders are used by effectors, each effector gets its own
// record with own and other exchanged.
void Effector2D::DispatchContactBegin(b2Contact* contact)
{
    for (bool ownIsA : {true, false})
    {
        Collider2D* own = EffectorColliderOf(ownIsA ? contact->GetFixtureA() : contact->GetFixtureB());
        Effector2D* effector = ActiveEffectorOf(own);
        if (effector == nullptr)
            continue;
        EffectorContactRecord record = MakeRecord(contact, ownIsA);
        // Stored for a disabled effector too, so that it knows its live contacts once it is
        // enabled. The hook works on the local record, and what it writes there is not kept.
        if (effector->UsesContactRecords())
            effector->m_Records.push_back(record);
        if (effector->GetEnabled())
            effector->OnContactBegin(record);
    }
}

void Effector2D::DispatchContactPreSolve(b2Contact* contact)
{
    for (bool ownIsA : {true, false})
    {
        Collider2D* own = EffectorColliderOf(ownIsA ? contact->GetFixtureA() : contact->GetFixtureB());
        Effector2D* effector = ActiveEffectorOf(own);
        if (effector == nullptr || !effector->GetEnabled())
            continue;
        EffectorContactRecord record = MakeRecord(contact, ownIsA);
        effector->OnContactPreSolve(record);
    }
}

void Effector2D::RemoveContactRecords(b2Contact* contact)
{
    for (b2Fixture* fixture : {contact->GetFixtureA(), contact->GetFixtureB()})
    {
        Collider2D* collider = EffectorColliderOf(fixture);
        // Leaves out the used-by-effector test made at the contact's begin, so a record is still
        // found when that flag has been cleared since.
        Effector2D* effector = collider != nullptr ? collider->GetEffector() : nullptr;
        if (effector == nullptr)
            continue;
        dynamic_array<EffectorContactRecord>& records = effector->m_Records;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].contact == contact)
            {
                // The last record fills the gap, which breaks any grouping; updates that need it
                // sort again. When both colliders share one effector it has two records of this
                // contact, and each pass of the outer loop takes one.
                records[i] = records.back();
                records.pop_back();
                break;
            }
    }
}

bool Effector2D::IsMasked(const Collider2D& a, const Collider2D& b)
{
    const Effector2D* effectorA = ActiveEffectorOf(&a);
    const Effector2D* effectorB = ActiveEffectorOf(&b);
    return (effectorA != nullptr && effectorA->m_UseColliderMask) || (effectorB != nullptr && effectorB->m_UseColliderMask);
}

// Each side has a veto. An effector-used collider without an effector refuses the pair, while an
// effector whose mask is off admits everything from its side, without RefusesMaskedContacts being
// asked.
bool Effector2D::ShouldCollideMasked(const Collider2D& a, const Collider2D& b)
{
    if (!const_cast<Collider2D&>(a).GetEnabled() || !const_cast<Collider2D&>(b).GetEnabled())
        return false;
    if (a.GetUsedByEffector())
    {
        const Effector2D* effector = a.GetEffector();
        if (effector == nullptr)
            return false;
        if (effector->m_UseColliderMask && !MaskAdmits(*effector, b))
            return false;
    }
    if (!b.GetUsedByEffector())
        return true;
    const Effector2D* effector = b.GetEffector();
    if (effector == nullptr)
        return false;
    if (!effector->m_UseColliderMask)
        return true;
    return MaskAdmits(*effector, a);
}

Effector2D* Effector2D::FindEffectorOf(const Collider2D& collider)
{
    GameObject* gameObject = collider.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Effector2D>() : nullptr;
}

void Effector2D::AttachToColliders(GameObject& gameObject, Effector2D* effector)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->IsDerivedFrom(&Collider2D::s_TypeRecord))
            static_cast<Collider2D*>(component)->SetEffector(effector);
    }
}

void RegisterEffector2DType()
{
    // No factory is set, as this class has pure virtual methods and cannot be created by itself.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Effector2D::s_TypeRecord, &Behaviour::s_TypeRecord, "Effector2D", "", 248, int32_t(sizeof(Effector2D)), true, false);
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}

/*
 * Lets one component scale the alpha of a whole branch of user interface and tells that branch
 * when a setting changes. The setters, Awake, the manager hooks and the transform messages lead to
 * Notify, which sends kOnCanvasGroupChanged down the hierarchy. Receivers then pull the value
 * through GetCanvasGroupAlpha, which walks the parents afresh, so no product is cached here.
 */
#include "Modules/ui/CanvasGroup.h"

#include "Modules/ui/UIMessages.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>

TypeRecord CanvasGroup::s_TypeRecord;

CanvasGroup::CanvasGroup(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
}

CanvasGroup::~CanvasGroup() = default;

template<class TransferFunction>
void CanvasGroup::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Alpha, "m_Alpha");
    transfer.Transfer(m_Interactable, "m_Interactable");
    transfer.Transfer(m_BlocksRaycasts, "m_BlocksRaycasts");
    transfer.Transfer(m_IgnoreParentGroups, "m_IgnoreParentGroups");
    // The three bools leave the stream off alignment, so padding follows them; moving a field past
    // this call changes the serialized layout.
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CanvasGroup)

void CanvasGroup::Notify()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive() || gameObject->GetTransformPtr() == nullptr)
        return;
    MessageData data;
    gameObject->GetTransformPtr()->SendMessageToHierarchy(kOnCanvasGroupChanged, data);
}

void CanvasGroup::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // Skipped only when bits 1 and 4 are both set: modes 1 and 4 still notify, 5 and 7 do not.
    if ((mode & 5) != 5)
        Notify();
}

void CanvasGroup::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_Alpha = std::clamp(m_Alpha, 0.0f, 1.0f);
}

void CanvasGroup::AddToManager()
{
    // Notify does not test GetEnabled itself, so joining and leaving the manager are both
    // announced; the setters make that test first.
    Notify();
}

void CanvasGroup::RemoveFromManager()
{
    Notify();
}

void CanvasGroup::SetAlpha(float alpha)
{
    // With 1 stored, 1.5 passes this test, is stored as 1 again and is announced.
    if (alpha == m_Alpha)
        return;
    m_Alpha = std::clamp(alpha, 0.0f, 1.0f);
    if (GetEnabled())
        Notify();
}

void CanvasGroup::SetInteractable(bool value)
{
    if (value == m_Interactable)
        return;
    m_Interactable = value;
    if (GetEnabled())
        Notify();
}

void CanvasGroup::SetBlocksRaycasts(bool value)
{
    if (value == m_BlocksRaycasts)
        return;
    m_BlocksRaycasts = value;
    if (GetEnabled())
        Notify();
}

void CanvasGroup::SetIgnoreParentGroups(bool value)
{
    if (value == m_IgnoreParentGroups)
        return;
    m_IgnoreParentGroups = value;
    if (GetEnabled())
        Notify();
}

float GetCanvasGroupAlpha(Transform* from, Transform* stop, float inherited)
{
    if (from == nullptr || from == stop)
        return inherited;
    float product = 1.0f;
    for (Transform* t = from; t != nullptr && t != stop; t = t->GetParent())
    {
        GameObject* gameObject = t->GetGameObjectPtr();
        CanvasGroup* group = gameObject != nullptr ? gameObject->QueryComponent<CanvasGroup>() : nullptr;
        // A disabled group counts for nothing, its ignore-parents flag included.
        if (group == nullptr || !group->GetEnabled())
            continue;
        // Multiplied before the flag is read, so an ignoring group's own alpha counts. With alphas
        // 0.8 then 0.5 and inherited 0.5 the result is 0.2, or 0.4 if the second group ignores its
        // parents.
        product *= group->GetAlpha();
        if (group->GetIgnoreParentGroups())
            return product;
    }
    return inherited * product;
}

void CanvasGroup::InitializeClass()
{
    MessageHandler notifyWhenEnabled = [](Object* receiver, int32_t, MessageData&) {
        CanvasGroup& group = *static_cast<CanvasGroup*>(receiver);
        if (group.GetEnabled())
            group.Notify();
    };
    GetMessageHandler().RegisterMessageCallback(&CanvasGroup::s_TypeRecord, kOnTransformParentChanged, notifyWhenEnabled,
        kOnTransformParentChanged.parameterType);
    GetMessageHandler().RegisterMessageCallback(&CanvasGroup::s_TypeRecord, kOnTransformChildrenChanged, notifyWhenEnabled,
        kOnTransformChildrenChanged.parameterType);
}

void RegisterCanvasGroupType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &CanvasGroup::s_TypeRecord, &Behaviour::s_TypeRecord, "CanvasGroup", "UI", 225, int32_t(sizeof(CanvasGroup)), false, false);
    s_Info.factory = ProduceObjectOfClass<CanvasGroup>;
    s_Info.initializeClass = CanvasGroup::InitializeClass;
    s_Info.module = "UI";
    TypeRegistry::RegisterType(s_Info);
}

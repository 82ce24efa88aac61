#pragma once

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class Transform;

// Fades and gates a branch of user interface: its alpha multiplies into every canvas
// renderer and nested canvas below it; the interactable and raycast flags are kept
// for the managed event code. Every change that counts is announced to the subtree
// with "OnCanvasGroupChanged". Main thread only.
class CanvasGroup : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;

    CanvasGroup(MemoryLabel label, CreationMode mode);
    ~CanvasGroup() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float GetAlpha() const { return m_Alpha; }
    bool GetInteractable() const { return m_Interactable; }
    bool GetBlocksRaycasts() const { return m_BlocksRaycasts; }
    bool GetIgnoreParentGroups() const { return m_IgnoreParentGroups; }
    // Compared before clamping: equal values change nothing; others are stored
    // clamped to [0, 1] and announced while the group is enabled.
    void SetAlpha(float alpha);
    void SetInteractable(bool value);
    void SetBlocksRaycasts(bool value);
    void SetIgnoreParentGroups(bool value);

    static void InitializeClass();

private:
    // "OnCanvasGroupChanged" to the subtree when the GameObject is active.
    void Notify();

    float m_Alpha = 1.0f;
    bool m_Interactable = true;
    bool m_BlocksRaycasts = true;
    bool m_IgnoreParentGroups = false;
};

// The product of the enabled groups' alphas on the chain from `from` (included) up to
// `stop` (excluded), times inherited unless a group on the way ignores its parents
// (then the product so far, alone).
float GetCanvasGroupAlpha(Transform* from, Transform* stop, float inherited);

void RegisterCanvasGroupType();

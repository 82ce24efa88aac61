#pragma once

#include "Modules/Audio/Public/LabelledRefCounted.h"

// The counted record through which handles reach an object that may go away first:
// the target clears the pointer when it is destroyed, so handles that outlive it see
// null. Made with NewLabelledRefCounted; the creator's reference is the first count.
template<class T>
class ReferenceHolder final : public LabelledRefCounted
{
public:
    ReferenceHolder(MemoryLabel label, T* target) : LabelledRefCounted(label), m_Target(target) {}
    void* GetOwner() override { return m_Target; }
    T* GetTarget() const { return m_Target; }
    void SetTarget(T* target) { m_Target = target; }

private:
    T* m_Target;
};

#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>
#include <new>

// A heap object that several holders share and that goes back to the allocator
// under the label it was made with: the holder whose Release drops the count to
// zero runs the destructor and frees the memory with the stored label, so no holder
// needs to know how the object was made. Make instances with NewLabelledRefCounted.
//
// AddRef and Release are atomic: holders on any thread may take and drop references
// at once, and exactly one Release destroys the object. GetOwner is not synchronised.
class LabelledRefCounted
{
public:
    explicit LabelledRefCounted(MemoryLabel label) : m_Label(label), m_ReferenceCount(1) {}
    virtual ~LabelledRefCounted() {}
    LabelledRefCounted(const LabelledRefCounted&) = delete;
    LabelledRefCounted& operator=(const LabelledRefCounted&) = delete;

    // The object this one refers back to (null once the owner has let go).
    virtual void* GetOwner() = 0;

    void AddRef() { __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED); }
    void Release();

    MemoryLabel GetMemoryLabel() const { return m_Label; }
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

private:
    const MemoryLabel m_Label;
    int32_t m_ReferenceCount;
};

// Allocates T with 16-byte alignment under the label and constructs it with the label
// first among its arguments.
void* AllocateLabelledRefCounted(size_t size, MemoryLabel label);
template<typename T, typename... Args>
T* NewLabelledRefCounted(MemoryLabel label, Args&&... args)
{
    return new (AllocateLabelledRefCounted(sizeof(T), label)) T(label, static_cast<Args&&>(args)...);
}

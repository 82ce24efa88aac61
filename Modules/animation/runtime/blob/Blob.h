#pragma once

// The building blocks of the animation runtime's blobs: immutable trees of plain
// records whose internal references are self-relative offsets, so that a blob can be
// copied byte for byte to any address and used there without relinking.

#include <cstddef>
#include <cstdint>

// Where blob pieces come from. Creation functions take one and destruction functions
// free through the same one, pieces before the record that points to them.
class RuntimeAllocator
{
public:
    // Null when the request cannot be served.
    virtual void* Allocate(size_t size, size_t alignment) = 0;
    // Frees one block from Allocate; null is accepted and ignored.
    virtual void Deallocate(void* pointer) = 0;

protected:
    ~RuntimeAllocator() = default;
};

inline RuntimeAllocator& CallOptionalAllocatorFree(void* pointer, RuntimeAllocator& allocator)
{
    if (pointer != nullptr)
        allocator.Deallocate(pointer);
    return allocator;
}

// A reference inside a blob: the byte distance from the field itself to its target,
// 0 for null. Pointer and target move together (the whole blob is copied).
template<typename T>
class OffsetPtr
{
public:
    typedef T value_type;
    static const char* GetTypeString() { return "OffsetPtr"; }

    OffsetPtr() = default;
    // Copying a field would keep the distance but not the target: blobs are copied
    // as whole images, never field by field.
    OffsetPtr(const OffsetPtr&) = delete;
    OffsetPtr& operator=(const OffsetPtr&) = delete;

    T* Get() const
    {
        return m_Offset == 0 ? nullptr : reinterpret_cast<T*>(reinterpret_cast<intptr_t>(this) + m_Offset);
    }
    // A target at the field's own address cannot be told from null and counts as null.
    void Set(T* target) { m_Offset = target == nullptr ? 0 : reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(this); }
    OffsetPtr& operator=(T* target)
    {
        Set(target);
        return *this;
    }
    bool IsNull() const { return m_Offset == 0; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    T& operator[](size_t index) const { return Get()[index]; }
    int64_t GetOffset() const { return m_Offset; }

    // Per back end (BlobTransfer.h).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    int64_t m_Offset = 0;
};

// The stored math records: whole 16-byte, 16-aligned slots so that evaluation loads
// them as vectors. A float3 is the first three lanes of its slot; the fourth is not
// part of the value.
struct alignas(16) float4
{
    static const char* GetTypeString() { return "float4"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    float x, y, z, w;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct alignas(16) float3
{
    static const char* GetTypeString() { return "float3"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    float x, y, z, w;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Translation, rotation quaternion (w last) and scale. Has no default value: records
// that start at the identity set it explicitly (xformIdentity).
struct alignas(16) xform
{
    static const char* GetTypeString() { return "xform"; }
    static constexpr size_t kMinimumSerializedSize = 40;
    float3 t;
    float4 q;
    float3 s;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

static_assert(sizeof(float4) == 16 && sizeof(float3) == 16 && sizeof(xform) == 48 && alignof(xform) == 16, "stored math records fill whole slots");

inline xform xformIdentity()
{
    xform x;
    x.t = float3{0.0f, 0.0f, 0.0f, 0.0f};
    x.q = float4{0.0f, 0.0f, 0.0f, 1.0f};
    x.s = float3{1.0f, 1.0f, 1.0f, 0.0f};
    return x;
}

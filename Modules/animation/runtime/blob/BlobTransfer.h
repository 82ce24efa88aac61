#pragma once

// How blobs travel through the serialization back ends. Record types write one
// template Transfer that visits their fields in declaration order with
//     TransferBlobValue / transfer.Transfer(value, name)   scalars and math records
//     transfer.Transfer(pointer, name)                      OffsetPtr fields
//     TransferBlobArray(count, pointer, name, transfer)     count + OffsetPtr arrays
//     TransferStaticArray(values, name, transfer)           fixed 4-byte arrays
// and the same order then holds in every back end: the type trees, the streamed form,
// the type-tree reader, the blob image writer and the size pass.
//
// Readers allocate through the RuntimeAllocator in the back end's user pointer. A read
// whose allocation fails (or that finds no allocator) leaves the array empty, skips its
// elements and flags the stream as read past its end, so the caller sees a failed read.

#include "Modules/animation/runtime/blob/Blob.h"
#include "Runtime/serialization/core/BlobWriteTransfer.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// Meta flag of float3 and float4 nodes in the type trees.
constexpr uint32_t kBlobVectorMetaFlag = 0x200000;

template<typename T>
inline constexpr bool kIsOffsetPtr = false;
template<typename T>
inline constexpr bool kIsOffsetPtr<OffsetPtr<T>> = true;

// Computes a record's size in the blob image layout (64-bit offsets unless told
// otherwise) by walking its fields in transfer order. Pointer targets add nothing.
class BlobSizeTransfer
{
public:
    explicit BlobSizeTransfer(bool wideOffsets = true) : m_WideOffsets(wideOffsets) {}

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    void* GetUserData() const { return nullptr; }
    void SetVersion(int) {}
    bool IsVersionAtMost(int) const { return false; }
    bool DidReadLastField() const { return true; }
    void Align() {}

    template<typename T>
    void Transfer(T& data, const char* name = nullptr, uint32_t metaFlags = 0)
    {
        (void)name;
        (void)metaFlags;
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
            AddField(sizeof(T), sizeof(T));
        else if constexpr (std::is_same_v<T, float3> || std::is_same_v<T, float4>)
            AddField(16, 16);
        else if constexpr (std::is_same_v<T, xform>)
            AddField(48, 16);
        else if constexpr (kIsOffsetPtr<T>)
            AddPointer();
        else
        {
            BlobSizeTransfer inner(m_WideOffsets);
            data.Transfer(inner);
            AddField(inner.GetRecordSize(), inner.GetAlignment());
        }
    }

    void AddField(size_t size, size_t alignment)
    {
        m_Size = (m_Size + alignment - 1) & ~(alignment - 1);
        m_Size += size;
        if (alignment > m_Alignment)
            m_Alignment = alignment;
    }
    void AddPointer() { AddField(m_WideOffsets ? 8 : 4, 8); }
    void AddStaticArray(size_t count) { AddField(4 * count, 4); }

    size_t GetAlignment() const { return m_Alignment; }
    // The running size rounded up to the record's alignment: the structure to open.
    size_t GetRecordSize() const { return (m_Size + m_Alignment - 1) & ~(m_Alignment - 1); }

private:
    bool m_WideOffsets;
    size_t m_Size = 0;
    size_t m_Alignment = 1;
};

template<typename T>
size_t BlobRecordSize(const T& record, bool wideOffsets = true)
{
    BlobSizeTransfer size(wideOffsets);
    const_cast<T&>(record).Transfer(size);
    return size.GetRecordSize();
}

namespace BlobTransferDetail
{
template<typename TransferFunction>
inline constexpr bool kIsBlobWriter = std::is_same_v<TransferFunction, BlobWriteTransfer>;
template<typename TransferFunction>
inline constexpr bool kIsSizePass = std::is_same_v<TransferFunction, BlobSizeTransfer>;
template<typename TransferFunction>
inline constexpr bool kIsStreamReader = std::is_same_v<TransferFunction, DirectReadTransfer> || std::is_same_v<TransferFunction, TypeTreeReadTransfer>;

template<typename TransferFunction>
RuntimeAllocator* AllocatorOf(TransferFunction& transfer)
{
    return static_cast<RuntimeAllocator*>(transfer.GetUserData());
}

// Marks the read as failed: the reader reports the data as corrupted and flags itself.
template<typename TransferFunction>
void FailRead(TransferFunction& transfer)
{
    transfer.GetCachedReader().CheckOutOfBounds(SIZE_MAX, 1);
}

// Opens a structure for a leaf that stands as a root or a pointer's target.
struct PendingLeaf
{
    PendingLeaf(BlobWriteTransfer& transfer, size_t size, const void* source, size_t alignment) : writer(transfer)
    {
        pushed = transfer.IsPushPending();
        if (pushed)
            transfer.Push(size, source, alignment);
        transfer.Align(alignment);
        transfer.ValidateLayout();
    }
    ~PendingLeaf()
    {
        if (pushed)
            writer.Pop();
    }
    BlobWriteTransfer& writer;
    bool pushed;
};

// A 16-byte vector slot (float4, float3) of kLanes named lanes: the blob writer's
// image holds the whole slot, the fourth lane as it lies in memory even for a float3;
// every other transfer sees the named lanes alone.
template<size_t kLanes, class TransferFunction, class Vector>
void TransferVectorSlot(TransferFunction& transfer, Vector& value)
{
    if constexpr (kIsBlobWriter<TransferFunction>)
    {
        PendingLeaf leaf(transfer, 16, &value, 16);
        transfer.Transfer(value.x);
        transfer.Transfer(value.y);
        transfer.Transfer(value.z);
        transfer.Transfer(value.w);
    }
    else
    {
        transfer.Transfer(value.x, "x");
        transfer.Transfer(value.y, "y");
        transfer.Transfer(value.z, "z");
        if constexpr (kLanes == 4)
            transfer.Transfer(value.w, "w");
    }
}

template<typename T>
T* AllocateDefault(RuntimeAllocator* allocator)
{
    void* memory = allocator != nullptr ? allocator->Allocate(sizeof(T), alignof(T)) : nullptr;
    return memory != nullptr ? new (memory) T : nullptr;
}

// The elements of one blob array as a container for the back ends' array transfers.
// Reading sizes it through the allocator; when the allocation fails the elements are
// read into a scratch array (bounded by the stream's bytes) and dropped.
template<typename T>
struct BlobArrayRef
{
    OffsetPtr<T>* pointer;
    uint32_t* count;
    RuntimeAllocator* allocator;
    dynamic_array<T> scratch{kMemTempAlloc};
    bool failed = false;

    // A record whose pointer is null holds no elements whatever its count says.
    size_t size() const { return failed ? scratch.size() : pointer->IsNull() ? 0 : *count; }
    T* data() const { return failed ? const_cast<T*>(scratch.data()) : pointer->Get(); }
    T* begin() const { return data(); }
    T* end() const { return data() + size(); }

    void Resize(size_t newCount)
    {
        *count = 0;
        pointer->Set(nullptr);
        if (newCount == 0)
            return;
        void* memory = allocator != nullptr && newCount <= UINT32_MAX / sizeof(T) ? allocator->Allocate(newCount * sizeof(T), alignof(T)) : nullptr;
        if (memory == nullptr)
        {
            failed = true;
            if constexpr (std::is_same_v<T, bool>)
                scratch.resize_initialized(newCount, false, true);
            else
                scratch.resize_initialized(newCount, true);
            return;
        }
        T* elements = static_cast<T*>(memory);
        if constexpr (std::is_arithmetic_v<T>)
            memset(elements, 0, newCount * sizeof(T));
        else
            for (size_t i = 0; i < newCount; ++i)
                new (elements + i) T;
        pointer->Set(elements);
        *count = uint32_t(newCount);
    }
};

// A fixed array inside a record: writers store the capacity as the count, readers
// keep the first capacity stored values and skip the rest.
template<typename T, size_t N>
struct StaticArrayRef
{
    T* values;
    dynamic_array<T> stored{kMemTempAlloc};
    bool reading = false;

    size_t size() const { return reading ? stored.size() : N; }
    T* begin() const { return reading ? const_cast<T*>(stored.data()) : values; }
    T* end() const { return begin() + size(); }
    T* data() const { return begin(); }
};
}

template<typename T>
struct SerializeTraits<BlobTransferDetail::BlobArrayRef<T>>
{
    typedef T value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(BlobTransferDetail::BlobArrayRef<T>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(BlobTransferDetail::BlobArrayRef<T>& data, size_t size) { data.Resize(size); }
};

template<typename T, size_t N>
struct SerializeTraits<BlobTransferDetail::StaticArrayRef<T, N>>
{
    typedef T value_type;
    static const char* GetTypeString() { return "staticvector"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(BlobTransferDetail::StaticArrayRef<T, N>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(BlobTransferDetail::StaticArrayRef<T, N>& data, size_t size) { data.stored.resize_initialized(size, true); }
};

// A count field and the OffsetPtr to its elements. The image and the size pass see
// the count as a uint32 in its place (unless transferCount is false: arrays sharing
// one count); the stored forms carry it only as the array's size.
template<typename T, class TransferFunction>
void TransferBlobArray(uint32_t& count, OffsetPtr<T>& data, const char* name, TransferFunction& transfer, bool transferCount = true)
{
    using namespace BlobTransferDetail;
    if constexpr (kIsSizePass<TransferFunction>)
    {
        if (transferCount)
            transfer.Transfer(count);
        transfer.AddPointer();
    }
    else if constexpr (kIsBlobWriter<TransferFunction>)
    {
        if (transferCount)
            transfer.Transfer(count);
        PendingLeaf leaf(transfer, 8, &data, 8);
        const bool present = count != 0 && !data.IsNull();
        BlobOffsetPointerRecord record;
        transfer.TransferOffsetPointer(present, &record, alignof(T));
        if (!present)
            return;
        T* elements = data.Get();
        transfer.Push(uint64_t(count) * sizeof(T), elements, alignof(T));
        for (uint32_t i = 0; i < count; ++i)
            transfer.Transfer(elements[i]);
        transfer.Pop();
        transfer.ReduceCopy(record, alignof(T));
    }
    else if constexpr (std::is_same_v<TransferFunction, DirectReadTransfer> && std::is_arithmetic_v<T>)
    {
        // A streamed array of numbers is its count and its bytes: read straight into
        // the blob, without the container layers and the clearing they do first.
        const int32_t stored = transfer.ReadArraySize(sizeof(T));
        count = 0;
        data.Set(nullptr);
        if (stored <= 0)
            return;
        const size_t bytes = size_t(stored) * sizeof(T);
        RuntimeAllocator* allocator = AllocatorOf(transfer);
        T* elements = allocator != nullptr ? static_cast<T*>(allocator->Allocate(bytes, alignof(T))) : nullptr;
        CachedReader& reader = transfer.GetCachedReader();
        if (elements == nullptr)
        {
            reader.SetPosition(reader.GetPosition() + bytes);
            FailRead(transfer);
            return;
        }
        reader.Read(elements, bytes);
        if constexpr (std::is_same_v<T, bool>)
        {
            // As single bools: any stored byte but 0 is true.
            uint8_t* raw = reinterpret_cast<uint8_t*>(elements);
            for (size_t i = 0; i < bytes; ++i)
                raw[i] = raw[i] != 0 ? 1 : 0;
        }
        else if (transfer.IsSwappingBytes())
        {
            for (int32_t i = 0; i < stored; ++i)
                SwapEndianBytes(elements[i]);
        }
        data.Set(elements);
        count = uint32_t(stored);
    }
    else
    {
        BlobArrayRef<T> ref{&data, &count, AllocatorOf(transfer)};
        transfer.Transfer(ref, name);
        if constexpr (kIsStreamReader<TransferFunction>)
            if (ref.failed)
                FailRead(transfer);
    }
}

// storedCount, when given, receives the count a reader found stored (0 when absent).
template<typename T, size_t N, class TransferFunction>
void TransferStaticArray(T (&values)[N], const char* name, TransferFunction& transfer, size_t* storedCount = nullptr)
{
    static_assert(sizeof(T) == 4, "static arrays hold 4-byte values");
    using namespace BlobTransferDetail;
    if constexpr (kIsSizePass<TransferFunction>)
        transfer.AddStaticArray(N);
    else if constexpr (kIsBlobWriter<TransferFunction>)
    {
        PendingLeaf leaf(transfer, 4 * N, values, 4);
        for (size_t i = 0; i < N; ++i)
            transfer.Transfer(values[i]);
    }
    else
    {
        StaticArrayRef<T, N> ref{values};
        ref.reading = TransferFunction::IsReading();
        transfer.Transfer(ref, name);
        if (ref.reading)
        {
            const size_t kept = ref.stored.size() < N ? ref.stored.size() : N;
            for (size_t i = 0; i < kept; ++i)
                values[i] = ref.stored[i];
            if (storedCount != nullptr)
                *storedCount = ref.stored.size();
        }
    }
}

// A fixed array of records or vectors inside a record (element alignment and size as
// in memory); the stored forms hold it as a "staticvector" like TransferStaticArray.
template<typename T, size_t N, class TransferFunction>
void TransferStaticRecordArray(T (&values)[N], const char* name, TransferFunction& transfer, size_t* storedCount = nullptr)
{
    using namespace BlobTransferDetail;
    if constexpr (kIsSizePass<TransferFunction>)
    {
        for (size_t i = 0; i < N; ++i)
            transfer.Transfer(values[i]);
    }
    else if constexpr (kIsBlobWriter<TransferFunction>)
    {
        PendingLeaf leaf(transfer, sizeof(T) * N, values, alignof(T));
        for (size_t i = 0; i < N; ++i)
            transfer.Transfer(values[i]);
    }
    else
    {
        StaticArrayRef<T, N> ref{values};
        ref.reading = TransferFunction::IsReading();
        transfer.Transfer(ref, name);
        if (ref.reading)
        {
            const size_t kept = ref.stored.size() < N ? ref.stored.size() : N;
            for (size_t i = 0; i < kept; ++i)
                values[i] = ref.stored[i];
            if (storedCount != nullptr)
                *storedCount = ref.stored.size();
        }
    }
}

// The record's version in the back ends that keep one (type trees and their reader).
template<class TransferFunction>
void SetBlobVersion(TransferFunction& transfer, int16_t version)
{
    if constexpr (requires { transfer.SetVersion(version); })
        transfer.SetVersion(version);
}

// Records embedded in records start the image at their own alignment, as in memory
// (their fields align themselves after that).
template<typename T, class TransferFunction>
void AlignBlobRecord(const T&, TransferFunction& transfer)
{
    if constexpr (BlobTransferDetail::kIsBlobWriter<TransferFunction>)
        transfer.Align(alignof(T));
}

// The 4-byte alignment of the streamed forms after trailing 1-byte fields; the image
// and the size pass keep the memory layout instead.
template<class TransferFunction>
void AlignBlobStream(TransferFunction& transfer)
{
    if constexpr (!BlobTransferDetail::kIsBlobWriter<TransferFunction> && !BlobTransferDetail::kIsSizePass<TransferFunction>)
        transfer.Align();
}

// The streamed blob array of 4-byte values: int32 count, zero-filled block of
// count x 4 bytes (alignment 4), the raw values; null for 0.
template<typename T>
void TransferBlobArray4(DirectReadTransfer& transfer, uint32_t& count, OffsetPtr<T>& data)
{
    static_assert(sizeof(T) == 4, "4-byte values");
    TransferBlobArray(count, data, nullptr, transfer);
}

// A streamed xform: t.x, t.y, t.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z.
inline void TransferXform(DirectReadTransfer& transfer, xform& value)
{
    value.Transfer(transfer);
}
inline void TransferXform(DirectWriteTransfer& transfer, xform& value)
{
    value.Transfer(transfer);
}

// The node (name, "float3") with the vector meta flag and its "x", "y", "z".
inline void TransferFloat3(TypeTreeGenerateTransfer& transfer, float3& value, const char* name)
{
    transfer.Transfer(value, name, kBlobVectorMetaFlag);
}

template<class TransferFunction>
void float4::Transfer(TransferFunction& transfer)
{
    BlobTransferDetail::TransferVectorSlot<4>(transfer, *this);
}

template<class TransferFunction>
void float3::Transfer(TransferFunction& transfer)
{
    BlobTransferDetail::TransferVectorSlot<3>(transfer, *this);
}

template<class TransferFunction>
void xform::Transfer(TransferFunction& transfer)
{
    if constexpr (BlobTransferDetail::kIsBlobWriter<TransferFunction>)
    {
        BlobTransferDetail::PendingLeaf leaf(transfer, 48, this, 16);
        t.Transfer(transfer);
        q.Transfer(transfer);
        s.Transfer(transfer);
    }
    else
    {
        transfer.Transfer(t, "t", kBlobVectorMetaFlag);
        transfer.Transfer(q, "q", kBlobVectorMetaFlag);
        transfer.Transfer(s, "s", kBlobVectorMetaFlag);
    }
}

template<typename T>
template<class TransferFunction>
void OffsetPtr<T>::Transfer(TransferFunction& transfer)
{
    using namespace BlobTransferDetail;
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        T temporary;
        transfer.Transfer(temporary, CommonString::Data());
    }
    else if constexpr (kIsBlobWriter<TransferFunction>)
    {
        PendingLeaf leaf(transfer, 8, this, 8);
        T* target = Get();
        BlobOffsetPointerRecord record;
        transfer.TransferOffsetPointer(target != nullptr, &record, alignof(T));
        if (target == nullptr)
            return;
        transfer.Push(BlobRecordSize(*target), target, alignof(T));
        transfer.Align(alignof(T));
        transfer.ValidateLayout();
        target->Transfer(transfer);
        transfer.Pop();
        transfer.ReduceCopy(record, alignof(T));
    }
    else
    {
        // Readers read into the present target or a fresh default one; the streamed
        // writer gives a null pointer a default target so the stored form holds a T.
        if (IsNull())
        {
            if constexpr (TransferFunction::IsReading() || std::is_same_v<TransferFunction, DirectWriteTransfer>)
            {
                T* target = AllocateDefault<T>(AllocatorOf(transfer));
                if (target == nullptr)
                {
                    if constexpr (TransferFunction::IsReading())
                        FailRead(transfer);
                    return;
                }
                Set(target);
            }
            else
                return;
        }
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            transfer.Transfer(*Get(), CommonString::Data());
        else
            SerializeTraits<T>::Transfer(*Get(), transfer);
    }
}

// Writes a blob as one image whose root is record: 64-bit offsets, no swap unless
// flags say so. The image can be copied to any 16-aligned address and used there.
template<typename T>
void WriteBlobImage(T& record, dynamic_array<uint8_t>& image, uint32_t flags = 0)
{
    BlobWriteTransfer transfer(image, flags, -2);
    const size_t alignment = alignof(T) > 16 ? alignof(T) : 16;
    transfer.Push(BlobRecordSize(record), &record, alignment);
    transfer.Align(alignof(T));
    transfer.ValidateLayout();
    record.Transfer(transfer);
    transfer.Pop();
}

// Copies an image into memory of the allocator (alignment 16); null when refused.
template<typename T>
T* CopyBlobImage(const dynamic_array<uint8_t>& image, RuntimeAllocator& allocator)
{
    if (image.size() < sizeof(T))
        return nullptr;
    void* memory = allocator.Allocate(image.size(), 16);
    if (memory == nullptr)
        return nullptr;
    memcpy(memory, image.data(), image.size());
    return static_cast<T*>(memory);
}

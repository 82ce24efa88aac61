#pragma once

#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Where TransferOffsetPointer wrote a pointer and where its pointee goes: the pointer
// field's blob position, the pointee's position and the blob's size before the
// pointee's alignment padding (what ReduceCopy cuts back to). A null pointer records
// kNullOffsetPointerMark three times.
struct BlobOffsetPointerRecord
{
    static constexpr uint64_t kNullOffsetPointerMark = 0xFFFFF;
    uint64_t position = kNullOffsetPointerMark;
    uint64_t target = kNullOffsetPointerMark;
    uint64_t outputSize = kNullOffsetPointerMark;
};

// Lays a tree of plain structures out as one relocatable block: every pointer is an
// offset relative to the pointer field's own position, so the block can be copied
// anywhere with one byte copy and used without fixing up pointers.
//
// A transfer back end: the data's transfer functions visit their fields in
// declaration order; each field goes to its aligned position in the top structure of
// the stack, and every pointed-to structure or array is opened (Push) at the blob's
// end, so pointees follow their owners depth first. Usage:
//     dynamic_array<uint8_t> blob(kMemDynamicArray);
//     BlobWriteTransfer transfer(blob, 0, -2);
//     transfer.Push(rootSize, &root, 8); transfer.Align(8);
//     root.Transfer(transfer);
//     transfer.Pop();
// The transfer function of a structure of alignment a follows one pattern:
//     const bool pushed = transfer.IsPushPending();
//     if (pushed) transfer.Push(size, this, a);
//     transfer.Align(a); transfer.ValidateLayout();
//     ... members: Transfer(value), nested structures, offset pointers ...
//     if (pushed) transfer.Pop();
// and an offset-pointer array field (count a separate member of the owner):
//     BlobOffsetPointerRecord record;
//     transfer.TransferOffsetPointer(count != 0, &record, a);
//     if (count != 0) { transfer.Push(count * e, data, a); ...each element...; transfer.Pop(); }
//     transfer.ReduceCopy(record, a);
//
// Nothing checks that a cursor stays within its structure: transfer functions push
// correct sizes. One thread, one blob; the output array is owned by the caller.
class BlobWriteTransfer
{
public:
    BlobWriteTransfer(dynamic_array<uint8_t>& output, uint32_t flags, int32_t target);

    uint32_t GetFlags() const { return m_Flags; }
    // The allocator slot of the back ends; not used by the writer itself.
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* data) { m_UserData = data; }
    int32_t GetTarget() const { return m_Target; }
    dynamic_array<uint8_t>& GetOutput() { return *m_Output; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return false; }
    // No debug pointer beside each offset pointer.
    static constexpr bool UsesDebugOffsetPointers() { return false; }
    // Transfer functions call it after aligning at the start of every structure.
    void ValidateLayout() {}

    bool IsPushPending() const { return m_PushPending; }
    bool IsSwappingBytes() const { return m_Swap; }
    bool HasWideOffsets() const { return m_WideOffsets; }
    size_t GetOffsetPointerSize() const { return m_WideOffsets ? 8 : 4; }
    bool IsReducingCopies() const { return m_ReduceCopy; }
    void SetReduceCopy(bool reduce) { m_ReduceCopy = reduce; }
    // The open structures; empty before the root is pushed and after it is popped.
    size_t GetStackDepth() const { return m_Stack.size(); }

    // Opens a structure of size bytes at the blob's end rounded up to the alignment
    // (zero-filled, padding included); it becomes the top of the stack.
    void Push(uint64_t size, const void* source, uint64_t alignment);
    // Closes the top structure. Closing the root gives the output back its spare room.
    void Pop();

    // Advances the top structure's cursor so that its absolute position is a multiple
    // of n (a power of two).
    void Align(uint64_t n)
    {
        OpenStructure& top = m_Stack.back();
        top.cursor = ((top.start + top.cursor + n - 1) & ~(n - 1)) - top.start;
    }

    // Values of 1, 2, 4 or 8 bytes are written at their aligned place in the top
    // structure, byte-swapped with transfer flag 0x200; with a push pending the value
    // is a structure of its own. Structures go through their own Transfer function.
    template<typename T>
    void Transfer(T& data, const char* name = nullptr, uint32_t metaFlags = 0)
    {
        (void)name;
        (void)metaFlags;
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
            TransferBasicData(data);
        else
            SerializeTraits<T>::Transfer(data, *this);
    }

    template<typename T>
    void TransferBasicData(const T& data)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "values of 1, 2, 4 or 8 bytes");
        if (m_PushPending)
        {
            Push(sizeof(T), &data, sizeof(T));
            WriteValue(data);
            Pop();
            return;
        }
        WriteValue(data);
    }

    // Writes an offset pointer field into the top structure (the distance to the
    // blob's end rounded up to the pointee's alignment, or 0 when not present) and
    // makes the next transferred structure its pointee. The record, when given,
    // receives where the pointer and its pointee lie.
    void TransferOffsetPointer(bool present, BlobOffsetPointerRecord* record, uint64_t pointeeAlignment);

    // Writes an offset value (pointer width, target byte order) at a blob position.
    void WriteOffsetAt(uint64_t position, int64_t value);

    // With the option on: when the bytes from the record's pointee to the blob's end
    // repeat an earlier stretch of the blob starting at a multiple of step, the pointer
    // is pointed there and the blob is cut back to the record's saved size. Off: nothing.
    void ReduceCopy(const BlobOffsetPointerRecord& record, uint64_t step);

private:
    struct OpenStructure
    {
        uint64_t start;
        uint64_t cursor;
        const void* source;
        uint64_t size;
    };

    template<typename T>
    void WriteValue(const T& data)
    {
        OpenStructure& top = m_Stack.back();
        top.cursor = ((top.start + top.cursor + sizeof(T) - 1) & ~uint64_t(sizeof(T) - 1)) - top.start;
        T value = data;
        if (m_Swap)
            SwapEndianBytes(value);
        memcpy(m_Output->data() + top.start + top.cursor, &value, sizeof(T));
        top.cursor += sizeof(T);
    }

    uint32_t m_Flags;
    void* m_UserData = nullptr;
    dynamic_array<uint8_t>* m_Output;
    int32_t m_Target;
    bool m_PushPending = true;
    bool m_ReduceCopy = false;
    bool m_WideOffsets;
    bool m_Swap;
    dynamic_array<OpenStructure> m_Stack;
};

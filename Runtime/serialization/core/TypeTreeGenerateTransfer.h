#pragma once

#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <cstdint>

// Runs a transfer function and records one TypeTree node per field instead of moving
// data: names, type name, byte size, version, meta flags (inherited down the tree),
// a running field index and, for fields inside the object, the field's byte offset.
// The result describes exactly the layout DirectWriteTransfer writes for the running
// code. A transfer writes one tree once and is not reused; every begin is paired
// with an end by the transfer function. Confined to the calling thread.
class TypeTreeGenerateTransfer
{
public:
    // The tree must be freshly constructed (one root node).
    TypeTreeGenerateTransfer(TypeTree& tree, uint32_t flags, const void* objectStart, int32_t objectSize);

    // Where a script component's managed instance lies: fields inside it get their
    // offset with bit 31 set.
    void SetSecondDataRange(const void* start, int32_t size);

    uint32_t GetFlags() const { return m_Flags; }
    void* GetUserData() const { return m_UserData; }
    // The 32-bit value the back ends carry after the user data; writing leaves it 0.
    uint32_t GetReservedValue() const { return m_Reserved; }
    void SetUserData(void* data) { m_UserData = data; }
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return true; }
    static constexpr bool IsSafeReading() { return false; }

    void SetVersion(int16_t version) { m_Current->m_Version = version; }
    bool IsCurrentVersion() const { return true; }
    bool IsVersion(int) const { return false; }
    bool IsVersionAtMost(int) const { return false; }
    bool DidReadLastField() const { return true; }

    template<typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        BeginTransfer(name, SerializeTraits<T>::GetTypeString(), &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }

    template<typename T>
    void TransferBasicData(T&)
    {
        m_Current->m_ByteSize = int32_t(sizeof(T));
    }

    // The container node's "Array" child with "size" and one "data" element described
    // by a temporary (so neither gets a byte offset).
    template<typename Container>
    void TransferSTLStyleArray(Container&, uint32_t metaFlags = 0)
    {
        typedef typename SerializeTraits<Container>::value_type Element;
        int32_t size = 0;
        BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, metaFlags);
        Element element = Element();
        Transfer(element, CommonString::Data());
        EndArrayTransfer();
    }

    template<typename Container>
    void TransferSTLStyleMap(Container& data, uint32_t metaFlags = 0)
    {
        TransferSTLStyleArray(data, metaFlags);
    }

    void BeginTransfer(const char* name, const char* typeName, const void* data, uint32_t metaFlags);
    void EndTransfer();
    // As BeginTransfer, with m_IsArray set and the "size" child added; the array node
    // stays current for the element.
    void BeginArrayTransfer(const char* name, const char* typeName, const void* sizeField, uint32_t metaFlags);
    void EndArrayTransfer();
    // The last transferred field of the current node gets kAlignBytesFlag, the
    // current node kAnyChildUsesAlignBytesFlag; nothing before the first field.
    void Align();

    void TransferTypeless(uint32_t* count, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t, const void*, uint32_t = 0) {}
    void TransferStreamingInfo(StreamingInfo& info, const char* name, uint32_t metaFlags = 0);

    TypeTreeIterator GetCurrentNode() const { return m_Current; }

private:
    uint32_t m_Flags;
    void* m_UserData;
    uint32_t m_Reserved;
    TypeTree* m_Tree;
    TypeTreeIterator m_Current;
    const char* m_ObjectStart;
    int32_t m_ObjectSize;
    const char* m_SecondStart;
    int32_t m_SecondSize;
    int32_t m_Index;
};

#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <type_traits>

class RenamedFieldTable;

// The older names under which one field may be stored, ordered by strcmp.
struct RenamedFieldSet
{
    dynamic_array<const char*> names;
    bool Contains(const char* name) const;
};

// Reads an object whose stored layout (its stored TypeTree) may differ from the
// running code's: the class's ordinary transfer function runs, and every field it
// asks for is found among the stored children of the current stored field by name
// (or by an older name from the renamed-field tables), read in place at its stored
// position, converted when its stored type differs and a conversion is registered
// (TypeConversions.h), or left untouched when it is not stored. Stored fields that
// the code no longer asks for are skipped.
//
// Stored trees come from files and are outside input: skipping is bounded by the
// object's range (a stored element that takes no bytes ends a skip loop), array
// counts are bounded by the bytes left (CachedReader::CheckArraySize), and positions
// outside the range read as zeros through the reader's out-of-bounds rule.
//
// Usage: Init, bind the returned reader with CachedReader::InitRead (cache, start,
// size), run the object's VirtualTransfer, finish with CachedReader::End. One reader
// per object read, one thread.
class TypeTreeReadTransfer
{
public:
    // BeginTransfer results.
    enum : int
    {
        kNotFound = 0,
        kMatchesType = 1,
        kFastPathMatchesType = 2,
        kNeedConversion = -1,
    };

    TypeTreeReadTransfer();
    TypeTreeReadTransfer(const TypeTreeReadTransfer&) = delete;
    TypeTreeReadTransfer& operator=(const TypeTreeReadTransfer&) = delete;

    CachedReader& Init(TypeTreeIterator storedRoot, uint64_t start, uint64_t size, uint32_t flags, MemoryLabel label);
    // A second reader on the current field of another: same flags, label and rename
    // table, the current stored node as its root, the rest of the other's range.
    CachedReader& InitFromCurrentField(TypeTreeReadTransfer& other);

    CachedReader& GetCachedReader() { return m_Reader; }
    uint32_t GetFlags() const { return m_Flags; }
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    bool IsSwappingBytes() const { return (m_Flags & kSwapEndianess) != 0; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* data) { m_UserData = data; }
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }
    void SetRenamedFieldTable(const RenamedFieldTable* table) { m_RenamedFields = table; }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return true; }

    void SetVersion(int32_t version) { m_CurrentEntry->expectedVersion = version; }
    bool IsCurrentVersion() const { return m_CurrentEntry->storedNode->m_Version == m_CurrentEntry->expectedVersion; }
    bool IsVersion(int32_t version) const { return m_CurrentEntry->storedNode->m_Version == version; }
    bool IsVersionAtMost(int32_t version) const { return m_CurrentEntry->storedNode->m_Version <= version; }
    // Whether the field just ended was stored (to apply defaults or upgrades when not).
    bool DidReadLastField() const { return m_DidReadLastField; }
    // Renamed-field lookups of this field's children use the new type name.
    void SetCurrentTypeName(const char* typeName) { m_CurrentEntry->typeName = typeName; }

    // The stored node of the field being read and its data position.
    TypeTreeIterator GetCurrentStoredNode() const { return m_CurrentEntry->storedNode; }
    uint64_t GetCurrentPosition() const { return m_CurrentEntry->startPosition; }

    template<typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        ConversionFunction conversion = nullptr;
        const int result = BeginTransfer(name, SerializeTraits<T>::GetTypeString(), &conversion, TransferIgnoresTypeMismatch<T>());
        if (result == kNotFound)
            return;
        if (result > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if (conversion != nullptr)
            conversion(&data, *this);
        EndTransfer();
    }

    // A basic value at the current field's stored position.
    template<typename T>
    void TransferBasicData(T& data)
    {
        if (m_LayoutProbe != nullptr)
            m_LayoutProbe->Record(&data, sizeof(T), m_CurrentEntry->startPosition, std::is_same_v<T, bool>);
        m_Reader.SetPosition(size_t(m_CurrentEntry->startPosition));
        if constexpr (std::is_same_v<T, bool>)
        {
            // Any stored byte but 0 is true: a bool never holds another value.
            uint8_t byte = 0;
            m_Reader.Read(byte);
            data = byte != 0;
            return;
        }
        m_Reader.Read(data);
        if ((m_Flags & kSwapEndianess) != 0)
            SwapEndianBytes(data);
    }

    void Align() {}

    template<typename Container>
    void TransferSTLStyleArray(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        int32_t count = int32_t(data.size());
        if (!BeginArrayTransfer(CommonString::Array(), CommonString::Array(), count))
            return;
        if (!m_Reader.CheckArraySize(count, StoredElementBytes()))
            count = 0;
        SerializeTraits<Container>::ResizeInitialized(data, size_t(count));
        if (count != 0)
        {
            Element* elements = &*data.begin();
            TransferArrayElements(elements, count);
        }
        EndArrayTransfer();
    }

    template<typename Container>
    void TransferSTLStyleMap(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        int32_t count = int32_t(data.size());
        if (!BeginArrayTransfer(CommonString::Array(), CommonString::Array(), count))
            return;
        if (!m_Reader.CheckArraySize(count, StoredElementBytes()))
            count = 0;
        dynamic_array<Element> elements(kMemTempAlloc);
        elements.resize_initialized(size_t(count), true);
        if (count != 0)
            TransferArrayElements(elements.data(), count);
        data.clear();
        for (Element& element : elements)
            SerializeTraits<Container>::Insert(data, element);
        EndArrayTransfer();
    }

    int BeginTransfer(const char* name, const char* typeName, ConversionFunction* conversionOut, bool ignoreTypeMismatch);
    void EndTransfer();
    // Finds the field and its stored count ("size"); count keeps the caller's value
    // when "size" is not stored. False when the field is not stored.
    bool BeginArrayTransfer(const char* name, const char* typeName, int32_t& count);
    void EndArrayTransfer();

    // A layer mask's "m_Bits", the current field being its "BitField": a 16-bit mask of
    // old data is sign-extended, and a mask stored at version 1 with bit 5 set also
    // holds layers 16 to 31.
    void TransferBitField(uint32_t& bits);

    // The byte block's count ("size"), bounded by the bytes left; 0 when not stored.
    void TransferTypeless(uint32_t* count, const char* name, uint32_t metaFlags = 0);
    // count bytes at the reader's position (right after the stored count).
    void TransferTypelessData(uint32_t count, void* data, uint32_t metaFlags = 0);
    void TransferStreamingInfo(StreamingInfo& info, const char* name, uint32_t metaFlags = 0);

    // Advances position past node's stored data without reading it (array counts
    // aside), never past one byte beyond the reader's range end.
    static void SkipNode(TypeTreeIterator node, CachedReader& reader, uint64_t& position, bool swap);
    void SkipNode(TypeTreeIterator node, uint64_t& position) { SkipNode(node, m_Reader, position, IsSwappingBytes()); }

private:
    struct FieldEntry
    {
        TypeTreeIterator storedNode;
        const char* typeName;
        uint64_t startPosition;
        int32_t expectedVersion;
        uint64_t nextChildPosition;
        TypeTreeIterator nextChild;
    };
    static_assert(sizeof(FieldEntry) == 64, "field entries are 64-byte records");

    struct ArrayPositionEntry
    {
        int32_t elementIndex;
        int64_t cachedPosition;
        int32_t cachedIndex;
    };

    // Watches the basic values of one array element being read by name: whether each
    // came from the stored element at its own offset in the element's memory, one after
    // another, so that the stored elements are the elements' memory image.
    struct ElementLayoutProbe
    {
        static constexpr int kMaxValues = 16;
        const char* element;
        uint64_t storedStart;
        uint32_t covered = 0;
        bool image = true;
        int32_t valueCount = 0;
        uint8_t valueSizes[kMaxValues] = {};

        void Record(const void* value, size_t size, uint64_t storedPosition, bool normalized)
        {
            const int64_t offset = static_cast<const char*>(value) - element;
            if (normalized || valueCount == kMaxValues || offset != int64_t(covered) || storedPosition - storedStart != uint64_t(offset))
                image = false;
            else
                valueSizes[valueCount++] = uint8_t(size);
            covered += uint32_t(size);
        }
        bool IsImageOf(size_t elementBytes) const { return image && covered == elementBytes; }
        // Swaps the values of count elements read as a block.
        void SwapValues(void* elements, int32_t count) const;
    };

    void PushField(TypeTreeIterator node, const char* typeName, uint64_t position);
    // The stored bytes of one element of the current array, at least 1.
    size_t StoredElementBytes() const;

    template<typename Element>
    void TransferElementBody(Element& element, int result, ConversionFunction conversion)
    {
        if (result > 0)
            SerializeTraits<Element>::Transfer(element, *this);
        else if (conversion != nullptr)
            conversion(&element, *this);
    }

    template<typename Element>
    void TransferArrayElements(Element* elements, int32_t count)
    {
        const char* elementType = SerializeTraits<Element>::GetTypeString();
        const int first = BeginTransfer(CommonString::Data(), elementType, nullptr, TransferIgnoresTypeMismatch<Element>());
        if (first == kFastPathMatchesType)
        {
            // Fixed-size elements at computed positions, no search per element.
            FieldEntry* entry = m_CurrentEntry;
            const uint64_t base = entry->startPosition;
            const uint64_t size = uint64_t(entry->storedNode->m_ByteSize);
            m_CurrentArray->elementIndex = 0;
            int32_t i = 0;
            if constexpr (std::is_trivially_copyable_v<Element>)
            {
                // The first element is read by name; when that showed the stored
                // element to be the element's memory image, the others are one block.
                ElementLayoutProbe probe{reinterpret_cast<const char*>(&elements[0]), base};
                entry->nextChildPosition = base;
                entry->nextChild = entry->storedNode.FirstChild();
                ++m_CurrentArray->elementIndex;
                m_LayoutProbe = &probe;
                SerializeTraits<Element>::Transfer(elements[0], *this);
                m_LayoutProbe = nullptr;
                i = 1;
                if (count > 1 && size == sizeof(Element) && probe.IsImageOf(sizeof(Element)))
                {
                    m_Reader.SetPosition(size_t(base + size));
                    m_Reader.Read(&elements[1], size_t(count - 1) * sizeof(Element));
                    if (IsSwappingBytes())
                        probe.SwapValues(&elements[1], count - 1);
                    entry = m_CurrentEntry;
                    entry->startPosition = base + size * uint64_t(count - 1);
                    m_CurrentArray->elementIndex = count;
                    EndTransfer();
                    return;
                }
            }
            for (; i < count; ++i)
            {
                entry = m_CurrentEntry;
                entry->startPosition = base + size * uint64_t(i);
                entry->nextChildPosition = entry->startPosition;
                entry->nextChild = entry->storedNode.FirstChild();
                ++m_CurrentArray->elementIndex;
                SerializeTraits<Element>::Transfer(elements[i], *this);
            }
            EndTransfer();
            return;
        }
        if (first != kNotFound)
            EndTransfer();
        m_CurrentArray->elementIndex = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            ConversionFunction conversion = nullptr;
            const int result = BeginTransfer(CommonString::Data(), elementType, &conversion, TransferIgnoresTypeMismatch<Element>());
            if (result == kNotFound)
                continue;
            TransferElementBody(elements[i], result, conversion);
            EndTransfer();
        }
    }

    uint32_t m_Flags;
    void* m_UserData;
    MemoryLabel m_MemoryLabel;
    CachedReader m_Reader;
    uint64_t m_BasePosition;
    uint64_t m_BaseSize;
    TypeTreeIterator m_OldBaseType;
    FieldEntry* m_CurrentEntry;
    ArrayPositionEntry* m_CurrentArray;
    dynamic_array<FieldEntry> m_FieldStack;
    dynamic_array<ArrayPositionEntry> m_ArrayStack;
    bool m_DidReadLastField;
    const RenamedFieldTable* m_RenamedFields;
    ElementLayoutProbe* m_LayoutProbe = nullptr;
};

// A table of renamed fields: (type name, current field name) -> the older names under
// which the field may be stored. Either it references the old-name strings it is
// given, or it owns copies (label Serialization). Filled before loading starts and
// only read afterwards.
class RenamedFieldTable
{
public:
    RenamedFieldTable(MemoryLabel label, bool ownsNames);
    ~RenamedFieldTable();
    RenamedFieldTable(const RenamedFieldTable&) = delete;
    RenamedFieldTable& operator=(const RenamedFieldTable&) = delete;

    void Add(const char* typeName, const char* oldName, const char* newName);
    const RenamedFieldSet* Find(const char* typeName, const char* newName) const;

private:
    struct Entry
    {
        const char* typeName;
        const char* newName;
        RenamedFieldSet oldNames;
    };

    MemoryLabel m_Label;
    bool m_OwnsNames;
    dynamic_array<Entry> m_Entries; // ordered by (type name, new name)
};

// The process-wide table, created at start-up (or on the first registration) and
// destroyed at shutdown; registrations run on the main thread before loading.
void RegisterRenamedSerializedField(const char* typeName, const char* oldName, const char* newName);
// Null when the table is null or has no entry for the pair.
const RenamedFieldSet* FindRenamedSerializedFields(const RenamedFieldTable* table, const char* typeName, const char* newName);
const RenamedFieldTable* GetRenamedSerializedFields();

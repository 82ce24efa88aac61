/*
 * Reads an object by walking the stored tree alongside the fields that the running transfer
 * function asks for. BeginTransfer finds a stored child by name, works out its position by
 * skipping the siblings before it, and pushes a FieldEntry; the value is read at that position,
 * and EndTransfer pops the entry. A second stack keeps the element index of each open array. A
 * begin that finds nothing pushes nothing and must not be ended. The sorted tables at the end
 * supply the older names that the search falls back on.
 */
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>

namespace
{
// Larger than the index of an element, so the first lookup in a new array takes the restart branch
// in BeginTransfer and the cached position of -1 is not used.
constexpr int32_t kNoCachedIndex = 0x7FFFFFFF;

// m_ByteSize leaves padding out, so flagged nodes cannot be stepped over by size alone: from an
// aligned start, three 5-byte elements each padded to 4 take 24 bytes, not 15.
bool HasAlignFlags(const TypeTreeNode& node)
{
    return (node.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) != 0;
}

// A stored size that is not a valid fixed size (corrupt trees may hold any value)
// counts as varying.
bool HasFixedSize(const TypeTreeNode& node)
{
    return node.m_ByteSize >= 0;
}

// Moves position past one stored node: fixed sizes are added, arrays are counted, other nodes are
// walked child by child. A position beyond limit is cut to limit + 1, which ends the loops here
// and in the enclosing calls.
void SkipNodeBounded(TypeTreeIterator node, CachedReader& reader, uint64_t& position, bool swap, uint64_t limit)
{
    if (position > limit)
        return;
    const TypeTreeNode& n = node.GetNode();
    if (HasFixedSize(n) && (n.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
    {
        position += uint64_t(n.m_ByteSize);
    }
    else if (n.m_IsArray == 1)
    {
        // The element count is found only in the data, so skipping an array moves the reader.
        // TransferBasicData is not disturbed, as it sets the position before its own read.
        reader.SetPosition(size_t(position));
        int32_t count = 0;
        reader.Read(count);
        if (swap)
            SwapEndianBytes(count);
        position += 4;
        TypeTreeIterator size = node.FirstChild();
        TypeTreeIterator element = size ? size.NextSibling() : TypeTreeIterator();
        if (element && count > 0)
        {
            const TypeTreeNode& e = element.GetNode();
            // Elements are walked singly only if their sizes can vary or padding may follow them.
            // Otherwise one product is enough, and two factors below 2^31 cannot overflow 64 bits.
            if (!HasFixedSize(e) || HasAlignFlags(e))
            {
                for (int32_t i = 0; i < count && position <= limit; ++i)
                {
                    const uint64_t before = position;
                    SkipNodeBounded(element, reader, position, swap, limit);
                    // Every further element would start at the same place and take
                    // no bytes either.
                    if (position == before)
                        break;
                }
            }
            else
                position += uint64_t(count) * uint64_t(e.m_ByteSize);
        }
    }
    else
    {
        for (TypeTreeIterator child = node.FirstChild(); child && position <= limit; child = child.NextSibling())
            SkipNodeBounded(child, reader, position, swap, limit);
    }
    // Padding follows the node's own bytes and rounds the absolute position, not the offset within
    // the object: 13 becomes 16, and 16 stays.
    if ((n.m_MetaFlag & kAlignBytesFlag) != 0)
        position = (position + 3) & ~uint64_t(3);
    if (position > limit)
        position = limit + 1;
}

bool NameIsInSet(const RenamedFieldSet* set, const char* name)
{
    return set != nullptr && set->Contains(name);
}
}

// TypeTreeReadTransfer ---------------------------------------------------------------

TypeTreeReadTransfer::TypeTreeReadTransfer()
    : m_Flags(0), m_UserData(nullptr), m_MemoryLabel(kMemTempAlloc), m_BasePosition(0), m_BaseSize(0), m_CurrentEntry(nullptr),
      m_CurrentArray(nullptr), m_FieldStack(kMemTempAlloc), m_ArrayStack(kMemTempAlloc), m_DidReadLastField(false), m_RenamedFields(nullptr)
{
    m_FieldStack.reserve(64);
    m_ArrayStack.reserve(64);
}

// Leaves the returned reader for the caller to bind. It also clears the rename table, so
// SetRenamedFieldTable has to come after Init.
CachedReader& TypeTreeReadTransfer::Init(TypeTreeIterator storedRoot, uint64_t start, uint64_t size, uint32_t flags, MemoryLabel label)
{
    m_OldBaseType = storedRoot;
    m_BasePosition = start;
    m_BaseSize = size;
    m_Flags = flags;
    m_MemoryLabel = label;
    m_RenamedFields = nullptr;
    return m_Reader;
}

// Needs an open field in other. Unlike Init, it binds the reader itself, on the cache that other
// uses.
CachedReader& TypeTreeReadTransfer::InitFromCurrentField(TypeTreeReadTransfer& other)
{
    m_OldBaseType = other.m_CurrentEntry->storedNode;
    m_BasePosition = other.m_CurrentEntry->startPosition;
    const uint64_t otherEnd = other.m_BasePosition + other.m_BaseSize;
    // Skipping can leave a field starting at otherEnd + 1, where a plain subtraction would wrap to
    // a huge size.
    m_BaseSize = otherEnd > m_BasePosition ? otherEnd - m_BasePosition : 0;
    m_Flags = other.m_Flags;
    m_MemoryLabel = other.m_MemoryLabel;
    m_RenamedFields = other.m_RenamedFields;
    m_Reader.InitRead(other.m_Reader.GetCache(), size_t(m_BasePosition), size_t(m_BaseSize));
    return m_Reader;
}

// The child cursor starts at the first child, whose data begins where the field's own does.
// push_back may move the entries, so m_CurrentEntry is taken again and earlier entry pointers must
// not be used after it.
void TypeTreeReadTransfer::PushField(TypeTreeIterator node, const char* typeName, uint64_t position)
{
    FieldEntry entry;
    entry.storedNode = node;
    entry.typeName = typeName;
    entry.startPosition = position;
    entry.expectedVersion = 1;
    entry.nextChildPosition = position;
    entry.nextChild = node.FirstChild();
    m_FieldStack.push_back(entry);
    m_CurrentEntry = &m_FieldStack.back();
}

int TypeTreeReadTransfer::BeginTransfer(const char* name, const char* typeName, ConversionFunction* conversionOut, bool ignoreTypeMismatch)
{
    if (conversionOut != nullptr)
        *conversionOut = nullptr;
    m_DidReadLastField = false;

    // The first begin takes the stored root whatever its name or type; a different name is only
    // logged.
    if (m_FieldStack.empty())
    {
        if (!TypeTreeNamesEqual(name, m_OldBaseType.GetName()))
            LogMessage("name != m_OldBaseType.Name()", 0, "", __LINE__, 0x1);
        PushField(m_OldBaseType, typeName, m_BasePosition);
        return kMatchesType;
    }

    FieldEntry& parent = *m_CurrentEntry;
    const uint64_t limit = m_BasePosition + m_BaseSize;
    // First pass: from the child matched last, in stored order.
    TypeTreeIterator match;
    // Requests in stored order need no restart: with a, b and c stored and b matched last, a
    // request for c skips b alone.
    uint64_t position = parent.nextChildPosition;
    for (TypeTreeIterator child = parent.nextChild; child; child = child.NextSibling())
    {
        if (TypeTreeNamesEqual(child.GetName(), name))
        {
            match = child;
            break;
        }
        SkipNode(child, m_Reader, position, IsSwappingBytes());
    }

    // Second pass: every stored child from the first, also under older names.
    if (!match)
    {
        // Both tables are searched by the parent's type name in the running code and the name now
        // asked for. The match may lie before the cursor, so position goes back to the parent's
        // start as well.
        const RenamedFieldSet* own = FindRenamedSerializedFields(m_RenamedFields, parent.typeName, name);
        const RenamedFieldSet* global = FindRenamedSerializedFields(GetRenamedSerializedFields(), parent.typeName, name);
        position = parent.startPosition;
        for (TypeTreeIterator child = parent.storedNode.FirstChild(); child; child = child.NextSibling())
        {
            const char* childName = child.GetName();
            if (TypeTreeNamesEqual(childName, name) || NameIsInSet(own, childName) || NameIsInSet(global, childName))
            {
                match = child;
                break;
            }
            SkipNode(child, m_Reader, position, IsSwappingBytes());
        }
        if (!match)
            return kNotFound;
    }

    // The cursor stays on the match, not behind it, so the same name can be asked for again, as
    // array elements are. It is saved before the element offset is added, and so keeps pointing at
    // element 0.
    parent.nextChild = match;
    parent.nextChildPosition = position;

    // The element of an array being read: its position from the element index.
    if (parent.storedNode->m_IsArray == 1 && match != parent.storedNode.FirstChild() && m_CurrentArray != nullptr)
    {
        ArrayPositionEntry& array = *m_CurrentArray;
        // With element 0 at 104 and a fixed size of 12, element 2 is read at 104 + 2 * 12 = 128.
        const int32_t n = array.elementIndex;
        const TypeTreeNode& element = match.GetNode();
        if (!HasFixedSize(element) || HasAlignFlags(element))
        {
            // Varying elements can only be reached by skipping from a known one. The cache holds
            // the last one found, so reading in order costs one skip per element; going back
            // restarts at element 0.
            int32_t i = array.cachedIndex;
            uint64_t elementPosition = uint64_t(array.cachedPosition);
            if (n < array.cachedIndex)
            {
                i = 0;
                elementPosition = position;
            }
            for (; i < n && elementPosition <= limit; ++i)
                SkipNode(match, m_Reader, elementPosition, IsSwappingBytes());
            array.cachedIndex = n;
            array.cachedPosition = int64_t(elementPosition);
            position = elementPosition;
        }
        else
            position += uint64_t(n) * uint64_t(element.m_ByteSize);
        // Counts each lookup, so TransferArrayElements resets the index after the lookup it makes
        // just to learn the element's type.
        ++array.elementIndex;
    }

    PushField(match, typeName, position);

    const TypeTreeNode& stored = match.GetNode();
    // The field is already pushed, so the caller must end it even when no conversion is found.
    if (!ignoreTypeMismatch && !TypeTreeNamesEqual(typeName, match.GetTypeName()))
    {
        if (conversionOut != nullptr)
            *conversionOut = FindTypeConversion(match.GetTypeName(), typeName);
        return kNeedConversion;
    }
    // The fast result tells TransferArrayElements that elements lie exactly m_ByteSize apart,
    // which padding would break.
    return HasFixedSize(stored) && stored.m_ByteSize != -1 && !HasAlignFlags(stored) ? kFastPathMatchesType : kMatchesType;
}

void TypeTreeReadTransfer::EndTransfer()
{
    m_FieldStack.pop_back();
    m_CurrentEntry = m_FieldStack.empty() ? nullptr : &m_FieldStack.back();
    // Set only here, so it stays false after a begin that found nothing.
    m_DidReadLastField = true;
}

void TypeTreeReadTransfer::TransferBitField(uint32_t& bits)
{
    // Asked before BeginTransfer, which makes m_Bits the current field; the version belongs to the
    // field around it.
    const bool firstVersion = IsVersionAtMost(1);
    // Masks of the first version are widened one by one, never moved as a block.
    if (firstVersion && m_LayoutProbe != nullptr)
        m_LayoutProbe->image = false;
    ConversionFunction conversion = nullptr;
    const int result = BeginTransfer("m_Bits", CommonString::UnsignedInt(), &conversion, false);
    if (result == kNotFound)
        return;
    if (result > 0)
        TransferBasicData(bits);
    else if (m_CurrentEntry->storedNode->m_ByteSize == 2)
    {
        int16_t narrow = 0;
        TransferBasicData(narrow);
        // The step through int32_t copies the sign: 0xFFFF becomes 0xFFFFFFFF, while 0x0021 stays
        // 0x21.
        bits = uint32_t(int32_t(narrow));
    }
    else if (conversion != nullptr)
        conversion(&bits, *this);
    EndTransfer();
    // A version 1 mask of 0x21 becomes 0xFFFF0021; a later version keeps 0x21.
    if (firstVersion && (bits & 0x20u) != 0)
        bits |= 0xFFFF0000u;
}

bool TypeTreeReadTransfer::BeginArrayTransfer(const char* name, const char* typeName, int32_t& count)
{
    // On false neither stack has grown, so EndArrayTransfer must not follow.
    if (BeginTransfer(name, typeName, nullptr, false) == kNotFound)
        return false;
    ConversionFunction conversion = nullptr;
    const int size = BeginTransfer(CommonString::Size(), CommonString::Int(), &conversion, false);
    if (size < 0)
    {
        if (conversion != nullptr)
            conversion(&count, *this);
    }
    else if (size > 0)
        TransferBasicData(count);
    if (size != kNotFound)
        EndTransfer();

    // The array field stays open as the parent of its elements. The new entry starts at element 0
    // and hides that of an enclosing array until EndArrayTransfer.
    ArrayPositionEntry entry;
    entry.elementIndex = 0;
    entry.cachedPosition = -1;
    entry.cachedIndex = kNoCachedIndex;
    m_ArrayStack.push_back(entry);
    m_CurrentArray = &m_ArrayStack.back();
    return true;
}

void TypeTreeReadTransfer::EndArrayTransfer()
{
    m_ArrayStack.pop_back();
    m_CurrentArray = m_ArrayStack.empty() ? nullptr : &m_ArrayStack.back();
    EndTransfer();
}

// A varying or zero size counts as 1, so that the stored count can still be checked against the
// bytes left.
size_t TypeTreeReadTransfer::StoredElementBytes() const
{
    TypeTreeIterator size = m_CurrentEntry->storedNode.FirstChild();
    TypeTreeIterator element = size ? size.NextSibling() : TypeTreeIterator();
    if (element && element->m_ByteSize > 0)
        return size_t(element->m_ByteSize);
    return 1;
}

void TypeTreeReadTransfer::TransferTypeless(uint32_t* count, const char* name, uint32_t)
{
    if (BeginTransfer(name, CommonString::TypelessData(), nullptr, false) == kNotFound)
    {
        *count = 0;
        return;
    }
    int32_t stored = 0;
    ConversionFunction conversion = nullptr;
    const int size = BeginTransfer(CommonString::Size(), CommonString::Int(), &conversion, false);
    if (size < 0)
    {
        if (conversion != nullptr)
            conversion(&stored, *this);
    }
    else if (size > 0)
        TransferBasicData(stored);
    if (size != kNotFound)
        EndTransfer();
    // Closing the block does not move the reader, so after a count read in place it still stands
    // at the first data byte for TransferTypelessData.
    EndTransfer();
    *count = m_Reader.CheckArraySize(stored, 1) ? uint32_t(stored) : 0;
}

void TypeTreeReadTransfer::TransferTypelessData(uint32_t count, void* data, uint32_t)
{
    if (count != 0 && data != nullptr)
        m_Reader.Read(data, count);
}

void TypeTreeReadTransfer::TransferStreamingInfo(StreamingInfo& info, const char* name, uint32_t)
{
    ConversionFunction conversion = nullptr;
    // Ignoring the type name means the members are read one by one whatever the stored type is
    // called, and conversion stays null.
    if (BeginTransfer(name, "StreamingInfo", &conversion, true) == kNotFound)
        return;
    Transfer(info.offset, "offset");
    Transfer(info.size, CommonString::Size());
    Transfer(info.path, "path");
    EndTransfer();
}

void TypeTreeReadTransfer::SkipNode(TypeTreeIterator node, CachedReader& reader, uint64_t& position, bool swap)
{
    SkipNodeBounded(node, reader, position, swap, reader.GetRangeEnd());
}

// Renamed fields ---------------------------------------------------------------------

bool RenamedFieldSet::Contains(const char* name) const
{
    const char* const* found = std::lower_bound(names.begin(), names.end(), name, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    return found != names.end() && strcmp(*found, name) == 0;
}

RenamedFieldTable::RenamedFieldTable(MemoryLabel label, bool ownsNames)
    : m_Label(label), m_OwnsNames(ownsNames), m_Entries(label)
{
}

// Add copies only the old names, so only they are freed, under the label they were allocated with
// and not m_Label.
RenamedFieldTable::~RenamedFieldTable()
{
    if (m_OwnsNames)
        for (Entry& entry : m_Entries)
            for (const char* name : entry.oldNames.names)
                FreeWithLabel(const_cast<char*>(name), kMemSerialization);
}

// typeName and newName are kept as passed, even in a table that owns its old names, so they must
// outlive it. Entries sort by type first: (A, x), (A, y), (B, a).
void RenamedFieldTable::Add(const char* typeName, const char* oldName, const char* newName)
{
    auto less = [](const Entry& entry, const std::pair<const char*, const char*>& key) {
        const int type = strcmp(entry.typeName, key.first);
        return type < 0 || (type == 0 && strcmp(entry.newName, key.second) < 0);
    };
    const std::pair<const char*, const char*> key(typeName, newName);
    Entry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, less);
    if (found == m_Entries.end() || strcmp(found->typeName, typeName) != 0 || strcmp(found->newName, newName) != 0)
    {
        // Inserting may move the entries, so the place is kept as an index and found is taken
        // again.
        const size_t index = size_t(found - m_Entries.begin());
        Entry entry{typeName, newName, RenamedFieldSet{dynamic_array<const char*>(m_Label)}};
        m_Entries.insert(m_Entries.begin() + index, entry);
        found = m_Entries.begin() + index;
    }

    const char* stored = oldName;
    if (m_OwnsNames)
    {
        const size_t length = strlen(oldName) + 1;
        char* copy = static_cast<char*>(MallocWithLabel(length, 16, kMemSerialization, 0, __FILE__, __LINE__));
        memcpy(copy, oldName, length);
        stored = copy;
    }
    dynamic_array<const char*>& names = found->oldNames.names;
    const char** position = std::lower_bound(names.begin(), names.end(), stored, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    // Registering the same old name twice changes nothing, but the copy just made has to be
    // released.
    if (position != names.end() && strcmp(*position, stored) == 0)
    {
        if (m_OwnsNames)
            FreeWithLabel(const_cast<char*>(stored), kMemSerialization);
        return;
    }
    names.insert(position, stored);
}

// The result points into m_Entries, so it must not be kept across a later Add.
const RenamedFieldSet* RenamedFieldTable::Find(const char* typeName, const char* newName) const
{
    if (typeName == nullptr || newName == nullptr)
        return nullptr;
    auto less = [](const Entry& entry, const std::pair<const char*, const char*>& key) {
        const int type = strcmp(entry.typeName, key.first);
        return type < 0 || (type == 0 && strcmp(entry.newName, key.second) < 0);
    };
    const std::pair<const char*, const char*> key(typeName, newName);
    const Entry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, less);
    if (found == m_Entries.end() || strcmp(found->typeName, typeName) != 0 || strcmp(found->newName, newName) != 0)
        return nullptr;
    return &found->oldNames;
}

namespace
{
RenamedFieldTable* s_RenamedFields = nullptr;

// A registration may run before the start-up callback, for example from a static initializer, so
// whichever comes first creates the table.
RenamedFieldTable& GetOrCreateRenamedFields()
{
    if (s_RenamedFields == nullptr)
        s_RenamedFields = QUARN_NEW(RenamedFieldTable, kMemSerialization)(kMemSerialization, false);
    return *s_RenamedFields;
}

void CreateRenamedFields(void*)
{
    GetOrCreateRenamedFields();
}

void DestroyRenamedFields(void*)
{
    QuarnDelete(s_RenamedFields, kMemSerialization);
    // With the pointer cleared, later lookups find no table instead of reading freed memory.
    s_RenamedFields = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RenamedFieldsRegistration(CreateRenamedFields, DestroyRenamedFields, -1);
}

void RegisterRenamedSerializedField(const char* typeName, const char* oldName, const char* newName)
{
    GetOrCreateRenamedFields().Add(typeName, oldName, newName);
}

const RenamedFieldSet* FindRenamedSerializedFields(const RenamedFieldTable* table, const char* typeName, const char* newName)
{
    return table != nullptr ? table->Find(typeName, newName) : nullptr;
}

const RenamedFieldTable* GetRenamedSerializedFields()
{
    return s_RenamedFields;
}

// Relies on IsImageOf having shown that the values fill the element without gaps, since the cursor
// advances by value sizes alone. A 4-byte value swaps bytes 0 and 3, then 1 and 2; a single byte
// stays as it is.
void TypeTreeReadTransfer::ElementLayoutProbe::SwapValues(void* elements, int32_t count) const
{
    char* cursor = static_cast<char*>(elements);
    for (int32_t e = 0; e < count; ++e)
        for (int32_t v = 0; v < valueCount; ++v)
        {
            const uint8_t bytes = valueSizes[v];
            for (uint8_t low = 0, high = uint8_t(bytes - 1); low < high; ++low, --high)
                std::swap(cursor[low], cursor[high]);
            cursor += bytes;
        }
}

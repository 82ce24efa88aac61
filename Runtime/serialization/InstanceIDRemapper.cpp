#include "Runtime/serialization/InstanceIDRemapper.h"

#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <climits>

InstanceIDRemapper::InstanceIDRemapper()
    : m_IdentifierToID(kMemSerialization)
    , m_IDPages(kMemSerialization)
{
}

InstanceIDRemapper::~InstanceIDRemapper()
{
    for (StoredObjectIdentifier* page : m_IDPages)
        if (page != nullptr)
            FreeWithLabel(page, kMemSerialization);
}

const StoredObjectIdentifier* InstanceIDRemapper::FindIdentifier(int32_t instanceID) const
{
    if (instanceID <= 0 || (instanceID & 1) != 0)
        return nullptr;
    const uint32_t slot = uint32_t(instanceID) / 2;
    const uint32_t page = slot >> kPageShift;
    if (page >= m_IDPages.size() || m_IDPages[page] == nullptr)
        return nullptr;
    const StoredObjectIdentifier& identifier = m_IDPages[page][slot & (kPageSize - 1)];
    return identifier.serializedFileIndex != -1 ? &identifier : nullptr;
}

StoredObjectIdentifier& InstanceIDRemapper::IdentifierSlot(int32_t instanceID)
{
    const uint32_t slot = uint32_t(instanceID) / 2;
    const uint32_t page = slot >> kPageShift;
    if (page >= m_IDPages.size())
        m_IDPages.resize_initialized(page + 1, nullptr);
    if (m_IDPages[page] == nullptr)
    {
        StoredObjectIdentifier* memory = static_cast<StoredObjectIdentifier*>(
            MallocWithLabel(sizeof(StoredObjectIdentifier) * kPageSize, alignof(StoredObjectIdentifier), kMemSerialization, 0, __FILE__, __LINE__));
        for (uint32_t i = 0; i < kPageSize; ++i)
            memory[i] = StoredObjectIdentifier();
        m_IDPages[page] = memory;
    }
    return m_IDPages[page][slot & (kPageSize - 1)];
}

int32_t InstanceIDRemapper::IdentifierToInstanceID(const StoredObjectIdentifier& identifier)
{
    if (identifier.serializedFileIndex == -1)
        return 0;
    if (m_RangeFile != -1 && identifier.serializedFileIndex == m_RangeFile)
    {
        const int64_t largest = (int64_t(m_RangeLast) - m_RangeFirst) / 2;
        if (identifier.localID < 0 || identifier.localID > largest)
            return 0;
        return int32_t(m_RangeFirst + 2 * identifier.localID);
    }
    bool inserted = false;
    int32_t& id = m_IdentifierToID.FindOrInsert(identifier, 0, &inserted);
    if (!inserted)
        return id;
    m_HighestID += 2;
    id = m_HighestID;
    IdentifierSlot(m_HighestID) = identifier;
    return m_HighestID;
}

bool InstanceIDRemapper::InstanceIDToIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier) const
{
    if (m_RangeFile != -1 && instanceID >= m_RangeFirst && instanceID <= m_RangeLast)
    {
        identifier.serializedFileIndex = m_RangeFile;
        identifier.localID = (int64_t(instanceID) - m_RangeFirst) / 2;
        return true;
    }
    if (const StoredObjectIdentifier* found = FindIdentifier(instanceID))
    {
        identifier = *found;
        return true;
    }
    identifier = StoredObjectIdentifier();
    return false;
}

void InstanceIDRemapper::RemoveInstanceID(int32_t instanceID)
{
    const StoredObjectIdentifier* found = FindIdentifier(instanceID);
    if (found == nullptr)
        return;
    m_IdentifierToID.Erase(*found);
    IdentifierSlot(instanceID) = StoredObjectIdentifier();
}

void InstanceIDRemapper::RemoveStream(int32_t serializedFileIndex, dynamic_array<int32_t>& removed)
{
    struct Mapping
    {
        int64_t localID;
        int32_t instanceID;
    };
    dynamic_array<Mapping> mappings(kMemTempAlloc);
    m_IdentifierToID.ForEach([&](const auto& bucket) {
        if (bucket.key.serializedFileIndex == serializedFileIndex)
            mappings.push_back(Mapping{bucket.key.localID, bucket.value});
    });
    std::sort(mappings.begin(), mappings.end(), [](const Mapping& a, const Mapping& b) { return a.localID < b.localID; });
    for (const Mapping& mapping : mappings)
    {
        const StoredObjectIdentifier* mirror = FindIdentifier(mapping.instanceID);
        if (mirror != nullptr && mirror->serializedFileIndex != serializedFileIndex)
            LogMessage("i->first.serializedFileIndex != serializedFileIndex", 0, __FILE__, __LINE__, 1);
        if (mirror != nullptr)
            IdentifierSlot(mapping.instanceID) = StoredObjectIdentifier();
        m_IdentifierToID.Erase(StoredObjectIdentifier{serializedFileIndex, mapping.localID});
        removed.push_back(mapping.instanceID);
    }
}

void InstanceIDRemapper::RemoveStreamMappingsAbove(int32_t serializedFileIndex, int32_t highestID)
{
    for (int64_t id = int64_t(highestID) + 2; id <= m_HighestID; id += 2)
    {
        const StoredObjectIdentifier* found = FindIdentifier(int32_t(id));
        if (found != nullptr && found->serializedFileIndex == serializedFileIndex)
            RemoveInstanceID(int32_t(id));
    }
}

bool InstanceIDRemapper::ReserveRange(int64_t largestLocalID, int32_t serializedFileIndex, int32_t& first, int32_t& last)
{
    const int64_t lowest = int64_t(m_HighestID) + 2;
    if (largestLocalID < 0 || largestLocalID > (int64_t(INT32_MAX) - lowest) / 2)
        return false;
    first = int32_t(lowest);
    last = int32_t(lowest + 2 * largestLocalID);
    m_HighestID = last;
    m_RangeFirst = first;
    m_RangeLast = last;
    m_RangeFile = serializedFileIndex;
    return true;
}

void InstanceIDRemapper::ClearRange()
{
    m_RangeFirst = 0;
    m_RangeLast = 0;
    m_RangeFile = -1;
}

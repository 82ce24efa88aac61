/*
 * Maps stored-object identifiers (file index and local id) to even, positive instance ids and
 * back. The forward direction lives in an array per file indexed by local id, or in a hash table
 * for identifiers the arrays do not take; the backward direction lives in pages indexed by half
 * the instance id. Both directions have to change together: HandOut writes the backward entry and
 * its caller the forward one, and removal clears both. A reserved range uses neither store, its
 * ids being computed from the local ids.
 */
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
    // Pages are made on demand, so the table can hold null gaps.
    for (StoredObjectIdentifier* page : m_IDPages)
        if (page != nullptr)
            FreeWithLabel(page, kMemSerialization);
    for (FileMappings* file : m_Files)
        QuarnDelete(file, kMemSerialization);
}

// Makes the record when it is missing, while the const overload only looks. Records are separate
// allocations, so a pointer to one stays valid when m_Files grows.
InstanceIDRemapper::FileMappings* InstanceIDRemapper::FileOf(int32_t serializedFileIndex)
{
    if (!HasFileRecord(serializedFileIndex))
        return nullptr;
    if (size_t(serializedFileIndex) >= m_Files.size())
        m_Files.resize_initialized(size_t(serializedFileIndex) + 1, nullptr);
    FileMappings*& file = m_Files[size_t(serializedFileIndex)];
    if (file == nullptr)
        file = QUARN_NEW(FileMappings, kMemSerialization)();
    return file;
}

const InstanceIDRemapper::FileMappings* InstanceIDRemapper::FileOf(int32_t serializedFileIndex) const
{
    if (!HasFileRecord(serializedFileIndex) || size_t(serializedFileIndex) >= m_Files.size())
        return nullptr;
    return m_Files[size_t(serializedFileIndex)];
}

// Returns the array entry for the identifier, growing the array if needed, or null when the
// mapping belongs in the hash table. An entry of 0 means that no id is assigned yet. The pointer
// holds only until the array grows again.
int32_t* InstanceIDRemapper::DenseSlot(const StoredObjectIdentifier& identifier)
{
    const int64_t localID = identifier.localID;
    if (localID < 0)
        return nullptr;
    FileMappings* file = FileOf(identifier.serializedFileIndex);
    if (file == nullptr)
        return nullptr;
    const size_t size = file->ids.size();
    if (localID >= int64_t(size))
    {
        // With 100 entries and a limit of 1000, local id 100 grows the array to 200; a local id of
        // 1000 or more gets no slot here.
        const int64_t limit = DenseLimit(*file, 0);
        if (localID >= limit)
            return nullptr;
        // Doubling keeps a run of ascending local ids from growing it at every step.
        const int64_t grown = std::max<int64_t>(localID + 1, std::min<int64_t>(int64_t(size) * 2, limit));
        file->ids.resize_initialized(size_t(grown), 0);
    }
    return &file->ids[size_t(localID)];
}

const int32_t* InstanceIDRemapper::FindMapped(const StoredObjectIdentifier& identifier) const
{
    const FileMappings* file = FileOf(identifier.serializedFileIndex);
    if (file != nullptr && identifier.localID >= 0 && identifier.localID < int64_t(file->ids.size()))
    {
        const int32_t& slot = file->ids[size_t(identifier.localID)];
        if (slot != 0)
            return &slot;
    }
    // A zero slot is not yet a miss, because the identifier may have been hashed before the array
    // grew over it. The file's hashed count saves the lookup when there can be no such entry.
    if (file != nullptr && file->hashedCount == 0)
        return nullptr;
    return m_IdentifierToID.Find(identifier);
}

// Touches neither the file arrays nor the hash table, so the slot or reference that the caller is
// about to fill stays valid across the call.
int32_t InstanceIDRemapper::HandOut(const StoredObjectIdentifier& identifier)
{
    m_HighestID += 2;
    IdentifierSlot(m_HighestID) = identifier;
    return m_HighestID;
}

// Only makes room and assigns no ids. The batch is judged as a whole: local ids 3, 8 and 5 need an
// array of 9 entries, while a single negative or too large one sends the reservation to the hash
// table.
void InstanceIDRemapper::ReserveMappings(int32_t serializedFileIndex, const int64_t* localIDs, size_t count)
{
    if (count == 0)
        return;
    int64_t lowest = localIDs[0];
    int64_t highest = localIDs[0];
    for (size_t i = 1; i < count; ++i)
    {
        lowest = std::min(lowest, localIDs[i]);
        highest = std::max(highest, localIDs[i]);
    }
    FileMappings* file = FileOf(serializedFileIndex);
    if (file != nullptr && lowest >= 0 && highest < DenseLimit(*file, count))
    {
        if (highest >= int64_t(file->ids.size()))
            file->ids.resize_initialized(size_t(highest) + 1, 0);
        return;
    }
    m_IdentifierToID.Reserve(uint32_t(std::min<size_t>(m_IdentifierToID.size() + count, UINT32_MAX)));
}

const StoredObjectIdentifier* InstanceIDRemapper::FindIdentifier(int32_t instanceID) const
{
    if (instanceID <= 0 || (instanceID & 1) != 0)
        return nullptr;
    // Instance ids are even, so halving them leaves no unused slots: id 10 is slot 5.
    const uint32_t slot = uint32_t(instanceID) / 2;
    const uint32_t page = slot >> kPageShift;
    if (page >= m_IDPages.size() || m_IDPages[page] == nullptr)
        return nullptr;
    const StoredObjectIdentifier& identifier = m_IDPages[page][slot & (kPageSize - 1)];
    // A file index of -1 marks a free entry. The pointer leads into the page itself, so clearing
    // that entry changes what the caller sees.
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
        // The allocation is raw memory; each entry must start as the default identifier, which
        // FindIdentifier takes as free.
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
        // With a range from 102 to 110 the largest local id is 4: local id 3 gives 108, and 5
        // gives 0. The subtraction is done in 64 bits.
        const int64_t largest = (int64_t(m_RangeLast) - m_RangeFirst) / 2;
        if (identifier.localID < 0 || identifier.localID > largest)
            return 0;
        return int32_t(m_RangeFirst + 2 * identifier.localID);
    }
    if (int32_t* slot = DenseSlot(identifier))
    {
        if (*slot != 0)
            return *slot;
        // DenseSlot has just made sure of this record. The hash table is asked before a new id is
        // handed out, since an identifier hashed before the array covered it would otherwise get a
        // second instance id.
        FileMappings& file = *m_Files[size_t(identifier.serializedFileIndex)];
        if (file.hashedCount != 0)
            if (const int32_t* hashed = m_IdentifierToID.Find(identifier))
                return *hashed;
        *slot = HandOut(identifier);
        ++file.denseCount;
        ++m_DenseCount;
        return *slot;
    }
    bool inserted = false;
    int32_t& id = m_IdentifierToID.FindOrInsert(identifier, 0, &inserted);
    if (!inserted)
        return id;
    // The entry was inserted with 0 as a placeholder, which is replaced at once.
    id = HandOut(identifier);
    if (FileMappings* file = FileOf(identifier.serializedFileIndex))
        ++file->hashedCount;
    return id;
}

// Clears the forward direction only; callers clear the page entry themselves. The counts must
// follow each removal, because lookups skip the hash table when a file's hashed count is 0.
bool InstanceIDRemapper::ForgetMapping(const StoredObjectIdentifier& identifier, int32_t instanceID)
{
    FileMappings* file = FileOf(identifier.serializedFileIndex);
    if (file != nullptr && identifier.localID >= 0 && identifier.localID < int64_t(file->ids.size()))
    {
        int32_t& slot = file->ids[size_t(identifier.localID)];
        if (slot == instanceID)
        {
            slot = 0;
            --file->denseCount;
            --m_DenseCount;
            return true;
        }
    }
    if (!m_IdentifierToID.Erase(identifier))
        return false;
    if (file != nullptr)
        --file->hashedCount;
    return true;
}

bool InstanceIDRemapper::InstanceIDToIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier) const
{
    // Ids of the range have no page entries, so they must be answered here.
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
    // A miss overwrites the output as well, so the caller's earlier value does not survive.
    identifier = StoredObjectIdentifier();
    return false;
}

void InstanceIDRemapper::RemoveInstanceID(int32_t instanceID)
{
    const StoredObjectIdentifier* found = FindIdentifier(instanceID);
    if (found == nullptr)
        return;
    // The forward mapping goes first: found points into the page entry that the next line clears,
    // and ForgetMapping still needs the identifier from it.
    ForgetMapping(*found, instanceID);
    IdentifierSlot(instanceID) = StoredObjectIdentifier();
}

// Collects the mappings before removing any, as ForgetMapping erases from the table that is being
// walked. The instance ids are appended to removed in ascending order of local id.
void InstanceIDRemapper::RemoveStream(int32_t serializedFileIndex, dynamic_array<int32_t>& removed)
{
    struct Mapping
    {
        int64_t localID;
        int32_t instanceID;
    };
    dynamic_array<Mapping> mappings(kMemTempAlloc);
    FileMappings* file = FileOf(serializedFileIndex);
    if (file != nullptr)
        for (size_t localID = 0; localID < file->ids.size(); ++localID)
            if (file->ids[localID] != 0)
                mappings.push_back(Mapping{int64_t(localID), file->ids[localID]});
    // A file index without a record can have its mappings only in the hash table. The array pass
    // is already in order, so sorting is needed only once hashed entries join.
    if (file == nullptr || file->hashedCount != 0)
    {
        m_IdentifierToID.ForEach([&](const auto& bucket) {
            if (bucket.key.serializedFileIndex == serializedFileIndex)
                mappings.push_back(Mapping{bucket.key.localID, bucket.value});
        });
        std::sort(mappings.begin(), mappings.end(), [](const Mapping& a, const Mapping& b) { return a.localID < b.localID; });
    }
    for (const Mapping& mapping : mappings)
    {
        const StoredObjectIdentifier* mirror = FindIdentifier(mapping.instanceID);
        if (mirror != nullptr && mirror->serializedFileIndex != serializedFileIndex)
            LogMessage("i->first.serializedFileIndex != serializedFileIndex", 0, __FILE__, __LINE__, 1);
        if (mirror != nullptr)
            IdentifierSlot(mapping.instanceID) = StoredObjectIdentifier();
        ForgetMapping(StoredObjectIdentifier{serializedFileIndex, mapping.localID}, mapping.instanceID);
        removed.push_back(mapping.instanceID);
    }
    // The file's array goes with its mappings.
    if (file != nullptr && file->denseCount == 0)
        file->ids = dynamic_array<int32_t>(kMemSerialization);
}

// Keeps highestID itself, which must be even to meet the assigned ids: with 20 given and 26 the
// highest, it visits 22, 24 and 26. The 64-bit counter can step past the largest 32-bit id and end
// the loop.
void InstanceIDRemapper::RemoveStreamMappingsAbove(int32_t serializedFileIndex, int32_t highestID)
{
    for (int64_t id = int64_t(highestID) + 2; id <= m_HighestID; id += 2)
    {
        const StoredObjectIdentifier* found = FindIdentifier(int32_t(id));
        if (found != nullptr && found->serializedFileIndex == serializedFileIndex)
            RemoveInstanceID(int32_t(id));
    }
}

// With 100 as the highest id and 4 as the largest local id, the range runs from 102 to 110, five
// ids for local ids 0 to 4. On failure nothing changes. A new range replaces the one before.
bool InstanceIDRemapper::ReserveRange(int64_t largestLocalID, int32_t serializedFileIndex, int32_t& first, int32_t& last)
{
    const int64_t lowest = int64_t(m_HighestID) + 2;
    // Dividing the remaining space avoids the overflow that doubling a huge local id could cause.
    if (largestLocalID < 0 || largestLocalID > (int64_t(INT32_MAX) - lowest) / 2)
        return false;
    first = int32_t(lowest);
    last = int32_t(lowest + 2 * largestLocalID);
    // Ids handed out later start above the range.
    m_HighestID = last;
    m_RangeFirst = first;
    m_RangeLast = last;
    m_RangeFile = serializedFileIndex;
    return true;
}

// Switches the range off for both directions through the file index of -1. m_HighestID stays as it
// is, so HandOut does not go back to the range's ids.
void InstanceIDRemapper::ClearRange()
{
    m_RangeFirst = 0;
    m_RangeLast = 0;
    m_RangeFile = -1;
}

#pragma once

#include "Runtime/objects/Object.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstdint>

// Where a stored object lives: its file's index in the stored-object manager's path
// table (-1: none) and its local id inside that file. Ordered by file index, then
// local id, both signed.
struct StoredObjectIdentifier
{
    int32_t serializedFileIndex = -1;
    int64_t localID = 0;

    bool operator==(const StoredObjectIdentifier& other) const
    {
        return serializedFileIndex == other.serializedFileIndex && localID == other.localID;
    }
    bool operator<(const StoredObjectIdentifier& other) const
    {
        if (serializedFileIndex != other.serializedFileIndex)
            return serializedFileIndex < other.serializedFileIndex;
        return localID < other.localID;
    }
};

// Files number their objects in runs of consecutive local ids: each run of 16 shares
// one hashed group of neighbouring buckets (the low bits pick the bucket inside the
// group), so a run is mapped and looked up in a few cache lines.
struct StoredObjectIdentifierHashTraits
{
    static uint32_t Hash(const StoredObjectIdentifier& key)
    {
        const uint64_t local = uint64_t(key.localID);
        const uint32_t group = HashInteger32(uint32_t(local >> 4) ^ HashInteger32(uint32_t(local >> 36) ^ (uint32_t(key.serializedFileIndex) * 0x9E3779B9u)));
        return (group << 7) | (uint32_t(local & 15) << 3);
    }
    static bool Equal(const StoredObjectIdentifier& stored, const StoredObjectIdentifier& probe) { return stored == probe; }
};

// The mapping between instance ids of stored objects and their identifiers. Ids are
// handed out lazily, positive and even (2, 4, 6 ...), and stay mapped after the
// object is unloaded so that a later dereference loads the same object again.
//
// A reserved range serves one whole-file load at a time: the file's object with
// local id x gets first + 2x by arithmetic, without entering the maps, and once the
// range is cleared those ids map to nothing. While a range is active, identifiers of
// its file whose local id lies outside [0, L] convert to 0, never to an id outside
// the range.
//
// Files number most of their objects 1, 2, 3 ...: the identifiers of a file whose
// local ids come that densely are kept in a plain array of the file indexed by local
// id, the rest (negative, scattered or far beyond the file's other ids) in a hash map.
// Which of the two holds an identifier changes nothing of what is answered.
//
// Not locked: callers hold the stored-object manager's file lock.
class InstanceIDRemapper
{
public:
    InstanceIDRemapper();

    int32_t IdentifierToInstanceID(const StoredObjectIdentifier& identifier);
    // Makes room at once for the mappings of `count` local ids of one file (a bulk load
    // about to map them).
    void ReserveMappings(int32_t serializedFileIndex, const int64_t* localIDs, size_t count);
    // Whether the identifier is mapped already, without mapping it.
    bool IsMapped(const StoredObjectIdentifier& identifier) const { return FindMapped(identifier) != nullptr; }
    // The identifier of a mapped id or of an id of the active range; {-1, 0} and
    // false otherwise.
    bool InstanceIDToIdentifier(int32_t instanceID, StoredObjectIdentifier& identifier) const;
    void RemoveInstanceID(int32_t instanceID);
    // Removes every mapping of the file and appends the removed ids, in ascending
    // local id order.
    void RemoveStream(int32_t serializedFileIndex, dynamic_array<int32_t>& removed);
    // Removes the mappings of the file whose ids were handed out after `highestID`.
    void RemoveStreamMappingsAbove(int32_t serializedFileIndex, int32_t highestID);
    // Adds every mapped id of the file whose object is in the instance-id table.
    template<typename Set>
    void CollectLoadedInstanceIDs(int32_t serializedFileIndex, Set& out) const;

    // False (and nothing reserved) when first + 2 x L would pass the largest
    // positive 32-bit id.
    bool ReserveRange(int64_t largestLocalID, int32_t serializedFileIndex, int32_t& first, int32_t& last);
    void ClearRange();
    bool IsRangeActive() const { return m_RangeFile != -1; }

    int32_t GetHighestInstanceID() const { return m_HighestID; }
    size_t GetMappingCount() const { return m_IdentifierToID.size() + m_DenseCount; }

    InstanceIDRemapper(const InstanceIDRemapper&) = delete;
    InstanceIDRemapper& operator=(const InstanceIDRemapper&) = delete;
    ~InstanceIDRemapper();

private:
    // Ids are handed out in ascending order, so the id -> identifier direction is a
    // paged array indexed by id / 2 (pages made on first use; a file index of -1
    // marks an unmapped id). Reserved ranges leave their pages unmade.
    static constexpr uint32_t kPageShift = 12;
    static constexpr uint32_t kPageSize = 1u << kPageShift;
    const StoredObjectIdentifier* FindIdentifier(int32_t instanceID) const;
    StoredObjectIdentifier& IdentifierSlot(int32_t instanceID);

    // The identifiers of one file: ids[x] is the id of local id x (0: not there). A
    // local id past the array is taken in when it lies below four times the file's
    // count of array entries (at least kDenseFloor); the array never shrinks, so
    // identifiers mapped before it reached them stay in the hash map, counted in
    // hashedCount, which tells whether the map must be asked as well.
    struct FileMappings
    {
        dynamic_array<int32_t> ids{kMemSerialization};
        uint32_t denseCount = 0;
        uint32_t hashedCount = 0;
    };
    static constexpr int64_t kDenseFloor = 1024;
    static int64_t DenseLimit(const FileMappings& file, size_t more) { return std::max<int64_t>(kDenseFloor, 4 * (int64_t(file.denseCount) + int64_t(more) + 1)); }
    // Indices of the path table have records; others (negative, or past any path
    // table a run could build) keep all their identifiers in the hash map.
    static constexpr int32_t kFileRecordLimit = 1 << 20;
    static bool HasFileRecord(int32_t serializedFileIndex) { return serializedFileIndex >= 0 && serializedFileIndex < kFileRecordLimit; }
    // The file's record, made on first use; null for an index without one.
    FileMappings* FileOf(int32_t serializedFileIndex);
    const FileMappings* FileOf(int32_t serializedFileIndex) const;
    // The array slot of the identifier, the array grown to it when the rule above
    // allows; null when the identifier belongs to the hash map.
    int32_t* DenseSlot(const StoredObjectIdentifier& identifier);
    const int32_t* FindMapped(const StoredObjectIdentifier& identifier) const;
    int32_t HandOut(const StoredObjectIdentifier& identifier);
    // Removes the identifier's mapping to the id from the array or the map.
    bool ForgetMapping(const StoredObjectIdentifier& identifier, int32_t instanceID);

    OpenHashMap<StoredObjectIdentifier, int32_t, StoredObjectIdentifierHashTraits> m_IdentifierToID;
    dynamic_array<FileMappings*> m_Files;
    size_t m_DenseCount = 0;
    dynamic_array<StoredObjectIdentifier*> m_IDPages;
    int32_t m_HighestID = 0;
    int32_t m_RangeFirst = 0;
    int32_t m_RangeLast = 0;
    int32_t m_RangeFile = -1;
};

template<typename Set>
void InstanceIDRemapper::CollectLoadedInstanceIDs(int32_t serializedFileIndex, Set& out) const
{
    const FileMappings* file = FileOf(serializedFileIndex);
    if (file != nullptr)
        for (int32_t id : file->ids)
            if (id != 0 && FindInstanceIDInTable(id) != nullptr)
                out.insert(id);
    // An index without a record has nothing that would count its hashed identifiers.
    if (HasFileRecord(serializedFileIndex) && (file == nullptr || file->hashedCount == 0))
        return;
    m_IdentifierToID.ForEach([&](const auto& bucket) {
        if (bucket.key.serializedFileIndex == serializedFileIndex && FindInstanceIDInTable(bucket.value) != nullptr)
            out.insert(bucket.value);
    });
}

/*
 * Stores, validates and hands out a scene's baked light probes. Templates written once for
 * reading, writing and type generation carry the asset's fields through small wrapper types that
 * give them their stored names and shapes. Setters change the baked arrays and then notify
 * listeners, while GetArrays checks the decomposition and packs raw pointers into a view for
 * sampling. That view points into the asset's own arrays, so a change to them calls for a fresh
 * view. Lookups by hash use binary search and depend on sorted data.
 */
#include "Runtime/renderers/LightProbes.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/SphericalHarmonicsTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cstring>

TypeRecord LightProbes::s_TypeRecord;

// ---- Stored forms ----

namespace lightprobes_storage
{
// The type-tree meta flag of the element of a Vector3f array.
constexpr uint32_t kVectorElementMetaFlags = 0x200000;

// An array stored under another container type name ("staticvector", "map"), or whose
// "data" element carries meta flags. The element is transferred as usual; only type
// generation differs from a plain array.
template<typename T, int Kind>
struct StoredArray : dynamic_array<T>
{
    using dynamic_array<T>::dynamic_array;
};

// The kind is a template argument, so two arrays with the same element type can still have
// different traits and report different container names.
enum : int
{
    kStaticVector = 0,
    kMap = 1,
};

// One key and value of the stored map. The in-memory map holds std::pair, so
// LightProbeData::Transfer copies to and from this type around the transfer.
struct StoredMapEntry
{
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        StoredHash128 hash;
        // The bytes go into the wrapper before the transfer and come back after it, so the same
        // code serves a writer, which needs the current key, and a reader, which replaces it.
        std::memcpy(hash.value.bytes, key.bytes, 16);
        transfer.Transfer(hash, "first");
        std::memcpy(key.bytes, hash.value.bytes, 16);
        transfer.Transfer(value, "second");
    }
    Hash128 key;
    int32_t value = 0;
};

// Transfers a bare Hash128 through StoredHash128, with the same copy in and copy out as
// StoredMapEntry.
template<class TransferFunction>
void TransferHash(TransferFunction& transfer, Hash128& value, const char* name)
{
    StoredHash128 hash;
    std::memcpy(hash.value.bytes, value.bytes, 16);
    transfer.Transfer(hash, name);
    std::memcpy(value.bytes, hash.value.bytes, 16);
}

// A fixed array of four stored as a "staticvector": the writer always stores four; a
// reader keeps at most the first four stored elements and leaves the ones a shorter
// stored array does not reach.
template<typename T, class TransferFunction>
void TransferFixedFour(TransferFunction& transfer, T (&values)[4], const char* name)
{
    // The temporary starts as a copy of the current four values. A writer stores exactly these,
    // and a read that does not touch the array hands them back unchanged.
    StoredArray<T, kStaticVector> stored(kMemTempAlloc);
    stored.assign(values, values + 4);
    transfer.Transfer(stored, name);
    // The stored length can differ from four, so both bounds are needed. With two stored elements
    // only values[0] and values[1] change; with six, the last two are dropped.
    if constexpr (TransferFunction::IsReading())
        for (size_t i = 0; i < 4 && i < stored.size(); ++i)
            values[i] = stored[i];
}

// Transfers a Vector3f array; in the type tree its element carries the meta flags.
template<class TransferFunction>
void TransferVector3Array(TransferFunction& transfer, dynamic_array<Vector3f>& values, const char* name)
{
    // The plain array transfer takes no flags for its element, so this branch spells out the
    // array's layout by hand: the container, the array with its size, then one sample element.
    // Begin and end calls have to nest exactly, or the nodes land under the wrong parent.
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        transfer.BeginTransfer(name, CommonString::Vector(), &values, 0);
        int32_t size = 0;
        transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
        Vector3f element;
        transfer.Transfer(element, CommonString::Data(), kVectorElementMetaFlags);
        transfer.EndArrayTransfer();
        transfer.EndTransfer();
    }
    else
    {
        transfer.Transfer(values, name);
    }
}

// A matrix, column by column in memory, stored row by row as "Matrix3x4f".
struct StoredMatrix3x4
{
    static const char* GetTypeString() { return "Matrix3x4f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[3][4] = {{"e00", "e01", "e02", "e03"}, {"e10", "e11", "e12", "e13"}, {"e20", "e21", "e22", "e23"}};
        // The names follow rows while the memory index follows columns, so e12 (row 1, column 2)
        // is m[1 + 3 * 2] = m[7]. Swapping the two loops would change the stored field order.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(matrix->m[row + 3 * column], kNames[row][column]);
    }
    // Borrowed, not owned. A read writes straight through it into the tetrahedron's matrix, so it
    // has to be set before Transfer runs.
    Matrix3x4f* matrix;
};
} // namespace lightprobes_storage

// Lets the serializer treat StoredArray as a container: it asks here for the type name and the
// resize, and the elements go through the ordinary array path.
template<typename T, int Kind>
struct SerializeTraits<lightprobes_storage::StoredArray<T, Kind>>
{
    typedef T value_type;
    static const char* GetTypeString()
    {
        return Kind == lightprobes_storage::kStaticVector ? "staticvector" : "map";
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(lightprobes_storage::StoredArray<T, Kind>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(lightprobes_storage::StoredArray<T, Kind>& data, size_t size) { data.resize_initialized(size, true); }
};

template<class TransferFunction>
void LightProbeTetrahedron::Transfer(TransferFunction& transfer)
{
    // Each index and neighbor is a separate named field rather than an array, so no element count
    // is stored with them.
    static const char* const kIndexNames[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
    static const char* const kNeighborNames[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]", "neighbors[3]"};
    for (int k = 0; k < 4; ++k)
        transfer.Transfer(indices[k], kIndexNames[k]);
    for (int k = 0; k < 4; ++k)
        transfer.Transfer(neighbors[k], kNeighborNames[k]);
    lightprobes_storage::StoredMatrix3x4 stored{&matrix};
    transfer.Transfer(stored, "matrix");
}

// On a read, slots that a short stored array does not reach keep what the record held. In a
// freshly made record that is light index -1, occlusion 1 and channel -1.
template<class TransferFunction>
void LightProbeOcclusion::Transfer(TransferFunction& transfer)
{
    lightprobes_storage::TransferFixedFour(transfer, m_ProbeOcclusionLightIndex, "m_ProbeOcclusionLightIndex");
    lightprobes_storage::TransferFixedFour(transfer, m_Occlusion, "m_Occlusion");
    lightprobes_storage::TransferFixedFour(transfer, m_OcclusionMaskChannel, "m_OcclusionMaskChannel");
}

template<class TransferFunction>
void ProbeSetIndex::Transfer(TransferFunction& transfer)
{
    lightprobes_storage::TransferHash(transfer, m_Hash, "m_Hash");
    transfer.Transfer(m_Offset, "m_Offset");
    transfer.Transfer(m_Size, "m_Size");
}

// The Align calls are part of the stored layout. Reading and writing share this body, so moving or
// dropping one changes the format and makes existing data read wrongly.
template<class TransferFunction>
void ProbeSetTetrahedralization::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Tetrahedra, "m_Tetrahedra");
    transfer.Align();
    lightprobes_storage::TransferVector3Array(transfer, m_HullRays, "m_HullRays");
    transfer.Align();
}

template<class TransferFunction>
void LightProbeData::Transfer(TransferFunction& transfer)
{
    using namespace lightprobes_storage;
    transfer.Transfer(m_Tetrahedralization, "m_Tetrahedralization");
    transfer.Transfer(m_ProbeSets, "m_ProbeSets");
    transfer.Align();
    TransferVector3Array(transfer, m_Positions, "m_Positions");
    transfer.Align();
    // The map is kept in stored order: it is not re-sorted on reading. A reader starts
    // from the current map, which a converting read without the field keeps.
    StoredArray<StoredMapEntry, kMap> map(kMemTempAlloc);
    map.reserve(m_NonTetrahedralizedProbeSetIndexMap.size());
    for (const std::pair<Hash128, int32_t>& entry : m_NonTetrahedralizedProbeSetIndexMap)
        map.push_back(StoredMapEntry{entry.first, entry.second});
    transfer.Transfer(map, "m_NonTetrahedralizedProbeSetIndexMap");
    // The refill keeps the order of the stored entries, and FindNonTetrahedralizedProbeSet relies
    // on that order for its binary search. A writer skips this, as its map has not changed.
    if constexpr (TransferFunction::IsReading())
    {
        m_NonTetrahedralizedProbeSetIndexMap.clear();
        m_NonTetrahedralizedProbeSetIndexMap.reserve(map.size());
        for (const StoredMapEntry& entry : map)
            m_NonTetrahedralizedProbeSetIndexMap.push_back(std::pair<Hash128, int32_t>(entry.key, entry.value));
    }
}

template<class TransferFunction>
void LightProbes::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Data, "m_Data");
    transfer.Transfer(m_BakedCoefficients, "m_BakedCoefficients");
    transfer.Align();
    transfer.Transfer(m_BakedLightOcclusion, "m_BakedLightOcclusion");
    transfer.Align();
    // Comes last, so that callbacks see the positions, coefficients and occlusion after the whole
    // transfer and not a half-read asset.
    NotifyLightProbesChanged();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LightProbes)

// ---- Data ----

bool LightProbeData::GetPosition(uint32_t index, Vector3f* out) const
{
    // The index is unsigned, so a negative value converted by the caller becomes very large and
    // fails here too. On failure out is left untouched.
    if (index >= m_Positions.size())
        return false;
    *out = m_Positions[index];
    return true;
}

// Rebuilds the lookup from scratch, sorted by hash as FindOffset needs. The entries are copies, so
// a later change to m_ProbeSets calls for a new build. If two sets share a hash, their relative
// order is unspecified, because std::sort is not stable.
void LightProbeData::BuildProbeSetLookup(ProbeSetLookup& out) const
{
    out.entries.clear();
    out.entries.reserve(m_ProbeSets.size());
    for (const ProbeSetIndex& set : m_ProbeSets)
        out.entries.push_back(ProbeSetLookup::Entry{set.m_Hash, set});
    std::sort(out.entries.begin(), out.entries.end(), [](const ProbeSetLookup::Entry& a, const ProbeSetLookup::Entry& b) { return a.key < b.key; });
}

// The map entries left behind then index an empty m_ProbeSets. FindNonTetrahedralizedProbeSet
// checks that index and reports such a set as not found.
void LightProbeData::Clear()
{
    m_Tetrahedralization.m_Tetrahedra.clear();
    m_Tetrahedralization.m_HullRays.clear();
    m_ProbeSets.clear();
    m_Positions.clear();
}

// Builds a view with just the fields set here and lets LightProbeArrays do the walk. Coefficients
// and occlusion stay null and the valid flag stays false, so this view is for the cell search and
// not for sampling light.
void LightProbeData::FindTetrahedron(const Vector3f& position, int32_t& tetrahedron, float weights[4], float& t) const
{
    LightProbeArrays arrays;
    arrays.tetrahedra = m_Tetrahedralization.m_Tetrahedra.data();
    arrays.tetrahedronCount = int32_t(m_Tetrahedralization.m_Tetrahedra.size());
    arrays.positions = m_Positions.data();
    arrays.positionCount = int32_t(m_Positions.size());
    // Rays are matched to probes by index, so they are passed on only when there is exactly one
    // per position.
    arrays.hullRays = m_Tetrahedralization.m_HullRays.size() == m_Positions.size() ? m_Tetrahedralization.m_HullRays.data() : nullptr;
    arrays.FindTetrahedron(position, tetrahedron, weights, t);
}

// The search gives the first entry whose key is not below the hash, which may be a different key,
// so equality is checked as well. With keys 10 and 30, looking for 20 stops at 30 and gives -1.
// The entries must be sorted, as BuildProbeSetLookup leaves them.
int32_t ProbeSetLookup::FindOffset(const Hash128& hash) const
{
    const Entry* found = std::lower_bound(entries.begin(), entries.end(), hash, [](const Entry& entry, const Hash128& key) { return entry.key < key; });
    return found != entries.end() && found->key == hash ? found->value.m_Offset : -1;
}

// ---- The asset ----

LightProbes::LightProbes(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
}

LightProbes::~LightProbes() = default;

// Visits the cells until one fails, and GetArrays calls it each time, so the cost grows with the
// tetrahedron count. An asset without cells counts as not valid.
bool LightProbes::IsTetrahedralizationValid() const
{
    const dynamic_array<LightProbeTetrahedron>& cells = m_Data.m_Tetrahedralization.m_Tetrahedra;
    const uint32_t probeCount = uint32_t(m_Data.m_Positions.size());
    if (cells.empty() || m_Data.m_Tetrahedralization.m_HullRays.size() != probeCount)
        return false;
    // A negative fourth index marks an outer cell, so just three corners are checked there. The
    // unsigned cast rejects a negative value among the first three: with 5 probes, -1 becomes
    // 4294967295, which is not below 5.
    for (const LightProbeTetrahedron& cell : cells)
        for (int k = 0, n = cell.indices[3] < 0 ? 3 : 4; k < n; ++k)
            if (uint32_t(cell.indices[k]) >= probeCount)
                return false;
    return true;
}

void LightProbes::SetBakedCoefficients(const SphericalHarmonicsL2* data, int32_t count)
{
    // A zero or negative count becomes size 0, which empties the array. The same rule holds for
    // the occlusion setter.
    const size_t size = count > 0 ? size_t(count) : 0;
    if (m_BakedCoefficients.capacity() < size)
        m_BakedCoefficients.reserve(size);
    m_BakedCoefficients.assign(data, data + size);
    NotifyLightProbesChanged();
}

// Zeroes the coefficients in place and keeps their number, so bakedCount in a new view stays the
// same and the array is not reallocated.
void LightProbes::ClearBakedCoefficients()
{
    for (SphericalHarmonicsL2& sh : m_BakedCoefficients)
        sh.SetZero();
    NotifyLightProbesChanged();
}

void LightProbes::SetBakedLightOcclusion(const LightProbeOcclusion* data, int32_t count)
{
    const size_t size = count > 0 ? size_t(count) : 0;
    if (m_BakedLightOcclusion.capacity() < size)
        m_BakedLightOcclusion.reserve(size);
    m_BakedLightOcclusion.assign(data, data + size);
    NotifyLightProbesChanged();
}

// Puts each record back to its defaults, with occlusion 1 and channel -1, so that no slot feeds a
// shadow-mask channel. The number of records does not change.
void LightProbes::ResetBakedLightOcclusion()
{
    for (LightProbeOcclusion& record : m_BakedLightOcclusion)
        record = LightProbeOcclusion();
    NotifyLightProbesChanged();
}

// The asset keeps only the pointer, and GetArrays reads through it on each call. The owner
// therefore has to keep the array alive while it is attached, and detach it with null before
// freeing it.
void LightProbes::SetRealtimeCoefficients(const dynamic_array<SphericalHarmonicsL2>* coefficients)
{
    // A rejected array leaves the previous one attached and sends no notification.
    if (coefficients != nullptr && coefficients->size() != m_Data.m_Positions.size())
        return;
    // Render jobs may still read the previous array.
    SyncGfxDevicePendingJobs();
    m_RealtimeCoefficients = coefficients;
    NotifyLightProbesChanged();
}

std::pair<int32_t, int32_t> LightProbes::FindNonTetrahedralizedProbeSet(const Hash128& hash) const
{
    const dynamic_array<std::pair<Hash128, int32_t>>& map = m_Data.m_NonTetrahedralizedProbeSetIndexMap;
    const std::pair<Hash128, int32_t>* found = std::lower_bound(map.begin(), map.end(), hash,
        [](const std::pair<Hash128, int32_t>& entry, const Hash128& key) { return entry.first < key; });
    // Three cases count as not found: the search ran off the end, it stopped at another hash, or
    // the entry's index is outside m_ProbeSets. The cast turns a negative index into a large one,
    // so a single comparison covers both ends.
    if (found == map.end() || found->first != hash || uint32_t(found->second) >= m_Data.m_ProbeSets.size())
        return {-1, 0};
    const ProbeSetIndex& set = m_Data.m_ProbeSets[size_t(found->second)];
    return {set.m_Offset, set.m_Size};
}

LightProbeArrays LightProbes::GetArrays() const
{
    LightProbeArrays arrays;
    // Returns the default view, with null pointers, zero counts and valid false, so callers test
    // one flag before sampling.
    if (!IsTetrahedralizationValid())
        return arrays;
    arrays.tetrahedra = m_Data.m_Tetrahedralization.m_Tetrahedra.data();
    arrays.tetrahedronCount = int32_t(m_Data.m_Tetrahedralization.m_Tetrahedra.size());
    arrays.positions = m_Data.m_Positions.data();
    arrays.hullRays = m_Data.m_Tetrahedralization.m_HullRays.data();
    arrays.positionCount = int32_t(m_Data.m_Positions.size());
    arrays.bakedCoefficients = m_BakedCoefficients.data();
    arrays.bakedCount = int32_t(m_BakedCoefficients.size());
    arrays.occlusion = m_BakedLightOcclusion.empty() ? nullptr : m_BakedLightOcclusion.data();
    arrays.occlusionCount = int32_t(m_BakedLightOcclusion.size());
    // Without an attached array the realtime pointer stays null and its count 0, while the rest of
    // the view is still usable.
    if (m_RealtimeCoefficients != nullptr)
    {
        arrays.realtimeCoefficients = m_RealtimeCoefficients->data();
        arrays.realtimeCount = int32_t(m_RealtimeCoefficients->size());
    }
    arrays.valid = true;
    return arrays;
}

void NotifyLightProbesChanged()
{
    GetGlobalCallbacks().lightProbesChanged.Invoke();
}

// Null has two sources: there is no lightmap settings manager, or its reference is unset or does
// not resolve to a LightProbes object.
LightProbes* GetSceneLightProbes()
{
    LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    return lightmaps != nullptr ? lightmaps->GetLightProbes() : nullptr;
}

void RegisterLightProbesType()
{
    // Static, so the registration data outlives this call. The factory is set before the data goes
    // to the registry.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &LightProbes::s_TypeRecord, &NamedObject::s_TypeRecord, "LightProbes", "", 258, int32_t(sizeof(LightProbes)), false, false);
    s_Info.factory = ProduceObjectOfClass<LightProbes>;
    TypeRegistry::RegisterType(s_Info);
}

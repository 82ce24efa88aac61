/*
 * Implements the occlusion module with view planes alone, working on a flat baked block called a
 * tome: a header of four words, then the object records, then the gate words. LoadTome checks and
 * copies a block, CreateVisibility makes a record with lists sized from it, and
 * QueryPortalVisibility fills one job's share of the objects and stores the view's planes in the
 * record's buffer. MergeVisibilities then joins the jobs' records into the first, and the sphere
 * and box culls test against the stored planes. Memory goes back under the label it was taken
 * with, so each create call has to be matched by its own destroy call.
 */
#include "Modules/Umbra/StandInOcclusionKit.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/BoxPlanesTest.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

// The kit's own objects: nothing occludes, so the occlusion buffer holds the planes of
// the view its query saw, and a box passes when it is not wholly behind one of them.
// The shadow-caster buffer holds nothing (every caster passes).
struct OcclusionBuffer
{
    Plane planes[SceneCullingParameters::kMaxCullingPlanes] = {};
    // Only the first planeCount entries of planes are in use.
    int32_t planeCount = 0;
};
struct OcclusionShadowCasterBuffer
{
    uint32_t reserved = 0;
};

namespace
{
// Copies the word out instead of casting the pointer, so the offset needs no alignment. The value
// is in the machine's own byte order, as WriteTome stores it.
uint32_t ReadTomeWord(const uint8_t* bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

const uint8_t* TomeBytes(const OcclusionTome* tome)
{
    return reinterpret_cast<const uint8_t*>(tome);
}

// Reads the header without a null check, like the other Tome helpers here; the public getters test
// for null first. The cast to int32_t can't turn negative for a loaded tome, since IsValidTome
// refuses counts above INT32_MAX.
int32_t TomeObjectCount(const OcclusionTome* tome)
{
    return int32_t(ReadTomeWord(TomeBytes(tome), 4));
}

int32_t TomeGateCount(const OcclusionTome* tome)
{
    return int32_t(ReadTomeWord(TomeBytes(tome), 8));
}

int32_t TomeClusterCount(const OcclusionTome* tome)
{
    return int32_t(ReadTomeWord(TomeBytes(tome), 12));
}

// Clusters add nothing to the sum because they have a count but no bytes. This has to stay the
// same sum that IsValidTome compares with the data size.
size_t TomeSize(const OcclusionTome* tome)
{
    return occlusion_kit::kTomeHeaderBytes + size_t(TomeObjectCount(tome)) * occlusion_kit::kTomeObjectBytes +
        size_t(TomeGateCount(tome)) * occlusion_kit::kTomeGateBytes;
}

AABB TomeObjectBox(const OcclusionTome* tome, int32_t object)
{
    float values[6];
    // The extra 4 skips the user index at the front of the record; centre and extent follow it as
    // six floats.
    std::memcpy(values, TomeBytes(tome) + occlusion_kit::kTomeHeaderBytes + size_t(object) * occlusion_kit::kTomeObjectBytes + 4, sizeof(values));
    return AABB(Vector3f(values[0], values[1], values[2]), Vector3f(values[3], values[4], values[5]));
}

// A null buffer hides nothing, so callers can pass a missing visibility's buffer straight through.
bool PassesOcclusionBuffer(const OcclusionBuffer* buffer, const AABB& box)
{
    return buffer == nullptr || TestBoxAgainstPlanes(buffer->planes, buffer->planeCount, box);
}

// The same bits set in a zeroed word set: the merge's "seen" marks.
uint32_t* NewOcclusionBitSet(int32_t bits)
{
    // Rounds up to whole words: 33 bits give (33 + 31) / 32 = 2. Zero or negative bits give 0
    // words, and the allocation below still takes one, so the caller gets a real block to free
    // under kMemTempAlloc.
    const size_t words = (size_t(std::max(bits, 0)) + 31) / 32;
    void* memory = MallocWithLabel(std::max<size_t>(words, 1) * sizeof(uint32_t), 4, kMemTempAlloc);
    std::memset(memory, 0, std::max<size_t>(words, 1) * sizeof(uint32_t));
    return static_cast<uint32_t*>(memory);
}

// Appends the entries of `from` not yet marked to `into`, marking them.
void MergeOcclusionList(IndexList& into, const IndexList& from, uint32_t* seen, int32_t bits)
{
    for (uint32_t k = 0; k < from.count; ++k)
    {
        const int32_t index = from.indices[k];
        // Skips indices outside the bit set as well as ones already marked. Index 37 is looked up
        // in word 37 >> 5 = 1 at bit 37 & 31 = 5.
        if (index < 0 || index >= bits || (seen[index >> 5] & (1u << (index & 31))) != 0)
            continue;
        seen[index >> 5] |= 1u << (index & 31);
        // A full list stays at its capacity, and further new entries are dropped without a
        // message.
        if (into.count < into.capacity)
            into.indices[into.count++] = index;
    }
}
} // namespace

bool occlusion_kit::IsValidTome(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < kTomeHeaderBytes || ReadTomeWord(data, 0) != kStandInTomeVersion)
        return false;
    // The counts are widened to 64 bits so that the size sum below can't wrap round and match a
    // small block by accident.
    const uint64_t objects = ReadTomeWord(data, 4);
    const uint64_t gates = ReadTomeWord(data, 8);
    const uint64_t clusters = ReadTomeWord(data, 12);
    // Clusters carry no bytes of their own but group objects: no more of them than objects.
    if (objects > uint64_t(INT32_MAX) || gates > uint64_t(INT32_MAX) || clusters > objects)
        return false;
    // The size has to match exactly, so both a truncated block and one with trailing bytes are
    // refused.
    return uint64_t(kTomeHeaderBytes) + objects * kTomeObjectBytes + gates * kTomeGateBytes == uint64_t(size);
}

// Writes the layout the readers above expect: 16 header bytes, 28 for each object (user index and
// six floats) and 4 for each gate. Two objects and three gates give 16 + 56 + 12 = 84 bytes.
// Earlier contents of out are discarded. A null boxes pointer gives each object an empty box at
// the origin.
void occlusion_kit::WriteTome(const int32_t* objectUserIndices, const AABB* boxes, size_t objectCount, const int32_t* gateUserIndices,
    size_t gateCount, dynamic_array<uint8_t>& out)
{
    out.clear();
    // Appends exactly 4 bytes, so each field passed to it has to be 4 bytes wide.
    auto put = [&out](const void* value) {
        const uint8_t* bytes = static_cast<const uint8_t*>(value);
        out.insert(out.end(), bytes, bytes + 4);
    };
    // The last word is the cluster count; tomes written here have no clusters.
    const uint32_t header[4] = {kStandInTomeVersion, uint32_t(objectCount), uint32_t(gateCount), 0};
    for (const uint32_t& word : header)
        put(&word);
    for (size_t i = 0; i < objectCount; ++i)
    {
        put(&objectUserIndices[i]);
        const AABB box = boxes != nullptr ? boxes[i] : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        const float values[6] = {box.m_Center.x, box.m_Center.y, box.m_Center.z, box.m_Extent.x, box.m_Extent.y, box.m_Extent.z};
        for (const float& value : values)
            put(&value);
    }
    for (size_t j = 0; j < gateCount; ++j)
        put(&gateUserIndices[j]);
}

// Returns a private copy, so the caller's bytes may go once this returns. Null data or a size of 0
// or less gives null silently, while a block that fails the check also logs a message. The copy is
// released with UnloadTome, which uses the same label.
OcclusionTome* StandInUmbraModule::LoadTome(const uint8_t* data, int32_t size)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    if (!occlusion_kit::IsValidTome(data, size_t(size)))
    {
        LogMessage("Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.", 0, "", __LINE__, 0x200);
        return nullptr;
    }
    void* copy = MallocWithLabel(size_t(size), 16, kMemCulling);
    std::memcpy(copy, data, size_t(size));
    return static_cast<OcclusionTome*>(copy);
}

void StandInUmbraModule::UnloadTome(OcclusionTome* tome)
{
    if (tome != nullptr)
        FreeWithLabel(tome, kMemCulling);
}

// The size is worked out from the header's counts, as the tome doesn't store it.
int32_t StandInUmbraModule::GetTomeSize(const OcclusionTome* tome)
{
    return tome != nullptr ? int32_t(TomeSize(tome)) : 0;
}

int32_t StandInUmbraModule::GetObjectCount(const OcclusionTome* tome)
{
    return tome != nullptr ? TomeObjectCount(tome) : 0;
}

// Gives -1 for a null tome or an index out of range. The user index is the first word of the
// object's record.
int32_t StandInUmbraModule::GetObjectUserIndex(const OcclusionTome* tome, int32_t object)
{
    if (tome == nullptr || object < 0 || object >= TomeObjectCount(tome))
        return -1;
    return int32_t(ReadTomeWord(TomeBytes(tome), occlusion_kit::kTomeHeaderBytes + size_t(object) * occlusion_kit::kTomeObjectBytes));
}

int32_t StandInUmbraModule::GetGateCount(const OcclusionTome* tome)
{
    return tome != nullptr ? TomeGateCount(tome) : 0;
}

int32_t StandInUmbraModule::GetGateUserIndex(const OcclusionTome* tome, int32_t gate)
{
    if (tome == nullptr || gate < 0 || gate >= TomeGateCount(tome))
        return -1;
    // The gate words start after the last object record, so their offset depends on the object
    // count.
    const size_t gates = occlusion_kit::kTomeHeaderBytes + size_t(TomeObjectCount(tome)) * occlusion_kit::kTomeObjectBytes;
    return int32_t(ReadTomeWord(TomeBytes(tome), gates + size_t(gate) * occlusion_kit::kTomeGateBytes));
}

OcclusionShadowCasterBuffer* StandInUmbraModule::CreateShadowCasterBuffer()
{
    void* memory = MallocWithLabel(sizeof(OcclusionShadowCasterBuffer), 16, kMemTempAlloc);
    return new (memory) OcclusionShadowCasterBuffer();
}

// No destructor is called, which is enough for a struct holding one plain integer.
void StandInUmbraModule::DestroyShadowCasterBuffer(OcclusionShadowCasterBuffer* buffer)
{
    if (buffer != nullptr)
        FreeWithLabel(buffer, kMemTempAlloc);
}

// The buffer still belongs to the visibility and goes when that is destroyed.
OcclusionBuffer* StandInUmbraModule::GetVisibilityOcclusionBuffer(const OcclusionVisibility* visibility)
{
    return visibility != nullptr ? visibility->buffer : nullptr;
}

// Makes a record whose lists start empty, with capacities taken from the tome's counts. An array
// passed in objects must have room for every object of the tome; with null one is allocated here.
// The tome is kept by pointer and read again by the query, so it has to outlive that use.
OcclusionVisibility* StandInUmbraModule::CreateVisibility(const OcclusionTome* tome, int32_t* objects, MemoryLabel label)
{
    const int32_t objectCount = GetObjectCount(tome);
    const int32_t clusterCount = tome != nullptr ? TomeClusterCount(tome) : 0;
    // This array always has its own label, unlike the rest of the record, which uses the caller's.
    // A tome without objects leaves the pointer null.
    if (objects == nullptr && objectCount > 0)
        objects = static_cast<int32_t*>(MallocWithLabel(size_t(objectCount) * sizeof(int32_t), 16, kMemTempJobAlloc));
    OcclusionVisibility* visibility = new (MallocWithLabel(sizeof(OcclusionVisibility), 16, label)) OcclusionVisibility();
    visibility->tome = tome;
    visibility->objects = new (MallocWithLabel(sizeof(IndexList), 16, label)) IndexList{objects, 0, uint32_t(objectCount)};
    int32_t* clusters = clusterCount > 0 ? static_cast<int32_t*>(MallocWithLabel(size_t(clusterCount) * sizeof(int32_t), 16, label)) : nullptr;
    visibility->clusters = new (MallocWithLabel(sizeof(IndexList), 16, label)) IndexList{clusters, 0, uint32_t(clusterCount)};
    visibility->buffer = new (MallocWithLabel(sizeof(OcclusionBuffer), 16, label)) OcclusionBuffer();
    return visibility;
}

// The label must be the one given to CreateVisibility. Pass freeObjects as false when the object
// array is the caller's to keep.
void StandInUmbraModule::DestroyVisibility(OcclusionVisibility* visibility, bool freeObjects, MemoryLabel label)
{
    if (visibility == nullptr)
        return;
    // An object array the kit made is always made under TempJobAlloc (CreateVisibility),
    // whatever label the record uses, so it goes back under that label: freeing it under
    // the caller's label would charge another allocator for memory it never gave.
    if (freeObjects && visibility->objects->indices != nullptr)
        FreeWithLabel(visibility->objects->indices, kMemTempJobAlloc);
    // The index arrays go before the lists, because their addresses are read through the lists.
    if (visibility->clusters->indices != nullptr)
        FreeWithLabel(visibility->clusters->indices, label);
    FreeWithLabel(visibility->objects, label);
    FreeWithLabel(visibility->buffer, label);
    FreeWithLabel(visibility->clusters, label);
    FreeWithLabel(visibility, label);
}

void StandInUmbraModule::SetGateState(const OcclusionTome* tome, uint32_t* gateStates, uint32_t gate, bool open)
{
    if (tome == nullptr)
        return;
    // The index is checked before the state buffer, so a bad index is logged even when there are
    // no states to change. A negative index converted to unsigned becomes huge and fails here too.
    if (gate >= uint32_t(GetGateCount(tome)))
    {
        LogMessage("Invalid portal index", 0, "", __LINE__, 1);
        return;
    }
    // Without a gate-state buffer (no portal mapped) every gate is open.
    if (gateStates == nullptr)
        return;
    // A set bit means open. Gate 37 is bit 5 of word 1, so opening it ORs 0x20 into gateStates[1]
    // and closing it clears just that bit.
    const uint32_t bit = 1u << (gate & 31);
    gateStates[gate >> 5] = open ? gateStates[gate >> 5] | bit : gateStates[gate >> 5] & ~bit;
}

// Builds the open bits for the tome's gates from the portals now loaded. Null comes back when
// there is no baked data, no gate or no portal, and SetGateState accepts that as every gate being
// open.
uint32_t* StandInUmbraModule::CreateGateStates(const OcclusionTome* tome)
{
    const int32_t gateCount = GetGateCount(tome);
    const OcclusionCullingSettings* active = GetOcclusionCullingSettingsIfExists();
    const OcclusionCullingData* data = active != nullptr ? active->GetOcclusionCullingData() : nullptr;
    if (data == nullptr)
        return nullptr;
    const int64_t rendererCount = data->GetStaticRendererCount();
    dynamic_array<OcclusionCullingSettings*> scenes(kMemTempAlloc);
    CollectLoadedOcclusionSettings(scenes);
    dynamic_array<OcclusionPortalRange> portals(kMemTempAlloc);
    CollectOcclusionPortalRanges(scenes.data(), scenes.size(), portals);
    const int64_t portalCount = GetOcclusionPortalCount(portals);
    if (gateCount == 0 || portalCount == 0)
        return nullptr;

    const size_t words = (size_t(gateCount) + 31) / 32;
    uint32_t* states = static_cast<uint32_t*>(MallocWithLabel(words * sizeof(uint32_t), 16, kMemCulling));
    // Every gate starts open, so one that finds no portal below stays open and hides nothing.
    std::memset(states, 0xFF, words * sizeof(uint32_t));
    for (int32_t j = 0; j < gateCount; ++j)
    {
        // User indices count the static renderers first and the portals after them. With 100
        // renderers and 4 portals, user index 102 is portal number 2, while 99 gives -1 and is
        // skipped.
        const int64_t number = int64_t(GetGateUserIndex(tome, j)) - rendererCount;
        if (number < 0 || number >= portalCount)
            continue;
        // The ID may lead to no object or to one of another type; both are passed over before the
        // cast.
        Object* object = FindInstanceIDInTable(FindOcclusionPortalID(portals, number));
        if (object == nullptr || !object->IsDerivedFrom(&OcclusionPortal::s_TypeRecord))
            continue;
        OcclusionPortal* portal = static_cast<OcclusionPortal*>(object);
        // The portal is told its gate index whether it is open or closed; it is the same index
        // SetGateState takes.
        portal->SetGateIndexInternal(j);
        if (!portal->GetEffectiveOpen())
            states[j >> 5] &= ~(1u << (j & 31));
    }
    return states;
}

// Filters and reorders one range of sphere indices in place. With indices 4, 7, 9, 2, where 7 is
// hidden and only 9 and 2 are flagged, the range becomes 9, 2, 4 with a count of 3. Without active
// occlusion the range is left untouched.
void StandInUmbraModule::CullSphereIndices(const OcclusionSphereJob& job, OcclusionRange& range)
{
    if (!job.occlusionActive)
        return;
    // A sphere whose box the camera's buffer hides is dropped; every other one passes the
    // finer query too: those with a flag stay in front, the others follow them.
    const OcclusionBuffer* buffer = GetVisibilityOcclusionBuffer(job.mainVisibility);
    int32_t* indices = job.indices + range.start;
    // Unflagged spheres wait here because their final place is known only once the flagged ones
    // have been counted.
    dynamic_array<int32_t> unflagged(kMemTempJobAlloc);
    unflagged.reserve(size_t(range.count));
    int64_t kept = 0;
    for (int64_t k = 0; k < range.count; ++k)
    {
        const int32_t sphere = indices[k];
        if (job.spheres != nullptr)
        {
            // Four floats for each sphere, centre then radius. The test uses the cube around it,
            // so a sphere just outside the view can still pass.
            const float* s = job.spheres + size_t(sphere) * 4;
            if (!PassesOcclusionBuffer(buffer, AABB(Vector3f(s[0], s[1], s[2]), Vector3f(s[3], s[3], s[3]))))
                continue;
        }
        // kept never runs ahead of k, so this write can't overwrite an index still to be read.
        if (job.flags != nullptr && job.flags[sphere] != 0)
            indices[kept++] = sphere;
        else
            unflagged.push_back(sphere);
    }
    std::copy(unflagged.begin(), unflagged.end(), indices + kept);
    // The start stays as it was, so the survivors are packed at the front of the range's own
    // slots.
    range.count = kept + int64_t(unflagged.size());
}

int32_t StandInUmbraModule::CullShadowCasterRange(const OcclusionShadowCasterJob& job, const OcclusionRange& range, int32_t)
{
    int32_t* out = job.output + range.start;
    int32_t written = 0;
    if (job.listSelector == 0)
    {
        // The static objects of this job's share of the tome. The share is the job's own
        // range: the caller splits the list into ranges of its own sizes (the last one
        // shorter), and the output holds only range.count entries from range.start, so
        // any other split would leave objects of an uneven split unwritten.
        const SceneNodeSpan& statics = job.parameters->sources[kCullSourceOcclusionStatic];
        const int64_t objects = int64_t(statics.count);
        // Cuts the share at the end of the statics. With 10 objects, a range starting at 8 with
        // count 4 writes 8 and 9 and returns 2.
        const int64_t end = std::min(objects, range.start + range.count);
        for (int64_t i = range.start; i < end; ++i)
            out[written++] = int32_t(i);
        return written;
    }
    // The other lists are not tested at all: each position in the range is passed on, as an index
    // counted from the start of the list and not of the range.
    for (int64_t i = 0; i < range.count; ++i)
        out[written++] = int32_t(range.start + i);
    return written;
}

// Joins all records into the first one, leaving out repeats, and puts the total in output. It
// reads records[0] straight away, so at least one record is needed; with just one there is nothing
// to join and its list stands as it is.
int32_t StandInUmbraModule::MergeVisibilities(OcclusionCullOutput& output, const OcclusionTome* tome, OcclusionVisibility* const* records, int32_t count)
{
    IndexList& merged = *records[0]->objects;
    output.count = int32_t(merged.count);
    if (count < 2)
        return 0;
    // The bit set covers the larger of the output's capacity and the tome's object count; indices
    // beyond that are not merged.
    const int32_t objectBits = std::max(output.capacity, GetObjectCount(tome));
    uint32_t* seen = NewOcclusionBitSet(objectBits);
    // The first record's entries are marked before the others are read, so that later records
    // can't add them again.
    for (uint32_t k = 0; k < merged.count; ++k)
    {
        const int32_t index = merged.indices[k];
        if (index >= 0 && index < objectBits)
            seen[index >> 5] |= 1u << (index & 31);
    }
    for (int32_t r = 1; r < count; ++r)
        MergeOcclusionList(merged, *records[r]->objects, seen, objectBits);
    output.count = int32_t(merged.count);
    // Has to follow the merge: the main visibility may be one of the later records, and its own
    // count is needed to read its entries. Only the count is copied, not the indices.
    if (output.mainVisibility != nullptr && output.mainVisibility->objects != &merged)
        output.mainVisibility->objects->count = merged.count;

    // Clusters are merged in the same way with a bit set of their own, since their numbers overlap
    // those of the objects. Without a tome there are 0 bits, and every cluster index is skipped.
    const int32_t clusterBits = tome != nullptr ? TomeClusterCount(tome) : 0;
    uint32_t* clusterSeen = NewOcclusionBitSet(clusterBits);
    IndexList& clusters = *records[0]->clusters;
    for (uint32_t k = 0; k < clusters.count; ++k)
    {
        const int32_t index = clusters.indices[k];
        if (index >= 0 && index < clusterBits)
            clusterSeen[index >> 5] |= 1u << (index & 31);
    }
    for (int32_t r = 1; r < count; ++r)
        MergeOcclusionList(clusters, *records[r]->clusters, clusterSeen, clusterBits);
    // The buffers hold nothing to combine.
    FreeWithLabel(clusterSeen, kMemTempAlloc);
    FreeWithLabel(seen, kMemTempAlloc);
    return 0;
}

// Fills the record for one job of jobCount. The list is written from its first slot whatever the
// share, so jobs running together each need their own record, to be joined later by
// MergeVisibilities.
bool StandInUmbraModule::QueryPortalVisibility(OcclusionVisibility* visibility, const SceneCullingParameters& parameters, uint32_t flags,
    int32_t jobIndex, int32_t jobCount)
{
    (void)flags;
    // The view's planes become the record's buffer; this job's share of the objects is
    // listed when its baked box is in view (nothing occludes).
    OcclusionBuffer& buffer = *visibility->buffer;
    // Limits the count to the size of the fixed plane array before the copy.
    buffer.planeCount = std::clamp(parameters.cullingPlaneCount, 0, int32_t(SceneCullingParameters::kMaxCullingPlanes));
    std::copy(parameters.cullingPlanes, parameters.cullingPlanes + buffer.planeCount, buffer.planes);
    IndexList& list = *visibility->objects;
    const int64_t objects = list.capacity;
    const int64_t jobs = std::max(jobCount, 1);
    // Multiplying before dividing makes each share end where the next begins, with no object lost:
    // 10 objects over 3 jobs give 0 to 2, 3 to 5 and 6 to 9. The 64-bit types keep the product
    // from overflowing.
    const int64_t first = objects * jobIndex / jobs;
    const int64_t end = objects * (jobIndex + 1) / jobs;
    list.count = 0;
    for (int64_t i = first; i < end; ++i)
        if (visibility->tome == nullptr || PassesOcclusionBuffer(&buffer, TomeObjectBox(visibility->tome, int32_t(i))))
            list.indices[list.count++] = int32_t(i);
    visibility->clusters->count = 0;
    return false;
}

// Ignores all its arguments and leaves the buffer as it is.
int32_t StandInUmbraModule::QueryShadowCasters(OcclusionShadowCasterBuffer*, const OcclusionVisibility*, const SceneCullingParameters&, const float*,
    const float*, int32_t)
{
    return 0;
}

// Keeps the indices whose box passes, in their old order and in the same array. Indices 5, 2, 8
// with box 2 out of view become 5, 8 with a count of 2. The bounds are looked up by the index
// stored in the list, not by its position.
void StandInUmbraModule::CullBoxIndices(const AABB* bounds, const OcclusionBuffer* buffer, IndexList& list)
{
    // Read as signed, a count with the top bit set is negative and empties the list instead of
    // starting a huge loop.
    if (int32_t(list.count) <= 0)
    {
        list.count = 0;
        return;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
        if (PassesOcclusionBuffer(buffer, bounds[list.indices[i]]))
            list.indices[kept++] = list.indices[i];
    list.count = kept;
}

// Changes only the given bits for spheres from begin up to but not including end. With flags 5 and
// bits 4, a hidden sphere ends at 1 when clearWhenHidden is set and stays at 5 otherwise, which
// lets results from several calls add up.
void StandInUmbraModule::SetSphereVisibilityBits(const float* spheres, const OcclusionBuffer* buffer, uint64_t begin, uint64_t end, uint8_t* flags,
    uint8_t bits, bool clearWhenHidden)
{
    for (uint64_t i = begin; i < end; ++i)
    {
        const float* s = spheres + i * 4;
        if (PassesOcclusionBuffer(buffer, AABB(Vector3f(s[0], s[1], s[2]), Vector3f(s[3], s[3], s[3]))))
            flags[i] |= bits;
        else if (clearWhenHidden)
            flags[i] &= uint8_t(~bits);
    }
}

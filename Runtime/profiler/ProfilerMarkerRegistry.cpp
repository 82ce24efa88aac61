/*
 * Maps names to markers, hands out marker ids and, at teardown, frees the recorders and the
 * markers it created. Static markers are entered first, in one pass over their list; samplers are
 * added later on demand and announced to the listeners. One read-write lock guards the map, while
 * the recorder lists have mutexes of their own. Map keys point into the markers' own names, which
 * ties each entry to the life of its marker.
 */
#include "Runtime/profiler/ProfilerMarkerRegistry.h"

#include "Runtime/profiler/ProfilerRecorder.h"
#include "Runtime/profiler/internal/ProfilerAllocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <xxhash.h>

#include <new>

namespace
{
constexpr uint32_t kNameHashSeed = 0x8f37154bu;

ProfilerMarkerRegistry* s_Registry = nullptr;
}

// Hashes exactly the bytes that Equal compares, so equal names get equal hashes.
uint32_t ProfilerMarkerRegistry::NameTraits::Hash(const NameKey& key) { return XXH32(key.chars, key.length, kNameHashSeed); }

ProfilerMarkerRegistry::ProfilerMarkerRegistry(MemoryLabel label)
    : m_Names(label)
    , m_LastMarkerId(0)
    , m_ActiveRecorders(label)
    , m_ReleasedRecorders{dynamic_array<ProfilerRecorder*>(label), dynamic_array<ProfilerRecorder*>(kMemDynamicArray)}
    , m_CurrentReleasedList(0)
    , m_Label(label)
{
}

// Recorders go before markers, because detaching an active recorder writes to its marker, which
// may be one that the last step frees.
ProfilerMarkerRegistry::~ProfilerMarkerRegistry()
{
    {
        MutexAutoLock lock(m_ReleasedRecordersMutex);
        for (dynamic_array<ProfilerRecorder*>& list : m_ReleasedRecorders)
        {
            for (ProfilerRecorder* recorder : list)
                ProfilerDelete(recorder, m_Label);
            list.clear();
        }
    }
    {
        MutexAutoLock lock(m_ActiveRecordersMutex);
        for (ProfilerRecorder* recorder : m_ActiveRecorders)
        {
            // Static markers outlive the registry and would otherwise keep a pointer to a freed
            // recorder.
            recorder->GetMarker()->SetRecorder(nullptr);
            recorder->GetMarker()->ClearFlagBits(kProfilerMarkerRecorderEnabled);
            ProfilerDelete(recorder, m_Label);
        }
        m_ActiveRecorders.clear();
    }
    AutoWriteLock lock(m_Lock);
    m_Names.ForEach([&](auto& bucket) {
        // Static markers sit in the map too, but were not allocated here and must not be deleted.
        if ((bucket.value->GetFlags() & kProfilerMarkerCreatedByName) != 0)
            FreeCreatedMarker(bucket.value);
    });
    m_Names.Clear();
}

void ProfilerMarkerRegistry::FreeCreatedMarker(ProfilerMarker* marker) { ProfilerDelete(marker, m_Label); }

void ProfilerMarkerRegistry::RegisterStaticMarkers()
{
    AutoWriteLock lock(m_Lock);
    // The list starts at the newest marker, so ids run against construction order: for A, B, C
    // constructed in turn with distinct names, C gets 1, B 2 and A 3.
    for (ProfilerMarker* marker = GetStaticProfilerMarkerList(); marker != nullptr; marker = marker->GetNextStatic())
    {
        bool inserted = false;
        // For a repeated name this yields the marker entered first. The later one copies its id
        // and gets no entry, so look-ups by that name give the first.
        ProfilerMarker*& stored = m_Names.FindOrInsert(KeyOf(marker->GetName()), marker, &inserted);
        if (inserted)
            marker->SetId(++m_LastMarkerId);
        else
            marker->SetId(stored->GetId());
    }
}

ProfilerMarker* ProfilerMarkerRegistry::FindSampler(const EngineString& name)
{
    AutoReadLock lock(m_Lock);
    ProfilerMarker* const* found = m_Names.Find(KeyOf(name));
    return found != nullptr ? *found : nullptr;
}

ProfilerMarker* ProfilerMarkerRegistry::GetOrCreateSampler(const EngineString& name, uint16_t category, uint16_t flags)
{
    ProfilerMarker* existing = FindSampler(name);
    if (existing != nullptr)
    {
        // A differing category is only logged, and differing flags pass without a message.
        if (existing->GetCategory() != category)
        {
            const EngineString message = FormatString("Profiler sampler %s exists but has a different group", name.c_str());
            LogMessage(message.c_str(), 0, "", 120, 0x1);
        }
        return existing;
    }

    // Atomic because several threads may create samplers at once with no lock held. If two racing
    // for one name draw 7 and 8 and the first wins, 8 is dropped and the next sampler gets 9.
    const uint32_t id = __atomic_add_fetch(&m_LastMarkerId, 1, __ATOMIC_ACQ_REL);
    ProfilerMarker* created = ProfilerNew<ProfilerMarker>(m_Label, m_Label, name, id, category, uint16_t(flags | kProfilerMarkerCreatedByName));
    {
        AutoWriteLock lock(m_Lock);
        bool inserted = false;
        // The key comes from the new marker's name and not from the argument, whose characters may
        // be gone once the caller returns.
        ProfilerMarker* stored = m_Names.FindOrInsert(KeyOf(created->GetName()), created, &inserted);
        if (!inserted)
        {
            // Another thread made the same name meanwhile: its marker wins and this
            // id is never given out.
            FreeCreatedMarker(created);
            return stored;
        }
    }
    // Reached only by the thread whose insertion succeeded, so losing a race announces nothing.
    m_SamplerCreatedCallbacks.Invoke(created);
    return created;
}

void ProfilerMarkerRegistry::RemoveSampler(ProfilerMarker* marker, bool force)
{
    if (marker == nullptr)
        return;
    {
        AutoWriteLock lock(m_Lock);
        ProfilerMarker* const* found = m_Names.Find(KeyOf(marker->GetName()));
        // The pointer is compared as well as the name: a static marker that shares another's name
        // has no entry, and must not remove the other's.
        if (found == nullptr || *found != marker)
            return;
        if (!force && (marker->GetFlags() & kProfilerMarkerKeepOnRemove) != 0)
            return;
        // force overrides the keep flag but not this test, so a static marker is never erased or
        // freed.
        if ((marker->GetFlags() & kProfilerMarkerCreatedByName) == 0)
            return;
        // Erased while the marker is still alive, since the stored key reads its name; freeing
        // comes after.
        m_Names.Erase(KeyOf(marker->GetName()));
    }
    FreeCreatedMarker(marker);
}

void ProfilerMarkerRegistry::SetAllSamplersEnabled(bool enabled)
{
    // A read lock is enough: the map keeps its shape and the flag changes are atomic.
    AutoReadLock lock(m_Lock);
    m_Names.ForEach([&](auto& bucket) {
        if (enabled)
            bucket.value->ClearFlagBits(kProfilerMarkerDisabled);
        else
            bucket.value->SetFlagBits(kProfilerMarkerDisabled);
    });
}

uint32_t ProfilerMarkerRegistry::GetMarkersCreatedSince(uint32_t lastId, dynamic_array<ProfilerMarker*>& out)
{
    AutoReadLock lock(m_Lock);
    uint32_t greatest = 0;
    m_Names.ForEach([&](auto& bucket) {
        const uint32_t id = bucket.value->GetId();
        if (id > lastId)
            out.push_back(bucket.value);
        // Taken over the whole map, not just the appended markers. With ids 1, 2 and 5, lastId 2
        // appends one marker and returns 5; passing 5 next appends none and still returns 5.
        if (id > greatest)
            greatest = id;
    });
    return greatest;
}

uint32_t ProfilerMarkerRegistry::GetSamplerNames(dynamic_array<EngineString>* out)
{
    AutoReadLock lock(m_Lock);
    const uint32_t count = m_Names.size();
    if (out == nullptr)
        return count;
    out->clear();
    out->reserve(count);
    m_Names.ForEach([&](auto& bucket) {
        // Copied under the array's own label, so the names stay valid after their markers are
        // removed.
        out->emplace_back(bucket.value->GetName().c_str(), bucket.value->GetName().size(), out->get_memory_label());
    });
    return count;
}

void ProfilerMarkerRegistry::RegisterSamplerCreatedCallback(SamplerCreatedCallback function, void* userData)
{
    AutoWriteLock lock(m_Lock);
    m_SamplerCreatedCallbacks.Register(function, userData);
}

void ProfilerMarkerRegistry::UnregisterSamplerCreatedCallback(SamplerCreatedCallback function, void* userData)
{
    AutoWriteLock lock(m_Lock);
    m_SamplerCreatedCallbacks.Unregister(function, userData);
}

void CreateProfilerMarkerRegistry()
{
    if (s_Registry != nullptr)
        return;
    // The first label is for the allocation, the second is the constructor's argument.
    s_Registry = ProfilerNew<ProfilerMarkerRegistry>(kMemProfiler, kMemProfiler);
    s_Registry->RegisterStaticMarkers();
}

ProfilerMarkerRegistry* GetProfilerMarkerRegistry() { return s_Registry; }

void DestroyProfilerMarkerRegistry()
{
    if (s_Registry == nullptr)
        return;
    ProfilerMarkerRegistry* registry = s_Registry;
    // Cleared before the deletion, so GetProfilerMarkerRegistry gives null while the destructor
    // runs.
    s_Registry = nullptr;
    ProfilerDelete(registry, kMemProfiler);
}

#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/CallbackArray.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ProfilerRecorder;

// The process-wide directory of markers by name. Creation takes in every static
// marker and gives each distinct name an id (markers of one name share it); later it
// finds markers by name, creates samplers on demand, removes them, switches all
// markers on or off, lists them and tells its listeners about each marker it creates.
// It also owns the recorders (ProfilerRecorder.h).
//
// Every operation may be called from any thread. Look-ups share a read lock; creation
// builds the marker with no lock held and inserts under the write lock; listeners run
// on the creating thread with no registry lock held, so they may call back in.
// Names compare byte for byte.
class ProfilerMarkerRegistry
{
public:
    typedef void (*SamplerCreatedCallback)(void* userData, ProfilerMarker* marker);

    explicit ProfilerMarkerRegistry(MemoryLabel label);
    // Frees every recorder and every marker created by name; static markers keep
    // their ids.
    ~ProfilerMarkerRegistry();
    ProfilerMarkerRegistry(const ProfilerMarkerRegistry&) = delete;
    ProfilerMarkerRegistry& operator=(const ProfilerMarkerRegistry&) = delete;

    // Registers the static list; run once, by CreateProfilerMarkerRegistry.
    void RegisterStaticMarkers();

    ProfilerMarker* FindSampler(const EngineString& name);
    // Never null. A name that exists with another category logs "Profiler sampler %s
    // exists but has a different group" and gives the existing marker unchanged.
    // A new sampler carries flags | kProfilerMarkerCreatedByName and the next id.
    ProfilerMarker* GetOrCreateSampler(const EngineString& name, uint16_t category, uint16_t flags);
    // Frees a marker created by name when it is the one stored under its name and
    // force is set or it does not carry kProfilerMarkerKeepOnRemove.
    void RemoveSampler(ProfilerMarker* marker, bool force);
    void SetAllSamplersEnabled(bool enabled);
    // Appends every marker whose id is above lastId (bucket order); returns the
    // greatest id in the map (0 when empty).
    uint32_t GetMarkersCreatedSince(uint32_t lastId, dynamic_array<ProfilerMarker*>& out);
    // The number of markers; with out, also a copy of every name (bucket order).
    uint32_t GetSamplerNames(dynamic_array<EngineString>* out);

    void RegisterSamplerCreatedCallback(SamplerCreatedCallback function, void* userData);
    void UnregisterSamplerCreatedCallback(SamplerCreatedCallback function, void* userData);

    // Recorders (ProfilerRecorder.cpp).
    ProfilerRecorder* GetRecorder(ProfilerMarker* marker);
    void ReleaseRecorder(ProfilerRecorder* recorder);
    // One frame boundary: closes every enabled recorder's frame at the current tick,
    // then frees the recorders released before the previous boundary.
    void UpdateRecorders();
    void FlushRecorders(uint64_t time);

    MemoryLabel GetMemoryLabel() const { return m_Label; }
    uint32_t GetLastMarkerId() const { return __atomic_load_n(&m_LastMarkerId, __ATOMIC_ACQUIRE); }
    // The name map's shape, for tests of its growth.
    uint32_t GetNameMapBucketCount() const { return m_Names.bucket_count(); }
    int32_t GetNameMapInsertBudget() const { return m_Names.insert_budget(); }
    uint32_t GetActiveRecorderCount();
    uint32_t GetReleasedRecorderCount();

private:
    // The key looks at the stored marker's own name, which lives as long as its entry.
    struct NameKey
    {
        const char* chars;
        uint32_t length;
    };
    struct NameTraits
    {
        static uint32_t Hash(const NameKey& key);
        static bool Equal(const NameKey& stored, const NameKey& probe)
        {
            return stored.length == probe.length && memcmp(stored.chars, probe.chars, probe.length) == 0;
        }
    };
    static NameKey KeyOf(const EngineString& name) { return NameKey{name.c_str(), uint32_t(name.size())}; }
    void FreeCreatedMarker(ProfilerMarker* marker);

    OpenHashMap<NameKey, ProfilerMarker*, NameTraits> m_Names;
    uint32_t m_LastMarkerId;
    CallbackArray<ProfilerMarker*> m_SamplerCreatedCallbacks;
    ReadWriteLock m_Lock;

    dynamic_array<ProfilerRecorder*> m_ActiveRecorders;
    Mutex m_ActiveRecordersMutex;
    dynamic_array<ProfilerRecorder*> m_ReleasedRecorders[2];
    uint32_t m_CurrentReleasedList;
    Mutex m_ReleasedRecordersMutex;

    MemoryLabel m_Label;
};

// The process-wide registry: created once (a second call does nothing), under the
// label Profiler.
void CreateProfilerMarkerRegistry();
ProfilerMarkerRegistry* GetProfilerMarkerRegistry();
void DestroyProfilerMarkerRegistry();

#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class ProfilerRecorder;

// Bits of a marker's flags word.
enum ProfilerMarkerFlag : uint16_t
{
    kProfilerMarkerCreatedByName = 0x0001,  // owned and freed by the registry
    kProfilerMarkerKeepOnRemove = 0x0080,   // survives a removal that is not forced
    kProfilerMarkerRecorderEnabled = 0x4000,
    kProfilerMarkerDisabled = 0x8000,
};

// One entry of a marker's metadata description list: the type (1 to 11; 0 = free slot)
// and name of the metadata value its samples carry in that position.
struct ProfilerMarkerMetadataDesc
{
    ProfilerMarkerMetadataDesc* next;
    int32_t type;
    EngineString name;
};

// Names one kind of timed activity. The profiler's messages carry only the id; the
// output describes each id once by name.
//
// Static markers are objects of static storage duration defined next to the code they
// measure: each links itself into one process-wide list as it is constructed (before
// main) and is never unlinked; their names are references to the constant text.
// Markers created by name at run time (samplers) belong to the ProfilerMarkerRegistry.
//
// The flags word changes under different locks (the all-enabled switch, the recorder
// bit), so every change is an atomic read-modify-write.
class ProfilerMarker
{
public:
    // The static form: pushes the marker on the static list.
    ProfilerMarker(const char* name, uint16_t category, uint16_t flags = 0);
    // The form of markers created by name: an owned copy of the name under the label;
    // not linked into the static list.
    ProfilerMarker(MemoryLabel label, const EngineString& name, uint32_t id, uint16_t category, uint16_t flags);
    // Frees an owned name; the marker stays in the static list and the metadata block
    // is not freed.
    ~ProfilerMarker() = default;
    ProfilerMarker(const ProfilerMarker&) = delete;
    ProfilerMarker& operator=(const ProfilerMarker&) = delete;

    uint16_t GetFlags() const { return __atomic_load_n(&m_Flags, __ATOMIC_ACQUIRE); }
    void SetFlagBits(uint16_t bits) { __atomic_fetch_or(&m_Flags, bits, __ATOMIC_ACQ_REL); }
    void ClearFlagBits(uint16_t bits) { __atomic_fetch_and(&m_Flags, uint16_t(~bits), __ATOMIC_ACQ_REL); }
    uint16_t GetCategory() const { return m_Category; }
    uint32_t GetId() const { return __atomic_load_n(&m_Id, __ATOMIC_ACQUIRE); }
    void SetId(uint32_t id) { __atomic_store_n(&m_Id, id, __ATOMIC_RELEASE); }
    const EngineString& GetName() const { return m_Name; }
    ProfilerRecorder* GetRecorder() const { return m_Recorder; }
    void SetRecorder(ProfilerRecorder* recorder) { m_Recorder = recorder; }
    const ProfilerMarkerMetadataDesc* GetMetadataDescs() const { return m_MetadataDescs; }
    ProfilerMarker* GetNextStatic() const { return m_Next; }

    // count nodes in one block under the name's label, all free; at most once.
    void ReserveMetadataDescs(uint32_t count);
    // Fills the first free node; a type above 11, a full list or no list: nothing.
    void AddMetadataDesc(const EngineString& name, int32_t type);

private:
    uint16_t m_Flags;
    uint16_t m_Category;
    uint32_t m_Id;
    ProfilerRecorder* m_Recorder;
    EngineString m_Name;
    ProfilerMarkerMetadataDesc* m_MetadataDescs;
    ProfilerMarker* m_Next;
};

// The head of the static list: the most recently constructed static marker (null
// when none). The list runs back to the first constructed.
ProfilerMarker* GetStaticProfilerMarkerList();

// The built-in static markers, in construction order.
extern ProfilerMarker g_ProfilerMarkerFrameTime;          // "FrameTime", 20: each frame in every buffer
extern ProfilerMarker g_ProfilerMarkerGCAlloc;            // "GC.Alloc", 19: around managed allocations
extern ProfilerMarker g_ProfilerMarkerCollectGlobalStats; // "Profiler.CollectGlobalStats", 15
extern ProfilerMarker g_ProfilerMarkerCollectAudioStats;  // "Profiler.CollectAudioStats", 15
extern ProfilerMarker g_ProfilerMarkerCollectGPUSamples;  // "CollectGPUSamples", 15
extern ProfilerMarker g_ProfilerMarkerGCCollect;          // "GC.Collect", 13

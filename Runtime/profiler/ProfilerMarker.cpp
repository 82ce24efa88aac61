/*
 * Constructs markers and keeps the head of the list that links the static ones. A static marker
 * pushes itself during static initialisation, when no registry need exist, and holds id 0 until
 * one assigns it; a marker created by name arrives with its id and stays off the list. Metadata
 * descriptions are reserved once as a block and then filled in order.
 */
#include "Runtime/profiler/ProfilerMarker.h"

#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>

namespace profiler_detail
{
ProfilerTickSource g_TickSource = nullptr;
}

void SetProfilerTickSource(ProfilerTickSource source) { profiler_detail::g_TickSource = source; }

namespace
{
// Constant-initialised, so static markers of any translation unit may push onto it.
constinit ProfilerMarker* s_StaticMarkerList = nullptr;
}

// The name is referenced, not copied, so its characters must outlive the marker. m_Next picks up
// the old head before the body replaces it.
ProfilerMarker::ProfilerMarker(const char* name, uint16_t category, uint16_t flags)
    : m_Flags(flags)
    , m_Category(category)
    , m_Id(0)
    , m_Recorder(nullptr)
    , m_Name(EngineString::CreateReference(name, strlen(name), kMemProfiler))
    , m_MetadataDescs(nullptr)
    , m_Next(s_StaticMarkerList)
{
    s_StaticMarkerList = this;
}

ProfilerMarker::ProfilerMarker(MemoryLabel label, const EngineString& name, uint32_t id, uint16_t category, uint16_t flags)
    : m_Flags(flags)
    , m_Category(category)
    , m_Id(id)
    , m_Recorder(nullptr)
    , m_Name(name.c_str(), name.size(), label)
    , m_MetadataDescs(nullptr)
    , m_Next(nullptr)
{
}

ProfilerMarker* GetStaticProfilerMarkerList() { return s_StaticMarkerList; }

void ProfilerMarker::ReserveMetadataDescs(uint32_t count)
{
    // A second reservation is ignored, even one with a larger count.
    if (count == 0 || m_MetadataDescs != nullptr)
        return;
    ProfilerMarkerMetadataDesc* nodes = static_cast<ProfilerMarkerMetadataDesc*>(
        MallocWithLabel(sizeof(ProfilerMarkerMetadataDesc) * count, 16, m_Name.get_memory_label(), 0, "", __LINE__));
    if (nodes == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The nodes share one allocation and are chained in index order, so none can be freed on
        // its own.
        ProfilerMarkerMetadataDesc* node = new (&nodes[i]) ProfilerMarkerMetadataDesc{nullptr, 0, EngineString(kMemString)};
        node->next = i + 1 < count ? &nodes[i + 1] : nullptr;
    }
    m_MetadataDescs = nodes;
}

void ProfilerMarker::AddMetadataDesc(const EngineString& name, int32_t type)
{
    if (type > 11)
        return;
    for (ProfilerMarkerMetadataDesc* node = m_MetadataDescs; node != nullptr; node = node->next)
    {
        // Type 0 marks a free node. After reserving two, the first call fills node 0, the second
        // node 1, and a third changes nothing.
        if (node->type != 0)
            continue;
        node->type = type;
        node->name = name;
        return;
    }
}

// The first four together, then the two of later initialisers: one translation unit
// keeps the order fixed.
ProfilerMarker g_ProfilerMarkerFrameTime("FrameTime", 20);
ProfilerMarker g_ProfilerMarkerGCAlloc("GC.Alloc", 19);
ProfilerMarker g_ProfilerMarkerCollectGlobalStats("Profiler.CollectGlobalStats", 15);
ProfilerMarker g_ProfilerMarkerCollectAudioStats("Profiler.CollectAudioStats", 15);
ProfilerMarker g_ProfilerMarkerCollectGPUSamples("CollectGPUSamples", 15);
// Constructed last of these six, so a walk from the list head meets it before the other five and
// reaches FrameTime last.
ProfilerMarker g_ProfilerMarkerGCCollect("GC.Collect", 13);

/*
 * Sums a marker's samples into per-frame totals and manages the lifetime of the recorders that
 * hold them. OnSample feeds a running sum, FlushFrame moves it into the last-frame figures that
 * the getters read, and UpdateRecorders does this for the enabled recorders. The registry keeps
 * active recorders under one mutex and released ones in two lists under another, which delays
 * their deletion.
 */
#include "Runtime/profiler/ProfilerRecorder.h"

#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/internal/ProfilerAllocation.h"
#include "Runtime/profiler/internal/ProfilerSpinLock.h"

void ProfilerRecorder::SetEnabled(bool enabled)
{
    // Without this check a second disable would flush again and replace the last frame with an
    // empty one.
    if (IsEnabled() == enabled)
        return;
    if (enabled)
    {
        m_Marker->SetFlagBits(kProfilerMarkerRecorderEnabled);
        return;
    }
    m_Marker->ClearFlagBits(kProfilerMarkerRecorderEnabled);
    FlushFrame(GetProfilerTicks());
}

void ProfilerRecorder::OnSample(uint64_t time, int32_t kind)
{
    ProfilerSpinLockScope lock(&m_CurrentLock);
    if (kind == kSampleBegin)
    {
        ++m_SampleCount;
        // Begins subtract and ends add: samples from 100 to 130 and from 140 to 150 leave a sum of
        // 40.
        m_RunningSum -= int64_t(time);
        ++m_OpenDepth;
    }
    else if (kind == kSampleEnd && m_OpenDepth > 0)
    {
        m_RunningSum += int64_t(time);
        --m_OpenDepth;
    }
}

void ProfilerRecorder::FlushFrame(uint64_t time)
{
    int64_t sum;
    int64_t count;
    {
        ProfilerSpinLockScope lock(&m_CurrentLock);
        const int64_t depth = m_OpenDepth;
        sum = m_RunningSum;
        count = m_SampleCount;
        m_RunningSum = 0;
        // An open sample counts in the new frame too. Begun at 100, flushed at 150 and ended at
        // 170, it gives 50 to the first frame and 20 to the second.
        m_SampleCount = depth;
        if (depth > 0)
        {
            const int64_t cut = depth * int64_t(time);
            sum += cut;
            m_RunningSum = -cut;
        }
    }
    ProfilerSpinLockScope lock(&m_LastLock);
    m_LastElapsed = sum;
    m_LastCount = count;
}

void ProfilerRecorder::Reset()
{
    ProfilerSpinLockScope lock(&m_CurrentLock);
    m_RunningSum = 0;
    m_SampleCount = 0;
    m_OpenDepth = 0;
}

int64_t ProfilerRecorder::GetElapsedNanoseconds()
{
    ProfilerSpinLockScope lock(&m_LastLock);
    // The wall clock can step back between a begin and its end, which makes the sum negative.
    if (m_LastElapsed < 0)
        return 0;
    return int64_t(TicksToNanoseconds(uint64_t(m_LastElapsed)));
}

int64_t ProfilerRecorder::GetSampleCount()
{
    ProfilerSpinLockScope lock(&m_LastLock);
    return m_LastCount;
}

ProfilerRecorder* ProfilerMarkerRegistry::GetRecorder(ProfilerMarker* marker)
{
    if (marker == nullptr)
        return nullptr;
    // Held over lookup and creation, so that two callers cannot make two recorders for one marker.
    MutexAutoLock lock(m_ActiveRecordersMutex);
    if (ProfilerRecorder* existing = marker->GetRecorder())
    {
        ++existing->m_ReferenceCount;
        return existing;
    }
    ProfilerRecorder* recorder = ProfilerNew<ProfilerRecorder>(m_Label, marker);
    m_ActiveRecorders.push_back(recorder);
    marker->SetRecorder(recorder);
    recorder->SetEnabled(true);
    return recorder;
}

// The last release only parks the recorder. Released while list 0 is current, it survives the next
// UpdateRecorders, which frees list 1, and is deleted by the one after.
void ProfilerMarkerRegistry::ReleaseRecorder(ProfilerRecorder* recorder)
{
    if (recorder == nullptr)
        return;
    {
        MutexAutoLock lock(m_ActiveRecordersMutex);
        if (--recorder->m_ReferenceCount > 0)
            return;
        recorder->m_Marker->ClearFlagBits(kProfilerMarkerRecorderEnabled);
        recorder->m_Marker->SetRecorder(nullptr);
        size_t index = 0;
        while (index < m_ActiveRecorders.size() && m_ActiveRecorders[index] != recorder)
            ++index;
        if (index == m_ActiveRecorders.size())
            return;
        m_ActiveRecorders[index] = m_ActiveRecorders.back();
        m_ActiveRecorders.pop_back();
    }
    MutexAutoLock lock(m_ReleasedRecordersMutex);
    m_ReleasedRecorders[m_CurrentReleasedList].push_back(recorder);
}

void ProfilerMarkerRegistry::FlushRecorders(uint64_t time)
{
    MutexAutoLock lock(m_ActiveRecordersMutex);
    // A disabled recorder had its frame closed by SetEnabled; flushing it here would overwrite
    // those figures.
    for (ProfilerRecorder* recorder : m_ActiveRecorders)
        if (recorder->IsEnabled())
            recorder->FlushFrame(time);
}

void ProfilerMarkerRegistry::UpdateRecorders()
{
    FlushRecorders(GetProfilerTicks());
    // Recorders released before the previous boundary sit in the list that is not
    // current: free them, then collect the next releases in that list.
    MutexAutoLock lock(m_ReleasedRecordersMutex);
    const uint32_t other = m_CurrentReleasedList ^ 1u;
    for (ProfilerRecorder* recorder : m_ReleasedRecorders[other])
        ProfilerDelete(recorder, m_Label);
    m_ReleasedRecorders[other].clear();
    m_CurrentReleasedList = other;
}

uint32_t ProfilerMarkerRegistry::GetActiveRecorderCount()
{
    MutexAutoLock lock(m_ActiveRecordersMutex);
    return uint32_t(m_ActiveRecorders.size());
}

uint32_t ProfilerMarkerRegistry::GetReleasedRecorderCount()
{
    MutexAutoLock lock(m_ReleasedRecordersMutex);
    return uint32_t(m_ReleasedRecorders[0].size() + m_ReleasedRecorders[1].size());
}

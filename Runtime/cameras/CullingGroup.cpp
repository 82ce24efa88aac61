/*
 * Culls registered groups of bounding spheres against a camera and reports each sphere's changes
 * of visibility and distance band to script. CullAndUpdate snapshots every registered group into
 * records, cuts the spheres into pieces for parallel jobs, waits for them, then compares the fresh
 * states with the last sent ones and delivers the differences. Each state byte holds a visible bit
 * and a band number, so one byte comparison catches either change. Handlers run in the middle of a
 * delivery and may dispose groups or start another cull, so groups disposed then, or off the main
 * thread, go through a locked queue that the main thread empties.
 */
#include "Runtime/cameras/CullingGroup.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

namespace
{
// The core table's row of CullingGroup.SendEvents.
constexpr int32_t kCoreMethodCullingGroupSendEvents = 46;
constexpr size_t kCullingGroupSpheresPerJob = 256;
// Also sizes firstPiece in the job data, so the job count in CullAndUpdate must stay clamped to
// it.
constexpr int kMaxCullingGroupJobs = 16;

// Null before startup and after cleanup; SetEnabled does nothing in those periods.
CullingGroupManager* s_CullingGroupManager = nullptr;
// Null selects the script sender below.
CullingGroupEventSender s_CullingGroupEventSender = nullptr;

// Guards both the queue pointer and its contents, since any thread may call Dispose.
std::mutex s_CullingGroupDisposalMutex;
// Created by the first disposal that has to wait, and deleted by the manager's destructor.
dynamic_array<CullingGroup*>* s_CullingGroupDisposals = nullptr;
// Above 0 while the main thread hands events to scripts (a handler may render a camera,
// so deliveries nest). Main thread only.
int32_t s_CullingGroupDeliveryDepth = 0;

void CreateCullingGroupManager(void*)
{
    if (s_CullingGroupManager == nullptr)
        s_CullingGroupManager = QUARN_NEW(CullingGroupManager, kMemCulling)();
}

void DestroyCullingGroupManager(void*)
{
    // The pointer is cleared only after the delete: the destructor frees queued groups, and their
    // SetEnabled(false) still looks the manager up here to leave its list.
    QuarnDelete(s_CullingGroupManager, kMemCulling);
    s_CullingGroupManager = nullptr;
}

// Order 0, with the camera and light managers it is made beside: nothing of
// that order uses it while starting or stopping, so an earlier place would change nothing.
RegisterRuntimeInitializeAndCleanup s_CullingGroupManagerRegistration(CreateCullingGroupManager, DestroyCullingGroupManager);

void SendCullingGroupEventsToScript(CullingGroup& group, const CullingGroupEvent* events, int32_t count)
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    if (table == nullptr || table->Method(kCoreMethodCullingGroupSendEvents) == nullptr)
        return;
    // The arguments go in as instance, event pointer, count. The pointer refers to the caller's
    // temporary array, so it is valid only during this call.
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(kCoreMethodCullingGroupSendEvents));
    call.AddObject(group.GetManagedObject());
    call.AddIntPtr(const_cast<CullingGroupEvent*>(events));
    call.AddInt(count);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

// One group's share of a cull, and the pieces of the groups that each job takes.
struct CullingGroupRecord
{
    // The pointers are borrowed from the group's own arrays. They hold because the main thread
    // waits for the jobs before anything can resize those arrays.
    const float* spheres;
    Vector3f reference;
    const float* thresholds;
    int32_t thresholdCount;
    // Bit 0 asks for the visibility test, bit 1 for the distance bands; 0 means neither applies to
    // this cull.
    int32_t mode;
    bool beyondLastDistance;
    uint8_t* states;
};

// A run of spheres within a single group; first counts from that group's start, not from the start
// of the whole cull. Pieces never overlap, so jobs write states without locking.
struct CullingGroupPiece
{
    int32_t group;
    int32_t first;
    int32_t count;
};

struct alignas(16) CullingGroupJobData
{
    const SceneCullingParameters* parameters;
    const OcclusionBuffer* occlusionBuffer;
    dynamic_array<CullingGroupRecord> records{kMemTempJobAlloc};
    dynamic_array<CullingGroupPiece> pieces{kMemTempJobAlloc};
    // Job k takes the pieces from firstPiece[k] up to but excluding firstPiece[k + 1], hence the
    // extra closing entry.
    uint32_t firstPiece[kMaxCullingGroupJobs + 1];
};

// Writes only the visible bit and keeps the band bits. Occlusion data is used when both a buffer
// and the module exist; otherwise the spheres are tested against the culling planes.
void TestCullingGroupSpheres(const CullingGroupJobData& data, const CullingGroupRecord& record, int32_t first, int32_t count)
{
    const float* spheres = record.spheres + size_t(first) * 4;
    uint8_t* states = record.states + first;
    if (data.occlusionBuffer != nullptr)
    {
        if (UmbraModuleInterface* umbra = GetUmbraModule())
        {
            // The module's sphere test sets or clears bit 7.
            umbra->SetSphereVisibilityBits(spheres, data.occlusionBuffer, 0, uint64_t(count), states, CullingGroup::kVisibleBit, true);
            return;
        }
    }
    const SceneCullingParameters& parameters = *data.parameters;
    for (int32_t i = 0; i < count; ++i)
    {
        const float* s = spheres + size_t(i) * 4;
        bool inside = true;
        for (int32_t p = 0; p < parameters.cullingPlaneCount && inside; ++p)
        {
            const Plane& plane = parameters.cullingPlanes[p];
            // A sphere fails only when it lies wholly behind a plane. With plane (1, 0, 0, 0) and
            // a centre at x = -2, radius 3 passes (-2 >= -3) and radius 1 fails (-2 < -1). This
            // takes plane normals to be of unit length.
            inside = plane.a * s[0] + plane.b * s[1] + plane.c * s[2] + plane.d >= -s[3];
        }
        states[i] = inside ? uint8_t(states[i] | CullingGroup::kVisibleBit) : uint8_t(states[i] & ~CullingGroup::kVisibleBit);
    }
}

void CullingGroupJob(void* userData, unsigned jobIndex)
{
    const CullingGroupJobData& data = *static_cast<const CullingGroupJobData*>(userData);
    for (uint32_t k = data.firstPiece[jobIndex]; k < data.firstPiece[jobIndex + 1]; ++k)
    {
        const CullingGroupPiece& piece = data.pieces[k];
        const CullingGroupRecord& record = data.records[size_t(piece.group)];
        uint8_t* states = record.states + piece.first;
        // A group aimed at another camera and without distances gets no test here, so the bit left
        // by an earlier cull must be cleared.
        if (record.mode == 0)
        {
            for (int32_t i = 0; i < piece.count; ++i)
                states[i] &= uint8_t(~CullingGroup::kVisibleBit);
        }
        if ((record.mode & 2) != 0)
            CalculateCullingGroupBands(record.spheres + size_t(piece.first) * 4, size_t(piece.count), record.reference, record.thresholds,
                record.thresholdCount, states);
        if ((record.mode & 1) != 0)
            TestCullingGroupSpheres(data, record, piece.first, piece.count);
        // Runs last because it needs the bands just computed and must override the visibility
        // test. With two thresholds, a sphere in band 2 or above loses its visible bit even when
        // it is inside the planes.
        if (record.beyondLastDistance)
        {
            for (int32_t i = 0; i < piece.count; ++i)
                if ((states[i] & CullingGroup::kBandMask) >= record.thresholdCount)
                    states[i] &= uint8_t(~CullingGroup::kVisibleBit);
        }
    }
}

// Runs when the jobs are done and ends the life of the data, undoing the placement new in
// CullAndUpdate by hand. Nothing may touch the data after it has been scheduled.
void CullingGroupJobsComplete(void* userData)
{
    CullingGroupJobData* data = static_cast<CullingGroupJobData*>(userData);
    data->~CullingGroupJobData();
    FreeWithLabel(data, kMemTempJobAlloc);
}

// Appends the events of the spheres whose state differs from the sent one (only the
// visible ones when visibleOnly), updating the sent states, and delivers them.
void DeliverCullingGroupEvents(CullingGroup& group, uint8_t* states, uint8_t* sent, int32_t count, bool visibleOnly)
{
    dynamic_array<CullingGroupEvent> events(kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
    {
        if (states[i] == sent[i] || (visibleOnly && (states[i] & CullingGroup::kVisibleBit) == 0))
            continue;
        CullingGroupEvent event;
        event.index = i;
        event.previousState = sent[i];
        event.currentState = states[i];
        events.push_back(event);
        // Recorded before the sender runs, so a cull nested in a handler doesn't report the same
        // change again.
        sent[i] = states[i];
    }
    (s_CullingGroupEventSender != nullptr ? s_CullingGroupEventSender : SendCullingGroupEventsToScript)(group, events.data(),
        int32_t(events.size()));
}
} // namespace

// Group operations -------------------------------------------------------------------

CullingGroup::CullingGroup() = default;

CullingGroup::~CullingGroup()
{
    m_ManagedObject.Release();
    m_PinnedSpheres.Release();
}

CullingGroup* CullingGroup::Init(ManagedObjectPtr managedObject)
{
    // Allocated by label and constructed in place, so a group must be released through Dispose,
    // which pairs the destructor with FreeWithLabel.
    void* memory = MallocWithLabel(sizeof(CullingGroup), 16, kMemCulling);
    CullingGroup* group = new (memory) CullingGroup();
    group->SetEnabled(true);
    if (managedObject != nullptr)
        group->m_ManagedObject.AcquireStrong(managedObject);
    return group;
}

void CullingGroup::Dispose(CullingGroup* group)
{
    if (group == nullptr)
        return;
    // Culling jobs may be reading the manager: only the main thread changes it. A group
    // disposed by a script while its events go out (its own handler, or another's) is
    // still being read by the delivery: it leaves the manager at once, hears nothing
    // more, and is freed when the delivery is over.
    const bool mainThread = CurrentThreadIsMainThread();
    if (!mainThread || s_CullingGroupDeliveryDepth > 0)
    {
        if (mainThread)
            group->SetEnabled(false);
        // Off the main thread the group is only queued and stays registered until the main thread
        // frees it.
        std::lock_guard<std::mutex> lock(s_CullingGroupDisposalMutex);
        if (s_CullingGroupDisposals == nullptr)
            s_CullingGroupDisposals = QUARN_NEW(dynamic_array<CullingGroup*>, kMemCulling)(kMemCulling);
        s_CullingGroupDisposals->push_back(group);
        return;
    }
    group->SetEnabled(false);
    group->~CullingGroup();
    FreeWithLabel(group, kMemCulling);
}

void CullingGroup::SetEnabled(bool enabled)
{
    if (enabled == GetEnabled())
        return;
    CullingGroupManager* manager = GetCullingGroupManagerPtr();
    if (manager == nullptr)
        return;
    if (enabled)
        manager->Add(*this);
    else
        manager->Remove(*this);
}

// Keeps a pointer into the managed array, four floats per sphere, rather than a copy, and holds a
// reference to the array for as long as it is used. Passing the same array again keeps the
// existing reference and only resets the count to the full length.
void CullingGroup::SetBoundingSpheres(MonoArray* spheres)
{
    float* first = spheres != nullptr && scripting::GetArrayLength(spheres) > 0
        ? static_cast<float*>(scripting::GetArrayElementAddress(spheres, 0, 4 * sizeof(float)))
        : nullptr;
    if (first != m_Spheres)
    {
        m_Spheres = first;
        m_PinnedSpheres.Release();
        if (spheres != nullptr)
            m_PinnedSpheres.AcquireStrong(reinterpret_cast<ManagedObjectPtr>(spheres));
    }
    m_SphereArrayLength = scripting::GetArrayLength(spheres);
    SetBoundingSphereCount(m_SphereArrayLength);
}

// The floats are not copied: the caller must keep them alive and in place while the group uses
// them. A null pointer or negative length gives zero spheres.
void CullingGroup::SetBoundingSpheres(float* spheres, int32_t length)
{
    m_Spheres = spheres;
    m_SphereArrayLength = spheres != nullptr ? std::max(length, 0) : 0;
    SetBoundingSphereCount(m_SphereArrayLength);
}

// The count may be anything from 0 to the array length; another value is logged and leaves the
// group as it was. Both state arrays are resized together because delivery compares them index by
// index.
void CullingGroup::SetBoundingSphereCount(int32_t count)
{
    if (count > m_SphereArrayLength || count < 0)
    {
        LogMessage("Bounding sphere count must be less or equal to the bounding sphere array.", 0, "", __LINE__, 0x200);
        return;
    }
    m_States.resize_initialized(size_t(count));
    m_SentStates.resize_initialized(size_t(count));
    m_SphereCount = count;
}

// Removes a sphere in constant time by moving the last one into its slot, which changes sphere
// order and writes into the array supplied by the caller. With five spheres, erasing index 1 moves
// sphere 4 to slot 1 and leaves four. Both states move along, so the moved sphere raises no false
// event.
void CullingGroup::EraseSwapBack(int32_t index)
{
    // The unsigned comparison also rejects negative indices, which turn into very large values.
    if (uint32_t(index) >= uint32_t(m_SphereCount))
    {
        LogMessage("CullingGroup index is out of bounds", 0, "", __LINE__, 1);
        return;
    }
    // Only the count drops: the state arrays keep their length, so a count raised again
    // finds the old last slot's states (SetBoundingSphereCount zeroes only new entries).
    const size_t last = size_t(--m_SphereCount);
    for (int c = 0; c < 4; ++c)
        m_Spheres[size_t(index) * 4 + size_t(c)] = m_Spheres[last * 4 + size_t(c)];
    m_States[size_t(index)] = m_States[last];
    m_SentStates[size_t(index)] = m_SentStates[last];
}

// Null removes the distances. Input is checked in full before anything is stored, so a rejected
// list leaves the previous thresholds in force. Equal neighbours are accepted.
void CullingGroup::SetBoundingDistances(const float* values, int32_t count)
{
    if (values == nullptr)
    {
        m_DistanceThresholds.clear();
        m_LastDistanceInfinite = false;
        return;
    }
    if (count > kMaxDistances)
    {
        LogMessage(FormatString("CullingGroup only supports a maximum of %i bounding distances.", kMaxDistances).c_str(), 0, "", __LINE__, 1);
        return;
    }
    for (int32_t i = 1; i < count; ++i)
    {
        if (values[i - 1] > values[i])
        {
            LogMessage("CullingGroup bounding distances must be sorted in ascending order.", 0, "", __LINE__, 1);
            return;
        }
    }
    const int32_t n = std::max(count, 0);
    // Each threshold is stored squared and four times over, so {10, 20} becomes 100 four times,
    // then 400 four times. CullAndUpdate divides the size by 4 to get the count back.
    m_DistanceThresholds.resize_uninitialized(size_t(n) * 4);
    for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            m_DistanceThresholds[size_t(i) * 4 + size_t(c)] = values[i] * values[i];
    // Judged on the unsquared value, because a finite distance such as 1e20 also overflows to
    // infinity once squared. An infinite last distance stops CullAndUpdate from hiding spheres by
    // band.
    m_LastDistanceInfinite = n > 0 && values[n - 1] > std::numeric_limits<float>::max();
}

void CullingGroup::SetDistanceReferencePoint(const Vector3f& point)
{
    m_ReferencePoint = point;
    // A transform takes precedence over the point, so it must be cleared for the point to count.
    m_ReferenceTransform = 0;
}

void CullingGroup::SetDistanceReferenceTransform(int32_t transformInstanceID)
{
    // The stored point is kept and serves as the fallback when this ID doesn't resolve to a
    // Transform.
    m_ReferenceTransform = transformInstanceID;
}

// Reads the states left by the latest cull. Option bit 0 ignores visibility and bit 1 ignores the
// band. A null result only counts matches, up to the last sphere.
int32_t CullingGroup::QueryIndices(bool visible, int32_t band, int32_t options, int32_t* result, int32_t firstIndex, int32_t resultLength) const
{
    // resultLength limits the indices scanned, not just the matches: firstIndex 10 with length 5
    // looks at 10 to 14, so the result can't overflow. The sum is made in 64 bits so that large
    // arguments don't wrap.
    const int64_t end = result != nullptr ? std::min<int64_t>(m_SphereCount, int64_t(firstIndex) + resultLength) : m_SphereCount;
    const bool ignoreVisibility = (options & 1) != 0;
    const bool ignoreBand = (options & 2) != 0;
    int32_t matches = 0;
    for (int64_t i = std::max(firstIndex, 0); i < end; ++i)
    {
        const uint8_t state = m_States[size_t(i)];
        if (!ignoreVisibility && ((state & kVisibleBit) != 0) != visible)
            continue;
        if (!ignoreBand && (state & kBandMask) != band)
            continue;
        if (result != nullptr)
            result[matches] = int32_t(i);
        ++matches;
    }
    return matches;
}

void SetCullingGroupEventSender(CullingGroupEventSender sender)
{
    s_CullingGroupEventSender = sender;
}

// Manager --------------------------------------------------------------------------

CullingGroupManager* GetCullingGroupManagerPtr()
{
    return s_CullingGroupManager;
}

CullingGroupManager::CullingGroupManager() = default;

CullingGroupManager::~CullingGroupManager()
{
    FreeQueuedGroups();
    std::lock_guard<std::mutex> lock(s_CullingGroupDisposalMutex);
    QuarnDelete(s_CullingGroupDisposals, kMemCulling);
    s_CullingGroupDisposals = nullptr;
}

void CullingGroupManager::Add(CullingGroup& group)
{
    group.m_ManagerIndex = int32_t(m_Groups.size());
    m_Groups.push_back(&group);
}

void CullingGroupManager::Remove(CullingGroup& group)
{
    const int32_t index = group.m_ManagerIndex;
    // The stored index is trusted only if the slot really holds this group, so removing an
    // unregistered group does nothing.
    if (index < 0 || size_t(index) >= m_Groups.size() || m_Groups[size_t(index)] != &group)
        return;
    // Swapping with the last group keeps removal constant-time but changes group order. When the
    // group is itself the last, its index is first set to its own slot, so the reset to -1 has to
    // come at the end.
    CullingGroup* last = m_Groups.back();
    m_Groups[size_t(index)] = last;
    last->m_ManagerIndex = index;
    m_Groups.pop_back();
    group.m_ManagerIndex = -1;
}

// Must run on the main thread with no delivery in progress, or Dispose would put the groups
// straight back in the queue.
void CullingGroupManager::FreeQueuedGroups()
{
    dynamic_array<CullingGroup*> queued(kMemTempAlloc);
    {
        std::lock_guard<std::mutex> lock(s_CullingGroupDisposalMutex);
        if (s_CullingGroupDisposals == nullptr || s_CullingGroupDisposals->empty())
            return;
        // Copied out so that the lock is released before Dispose, which may take the same
        // non-recursive mutex.
        queued = *s_CullingGroupDisposals;
        s_CullingGroupDisposals->clear();
    }
    for (CullingGroup* group : queued)
        CullingGroup::Dispose(group);
}

void CullingGroupManager::CullAndUpdate(const SceneCullingParameters& parameters, int32_t cameraInstanceID, const OcclusionBuffer* occlusionBuffer)
{
    // A cull run from an event handler leaves the queue to the delivery around it.
    if (s_CullingGroupDeliveryDepth == 0)
        FreeQueuedGroups();
    if (m_Groups.empty())
        return;
    CullingGroupJobData* data = new (MallocWithLabel(sizeof(CullingGroupJobData), 16, kMemTempJobAlloc)) CullingGroupJobData();
    data->parameters = &parameters;
    data->occlusionBuffer = occlusionBuffer;
    size_t total = 0;
    for (CullingGroup* group : m_Groups)
    {
        CullingGroupRecord record{};
        record.spheres = group->m_Spheres;
        record.states = group->m_States.data();
        const int32_t thresholds = int32_t(group->m_DistanceThresholds.size() / 4);
        // Visibility is tested for the target camera only, while bands are computed for every
        // group with thresholds, whichever camera is culling.
        record.mode = thresholds != 0 ? 3 : 1;
        if (group->m_TargetCamera != cameraInstanceID)
            record.mode &= ~1;
        if ((record.mode & 2) != 0)
        {
            record.reference = group->m_ReferencePoint;
            if (group->m_ReferenceTransform != 0)
            {
                Object* object = InstanceIDToObject(group->m_ReferenceTransform);
                if (object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord))
                    record.reference = static_cast<Transform*>(object)->GetPosition();
            }
            record.thresholds = group->m_DistanceThresholds.data();
            record.thresholdCount = thresholds;
            record.beyondLastDistance = !group->m_LastDistanceInfinite;
        }
        data->records.push_back(record);
        total += size_t(group->m_SphereCount);
    }

    // The spheres of all groups in group order, cut into equal shares per job.
    const size_t jobs = std::min<size_t>(std::max<size_t>(GetJobCountForItems(total, kCullingGroupSpheresPerJob), 1), kMaxCullingGroupJobs);
    // Rounded up so that the shares cover every sphere; the last one may be smaller.
    const size_t share = total == 0 ? 0 : (total + jobs - 1) / jobs;
    size_t job = 0;
    size_t filled = 0;
    data->firstPiece[0] = 0;
    // Take groups of 300 and 700 spheres and four jobs: the share is 250. Job 0 gets 250 of the
    // first group, job 1 its other 50 and 200 of the second, jobs 2 and 3 get 250 each, and
    // firstPiece becomes 0, 1, 3, 4, 5.
    for (size_t g = 0; g < m_Groups.size(); ++g)
    {
        int32_t first = 0;
        const int32_t count = m_Groups[g]->m_SphereCount;
        while (first < count)
        {
            const int32_t take = int32_t(std::min<size_t>(size_t(count - first), share - filled));
            data->pieces.push_back(CullingGroupPiece{int32_t(g), first, take});
            first += take;
            filled += size_t(take);
            if (filled == share && job + 1 < jobs)
            {
                data->firstPiece[++job] = uint32_t(data->pieces.size());
                filled = 0;
            }
        }
    }
    // Closes the last range and gives jobs left without spheres an empty one.
    while (job + 1 <= jobs)
        data->firstPiece[++job] = uint32_t(data->pieces.size());
    JobWaitHandle fence;
    ScheduleJobParallelFor(fence, CullingGroupJob, data, uint32_t(jobs), CullingGroupJobsComplete);
    // The jobs read the caller's parameters and the groups' arrays by pointer, so this wait must
    // come before returning or running any handler.
    WaitForJobs(fence);

    // Without a camera ID the states are still updated, but no events go out.
    if (cameraInstanceID == 0)
        return;
    // The handlers may disable or dispose groups, which changes the manager's list: the
    // events go to the groups registered now, each while it stays enabled.
    dynamic_array<CullingGroup*> targets(kMemTempAlloc);
    for (CullingGroup* group : m_Groups)
        if (group->m_TargetCamera == cameraInstanceID)
            targets.push_back(group);
    ++s_CullingGroupDeliveryDepth;
    for (CullingGroup* target : targets)
    {
        CullingGroup& group = *target;
        // Two passes: spheres that are now visible are reported first, then the remaining changes,
        // such as spheres that have just become hidden.
        if (group.GetEnabled())
            DeliverCullingGroupEvents(group, group.m_States.data(), group.m_SentStates.data(), group.m_SphereCount, true);
        // Enabled state, array pointers and count are read afresh, since a handler in the first
        // pass may have disabled the group or changed its spheres.
        if (group.GetEnabled())
            DeliverCullingGroupEvents(group, group.m_States.data(), group.m_SentStates.data(), group.m_SphereCount, false);
    }
    --s_CullingGroupDeliveryDepth;
    // Only the outermost delivery frees the queue; an inner one would destroy groups that the
    // outer loop still holds in targets.
    if (s_CullingGroupDeliveryDepth == 0)
        FreeQueuedGroups();
}

/*
 * Runs nav-mesh builds in the background and brings their results back to the thread that calls
 * Update. UpdateNavMeshDataAsync gathers the sources and hands an operation to Schedule; a job on
 * the builder queue plans the build and starts its tile jobs; Update polls m_Prepared and the tile
 * fence, applies the tiles, raises the completion and drops the manager's reference. Cancelling
 * waits for the jobs and clears m_Target, so an operation left in m_Pending still completes but
 * changes nothing.
 */
#include "Modules/navigation/NavMeshBuildManager.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"

#include <new>

namespace
{
constexpr size_t kBuilderTempAllocatorSize = 65536;
// Between the lowest and the normal priority.
constexpr int kBuilderPriority = 1;

// The builder thread's half: the tile plan, which schedules the tile jobs. An
// operation that reaches it without a target has nothing to build: it is finished
// here, and the next update only raises its completion. The manager clears a target
// only after waiting for this job, so nothing reads the state while it goes.
void BuildOperationJob(void* userData)
{
    NavMeshBuildOperation& operation = *static_cast<NavMeshBuildOperation*>(userData);
    if (operation.m_Target == nullptr)
    {
        NavMeshBuildState::Destroy(operation.m_State);
        operation.m_State = nullptr;
        operation.m_Prepared.store(true, std::memory_order_release);
        operation.m_Done.store(true, std::memory_order_release);
        return;
    }
    NavMeshBuildSettings effective;
    ValidateNavMeshBuildSettings(effective, nullptr, operation.m_Settings, operation.m_Bounds);
    RuntimeNavMeshBuilder::PrepareBuild(*operation.m_Target, *operation.m_State, effective, operation.m_Bounds);
    // Pairs with the acquire load in Update: whoever reads true also sees the tile fence and tile
    // lists that PrepareBuild wrote on this thread.
    operation.m_Prepared.store(true, std::memory_order_release);
}

// Operations are kept 16-byte aligned, like the rest of the navigation's storage.
constexpr size_t kOperationAlignment = 16;
} // namespace

NavMeshBuildOperation::NavMeshBuildOperation() : AsyncOperation(kMemAI), m_Bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0)) {}

NavMeshBuildOperation::~NavMeshBuildOperation()
{
    NavMeshBuildState::Destroy(m_State);
}

float NavMeshBuildOperation::GetProgress() const
{
    // A finished build has no state left, and a null state reports 0, so IsDone has to be asked
    // first.
    return IsDone() ? 1.0f : NavMeshBuildState::GetProgress(m_State);
}

NavMeshBuildManager::~NavMeshBuildManager()
{
    // The queue goes before the operations, because its jobs hold plain pointers to them.
    if (m_BuilderQueue != nullptr)
    {
        m_BuilderQueue->Shutdown(JobQueue::kQuitWhenIdle);
        m_BuilderQueue->~JobQueue();
        FreeWithLabel(m_BuilderQueue, kMemAI);
    }
    for (NavMeshBuildOperation* operation : m_Pending)
        operation->Release();
}

void NavMeshBuildManager::CancelOperation(NavMeshBuildOperation& operation)
{
    if (!operation.m_BuilderJob.IsEmpty() && m_BuilderQueue != nullptr)
    {
        // The builder job writes the state's tile fence and reads m_Target, so it must have ended
        // before the fence is read and the target cleared below.
        m_BuilderQueue->WaitForJobGroup(operation.m_BuilderJob.group, operation.m_BuilderJob.version);
        operation.m_BuilderJob.Clear();
    }
    NavMeshBuildState::Cancel(operation.m_State);
    operation.m_Target = nullptr;
}

void NavMeshBuildManager::Schedule(NavMeshBuildOperation* operation)
{
    if (m_BuilderQueue == nullptr)
    {
        void* memory = MallocWithLabel(sizeof(JobQueue), alignof(JobQueue), kMemAI, 0, __FILE__, __LINE__);
        m_BuilderQueue = new (memory) JobQueue(1, kBuilderTempAllocatorSize, -1, 3, "NavMesh Builder", "Worker Thread");
        m_BuilderQueue->SetWorkerPriority(kBuilderPriority);
    }
    // Earlier builds of the same target lose it here, so at most one pending operation can write
    // to a given NavMeshData.
    for (NavMeshBuildOperation* pending : m_Pending)
        if (pending->m_Target == operation->m_Target)
            CancelOperation(*pending);
    // The manager's own reference keeps the operation alive for its job; Update, ReleaseAll or the
    // destructor gives it back.
    operation->AddRef();
    m_Pending.push_back(operation);
    JobGroup* group = m_BuilderQueue->CreateSingleJobGroup(BuildOperationJob, operation, JobWaitHandle());
    operation->m_BuilderJob = m_BuilderQueue->KickGroup(group, 1);
}

void NavMeshBuildManager::Update()
{
    dynamic_array<NavMeshBuildOperation*> finished(kMemTempAlloc);
    // Unfinished operations slide down in order: with A, B, C pending and B finished, C moves to
    // slot 1 and kept ends at 2. Completions run only after this loop, so a callback that
    // schedules another build cannot disturb it.
    size_t kept = 0;
    for (NavMeshBuildOperation* operation : m_Pending)
    {
        // m_Prepared is tested first, since the builder thread may still be writing the tile fence
        // until it is set.
        if (operation->m_Prepared.load(std::memory_order_acquire) && NavMeshBuildState::IsTileWorkDone(operation->m_State))
            finished.push_back(operation);
        else
            m_Pending[kept++] = operation;
    }
    m_Pending.resize_uninitialized(kept);
    for (NavMeshBuildOperation* operation : finished)
    {
        // A cancelled operation has no target: its state is dropped unapplied, yet its completion
        // is still raised.
        if (operation->m_Target != nullptr)
            RuntimeNavMeshBuilder::ApplyResults(*operation->m_Target, *operation->m_State, operation->m_Bounds);
        NavMeshBuildState::Destroy(operation->m_State);
        operation->m_State = nullptr;
        operation->m_Done.store(true, std::memory_order_release);
        operation->InvokeCompletion();
        operation->Release();
    }
}

void NavMeshBuildManager::Cancel(const NavMeshData* target)
{
    for (NavMeshBuildOperation* operation : m_Pending)
        if (operation->m_Target == target)
            CancelOperation(*operation);
}

void NavMeshBuildManager::CancelAll()
{
    for (NavMeshBuildOperation* operation : m_Pending)
        CancelOperation(*operation);
}

void NavMeshBuildManager::ReleaseAll()
{
    for (NavMeshBuildOperation* operation : m_Pending)
    {
        CancelOperation(*operation);
        operation->ClearResumeCallback();
        operation->Release();
    }
    m_Pending.clear();
    m_Pending.shrink_to_fit();
}

NavMeshBuildOperation* RuntimeNavMeshBuilder::UpdateNavMeshDataAsync(NavMeshData& target, const NavMeshBuildSettings& settings,
    const NavMeshBuildSource* sources, size_t count, const AABB& bounds)
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    NavMeshBuildManager* builds = manager != nullptr ? manager->GetNavMeshBuildManager() : nullptr;
    if (builds == nullptr)
        return nullptr;
    static_assert(alignof(NavMeshBuildOperation) <= kOperationAlignment);
    void* memory = NewWithLabel(sizeof(NavMeshBuildOperation), kMemAI, kOperationAlignment, __FILE__, __LINE__);
    NavMeshBuildOperation* operation = new (memory) NavMeshBuildOperation();
    // Every field is set before Schedule, which compares m_Target and may start the job at once.
    operation->m_Target = &target;
    operation->m_Settings = settings;
    operation->m_Bounds = bounds;
    operation->m_State = NavMeshBuildState::Create();
    // Done on the calling thread, as it looks objects up by id; the jobs then work from the mesh
    // data referenced here.
    PrepareSources(*operation->m_State, sources, count, target.m_Position, target.m_Rotation, bounds);
    builds->Schedule(operation);
    return operation;
}

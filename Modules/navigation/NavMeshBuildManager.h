#pragma once

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Runtime/math/AABB.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>

class JobQueue;
class NavMeshData;
struct NavMeshBuildState;

// One asynchronous nav-mesh build: sources prepared on the main thread, the tile plan
// on the builder thread, tiles on the job system, results applied by the build
// manager's Update. A cancelled or superseded build loses its target and completes
// without results.
class NavMeshBuildOperation : public AsyncOperation
{
public:
    NavMeshBuildOperation();
    ~NavMeshBuildOperation() override;

    bool IsDone() const override { return m_Done.load(std::memory_order_acquire); }
    float GetProgress() const override;

    NavMeshData* m_Target = nullptr;
    NavMeshBuildSettings m_Settings; // as the caller gave them
    NavMeshBuildState* m_State = nullptr;
    AABB m_Bounds;
    JobWaitHandle m_BuilderJob;
    std::atomic<bool> m_Prepared{false};
    std::atomic<bool> m_Done{false};
};

// Runs the asynchronous builds: one builder thread (queue "NavMesh Builder", worker
// "Worker Thread") plans them in scheduling order, Update applies finished ones on
// the main thread. Main thread only.
class NavMeshBuildManager
{
public:
    NavMeshBuildManager() = default;
    ~NavMeshBuildManager();
    NavMeshBuildManager(const NavMeshBuildManager&) = delete;
    NavMeshBuildManager& operator=(const NavMeshBuildManager&) = delete;

    // Supersedes the target's pending builds (waiting for their builder jobs) and
    // queues this one; the list holds a reference.
    void Schedule(NavMeshBuildOperation* operation);
    // Applies every build whose plan and tiles are done, completes it and drops it.
    void Update();
    // The target's pending builds stop (after their running jobs) and complete
    // without results in a later Update.
    void Cancel(const NavMeshData* target);
    // Every pending build stops (after its running job) and completes without results in
    // a later Update.
    void CancelAll();
    // Cancels every pending build (waiting for its jobs), drops its resume callback
    // and releases it.
    void ReleaseAll();

    size_t GetPendingCount() const { return m_Pending.size(); }

private:
    void CancelOperation(NavMeshBuildOperation& operation);

    JobQueue* m_BuilderQueue = nullptr;
    dynamic_array<NavMeshBuildOperation*> m_Pending{kMemAI};
};

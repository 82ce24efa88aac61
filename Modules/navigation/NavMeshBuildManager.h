#pragma once

class NavMeshData;

// Runs the run-time nav-mesh builds and applies their results on the main thread.
// Without the run-time builder nothing is ever pending: Update, Cancel and ReleaseAll
// have nothing to do.
class NavMeshBuildManager
{
public:
    void Update() {}
    void Cancel(const NavMeshData* data) { (void)data; }
    void ReleaseAll() {}
};

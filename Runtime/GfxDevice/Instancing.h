#pragma once

// The buffers instanced draws take their per-instance data from, made once the
// graphics device exists. No draw is instanced yet, so none is allocated; they live
// as long as the process. Main thread only.
void InitializeInstancing();
bool IsInstancingInitialized();

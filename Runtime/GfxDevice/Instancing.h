#pragma once

// The instancing step of the graphics start-up, taken once the device exists. An
// instanced draw writes its per-instance data into its pass's own instancing buffers
// through the device (their keys and sizes go with each draw), so nothing is
// allocated here; the flag records that the step ran. Main thread only.
void InitializeInstancing();
bool IsInstancingInitialized();

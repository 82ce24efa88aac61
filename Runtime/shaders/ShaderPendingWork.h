#pragma once

// The shader system's work that waits for the end of a frame (variants whose
// compilation finished, programs to release). Called once a frame by the player
// loop on the main thread. No shader work is deferred in this player yet, so a call
// finds nothing to do.
void ProcessPendingShaderWork();

#pragma once

// Registers the web request module: the manager is initialised with the engine (and
// the per-frame web request stage installed in its player-loop entry) and shut down,
// aborting what still runs, at engine clean-up.
void RegisterWebRequestModule();

// The web request stage (main thread, early in every frame).
void UpdateWebRequests();

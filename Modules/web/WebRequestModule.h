#pragma once

// Registers the web request module: the manager is initialised with the engine (and
// the per-frame web request stage installed in its player-loop entry) and shut down,
// aborting what still runs, at engine clean-up.
void RegisterWebRequestModule();

// The web request stage (main thread, early in every frame).
void UpdateWebRequests();

// The audio clip and movie texture handlers' calls, the texture handler's calls and
// the legacy WebRequestWWW calls: script calls only.
void RegisterModule_WebRequestAudio();
void RegisterModule_WebRequestTexture();
void RegisterModule_WebRequestWWW();

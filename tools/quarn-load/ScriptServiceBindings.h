#pragma once

// The services game's own reports (checks, the summary, the clock it reads); the
// engine's calls come from the core binding table. Registered once the scripting
// runtime is up.
void RegisterScriptServiceBindings();

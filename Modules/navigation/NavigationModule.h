#pragma once

// Registers the navigation module (module "AI"): the NavMeshData class, the
// navigation manager's start-up and clean-up, and the module's script calls.
void RegisterModule_AI();

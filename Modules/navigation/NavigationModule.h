#pragma once

// Registers the navigation module (module "AI"): its classes (NavMeshProjectSettings,
// NavMeshData, NavMeshSettings, whose class initialiser creates the navigation
// manager), and the module's script calls.
void RegisterModule_AI();

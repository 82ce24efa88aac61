#pragma once

// Registers the navigation module (module "AI"): its classes (NavMeshProjectSettings,
// NavMeshData, NavMeshSettings, whose class initialiser creates the navigation
// manager), and the module's script calls.
void RegisterModule_AI();

class TypeRegistry;

// The six classes' placeholders for a build that leaves the class out: each registers a
// stripped record (the class's id, name and namespace "", size -1) into the registry. This
// player registers the classes themselves and never calls these.
void RegisterStrippedNavMeshProjectSettingsType(TypeRegistry& registry);
void RegisterStrippedNavMeshDataType(TypeRegistry& registry);
void RegisterStrippedNavMeshAgentType(TypeRegistry& registry);
void RegisterStrippedNavMeshSettingsType(TypeRegistry& registry);
void RegisterStrippedOffMeshLinkType(TypeRegistry& registry);
void RegisterStrippedNavMeshObstacleType(TypeRegistry& registry);

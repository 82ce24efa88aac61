#pragma once

// Registers the terrain module (module "Terrain"): the Terrain and TerrainData
// classes and the TerrainManagerModule service object, made at engine initialisation
// and destroyed at clean-up.
void RegisterTerrainModule();
// The script calls of QuarnEngine.Tree and QuarnEngine.TerrainExtensions.
void RegisterTreeBindings();

// The engine's initialise and clean-up steps of the module: the manager made and
// published, then destroyed and the published pointer cleared.
void CreateTerrainManagerModule();
void DestroyTerrainManagerModule();

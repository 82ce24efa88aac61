#pragma once

// Registers the terrain module (module "Terrain"): the Terrain and TerrainData
// classes and the TerrainManagerModule service object, made at engine initialisation
// and destroyed at clean-up.
void RegisterTerrainModule();

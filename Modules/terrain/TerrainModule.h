#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

// Registers the terrain module (module "Terrain"): the Terrain and TerrainData
// classes and the TerrainManagerModule service object, made at engine initialisation
// and destroyed at clean-up.
void RegisterTerrainModule();
// The script calls of QuarnEngine.Tree and QuarnEngine.TerrainExtensions.
void RegisterTreeBindings();
// The 67 calls of QuarnEngine.Terrain, then those of RegisterTreeBindings.
void RegisterTerrainBindings();
// The 71 calls of QuarnEngine.TerrainData.
void RegisterTerrainDataBindings();

// The managed classes and methods of "QuarnEngine.TerrainModule.dll" (namespace
// "QuarnEngine") the script calls make arrays of or call; a handle the assembly lacks
// is null. Built on first use and after every domain load, freed before every unload.
struct TerrainManagedClasses
{
    ManagedClassPtr m_DetailPrototype;
    ManagedClassPtr m_SplatPrototype;
    ManagedClassPtr m_Terrain;
    ManagedMethodPtr m_CreateTerrainGameObject;
    ManagedMethodPtr m_GetAlphamapResolutionInternal;
    ManagedClassPtr m_TreeInstance;
    ManagedClassPtr m_TreePrototype;
};
// Mutable so that tests can take a handle away.
TerrainManagedClasses& GetTerrainManagedClasses();

// The engine's initialise and clean-up steps of the module: the manager made and
// published, then destroyed and the published pointer cleared.
void CreateTerrainManagerModule();
void DestroyTerrainManagerModule();

#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/Vector3Int.h"

#include <cstdint>

class Tilemap;
struct TileAnimationData;
struct TileData;
struct TilemapTile;

// The tilemap module's managed side: the classes and methods of
// "QuarnEngine.TilemapModule.dll" the engine calls, the calls into a tile asset's
// script, and the shared ITilemap view they receive. Main thread (managed code).

// The classes and methods of the module's assembly (namespace QuarnEngine.Tilemaps);
// an entry that was not found is null (and was logged when the table was built).
struct TilemapModuleManagedClasses
{
    ManagedClassPtr iTilemap = nullptr;
    ManagedMethodPtr createInstance = nullptr;
    ManagedClassPtr tile = nullptr;
    ManagedClassPtr tileAnimationData = nullptr;
    ManagedClassPtr tileBase = nullptr;
    ManagedMethodPtr getTileAnimationData = nullptr;
    ManagedMethodPtr startUp = nullptr;
    ManagedMethodPtr getTileData = nullptr;
    ManagedMethodPtr refreshTile = nullptr;
    ManagedClassPtr tileData = nullptr;
};

// Built on first use and after each domain load; freed before each unload.
const TilemapModuleManagedClasses& GetTilemapModuleManagedClasses();
// The times the table was built (for tests of the domain cycle).
uint32_t GetTilemapModuleManagedClassesBuildCount();

// The managed forms of the tile answers, in the managed structs' layout.
struct ManagedTileData
{
    ManagedObjectPtr sprite;
    float color[4];
    float transform[16];
    ManagedObjectPtr gameObject;
    uint32_t flags;
    int32_t colliderType;
};
static_assert(sizeof(ManagedTileData) == 104, "the managed TileData is 104 bytes");

struct ManagedTileAnimationData
{
    ManagedArrayPtr sprites;
    float speed;
    float startTime;
};

// The invokers of the table's methods. With an exception slot the exception is left
// there unlogged; with null it is logged.
ManagedObjectPtr InvokeCreateTilemapInstance(ManagedObjectPtr* exception);
bool InvokeGetTileAnimationData(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedTileAnimationData* data,
    ManagedObjectPtr* exception);
bool InvokeStartUp(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedObjectPtr gameObject, ManagedObjectPtr* exception);
void InvokeGetTileData(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedTileData* data, ManagedObjectPtr* exception);
void InvokeRefreshTile(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedObjectPtr* exception);

// The shared ITilemap viewing the tilemap (made by ITilemap.CreateInstance on first
// use, kept until the domain unloads); null when the class or factory is missing.
ManagedObjectPtr GetSharedITilemap(Tilemap& tilemap);
// Empties that cache: the next call makes a new view. On the tilemap class's
// before-domain-unload callback, and when the domain unloads.
void ForgetSharedITilemap();

// The calls into a tile asset's script: false when the asset is 0, does not resolve,
// is not a script object or has no managed object, when its class has no such method,
// or when the method threw (logged with the asset as context). Results are written
// only after a call without exception (animation data only for a true answer).
bool RefreshTileCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap);
bool GetTileDataCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, TileData& data);
bool StartUpCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, int32_t gameObject);
bool GetTileAnimationDataCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, TileAnimationData& data);

// Installs the four as the tilemap's tile callbacks (module start-up); the class
// table is built, and follows the domain loads and unloads, from its first use.
void InstallManagedTileCallbacks();

// The managed wrappers of the tilemap's used tile assets, in palette order, into the
// array; answers how many were stored.
int32_t FillUsedTilesArray(const Tilemap& tilemap, ManagedArrayPtr array);
// The record's sprite, matrix and colour are all set.
bool IsTileComplete(const TilemapTile& tile);
// Destroys the GameObject instantiated for the record's cell and clears its id; an id
// that no longer resolves (its object destroyed elsewhere) is left in place.
void DestroyInstantiatedObject(TilemapTile& tile);

// The tilemap and renderer script calls.
void RegisterTilemapInternalCalls();

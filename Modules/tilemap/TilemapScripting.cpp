/*
 * Finds the module's managed tile classes by name, calls into tile scripts and turns their answers
 * into native tile data. A tile callback resolves the asset id to its script's managed object,
 * points the one shared ITilemap view at the tilemap, and runs an invoker that takes its method
 * from the class table. The table is built on first use, rebuilt on each domain load and dropped
 * with the view on each unload, so neither may be held across an unload. This state is file-wide
 * and has no lock, which is why the calls belong on the main thread.
 */
#include "Modules/tilemap/TilemapScripting.h"

#include "Modules/tilemap/Tilemap.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/utilities/ManagedReference.h"

#include <cstring>

namespace
{
constexpr const char* kAssembly = "QuarnEngine.TilemapModule.dll";
constexpr const char* kNamespace = "QuarnEngine.Tilemaps";

// The class table, under the script manager's label.
TilemapModuleManagedClasses* s_Classes = nullptr;
// Only ever goes up: freeing the table leaves it, so a rise between two reads means the table was
// rebuilt.
uint32_t s_BuildCount = 0;
// The shared ITilemap, held by a pinned handle until the domain unloads.
ManagedReference s_ITilemap;
// Never cleared, as the registration itself lasts across domain reloads; the callbacks are handed
// over once.
bool s_DomainCallbacksRegistered = false;

void FreeClasses()
{
    if (s_Classes != nullptr)
        QuarnDelete(s_Classes, kMemScriptManager);
    // The null is what makes the next GetTilemapModuleManagedClasses build a new table instead of
    // returning freed memory.
    s_Classes = nullptr;
}

// Replaces any earlier table, so a domain load that follows a first-use build leaks nothing. A
// failed lookup leaves its entry null and the build goes on, so users of an entry have to expect
// null.
void BuildClasses()
{
    FreeClasses();
    s_Classes = QUARN_NEW(TilemapModuleManagedClasses, kMemScriptManager)();
    TilemapModuleManagedClasses& table = *s_Classes;
    table.iTilemap = scripting::FindClassOrLogError(kAssembly, kNamespace, "ITilemap");
    table.createInstance = scripting::FindMethodByNamesOrLogError(kAssembly, kNamespace, "ITilemap", "CreateInstance");
    table.tile = scripting::FindClassOrLogError(kAssembly, kNamespace, "Tile");
    table.tileAnimationData = scripting::FindClassOrLogError(kAssembly, kNamespace, "TileAnimationData");
    table.tileBase = scripting::FindClassOrLogError(kAssembly, kNamespace, "TileBase");
    table.getTileAnimationData = scripting::FindMethodByNamesOrLogError(kAssembly, kNamespace, "TileBase", "GetTileAnimationData");
    table.startUp = scripting::FindMethodByNamesOrLogError(kAssembly, kNamespace, "TileBase", "StartUp");
    table.getTileData = scripting::FindMethodByNamesOrLogError(kAssembly, kNamespace, "TileBase", "GetTileData");
    table.refreshTile = scripting::FindMethodByNamesOrLogError(kAssembly, kNamespace, "TileBase", "RefreshTile");
    table.tileData = scripting::FindClassOrLogError(kAssembly, kNamespace, "TileData");
    ++s_BuildCount;
}

// Builds at once rather than on the next use; this runs only after the first use has registered
// the cycle.
void OnDomainLoaded()
{
    BuildClasses();
}

// Nothing managed outlives the domain: the table and the shared view go.
void OnDomainUnloading()
{
    FreeClasses();
    ForgetSharedITilemap();
}

void RegisterDomainCycle()
{
    if (s_DomainCallbacksRegistered)
        return;
    s_DomainCallbacksRegistered = true;
    scripting::RegisterDomainCallbacks(OnDomainLoaded, OnDomainUnloading);
}

// The managed instance of a tile asset: a script object with its managed object.
ManagedObjectPtr TileInstance(int32_t tileAsset)
{
    if (tileAsset == 0)
        return nullptr;
    Object* object = InstanceIDToObject(tileAsset);
    if (object == nullptr || !object->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
        return nullptr;
    // The cast rests on the type check above. The result may still be null, for a script object
    // that has no managed instance, and the callbacks treat that like an unknown asset.
    return static_cast<MonoBehaviour*>(object)->GetInstance();
}

int32_t NativeID(ManagedObjectPtr object)
{
    return scripting::GetInstanceIDOfManagedObject(object);
}

// Whether the asset's class (or a base below TileBase) has its own form of the method:
// a tile that keeps TileBase's is not asked.
bool HasOverride(ManagedObjectPtr instance, const char* name)
{
    const TilemapModuleManagedClasses& table = GetTilemapModuleManagedClasses();
    return scripting::FindMethodUpToBaseClass(name, scripting::GetObjectClass(instance), table.tileBase) != nullptr;
}

// An exception of a tile call is logged with the asset as context; false then.
bool Succeeded(ManagedObjectPtr exception, int32_t tileAsset, const char* message)
{
    if (exception == nullptr)
        return true;
    scripting::LogException(exception, tileAsset, message);
    return false;
}

// The tile asset's own implementation of a TileBase method: a managed call runs the
// method it is given, so TileBase's would run in place of the tile's override. Null
// when the table lacks the method (the scripting layer's case).
ManagedMethodPtr ImplementationOf(ManagedObjectPtr tileAsset, ManagedMethodPtr method)
{
    // A null method or a null tile passes the method through unchanged, so no virtual lookup is
    // made on null.
    return method != nullptr && tileAsset != nullptr ? scripting::GetVirtualMethod(tileAsset, method) : method;
}

// The invokers' common tail: the given slot unlogged, or a logged local one.
void Invoke(ManagedMethodCall& call, ManagedObjectPtr* exception, bool* result)
{
    ManagedObjectPtr local = nullptr;
    // Logging is on only when the caller gave no slot. The tile callbacks do give one and log
    // through Succeeded, so leaving it on would report one exception twice.
    call.SetLogExceptions(exception == nullptr);
    ManagedObjectPtr* slot = exception != nullptr ? exception : &local;
    if (result != nullptr)
        *result = call.InvokeReturningBool(slot);
    else
        call.InvokeVoid(slot);
}
} // namespace

const TilemapModuleManagedClasses& GetTilemapModuleManagedClasses()
{
    if (s_Classes == nullptr)
    {
        // The table is built here directly because the domain is already loaded; the callbacks
        // registered next cover only later loads and unloads. The returned reference dies with the
        // table, so fetch it again after a reload.
        BuildClasses();
        RegisterDomainCycle();
    }
    return *s_Classes;
}

uint32_t GetTilemapModuleManagedClassesBuildCount()
{
    return s_BuildCount;
}

ManagedObjectPtr InvokeCreateTilemapInstance(ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    // CreateInstance is called without an instance and returns an object, so this neither looks up
    // an override nor goes through Invoke, which handles only bool and void results.
    call.ConstructForMethod(GetTilemapModuleManagedClasses().createInstance);
    ManagedObjectPtr local = nullptr;
    call.SetLogExceptions(exception == nullptr);
    return call.InvokeReturningObject(exception != nullptr ? exception : &local);
}

bool InvokeGetTileAnimationData(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedTileAnimationData* data,
    ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(tileAsset, ImplementationOf(tileAsset, GetTilemapModuleManagedClasses().getTileAnimationData));
    // Arguments are added in the managed method's parameter order: cell, view, then the data. The
    // const_cast only satisfies the parameter type of AddValuePointer.
    call.AddValuePointer(const_cast<Vector3Int*>(cell));
    call.AddObject(tilemap);
    // The script fills the caller's struct through this pointer, so the struct has to stay alive
    // until the call returns.
    call.AddValuePointer(data);
    bool result = false;
    Invoke(call, exception, &result);
    return result;
}

bool InvokeStartUp(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedObjectPtr gameObject, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(tileAsset, ImplementationOf(tileAsset, GetTilemapModuleManagedClasses().startUp));
    call.AddValuePointer(const_cast<Vector3Int*>(cell));
    call.AddObject(tilemap);
    call.AddObject(gameObject);
    bool result = false;
    Invoke(call, exception, &result);
    return result;
}

void InvokeGetTileData(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedTileData* data, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(tileAsset, ImplementationOf(tileAsset, GetTilemapModuleManagedClasses().getTileData));
    call.AddValuePointer(const_cast<Vector3Int*>(cell));
    call.AddObject(tilemap);
    call.AddValuePointer(data);
    Invoke(call, exception, nullptr);
}

void InvokeRefreshTile(ManagedObjectPtr tileAsset, const Vector3Int* cell, ManagedObjectPtr tilemap, ManagedObjectPtr* exception)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(tileAsset, ImplementationOf(tileAsset, GetTilemapModuleManagedClasses().refreshTile));
    call.AddValuePointer(const_cast<Vector3Int*>(cell));
    call.AddObject(tilemap);
    Invoke(call, exception, nullptr);
}

void ForgetSharedITilemap()
{
    s_ITilemap.Release();
}

ManagedObjectPtr GetSharedITilemap(Tilemap& tilemap)
{
    // Fetching the table first also registers the domain cycle, so a view cached below is sure to
    // be released when the domain unloads.
    const TilemapModuleManagedClasses& table = GetTilemapModuleManagedClasses();
    ManagedObjectPtr view = s_ITilemap.GetTarget();
    if (view == nullptr)
    {
        if (table.createInstance == nullptr)
            return nullptr;
        view = InvokeCreateTilemapInstance(nullptr);
        if (view == nullptr)
            return nullptr;
        // Without the strong handle the collector could free the view between calls, since nothing
        // else here keeps it.
        s_ITilemap.AcquireStrong(view);
    }
    // The field is set on every call, not just at creation, because all tilemaps share the view:
    // after a call for tilemap A and one for B it shows B. A script that keeps the view therefore
    // sees whichever tilemap was served last.
    if (ManagedFieldPtr field = table.iTilemap != nullptr ? scripting::GetClassField(table.iTilemap, "m_Tilemap") : nullptr)
        scripting::SetFieldValue(view, field, scripting::GetManagedWrapper(&tilemap));
    return view;
}

// The four tile callbacks call the tile through the table's invokers, with a slot of
// their own for the exception, which they log with the asset as context.
bool RefreshTileCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap)
{
    ManagedObjectPtr instance = TileInstance(tileAsset);
    if (instance == nullptr)
        return false;
    // RefreshTile always reaches at least the base class's own.
    if (scripting::FindMethodInClass(scripting::GetObjectClass(instance), "RefreshTile") == nullptr)
        return false;
    ManagedObjectPtr exception = nullptr;
    InvokeRefreshTile(instance, &cell, GetSharedITilemap(tilemap), &exception);
    return Succeeded(exception, tileAsset, "Error running RefreshTile for previous Tile");
}

bool GetTileDataCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, TileData& data)
{
    ManagedObjectPtr instance = TileInstance(tileAsset);
    if (instance == nullptr || !HasOverride(instance, "GetTileData"))
        return false;
    // Colour and transform start from the native defaults and the rest from zero, so a script that
    // sets only the sprite still answers with the default colour and matrix.
    ManagedTileData managed = {};
    const TileData defaults;
    std::memcpy(managed.color, &defaults.color, sizeof(managed.color));
    std::memcpy(managed.transform, defaults.transform.GetPtr(), sizeof(managed.transform));
    ManagedObjectPtr exception = nullptr;
    InvokeGetTileData(instance, &cell, GetSharedITilemap(tilemap), &managed, &exception);
    if (!Succeeded(exception, tileAsset, "Error running GetTileData for new Tile"))
        return false;
    // Results are copied only after the exception check, so a throwing script leaves the caller's
    // data as it was. Managed references become instance ids here, as native data holds no managed
    // pointers.
    data.sprite = NativeID(managed.sprite);
    std::memcpy(&data.color, managed.color, sizeof(managed.color));
    std::memcpy(data.transform.GetPtr(), managed.transform, sizeof(managed.transform));
    data.gameObject = NativeID(managed.gameObject);
    data.flags = managed.flags;
    data.colliderType = managed.colliderType;
    return true;
}

bool StartUpCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, int32_t gameObject)
{
    ManagedObjectPtr instance = TileInstance(tileAsset);
    if (instance == nullptr || !HasOverride(instance, "StartUp"))
        return false;
    ManagedObjectPtr exception = nullptr;
    // The view is made before the call is put together, and a GameObject id of 0 is passed to the
    // script as null.
    ManagedObjectPtr view = GetSharedITilemap(tilemap);
    InvokeStartUp(instance, &cell, view, gameObject != 0 ? scripting::GetManagedWrapper(InstanceIDToObject(gameObject)) : nullptr, &exception);
    return Succeeded(exception, tileAsset, "Error running StartUp for Tile.");
}

bool GetTileAnimationDataCallback(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, TileAnimationData& data)
{
    ManagedObjectPtr instance = TileInstance(tileAsset);
    if (instance == nullptr || !HasOverride(instance, "GetTileAnimationData"))
        return false;
    // Speed 1 and start time 0 stand when the script leaves those fields alone.
    ManagedTileAnimationData managed = {nullptr, 1.0f, 0.0f};
    ManagedObjectPtr exception = nullptr;
    // There are two ways to fail: an exception, which is logged, and a plain false from the
    // script, which means no animation and is silent. Both leave the caller's data unchanged.
    const bool answer = InvokeGetTileAnimationData(instance, &cell, GetSharedITilemap(tilemap), &managed, &exception);
    if (!Succeeded(exception, tileAsset, "Error running GetTileAnimationData for new Tile") || !answer)
        return false;
    const int32_t count = scripting::GetArrayLength(managed.sprites);
    // Replaces the earlier frames rather than adding to them; an empty array gives an animation
    // without frames and still answers true.
    data.m_AnimatedSprites.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i)
        data.m_AnimatedSprites[size_t(i)] = NativeID(scripting::GetArrayObjectElement(managed.sprites, i));
    data.m_AnimationSpeed = managed.speed;
    data.m_AnimationTimeOffset = managed.startTime;
    return true;
}

void InstallManagedTileCallbacks()
{
    TileCallbacks callbacks;
    callbacks.refreshTile = RefreshTileCallback;
    callbacks.getTileData = GetTileDataCallback;
    callbacks.getTileAnimationData = GetTileAnimationDataCallback;
    callbacks.startUp = StartUpCallback;
    // The class table joins the domain cycle on first use only: games without tilemaps
    // (and without the module's assembly) never look its classes up.
    SetTileCallbacks(callbacks);
}

int32_t FillUsedTilesArray(const Tilemap& tilemap, ManagedArrayPtr array)
{
    const int32_t length = scripting::GetArrayLength(array);
    int32_t written = 0;
    for (const TilemapRefCountedData<int32_t>& entry : tilemap.GetTileAssetPalette().Entries())
    {
        if (written >= length)
            break;
        // Freed palette entries stay in the palette, so they are skipped without using up a slot.
        // With entries (count 2, asset 7), (0, 0), (1, 9) and an array of length 2, assets 7 and 9
        // land in slots 0 and 1 and the answer is 2.
        if (entry.m_RefCount == 0 || entry.m_Data == 0)
            continue;
        Object* object = InstanceIDToObject(entry.m_Data);
        if (object == nullptr)
            continue;
        // The index moves only when something is stored, so the array is filled from the front
        // without gaps, and slots past the returned count are not touched.
        scripting::SetArrayObjectElement(array, written++, scripting::GetManagedWrapper(object));
    }
    return written;
}

bool IsTileComplete(const TilemapTile& tile)
{
    return tile.m_TileSpriteIndex != kNoTileIndex && tile.m_TileMatrixIndex != kNoTileIndex && tile.m_TileColorIndex != kNoTileIndex;
}

void DestroyInstantiatedObject(TilemapTile& tile)
{
    Object* object = tile.instantiatedObject != 0 ? InstanceIDToObject(tile.instantiatedObject) : nullptr;
    if (object == nullptr)
        return;
    // The id is cleared after the destruction, so the record does not go on naming an object that
    // is gone.
    DestroyObjectImmediate(object, true);
    tile.instantiatedObject = 0;
}

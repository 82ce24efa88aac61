/*
 * Registers the Tilemap and TilemapRenderer types with the type registry, calls the collider's own
 * registration and hooks the module's start, binding and clean-up steps into the engine callbacks.
 * Registration only stores factories and class hooks; the message handlers are attached inside
 * those hooks. From then on changes travel as messages: the grid's announcement makes a tilemap
 * look up its layout again, and a tilemap's change messages mark renderer chunks for rebuilding.
 * The renderer's link to its tilemap follows the messages for added and removed components.
 */
#include "Modules/tilemap/TilemapModule.h"

#include "Modules/grid/Grid.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapCollider2D.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Modules/tilemap/TilemapScripting.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// Tile assets answer through their scripts.
void InitializeTilemapModule()
{
    InstallManagedTileCallbacks();
}
void CleanupTilemapModule()
{
    // Empty callbacks replace the script-backed ones InitializeTilemapModule installed, so tile
    // queries stop going through scripts once the module is cleaned up.
    SetTileCallbacks(TileCallbacks{});
}
void RegisterTilemapBindings()
{
    RegisterTilemapInternalCalls();
}

// The layout grid is looked up again and the cells' geometry announced as changed.
void OnGridDimensionsChanged(Object* receiver, int32_t, MessageData&)
{
    static_cast<Tilemap*>(receiver)->UpdateLayoutGrid();
}

// Bounds or geometry: new bounds and every chunk again; colour: every chunk again.
void OnRendererTilemapChanged(Object* receiver, int32_t, MessageData& data)
{
    TilemapRenderer& renderer = *static_cast<TilemapRenderer*>(receiver);
    const uint32_t mask = uint32_t(data.GetInt());
    // Geometry and Bounds take precedence over Color: a mask with both Geometry and Color set runs
    // this branch alone, which already marks every chunk.
    if ((mask & (TilemapChange::Bounds | TilemapChange::Geometry)) != 0)
    {
        renderer.UpdateLocalBounds();
        renderer.BoundsChanged();
        renderer.MarkAllChunksDirty();
    }
    else if ((mask & TilemapChange::Color) != 0)
    {
        renderer.MarkAllChunksDirty();
    }
}

// A cell edit rebuilds only the chunk holding the cell.
void OnRendererTileChanged(Object* receiver, int32_t, MessageData& data)
{
    // The message value is the address of the sender's record, so it is read during the dispatch
    // and only the cell's coordinates are passed on.
    const TilemapTileChange& change = *reinterpret_cast<const TilemapTileChange*>(uintptr_t(data.value));
    static_cast<TilemapRenderer*>(receiver)->InvalidateChunkAtCell(Vector3Int(change.x, change.y, change.z));
}

void OnRendererDidAddComponent(Object* receiver, int32_t, MessageData& data)
{
    TilemapRenderer& renderer = *static_cast<TilemapRenderer*>(receiver);
    GameObject* gameObject = renderer.GetGameObjectPtr();
    Object* added = data.GetObject();
    // The type is compared for identity, so only a component whose type is Tilemap itself is
    // linked. While the GameObject is inactive the message changes nothing.
    if (gameObject != nullptr && gameObject->IsActive() && added != nullptr && added->GetType() == &Tilemap::s_TypeRecord)
        renderer.SetTilemap(static_cast<Tilemap*>(added));
}

void OnRendererDidRemoveComponent(Object* receiver, int32_t, MessageData& data)
{
    TilemapRenderer& renderer = *static_cast<TilemapRenderer*>(receiver);
    // The null test matters: a message without an object would otherwise match a renderer that has
    // no tilemap. Removing some other component leaves the link alone.
    if (data.GetObject() != nullptr && data.GetObject() == renderer.GetTilemap())
    {
        // PrepareTilemapNodes skips a renderer whose tilemap is null, so this also ends its
        // drawing from the next preparation on.
        renderer.SetTilemap(nullptr);
        renderer.MarkAllChunksDirty();
    }
}

void InitializeTilemapRendererClass()
{
    TilemapRenderer::InitializeRendering();
    GetMessageHandler().RegisterMessageCallback(&TilemapRenderer::s_TypeRecord, kOnTilemapChanged, OnRendererTilemapChanged, nullptr);
    GetMessageHandler().RegisterMessageCallback(&TilemapRenderer::s_TypeRecord, kOnTilemapTileChanged, OnRendererTileChanged, nullptr);
    // The two component messages carry an object and name Component as its type; the two change
    // messages above carry an integer mask or an address and name none.
    GetMessageHandler().RegisterMessageCallback(&TilemapRenderer::s_TypeRecord, kOnDidAddComponent, OnRendererDidAddComponent, &Component::s_TypeRecord);
    GetMessageHandler().RegisterMessageCallback(
        &TilemapRenderer::s_TypeRecord, kOnDidRemoveComponent, OnRendererDidRemoveComponent, &Component::s_TypeRecord);
}

void InitializeTilemapClass()
{
    GetMessageHandler().RegisterMessageCallback(&Tilemap::s_TypeRecord, kOnGridDimensionsChanged, OnGridDimensionsChanged, nullptr);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        Tilemap::s_ParentHierarchySystem = dispatch->RegisterSystem(
            "Tilemap::kSystemParentHierarchy", TransformHierarchyChangeDispatch::kParentChanged, Tilemap::OnParentHierarchyChanged);
    // The shared ITilemap views managed objects of the domain: it goes before the domain
    // does (the scripting runtime's own unload list empties it as well).
    GetGlobalCallbacks().beforeDomainUnload.Register(ForgetSharedITilemap);
}

void CleanupTilemapClass()
{
    // Takes back the unload callback and the hierarchy system that InitializeTilemapClass
    // registered.
    GetGlobalCallbacks().beforeDomainUnload.Unregister(ForgetSharedITilemap);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->UnregisterSystem(Tilemap::s_ParentHierarchySystem);
    // -1 stands for no registered system, so the old handle cannot be used again after clean-up.
    Tilemap::s_ParentHierarchySystem = -1;
}

void RegisterTilemapTypes()
{
    TypeRegistry* registry = GetTypeRegistry();
    // An id other than -1 shows that Tilemap is registered already. It stands for all three types:
    // a second call leaves the renderer and the collider alone too.
    if (registry == nullptr || Tilemap::s_TypeRecord.persistentTypeID != -1)
        return;
    // The registration records are static, so they stay valid after this function returns.
    static TypeRegistrationInfo s_Tilemap = MakeTypeRegistrationInfo(
        &Tilemap::s_TypeRecord, &GridLayout::s_TypeRecord, "Tilemap", "", Tilemap::kClassID, int32_t(sizeof(Tilemap)), false, true);
    s_Tilemap.factory = ProduceObjectOfClass<Tilemap>;
    s_Tilemap.module = "Tilemap";
    s_Tilemap.initializeClass = InitializeTilemapClass;
    s_Tilemap.cleanupClass = CleanupTilemapClass;
    TypeRegistry::RegisterType(s_Tilemap);
    static TypeRegistrationInfo s_Renderer = MakeTypeRegistrationInfo(&TilemapRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "TilemapRenderer", "",
        TilemapRenderer::kClassID, int32_t(sizeof(TilemapRenderer)), false, true);
    s_Renderer.factory = ProduceObjectOfClass<TilemapRenderer>;
    s_Renderer.module = "Tilemap";
    s_Renderer.initializeClass = InitializeTilemapRendererClass;
    s_Renderer.cleanupClass = TilemapRenderer::CleanupRendering;
    TypeRegistry::RegisterType(s_Renderer);
    RegisterTilemapCollider2DType();
}
} // namespace

void RegisterTilemapModule()
{
    RegisterTilemapTypes();
    // The engine's callback registry has to exist before this call, whereas a missing type
    // registry only means that no types are registered.
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(InitializeTilemapModule);
    callbacks.registerBindings.Register(RegisterTilemapBindings);
    callbacks.cleanup.Register(CleanupTilemapModule);
}

/*
 * Builds the complete data folder of a small tilemap game: a ball above a floor of tiles, with the
 * settings, shared assets, scene, assemblies and script runtime it needs. WriteTilemapGame runs
 * the steps in order and gives up at the first failure. The objects are made live, serialized and
 * then deleted, without ever being run as a scene. References between the files rest on the local
 * id constants and on the order in which external files are added, so a change to either has to be
 * made in each writer that uses it.
 */
#include "tools/quarn-fixture/TilemapGame.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/FixtureFiles.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include "Modules/grid/Grid.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapCollider2D.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_PHYSICS2D_MANAGED) || !defined(QUARN_TILEMAP_MANAGED)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED, QUARN_PHYSICS2D_MANAGED and QUARN_TILEMAP_MANAGED name the runtime shim and the assemblies"
#endif

namespace
{
// Reset runs before the object is handed out, so callers start from the state it sets and change
// just the fields that matter to the game.
template<class T>
T* MakeTilemapObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// The scene is written without type trees and the two asset files with them. That is why the
// script types in the scene are added with a null tree and their objects are laid out by hand.
SerializedFileWriteSettings TilemapSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "tilemap";
    return settings;
}

// The scripts in "globalgamemanagers.assets".
constexpr int64_t kBallScriptLocalID = 2;
// Id 1 in that file is taken by the PreloadData, so the scripts start at 2.
constexpr int64_t kTileScriptLocalID = 3;
// The shared assets: the texture, its two sprites, the sprite shader and material, the
// ball's texture and sprite; the two tile assets in the scene.
constexpr int64_t kTextureLocalID = 11701;
// Sprites are referred to from the scene by these ids, in external file 2.
constexpr int64_t kGroundSpriteLocalID = 11702;
constexpr int64_t kBrickSpriteLocalID = 11703;
constexpr int64_t kShaderLocalID = 11704;
constexpr int64_t kMaterialLocalID = 11705;
// These two are ids within the scene file. Its other objects are numbered upwards from 1, far
// below this range, so the two do not collide.
constexpr int64_t kGroundTileLocalID = 11706;
constexpr int64_t kBrickTileLocalID = 11707;
constexpr int64_t kBallTextureLocalID = 11708;
constexpr int64_t kBallSpriteLocalID = 11709;
// A 16 texel sprite is therefore one unit wide, which matches the ball's collider radius of 0.5.
constexpr float kPixelsPerUnit = 16.0f;

// Copies the value as it lies in memory, with no padding or alignment added. The write position is
// taken from data() after the resize, because growing the vector may move its storage.
void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    const size_t offset = bytes.size();
    bytes.resize(offset + size);
    std::memcpy(bytes.data() + offset, data, size);
}

// A stored reference takes 12 bytes: the file index, then the local id. File 0 is the file being
// written, and higher numbers count its externals from 1 in the order they were added.
void AppendReference(std::vector<uint8_t>& bytes, int32_t file, int64_t localID)
{
    Append(bytes, &file, 4);
    Append(bytes, &localID, 8);
}

// A script object as stored: its GameObject (a local id, 0 none), enabled, its script
// (in the first external file), no name.
std::vector<uint8_t> StoredBehaviour(int64_t gameObject, int64_t script)
{
    // The result is 32 bytes: 12 for the GameObject, 4 for the enabled flag, 12 for the script and
    // 4 for the empty name's length. The script's own fields are appended straight after it, so
    // this prefix must keep its exact size and order.
    std::vector<uint8_t> bytes;
    AppendReference(bytes, 0, gameObject);
    const int32_t enabled = 1;
    Append(bytes, &enabled, 4);
    AppendReference(bytes, 1, script);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

bool WriteTilemapManagers(const std::string& path, MonoScript& ball, MonoScript& tile, const std::vector<int>& renderers)
{
    // The scripts are stored in another file, hence file index 1. The ids must be the ones
    // WriteTilemapManagerAssets stores them at.
    LocalFileIdentifiers scriptReferences({{ball.GetInstanceID(), kBallScriptLocalID}, {tile.GetInstanceID(), kTileScriptLocalID}}, 1);
    GameManagersWriter managers("tilemap");
    PlayerSettings* player = MakeTilemapObject<PlayerSettings>();
    player->companyName = "Quarn";
    player->productName = "TilemapGame";
    player->displayResolutionDialog = 0;
    managers.AddSettings({.scene = "Assets/Scenes/Tilemap.quarn", .renderers = renderers, .player = player});
    managers.Add(kManagerPhysics2DSettings, MakeTilemapObject<Physics2DSettings>());
    managers.AddScripting(kEngineAssemblySlots, {{2, "QuarnEngine.Physics2DModule.dll"}, {3, "QuarnEngine.TilemapModule.dll"}},
        "TilemapScripts.dll", {&ball, &tile});
    return managers.WriteToFile(path);
}

// The scripts still belong to the caller, which passes the same two objects to both manager files;
// the PreloadData made here is deleted here.
bool WriteTilemapManagerAssets(const std::string& path, MonoScript& ball, MonoScript& tile)
{
    SerializedFileWriter writer(TilemapSettings(true));
    PreloadData* preload = MakeTilemapObject<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kBallScriptLocalID, ball);
    writer.AddObject(kTileScriptLocalID, tile);
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(preload);
    return written;
}

// 32 x 16 texels: the left half ground (green over brown, a dark rim), the right half
// brick (red with mortar lines).
Texture2D* MakeTileTexture()
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->SetName("Tiles");
    if (!texture->InitTexture(32, 16, 4, kTexInitNone))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            // The column within the tile, so both halves of the texture get a rim of their own,
            // including where they meet at x = 15 and 16.
            const int cx = x % 16;
            const bool rim = cx == 0 || cx == 15 || y == 0 || y == 15;
            uint8_t r, g, b;
            if (x < 16)
            {
                // Row 0 is the bottom one, so grass takes the top five rows, 11 to 15.
                const bool grass = y >= 11;
                r = grass ? 60 : 120;
                g = grass ? 170 : 80;
                b = grass ? 50 : 40;
            }
            else
            {
                // Rows 0 and 8 are horizontal joints. The vertical joint sits at column 8 in the
                // lower course and column 0 in the upper one, which staggers the bricks: at y = 3
                // it is cx 8, at y = 11 it is cx 0.
                const bool mortar = y % 8 == 0 || (cx == ((y / 8) % 2 == 0 ? 8 : 0));
                r = mortar ? 200 : 170;
                g = mortar ? 190 : 40;
                b = mortar ? 180 : 30;
            }
            // Halving comes after the pattern is chosen, so the rim keeps a darker version of it:
            // texel (16, 11) is mortar and rim, giving 100, 95, 90.
            if (rim)
            {
                r = uint8_t(r / 2);
                g = uint8_t(g / 2);
                b = uint8_t(b / 2);
            }
            texel[0] = r;
            texel[1] = g;
            texel[2] = b;
            texel[3] = 255;
        }
    return texture;
}

// 16 x 16 texels: an orange disc, clear outside, as wide as the ball's collider (one
// unit at the tiles' 16 texels a unit).
Texture2D* MakeBallTexture()
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->SetName("Ball");
    if (!texture->InitTexture(16, 16, 4, kTexInitNone))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Distances are taken from the texel's centre to the middle of the image, with a
            // radius of 8 texels. Texel (2, 2) gives 30.25 + 30.25 = 60.5 and is inside; texel (0,
            // 0) gives 112.5 and is clear. Clear texels keep the orange colour and differ in alpha
            // alone.
            const float dx = float(x) + 0.5f - 8.0f, dy = float(y) + 0.5f - 8.0f;
            const uint8_t texel[4] = {255, 140, 30, uint8_t(dx * dx + dy * dy <= 64.0f ? 255 : 0)};
            std::memcpy(level.GetRowPtr(y) + x * 4, texel, 4);
        }
    return texture;
}

// The left edge picks the half of the shared texture: 0 for ground, 16 for brick. The pivot is the
// middle of the rectangle.
Sprite* MakeTileSprite(const char* name, Texture2D& texture, float left)
{
    Sprite* sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->SetName(name);
    sprite->Initialize(&texture, Rectf{left, 0, 16, 16}, Vector2f(0.5f, 0.5f), kPixelsPerUnit, 0, 0, Vector4f(0, 0, 0, 0), 0.0f, false);
    return sprite;
}

// While the fixture fills the cells: each stand-in tile asset shows its sprite as a grid
// cell, as the game's GroundTile does.
std::map<int32_t, int32_t>* s_TileSprites = nullptr;
// Refreshes the given cell and no neighbours, since a tile here looks the same whatever lies
// beside it.
bool RefreshOwnCell(const Vector3Int& cell, int32_t, Tilemap& tilemap)
{
    tilemap.RefreshTile(cell);
    return true;
}
// Looks the asset's instance id up in s_TileSprites, which is used without a null check. The map
// must therefore be set before the callbacks are installed and stay set until they are removed. An
// asset missing from the map returns false and leaves data untouched.
bool ShowTileSprite(const Vector3Int&, int32_t tileAsset, Tilemap&, TileData& data)
{
    auto it = s_TileSprites->find(tileAsset);
    if (it == s_TileSprites->end())
        return false;
    data = TileData();
    data.sprite = it->second;
    data.colliderType = 2;
    return true;
}

// Returns the GameObject and hands its Transform back through the reference, because callers need
// both to number and link them. The Transform is the first component appended. A null father makes
// a root object.
GameObject* MakeSceneObject(const char* name, const Vector3f& position, Transform*& transform, Transform* father)
{
    GameObject* gameObject = MakeTilemapObject<GameObject>();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(true);
    transform = MakeTilemapObject<Transform>();
    transform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    if (father != nullptr)
    {
        // The link has two halves, the child's parent and the father's child list, and both are
        // set here so that the stored hierarchy agrees from either end.
        transform->SetParentInternal(father);
        father->GetChildrenInternal().push_back(transform);
    }
    gameObject->AppendComponentEntry(transform);
    return gameObject;
}

bool WriteTilemapSharedAssets(const std::string& path, Texture2D& texture, Sprite& ground, Sprite& brick, Texture2D& ballTexture, Sprite& ball)
{
    SerializedFileWriter writer(TilemapSettings(true));
    // The scene lists this same file as its first external as well, before this one.
    writer.AddExternal("globalgamemanagers.assets");
    PreloadData* preload = MakeTilemapObject<PreloadData>();
    writer.AddObject(1, *preload);
    {
        // The sprites hold their textures by instance id, and these entries turn those into local
        // ids of this file. The sprites need no entries: nothing added in this block refers to
        // them, and the scene has its own mapping for them.
        LocalFileIdentifiers local({{texture.GetInstanceID(), kTextureLocalID}, {ballTexture.GetInstanceID(), kBallTextureLocalID}});
        writer.AddObject(kTextureLocalID, texture);
        writer.AddObject(kGroundSpriteLocalID, ground);
        writer.AddObject(kBrickSpriteLocalID, brick);
        writer.AddObject(kBallTextureLocalID, ballTexture);
        writer.AddObject(kBallSpriteLocalID, ball);
    }
    // The shader and material are given by local id directly, so they can be added after the
    // mapping has gone out of scope.
    AddFixtureShaderAndMaterial(writer, FixtureShaderKind::SpriteDefault, FixtureMaterialValues{"TileMaterial", kShaderLocalID, "", {}, {}},
        kMaterialLocalID);
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(preload);
    return written;
}

bool WriteTilemapScene(const std::string& path, const Sprite& groundSprite, const Sprite& brickSprite, const Sprite& ballSprite)
{
    // An instance id with no object behind it in this function. The renderers store it, and the
    // mapping to the shared material resolves it when they are written, so it must not equal the
    // id of an object used here.
    constexpr int32_t kMaterialReference = 0x7FFFFF61;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    // An object's local id is its position in the list, counted from 1: the Grid object gets 1,
    // its Transform 2, the Grid component 3. The loop that writes the objects relies on the same
    // numbering, so the list must not be reordered in between.
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    Transform* gridTransform = nullptr;
    GameObject* gridObject = MakeSceneObject("Grid", Vector3f(0.0f, 0.0f, 0.0f), gridTransform, nullptr);
    keep(gridObject);
    keep(gridTransform);
    Grid* grid = MakeTilemapObject<Grid>();
    gridObject->AppendComponentEntry(grid);
    keep(grid);

    Transform* mapTransform = nullptr;
    GameObject* mapObject = MakeSceneObject("Tilemap", Vector3f(0.0f, 0.0f, 0.0f), mapTransform, gridTransform);
    keep(mapObject);
    keep(mapTransform);
    Tilemap* tilemap = MakeTilemapObject<Tilemap>();
    mapObject->AppendComponentEntry(tilemap);
    keep(tilemap);
    TilemapRenderer* renderer = MakeTilemapObject<TilemapRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterialPPtrAt(kMaterialReference, 0);
    mapObject->AppendComponentEntry(renderer);
    keep(renderer);
    TilemapCollider2D* collider = MakeTilemapObject<TilemapCollider2D>();
    mapObject->AppendComponentEntry(collider);
    keep(collider);

    Transform* eyeTransform = nullptr;
    GameObject* eye = MakeSceneObject("Main Camera", Vector3f(0.0f, 0.0f, -10.0f), eyeTransform, nullptr);
    // The ball and the grid get no tag; the camera's object is the one that does.
    eye->SetTag(5);
    keep(eye);
    keep(eyeTransform);
    Camera* camera = MakeTilemapObject<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(9.0f);
    camera->SetFar(20.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    keep(camera);

    Transform* ballTransform = nullptr;
    GameObject* ball = MakeSceneObject("Ball", Vector3f(0.0f, 2.0f, 0.0f), ballTransform, nullptr);
    keep(ball);
    keep(ballTransform);
    Rigidbody2D* body = MakeTilemapObject<Rigidbody2D>();
    ball->AppendComponentEntry(body);
    keep(body);
    CircleCollider2D* circle = MakeTilemapObject<CircleCollider2D>();
    circle->SetRadius(0.5f);
    ball->AppendComponentEntry(circle);
    keep(circle);
    // Drawn over the cells it rests on.
    SpriteRenderer* ballLook = MakeTilemapObject<SpriteRenderer>();
    ballLook->SetMaterialCount(1);
    ballLook->SetMaterialPPtrAt(kMaterialReference, 0);
    ballLook->SetSprite(ballSprite.GetInstanceID());
    // The order is set above the TilemapRenderer's, which this function leaves as Reset made it.
    ballLook->SetSortingOrder(1);
    ball->AppendComponentEntry(ballLook);
    keep(ballLook);
    // Left out of keep on purpose of the numbering: its bytes are laid out by hand further down.
    // The live object provides the instance id that the ball's component list refers to.
    auto* watch = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ball->AppendComponentEntry(watch);

    // The cells, filled through stand-in tile assets that the shared ones replace.
    MonoBehaviour* groundTile = MakeTilemapObject<MonoBehaviour>();
    // No cell is filled with the brick tile. It is stored as an asset because the ball's script
    // names it.
    MonoBehaviour* brickTile = MakeTilemapObject<MonoBehaviour>();
    std::map<int32_t, int32_t> tileSprites = {
        {groundTile->GetInstanceID(), groundSprite.GetInstanceID()}, {brickTile->GetInstanceID(), brickSprite.GetInstanceID()}};
    s_TileSprites = &tileSprites;
    // Installed just for the SetTileAssets call below, through which the tilemap asks for each
    // tile's sprite and collider type. Afterwards empty callbacks take their place before the map
    // pointer is cleared, so ShowTileSprite is not left installed with a null map.
    TileCallbacks callbacks;
    callbacks.refreshTile = RefreshOwnCell;
    callbacks.getTileData = ShowTileSprite;
    SetTileCallbacks(callbacks);
    std::vector<Vector3Int> cells;
    // The floor is 24 columns by 3 rows, 72 cells, with its top edge at cell row 0. The next loop
    // adds a wall two cells high at each end, 4 more, for 76 in all.
    for (int y = -3; y <= -1; ++y)
        for (int x = -12; x <= 11; ++x)
            cells.emplace_back(x, y, 0);
    for (int y = 0; y <= 1; ++y)
        for (int x : {-12, 11})
            cells.emplace_back(x, y, 0);
    // One asset id per cell, since SetTileAssets is given two arrays of equal length.
    const std::vector<int32_t> assets(cells.size(), groundTile->GetInstanceID());
    tilemap->SetTileAssets(cells.data(), cells.size(), assets.data(), assets.size());
    SetTileCallbacks(TileCallbacks{});
    s_TileSprites = nullptr;

    // Taken after the last call to keep: 16 objects are in the list, so the script gets 17. An
    // object kept after this point would claim the same id.
    const int64_t watchLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({watch->GetInstanceID(), watchLocalID});
    bool written = false;
    {
        // File index 2 is sharedassets0.assets, the second external added below. The two mappings
        // work side by side, this one for objects in the shared file and the other for objects of
        // the scene itself.
        LocalFileIdentifiers shared({{kMaterialReference, kMaterialLocalID}, {groundSprite.GetInstanceID(), kGroundSpriteLocalID},
                                        {brickSprite.GetInstanceID(), kBrickSpriteLocalID}, {ballSprite.GetInstanceID(), kBallSpriteLocalID}},
            2);
        // The tile assets live in the scene, read as streamed like the ball's script.
        localIDs.insert({groundTile->GetInstanceID(), kGroundTileLocalID});
        // Both tile ids have to be in the map before identifiers is built from it, so that the
        // cells' tile references can be written.
        localIDs.insert({brickTile->GetInstanceID(), kBrickTileLocalID});
        LocalFileIdentifiers identifiers(localIDs);
        SerializedFileWriter writer(TilemapSettings(false));
        writer.AddExternal("globalgamemanagers.assets");
        writer.AddExternal("sharedassets0.assets");
        // Local id i + 1 repeats the numbering made by keep.
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        // The ball's script: its fields name the tilemap and the brick tile.
        const int32_t type =
            writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kBallScriptLocalID)));
        // The common 32 bytes are followed by two references of 12, 56 bytes in all. There is no
        // type tree to describe the fields, so their order here, tilemap first and brick tile
        // second, is what gives them their meaning.
        std::vector<uint8_t> data = StoredBehaviour(localIDs.at(ball->GetInstanceID()), kBallScriptLocalID);
        AppendReference(data, 0, localIDs.at(tilemap->GetInstanceID()));
        AppendReference(data, 0, kBrickTileLocalID);
        writer.AddObjectData(watchLocalID, type, data.data(), data.size());
        // The two GroundTile assets: no GameObject, their sprite in the shared assets.
        const int32_t tileType =
            writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kTileScriptLocalID)));
        for (const auto& [tileLocalID, spriteLocalID] :
            {std::pair{kGroundTileLocalID, kGroundSpriteLocalID}, std::pair{kBrickTileLocalID, kBrickSpriteLocalID}})
        {
            // A tile asset belongs to no GameObject, so that reference is 0. With its sprite
            // reference into file 2 it comes to 44 bytes.
            std::vector<uint8_t> tileData = StoredBehaviour(0, kTileScriptLocalID);
            AppendReference(tileData, 2, spriteLocalID);
            writer.AddObjectData(tileLocalID, tileType, tileData.data(), tileData.size());
        }
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: the cells cleared and the hierarchy unlinked, then deleted one by one,
    // components first.
    tilemap->ClearAllTiles();
    DeleteObject(groundTile);
    DeleteObject(brickTile);
    for (Object* object : objects)
        if (Transform* transform = dynamic_cast<Transform*>(object))
        {
            // Both directions are cut for every Transform before any is deleted, so that no
            // Transform still points at one that is gone.
            transform->SetParentInternal(nullptr);
            transform->GetChildrenInternal().clear();
        }
    DeleteObject(watch);
    std::vector<Object*> gameObjects;
    // Goes backwards, so a component kept later is deleted before the ones kept ahead of it. The
    // GameObjects are set aside and deleted once their components are gone.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    {
        if (dynamic_cast<GameObject*>(*it) != nullptr)
            gameObjects.push_back(*it);
        else
            DeleteObject(*it);
    }
    for (Object* object : gameObjects)
        DeleteObject(object);
    return written;
}
} // namespace

// Returns the written files' names relative to folder. A failure at any step returns an empty
// list, though files written before it stay on disk.
std::vector<std::string> WriteTilemapGame(const std::string& folder, const std::vector<int>& renderers)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!MakeFolders(data + "/Managed"))
        return {};
    // Called after a file has been written, so the list holds finished files; the names carry the
    // data folder's prefix.
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };
    {
        std::ofstream boot(data + "/boot.config", std::ios::binary);
        boot << "scripting-runtime-version=latest\n";
        if (!boot)
            return {};
    }
    done("boot.config");
    MonoScript* ball = MakeTilemapObject<MonoScript>();
    // Class, namespace and assembly name the script's type, so they have to agree with what the
    // copied TilemapScripts.dll contains.
    ball->Init(EngineString(), "TileBall", "Game", "TilemapScripts.dll", false);
    MonoScript* tile = MakeTilemapObject<MonoScript>();
    tile->Init(EngineString(), "GroundTile", "Game", "TilemapScripts.dll", false);
    // Both files need the same script objects, the first to refer to them and the second to store
    // them, so they are deleted once both calls are over, whatever the result.
    const bool managers =
        WriteTilemapManagers(data + "/globalgamemanagers", *ball, *tile, renderers) && WriteTilemapManagerAssets(data + "/globalgamemanagers.assets", *ball, *tile);
    DeleteObject(ball);
    DeleteObject(tile);
    if (!managers)
        return {};
    done("globalgamemanagers");
    done("globalgamemanagers.assets");

    Texture2D* texture = MakeTileTexture();
    if (texture == nullptr)
        return {};
    Texture2D* ballTexture = MakeBallTexture();
    if (ballTexture == nullptr)
    {
        DeleteObject(texture);
        return {};
    }
    // Both tile sprites cut their picture from the one texture.
    Sprite* ground = MakeTileSprite("Ground", *texture, 0.0f);
    Sprite* brick = MakeTileSprite("Brick", *texture, 16.0f);
    Sprite* ballSprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ballSprite->SetName("Ball");
    ballSprite->Initialize(ballTexture, Rectf{0, 0, 16, 16}, Vector2f(0.5f, 0.5f), kPixelsPerUnit, 0, 0, Vector4f(0, 0, 0, 0), 0.0f, false);
    const bool files = WriteTilemapSharedAssets(data + "/sharedassets0.assets", *texture, *ground, *brick, *ballTexture, *ballSprite) &&
                       WriteTilemapScene(data + "/level0", *ground, *brick, *ballSprite);
    // The sprites go before the textures they were initialized with.
    DeleteObject(ground);
    DeleteObject(brick);
    DeleteObject(ballSprite);
    DeleteObject(ballTexture);
    DeleteObject(texture);
    if (!files)
        return {};
    done("level0");
    done("sharedassets0.assets");
    const std::string resources = WriteBuiltinShaderResources(data, false);
    if (resources.empty())
        return {};
    done(resources);

    const std::string managed = QUARN_FIXTURE_MANAGED;
    // Pairs of source path and file name under Managed. The class library is taken from the
    // system's Mono folder, the others from the folders named at build time.
    std::vector<std::pair<std::string, std::string>> assemblies = {{"/usr/lib/mono/4.5/mscorlib.dll", "mscorlib.dll"},
        {managed + "/QuarnEngine.dll", "QuarnEngine.dll"}, {managed + "/QuarnEngine.CoreModule.dll", "QuarnEngine.CoreModule.dll"},
        {std::string(QUARN_PHYSICS2D_MANAGED) + "/QuarnEngine.Physics2DModule.dll", "QuarnEngine.Physics2DModule.dll"},
        {std::string(QUARN_TILEMAP_MANAGED) + "/QuarnEngine.TilemapModule.dll", "QuarnEngine.TilemapModule.dll"},
        {std::string(QUARN_TILEMAP_MANAGED) + "/TilemapScripts.dll", "TilemapScripts.dll"}};
    // The engine modules' assemblies the scripting manager lists for every game.
    const std::vector<std::pair<std::string, std::string>> everyGame = EveryGameModuleAssemblyFiles();
    assemblies.insert(assemblies.end(), everyGame.begin(), everyGame.end());
    for (const auto& [from, name] : assemblies)
    {
        if (!CopyFile(from, data + "/Managed/" + name))
            return {};
        done("Managed/" + name);
    }
    // The conditions run from left to right, so the folders exist before anything is copied or
    // written into them.
    if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
        !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
        !WriteRuntimeConfig(data + "/MonoBleedingEdge/etc/mono/config"))
        return {};
    // Sets the mode on the copy, which is why it follows CopyFile: readable and executable for
    // everyone, writable for the owner.
    chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
    done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
    done("MonoBleedingEdge/etc/mono/config");
    return written;
}

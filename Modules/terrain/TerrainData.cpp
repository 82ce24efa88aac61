/*
 * Stores a terrain's shared data, wakes and releases it, and tells the game objects that use it
 * when it changes. Serialization starts at TerrainData::Transfer and descends through the splat
 * database, the detail database and the heightmap into their prototypes, patches and trees, with
 * small upgrades for older stored versions. Awake prepares the surface and tree parts before it
 * announces a full refresh. Changes go out through TellUsers, which walks m_Users, the sorted list
 * of instance IDs that AddUser, RemoveUser and HasUser search.
 */
#include "Modules/terrain/TerrainData.h"

#include "Modules/terrain/ArrayAlignedTransfer_local.h"
#include "Modules/terrain/Terrain.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>

TypeRecord TerrainData::s_TypeRecord;

MessageDescriptor kOnTerrainChanged("OnTerrainChanged", MessageOption::ScriptCallable, &MessageParameterTypes::Int, "TerrainChangedFlags");

namespace
{
constexpr uint32_t kVectorMetaFlags = 0x200000;
constexpr uint32_t kColorMetaFlags = 0x200000;
// The components of colours, the vectors inside bounds and the elements of a vector
// of vectors carry the flags that the shared math and container records give them, as
// every other stored record does; the loader compares no meta flag but alignment.

// A tree's packed colour as stored: a version 2 "ColorRGBA" of one "rgba" word.
struct StoredTreeColor
{
    ColorRGBA32 value;

    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // The word is a local copy, so it must be put back after the transfer: a read replaces it
        // with the stored value, while a write leaves it as it was and the put-back changes
        // nothing.
        uint32_t rgba = value.GetUInt32();
        transfer.Transfer(rgba, "rgba");
        value.SetUInt32(rgba);
    }
};

// Read through a stored type tree the colour's bytes are r, g, b, a in the order they
// stand in files of either byte order.
template<class TransferFunction>
void TransferTreeColor(TransferFunction& transfer, ColorRGBA32& color, const char* name)
{
    // Chosen at compile time, since the packed word below would give its bytes a meaning that
    // depends on the byte order; the tree-guided read goes channel by channel instead.
    if constexpr (TransferFunction::IsSafeReading())
        ColorRGBA32::TransferSafeRead(color, name, transfer);
    else
    {
        // Seeded with the current colour so that a write has the right value to emit; the copy
        // back afterwards matters to reads.
        StoredTreeColor stored{color};
        transfer.Transfer(stored, name);
        color = stored.value;
    }
}
} // namespace

template<class TransferFunction>
void SplatPrototype::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    transfer.Transfer(normalMap, "normalMap");
    transfer.Transfer(tileSize, "tileSize", kVectorMetaFlags);
    transfer.Transfer(tileOffset, "tileOffset", kVectorMetaFlags);
    transfer.Transfer(specularMetallic, "specularMetallic", kVectorMetaFlags);
    transfer.Transfer(smoothness, "smoothness");
}

QUARN_INSTANTIATE_TRANSFERS(SplatPrototype);

template<class TransferFunction>
void SplatDatabase::Transfer(TransferFunction& transfer)
{
    TransferArrayAligned(transfer, m_Splats, "m_Splats");
    TransferArrayAligned(transfer, m_AlphaTextures, "m_AlphaTextures");
    transfer.Transfer(m_AlphamapResolution, "m_AlphamapResolution");
    transfer.Transfer(m_BaseMapResolution, "m_BaseMapResolution");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    transfer.Transfer(m_MaterialRequiresMetallic, "m_MaterialRequiresMetallic");
    transfer.Transfer(m_MaterialRequiresSmoothness, "m_MaterialRequiresSmoothness");
    // Pads the stream after the two requirement values, so that whatever follows the database
    // starts on an aligned position.
    transfer.Align();
}

template<class TransferFunction>
void DetailPatch::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(bounds, "bounds");
    TransferArrayAligned(transfer, layerIndices, "layerIndices");
    TransferArrayAligned(transfer, numberOfObjects, "numberOfObjects");
}

template<class TransferFunction>
void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    transfer.Transfer(healthyColor, "healthyColor", kColorMetaFlags);
    transfer.Transfer(dryColor, "dryColor", kColorMetaFlags);
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.Transfer(renderMode, "renderMode");
    transfer.Transfer(usePrototypeMesh, "usePrototypeMesh");
    // Has to follow the transfer of prototype, whose freshly read ID it looks up. A reference that
    // resolves to no object gives 0, so such a prototype falls back to not using a mesh.
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Before version 2 a prototype drew its mesh whenever it named one.
        if (transfer.IsVersion(1))
            usePrototypeMesh = InstanceIDToObject(prototype.instanceID) != nullptr ? 1 : 0;
    }
}

QUARN_INSTANTIATE_TRANSFERS(DetailPrototype);

template<class TransferFunction>
void TreeInstance::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(position, "position", kVectorMetaFlags);
    transfer.Transfer(widthScale, "widthScale");
    transfer.Transfer(heightScale, "heightScale");
    transfer.Transfer(rotation, "rotation");
    TransferTreeColor(transfer, color, "color");
    TransferTreeColor(transfer, lightmapColor, "lightmapColor");
    transfer.Transfer(index, "index");
}

QUARN_INSTANTIATE_TRANSFERS(TreeInstance);

template<class TransferFunction>
void TreePrototype::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(prefab, "prefab");
    transfer.Transfer(bendFactor, "bendFactor");
}

QUARN_INSTANTIATE_TRANSFERS(TreePrototype);

template<class TransferFunction>
void DetailDatabase::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TransferArrayAligned(transfer, m_Patches, "m_Patches");
    TransferArrayAligned(transfer, m_DetailPrototypes, "m_DetailPrototypes");
    transfer.Transfer(m_PatchCount, "m_PatchCount");
    transfer.Transfer(m_PatchSamples, "m_PatchSamples");
    TransferArrayAligned(transfer, m_RandomRotations, "m_RandomRotations");
    // The stored name has no m_ prefix, unlike its neighbours. Reads through a type tree match
    // fields by name, so changing it to fit the member would lose the tint of existing data.
    transfer.Transfer(m_WavingGrassTint, "WavingGrassTint", kColorMetaFlags);
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    // The instances and prototypes belong to the tree store and are reached through the pointer
    // given to the constructor, so that pointer must be set before any transfer.
    TransferArrayAligned(transfer, m_TreeStore->m_TreeInstances, "m_TreeInstances");
    TransferArrayAligned(transfer, m_TreeStore->m_TreePrototypes, "m_TreePrototypes");
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Only ever switches the flag on: data of version 2 leaves it as the store had it.
        if (transfer.IsVersionAtMost(1))
            m_TreeStore->m_IgnorePrefabScale = true;
    }
    TransferArrayAligned(transfer, m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData");
}

QUARN_INSTANTIATE_TRANSFERS(DetailDatabase);

// The parts are members that point back to this object, and the detail database also holds the
// address of the tree store beside it. All of these pointers stay valid just as long as this
// object does.
TerrainData::TerrainData(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
    , m_DetailDatabase(&m_TreeInstanceStore)
    , m_Heightmap(this)
{
    m_SplatDatabase.m_TerrainData = this;
    m_DetailDatabase.m_TerrainData = this;
    m_TreeInstanceStore.m_TerrainData = this;
}

TerrainData::~TerrainData() = default;

void TerrainData::InitializeClass()
{
    GetGlobalCallbacks().engineObjectsDestroyed.Register(DestroyAllTerrainData);
}

void TerrainData::CleanupClass()
{
    // Must name the same function that InitializeClass registered, or the callback would stay
    // behind.
    GetGlobalCallbacks().engineObjectsDestroyed.Unregister(DestroyAllTerrainData);
}

void DestroyAllTerrainData()
{
    dynamic_array<Object*> terrains(kMemTempAlloc);
    // The objects are gathered into a temporary list first, so the deletions below do not disturb
    // the search.
    FindObjectsOfType(&TerrainData::s_TypeRecord, terrains);
    for (Object* terrain : terrains)
        DeleteObjectQuietUnlocked(terrain);
}

void TerrainData::CleanupOnMainThread()
{
    // Users hear of the destruction first, while the base maps, the atlas and the prepared tree
    // materials still exist, and can let go of what they built on them.
    UpdateUsers(kTerrainBeingDestroyed);
    m_SplatDatabase.DestroyBasemaps();
    m_DetailDatabase.DestroyAtlas();
    m_TreeInstanceStore.DestroyPreparedMaterials();
}

void TerrainData::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    m_SplatDatabase.AwakeFromLoad();
    // The detail database has no main-thread awake: its load-thread awake marks the
    // prototypes dirty, and its first renderer finishes them (RefreshPrototypesIfDirty).
    m_TreeInstanceStore.PreparePrototypes();
    // Sent after the splat and tree parts are prepared, because a full refresh makes each Terrain
    // drop its renderer sets, and the sets made afterwards draw on those parts.
    UpdateUsers(kTerrainFullRefresh);
    m_Heightmap.RecreateHeightFieldAndNotify();
}

void TerrainData::AwakeOnLoadThread()
{
    m_SplatDatabase.AwakeOnLoadThread();
    m_DetailDatabase.AwakeOnLoadThread();
}

void TerrainData::CheckConsistency()
{
    m_Heightmap.RebuildPatchData();
    m_TreeInstanceStore.RemoveInvalidTrees();
    m_DetailDatabase.RemoveInvalidLayers();
}

// Keeps m_Users sorted and free of duplicates. With users 10 and 30, adding 20 finds the place of
// 30 and inserts before it, giving 10, 20, 30; adding 20 again changes nothing. Registrations are
// not counted, so one RemoveUser undoes any number of AddUser calls for the same object. A null
// user is entered as ID 0.
void TerrainData::AddUser(GameObject* user)
{
    const int32_t id = user != nullptr ? user->GetInstanceID() : 0;
    int32_t* place = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    if (place != m_Users.end() && *place == id)
        return;
    m_Users.insert(place, id);
}

void TerrainData::RemoveUser(GameObject* user)
{
    const int32_t id = user != nullptr ? user->GetInstanceID() : 0;
    int32_t* place = std::lower_bound(m_Users.begin(), m_Users.end(), id);
    // lower_bound returns the first ID not less than the one sought, so equality must be checked
    // before erasing; otherwise removing an unregistered user would erase its neighbour.
    if (place != m_Users.end() && *place == id)
        m_Users.erase(place);
}

bool TerrainData::HasUser(GameObject* user) const
{
    const int32_t id = user != nullptr ? user->GetInstanceID() : 0;
    // Valid only because AddUser inserts in ascending order.
    return std::binary_search(m_Users.begin(), m_Users.end(), id);
}

// Tells every live user game object of a change: its Terrain first (through
// tellTerrain), then every component through the OnTerrainChanged message with the
// flags. A handler may add or remove users, so a copy of the list is walked.
template<class TellTerrain>
void TerrainData::TellUsers(int32_t flags, TellTerrain tellTerrain)
{
    dynamic_array<int32_t> users(m_Users);
    for (int32_t id : users)
    {
        // Each ID is resolved when its turn comes, so an object destroyed by an earlier handler is
        // skipped. One that was merely removed as a user during the walk is still told.
        Object* object = InstanceIDToObject(id);
        if (object == nullptr || !object->IsDerivedFrom(&GameObject::s_TypeRecord))
            continue;
        GameObject* gameObject = static_cast<GameObject*>(object);
        // A user without a Terrain component skips this direct call but still receives the message
        // below.
        if (Terrain* terrain = gameObject->QueryComponent<Terrain>())
            tellTerrain(*terrain);
        MessageData data;
        data.SetInt(&MessageParameterTypes::Int, flags);
        gameObject->SendMessage(kOnTerrainChanged, data);
    }
}

void TerrainData::UpdateUsers(int32_t flags)
{
    TellUsers(flags, [flags](Terrain& terrain) { terrain.OnTerrainChanged(flags); });
}

// The message carries only the flag, not the index, so components that rely on it learn that trees
// changed but not which one.
void TerrainData::UpdateTreeInstanceUsers(int32_t index)
{
    // The Terrain's tree renderers update the one instance.
    TellUsers(kTerrainTreesChanged, [index](Terrain& terrain) { terrain.OnTreeInstanceChanged(index); });
}

// Notifies even when the value is unchanged. Terrains gather the height change and rebuild their
// patch nodes later, in ApplyPendingChanges.
void TerrainData::SetPatchBoundsMultiplier(const Vector3f& multiplier)
{
    m_PatchBoundsMultiplier = multiplier;
    UpdateUsers(kTerrainHeightmapChanged);
}

int32_t TerrainData::GetBoundaryValue(int32_t index)
{
    static const int32_t kBoundaries[8] = {34816, 8, 1000, 10000, 16, 2048, 16, 2048};
    // Indices outside 0 to 7 give 0 instead of reading past the table: index 2 gives 1000, while
    // -1 and 8 both give 0.
    return index >= 0 && index < 8 ? kBoundaries[index] : 0;
}

template<class TransferFunction>
void TerrainData::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", 1);
    // Also carries the trees: the tree store has no entry of its own here, because the detail
    // database writes and reads its instances and prototypes.
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", 1);
    transfer.Transfer(m_Heightmap, "m_Heightmap", 1);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TerrainData)

TerrainData* CreateTerrainData()
{
    TerrainData* data = static_cast<TerrainData*>(Object::Produce(&TerrainData::s_TypeRecord, &TerrainData::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    if (data == nullptr)
        return nullptr;
    data->Reset();
    // Set before Awake, which recreates the height field from the heightmap as it stands at that
    // moment. The new object has no users yet, so the notifications Awake sends reach nobody.
    data->GetHeightmap().SetResolution(0);
    data->Awake(kAwakeComponentCreation);
    return data;
}

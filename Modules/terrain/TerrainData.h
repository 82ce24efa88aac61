#pragma once

#include "Modules/terrain/Heightmap.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class GameObject;
class MessageDescriptor;

// What a TerrainData tells its users (the "OnTerrainChanged" argument).
enum TerrainChangedFlags : int32_t
{
    kTerrainHeightmapChanged = 1,
    kTerrainTreesChanged = 2,
    kTerrainHeightmapChangedDelayed = 4,
    kTerrainFullRefresh = 8,
    kTerrainDetailsChanged = 16,
    kTerrainBeingDestroyed = 256,
};

// Sent to every user GameObject with one TerrainChangedFlags argument.
extern MessageDescriptor kOnTerrainChanged;

inline constexpr char kTerrainTexture2DReference[] = "PPtr<Texture2D>";
inline constexpr char kTerrainGameObjectReference[] = "PPtr<GameObject>";
using TerrainTextureReference = ReferenceByID<kTerrainTexture2DReference>;
using TerrainGameObjectReference = ReferenceByID<kTerrainGameObjectReference>;

// One splat layer as stored: 60 bytes in the stream.
struct SplatPrototype
{
    static const char* GetTypeString() { return "SplatPrototype"; }
    TerrainTextureReference texture;
    TerrainTextureReference normalMap;
    Vector2f tileSize = Vector2f(15.0f, 15.0f);
    Vector2f tileOffset = Vector2f(0.0f, 0.0f);
    Vector4f specularMetallic = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    float smoothness = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class Texture2D;
class TerrainData;
struct ColorRGBA;

// The splat layers: their stored fields, the alphamap textures' weights (layer L in
// channel L mod 4 of texture L / 4) and the two base maps computed from them for
// distant patches, which it owns. Main thread, except where an operation says so.
struct SplatDatabase
{
    static const char* GetTypeString() { return "SplatDatabase"; }
    SplatDatabase() = default;
    ~SplatDatabase() { DestroyBasemaps(); }
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;

    // Entry index resolved as a Texture2D, loading a stored one not yet in memory (null
    // for a null or missing entry); the index must lie inside the entries. The
    // alphamap reads and writes, the resolution and layer setters and the main-thread
    // awake resolve their entries the same way.
    Texture2D* GetAlphamapTexture(int32_t index) const;
    // Every layer texture and alphamap in memory as a Texture2D (nothing is loaded).
    bool AreTexturesLoaded() const;
    // All weights as bytes, resolution^2 x layers, the layer fastest; layers no
    // alphamap covers read 0. A first alphamap of another width corrects the resolution.
    void GetAlphamapBytes(dynamic_array<uint8_t>& bytes, bool onLoadThread);
    // The colour and specular-metallic base maps from the layers and weights; threaded
    // (the loading thread) neither loads nor gives ids, and does nothing until every
    // texture is in memory.
    void RecalculateBasemap(bool threaded);
    void RecalculateBasemapIfDirty();
    // The owner's load-thread awake: the threaded base-map computation (textures without
    // instance ids, not uploaded).
    void AwakeOnLoadThread() { RecalculateBasemap(true); }
    // The owner's main-thread awake: alphamap textures for the entries that are null or
    // gone, then the load thread's base maps given ids and uploaded, or else computed.
    void AwakeFromLoad();
    // Recomputed first when the project's colour space changed; null until it has an id.
    Texture2D* GetBasemap();
    Texture2D* GetSpecularMetallicBasemap() const;
    void SetBasemapDirty(bool dirty) { m_BasemapDirty = dirty; }
    bool IsBasemapDirty() const { return m_BasemapDirty; }
    // What the terrain's materials read per layer; the base maps bake both, so a
    // change makes them dirty.
    void SetMaterialRequiresMetallic(bool value);
    void SetMaterialRequiresSmoothness(bool value);
    void DestroyBasemaps();

    int32_t GetLayerCount() const { return int32_t(m_Splats.size()); }
    // The weights of the rectangle (x along the first index, rows along y), the layer
    // fastest: width x height x layers floats. The rectangle is clipped to the
    // alphamaps; out holds room for the whole rectangle (entries outside stay as they are).
    void GetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, float* out) const;
    // Writes the weights (same layout) and marks the base maps dirty; channels past the
    // last layer are written 0.
    void SetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, const float* in);
    // Alphamap textures made for entries that are null or gone, as far as the entries
    // reach (layer 0's at full weight).
    void EnsureAlphamapTextures();
    // Every alphamap resized and reset to its initial weights, then the base maps.
    void SetAlphamapResolution(int32_t resolution);
    void SetBaseMapResolution(int32_t resolution);
    // The layers: alphamap textures made or destroyed to match ceil(layers / 4).
    void SetSplatPrototypes(const dynamic_array<SplatPrototype>& prototypes);
    // A new alphamap texture of the resolution, filled with the weights.
    Texture2D* CreateAlphamapTexture(const ColorRGBA& weights);

    Texture2D* m_Basemap = nullptr;
    Texture2D* m_SpecularMetallicBasemap = nullptr;
    // The owner: context of the messages, and its heightmap's size for the tiling.
    TerrainData* m_TerrainData = nullptr;
    bool m_BasemapDirty = true;
    dynamic_array<SplatPrototype> m_Splats{kMemTerrain};
    dynamic_array<TerrainTextureReference> m_AlphaTextures{kMemTerrain};
    int32_t m_AlphamapResolution = 512;
    int32_t m_BaseMapResolution = 512;
    int32_t m_ColorSpace = -1;
    bool m_MaterialRequiresMetallic = true;
    bool m_MaterialRequiresSmoothness = true;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct DetailPatch
{
    static const char* GetTypeString() { return "DetailPatch"; }
    AABB bounds;
    dynamic_array<uint8_t> layerIndices{kMemTerrain};
    dynamic_array<uint8_t> numberOfObjects{kMemTerrain};
    // A layer write changed one of its counts (not stored).
    bool m_Dirty = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One detail layer as stored: 92 bytes in the stream.
struct DetailPrototype
{
    static const char* GetTypeString() { return "DetailPrototype"; }
    TerrainGameObjectReference prototype;
    TerrainTextureReference prototypeTexture;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 10.0f;
    float bendFactor = 1.0f;
    ColorRGBA healthyColor = ColorRGBA(67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f);
    ColorRGBA dryColor = ColorRGBA(205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f);
    float lightmapFactor = 1.0f;
    int32_t renderMode = 2;
    int32_t usePrototypeMesh = 0;

    // The template one instance copies (not stored): a quad for billboards, the
    // prototype object's mesh otherwise; empty when the prototype gives none. The UVs
    // lie in the detail atlas once the prototypes are refreshed.
    dynamic_array<Vector3f> vertices{kMemTerrain};
    dynamic_array<Vector3f> normals{kMemTerrain};
    dynamic_array<ColorRGBA32> colors{kMemTerrain};
    dynamic_array<Vector2f> uvs{kMemTerrain};
    dynamic_array<uint16_t> triangles{kMemTerrain};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The render modes of detail prototypes.
enum DetailRenderMode : int32_t
{
    kDetailBillboard = 0,
    kDetailVertexLit = 1,
    kDetailGrass = 2,
    kDetailRenderModeCount = 3,
};

// The details' xorshift128 generator, reseeded per density cell.
struct DetailRandom
{
    void Seed(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // In [0, 1): the low 23 bits times the float of bits 0x34000001.
    float NextFloat() { return float(Next() & 0x7FFFFFu) * 1.1920930e-7f; }

    // The words of seed 0.
    uint32_t x = 0, y = 1, z = 1812433254u, w = 1900727103u;
};

// The ordered-dither value (1 ... 64) of a density cell.
int32_t DetailDitherValue(int32_t cx, int32_t cy);

// One tree as stored: 36 bytes in the stream. The position is terrain-relative, each
// component 0 ... 1.
struct TreeInstance
{
    static const char* GetTypeString() { return "TreeInstance"; }
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    float widthScale = 0.0f;
    float heightScale = 0.0f;
    float rotation = 0.0f;
    ColorRGBA32 color;
    ColorRGBA32 lightmapColor;
    int32_t index = 0;
    // Not stored.
    uint32_t temporaryDistance = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One tree kind as stored: 16 bytes in the stream.
struct TreePrototype
{
    static const char* GetTypeString() { return "TreePrototype"; }
    TerrainGameObjectReference prefab;
    float bendFactor = 1.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class Material;
class GameObject;

// What the tree renderers draw for one prototype, rebuilt from its prefab: one mesh
// (kind 1) or an LODGroup hierarchy (kind 2); kind 0 is not drawn. It owns the
// material copies of its arrays.
struct PreparedTreePrototype
{
    PreparedTreePrototype() = default;
    ~PreparedTreePrototype() { DestroyMaterials(); }
    PreparedTreePrototype(PreparedTreePrototype&& other) noexcept;
    PreparedTreePrototype& operator=(PreparedTreePrototype&&) = delete;
    PreparedTreePrototype(const PreparedTreePrototype&) = delete;
    PreparedTreePrototype& operator=(const PreparedTreePrototype&) = delete;

    // Billboard copies first, then the draw copies; the arrays keep their entries.
    void DestroyMaterials();
    // The instance's matrix at its world position: LODGroup trees (kind 2) turned about
    // the up axis by the instance's rotation, every kind scaled by the prefab scale times
    // (width, height, width) scale. The second form never turns (billboards).
    Matrix4x4f ComputeInstanceMatrix(const Vector3f& position, const TreeInstance& instance) const;
    Matrix4x4f ComputeInstanceMatrixNoRotation(const Vector3f& position, const TreeInstance& instance) const;

    int32_t m_Prefab = 0;
    int32_t m_Kind = 0;
    int32_t m_LODGroup = 0;
    int32_t m_BillboardRenderer = 0;
    int32_t m_Mesh = 0;
    AABB m_Bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    Vector3f m_PrefabScale = Vector3f(1.0f, 1.0f, 1.0f);
    dynamic_array<float> m_HalfOverCutoff{kMemDynamicArray};
    dynamic_array<Material*> m_Materials{kMemDynamicArray};
    dynamic_array<ColorRGBA> m_Colors{kMemDynamicArray};
    dynamic_array<Material*> m_BillboardMaterials{kMemDynamicArray};
    float m_BillboardHeight = 1.0f;
    float m_BillboardTop = 1.0f;
    float m_BillboardWidth = 1.0f;
    float m_BillboardAspect = 1.0f;
    float m_BendFactor = 0.0f;
};

// Fills the record from the prefab's root (mesh tree or LODGroup tree); every refusal
// is a warning with the prefab as context and leaves kind 0.
void PrepareTreePrototype(PreparedTreePrototype& record, GameObject& prefab, bool ignorePrefabScale, float bendFactor);

// The tree lists, stored inside the detail database's record. Every change of the
// instances is told to the owner's users. Main thread.
struct TreeInstanceStore
{
    // A copy of the prototypes; instances naming none are dropped.
    void SetTreePrototypes(const dynamic_array<TreePrototype>& prototypes);
    // Clamps every position into [0, 1] (NaN to 0) and drops the instances whose
    // prototype index names no prototype, each such index logged once, ascending.
    void RemoveInvalidTrees();
    // Appends the instance seated on the heightmap; false (and an error) for an index
    // naming no prototype.
    bool AddTree(const TreeInstance& instance);
    // Drops the instances of the prototype (-1: any) within the radius of the x-z
    // position; the number dropped.
    int32_t RemoveTrees(const Vector2f& position, int32_t prototypeIndex, float radius);
    // Overwrites one record; the caller keeps the index in range and the record's
    // prototype and position.
    void SetTreeInstance(int32_t index, const TreeInstance& instance);
    // After the caller replaced the instance array as a whole.
    void OnTreeInstancesReplaced();
    // Every instance re-seated on the heightmap's heights.
    void RecalculateTreePositions();
    // True while prefab scale is ignored and one resolving prefab is scaled.
    bool NeedUpgradeScaledTreePrototypes() const;
    void UpgradeScaledTreePrototype() { m_IgnorePrefabScale = false; }
    // Not available in the player: logs an error, changes nothing.
    void RemoveTreePrototype(int32_t index);
    // One prepared record per prototype, rebuilt as a whole; the users are told
    // FullRefresh.
    void PreparePrototypes();
    // The material copies of every prepared record.
    void DestroyPreparedMaterials();
    const std::vector<PreparedTreePrototype>& GetPreparedPrototypes() const { return m_Prepared; }

    // The owner: context of the messages, its heightmap and its users.
    TerrainData* m_TerrainData = nullptr;
    // Counted under the global operator new, like the prepared records.
    dynamic_array<TreeInstance> m_TreeInstances{kMemNewDelete};
    dynamic_array<TreePrototype> m_TreePrototypes{kMemNewDelete};
    // Set by data whose detail database predates version 2: prepared prototypes
    // ignore their prefabs' scale.
    bool m_IgnorePrefabScale = false;
    std::vector<PreparedTreePrototype> m_Prepared;
};

class Mesh;
class Texture2D;

// The detail layers' stored fields, their prototypes' templates and atlas, and the
// patch meshes made from them; it stores the trees too. Main thread.
struct DetailDatabase
{
    static const char* GetTypeString() { return "DetailDatabase"; }
    explicit DetailDatabase(TreeInstanceStore* trees) : m_TreeStore(trees) {}
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;

    // Stores both values and makes patchCount^2 empty patches (none when either is
    // below 1 or the count passes 4096 a side); nothing is told.
    void SetDetailResolution(int32_t patchCount, int32_t patchSamples);
    // The distinct layers in the patches the rectangle (in detail cells) overlaps,
    // written ascending into outLayers when it is given (room for every prototype).
    int32_t GetSupportedLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t* outLayers) const;
    // The layer's counts of the rectangle into out (width ints a row); cells of
    // patches without the layer are not written.
    void GetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, int32_t* out) const;
    // Writes the counts (clamped to 0 ... 255), drops entries that end all zero, and
    // tells the users DetailsChanged.
    void SetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, const int32_t* values);
    void ResetDirtyDetails();
    bool IsPatchEmpty(int32_t x, int32_t y) const;
    bool IsPatchDirty(int32_t x, int32_t y) const;
    // After loading: no patches for a count or sample value below 1 or a patch list
    // of another size than count^2, patches whose counts disagree with their layers
    // emptied, and entries naming no prototype removed ("Detail removed: invalid
    // detail layer %d" once per layer).
    void RemoveInvalidLayers();
    bool HasResolution() const { return m_PatchCount >= 1 && m_PatchSamples >= 1 && !m_Patches.empty(); }

    // A copy of the prototypes, refreshed, then the users told FullRefresh.
    void SetDetailPrototypes(const dynamic_array<DetailPrototype>& prototypes);
    // Every prototype's template rebuilt, the atlas packed from their textures (made on
    // first use: 2 x 2, format 5 with mips, clamped, hide flags 61) and the template
    // UVs moved into it.
    void RefreshPrototypes();
    void RefreshPrototypesIfDirty()
    {
        if (m_IsPrototypesDirty)
            RefreshPrototypes();
    }
    // Not available in the player: logs an error, changes nothing.
    void RemoveDetailPrototype(int32_t index);
    // The load-thread awake: the prototypes marked for refreshing, and the atlas packed
    // ahead from the stored texture list when every texture in it is in memory.
    void AwakeOnLoadThread();
    // The atlas of the stored texture list, without an instance id and not uploaded
    // (lookups under the instance-id lock, nothing loaded); none when a texture is
    // missing. The first refresh finishes it.
    void CreateAtlasFromPreloadData();
    void DestroyAtlas();
    Texture2D* GetAtlasTexture() const { return m_AtlasTexture; }

    // The templates of every prototype, and each one's texture (or null) into
    // outTextures (one entry per prototype). Refusals empty the template silently.
    void SetupPrototypes(Texture2D** outTextures);
    // The vertex and index totals BuildPatchMesh makes for the patch and render mode:
    // each layer's instances after dithering, cut (with a warning) where the patch
    // would pass 65,000 vertices. layerInstances (one per entry of the patch) gets each
    // layer's instances.
    void CountPatchVertices(const DetailPatch& patch, int32_t renderMode, int32_t& vertexCount, int32_t& indexCount, float density,
        int32_t* layerInstances = nullptr, bool report = true) const;
    // The patch's mesh of the render mode (hide flags 61, owned by the caller), or null
    // when it has nothing of that mode.
    Mesh* BuildPatchMesh(int32_t x, int32_t y, const Vector3f& terrainSize, int32_t renderMode, float density);
    // Fills the mesh with exactly the counted totals.
    void GeneratePatchMesh(Mesh& mesh, int32_t x, int32_t y, const Vector3f& terrainSize, int32_t renderMode, float density,
        int32_t vertexCount, int32_t indexCount);

    TerrainData* m_TerrainData = nullptr;
    bool m_IsPrototypesDirty = true;
    Texture2D* m_AtlasTexture = nullptr;
    // The rectangles (x, y, width, height) the loading thread packed the stored
    // textures into, until the first refresh moves the template UVs into them.
    dynamic_array<float> m_PreloadAtlasRects{kMemGfxThread};
    DetailRandom m_Random;

    dynamic_array<DetailPatch> m_Patches{kMemTerrain};
    dynamic_array<DetailPrototype> m_DetailPrototypes{kMemTerrain};
    int32_t m_PatchCount = 0;
    int32_t m_PatchSamples = 8;
    dynamic_array<Vector3f> m_RandomRotations{kMemTerrain};
    ColorRGBA m_WavingGrassTint = ColorRGBA(0.7f, 0.6f, 0.5f, 0.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    dynamic_array<TerrainTextureReference> m_PreloadTextureAtlasData{kMemTerrain};
    TreeInstanceStore* m_TreeStore;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The terrain asset: its heightmap, splat, detail and tree layers, and the sorted set
// of GameObjects that use it, told of every change. Main thread.
class TerrainData final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 156;

    TerrainData(MemoryLabel label, CreationMode mode);
    ~TerrainData() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // Tells the users BeingDestroyed.
    void CleanupOnMainThread() override;
    // The splat database's awake (alphamaps made for missing entries, the base maps),
    // the tree prototypes prepared, then the users told FullRefresh.
    void Awake(int32_t mode) override;
    // The splat database's load-thread preparation.
    void AwakeOnLoadThread() override;
    // Makes the heightmap's arrays agree with its level count.
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    Heightmap& GetHeightmap() { return m_Heightmap; }
    const Heightmap& GetHeightmap() const { return m_Heightmap; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    TreeInstanceStore& GetTreeInstanceStore() { return m_TreeInstanceStore; }

    // Users by instance id, ascending, without duplicates.
    void AddUser(GameObject* user);
    void RemoveUser(GameObject* user);
    bool HasUser(GameObject* user) const;
    const dynamic_array<int32_t>& GetUsers() const { return m_Users; }
    // Sends "OnTerrainChanged" with the flags to every user that still exists, in
    // ascending id order.
    void UpdateUsers(int32_t flags);
    // One tree instance was overwritten: every user's Terrain updates that instance in
    // its tree renderers (nothing is rebuilt), then the user receives "OnTerrainChanged"
    // with TreesChanged.
    void UpdateTreeInstanceUsers(int32_t index);

    const Vector3f& GetPatchBoundsMultiplier() const { return m_PatchBoundsMultiplier; }
    void SetPatchBoundsMultiplier(const Vector3f& multiplier);

    // The fixed boundary table of the scripts; 0 outside 0 ... 7.
    static int32_t GetBoundaryValue(int32_t index);

    // Class hooks: DestroyAllTerrainData joins the callbacks the engine's final object
    // clean-up runs after its first sweep, and leaves them again.
    static void InitializeClass();
    static void CleanupClass();

private:
    template<class TellTerrain>
    void TellUsers(int32_t flags, TellTerrain tellTerrain);

    SplatDatabase m_SplatDatabase;
    TreeInstanceStore m_TreeInstanceStore;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    dynamic_array<int32_t> m_Users{kMemTerrain};
    Vector3f m_PatchBoundsMultiplier = Vector3f(1.0f, 1.0f, 1.0f);
};

// A new TerrainData as scripts make one: a 33 x 33 map of zeros, awake.
TerrainData* CreateTerrainData();

// Deletes every TerrainData still alive, quietly (no messages, no notifications). Run by
// the engine's final object clean-up, which holds the instance-id table's lock.
void DestroyAllTerrainData();

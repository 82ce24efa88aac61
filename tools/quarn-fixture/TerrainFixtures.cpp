/*
 * Builds a small terrain with layer textures, a blend map, grass and optional trees, and stores it
 * through the caller's SerializedFileWriter under fixed local ids. AddTerrainSampleAssets drives
 * this: it fills the terrain data, writes the textures, lets AddSampleTrees write the prefabs, and
 * writes the terrain data last, when the ids of all it names are known. Objects refer to each
 * other by instance id, and LocalFileIdentifiers tables in scope during the writes pair those with
 * local ids. The objects created go to the caller through made, whose order matters for deletion.
 * The ground and wind functions return separate objects that are not written here.
 */
#include "tools/quarn-fixture/TerrainFixtures.h"

#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/PrimitiveMeshes.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
// 65 samples bound 64 intervals, which is why sample positions are divided by kHillResolution - 1:
// sample 0 lies at 0 and sample 64 exactly at 1.
constexpr int32_t kHillResolution = 65;
constexpr int32_t kAlphamapResolution = 64;

// The hill's normalized height at (u, v): a round top near the far side.
float HillHeight(float u, float v)
{
    // A Gaussian that is 1 at (0.5, 0.72) and falls off evenly around it without reaching 0. At a
    // distance of 0.15 it gives exp(-0.0225 / 0.045), about 0.61.
    const float du = u - 0.5f, dv = v - 0.72f;
    return std::exp(-(du * du + dv * dv) / 0.045f);
}

template<class T>
T* Produce()
{
    // Reset runs before the object is handed out, so that it cannot undo what a caller sets.
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// A 32 x 32 layer texture: the colour with a faint grain of 8 x 8 texel cells, so that
// the tiling shows.
Texture2D* MakeLayerTexture(const char* name, const uint8_t rgb[3])
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    texture->SetName(name);
    if (!texture->InitTexture(32, 32, 4, kTexInitMipChain))
    {
        // The texture is not yet in any list of the caller's, so it has to be deleted here; a null
        // result leaves nothing to free.
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            // Cells whose column and row numbers add up to an odd number are 28 darker: (86, 150,
            // 62) becomes (58, 122, 34). The sum is done in int32_t and clamped, so that a channel
            // below 28 would stop at 0 and not wrap round to a bright value.
            const int32_t shade = ((x / 8) + (y / 8)) % 2 == 0 ? 0 : -28;
            for (int32_t c = 0; c < 3; ++c)
                texel[c] = uint8_t(std::clamp(int32_t(rgb[c]) + shade, 0, 255));
            texel[3] = 255;
        }
    // The smaller levels are derived from level 0, so this has to follow the last texel written.
    texture->RebuildMipMap();
    return texture;
}

// Light green blades on a clear background, thinning towards their tips.
Texture2D* MakeGrassBlades()
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    texture->SetName("Grass Blades");
    if (!texture->InitTexture(32, 32, 4, kTexInitMipChain))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
        {
            // Four blades, 4 texels wide at the ground (row 0), leaning as they rise.
            const float lean = float(y) * 0.12f;
            // Half the blade's width, from 2 texels at the ground to almost nothing at the top. At
            // row 16 it is 1 and the lean is 1.92, so blade 0 is centred on 5.92 and covers texels
            // 5 and 6, while blade 1 leans the other way to 10.08 and covers 10 and 11.
            const float half = 2.0f * (1.0f - float(y) / 32.0f);
            bool blade = false;
            for (int32_t b = 0; b < 4; ++b)
                blade = blade || std::fabs(float(x) - (4.0f + 8.0f * float(b) + (b % 2 == 0 ? lean : -lean))) < half;
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            // The green is written to clear texels too, so that filtering and the smaller levels
            // blend blade edges with green and not with another colour. The largest values, 182
            // and 221 at row 31, fit a byte.
            texel[0] = uint8_t(120 + y * 2);
            texel[1] = uint8_t(190 + y);
            texel[2] = 70;
            texel[3] = blade ? 255 : 0;
        }
    texture->RebuildMipMap();
    return texture;
}

// The grass layer: tufts 0.5 to 0.8 wide and 0.4 to 0.7 high, four a cell over the
// cells of the camera's near ground (the hill's local x 12 ... 28, z 8 ... 20).
void AddSampleGrass(TerrainData& hill, const Texture2D& blades)
{
    DetailDatabase& details = hill.GetDetailDatabase();
    DetailPrototype grass;
    grass.prototypeTexture.instanceID = blades.GetInstanceID();
    grass.renderMode = kDetailGrass;
    grass.minWidth = 0.5f;
    grass.maxWidth = 0.8f;
    grass.minHeight = 0.4f;
    grass.maxHeight = 0.7f;
    grass.noiseSpread = 0.3f;
    // The prototype goes in first, as the layer number 0 given to SetDetailLayer below is its
    // index in this list.
    details.m_DetailPrototypes.push_back(grass);
    // 8 x 8 patches of 8 x 8 cells: 64 cells of 0.625 units a side.
    details.SetDetailResolution(8, 8);
    // In cells of 0.625 units, x runs from 19 * 0.625 = 11.875 to 45 * 0.625 = 28.125 and z from
    // 8.125 to 20. A change of the terrain's size or of the detail resolution moves this patch.
    const int32_t x0 = 19, z0 = 13, width = 26, height = 19;
    // One count for each cell of the rectangle, 26 * 19 = 494 of them; the size has to match the
    // width and height passed on.
    std::vector<int32_t> counts(size_t(width) * size_t(height), 4);
    // SetDetailLayer tells the users; the stored data has none yet.
    details.SetDetailLayer(x0, z0, width, height, 0, counts.data());
}

// Red weighs the green layer, green the grey one: grey where the hill is steep or high.
Texture2D* MakeAlphamap(bool flat)
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    texture->SetName("SplatAlpha 0");
    if (!texture->InitTexture(kAlphamapResolution, kAlphamapResolution, 4, kTexInitNone))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int32_t y = 0; y < kAlphamapResolution; ++y)
        for (int32_t x = 0; x < kAlphamapResolution; ++x)
        {
            // Sampled at texel centres, so u and v run from 0.5 / 64 to 63.5 / 64 and never touch
            // the edges. In the flat case the band covers rows 27 to 36.
            const float u = (float(x) + 0.5f) / kAlphamapResolution, v = (float(y) + 0.5f) / kAlphamapResolution;
            // Flat: a grey band across the middle instead.
            const float h = flat ? (std::fabs(v - 0.5f) < 0.08f ? 1.0f : 0.0f) : HillHeight(u, v);
            // Height alone decides the blend: all green up to 0.3, all grey from 0.6, and half of
            // each at 0.45. The flat case's 0 and 1 come out unchanged.
            const float grey = std::clamp((h - 0.3f) / 0.3f, 0.0f, 1.0f);
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            texel[0] = uint8_t((1.0f - grey) * 255.0f + 0.5f);
            // Taken from the rounded red and not rounded by itself, so that the two weights add up
            // to exactly 255: a grey of 0.5 gives 128 and 127.
            texel[1] = uint8_t(255 - texel[0]);
            texel[2] = 0;
            texel[3] = 0;
        }
    return texture;
}

// The trees' local ids in the shared assets.
constexpr int64_t kBarkMaterialLocalID = 11031;
constexpr int64_t kLeavesMaterialLocalID = 11032;
constexpr int64_t kPineMeshLocalID = 11033;
// The tree parts are numbered upwards from here in the order they are made. The nineteen parts
// take 11034 to 11052, so no other object of the file may use an id in that range.
constexpr int64_t kFirstTreeObjectLocalID = 11034;
// Rows of the built-in resources' primitive meshes the oak is made of.
constexpr int64_t kBuiltinCylinderLocalID = 10206;
constexpr int64_t kBuiltinSphereLocalID = 10207;
constexpr int64_t kBuiltinCapsuleLocalID = 10208;

// Appends the primitive's vertices under the matrix to the lists and its triangles as
// one more submesh.
bool AppendPrimitive(const char* name, const Matrix4x4f& matrix, std::vector<Vector3f>& positions, std::vector<Vector3f>& normals,
    std::vector<Vector2f>& uvs, std::vector<std::vector<uint32_t>>& submeshes)
{
    Mesh* part = MakeBuiltinPrimitiveMesh(name);
    if (part == nullptr)
        return false;
    const uint32_t count = part->GetVertexCount();
    // The part's indices count from its own first vertex, so they are shifted by the number of
    // vertices already in the lists. This must be read before the loop below appends to positions.
    const uint32_t base = uint32_t(positions.size());
    std::vector<Vector3f> p(count), n(count);
    std::vector<Vector2f> t(count);
    part->GetVertices(p.data());
    part->GetNormals(n.data());
    // The coordinates are read as pairs of floats straight into the vector, which needs a part
    // with at least one vertex.
    part->GetUVs(0, &t[0].x, 2);
    for (uint32_t i = 0; i < count; ++i)
    {
        positions.push_back(matrix.MultiplyPoint3(p[i]));
        normals.push_back(Normalize(matrix.MultiplyVector3(n[i])));
        uvs.push_back(t[i]);
    }
    dynamic_array<uint32_t> triangles;
    part->GetTriangles(triangles, 0, true);
    // Each call adds one submesh at the end, so the order of calls fixes the submesh numbers and
    // with them the material slots.
    std::vector<uint32_t>& list = submeshes.emplace_back();
    for (uint32_t index : triangles)
        list.push_back(base + index);
    DeleteObject(part);
    return true;
}

Matrix4x4f PlacedScaled(const Vector3f& position, const Vector3f& scale)
{
    Matrix4x4f matrix;
    matrix.SetTRS(position, Quaternionf::identity, scale);
    return matrix;
}

// "Pine": a thin cylinder trunk (submesh 0) under a tall capsule crown (submesh 1).
Mesh* MakePineMesh()
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<std::vector<uint32_t>> submeshes;
    // The trunk has to come first: the Pine's renderer lists its bark material before the leaves
    // one, to match submeshes 0 and 1.
    if (!AppendPrimitive("Cylinder", PlacedScaled(Vector3f(0.0f, 0.6f, 0.0f), Vector3f(0.25f, 0.6f, 0.25f)), positions, normals, uvs, submeshes) ||
        !AppendPrimitive("Capsule", PlacedScaled(Vector3f(0.0f, 2.2f, 0.0f), Vector3f(1.1f, 1.0f, 1.1f)), positions, normals, uvs, submeshes))
        return nullptr;
    Mesh* mesh = Produce<Mesh>();
    mesh->SetName("Pine");
    const uint32_t count = uint32_t(positions.size());
    mesh->SetVertices(positions.data(), count);
    mesh->SetNormals(normals.data(), count);
    mesh->SetUV2D(0, uvs.data(), count);
    // The vertices are in place before the triangles that index them, and the submesh count before
    // the submeshes are filled by number. The bounds come last, from the finished mesh.
    mesh->SetSubMeshCount(uint32_t(submeshes.size()), false);
    for (size_t i = 0; i < submeshes.size(); ++i)
        mesh->SetTriangles(submeshes[i].data(), uint32_t(submeshes[i].size()), int(i), kPrimitiveTriangles, 0, 0);
    mesh->RecalculateBounds();
    return mesh;
}

// A GameObject with its Transform at the local pose, under parent when given.
struct TreePart
{
    // Neither pointer owns its object; the list passed as made to MakeTreePart keeps track of
    // both.
    GameObject* object;
    Transform* transform;
};

TreePart MakeTreePart(const char* name, Transform* parent, const Vector3f& position, const Vector3f& scale, std::vector<Object*>& made)
{
    GameObject* object = Produce<GameObject>();
    object->SetName(name);
    object->SetSelfActiveInternal(true);
    Transform* transform = Produce<Transform>();
    transform->SetSerializedPose(position, Quaternionf::identity, scale);
    object->AppendComponentEntry(transform);
    if (parent != nullptr)
    {
        // The link is entered on both sides by hand, the child's parent and the parent's list of
        // children, so taking the hierarchy apart later has to undo both.
        transform->SetParentInternal(parent);
        parent->GetChildrenInternal().push_back(transform);
    }
    // The position in this list becomes the object's local id in AddSampleTrees, so changing the
    // order of these calls renumbers the stored objects.
    made.push_back(object);
    made.push_back(transform);
    return {object, transform};
}

// A MeshFilter on the mesh and a MeshRenderer with the materials, on the part.
MeshRenderer* AddMeshParts(TreePart& part, int32_t mesh, const std::vector<int32_t>& materials, std::vector<Object*>& made)
{
    // The mesh and materials are plain instance ids and are not looked up here, so a caller can
    // pass a number that stands for an object stored elsewhere.
    MeshFilter* filter = Produce<MeshFilter>();
    filter->SetSharedMesh(mesh);
    part.object->AppendComponentEntry(filter);
    MeshRenderer* renderer = Produce<MeshRenderer>();
    renderer->SetMaterialCount(int32_t(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i)
        renderer->SetMaterialPPtrAt(materials[i], int32_t(i));
    part.object->AppendComponentEntry(renderer);
    made.push_back(filter);
    made.push_back(renderer);
    return renderer;
}

// The 24 trees on a loose grid across the near half of the hill, alternating
// prototypes, seated on the hill's heights.
void PlaceSampleTrees(TreeInstanceStore& store, bool flat)
{
    for (int32_t k = 0; k < kTerrainSampleTreeCount; ++k)
    {
        // Six trees to a row, each odd row shifted by half a column. Tree 7 is in column 1 of row
        // 1: u = 0.24 + 0.1 + 0.05 = 0.39, v = 0.44, width scale 1.05, height scale 0.96.
        const int32_t column = k % 6, row = k / 6;
        TreeInstance instance;
        const float u = 0.24f + 0.1f * float(column) + (row % 2 == 0 ? 0.0f : 0.05f);
        const float v = 0.3f + 0.14f * float(row);
        // All three coordinates are fractions of the terrain's size, so the normalized hill height
        // can be used as it is, without the 6 units of the heightmap.
        instance.position = Vector3f(u, flat ? 0.0f : HillHeight(u, v), v);
        instance.widthScale = 0.9f + 0.05f * float(k % 4);
        instance.heightScale = 0.9f + 0.06f * float(k % 3);
        instance.rotation = 0.5f * float(k);
        instance.color = ColorRGBA32(255, 255, 255, 255);
        instance.lightmapColor = ColorRGBA32(255, 255, 255, 255);
        // Index 0 is the pine and 1 the oak, in the order AddSampleTrees adds the prototypes.
        // Without the row, six trees to a row would give each column a single kind; with it tree 0
        // is a pine and tree 6 behind it an oak.
        instance.index = (k + row) % 2;
        store.m_TreeInstances.push_back(instance);
    }
}

// The tree shader, materials, the pine's mesh and both prefabs, written into the file;
// their prototypes and instances go into the data.
// ids receives the local ids of everything written, the prefabs the data names among them.
bool AddSampleTrees(SerializedFileWriter& writer, TerrainData& hill, bool flat, std::vector<Object*>& made, std::map<int32_t, int64_t>& ids)
{
    Mesh* pine = MakePineMesh();
    if (pine == nullptr)
        return false;
    // Handed over at once, so that the caller frees the mesh whatever follows.
    made.push_back(pine);
    ids.insert({pine->GetInstanceID(), kPineMeshLocalID});
    // The shader and materials are stored first; the renderers name the materials by
    // these stand-ins.
    constexpr int32_t kBarkReference = 0x7FFF1103;
    constexpr int32_t kLeavesReference = 0x7FFF1104;
    constexpr int32_t kCylinderReference = 0x7FFF1105;
    constexpr int32_t kSphereReference = 0x7FFF1106;
    constexpr int32_t kCapsuleReference = 0x7FFF1107;
    {
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::TreeLit,
            FixtureMaterialValues{"Bark", kTerrainTreeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.72f, 0.48f, 1.0f}}}, {{"_MainTex", kTerrainGreyLocalID}}},
            kBarkMaterialLocalID);
        // The call above has already stored the tree shader, and this material names it by the
        // same local id, so only a material is added.
        AddFixtureMaterial(writer,
            FixtureMaterialValues{"Leaves", kTerrainTreeShaderLocalID, "", {}, {{"_Color", {0.35f, 0.75f, 0.4f, 1.0f}}}, {{"_MainTex", kTerrainGreenLocalID}}},
            kLeavesMaterialLocalID);
    }
    int64_t localID = kFirstTreeObjectLocalID;
    // Kept apart from made until the end, because the order here gives the local ids while made
    // needs another order.
    std::vector<Object*> parts;
    // The mesh tree.
    TreePart pineRoot = MakeTreePart("Pine", nullptr, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), parts);
    AddMeshParts(pineRoot, pine->GetInstanceID(), {kBarkReference, kLeavesReference}, parts);
    // The LODGroup tree.
    TreePart oakRoot = MakeTreePart("Oak", nullptr, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), parts);
    LODGroup* group = Produce<LODGroup>();
    oakRoot.object->AppendComponentEntry(group);
    // Seventh in the list, so its local id is 11040. Leaving it out of parts would lose its id,
    // its record and its deletion.
    parts.push_back(group);
    TreePart trunk = MakeTreePart("Trunk", oakRoot.transform, Vector3f(0.0f, 0.8f, 0.0f), Vector3f(0.3f, 0.8f, 0.3f), parts);
    MeshRenderer* trunkRenderer = AddMeshParts(trunk, kCylinderReference, {kBarkReference}, parts);
    TreePart crown = MakeTreePart("Crown", oakRoot.transform, Vector3f(0.0f, 2.3f, 0.0f), Vector3f(2.0f, 1.7f, 2.0f), parts);
    MeshRenderer* crownRenderer = AddMeshParts(crown, kSphereReference, {kLeavesReference}, parts);
    TreePart low = MakeTreePart("Low Crown", oakRoot.transform, Vector3f(0.0f, 1.7f, 0.0f), Vector3f(1.6f, 1.3f, 1.6f), parts);
    MeshRenderer* lowRenderer = AddMeshParts(low, kCapsuleReference, {kLeavesReference}, parts);
    LOD levels[2];
    // The levels go from near to far with falling heights: the trunk and crown are used down to
    // 0.08 of the screen's height, then the low crown alone down to 0.01.
    levels[0].screenRelativeHeight = 0.08f;
    levels[0].renderers.resize_initialized(2);
    levels[0].renderers[0].instanceID = trunkRenderer->GetInstanceID();
    levels[0].renderers[1].instanceID = crownRenderer->GetInstanceID();
    levels[1].screenRelativeHeight = 0.01f;
    levels[1].renderers.resize_initialized(1);
    levels[1].renderers[0].instanceID = lowRenderer->GetInstanceID();
    group->SetSize(3.2f);
    group->SetLocalReferencePoint(Vector3f(0.0f, 1.6f, 0.0f));
    group->SetLODs(levels, 2);
    // The ids are given out before anything is written, since parts refer to each other in both
    // directions, such as a parent and its child. The writing loop below has to walk the same list
    // from the same start, or the references would name the wrong records.
    for (Object* object : parts)
        ids.insert({object->GetInstanceID(), localID++});

    // The terrain names the prefabs by their GameObjects' instance ids; the caller can store it
    // only because ids already holds them.
    TreeInstanceStore& store = hill.GetTreeInstanceStore();
    for (GameObject* prefab : {pineRoot.object, oakRoot.object})
    {
        TreePrototype prototype;
        prototype.prefab.instanceID = prefab->GetInstanceID();
        store.m_TreePrototypes.push_back(prototype);
    }
    PlaceSampleTrees(store, flat);

    // The oak's meshes are the built-in resources' (the file's first external).
    writer.AddExternal("library/quarn default resources");
    LocalFileIdentifiers shared({{kBarkReference, kBarkMaterialLocalID}, {kLeavesReference, kLeavesMaterialLocalID}});
    // The closing 1 is the file id of the external added just above. It is right only while that
    // is the writer's first external, so a caller must not add one before.
    LocalFileIdentifiers builtin({{kCylinderReference, kBuiltinCylinderLocalID}, {kSphereReference, kBuiltinSphereLocalID},
                                     {kCapsuleReference, kBuiltinCapsuleLocalID}},
        1);
    LocalFileIdentifiers local(ids);
    writer.AddObject(kPineMeshLocalID, *pine);
    // Starts over at the first id, to repeat the numbering entered in ids.
    localID = kFirstTreeObjectLocalID;
    for (Object* object : parts)
        writer.AddObject(localID++, *object);
    // Never woken: the hierarchy unlinked, and the components deleted before their
    // GameObjects.
    for (TreePart* part : {&trunk, &crown, &low})
        part->transform->SetParentInternal(nullptr);
    // The other side of the links cut above, so that the oak's root keeps no pointers to the
    // transforms of its parts.
    oakRoot.transform->GetChildrenInternal().clear();
    // Two passes put the components ahead of the GameObjects, which gives the right deletion order
    // when made is gone through from front to back. The one failure exit lies before the first
    // part is made, so no part can miss being handed over.
    for (Object* object : parts)
        if (dynamic_cast<GameObject*>(object) == nullptr)
            made.push_back(object);
    for (Object* object : parts)
        if (dynamic_cast<GameObject*>(object) != nullptr)
            made.push_back(object);
    return true;
}
} // namespace

bool AddTerrainSampleAssets(SerializedFileWriter& writer, bool flat, bool trees, std::vector<Object*>& made)
{
    const uint8_t green[3] = {86, 150, 62};
    const uint8_t grey[3] = {142, 138, 130};
    Texture2D* greenTexture = MakeLayerTexture("Grass", green);
    Texture2D* greyTexture = MakeLayerTexture("Rock", grey);
    Texture2D* alphamap = MakeAlphamap(flat);
    Texture2D* blades = MakeGrassBlades();
    TerrainData* hill = CreateTerrainData();
    // Whatever was made is handed over before the check for failures, so that the caller can free
    // the rest when one of them is null.
    for (Object* object : {static_cast<Object*>(greenTexture), static_cast<Object*>(greyTexture), static_cast<Object*>(alphamap),
             static_cast<Object*>(blades), static_cast<Object*>(hill)})
        if (object != nullptr)
            made.push_back(object);
    if (greenTexture == nullptr || greyTexture == nullptr || alphamap == nullptr || blades == nullptr || hill == nullptr)
        return false;
    hill->SetName("Hill");
    Heightmap& map = hill->GetHeightmap();
    // The resolution comes before the heights, which are passed as a full square of 65 * 65
    // samples.
    map.SetResolution(kHillResolution);
    // 40 units along each side, with a normalized height of 1 standing for 6 units. The grass
    // rectangle and the ground's pose rely on the 40.
    map.SetSize(Vector3f(40.0f, 6.0f, 40.0f));
    std::vector<float> heights(size_t(kHillResolution) * kHillResolution, 0.0f);
    if (!flat)
        for (int32_t y = 0; y < kHillResolution; ++y)
            for (int32_t x = 0; x < kHillResolution; ++x)
                heights[size_t(y) * kHillResolution + size_t(x)] = HillHeight(float(x) / (kHillResolution - 1), float(y) / (kHillResolution - 1));
    map.SetHeights(0, 0, kHillResolution, kHillResolution, heights.data(), false);
    SplatDatabase& splats = hill->GetSplatDatabase();
    // The order ties the layers to the alphamap's channels: green is layer 0 and weighed by red,
    // grey is layer 1 and weighed by green. Tiles of 5 units repeat 8 times along a side.
    for (Texture2D* layer : {greenTexture, greyTexture})
    {
        SplatPrototype prototype;
        prototype.texture.instanceID = layer->GetInstanceID();
        prototype.tileSize = Vector2f(5.0f, 5.0f);
        splats.m_Splats.push_back(prototype);
    }
    TerrainTextureReference alpha;
    alpha.instanceID = alphamap->GetInstanceID();
    splats.m_AlphaTextures.push_back(alpha);
    // The texture is put into the list directly, so its resolution has to be recorded by hand and
    // agree with the size MakeAlphamap uses.
    splats.m_AlphamapResolution = kAlphamapResolution;
    AddSampleGrass(*hill, *blades);
    writer.AddObject(kTerrainGreenLocalID, *greenTexture);
    writer.AddObject(kTerrainGreyLocalID, *greyTexture);
    writer.AddObject(kTerrainAlphamapLocalID, *alphamap);
    writer.AddObject(kTerrainGrassBladesLocalID, *blades);
    // Needed when the terrain data is written at the end, which refers to these four textures by
    // instance id, so it has to live until then.
    LocalFileIdentifiers local({{greenTexture->GetInstanceID(), kTerrainGreenLocalID}, {greyTexture->GetInstanceID(), kTerrainGreyLocalID},
        {alphamap->GetInstanceID(), kTerrainAlphamapLocalID}, {blades->GetInstanceID(), kTerrainGrassBladesLocalID}});
    // Stays empty without trees; the terrain data then names no prefabs and needs no ids for them.
    // When the trees fail, the writer already holds the four textures but no terrain data.
    std::map<int32_t, int64_t> treeIDs;
    if (trees && !AddSampleTrees(writer, *hill, flat, made, treeIDs))
        return false;
    LocalFileIdentifiers prefabs(treeIDs);
    writer.AddObject(kTerrainHillLocalID, *hill);
    return true;
}

std::vector<Object*> MakeTerrainSampleGround(int32_t hillReference)
{
    GameObject* ground = Produce<GameObject>();
    ground->SetName("Ground");
    ground->SetSelfActiveInternal(true);
    Transform* transform = Produce<Transform>();
    // Centres the 40 unit wide terrain on x = 0 and lets it reach from z = -10 to 30, with heights
    // from -2 to 4. The grass from local x 12 to 28 thus lies between -8 and 8.
    transform->SetSerializedPose(Vector3f(-20.0f, -2.0f, -10.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    ground->AppendComponentEntry(transform);
    Terrain* terrain = Produce<Terrain>();
    terrain->SetTerrainData(hillReference);
    // The legacy diffuse surface: the built-in resources' "Nature/Terrain/Diffuse".
    terrain->SetMaterialType(1);
    ground->AppendComponentEntry(terrain);
    return {ground, transform, terrain};
}

void SetTerrainSampleTreeDistances(Object& object)
{
    // The cast is unchecked: the object has to be a Terrain, such as the third one returned by
    // MakeTerrainSampleGround.
    Terrain& terrain = static_cast<Terrain&>(object);
    terrain.m_TreeDistance = 60.0f;
    // Less than the tree distance and than the terrain's 40 unit depth, so that one view can hold
    // both near trees and billboards.
    terrain.m_TreeBillboardDistance = 10.0f;
    terrain.m_TreeCrossFadeLength = 2.0f;
}

std::vector<Object*> MakeTerrainSampleWind()
{
    GameObject* holder = Produce<GameObject>();
    holder->SetName("Wind");
    holder->SetSelfActiveInternal(true);
    // The rotation set below holds the half angle, sin 15 degrees in y and cos 15 degrees in w;
    // another angle needs both changed together to keep unit length.
    Transform* transform = Produce<Transform>();
    // 30 degrees about y.
    transform->SetSerializedPose(Vector3f(0.0f, 4.0f, 0.0f), Quaternionf(0.0f, 0.25881904f, 0.0f, 0.96592583f), Vector3f(1.0f, 1.0f, 1.0f));
    holder->AppendComponentEntry(transform);
    WindZone* zone = Produce<WindZone>();
    zone->m_Mode = 0;
    zone->m_WindMain = 0.6f;
    zone->m_WindTurbulence = 0.3f;
    holder->AppendComponentEntry(zone);
    // The returned list is the caller's only hold on the three objects, the GameObject first and
    // then its components in the order they were attached.
    return {holder, transform, zone};
}

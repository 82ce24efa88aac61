// Detail patch meshes: the prototypes' templates and atlas, dithered instance counts,
// placement that depends only on the patch, billboard sizes, colours and bounds, the
// mesh modes' normals, and the 65,000-vertex limit.
#include "Modules/terrain/TerrainData.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/Random.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr char kLimitWarning[] = "The combined number of detail object vertices in one single patch is exceeding the limit (65k). Try "
                                 "decreasing detail density or detail resolution per patch.";

struct DetailMeshTest : ::testing::Test
{
    NullGfxDevice device;
    GfxDevice* previous = nullptr;
    TerrainData* data = nullptr;
    DetailDatabase* details = nullptr;
    std::vector<Object*> assets;
    std::vector<GameObject*> objects;

    void SetUp() override
    {
        previous = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        data = CreateTerrainData();
        data->GetHeightmap().SetSize(Vector3f(32.0f, 10.0f, 32.0f));
        details = &data->GetDetailDatabase();
    }
    void TearDown() override
    {
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        for (GameObject* object : objects)
            DestroyGameObjectHierarchy(*object);
        data->CleanupOnMainThread();
        DestroyObjectImmediate(data);
        SetGfxDeviceForThread(previous);
        ProcessDeferredDeletes();
    }

    Texture2D& MakeTexture()
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
            CreationMode::Default));
        assets.push_back(texture);
        EXPECT_TRUE(texture->InitTexture(4, 4, 4, kTexInitMipChain));
        return *texture;
    }
    DetailPrototype Billboard(int32_t renderMode = kDetailBillboard)
    {
        DetailPrototype prototype;
        prototype.prototypeTexture.instanceID = MakeTexture().GetInstanceID();
        prototype.renderMode = renderMode;
        // Noise at (0, 0) is 0: every instance gets t = 0.69 / 1.483.
        prototype.noiseSpread = 0.0f;
        return prototype;
    }
    // A GameObject with a mesh renderer of one material and a mesh filter: a triangle
    // (3 vertices, 3 indices) or a quad (4 vertices, 6 indices), normals along +x.
    GameObject& MakeMeshObject(bool quad)
    {
        Mesh* source = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        assets.push_back(source);
        source->Reset();
        const Vector3f points[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
        const Vector3f normals[4] = {Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0)};
        const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1)};
        const uint32_t count = quad ? 4 : 3;
        source->ResizeVertices(count, (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTexCoord0));
        source->SetVertices(points, count);
        source->SetNormals(normals, count);
        source->SetUV2D(0, uvs, count);
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        source->SetTriangles(indices, quad ? 6 : 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0);
        Material* material = Material::CreateMaterial(nullptr, 61);
        assets.push_back(material);
        GameObject* object = CreateGameObjectWithComponents("Rock", "Transform", "MeshFilter", "MeshRenderer", nullptr);
        objects.push_back(object);
        object->QueryComponent<MeshFilter>()->SetSharedMesh(source);
        object->QueryComponent<Renderer>()->SetMaterialCount(1);
        object->QueryComponent<Renderer>()->SetMaterialPPtrAt(material->GetInstanceID(), 0);
        return *object;
    }
    static DetailPrototype MeshPrototype(const GameObject& object, int32_t renderMode)
    {
        DetailPrototype p;
        p.usePrototypeMesh = 1;
        p.prototype.instanceID = object.GetInstanceID();
        p.renderMode = renderMode;
        return p;
    }
    Mesh* Own(Mesh* mesh)
    {
        if (mesh != nullptr)
            assets.push_back(mesh);
        return mesh;
    }
    // Sets the layer's counts over every cell of the terrain.
    void Fill(int32_t layer, int32_t count)
    {
        const int32_t side = details->m_PatchCount * details->m_PatchSamples;
        std::vector<int32_t> values(size_t(side) * size_t(side), count);
        details->SetDetailLayer(0, 0, side, side, layer, values.data());
    }
    static std::vector<Vector2f> Roots(const Mesh& mesh)
    {
        std::vector<Vector2f> uv(mesh.GetVertexCount());
        if (!uv.empty())
            mesh.GetUVs(1, &uv[0].x, 2);
        return uv;
    }
    static std::vector<Vector3f> Positions(const Mesh& mesh)
    {
        std::vector<Vector3f> out(mesh.GetVertexCount());
        if (!out.empty())
            mesh.GetVertices(out.data());
        return out;
    }
    // The cells (x + y * 8 in the patch) whose area holds an instance root.
    static std::set<int32_t> OccupiedCells(const Mesh& mesh, int32_t cellsPerSide)
    {
        std::set<int32_t> cells;
        for (const Vector2f& root : Roots(mesh))
            cells.insert(int32_t(root.x * float(cellsPerSide)) + int32_t(root.y * float(cellsPerSide)) * cellsPerSide);
        return cells;
    }
};
} // namespace

// A count of 1 gives one instance in every cell at density 1 and none at 0; at 0.5
// exactly the 32 cells of an 8 x 8 block whose dither value is 33 or more keep theirs.
TEST_F(DetailMeshTest, DitheredCountsFollowTheDensity)
{
    details->SetDetailPrototypes(dynamic_array<DetailPrototype>(1, Billboard(), kMemTempAlloc));
    details->SetDetailResolution(1, 8);
    Fill(0, 1);
    std::set<int32_t> upperHalf;
    for (int32_t cy = 0; cy < 8; ++cy)
        for (int32_t cx = 0; cx < 8; ++cx)
            if (DetailDitherValue(cx, cy) >= 33)
                upperHalf.insert(cx + cy * 8);
    ASSERT_EQ(32u, upperHalf.size());

    struct Case
    {
        float density;
        size_t instances;
    };
    for (const Case& c : {Case{1.0f, 64}, Case{0.5f, 32}, Case{0.0f, 0}})
    {
        SCOPED_TRACE(c.density);
        int32_t vertices = -1, indices = -1;
        details->CountPatchVertices(details->m_Patches[0], kDetailBillboard, vertices, indices, c.density);
        EXPECT_EQ(int32_t(4 * c.instances), vertices);
        EXPECT_EQ(int32_t(6 * c.instances), indices);
        Mesh* mesh = Own(details->BuildPatchMesh(0, 0, Vector3f(32.0f, 10.0f, 32.0f), kDetailBillboard, c.density));
        if (c.instances == 0)
        {
            EXPECT_EQ(nullptr, mesh);
            continue;
        }
        ASSERT_NE(nullptr, mesh);
        EXPECT_EQ(4 * c.instances, mesh->GetVertexCount());
        EXPECT_EQ(6 * c.instances, mesh->GetTotalIndexCount());
        const std::set<int32_t> cells = OccupiedCells(*mesh, 8);
        EXPECT_EQ(c.instances, cells.size());
        if (c.instances == 32)
        {
            EXPECT_EQ(upperHalf, cells);
        }
    }
    // Other render modes have nothing of this layer.
    EXPECT_EQ(nullptr, Own(details->BuildPatchMesh(0, 0, Vector3f(32.0f, 10.0f, 32.0f), kDetailGrass, 1.0f)));
}

// Every cell reseeds the generator with its patch: a rebuilt patch is identical, and
// the same counts in another patch stand elsewhere within their cells.
TEST_F(DetailMeshTest, PlacementDependsOnlyOnThePatch)
{
    details->SetDetailPrototypes(dynamic_array<DetailPrototype>(1, Billboard(), kMemTempAlloc));
    details->SetDetailResolution(2, 4);
    Fill(0, 3);
    const Vector3f size(32.0f, 10.0f, 32.0f);
    Mesh* first = Own(details->BuildPatchMesh(1, 0, size, kDetailBillboard, 1.0f));
    Mesh* again = Own(details->BuildPatchMesh(1, 0, size, kDetailBillboard, 1.0f));
    Mesh* other = Own(details->BuildPatchMesh(0, 1, size, kDetailBillboard, 1.0f));
    ASSERT_TRUE(first != nullptr && again != nullptr && other != nullptr);
    const std::vector<Vector2f> a = Roots(*first), b = Roots(*again), c = Roots(*other);
    ASSERT_EQ(16u * 3u * 4u, a.size());
    ASSERT_EQ(a.size(), c.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector2f)));
    int32_t sameOffsets = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Patch (1, 0) starts at x 0.5, patch (0, 1) at z 0.5.
        EXPECT_GE(a[i].x, 0.5f);
        EXPECT_LT(a[i].y, 0.5f);
        EXPECT_LT(c[i].x, 0.5f);
        EXPECT_GE(c[i].y, 0.5f);
        sameOffsets += std::fabs((a[i].x - 0.5f) - c[i].x) < 1e-6f && std::fabs(a[i].y - (c[i].y - 0.5f)) < 1e-6f ? 1 : 0;
    }
    EXPECT_EQ(0, sameOffsets);
}

// With noise t = 0.69 / 1.483 a billboard of width 1 ... 2 and height 1 ... 2 has its
// corners at (-hw, 0), (-hw, h), (hw, h), (hw, 0); colours blend healthy and dry by t
// and modulate the template; on flat ground the bounds rise by half the height and
// widen by the larger of the height and half width.
TEST_F(DetailMeshTest, BillboardSizesColoursAndBounds)
{
    DetailPrototype prototype = Billboard();
    prototype.healthyColor = ColorRGBA(1.0f, 0.0f, 0.5f, 1.0f);
    prototype.dryColor = ColorRGBA(0.0f, 1.0f, 0.5f, 1.0f);
    details->SetDetailPrototypes(dynamic_array<DetailPrototype>(1, prototype, kMemTempAlloc));
    details->SetDetailResolution(1, 4);
    Fill(0, 1);
    Mesh* mesh = Own(details->BuildPatchMesh(0, 0, Vector3f(32.0f, 10.0f, 32.0f), kDetailBillboard, 1.0f));
    ASSERT_NE(nullptr, mesh);
    ASSERT_EQ(64u, mesh->GetVertexCount());
    EXPECT_EQ(0x9Fu, mesh->GetAvailableChannels());

    const float t = 0.69f / 1.483f;
    const float hw = 0.5f * (1.0f + t), h = 1.0f + t;
    std::vector<Vector4f> tangents(64);
    mesh->GetTangents(tangents.data());
    std::vector<ColorRGBA32> colors(64);
    mesh->GetColors32(colors.data());
    const std::vector<Vector3f> positions = Positions(*mesh);
    const float corners[4][2] = {{-hw, 0.0f}, {-hw, h}, {hw, h}, {hw, 0.0f}};
    const uint8_t red = uint8_t(int32_t(t * 255.0f + 0.5f)), green = uint8_t(int32_t((1.0f - t) * 255.0f + 0.5f)), blue = 128;
    for (size_t v = 0; v < 64; ++v)
    {
        const size_t corner = v % 4;
        EXPECT_NEAR(corners[corner][0], tangents[v].x, 1e-5f);
        EXPECT_NEAR(corners[corner][1], tangents[v].y, 1e-5f);
        // The four corners share their root.
        EXPECT_EQ(0, std::memcmp(&positions[v - corner], &positions[v], sizeof(Vector3f)));
        const bool top = corner == 1 || corner == 2;
        const int32_t scale = top ? 255 : 160;
        EXPECT_EQ((scale * (red + 1)) >> 8, colors[v].r);
        EXPECT_EQ((scale * (green + 1)) >> 8, colors[v].g);
        EXPECT_EQ((scale * (blue + 1)) >> 8, colors[v].b);
        EXPECT_EQ(top ? 255 : 0, colors[v].a);
    }

    MinMaxAABB roots;
    for (const Vector3f& p : positions)
        roots.Encapsulate(p);
    const AABB bounds = mesh->GetLocalAABB();
    const float b = std::max(h, hw);
    EXPECT_NEAR(0.0f + h / 2.0f, bounds.m_Center.y, 1e-5f);
    EXPECT_NEAR(h / 2.0f, bounds.m_Extent.y, 1e-5f);
    EXPECT_NEAR((roots.max.x - roots.min.x) / 2.0f + b, bounds.m_Extent.x, 1e-4f);
    EXPECT_NEAR((roots.max.z - roots.min.z) / 2.0f + b, bounds.m_Extent.z, 1e-4f);
}

// A layer that would pass 65,000 vertices is cut, with the warning, to what fits, taken
// from the first cells in row order; the layers after it get only what is left.
TEST_F(DetailMeshTest, TheVertexLimitCutsLayersInRowOrder)
{
    dynamic_array<DetailPrototype> prototypes(2, Billboard(), kMemTempAlloc);
    details->SetDetailPrototypes(prototypes);
    details->SetDetailResolution(1, 16);
    Fill(0, 255);
    Fill(1, 1);
    LogCapture log;
    int32_t vertices = 0, indices = 0;
    details->CountPatchVertices(details->m_Patches[0], kDetailBillboard, vertices, indices, 1.0f);
    EXPECT_EQ(65000, vertices);
    EXPECT_EQ(16250 * 6, indices);
    // Both layers are cut: the second to nothing.
    EXPECT_EQ(2, log.Count(kLimitWarning));
    Mesh* mesh = Own(details->BuildPatchMesh(0, 0, Vector3f(32.0f, 10.0f, 32.0f), kDetailBillboard, 1.0f));
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(4, log.Count(kLimitWarning));
    EXPECT_EQ(65000u, mesh->GetVertexCount());
    // 16,250 instances of 255 a cell fill the first 63 cells and part of the 64th.
    const std::set<int32_t> cells = OccupiedCells(*mesh, 16);
    EXPECT_EQ(64u, cells.size());
    EXPECT_EQ(63, *cells.rbegin());
}

// Where the limit cuts a layer at a density below 1, its cells run out before they
// fill the room, and the room left over is not what the count gave the later layers
// (a triangle layer cut, then quads of more indices a vertex): every layer keeps to
// its counted instances and nothing is written past the totals.
TEST_F(DetailMeshTest, GenerationStaysWithinTheCountedTotals)
{
    dynamic_array<DetailPrototype> prototypes(kMemTempAlloc);
    prototypes.push_back(MeshPrototype(MakeMeshObject(false), kDetailGrass));
    prototypes.push_back(MeshPrototype(MakeMeshObject(true), kDetailGrass));
    details->SetDetailPrototypes(prototypes);
    details->SetDetailResolution(1, 16);
    struct Case
    {
        int32_t firstCount;
        float density;
    };
    // 256 cells of 85 triangles: 21,760, cut to 21,666.
    for (const Case& c : {Case{170, 0.5f}, Case{255, 1.0f / 3.0f}})
    {
        SCOPED_TRACE(c.density);
        Fill(0, c.firstCount);
        Fill(1, 255);
        LogCapture log;
        int32_t vertices = 0, indices = 0;
        details->CountPatchVertices(details->m_Patches[0], kDetailGrass, vertices, indices, c.density);
        EXPECT_EQ(21666 * 3, vertices);
        EXPECT_EQ(2, log.Count(kLimitWarning));
        Mesh* mesh = Own(details->BuildPatchMesh(0, 0, Vector3f(32.0f, 10.0f, 32.0f), kDetailGrass, c.density));
        ASSERT_NE(nullptr, mesh);
        EXPECT_LE(mesh->GetVertexCount(), uint32_t(vertices));
        EXPECT_LE(mesh->GetTotalIndexCount(), uint32_t(indices));
        dynamic_array<uint32_t> all(kMemTempAlloc);
        mesh->GetAllTriangles(all);
        for (uint32_t index : all)
            ASSERT_LT(index, mesh->GetVertexCount());
    }
}

// Mesh prototypes: vertex-lit instances turn their own normals with the instance,
// waving ones take the terrain normal; prototypes that cannot give a template add
// nothing and no texture.
TEST_F(DetailMeshTest, MeshPrototypesAndRefusals)
{
    GameObject& rock = MakeMeshObject(false);
    GameObject* bare = CreateGameObjectWithComponents("Bare", "Transform", "MeshFilter", nullptr);
    objects.push_back(bare);
    bare->QueryComponent<MeshFilter>()->SetSharedMesh(rock.QueryComponent<MeshFilter>()->GetSharedMeshPPtr());

    dynamic_array<DetailPrototype> prototypes(kMemTempAlloc);
    for (int32_t mode : {kDetailVertexLit, kDetailGrass})
        prototypes.push_back(MeshPrototype(rock, mode));
    DetailPrototype noRenderer;
    noRenderer.usePrototypeMesh = 1;
    noRenderer.prototype.instanceID = bare->GetInstanceID();
    prototypes.push_back(noRenderer);
    DetailPrototype noTexture;
    prototypes.push_back(noTexture);
    details->SetDetailPrototypes(prototypes);
    ASSERT_EQ(3u, details->m_DetailPrototypes[0].vertices.size());
    EXPECT_EQ(3u, details->m_DetailPrototypes[0].triangles.size());
    EXPECT_TRUE(details->m_DetailPrototypes[2].vertices.empty());
    EXPECT_TRUE(details->m_DetailPrototypes[3].vertices.empty());
    ASSERT_NE(nullptr, details->GetAtlasTexture());
    EXPECT_EQ(61u, details->GetAtlasTexture()->GetHideFlags());

    details->SetDetailResolution(1, 4);
    for (int32_t layer = 0; layer < 4; ++layer)
        Fill(layer, 1);
    const Vector3f size(32.0f, 10.0f, 32.0f);
    Mesh* lit = Own(details->BuildPatchMesh(0, 0, size, kDetailVertexLit, 1.0f));
    Mesh* waving = Own(details->BuildPatchMesh(0, 0, size, kDetailGrass, 1.0f));
    ASSERT_TRUE(lit != nullptr && waving != nullptr);
    // The refused prototypes (billboard mode) give nothing.
    EXPECT_EQ(nullptr, Own(details->BuildPatchMesh(0, 0, size, kDetailBillboard, 1.0f)));
    ASSERT_EQ(48u, lit->GetVertexCount());
    ASSERT_EQ(48u, waving->GetVertexCount());
    std::vector<Vector3f> litNormals(48), wavingNormals(48);
    lit->GetNormals(litNormals.data());
    waving->GetNormals(wavingNormals.data());
    std::set<float> headings;
    for (size_t v = 0; v < 48; ++v)
    {
        // Turned about the up axis: still level and of unit length.
        EXPECT_NEAR(0.0f, litNormals[v].y, 1e-5f);
        EXPECT_NEAR(1.0f, litNormals[v].x * litNormals[v].x + litNormals[v].z * litNormals[v].z, 1e-4f);
        headings.insert(std::atan2(litNormals[v].z, litNormals[v].x));
        // The flat terrain's normal.
        EXPECT_NEAR(1.0f, wavingNormals[v].y, 1e-5f);
    }
    // Every instance has its own yaw.
    EXPECT_EQ(16u, headings.size());
}

// On a hill every instance stands at the heightmap's interpolated height under its
// root, and billboards and waving details take exactly the interpolated terrain normal
// there (the patch keeps the sample normals it has computed).
TEST_F(DetailMeshTest, OnAHillRootsAndNormalsFollowTheHeightmap)
{
    Heightmap& map = data->GetHeightmap();
    std::vector<float> heights(33 * 33);
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 33; ++x)
            heights[size_t(y) * 33 + size_t(x)] = 0.5f + 0.4f * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f);
    map.SetHeights(0, 0, 33, 33, heights.data(), false);
    dynamic_array<DetailPrototype> prototypes(kMemTempAlloc);
    prototypes.push_back(Billboard(kDetailBillboard));
    prototypes.push_back(Billboard(kDetailGrass));
    details->SetDetailPrototypes(prototypes);
    details->SetDetailResolution(3, 5);
    Fill(0, 2);
    Fill(1, 3);
    const Vector3f size(32.0f, 10.0f, 32.0f);
    for (int32_t mode : {kDetailBillboard, kDetailGrass})
        for (int32_t patch : {0, 4, 8})
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " patch " << patch);
            Mesh* mesh = Own(details->BuildPatchMesh(patch % 3, patch / 3, size, mode, 1.0f));
            ASSERT_NE(nullptr, mesh);
            const std::vector<Vector2f> roots = Roots(*mesh);
            const std::vector<Vector3f> positions = Positions(*mesh);
            std::vector<Vector3f> normals(roots.size());
            mesh->GetNormals(normals.data());
            for (size_t v = 0; v < roots.size(); ++v)
            {
                const Vector3f expected = map.GetInterpolatedNormal(roots[v].x, roots[v].y);
                ASSERT_EQ(0, std::memcmp(&expected, &normals[v], sizeof(Vector3f))) << v;
                if (mode == kDetailBillboard)
                {
                    ASSERT_EQ(map.GetInterpolatedHeight(roots[v].x, roots[v].y), positions[v].y) << v;
                }
            }
        }
}

// The loading thread packs the stored texture list into an atlas without an instance
// id; the first refresh gives it one (hide flags 61) and moves the templates into the
// rectangles a main-thread packing gives too. A list naming a texture not in memory
// packs nothing ahead, and the refresh packs the atlas itself.
TEST_F(DetailMeshTest, TheLoadThreadPacksTheStoredAtlas)
{
    dynamic_array<DetailPrototype> prototypes(kMemTempAlloc);
    prototypes.push_back(Billboard());
    prototypes.push_back(Billboard(kDetailGrass));
    // The main thread's own packing of the same textures.
    details->SetDetailPrototypes(prototypes);
    std::vector<Vector2f> packed;
    for (const DetailPrototype& p : details->m_DetailPrototypes)
        packed.insert(packed.end(), p.uvs.begin(), p.uvs.end());
    ASSERT_EQ(8u, packed.size());

    struct Case
    {
        bool allLoaded;
    };
    for (const Case& c : {Case{true}, Case{false}})
    {
        SCOPED_TRACE(c.allLoaded);
        details->DestroyAtlas();
        details->m_DetailPrototypes = prototypes;
        details->m_PreloadTextureAtlasData.clear();
        for (const DetailPrototype& p : prototypes)
            details->m_PreloadTextureAtlasData.push_back(p.prototypeTexture);
        if (!c.allLoaded)
            details->m_PreloadTextureAtlasData[1].instanceID = 0x7FFFFFF0;
        details->AwakeOnLoadThread();
        EXPECT_TRUE(details->m_IsPrototypesDirty);
        if (c.allLoaded)
        {
            ASSERT_NE(nullptr, details->GetAtlasTexture());
            EXPECT_EQ(0, details->GetAtlasTexture()->GetInstanceID());
        }
        else
            EXPECT_EQ(nullptr, details->GetAtlasTexture());
        details->RefreshPrototypesIfDirty();
        EXPECT_FALSE(details->m_IsPrototypesDirty);
        ASSERT_NE(nullptr, details->GetAtlasTexture());
        EXPECT_NE(0, details->GetAtlasTexture()->GetInstanceID());
        EXPECT_EQ(61u, details->GetAtlasTexture()->GetHideFlags());
        std::vector<Vector2f> uvs;
        for (const DetailPrototype& p : details->m_DetailPrototypes)
            uvs.insert(uvs.end(), p.uvs.begin(), p.uvs.end());
        ASSERT_EQ(packed.size(), uvs.size());
        EXPECT_EQ(0, std::memcmp(packed.data(), uvs.data(), packed.size() * sizeof(Vector2f)));
    }
}

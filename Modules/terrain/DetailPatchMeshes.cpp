// Detail patch meshes: the prototypes' templates, and per patch and render mode one
// mesh of every instance its density cells hold, placed by a generator reseeded per
// cell so that a patch always gives the same mesh.
#include "Modules/terrain/TerrainData.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Random.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indices are stored as uint16_t, so vertex numbers have to stay below 65536; this limit keeps the
// whole patch, all layers together, under that.
constexpr int32_t kMaxPatchVertices = 65000;
constexpr int32_t kLogWarning = 0x200;
constexpr char kVertexLimitWarning[] = "The combined number of detail object vertices in one single patch is exceeding the limit (65k). Try "
                                       "decreasing detail density or detail resolution per patch.";

constexpr uint8_t kDither[64] = {
    1, 49, 13, 61, 4, 52, 16, 64, 33, 17, 45, 29, 36, 20, 48, 32, 9, 57, 5, 53, 12, 60, 8, 56, 41, 25, 37, 21, 44, 28, 40, 24,
    3, 51, 15, 63, 2, 50, 14, 62, 35, 19, 47, 31, 34, 18, 46, 30, 11, 59, 7, 55, 10, 58, 6, 54, 43, 27, 39, 23, 42, 26, 38, 22,
};

// The instances a cell of n objects gives at the density: the count rounded by the
// cell's dither value.
int32_t DitheredInstances(int32_t n, float density, int32_t cx, int32_t cy)
{
    // The dither values run from 1 to 64, so the added offset lies between about 0.008 and 0.992
    // and the cast cuts off the rest. With n = 3 and density 0.5 the sum is 1.5 plus the offset: a
    // dither value of 32 or less gives 1 instance, 33 or more gives 2, so neighbouring cells
    // average out to the wanted density. At density 1 the result is n itself, at density 0 it is
    // 0.
    return int32_t(float(n) * density + (float(DetailDitherValue(cx, cy)) - 0.5f) / 64.0f);
}

// Counting and generating both filter layers with this test, which keeps their totals in step. The
// two empty checks also guarantee that the divisions by the vertex count per instance never divide
// by zero.
bool TakesPart(const DetailPrototype& prototype, int32_t renderMode)
{
    return prototype.renderMode == renderMode && !prototype.vertices.empty() && !prototype.triangles.empty();
}

// Clearing the vertices and triangles is what makes TakesPart pass over the prototype; its slot in
// the list remains, so layer indices keep their meaning.
void EmptyTemplate(DetailPrototype& prototype)
{
    prototype.vertices.clear();
    prototype.uvs.clear();
    prototype.colors.clear();
    prototype.triangles.clear();
}

const FastPropertyName& MainTexName()
{
    // A function-local static, so the name is built on the first call and not during static
    // initialisation.
    static const FastPropertyName s_MainTex("_MainTex");
    return s_MainTex;
}

// The mesh prototype's template from its object's renderer and mesh filter; false
// when any of them is missing.
bool SetupMeshPrototype(DetailPrototype& prototype, Texture2D*& texture)
{
    Object* object = FindInstanceIDInTable(prototype.prototype.instanceID);
    GameObject* gameObject = object != nullptr && object->IsDerivedFrom(&GameObject::s_TypeRecord) ? static_cast<GameObject*>(object) : nullptr;
    if (gameObject == nullptr)
        return false;
    Renderer* renderer = gameObject->QueryComponent<Renderer>();
    // Just one material is accepted, because the template merges the triangles of the whole mesh
    // into one list and hands back a single texture.
    if (renderer == nullptr || renderer->GetMaterialCount() != 1)
        return false;
    Object* materialObject = FindInstanceIDInTable(renderer->GetMaterial(0));
    Material* material =
        materialObject != nullptr && materialObject->IsDerivedFrom(&Material::s_TypeRecord) ? static_cast<Material*>(materialObject) : nullptr;
    MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
    if (material == nullptr || filter == nullptr)
        return false;
    Object* meshObject = FindInstanceIDInTable(filter->GetSharedMeshPPtr());
    Mesh* mesh = meshObject != nullptr && meshObject->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(meshObject) : nullptr;
    if (mesh == nullptr)
        return false;
    const uint32_t count = mesh->GetVertexCount();
    // Texture coordinates are required since they are copied below without a fallback, unlike
    // colours and normals.
    if (count == 0 || !mesh->HasChannel(kShaderChannelTexCoord0))
        return false;
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    mesh->GetAllTriangles(indices);
    if (indices.empty())
        return false;
    // The template is first touched here, after the last check that can fail.
    prototype.vertices.resize_uninitialized(count);
    mesh->GetVertices(prototype.vertices.data());
    prototype.colors.resize_uninitialized(count);
    if (mesh->HasChannel(kShaderChannelColor))
        mesh->GetColors32(prototype.colors.data());
    else
        std::fill(prototype.colors.begin(), prototype.colors.end(), ColorRGBA32(255, 255, 255, 255));
    prototype.normals.resize_uninitialized(count);
    if (mesh->HasChannel(kShaderChannelNormal))
        mesh->GetNormals(prototype.normals.data());
    else
        std::fill(prototype.normals.begin(), prototype.normals.end(), Vector3f(0.0f, 1.0f, 0.0f));
    prototype.uvs.resize_uninitialized(count);
    // The two-component coordinates are written straight into the Vector2f array as consecutive
    // floats.
    mesh->GetUVs(0, &prototype.uvs.data()->x, 2);
    prototype.triangles.resize_uninitialized(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        prototype.triangles[i] = uint16_t(indices[i]);
    // A material without a main texture, or with one that is not a Texture2D, still makes a valid
    // prototype; the texture just stays null.
    Texture* main = material->HasProperty(MainTexName().index) ? material->GetTexture(MainTexName().index) : nullptr;
    texture = main != nullptr && main->IsDerivedFrom(&Texture2D::s_TypeRecord) ? static_cast<Texture2D*>(main) : nullptr;
    return true;
}

// Fills the template with one quad, one unit wide and high, standing on its root point. It fails,
// leaving the prototype untouched, when the texture is not found or is of another type.
bool SetupBillboardPrototype(DetailPrototype& prototype, Texture2D*& texture)
{
    Object* object = FindInstanceIDInTable(prototype.prototypeTexture.instanceID);
    if (object == nullptr || !object->IsDerivedFrom(&Texture2D::s_TypeRecord))
        return false;
    texture = static_cast<Texture2D*>(object);
    // The order is bottom left, top left, top right, bottom right. In billboard mode
    // GeneratePatchMesh takes only the vertex count from here and supplies its own corner offsets
    // in this same order; the other modes transform these points.
    const Vector3f positions[4] = {Vector3f(-0.5f, 0.0f, 0.0f), Vector3f(-0.5f, 1.0f, 0.0f), Vector3f(0.5f, 1.0f, 0.0f), Vector3f(0.5f, 0.0f, 0.0f)};
    // The alpha of 0 at the ground survives the later tinting, since 0 times anything is 0, while
    // the top vertices take on the tint's own alpha.
    const ColorRGBA32 ground(160, 160, 160, 0), top(255, 255, 255, 255);
    const ColorRGBA32 colors[4] = {ground, top, top, ground};
    const Vector2f uvs[4] = {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f)};
    const uint16_t triangles[6] = {0, 1, 2, 2, 3, 0};
    prototype.vertices.assign(positions, positions + 4);
    prototype.colors.assign(colors, colors + 4);
    prototype.uvs.assign(uvs, uvs + 4);
    prototype.triangles.assign(triangles, triangles + 6);
    return true;
}

// The heightmap normals under one patch, each sample's computed once and kept: an
// instance's normal blends four of them exactly as Heightmap::GetInterpolatedNormal
// does, and neighbouring instances share most samples. Samples outside the kept range
// (or every sample, when the range is large against the instances) are computed
// directly.
class PatchSampleNormals
{
public:
    // u0 to u1 and v0 to v1 are the patch's normalized extent on the terrain; instances is the
    // number expected to ask for a normal, and decides whether keeping samples pays off.
    PatchSampleNormals(const Heightmap& map, float u0, float u1, float v0, float v1, int64_t instances)
        : m_Map(map)
    {
        // One sample of margin before the range and two after it cover the x0 + 1 neighbour and
        // float rounding at the patch edge. For a width of 33 and u from 0.25 to 0.5, the first
        // column is 8 - 1 = 7 and there are 16 + 3 - 7 = 12 columns, so 7 to 18 are kept.
        m_X0 = int32_t(u0 * float(map.GetWidth() - 1)) - 1;
        m_Y0 = int32_t(v0 * float(map.GetHeight() - 1)) - 1;
        m_Columns = int32_t(u1 * float(map.GetWidth() - 1)) + 3 - m_X0;
        m_Rows = int32_t(v1 * float(map.GetHeight() - 1)) + 3 - m_Y0;
        const int64_t samples = int64_t(m_Columns) * int64_t(m_Rows);
        // An instance reads four samples, so a range much larger than four times the instances
        // would cost more memory than it saves in work. Both arrays then stay empty, which At
        // takes as the sign to compute directly.
        if (m_Columns > 0 && m_Rows > 0 && samples <= 4 * instances + 64)
        {
            m_Normals.resize_uninitialized(size_t(samples));
            // The normals are left uninitialised; a zero flag here says that the entry must not be
            // read yet.
            m_Known.resize_initialized(size_t(samples), uint8_t(0));
        }
    }

    // The formula has to stay the same as in Heightmap::GetInterpolatedNormal, or the normals of
    // details would drift from those the heightmap reports.
    Vector3f Interpolated(float u, float v)
    {
        const float fx = u * float(m_Map.GetWidth() - 1);
        const float fy = v * float(m_Map.GetHeight() - 1);
        const int32_t x0 = int32_t(fx);
        const int32_t y0 = int32_t(fy);
        const float tx = fx - float(x0);
        const float ty = fy - float(y0);
        const Vector3f a = At(x0, y0);
        const Vector3f b = At(x0 + 1, y0);
        const Vector3f c = At(x0, y0 + 1);
        const Vector3f d = At(x0 + 1, y0 + 1);
        return Normalize((a * (1.0f - tx) + b * tx) * (1.0f - ty) + (c * (1.0f - tx) + d * tx) * ty);
    }

private:
    // Returns the kept normal, computing it at the first request. Coordinates outside the range go
    // to the heightmap, which clamps them to its border.
    Vector3f At(int32_t x, int32_t y)
    {
        const int32_t cx = x - m_X0, cy = y - m_Y0;
        if (m_Known.empty() || cx < 0 || cy < 0 || cx >= m_Columns || cy >= m_Rows)
            return m_Map.ComputeNormal(x, y);
        const size_t index = size_t(cy) * size_t(m_Columns) + size_t(cx);
        if (m_Known[index] == 0)
        {
            m_Normals[index] = m_Map.ComputeNormal(x, y);
            m_Known[index] = 1;
        }
        return m_Normals[index];
    }

    // Held by reference: the heightmap must outlive this object, and its heights must not change
    // meanwhile because kept normals are not refreshed.
    const Heightmap& m_Map;
    int32_t m_X0 = 0, m_Y0 = 0, m_Columns = 0, m_Rows = 0;
    dynamic_array<Vector3f> m_Normals{kMemTempAlloc};
    dynamic_array<uint8_t> m_Known{kMemTempAlloc};
};

uint8_t ColorChannelByte(float value)
{
    // Clamping comes first so that the cast stays in the byte range; adding 0.5 rounds to nearest,
    // so 0.5 becomes 128.
    return uint8_t(int32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f));
}
} // namespace

int32_t DetailDitherValue(int32_t cx, int32_t cy)
{
    // The pattern repeats every 8 cells in both directions, with cx choosing the row: cell (9, 2)
    // reads entry 1 * 8 + 2 = 10. The cell coordinates count from the patch's own corner.
    return kDither[(cx & 7) * 8 + (cy & 7)];
}

// Rebuilds the template of each prototype. outTextures needs room for one pointer per prototype;
// an entry is null where the prototype is invalid or has no texture.
void DetailDatabase::SetupPrototypes(Texture2D** outTextures)
{
    for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
    {
        DetailPrototype& prototype = m_DetailPrototypes[i];
        Texture2D* texture = nullptr;
        const bool valid = prototype.usePrototypeMesh != 0 ? SetupMeshPrototype(prototype, texture) : SetupBillboardPrototype(prototype, texture);
        // A failed prototype is emptied rather than removed, because patches refer to prototypes
        // by position.
        if (!valid)
        {
            EmptyTemplate(prototype);
            texture = nullptr;
        }
        outTextures[i] = texture;
    }
}

// Sums what a patch needs in one render mode, so that buffers can be sized before anything is
// generated. layerInstances, when given, must hold one entry per layer of the patch and receives
// the instances granted to each. report lets a second count of the same patch stay silent.
void DetailDatabase::CountPatchVertices(const DetailPatch& patch, int32_t renderMode, int32_t& vertexCount, int32_t& indexCount, float density,
    int32_t* layerInstances, bool report) const
{
    vertexCount = 0;
    indexCount = 0;
    const int32_t ps = m_PatchSamples;
    const size_t cells = size_t(ps) * size_t(ps);
    for (size_t k = 0; k < patch.layerIndices.size(); ++k)
    {
        // Set before the skip below, so that layers of another mode or without a template read as
        // 0.
        if (layerInstances != nullptr)
            layerInstances[k] = 0;
        const size_t layer = patch.layerIndices[k];
        if (layer >= m_DetailPrototypes.size() || !TakesPart(m_DetailPrototypes[layer], renderMode))
            continue;
        const DetailPrototype& prototype = m_DetailPrototypes[layer];
        const int32_t vpi = int32_t(prototype.vertices.size());
        const int32_t ipi = int32_t(prototype.triangles.size());
        // The object counts are stored layer after layer, ps * ps bytes each, in the order of the
        // patch's own layer list; hence k and not the prototype index.
        const uint8_t* counts = patch.numberOfObjects.data() + k * cells;
        int64_t total = 0;
        for (int32_t cy = 0; cy < ps; ++cy)
            for (int32_t cx = 0; cx < ps; ++cx)
            {
                const int32_t n = counts[size_t(cy) * size_t(ps) + size_t(cx)];
                if (n > 0)
                    total += DitheredInstances(n, density, cx, cy);
            }
        // The room left by the earlier layers, in whole instances: with 64000 vertices used and 4
        // per instance, (65000 - 64000) / 4 = 250 more fit. Earlier layers in the list therefore
        // win when the limit is reached.
        const int32_t cap = (kMaxPatchVertices - vertexCount) / vpi;
        int32_t instances = int32_t(std::max<int64_t>(total, 0));
        if (total > cap)
        {
            if (report)
                LogMessage(kVertexLimitWarning, 0, "", __LINE__, kLogWarning, m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0);
            instances = cap;
        }
        if (layerInstances != nullptr)
            layerInstances[k] = instances;
        vertexCount += instances * vpi;
        indexCount += instances * ipi;
    }
}

// Returns null when the patch is out of range or holds nothing of this mode. Counting comes before
// the Mesh is produced, so an empty patch creates no object. The caller takes over the returned
// mesh.
Mesh* DetailDatabase::BuildPatchMesh(int32_t x, int32_t y, const Vector3f& terrainSize, int32_t renderMode, float density)
{
    if (m_TerrainData == nullptr || x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount || !HasResolution())
        return nullptr;
    int32_t vertexCount = 0, indexCount = 0;
    CountPatchVertices(m_Patches[size_t(x) + size_t(y) * size_t(m_PatchCount)], renderMode, vertexCount, indexCount, density);
    if (vertexCount == 0 || indexCount == 0)
        return nullptr;
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->Awake(4);
    mesh->SetHideFlags(61);
    GeneratePatchMesh(*mesh, x, y, terrainSize, renderMode, density, vertexCount, indexCount);
    return mesh;
}

// Fills the mesh in one pass over layers, cells and instances. vertexCount and indexCount must
// come from CountPatchVertices for the same patch, mode and density, since the buffers are sized
// by them.
void DetailDatabase::GeneratePatchMesh(Mesh& mesh, int32_t x, int32_t y, const Vector3f& terrainSize, int32_t renderMode, float density,
    int32_t vertexCount, int32_t indexCount)
{
    const DetailPatch& patch = m_Patches[size_t(x) + size_t(y) * size_t(m_PatchCount)];
    const Heightmap& heightmap = m_TerrainData->GetHeightmap();
    const bool billboard = renderMode == kDetailBillboard;
    const size_t vertices = size_t(std::max(vertexCount, 0));
    dynamic_array<Vector3f> positions(vertices, kMemTempAlloc), normals(vertices, kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(vertices, kMemTempAlloc);
    dynamic_array<Vector2f> uv0(vertices, kMemTempAlloc), uv1(vertices, kMemTempAlloc);
    // Only billboards carry tangents, which hold the corner offsets there.
    dynamic_array<Vector4f> tangents(billboard ? vertices : 0, kMemTempAlloc);
    dynamic_array<uint16_t> indices(size_t(std::max(indexCount, 0)), kMemTempAlloc);

    // The layers' counted instances: the generation stops a layer there, so that a
    // layer the limit cut short never writes past the totals.
    dynamic_array<int32_t> counted(patch.layerIndices.size(), kMemTempAlloc);
    int32_t checkVertices = 0, checkIndices = 0;
    CountPatchVertices(patch, renderMode, checkVertices, checkIndices, density, counted.data(), false);

    const int32_t ps = m_PatchSamples, pc = m_PatchCount;
    const size_t cells = size_t(ps) * size_t(ps);
    // The width of one cell in normalized terrain units: 8 cells per patch and 64 patches give 1 /
    // 512.
    const float cellScale = 1.0f / float(int64_t(ps) * int64_t(pc));
    int64_t instanceTotal = 0;
    for (int32_t n : counted)
        instanceTotal += n;
    PatchSampleNormals terrainNormals(heightmap, float(x) / float(pc), float(x + 1) / float(pc), float(y) / float(pc), float(y + 1) / float(pc),
        instanceTotal);
    // The next free vertex and index, running on across the layers. H and W collect the greatest
    // height and half width for the billboard bounds.
    int32_t v = 0, i = 0;
    float H = 0.0f, W = 0.0f;
    for (size_t k = 0; k < patch.layerIndices.size(); ++k)
    {
        const size_t layer = patch.layerIndices[k];
        if (layer >= m_DetailPrototypes.size() || !TakesPart(m_DetailPrototypes[layer], renderMode))
            continue;
        const DetailPrototype& p = m_DetailPrototypes[layer];
        const int32_t vpi = int32_t(p.vertices.size());
        const int32_t ipi = int32_t(p.triangles.size());
        const uint8_t* counts = patch.numberOfObjects.data() + k * cells;
        int32_t remaining = counted[k];
        for (int32_t cy = 0; cy < ps; ++cy)
            for (int32_t cx = 0; cx < ps; ++cx)
            {
                const int32_t n = counts[size_t(cy) * size_t(ps) + size_t(cx)];
                if (n == 0)
                    continue;
                // The seed depends on the layer's position in the patch, the cell and the patch,
                // not on the density. Each instance draws a fixed count of numbers within a mode,
                // so a lower density keeps the first instances of a cell where they were. With 64
                // cells, k = 1, cell (3, 2), 16 patches per side and patch (1, 0), it is 64 + 16 +
                // 3 + 16 * 1013 = 16291.
                m_Random.Seed(uint32_t((int64_t(k) * int64_t(cells) + int64_t(cy) * ps + cx) + (int64_t(pc) * x + y) * 1013));
                const int32_t m = std::min(n, (kMaxPatchVertices - v) / vpi);
                // Limited by the layer's remaining budget as well, which keeps the writes below
                // inside the buffers.
                const int32_t instances = std::min(DitheredInstances(m, density, cx, cy), remaining);
                if (instances <= 0)
                    continue;
                remaining -= instances;
                const float ox = float(cx) * cellScale + float(x) / float(pc);
                const float oz = float(cy) * cellScale + float(y) / float(pc);
                for (int32_t instance = 0; instance < instances; ++instance)
                {
                    // The order of the random draws is part of the result: x, then z, then the
                    // turn for non-billboards. Swapping or adding a draw moves every instance that
                    // follows in the cell.
                    const float fx = ox + m_Random.NextFloat() * cellScale;
                    const float fz = oz + m_Random.NextFloat() * cellScale;
                    // The root is relative to the terrain's origin; the interpolated height
                    // already includes the vertical scale.
                    const Vector3f root(fx * terrainSize.x, heightmap.GetInterpolatedHeight(fx, fz), fz * terrainSize.z);
                    // Noise of -0.69 gives t = 0, the dry colour and smallest size; 0.793 gives t
                    // = 1, the healthy colour and largest size. t is not clamped: the colours are
                    // clamped in ColorChannelByte, the sizes follow t as it is.
                    const float t = (PerlinNoise(root.x * p.noiseSpread, root.z * p.noiseSpread) + 0.69f) / 1.483f;
                    const ColorRGBA32 tint(ColorChannelByte(p.healthyColor.r * t + p.dryColor.r * (1.0f - t)),
                        ColorChannelByte(p.healthyColor.g * t + p.dryColor.g * (1.0f - t)), ColorChannelByte(p.healthyColor.b * t + p.dryColor.b * (1.0f - t)),
                        ColorChannelByte(p.healthyColor.a * t + p.dryColor.a * (1.0f - t)));
                    for (int32_t j = 0; j < vpi; ++j)
                    {
                        const ColorRGBA32& c = p.colors[size_t(j)];
                        // Adding 1 to the tint lets a shift replace the division and makes 255
                        // neutral: 200 * 256 >> 8 = 200, while a tint of 127 gives 200 * 128 >> 8
                        // = 100.
                        colors[size_t(v + j)] = ColorRGBA32(uint8_t((c.r * (tint.r + 1)) >> 8), uint8_t((c.g * (tint.g + 1)) >> 8),
                            uint8_t((c.b * (tint.b + 1)) >> 8), uint8_t((c.a * (tint.a + 1)) >> 8));
                        uv0[size_t(v + j)] = p.uvs[size_t(j)];
                        // Every vertex of an instance gets the root's normalized terrain position,
                        // so the whole instance shares one second coordinate.
                        uv1[size_t(v + j)] = Vector2f(fx, fz);
                    }
                    if (billboard)
                    {
                        const float hw = 0.5f * (p.minWidth + (p.maxWidth - p.minWidth) * t);
                        const float h = p.minHeight + (p.maxHeight - p.minHeight) * t;
                        const Vector3f normal = terrainNormals.Interpolated(fx, fz);
                        // Corner offsets of the quad; a mesh of other than four vertices
                        // repeats them.
                        const Vector4f corners[4] = {Vector4f(-hw, 0.0f, 0.0f, 0.0f), Vector4f(-hw, h, 0.0f, 0.0f), Vector4f(hw, h, 0.0f, 0.0f),
                            Vector4f(hw, 0.0f, 0.0f, 0.0f)};
                        for (int32_t j = 0; j < vpi; ++j)
                        {
                            // All vertices sit on the root and the quad's shape travels in the
                            // tangents, so the positions alone say nothing about its size; the
                            // bounds are widened for that at the end.
                            positions[size_t(v + j)] = root;
                            tangents[size_t(v + j)] = corners[j & 3];
                            normals[size_t(v + j)] = normal;
                        }
                        W = std::max(W, hw);
                        H = std::max(H, h);
                    }
                    else
                    {
                        const float a = m_Random.NextFloat() * 6.283185f;
                        // A turn by a around the vertical axis, a being anywhere in a full circle.
                        const Quaternionf q(0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f));
                        const float s = p.maxWidth * t + p.minWidth * (1.0f - t);
                        const float sh = p.maxHeight * t + p.minHeight * (1.0f - t);
                        Matrix4x4f matrix;
                        matrix.SetTRS(root, q, Vector3f(s, sh, s));
                        // Only the vertex-lit mode uses the template's own normals, and only if
                        // there is one per vertex. Otherwise the whole instance takes the
                        // terrain's normal at its root, which is looked up just in that case.
                        const bool ownNormals = renderMode == kDetailVertexLit && p.normals.size() == p.vertices.size();
                        const Vector3f terrainNormal = ownNormals ? Vector3f(0.0f, 1.0f, 0.0f) : terrainNormals.Interpolated(fx, fz);
                        for (int32_t j = 0; j < vpi; ++j)
                        {
                            positions[size_t(v + j)] = matrix.MultiplyPoint3(p.vertices[size_t(j)]);
                            normals[size_t(v + j)] = ownNormals ? RotateVectorByQuat(q, p.normals[size_t(j)]) : terrainNormal;
                        }
                    }
                    for (int32_t j = 0; j < ipi; ++j)
                        indices[size_t(i + j)] = uint16_t(p.triangles[size_t(j)] + v);
                    v += vpi;
                    i += ipi;
                }
            }
    }

    uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0) |
                        (1u << kShaderChannelTexCoord1);
    if (billboard)
        channels |= 1u << kShaderChannelTangent;
    mesh.Clear(true);
    // Sizes are taken from v and i, what was really written, and not from the counted totals. The
    // resize comes before the setters because it lays out the channels they fill.
    mesh.ResizeVertices(uint32_t(v), channels);
    mesh.SetVertices(positions.data(), uint32_t(v));
    mesh.SetNormals(normals.data(), uint32_t(v));
    mesh.SetColors32(colors.data(), uint32_t(v));
    mesh.SetUV2D(0, uv0.data(), uint32_t(v));
    mesh.SetUV2D(1, uv1.data(), uint32_t(v));
    if (billboard)
        mesh.SetTangents(tangents.data(), uint32_t(v));
    mesh.SetTriangles(indices.data(), uint32_t(i), 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0);
    mesh.SetChannelsDirty(channels, true);
    mesh.RecalculateBounds();
    if (billboard)
    {
        // Quads turn toward any camera: room for the tallest and widest one all round.
        const float B = std::max(H, W);
        const AABB bounds = mesh.GetLocalAABB();
        // The recalculated box spans only the roots. With H = 2 and W = 0.75 the centre rises by 1
        // and the extent grows by 2, 1 and 2, so the box keeps its floor, gains 2 at the top and 2
        // on each side.
        mesh.SetBounds(AABB(bounds.m_Center + Vector3f(0.0f, H / 2.0f, 0.0f), bounds.m_Extent + Vector3f(B, H / 2.0f, B)));
    }
}

/*
 * Keeps terrain details as a square grid of patches, where a patch lists the layers it holds and
 * stores one block of count bytes per listed layer, in the same order. Reads and writes of a cell
 * rectangle are cut into per-patch windows, and a write marks changed patches dirty, tells the
 * terrain's users and then clears the marks. The prototype textures are packed into one atlas and
 * the prototypes' UVs are moved into its rectangles. That packing runs either at once in
 * RefreshPrototypes, or ahead of time on the loading thread, with RefreshPrototypes left to finish
 * it.
 */
#include "Modules/terrain/TerrainData.h"

#include "Runtime/objects/RectTransform.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <iterator>

namespace
{
constexpr int32_t kLogError = 1;
// The largest patch count a side that gets patches. Each patch holds a box and two
// arrays, so 4096 a side (16.7 million patches) is already over a gigabyte; the 10000
// that scripts may ask for would be about ten, an allocation that ends the player. A
// larger count is stored but makes no patches (and reads as no detail resolution).
constexpr int32_t kMaxPatchCount = 4096;
constexpr char kZeroResolution[] = "Terrain has zero detail resolution";

// The patches a rectangle overlaps and, per patch, the window of its cells inside it.
template<class Visit>
void ForEachOverlappedPatch(int32_t patchCount, int32_t samples, int32_t xBase, int32_t yBase, int32_t width, int32_t height, Visit visit)
{
    // The far edge is exclusive, so the last patch can be one too many; the empty-window checks
    // below drop it. With 8 samples, xBase 6 and width 10, the patches are 0 to 2: patch 0 gets
    // cells 6 to 8, patch 1 gets 0 to 8, and patch 2 gets 0 to 0 and is skipped. The sums are
    // 64-bit so that a base plus a large width can't overflow. The samples must not be 0, which
    // callers ensure through HasResolution.
    auto patchOf = [&](int64_t cell) { return int32_t(std::clamp<int64_t>(cell / samples, 0, patchCount - 1)); };
    const int32_t firstX = patchOf(xBase), lastX = patchOf(int64_t(xBase) + width);
    const int32_t firstY = patchOf(yBase), lastY = patchOf(int64_t(yBase) + height);
    for (int32_t py = firstY; py <= lastY; ++py)
    {
        const int64_t y0 = std::max<int64_t>(int64_t(yBase) - int64_t(py) * samples, 0);
        const int64_t y1 = std::min<int64_t>(int64_t(yBase) + height - int64_t(py) * samples, samples);
        if (y1 <= y0)
            continue;
        for (int32_t px = firstX; px <= lastX; ++px)
        {
            const int64_t x0 = std::max<int64_t>(int64_t(xBase) - int64_t(px) * samples, 0);
            const int64_t x1 = std::min<int64_t>(int64_t(xBase) + width - int64_t(px) * samples, samples);
            if (x1 <= x0)
                continue;
            visit(px, py, int32_t(x0), int32_t(x1), int32_t(y0), int32_t(y1));
        }
    }
}

// The caller's element of cell (cx, cy) of patch (px, py).
size_t CallerIndex(int32_t px, int32_t py, int32_t cx, int32_t cy, int32_t samples, int32_t xBase, int32_t yBase, int32_t width)
{
    // The caller's array is row by row, width elements a row, and starts at the rectangle's
    // corner. With 8 samples, xBase 6, yBase 0 and width 10, cell (2, 3) of patch (1, 0) is column
    // 8 + 2 - 6 = 4 of row 3, so element 34.
    return size_t((int64_t(py) * samples + cy - yBase) * width + (int64_t(px) * samples + cx - xBase));
}
} // namespace

// Drops the old patches even when the numbers are unchanged, so the painted counts are lost and
// have to be set again.
void DetailDatabase::SetDetailResolution(int32_t patchCount, int32_t patchSamples)
{
    m_PatchCount = patchCount;
    m_PatchSamples = patchSamples;
    m_Patches.clear();
    if (patchCount < 1 || patchSamples < 1 || patchCount > kMaxPatchCount)
        return;
    m_Patches.resize_initialized(size_t(patchCount) * size_t(patchCount));
}

// Works by patch, not by cell: a layer is reported when an overlapped patch lists it, even if its
// counts inside the rectangle are 0. The layers come out in ascending order without duplicates. A
// null outLayers gives just the count, so a caller can size its array first; 256 entries are
// enough for any result.
int32_t DetailDatabase::GetSupportedLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t* outLayers) const
{
    if (!HasResolution())
    {
        LogMessage(kZeroResolution, 0, "", __LINE__, kLogError);
        return 0;
    }
    // One flag per possible layer byte, on the stack.
    bool present[256] = {};
    ForEachOverlappedPatch(m_PatchCount, m_PatchSamples, xBase, yBase, width, height, [&](int32_t px, int32_t py, int32_t, int32_t, int32_t, int32_t) {
        for (uint8_t layer : m_Patches[size_t(px) + size_t(py) * size_t(m_PatchCount)].layerIndices)
            present[layer] = true;
    });
    int32_t count = 0;
    for (size_t layer = 0; layer < std::size(present); ++layer)
    {
        if (!present[layer])
            continue;
        if (outLayers != nullptr)
            outLayers[count] = int32_t(layer);
        ++count;
    }
    return count;
}

// Writes only the cells of patches that list the layer. Elsewhere, out keeps what it held, so a
// caller that wants zeros there has to fill it beforehand.
void DetailDatabase::GetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, int32_t* out) const
{
    if (!HasResolution())
    {
        LogMessage(kZeroResolution, 0, "", __LINE__, kLogError);
        return;
    }
    const int32_t ps = m_PatchSamples;
    ForEachOverlappedPatch(m_PatchCount, ps, xBase, yBase, width, height, [&](int32_t px, int32_t py, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        const DetailPatch& patch = m_Patches[size_t(px) + size_t(py) * size_t(m_PatchCount)];
        for (size_t k = 0; k < patch.layerIndices.size(); ++k)
        {
            if (patch.layerIndices[k] != layer)
                continue;
            // The blocks lie in the order of layerIndices: with 8 samples, the layer at position 2
            // starts at byte 2 * 64 = 128.
            const uint8_t* counts = patch.numberOfObjects.data() + k * size_t(ps) * size_t(ps);
            for (int32_t cy = y0; cy < y1; ++cy)
                for (int32_t cx = x0; cx < x1; ++cx)
                    out[CallerIndex(px, py, cx, cy, ps, xBase, yBase, width)] = counts[size_t(cy) * size_t(ps) + size_t(cx)];
        }
    });
}

// Adds the layer to a patch on demand, writes the window and takes the layer out again if nothing
// is left of it, so layerIndices and numberOfObjects change together.
void DetailDatabase::SetDetailLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, const int32_t* values)
{
    // Patches store the layer as one byte, so an index above 255 is refused even if there are that
    // many prototypes; it would wrap onto another layer.
    if (layer < 0 || size_t(layer) >= m_DetailPrototypes.size() || layer > 255)
    {
        LogMessage("Detail index out of bounds in DetailDatabase.SetLayers", 0, "", __LINE__, kLogError);
        return;
    }
    if (!HasResolution())
    {
        LogMessage(kZeroResolution, 0, "", __LINE__, kLogError);
        return;
    }
    const int32_t ps = m_PatchSamples;
    const size_t cells = size_t(ps) * size_t(ps);
    ForEachOverlappedPatch(m_PatchCount, ps, xBase, yBase, width, height, [&](int32_t px, int32_t py, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        DetailPatch& patch = m_Patches[size_t(px) + size_t(py) * size_t(m_PatchCount)];
        size_t k = 0;
        while (k < patch.layerIndices.size() && patch.layerIndices[k] != layer)
            ++k;
        if (k == patch.layerIndices.size())
        {
            patch.layerIndices.push_back(uint8_t(layer));
            patch.numberOfObjects.resize_initialized(patch.numberOfObjects.size() + cells, uint8_t(0));
        }
        // Taken after the resize above, which may move the storage and leave an earlier pointer
        // dangling.
        uint8_t* counts = patch.numberOfObjects.data() + k * cells;
        for (int32_t cy = y0; cy < y1; ++cy)
            for (int32_t cx = x0; cx < x1; ++cx)
            {
                // A count is one byte, so 300 is stored as 255 and -5 as 0 instead of wrapping.
                const uint8_t value = uint8_t(std::clamp(values[CallerIndex(px, py, cx, cy, ps, xBase, yBase, width)], 0, 255));
                uint8_t& stored = counts[size_t(cy) * size_t(ps) + size_t(cx)];
                // Writing the same value again leaves the patch's dirty mark alone, so an edit
                // without effect doesn't force a rebuild.
                if (stored != value)
                {
                    stored = value;
                    patch.m_Dirty = true;
                }
            }
        // The whole block is checked, not just the window, since cells outside the rectangle may
        // still hold counts. Dropping zero layers lets IsPatchEmpty go by the array's length
        // alone.
        if (std::all_of(counts, counts + cells, [](uint8_t c) { return c == 0; }))
        {
            patch.numberOfObjects.erase(patch.numberOfObjects.begin() + k * cells, patch.numberOfObjects.begin() + (k + 1) * cells);
            patch.layerIndices.erase(patch.layerIndices.begin() + k);
        }
    });
    // The dirty marks must still stand while the users are told; after the reset, IsPatchDirty no
    // longer shows which patches changed.
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainDetailsChanged);
    ResetDirtyDetails();
}

void DetailDatabase::ResetDirtyDetails()
{
    for (DetailPatch& patch : m_Patches)
        patch.m_Dirty = false;
}

// Neither this nor IsPatchDirty checks its arguments: x and y must be from 0 to m_PatchCount - 1,
// and the patches must exist.
bool DetailDatabase::IsPatchEmpty(int32_t x, int32_t y) const
{
    return m_Patches[size_t(x) + size_t(y) * size_t(m_PatchCount)].numberOfObjects.empty();
}

bool DetailDatabase::IsPatchDirty(int32_t x, int32_t y) const
{
    return m_Patches[size_t(x) + size_t(y) * size_t(m_PatchCount)].m_Dirty;
}

// Brings the stored arrays back into agreement with the resolution and the prototype list, so that
// the other methods can index them without checks of their own.
void DetailDatabase::RemoveInvalidLayers()
{
    // Counts below 1 divide by zero in every patch range, and a list of another size
    // would be indexed past its end: such data has no patches.
    const bool sized = m_PatchCount >= 1 && m_PatchSamples >= 1 && m_PatchCount <= kMaxPatchCount &&
                       m_Patches.size() == size_t(m_PatchCount) * size_t(m_PatchCount);
    if (!sized)
    {
        m_Patches.clear();
        return;
    }
    const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
    // One flag per possible layer byte, on the stack.
    bool removed[256] = {};
    for (DetailPatch& patch : m_Patches)
    {
        // When the lengths disagree, there is no telling which block belongs to which layer, so
        // the patch is emptied. With 8 samples, two layers need exactly 128 bytes.
        if (patch.numberOfObjects.size() != patch.layerIndices.size() * cells)
        {
            patch.layerIndices.clear();
            patch.numberOfObjects.clear();
            continue;
        }
        // k advances only past a kept layer; after an erase the next layer has moved into position
        // k.
        for (size_t k = 0; k < patch.layerIndices.size();)
        {
            if (patch.layerIndices[k] < m_DetailPrototypes.size())
            {
                ++k;
                continue;
            }
            // Noted before the erase, which overwrites this entry. The flags give one message per
            // layer, however many patches held it.
            removed[patch.layerIndices[k]] = true;
            patch.numberOfObjects.erase(patch.numberOfObjects.begin() + k * cells, patch.numberOfObjects.begin() + (k + 1) * cells);
            patch.layerIndices.erase(patch.layerIndices.begin() + k);
        }
    }
    const int32_t context = m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0;
    for (size_t layer = 0; layer < std::size(removed); ++layer)
        if (removed[layer])
            LogMessage(FormatString("Detail removed: invalid detail layer %d", int32_t(layer)).c_str(), 0, "", __LINE__, kLogError, context);
}

void DetailDatabase::SetDetailPrototypes(const dynamic_array<DetailPrototype>& prototypes)
{
    m_DetailPrototypes = prototypes;
    RefreshPrototypes();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainFullRefresh);
}

// Has two ways to end with a filled atlas: finish one that was packed on the loading thread,
// recognised by its instance ID of 0, or create one if needed and pack it here. Both end by
// mapping the template UVs and clearing the dirty flag.
void DetailDatabase::RefreshPrototypes()
{
    const size_t count = m_DetailPrototypes.size();
    dynamic_array<Texture2D*> textures(count, nullptr, kMemTempAlloc);
    SetupPrototypes(textures.data());
    if (m_AtlasTexture != nullptr && m_AtlasTexture->GetInstanceID() == 0)
    {
        // Packed on the loading thread: it gets its id and upload, and the templates
        // move into its rectangles.
        Object::AssignNewInstanceID(m_AtlasTexture);
        m_AtlasTexture->SetWrapMode(1);
        // The rectangles are stored as x, y, width, height, four floats per prototype; the bound
        // stops at the last complete one if there are fewer than prototypes. With the rectangle
        // 0.25, 0, 0.5, 0.5, the UV (0.5, 1) becomes (0.5, 0.5).
        for (size_t i = 0; i < count && 4 * i + 3 < m_PreloadAtlasRects.size(); ++i)
        {
            const float* rect = m_PreloadAtlasRects.data() + 4 * i;
            for (Vector2f& uv : m_DetailPrototypes[i].uvs)
                uv = Vector2f(uv.x * rect[2] + rect[0], uv.y * rect[3] + rect[1]);
        }
        m_PreloadAtlasRects.clear();
        m_PreloadAtlasRects.shrink_to_fit();
        m_AtlasTexture->RebuildMipsAndUpload(false);
        m_IsPrototypesDirty = false;
        return;
    }
    if (m_AtlasTexture == nullptr)
    {
        Texture2D* atlas =
            static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        if (atlas != nullptr)
        {
            atlas->Reset();
            atlas->Awake(0);
            atlas->InitTexture(2, 2, 5, kTexInitMipChain, 1);
            atlas->SetHideFlags(61);
            atlas->SetWrapMode(1);
            atlas->SetName("Detail Texture Atlas");
        }
        m_AtlasTexture = atlas;
    }
    dynamic_array<Rectf> rects(count, Rectf(), kMemTempAlloc);
    if (m_AtlasTexture != nullptr)
    {
        // One source with a non-zero stored color space is enough to set the atlas to 1; null
        // slots are passed over.
        const bool anyColorSpace = std::any_of(textures.begin(), textures.end(), [](const Texture2D* t) { return t != nullptr && t->GetStoredColorSpace() != 0; });
        m_AtlasTexture->SetStoredColorSpaceNoApply(anyColorSpace ? 1 : 0);
        if (count != 0)
            m_AtlasTexture->PackTextures(2048, int32_t(count), textures.data(), rects.data(), 0, true, false);
    }
    // Each template's UVs into its prototype's rectangle of the atlas.
    for (size_t i = 0; i < count; ++i)
    {
        const Rectf& rect = rects[i];
        for (Vector2f& uv : m_DetailPrototypes[i].uvs)
            uv = Vector2f(uv.x * rect.width + rect.x, uv.y * rect.height + rect.y);
    }
    m_IsPrototypesDirty = false;
}

void DetailDatabase::RemoveDetailPrototype(int32_t)
{
    LogMessage("only implemented in editor", 0, "", __LINE__, kLogError);
}

// The rectangles go too, as they describe the deleted atlas. The preload references stay, so
// CreateAtlasFromPreloadData can pack again.
void DetailDatabase::DestroyAtlas()
{
    if (m_AtlasTexture != nullptr)
        DeleteObject(m_AtlasTexture);
    m_AtlasTexture = nullptr;
    m_PreloadAtlasRects.clear();
}

// The flag stays set even when the packing succeeds, because the instance ID, the upload and the
// UVs are still left to RefreshPrototypes.
void DetailDatabase::AwakeOnLoadThread()
{
    m_IsPrototypesDirty = true;
    CreateAtlasFromPreloadData();
}

// All or nothing: one reference that is missing or not a Texture2D ends it without an atlas, and
// RefreshPrototypes then packs its own. Skipping just that texture would shift the later
// rectangles, which are matched to prototypes by position.
void DetailDatabase::CreateAtlasFromPreloadData()
{
    if (m_PreloadTextureAtlasData.empty() || m_AtlasTexture != nullptr)
        return;
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    for (const TerrainTextureReference& reference : m_PreloadTextureAtlasData)
    {
        Object* object = reference.instanceID != 0 ? FindObjectByInstanceID(reference.instanceID, true) : nullptr;
        if (object == nullptr || !object->IsDerivedFrom(&Texture2D::s_TypeRecord))
            return;
        textures.push_back(static_cast<Texture2D*>(object));
    }
    // Made straight from the type's factory and given no instance ID here; RefreshPrototypes
    // relies on that 0 to know the atlas still has to be finished.
    Texture2D* atlas = static_cast<Texture2D*>(Texture2D::s_TypeRecord.factory(kMemBaseObject, CreationMode::Default));
    if (atlas == nullptr)
        return;
    atlas->UpdateCachedTypeIndex();
    atlas->Reset();
    atlas->AwakeOnLoadThread();
    atlas->SetHideFlags(61);
    const bool anyColorSpace = std::any_of(textures.begin(), textures.end(), [](const Texture2D* t) { return t->GetStoredColorSpace() != 0; });
    atlas->SetStoredColorSpaceNoApply(anyColorSpace ? 1 : 0);
    dynamic_array<Rectf> rects(textures.size(), Rectf(), kMemTempAlloc);
    atlas->PackTextures(2048, int32_t(textures.size()), textures.data(), rects.data(), 0, false, false);
    m_PreloadAtlasRects.clear();
    for (const Rectf& rect : rects)
        for (float value : {rect.x, rect.y, rect.width, rect.height})
            m_PreloadAtlasRects.push_back(value);
    m_AtlasTexture = atlas;
}

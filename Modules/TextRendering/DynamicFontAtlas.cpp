// The dynamic atlas of a font: glyphs rendered on demand by the font engine and packed
// into one 8-bit alpha texture that grows, is cleared and refilled when full.

#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/GlyphRequests.h"
#include "Modules/TextRendering/SaturatedInt.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/RichText.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Modules/TextRendering/TextMeshGenerator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Keeps a dynamic font's glyphs in one 8-bit alpha texture and makes room when a text needs more.
// CacheFontForText gathers the glyphs a text needs and passes those not yet present to
// AddCharacterToTexture, which renders each one, finds it a cell through PlaceCell, writes its
// pixels and records its rectangles. The texture is packed one square tile of m_PackingExtent at a
// time. When the last tile is full, ResetCachedTexture clears everything, at a larger size if
// needed, and placing starts again. A clear makes earlier texture coordinates stale, so text
// meshes are refreshed and the rebuilt callback runs afterwards.
constexpr int32_t kLogErrorMode = 1;
constexpr int32_t kAtlasTextureFormat = 1;     // 8-bit alpha
// The device reads an upload's format as a texture format: coverage bytes go up as the
// atlas's own 8-bit alpha.
constexpr int32_t kGlyphUploadFormat = kAtlasTextureFormat;
// Upper bound on either side, even on a device that allows more; at one byte per pixel a full
// atlas then takes 16 MB.
constexpr uint32_t kAtlasSizeLimit = 4096;

// One callback shared by all fonts; setting another replaces it, and null turns the notification
// off.
FontTextureRebuiltCallback s_TextureRebuilt = nullptr;

// Copies the highest set bit of v - 1 into every lower bit, then adds one. A power of two stays as
// it is: 128 gives 128 and 160 gives 256. Zero wraps round and gives 0.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t x = v - 1;
    x |= x >> 16;
    x |= x >> 8;
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    return x + 1;
}

// The stamp for a glyph's last use. Without a time manager it is 0 for every glyph, so all of them
// count as used in the current frame.
int32_t RenderedFrame()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRenderedFrameCount() : 0;
}

// Selects how pixels reach the texture. The clear, the glyph writes and the final upload all ask
// here, and they must agree: on the Vulkan path glyphs change only the CPU copy until
// CacheFontForText uploads it.
bool IsVulkanTextureUpdates()
{
    return GetGraphicsCaps().vulkanFlag;
}
} // namespace

void SetFontTextureRebuiltCallback(FontTextureRebuiltCallback callback)
{
    s_TextureRebuilt = callback;
}

// CacheFontForText calls this after the text meshes are refreshed, so the listener runs when the
// new rectangles are in place.
void InvokeTextureRebuilt(Font& font)
{
    if (s_TextureRebuilt != nullptr)
        s_TextureRebuilt(font);
}

void RefreshTextMeshes()
{
    TextMeshGenerator::Flush();
    ApplyAllTextMeshes();
}

// Fonts that are not dynamic pass through untouched. The meshes are refreshed once, after the last
// font is cleared, because their texture coordinates may point into any of the cleared atlases.
void ResetAllDynamicFontTextures()
{
    dynamic_array<Object*> fonts(kMemTempAlloc);
    FindObjectsOfType(&Font::s_TypeRecord, fonts);
    for (Object* font : fonts)
        static_cast<Font*>(font)->GetCore().ResetCachedTexture();
    RefreshTextMeshes();
}

// Resolves the owner's texture reference on each call and may give null, so callers test the
// result before using it.
Texture2D* FontCore::GetAtlasTexture() const
{
    return PPtr<Texture2D>(m_Owner.GetTexture()).Get();
}

// Starts an empty tile whose only free corner is (0, 0). The zero extent no longer matches
// m_PackingExtent, which makes the next PlaceCell rebuild the bitmap and the empty-cell list;
// until then both still describe the previous tile.
void FontCore::ResetPacking()
{
    m_Corners.clear();
    m_Corners.insert(std::make_pair(0, 0));
    m_CornerCursor = m_Corners.begin();
    m_PlacedCells.clear();
    m_OccupiedExtent = 0;
}

// Empties the atlas and brings the texture to m_AtlasWidth by m_AtlasHeight, which GrowTexture may
// have raised beforehand. Returns false when that size is over the limit or the texture is missing
// or cannot be initialised. A font that is not dynamic has nothing to reset and succeeds.
bool FontCore::ResetCachedTexture()
{
    if (!IsDynamic())
        return true;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t maxSize = std::min<uint32_t>(caps.maxTextureSize > 0 ? uint32_t(caps.maxTextureSize) : kAtlasSizeLimit, kAtlasSizeLimit);
    // This is where growth ends. With a limit of 4096, a full 4096 by 4096 atlas grows to a height
    // of 8192, is refused here and goes back to 4096 on both sides. The glyph records are left
    // alone on this path.
    if (m_AtlasWidth > maxSize || m_AtlasHeight > maxSize)
    {
        const EngineString message = FormatString("Failed to update dynamic font (%s) texture; all the needed characters do not fit onto a "
                                                  "single texture (max size %i). Try using less text or a smaller font size.",
            m_Owner.GetName(), int(maxSize));
        LogMessage(message.c_str(), 0, "", __LINE__, kLogErrorMode, m_Owner.GetInstanceID());
        m_AtlasWidth = maxSize;
        m_AtlasHeight = maxSize;
        // The texture keeps its old size: the next request resets at the clamped size
        // before it places anything.
        m_AtlasResetPending = true;
        return false;
    }
    // The records go before the texture is touched, so no entry can point at pixels that are about
    // to be cleared.
    m_CharacterRects.clear();
    m_CharacterRects.shrink_to_fit();
    m_CharacterInfoCache.clear();
    Texture2D* texture = GetAtlasTexture();
    if (texture == nullptr)
        return false;
    const bool vulkan = IsVulkanTextureUpdates();
    // Vulkan writes glyphs through the CPU copy; elsewhere they go straight to the
    // device texture, which a reload from the (blank) CPU copy would wipe.
    if (vulkan)
        texture->SetIsReadable(true);
    else
        texture->MarkContentsMadeAtRunTime();
    const GfxRendererId renderer = IsGfxDevice() ? GetGfxDevice()->GetRenderer() : kGfxRendererNone;
    const bool recreatesTextures = renderer == kGfxRendererOpenGLCore || renderer == kGfxRendererOpenGLES20 ||
                                   renderer == kGfxRendererOpenGLES3x || renderer == 16;
    // These renderers get a new texture on every reset. The others keep theirs while its size
    // matches and it has been uploaded, and only have it zeroed below.
    if (recreatesTextures || uint32_t(texture->GetDataWidth()) != m_AtlasWidth || uint32_t(texture->GetDataHeight()) != m_AtlasHeight ||
        !texture->IsUploaded())
    {
        if (!texture->InitTexture(int32_t(m_AtlasWidth), int32_t(m_AtlasHeight), kAtlasTextureFormat, kTexInitNone, 1, -1, 0, 2))
            return false;
        texture->UpdateImageDataKeepMips();
    }
    // Zeroes the whole texture, since new glyphs overwrite only their own pixels and old coverage
    // would remain around them. The clear is skipped if the buffer does not have the requested
    // size.
    const size_t byteCount = size_t(m_AtlasWidth) * size_t(m_AtlasHeight);
    StackOrTempArray<uint8_t> zeros(byteCount);
    if (zeros.size() == byteCount)
    {
        std::memset(zeros.data(), 0, byteCount);
        if (vulkan)
        {
            ImageReference image;
            if (texture->GetWritableImageReference(image, 0, 0))
            {
                ImageReference source{int32_t(m_AtlasWidth), int32_t(m_AtlasHeight), int32_t(m_AtlasWidth), kAtlasTextureFormat, zeros.data()};
                ImageReference::BlitImage(image, source, 0);
            }
            texture->UpdateImageDataKeepMips();
        }
        else if (IsGfxDevice())
        {
            GetGfxDevice()->UploadTextureSubData2D(texture->GetTextureID(), zeros.data(), byteCount, 0, 0, 0, int(m_AtlasWidth),
                int(m_AtlasHeight), kGlyphUploadFormat, 0);
        }
    }
    ResetPacking();
    m_TileIndex = 0;
    // A tile is at least eight font sizes wide, rounded up to a power of two: size 20 gives 160,
    // then 256. The extent keeps any larger value from an earlier growth, but a tile may not be
    // wider than the atlas.
    m_PackingExtent = std::max(m_PackingExtent, NextPowerOfTwo(uint32_t(m_Owner.GetFontSize()) * 8u));
    m_PackingExtent = std::min(m_PackingExtent, m_AtlasWidth);
    m_AtlasResetPending = false;
    return true;
}

namespace
{
// Edges are half open, so cells that only touch do not overlap: one covering x 0 to 9 and one
// starting at x 10 are apart. A cell without area still overlaps a cell it lies strictly inside.
bool Overlaps(const FontCore::AtlasCell& a, const FontCore::AtlasCell& b)
{
    return a.x < b.x + b.width && a.y < b.y + b.height && b.x < a.x + a.width && b.y < a.y + a.height;
}
} // namespace

// Sets one bit per covered pixel in m_Occupied, whose rows are whole 64-bit words. A cell without
// area covers no pixel, so it goes into m_EmptyCells, which FitsInAtlas tests separately.
void FontCore::MarkOccupied(const AtlasCell& cell)
{
    if (cell.width <= 0 || cell.height <= 0)
    {
        m_EmptyCells.push_back(cell);
        return;
    }
    const size_t words = (size_t(m_OccupiedExtent) + 63) / 64;
    const int32_t right = std::min(cell.x + cell.width, int32_t(m_OccupiedExtent));
    const int32_t bottom = std::min(cell.y + cell.height, int32_t(m_OccupiedExtent));
    const int32_t left = std::max(cell.x, 0);
    // Also keeps right - 1 from going negative in the word index below.
    if (left >= right)
        return;
    // Each row's span as whole-word masks: the bits of pixels left .. right - 1.
    const int32_t first = left / 64;
    const int32_t last = (right - 1) / 64;
    for (int32_t y = std::max(cell.y, 0); y < bottom; y++)
    {
        uint64_t* row = m_Occupied.data() + size_t(y) * words;
        for (int32_t word = first; word <= last; word++)
        {
            // The span inside this word. For pixels 60 to 69, word 0 gets bits 60 to 63 and word 1
            // gets bits 0 to 5. A full word is handled apart because shifting a 64-bit value by 64
            // is undefined.
            const int32_t from = std::max(left, word * 64) - word * 64;
            const int32_t to = std::min(right, word * 64 + 64) - word * 64;
            row[word] |= (to - from == 64 ? ~uint64_t(0) : ((uint64_t(1) << (to - from)) - 1)) << from;
        }
    }
}

// Sizes the bitmap for the current tile and marks the placed cells again. The extent is set first
// because MarkOccupied takes its row length and its clipping from it.
void FontCore::RebuildOccupancy()
{
    m_OccupiedExtent = m_PackingExtent;
    const size_t words = (size_t(m_OccupiedExtent) + 63) / 64;
    m_Occupied.assign(words * m_OccupiedExtent, 0);
    m_EmptyCells.clear();
    for (const AtlasCell& placed : m_PlacedCells)
        MarkOccupied(placed);
}

// Tests a cell in tile coordinates, not texture coordinates: it must lie wholly within
// m_PackingExtent and overlap no placed cell. The sums are made in 64 bits so that a large cell
// cannot overflow past the bounds test. That test also keeps the word and row indices below within
// the bitmap.
bool FontCore::FitsInAtlas(const AtlasCell& cell) const
{
    const int64_t extent = int64_t(m_PackingExtent);
    if (cell.x < 0 || cell.y < 0 || int64_t(cell.x) + cell.width > extent || int64_t(cell.y) + cell.height > extent)
        return false;
    if (cell.width <= 0 || cell.height <= 0 || m_OccupiedExtent != m_PackingExtent)
    {
        // Degenerate or stale: the plain test against every placed cell.
        for (const AtlasCell& placed : m_PlacedCells)
            if (Overlaps(cell, placed))
                return false;
        return true;
    }
    for (const AtlasCell& placed : m_EmptyCells)
        if (Overlaps(cell, placed))
            return false;
    // A cell with area overlaps a placed cell with area exactly when it covers one of
    // that cell's pixels.
    const size_t words = (size_t(m_OccupiedExtent) + 63) / 64;
    const int32_t first = cell.x / 64;
    const int32_t last = (cell.x + cell.width - 1) / 64;
    for (int32_t y = cell.y; y < cell.y + cell.height; y++)
    {
        const uint64_t* row = m_Occupied.data() + size_t(y) * words;
        for (int32_t word = first; word <= last; word++)
        {
            const int32_t from = std::max(cell.x, word * 64) - word * 64;
            const int32_t to = std::min(cell.x + cell.width, word * 64 + 64) - word * 64;
            const uint64_t mask = (to - from == 64 ? ~uint64_t(0) : ((uint64_t(1) << (to - from)) - 1)) << from;
            if ((row[word] & mask) != 0)
                return false;
        }
    }
    return true;
}

// Tries the free corners from the cursor to the end, then once more from the beginning, and takes
// the first where the cell fits. Corners that are too tight stay in the set for smaller cells.
// Returns false, with nothing changed in the packing, when no corner fits.
bool FontCore::PlaceCell(int32_t width, int32_t height, AtlasCell& placed)
{
    if (m_OccupiedExtent != m_PackingExtent)
        RebuildOccupancy();
    const CornerSet::iterator start = m_CornerCursor;
    for (int pass = 0; pass < 2; pass++)
    {
        CornerSet::iterator corner = pass == 0 ? start : m_Corners.begin();
        for (; corner != m_Corners.end(); ++corner)
        {
            AtlasCell cell{corner->first, corner->second, width, height};
            if (!FitsInAtlas(cell))
                continue;
            // Slides the cell left and then up, one pixel at a time, until the next step would hit
            // a placed cell or the tile's edge. This closes gaps that the corner alone would
            // leave.
            for (AtlasCell left = cell; left.x--, FitsInAtlas(left);)
                cell = left;
            for (AtlasCell up = cell; up.y--, FitsInAtlas(up);)
                cell = up;
            m_PlacedCells.push_back(cell);
            MarkOccupied(cell);
            // The successor is taken before the erase, which invalidates the iterator to the used
            // corner. It may be the end, in which case the next call goes straight to its second
            // pass.
            CornerSet::iterator next = std::next(corner);
            m_Corners.erase(corner);
            m_CornerCursor = next;
            // The new corners come from the cell's final position, to its right and below it. A 20
            // by 30 cell at (0, 0) leaves (20, 0) and (0, 30). A corner on the tile's far edge has
            // no room and is not added.
            if (uint32_t(cell.x + width) < m_PackingExtent)
                m_Corners.insert(std::make_pair(cell.x + width, cell.y));
            if (uint32_t(cell.y + height) < m_PackingExtent)
                m_Corners.insert(std::make_pair(cell.x, cell.y + height));
            placed = cell;
            return true;
        }
        // The first pass has already tried the whole set when it started at the beginning.
        if (start == m_Corners.begin())
            break;
    }
    return false;
}

// Renders one glyph, packs it, writes its pixels and records it. Returns false only when no tile
// has room left; CacheFontForText then clears the atlas and places its requests again. Blank
// glyphs also take a cell and an entry, so their advance can be looked up.
bool FontCore::AddCharacterToTexture(uint16_t code, int32_t size, uint32_t style, float scale)
{
    RenderedGlyph glyph;
    const uint8_t* bitmap = RenderGlyph(*this, glyph, scale, code, size, int32_t(style | m_DefaultStyle));
    uint32_t w = glyph.width;
    uint32_t h = glyph.height;
    float advance = glyph.advance;
    // A glyph that has a size but no bitmap is recorded with no pixels and no advance. A blank
    // one, such as a space, has no size to begin with and keeps its advance.
    if (bitmap == nullptr && w * h != 0)
    {
        w = 0;
        h = 0;
        advance = 0.0f;
    }
    // The glyph, tight and upright (taller than wide).
    dynamic_array<uint8_t> pixels(kMemTempAlloc);
    bool flipped = false;
    if (bitmap != nullptr)
    {
        pixels.resize_uninitialized(size_t(w) * size_t(h));
        if (w > h)
        {
            // Turns a wide glyph on its side and swaps its dimensions. In a 3 by 2 glyph, pixel
            // (0, 0) goes to index 5 and pixel (2, 1) to index 0 of the 2 by 3 result. The flipped
            // flag is stored with the entry so that users of the rectangle can undo the turn.
            for (uint32_t j = 0; j < h; j++)
                for (uint32_t i = 0; i < w; i++)
                    pixels[size_t(w - 1 - i) * h + (h - 1 - j)] = bitmap[size_t(j) * size_t(glyph.pitch) + i];
            std::swap(w, h);
            flipped = true;
        }
        else
        {
            for (uint32_t j = 0; j < h; j++)
                std::memcpy(pixels.data() + size_t(j) * w, bitmap + size_t(j) * size_t(glyph.pitch), w);
        }
    }
    Rectf vert{glyph.vert[0], glyph.vert[1], glyph.vert[2], glyph.vert[3]};
    // Padding is counted in atlas pixels, so it is divided by the scale before it widens the quad.
    // With padding 1 and scale 2, y 10 and height -8 become 10.5 and -9, which moves both edges
    // outwards by 0.5.
    const float padding = float(m_CharacterPadding) / scale;
    vert.x -= padding;
    vert.y += padding;
    vert.width += 2.0f * padding;
    vert.height -= 2.0f * padding;
    const int32_t pad = m_CharacterPadding;
    // Padding surrounds the glyph on all sides, while spacing is added once, after it. A width of
    // 10 with spacing 1 and padding 2 takes 15 pixels.
    const int32_t cellWidth = int32_t(w) + m_CharacterSpacing + 2 * pad;
    const int32_t cellHeight = int32_t(h) + m_CharacterSpacing + 2 * pad;

    AtlasCell cell{};
    while (!PlaceCell(cellWidth, cellHeight, cell))
    {
        // A full tile is left for good until the next reset, since ResetPacking forgets its
        // corners. A cell too large for a tile uses up all the remaining tiles this way and ends
        // in failure.
        const uint32_t tiles = (m_AtlasHeight / m_PackingExtent) * (m_AtlasWidth / m_PackingExtent);
        if (m_TileIndex + 1 >= tiles)
            return false;
        m_TileIndex++;
        ResetPacking();
    }
    // Tiles run left to right, then down. With an atlas width of 512 and tiles of 256, tile 3
    // starts at 768, which gives x 256 and y 256.
    const uint32_t tileStart = m_TileIndex * m_PackingExtent;
    const int32_t tx = cell.x + int32_t(tileStart % m_AtlasWidth);
    const int32_t ty = cell.y + int32_t(tileStart / m_AtlasWidth) * int32_t(m_PackingExtent);
    if (bitmap != nullptr && w * h != 0)
    {
        Texture2D* texture = GetAtlasTexture();
        // Never outside the texture: its size is the atlas size after every successful reset.
        const bool inside = texture != nullptr && tx + pad + int32_t(w) <= texture->GetDataWidth() &&
                            ty + pad + int32_t(h) <= texture->GetDataHeight();
        if (inside && IsVulkanTextureUpdates())
        {
            ImageReference image;
            if (texture->GetWritableImageReference(image, 0, 0))
            {
                ImageReference target = ImageReference::ClipImage(image, tx + pad, ty + pad, int32_t(w), int32_t(h));
                ImageReference source{int32_t(w), int32_t(h), int32_t(w), kAtlasTextureFormat, pixels.data()};
                ImageReference::BlitImage(target, source, 0);
            }
        }
        else if (inside && IsGfxDevice())
        {
            GetGfxDevice()->UploadTextureSubData2D(texture->GetTextureID(), pixels.data(), size_t(w) * size_t(h), 0, tx + pad, ty + pad,
                int(w), int(h), kGlyphUploadFormat, 0);
        }
    }
    Rectf uv;
    // The rectangle covers the glyph and its padding but not the spacing. It starts at the far row
    // and has a negative height, so it runs back to ty: with ty 0, h 10 and pad 1 in a height of
    // 256, from 12/256 to 0.
    uv.x = float(tx) / float(m_AtlasWidth);
    uv.y = float(ty + int32_t(h) + 2 * pad) / float(m_AtlasHeight);
    uv.width = float(int32_t(w) + 2 * pad) / float(m_AtlasWidth);
    uv.height = -float(int32_t(h) + 2 * pad) / float(m_AtlasHeight);
    AddCharacterInfoEntry(uv, vert, code, flipped, size, style, advance, scale);
    return true;
}

void FontCore::AddCharacterInfoEntry(const Rectf& uv, const Rectf& vert, uint16_t code, bool flipped, int32_t size, uint32_t style,
    float advance, float scale)
{
    CharacterInfo info;
    // Stored relative to the font's start offset; CacheFontForText adds the offset again to get
    // the character code.
    info.index = int32_t(code) - m_AsciiStartOffset;
    info.uv = uv;
    info.vert = vert;
    info.advance = advance;
    info.size = size == 0 ? m_Owner.GetFontSize() : size;
    // The style as requested, without the font's default style that was added for rendering, so
    // that later lookups with the same request match.
    info.style = style;
    info.scale = scale;
    info.lastUsedFrame = RenderedFrame();
    info.flipped = flipped;
    m_CharacterRects.push_back(info);
    AddToCache(info);
}

// Doubles one side, the height first when both are equal: 256 by 256 becomes 256 by 512, then 512
// by 512. Only the wanted sizes change here, so ResetCachedTexture must follow to apply them and
// check the limit.
void FontCore::GrowTexture(int32_t largestGlyphSize)
{
    if (m_AtlasWidth < m_AtlasHeight)
        m_AtlasWidth *= 2;
    else
        m_AtlasHeight *= 2;
    // Leaves room for at least four of the largest glyphs across a tile: 100 pixels gives 400,
    // then 512, unless the atlas is narrower.
    m_PackingExtent = std::max(m_PackingExtent, NextPowerOfTwo(uint32_t(largestGlyphSize) * 4u));
    m_PackingExtent = std::min(m_PackingExtent, m_AtlasWidth);
}

// Makes sure the atlas holds every character of the text that the font has. A return of false
// means the atlas could not be reset, or not at the size needed. A rebuild moves glyphs, so
// rectangles read before this call must be read again after it.
bool FontCore::CacheFontForText(const uint16_t* text, int32_t length, int32_t size, float scale, uint32_t style,
    const dynamic_array<FormatChange>* changes)
{
    if (!IsDynamic())
        return true;
    if (GetAtlasTexture() == nullptr && !ResetCachedTexture())
        return false;
    // An atlas clamped by a failed reset is re-created before anything is placed. That
    // clears every glyph the text meshes and scripts still point at, so it is told as
    // a rebuild is.
    bool cleared = false;
    if (m_AtlasResetPending)
    {
        if (!ResetCachedTexture())
            return false;
        cleared = true;
    }

    // Every key of the text, sorted and made distinct once.
    dynamic_array<CharacterInfo> requests(kMemTempAlloc);
    dynamic_array<CharacterInfo> keys(kMemTempAlloc);
    keys.reserve(size_t(length > 0 ? length : 0));
    double wantedArea = 0.0;
    int32_t largestSize = 0;
    TextFormatStack formats;
    formats.Init(ColorRGBA32(255, 255, 255, 255), size, style);
    size_t nextChange = 0;
    for (int32_t i = 0; i < length; i++)
    {
        if (changes != nullptr)
        {
            // Skips the characters of the markup and applies its format to what follows. A change
            // at position 0 with length 3 moves i to 3 before a key is made. The loop repeats
            // because another change may start right there, and the text may end with one.
            while (nextChange < changes->size() && (*changes)[nextChange].position <= i)
            {
                i += (*changes)[nextChange].length;
                formats.Push((*changes)[nextChange]);
                nextChange++;
            }
            if (i >= length)
                break;
        }
        CharacterInfo key;
        key.index = CharToIndex(text[i]);
        int32_t keySize = formats.Top().size == 0 ? m_Owner.GetFontSize() : formats.Top().size;
        keySize = std::min(keySize, kMaxFontSize);
        key.size = keySize;
        key.style = formats.Top().style;
        key.scale = scale;
        keys.push_back(key);
    }
    // The steady case, every character already in the atlas: each key is looked up in
    // text order (marking it used this frame, as the requests' pass would) and nothing
    // is sorted. The first missing one leaves the rest to the requests.
    bool allPresent = true;
    for (const CharacterInfo& key : keys)
    {
        const uint16_t code = uint16_t(uint32_t(m_AsciiStartOffset + key.index) % 65536u);
        if (DynamicFontHasCharacter(*this, code) && !HasCharacterInTexture(code, key.size, int32_t(key.style), key.scale))
        {
            allPresent = false;
            break;
        }
    }
    // After a clear the work goes on even when nothing is missing, for example with an empty text,
    // because the meshes and the callback must still hear of it.
    if (allPresent && !cleared)
        return true;
    MergeGlyphRequests(requests, keys);
    for (const CharacterInfo& key : keys)
    {
        wantedArea += double(key.size) * double(key.size);
        largestSize = std::max(largestSize, key.size);
    }

    bool added = false;
    bool rebuilt = false;
    // Each round places all the requests or ends in a reset. The first failure picks a size from
    // an estimate and may keep the current one; each later failure grows the atlas by one step, so
    // the rounds end at the latest at the size limit.
    for (;;)
    {
        bool complete = true;
        for (const CharacterInfo& key : requests)
        {
            const uint16_t code = uint16_t(uint32_t(m_AsciiStartOffset + key.index) % 65536u);
            if (!DynamicFontHasCharacter(*this, code) || HasCharacterInTexture(code, key.size, int32_t(key.style), key.scale))
                continue;
            if (!AddCharacterToTexture(code, key.size, key.style, key.scale))
            {
                complete = false;
                break;
            }
            added = true;
        }
        if (complete)
            break;
        const int32_t largestPixels = SaturatedInt32(std::floor(float(largestSize) * scale + 0.5f));
        if (rebuilt)
            GrowTexture(largestPixels);
        else
        {
            // Density is the sum of squared glyph sizes that fitted per atlas pixel, with 2.0
            // assumed when nothing is cached to measure. If 98304 fitted into 256 by 256, it is
            // 1.5. A wanted sum of 120000 then needs 88000 pixels with the tenth added, so the
            // atlas grows to 256 by 512; a sum of 60000 needs 44000 and only clears it.
            double density = 2.0;
            if (!m_CharacterInfoCache.empty())
            {
                double usedArea = 0.0;
                const int32_t frame = RenderedFrame();
                // This frame's characters are placed again after the reset.
                keys.clear();
                // Glyphs not used this frame are dropped by the reset. Those that were used join
                // the requests, since text already laid out this frame still needs them.
                for (const CharacterInfo& entry : m_CharacterInfoCache)
                {
                    usedArea += double(entry.size) * double(entry.size);
                    if (entry.lastUsedFrame == frame)
                        keys.push_back(entry);
                }
                MergeGlyphRequests(requests, keys);
                for (const CharacterInfo& entry : keys)
                {
                    wantedArea += double(entry.size) * double(entry.size);
                    largestSize = std::max(largestSize, entry.size);
                }
                density = usedArea < 1.0 ? 2.0 : usedArea / (double(m_AtlasWidth) * double(m_AtlasHeight));
            }
            double estimate = wantedArea / density * 1.1 + 0.5;
            if (estimate < 0.0)
                estimate -= 0.99999994;
            const double needed = std::trunc(estimate);
            // Computed again because the glyphs just added to the requests may be larger than
            // those of the text.
            const int32_t grownPixels = SaturatedInt32(std::floor(float(largestSize) * scale + 0.5f));
            while (double(m_AtlasWidth) * double(m_AtlasHeight) < needed)
                GrowTexture(grownPixels);
        }
        if (!ResetCachedTexture())
            return false;
        rebuilt = true;
    }
    // On the Vulkan path the glyphs so far exist only in the CPU copy, so one upload here covers
    // all of them.
    if (added && IsVulkanTextureUpdates())
    {
        if (Texture2D* texture = GetAtlasTexture())
            texture->UpdateImageDataKeepMips();
    }
    if (rebuilt || cleared)
    {
        // Refreshing the meshes may lead back into this method for the same font. The count then
        // stays above zero in the inner call, so only the outermost one invokes the callback,
        // after its refresh is done.
        m_RebuildNesting++;
        RefreshTextMeshes();
        m_RebuildNesting--;
        if (m_RebuildNesting == 0)
            InvokeTextureRebuilt(m_Owner);
    }
    return true;
}

// Counts the leading characters whose advances add up to no more than width. Advances of 5, 5 and
// 5 in a width of 12 give 2, and a sum equal to the width still fits. A dynamic font caches the
// text first, at scale 1, so that the advances can be found.
int32_t FontCore::GetCharacterCountThatFits(const uint16_t* text, int32_t length, int32_t size, uint32_t style, float width)
{
    if (IsDynamic())
        CacheFontForText(text, length, size, 1.0f, style);
    if (length <= 0)
        return 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < length; i++)
    {
        const float advance = GetCharacterAdvance(text[i], size, int32_t(style));
        // A character without an advance makes the whole measurement fail with -1, even if earlier
        // ones fitted.
        if (advance == 0.0f)
            return -1;
        sum += advance;
        if (sum > width)
            return i;
    }
    return length;
}

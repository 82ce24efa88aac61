#pragma once

#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class Font;
class FontFaceCache;
struct FormatChange;
class Texture2D;

// One character of a font: where its glyph lies in the font's texture (`uv`), the quad
// it covers relative to the pen on the baseline (`vert`, pixels of the font size) and
// how far the pen moves. The first five fields are stored.
struct CharacterInfo
{
    int32_t index = -1;
    Rectf uv;
    Rectf vert;
    float advance = 0.0f;
    int32_t size = 0;
    uint32_t style = 0;
    float scale = 1.0f;
    int32_t lastUsedFrame = 0;
    bool flipped = false;

    // The cache key: index, size, style, scale.
    bool KeyLess(const CharacterInfo& other) const;
    bool KeyEquals(const CharacterInfo& other) const;
};

// {(left code, right code), adjustment}, sorted by left then right code.
typedef std::pair<std::pair<uint16_t, uint16_t>, float> KerningEntry;

// Bits a lookup ORs into its caller's override flags.
enum FontOverrideFlags : uint32_t
{
    kFontSizeOverrideIgnored = 1,
    kFontStyleOverrideIgnored = 2,
};

// Everything a Font holds beyond its four own fields: the character table and its
// lookup cache, the dynamic font's data and names, and its faces. Owned by its Font,
// main thread only.
class FontCore
{
public:
    static constexpr int32_t kDynamicConvertCase = -2;
    static constexpr int32_t kMaxFontSize = 500;

    explicit FontCore(Font& owner);
    ~FontCore();
    FontCore(const FontCore&) = delete;
    FontCore& operator=(const FontCore&) = delete;

    // Tracking 1, start offset 0, no case conversion.
    void Reset();

    bool IsDynamic() const { return m_ConvertCase == kDynamicConvertCase; }
    Font& GetOwner() const { return m_Owner; }

    // The character's index: 8-bit case conversion (as a signed byte) for converting
    // fonts, then minus the start offset.
    int32_t CharToIndex(uint16_t code) const;

    bool HasCharacter(uint16_t code, int32_t size, int32_t style);
    // A hit records the current rendered frame in the entry.
    bool HasCharacterInTexture(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags = nullptr);
    // False with two zero rectangles on a miss; records no use.
    bool GetCharacterRenderInfo(uint16_t code, int32_t size, int32_t style, float scale, Rectf& vert, Rectf& uv, bool& flipped,
        uint32_t* overrideFlags = nullptr) const;
    float GetCharacterAdvance(uint16_t code, int32_t size, int32_t style) const;
    float GetCharacterAdvance(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags) const;
    // The cache entry of a request (the same key as the lookups above form), or null;
    // records no use. For callers that need several of its values at once.
    const CharacterInfo* FindCharacter(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags) const
    {
        return Find(MakeKey(code, size, style, scale, overrideFlags));
    }
    float GetSpaceAdvance() const { return GetCharacterAdvance(32, 0, 0); }
    // Imported fonts answer only at their own size and without style.
    void ClearUnsupportedOverrides(int32_t& size, int32_t& style, uint32_t* overrideFlags = nullptr) const;

    // Rebuilds the lookup cache from the character table (indices -1 and sizes 0 are
    // written back as the position and the font size; the first of equal keys wins).
    void CacheRects();
    // Inserts the entry at its sorted place unless its key is cached already.
    void AddToCache(const CharacterInfo& info);
    size_t GetCacheSize() const { return m_CharacterInfoCache.size(); }
    // The cache in key order.
    const dynamic_array<CharacterInfo>& GetCache() const { return m_CharacterInfoCache; }
    // How many cached entries insertions have moved aside since the font was made (an
    // insertion before n entries moves n): what keeps a rebuild from going quadratic.
    size_t GetCacheInsertionMoves() const { return m_CacheInsertionMoves; }

    // Stored fields.
    int32_t m_AsciiStartOffset = 0;
    float m_Tracking = 1.0f;
    int32_t m_CharacterSpacing = 0;
    int32_t m_CharacterPadding = 1;
    int32_t m_ConvertCase = 0;
    dynamic_array<CharacterInfo> m_CharacterRects;
    std::vector<KerningEntry> m_KerningValues;
    float m_PixelScale = 0.1f;
    dynamic_array<char> m_FontData;
    float m_Ascent = 0.0f;
    float m_Descent = 0.0f;
    uint32_t m_DefaultStyle = 0;
    dynamic_array<EngineString> m_FontNames;
    dynamic_array<PPtr<Font>> m_FallbackFonts;
    int32_t m_FontRenderingMode = 0;
    bool m_UseLegacyBoundsCalculation = false;

    FontFaceCache& GetFaceCache() { return *m_FaceCache; }

    // The dynamic atlas. CacheFontForText makes every character of the text available
    // at its size and style (tag characters of the changes are skipped); false only
    // when the atlas could not be re-created. Imported fonts answer at once.
    bool CacheFontForText(const uint16_t* text, int32_t length, int32_t size, float scale, uint32_t style,
        const dynamic_array<FormatChange>* changes = nullptr);
    // How many leading characters' advances fit in the width; -1 at a character
    // without advance. A dynamic font requests the characters first.
    int32_t GetCharacterCountThatFits(const uint16_t* text, int32_t length, int32_t size, uint32_t style, float width);
    // Re-creates the atlas texture, cleared, at the atlas size and forgets every
    // glyph. False (after an error) for an atlas above the maximum texture size, which
    // is clamped and re-created by the next request, or without a texture.
    bool ResetCachedTexture();
    bool AddCharacterToTexture(uint16_t code, int32_t size, uint32_t style, float scale);
    void GrowTexture(int32_t largestGlyphSize);
    struct AtlasCell
    {
        int32_t x, y, width, height;
    };
    bool FitsInAtlas(const AtlasCell& cell) const;
    void ResetPacking();
    void AddCharacterInfoEntry(const Rectf& uv, const Rectf& vert, uint16_t code, bool flipped, int32_t size, uint32_t style,
        float advance, float scale);

    // Replaces a dynamic font's names and clears its atlas, unless the names are the same
    // bytes in the same order. An imported font logs and keeps its names.
    void SetFontNames(const dynamic_array<EngineString>& names);

    uint32_t GetAtlasWidth() const { return m_AtlasWidth; }
    uint32_t GetAtlasHeight() const { return m_AtlasHeight; }
    uint32_t GetPackingExtent() const { return m_PackingExtent; }
    uint32_t GetTileIndex() const { return m_TileIndex; }
    bool IsAtlasResetPending() const { return m_AtlasResetPending; }

private:
    // Free corners of the tile: by x + y, then x.
    struct CornerLess
    {
        bool operator()(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) const
        {
            const int64_t sumA = int64_t(a.first) + a.second;
            const int64_t sumB = int64_t(b.first) + b.second;
            return sumA != sumB ? sumA < sumB : a.first < b.first;
        }
    };
    // The packing state is the font's memory.
    typedef std::set<std::pair<int32_t, int32_t>, CornerLess, LabelAllocator<std::pair<int32_t, int32_t>, kMemFont>> CornerSet;
    template<typename T>
    using FontVector = std::vector<T, LabelAllocator<T, kMemFont>>;
    // Places a w x h cell in the current tile; false when it has no room.
    bool PlaceCell(int32_t width, int32_t height, AtlasCell& placed);
    Texture2D* GetAtlasTexture() const;

    uint32_t m_AtlasWidth = 256;
    uint32_t m_AtlasHeight = 256;
    uint32_t m_PackingExtent = 1;
    uint32_t m_TileIndex = 0;
    CornerSet m_Corners;
    CornerSet::iterator m_CornerCursor;
    FontVector<AtlasCell> m_PlacedCells;
    // The pixels the placed cells cover, one bit each, rows of the tile: the fit test
    // reads the rows a cell would cover instead of every placed cell. Kept for the
    // extent it was built at; cells without area are tested against the list.
    FontVector<uint64_t> m_Occupied;
    uint32_t m_OccupiedExtent = 0;
    FontVector<AtlasCell> m_EmptyCells;
    void MarkOccupied(const AtlasCell& cell);
    void RebuildOccupancy();
    int32_t m_RebuildNesting = 0;
    // Set when a reset found the atlas above the maximum: its texture still has the
    // old size, so nothing may be placed until a reset at the clamped size succeeds.
    bool m_AtlasResetPending = false;

private:
    // The lookup key of a request; false when flags were asked for and the size or
    // style is not supported (the key is then formed without it).
    CharacterInfo MakeKey(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags) const;
    const CharacterInfo* Find(const CharacterInfo& key) const;

    Font& m_Owner;
    dynamic_array<CharacterInfo> m_CharacterInfoCache{kMemFont};
    size_t m_CacheInsertionMoves = 0;
    FontFaceCache* m_FaceCache;
};

// Resets the atlas of every font, then refreshes every text mesh (the device's first
// static callback list holds it).
void ResetAllDynamicFontTextures();
// Drops every cached text mesh generator and has every TextMesh rebuild its mesh.
void RefreshTextMeshes();

// What runs when a dynamic font's atlas was rebuilt: the script notification, which
// the script calls install ("InvokeTextureRebuilt_Internal"). Null: nothing runs.
typedef void (*FontTextureRebuiltCallback)(Font& font);
void SetFontTextureRebuiltCallback(FontTextureRebuiltCallback callback);
void InvokeTextureRebuilt(Font& font);

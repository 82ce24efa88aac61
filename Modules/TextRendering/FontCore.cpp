/*
 * Answers character lookups from a sorted cache of glyph entries. A request is turned into a key
 * by CharToIndex and MakeKey, and Find searches the cache for it by bisection. CacheRects rebuilds
 * the cache from the character table and AddToCache inserts single entries; both have to keep it
 * in KeyLess order without equal keys, or Find misses entries. A pointer from Find is good until
 * the cache next changes.
 */
#include "Modules/TextRendering/FontCore.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A scale that is not a number compares as neither less nor greater, so such an entry ties with
// its neighbours here although KeyEquals tells them apart.
bool CharacterInfo::KeyLess(const CharacterInfo& other) const
{
    if (index != other.index)
        return index < other.index;
    if (size != other.size)
        return size < other.size;
    if (style != other.style)
        return style < other.style;
    return scale < other.scale;
}

bool CharacterInfo::KeyEquals(const CharacterInfo& other) const
{
    return index == other.index && size == other.size && style == other.style && scale == other.scale;
}

namespace
{
// The key order made total for sorting: a scale that is not a number sorts after every
// other scale of its index, size and style.
bool CacheOrderLess(const CharacterInfo& a, const CharacterInfo& b)
{
    // Sorting needs ties to be consistent. With plain KeyLess, a NaN scale would tie with both 1
    // and 2 although 1 sorts before 2, which std::stable_sort does not allow.
    if (a.index != b.index || a.size != b.size || a.style != b.style || !(std::isnan(a.scale) || std::isnan(b.scale)))
        return a.KeyLess(b);
    return !std::isnan(a.scale) && std::isnan(b.scale);
}
} // namespace

// The labels come from the parameter because m_Owner is declared after these arrays and is not
// bound yet when they are constructed.
FontCore::FontCore(Font& owner)
    : m_CharacterRects(owner.GetMemoryLabel())
    , m_FontData(owner.GetMemoryLabel())
    , m_FontNames(owner.GetMemoryLabel())
    , m_FallbackFonts(owner.GetMemoryLabel())
    , m_Owner(owner)
    , m_FaceCache(CreateFontFaceCache())
{
    ResetPacking();
}

FontCore::~FontCore()
{
    DestroyFontFaceCache(m_FaceCache);
}

void FontCore::Reset()
{
    m_Tracking = 1.0f;
    m_AsciiStartOffset = 0;
    // This also ends the dynamic state, since IsDynamic tests the same field.
    m_ConvertCase = 0;
}

int32_t FontCore::CharToIndex(uint16_t code) const
{
    // Without conversion, which includes dynamic fonts, the full 16-bit code is used.
    int32_t value = code;
    if (m_ConvertCase == 1)
    {
        // The byte-sized difference makes one comparison test both ends of the range: 97 gives 0
        // and passes, 96 wraps to 255 and fails. Code 97 becomes 65, and a start offset of 32 then
        // gives index 33.
        if (uint8_t(code - 97) < 26)
            code = uint16_t(code - 32);
        // Just the low byte counts from here on, and it is signed: code 233 becomes -23.
        value = int8_t(code);
    }
    else if (m_ConvertCase == 2)
    {
        if (uint8_t(code - 65) < 26)
            code = uint16_t(code + 32);
        value = int8_t(code);
    }
    // Stored fonts may state any start offset: the difference wraps in 32 bits, as the
    // index has always been taken, instead of overflowing.
    return int32_t(uint32_t(value) - uint32_t(m_AsciiStartOffset));
}

CharacterInfo FontCore::MakeKey(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags) const
{
    CharacterInfo key;
    key.index = CharToIndex(code);
    const int32_t fontSize = m_Owner.GetFontSize();
    // Size 0 asks for the font's own size. It is replaced before the support check, which would
    // otherwise take it for a different size.
    if (size == 0)
        size = fontSize;
    if (size > kMaxFontSize)
        size = kMaxFontSize;
    ClearUnsupportedOverrides(size, style, overrideFlags);
    key.size = size;
    key.style = uint32_t(style);
    key.scale = scale;
    return key;
}

const CharacterInfo* FontCore::Find(const CharacterInfo& key) const
{
    auto found = std::lower_bound(m_CharacterInfoCache.begin(), m_CharacterInfoCache.end(), key,
        [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
    // The search gives the first entry not less than the key, which may belong to another key,
    // hence the equality test.
    return found != m_CharacterInfoCache.end() && found->KeyEquals(key) ? &*found : nullptr;
}

bool FontCore::HasCharacter(uint16_t code, int32_t size, int32_t style)
{
    // A dynamic font answers whether it can supply the character at all, not whether the glyph is
    // in the atlas yet, so size and style play no part.
    if (IsDynamic())
        return DynamicFontHasCharacter(*this, code);
    return HasCharacterInTexture(code, size, style, 1.0f);
}

bool FontCore::HasCharacterInTexture(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags)
{
    const CharacterInfo* found = Find(MakeKey(code, size, style, scale, overrideFlags));
    if (found == nullptr)
        return false;
    const TimeManager* time = GetTimeManagerPtr();
    // The entry lies in this object's own non-const cache, so casting const away is valid. The
    // frame is not part of the key, so the sort order holds.
    const_cast<CharacterInfo*>(found)->lastUsedFrame = time != nullptr ? time->GetRenderedFrameCount() : 0;
    return true;
}

bool FontCore::GetCharacterRenderInfo(uint16_t code, int32_t size, int32_t style, float scale, Rectf& vert, Rectf& uv, bool& flipped,
    uint32_t* overrideFlags) const
{
    const CharacterInfo* found = Find(MakeKey(code, size, style, scale, overrideFlags));
    if (found == nullptr)
    {
        vert = Rectf();
        uv = Rectf();
        flipped = false;
        return false;
    }
    vert = found->vert;
    uv = found->uv;
    flipped = found->flipped;
    return true;
}

float FontCore::GetCharacterAdvance(uint16_t code, int32_t size, int32_t style) const
{
    return GetCharacterAdvance(code, size, style, 1.0f, nullptr);
}

float FontCore::GetCharacterAdvance(uint16_t code, int32_t size, int32_t style, float scale, uint32_t* overrideFlags) const
{
    const CharacterInfo* found = Find(MakeKey(code, size, style, scale, overrideFlags));
    // Tracking scales the pen movement but not the quad: an advance of 10 with tracking 1.5 gives
    // 15. A missing character gives 0.
    return found != nullptr ? found->advance * m_Tracking : 0.0f;
}

void FontCore::ClearUnsupportedOverrides(int32_t& size, int32_t& style, uint32_t* overrideFlags) const
{
    if (IsDynamic())
        return;
    // Asking a font of size 16 for size 20 gives a key with size 0, which matches no entry cached
    // at 16, and sets the size bit. A dropped style still finds the plain glyph.
    if (size != m_Owner.GetFontSize())
    {
        size = 0;
        if (overrideFlags != nullptr)
            *overrideFlags |= kFontSizeOverrideIgnored;
    }
    if (style != 0)
    {
        style = 0;
        if (overrideFlags != nullptr)
            *overrideFlags |= kFontStyleOverrideIgnored;
    }
}

void FontCore::CacheRects()
{
    m_CharacterInfoCache.clear();
    m_CharacterInfoCache.reserve(m_CharacterRects.size());
    for (size_t i = 0; i < m_CharacterRects.size(); i++)
    {
        // The reference writes the filled-in values into the table itself, so changing the font
        // size later does not move entries that already received one.
        CharacterInfo& entry = m_CharacterRects[i];
        if (entry.index == -1)
            entry.index = int32_t(i);
        if (entry.size == 0)
            entry.size = m_Owner.GetFontSize();
        m_CharacterInfoCache.push_back(entry);
    }
    // Sorted once rather than inserted entry by entry, which moved the whole cache for
    // every entry of a table stored in descending order. The sort is stable, so the
    // first of equal keys leads its run and is the one kept. (An entry whose scale is
    // not a number equals no key: it stays, as adding it would have left it.)
    std::stable_sort(m_CharacterInfoCache.begin(), m_CharacterInfoCache.end(), CacheOrderLess);
    // std::unique compares neighbours, so it depends on the sort having brought equal keys
    // together.
    m_CharacterInfoCache.erase(std::unique(m_CharacterInfoCache.begin(), m_CharacterInfoCache.end(),
                                   [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyEquals(b); }),
        m_CharacterInfoCache.end());
}

void FontCore::AddToCache(const CharacterInfo& info)
{
    auto at = std::lower_bound(m_CharacterInfoCache.begin(), m_CharacterInfoCache.end(), info,
        [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
    if (at != m_CharacterInfoCache.end() && at->KeyEquals(info))
        return;
    // Counted before the insertion, which invalidates the iterator. An entry placed before the
    // last three adds 3.
    m_CacheInsertionMoves += size_t(m_CharacterInfoCache.end() - at);
    m_CharacterInfoCache.insert(at, info);
}

void FontCore::SetFontNames(const dynamic_array<EngineString>& names)
{
    if (!IsDynamic())
    {
        LogMessage("Font.names can only be set for dynamic fonts.", 0, "", __LINE__, 1, m_Owner.GetInstanceID());
        return;
    }
    bool same = names.size() == m_FontNames.size();
    // Testing the flag first stops the loop when the lengths differ, so m_FontNames is not indexed
    // past its end.
    for (size_t i = 0; same && i < names.size(); i++)
        same = names[i].size() == m_FontNames[i].size() && std::memcmp(names[i].c_str(), m_FontNames[i].c_str(), names[i].size()) == 0;
    // This also covers a caller that passes m_FontNames itself, which the clear below would empty
    // before it was copied.
    if (same)
        return;
    m_FontNames.clear();
    m_FontNames.reserve(names.size());
    for (const EngineString& name : names)
    {
        EngineString copy(kMemFont);
        copy = name;
        m_FontNames.push_back(copy);
    }
    // The glyphs in the atlas were drawn for the old names, so they are dropped.
    ResetCachedTexture();
}

/*
 * Loads, stores and creates fonts: it converts stored data of several versions into a Font and its
 * FontCore, and builds dynamic fonts from installed font names. Font::Transfer moves the fields
 * between the stream and the two objects and leaves a marker for what it cannot settle while
 * reading. Awake has to run afterwards: it resolves that marker, builds the lookup cache and, for
 * a dynamic font, loads the faces and clears the atlas. CreateDynamicFontFromOSFont does the
 * dynamic steps by hand, because its font is awakened before it becomes dynamic. GetBuiltinDefault
 * keeps its result, or its failure, in variables shared by its callers.
 */
#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/SaturatedInt.h"

#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/internal/TextStoredForms.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <new>

TypeRecord Font::s_TypeRecord;

namespace
{
constexpr int32_t kLogErrorMode = 1;

// The stored form of a rectangle: "Rectf", version 2.
struct StoredRect
{
    static const char* GetTypeString() { return "Rectf"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rect.x, "x");
        transfer.Transfer(rect.y, "y");
        transfer.Transfer(rect.width, "width");
        transfer.Transfer(rect.height, "height");
    }
    Rectf rect;
};

// One stored character: its index, uv, vert, advance and flipped flag.
struct StoredCharacter
{
    static const char* GetTypeString() { return "CharacterInfo"; }
    // index, uv, vert, advance, flipped and the alignment: bounds stored counts.
    static constexpr size_t kMinimumSerializedSize = 44;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // The index is stored unsigned: -1 goes out as 4294967295 and comes back as -1, the value
        // CacheRects replaces with the entry's position.
        uint32_t index = uint32_t(info.index);
        transfer.Transfer(index, "index");
        info.index = int32_t(index);
        // The copy carries the current rectangle into the transfer and the result back out, so one
        // path serves both directions and a write hands back the same values.
        StoredRect uv{info.uv};
        transfer.Transfer(uv, "uv");
        info.uv = uv.rect;
        StoredRect vert{info.vert};
        transfer.Transfer(vert, "vert");
        info.vert = vert.rect;
        transfer.Transfer(info.advance, "advance");
        transfer.Transfer(info.flipped, "flipped");
        // The fields take 4 + 16 + 16 + 4 + 1 = 41 bytes, which the alignment rounds up to the 44
        // stated above.
        transfer.Align();
        // Older entries stored their quad width where the advance now is.
        if (transfer.IsReading() && transfer.IsSafeReading() && !transfer.IsVersion(2))
            info.advance = info.vert.width;
    }
    CharacterInfo info;
};

// The kerning pairs as stored: a "map" of {{left, right}, adjustment} in vector order.
struct StoredKerningTable
{
    dynamic_array<KerningEntry> entries{kMemTempAlloc};
};

// The grid cells of an old font: X by Y unit cells over the whole texture, advance 1 or
// the last stored per-character value of the cell.
void AppendGridCharacters(FontCore& core, int32_t countX, int32_t countY, const std::vector<std::pair<int32_t, float>>& kerning)
{
    // Grid fonts covered 8-bit character sets; a grid past 16-bit codes is not a font.
    if (countX <= 0 || countY <= 0 || int64_t(countX) * int64_t(countY) > 65536)
        return;
    // The 64-bit product was checked to be at most 65536, so this 32-bit multiplication cannot
    // overflow.
    const int32_t cellCount = countX * countY;
    // Each cell's advance from the last pair of its code, in one pass over the pairs
    // (a stored list can be far longer than the grid). The difference is taken in 64
    // bits: a code that far from the start offset names no cell.
    dynamic_array<float> advances(size_t(cellCount), 1.0f, kMemTempAlloc);
    for (const std::pair<int32_t, float>& pair : kerning)
    {
        // With a start offset of 32, code 65 sets cell 33. A later pair for the same cell
        // overwrites an earlier one.
        const int64_t cell = int64_t(pair.first) - int64_t(core.m_AsciiStartOffset);
        if (cell >= 0 && cell < cellCount)
            advances[size_t(cell)] = pair.second;
    }
    const float cellWidth = 1.0f / float(countX);
    const float cellHeight = 1.0f / float(countY);
    // Cells are appended behind the characters already read. CacheRects keeps the first of equal
    // keys, so a stored character wins over a grid cell with the same index.
    core.m_CharacterRects.reserve(core.m_CharacterRects.size() + size_t(cellCount));
    for (int32_t i = 0; i < cellCount; i++)
    {
        CharacterInfo info;
        const int16_t column = int16_t(i % countX);
        const int16_t row = int16_t(i / countX);
        // Columns count from the left and rows from the top, while v grows upwards. In a 16 by 16
        // grid, cell 17 is column 1 of row 1: x is 0.0625, top is 0.9375 and y is 0.875.
        info.uv.x = float(column) * cellWidth;
        const float top = 1.0f - float(row) * cellHeight;
        info.uv.y = top - cellHeight;
        // Width and height are differences of edges that are already rounded, so they can differ
        // from cellWidth and cellHeight in the last bits.
        info.uv.width = (cellWidth + info.uv.x) - info.uv.x;
        info.uv.height = top - info.uv.y;
        // A unit quad stands in until Awake looks up the texture's width, replaces this rectangle
        // with the cell's pixel size and scales the advance to match.
        info.vert = Rectf{0.0f, 0.0f, 1.0f, -1.0f};
        info.advance = advances[size_t(i)];
        // This is the position with the start offset already taken out, the same form CharToIndex
        // returns for a lookup. The size stays 0 until CacheRects fills in the font size.
        info.index = i;
        core.m_CharacterRects.push_back(info);
    }
}
// Font names are held under the font label, whichever label the reader made them with.
void HoldNamesUnderFontLabel(dynamic_array<EngineString>& names)
{
    if (std::all_of(names.begin(), names.end(), [](const EngineString& name) { return name.get_memory_label() == kMemFont; }))
        return;
    // The new array takes the label of the old one, so the swap exchanges arrays of the same label
    // and just the strings change theirs.
    dynamic_array<EngineString> relabeled(names.get_memory_label());
    relabeled.reserve(names.size());
    for (const EngineString& name : names)
        relabeled.emplace_back(name.c_str(), name.size(), kMemFont);
    names.swap(relabeled);
}
} // namespace

// Presents the pairs to the transfer as a map while they stay a plain array, so their order and
// any repeated pair are kept, where a real map would sort and merge them.
template<>
struct SerializeTraits<StoredKerningTable>
{
    typedef KerningEntry value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    [[maybe_unused]] static constexpr bool kIsBasicType = false;
    [[maybe_unused]] static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(StoredKerningTable& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data.entries, 0);
    }
};

Font::Font(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
{
    // The core is constructed in place in labelled memory, so it cannot be deleted: the destructor
    // has to undo the two steps separately. FontCore's constructor asks this object for its memory
    // label, which works because the NamedObject base is complete by now.
    m_Core = new (MallocWithLabel(sizeof(FontCore), 16, label)) FontCore(*this);
}

Font::~Font()
{
    // The free call just returns memory, so the core's destructor is called first to release its
    // arrays and face cache.
    m_Core->~FontCore();
    FreeWithLabel(m_Core, GetMemoryLabel());
}

// The font size, material, texture and character table are not reset here; the core puts back its
// tracking, start offset and case conversion.
void Font::Reset()
{
    NamedObject::Reset();
    m_Core->Reset();
    m_LineSpacing = 0.1f;
}

// Bit 0 of the mode holds back the text mesh refresh. Mode 0 runs both the rebuilt callback of a
// dynamic font and the refresh, mode 1 just the callback, mode 2 just the refresh.
void Font::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    FontCore& core = *m_Core;
    // A negative scale is the marker Transfer leaves for a grid font: minus its column count. The
    // division below makes it positive, so a second Awake does not scale the table again.
    if (core.m_PixelScale < 0.0f)
    {
        const Texture* texture = PPtr<Texture>(GetTexture()).Get();
        // For 16 columns on a texture 256 wide the scale becomes 16 / 256 = 0.0625, so each quad
        // is 16 by -16 and an advance of 1 becomes 16. Without a usable texture the scale is 1 and
        // the unit sizes stay.
        core.m_PixelScale = texture != nullptr && texture->GetDataWidth() != 0 ? -core.m_PixelScale / float(texture->GetDataWidth()) : 1.0f;
        for (CharacterInfo& entry : core.m_CharacterRects)
        {
            entry.vert = Rectf{0.0f, 0.0f, 1.0f / core.m_PixelScale, -1.0f / core.m_PixelScale};
            entry.advance = entry.advance / core.m_PixelScale;
        }
        m_LineSpacing /= core.m_PixelScale;
    }
    // The cache holds copies of the entries, so it is built after the rescaling; built earlier it
    // would keep the unit quads.
    core.CacheRects();
    if (core.IsDynamic())
    {
        if (core.m_FontNames.empty())
        {
            // A dynamic font finds its faces by name, so one name is put in after the error rather
            // than going on with an empty list.
            LogMessage("Font does not contain font names!", 0, "", __LINE__, kLogErrorMode);
            core.m_FontNames.push_back(EngineString("Arial", 5, kMemFont));
        }
        LoadFontFromMemory(core);
        core.ResetCachedTexture();
        if (mode == 0 || (mode & 1) != 0)
            InvokeTextureRebuilt(*this);
    }
    if ((mode & 1) == 0)
        RefreshTextMeshes();
}

int32_t Font::GetTexture() const
{
    // A set id is not enough: the object must also resolve, otherwise a lost texture would hide
    // the one the material still has.
    if (m_Texture != 0 && PPtr<Texture>(m_Texture).Get() != nullptr)
        return m_Texture;
    if (m_DefaultMaterial != 0)
    {
        if (Material* material = PPtr<Material>(m_DefaultMaterial).Get())
        {
            // Being static, the property name is constructed once, on the first call that gets
            // this far.
            static FastPropertyName s_MainTex("_MainTex");
            if (!material->HasProperty(s_MainTex.index))
                return 0;
            Texture* texture = material->GetTexture(s_MainTex.index);
            return texture != nullptr ? texture->GetInstanceID() : 0;
        }
    }
    return 0;
}

Font* Font::CreateDynamicFontFromOSFont(const dynamic_array<EngineString>& names, int32_t size)
{
    // The order matters: the casts below rely on the font being first, the texture second and the
    // material third. Without a font the result is null, while a missing texture or material
    // leaves its id at 0.
    Object* made[3] = {Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default),
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default),
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)};
    for (Object* object : made)
    {
        if (object == nullptr)
            continue;
        object->Reset();
        // The font still has case conversion 0 here, so this Awake skips its dynamic branch.
        // Loading the faces and resetting the atlas is therefore done explicitly below.
        object->Awake(0);
        if (!names.empty())
            object->SetName(names[0].c_str());
    }
    Font* font = static_cast<Font*>(made[0]);
    if (font == nullptr)
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(made[1]);
    Material* material = static_cast<Material*>(made[2]);
    // The texture id is set before the atlas is reset, since ResetCachedTexture fails for a font
    // without a texture.
    font->m_Texture = texture != nullptr ? texture->GetInstanceID() : 0;
    font->m_DefaultMaterial = material != nullptr ? material->GetInstanceID() : 0;
    // Raised to 1: FreeType draws anything smaller at 1, and a size of 0 or less would
    // leave the atlas's packing extent at 1 pixel, where no glyph cell ever fits (and a
    // negative one would wrap to a huge pixel size for the metrics).
    font->m_FontSize = std::max(1, std::min(size, int32_t(FontCore::kMaxFontSize)));
    FontCore& core = font->GetCore();
    // This value is what makes the font dynamic. It has to be set before SetFontNames, which logs
    // an error and keeps the old names for any other font.
    core.m_ConvertCase = FontCore::kDynamicConvertCase;
    core.SetFontNames(names);
    LoadFontFromMemory(core);
    // SetFontNames returns early for an empty list, as a new font has no names either, so the
    // reset cannot be left to it.
    core.ResetCachedTexture();
    if (material != nullptr)
    {
        if (BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr())
            material->SetShader(static_cast<Shader*>(resources->GetResource(&Shader::s_TypeRecord, EngineString("Font.shader"))));
        // The atlas goes into the same property GetTexture falls back to, so the material leads to
        // the font's texture as well.
        static FastPropertyName s_MainTex("_MainTex");
        material->SetTexture(s_MainTex.index, texture);
    }
    return font;
}

namespace
{
// The font found last, and the resource whose load failed (0: the table has no entry
// for it). A failed load is reported once by the resource manager and not tried again:
// a missing built-in font would otherwise be reported on every lookup. Before the
// built-in resources are registered nothing is remembered.
int32_t s_DefaultFont = 0;
int32_t s_MissingResource = 0;
// A separate flag is needed because 0 is a real value of s_MissingResource, meaning the table has
// no entry, and cannot also stand for "no failure yet".
bool s_MissingReported = false;
} // namespace

void Font::ForgetBuiltinDefaultForTests()
{
    s_DefaultFont = 0;
    s_MissingResource = 0;
    s_MissingReported = false;
}

Font* Font::GetBuiltinDefault()
{
    if (s_DefaultFont != 0)
    {
        // The id is kept rather than a pointer, so a font destroyed in the meantime resolves to
        // null and is looked up again instead of being returned dangling.
        if (Font* font = PPtr<Font>(s_DefaultFont).Get())
            return font;
        s_DefaultFont = 0;
    }
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    // An empty table is one not registered yet: its lookups fail without a message.
    if (resources == nullptr || resources->GetEntries().empty())
        return nullptr;
    const EngineString name("Arial.ttf");
    const int32_t resource = resources->FindResourceInstanceID(&Font::s_TypeRecord, name);
    Object* font = nullptr;
    // The full load runs on the first attempt or when the name now maps to another id. For the id
    // that failed before, just the table of live objects is asked, which still finds a font that
    // was loaded some other way.
    if (!s_MissingReported || resource != s_MissingResource)
        font = resources->GetResource(&Font::s_TypeRecord, name);
    else if (resource != 0)
        font = FindInstanceIDInTable(resource);
    // An object of another type counts as a failure, which keeps the static_cast at the end valid.
    if (font != nullptr && !font->IsDerivedFrom(&Font::s_TypeRecord))
        font = nullptr;
    if (font == nullptr)
    {
        s_MissingResource = resource;
        s_MissingReported = true;
        return nullptr;
    }
    s_DefaultFont = font->GetInstanceID();
    return static_cast<Font*>(font);
}

float Font::GetAscent() const
{
    return m_Core->m_Ascent;
}

// The order of the calls is the order of the stored fields, and later steps depend on values read
// earlier. Fields whose stored form differs go through a local that is filled before the transfer
// and copied back after it.
template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.SetVersion(5);
    FontCore& core = *m_Core;
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    TextStoredReference<&kStoredMaterialReference> material;
    material.instanceID = m_DefaultMaterial;
    transfer.Transfer(material, "m_DefaultMaterial");
    m_DefaultMaterial = material.instanceID;
    // Version 1 stored the spacing without its base of 1, so 0.1 becomes 1.1. This comes before
    // the descent below is derived from it.
    if (transfer.IsReading() && transfer.IsSafeReading() && transfer.IsVersion(1))
        m_LineSpacing += 1.0f;
    float fontSize = float(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", 1);
    // The size is stored as a float but held as an integer. It goes through SaturatedInt32 because
    // a plain cast of a float outside the int32_t range is undefined in C++.
    if (transfer.IsReading())
        m_FontSize = SaturatedInt32(fontSize);
    TextStoredReference<&kStoredTextureReference> texture;
    texture.instanceID = m_Texture;
    transfer.Transfer(texture, "m_Texture", 1);
    m_Texture = texture.instanceID;
    transfer.Align();
    transfer.Transfer(core.m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(core.m_Tracking, "m_Tracking");
    transfer.Transfer(core.m_CharacterSpacing, "m_CharacterSpacing");
    transfer.Transfer(core.m_CharacterPadding, "m_CharacterPadding");
    // This has to come before the character table, because IsDynamic reads it to decide whether
    // the table is kept.
    transfer.Transfer(core.m_ConvertCase, "m_ConvertCase");
    {
        // A dynamic font's glyph table belongs to its atlas: written empty, read and dropped.
        dynamic_array<StoredCharacter> characters(kMemTempAlloc);
        if (transfer.IsWriting() && !core.IsDynamic())
        {
            characters.resize_initialized(core.m_CharacterRects.size());
            for (size_t i = 0; i < characters.size(); i++)
                characters[i].info = core.m_CharacterRects[i];
        }
        transfer.Transfer(characters, "m_CharacterRects");
        if (transfer.IsReading() && !core.IsDynamic())
        {
            // Size, style and scale are not stored, so entries read here get the defaults 0, 0 and
            // 1, and CacheRects later turns size 0 into the font size.
            core.m_CharacterRects.resize_initialized(characters.size());
            for (size_t i = 0; i < characters.size(); i++)
                core.m_CharacterRects[i] = characters[i].info;
        }
    }
    transfer.Align();
    {
        StoredKerningTable kerning;
        if (!transfer.IsReading())
            kerning.entries.assign(core.m_KerningValues.data(), core.m_KerningValues.data() + core.m_KerningValues.size());
        transfer.Transfer(kerning, "m_KerningValues", 1);
        if (transfer.IsReading())
            core.m_KerningValues.assign(kerning.entries.begin(), kerning.entries.end());
    }
    transfer.Transfer(core.m_PixelScale, "m_PixelScale", 1);
    transfer.Align();
    transfer.Transfer(core.m_FontData, "m_FontData", 1);
    transfer.Align();
    transfer.Align();
    transfer.Transfer(core.m_Ascent, "m_Ascent", 1);
    // Up to version 4 no descent was stored, so it is derived: an ascent of 12 with a line spacing
    // of 15 gives -3. Trying to read the field would find nothing.
    if (transfer.IsReading() && transfer.IsSafeReading() && transfer.IsVersionAtMost(4))
        core.m_Descent = core.m_Ascent - m_LineSpacing;
    else
        transfer.Transfer(core.m_Descent, "m_Descent", 1);
    transfer.Transfer(core.m_DefaultStyle, "m_DefaultStyle", 1);
    transfer.Transfer(core.m_FontNames, "m_FontNames", 1);
    if (transfer.IsReading())
        HoldNamesUnderFontLabel(core.m_FontNames);
    transfer.Align();
    {
        dynamic_array<TextStoredReference<&kStoredFontReference>> fallbacks(kMemTempAlloc);
        if (!transfer.IsReading())
        {
            fallbacks.resize_initialized(core.m_FallbackFonts.size());
            for (size_t i = 0; i < fallbacks.size(); i++)
                fallbacks[i].instanceID = core.m_FallbackFonts[i].GetInstanceID();
        }
        transfer.Transfer(fallbacks, "m_FallbackFonts", 1);
        // A transfer that neither reads nor writes also has its ids copied back, so a change it
        // makes to them reaches the font; a write leaves the list alone.
        if (transfer.IsReading() || !transfer.IsWriting())
        {
            core.m_FallbackFonts.resize_initialized(fallbacks.size());
            for (size_t i = 0; i < fallbacks.size(); i++)
                core.m_FallbackFonts[i] = PPtr<Font>(fallbacks[i].instanceID);
        }
    }
    transfer.Align();
    transfer.Align();
    transfer.Transfer(core.m_FontRenderingMode, "m_FontRenderingMode");
    if (transfer.IsReading() && transfer.IsSafeReading() && transfer.IsVersionAtMost(3))
    {
        bool gridFont = false;
        transfer.Transfer(gridFont, "m_GridFont");
        if (gridFont)
        {
            int32_t countX = 0;
            int32_t countY = 0;
            transfer.Transfer(countX, "m_FontCountX");
            transfer.Transfer(countY, "m_FontCountY");
            // The negative column count tells Awake to work out the real scale from the texture's
            // width.
            core.m_PixelScale = -float(countX);
            std::vector<std::pair<int32_t, float>> kerning;
            transfer.Transfer(kerning, "m_PerCharacterKerning");
            // The cells need the start offset, read above, to match codes to advances, and the
            // character table must be in place already because they are appended to it.
            AppendGridCharacters(core, countX, countY, kerning);
        }
    }
    transfer.Transfer(core.m_UseLegacyBoundsCalculation, "m_UseLegacyBoundsCalculation", 1);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Font)

QUARN_INSTANTIATE_TRANSFERS(Font);

void RegisterFontType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&Font::s_TypeRecord, &NamedObject::s_TypeRecord, "Font", "", Font::kClassID,
        int32_t(sizeof(Font)), false, true);
    s_Info.factory = ProduceObjectOfClass<Font>;
    s_Info.module = "TextRendering";
    // The cast names the signature without parameters, which picks that function if the name is
    // overloaded.
    s_Info.initializeClass = static_cast<void (*)()>(InitializeFontEngine);
    s_Info.cleanupClass = CleanupFontEngine;
    TypeRegistry::RegisterType(s_Info);
}

/*
 * Finds, opens and renders faces through FreeType for the text module. A lookup starts in a font's
 * own face cache, goes on to the caches of its fallback fonts and ends at a map of installed
 * faces, which is built on first use and opens files on demand. RenderGlyph uses that lookup, then
 * sizes, renders, emboldens and converts the glyph to 8-bit coverage. The library handle, the
 * conversion bitmap and the record of the last sized face are shared globals, so one glyph's
 * pixels are consumed before the next is rendered. Initialisation precedes face work, and face
 * caches go before CleanupFontEngine destroys the library that owns their faces.
 */
#include "Modules/TextRendering/FontEngine.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontNames.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/Allocation.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_MODULE_H
#include FT_SYSTEM_H

#include <cmath>
#include <cstring>
#include <map>
#include <new>

namespace
{
constexpr int32_t kLogErrorMode = 1;

void LogFontError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, kLogErrorMode);
}

// The maps of the engine count under label Font, like FreeType's own blocks.
template<class T>
struct FontAllocator
{
    typedef T value_type;
    FontAllocator() = default;
    // A map allocates tree nodes rather than its value pairs, so it rebinds the allocator to
    // another type and needs this conversion.
    template<class U>
    FontAllocator(const FontAllocator<U>&) {}
    T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), 16, kMemFont)); }
    void deallocate(T* block, size_t) { FreeWithLabel(block, kMemFont); }
    // The allocator holds no state, so a block from one instance may be freed through another;
    // equality tells the container so.
    template<class U>
    bool operator==(const FontAllocator<U>&) const { return true; }
    template<class U>
    bool operator!=(const FontAllocator<U>&) const { return false; }
};

struct OSFontLocation
{
    // Both strings and index are copies that outlive the face they were read from: the map holds
    // no open faces.
    EngineString path;
    int32_t faceIndex = 0;
};

typedef std::map<FontFaceKey, OSFontLocation, std::less<FontFaceKey>, FontAllocator<std::pair<const FontFaceKey, OSFontLocation>>> OSFontMap;

FT_Library s_Library = nullptr;
bool s_FreeTypeInitialized = false;
// Reused for each glyph whose bitmap is not 8-bit gray. Its buffer belongs to s_Library's
// allocator, and RenderGlyph hands out pointers into it, so the next conversion overwrites those
// pixels.
FT_Bitmap s_ConversionBitmap;
bool s_ConversionBitmapInitialized = false;
OSFontMap* s_OSFontMap = nullptr;
EngineString* s_OSFontRoot = nullptr;

// The face whose size and transform RenderGlyph set last, with those values: a run of
// glyphs of one face at one size sets them once. Forgotten whenever a face is closed
// (its address may come back for another face) or sized by other code.
struct SizedFace
{
    FT_Face face = nullptr;
    FT_F26Dot6 charSize = 0;
    FT_Fixed shear = 0;
};
SizedFace s_SizedFace;

void CloseFace(FT_Face face)
{
    if (s_SizedFace.face == face)
        s_SizedFace = SizedFace();
    FT_Done_Face(face);
}

// Pairs with DeleteWithFontLabel. The object is built in labelled memory by placement new, so a
// plain delete would hand the block to the wrong allocator.
template<class T>
T* NewWithFontLabel()
{
    return new (MallocWithLabel(sizeof(T), 16, kMemFont)) T();
}

template<class T>
void DeleteWithFontLabel(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeWithLabel(object, kMemFont);
}

int32_t FaceStyle(FT_Face face)
{
    int32_t style = 0;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC)
        style |= kFontStyleItalic;
    if (face->style_flags & FT_STYLE_FLAG_BOLD)
        style |= kFontStyleBold;
    return style;
}

// Bit 0 of the style is bold and bit 1 italic, so the style is the index itself: 3 gives "Bold
// Italic". The mask keeps other bits from reading past the table.
const char* CanonicalStyleName(int32_t style)
{
    static const char* const kNames[] = {"Regular", "Bold", "Italic", "Bold Italic"};
    return kNames[style & 3];
}

// Enters the scalable faces of one file into the map. A file that FreeType cannot open as a font
// adds nothing.
void AddFacesOfFile(OSFontMap& map, const EngineString& path)
{
    // The real count is known once a face has been opened. Starting at 1 makes the loop try index
    // 0; if that fails the loop ends, and if it opens a collection of 4 faces the loop goes on to
    // index 3.
    long faceCount = 1;
    for (long i = 0; i < faceCount; i++)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(s_Library, path.c_str(), i, &face) != 0)
            continue;
        faceCount = face->num_faces;
        if (face->family_name == nullptr)
        {
            CloseFace(face);
            continue;
        }
        FontFaceKey key;
        // Family and style name point into the face record, so the key is copied and the style
        // name compared before CloseFace frees them.
        key.name = EngineString(face->family_name, std::strlen(face->family_name), kMemFont);
        key.style = FaceStyle(face);
        const char* styleName = face->style_name != nullptr ? face->style_name : "";
        const bool isScalable = (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0;
        const bool isCanonical = std::strcmp(styleName, CanonicalStyleName(key.style)) == 0;
        CloseFace(face);
        if (!isScalable)
            continue;
        // Several faces can share a family and style bits, for instance a "Semibold" and a "Bold"
        // that both carry the bold flag. The first one found holds the key until a face whose
        // style name is exactly the canonical one replaces it, so "Bold" wins in either order.
        OSFontMap::iterator found = map.find(key);
        if (found == map.end())
        {
            OSFontLocation& location = map[key];
            location.path = EngineString(path.c_str(), path.size(), kMemFont);
            location.faceIndex = int32_t(i);
        }
        else if (found->second.faceIndex == int32_t(i) && found->second.path == path)
            continue;
        else if (isCanonical)
        {
            found->second.path = EngineString(path.c_str(), path.size(), kMemFont);
            found->second.faceIndex = int32_t(i);
        }
    }
}

// Walks the font folder on the first call and keeps the result, even an empty one, until
// DestroyOSFontMap. References and iterators into the map end there too. The library has to exist
// by the first call, because each file is opened with it.
OSFontMap& GetOSFontMap()
{
    if (s_OSFontMap != nullptr)
        return *s_OSFontMap;
    const EngineString& root = GetOSFontRoot();
    s_OSFontMap = NewWithFontLabel<OSFontMap>();
    dynamic_array<EngineString> files(kMemFont);
    GetOSFontFiles(root, files);
    for (const EngineString& path : files)
        AddFacesOfFile(*s_OSFontMap, path);
    return *s_OSFontMap;
}

void DestroyOSFontMap()
{
    DeleteWithFontLabel(s_OSFontMap);
    s_OSFontMap = nullptr;
}

} // namespace

class FontFaceCache
{
public:
    typedef std::map<FontFaceKey, FT_Face, std::less<FontFaceKey>, FontAllocator<std::pair<const FontFaceKey, FT_Face>>> Map;
    // Null entries record failed lookups and have nothing to close. Each face must appear in one
    // entry only, or it would be closed twice.
    ~FontFaceCache()
    {
        for (auto& entry : faces)
        {
            if (entry.second != nullptr)
                CloseFace(entry.second);
        }
    }
    Map faces;
};

// The byte comparison stops at the shorter length, so the length decides between a name and its
// own prefix: "AB" with style 3 sorts before "ABC" with style 0. The style matters for identical
// names.
bool FontFaceKey::operator<(const FontFaceKey& other) const
{
    const size_t shorter = name.size() < other.name.size() ? name.size() : other.name.size();
    const int order = std::memcmp(name.c_str(), other.name.c_str(), shorter);
    if (order != 0)
        return order < 0;
    if (name.size() != other.name.size())
        return name.size() < other.name.size();
    return uint32_t(style) < uint32_t(other.style);
}

void* FreeTypeAlloc(FT_MemoryRec_*, long size)
{
    return MallocWithLabel(size_t(size), 16, kMemFont);
}

void FreeTypeFree(FT_MemoryRec_*, void* block)
{
    FreeWithLabel(block, kMemFont);
}

void* FreeTypeRealloc(FT_MemoryRec_*, long, long newSize, void* block)
{
    return ReallocWithLabel(block, size_t(newSize), 16, kMemFont);
}

namespace
{
// FreeType keeps a library's memory record where its public headers do not reach: the
// engine remembers which record each of its libraries was made with.
struct LibraryMemory
{
    // A null library marks a free slot.
    FT_Library library;
    FT_Memory memory;
};
LibraryMemory s_LibraryMemories[8] = {};

void RememberLibraryMemory(FT_Library library, FT_Memory memory)
{
    for (LibraryMemory& entry : s_LibraryMemories)
    {
        if (entry.library == nullptr)
        {
            entry = LibraryMemory{library, memory};
            return;
        }
    }
}

// Clears the slot as it hands the record back, so a later library created at the same address
// cannot match a stale entry. Returns null for a library that was not recorded.
FT_Memory ForgetLibraryMemory(FT_Library library)
{
    for (LibraryMemory& entry : s_LibraryMemories)
    {
        if (entry.library == library)
        {
            FT_Memory memory = entry.memory;
            entry = LibraryMemory{};
            return memory;
        }
    }
    return nullptr;
}
} // namespace

int InitFreeTypeWithEngineMemory(FT_LibraryRec_** library, const FreeTypeMemoryWords& words)
{
    // Guards the size only; the fields below are still assigned one by one, with casts between the
    // header's plain function types and FreeType's own.
    static_assert(sizeof(FreeTypeMemoryWords) == sizeof(struct FT_MemoryRec_), "the memory words are FreeType's memory record");
    FT_Memory memory = static_cast<FT_Memory>(MallocWithLabel(sizeof(struct FT_MemoryRec_), 16, kMemFont, 0));
    if (memory == nullptr)
    {
        LogFontError("FT_Init_FreeType: cannot allocate memory manager");
        return FT_Err_Out_Of_Memory;
    }
    memory->user = words.user;
    memory->alloc = reinterpret_cast<FT_Alloc_Func>(words.allocate);
    memory->free = reinterpret_cast<FT_Free_Func>(words.free);
    memory->realloc = reinterpret_cast<FT_Realloc_Func>(words.reallocate);
    // FreeType keeps the pointer to the record, not a copy, so the record has to outlive the
    // library. On failure no library refers to it and it is freed here.
    const FT_Error error = FT_New_Library(memory, library);
    if (error != 0)
    {
        FreeWithLabel(memory, kMemFont);
        return error;
    }
    // FT_New_Library creates a bare library; without its modules it has no font drivers or
    // rasterisers and could open no face.
    FT_Add_Default_Modules(*library);
    RememberLibraryMemory(*library, memory);
    return 0;
}

int DoneFreeTypeWithEngineMemory(FT_LibraryRec_* library)
{
    if (library == nullptr)
        return 0;
    // The record is released after FT_Done_Library, which still frees its own blocks through it.
    // FT_Done_FreeType would release the record by itself, but here it is the engine's block.
    FT_Memory memory = ForgetLibraryMemory(library);
    FT_Done_Library(library);
    if (memory != nullptr)
        FreeWithLabel(memory, kMemFont);
    return 0;
}

void InitializeFontEngine()
{
    InitializeFontEngine(FreeTypeMemoryWords{nullptr, FreeTypeAlloc, FreeTypeFree, FreeTypeRealloc});
}

void InitializeFontEngine(const FreeTypeMemoryWords& words)
{
    CreateFontNameLists();
    if (InitFreeTypeWithEngineMemory(&s_Library, words) != 0)
    {
        // With a null handle later FreeType calls return an error instead of running, and the rest
        // of the set-up still goes ahead.
        s_Library = nullptr;
        LogFontError("Could not initialize FreeType");
    }
    s_FreeTypeInitialized = true;
    RegisterRenamedSerializedField("CharacterInfo", "width", "advance");
}

void CleanupFontEngine()
{
    // The conversion buffer came from the library's memory, so it has to be released while the
    // library still exists.
    if (s_ConversionBitmapInitialized)
    {
        FT_Bitmap_Done(s_Library, &s_ConversionBitmap);
        s_ConversionBitmapInitialized = false;
    }
    if (s_FreeTypeInitialized)
    {
        DoneFreeTypeWithEngineMemory(s_Library);
        s_Library = nullptr;
        s_FreeTypeInitialized = false;
    }
    // The map holds paths and indices but no faces, so it can go after the library.
    DestroyOSFontMap();
    DestroyFontNameLists();
    DeleteWithFontLabel(s_OSFontRoot);
    s_OSFontRoot = nullptr;
}

FT_LibraryRec_* GetFreeTypeLibrary()
{
    return s_Library;
}

void SetOSFontRoot(const char* root)
{
    if (s_OSFontRoot == nullptr)
        s_OSFontRoot = NewWithFontLabel<EngineString>();
    *s_OSFontRoot = root;
    // Faces already open in font caches, and the failed lookups recorded there, stay as they are;
    // new installed-face lookups see the new tree.
    DestroyOSFontMap();
}

// Creates the default on first use. Cleanup deletes the string, so a root set before it does not
// carry over to the next initialisation.
const EngineString& GetOSFontRoot()
{
    if (s_OSFontRoot == nullptr)
    {
        s_OSFontRoot = NewWithFontLabel<EngineString>();
        *s_OSFontRoot = "/usr/share/fonts";
    }
    return *s_OSFontRoot;
}

FontFaceCache* CreateFontFaceCache()
{
    return NewWithFontLabel<FontFaceCache>();
}

void DestroyFontFaceCache(FontFaceCache* cache)
{
    DeleteWithFontLabel(cache);
}

bool IsFontFaceCacheEmpty(const FontFaceCache& cache)
{
    return cache.faces.empty();
}

// True with a null face means the key was looked up before and its file would not open; false
// means the key is unknown and the search may go on. `face` is written only when true is returned.
bool FindCachedFontFace(const FontFaceCache& cache, const FontFaceKey& key, FT_FaceRec_** face)
{
    FontFaceCache::Map::const_iterator found = cache.faces.find(key);
    if (found == cache.faces.end())
        return false;
    *face = found->second;
    return true;
}

namespace
{
// Opens the installed face of the key into the cache; null without creating an entry
// when no installed face has the key.
FT_Face LoadOSFontFace(FontFaceCache& cache, const FontFaceKey& key)
{
    OSFontMap& map = GetOSFontMap();
    OSFontMap::const_iterator found = map.find(key);
    if (found == map.end() || found->second.path.empty())
        return nullptr;
    // The entry is created before the file is opened, so a failure leaves a null in the cache and
    // the file is not tried again. FreeType writes the handle straight into the entry, whose
    // address a map keeps stable.
    FT_Face& face = cache.faces[key];
    face = nullptr;
    if (FT_New_Face(s_Library, found->second.path.c_str(), found->second.faceIndex, &face) != 0)
        face = nullptr;
    return face;
}

// Looks at what the fallback fonts have already opened, then at the installed faces. A face from a
// fallback stays owned by that font's cache; it is not copied into `cache`, since both would close
// it.
FT_Face FindFaceInFonts(FontFaceCache& cache, const dynamic_array<PPtr<Font>>& fallbacks, const FontFaceKey& key)
{
    for (const PPtr<Font>& reference : fallbacks)
    {
        Font* font = reference.Get();
        if (font == nullptr)
            continue;
        FT_Face face = nullptr;
        if (FindCachedFontFace(font->GetCore().GetFaceCache(), key, &face))
            return face;
    }
    return LoadOSFontFace(cache, key);
}

// A cached null ends the search here, without going to the fallbacks or the installed faces.
FT_Face FaceForKey(FontFaceCache& cache, const dynamic_array<PPtr<Font>>& fallbacks, const FontFaceKey& key)
{
    FT_Face face = nullptr;
    if (FindCachedFontFace(cache, key, &face))
        return face;
    return FindFaceInFonts(cache, fallbacks, key);
}

// Tries the requested style, then the regular face of the same name, which RenderGlyph can
// embolden or shear. The key is taken by value because its style is changed for the second try.
FT_Face FindFaceForKeyWithCharacter(FontFaceCache& cache, const dynamic_array<PPtr<Font>>& fallbacks, FontFaceKey key, uint32_t character)
{
    FT_Face face = FaceForKey(cache, fallbacks, key);
    if (face != nullptr && FT_Get_Char_Index(face, character) != 0)
        return face;
    if (key.style == 0)
        return nullptr;
    key.style = 0;
    face = FaceForKey(cache, fallbacks, key);
    return face != nullptr && FT_Get_Char_Index(face, character) != 0 ? face : nullptr;
}

// Removes the first occurrence of `part` when the name is longer than `minimum` bytes.
bool RemoveStyleWord(EngineString& name, const char* part, size_t minimum)
{
    if (name.size() <= minimum)
        return false;
    const size_t at = name.find(part);
    if (at == EngineString::npos)
        return false;
    name.erase(at, std::strlen(part));
    return true;
}

// Returns a face that has a glyph for the character, or null. Order decides: the font's names
// first, each as written and then split into family and style, and the default fallback names
// last.
FT_Face FindFaceForCharacter(FontFaceCache& cache, const dynamic_array<EngineString>& names, const dynamic_array<PPtr<Font>>& fallbacks,
    int32_t style, uint32_t character)
{
    for (const EngineString& name : names)
    {
        FontFaceKey key;
        key.name = name;
        key.style = style;
        if (FT_Face face = FindFaceForKeyWithCharacter(cache, fallbacks, key, character))
            return face;
        // "Family Bold Italic" loses " Bold", then " Italic", and is looked up as "Family" with
        // both style bits added to the requested ones. The full name goes first, since some
        // families carry such a word in their real name.
        if (RemoveStyleWord(key.name, " Bold", 4))
            key.style |= kFontStyleBold;
        if (RemoveStyleWord(key.name, " Italic", 6))
            key.style |= kFontStyleItalic;
        if (FT_Face face = FindFaceForKeyWithCharacter(cache, fallbacks, key, character))
            return face;
    }
    for (const EngineString& name : GetDefaultFallbackFontNames())
    {
        FontFaceKey key;
        key.name = name;
        key.style = style;
        if (FT_Face face = FindFaceForKeyWithCharacter(cache, fallbacks, key, character))
            return face;
    }
    return nullptr;
}

// Takes the metrics from the first name that gives a face, in the regular style because the key's
// style stays 0. Returns false, leaving both outputs untouched, when no name does.
bool GetFontMetrics(FontFaceCache& cache, const dynamic_array<EngineString>& names, int32_t pixelSize,
    const dynamic_array<PPtr<Font>>& fallbacks, float& ascent, float& lineHeight)
{
    for (const EngineString& name : names)
    {
        FontFaceKey key;
        key.name = name;
        FT_Face face = FaceForKey(cache, fallbacks, key);
        if (face == nullptr)
            continue;
        // The call below changes the face's size behind RenderGlyph's back; without forgetting it,
        // the next glyph would skip its own sizing and come out at this size.
        if (s_SizedFace.face == face)
            s_SizedFace = SizedFace();
        // A height of 0 makes FreeType use the width for both.
        FT_Set_Pixel_Sizes(face, FT_UInt(pixelSize), 0);
        const float pixelsPerEm = float(face->size->metrics.y_ppem);
        // Font units scaled to pixels: an ascender of 800 in a 1000-unit em at 20 pixels gives 800
        // * 20 / 1000 = 16.
        ascent = float(face->ascender) * pixelsPerEm / float(face->units_per_EM);
        lineHeight = float(face->height) * pixelsPerEm / float(face->units_per_EM);
        return true;
    }
    return false;
}

// Besides the hinting choice, FreeType's load flags carry the render mode from bit 16 up, and
// RenderGlyph shifts it out again. Modes 0, 1 and 3 leave it at normal antialiasing; mode 2 asks
// for 1-bit output, which RenderGlyph expands to bytes.
FT_Int32 LoadFlagsForMode(int32_t mode)
{
    switch (mode)
    {
        case 0:
        case 3:
            return FT_LOAD_NO_HINTING;
        case 1:
            return FT_LOAD_DEFAULT;
        case 2:
            return FT_LOAD_TARGET_MONO;
        default:
            LogFontError("Unknown font rendering mode.");
            return FT_LOAD_NO_HINTING;
    }
}
} // namespace

const uint8_t* RenderGlyph(FontCore& font, RenderedGlyph& glyph, float scale, uint32_t character, int32_t size, int32_t style)
{
    // Reset first, so each early return leaves an empty glyph with zero advance.
    glyph = RenderedGlyph();
    if (size == 0)
        size = font.GetOwner().GetFontSize();
    FT_Face face = FindFaceForCharacter(font.GetFaceCache(), font.m_FontNames, font.m_FallbackFonts, style, character);
    if (face == nullptr)
    {
        // The built-in font is searched with its own names, fallbacks and cache, so a face opened
        // here belongs to it. Size and rendering mode still come from the requesting font.
        Font* builtin = Font::GetBuiltinDefault();
        if (builtin == nullptr)
            return nullptr;
        FontCore& core = builtin->GetCore();
        face = FindFaceForCharacter(core.GetFaceCache(), core.m_FontNames, core.m_FallbackFonts, style, character);
        if (face == nullptr)
            return nullptr;
    }
    const int32_t faceStyle = FaceStyle(face);
    FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
    // Slants a face that is not italic itself. In 16.16 fixed point 0x4000 is 0.25, so a point 20
    // pixels above the baseline moves 5 pixels to the right.
    if ((style & kFontStyleItalic) != 0 && (faceStyle & kFontStyleItalic) == 0)
        matrix.xy = 0x4000;
    const float pixelSize = float(size) * scale;
    // FreeType sizes are in 1/64 point, and at 72 dpi a point is a pixel: size 16 at scale 2 gives
    // 32 * 64 = 2048.
    const FT_F26Dot6 charSize = FT_F26Dot6(pixelSize * 64.0f);
    // The transform is compared along with the size because it stays on the face: an upright glyph
    // after a slanted one at the same size still needs the matrix set back.
    if (s_SizedFace.face != face || s_SizedFace.shear != matrix.xy || s_SizedFace.charSize != charSize)
    {
        FT_Set_Transform(face, &matrix, nullptr);
        FT_Set_Char_Size(face, 0, charSize, 72, 72);
        s_SizedFace.face = face;
        s_SizedFace.shear = matrix.xy;
        s_SizedFace.charSize = charSize;
    }
    const FT_UInt glyphIndex = FT_Get_Char_Index(face, character);
    if (glyphIndex == 0)
        return nullptr;
    const FT_Int32 flags = LoadFlagsForMode(font.m_FontRenderingMode);
    if (FT_Load_Glyph(face, glyphIndex, flags) != 0)
        return nullptr;
    FT_GlyphSlot slot = face->glyph;
    // A face may supply a ready bitmap instead of an outline, and that needs no rendering.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_Render_Mode(flags >> 16)) != 0)
        return nullptr;
    float extra = 0.0f;
    if ((style & kFontStyleBold) != 0 && (faceStyle & kFontStyleBold) == 0)
    {
        // One pixel of weight per 55 pixels of size, at least one: 22 pixels gives 1 and 110 gives
        // 2, passed to FreeType as 64 and 128 in 26.6 units.
        const float strength = pixelSize / 55.0f > 1.0f ? pixelSize / 55.0f : 1.0f;
        FT_Bitmap_Embolden(s_Library, &slot->bitmap, FT_Pos(strength * 64.0f), FT_Pos(strength * 64.0f));
        extra = strength;
    }
    FT_Bitmap* bitmap = &slot->bitmap;
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        if (!s_ConversionBitmapInitialized)
        {
            FT_Bitmap_Init(&s_ConversionBitmap);
            s_ConversionBitmapInitialized = true;
        }
        // Rows are padded to a multiple of 4 bytes, so a 10-pixel row has a pitch of 12; readers
        // must step by pitch, not width.
        FT_Bitmap_Convert(s_Library, bitmap, &s_ConversionBitmap, 4);
        bitmap = &s_ConversionBitmap;
        // Converted pixels run from 0 to levels - 1 and are stretched to 0..255: a 1-bit glyph has
        // 2 levels, so its 1 becomes 255. With 256 levels the range is already full, and 1 level
        // would divide by zero.
        const int levels = bitmap->num_grays;
        if (levels != 256 && levels > 1)
        {
            // Each row's pixels only: the padding after them keeps what an earlier
            // conversion left there (255 once scaled), which scaled again overflowed.
            const float factor = (1.0f / float(levels - 1)) * 255.0f;
            const size_t pitch = size_t(bitmap->pitch < 0 ? -bitmap->pitch : bitmap->pitch);
            for (size_t row = 0; row < size_t(bitmap->rows); row++)
            {
                uint8_t* const pixels = bitmap->buffer + row * pitch;
                for (size_t x = 0; x < size_t(bitmap->width); x++)
                    pixels[x] = uint8_t(float(pixels[x]) * factor);
            }
        }
    }
    // The bitmap is rendered at size times scale, while `vert` and `advance` are brought back to
    // the font's size: a 20-pixel-wide bitmap at scale 2 gives a width of 10 in `vert`, and
    // `glyph.width` stays 20.
    const float inverse = 1.0f / scale;
    glyph.width = bitmap->width;
    glyph.height = bitmap->rows;
    glyph.pitch = bitmap->pitch;
    glyph.vert[0] = float(slot->bitmap_left) * inverse;
    // Emboldening grows the bitmap but leaves bitmap_top alone, so the added height is put on top
    // here.
    glyph.vert[1] = (float(slot->bitmap_top) + extra) * inverse;
    glyph.vert[2] = float(glyph.width) * inverse;
    glyph.vert[3] = -float(glyph.height) * inverse;
    // The advance is in 1/64 pixel: 1312 at scale 2 is 20.5, then 10.25, and rounds to 10.
    glyph.advance = std::floor(float(slot->metrics.horiAdvance) / 64.0f * inverse + 0.5f);
    // A space has no pixels and returns null like a missing character, but its advance is set.
    glyph.pixels = glyph.width * glyph.height != 0 ? bitmap->buffer : nullptr;
    return glyph.pixels;
}

void LoadFontFromMemory(FontCore& font)
{
    FontFaceCache& cache = font.GetFaceCache();
    // An empty cache stands for data not yet opened. Even a null entry counts as content, so this
    // has to run before a lookup can add one.
    if (!font.m_FontData.empty() && cache.faces.empty())
    {
        FT_Face face = nullptr;
        const FT_Byte* data = reinterpret_cast<const FT_Byte*>(font.m_FontData.data());
        const FT_Long size = FT_Long(font.m_FontData.size());
        // FreeType reads from these bytes for as long as the face is open and does not copy them,
        // so m_FontData must stay in place and unchanged until the cache is destroyed.
        if (s_Library == nullptr || FT_New_Memory_Face(s_Library, data, size, 0, &face) != 0)
        {
            LogFontError("Failed to load font from memory");
            face = nullptr;
        }
        if (face != nullptr)
        {
            const char* family = face->family_name != nullptr ? face->family_name : "Unreadeable font name.";
            EngineString familyName(family, std::strlen(family), kMemFont);
            // Puts the embedded family first so lookups reach this face before others, and skips
            // the insertion when it already leads the list.
            if (font.m_FontNames.empty() || !(font.m_FontNames[0] == familyName))
                font.m_FontNames.insert(font.m_FontNames.begin(), familyName);
            FontFaceKey key;
            key.name = familyName;
            key.style = FaceStyle(face);
            cache.faces[key] = face;
            // Bold or italic data is also entered under style 0, so a regular request finds it
            // too. That takes a second face on the same bytes: one handle under two keys would be
            // closed twice by the cache.
            if (key.style != 0)
            {
                FT_Face regular = nullptr;
                if (FT_New_Memory_Face(s_Library, data, size, 0, &regular) == 0)
                {
                    key.style = 0;
                    FT_Face& slot = cache.faces[key];
                    if (slot != nullptr)
                        CloseFace(slot);
                    slot = regular;
                }
            }
        }
    }
    // An ascent of 0 means the metrics are still missing. They are tried from the font's own
    // names, then from the default fallback names, and last copied from the built-in font; if
    // nothing answers, both values stay as they were.
    if (font.m_Ascent == 0.0f)
    {
        Font& owner = font.GetOwner();
        float ascent = 0.0f;
        float lineSpacing = 0.0f;
        if (GetFontMetrics(cache, font.m_FontNames, owner.GetFontSize(), font.m_FallbackFonts, ascent, lineSpacing)
            || GetFontMetrics(cache, GetDefaultFallbackFontNames(), owner.GetFontSize(), font.m_FallbackFonts, ascent, lineSpacing))
        {
            font.m_Ascent = ascent;
            owner.SetLineSpacing(lineSpacing);
        }
        else if (Font* builtin = Font::GetBuiltinDefault())
        {
            font.m_Ascent = builtin->GetCore().m_Ascent;
            owner.SetLineSpacing(builtin->GetLineSpacing());
        }
    }
}

void GetOSInstalledFontNames(dynamic_array<EngineString>& names)
{
    for (const auto& entry : GetOSFontMap())
    {
        EngineString name(entry.first.name.c_str(), entry.first.name.size(), kMemFont);
        static const char* const kSuffixes[] = {"", " Bold", " Italic", " Bold Italic"};
        // The style bits index the suffixes directly: 1 is bold, 2 italic, 3 both.
        name += kSuffixes[entry.first.style & 3];
        names.push_back(name);
    }
}

bool DynamicFontHasCharacter(const FontCore&, uint32_t character)
{
    // The faces are not consulted, so a true here does not promise a glyph; RenderGlyph finds that
    // out.
    return character >= 32;
}

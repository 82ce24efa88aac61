#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The text module's side of FreeType: the library handle (created over the engine's
// allocator, label Font), the faces a dynamic font opens by name and style, the map of
// the scalable faces installed on the machine, and the rendering of one character into
// an 8-bit coverage bitmap. Main thread only; nothing here is locked.
//
// FreeType's own headers stay in FontEngine.cpp: the faces are handed around as the
// opaque record pointer FreeType itself declares.

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct FT_MemoryRec_;
class FontCore;

// Style bits of the text classes: bit 0 bold, bit 1 italic.
enum FontStyle : int32_t
{
    kFontStyleNormal = 0,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
    kFontStyleBoldAndItalic = 3,
};

// A face name with a style. Ordered by the name's bytes (unsigned, over the shorter
// length, the shorter name first when equal there), then by the style as unsigned.
struct FontFaceKey
{
    EngineString name;
    int32_t style = 0;

    bool operator<(const FontFaceKey& other) const;
};

// The four memory words FreeType's memory record carries: {user, allocate, free,
// reallocate}, in FreeType's own layout.
struct FreeTypeMemoryWords
{
    void* user;
    void* (*allocate)(FT_MemoryRec_* memory, long size);
    void (*free)(FT_MemoryRec_* memory, void* block);
    void* (*reallocate)(FT_MemoryRec_* memory, long currentSize, long newSize, void* block);
};

// FreeType's blocks, under label Font with 16-byte alignment (the old size of a
// reallocation is not needed).
void* FreeTypeAlloc(FT_MemoryRec_* memory, long size);
void FreeTypeFree(FT_MemoryRec_* memory, void* block);
void* FreeTypeRealloc(FT_MemoryRec_* memory, long currentSize, long newSize, void* block);

// Creates a library whose memory record (allocated under label Font) holds the given
// words. Returns FreeType's error code, 7 when the record itself cannot be allocated.
int InitFreeTypeWithEngineMemory(FT_LibraryRec_** library, const FreeTypeMemoryWords& words);
// Frees the library and its memory record; a null library does nothing. Returns 0.
int DoneFreeTypeWithEngineMemory(FT_LibraryRec_* library);

// The class initialiser and clean-up of Font: the name lists, the library (a failure
// logs "Could not initialize FreeType"), the rename of CharacterInfo's "width".
void InitializeFontEngine();
void CleanupFontEngine();
// The same over other memory words (a test's failing allocator).
void InitializeFontEngine(const FreeTypeMemoryWords& words);
// The library handle; null before InitializeFontEngine, after a failed one and after
// CleanupFontEngine.
FT_LibraryRec_* GetFreeTypeLibrary();

// The faces one font has opened, keyed by name and style; a null face records a
// lookup that found nothing. Owned by the FontCore, closed when it goes.
class FontFaceCache;
FontFaceCache* CreateFontFaceCache();
void DestroyFontFaceCache(FontFaceCache* cache);
bool IsFontFaceCacheEmpty(const FontFaceCache& cache);
// Whether the cache holds the key, and the face it holds there (null: looked up, not found).
bool FindCachedFontFace(const FontFaceCache& cache, const FontFaceKey& key, FT_FaceRec_** face);

// Opens the font's embedded font data as a face (once, while its cache is empty) and
// fills a missing ascent and line spacing from the first face its names give.
void LoadFontFromMemory(FontCore& font);

// One glyph, rendered. Coverage rows of `height` rows and `pitch` bytes each (null for
// an empty glyph or when no face has the character); `vert` is {x, y, width, height}
// in pixels of the font size (the height negative), `advance` the rounded pen advance.
// The bytes stay valid until the next RenderGlyph.
struct RenderedGlyph
{
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    float vert[4] = {0, 0, 0, 0};
    float advance = 0;
};
// `size` 0 renders at the font's own size; `style` adds emboldening and the italic
// shear where the face itself is not bold or italic.
const uint8_t* RenderGlyph(FontCore& font, RenderedGlyph& glyph, float scale, uint32_t character, int32_t size, int32_t style);

// The installed scalable faces, one name each ("Family", "Family Bold", "Family
// Italic", "Family Bold Italic"), appended in key order.
void GetOSInstalledFontNames(dynamic_array<EngineString>& names);

// A dynamic font has every character from 32 up.
bool DynamicFontHasCharacter(const FontCore& font, uint32_t character);

// The folder whose tree holds the installed fonts: "/usr/share/fonts" unless a test
// points it elsewhere. Changing it drops the installed-face map so the next lookup
// walks the new tree.
void SetOSFontRoot(const char* root);
const EngineString& GetOSFontRoot();

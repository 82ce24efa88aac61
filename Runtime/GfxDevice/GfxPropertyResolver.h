#pragma once

#include "Runtime/GfxDevice/GfxPropertyValues.h"

#include <cstdint>

// How the device finds a program parameter's value when it prepares a stage's values
// with fallback (GpuProgramParameters::PrepareValuesWithFallback): the draw's own values,
// then the global values, then the built-in values, then a default. The lookups belong
// to the shader runtime above the device, which installs its resolver at start-up (a
// file-scope installer beside the pass application that makes those calls). Without
// one every value is its default.

// Where a value was found.
enum GfxPropertySource : int32_t
{
    kGfxPropertySourceLocal = 0,
    kGfxPropertySourceGlobal = 1,
    kGfxPropertySourceBuiltin = 2,
    kGfxPropertySourceNoName = 3,
    kGfxPropertySourceNotFound = 4,
};

// The answer of a lookup: the value bytes (inside the record looked in, the device's
// built-in values or a constant default), the byte offset in its record or the
// built-in index (-1 for a default), the element count and the source.
struct GfxPropertyLookup
{
    const void* value = nullptr;
    int32_t offset = -1;
    int32_t arraySize = 1;
    int32_t source = kGfxPropertySourceNotFound;
    // Texture lookups: the binding found (a copy; values are unaligned).
    GfxTextureBindingRecord texture = {};
};

// Lookups never fail: a missing value is float 0, vector (0, 0, 0, 0), the identity
// matrix or a null buffer; a missing texture the default texture of the wanted
// dimension. The records may be null. Called on the thread that prepares the values.
struct GfxPropertyResolver
{
    // A float, vector, matrix or buffer value (type).
    void (*findValue)(GfxPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID,
        GfxPropertyType type);
    // A texture of the dimension (or of any, 1).
    void (*findTexture)(GfxPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID,
        int32_t dimension, bool defaultTextureFlag);
};

// The resolver must outlive its use; null puts the defaults-only resolver back.
void SetGfxPropertyResolver(const GfxPropertyResolver* resolver);
// Never null.
const GfxPropertyResolver& GetGfxPropertyResolver();
